// Every message of the lobby protocol, both directions, defined once in this folder:
//   ClientRequests.h  client to server: encoders, and the server's reading of them
//   Replies.h         version reply and refusal, server list, account and login replies
//   LobbyList.h       the lobby list, its entries and the join text
//   Roster.h          rosters, readiness and the start of a game
//   Relay.h           relay units, frames and their status; the game's start notice
//   Escape.h          0x00 carried as 0xFF on the server link
//   Limits.h          version, credential rule, game-name length, slots
//   Separators.h      the separators fields are cut at; Fields.h cuts them
// Include this header for all of them.
#pragma once

#include "ClientRequests.h"
#include "Escape.h"
#include "Limits.h"
#include "LobbyList.h"
#include "Relay.h"
#include "Replies.h"
#include "Roster.h"
#include "Separators.h"
