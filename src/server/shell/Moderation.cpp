/*
 * Carries out moderators' commands and answers each with text whose first line begins with "ok" or
 * "error:". run() picks the action, turns a store failure into an error reply and logs the
 * outcome. Bans live both in store_ and in the in-memory bans_, and the two are changed together.
 * Connected clients are listed and closed through hooks_. Account names are compared in folded
 * form, and addresses in canonical form.
 */
#include "Moderation.h"

#include "FoldedName.h"
#include "LogText.h"

namespace server {

namespace {

std::string until(const Ban& b) {
    if (!b.until) {
        return "until lifted";
    }
    // Gives the time left, not the end: a ban until 1600 seen at 1000 reads "for 600 s more".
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
    // Reached only by a value outside the enum. With no default case, a compiler can warn when a
    // new verb is not handled above.
    return "?";
}

} // namespace

Moderation::Moderation(Sessions& sessions, BanList& bans, BanStore& store, Hooks hooks)
    : sessions_(sessions), bans_(bans), store_(store), hooks_(std::move(hooks)) {}

std::string Moderation::run(const AdminCommand& c, unsigned uid) {
    using V = AdminCommand::Verb;
    std::string reply;
    try {
        switch (c.verb) {
        case V::list: reply = list(); break;
        case V::kick: reply = kick(c.target); break;
        case V::ban:
        case V::banAddress: reply = ban(c); break;
        // Account bans are keyed by the folded name, so the target is folded here just as ban()
        // does; an address is used as given.
        case V::unban: reply = unban(Ban::Kind::account, foldedName(c.target)); break;
        case V::unbanAddress: reply = unban(Ban::Kind::address, c.target); break;
        }
    } catch (const StoreError& e) {
        // A StoreError ends only this command and becomes its reply; other exceptions pass through
        // to the caller.
        reply = std::string("error: ") + e.what() + "\n";
    }
    // Only the first line is logged: a long list leaves just "ok" in the log, while an error,
    // being one line, appears with its reason.
    const std::string first = reply.substr(0, reply.find('\n'));
    hooks_.log("admin (uid " + std::to_string(uid) + "): " + verbText(c.verb) +
               (c.target.empty() ? "" : " " + logText(c.target)) + ": " + first);
    return reply;
}

std::string Moderation::list() const {
    std::string out = "ok\n";
    for (const Client& c : hooks_.clients()) {
        // An empty name means the client has not logged in, so it is not shown as a player.
        if (!c.name.empty()) {
            out +=
                "player " + c.name + " " + c.address + " " + sessions_.rooms().whereIs(c.id) + "\n";
        }
    }
    for (const auto& r : sessions_.rooms().view()) {
        // An open game 7 named duel, with bob in one of its four slots, gives: game 7 "duel" open
        // 1/4 bob.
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
        // Clients not yet logged in are passed over, so an empty name cannot match them. The
        // search ends at the first match.
        if (!c.name.empty() && foldedName(c.name) == folded) {
            hooks_.kick(c.id, "kicked by a moderator");
            return "ok\nkicked " + c.name + "\n";
        }
    }
    return "error: " + name + " is not logged in\n";
}

std::string Moderation::ban(const AdminCommand& c) {
    Ban b;
    b.kind = c.verb == AdminCommand::Verb::ban ? Ban::Kind::account : Ban::Kind::address;
    // enforce() compares this key with canonicalAddress() of each client, so an address target
    // must already be in canonical form to match.
    b.key = b.kind == Ban::Kind::account ? foldedName(c.target) : c.target;
    // Without a duration, until stays empty and the ban holds until it is lifted. With 3600 it
    // ends an hour from now.
    if (c.seconds) {
        b.until = unixNow() + *c.seconds;
    }
    // The store comes first: if it throws, the ban is neither held in memory nor enforced, and the
    // error reply matches what was done. The ban is in memory before enforce() closes connections.
    store_.put(b);
    bans_.put(b);
    const int closed = enforce(b);
    return "ok\nbanned " + b.key + " " + until(b) + ", " + std::to_string(closed) +
           " connection(s) closed\n";
}

std::string Moderation::unban(Ban::Kind kind, const std::string& key) {
    // Both removals run before either result is looked at, so a ban found in just one of the two
    // places is still lifted and reported as such.
    const bool stored = store_.remove(kind, key);
    const bool held = bans_.remove(kind, key);
    return stored || held ? "ok\nlifted the ban on " + key + "\n"
                          : "error: no ban on " + key + "\n";
}

int Moderation::enforce(const Ban& ban) {
    int closed = 0;
    for (const Client& c : hooks_.clients()) {
        // An account ban covers only logged-in clients, while an address ban also closes
        // connections that have not logged in.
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
