// Out of descriptors, an accept fails and leaves the connection pending: the listener must wait
// before it tries again (a retry at once spins the loop) and take the connection once
// descriptors are free again. Run for TCP and for a Unix socket.
#include "shell/net/Listener.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

namespace servertest {
namespace {

using server::Listener;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
constexpr bool kSanitized = __has_feature(address_sanitizer);
#else
constexpr bool kSanitized = false;
#endif

// Lowers the soft descriptor limit to a little above what is open and takes the rest.
class Exhaustion {
public:
    Exhaustion() {
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        const int highest = ::open("/dev/null", O_RDONLY);
        ::close(highest);
        rlimit low = saved_;
        low.rlim_cur = static_cast<rlim_t>(highest + 8);
        ::setrlimit(RLIMIT_NOFILE, &low);
        for (int fd; (fd = ::open("/dev/null", O_RDONLY)) >= 0;) {
            taken_.push_back(fd);
        }
    }
    ~Exhaustion() { release(); }
    void release() {
        for (const int fd : taken_) {
            ::close(fd);
        }
        taken_.clear();
        ::setrlimit(RLIMIT_NOFILE, &saved_);
    }

private:
    rlimit saved_{};
    std::vector<int> taken_;
};

template <typename Protocol> void backsOffThenResumes(const typename Protocol::endpoint& at) {
    if (kSanitized) {
        // Their checks open descriptors of their own, and report faults where none are.
        GTEST_SKIP() << "the sanitizers need descriptors while none are free";
    }
    asio::io_context loop;
    Listener<Protocol> listener(loop);
    listener.bind(at);
    listener.listen();
    int admitted = 0;
    int failures = 0;
    listener.start([&](typename Protocol::socket) { ++admitted; },
                   [&](const asio::error_code&) { ++failures; });

    typename Protocol::socket client(loop);
    client.open(at.protocol());
    Exhaustion exhaustion;
    client.connect(listener.endpoint());
    loop.run_for(std::chrono::milliseconds(450));
    EXPECT_EQ(admitted, 0);
    // A tenth of a second apart: about four in 450 ms, where a spinning loop fails thousands
    // of times.
    EXPECT_GE(failures, 1);
    EXPECT_LE(failures, 6);

    exhaustion.release();
    for (int i = 0; i < 40 && admitted == 0; ++i) {
        loop.run_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(admitted, 1);
}

TEST(Listener, OutOfDescriptorsWaitsAndResumesOverTcp) {
    backsOffThenResumes<asio::ip::tcp>({asio::ip::make_address("127.0.0.1"), 0});
}

TEST(Listener, OutOfDescriptorsWaitsAndResumesOverUnixSocket) {
    const auto path = std::filesystem::temp_directory_path() /
                      ("listener-test-" + std::to_string(::getpid()) + ".sock");
    std::filesystem::remove(path);
    backsOffThenResumes<asio::local::stream_protocol>(path.string());
    std::filesystem::remove(path);
}

TEST(Listener, AcceptsNothingOnceClosed) {
    asio::io_context loop;
    server::TcpListener listener(loop);
    listener.bind({asio::ip::make_address("127.0.0.1"), 0});
    listener.listen();
    int admitted = 0;
    listener.start([&](asio::ip::tcp::socket) { ++admitted; });
    asio::ip::tcp::socket client(loop);
    client.connect(listener.endpoint());
    loop.run_for(std::chrono::milliseconds(100));
    EXPECT_EQ(admitted, 1);

    const auto at = listener.endpoint();
    listener.close();
    asio::ip::tcp::socket late(loop);
    asio::error_code ec;
    late.connect(at, ec);
    loop.run_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(ec);
    EXPECT_EQ(admitted, 1);
}

} // namespace
} // namespace servertest
