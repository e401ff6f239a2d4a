/*
 * Builds a small network on one machine from Linux network namespaces: one holds a bridge, and
 * each host has its own, joined to that bridge by a veth pair, directly or through a filter that
 * delays and drops frames. The constructor works through shell commands and stops at the first
 * failure, leaving the reason in error_. Each namespace is recorded once made, so tearing down
 * also covers a half-built lab. The measuring methods enter a namespace just long enough to create
 * a socket and then use it from outside. Names carry the process id, which lets a later lab clear
 * away what a dead process left.
 */
#include "NetLab.h"

#include "LoopbackSockets.h"
#include "ShellCommand.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>

namespace netlab {
namespace {

using Clock = std::chrono::steady_clock;

// Starts the names of both the namespaces and the folders in /tmp. clearStale reads the process id
// right after it, so the two must keep that form.
constexpr const char* kPrefix = "netlab-";

bool onPath(const char* program) {
    std::string out;
    return support::runShell(std::string("command -v ") + program, out) == 0;
}

std::vector<std::string> words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> w;
    for (std::string s; in >> s;) {
        w.push_back(s);
    }
    return w;
}

// Kills every process inside the namespace (the hubs, the filters and their feeders) and
// deletes it once they are gone: a namespace with a live process would linger.
void removeNamespace(const std::string& name) {
    std::string out;
    // Killed processes take a moment to go, so the list is read again each round, for about a
    // second in all. The delete is tried even if some remain.
    for (int round = 0; round < 50; ++round) {
        support::runShell("ip netns pids " + name, out);
        const auto pids = words(out);
        if (pids.empty()) {
            break;
        }
        for (const std::string& pid : pids) {
            ::kill(std::atoi(pid.c_str()), SIGKILL);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    support::runShell("ip netns del " + name, out);
}

// Computed from the host number alone, so neighbour entries can be written without asking the
// host. The last byte is host + 1 in hex: host 9 ends in 0a.
std::string mac(int host) {
    char text[32];
    std::snprintf(text, sizeof text, "02:00:c6:12:00:%02x", host + 1);
    return text;
}

double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// Moves the calling thread into a namespace and back again at destruction. setns changes one
// thread only, so the object must be destroyed on the thread that made it.
class NetnsEntry {
public:
    explicit NetnsEntry(const std::string& name)
        : self_(::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC)),
          target_(::open(("/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC)) {
        // Both descriptors must be open before the switch: without self_ there would be no way
        // back.
        entered_ = self_ >= 0 && target_ >= 0 && ::setns(target_, CLONE_NEWNET) == 0;
    }
    ~NetnsEntry() {
        if (entered_) {
            ::setns(self_, CLONE_NEWNET);
        }
        if (self_ >= 0) {
            ::close(self_);
        }
        if (target_ >= 0) {
            ::close(target_);
        }
    }
    // A copy would close the same descriptors twice.
    NetnsEntry(const NetnsEntry&) = delete;
    NetnsEntry& operator=(const NetnsEntry&) = delete;
    bool entered() const { return entered_; }

private:
    int self_;
    int target_;
    bool entered_ = false;
};

} // namespace

// Gives the reason a lab cannot be built here, or an empty string when it can.
std::string Lab::unavailable() {
    if (::geteuid() != 0) {
        return "network namespaces need root";
    }
    for (const char* program : {"ip", "vde_switch", "wirefilter", "nft"}) {
        if (!onPath(program)) {
            return std::string(program) + " is not installed (scripts/bootstrap installs it)";
        }
    }
    std::string out;
    // Root alone may not be enough, in a container for example, so a namespace is really made and
    // deleted. The process id keeps parallel runs apart.
    const std::string probe = std::string(kPrefix) + "probe-" + std::to_string(::getpid());
    if (support::runShell("ip netns add " + probe, out) != 0) {
        return "cannot make a network namespace: " + out;
    }
    support::runShell("ip netns del " + probe, out);
    return {};
}

void clearStale() {
    std::string out;
    support::runShell("ip netns list", out);
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        // The listing may put an id in brackets after the name, so the name ends at the first
        // space. Without a space the whole line is taken.
        const std::string name = line.substr(0, line.find(' '));
        if (!name.starts_with(kPrefix)) {
            continue;
        }
        const std::string rest = name.substr(std::string(kPrefix).size());
        const pid_t pid = std::atoi(rest.c_str());
        // Signal 0 sends nothing and only asks whether the process exists. "netlab-4711-0-h2"
        // gives 4711, and its namespace goes only if there is no such process. A name without a
        // leading number gives 0 and is left alone.
        if (pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH) {
            removeNamespace(name);
        }
    }
    std::error_code ignored;
    // With an error code, a folder that cannot be read ends the loop instead of throwing.
    for (const auto& entry : std::filesystem::directory_iterator("/tmp", ignored)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(kPrefix) && entry.is_directory(ignored)) {
            const pid_t pid = std::atoi(name.substr(std::string(kPrefix).size()).c_str());
            if (pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH) {
                std::filesystem::remove_all(entry.path(), ignored);
            }
        }
    }
}

Lab::Lab(const std::vector<Link>& hosts) {
    // Tells apart several labs of one process, such as netlab-4711-0 and netlab-4711-1.
    static std::atomic<int> labs{0};
    clearStale();
    prefix_ = kPrefix + std::to_string(::getpid()) + "-" + std::to_string(labs++);
    folder_ = "/tmp/" + prefix_;
    std::error_code ignored;
    // Process ids are reused, so an earlier process may have left a folder of this name.
    std::filesystem::remove_all(folder_, ignored);
    std::filesystem::create_directories(folder_, ignored);
    switchNs_ = prefix_ + "-sw";
    const std::string sw = "ip -n " + switchNs_ + " ";
    if (!run("ip netns add " + switchNs_)) {
        return;
    }
    // Recorded before anything else can fail. The switch must come first, because addLoss takes
    // entry i + 1 as host i.
    namespaces_.push_back(switchNs_);
    if (!run(sw + "link set lo up") || !run(sw + "link add br0 type bridge") ||
        !run(sw + "link set br0 up")) {
        return;
    }
    const int count = static_cast<int>(hosts.size());
    for (int i = 0; i < count; ++i) {
        const std::string ns = netns(i);
        const std::string h = "ip -n " + ns + " ";
        std::string port = "h";
        port += std::to_string(i);
        if (!run("ip netns add " + ns)) {
            return;
        }
        namespaces_.push_back(ns);
        // The far end is created as eth0 inside the host's namespace, so it needs no move or
        // rename. The near end, h0 for host 0, stays with the switch.
        if (!run(sw + "link add " + port + " type veth peer name eth0 netns " + ns) ||
            !run(h + "link set lo up") || !run(h + "link set eth0 address " + mac(i)) ||
            !run(h + "addr add " + address(i) + "/24 dev eth0") || !run(h + "link set eth0 up")) {
            return;
        }
        const Link& link = hosts[static_cast<std::size_t>(i)];
        const bool plain = link.delayMs == 0 && link.jitterMs == 0 && link.lossPercent == 0;
        // A link without delay, jitter or loss joins br0 directly and is spared the filter's
        // overhead. Any other gets there through delay.
        if (plain ? !run(sw + "link set " + port + " master br0 up") : !delay(i, link)) {
            return;
        }
    }
    // No address resolution on the way: its broadcasts would cross the filters too.
    for (int i = 0; i < count; ++i) {
        // Every ordered pair gets a permanent entry, six for three hosts. This has to follow the
        // loop above, since each entry needs its host's eth0.
        for (int j = 0; j < count; ++j) {
            if (i != j && !run("ip -n " + netns(i) + " neigh replace " + address(j) + " lladdr " +
                               mac(j) + " dev eth0 nud permanent")) {
                return;
            }
        }
    }
}

// Puts a filter between the host and br0. A frame from the host passes h, the bridge bd, the tap
// ta, the hub, the filter and the tap tb, each with the host's number, then br0; replies take the
// same way back.
bool Lab::delay(int host, const Link& link) {
    const std::string n = std::to_string(host);
    const std::string sw = "ip -n " + switchNs_ + " ";
    const std::string hub = folder_ + "/hub" + n;
    if (!run(sw + "tuntap add dev ta" + n + " mode tap") ||
        !run(sw + "tuntap add dev tb" + n + " mode tap") ||
        !run(sw + "link add bd" + n + " type bridge") || !run(sw + "link set bd" + n + " up") ||
        !run(sw + "link set ta" + n + " master bd" + n + " up") ||
        !run(sw + "link set tb" + n + " master br0 up") ||
        !run(sw + "link set h" + n + " master bd" + n + " up")) {
        return false;
    }
    char filter[160];
    // A delay of 20 and a jitter of 5 give "-d 20+5", and a loss of 0.5 adds " -l 0.5".
    std::snprintf(filter, sizeof filter, "-d %g+%g", link.delayMs, link.jitterMs);
    std::string options = filter;
    if (link.lossPercent > 0) {
        std::snprintf(filter, sizeof filter, " -l %g", link.lossPercent);
        options += filter;
    }
    // The hub and the filter both detach, so run returns while they keep working. They live in the
    // switch namespace, where removeNamespace later finds and kills them.
    const std::string inSwitch = "ip netns exec " + switchNs_ + " ";
    // The filter reads its commands from standard input and stops at its end: a pipe that
    // never ends keeps it running.
    if (!run(inSwitch + "vde_switch --daemon --hub --tap ta" + n + " --sock " + hub +
             " </dev/null >" + hub + ".log 2>&1") ||
        !run(inSwitch + "setsid -f sh -c 'sleep infinity | wirefilter -v " + hub + ":tap://tb" + n +
             " " + options + "' </dev/null >" + folder_ + "/filter" + n + ".log 2>&1")) {
        return false;
    }
    // Both taps have carrier once their programs hold them.
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    std::string out;
    while (Clock::now() < deadline) {
        // Both listings land in one text, so two LOWER_UP flags mean that both taps are up.
        support::runShell(sw + "link show ta" + n + "; " + sw + "link show tb" + n, out);
        std::size_t carriers = 0;
        for (std::size_t at = out.find("LOWER_UP"); at != std::string::npos;
             at = out.find("LOWER_UP", at + 1)) {
            ++carriers;
        }
        if (carriers == 2) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    error_ = "the delayed link of host " + n + " did not come up: " + out;
    return false;
}

// Drops a share of the packets in both directions of one host's traffic. Rules are added and never
// replaced, so a second call for the same host adds to its loss.
bool Lab::addLoss(int host, double percent) {
    // In ten-thousandths; each rule draws on its own, so losses on two links add up.
    const std::string share = std::to_string(static_cast<int>(percent * 100 + 0.5));
    // Entry 0 is the switch, so host numbers run one behind the index.
    for (std::size_t i = 1; i < namespaces_.size(); ++i) {
        const int at = static_cast<int>(i) - 1;
        const std::string nft = "ip netns exec " + netns(at) + " nft ";
        // insert reports true only the first time for a host, so its table and chain are made once
        // and later calls just add rules.
        if (inputChains_.insert(at).second &&
            (!run(nft + "add table inet netlab") ||
             !run(nft + "add chain inet netlab input '{ type filter hook input priority 0; }'"))) {
            return false;
        }
        // What arrives over the host's own link, and what left the host for this one.
        const std::string from = at == host ? std::string() : "ip saddr " + address(host) + " ";
        // The draw runs from 0 to 9999, so 1.5 percent becomes "< 150". The quotes keep the shell
        // from taking the sign as a redirection.
        if (!run(nft + "add rule inet netlab input " + from + "numgen random mod 10000 '<' " +
                 share + " drop")) {
            return false;
        }
    }
    return true;
}

// Runs one command and keeps its text and output in error_ if it fails. Callers chain these calls
// with ||, so nothing after a failed step runs and error_ names that step.
bool Lab::run(const std::string& command) {
    std::string out;
    if (support::runShell(command, out) == 0) {
        return true;
    }
    error_ = command + ": " + out;
    return false;
}

Lab::~Lab() {
    tearDown();
}

void Lab::tearDown() {
    // Hosts first: the switch namespace holds the other ends of their links.
    for (auto it = namespaces_.rbegin(); it != namespaces_.rend(); ++it) {
        removeNamespace(*it);
    }
    // Leaves nothing for a second call to remove.
    namespaces_.clear();
    std::error_code ignored;
    // Comes after the namespaces, whose processes write their logs in this folder.
    std::filesystem::remove_all(folder_, ignored);
}

std::string Lab::netns(int host) const {
    return prefix_ + "-h" + std::to_string(host);
}

std::string Lab::address(int host) const {
    // Host 0 ends in 1, because 0 names the network itself in a /24.
    return "198.18.0." + std::to_string(host + 1);
}

int Lab::socketIn(int host) const {
    // A socket stays in the namespace it was created in, so it remains usable after the thread has
    // gone back. The entry needs a name to last until the socket exists.
    NetnsEntry in(netns(host));
    return in.entered() ? ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0) : -1;
}

// Retries until the other side listens and hands the caller a connected descriptor to close. It
// gives -1 when time runs out or no socket can be made.
int Lab::connect(int from, int to, int port, int timeoutMs) const {
    const sockaddr_in target = support::sockaddrOf(address(to), static_cast<std::uint16_t>(port));
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Clock::now() < deadline) {
        // Each attempt takes a new socket, since one whose connect failed cannot be relied on for
        // another.
        const int fd = socketIn(from);
        if (fd < 0) {
            return -1;
        }
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&target), sizeof target) == 0) {
            return fd;
        }
        ::close(fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return -1;
}

