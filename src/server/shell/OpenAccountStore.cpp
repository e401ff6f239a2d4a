/*
 * Chooses the account store from the options. Without a connection string it opens SQLite at the
 * given path, or at the default one when that is empty. Otherwise it fills the PostgreSQL
 * settings, reading the password file first, so an unreadable file ends the call before any store
 * is made.
 */
#include "OpenAccountStore.h"

#include "PostgresAccountStore.h"
#include "ServerLog.h"
#include "SqliteAccountStore.h"

#include <fstream>
#include <sstream>

namespace server {

namespace {

// The file's first line: a password ends at its line break.
std::string passwordFromFile(const std::string& path) {
    std::ifstream in(path);
    if (!in) {
        throw StoreError("cannot read the password file " + path);
    }
    std::string line;
    std::getline(in, line);
    // getline drops only '\n', so a file with CRLF line breaks would leave "secret\r" as the
    // password.
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return line;
}

} // namespace

std::unique_ptr<AccountStore> openAccountStore(const ServerOptions& o) {
    if (o.postgres.empty()) {
        return std::make_unique<SqliteAccountStore>(o.database.empty() ? defaultDatabasePath()
                                                                       : o.database);
    }
    PostgresAccountStore::Settings settings;
    settings.conninfo = o.postgres;
    if (!o.postgresPasswordFile.empty()) {
        settings.password = passwordFromFile(o.postgresPasswordFile);
    }
    settings.lease = std::chrono::seconds(o.leaseS);
    auto store = std::make_unique<PostgresAccountStore>(std::move(settings));
    logLine("accounts in PostgreSQL (" + PostgresAccountStore::describe(o.postgres) + ")");
    return store;
}

} // namespace server
