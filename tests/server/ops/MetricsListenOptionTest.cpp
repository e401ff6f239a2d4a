// --metrics-listen: a bare port is loopback only, an address is taken as given, junk refused.
#include "shell/config/CommandLine.h"

#include <gtest/gtest.h>

namespace {

// Each row is one text for the option, parsed into fresh options. The result and statusListen must
// agree, and address and port are compared only where the text is accepted. Brackets around an
// IPv6 address are stripped, and host names are refused.
TEST(MetricsListenOption, APortAloneListensOnLoopbackAndJunkIsRefused) {
    struct Case {
        const char* text;
        bool ok;
        const char* address;
        std::uint16_t port;
    };
    const Case cases[] = {
        {"9100", true, "127.0.0.1", 9100},
        {"0.0.0.0:9100", true, "0.0.0.0", 9100},
        {"[::1]:9100", true, "::1", 9100},
        {"127.0.0.2:1", true, "127.0.0.2", 1},
        {"", false, "", 0},
        {"0", false, "", 0},
        {"65536", false, "", 0},
        {"9100x", false, "", 0},
        {"host.example:9100", false, "", 0},
        {"127.0.0.1:", false, "", 0},
        {"127.0.0.1:-5", false, "", 0},
    };
    for (const Case& c : cases) {
        server::ServerOptions o;
        EXPECT_EQ(server::parseMetricsListen(c.text, o), c.ok) << c.text;
        // Refused text must leave listening off, so a caller that looks only at the options sees
        // no listener asked for.
        EXPECT_EQ(o.statusListen, c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(o.statusAddress, c.address) << c.text;
            EXPECT_EQ(o.statusPort, c.port) << c.text;
        }
    }
}

} // namespace
