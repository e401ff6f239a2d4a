/*
 * Reads the options file for CLI11: lines of "name = value", with comments, quotes and lists.
 * from_config looks each name up in the option table, splits the value into inputs and returns
 * items that CLI11 then applies to the options. Names already given are also noted in a list
 * shared with the caller. A line that cannot be used stops the parse with an error that names the
 * file and the line.
 */
#include "shell/config/ConfigFile.h"

#include "logic/ops/LogText.h"
#include "shell/config/OptionTable.h"

#include <algorithm>
#include <istream>
#include <variant>

namespace server {

namespace {

// A refusal takes the exit code of the server's other refusals of its options.
constexpr int kRefused = 2;

std::string trimmed(const std::string& text) {
    // The \r is for files with Windows line ends, where getline leaves it on the line.
    const std::size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) {
        return "";
    }
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// The text up to a # that stands outside quotes.
std::string withoutComment(const std::string& text) {
    // Holds the quote that is open, or 0. Only the same sign closes it, so "it's # 1" in double
    // quotes is kept whole.
    char quote = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quote != 0) {
            quote = c == quote ? 0 : quote;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '#') {
            return trimmed(text.substr(0, i));
        }
    }
    return text;
}

std::string unquoted(const std::string& text) {
    // Needs two characters, so that a single quote sign is not taken for both ends.
    if (text.size() >= 2 && (text.front() == '"' || text.front() == '\'') &&
        text.back() == text.front()) {
        return text.substr(1, text.size() - 2);
    }
    return text;
}

// "a", "b" (or a, b): the items, split at the commas outside quotes.
std::vector<std::string> listItems(const std::string& text) {
    std::vector<std::string> out;
    std::string item;
    char quote = 0;
    for (const char c : text) {
        if (quote != 0) {
            quote = c == quote ? 0 : quote;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == ',') {
            // The quotes are still on the item here and come off after the trimming, so blanks
            // inside them are kept.
            out.push_back(unquoted(trimmed(item)));
            item.clear();
            continue;
        }
        item += c;
    }
    // The last item has no comma after it. Blank text gives an empty list, not a list with one
    // empty item.
    if (!trimmed(item).empty() || !out.empty()) {
        out.push_back(unquoted(trimmed(item)));
    }
    return out;
}

} // namespace

// Both are kept by reference, so the app and the list have to outlive this reader; from_config is
// const and still adds to the caller's list.
ConfigFile::ConfigFile(const CLI::App& app, std::vector<std::string>& overridden)
    : app_(app), overridden_(overridden) {}

std::vector<CLI::ConfigItem> ConfigFile::from_config(std::istream& input) const {
    const CLI::Option* config = app_.get_config_ptr();
    const std::string file =
        config != nullptr && config->count() > 0 ? config->as<std::string>() : "the config file";
    std::vector<CLI::ConfigItem> items;
    int number = 0;
    // Takes number by reference, so an error names the line reached when it is thrown.
    const auto refuse = [&](const std::string& why) {
        return CLI::ConfigError(file + ":" + std::to_string(number) + ": " + why, kRefused);
    };
    for (std::string line; std::getline(input, line);) {
        ++number;
        line = trimmed(line);
        if (line.empty() || line.front() == '#' || line.front() == ';') {
            continue;
        }
        // Only the first = parts name and value, so "name = a=b" has the value "a=b".
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos) {
            // Shown cut short: a file that is no config file may have lines of any length.
            throw refuse("not a 'name = value' line, so not a config file: " +
                         logWord(line.substr(0, 40)));
        }
        const std::string name = trimmed(line.substr(0, eq));
        const OptionSpec* spec = findOption(name);
        // The option that names the config file is refused inside one, like an unknown name.
        if (spec == nullptr || std::holds_alternative<ConfigFileOption>(spec->field)) {
            throw refuse("unknown option " + logWord(name.substr(0, 60)));
        }
        const bool list =
            std::holds_alternative<std::vector<std::string> ServerOptions::*>(spec->field);
        std::string value = withoutComment(trimmed(line.substr(eq + 1)));
        std::vector<std::string> inputs;
        if (!value.empty() && value.front() == '[') {
            // A list may go on over the following lines up to its ].
            for (std::string more; value.back() != ']' && std::getline(input, more);) {
                ++number;
                // Joined without a separator, so the items on separate lines still need their
                // commas.
                value += withoutComment(trimmed(more));
            }
            if (value.back() != ']') {
                throw refuse("the list of " + name + " has no ]");
            }
            // The value starts with [ and ends with ], so it has at least two characters and the
            // length cannot go below 0.
            inputs = listItems(value.substr(1, value.size() - 2));
        } else if (list) {
            inputs = listItems(value);
        } else {
            inputs = {unquoted(value)};
        }
        // An option that already has a value while the file is being read was given before it. Its
        // name is noted once, however often the file repeats it.
        if (const CLI::Option* given = app_.get_option_no_throw("--" + name);
            given != nullptr && given->count() > 0 &&
            std::find(overridden_.begin(), overridden_.end(), name) == overridden_.end()) {
            overridden_.push_back(name);
        }
        // Lines of the same name in a row become one item: "x = a" and then "x = b" give x the
        // inputs a and b. With another name between them they stay two items.
        if (!items.empty() && items.back().name == name) {
            items.back().inputs.insert(items.back().inputs.end(), inputs.begin(), inputs.end());
        } else {
            // The empty first part is the list of parent commands, so the item belongs to the main
            // app and not to a subcommand.
            items.push_back({{}, name, inputs});
        }
    }
    return items;
}

} // namespace server
