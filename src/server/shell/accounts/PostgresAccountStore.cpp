#include "shell/accounts/PostgresAccountStore.h"

#include "shell/accounts/PostgresConnect.h"

#include <libpq-fe.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>

namespace server {

namespace {

// Type numbers of the statements' parameters, as PostgreSQL's catalogue has them.
constexpr Oid kBytea = 17;
constexpr Oid kInt8 = 20;
constexpr Oid kText = 25;
constexpr Oid kInt8Array = 1016;

// Names are bytes (any text, a NUL included, is a name like another), compared folded as the
// SQLite store compares them, ASCII letters only.
std::string foldedName(std::string name) {
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return name;
}

using Statement = PostgresStatement;

// A lease's end counts from the database's clock, so the servers' clocks need not agree.
const Statement kStatements[] = {
    {"find", "SELECT password_hash FROM accounts WHERE name_key = $1", {kBytea}},
    {"create",
     "INSERT INTO accounts (name_key, name, password_hash) VALUES ($1, $2, $3)"
     " ON CONFLICT (name_key) DO NOTHING",
     {kBytea, kBytea, kText}},
    {"rehash", "UPDATE accounts SET password_hash = $2 WHERE name_key = $1", {kBytea, kText}},
    {"take",
     "INSERT INTO sessions (name_key, server, holder, expires_at)"
     " VALUES ($1, $2, $3, clock_timestamp() + $4 * interval '1 millisecond')"
     " ON CONFLICT (name_key) DO UPDATE SET server = EXCLUDED.server,"
     " holder = EXCLUDED.holder, expires_at = EXCLUDED.expires_at"
     " WHERE sessions.server = EXCLUDED.server OR sessions.expires_at < clock_timestamp()",
     {kBytea, kText, kInt8, kInt8}},
    {"drop",
     "DELETE FROM sessions WHERE name_key = $1 AND server = $2 AND holder = $3",
     {kBytea, kText, kInt8}},
    // Only the rows still this server's and its players': one taken meanwhile by another
    // server stays taken, one whose player has gone runs out.
    {"renew",
     "UPDATE sessions SET expires_at = clock_timestamp() + $2 * interval '1 millisecond'"
     " WHERE server = $1 AND holder = ANY($3) RETURNING holder",
     {kText, kInt8, kInt8Array}},
    {"dropall", "DELETE FROM sessions WHERE server = $1", {kText}},
};

// Made by whichever server connects first; the lock keeps two starting at once apart.
constexpr const char* kSchema =
    "SET client_min_messages = warning;"
    "SET statement_timeout = 10000;"
    "BEGIN;"
    "SELECT pg_advisory_xact_lock(4242001);"
    "CREATE TABLE IF NOT EXISTS accounts ("
    " name_key bytea PRIMARY KEY, name bytea NOT NULL, password_hash text NOT NULL);"
    "CREATE TABLE IF NOT EXISTS sessions ("
    " name_key bytea PRIMARY KEY, server text NOT NULL, holder bigint NOT NULL,"
    " expires_at timestamptz NOT NULL);"
    "COMMIT;";

std::string randomServerId() {
    std::random_device random;
    char text[33];
    std::snprintf(text, sizeof text, "%08x%08x%08x%08x", random(), random(), random(), random());
    return text;
}

} // namespace

struct PostgresAccountStore::Result {
    std::unique_ptr<PGresult, void (*)(PGresult*)> result{nullptr, PQclear};
    std::size_t affected() const { return std::strtoul(PQcmdTuples(result.get()), nullptr, 10); }
};

// One connection of the pool, taken for one call; put back as it is, or as null once broken.
class PostgresAccountStore::Pooled {
public:
    explicit Pooled(PostgresAccountStore& store) : store_(store) {
        std::unique_lock lock(store_.mutex_);
        store_.freed_.wait(lock, [this] { return !store_.idle_.empty(); });
        conn = store_.idle_.back();
        store_.idle_.pop_back();
    }
    ~Pooled() {
        {
            std::lock_guard lock(store_.mutex_);
            store_.idle_.push_back(conn);
        }
        store_.freed_.notify_one();
    }
    Pooled(const Pooled&) = delete;
    Pooled& operator=(const Pooled&) = delete;
    void discard() {
        PQfinish(conn);
        conn = nullptr;
    }

