// Where accounts are kept: a name and its password hash, nothing else. Names are compared
// without regard to case, so "Bob" and "bob" are one account. A store may be called from any
// thread, also from several at once; each call returns when the store has answered, which may
// take seconds (a locked file, a database away), so the logic calls it on workers only.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>

namespace server {

class StoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class AccountStore {
public:
    virtual ~AccountStore() = default;
    // False when the name is taken; throws StoreError when the store cannot answer.
    virtual bool create(const std::string& name, const std::string& passwordHash) = 0;
    // Empty when there is no such account; throws StoreError when the store cannot answer.
    virtual std::optional<std::string> passwordHash(const std::string& name) = 0;
};

} // namespace server