// Times single bytes sent to an echo thread and back over one connection. Both ends belong to this
// process but sit in different namespaces, so the bytes cross the lab's links.
RoundTrip Lab::roundTrip(int from, int to, int samples) const {
    constexpr int kEchoPort = 7007;
    // The first exchanges are made but not timed, so the connection's start does not colour the
    // figures.
    constexpr int kWarmUp = 5;
    RoundTrip result;
    const int listener = socketIn(to);
    const int one = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    const sockaddr_in here = support::sockaddrOf(address(to), kEchoPort);
    if (listener < 0 ||
        ::bind(listener, reinterpret_cast<const sockaddr*>(&here), sizeof here) != 0 ||
        ::listen(listener, 1) != 0) {
        if (listener >= 0) {
            ::close(listener);
        }
        return result;
    }
    std::thread echo([listener] {
        const int fd = ::accept(listener, nullptr, nullptr);
        if (fd < 0) {
            return;
        }
        support::setNoDelay(fd);
        char byte = 0;
        // The condition does the work: each byte received is sent back, until the other end closes
        // or an error occurs.
        while (::recv(fd, &byte, 1, 0) == 1 && ::send(fd, &byte, 1, MSG_NOSIGNAL) == 1) {
        }
        ::close(fd);
    });
    const int fd = connect(from, to, kEchoPort, 10000);
    std::vector<double> times;
    if (fd >= 0) {
        support::setNoDelay(fd);
        for (int i = 0; i < kWarmUp + samples; ++i) {
            char byte = 'e';
            const auto start = Clock::now();
            // A failure ends the run but keeps the samples taken so far.
            if (::send(fd, &byte, 1, MSG_NOSIGNAL) != 1 || ::recv(fd, &byte, 1, 0) != 1) {
                break;
            }
            if (i >= kWarmUp) {
                times.push_back(ms(Clock::now() - start));
            }
        }
        ::close(fd);
    } else {
        ::shutdown(listener, SHUT_RDWR);
    }
    // The thread ends because closing the connection makes its recv return 0 or, if none was made,
    // because the shutdown wakes accept. The listener is closed only afterwards, as the thread may
    // still be using it.
    echo.join();
    ::close(listener);
    if (!times.empty()) {
        std::sort(times.begin(), times.end());
        // For an even number this is the upper of the two middle values: of four samples, the
        // third smallest.
        result.medianMs = times[times.size() / 2];
        result.minMs = times.front();
        result.maxMs = times.back();
    }
    return result;
}

} // namespace netlab
