// The login throttle on a clock of the test's own: which attempts wait, for how long, for
// which accounts and addresses, and when it forgets.
#include "logic/guards/LoginBackoff.h"

#include <gtest/gtest.h>

namespace {

using server::LoginBackoff;
using std::chrono::milliseconds;
using std::chrono::minutes;
using std::chrono::seconds;
using Time = LoginBackoff::Clock::time_point;

const Time t0 = Time{} + std::chrono::hours(24);

// How long after now the next attempt for account from address waits.
LoginBackoff::Clock::duration wait(LoginBackoff& t, const std::string& account,
                                   const std::string& address, Time now) {
    return t.allowedAt(account, address, now) - now;
}

// count failed logins for account from address, all at one time.
void failTimes(LoginBackoff& t, int count, const std::string& account, const std::string& address,
               Time at) {
    for (int i = 0; i < count; ++i) {
        t.failed(account, address, at);
    }
}

TEST(LoginBackoff, ThreeFailuresAreFreeThenEachWaitDoublesUpToAMinute) {
    LoginBackoff t;
    Time now = t0;
    const seconds expected[] = {seconds(0),  seconds(0),  seconds(0), seconds(1),
                                seconds(2),  seconds(4),  seconds(8), seconds(16),
                                seconds(32), seconds(60), seconds(60)};
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        // Each attempt is made as soon as it is allowed.
        const auto w = wait(t, "anna", "10.0.0.1", now);
        EXPECT_EQ(w, expected[i]) << "attempt " << i + 1;
        now += w;
        t.failed("anna", "10.0.0.1", now);
    }
}

TEST(LoginBackoff, TheWaitCountsFromTheLastFailure) {
    LoginBackoff t;
    failTimes(t, 4, "anna", "10.0.0.1", t0);
    EXPECT_EQ(wait(t, "anna", "10.0.0.1", t0), seconds(2));
    EXPECT_EQ(wait(t, "anna", "10.0.0.1", t0 + milliseconds(1500)), milliseconds(500));
    EXPECT_EQ(wait(t, "anna", "10.0.0.1", t0 + seconds(3)), seconds(0));
}

TEST(LoginBackoff, FailuresCountPerAccountInAnyCaseAndPerAddressOnTheirOwn) {
    LoginBackoff t;
    // Three failures for one account, each from another address.
    t.failed("anna", "10.0.0.1", t0);
    t.failed("Anna", "10.0.0.2", t0);
    t.failed("ANNA", "10.0.0.3", t0);
    EXPECT_EQ(wait(t, "aNNa", "10.0.0.4", t0), seconds(1)) << "the account waits anywhere";
    EXPECT_EQ(wait(t, "ben", "10.0.0.1", t0), seconds(0)) << "one failure from this address";
    // Three failures from one address, each for another account.
    t.failed("carl", "10.0.0.9", t0);
    t.failed("dora", "10.0.0.9", t0);
    t.failed("emil", "10.0.0.9", t0);
    EXPECT_EQ(wait(t, "ben", "10.0.0.9", t0), seconds(1)) << "the address waits for any name";
    EXPECT_EQ(wait(t, "carl", "10.0.0.8", t0), seconds(0));
}

TEST(LoginBackoff, ASuccessClearsItsAccountAndAddress) {
    LoginBackoff t;
    failTimes(t, 5, "anna", "10.0.0.1", t0);
    ASSERT_GT(wait(t, "anna", "10.0.0.1", t0), seconds(0));
    t.succeeded("ANNA", "10.0.0.1", t0);
    EXPECT_EQ(wait(t, "anna", "10.0.0.1", t0), seconds(0));
    failTimes(t, 2, "anna", "10.0.0.1", t0);
    EXPECT_EQ(wait(t, "anna", "10.0.0.1", t0), seconds(0)) << "counting starts afresh";
}

