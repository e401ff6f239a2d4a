/*
 * Compares two sets of options row by row and builds the set a server goes on with after a reload.
 * Both sides are turned into text by the same function, so one string comparison serves every
 * field type. Give optionChanges the freshly read options, not the result of reloadable: there the
 * restart options already hold their running values, and their changes would go unreported.
 */
#include "shell/config/OptionChanges.h"

#include "shell/config/OptionTable.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <type_traits>
#include <variant>

namespace server {

namespace {

// The value as the config file would hold it: numbers bare, texts quoted, lists in [].
std::string valueText(const OptionSpec& spec, const ServerOptions& o) {
    return std::visit(
        [&o](auto field) -> std::string {
            using Field = decltype(field);
            if constexpr (std::is_same_v<Field, ConfigFileOption>) {
                // The --config row has no field to read; the same text on both sides keeps it out
                // of the changes.
                return "";
            } else {
                const auto& value = o.*field;
                using T = std::decay_t<decltype(value)>;
                if constexpr (std::is_arithmetic_v<T>) {
                    return std::to_string(value);
                } else if constexpr (std::is_same_v<T, std::string>) {
                    return value.empty() ? "" : CLI::detail::ini_join({value});
                } else {
                    return CLI::detail::ini_join(value);
                }
            }
        },
        spec.field);
}

// Puts back the option's own field and then what was worked out from it, so that text and derived
// values still agree.
void keepRunning(const OptionSpec& spec, ServerOptions& fresh, const ServerOptions& running) {
    std::visit(
        [&](auto field) {
            if constexpr (!std::is_same_v<decltype(field), ConfigFileOption>) {
                fresh.*field = running.*field;
            }
        },
        spec.field);
    if (spec.keepDerived != nullptr) {
        spec.keepDerived(fresh, running);
    }
}

} // namespace

std::vector<OptionChange> optionChanges(const ServerOptions& before, const ServerOptions& after) {
    std::vector<OptionChange> out;
    for (const OptionSpec& spec : optionTable()) {
        const std::string was = valueText(spec, before);
        const std::string is = valueText(spec, after);
        // Compared before hiding, so a changed secret is still listed, as "(hidden) -> (hidden)".
        if (was != is) {
            out.push_back({longName(spec), spec.secret ? "(hidden)" : was,
                           spec.secret ? "(hidden)" : is, spec.onReload == OnReload::restart});
        }
    }
    std::sort(out.begin(), out.end(),
              [](const OptionChange& a, const OptionChange& b) { return a.name < b.name; });
    return out;
}

std::string changeLine(const OptionChange& c) {
    return "reload: " + c.name + ": " + c.before + " -> " + c.after +
           (c.needsRestart ? " (takes a restart; unchanged)" : "");
}

ServerOptions reloadable(const ServerOptions& running, const ServerOptions& fresh) {
    ServerOptions o = fresh;
    for (const OptionSpec& spec : optionTable()) {
        if (spec.onReload == OnReload::restart) {
            keepRunning(spec, o, running);
        }
    }
    // Read once at start: the environment variable that held it may be gone.
    o.announceSecret = running.announceSecret;
    // The mark belongs to the parse on SIGHUP, not to the options the server runs on.
    o.rereading = false;
    return o;
}

std::vector<std::string> overrideLines(const ServerOptions& before, const ServerOptions& after) {
    std::vector<std::string> out;
    for (const std::string& name : after.overridden) {
        // Only keys new since before are told; one that was gone in between is told again when it
        // returns.
        if (std::find(before.overridden.begin(), before.overridden.end(), name) ==
            before.overridden.end()) {
            out.push_back("config: " + name +
                          " is also on the command line, which wins over the config file");
        }
    }
    return out;
}

} // namespace server
