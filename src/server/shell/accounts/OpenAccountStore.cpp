/*
 * Opens the account store and the ban store, SQLite or PostgreSQL by the same test on the
 * connection string. Both PostgreSQL stores get their settings from postgresSettings, which reads
 * the password file anew on each call; if it cannot be read, StoreError leaves before a store is
 * made.
 */
#include "shell/accounts/OpenAccountStore.h"

#include "shell/config/StartupFile.h"

#include "shell/accounts/PostgresAccountStore.h"
#include "shell/accounts/SqliteAccountStore.h"
#include "shell/config/DefaultPaths.h"
#include "shell/moderation/PostgresBanStore.h"
#include "shell/moderation/SqliteBanStore.h"
#include "shell/ops/ServerLog.h"

#include <fstream>
#include <sstream>

namespace server {

namespace {

// The file's first line: a password ends at its line break.
std::string passwordFromFile(const std::string& path) {
    std::string why;
    const auto text = readStartupFile(path, "the password file", why);
    if (!text) {
        throw StoreError(why);
    }
    // Without a line break, find returns npos and substr keeps the whole text. "secret\r\nnote" is
    // cut to "secret\r" here and to "secret" below.
    std::string line = text->substr(0, text->find('\n'));
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return line;
}

PostgresAccountStore::Settings postgresSettings(const ServerOptions& o) {
    PostgresAccountStore::Settings settings;
    settings.conninfo = o.postgres;
    if (!o.postgresPasswordFile.empty()) {
        settings.password = passwordFromFile(o.postgresPasswordFile);
    }
    // Given as chrono seconds, so the conversion to the unit of the lease field needs no factor
    // here.
    settings.lease = std::chrono::seconds(o.leaseS);
    return settings;
}

} // namespace

std::unique_ptr<AccountStore> openAccountStore(const ServerOptions& o) {
    if (o.postgres.empty()) {
        return std::make_unique<SqliteAccountStore>(o.database.empty() ? defaultDatabasePath()
                                                                       : o.database);
    }
    auto store = std::make_unique<PostgresAccountStore>(postgresSettings(o));
    // describe leaves out the password and whatever else libpq marks as secret, so the raw
    // connection string must not be logged in its place.
    logLine("accounts in PostgreSQL (" + PostgresAccountStore::describe(o.postgres) + ")");
    return store;
}

// The test and the default path have to match those of openAccountStore; if one changed alone,
// bans would land in another database than the accounts.
std::unique_ptr<BanStore> openBanStore(const ServerOptions& o) {
    if (o.postgres.empty()) {
        return std::make_unique<SqliteBanStore>(o.database.empty() ? defaultDatabasePath()
                                                                   : o.database);
    }
    return std::make_unique<PostgresBanStore>(postgresSettings(o));
}

} // namespace server
