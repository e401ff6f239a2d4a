// Renews this server's leases on its players' accounts from time to time, on a worker so that
// a slow database never holds up the loop; lets go of those whose players left while the store
// was away, and has the players whose lease another server took logged out. Does nothing for a
// store of one server.
#pragma once

#include "logic/accounts/AccountStore.h"
#include "logic/sessions/ClientProtocol.h"
#include "logic/sessions/Workers.h"

#include <asio.hpp>

#include <chrono>

namespace server {

class LeaseRenewal {
public:
    LeaseRenewal(asio::io_context& loop, AccountStore& store, Workers& workers,
                 ClientProtocol& sessions, std::chrono::seconds every);
    void start();
    void stop();

private:
    void schedule();

    asio::steady_timer timer_;
    AccountStore& store_;
    Workers& workers_;
    ClientProtocol& sessions_;
    std::chrono::seconds every_;
    bool stopped_ = false;
};

} // namespace server
