/*
 * Turns the chained calls into a list of closures and, after start(), runs them in order on one
 * thread that works the listener and the connection. A step that returns false ends the script,
 * with its reason left by fail(). The whole script must be built before start(), because the
 * thread walks steps_ without a lock. Meanwhile the test reads only atomics and the failure text,
 * which the mutex guards.
 */
#include "ScriptedServer.h"

#include "LoopbackSockets.h"

#include <chrono>
#include <sys/socket.h>

namespace support {

namespace {

using Clock = std::chrono::steady_clock;

} // namespace

ScriptedServer::ScriptedServer(const std::string& address, std::uint16_t port)
    : listener_(address, port) {}

ScriptedServer::~ScriptedServer() {
    stop_ = true;
    // Not joinable when start() was never called. The join has to come before the members go,
    // since the steps use them through this; a step inside a blocking read ends only when that
    // read returns.
    if (thread_.joinable()) {
        thread_.join();
    }
}

void ScriptedServer::fail(const std::string& why) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Later failures are often consequences of the first, so they do not replace it.
    if (failure_.empty()) {
        failure_ = why;
    }
}

std::string ScriptedServer::failure() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return failure_;
}

bool ScriptedServer::acceptNext() {
    // One deadline for the whole step: probes that keep coming do not extend it.
    const auto end = Clock::now() + std::chrono::milliseconds(stepTimeoutMs);
    while (!stop_ && Clock::now() < end) {
        // Short waits of 50 ms let the loop notice stop_ soon after the destructor sets it.
        TcpConnection next = listener_.accept(50);
        if (!next.valid()) {
            continue;
        }
        // A probe opens and closes again without a byte; a real client greets.
        while (!stop_ && Clock::now() < end && !waitReadable(next.fd(), 50)) {
        }
        char byte;
        // Peeking leaves the byte in the socket, so the next expect() still reads the greeting
        // from its first byte. A result of 0 is a close without data; that and an error both count
        // as a probe.
        const ssize_t n = ::recv(next.fd(), &byte, 1, MSG_PEEK);
        if (n > 0) {
            connection_ = std::move(next);
            return true;
        }
        ++probes_;
    }
    fail("no client connected");
    return false;
}

ScriptedServer& ScriptedServer::accept() {
    steps_.push_back([this] { return acceptNext(); });
    return *this;
}

ScriptedServer& ScriptedServer::expect(std::string bytes) {
    // The bytes are captured by copy, because the step runs after this call and its argument are
    // gone.
    steps_.push_back([this, bytes] {
        if (!connection_.valid() && !acceptNext()) {
            return false;
        }
        const std::string got = connection_.recvExactly(bytes.size(), stepTimeoutMs);
        // A short read fails this comparison too, and the hex text then shows how far the client
        // got.
        if (got != bytes) {
            fail("expected [" + hexBytes(bytes) + "], got [" + hexBytes(got) + "]");
            return false;
        }
        return true;
    });
    return *this;
}

ScriptedServer& ScriptedServer::send(std::string bytes) {
    steps_.push_back([this, bytes] {
        // An exception that left the thread's function would terminate the whole test program, so
        // it becomes a failed step.
        try {
            connection_.sendAll(bytes);
        } catch (const std::exception& e) {
            fail(std::string("send: ") + e.what());
            return false;
        }
        return true;
    });
    return *this;
}

ScriptedServer& ScriptedServer::pause(int ms) {
    steps_.push_back([this, ms] {
        const auto end = Clock::now() + std::chrono::milliseconds(ms);
        while (!stop_ && Clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    });
    return *this;
}

ScriptedServer& ScriptedServer::waitFor(std::function<bool()> condition) {
    steps_.push_back([this, condition] {
        const auto end = Clock::now() + std::chrono::milliseconds(stepTimeoutMs);
        // The condition is called on the script's thread, so whatever it reads must be fit for
        // sharing with the test's thread. It is tested before the deadline, so one that already
        // holds passes at once.
        while (!stop_ && !condition()) {
            if (Clock::now() >= end) {
                fail("the client never reached the awaited point");
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    });
    return *this;
}

ScriptedServer& ScriptedServer::close() {
    steps_.push_back([this] {
        connection_.close();
        return true;
    });
    return *this;
}

ScriptedServer& ScriptedServer::reset() {
    steps_.push_back([this] {
        connection_.reset();
        return true;
    });
    return *this;
}

ScriptedServer& ScriptedServer::expectClosed() {
    steps_.push_back([this] {
        const std::string extra = connection_.recvUntilClosed(stepTimeoutMs);
        if (!extra.empty()) {
            fail("unexpected bytes before the close: [" + hexBytes(extra) + "]");
            return false;
        }
        return true;
    });
    return *this;
}

ScriptedServer& ScriptedServer::expectSilence(int ms) {
    steps_.push_back([this, ms] {
        // A close also makes the socket readable. Only n > 0 breaks the silence, so a client that
        // closes within ms passes.
        if (waitReadable(connection_.fd(), ms)) {
            char buf[256];
            const ssize_t n = ::recv(connection_.fd(), buf, sizeof buf, MSG_DONTWAIT);
            if (n > 0) {
                fail("unexpected bytes: [" +
                     hexBytes(std::string(buf, static_cast<std::size_t>(n))) + "]");
                return false;
            }
        }
        return true;
    });
    return *this;
}

void ScriptedServer::start() {
    // To be called once: assigning to a thread that is still joinable terminates the program.
    thread_ = std::thread([this] { run(); });
}

void ScriptedServer::run() {
    for (const Step& step : steps_) {
        if (stop_ || !step()) {
            break;
        }
    }
    // Set after any failure was recorded, so a test that sees finished() gets the final failure().
    // It is also set when stop_ cut the script short.
    finished_ = true;
}

} // namespace support
