// A lobby server of its own for each test, on a fresh database in a folder of the test's own,
// with the minimal hash cost and a short pace so that conversations run quickly.
#pragma once

#include "LobbyClient.h"
#include "ServerThread.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

namespace servertest {

// The scripted client and its steps, as every server test names them.
using support::accountRequest;
using support::createGameRequest;
using support::eachReceives;
using support::joinFromLobby;
using support::joinSeenBy;
using support::joinText;
using support::kGameClosed;
using support::kGameConnected;
using support::kHello;
using support::kLeaveGame;
using support::kLeaveLobby;
using support::kLobby;
using support::kStart;
using support::LobbyClient;
using support::lobbyListPattern;
using support::logInOnceFree;
using support::loginRequest;
using support::openLinkedRoom;
using support::openRoom;

class ServerFixture : public ::testing::Test {
protected:
    explicit ServerFixture(int paceMs = 1) : tuning_{paceMs} {}
    explicit ServerFixture(const support::ServerThread::Tuning& tuning) : tuning_(tuning) {}

    void SetUp() override {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        folder_ = std::filesystem::temp_directory_path() /
                  ("quorbel-lobby-server-test-" + std::to_string(::getpid()) + "-" + test->name());
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        server_ = std::make_unique<support::ServerThread>(database(), tuning_);
    }

    void TearDown() override {
        server_.reset();
        std::filesystem::remove_all(folder_);
    }

    std::string database() const { return (folder_ / "accounts.db").string(); }
    std::uint16_t port() const { return server_->port(); }
    std::uint16_t statusPort() const { return server_->statusPort(); }
    support::ServerThread& server() { return *server_; }
    std::unique_ptr<LobbyClient> connect(const std::string& source = "") {
        return std::make_unique<LobbyClient>(port(), source);
    }
    // A client past the version check, with a new account, logged in.
    std::unique_ptr<LobbyClient> player(const std::string& name) {
        auto c = connect();
        EXPECT_TRUE(c->signUp(name, name + "pw"));
        return c;
    }

private:
    support::ServerThread::Tuning tuning_;
    std::filesystem::path folder_;
    std::unique_ptr<support::ServerThread> server_;
};

} // namespace servertest
