/*
 * Builds the status page as one string from a StatusView, the sample history and the time given as
 * now. statusPage writes the sections in order, passes each name through htmlEscaped and embeds
 * the SVG that historyPlot draws. Nothing is kept between calls and nothing is locked here, so the
 * view and the history must not change while a page is being built.
 */
#include "logic/ops/StatusPage.h"

#include <algorithm>
#include <cstdio>

namespace server {

namespace {

// Limits the list of names only; the figure at the top of the page still counts everyone.
constexpr std::size_t kMaxNamesShown = 500;
constexpr int kPlotWidth = 600;
constexpr int kPlotHeight = 160;
constexpr int kMargin = 30;

// Fixed decimals for coordinates and round trips: 12.345 with one decimal gives 12.3. snprintf
// would cut a result longer than the buffer, not write past it.
std::string fixed(double v, int decimals) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, v);
    return buffer;
}

// The plot's line colours are here too: its polylines name only a class, so without this style
// they would have no stroke.
const char* const kStyle =
    "body{font-family:sans-serif;margin:1.5em;color:#222;background:#fafafa}"
    "h1{font-size:1.4em}h2{font-size:1.1em;margin-top:1.5em}"
    "table{border-collapse:collapse}td,th{border:1px solid #ccc;padding:.3em .6em;"
    "text-align:left;vertical-align:top}th{background:#eee}"
    ".figure{font-size:2em;font-weight:bold;margin-right:.3em}"
    ".players-line{stroke:#1f77b4}.games-line{stroke:#e6550d}"
    ".draining{color:#b00;font-weight:bold}ul.online{columns:4;padding-left:1.2em}";

} // namespace

// Goes byte by byte and yields pure ASCII, so the result is valid in the page's UTF-8 whatever
// bytes a name holds. Both kinds of quote are replaced, so the text also fits inside an attribute
// value.
std::string htmlEscaped(std::string_view text) {
    std::string out;
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default:
            // Control bytes, tab and line feed among them, and the range 0x80 to 0x9F, which is
            // control codes in Latin-1 and which browsers would show as other characters if
            // written as numeric references.
            if (u < 0x20 || u == 0x7F || (u >= 0x80 && u < 0xA0)) {
                out += "&#xFFFD;";
            } else if (u >= 0xA0) {
                // Latin-1 codes equal the Unicode code points, so the byte's value is the
                // reference: 0xE9 becomes &#233;.
                out += "&#" + std::to_string(u) + ";";
            } else {
                out += c;
            }
        }
    }
    return out;
}

// Maps the samples to points in a plot area of 540 by 100 inside the margins, then writes frame,
// axis labels, the two lines, dots for the newest sample and the legend. With no samples the lines
// are empty and the dots are left out.
std::string historyPlot(const StatusHistory& history, StatusHistory::Clock::time_point now) {
    const auto& samples = history.samples();
    // Starts at 1 so that y() never divides by zero when there are no samples or all are 0. Both
    // lines share this scale.
    std::size_t top = 1;
    for (const auto& s : samples) {
        top = std::max({top, s.players, s.games});
    }
    const double span = std::chrono::duration<double>(history.span()).count();
    const double w = kPlotWidth - 2 * kMargin;
    const double h = kPlotHeight - 2 * kMargin;
    // Now is the right edge and one span ago the left: with a span of an hour, a sample 30 minutes
    // old is at 30 + 540 * 0.5 = 300. Samples are dropped only when a new one is added, so some
    // may be older than the span by now; the clamp holds those at the left edge.
    const auto x = [&](StatusHistory::Clock::time_point at) {
        const double ago = std::chrono::duration<double>(now - at).count();
        return kMargin + w * (1 - std::clamp(ago / span, 0.0, 1.0));
    };
    // SVG's y grows downwards, hence the 1 minus: with a top of 10, the value 10 is at 30, 5 at 80
    // and 0 at 130.
    const auto y = [&](std::size_t v) {
        return kMargin + h * (1 - static_cast<double>(v) / static_cast<double>(top));
    };
    std::string players;
    std::string games;
    for (const auto& s : samples) {
        players += fixed(x(s.at), 1) + "," + fixed(y(s.players), 1) + " ";
        games += fixed(x(s.at), 1) + "," + fixed(y(s.games), 1) + " ";
    }
    // Whole minutes, rounded down; an hour gives 60.
    const std::string minutes =
        std::to_string(std::chrono::duration_cast<std::chrono::minutes>(history.span()).count());
    std::string svg = "<svg id=\"plot\" xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
                      std::to_string(kPlotWidth) + "\" height=\"" + std::to_string(kPlotHeight) +
                      "\" role=\"img\" aria-label=\"players and games over the last " + minutes +
                      " minutes\">";
    svg += "<rect x=\"" + std::to_string(kMargin) + "\" y=\"" + std::to_string(kMargin) +
           "\" width=\"" + fixed(w, 0) + "\" height=\"" + fixed(h, 0) +
           "\" fill=\"#fff\" stroke=\"#bbb\"/>";
    // The top of the scale beside the frame's upper edge, with 0 beside the lower one; the 4 added
    // to y brings the text's baseline down so that it sits about level with the edge.
    svg += "<text x=\"" + std::to_string(kMargin - 4) + "\" y=\"" + std::to_string(kMargin + 4) +
           "\" font-size=\"11\" text-anchor=\"end\">" + std::to_string(top) + "</text>";
    svg += "<text x=\"" + std::to_string(kMargin - 4) + "\" y=\"" +
           std::to_string(kPlotHeight - kMargin + 4) +
           "\" font-size=\"11\" text-anchor=\"end\">0</text>";
    svg += "<text x=\"" + std::to_string(kMargin) + "\" y=\"" +
           std::to_string(kPlotHeight - kMargin + 16) + "\" font-size=\"11\">" + minutes +
           " min ago</text>";
    svg += "<text x=\"" + std::to_string(kPlotWidth - kMargin) + "\" y=\"" +
           std::to_string(kPlotHeight - kMargin + 16) +
           "\" font-size=\"11\" text-anchor=\"end\">now</text>";
    svg += "<polyline class=\"players-line\" fill=\"none\" stroke-width=\"2\" points=\"" + players +
           "\"/>";
    svg += "<polyline class=\"games-line\" fill=\"none\" stroke-width=\"2\" points=\"" + games +
           "\"/>";
    if (!samples.empty()) {
        // The newest sample as dots, so that a plot of one sample shows something.
        const auto& last = samples.back();
        svg += "<circle class=\"players-line\" fill=\"#1f77b4\" r=\"3\" cx=\"" +
               fixed(x(last.at), 1) + "\" cy=\"" + fixed(y(last.players), 1) + "\"/>";
        svg += "<circle class=\"games-line\" fill=\"#e6550d\" r=\"3\" cx=\"" +
               fixed(x(last.at), 1) + "\" cy=\"" + fixed(y(last.games), 1) + "\"/>";
    }
    svg += "<text x=\"" + std::to_string(kMargin) +
           "\" y=\"18\" font-size=\"12\" "
           "fill=\"#1f77b4\">players</text>";
    svg += "<text x=\"" + std::to_string(kMargin + 60) +
           "\" y=\"18\" font-size=\"12\" "
           "fill=\"#e6550d\">games</text>";
    svg += "</svg>";
    return svg;
}

