/*
 * Starts a master process and game-server processes that report to it, and fetches the master's
 * list over a plain TCP link. One announce address ties them together: the master listens there
 * and the games send to it. Games share the master's port, so each needs a loopback address of its
 * own.
 */
#include "ServerFederation.h"

#include "MessageCatalogue.h"
#include "TcpConnection.h"
#include "TestPorts.h"

namespace support {

namespace {

std::string announceAddress() {
    return "127.0.0.1:" + std::to_string(UnusedPort());
}

} // namespace

// announceAt_ is declared before master_ and so is initialised first; master_'s options copy it,
// so that order must stay.
ServerFederation::ServerFederation(const std::string& program)
    : program_(program), announceAt_(announceAddress()),
      master_(program, "127.0.0.1", UnusedPort(),
              {"--role", "master", "--announce-listen", announceAt_, "--open-announcing",
               "--announce-every-s", "1", "--expire-after-s", "3"}) {}

std::unique_ptr<ServerProcess> ServerFederation::game(const std::string& name,
                                                      const std::string& address,
                                                      const std::vector<std::string>& extra) const {
    std::vector<std::string> options{
        "--role", "game",        "--name", name, "--announce-to", announceAt_, "--announce-every-s",
        "1",      "--hash-cost", "minimal"};
    options.insert(options.end(), extra.begin(), extra.end());
    return std::make_unique<ServerProcess>(program_, address, port(), options);
}

std::string masterList(std::uint16_t masterPort) {
    auto link = TcpConnection::ConnectTo(masterPort);
    if (!link.valid()) {
        return "no connection";
    }
    link.sendAll(messages::currentVersionHello());
    if (link.recvExactly(2) != "ok") {
        return "no version check";
    }
    link.sendAll("\x02");
    // The read also ends after 300 ms without data, so a master that keeps the link open delays
    // the caller only briefly.
    return link.recvUntilClosed(300);
}

} // namespace support
