// Accounts in SQLite. Every statement is prepared; the connection is opened serialized, so
// that it may be called from several threads.
#pragma once

#include "logic/accounts/AccountStore.h"

#include <optional>
#include <string>

struct sqlite3;

namespace server {

class SqliteAccountStore : public AccountStore {
public:
    // Opens or creates the database; its folder is created when missing. Throws StoreError.
    explicit SqliteAccountStore(const std::string& path);
    ~SqliteAccountStore() override;
    SqliteAccountStore(const SqliteAccountStore&) = delete;
    SqliteAccountStore& operator=(const SqliteAccountStore&) = delete;

    bool create(const std::string& name, const std::string& passwordHash) override;
    std::optional<std::string> passwordHash(const std::string& name) override;
    void replacePasswordHash(const std::string& name, const std::string& passwordHash) override;

private:
    void exec(const char* sql);
    sqlite3* db_ = nullptr;
};

} // namespace server
