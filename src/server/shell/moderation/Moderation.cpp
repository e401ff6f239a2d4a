/*
 * Carries out parsed moderator commands and words the replies. Listing and kicking are answered at
 * once from live state; banning and lifting first change the store on a worker, then the in-memory
 * list in the completion, and reply from there. run() wraps the reply once, so that each of these
 * paths leaves its audit line just before the moderator is answered.
 */
#include "shell/moderation/Moderation.h"

#include "logic/accounts/FoldedName.h"
#include "logic/ops/LogText.h"

#include <memory>
#include <utility>

namespace server {

namespace {

std::string until(const Ban& b) {
    if (!b.until) {
        return "until lifted";
    }
    // The end is an absolute second, shown as what is left: an end of 1000 read at 940 gives "for
    // 60 s more".
    return "for " + std::to_string(*b.until - unixNow()) + " s more";
}

std::string verbText(AdminCommand::Verb v) {
    using V = AdminCommand::Verb;
    switch (v) {
    case V::list: return "list";
    case V::kick: return "kick";
    case V::ban: return "ban";
    case V::unban: return "unban";
    case V::banAddress: return "ban-address";
    case V::unbanAddress: return "unban-address";
    }
    return "?";
}

} // namespace

Moderation::Moderation(ClientProtocol& sessions, BanList& bans, BanStore& store, Workers& workers,
                       Hooks hooks)
    : sessions_(sessions), bans_(bans), store_(store), workers_(workers), hooks_(std::move(hooks)) {
}

void Moderation::run(const AdminCommand& c, unsigned uid, Reply reply) {
    using V = AdminCommand::Verb;
    // Verb and target are copied because a ban's answer comes after run() has returned, when the
    // command may be gone.
    Reply audited = [this, uid, verb = c.verb, target = c.target,
                     reply = std::move(reply)](const std::string& text) {
        // Only the first line is logged, so a long listing adds just "ok"; a text without a line
        // break is taken whole.
        const std::string first = text.substr(0, text.find('\n'));
        hooks_.log("admin (uid " + std::to_string(uid) + "): " + verbText(verb) +
                   (target.empty() ? "" : " " + logText(target)) + ": " + first);
        reply(text);
    };
    switch (c.verb) {
    case V::list: audited(list()); break;
    case V::kick: audited(kick(c.target)); break;
    case V::ban:
    case V::banAddress: ban(c, std::move(audited)); break;
    // The key must be made as ban() makes it, or the stored row is not found: account names
    // folded, addresses as given.
    case V::unban: unban(Ban::Kind::account, foldedName(c.target), std::move(audited)); break;
    case V::unbanAddress: unban(Ban::Kind::address, c.target, std::move(audited)); break;
    }
}

std::string Moderation::list() const {
    std::string out = "ok\n";
    for (const Client& c : hooks_.clients()) {
        // Connections not yet logged in have no name and are left out of the listing.
        if (!c.name.empty()) {
            out +=
                "player " + c.name + " " + c.address + " " + sessions_.rooms().whereIs(c.id) + "\n";
        }
    }
    for (const auto& r : sessions_.rooms().view()) {
        // A game reads, for example, game 3 "duel" open 2/4 ann bob: players present over slots,
        // then their names.
        out += "game " + std::to_string(r.id) + " \"" + logText(r.name) + "\" " +
               (r.started ? "running" : "open") + " " + std::to_string(r.players.size()) + "/" +
               std::to_string(r.slots);
        for (const std::string& p : r.players) {
            out += " " + p;
        }
        out += "\n";
    }
    for (const Ban& b : bans_.all(unixNow())) {
        out += std::string("ban ") + (b.kind == Ban::Kind::account ? "account " : "address ") +
               b.key + " " + until(b) + "\n";
    }
    return out;
}

std::string Moderation::kick(const std::string& name) {
    const std::string folded = foldedName(name);
    for (const Client& c : hooks_.clients()) {
        // Both names are folded before they are compared, so any spelling that folds alike finds
        // the player; the first match ends the search.
        if (!c.name.empty() && foldedName(c.name) == folded) {
            hooks_.kick(c.id, "kicked by a moderator");
            return "ok\nkicked " + c.name + "\n";
        }
    }
    return "error: " + name + " is not logged in\n";
}

void Moderation::ban(const AdminCommand& c, Reply reply) {
    Ban b;
    b.kind = c.verb == AdminCommand::Verb::ban ? Ban::Kind::account : Ban::Kind::address;
    b.key = b.kind == Ban::Kind::account ? foldedName(c.target) : c.target;
    if (c.seconds) {
        // Stored as an absolute end, so it means the same whenever it is read: 900 seconds given
        // at 1000 ends at 1900. Without a duration it stays empty, which is a ban until lifted.
        b.until = unixNow() + *c.seconds;
    }
    auto error = std::make_shared<std::string>();
    workers_.run(
        [this, b, error] {
            try {
                store_.put(b);
            } catch (const std::exception& e) {
                *error = e.what();
            }
        },
        [this, b, error, reply = std::move(reply)] {
            // Not stored, not in force: a ban this server alone knew would be gone at the next
            // read, and on the other servers it never was.
            if (!error->empty()) {
                reply("error: " + *error + "\n");
                return;
            }
            // The list comes before the kicks, so a client that reconnects after being closed
            // already meets the ban.
            bans_.put(b);
            const int closed = enforce(b);
            reply("ok\nbanned " + b.key + " " + until(b) + ", " + std::to_string(closed) +
                  " connection(s) closed\n");
        });
}

void Moderation::unban(Ban::Kind kind, const std::string& key, Reply reply) {
    // First: whether the store had the ban. Second: the error text, empty when the store answered.
    auto outcome = std::make_shared<std::pair<bool, std::string>>(false, "");
    workers_.run(
        [this, kind, key, outcome] {
            try {
                outcome->first = store_.remove(kind, key);
            } catch (const std::exception& e) {
                outcome->second = e.what();
            }
        },
        [this, kind, key, outcome, reply = std::move(reply)] {
            // On a store failure the list is left alone too, so the ban stays in force here.
            if (!outcome->second.empty()) {
                reply("error: " + outcome->second + "\n");
                return;
            }
            // Either place having held the ban counts as success: one already lifted in the store
            // by another server may still be in this list.
            const bool held = bans_.remove(kind, key);
            reply(outcome->first || held ? "ok\nlifted the ban on " + key + "\n"
                                         : "error: no ban on " + key + "\n");
        });
}

int Moderation::closeBanned() {
    const std::int64_t now = unixNow();
    int closed = 0;
    // clients() returns a vector by value, so a kick that removes a connection does not disturb
    // the loop. Name and address are tested together, so a client covered by two bans is closed
    // and counted once.
    for (const Client& c : hooks_.clients()) {
        if ((!c.name.empty() && bans_.bannedName(c.name, now)) ||
            bans_.bannedAddress(c.address, now)) {
            hooks_.kick(c.id, "banned by a moderator");
            ++closed;
        }
    }
    return closed;
}

// Looks at one new ban only, where closeBanned() asks the whole list. An address ban matches only
// if its key is already in the form canonicalAddress() gives.
int Moderation::enforce(const Ban& ban) {
    int closed = 0;
    for (const Client& c : hooks_.clients()) {
        const bool covered = ban.kind == Ban::Kind::account
                                 ? !c.name.empty() && foldedName(c.name) == ban.key
                                 : canonicalAddress(c.address) == ban.key;
        if (covered) {
            hooks_.kick(c.id, "banned by a moderator");
            ++closed;
        }
    }
    return closed;
}

} // namespace server
