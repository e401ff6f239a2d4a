/*
 * Reads a request head from the bytes received so far and builds the reply text. readHttpRequest
 * keeps nothing between calls, so it needs the whole input from its first byte each time; it looks
 * for the end of the head, then checks the request line and each header. Method and path are
 * filled in only when the state is complete.
 */
#include "logic/ops/HttpRequest.h"

namespace server {

namespace {

bool tokenChar(unsigned char c) {
    // RFC 9110's tchar.
    static constexpr std::string_view extra = "!#$%&'*+-.^_`|~";
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           extra.find(static_cast<char>(c)) != std::string_view::npos;
}

bool visible(std::string_view s) {
    for (const char c : s) {
        // Without the cast, bytes from 0x80 up would be negative where char is signed and would be
        // taken for control characters.
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u == 0x7F) {
            return false;
        }
    }
    return true;
}

// One line without its line end (CRLF, or a bare LF as lenient readers take it).
std::string_view trimmed(std::string_view line) {
    if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    return line;
}

const char* reason(int status) {
    switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 413: return "Content Too Large";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Error";
    }
}

} // namespace

HttpRequest readHttpRequest(std::string_view received) {
    HttpRequest r;
    // The head ends at the first empty line.
    std::size_t end = std::string_view::npos;
    // end is where the empty line starts, so head keeps the line feed before it: with GET /
    // HTTP/1.1 and CRLF ends, that feed is at 15 and end is 16.
    for (std::size_t at = received.find('\n'); at != std::string_view::npos;
         at = received.find('\n', at + 1)) {
        const std::size_t next = at + 1;
        if (received.substr(next, 1) == "\n" || received.substr(next, 2) == "\r\n") {
            end = next;
            break;
        }
    }
    // A head of 8192 bytes and its closing CRLF make 8194, so with that many bytes and no end
    // found, the limit is already passed. An end found past the limit also implies at least 8194
    // bytes, hence tooLarge.
    if (end == std::string_view::npos || end > kMaxHttpHead) {
        // Past the limit and its line end without the head's end, it cannot end in time.
        r.state = received.size() >= kMaxHttpHead + 2 ? HttpRequest::State::tooLarge
                                                      : HttpRequest::State::incomplete;
        // A request line that is junk already need not be waited for.
        const std::size_t lineEnd = received.find('\n');
        const std::string_view first = received.substr(0, lineEnd);
        for (const char c : first.substr(0, first.find(' '))) {
            if (!tokenChar(static_cast<unsigned char>(c))) {
                r.state = HttpRequest::State::bad;
                break;
            }
        }
        return r;
    }
    // Each early return below leaves this state, so complete is set only after the last check.
    r.state = HttpRequest::State::bad;
    const std::string_view head = received.substr(0, end);
    std::size_t lineStart = 0;
    const std::size_t firstEnd = head.find('\n');
    const std::string_view line = trimmed(head.substr(0, firstEnd));
    const std::size_t sp1 = line.find(' ');
    const std::size_t sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
    // Exactly two spaces are allowed. GET /a?b HTTP/1.1 has them at 3 and 8, giving the target
    // /a?b and later the path /a.
    if (sp2 == std::string_view::npos || line.find(' ', sp2 + 1) != std::string_view::npos) {
        return r;
    }
    const std::string_view method = line.substr(0, sp1);
    const std::string_view target = line.substr(sp1 + 1, sp2 - sp1 - 1);
    const std::string_view version = line.substr(sp2 + 1);
    if (method.empty() || target.empty() || target.front() != '/' || !visible(target) ||
        (version != "HTTP/1.1" && version != "HTTP/1.0")) {
        return r;
    }
    for (const char c : method) {
        if (!tokenChar(static_cast<unsigned char>(c))) {
            return r;
        }
    }
    // Each header is a name, a colon and a value.
    for (lineStart = firstEnd + 1; lineStart < head.size();) {
        std::size_t lineEnd = head.find('\n', lineStart);
        if (lineEnd == std::string_view::npos) {
            lineEnd = head.size();
        }
        const std::string_view header = trimmed(head.substr(lineStart, lineEnd - lineStart));
        const std::size_t colon = header.find(':');
        if (colon == 0 || colon == std::string_view::npos) {
            return r;
        }
        // A space is no token character, so a blank before the colon or a header continued on an
        // indented line is refused.
        for (const char c : header.substr(0, colon)) {
            if (!tokenChar(static_cast<unsigned char>(c))) {
                return r;
            }
        }
        lineStart = lineEnd + 1;
    }
    r.state = HttpRequest::State::complete;
    r.method = std::string(method);
    r.path = std::string(target.substr(0, target.find('?')));
    return r;
}

std::string httpResponse(int status, const std::string& contentType, const std::string& body,
                         bool head) {
    std::string out = "HTTP/1.1 " + std::to_string(status) + " " + reason(status) + "\r\n";
    out += "Content-Type: " + contentType + "\r\n";
    // Counts the body even when head leaves it out, as a HEAD reply tells the length a GET would
    // have.
    out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    out += "Cache-Control: no-store\r\n";
    if (status == 405) {
        out += "Allow: GET, HEAD\r\n";
    }
    out += "Connection: close\r\n\r\n";
    if (!head) {
        out += body;
    }
    return out;
}

} // namespace server
