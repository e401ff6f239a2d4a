// The head of one HTTP/1.x request, read from whatever bytes have come, and the response sent
// back: the status listener's protocol, free of sockets. It answers one request per connection
// and closes, so a body is never read and headers other than the request line are only checked
// for form.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace server {

struct HttpRequest {
    enum class State { incomplete, complete, bad, tooLarge };
    State state = State::incomplete;
    std::string method;
    std::string path; // the target without its query
};

// A head longer than this is answered 413 without waiting for its end.
inline constexpr std::size_t kMaxHttpHead = 8192;

// received: every byte of the connection so far.
HttpRequest readHttpRequest(std::string_view received);

// A whole response with Connection: close; head: without the body (its length still told).
std::string httpResponse(int status, const std::string& contentType, const std::string& body,
                         bool head = false);

} // namespace server
