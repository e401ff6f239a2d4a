// Opening one connection for a PostgreSQL store: connect within 3 s (a password given apart
// wins over the connection string's), make the store's tables, prepare its statements.
#pragma once

#include "shell/accounts/PostgresAccountStore.h"

#include <libpq-fe.h>

#include <span>
#include <string>
#include <vector>

namespace server {

struct PostgresStatement {
    const char* name;
    const char* sql;
    std::vector<Oid> types;
};

// libpq's messages run over lines; the log has one line per event.
std::string postgresOneLine(const std::string& text);

// Throws StoreError, its text led by `what` ("" or the store's own word), when the database
// cannot be reached or refuses the tables or a statement.
PGconn* openPostgres(const PostgresAccountStore::Settings& settings, const char* schema,
                     std::span<const PostgresStatement> statements, const std::string& what);

} // namespace server
