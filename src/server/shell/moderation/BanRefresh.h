// Reads the bans from the store again from time to time and when asked (SIGHUP), so that a ban
// made on another server sharing the store takes effect here. The read runs on a worker, so a
// store slow to answer never holds up the loop, and a read that fails leaves the list read last
// in force. A read that crossed a change made here meanwhile is made again, so that it never
// undoes a moderator's command.
#pragma once

#include "logic/moderation/BanList.h"
#include "logic/moderation/BanStore.h"
#include "logic/sessions/Workers.h"

#include <asio.hpp>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace server {

class BanRefresh {
public:
    using Done = std::function<void(const std::string& error)>;

    // landed: on the loop after a read has replaced the list. every: 0 reads only when asked.
    BanRefresh(asio::io_context& loop, BanList& list, BanStore& store, Workers& workers,
               std::chrono::seconds every, std::function<void()> landed);
    void start();
    void stop();
    // Reads now, or once the read under way has landed; done (on the loop) hears how it went,
    // an empty error when the list was replaced.
    void now(Done done = {});

private:
    void read();
    void schedule();

    asio::steady_timer timer_;
    BanList& list_;
    BanStore& store_;
    Workers& workers_;
    std::chrono::seconds every_;
    std::function<void()> landed_;
    bool stopped_ = false;
    bool reading_ = false;
    // Asked for while a read was under way: the next read answers them.
    std::vector<Done> waiting_;
    std::vector<Done> current_;
};

} // namespace server
