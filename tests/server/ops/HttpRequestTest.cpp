// Reading a request head from whatever has come: complete, still coming, junk or too large.
#include "logic/ops/HttpRequest.h"

#include <gtest/gtest.h>

namespace servertest {
namespace {

using server::HttpRequest;
using State = HttpRequest::State;

// The tests feed readHttpRequest byte strings as they might stand after some reads, and check
// httpResponse's output as text. In the table, each row pairs the bytes so far with the state
// expected; method and path are filled in only for a complete head and stay empty otherwise. Line
// ends may be CRLF or bare LF, the query is cut from the path, and bytes after the empty line do
// not matter.
TEST(HttpRequest, TheHeadIsReadOnceWholeAndJunkIsKnownAsSoonAsItShows) {
    struct Case {
        std::string bytes;
        State state;
        std::string method;
        std::string path;
    };
    // The row at the exact limit adds up like this: the request line with its CRLF is 16 bytes,
    // "X: " is 3, the filler is the limit less 21 and its CRLF is 2, which makes the limit itself.
    // The final CRLF then lies past it and must not turn the head into tooLarge.
    const Case cases[] = {
        {"GET /metrics HTTP/1.1\r\nHost: a\r\nAccept: */*\r\n\r\n", State::complete, "GET",
         "/metrics"},
        {"HEAD /?refresh=1 HTTP/1.0\n\n", State::complete, "HEAD", "/"},
        {"POST /healthz HTTP/1.1\r\n\r\nbody", State::complete, "POST", "/healthz"},
        {"GET /metrics HTTP/1.1\r\nHost: a\r\n", State::incomplete, "", ""},
        {"GET /met", State::incomplete, "", ""},
        {"", State::incomplete, "", ""},
        {"GARBAGE\r\n\r\n", State::bad, "", ""},
        {"GET / HTTP/2.0\r\n\r\n", State::bad, "", ""},
        {"GET  / HTTP/1.1\r\n\r\n", State::bad, "", ""},
        {"GET metrics HTTP/1.1\r\n\r\n", State::bad, "", ""},
        {"GET / HTTP/1.1\r\nno colon here\r\n\r\n", State::bad, "", ""},
        {"GET / HTTP/1.1\r\n: empty name\r\n\r\n", State::bad, "", ""},
        {std::string("GET /\x01 HTTP/1.1\r\n\r\n"), State::bad, "", ""},
        // A TLS hello or binary junk: no need to wait for a line end.
        {std::string("\x16\x03\x01\x02\x00", 5), State::bad, "", ""},
        {"GET /" + std::string(server::kMaxHttpHead, 'a'), State::tooLarge, "", ""},
        // A head of the limit exactly, its empty line beyond it, is whole.
        {"GET / HTTP/1.1\r\nX: " + std::string(server::kMaxHttpHead - 21, 'c') + "\r\n\r\n",
         State::complete, "GET", "/"},
        {"GET / HTTP/1.1\r\nX: " + std::string(server::kMaxHttpHead, 'b') + "\r\n\r\n",
         State::tooLarge, "", ""},
    };
    for (const Case& c : cases) {
        // Cut to 40 bytes so that a failing oversized row does not print its whole filler.
        SCOPED_TRACE(c.bytes.substr(0, 40));
        const HttpRequest r = server::readHttpRequest(c.bytes);
        EXPECT_EQ(r.state, c.state);
        EXPECT_EQ(r.method, c.method);
        EXPECT_EQ(r.path, c.path);
    }
}

TEST(HttpRequest, AResponseTellsItsLengthAndClosesAndAHeadLeavesTheBodyOut) {
    const std::string get = server::httpResponse(200, "text/plain", "ok\n");
    EXPECT_EQ(get, "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 3\r\n"
                   "Cache-Control: no-store\r\nConnection: close\r\n\r\nok\n");
    // The last argument asks for the head alone. Content-Length still gives the 9 bytes of
    // "draining\n", though the text ends right after the empty line.
    const std::string head = server::httpResponse(503, "text/plain", "draining\n", true);
    EXPECT_EQ(head.substr(0, 33), "HTTP/1.1 503 Service Unavailable\r");
    EXPECT_NE(head.find("Content-Length: 9\r\n"), std::string::npos);
    EXPECT_EQ(head.substr(head.size() - 4), "\r\n\r\n");
    EXPECT_NE(server::httpResponse(405, "text/plain", "").find("Allow: GET, HEAD\r\n"),
              std::string::npos);
}

} // namespace
} // namespace servertest
