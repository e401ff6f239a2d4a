// Name look-ups for the master's checks, each on a thread of its own and each with its own time
// limit. The network library's resolver answers one look-up at a time, so one name whose name
// server never answers would hold every check queued behind it.
#pragma once

#include <asio.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace server {

class HostLookups {
public:
    // The first IPv4 address of the host (as the client looks hosts up), or nothing: not
    // found, failed, too slow, or too many look-ups under way.
    using Done = std::function<void(std::optional<asio::ip::address_v4>)>;

    // most: look-up threads at once, counting those that outlived their time limit;
    // mostPerSource: of those, the ones one announcing address may hold.
    HostLookups(asio::io_context& loop, std::size_t most, std::size_t mostPerSource);
    // No done runs after this; threads still waiting on a name server end on their own.
    ~HostLookups();
    HostLookups(const HostLookups&) = delete;
    HostLookups& operator=(const HostLookups&) = delete;

    // Calls done on the loop within limit, never from inside this call.
    void lookUp(const std::string& host, const std::string& source, std::chrono::milliseconds limit,
                Done done);

private:
    struct Shared;
    struct Job;
    void finish(std::uint64_t id, std::optional<asio::ip::address_v4> found);

    asio::io_context& loop_;
    std::size_t most_;
    std::size_t mostPerSource_;
    std::shared_ptr<Shared> shared_;
    std::map<std::uint64_t, std::shared_ptr<Job>> jobs_;
    std::uint64_t nextId_ = 0;
};

} // namespace server
