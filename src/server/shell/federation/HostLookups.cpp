/*
 * Resolves host names on detached threads and hands the results back to the event loop. lookUp
 * files a job under a fresh id, then starts its timer and a thread; whichever is ready first
 * reaches finish, which removes the job, so the later one finds nothing. Threads may outlive the
 * object, so they touch only the shared state, whose mutex guards the closed flag and the thread
 * counts.
 */
#include "shell/federation/HostLookups.h"

#include <netdb.h>
#include <sys/socket.h>

#include <mutex>
#include <thread>

namespace server {

// What the look-up threads share with the loop: they post their result only while it is open.
struct HostLookups::Shared {
    std::mutex mutex;
    bool closed = false;
    // Read on the loop without the mutex, so the object has to be destroyed on the loop's thread.
    HostLookups* owner = nullptr;
    std::size_t threads = 0;
    std::map<std::string, std::size_t> perSource;
};

struct HostLookups::Job {
    explicit Job(asio::io_context& loop) : timer(loop) {}
    asio::steady_timer timer;
    Done done;
};

namespace {

// Blocks until the system resolver answers, possibly far beyond the job's limit, so it must not
// run on the loop.
std::optional<asio::ip::address_v4> firstIpv4(const std::string& host) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) {
        return std::nullopt;
    }
    std::optional<asio::ip::address_v4> first;
    for (const addrinfo* a = found; a != nullptr && !first; a = a->ai_next) {
        if (a->ai_family == AF_INET) {
            const auto* in = reinterpret_cast<const sockaddr_in*>(a->ai_addr);
            // The address arrives in network byte order and address_v4 takes a host number: bytes
            // 1, 2, 3, 4 must become 0x01020304.
            first = asio::ip::address_v4(ntohl(in->sin_addr.s_addr));
        }
    }
    ::freeaddrinfo(found);
    return first;
}

} // namespace

HostLookups::HostLookups(asio::io_context& loop, std::size_t most, std::size_t mostPerSource)
    : loop_(loop), most_(most), mostPerSource_(mostPerSource), shared_(std::make_shared<Shared>()) {
    shared_->owner = this;
}

HostLookups::~HostLookups() {
    std::lock_guard lock(shared_->mutex);
    shared_->closed = true;
    shared_->owner = nullptr;
}

void HostLookups::lookUp(const std::string& host, const std::string& source,
                         std::chrono::milliseconds limit, Done done) {
    const std::uint64_t id = nextId_++;
    auto job = std::make_shared<Job>(loop_);
    job->done = std::move(done);
    jobs_[id] = job;
    // Every answer reaches the loop through the shared state, so that none runs once this is
    // gone, and never from inside this call.
    const auto answer = [shared = shared_, id](std::optional<asio::ip::address_v4> found) {
        return [shared, id, found] {
            if (shared->owner != nullptr) {
                shared->owner->finish(id, found);
            }
        };
    };
    asio::error_code notAddress;
    // A numeric address needs no thread and counts against neither limit.
    const auto literal = asio::ip::make_address_v4(host, notAddress);
    if (!notAddress) {
        asio::post(loop_, answer(literal));
        return;
    }
    {
        std::lock_guard lock(shared_->mutex);
        // With mostPerSource_ at 2, a source with two threads stuck on a name server gets nothing
        // for a third name, even after the timer has answered the first two: a share is returned
        // when the thread ends.
        if (shared_->threads >= most_ || shared_->perSource[source] >= mostPerSource_) {
            asio::post(loop_, answer(std::nullopt));
            return;
        }
        ++shared_->threads;
        ++shared_->perSource[source];
    }
    job->timer.expires_after(limit);
    job->timer.async_wait([answer](const asio::error_code& e) {
        if (!e) {
            answer(std::nullopt)();
        }
    });
    // The caller must hold the mutex. Entries that reach zero are erased, so the map holds no
    // source without a thread.
    const auto release = [](Shared& shared, const std::string& source) {
        --shared.threads;
        const auto it = shared.perSource.find(source);
        if (it != shared.perSource.end() && --it->second == 0) {
            shared.perSource.erase(it);
        }
    };
    try {
        std::thread([shared = shared_, host, source, answer, release,
                     executor = loop_.get_executor()] {
            const auto found = firstIpv4(host);
            std::lock_guard lock(shared->mutex);
            release(*shared, source);
            // Posting under the mutex makes the destructor wait for it, so no post begins once the
            // object is gone.
            if (!shared->closed) {
                asio::post(executor, answer(found));
            }
        }).detach();
    } catch (const std::system_error&) {
        // No thread could be started: its share is returned here, as no thread will do it.
        std::lock_guard lock(shared_->mutex);
        release(*shared_, source);
        asio::post(loop_, answer(std::nullopt));
    }
}

void HostLookups::finish(std::uint64_t id, std::optional<asio::ip::address_v4> found) {
    const auto it = jobs_.find(id);
    if (it == jobs_.end()) {
        return; // answered already: the time ran out first
    }
    const std::shared_ptr<Job> job = it->second;
    // Removed before done runs, since done may call lookUp and change the map; the local pointer
    // keeps the job alive meanwhile.
    jobs_.erase(it);
    job->timer.cancel();
    job->done(found);
}

} // namespace server
