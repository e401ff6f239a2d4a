#include "ServerThread.h"

#include "shell/service/LobbyServer.h"

#include <future>
#include <thread>

namespace support {

struct ServerThread::Impl {
    asio::io_context loop;
    std::unique_ptr<server::LobbyServer> lobby;
    std::thread thread;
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

ServerThread::ServerThread(const std::string& database, int paceMs)
    : ServerThread(database, Tuning{paceMs}) {}

ServerThread::ServerThread(const std::string& database, const Tuning& tuning)
    : ServerThread(plainOptions(database, tuning)) {}

ServerThread::ServerThread(const server::ServerOptions& options) : impl_(std::make_unique<Impl>()) {
    impl_->lobby = std::make_unique<server::LobbyServer>(impl_->loop, options);
    impl_->lobby->start();
    impl_->thread = std::thread([this] { impl_->loop.run(); });
}

ServerThread::~ServerThread() {
    asio::post(impl_->loop, [this] {
        impl_->lobby->stop();
        impl_->loop.stop();
    });
    impl_->thread.join();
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

void ServerThread::drain() {
    asio::post(impl_->loop, [this] { impl_->lobby->drain(std::chrono::seconds(60), [] {}); });
}

} // namespace support
