// Counters, gauges and histograms by name, written out in Prometheus' text format. Any part of
// the server registers what it counts here once and bumps it from then on; the figures are
// atomic, so a worker thread may bump them too. Registering the same name (and label) again
// gives the same figure.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace server {

class Counter {
public:
    void inc(std::uint64_t n = 1) { value_.fetch_add(n, std::memory_order_relaxed); }
    // With every part's.
    std::uint64_t value() const;
    // A part of its own for one thread that bumps it often, on a cache line of its own: threads
    // bumping one figure would otherwise take its line from each other at every bump.
    std::shared_ptr<Counter> part();

private:
    alignas(64) std::atomic<std::uint64_t> value_{0};
    mutable std::mutex partsMutex_;
    std::vector<std::shared_ptr<Counter>> parts_;
};

class Histogram {
public:
    // bounds: the buckets' upper bounds, ascending; the +Inf bucket is added.
    explicit Histogram(std::vector<double> bounds);

    // What one thread that observes often writes: its own cache lines and no lock, for the
    // same reason as a counter's part. Counted in figures().
    class alignas(64) Part {
    public:
        explicit Part(const std::vector<double>& bounds);
        void observe(double value);
        void observe(std::chrono::steady_clock::duration d) {
            observe(std::chrono::duration<double>(d).count());
        }

    private:
        friend class Histogram;
        static constexpr std::size_t kPad = 8; // counts apart from other parts' on either side
        std::vector<double> bounds_;
        std::vector<std::atomic<std::uint64_t>> counts_;
        std::atomic<double> sum_{0};
    };
    std::shared_ptr<Part> part();

    void observe(double value);
    void observe(std::chrono::steady_clock::duration d) {
        observe(std::chrono::duration<double>(d).count());
    }

    struct Figures {
        std::vector<double> bounds;
        std::vector<std::uint64_t> cumulative; // one per bound, then +Inf
        double sum = 0;
    };
    Figures figures() const;

private:
    mutable std::mutex mutex_;
    std::vector<double> bounds_;
    std::vector<std::uint64_t> counts_; // per bucket, not cumulative; last is +Inf
    double sum_ = 0;
    std::vector<std::shared_ptr<Part>> parts_;
};

class MetricsRegistry {
public:
    MetricsRegistry();
    ~MetricsRegistry();
    MetricsRegistry(const MetricsRegistry&) = delete;
    MetricsRegistry& operator=(const MetricsRegistry&) = delete;

    Counter& counter(const std::string& name, const std::string& help);
    // One series of a family with one label: register every value up front so that each
    // appears, at 0, before anything happened.
    Counter& counter(const std::string& name, const std::string& help, const std::string& label,
                     const std::string& value);
    // Figures read when the metrics are written out; read runs on the thread that writes them.
    void counterFrom(const std::string& name, const std::string& help,
                     std::function<double()> read);
    // One series of a family with one label, read as above.
    void counterFrom(const std::string& name, const std::string& help, const std::string& label,
                     const std::string& value, std::function<double()> read);
    void gauge(const std::string& name, const std::string& help, std::function<double()> read);
    // One series of a gauge with one label, as for counters.
    void gauge(const std::string& name, const std::string& help, const std::string& label,
               const std::string& value, std::function<double()> read);
    // Shared so that what measures may outlive the registry's owner.
    std::shared_ptr<Histogram> histogram(const std::string& name, const std::string& help,
                                         std::vector<double> bounds);

    // The text format, families in the order they were registered. Throws nothing a read
    // does not throw.
    std::string text() const;

private:
    struct Family;
    Family& family(const std::string& name, const std::string& help, const char* type);
    void labelledFrom(const std::string& name, const std::string& help, const char* type,
                      const std::string& label, const std::string& value,
                      std::function<double()> read);

    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<Family>> families_;
};

// Whether name is a valid metric or label name ([a-zA-Z_:][a-zA-Z0-9_:]*, no ':' in labels).
bool validMetricName(const std::string& name, bool label = false);

} // namespace server