    PGconn* conn = nullptr;

private:
    PostgresAccountStore& store_;
};

PostgresAccountStore::PostgresAccountStore(Settings settings)
    : settings_(std::move(settings)), serverId_(randomServerId()),
      idle_(std::max<std::size_t>(settings_.connections, 1), nullptr) {
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(settings_.conninfo.c_str(), &error);
    if (options == nullptr) {
        const std::string why = error != nullptr ? postgresOneLine(error) : "out of memory";
        PQfreemem(error);
        throw StoreError("not a PostgreSQL connection string: " + why);
    }
    PQconninfoFree(options);
    try {
        Pooled first(*this);
        first.conn = connect();
    } catch (const StoreError&) {
        // Away for now: the calls say so until it is back.
    }
}

PostgresAccountStore::~PostgresAccountStore() {
    try {
        run("dropall", {serverId_});
    } catch (const StoreError&) {
        // Away: the leases run out on their own.
    }
    for (PGconn* c : idle_) {
        PQfinish(c);
    }
}

std::string PostgresAccountStore::describe(const std::string& conninfo) {
    PQconninfoOption* options = PQconninfoParse(conninfo.c_str(), nullptr);
    if (options == nullptr) {
        return "?";
    }
    std::string text;
    for (const PQconninfoOption* o = options; o->keyword != nullptr; ++o) {
        // "*": a secret; the password is one, whatever else libpq marks so.
        if (o->val == nullptr || o->val[0] == '\0' || std::string(o->dispchar) == "*" ||
            std::string(o->keyword) == "password") {
            continue;
        }
        // Appended piece by piece: GCC 12 at -O3 warns (-Wrestrict) about "x" + std::string.
        if (!text.empty()) {
            text += ' ';
        }
        text += o->keyword;
        text += '=';
        text += o->val;
    }
    PQconninfoFree(options);
    return text;
}

PGconn* PostgresAccountStore::connect() {
    return openPostgres(settings_, kSchema, kStatements, "");
}

PostgresAccountStore::Result PostgresAccountStore::run(const char* statement,
                                                       const std::vector<std::string>& params) {
    // Names go as bytes; everything else as text.
    const Statement* s =
        &*std::find_if(std::begin(kStatements), std::end(kStatements),
                       [&](const Statement& t) { return std::string(t.name) == statement; });
    std::vector<const char*> values;
    std::vector<int> lengths;
    std::vector<int> formats;
    for (std::size_t i = 0; i < params.size(); ++i) {
        values.push_back(params[i].c_str());
        lengths.push_back(static_cast<int>(params[i].size()));
        formats.push_back(s->types[i] == kBytea ? 1 : 0);
    }
    for (int attempt = 0;; ++attempt) {
        Pooled c(*this);
        bool fresh = false;
        if (c.conn == nullptr) {
            c.conn = connect();
            fresh = true;
        }
        Result r;
        bool late = false;
        r.result.reset(postgresExecPrepared(c.conn, statement, static_cast<int>(params.size()),
                                            values.data(), lengths.data(), formats.data(), late));
        if (late) {
            // A hung database: this connection waits no more, the next call makes a new one.
            c.discard();
            throw StoreError("PostgreSQL: no answer within " +
                             std::to_string(kPostgresCallLimit.count()) + " s");
        }
        const ExecStatusType status = PQresultStatus(r.result.get());
        if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) {
            return r;
        }
        const std::string why =
            "PostgreSQL: " + postgresOneLine(r.result != nullptr
                                                 ? PQresultErrorMessage(r.result.get())
                                                 : PQerrorMessage(c.conn));
        if (PQstatus(c.conn) == CONNECTION_BAD) {
            c.discard();
            // A pooled connection found broken: the database may be back, so once more anew.
            if (!fresh && attempt == 0) {
                continue;
            }
        }
        throw StoreError(why);
    }
}

bool PostgresAccountStore::create(const std::string& name, const std::string& passwordHash) {
    return run("create", {foldedName(name), name, passwordHash}).affected() == 1;
}

std::optional<std::string> PostgresAccountStore::passwordHash(const std::string& name) {
    const Result r = run("find", {foldedName(name)});
    if (PQntuples(r.result.get()) == 0) {
        return std::nullopt;
    }
    return std::string(PQgetvalue(r.result.get(), 0, 0));
}

void PostgresAccountStore::replacePasswordHash(const std::string& name,
                                               const std::string& passwordHash) {
    run("rehash", {foldedName(name), passwordHash});
}

bool PostgresAccountStore::takeLease(const std::string& name, std::uint64_t holder) {
    return run("take", {foldedName(name), serverId_, std::to_string(holder),
                        std::to_string(settings_.lease.count())})
               .affected() == 1;
}

void PostgresAccountStore::dropLease(const std::string& name, std::uint64_t holder) {
    run("drop", {foldedName(name), serverId_, std::to_string(holder)});
}

std::vector<std::uint64_t>
PostgresAccountStore::renewLeases(const std::vector<std::uint64_t>& holders) {
    std::string list = "{";
    for (const std::uint64_t h : holders) {
        list += (list.size() > 1 ? "," : "") + std::to_string(h);
    }
    list += "}";
    const Result r = run("renew", {serverId_, std::to_string(settings_.lease.count()), list});
    std::vector<std::uint64_t> renewed;
    for (int row = 0; row < PQntuples(r.result.get()); ++row) {
        renewed.push_back(std::strtoull(PQgetvalue(r.result.get(), row, 0), nullptr, 10));
    }
    return renewed;
}

} // namespace server
