// Bans in PostgreSQL beside the accounts, so that every server sharing the database holds the
// same bans. Bans are asked for seldom (a moderator's command, a periodic read), so one
// connection serves, made again on the next call once it broke. Every query with an input is a
// prepared statement.
#pragma once

#include "logic/moderation/BanStore.h"
#include "shell/accounts/PostgresAccountStore.h"

#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct pg_conn;

namespace server {

class PostgresBanStore : public BanStore {
public:
    // Connects once to make the table; a database away at the start is no error (the calls
    // throw StoreError until it is back).
    explicit PostgresBanStore(PostgresAccountStore::Settings settings);
    ~PostgresBanStore() override;
    PostgresBanStore(const PostgresBanStore&) = delete;
    PostgresBanStore& operator=(const PostgresBanStore&) = delete;

    std::vector<Ban> bans(std::int64_t now) override;
    void put(const Ban& ban) override;
    bool remove(Ban::Kind kind, const std::string& key) override;

private:
    struct Result;
    // Empty: SQL NULL (a ban without an end).
    using Param = std::optional<std::string>;
    // Runs a prepared statement; once more on a fresh connection when the one held had broken.
    Result run(const char* statement, const std::vector<Param>& params);
    pg_conn* connect();

    PostgresAccountStore::Settings settings_;
    std::mutex mutex_;
    pg_conn* conn_ = nullptr;
};

} // namespace server
