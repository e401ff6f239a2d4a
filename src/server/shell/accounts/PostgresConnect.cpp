#include "shell/accounts/PostgresConnect.h"

#include "logic/accounts/AccountStore.h"

#include <cctype>

namespace server {

namespace {

void ignoreNotice(void*, const char*) {}

} // namespace

std::string postgresOneLine(const std::string& text) {
    std::string line;
    bool space = false;
    for (const char c : text) {
        if (std::isspace(static_cast<unsigned char>(c))) {
            space = !line.empty();
            continue;
        }
        if (space) {
            line += ' ';
            space = false;
        }
        line += c;
    }
    return line;
}

PGconn* openPostgres(const PostgresAccountStore::Settings& settings, const char* schema,
                     std::span<const PostgresStatement> statements, const std::string& what) {
    // Keywords before dbname may be overridden by the connection string; the password file's
    // password, after it, wins.
    std::vector<const char*> keys = {"connect_timeout", "dbname"};
    std::vector<const char*> values = {"3", settings.conninfo.c_str()};
    if (!settings.password.empty()) {
        keys.push_back("password");
        values.push_back(settings.password.c_str());
    }
    keys.push_back(nullptr);
    values.push_back(nullptr);
    PGconn* c = PQconnectdbParams(keys.data(), values.data(), 1);
    if (c == nullptr) {
        throw StoreError(what + "PostgreSQL: out of memory");
    }
    const auto fail = [&](const std::string& step) {
        const std::string why = what + step + ": " + postgresOneLine(PQerrorMessage(c));
        PQfinish(c);
        return StoreError(why);
    };
    if (PQstatus(c) != CONNECTION_OK) {
        throw fail("cannot reach PostgreSQL");
    }
    PQsetNoticeProcessor(c, ignoreNotice, nullptr);
    PGresult* tables = PQexec(c, schema);
    const bool made = PQresultStatus(tables) == PGRES_COMMAND_OK;
    PQclear(tables);
    if (!made) {
        throw fail("PostgreSQL tables");
    }
    for (const PostgresStatement& s : statements) {
        PGresult* r = PQprepare(c, s.name, s.sql, static_cast<int>(s.types.size()), s.types.data());
        const bool prepared = PQresultStatus(r) == PGRES_COMMAND_OK;
        PQclear(r);
        if (!prepared) {
            throw fail(std::string("PostgreSQL statement ") + s.name);
        }
    }
    return c;
}

} // namespace server
