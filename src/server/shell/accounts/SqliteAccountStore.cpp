/*
 * Keeps account names and password hashes in one SQLite table. The constructor opens the database
 * and makes the table, and the other calls each prepare a statement, bind their texts and step it
 * once. The statement is finalized when it goes out of scope, also when an error is thrown.
 */
#include "shell/accounts/SqliteAccountStore.h"

#include "shell/accounts/SqliteOpen.h"

#include <sqlite3.h>

#include <memory>

namespace server {

namespace {

using Statement = SqliteStatement;

} // namespace

SqliteAccountStore::SqliteAccountStore(const std::string& path) {
    db_ = openSqlite(path);
    // NOCASE makes the key ignore the case of ASCII letters: with "Ann" stored, "ann" finds the
    // same account and cannot be created beside it.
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
        // The message is allocated by SQLite, so it is copied before it is freed.
        const std::string why = error != nullptr ? error : "unknown";
        sqlite3_free(error);
        throw StoreError(why);
    }
}

bool SqliteAccountStore::create(const std::string& name, const std::string& passwordHash) {
    Statement s =
        prepareSqlite(db_, "prepare", "INSERT INTO accounts (name, password_hash) VALUES (?1, ?2)");
    bindSqliteText(s.get(), 1, name);
    bindSqliteText(s.get(), 2, passwordHash);
    const int rc = sqlite3_step(s.get());
    // The name is already taken. The insert itself decides this, so no separate look-up is needed
    // that another writer could get in between.
    if (rc == SQLITE_CONSTRAINT) {
        return false;
    }
    if (rc != SQLITE_DONE) {
        throw StoreError(std::string("insert: ") + sqlite3_errmsg(db_));
    }
    return true;
}

std::optional<std::string> SqliteAccountStore::passwordHash(const std::string& name) {
    Statement s =
        prepareSqlite(db_, "prepare", "SELECT password_hash FROM accounts WHERE name = ?1");
    bindSqliteText(s.get(), 1, name);
    const int rc = sqlite3_step(s.get());
    if (rc == SQLITE_ROW) {
        // The text belongs to the statement and goes with it, so a copy is returned.
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 0));
        return std::string(text != nullptr ? text : "");
    }
    if (rc != SQLITE_DONE) {
        throw StoreError(std::string("select: ") + sqlite3_errmsg(db_));
    }
    // Done without a row: there is no such account, which is an answer and not an error.
    return std::nullopt;
}

void SqliteAccountStore::replacePasswordHash(const std::string& name,
                                             const std::string& passwordHash) {
    Statement s =
        prepareSqlite(db_, "prepare", "UPDATE accounts SET password_hash = ?2 WHERE name = ?1");
    bindSqliteText(s.get(), 1, name);
    bindSqliteText(s.get(), 2, passwordHash);
    // A name without an account changes no row and still ends in SQLITE_DONE, so the caller is not
    // told.
    if (sqlite3_step(s.get()) != SQLITE_DONE) {
        throw StoreError(std::string("update: ") + sqlite3_errmsg(db_));
    }
}

} // namespace server
