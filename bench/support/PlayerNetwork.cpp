#include "support/PlayerNetwork.h"

#include "LoopbackSockets.h"
#include "ShellCommand.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace bench {

namespace {

constexpr const char* kPrefix = "lobbybench-";
constexpr const char* kServerSide = "198.19.255.1";
constexpr const char* kPlayerSide = "198.19.255.2";
constexpr const char* kPlayerRange = "198.19.0.0/17";

// Namespaces a benchmark that died left behind, named after its pid.
void clearStale() {
    std::string out;
    support::runShell("ip netns list", out);
    std::istringstream lines(out);
    for (std::string name; lines >> name;) {
        if (name.rfind(kPrefix, 0) != 0) {
            continue;
        }
        const int pid = std::atoi(name.c_str() + std::string(kPrefix).size());
        if (pid > 0 && ::kill(pid, 0) != 0) {
            // The pair (and its route) goes at once; a namespace's own end only once the
            // kernel has cleaned it up, which a new pair's route may not wait for.
            std::string ignored;
            support::runShell("ip link del lbv" + std::to_string(pid), ignored);
            support::runShell("ip netns del " + name, ignored);
        }
    }
}

} // namespace

PlayerNetwork::PlayerNetwork() {
    if (::geteuid() != 0) {
        why_ = "network namespaces need root";
        return;
    }
    clearStale();
    const std::string pid = std::to_string(::getpid());
    name_ = kPrefix + pid;
    const std::string veth = "lbv" + pid;
    const std::string in = "ip -n " + name_ + " ";
    if (!run("ip netns add " + name_)) {
        name_.clear();
        return;
    }
    // The players' side of the pair takes every address of their range as local, so that each
    // player binds one of its own; this side routes the range back over the pair.
    const bool made =
        run("ip link add " + veth + " type veth peer name eth0 netns " + name_) &&
        run("ip addr add " + std::string(kServerSide) + "/30 dev " + veth) &&
        run("ip link set " + veth + " up") && run(in + "link set lo up") &&
        run(in + "addr add " + kPlayerSide + "/30 dev eth0") && run(in + "link set eth0 up") &&
        run(in + "route add local " + kPlayerRange + " dev lo") &&
        run("ip route add " + std::string(kPlayerRange) + " via " + kPlayerSide + " dev " + veth);
    if (made) {
        namespace_ = support::Fd(::open(("/run/netns/" + name_).c_str(), O_RDONLY | O_CLOEXEC));
        if (!namespace_.valid()) {
            why_ = "cannot open the players' namespace";
        }
    }
}

PlayerNetwork::~PlayerNetwork() {
    if (!name_.empty()) {
        std::string ignored;
        support::runShell("ip netns del " + name_, ignored);
    }
}

bool PlayerNetwork::run(const std::string& command) {
    std::string out;
    if (support::runShell(command, out) == 0) {
        return true;
    }
    if (why_.empty()) {
        why_ = command + ": " + out;
    }
    return false;
}

std::string PlayerNetwork::serverAddress() const {
    return up() ? kServerSide : "127.0.0.1";
}

std::string PlayerNetwork::playerAddress(std::size_t host) const {
    // 198.19.0.2 ... 198.19.0.251, 198.19.1.2 ...: never an address ending in 0 or 255.
    const std::size_t third = host / 250;
    const std::size_t fourth = 2 + host % 250;
    if (!up()) {
        return "127." + std::to_string(10 + third / 250) + "." + std::to_string(third % 250) + "." +
               std::to_string(fourth);
    }
    return "198.19." + std::to_string(third) + "." + std::to_string(fourth);
}

PlayerNetwork::Inside::Inside(const PlayerNetwork& network) {
    if (!network.up()) {
        return;
    }
    home_ = support::Fd(::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC));
    entered_ = home_.valid() && ::setns(network.namespace_.get(), CLONE_NEWNET) == 0;
}

PlayerNetwork::Inside::~Inside() {
    if (entered_) {
        ::setns(home_.get(), CLONE_NEWNET);
    }
}

} // namespace bench
