// The server's metrics as a scraper reads them while players log in, fail to, play and drop,
// and its health check.
#include "HttpAsk.h"
#include "MetricsText.h"
#include "RunningGame.h"
#include "ServerFixture.h"

#include <thread>

namespace servertest {
namespace {

using namespace std::chrono_literals;

// Runs a server with its status listener on, drives it with lobby clients and reads the effect
// back over HTTP. scrape() fetches /metrics and checks that it parses cleanly; scrapeUntil()
// repeats this for figures that lag behind what a client has seen. The tests look at the families
// present at the start, the figures after a known run of logins, refusals and frames, and the
// health check before and during a drain.
class MetricsOverLoopback : public ServerFixture {
protected:
    MetricsOverLoopback()
        : ServerFixture(support::ServerThread::Tuning{.paceMs = 1, .status = true}) {}

    // Uses EXPECT because gtest's ASSERT cannot stand in a function that returns a value. A bad
    // reply is therefore recorded as a failure and the test goes on with whatever was parsed.
    MetricsText scrape() {
        const HttpReply r = httpGet(statusPort(), "/metrics");
        EXPECT_EQ(r.status, 200) << r.head;
        MetricsText m = parseMetricsText(r.body);
        EXPECT_TRUE(m.errors.empty()) << ::testing::PrintToString(m.errors) << "\n" << r.body;
        return m;
    }
    // Until the series has this value (figures counted once a write is done come a moment
    // after the client has read it), or two seconds passed; the last scrape.
    MetricsText scrapeUntil(const std::string& series, double value) {
        MetricsText m = scrape();
        // Running out of tries is no failure here: the caller has to check the value again on the
        // scrape it gets back. The two seconds are 200 waits of 10 ms, with the time of the
        // scrapes on top.
        for (int i = 0; i < 200 && m.value(series) != value; ++i) {
            std::this_thread::sleep_for(10ms);
            m = scrape();
        }
        return m;
    }
};

TEST_F(MetricsOverLoopback, EveryFamilyIsThereFromTheStartWithHelpAndType) {
    const MetricsText m = scrape();
    const std::pair<const char*, const char*> families[] = {
        {"lobby_connections", "gauge"},
        {"lobby_players_logged_in", "gauge"},
        {"lobby_rooms_open", "gauge"},
        {"lobby_games_running", "gauge"},
        {"lobby_draining", "gauge"},
        {"lobby_frames_relayed_total", "counter"},
        {"lobby_relay_duration_seconds", "histogram"},
        {"lobby_logins_total", "counter"},
        {"lobby_login_failures_total", "counter"},
        {"lobby_login_refusals_total", "counter"},
        {"lobby_accounts_created_total", "counter"},
        {"lobby_account_refusals_total", "counter"},
        {"lobby_connections_dropped_total", "counter"},
        {"lobby_announcements_received_total", "counter"},
        {"lobby_log_lines_dropped_total", "counter"},
        {"process_cpu_seconds_total", "counter"},
        {"process_resident_memory_bytes", "gauge"},
        {"process_open_fds", "gauge"},
        {"process_start_time_seconds", "gauge"},
    };
    for (const auto& [name, type] : families) {
        // ASSERT, since at() on the next line would throw for a family that is missing.
        ASSERT_EQ(m.type.count(name), 1u) << name;
        EXPECT_EQ(m.type.at(name), type) << name;
    }
    // The label is part of the series name looked up, as in
    // lobby_connections_dropped_total{reason="idle"}. Every reason listed must read 0 before
    // anything was dropped.
    for (const char* reason : {"protocol_error", "incomplete", "queue_over_limit", "keepalive",
                               "idle", "cap", "address_cap", "banned"}) {
        EXPECT_EQ(
            m.value("lobby_connections_dropped_total{reason=\"" + std::string(reason) + "\"}"), 0)
            << reason;
    }
    // The process' own figures are those of this process.
    EXPECT_GT(m.value("process_resident_memory_bytes"), 1 << 20);
    EXPECT_GE(m.value("process_open_fds"), 4) << "listeners, the loop, the database";
    const double now =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    // The start time must be in seconds since the Unix epoch, from an hour ago to one second
    // ahead. A figure in milliseconds or an uptime would fall outside.
    EXPECT_LT(m.value("process_start_time_seconds"), now + 1);
    EXPECT_GT(m.value("process_start_time_seconds"), now - 3600);
}

TEST_F(MetricsOverLoopback, CountersFollowLoginsAGameItsFramesAndADrop) {
    constexpr int kFrames = 5;
    auto anna = player("anna");
    auto ben = player("ben");
    auto wrong = connect("127.0.0.2");
    ASSERT_TRUE(wrong->greet());
    wrong->send(loginRequest("anna", "not her password"));
    ASSERT_TRUE(wrong->expect("login,fail"));
    auto taken = connect("127.0.0.3");
    ASSERT_TRUE(taken->greet());
    taken->send(accountRequest("anna", "pw"));
    ASSERT_TRUE(taken->expect("create,fail"));
    auto junk = connect();
    // These bytes are no valid greeting. Waiting for the server to close makes sure it has dealt
    // with them before the figures are read.
    junk->send("hello");
    ASSERT_TRUE(junk->closedByServer());

    ASSERT_TRUE(support::startLoggedIn({anna.get(), ben.get()}, "Duel"));
    for (int i = 0; i < kFrames; ++i) {
        ASSERT_TRUE(support::relayOneFrame(*anna, *ben));
    }

    // Waits for the histogram's count, as a relay may be counted just after ben has read the
    // frame. The checks below all use this one scrape.
    const MetricsText m = scrapeUntil("lobby_relay_duration_seconds_count", kFrames);
    // Only anna's and ben's accounts count as created; the second request for "anna" shows up
    // under the refusals with reason "taken".
    EXPECT_EQ(m.value("lobby_accounts_created_total"), 2);
    EXPECT_EQ(m.value("lobby_account_refusals_total{reason=\"taken\"}"), 1);
    EXPECT_EQ(m.value("lobby_logins_total"), 2);
    EXPECT_EQ(m.value("lobby_login_failures_total"), 1);
    EXPECT_EQ(m.value("lobby_connections_dropped_total{reason=\"protocol_error\"}"), 1);
    EXPECT_EQ(m.value("lobby_players_logged_in"), 2);
    // Five connections were made and the junk one is gone. A failed login or a refused account
    // does not close its connection, so those two still count.
    EXPECT_EQ(m.value("lobby_connections"), 4) << "anna, ben and the two refused";
    EXPECT_EQ(m.value("lobby_games_running"), 1);
    // The room became the running game and must no longer count as open.
    EXPECT_EQ(m.value("lobby_rooms_open"), 0);
    EXPECT_EQ(m.value("lobby_frames_relayed_total"), kFrames);
    EXPECT_EQ(m.value("lobby_relay_duration_seconds_count"), kFrames);
    EXPECT_GT(m.value("lobby_relay_duration_seconds_sum"), 0);
    // A loose ceiling: five relays at under one second each on average, which also catches a sum
    // kept in milliseconds or finer units.
    EXPECT_LT(m.value("lobby_relay_duration_seconds_sum"), kFrames * 1.0);

    // The game ends with its last player: the gauges follow.
    anna->close();
    ben->close();
    // Only the players gauge is waited for. The games gauge is read from the same scrape, so the
    // game must be gone by the time its last player is.
    const MetricsText after = scrapeUntil("lobby_players_logged_in", 0);
    EXPECT_EQ(after.value("lobby_players_logged_in"), 0);
    EXPECT_EQ(after.value("lobby_games_running"), 0);
}

TEST_F(MetricsOverLoopback, HealthIs200UntilTheServerDrainsThen503) {
    auto anna = player("anna");
    HttpReply r = httpGet(statusPort(), "/healthz");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "ok\n");
    EXPECT_EQ(scrape().value("lobby_draining"), 0);
    // There is no polling after this call: the very next request must already see the drain, and
    // the status listener must go on answering during it.
    server().drain();
    r = httpGet(statusPort(), "/healthz");
    EXPECT_EQ(r.status, 503);
    EXPECT_EQ(r.body, "draining\n");
    EXPECT_EQ(scrape().value("lobby_draining"), 1);
    EXPECT_EQ(scrape().value("lobby_players_logged_in"), 1) << "who is on stays on";
}

} // namespace
} // namespace servertest
