/*
 * Picks the list's entries from the options and has the message catalogue join them within its
 * size limit.
 */
#include "shell/federation/ServerList.h"

#include "MessageCatalogue.h"

namespace server {

std::vector<std::string> fixedServerEntries(const ServerOptions& o) {
    // A master without entries gives an empty list instead of naming itself.
    if (!o.servers.empty() || o.role == ServerOptions::Role::master) {
        return o.servers;
    }
    const std::string host = !o.publicHost.empty() ? o.publicHost : o.address;
    return {messages::serverListEntry(o.name, host)};
}

std::string serverListMessage(const ServerOptions& o) {
    return messages::serverList(fixedServerEntries(o), messages::kMaxServerMessage);
}

} // namespace server
