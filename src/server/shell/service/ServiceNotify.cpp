/*
 * Each call looks up the target, opens a datagram socket, sends once and closes it again. No state
 * is kept between calls, and a failure at any step is dropped without a word to the caller.
 */
#include "shell/service/ServiceNotify.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace server {

void notifyService(const std::string& state) {
    const char* target = std::getenv("NOTIFY_SOCKET");
    if (target == nullptr) {
        return;
    }
    const std::size_t length = std::strlen(target);
    sockaddr_un to{};
    // A lone "/" or "@" names nothing and is refused.
    if ((target[0] != '/' && target[0] != '@') || length < 2 || length > sizeof to.sun_path) {
        return;
    }
    to.sun_family = AF_UNIX;
    std::memcpy(to.sun_path, target, length);
    // On Linux a leading zero byte marks an abstract name.
    if (target[0] == '@') {
        to.sun_path[0] = '\0';
    }
    // An abstract name counts its bytes exactly; a path may end at its terminating zero.
    const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + length);
    const int s = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0) {
        return;
    }
    ::sendto(s, state.data(), state.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to),
             size);
    ::close(s);
}

} // namespace server
