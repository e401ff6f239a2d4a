/*
 * Joins the command's words into one line, sends it through adminRequest and turns the reply into
 * output and an exit status, the words having been put in the options by the parser beforehand.
 */
#include "shell/moderation/AdminSubcommand.h"

#include "shell/moderation/AdminSocket.h"
#include "shell/ops/ServerLog.h"

#include <cstdio>
#include <exception>
#include <string>

namespace server {

CLI::App* addAdminSubcommand(CLI::App& app, ServerOptions& o) {
    CLI::App* admin = app.add_subcommand(
        "admin", "COMMAND...: send a moderator's command to the running server over "
                 "--admin-socket: list, "
                 "kick NAME, ban NAME [DURATION], unban NAME, ban-address ADDRESS DURATION, "
                 "unban-address ADDRESS (DURATION: 90s, 15m, 2h, 7d or forever)");
    admin->add_option("COMMAND", o.adminWords, "the command's words")->required();
    return admin;
}

int runAdmin(const ServerOptions& o) {
    std::string line;
    for (const std::string& w : o.adminWords) {
        line += (line.empty() ? "" : " ") + w;
    }
    try {
        const std::string reply = adminRequest(o.adminSocket, line);
        std::fputs(reply.c_str(), stdout);
        // Only the reply's start counts: "ok\nkicked Bob\n" gives 0, "error: ..." gives 1, the
        // same status as when no server answers.
        return reply.rfind("ok", 0) == 0 ? 0 : 1;
    } catch (const std::exception& e) {
        optionError("no server answers on " + o.adminSocket + ": " + e.what());
        return 1;
    }
}

} // namespace server
