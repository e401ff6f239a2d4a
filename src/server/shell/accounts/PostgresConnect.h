// Opening one connection for a PostgreSQL store: connect within 3 s (a password given apart
// wins over the connection string's), make the store's tables, prepare its statements; and
// running a statement on it within a time limit, since libpq itself waits for a hung database
// as long as it hangs.
#pragma once

#include "shell/accounts/PostgresAccountStore.h"

#include <libpq-fe.h>

#include <chrono>
#include <span>
#include <string>
#include <vector>

namespace server {

struct PostgresStatement {
    const char* name;
    const char* sql;
    std::vector<Oid> types;
};

// How long a statement, or the set-up of a connection past its connect, may wait for the
// database. Past it the connection is given up (its query with it: the database's own
// statement_timeout ends it, should it ever run again) and the call fails.
constexpr std::chrono::seconds kPostgresCallLimit{3};

// libpq's messages run over lines; the log has one line per event.
std::string postgresOneLine(const std::string& text);

// Throws StoreError, its text led by `what` ("" or the store's own word), when the database
// cannot be reached or refuses the tables or a statement.
// Runs a prepared statement on c (as PQexecPrepared). Null when the connection failed
// (PQerrorMessage says why), and with late set when the time limit ran out: either way the
// caller finishes the connection.
PGresult* postgresExecPrepared(PGconn* c, const char* statement, int count,
                               const char* const* values, const int* lengths, const int* formats,
                               bool& late);

PGconn* openPostgres(const PostgresAccountStore::Settings& settings, const char* schema,
                     std::span<const PostgresStatement> statements, const std::string& what);

} // namespace server