// The sections are appended in the order they appear on the page. Numbers go in as they are, while
// the server's, games' and players' names are escaped first. The refresh is a meta tag, so the
// page reloads without any script.
std::string statusPage(const StatusView& v, const StatusHistory& history,
                       StatusHistory::Clock::time_point now, int refreshSeconds) {
    const std::string name = htmlEscaped(v.serverName);
    std::string page = "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
                       "<meta http-equiv=\"refresh\" content=\"" +
                       std::to_string(refreshSeconds) + "\"><title>" + name +
                       " - lobby server</title><style>" + kStyle + "</style></head><body>";
    page += "<h1>" + name + "</h1>";
    if (v.draining) {
        page += "<p class=\"draining\">Draining: no new connections are taken.</p>";
    }
    page += "<p><span class=\"figure\" id=\"players-online\">" + std::to_string(v.online.size()) +
            "</span>players online <span class=\"figure\" id=\"games-running\">" +
            std::to_string(v.running.size()) +
            "</span>games running <span class=\"figure\" "
            "id=\"rooms-open\">" +
            std::to_string(v.openRooms) + "</span>rooms open</p>";

    page += "<h2>Games running</h2>";
    if (v.running.empty()) {
        page += "<p id=\"no-games\">None.</p>";
    } else {
        page += "<table id=\"games\"><tr><th>Game</th><th>Players (least round trip)</th></tr>";
        for (const auto& g : v.running) {
            page += "<tr class=\"game\" data-game=\"" + std::to_string(g.id) + "\"><td>" +
                    htmlEscaped(g.name) + "</td><td>";
            for (std::size_t i = 0; i < g.players.size(); ++i) {
                const auto& p = g.players[i];
                // The separator goes before every player but the first. It is wrapped in
                // std::string because two character pointers cannot be joined with +.
                page += std::string(i == 0 ? "" : ", ") + "<span class=\"player\">" +
                        htmlEscaped(p.name) + "</span> (" +
                        (p.roundTripMs ? fixed(*p.roundTripMs, 1) + " ms" : "?") + ")";
            }
            page += "</td></tr>";
        }
        page += "</table>";
    }

    page += "<h2>Last hour</h2>" + historyPlot(history, now);

    page += "<h2>Players online</h2>";
    if (v.online.empty()) {
        page += "<p>None.</p>";
    } else {
        page += "<ul class=\"online\" id=\"online\">";
        // With 620 players online, 500 are listed and the line below says "and 120 more".
        const std::size_t shown = std::min(v.online.size(), kMaxNamesShown);
        for (std::size_t i = 0; i < shown; ++i) {
            page += "<li>" + htmlEscaped(v.online[i]) + "</li>";
        }
        page += "</ul>";
        if (shown < v.online.size()) {
            page += "<p>and " + std::to_string(v.online.size() - shown) + " more</p>";
        }
    }
    page += "</body></html>\n";
    return page;
}

} // namespace server
