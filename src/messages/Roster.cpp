/*
 * Writes the game room's messages and cuts a roster slot into its parts. A slot's position in the
 * roster is its number, so empty slots are written too and their order must be kept.
 */
#include "Roster.h"

#include "Replies.h"

namespace messages {

namespace {
constexpr char kYes = '1';
constexpr char kNo = '0';
} // namespace

std::string roster(const std::vector<RosterSlot>& bySlot) {
    std::string m(reply::ok);
    m += fieldSeparator;
    for (const RosterSlot& s : bySlot) {
        // Name and readiness of a free slot are ignored, so leftovers from a departed player are
        // not sent.
        if (!s.taken) {
            m += kNo;
            m += partSeparator;
            m.append(kEmptySlotName);
            m += partSeparator;
            m += kNo;
        } else {
            m += kYes;
            m += partSeparator;
            m += s.name;
            m += partSeparator;
            m += s.ready ? kYes : kNo;
        }
        m += fieldSeparator;
    }
    return m;
}

// The same form as a roster with one free slot, "ok,0:Game closed:0,", so rosterParts reads it as
// well.
std::string closedRoomRoster() {
    return std::string(reply::ok) + fieldSeparator + kNo + partSeparator +
           std::string(kClosedRoomName) + partSeparator + kNo + fieldSeparator;
}

std::string allReady() {
    return std::string(reply::allReady);
}

std::string notReady() {
    return std::string(reply::notReady);
}

std::string gameStart() {
    return std::string(reply::start);
}

Fields rosterParts(std::string_view slot) {
    return splitFields(slot, partSeparator);
}

} // namespace messages
