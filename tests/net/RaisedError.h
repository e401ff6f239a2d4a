// Checking the SocketError a call raises.
#pragma once

#include "SocketError.h"

#include <gtest/gtest.h>
#include <string>

namespace nettest {

// The SocketError that f raises; the test fails when it raises none.
template <class F> net::SocketError raisedBy(F&& f) {
    try {
        f();
    } catch (const net::SocketError& e) {
        return e;
    }
    ADD_FAILURE() << "no SocketError raised";
    return net::SocketError(0, "", "");
}

template <class F>
void expectError(F&& call, std::int32_t number, const std::string& description,
                 const std::string& source) {
    const net::SocketError e = raisedBy(call);
    EXPECT_EQ(e.number(), number);
    EXPECT_EQ(e.description(), description);
    EXPECT_EQ(e.source(), source);
}

} // namespace nettest
