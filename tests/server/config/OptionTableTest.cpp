// The option table as a whole: names once each, every default of its field's type and within
// its range, so that a new row cannot quietly start the server on nothing.
#include "shell/config/OptionTable.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <type_traits>
#include <variant>

namespace {

// Takes each row's default from a freshly made ServerOptions through the row's member pointer, so
// the range and choice checks judge the value a server really starts with, while the fallback is
// judged by its type alone. A lookup by name must lead back to the very same row.
TEST(OptionTable, EveryNameIsOnceAndEveryDefaultFitsItsFieldAndRange) {
    std::set<std::string> names;
    const server::ServerOptions defaults;
    for (const server::OptionSpec& spec : server::optionTable()) {
        const std::string name = server::longName(spec);
        EXPECT_TRUE(names.insert(name).second) << name << " twice";
        EXPECT_EQ(server::findOption(name), &spec);
        // The visit covers each pairing of field type and fallback type. The field comes by value
        // so that decltype gives the bare member pointer type; the fallback comes by reference and
        // is decayed before comparing.
        std::visit(
            [&](auto field, const auto& fallback) {
                using Field = decltype(field);
                using Fallback = std::decay_t<decltype(fallback)>;
                if constexpr (std::is_same_v<Field, int server::ServerOptions::*> ||
                              std::is_same_v<Field, std::size_t server::ServerOptions::*>) {
                    // A numeric fallback is a long long, even for a size_t field, or a function
                    // that returns an int.
                    EXPECT_TRUE((std::is_same_v<Fallback, long long> ||
                                 std::is_same_v<Fallback, int (*)()>))
                        << name << ": a number needs a number as its default";
                    // Widening to long long lets int and size_t fields share one pair of limits.
                    const auto value = static_cast<long long>(defaults.*field);
                    EXPECT_LE(spec.min, spec.max) << name << " has no range";
                    EXPECT_GE(value, spec.min) << name;
                    EXPECT_LE(value, spec.max) << name;
                } else if constexpr (std::is_same_v<Field, std::string server::ServerOptions::*>) {
                    EXPECT_TRUE((std::is_same_v<Fallback, const char*> ||
                                 std::is_same_v<Fallback, std::monostate>))
                        << name;
                    // Without choices, any default text passes.
                    if (!spec.choices.empty()) {
                        const std::string value = defaults.*field;
                        bool listed = false;
                        for (const char* choice : spec.choices) {
                            listed = listed || value == choice;
                        }
                        EXPECT_TRUE(listed) << name << ": " << value;
                    }
                } else {
                    EXPECT_TRUE((std::is_same_v<Fallback, std::monostate>)) << name;
                }
            },
            spec.field, spec.fallback);
    }
    EXPECT_EQ(server::findOption("no-such-option"), nullptr);
}

} // namespace
