/*
 * Turns the command line, the environment and the options file into a ServerOptions. parseOptions
 * registers each row of the option table with CLI11, bound straight to its field, adds the
 * subcommands and parses. settle then derives what the raw texts stand for, such as address, port,
 * role and hashing cost, and checks the rules that span several options. Both return false with
 * the exit code set when the server should not start.
 */
#include "shell/config/CommandLine.h"

#include "MessageCatalogue.h"
#include "shell/config/ConfigFile.h"
#include "shell/config/DefaultPaths.h"
#include "shell/config/OptionTable.h"
#include "shell/config/StartupFile.h"
#include "shell/federation/AnnounceOptions.h"
#include "shell/moderation/AdminSubcommand.h"
#include "shell/ops/BackupSubcommand.h"
#include "shell/ops/RestoreSubcommand.h"
#include "shell/ops/ServerLog.h"

#include <CLI/CLI.hpp>
#include <asio/ip/address.hpp>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <type_traits>
#include <variant>

namespace server {

namespace {

// A file option's check, with the message the start stops with.
CLI::Validator startupFile(const std::string& what) {
    return CLI::Validator([what](std::string& path) { return startupFileTrouble(path, what); },
                          "FILE");
}

void addOption(CLI::App& app, const OptionSpec& spec, ServerOptions& o) {
    // get_if gives a pointer to the member pointer, hence the two stars below.
    if (const auto* text = std::get_if<std::string ServerOptions::*>(&spec.field);
        text != nullptr && spec.commandLineDefault != nullptr) {
        // Set before the option is registered, because capture_default_str further down reads the
        // field's value at that moment for the help.
        o.** text = spec.commandLineDefault();
    }
    // The variant holds a pointer to a member of one of several types; the lambda is compiled once
    // for each, so that CLI11 converts and checks by the field's own type.
    std::visit(
        [&](auto field) {
            using Field = decltype(field);
            if constexpr (std::is_same_v<Field, ConfigFileOption>) {
                // The empty default means that no file is read unless one is named.
                app.set_config(spec.flags, "", spec.help)
                    ->type_name("FILE")
                    ->check(startupFile("the options file"));
            } else {
                // CLI11 keeps a reference to this field and writes to it while parsing, so the
                // ServerOptions has to outlive the parse.
                auto& value = o.*field;
                using T = std::remove_reference_t<decltype(value)>;
                CLI::Option* option = nullptr;
                if constexpr (std::is_same_v<T, int>) {
                    // Only an int field can become a flag that takes no value.
                    option = spec.flag ? app.add_flag(spec.flags, value, spec.help)
                                       : app.add_option(spec.flags, value, spec.help);
                } else {
                    option = app.add_option(spec.flags, value, spec.help);
                }
                if constexpr (std::is_arithmetic_v<T>) {
                    // A flag is set by its presence or "true" in a file, not by a number.
                    if (spec.min <= spec.max && !spec.flag) {
                        // A row whose min is above its max has no range, and the check is left
                        // out.
                        option->check(
                            CLI::Range(static_cast<T>(spec.min), static_cast<T>(spec.max)));
                    }
                }
                if (!spec.choices.empty()) {
                    option->check(CLI::IsMember(
                        std::vector<std::string>(spec.choices.begin(), spec.choices.end())));
                }
                if (spec.existingFile) {
                    option->check(CLI::ExistingFile);
                }
                if (spec.envName != nullptr) {
                    option->envname(spec.envName);
                }
                if (spec.typeName != nullptr) {
                    option->type_name(spec.typeName);
                }
                // The table's own wording of a default goes before the field's value; a row with
                // neither wording nor fallback shows none.
                if (spec.shownDefault != nullptr) {
                    option->default_str(spec.shownDefault);
                } else if (!std::holds_alternative<std::monostate>(spec.fallback)) {
                    option->capture_default_str();
                }
            }
        },
        spec.field);
}

// Fails with why printed and the options' exit code.
bool refuse(int& exitCode, const std::string& why) {
    optionError(why);
    exitCode = kOptionError;
    return false;
}

// What the parsed texts name: the listen address, the roles, the hashing cost.
bool settle(ServerOptions& o, bool databaseGiven, bool adminSocketGiven, int& exitCode) {
    const std::string& listen = o.listen;
    // The last colon parts the port, so the colons within an IPv6 address stay in the address:
    // "[::1]:7000" gives "[::1]" and 7000.
    const std::size_t colon = listen.rfind(':');
    if (colon == std::string::npos || colon == 0) {
        return refuse(exitCode, "--listen wants address:port, not " + listen);
    }
    o.address = listen.substr(0, colon);
    // A port that does not start with a number gives 0, which the range check refuses.
    const long port = std::strtol(listen.c_str() + colon + 1, nullptr, 10);
    if (port <= 0 || port > 65535) {
        return refuse(exitCode, "no port in " + listen);
    }
    o.port = static_cast<std::uint16_t>(port);
    // Has to come after the port is settled, as the default path is made from it.
    if (!adminSocketGiven) {
        o.adminSocket = defaultAdminSocketPath(o.port);
    }
    if (o.postgresPasswordFile.empty()) {
        o.postgresPasswordFile = credentialPath("postgres-password");
    }
    for (const std::string& entry : o.servers) {
        // An entry needs the separator between its parts, and must not hold the one between
        // fields.
        if (entry.find(messages::partSeparator) == std::string::npos ||
            entry.find(messages::fieldSeparator) != std::string::npos) {
            return refuse(exitCode, "a server entry is NAME:HOST, not " + entry);
        }
    }
    // Equal is refused too: a lease renewed only at the moment it ends could be lost in between.
    if (o.leaseRenewS >= o.leaseS) {
        return refuse(exitCode, "--lease-renew-s must be shorter than --lease-s");
    }
    // Any name but "minimal" gives the interactive cost; likewise any role but "master" and "game"
    // gives both.
    o.hashCost = o.hashCostName == "minimal" ? HashCost::minimal : HashCost::interactive;
    if (!o.metricsListen.empty() && !parseMetricsListen(o.metricsListen, o)) {
        return refuse(exitCode, "--metrics-listen wants [ADDRESS:]PORT, not " + o.metricsListen);
    }
    o.role = o.roleName == "master" ? ServerOptions::Role::master
             : o.roleName == "game" ? ServerOptions::Role::game
                                    : ServerOptions::Role::both;
    // Without a named database a master uses one in memory, so no file is made; a database that
    // was given is kept.
    if (o.role == ServerOptions::Role::master && !databaseGiven) {
        o.database = ":memory:"; // a master alone keeps no accounts
    }
    if (!settleAnnouncing(o)) {
        exitCode = kOptionError;
        return false;
    }
    return true;
}

} // namespace

bool parseMetricsListen(const std::string& text, ServerOptions& o) {
    const std::size_t colon = text.rfind(':');
    std::string address = colon == std::string::npos ? "127.0.0.1" : text.substr(0, colon);
    const std::string port = colon == std::string::npos ? text : text.substr(colon + 1);
    // The brackets only part an IPv6 address from its port; make_address wants it without them.
    if (address.size() > 2 && address.front() == '[' && address.back() == ']') {
        address = address.substr(1, address.size() - 2);
    }
    char* end = nullptr;
    const long n = std::strtol(port.c_str(), &end, 10);
    asio::error_code ec;
    asio::ip::make_address(address, ec);
    // end has to be at the end of the text, so "9100x" is refused. ec is set for anything but a
    // literal address, host names included.
    if (port.empty() || *end != '\0' || n <= 0 || n > 65535 || ec) {
        return false;
    }
    // The fields are written only once all checks have passed, so a refused text leaves them as
    // they were.
    o.metricsListen = text;
    o.statusListen = true;
    o.statusAddress = address;
    o.statusPort = static_cast<std::uint16_t>(n);
    return true;
}

bool parseOptions(int argc, char** argv, ServerOptions& o, int& exitCode) {
    CLI::App app{"The Quorbel lobby server: version check and server list, accounts, the lobby, "
                 "game rooms and the relay of running games, all on one port.",
                 "quorbel-lobby-server"};
    for (const OptionSpec& spec : optionTable()) {
        addOption(app, spec, o);
    }
    // The config reader below keeps a reference to this list and fills it during the parse, so it
    // is emptied first.
    o.overridden.clear();
    app.config_formatter(std::make_shared<ConfigFile>(app, o.overridden));
    // Options of the server may also follow the command's name.
    app.fallthrough();
    CLI::App* backup = addBackupSubcommand(app, o);
    CLI::App* admin = addAdminSubcommand(app, o);
    CLI::App* restore = addRestoreSubcommand(app, o);
    // At most one subcommand; none leaves o.command as it was.
    app.require_subcommand(0, 1);
    // Not settings: no row of the table, no key of the config file.
    app.set_version_flag("--version", "quorbel-lobby-server " LOBBY_VERSION);
    app.add_flag("--check-config", o.checkConfig,
                 "check the command line and the --config file as a start would, and exit: 0 "
                 "when they are fine");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // The help and the version go to standard output; a mistake gets one status whatever it
        // is, for the service manager not to restart a server that cannot start.
        if (e.get_exit_code() == 0) {
            // exit prints the help or the version and returns the status, 0 here.
            exitCode = app.exit(e);
        } else {
            sourcedError(e.what());
            exitCode = kOptionError;
        }
        return false;
    }
    // A subcommand converts to true when the command line named it.
    if (*backup) {
        o.command = "backup";
    } else if (*admin) {
        o.command = "admin";
    } else if (*restore) {
        o.command = "restore";
    }
    // count also covers values from the options file, not just the command line. settle needs to
    // know this because a default in the field looks the same as a value that was given.
    return settle(o, app.get_option("--database")->count() > 0,
                  app.get_option("--admin-socket")->count() > 0, exitCode);
}

} // namespace server
