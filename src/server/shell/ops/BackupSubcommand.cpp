/*
 * Declares the backup command and runs it. Parsing writes the arguments into the server options,
 * from which the run then takes the database, the target and the number of copies to keep. The
 * outcome becomes the exit status: 0 for a copy made, 1 for a failure, 3 when the accounts are in
 * PostgreSQL.
 */
#include "shell/ops/BackupSubcommand.h"

#include "shell/ops/DatabaseBackup.h"
#include "shell/ops/ServerLog.h"

#include <cstdio>
#include <exception>
#include <string>

namespace server {

namespace {

// The exit status of a backup refused because the accounts are in PostgreSQL, which the backup
// unit counts as no failure.
constexpr int kBackupElsewhere = 3;

} // namespace

CLI::App* addBackupSubcommand(CLI::App& app, ServerOptions& o) {
    CLI::App* backup = app.add_subcommand(
        "backup", "[--keep N] FILE: copy the accounts database to FILE while the server "
                  "runs, and exit; into a folder (or a FILE ending in /) a dated copy, keeping "
                  "the newest N (0: all)");
    // Bound by reference: the options must outlive the parsing.
    backup->add_option("FILE", o.backupTo, "the copy; a folder: a dated copy inside it")
        ->required();
    backup
        ->add_option("--keep", o.backupKeep,
                     "into a folder: keep the newest N copies, delete the older (0: all)")
        ->check(CLI::Range(0, 100000));
    return backup;
}

int runBackup(const ServerOptions& o) {
    // Comes before the SQLite path is looked at, as that file does not hold the accounts then.
    if (!o.postgres.empty()) {
        optionError("nothing to back up here: the accounts and bans are in PostgreSQL "
                    "(--postgres); back them up with pg_dump, see quorbel-lobby-server(1)");
        return kBackupElsewhere;
    }
    try {
        // The path comes back because a dated name is chosen only during the copy.
        const std::string copy = backupDatabase(o.database, o.backupTo, o.backupKeep);
        std::printf("backed up %s to %s\n", o.database.c_str(), copy.c_str());
        return 0;
    } catch (const std::exception& e) {
        optionError(e.what());
        return 1;
    }
}

} // namespace server
