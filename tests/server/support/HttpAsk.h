// One HTTP exchange over loopback, as a scraper or a browser would make it: the request's
// bytes as given, the reply read until the server closes.
#pragma once

#include <cstdint>
#include <string>

namespace servertest {

struct HttpReply {
    int status = 0; // 0: no status line came
    std::string head;
    std::string body;
};

HttpReply httpAsk(std::uint16_t port, const std::string& request, int timeoutMs = 3000);
HttpReply httpGet(std::uint16_t port, const std::string& path);

} // namespace servertest
