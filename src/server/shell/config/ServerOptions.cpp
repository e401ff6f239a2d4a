#include "shell/config/ServerOptions.h"

#include "shell/config/OptionTable.h"

#include <type_traits>
#include <variant>

namespace server {

ServerOptions::ServerOptions() {
    for (const OptionSpec& spec : optionTable()) {
        std::visit(
            [this](auto field, const auto& fallback) {
                using Field = decltype(field);
                using Fallback = std::decay_t<decltype(fallback)>;
                // A pair matching no branch, such as a number field with a text default, compiles
                // and leaves the field untouched. Lists take this way too and stay empty.
                if constexpr (std::is_same_v<Field, int ServerOptions::*> ||
                              std::is_same_v<Field, std::size_t ServerOptions::*>) {
                    using T = std::remove_reference_t<decltype(this->*field)>;
                    if constexpr (std::is_same_v<Fallback, long long>) {
                        this->*field = static_cast<T>(fallback);
                    } else if constexpr (std::is_same_v<Fallback, int (*)()>) {
                        this->*field = static_cast<T>(fallback());
                    }
                } else if constexpr (std::is_same_v<Field, std::string ServerOptions::*>) {
                    if constexpr (std::is_same_v<Fallback, const char*>) {
                        this->*field = fallback;
                    }
                }
            },
            spec.field, spec.fallback);
    }
}

} // namespace server
