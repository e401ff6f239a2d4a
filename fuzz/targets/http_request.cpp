// The status listener's reading of a request head. Input: the bytes a client sends. Once a
// prefix of them is decided (whole, junk or too large), the whole input is decided too, and a
// head read whole stays the same head however much follows; a whole head has a method of token
// characters and a path that begins with "/" and holds no space or control byte; nothing is
// waited for past the size limit.

#include "FuzzCheck.h"
#include "logic/ops/HttpRequest.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

using server::HttpRequest;
using State = HttpRequest::State;

void checkHead(const HttpRequest& r) {
    FUZZ_CHECK(!r.method.empty());
    for (const char c : r.method) {
        FUZZ_CHECK(static_cast<unsigned char>(c) > 0x20 && static_cast<unsigned char>(c) < 0x7F);
    }
    FUZZ_CHECK(!r.path.empty() && r.path.front() == '/');
    for (const char c : r.path) {
        FUZZ_CHECK(static_cast<unsigned char>(c) > 0x20 && c != 0x7F && c != '?');
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view all(reinterpret_cast<const char*>(data), size);
    const HttpRequest whole = server::readHttpRequest(all);
    if (whole.state == State::complete) {
        checkHead(whole);
    }
    if (size >= server::kMaxHttpHead + 2) {
        FUZZ_CHECK(whole.state != State::incomplete);
    }
    for (const std::size_t cut : {size / 3, size / 2, size - size / 8}) {
        const HttpRequest part = server::readHttpRequest(all.substr(0, cut));
        if (part.state == State::incomplete) {
            continue;
        }
        FUZZ_CHECK(whole.state != State::incomplete);
        if (part.state == State::complete) {
            FUZZ_CHECK(whole.state == State::complete);
            FUZZ_CHECK(whole.method == part.method && whole.path == part.path);
        }
    }
    return 0;
}
