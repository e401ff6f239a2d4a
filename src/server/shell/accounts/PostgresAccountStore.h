// Accounts, and the leases on who is logged in where, in PostgreSQL, shared by every server
// that points at the same database. A few connections are pooled; each call takes one, so that
// calls from several workers run side by side. Every query with an input is a prepared
// statement. A connection that broke is made again on the next call, so the store works again
// once the database is back; meanwhile calls throw StoreError quickly.
#pragma once

#include "logic/accounts/AccountStore.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct pg_conn;

namespace server {

class PostgresAccountStore : public AccountStore {
public:
    struct Settings {
        // A libpq connection string or URI.
        std::string conninfo;
        // Given apart from the connection string (from a file), so that it never shows in ps;
        // empty: whatever the string or libpq's own ways (PGPASSWORD, ~/.pgpass) say.
        std::string password;
        std::size_t connections = 4;
        std::chrono::milliseconds lease{30000};
    };

    // Connects once to make the tables; a database away at the start is no error (the first
    // calls fail, later ones connect). Throws StoreError for a connection string libpq cannot
    // read.
    explicit PostgresAccountStore(Settings settings);
    // Lets go of this server's leases, when the database can be reached.
    ~PostgresAccountStore() override;
    PostgresAccountStore(const PostgresAccountStore&) = delete;
    PostgresAccountStore& operator=(const PostgresAccountStore&) = delete;

    bool create(const std::string& name, const std::string& passwordHash) override;
    std::optional<std::string> passwordHash(const std::string& name) override;
    void replacePasswordHash(const std::string& name, const std::string& passwordHash) override;

    bool shared() const override { return true; }
    bool takeLease(const std::string& name, std::uint64_t holder) override;
    void dropLease(const std::string& name, std::uint64_t holder) override;
    std::vector<std::uint64_t> renewLeases(const std::vector<std::uint64_t>& holders) override;

    // The connection string's settings without any password, for the log.
    static std::string describe(const std::string& conninfo);
    const std::string& serverId() const { return serverId_; }

private:
    class Pooled;
    struct Result;
    // Runs a prepared statement on a pooled connection; once more on a fresh connection when
    // the pooled one had broken (the database restarted meanwhile).
    Result run(const char* statement, const std::vector<std::string>& params);
    pg_conn* connect();

    Settings settings_;
    // Tells this server's leases from another's: made new at each start.
    std::string serverId_;
    std::mutex mutex_;
    std::condition_variable freed_;
    std::vector<pg_conn*> idle_; // null: to be connected when taken
};

} // namespace server
