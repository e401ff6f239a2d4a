#include "LobbyUnderTest.h"

#include "shell/service/LobbyServer.h"

#include <asio.hpp>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>

namespace faults {

struct LobbyUnderTest::Impl {
    std::filesystem::path folder;
    asio::io_context loop;
    std::unique_ptr<server::LobbyServer> lobby;
    std::atomic<bool> running{true};
    std::thread thread;
};

server::ServerOptions LobbyUnderTest::testOptions() {
    server::ServerOptions o;
    o.address = "127.0.0.1";
    o.port = 0;
    o.hashCost = server::HashCost::minimal;
    o.paceMs = 0;
    o.accountsPerAddressHour = 0;
    o.changesPerS = 0;
    return o;
}

LobbyUnderTest::LobbyUnderTest(server::ServerOptions options) : impl_(std::make_unique<Impl>()) {
    std::string pattern = (std::filesystem::temp_directory_path() / "faults-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("no temporary folder");
    }
    impl_->folder = pattern;
    // Replaces whatever database the caller named, so that two lobbies do not share accounts.
    options.database = (impl_->folder / "accounts.db").string();
    impl_->lobby = std::make_unique<server::LobbyServer>(impl_->loop, options);
    impl_->lobby->start();
    port_ = impl_->lobby->port();
    impl_->thread = std::thread([impl = impl_.get()] {
        try {
            impl->loop.run();
        } catch (...) {
        }
        impl->running = false;
    });
}

LobbyUnderTest::~LobbyUnderTest() {
    // Posted so that stop() runs on the loop's thread, not beside its handlers. If run() has
    // already thrown, this is not called and join() returns at once.
    asio::post(impl_->loop, [impl = impl_.get()] {
        impl->lobby->stop();
        impl->loop.stop();
    });
    impl_->thread.join();
    impl_->lobby.reset();
    std::error_code ignored;
    std::filesystem::remove_all(impl_->folder, ignored);
}

std::string LobbyUnderTest::database() const {
    return (impl_->folder / "accounts.db").string();
}

bool LobbyUnderTest::running() const {
    return impl_->running;
}

} // namespace faults