TEST(LoginBackoff, FifteenMinutesWithoutFailureStartAfresh) {
    LoginBackoff t;
    failTimes(t, 10, "anna", "10.0.0.1", t0);
    EXPECT_EQ(wait(t, "anna", "10.0.0.1", t0 + minutes(14)), seconds(0)) << "the minute is over";
    t.failed("anna", "10.0.0.1", t0 + minutes(14));
    EXPECT_EQ(wait(t, "anna", "10.0.0.1", t0 + minutes(14)), seconds(60))
        << "within fifteen minutes the count goes on";
    const Time later = t0 + minutes(14) + LoginBackoff::kForget + seconds(1);
    EXPECT_EQ(wait(t, "anna", "10.0.0.1", later), seconds(0));
    failTimes(t, 2, "anna", "10.0.0.1", later);
    EXPECT_EQ(wait(t, "anna", "10.0.0.1", later), seconds(0)) << "two failures of a new count";
}

TEST(LoginBackoff, KeysThatFailedOnceAndNeverCameBackAreForgottenSoMemoryStaysBounded) {
    LoginBackoff t;
    // A name and an address each failing once, every second, for an hour: what is kept is no
    // more than the keys of the last quarter of an hour and the sweep's gap.
    const int kept = static_cast<int>(
        std::chrono::duration_cast<seconds>(LoginBackoff::kForget + LoginBackoff::kSweepEvery)
            .count());
    Time now = t0;
    std::size_t most = 0;
    for (int i = 0; i < 3600; ++i, now += seconds(1)) {
        t.failed("name" + std::to_string(i),
                 "10.0." + std::to_string(i / 256) + "." + std::to_string(i % 256), now);
        most = std::max(most, t.size());
    }
    EXPECT_LE(most, static_cast<std::size_t>(2 * (kept + 1)));
    // A key that is still counting is kept whatever its delay, or waiting out one delay would
    // buy three more free guesses.
    failTimes(t, 5, "anna", "10.9.9.9", now);
    now += minutes(10);
    t.failed("someone", "10.9.9.8", now);
    EXPECT_EQ(wait(t, "anna", "10.9.9.7", now), seconds(0));
    t.failed("anna", "10.9.9.7", now);
    EXPECT_EQ(wait(t, "anna", "10.9.9.6", now), seconds(8)) << "the sixth failure of anna";
    // An hour later with one more failure anywhere, everything old is gone.
    now += std::chrono::hours(1);
    t.failed("last", "10.9.9.5", now);
    EXPECT_EQ(t.size(), 2U);
    EXPECT_EQ(wait(t, "anna", "10.9.9.9", now), seconds(0));
}

} // namespace

namespace {

TEST(LoginBackoff, AttemptsUnderWayQueueAsIfEachFailedAndOnesNeverCheckedAreReleased) {
    LoginBackoff t;
    // Eight guesses at once, for one account from eight addresses.
    const seconds expected[] = {seconds(0), seconds(0), seconds(0),  seconds(1),
                                seconds(3), seconds(7), seconds(15), seconds(31)};
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const std::string from = "10.0.0." + std::to_string(i);
        EXPECT_EQ(t.admit("anna", from, t0) - t0, expected[i]) << "attempt " << i + 1;
    }
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        t.abandoned("anna", "10.0.0." + std::to_string(i));
    }
    EXPECT_EQ(wait(t, "anna", "10.0.0.1", t0), seconds(0));
    EXPECT_EQ(t.size(), 0U);
    // Settled as failures they count as they always did.
    for (int i = 0; i < 4; ++i) {
        t.admit("anna", "10.0.0.1", t0);
        t.failed("anna", "10.0.0.1", t0);
    }
    EXPECT_EQ(wait(t, "anna", "10.0.0.1", t0), seconds(2));
}

