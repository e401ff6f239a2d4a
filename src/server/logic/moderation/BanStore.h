// Bans of accounts and addresses, kept apart from the accounts so that any account store can
// sit beside them. A ban of an account holds its folded name, one of an address its canonical
// text; a ban without an end lasts until lifted. A store may be called from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace server {

struct Ban {
    enum class Kind { account, address };
    Kind kind = Kind::account;
    std::string key;
    // Seconds since the epoch; empty: until lifted.
    std::optional<std::int64_t> until;
};

class BanStore {
public:
    virtual ~BanStore() = default;
    // Every ban still in force at now (seconds since the epoch). Throws StoreError.
    virtual std::vector<Ban> bans(std::int64_t now) = 0;
    // Adds the ban or replaces the one of the same kind and key. Throws StoreError.
    virtual void put(const Ban& ban) = 0;
    // False when there was no such ban. Throws StoreError.
    virtual bool remove(Ban::Kind kind, const std::string& key) = 0;
};

} // namespace server
