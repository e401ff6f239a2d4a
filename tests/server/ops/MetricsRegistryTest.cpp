// The registry's text, read back by a parser of the format: what a scraper would take in.
#include "logic/ops/MetricsRegistry.h"
#include "MetricsText.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace servertest {
namespace {

using server::MetricsRegistry;

// Figures are registered and bumped, then the registry's text goes through parseMetricsText, so
// the checks are on what a reader of the format gets. The first test covers each kind of figure
// and the escaping, the second the adding up of parts bumped from several threads, the third which
// registrations share a figure and which throw.
TEST(MetricsRegistry, WritesEveryKindSoThatTheFormatReadsItBack) {
    MetricsRegistry r;
    r.counter("x_events_total", "Events.\nTwo lines, a \\ too.").inc(3);
    r.counter("x_drops_total", "Drops.", "reason", "a \"quoted\" \\ reason\n").inc();
    // Never bumped, yet it must appear with 0: registering a label value is enough to put its
    // series in the text.
    r.counter("x_drops_total", "Drops.", "reason", "plain");
    r.gauge("x_level", "A level.", [] { return 2.5; });
    r.counterFrom("x_seconds_total", "Seconds.", [] { return 0.125; });
    const auto h = r.histogram("x_wait_seconds", "Waits.", {0.001, 0.01, 1});
    h->observe(0.0005);
    h->observe(0.001); // on a bound: in that bucket
    // Above the last bound, so it counts only in the +Inf bucket and in the sum.
    h->observe(3.0);

    const std::string text = r.text();
    const MetricsText m = parseMetricsText(text);
    EXPECT_TRUE(m.errors.empty()) << ::testing::PrintToString(m.errors) << "\n" << text;
    EXPECT_EQ(m.value("x_events_total"), 3);
    EXPECT_EQ(m.value(R"(x_drops_total{reason="a \"quoted\" \\ reason\n"})"), 1);
    EXPECT_EQ(m.value(R"(x_drops_total{reason="plain"})"), 0);
    EXPECT_EQ(m.value("x_level"), 2.5);
    EXPECT_EQ(m.value("x_seconds_total"), 0.125);
    EXPECT_EQ(m.value(R"(x_wait_seconds_bucket{le="0.001"})"), 2);
    // Buckets are cumulative: 0.0005 and 0.001 are also within 1, which gives 2, while 3.0 first
    // joins at +Inf and makes 3.
    EXPECT_EQ(m.value(R"(x_wait_seconds_bucket{le="1"})"), 2);
    EXPECT_EQ(m.value(R"(x_wait_seconds_bucket{le="+Inf"})"), 3);
    EXPECT_DOUBLE_EQ(m.value("x_wait_seconds_sum"), 3.0015);
    // The line break and the backslash are written as escapes, which keeps the help on one line.
    // The parser hands it back still escaped.
    EXPECT_EQ(m.help.at("x_events_total"), "Events.\\nTwo lines, a \\\\ too.");
    EXPECT_EQ(m.type.at("x_wait_seconds"), "histogram");
}

// Threads that count often count into parts of their own; the text shows the totals, also of
// a part bumped from threads at once.
TEST(MetricsRegistry, PartsOfACounterOrAHistogramAddUpInTheText) {
    MetricsRegistry r;
    server::Counter& frames = r.counter("x_frames_total", "Frames.");
    const auto h = r.histogram("x_relay_seconds", "Relays.", {0.001, 0.01});
    frames.inc();
    h->observe(0.0005);
    // The two parts belong to the same counter as the direct inc() above; two threads share each
    // of them, and all four share the histogram's part.
    const auto one = frames.part();
    const auto other = frames.part();
    const auto part = h->part();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop changes it while the threads run.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 1000; ++i) {
                (t % 2 == 0 ? one : other)->inc();
                part->observe(t == 0 ? 0.005 : 0.5);
            }
        });
    }
    for (auto& t : threads) {
        // Joined before the text is made, so every count is in and the totals are exact.
        t.join();
    }
    const MetricsText m = parseMetricsText(r.text());
    // One direct count and 4 times 1000 through the parts.
    EXPECT_EQ(m.value("x_frames_total"), 4001);
    EXPECT_EQ(m.value(R"(x_relay_seconds_bucket{le="0.001"})"), 1);
    // The early 0.0005 and thread 0's thousand 0.005s; the other three threads' 0.5s lie beyond
    // both bounds.
    EXPECT_EQ(m.value(R"(x_relay_seconds_bucket{le="0.01"})"), 1001);
    EXPECT_EQ(m.value(R"(x_relay_seconds_bucket{le="+Inf"})"), 4001);
    // Thread 0 adds 1000 times 0.005, which is 5, and the others 3000 times 0.5, which is 1500.
    // The tolerance allows for rounding that depends on the order of adding.
    EXPECT_NEAR(m.value("x_relay_seconds_sum"), 0.0005 + 5 + 1500, 1e-6);
}

TEST(MetricsRegistry, ANameRegisteredAgainIsTheSameFigureAndAClashOrABadNameThrows) {
    MetricsRegistry r;
    server::Counter& once = r.counter("x_total", "X.");
    // Addresses are compared: asking again must return the very same counter, so counts from both
    // places land in one figure.
    EXPECT_EQ(&once, &r.counter("x_total", "X."));
    server::Counter& labelled = r.counter("y_total", "Y.", "kind", "a");
    EXPECT_EQ(&labelled, &r.counter("y_total", "Y.", "kind", "a"));
    EXPECT_NE(&labelled, &r.counter("y_total", "Y.", "kind", "b"));
    EXPECT_EQ(r.histogram("h_seconds", "H.", {1}), r.histogram("h_seconds", "H.", {1}));

    // The name is already a counter, so it cannot become a gauge as well.
    EXPECT_THROW(r.gauge("x_total", "X.", [] { return 0.0; }), std::invalid_argument);
    EXPECT_THROW(r.counter("2x_total", "X."), std::invalid_argument);
    EXPECT_THROW(r.counter("x-y_total", "X."), std::invalid_argument);
    EXPECT_THROW(r.counter("z_total", "Z.", "__reserved", "a"), std::invalid_argument);
    // Bounds must rise strictly; two equal ones are refused.
    EXPECT_THROW(r.histogram("d_seconds", "D.", {1, 1}), std::invalid_argument);
    // The refused registrations must leave nothing behind that spoils the text.
    EXPECT_TRUE(parseMetricsText(r.text()).errors.empty());
}

} // namespace
} // namespace servertest
