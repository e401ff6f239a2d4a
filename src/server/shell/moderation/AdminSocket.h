// The moderators' Unix socket: one command line per connection, answered and closed. Only root
// and the server's own user may use it; the kernel tells who the peer is (SO_PEERCRED), and the
// socket is made 0600 in a folder of 0700. A socket another server still answers on is left to
// it.
#pragma once

#include "shell/net/Listener.h"
#include "shell/ops/ServerLog.h"

#include <asio.hpp>

#include <functional>
#include <string>

namespace server {

class AdminSocket {
public:
    // run: answers a line from a permitted user (uid) through reply, at once or later on the
    // loop.
    using Reply = std::function<void(const std::string&)>;
    using Run = std::function<void(const std::string& line, unsigned uid, Reply reply)>;
    using Log = std::function<void(LogPriority, const std::string&)>;

    AdminSocket(asio::io_context& loop, std::string path, Run run, Log log);
    ~AdminSocket();
    AdminSocket(const AdminSocket&) = delete;
    AdminSocket& operator=(const AdminSocket&) = delete;

    // False (having logged why) when the socket could not be had; the server goes on without.
    bool open();
    void close();

private:
    void serve(asio::local::stream_protocol::socket socket);

    LocalListener listener_;
    std::string path_;
    Run run_;
    Log log_;
    bool owned_ = false;      // the file is ours to remove
    bool madeFolder_ = false; // and so is its folder
};

// The client's side: sends the words as one line and returns the reply, or throws
// std::system_error when the socket does not answer.
std::string adminRequest(const std::string& path, const std::string& line);

} // namespace server
