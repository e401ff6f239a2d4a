// A fake server for conversations with the client: a listener on a loopback address whose
// script ("expect these bytes, send those") runs on a thread of its own, so the client's event
// loop runs freely meanwhile. Connections that close without sending anything (latency probes)
// are counted and passed over.
#pragma once

#include "HexBytes.h"
#include "TcpConnection.h"
#include "TcpListener.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace support {

class ScriptedServer {
public:
    explicit ScriptedServer(const std::string& address = "127.0.0.1", std::uint16_t port = 0);
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    std::uint16_t port() const { return listener_.port(); }

    // Steps, run in order once start() is called. Each wait is bounded by stepTimeoutMs.
    // accept: the next connection that sends something (probes before it are counted).
    ScriptedServer& accept();
    // Reads exactly these bytes (accepting first if no connection is open).
    ScriptedServer& expect(std::string bytes);
    ScriptedServer& send(std::string bytes);
    ScriptedServer& pause(int ms);
    // Waits until the client's next step has happened (see proceed()).
    ScriptedServer& waitFor(std::function<bool()> condition);
    ScriptedServer& close();
    ScriptedServer& reset();
    // Reads until the client closes; fails if bytes arrive meanwhile.
    ScriptedServer& expectClosed();
    // Nothing more arrives for ms milliseconds.
    ScriptedServer& expectSilence(int ms);

    void start();
    // True once every step has run (or one failed).
    bool finished() const { return finished_; }
    // Empty while every expectation held; otherwise what went wrong, first failure only.
    std::string failure() const;
    int probes() const { return probes_; }
    int stepTimeoutMs = 5000;

private:
    using Step = std::function<bool()>;
    void run();
    void fail(const std::string& why);
    bool acceptNext();

    TcpListener listener_;
    TcpConnection connection_;
    std::vector<Step> steps_;
    std::thread thread_;
    std::atomic<bool> finished_{false};
    std::atomic<bool> stop_{false};
    std::atomic<int> probes_{0};
    mutable std::mutex mutex_;
    std::string failure_;
};

} // namespace support
