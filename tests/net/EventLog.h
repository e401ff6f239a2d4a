// Records every event a socket object raises, in order, for assertions after pumping.
#pragma once

#include "CEventSocket.h"
#include "platform/EventLoop.h"

#include <string>
#include <vector>

namespace nettest {

struct EventLog {
    std::vector<std::string> events;
    std::vector<std::int32_t> arrivals;
    std::vector<std::pair<std::int32_t, std::int32_t>> progress;
    std::vector<net::ErrorEventArgs> errors;
    std::vector<std::int32_t> requests;

    void attach(net::CEventSocket& s) {
        s.onConnect = [this] { events.push_back("Connect"); };
        s.onDataArrival = [this](std::int32_t n) {
            events.push_back("DataArrival");
            arrivals.push_back(n);
        };
        s.onCloseSck = [this] { events.push_back("CloseSck"); };
        s.onConnectionRequest = [this](std::int32_t id) {
            events.push_back("ConnectionRequest");
            requests.push_back(id);
        };
        s.onError = [this](net::ErrorEventArgs& e) {
            events.push_back("Error");
            errors.push_back(e);
        };
        s.onSendProgress = [this](std::int32_t sent, std::int32_t left) {
            events.push_back("SendProgress");
            progress.emplace_back(sent, left);
        };
        s.onSendComplete = [this] { events.push_back("SendComplete"); };
    }
    int count(const std::string& name) const {
        int n = 0;
        for (const auto& e : events) {
            n += e == name ? 1 : 0;
        }
        return n;
    }
};

// Pumps the queue until done() holds, for at most timeoutMs.
template <class F> bool pumpUntil(F done, int timeoutMs = 3000) {
    return ws::PumpUntil(done, timeoutMs);
}

// Pumps for a fixed time: for checking that something does not happen.
inline void pumpFor(int ms) {
    ws::PumpUntil([] { return false; }, ms);
}

} // namespace nettest
