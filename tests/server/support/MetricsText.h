// A reader of Prometheus' text format that checks what a scraper relies on: HELP and TYPE for
// every family before its samples, one block per family, valid names and values, counters named
// _total, histograms with cumulative buckets up to +Inf matching their count.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace servertest {

struct MetricsText {
    std::map<std::string, std::string> help;
    std::map<std::string, std::string> type;
    // By the series as written, name and labels: lobby_x_total{reason="cap"}.
    std::map<std::string, double> samples;
    // What breaks the format, one line each; empty when it is sound.
    std::vector<std::string> errors;

    double value(const std::string& series) const {
        const auto it = samples.find(series);
        return it == samples.end() ? -1 : it->second;
    }
};

MetricsText parseMetricsText(const std::string& text);

} // namespace servertest
