// Every option of the server, once: its names, the field it sets, its default, range and help,
// and what a reload does with it. The command line, the --config reader, the reload rules and
// the reload log are all made from these rows.
//
// Adding an option: give ServerOptions its field, then add one row to the table in
// OptionTable.cpp (where it goes there is where it shows in --help). Mark it .onReload =
// OnReload::restart when what reads it is set up at start only, and .secret when its value
// must never reach the log.
#pragma once

#include "shell/config/ServerOptions.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace server {

enum class OnReload {
    live,   // a reload applies the new value
    restart // the running value stays; a reload logs the change as taking a restart
};

// The --config option itself: it names the file, it is no setting.
struct ConfigFileOption {};

using OptionField =
    std::variant<ConfigFileOption, int ServerOptions::*, std::size_t ServerOptions::*,
                 std::string ServerOptions::*, std::vector<std::string> ServerOptions::*>;
// None (an empty text or list), a number, a text, or a number worked out where it runs.
using OptionDefault = std::variant<std::monostate, long long, const char*, int (*)()>;

struct OptionSpec {
    const char* flags; // as CLI11 takes them: "-l,--listen"
    OptionField field;
    const char* help;
    OptionDefault fallback = std::monostate{};
    // The default as --help shows it when that is a rule rather than the value.
    const char* shownDefault = nullptr;
    // The default on the command line when it depends on the environment; a ServerOptions made
    // in code keeps the fallback.
    std::string (*commandLineDefault)() = nullptr;
    // A number's range, both ends allowed; unchecked when max < min.
    long long min = 0;
    long long max = -1;
    // The values a text may take, e.g. {"a", "b"}; empty: any.
    std::vector<const char*> choices = {};
    OnReload onReload = OnReload::live;
    bool secret = false;
    const char* envName = nullptr;
    bool existingFile = false;
    // An int field set to 1 by the bare option, with no value.
    bool flag = false;
    const char* typeName = nullptr;
    // Fields worked out from this option's text, kept with it when it takes a restart.
    void (*keepDerived)(ServerOptions& fresh, const ServerOptions& running) = nullptr;
};

const std::vector<OptionSpec>& optionTable();

// The long name, as in a config file and the log: "listen".
std::string longName(const OptionSpec& spec);
// The row of a long name; nullptr when there is none.
const OptionSpec* findOption(std::string_view longName);

} // namespace server
