// The --config file as the server reads it: "name = value" lines with the long names of the
// option table, a list as ["a", "b"], blank lines and lines starting with # or ; left out.
// Anything else (an unknown name, a line that is no setting, so a file that is no config file
// at all) is refused with the file and line named, so that nothing is silently left at its
// default.
#pragma once

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

namespace server {

class ConfigFile : public CLI::ConfigBase {
public:
    // app: the command line the file belongs to, already parsed when the file is read;
    // overridden receives the keys that it set too.
    ConfigFile(const CLI::App& app, std::vector<std::string>& overridden);

    std::vector<CLI::ConfigItem> from_config(std::istream& input) const override;

private:
    const CLI::App& app_;
    std::vector<std::string>& overridden_;
};

} // namespace server
