// Hosts in network namespaces of their own, joined over a bridge in one more namespace, with the
// addresses 198.18.0.1 and up (a range reserved for network testing, used only in there). A host
// may get a delayed link, with jitter and loss: its veth sits on a bridge of its own with a tap
// of a hub, and a wire filter carries the traffic from that hub to a second tap on the common
// bridge, delaying both directions. Loss can also be switched on later, at a chosen moment. Names
// carry the pid, so that a later run clears what a dead one left; the destructor tears everything
// down.
#pragma once

#include <set>
#include <string>
#include <vector>

namespace netlab {

// What a host's link adds to each direction; a zero link is a plain bridge port.
struct Link {
    double delayMs = 0;
    double jitterMs = 0;
    double lossPercent = 0;
};

struct RoundTrip {
    double medianMs = 0;
    double minMs = 0;
    double maxMs = 0;
};

class Lab {
public:
    // Empty when namespaces and delayed links can be made here, otherwise why not.
    static std::string unavailable();

    // One host per link, host i at 198.18.0.(i + 1).
    explicit Lab(const std::vector<Link>& hosts);
    ~Lab();
    Lab(const Lab&) = delete;
    Lab& operator=(const Lab&) = delete;

    bool up() const { return error_.empty(); }
    // The first step that failed, with what it printed.
    const std::string& error() const { return error_; }

    std::string netns(int host) const;
    std::string address(int host) const;
    // A folder of this lab's own for logs and databases, removed at teardown.
    const std::string& folder() const { return folder_; }

    // A socket made inside the host's namespace (it stays there), or -1.
    int socketIn(int host) const;
    // A TCP connection from one host to a port of another, retried until the deadline, or -1.
    int connect(int from, int to, int port, int timeoutMs) const;
    // One-byte TCP echoes from one host to another, after a few to warm up.
    RoundTrip roundTrip(int from, int to, int samples = 30) const;
    // From now on each direction of the host's link loses this share of its packets, on top of
    // what its Link says: dropped where they arrive (nftables), so that the sender's TCP sees a
    // loss on the way and repairs it as on a real link.
    bool addLoss(int host, double percent);

private:
    bool run(const std::string& command);
    bool delay(int host, const Link& link);
    void tearDown();

    std::string prefix_;
    std::string switchNs_;
    std::string folder_;
    std::vector<std::string> namespaces_;
    std::set<int> inputChains_; // hosts whose loss rules have their chain
    std::string error_;
};

// Removes namespaces and folders that a lab of a process no longer running left behind.
void clearStale();

} // namespace netlab
