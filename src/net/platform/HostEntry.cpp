/*
 * Turns a host name into an answer of IPv4 addresses, then packs such an answer into one flat
 * block of memory. The machine's own name is answered from its interfaces, other names go through
 * the resolver. The packed entry points only into its own block, so it must stay at that address
 * while in use.
 */
#include "HostEntry.h"

#include "OwnAddresses.h"
#include "WinsockErrors.h"

#include <cstring>
#include <memory>
#include <netdb.h>

namespace ws::detail {

HostAnswer ResolveName(const std::string& name) {
    HostAnswer answer;
    if (IsOwnName(name)) {
        answer.name = name;
        answer.addresses = OwnAddresses();
        return answer;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // Asking for one socket type keeps the resolver from listing each address once per type.
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_CANONNAME;
    addrinfo* list = nullptr;
    int rc = ::getaddrinfo(name.c_str(), nullptr, &hints, &list);
    if (rc != 0) {
        answer.error = AddrInfoToWinsock(rc);
        return answer;
    }
    // Frees the list on every later exit, including a throw from push_back.
    std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> guard(list, ::freeaddrinfo);
    answer.name = list->ai_canonname != nullptr ? list->ai_canonname : name;
    for (addrinfo* a = list; a != nullptr; a = a->ai_next) {
        if (a->ai_family != AF_INET || a->ai_addr == nullptr) {
            continue;
        }
        std::uint32_t addr = reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr.s_addr;
        // Duplicates are dropped and the first occurrence kept, so the resolver's order survives.
        bool seen = false;
        for (std::uint32_t known : answer.addresses) {
            seen = seen || known == addr;
        }
        if (!seen) {
            answer.addresses.push_back(addr);
        }
    }
    if (answer.addresses.empty()) {
        answer.error = WSANO_DATA;
    }
    return answer;
}

int WriteHostEntry(const HostAnswer& answer, char* area, int areaLen) {
    auto align = [](std::size_t n) { return (n + alignof(char*) - 1) & ~(alignof(char*) - 1); };
    const std::size_t size = static_cast<std::size_t>(areaLen);
    const std::size_t headLen = align(sizeof(HOSTENT));
    const std::size_t aliasLen = sizeof(char*);
    const std::size_t nameLen = answer.name.size() + 1;
    // head, aliases {null}, address pointers {..., null}, addresses, name
    std::size_t count = answer.addresses.size();
    // Each address costs a pointer plus 4 bytes. With 8-byte pointers, two addresses and the name
    // "pc" need headLen + 8 + 24 + 8 + 3 bytes.
    auto needed = [&](std::size_t c) {
        return headLen + aliasLen + (c + 1) * sizeof(char*) + c * 4 + nameLen;
    };
    while (count > 0 && needed(count) > size) {
        --count;
    }
    if (count == 0) {
        return 0;
    }
    // Only offsets are rounded, so area itself must be aligned for HOSTENT. The pointer tables
    // come before the raw addresses and the text, which then need no padding.
    char* base = area;
    auto* entry = new (base) HOSTENT{};
    char** aliases = new (base + headLen) char* {nullptr};
    char** list = reinterpret_cast<char**>(base + headLen + aliasLen);
    char* addrs = base + headLen + aliasLen + (count + 1) * sizeof(char*);
    char* nameText = addrs + count * 4;
    for (std::size_t i = 0; i < count; ++i) {
        std::memcpy(addrs + i * 4, &answer.addresses[i], 4);
        new (list + i) char*(addrs + i * 4);
    }
    new (list + count) char*(nullptr);
    std::memcpy(nameText, answer.name.c_str(), nameLen);
    entry->h_name = nameText;
    entry->h_aliases = aliases;
    entry->h_addrtype = AF_INET;
    entry->h_length = 4;
    entry->h_addr_list = list;
    return static_cast<int>(needed(count));
}

} // namespace ws::detail
