// Where accounts are kept: a name and its password hash, nothing else. Names are compared
// without regard to case, so "Bob" and "bob" are one account. A store may be called from any
// thread, also from several at once; each call returns when the store has answered, which may
// take seconds (a locked file, a database away), so the logic calls it on workers only.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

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

    // A store shared by several servers keeps who is logged in where, under leases each server
    // renews; a store of one server leaves it to the server's own count (these do nothing).
    virtual bool shared() const { return false; }
    // Takes the account's lease for holder (a session of this server). False while another
    // server holds an unexpired lease on it; a lease of this server passes to the new holder.
    // Throws StoreError.
    virtual bool takeLease(const std::string& name, std::uint64_t holder) {
        (void)name;
        (void)holder;
        return true;
    }
    // Lets go of the lease if holder still has it. Throws StoreError.
    virtual void dropLease(const std::string& name, std::uint64_t holder) {
        (void)name;
        (void)holder;
    }
    // Pushes the expiry of the leases these holders still have a lease length on, also of one
    // that ran out meanwhile as long as nobody took it; returns the holders renewed. A holder
    // left out is the server's own lease for another: it was taken by another server, so its
    // player is logged in there. Throws StoreError.
    virtual std::vector<std::uint64_t> renewLeases(const std::vector<std::uint64_t>& holders) {
        return holders;
    }
    // The account's hash made anew; nothing when there is no such account. Throws StoreError
    // when the store cannot answer.
    virtual void replacePasswordHash(const std::string& name, const std::string& passwordHash) = 0;
};

} // namespace server
