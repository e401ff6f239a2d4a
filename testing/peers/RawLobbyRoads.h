// The roads of raw clients through the lobby server: accounts and logins, and logged-in
// players into running games.
#pragma once

#include "Conversation.h"
#include "LoopbackSockets.h"
#include "RawClient.h"

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace support {

using namespace std::string_literals;

// The road of each account: the version check and the server list at the master role on a
// connection of its own (127.0.masterNetwork.x), then on the client's own link the version
// check, the account if asked for, the login if asked for. masterSource, if given, names the
// master link's source address by the link's index instead, for players off loopback.
inline bool logInAll(std::vector<RawClient*>& players, std::uint16_t port, bool createAccounts,
                     bool logIn, int masterNetwork,
                     const std::function<std::string(int)>& masterSource = {}) {
    std::vector<std::unique_ptr<RawClient>> masters;
    std::vector<Conversation> talks;
    int index = 0;
    for (RawClient* p : players) {
        auto m = std::make_unique<RawClient>();
        m->source =
            masterSource ? masterSource(index) : loopbackAddress(masterNetwork, 2 + index / 15);
        m->address = p->address;
        ++index;
        if (!m->open(port) || !p->open(port)) {
            std::fprintf(stderr, "could not connect from %s\n", m->source.c_str());
            return false;
        }
        Conversation c;
        c.clients = {m.get(), p};
        const std::string ok = messages::okReply();
        c.steps.push_back({0, [] { return kRawHello; }, {{0, literal(ok)}}});
        c.steps.push_back({0,
                           [] { return messages::serverListRequest(); },
                           {{0, literal(std::string(1, messages::fieldSeparator))}}});
        c.steps.push_back({1, [] { return kRawHello; }, {{1, literal(ok)}}});
        if (createAccounts) {
            c.steps.push_back({1,
                               [p] { return messages::accountRequest(p->name, p->password); },
                               {{1, literal(messages::accountReply(true))}}});
        }
        if (logIn) {
            c.steps.push_back({1,
                               [p] { return messages::loginRequest(p->name, p->password); },
                               {{1, literal(messages::loginReply(true))}}});
        }
        talks.push_back(std::move(c));
        masters.push_back(std::move(m));
    }
    return converse(talks, std::chrono::seconds(180), "log in");
}

// "G" and the game's number. Appended piece by piece: GCC 12 at -O3 warns (-Wrestrict) about
// "G" + std::string(...).
inline std::string gameName(std::size_t g) {
    std::string name = "G";
    name += std::to_string(g);
    return name;
}

// Logged-in players' rooms: in each game the first creates it, named G<first + g>. With
// created given, a refusal ("fail", a full server) is an answer too: created[g] tells which
// were made.
inline bool createGames(std::vector<std::vector<RawClient*>>& games, std::size_t first = 0,
                        std::vector<bool>* created = nullptr) {
    if (created != nullptr) {
        created->assign(games.size(), false);
    }
    std::vector<Conversation> creating;
    for (std::size_t g = 0; g < games.size(); ++g) {
        Conversation c;
        c.clients = {games[g][0]};
        const auto seats = static_cast<std::int32_t>(games[g].size());
        Match answer = literal(messages::okReply());
        if (created != nullptr) {
            answer = [created, g](const std::string& inbox) -> std::optional<std::size_t> {
                const std::string ok = messages::okReply();
                const std::string fail = messages::failReply();
                const std::size_t yes = inbox.find(ok);
                const std::size_t no = inbox.find(fail);
                if (yes == std::string::npos && no == std::string::npos) {
                    return std::nullopt;
                }
                (*created)[g] = yes < no;
                return yes < no ? yes + ok.size() : no + fail.size();
            };
        }
        c.steps.push_back(
            {0,
             [g, first, seats] { return messages::createGameRequest(gameName(first + g), seats); },
             {{0, answer}}});
        creating.push_back(std::move(c));
    }
    return converse(creating, std::chrono::seconds(30), "create games");
}

// Logged-in players into running games whose rooms createGames made: the others join each
// from the lobby list, everyone's game connects (07), the creator starts (09). The inboxes are
// empty afterwards but for relay packets.
inline bool joinAndStartGames(std::vector<std::vector<RawClient*>>& games, std::size_t first = 0) {
    std::vector<std::string> joinTexts(games.size());
    // Joining one game at a time keeps the lobby's refreshes to the others few.
    std::vector<Conversation> joining;
    for (std::size_t g = 0; g < games.size(); ++g) {
        Conversation c;
        c.clients = games[g];
        const std::string name = gameName(first + g);
        for (std::size_t k = 1; k < games[g].size(); ++k) {
            const int who = static_cast<int>(k);
            c.steps.push_back({who,
                               [] { return messages::lobbyRequest(); },
                               {{who, lobbyEntry(name, &joinTexts[g])}}});
            // The joiner's own slot in the roster, not yet ready.
            const std::string ownSlot = messages::roster({{true, games[g][k]->name, false}})
                                            .substr(messages::reply::ok.size() + 2);
            c.steps.push_back(
                {who, [&joinTexts, g] { return joinTexts[g]; }, {{who, literal(ownSlot)}}});
        }
        joining.push_back(std::move(c));
    }
    if (!converse(joining, std::chrono::seconds(60), "join games")) {
        return false;
    }
    std::vector<Conversation> starting;
    for (auto& game : games) {
        Conversation c;
        c.clients = game;
        for (std::size_t k = 0; k < game.size(); ++k) {
            const int who = static_cast<int>(k);
            std::vector<Expect> expects;
            if (k + 1 == game.size()) {
                expects.push_back({0, literal(messages::allReady())});
            }
            c.steps.push_back({who, [] { return messages::gameConnected(); }, expects});
        }
        std::vector<Expect> started;
        for (std::size_t k = 0; k < game.size(); ++k) {
            started.push_back({static_cast<int>(k), literal(messages::gameStart())});
        }
        c.steps.push_back({0, [] { return messages::startGameRequest(); }, started});
        starting.push_back(std::move(c));
    }
    return converse(starting, std::chrono::seconds(60), "start games");
}

// Logged-in players into running games, each named G<number>: see the two above.
inline bool startGames(std::vector<std::vector<RawClient*>>& games) {
    return createGames(games) && joinAndStartGames(games);
}

} // namespace support
