/*
 * Declares the restore sub-command and carries it out: parsing leaves the file's name in the
 * options, and the run passes it with the database path to restoreDatabase, whose exception
 * becomes a printed reason and exit status 1.
 */
#include "shell/ops/RestoreSubcommand.h"

#include "shell/ops/DatabaseRestore.h"
#include "shell/ops/ServerLog.h"

#include <cstdio>
#include <exception>

namespace server {

CLI::App* addRestoreSubcommand(CLI::App& app, ServerOptions& o) {
    CLI::App* restore = app.add_subcommand(
        "restore", "FILE: check a copy made by backup and install it as the accounts database "
                   "(--database), with the owner and mode of the one it replaces; only while no "
                   "server uses the database");
    restore->add_option("FILE", o.restoreFrom, "the copy to install")->required();
    return restore;
}

int runRestore(const ServerOptions& o) {
    // Refused before a file is touched: with PostgreSQL in use, the SQLite file is not where the
    // accounts are kept.
    if (!o.postgres.empty()) {
        optionError("nothing to restore here: the accounts and bans are in PostgreSQL "
                    "(--postgres); restore them with pg_restore");
        return 1;
    }
    try {
        restoreDatabase(o.restoreFrom, o.database);
        std::printf("restored %s as %s\n", o.restoreFrom.c_str(), o.database.c_str());
        return 0;
    } catch (const std::exception& e) {
        optionError(e.what());
        return 1;
    }
}

} // namespace server
