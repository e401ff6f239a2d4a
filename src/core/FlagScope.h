// Sets a flag for the length of a scope, back to its old value after (also when the scope is
// left by an exception): marks a box or an event pass as open while a nested loop runs.
#pragma once

#include <utility>

namespace core {

class FlagScope {
public:
    explicit FlagScope(bool& flag) : flag_(flag), outer_(std::exchange(flag, true)) {}
    ~FlagScope() { flag_ = outer_; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

private:
    bool& flag_;
    bool outer_;
};

} // namespace core
