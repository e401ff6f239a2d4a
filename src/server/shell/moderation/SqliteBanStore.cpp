/*
 * Stores bans in one SQLite table, keyed by kind and key, over a connection that lives as long as
 * the object. Each method prepares its statement, binds the values and steps it; a step that does
 * not end as expected becomes a StoreError with SQLite's message.
 */
#include "shell/moderation/SqliteBanStore.h"

#include "logic/accounts/AccountStore.h"
#include "shell/accounts/SqliteOpen.h"

#include <sqlite3.h>

#include <memory>

namespace server {

namespace {

using Statement = SqliteStatement;

const char* kindText(Ban::Kind k) {
    return k == Ban::Kind::account ? "account" : "address";
}

// For statements that return no rows: a single step must finish them, and anything else throws.
void done(sqlite3* db, sqlite3_stmt* s) {
    if (sqlite3_step(s) != SQLITE_DONE) {
        throw StoreError(std::string("bans: ") + sqlite3_errmsg(db));
    }
}

} // namespace

SqliteBanStore::SqliteBanStore(const std::string& path) {
    // With the accounts in PostgreSQL no account store has made the file.
    db_ = openSqlite(path);
    // until: seconds since the epoch, NULL for a ban until lifted.
    Statement s = prepareSqlite(db_, "bans",
                                "CREATE TABLE IF NOT EXISTS bans ("
                                " kind TEXT NOT NULL,"
                                " key TEXT NOT NULL,"
                                " until INTEGER,"
                                " PRIMARY KEY (kind, key))");
    done(db_, s.get());
}

SqliteBanStore::~SqliteBanStore() {
    sqlite3_close(db_);
}

std::vector<Ban> SqliteBanStore::bans(std::int64_t now) {
    Statement s = prepareSqlite(
        db_, "bans", "SELECT kind, key, until FROM bans WHERE until IS NULL OR until > ?1");
    sqlite3_bind_int64(s.get(), 1, now);
    std::vector<Ban> out;
    int rc = 0;
    // rc outlives the loop to tell the end of the rows from a failure. A partial list must not be
    // returned, as a refresh would replace the whole list with it and drop the bans left unread.
    while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
        Ban b;
        const auto* kind = reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 0));
        const auto* key = reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 1));
        b.kind = kind != nullptr && std::string(kind) == "address" ? Ban::Kind::address
                                                                   : Ban::Kind::account;
        // Copied now, because SQLite's text pointer lasts only until the next step.
        b.key = key != nullptr ? key : "";
        // The type is asked first because a NULL read as an integer gives 0, which would look like
        // a ban long over.
        if (sqlite3_column_type(s.get(), 2) != SQLITE_NULL) {
            b.until = sqlite3_column_int64(s.get(), 2);
        }
        out.push_back(std::move(b));
    }
    if (rc != SQLITE_DONE) {
        throw StoreError(std::string("bans: ") + sqlite3_errmsg(db_));
    }
    return out;
}

void SqliteBanStore::put(const Ban& ban) {
    // An existing row with the same kind and key is replaced, so the latest command sets the end.
    Statement s = prepareSqlite(
        db_, "bans", "INSERT OR REPLACE INTO bans (kind, key, until) VALUES (?1, ?2, ?3)");
    // SQLITE_STATIC makes SQLite keep the pointer without copying, which suits a literal that
    // lasts for the whole program.
    sqlite3_bind_text(s.get(), 1, kindText(ban.kind), -1, SQLITE_STATIC);
    bindSqliteText(s.get(), 2, ban.key);
    if (ban.until) {
        sqlite3_bind_int64(s.get(), 3, *ban.until);
    } else {
        sqlite3_bind_null(s.get(), 3);
    }
    done(db_, s.get());
}

bool SqliteBanStore::remove(Ban::Kind kind, const std::string& key) {
    Statement s = prepareSqlite(db_, "bans", "DELETE FROM bans WHERE kind = ?1 AND key = ?2");
    sqlite3_bind_text(s.get(), 1, kindText(kind), -1, SQLITE_STATIC);
    bindSqliteText(s.get(), 2, key);
    done(db_, s.get());
    // Counts the rows of the latest change on this connection, so it is read right after the
    // delete; 0 means there was no such ban.
    return sqlite3_changes(db_) > 0;
}

} // namespace server
