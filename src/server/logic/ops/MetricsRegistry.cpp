/*
 * Keeps named figures in families of series and renders them all as text on request. A family is
 * found or made by name, and a series in it by its rendered label; a counter or histogram handed
 * out is then bumped directly, without the registry's lock. Threads that write often take a part
 * of their own, and the totals are put together only when value() or figures() is called. Figures
 * held elsewhere are registered as functions, which text() calls while it writes.
 */
#include "logic/ops/MetricsRegistry.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <stdexcept>

namespace server {

namespace {

std::string number(double v) {
    if (std::isnan(v)) {
        return "NaN";
    }
    if (std::isinf(v)) {
        return v > 0 ? "+Inf" : "-Inf";
    }
    // to_chars adds no terminating zero, so the string is built from the end pointer. Fixed
    // notation writes 0.000005 as it stands, not as 5e-06.
    char buffer[400]; // the longest double in fixed notation fits
    // Plain decimals, the shortest that read back the same.
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed).ptr;
    return std::string(buffer, end);
}

// HELP text escapes backslash and line feed; label values the double quote as well.
std::string escaped(const std::string& text, bool quote) {
    std::string out;
    for (const char c : text) {
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\n') {
            out += "\\n";
        } else if (quote && c == '"') {
            out += "\\\"";
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace

// One pass over the characters: letters and '_' may stand anywhere, ':' only in metric names,
// digits anywhere but first. So a1 is valid and 1a is not, while __x is valid for a metric but not
// for a label.
bool validMetricName(const std::string& name, bool label) {
    if (name.empty()) {
        return false;
    }
    for (std::size_t i = 0; i < name.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        const bool letter =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || (!label && c == ':');
        const bool digit = c >= '0' && c <= '9';
        if (!letter && !(digit && i > 0)) {
            return false;
        }
    }
    return !(label && name.rfind("__", 0) == 0); // reserved for the scraper's own
}

// The figure's own count plus that of each part. Increments are relaxed, so a bump made during the
// sum may show up only in the next reading. The lock guards the list of parts, not the counts.
std::uint64_t Counter::value() const {
    std::uint64_t total = value_.load(std::memory_order_relaxed);
    const std::lock_guard lock(partsMutex_);
    for (const auto& p : parts_) {
        total += p->value();
    }
    return total;
}

// Each call makes a new part, so a thread should ask once and keep what it gets. The list shares
// ownership and lets go of no part while this counter lives: what a finished thread counted stays
// in the total.
std::shared_ptr<Counter> Counter::part() {
    auto p = std::make_shared<Counter>();
    const std::lock_guard lock(partsMutex_);
    parts_.push_back(p);
    return p;
}

// One slot per bound, one for +Inf, and kPad unused slots at each end: 13 bounds give 13 + 1 + 16
// = 30 slots. The size is fixed here because atomics cannot be moved to a larger vector later.
Histogram::Part::Part(const std::vector<double>& bounds)
    : bounds_(bounds), counts_(bounds.size() + 1 + 2 * kPad) {}

void Histogram::Part::observe(double value) {
    const auto bucket = static_cast<std::size_t>(
        std::lower_bound(bounds_.begin(), bounds_.end(), value) - bounds_.begin());
    // One thread writes a part, but a frame may end on another (its player's connection moved
    // on): atomic, on lines no other thread writes, these cost little.
    counts_[kPad + bucket].fetch_add(1, std::memory_order_relaxed);
    // An atomic add by compare and exchange: on failure sum is reloaded with the current value, so
    // the next try adds to that and no other thread's addition is lost.
    double sum = sum_.load(std::memory_order_relaxed);
    while (!sum_.compare_exchange_weak(sum, sum + value, std::memory_order_relaxed)) {
    }
}

std::shared_ptr<Histogram::Part> Histogram::part() {
    auto p = std::make_shared<Part>(bounds_);
    const std::lock_guard lock(mutex_);
    parts_.push_back(p);
    return p;
}

// is_sorted lets equal neighbours through, so adjacent_find rejects those: 1, 1, 2 throws just as
// 2, 1 does. With at least one bound there are two buckets or more.
Histogram::Histogram(std::vector<double> bounds) : bounds_(std::move(bounds)) {
    if (bounds_.empty() || !std::is_sorted(bounds_.begin(), bounds_.end()) ||
        std::adjacent_find(bounds_.begin(), bounds_.end()) != bounds_.end()) {
        throw std::invalid_argument("histogram bounds must ascend");
    }
    counts_.assign(bounds_.size() + 1, 0);
}

void Histogram::observe(double value) {
    // lower_bound finds the first bound not below the value, so a bound belongs to its own bucket,
    // as the label "le" says. With bounds 1 and 5, the value 1 goes to bucket 0, 3 to bucket 1,
    // and 7 to bucket 2, which is +Inf.
    const auto bucket = static_cast<std::size_t>(
        std::lower_bound(bounds_.begin(), bounds_.end(), value) - bounds_.begin());
    const std::lock_guard lock(mutex_);
    ++counts_[bucket];
    sum_ += value;
}

// Adds up the histogram's own buckets and the same buckets of each part while running a total:
// counts 2, 1, 0 come out as 2, 3, 3. The lock holds off observe() on the histogram itself but not
// on its parts, so the sum may be a few observations apart from the counts.
Histogram::Figures Histogram::figures() const {
    const std::lock_guard lock(mutex_);
    Figures f{bounds_, {}, sum_};
    std::uint64_t total = 0;
    for (std::size_t b = 0; b < counts_.size(); ++b) {
        total += counts_[b];
        for (const auto& p : parts_) {
            // A part's buckets start after its padding, so bucket b is at kPad + b.
            total += p->counts_[Part::kPad + b].load(std::memory_order_relaxed);
        }
        f.cumulative.push_back(total);
    }
    for (const auto& p : parts_) {
        f.sum += p->sum_.load(std::memory_order_relaxed);
    }
    return f;
}

// All series of one name, sharing its help and type. A series is created with one of counter, read
// and histogram as its source, and text() tests them in that order.
struct MetricsRegistry::Family {
    std::string name;
    std::string help;
    std::string type;
    struct Series {
        std::string labels; // rendered, without braces; empty for none
        std::unique_ptr<Counter> counter;
        std::function<double()> read;
        std::shared_ptr<Histogram> histogram;
    };
    std::vector<Series> series;
};

// Defined here and not in the header because destroying the vector of unique_ptr needs Family to
// be complete.
MetricsRegistry::MetricsRegistry() = default;
MetricsRegistry::~MetricsRegistry() = default;

// Finds or creates a family; the caller must hold mutex_. The help of the first registration is
// kept, and the same name under another type throws. Families are held by pointer, so the
// reference stays good when the vector grows.
MetricsRegistry::Family& MetricsRegistry::family(const std::string& name, const std::string& help,
                                                 const char* type) {
    if (!validMetricName(name)) {
        throw std::invalid_argument("not a metric name: " + name);
    }
    for (auto& f : families_) {
        if (f->name == name) {
            if (f->type != type) {
                throw std::invalid_argument(name + " is registered as a " + f->type);
            }
            return *f;
        }
    }
    families_.push_back(std::make_unique<Family>(Family{name, help, type, {}}));
    return *families_.back();
}

Counter& MetricsRegistry::counter(const std::string& name, const std::string& help) {
    const std::lock_guard lock(mutex_);
    Family& f = family(name, help, "counter");
    for (auto& s : f.series) {
        if (s.labels.empty() && s.counter) {
            return *s.counter;
        }
    }
    // The counter lives on the heap, so the reference handed out survives the series vector moving
    // its elements.
    f.series.push_back({"", std::make_unique<Counter>(), {}, {}});
    return *f.series.back().counter;
}

Counter& MetricsRegistry::counter(const std::string& name, const std::string& help,
                                  const std::string& label, const std::string& value) {
    if (!validMetricName(label, true)) {
        throw std::invalid_argument("not a label name: " + label);
    }
    // The label is rendered once, as in reason="idle", and that string also serves as the key.
    // Escaping maps different values to different strings, so comparing the rendered form is
    // enough.
    const std::string labels = label + "=\"" + escaped(value, true) + "\"";
    const std::lock_guard lock(mutex_);
    Family& f = family(name, help, "counter");
    for (auto& s : f.series) {
        if (s.labels == labels && s.counter) {
            return *s.counter;
        }
    }
    f.series.push_back({labels, std::make_unique<Counter>(), {}, {}});
    return *f.series.back().counter;
}

void MetricsRegistry::counterFrom(const std::string& name, const std::string& help,
                                  std::function<double()> read) {
    const std::lock_guard lock(mutex_);
    auto& series = family(name, help, "counter").series;
    // Registering again replaces the earlier function, so the family holds just this one
    // unlabelled series.
    series.clear();
    series.push_back({"", nullptr, std::move(read), {}});
}

void MetricsRegistry::counterFrom(const std::string& name, const std::string& help,
                                  const std::string& label, const std::string& value,
                                  std::function<double()> read) {
    labelledFrom(name, help, "counter", label, value, std::move(read));
}

void MetricsRegistry::gauge(const std::string& name, const std::string& help,
                            const std::string& label, const std::string& value,
                            std::function<double()> read) {
    labelledFrom(name, help, "gauge", label, value, std::move(read));
}

// Shared by labelled counters and gauges, which differ only in type. An existing series is changed
// in place, so it keeps its position in the output.
void MetricsRegistry::labelledFrom(const std::string& name, const std::string& help,
                                   const char* type, const std::string& label,
                                   const std::string& value, std::function<double()> read) {
    if (!validMetricName(label, true)) {
        throw std::invalid_argument("not a label name: " + label);
    }
    const std::string labels = label + "=\"" + escaped(value, true) + "\"";
    const std::lock_guard lock(mutex_);
    auto& series = family(name, help, type).series;
    for (auto& s : series) {
        if (s.labels == labels) {
            // text() looks at the counter first, so one left here would hide the new function.
            s.counter.reset();
            s.read = std::move(read);
            return;
        }
    }
    series.push_back({labels, nullptr, std::move(read), {}});
}

void MetricsRegistry::gauge(const std::string& name, const std::string& help,
                            std::function<double()> read) {
    const std::lock_guard lock(mutex_);
    auto& series = family(name, help, "gauge").series;
    series.clear();
    series.push_back({"", nullptr, std::move(read), {}});
}

std::shared_ptr<Histogram> MetricsRegistry::histogram(const std::string& name,
                                                      const std::string& help,
                                                      std::vector<double> bounds) {
    const std::lock_guard lock(mutex_);
    Family& f = family(name, help, "histogram");
    // Only the first call's bounds count; later calls get the existing histogram whatever bounds
    // they pass.
    if (f.series.empty()) {
        f.series.push_back({"", nullptr, {}, std::make_shared<Histogram>(std::move(bounds))});
    }
    return f.series.front().histogram;
}

// Renders the families in turn, each with its HELP and TYPE lines before its series. The lock is
// held throughout, also while the read functions run, so a read must not call back into this
// registry: the mutex is not recursive.
std::string MetricsRegistry::text() const {
    const std::lock_guard lock(mutex_);
    std::string out;
    for (const auto& f : families_) {
        out += "# HELP " + f->name + " " + escaped(f->help, false) + "\n";
        out += "# TYPE " + f->name + " " + f->type + "\n";
        for (const auto& s : f->series) {
            const std::string braces = s.labels.empty() ? "" : "{" + s.labels + "}";
            if (s.counter) {
                out += f->name + braces + " " + std::to_string(s.counter->value()) + "\n";
            } else if (s.read) {
                out += f->name + braces + " " + number(s.read()) + "\n";
            } else if (s.histogram) {
                const Histogram::Figures h = s.histogram->figures();
                for (std::size_t i = 0; i < h.cumulative.size(); ++i) {
                    // cumulative has one entry more than bounds, and that last one is the +Inf
                    // bucket.
                    const std::string le = i < h.bounds.size() ? number(h.bounds[i]) : "+Inf";
                    out += f->name + "_bucket{le=\"" + le + "\"} " +
                           std::to_string(h.cumulative[i]) + "\n";
                }
                out += f->name + "_sum " + number(h.sum) + "\n";
                // The last cumulative figure includes every bucket, so it is also the number of
                // observations.
                out += f->name + "_count " + std::to_string(h.cumulative.back()) + "\n";
            }
        }
    }
    return out;
}

} // namespace server
