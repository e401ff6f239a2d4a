/*
 * Opens a PostgreSQL connection and runs statements on it, with a deadline on each wait that
 * follows the connect. Statements are sent without blocking; resultBy then pushes out the rest of
 * the request and collects the answer, polling the socket in between. openPostgres turns on the
 * non-blocking mode that postgresExecPrepared later relies on, so a connection has to come from
 * there first. A passed deadline is told apart from a broken connection by the late flag.
 */
#include "shell/accounts/PostgresConnect.h"

#include "logic/accounts/AccountStore.h"

#include <poll.h>

#include <cctype>
#include <cerrno>

namespace server {

namespace {

using Clock = std::chrono::steady_clock;

// Takes the place of libpq's default processor, which prints notices to stderr.
void ignoreNotice(void*, const char*) {}

bool succeeded(const PGresult* r) {
    const ExecStatusType status = PQresultStatus(r);
    return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
}

// Waits until the connection's socket is ready for events; false once the deadline has passed.
bool waitFor(PGconn* c, short events, Clock::time_point deadline) {
    for (;;) {
        // Rounded up, so 0.4 ms left becomes a poll of 1 ms; rounded down it would be 0 and count
        // as passed too early.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            return false;
        }
        pollfd p{PQsocket(c), events, 0};
        const int n = ::poll(&p, 1, static_cast<int>(left.count()));
        // Only a signal (EINTR) leads to another round, with the time left worked out anew; other
        // poll errors go back to libpq.
        if (n > 0 || (n < 0 && errno != EINTR)) {
            return true; // libpq's next call finds what happened
        }
    }
}

// The outcome of what was sent on c: its first failure, else its last result. Null when the
// connection failed or, with late set, when the deadline passed.
PGresult* resultBy(PGconn* c, Clock::time_point deadline, bool& late) {
    late = false;
    for (;;) {
        // PQflush gives 0 when all is sent, 1 when some is still queued and -1 on failure.
        const int flushed = PQflush(c);
        if (flushed == 0) {
            break;
        }
        if (flushed < 0) {
            return nullptr;
        }
        // Waits for reading too: the server may be stuck sending to us and take no more until its
        // data is read.
        if (!waitFor(c, POLLIN | POLLOUT, deadline)) {
            late = true;
            return nullptr;
        }
        if (PQconsumeInput(c) == 0) {
            return nullptr;
        }
    }
    PGresult* kept = nullptr;
    for (;;) {
        // PQgetResult would block while the connection is busy, so it is called only once a whole
        // result has arrived.
        while (PQisBusy(c) != 0) {
            if (!waitFor(c, POLLIN, deadline)) {
                late = true;
                PQclear(kept);
                return nullptr;
            }
            if (PQconsumeInput(c) == 0) {
                PQclear(kept);
                return nullptr;
            }
        }
        // Read until null, since libpq takes no new command on the connection before that.
        PGresult* r = PQgetResult(c);
        if (r == nullptr) {
            return kept;
        }
        // After OK, then an error, the error is kept and what follows is cleared; after OK, OK the
        // second replaces the first. PQclear accepts the null of the first round.
        if (kept != nullptr && !succeeded(kept)) {
            PQclear(r);
        } else {
            PQclear(kept);
            kept = r;
        }
    }
}

} // namespace

PGresult* postgresExecPrepared(PGconn* c, const char* statement, int count,
                               const char* const* values, const int* lengths, const int* formats,
                               bool& late) {
    late = false;
    // The last 0 asks for the results as text. A result that is returned may still be a server
    // error, so the caller checks its status, and clears it.
    if (PQsendQueryPrepared(c, statement, count, values, lengths, formats, 0) == 0) {
        return nullptr;
    }
    return resultBy(c, Clock::now() + kPostgresCallLimit, late);
}

namespace {} // namespace

// Each run of white space becomes one space, and none is left at either end: "a\n  b\n" gives "a
// b".
std::string postgresOneLine(const std::string& text) {
    std::string line;
    bool space = false;
    for (const char c : text) {
        // The cast matters for bytes above 127, as isspace is undefined for negative values.
        if (std::isspace(static_cast<unsigned char>(c))) {
            space = !line.empty();
            continue;
        }
        if (space) {
            line += ' ';
            space = false;
        }
        line += c;
    }
    return line;
}

PGconn* openPostgres(const PostgresAccountStore::Settings& settings, const char* schema,
                     std::span<const PostgresStatement> statements, const std::string& what) {
    // Keywords before dbname may be overridden by the connection string; the password file's
    // password, after it, wins.
    std::vector<const char*> keys = {"connect_timeout", "dbname"};
    std::vector<const char*> values = {"3", settings.conninfo.c_str()};
    if (!settings.password.empty()) {
        keys.push_back("password");
        values.push_back(settings.password.c_str());
    }
    // libpq finds the end of both arrays by a null. The pointers lead into settings, which has to
    // stay alive until the connect returns.
    keys.push_back(nullptr);
    values.push_back(nullptr);
    // The 1 lets dbname be read as a whole connection string or URI.
    PGconn* c = PQconnectdbParams(keys.data(), values.data(), 1);
    if (c == nullptr) {
        throw StoreError(what + "PostgreSQL: out of memory");
    }
    const auto fail = [&](const std::string& step) {
        // The message belongs to the connection, so it is copied before PQfinish frees it. c must
        // not be used after this.
        const std::string why = what + step + ": " + postgresOneLine(PQerrorMessage(c));
        PQfinish(c);
        return StoreError(why);
    };
    if (PQstatus(c) != CONNECTION_OK) {
        throw fail("cannot reach PostgreSQL");
    }
    PQsetNoticeProcessor(c, ignoreNotice, nullptr);
    // Sent without blocking, so that every wait below has an end.
    if (PQsetnonblocking(c, 1) != 0) {
        throw fail("PostgreSQL connection");
    }
    // One deadline for the tables and the statements together: if the tables take 2 s, about 1 s
    // is left for preparing.
    const auto deadline = Clock::now() + kPostgresCallLimit;
    const auto step = [&](bool sent, const std::string& stepName) {
        bool late = false;
        PGresult* r = sent ? resultBy(c, deadline, late) : nullptr;
        const bool ok = r != nullptr && succeeded(r);
        PQclear(r);
        // A timeout gets its own text, because libpq has seen no error it could report.
        if (late) {
            const std::string why = what + stepName + ": no answer within " +
                                    std::to_string(kPostgresCallLimit.count()) + " s";
            PQfinish(c);
            throw StoreError(why);
        }
        if (!ok) {
            throw fail(stepName);
        }
    };
    // PQsendQuery takes several commands in one string, so the schema may hold more than one. The
    // tables come first because preparing a statement that names a missing table fails.
    step(PQsendQuery(c, schema) != 0, "PostgreSQL tables");
    for (const PostgresStatement& s : statements) {
        step(PQsendPrepare(c, s.name, s.sql, static_cast<int>(s.types.size()), s.types.data()) != 0,
             std::string("PostgreSQL statement ") + s.name);
    }
    return c;
}

} // namespace server
