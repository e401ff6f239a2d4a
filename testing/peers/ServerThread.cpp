/*
 * Hosts a LobbyServer on an io_context that one background thread runs. The constructor settles
 * the database, starts the server on the caller's thread and only then launches the loop. From
 * then on drain, reload and the destructor post their work to the loop, so that it runs on the
 * server's own thread. The atomic running flag tells the caller when that thread has left the
 * loop.
 */
#include "ServerThread.h"

#include "shell/service/LobbyServer.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <stdexcept>
#include <thread>

namespace support {

struct ServerThread::Impl {
    std::filesystem::path folder; // empty unless the server's database is its own
    std::string database;
    asio::io_context loop;
    // Declared after loop, so it is destroyed before the loop it was built on.
    std::unique_ptr<server::LobbyServer> lobby;
    std::atomic<bool> running{true};
    std::thread thread;

    ~Impl() {
        if (!folder.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        }
    }
};

namespace {

server::ServerOptions plainOptions(const std::string& database,
                                   const ServerThread::Tuning& tuning) {
    server::ServerOptions o;
    o.address = "127.0.0.1";
    o.port = 0;
    o.database = database;
    o.hashCost = server::HashCost::minimal;
    o.paceMs = tuning.paceMs;
    // A negative value keeps the default of ServerOptions; 0 and up are passed on.
    if (tuning.relayThreads >= 0) {
        o.relayThreads = tuning.relayThreads;
    }
    o.gamesPerThread = tuning.gamesPerThread;
    o.statusListen = tuning.status;
    // Tests make many accounts from one address.
    o.accountsPerAddressHour = 0;
    return o;
}

} // namespace

server::ServerOptions ServerThread::faultOptions() {
    server::ServerOptions o;
    o.address = "127.0.0.1";
    o.port = 0;
    o.hashCost = server::HashCost::minimal;
    o.paceMs = 0;
    o.accountsPerAddressHour = 0;
    o.changesPerS = 0;
    return o;
}

ServerThread::ServerThread(const std::string& database, int paceMs)
    : ServerThread(database, Tuning{paceMs}) {}

ServerThread::ServerThread(const std::string& database, const Tuning& tuning)
    : ServerThread(plainOptions(database, tuning)) {}

ServerThread::ServerThread(server::ServerOptions options) : impl_(std::make_unique<Impl>()) {
    if (options.database.empty() && options.postgres.empty()) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "lobby-server-XXXXXX").string();
        // mkdtemp replaces the X's in place, so pattern holds the real folder name afterwards.
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("no temporary folder");
        }
        // Stored before the lobby is built, so ~Impl removes the folder even if construction or
        // start() throws.
        impl_->folder = pattern;
        options.database = (impl_->folder / "accounts.db").string();
    }
    impl_->database = options.database;
    impl_->lobby = std::make_unique<server::LobbyServer>(impl_->loop, options);
    // Runs before the thread exists, so an exception here reaches the caller instead of the loop
    // thread's catch.
    impl_->lobby->start();
    impl_->thread = std::thread([impl = impl_.get()] {
        // An exception leaving a thread's function would terminate the whole test process; here it
        // ends the loop and shows up as running() being false.
        try {
            impl->loop.run();
        } catch (...) {
        }
        impl->running = false;
    });
}

ServerThread::~ServerThread() {
    asio::post(impl_->loop, [impl = impl_.get()] {
        impl->lobby->stop();
        impl->loop.stop();
    });
    impl_->thread.join();
    // ~Impl removes the folder before its members are destroyed, so the lobby has to go first,
    // while its database folder still exists.
    impl_->lobby.reset();
}

std::uint16_t ServerThread::port() const {
    return impl_->lobby->port();
}

std::uint16_t ServerThread::announcePort() const {
    return impl_->lobby->announcePort();
}

std::uint16_t ServerThread::statusPort() const {
    return impl_->lobby->statusPort();
}

std::string ServerThread::database() const {
    return impl_->database;
}

bool ServerThread::running() const {
    return impl_->running;
}

void ServerThread::drain() {
    // Only queues the request and returns; unlike reload, it does not wait for the loop.
    asio::post(impl_->loop, [this] { impl_->lobby->drain(std::chrono::seconds(60), [] {}); });
}

void ServerThread::reload(const server::ServerOptions& fresh) {
    std::promise<void> taken;
    // Capturing by reference works because the caller waits below until the handler has run. Call
    // this from another thread while the loop is running, or the wait has nothing to end it.
    asio::post(impl_->loop, [&] {
        impl_->lobby->reload(fresh);
        taken.set_value();
    });
    taken.get_future().wait();
}

} // namespace support
