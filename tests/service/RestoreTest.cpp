// quorbel-lobby-server restore: a sound copy replaces the database, owner and mode kept, its
// accounts there at the next start; a damaged copy or a running server leaves everything alone.
#include "Service.h"

#include "LobbyClient.h"
#include "MessageCatalogue.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace servicetest {
namespace {

// Uses the password that creates sets, so a false for an account that was greeted comes down to
// whether the account is there.
bool logsIn(std::uint16_t port, const std::string& name) {
    support::LobbyClient p(port);
    if (!p.greet()) {
        return false;
    }
    p.send(messages::loginRequest(name, "pw1"));
    return p.readPast(messages::loginReply(true));
}

// Each call has a connection of its own, which ends when the function returns.
bool creates(std::uint16_t port, const std::string& name) {
    support::LobbyClient p(port);
    if (!p.greet()) {
        return false;
    }
    p.send(messages::accountRequest(name, "pw1"));
    return p.readPast(messages::accountReply(true));
}

TEST(Restore, ASoundCopyReplacesTheDatabaseOnlyWhileNoServerUsesIt) {
    Service service;
    const std::string copy = service.folder() + "/copy.db";
    const std::string db = service.folder() + "/data/accounts.db";
    std::filesystem::create_directory(service.folder() + "/data");
    ASSERT_TRUE(service.start({"--database", db}));
    ASSERT_TRUE(creates(service.port(), "before"));
    // The copy is taken between the two accounts: it has "before" and lacks "after", which later
    // tells the restored database from the old one.
    ASSERT_EQ(runServerProgram({"backup", "--database", db, copy}).exitCode, 0);
    ASSERT_TRUE(creates(service.port(), "after"));

    // The server is still running here, so a sound copy has to be refused too, with the database
    // named in the message.
    const ProgramResult busy = runServerProgram({"restore", copy, "--database", db});
    EXPECT_NE(busy.exitCode, 0);
    EXPECT_NE(busy.output.find("a server uses " + db), std::string::npos) << busy.output;

    // From here on no server uses the database. The mode is changed before the restore, so that
    // there is a particular value to keep.
    service.server().stop();
    ::chmod(db.c_str(), 0640);
    const ProgramResult restored = runServerProgram({"restore", copy, "--database", db});
    ASSERT_EQ(restored.exitCode, 0) << restored.output;
    struct stat installed {};
    ASSERT_EQ(::stat(db.c_str(), &installed), 0);
    // The mask drops the file type and leaves the permissions: 0100640 becomes 0640.
    EXPECT_EQ(installed.st_mode & 07777, 0640U);
    // A write-ahead log belongs to the database that was replaced and must not lie beside the new
    // one.
    EXPECT_FALSE(std::filesystem::exists(db + "-wal"));

    ASSERT_TRUE(service.start({"--database", db}));
    EXPECT_TRUE(logsIn(service.port(), "before"));
    // This account was made after the backup, so its login has to fail if the copy is really in
    // place.
    EXPECT_FALSE(logsIn(service.port(), "after"));
}

TEST(Restore, ADamagedCopyIsRefusedAndTheDatabaseStays) {
    Service service;
    const std::string db = service.folder() + "/accounts.db";
    ASSERT_TRUE(service.start({"--database", db}));
    ASSERT_TRUE(creates(service.port(), "kept"));
    const std::string copy = service.folder() + "/copy.db";
    ASSERT_EQ(runServerProgram({"backup", "--database", db, copy}).exitCode, 0);
    // Stopped first, so that the refusals below are due to the copies and not to a server in the
    // way.
    service.server().stop();
    // Garbage over the pages past the first: the header still names a database.
    {
        // in together with out opens the file without emptying it; out alone would truncate it and
        // lose the header.
        std::fstream f(copy, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(4096);
        // Writes the bytes 0, 7, 14 and so on, wrapping at 256, over offsets 4096 to 12287.
        for (int i = 0; i < 8192; ++i) {
            f.put(static_cast<char>(i * 7));
        }
    }
    service.writeFile("text.db", "no database at all\n");
    // Three kinds of bad copy: damaged inside, not a database, and not there at all. Each message
    // has to name the file.
    for (const std::string& bad :
         {copy, service.folder() + "/text.db", service.folder() + "/missing.db"}) {
        const ProgramResult r = runServerProgram({"restore", bad, "--database", db});
        EXPECT_NE(r.exitCode, 0) << bad;
        EXPECT_NE(r.output.find(bad), std::string::npos) << r.output;
    }
    // A refused restore must not leave its partial file beside the database.
    EXPECT_FALSE(std::filesystem::exists(db + ".restoring"));
    ASSERT_TRUE(service.start({"--database", db}));
    EXPECT_TRUE(logsIn(service.port(), "kept"));
}

} // namespace
} // namespace servicetest
