/*
 * Runs three prepared statements over one PostgreSQL connection that is shared by the calling
 * threads under a mutex. The public methods turn bans into text parameters and rows back into
 * bans; run() does the rest: connecting when there is no connection, executing, retrying once, and
 * throwing StoreError. A null conn_ means that the next call has to connect.
 */
#include "shell/moderation/PostgresBanStore.h"

#include "shell/accounts/PostgresConnect.h"

#include <libpq-fe.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <optional>

namespace server {

namespace {

// PostgreSQL's built-in type numbers for bigint and text, declared so that the server knows how to
// read parameters sent as text.
constexpr Oid kInt8 = 20;
constexpr Oid kText = 25;

using Statement = PostgresStatement;

// run() picks these by name, and its parameters must come in the order of $1, $2, $3. A second ban
// on the same kind and key replaces the end of the first, even with an earlier one.
const Statement kStatements[] = {
    {"banlist", "SELECT kind, key, until FROM bans WHERE until IS NULL OR until > $1", {kInt8}},
    {"banput",
     "INSERT INTO bans (kind, key, until) VALUES ($1, $2, $3)"
     " ON CONFLICT (kind, key) DO UPDATE SET until = EXCLUDED.until",
     {kText, kText, kInt8}},
    {"banremove", "DELETE FROM bans WHERE kind = $1 AND key = $2", {kText, kText}},
};

// The same lock as the accounts' tables: servers starting at once make the table one at a time.
constexpr const char* kSchema = "SET client_min_messages = warning;"
                                "SET statement_timeout = 10000;"
                                "BEGIN;"
                                "SELECT pg_advisory_xact_lock(4242001);"
                                "CREATE TABLE IF NOT EXISTS bans ("
                                " kind text NOT NULL, key text NOT NULL, until bigint NULL,"
                                " PRIMARY KEY (kind, key));"
                                "COMMIT;";

const char* kindText(Ban::Kind k) {
    return k == Ban::Kind::account ? "account" : "address";
}

} // namespace

// Owns the libpq result, so that each way out of run() and its callers frees it with PQclear.
struct PostgresBanStore::Result {
    std::unique_ptr<PGresult, void (*)(PGresult*)> result{nullptr, PQclear};
};

PostgresBanStore::PostgresBanStore(PostgresAccountStore::Settings settings)
    : settings_(std::move(settings)) {
    try {
        std::lock_guard lock(mutex_);
        conn_ = connect();
    } catch (const StoreError&) {
        // Away for now: the calls say so until it is back.
    }
}

PostgresBanStore::~PostgresBanStore() {
    PQfinish(conn_);
}

// Call with mutex_ held, as the constructor and run() do.
PGconn* PostgresBanStore::connect() {
    return openPostgres(settings_, kSchema, kStatements, "bans: ");
}

PostgresBanStore::Result PostgresBanStore::run(const char* statement,
                                               const std::vector<Param>& params) {
    // These point into the strings of params, which must outlive the call; a null pointer is sent
    // as SQL NULL.
    std::vector<const char*> values;
    for (const Param& p : params) {
        values.push_back(p ? p->c_str() : nullptr);
    }
    // Held through the wait for the database as well, since a libpq connection serves one thread
    // at a time; other callers queue here.
    std::lock_guard lock(mutex_);
    for (int attempt = 0;; ++attempt) {
        // Tells a connection made in this pass from one held since earlier. A held one found
        // broken is dropped and the second pass connects anew; if a new one breaks, the call
        // throws at once, so there are two passes at most.
        bool fresh = false;
        if (conn_ == nullptr) {
            conn_ = connect();
            fresh = true;
        }
        Result r;
        bool late = false;
        r.result.reset(postgresExecPrepared(conn_, statement, static_cast<int>(values.size()),
                                            values.data(), nullptr, nullptr, late));
        if (late) {
            // A hung database: this connection waits no more, the next call makes a new one.
            PQfinish(conn_);
            conn_ = nullptr;
            throw StoreError("bans: PostgreSQL: no answer within " +
                             std::to_string(kPostgresCallLimit.count()) + " s");
        }
        const ExecStatusType status = PQresultStatus(r.result.get());
        if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) {
            return r;
        }
        // Copied before PQfinish below, which frees the connection's own message.
        const std::string why =
            "bans: PostgreSQL: " + postgresOneLine(r.result != nullptr
                                                       ? PQresultErrorMessage(r.result.get())
                                                       : PQerrorMessage(conn_));
        // An error on a connection still good, such as a rejected statement, keeps the connection
        // and throws without a retry.
        if (PQstatus(conn_) == CONNECTION_BAD) {
            PQfinish(conn_);
            conn_ = nullptr;
            // Found broken: the database may be back, so once more anew.
            if (!fresh && attempt == 0) {
                continue;
            }
        }
        throw StoreError(why);
    }
}

std::vector<Ban> PostgresBanStore::bans(std::int64_t now) {
    const Result r = run("banlist", {std::to_string(now)});
    std::vector<Ban> out;
    const int rows = PQntuples(r.result.get());
    for (int i = 0; i < rows; ++i) {
        Ban b;
        // Any kind other than "address" is read as an account.
        b.kind = std::string(PQgetvalue(r.result.get(), i, 0)) == "address" ? Ban::Kind::address
                                                                            : Ban::Kind::account;
        b.key = PQgetvalue(r.result.get(), i, 1);
        // NULL leaves until empty, a ban without an end; otherwise the value arrives as decimal
        // text.
        if (PQgetisnull(r.result.get(), i, 2) == 0) {
            b.until = std::strtoll(PQgetvalue(r.result.get(), i, 2), nullptr, 10);
        }
        out.push_back(std::move(b));
    }
    return out;
}

void PostgresBanStore::put(const Ban& ban) {
    run("banput", {kindText(ban.kind), ban.key,
                   ban.until ? Param(std::to_string(*ban.until)) : std::nullopt});
}

bool PostgresBanStore::remove(Ban::Kind kind, const std::string& key) {
    const Result r = run("banremove", {kindText(kind), key});
    // PQcmdTuples gives the count of deleted rows as text: "1" when the ban was there, "0" when
    // not.
    return std::strtoul(PQcmdTuples(r.result.get()), nullptr, 10) > 0;
}

} // namespace server
