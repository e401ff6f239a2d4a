/*
 * Walks a metrics page once, line by line, filling the maps and collecting complaints instead of
 * stopping at the first. HELP and TYPE lines declare a family, and each sample is then traced back
 * to its family, so the checks that depend on a type work only when the declaration came earlier.
 * Histogram figures gather per family on the way and are compared after the last line, because
 * buckets and count stand on separate lines. Complaints about the text as a whole carry line
 * number 0.
 */
#include "MetricsText.h"

#include <cmath>
#include <cstdlib>
#include <regex>
#include <set>
#include <sstream>

namespace servertest {

namespace {

// Groups: 1 the name, 2 the labels with their braces, 3 the labels alone, 4 the value, 5 an
// optional timestamp, which is accepted but not kept.
const std::regex kSample(R"(([a-zA-Z_:][a-zA-Z0-9_:]*)(\{(.*)\})? (\S+)( -?[0-9]+)?)");
// The value may hold escaped characters, so an escaped quote does not end it. The closing quote is
// written with a backslash because a bare one after the parenthesis would end the raw string.
const std::regex kLabel(R"(([a-zA-Z_][a-zA-Z0-9_]*)="((?:[^"\\]|\\.)*)\")");
const std::regex kName(R"([a-zA-Z_:][a-zA-Z0-9_:]*)");

bool parseValue(const std::string& text, double& v) {
    if (text == "+Inf" || text == "-Inf" || text == "NaN") {
        v = text == "NaN" ? NAN : (text[0] == '+' ? INFINITY : -INFINITY);
        return true;
    }
    char* end = nullptr;
    v = std::strtod(text.c_str(), &end);
    // An empty text also leaves end on the terminator, so it needs its own test. "12x" fails
    // because end stops at the x.
    return !text.empty() && *end == '\0';
}

bool endsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

} // namespace

MetricsText parseMetricsText(const std::string& text) {
    MetricsText m;
    const auto error = [&](int line, const std::string& what) {
        m.errors.push_back("line " + std::to_string(line) + ": " + what);
    };
    if (!text.empty() && text.back() != '\n') {
        error(0, "the last line has no line feed");
    }
    std::set<std::string> finished; // families whose block has ended
    std::string current;
    struct Buckets {
        double last = -1;
        double inf = -1;
        double count = -1;
    };
    std::map<std::string, Buckets> histograms;
    std::istringstream lines(text);
    std::string line;
    int n = 0;
    // Makes family the current block and marks the one before as finished. Lines of families a, b,
    // a in that order report the third, because a was finished when b began.
    const auto enter = [&](const std::string& family) {
        if (family == current) {
            return;
        }
        if (finished.count(family) != 0) {
            error(n, family + " appears in two blocks");
        }
        if (!current.empty()) {
            finished.insert(current);
        }
        current = family;
    };
    while (std::getline(lines, line)) {
        ++n;
        if (line.rfind("# HELP ", 0) == 0 || line.rfind("# TYPE ", 0) == 0) {
            const bool isHelp = line[2] == 'H';
            // Both prefixes are 7 characters long, and the character at index 2, H or T, tells
            // them apart.
            const std::string rest = line.substr(7);
            const std::size_t space = rest.find(' ');
            const std::string name = rest.substr(0, space);
            // Without a space, npos + 1 would wrap to 0 and the name would pass for its own text.
            const std::string what = space == std::string::npos ? "" : rest.substr(space + 1);
            if (!std::regex_match(name, kName)) {
                error(n, "not a metric name: " + name);
            }
            enter(name);
            auto& into = isHelp ? m.help : m.type;
            if (into.count(name) != 0) {
                error(n, "a second " + std::string(isHelp ? "HELP" : "TYPE") + " for " + name);
            }
            if (!isHelp &&
                std::set<std::string>{"counter", "gauge", "histogram", "summary", "untyped"}.count(
                    what) == 0) {
                error(n, "not a type: " + what);
            }
            if (isHelp && what.empty()) {
                error(n, "no help text for " + name);
            }
            into[name] = what;
            continue;
        }
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::smatch s;
        if (!std::regex_match(line, s, kSample)) {
            error(n, "not a sample: " + line);
            continue;
        }
        const std::string name = s[1];
        std::string family = name;
        // A histogram's samples carry suffixes its declaration lacks: x_bucket, x_sum and x_count
        // belong to x if x was declared a histogram. Otherwise the name is its own family, so a
        // gauge called x_count stays x_count.
        for (const char* suffix : {"_bucket", "_sum", "_count"}) {
            if (endsWith(name, suffix)) {
                const std::string base = name.substr(0, name.size() - std::string(suffix).size());
                // The count comes first because operator[] alone would add base to the types as an
                // empty entry.
                if (m.type.count(base) != 0 && m.type[base] == "histogram") {
                    family = base;
                }
            }
        }
        enter(family);
        if (m.type.count(family) == 0 || m.help.count(family) == 0) {
            error(n, family + " has a sample before its HELP and TYPE");
        }
        if (m.type[family] == "counter" && !endsWith(family, "_total")) {
            error(n, "the counter " + family + " is not named _total");
        }
        // Labels: name="value" pairs separated by commas, each name once.
        const std::string labels = s[3];
        std::set<std::string> labelNames;
        std::string le;
        std::size_t at = 0;
        while (at < labels.size()) {
            std::smatch l;
            const std::string rest = labels.substr(at);
            // match_continuous makes each pair start exactly at the current position, so stray
            // characters between pairs are not skipped over.
            if (!std::regex_search(rest, l, kLabel, std::regex_constants::match_continuous)) {
                error(n, "bad labels: " + labels);
                break;
            }
            if (!labelNames.insert(l[1]).second) {
                error(n, "label " + l[1].str() + " twice");
            }
            if (l[1] == "le") {
                le = l[2];
            }
            at += static_cast<std::size_t>(l.length(0));
            // Steps over the comma while testing it. For a="1",b="2" the first match is 5 long,
            // the comma is at 5 and the next pair starts at 6.
            if (at < labels.size() && labels[at++] != ',') {
                error(n, "bad labels: " + labels);
                break;
            }
        }
        double v = 0;
        if (!parseValue(s[4], v)) {
            error(n, "not a value: " + s[4].str());
            continue;
        }
        const std::string series = name + (s[2].matched ? s[2].str() : "");
        // emplace keeps the first value when a series comes twice.
        if (!m.samples.emplace(series, v).second) {
            error(n, "the series " + series + " twice");
        }
        // Written as a negation so that NaN, which compares false with everything, is reported
        // too.
        if (m.type[family] == "counter" && !(v >= 0)) {
            error(n, "a counter below 0: " + series);
        }
        if (m.type[family] == "histogram") {
            Buckets& b = histograms[family];
            if (endsWith(name, "_bucket")) {
                double bound = 0;
                if (le.empty() || !parseValue(le, bound)) {
                    error(n, "a bucket without le");
                }
                // last starts at -1, so a first bucket of 0 passes. Buckets of 3, 5, 4 are
                // reported at the 4.
                if (v < b.last) {
                    error(n, "buckets of " + family + " are not cumulative");
                }
                b.last = v;
                if (le == "+Inf") {
                    b.inf = v;
                }
            } else if (endsWith(name, "_count")) {
                b.count = v;
            }
        }
    }
    for (const auto& [family, b] : histograms) {
        // A missing +Inf bucket leaves inf at -1 and is caught by the first test; a missing count
        // leaves -1 there and is caught by the second.
        if (b.inf < 0 || b.inf != b.count) {
            error(0, "the +Inf bucket of " + family + " is not its count");
        }
    }
    return m;
}

} // namespace servertest
