// The error the socket layer raises to its callers: number, description and source.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace net {

// Carries a failure out of the socket layer as an exception, which callers can catch as
// std::runtime_error or take apart through the accessors. The base class is initialised before the
// members and builds what() as source, colon, description, so both strings are still intact there
// and may be moved from afterwards. The number can be one of the constants below or, when
// raiseWinsock throws, a Winsock code.
class SocketError : public std::runtime_error {
public:
    SocketError(std::int32_t number, std::string description, std::string source)
        : std::runtime_error(source + ": " + description), number_(number),
          description_(std::move(description)), source_(std::move(source)) {}

    std::int32_t number() const { return number_; }
    const std::string& description() const { return description_; }
    const std::string& source() const { return source_; }

private:
    std::int32_t number_;
    std::string description_;
    std::string source_;
};

// The socket layer's own error numbers and texts.
namespace errors {
inline constexpr std::int32_t kWrongState = 40006;
inline constexpr std::int32_t kBadArgument = 40014;
inline constexpr std::int32_t kUnsupportedKind = 40018;
inline constexpr std::int32_t kInvalidOperation = 40020;
// Also the failure status of createWinsockMessageWindow, where 0 means success, so it must stay
// nonzero.
inline constexpr std::int32_t kOutOfMemory = 7;

inline constexpr const char* kWrongStateText =
    "Wrong protocol or connection state for the requested transaction or request";
inline constexpr const char* kBadArgumentText =
    "The argument passed to a function was not in the correct format or in the specified range.";
inline constexpr const char* kInvalidArgumentText = "Invalid argument";
inline constexpr const char* kUnsupportedKindText = "Unsupported variant type.";
inline constexpr const char* kInvalidOperationText = "Invalid operation at current state";
inline constexpr const char* kOutOfMemoryText = "Out of memory";
} // namespace errors

} // namespace net
