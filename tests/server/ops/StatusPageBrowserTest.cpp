// The status page in a real browser: headless Chromium loads it from a server with a game
// running and players about, and what it shows is read from the DOM after load. A screenshot
// is taken too (STATUS_PAGE_SCREENSHOT names where to keep it; scripts/screenshots uses that).
#include "HttpAsk.h"
#include "RunningGame.h"
#include "ServerFixture.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace servertest {
namespace {

using namespace std::chrono_literals;

std::string onPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        const std::string candidate = dir + "/" + program;
        if (!dir.empty() && ::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return "";
}

std::string readFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Runs the browser with its standard output in out and its chatter in a log beside it; false
// when it did not end by itself within the time.
bool runBrowser(const std::vector<std::string>& args, const std::filesystem::path& out,
                std::chrono::seconds limit = 60s) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int e = ::open((out.string() + ".log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int in = ::open("/dev/null", O_RDONLY);
        ::dup2(in, 0);
        ::dup2(o, 1);
        ::dup2(e, 2);
        ::setpgid(0, 0); // its helper processes go with it
        std::vector<char*> argv;
        for (const std::string& a : args) {
            argv.push_back(const_cast<char*>(a.c_str()));
        }
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(-pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return false;
        }
        std::this_thread::sleep_for(50ms);
    }
    ::kill(-pid, SIGKILL); // any helper left behind
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class StatusPageInABrowser : public ServerFixture {
protected:
    StatusPageInABrowser()
        : ServerFixture(support::ServerThread::Tuning{.paceMs = 1, .status = true}) {}

    void SetUp() override {
        ServerFixture::SetUp();
        char folder[] = "/tmp/status-page-browser-XXXXXX";
        ASSERT_NE(::mkdtemp(folder), nullptr);
        folder_ = folder;
    }
    void TearDown() override {
        std::filesystem::remove_all(folder_);
        ServerFixture::TearDown();
    }

    // Each run a profile of its own, so that nothing of one run leaks into the next.
    std::vector<std::string> browser(const std::string& chromium, const std::string& run) const {
        std::vector<std::string> args = {chromium,
                                         "--headless",
                                         "--disable-gpu",
                                         "--disable-quic",
                                         "--no-first-run",
                                         "--disable-background-networking",
                                         "--disable-component-update",
                                         "--disable-sync",
                                         "--user-data-dir=" + (folder_ / run).string()};
        if (::geteuid() == 0) {
            args.push_back("--no-sandbox"); // Chromium refuses to start as root otherwise
        }
        return args;
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(statusPort()) + "/"; }

    std::filesystem::path folder_;
};

TEST_F(StatusPageInABrowser, ShowsThePlayersTheRunningGameAndThePlot) {
    const std::string chromium = onPath("chromium");
    if (chromium.empty()) {
        GTEST_SKIP() << "no chromium on PATH (scripts/bootstrap installs it)";
    }
    auto anna = player("anna");
    auto ben = player("ben");
    auto cleo = player("cleo");
    ASSERT_TRUE(support::startLoggedIn({anna.get(), ben.get()}, "<i>Duel</i>"));
    ASSERT_TRUE(support::relayOneFrame(*anna, *ben));
    ASSERT_TRUE(openRoom(*cleo, "Waiting", 4));
    // Round trips of players on relay threads are measured about once a second.
    for (int i = 0; i < 40 && httpGet(statusPort(), "/").body.find("(?)") != std::string::npos;
         ++i) {
        std::this_thread::sleep_for(100ms);
    }

    auto dump = browser(chromium, "dom");
    dump.push_back("--dump-dom");
    dump.push_back(url());
    const auto domFile = folder_ / "dom.html";
    ASSERT_TRUE(runBrowser(dump, domFile)) << readFile(domFile.string() + ".log");
    const std::string dom = readFile(domFile);

    EXPECT_NE(dom.find("<span class=\"figure\" id=\"players-online\">3</span>"), std::string::npos)
        << dom;
    EXPECT_NE(dom.find("<span class=\"figure\" id=\"games-running\">1</span>"), std::string::npos);
    EXPECT_NE(dom.find("<span class=\"figure\" id=\"rooms-open\">1</span>"), std::string::npos);
    // The game's row: its name as text (the browser made no element of it), both players
    // with a round trip in milliseconds.
    const std::size_t row = dom.find("<tr class=\"game\"");
    ASSERT_NE(row, std::string::npos) << dom;
    const std::string game = dom.substr(row, dom.find("</tr>", row) - row);
    EXPECT_NE(game.find("&lt;i&gt;Duel&lt;/i&gt;"), std::string::npos) << game;
    EXPECT_EQ(game.find("<i>"), std::string::npos) << game;
    for (const char* name : {"anna", "ben"}) {
        EXPECT_NE(game.find(std::string("<span class=\"player\">") + name + "</span> ("),
                  std::string::npos)
            << game;
    }
    EXPECT_NE(game.find(" ms)"), std::string::npos) << game;
    for (const char* name : {"<li>anna</li>", "<li>ben</li>", "<li>cleo</li>"}) {
        EXPECT_NE(dom.find(name), std::string::npos) << name;
    }
    const std::size_t plot = dom.find("<svg id=\"plot\"");
    ASSERT_NE(plot, std::string::npos) << dom;
    EXPECT_NE(dom.find("<polyline class=\"players-line\"", plot), std::string::npos);
    EXPECT_NE(dom.find("<polyline class=\"games-line\"", plot), std::string::npos);

    const char* keep = std::getenv("STATUS_PAGE_SCREENSHOT");
    const std::filesystem::path png = keep != nullptr ? keep : (folder_ / "status.png").string();
    auto shot = browser(chromium, "shot");
    shot.push_back("--hide-scrollbars");
    shot.push_back("--window-size=900,620");
    shot.push_back("--screenshot=" + png.string());
    shot.push_back(url());
    ASSERT_TRUE(runBrowser(shot, folder_ / "shot.out")) << readFile(folder_ / "shot.out.log");
    const std::string picture = readFile(png);
    EXPECT_EQ(picture.substr(0, 8), "\x89PNG\r\n\x1A\n");
    EXPECT_GT(picture.size(), 10000u) << "more than a blank page";
}

} // namespace
} // namespace servertest
