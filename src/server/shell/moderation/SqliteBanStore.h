// Bans in a table of the accounts database, on a connection of their own.
#pragma once

#include "logic/moderation/BanStore.h"

#include <string>

struct sqlite3;

namespace server {

class SqliteBanStore : public BanStore {
public:
    // Opens the database (made here when the accounts are elsewhere) and its bans table.
    // Throws StoreError.
    explicit SqliteBanStore(const std::string& path);
    ~SqliteBanStore() override;
    SqliteBanStore(const SqliteBanStore&) = delete;
    SqliteBanStore& operator=(const SqliteBanStore&) = delete;

    std::vector<Ban> bans(std::int64_t now) override;
    void put(const Ban& ban) override;
    bool remove(Ban::Kind kind, const std::string& key) override;

private:
    sqlite3* db_ = nullptr;
};

} // namespace server