TEST(LoginBackoff, PlayersBehindOneAddressLogInAtOnceUntilItHasFailedAndTriesSeveralAtOnce) {
    LoginBackoff t;
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(t.admit("p" + std::to_string(i), "10.1.1.1", t0), t0) << i;
    }
    for (int i = 0; i < 8; ++i) {
        t.failed("p" + std::to_string(i), "10.1.1.1", t0);
    }
    EXPECT_EQ(t.admit("q1", "10.1.1.1", t0) - t0, seconds(32));
    EXPECT_EQ(t.admit("q2", "10.1.1.1", t0) - t0, seconds(32)) << "one under way counts not";
    EXPECT_EQ(t.admit("q3", "10.1.1.1", t0) - t0, seconds(92)) << "two under way count";
}

} // namespace

namespace {

TEST(LoginBackoff, AnAddressItsOwnerLoggedInFromIsHeldBackByItsOwnFailuresOnly) {
    LoginBackoff t;
    t.admit("anna", "10.0.0.5", t0);
    t.succeeded("anna", "10.0.0.5", t0);
    // Fifty guesses at once from ten addresses queue up for minutes...
    for (int i = 0; i < 50; ++i) {
        t.admit("anna", "10.0.1." + std::to_string(i % 10), t0);
    }
    EXPECT_GT(wait(t, "anna", "10.0.0.6", t0), minutes(10)) << "anywhere else";
    // ...but not for the owner's address, in any case of the name.
    EXPECT_EQ(t.admit("ANNA", "10.0.0.5", t0), t0);
    t.succeeded("anna", "10.0.0.5", t0);
    EXPECT_GT(wait(t, "anna", "10.0.0.6", t0), minutes(10)) << "the owner's success frees no guess";
    // Guesses from the owner's address count there as anywhere.
    for (int i = 0; i < 4; ++i) {
        t.admit("anna", "10.0.0.5", t0);
        t.failed("anna", "10.0.0.5", t0);
    }
    EXPECT_EQ(wait(t, "anna", "10.0.0.5", t0), seconds(2));
    EXPECT_EQ(t.admit("anna", "10.0.0.5", t0 + seconds(2)) - t0, seconds(2));
    EXPECT_EQ(t.admit("anna", "10.0.0.5", t0 + seconds(2)) - t0, seconds(6))
        << "several at once from it queue as for an unknown address";
}

TEST(LoginBackoff, OwnersAddressesAreKeptForAMonthAFewPerAccountForABoundedNumberOfAccounts) {
    LoginBackoff t;
    const auto guessedAt = [&](const std::string& account, Time now) {
        for (int i = 0; i < 8; ++i) {
            t.admit(account, "10.0.9." + std::to_string(i), now);
        }
    };
    // Four addresses of anna's kept; a fifth pushes out the one used longest ago.
    for (int i = 0; i < 5; ++i) {
        t.succeeded("anna", "10.0.0." + std::to_string(i), t0 + seconds(i));
    }
    guessedAt("anna", t0 + seconds(5));
    EXPECT_GT(wait(t, "anna", "10.0.0.0", t0 + seconds(5)), seconds(10));
    for (int i = 1; i < 5; ++i) {
        EXPECT_EQ(wait(t, "anna", "10.0.0." + std::to_string(i), t0 + seconds(5)), seconds(0)) << i;
    }
    const Time later = t0 + LoginBackoff::kKnownFor + seconds(5);
    guessedAt("anna", later);
    EXPECT_GT(wait(t, "anna", "10.0.0.4", later), seconds(10)) << "a month unused: forgotten";

    for (std::size_t i = 0; i < LoginBackoff::kKnownAccounts + 10; ++i) {
        t.succeeded("p" + std::to_string(i), "10.0.0.1", t0);
    }
    EXPECT_EQ(t.knownAccounts(), LoginBackoff::kKnownAccounts);
    guessedAt("p0", t0);
    EXPECT_GT(wait(t, "p0", "10.0.0.1", t0), seconds(10)) << "the least recently used went";
}

} // namespace
