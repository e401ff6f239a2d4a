/*
 * Keeps accounts in one SQLite table that maps a name to its password hash. The constructor opens
 * the file and makes the table, which the other methods rely on. Each of them prepares a statement
 * of its own, binds the values, steps it once and has it finalized on every way out, a throw
 * included. A failed prepare or step becomes a StoreError, while a name already taken or not found
 * is an ordinary result.
 */
#include "SqliteAccountStore.h"

#include "SqliteOpen.h"

#include <sqlite3.h>

#include <memory>

namespace server {

namespace {

struct StatementDeleter {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

Statement prepare(sqlite3* db, const char* sql) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK) {
        throw StoreError(std::string("prepare: ") + sqlite3_errmsg(db));
    }
    return Statement(s);
}

// The index counts from 1. The length is passed along, so a NUL within the text does not end it,
// and SQLITE_TRANSIENT makes SQLite take its own copy, so text need not outlive the call.
void bindText(sqlite3_stmt* s, int index, const std::string& text) {
    sqlite3_bind_text(s, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

} // namespace

SqliteAccountStore::SqliteAccountStore(const std::string& path) {
    db_ = openSqlite(path);
    // NOCASE folds ASCII letters only, for the key and for lookups by name alike: "Ann" and "ann"
    // are one account.
    exec("CREATE TABLE IF NOT EXISTS accounts ("
         " name TEXT PRIMARY KEY COLLATE NOCASE,"
         " password_hash TEXT NOT NULL)");
}

SqliteAccountStore::~SqliteAccountStore() {
    sqlite3_close(db_);
}

void SqliteAccountStore::exec(const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        // Copied before sqlite3_free releases the message.
        const std::string why = error != nullptr ? error : "unknown";
        sqlite3_free(error);
        throw StoreError(why);
    }
}

bool SqliteAccountStore::create(const std::string& name, const std::string& passwordHash) {
    Statement s = prepare(db_, "INSERT INTO accounts (name, password_hash) VALUES (?1, ?2)");
    bindText(s.get(), 1, name);
    bindText(s.get(), 2, passwordHash);
    const int rc = sqlite3_step(s.get());
    // The primary key decides whether the name is free, not a lookup beforehand, so two calls
    // creating one name at once cannot both succeed.
    if (rc == SQLITE_CONSTRAINT) {
        return false;
    }
    if (rc != SQLITE_DONE) {
        throw StoreError(std::string("insert: ") + sqlite3_errmsg(db_));
    }
    return true;
}

std::optional<std::string> SqliteAccountStore::passwordHash(const std::string& name) {
    Statement s = prepare(db_, "SELECT password_hash FROM accounts WHERE name = ?1");
    bindText(s.get(), 1, name);
    const int rc = sqlite3_step(s.get());
    if (rc == SQLITE_ROW) {
        // The text belongs to the statement and is gone once that is finalized, hence the copy
        // returned.
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 0));
        return std::string(text != nullptr ? text : "");
    }
    if (rc != SQLITE_DONE) {
        throw StoreError(std::string("select: ") + sqlite3_errmsg(db_));
    }
    return std::nullopt;
}

void SqliteAccountStore::replacePasswordHash(const std::string& name,
                                             const std::string& passwordHash) {
    Statement s = prepare(db_, "UPDATE accounts SET password_hash = ?2 WHERE name = ?1");
    bindText(s.get(), 1, name);
    bindText(s.get(), 2, passwordHash);
    // A name without an account changes no row, and that still ends in SQLITE_DONE: no error is
    // raised.
    if (sqlite3_step(s.get()) != SQLITE_DONE) {
        throw StoreError(std::string("update: ") + sqlite3_errmsg(db_));
    }
}

} // namespace server
