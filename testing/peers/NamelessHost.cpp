/*
 * Moves the calling thread into a new UTS namespace, names the host after the process id and
 * checks that the name gets no IPv4 address. The old namespace is opened first, because the
 * destructor returns through that descriptor and must run on the same thread.
 */
#include "NamelessHost.h"

#include <fcntl.h>
#include <netdb.h>
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace support {

NamelessHost::NamelessHost()
    : home_(::open("/proc/thread-self/ns/uts", O_RDONLY | O_CLOEXEC)),
      name_("quorbel-nowhere-" + std::to_string(::getpid())) {
    if (home_ < 0 || ::unshare(CLONE_NEWUTS) != 0) {
        why_ = std::string("no host name of its own here: ") + std::strerror(errno);
        return;
    }
    moved_ = true;
    if (::sethostname(name_.c_str(), name_.size()) != 0) {
        why_ = std::string("cannot name the host: ") + std::strerror(errno);
        return;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    // A failed lookup is the wanted outcome and leaves why_ empty.
    if (::getaddrinfo(name_.c_str(), nullptr, &hints, &found) == 0) {
        ::freeaddrinfo(found);
        why_ = "the system resolves " + name_ + " after all";
    }
}

NamelessHost::~NamelessHost() {
    if (moved_) {
        ::setns(home_, CLONE_NEWUTS);
    }
    if (home_ >= 0) {
        ::close(home_);
    }
}

} // namespace support
