// One PostgreSQL server for the whole test process, started when first asked for, and a way
// to give each test empty tables in it.
#pragma once

#include "PostgresProcess.h"

#include <string>

namespace servertest {

support::PostgresProcess& sharedPostgres();
// Drops the server's tables, which the next store to connect makes anew.
void emptyPostgres(const std::string& conninfo);

} // namespace servertest
