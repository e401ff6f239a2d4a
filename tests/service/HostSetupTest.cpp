// What the host hands the server: systemd's credentials, the descriptor limit, the journal as
// its standard error, and a second server of the same user beside it.
#include "Service.h"

#include "TestPorts.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace servicetest {
namespace {

// A path that cannot be opened gives an empty string instead of an error, so runLogged can poll a
// log that the child has not created yet.
std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The server run with standard error into logPath, $JOURNAL_STREAM naming that file (journal)
// or another one; stopped with SIGINT once its log holds until (or once it exits by itself).
std::string runLogged(const std::string& logPath, bool journal,
                      const std::vector<std::string>& args, const std::string& until) {
    std::vector<std::string> all = serverCommand(args);
    std::vector<char*> argv = argvOf(all);
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Every run in the test below uses the same path, so what an earlier run left is dropped
        // here.
        const int fd = ::open(logPath.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
        // JOURNAL_STREAM holds device and inode in decimal with a colon between, such as 2049:131.
        // With journal set, the pair is that of the log file, which dup2 then makes the standard
        // error, so the two match. Otherwise it is the pair of descriptor 0, the standard input
        // inherited from the test.
        struct stat named {};
        ::fstat(journal ? fd : 0, &named);
        const std::string stream =
            std::to_string(named.st_dev) + ":" + std::to_string(named.st_ino);
        ::setenv("JOURNAL_STREAM", stream.c_str(), 1);
        ::dup2(fd, 2);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    // The wait ends in one of three ways: ten seconds pass, the child exits by itself (waitpid
    // then returns its pid instead of 0), or the log holds until.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int status = 0;
    while (std::chrono::steady_clock::now() < deadline && ::waitpid(pid, &status, WNOHANG) == 0) {
        // An empty until has to skip the search: find("") matches at once, and the server would be
        // stopped before it had said anything.
        if (!until.empty() && readFile(logPath).find(until) != std::string::npos) {
            ::kill(pid, SIGINT);
            ::waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    // Read once more after the child has ended, so that lines written while it was stopping are in
    // the result too.
    return readFile(logPath);
}

TEST(HostSetup, UnderTheJournalLinesCarryPrioritiesByHandTimeStamps) {
    Service service;
    const std::string log = service.folder() + "/err.log";
    // The port is chosen here and not left to the server, so that the log line can be compared
    // with the exact address.
    const std::string port = "127.0.0.1:" + std::to_string(support::UnusedPort());
    const std::vector<std::string> serving = {
        "--listen", port, "--database", service.folder() + "/a.db", "--hash-cost", "minimal"};
    // A database that cannot be opened: the file stands where its folder should be.
    service.writeFile("file", "");
    // A regular file in the middle of a path fails whatever rights the user has, so this start
    // fails for root as well.
    const std::vector<std::string> failing = {"--listen", port, "--database",
                                              service.folder() + "/file/a.db"};

    const std::string journalServing = runLogged(log, true, serving, "listening on");
    // rfind with position 0 can match only at the very start, which makes it a test for a prefix.
    // In syslog's levels 6 is informational, and the 3 expected below is an error.
    EXPECT_EQ(journalServing.rfind("<6>", 0), 0U) << journalServing;
    // The message follows the priority directly: a time stamp between the two would break this
    // match.
    EXPECT_NE(journalServing.find("<6>listening on " + port), std::string::npos);
    EXPECT_EQ(journalServing.find("quorbel-lobby-server: "), std::string::npos) << journalServing;
    // There is no text to wait for, as this server is expected to give up by itself.
    const std::string journalFailing = runLogged(log, true, failing, "");
    EXPECT_EQ(journalFailing.rfind("<3>", 0), 0U) << journalFailing;

    // JOURNAL_STREAM inherited but the output elsewhere counts as by hand.
    const std::regex stamped(R"((^|\n)\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} listening on )");
    // The same arguments as in the first run, so the different form of the lines comes from
    // JOURNAL_STREAM alone.
    const std::string byHand = runLogged(log, false, serving, "listening on");
    EXPECT_TRUE(std::regex_search(byHand, stamped)) << byHand;
    // No '<' anywhere rules out a priority on every line, not just on the first.
    EXPECT_EQ(byHand.find('<'), std::string::npos) << byHand;
}

TEST(HostSetup, TheAnnounceSecretComesFromTheCredentialsFolder) {
    Service service;
    const std::string credentials = service.folder() + "/credentials";
    std::filesystem::create_directory(credentials);
    ::setenv("CREDENTIALS_DIRECTORY", credentials.c_str(), 1);
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // the server reads it. Opening it also truncates, so each later write replaces the whole
    // secret.
    std::ofstream(credentials + "/announce-secret") << "";
    // An empty secret is refused, naming the file: proof that it was read.
    const ProgramResult empty = runServerProgram({"--role", "master", "--check-config"});
    EXPECT_EQ(empty.exitCode, 2);
    EXPECT_NE(empty.output.find(credentials + "/announce-secret"), std::string::npos)
        << empty.output;
    // The line break at the end, as an editor leaves it, must not get the secret refused.
    std::ofstream(credentials + "/announce-secret") << "s3cret\n";
    EXPECT_EQ(runServerProgram({"--role", "master", "--check-config"}).exitCode, 0);
    // A secret given on the command line wins over the credential.
    ::setenv("LOBBY_TEST_SECRET", "other", 1);
    // The file is emptied again so that status 0 has to come from the variable: using the
    // credential would fail as in the first run.
    std::ofstream(credentials + "/announce-secret") << "";
    EXPECT_EQ(runServerProgram({"--role", "master", "--check-config", "--announce-secret-env",
                                "LOBBY_TEST_SECRET"})
                  .exitCode,
              0);
    ::unsetenv("LOBBY_TEST_SECRET");
    ::unsetenv("CREDENTIALS_DIRECTORY");
}

// A wrapper that starts the server under these descriptor limits.
std::string limitedServer(const Service& service, int soft, int hard) {
    const std::string path = service.folder() + "/limited";
    // The soft limit goes down first, because a hard limit below the current soft one is refused.
    // With 64 and 600 the script runs "ulimit -Sn 64 && ulimit -Hn 600", and leaves with 99 if
    // either fails. exec replaces the shell, so the script's pid becomes the server's and limitsOf
    // reads the right process.
    std::ofstream(path) << "#!/bin/sh\nulimit -Sn " << soft << " && ulimit -Hn " << hard
                        << " || exit 99\nexec " << LOBBY_SERVER_PATH << " \"$@\"\n";
    // A file made by ofstream has no execute permission, and without it the script could not be
    // started.
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path;
}

// Gives the soft and the hard limit as one string, such as "64 600", or an empty one when the
// process is gone or the line is not found.
std::string limitsOf(pid_t pid) {
    std::istringstream lines(readFile("/proc/" + std::to_string(pid) + "/limits"));
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("Max open files", 0) == 0) {
            // "Max open files" has 14 characters. What follows is columns padded with spaces,
            // which >> skips, so the first two words are the soft and the hard limit.
            std::istringstream fields(line.substr(14));
            std::string soft;
            std::string hard;
            fields >> soft >> hard;
            return soft + " " + hard;
        }
    }
    return "";
}

TEST(HostSetup, TheSoftDescriptorLimitIsRaisedAndConnectionsBeyondTheHardOneAreRefused) {
    Service service;
    // 64 descriptors are too few for 500 connections, while 600 leave room for them. A server that
    // kept its inherited soft limit would show up below as "64 600".
    const std::string program = limitedServer(service, 64, 600);
    {
        // The block ends the life of this server object before the next one is made.
        support::ServerProcess server(program, {"--relay-threads", "2", "--max-connections", "500",
                                                "--hash-cost", "minimal"});
        ASSERT_TRUE(server.running()) << server.log();
        EXPECT_EQ(limitsOf(server.pid()), "600 600");
    }
    // 1000 connections do not fit even the hard limit, so raising the soft one cannot help and the
    // start has to fail.
    support::ServerProcess tooMany(program, {"--relay-threads", "2", "--max-connections", "1000"});
    EXPECT_FALSE(tooMany.running());
    EXPECT_NE(tooMany.log().find("--max-connections 1000 does not fit the descriptor limit of 600"),
              std::string::npos)
        << tooMany.log();
}

TEST(HostSetup, TwoServersOfOneUserHaveAnAdminSocketEach) {
    if (std::filesystem::is_directory("/run/quorbel-lobby-server")) {
        GTEST_SKIP() << "the packaged service's runtime folder is there and would be used";
    }
    Service service;
    // The servers and the admin commands take their environment when they are started, so the
    // folder and the variable come first.
    const std::string runtime = service.folder() + "/xdg";
    std::filesystem::create_directory(runtime);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    // Not under systemd, whatever runs the test.
    ::unsetenv("RUNTIME_DIRECTORY");
    // Unlike Service::start, this passes no --admin-socket, so each server has to choose the path
    // by itself.
    support::ServerProcess first(LOBBY_SERVER_PATH, {"--hash-cost", "minimal"});
    support::ServerProcess second(LOBBY_SERVER_PATH, {"--hash-cost", "minimal"});
    ASSERT_TRUE(first.running() && second.running());
    for (support::ServerProcess* s : {&first, &second}) {
        // The port in the name keeps the two apart: a server on port 40001 has admin-40001.sock.
        const std::string socket =
            runtime + "/quorbel-lobby-server/admin-" + std::to_string(s->port()) + ".sock";
        // The line about the admin socket may come later than running() turns true, so the log is
        // polled for up to five seconds.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (s->log().find("admin socket on " + socket) == std::string::npos &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_NE(s->log().find("admin socket on " + socket), std::string::npos) << s->log();
        // The command gets only the listen address and must find the socket from it. Asking both
        // servers also shows that the second did not take the first one's socket away.
        const ProgramResult listed = runServerProgram(
            {"admin", "--listen", "127.0.0.1:" + std::to_string(s->port()), "list"});
        EXPECT_EQ(listed.exitCode, 0) << listed.output;
    }
    ::unsetenv("XDG_RUNTIME_DIR");
}

} // namespace
} // namespace servicetest
