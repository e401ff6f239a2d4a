// The replies of client states 1 to 3: the version check, the server list, account creation
// and login.
#pragma once

#include "Lobby.h"

#include <string>

namespace protocol {

inline constexpr const char* kAccountFailedText = "Failed to create an account";
inline constexpr const char* kLoginFailedText = "Invalid Username/password\r\nor account in use";

std::string versionMismatchText(const core::Constants& constants);
std::string accountCreatedText(const std::string& userName);

// State 1: "ok" exactly, or a refusal.
void versionReply(core::Lobby& lobby, const std::string& message);
// State 2: the whole message is the server list.
void serverList(core::Lobby& lobby, const std::string& message);
// State 3: field 1 of a "create" or a "login" message.
void accountReply(core::Lobby& lobby, const std::string& result);
void loginReply(core::Lobby& lobby, const std::string& result);

} // namespace protocol
