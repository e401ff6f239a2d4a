// Accounts in SQLite: a name and its password hash, nothing else. Every statement is prepared;
// names are compared without regard to case, so "Bob" and "bob" are one account.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>

struct sqlite3;

namespace server {

class StoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class AccountStore {
public:
    // Opens or creates the database; its folder is created when missing.
    explicit AccountStore(const std::string& path);
    ~AccountStore();
    AccountStore(const AccountStore&) = delete;
    AccountStore& operator=(const AccountStore&) = delete;

    // False when the name is taken.
    bool create(const std::string& name, const std::string& passwordHash);
    std::optional<std::string> passwordHash(const std::string& name);

private:
    void exec(const char* sql);
    sqlite3* db_ = nullptr;
};

} // namespace server
