/*
 * Keeps the process's one PostgreSQL instance in a function-local static and clears its tables
 * over a connection opened just for that.
 */
#include "SharedPostgres.h"

#include <libpq-fe.h>

namespace servertest {

support::PostgresProcess& sharedPostgres() {
    static support::PostgresProcess postgres;
    return postgres;
}

void emptyPostgres(const std::string& conninfo) {
    PGconn* c = PQconnectdb(conninfo.c_str());
    // IF EXISTS covers a database without these tables yet, and the warning level silences the
    // notices PostgreSQL would send about them.
    PQclear(PQexec(c, "SET client_min_messages = warning;"
                      "DROP TABLE IF EXISTS accounts, sessions, bans"));
    PQfinish(c);
}

} // namespace servertest
