#include "shell/federation/ServerList.h"

#include "MessageCatalogue.h"

namespace server {

std::vector<std::string> fixedServerEntries(const ServerOptions& o) {
    if (!o.servers.empty() || o.role == ServerOptions::Role::master) {
        return o.servers;
    }
    const std::string host = o.address == "0.0.0.0" ? "127.0.0.1" : o.address;
    return {messages::serverListEntry(o.name, host)};
}

std::string serverListMessage(const ServerOptions& o) {
    return messages::serverList(fixedServerEntries(o), messages::kMaxServerMessage);
}

} // namespace server
