// The status page as HTML: client-chosen names come out as text, never as markup, and the plot
// covers the last hour.
#include "logic/ops/StatusPage.h"

#include <gtest/gtest.h>

namespace servertest {
namespace {

using namespace std::chrono_literals;
using server::StatusHistory;

// Checks the page's text without a server: htmlEscaped on awkward bytes, statusPage on a hand-made
// view and history, and historyPlot on samples with chosen times. The current time is passed in,
// so the plot does not depend on when the test runs. Names go into the view raw, and the page has
// to escape them.
TEST(StatusPage, NamesAreEscapedWhateverBytesTheyHold) {
    const std::pair<std::string, std::string> cases[] = {
        {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
        {"a&b \"c\" 'd'", "a&amp;b &quot;c&quot; &#39;d&#39;"},
        {"Jos\xE9", "Jos&#233;"},                         // Latin-1, as the client writes it
        {"x\x01\x7F\x85y", "x&#xFFFD;&#xFFFD;&#xFFFD;y"}, // controls
        {"plain 123", "plain 123"},
    };
    for (const auto& [raw, html] : cases) {
        EXPECT_EQ(server::htmlEscaped(raw), html);
    }
}

TEST(StatusPage, ShowsEachRunningGameWithItsPlayersAndRoundTripsAndNoRawMarkup) {
    server::StatusView v;
    v.serverName = "Ann's <server>";
    v.online = {"anna", "ben", "cleo"};
    // Ben's round trip is not known yet and must show as (?), while anna's 12.34 is rounded to one
    // decimal, 12.3.
    v.running = {{7, "<img src=x onerror=alert(1)>", {{"anna", 12.34}, {"ben", std::nullopt}}}};
    v.openRooms = 1;
    StatusHistory history;
    const auto now = StatusHistory::Clock::now();
    history.add({now - 2min, 1, 0});
    history.add({now, 3, 1});
    const std::string page = server::statusPage(v, history, now);

    EXPECT_EQ(page.find("<img"), std::string::npos);
    EXPECT_EQ(page.find("<server>"), std::string::npos);
    EXPECT_NE(page.find("&lt;img src=x onerror=alert(1)&gt;"), std::string::npos);
    EXPECT_NE(page.find("<tr class=\"game\" data-game=\"7\">"), std::string::npos);
    EXPECT_NE(page.find("anna</span> (12.3 ms)"), std::string::npos);
    EXPECT_NE(page.find("ben</span> (?)"), std::string::npos);
    EXPECT_NE(page.find("<li>cleo</li>"), std::string::npos);
    EXPECT_NE(page.find("id=\"players-online\">3<"), std::string::npos);
    EXPECT_NE(page.find("http-equiv=\"refresh\""), std::string::npos);
    // Nothing is fetched: no source, link or script besides the inline SVG's own namespace.
    for (const char* outside : {"src=\"", "href=", "<script", "<link", "url("}) {
        EXPECT_EQ(page.find(outside), std::string::npos) << outside;
    }
}

TEST(StatusPage, ThePlotKeepsTheLastHourAndScalesToItsHighestFigure) {
    StatusHistory history(1h);
    const auto start = StatusHistory::Clock::now();
    // Ten samples, from minute 0 to 90, each with its minute as the number of players. Their times
    // lie ahead of the real clock, so the age limit must be counted from the newest sample added,
    // not from now.
    for (int minute = 0; minute <= 90; minute += 10) {
        history.add({start + std::chrono::minutes(minute), static_cast<std::size_t>(minute), 1});
    }
    // Minute 30 is exactly an hour before minute 90 and is still kept; 0, 10 and 20 are dropped.
    ASSERT_EQ(history.samples().size(), 7u) << "minutes 30 to 90";
    EXPECT_EQ(history.samples().front().at, start + 30min);

    const std::string svg = server::historyPlot(history, start + 90min);
    // Cuts out the points of the line with that class: 8 is the length of points=" and the text
    // runs up to the closing quote.
    const auto points = [&](const std::string& cls) {
        const std::size_t at = svg.find("<polyline class=\"" + cls + "\"");
        const std::size_t from = svg.find("points=\"", at) + 8;
        return svg.substr(from, svg.find('"', from) - from);
    };
    const std::string players = points("players-line");
    // Each point is written as x,y, so there is one comma for each kept sample.
    EXPECT_EQ(std::count(players.begin(), players.end(), ','), 7);
    // The oldest kept sample at the left edge, the newest, the highest, at the top right.
    EXPECT_EQ(players.substr(0, players.find(' ')), "30.0,96.7");
    // The list ends with a space, so the search for the last separator starts one character before
    // it. The heights fit a zero line at 130 and a top at 30: 90 players reach 30.0, and 30
    // players, a third of the way up, give 130 - 33.3 = 96.7.
    EXPECT_EQ(players.substr(players.rfind(' ', players.size() - 2) + 1), "570.0,30.0 ");
    EXPECT_NE(svg.find(">90<"), std::string::npos) << "the scale's top";
}

} // namespace
} // namespace servertest
