// Saves the whole window of screens 0 to 10 as screen-N.png in the directory given as the only
// argument. Screens 0, 1 and 7 to 10 are drawn with sample data, as the handlers would leave
// them. Screens 2 to 6 come from the real window in a scripted conversation with fake servers on
// loopback: the master hands out two game servers, the client probes them, joins the fastest,
// creates the account "ann" and logs in.
#include "Colour.h"
#include "Form1.h"
#include "MessageCatalogue.h"
#include "QtPump.h"
#include "WindowShell.h"
#include "definitions.h"
#include "frameDrawer.h"
#include "masterLink.h"
#include "userActions.h"

#include <QApplication>
#include <QDir>
#include <QHostAddress>
#include <QMessageBox>
#include <QPixmap>
#include <QTcpServer>
#include <QTcpSocket>

#include <cstdio>
#include <exception>
#include <functional>
#include <stdexcept>
#include <string>

namespace {

using core::ControlKind;

constexpr int kStepTimeoutMs = 5000;

void save(QWidget& window, const QDir& directory, int screen) {
    const QString file = directory.filePath(QStringLiteral("screen-%1.png").arg(screen));
    if (!window.grab().save(file)) {
        throw std::runtime_error("cannot write " + file.toStdString());
    }
}

// Staged screens

void sampleData(core::Definitions& defs) {
    defs.playerCount = 3;
    defs.gameList = {"Arena.bob.2.4.38", "Duel.carl.1.2.12", "Fortress.dora.03.4.95", ""};
    defs.lastRoster = "ok,1:ann,0:bob,";
}

// What the handlers do to a screen right after drawing it.
void finish(ui::frameDrawer& pool, int screen) {
    switch (screen) {
    case 0: pool.addLabel(0, core::kConnectFailedText, -1, 154, true); break;
    case 9:
        pool.setText(ControlKind::lbls, 1, "ann");
        pool.setLabelColour(1, core::colours::ready);
        pool.setText(ControlKind::lbls, 2, "bob");
        pool.setLabelColour(2, core::colours::notReady);
        pool.setText(ControlKind::lbls, 3, std::string(messages::kEmptySlotName));
        pool.setLabelColour(3, core::colours::notReady);
        break;
    default: break;
    }
}

void renderStaged(const QDir& directory) {
    core::Definitions defs;
    sampleData(defs);
    ui::WindowShell shell;
    ui::frameDrawer pool(shell.mainframe());
    pool.initControls();
    shell.window().show();
    for (int screen : {0, 1, 7, 8, 9, 10}) {
        pool.drawScreen(screen, defs);
        finish(pool, screen);
        save(shell.window(), directory, screen);
    }
}

// Scripted conversation

// Runs the event loop (the client's socket notifier and the fake servers alike) until done
// holds; blocks while idle.
void waitFor(const std::string& what, const std::function<bool()>& done,
             const std::function<std::string()>& detail = {}) {
    if (!support::qtPumpUntil(done, kStepTimeoutMs)) {
        throw std::runtime_error("no " + what + " within " + std::to_string(kStepTimeoutMs) +
                                 " ms" + (detail ? " (" + detail() + ")" : ""));
    }
}

std::string hex(const QByteArray& bytes) {
    return bytes.isEmpty() ? "nothing" : bytes.toHex(' ').toStdString();
}

// A server on one loopback address. The connection that carries data is the conversation;
// latency probes open and close without a byte and are dropped.
class FakeServer {
public:
    FakeServer(std::string name, const char* address, quint16 port) : name_(std::move(name)) {
        if (!server_.listen(QHostAddress(QString::fromLatin1(address)), port)) {
            throw std::runtime_error("the fake " + name_ + " cannot listen on " + address + ":" +
                                     std::to_string(port) + ": " +
                                     server_.errorString().toStdString());
        }
        QObject::connect(&server_, &QTcpServer::newConnection, [this] { acceptAll(); });
    }

    quint16 port() const { return server_.serverPort(); }

    void expect(const QByteArray& bytes, const std::string& what) {
        waitFor(
            what + " at the " + name_, [&] { return received_.size() >= bytes.size(); },
            [&] { return "received " + hex(received_); });
        if (received_ != bytes) {
            throw std::runtime_error("the " + name_ + " expected " + what + " (" + hex(bytes) +
                                     ") and received " + hex(received_));
        }
        received_.clear();
    }

    // One message, in a write of its own.
    void send(const QByteArray& bytes) {
        if (link_ == nullptr) {
            throw std::runtime_error("the " + name_ + " has no client to send to");
        }
        link_->write(bytes);
        link_->flush();
    }

private:
    void acceptAll() {
        while (QTcpSocket* socket = server_.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::readyRead, [this, socket] {
                link_ = socket;
                received_ += socket->readAll();
            });
            QObject::connect(socket, &QTcpSocket::disconnected, [this, socket] {
                if (socket == link_) {
                    link_ = nullptr;
                }
                socket->deleteLater();
            });
        }
    }

    std::string name_;
    QTcpServer server_;
    QTcpSocket* link_ = nullptr; // owned by server_
    QByteArray received_;
};

// Every byte, zero bytes included.
QByteArray bytes(const std::string& message) {
    return QByteArray(message.data(), static_cast<qsizetype>(message.size()));
}

void renderConversation(const QDir& directory) {
    FakeServer master("master", "127.0.0.1", 0);
    const quint16 port = master.port();
    FakeServer alpha("server Alpha", "127.0.0.2", port);
    FakeServer backup("server Backup", "127.0.0.3", port);

    core::Constants constants;
    constants.masterHost = "127.0.0.1";
    constants.serverPort = port;
    // Loading the window starts the connection to the master; its events wait for the loop.
    ui::Form1 form(constants);
    form.facilities().onEndProgram = [] {};
    int boxes = 0;
    form.facilities().onBoxShown = [&boxes](QWidget& box) {
        ++boxes;
        static_cast<QMessageBox&>(box).accept();
    };
    form.show();
    core::Lobby& lobby = form.lobby();
    ui::frameDrawer& frame = form.frame();
    const auto where = [&] {
        return "screen " + std::to_string(frame.currentScreen()) + ", state " +
               std::to_string(lobby.currentState);
    };
    const auto reach = [&](const std::string& what, int screen, int state) {
        waitFor(
            what, [&] { return frame.currentScreen() == screen && lobby.currentState == state; },
            where);
    };
    const QByteArray hello = bytes(messages::currentVersionHello());

    master.expect(hello, "version greeting");
    master.send(bytes(messages::okReply()));
    master.expect(bytes(messages::serverListRequest()), "server list request");
    master.send(bytes(messages::serverList({messages::serverListEntry("Alpha", "127.0.0.2"),
                                            messages::serverListEntry("Backup", "127.0.0.3")})));
    reach("server choice after the probes", 2, core::state::serverList);
    if (frame.rows(ControlKind::lists, 0).size() != 2) {
        throw std::runtime_error("the server choice does not list both servers");
    }
    // The probes measure whole milliseconds, so either server may come out fastest.
    const std::int32_t row = frame.selectedRow(ControlKind::lists, 0);
    if (row < 0 || row > 1) {
        throw std::runtime_error("the server choice has no server chosen");
    }
    const std::string& host = lobby.servers[static_cast<std::size_t>(row)].host;
    FakeServer& chosen = host == "127.0.0.2" ? alpha : backup;
    save(form.window(), directory, 2);

    screens::lbls_Click(lobby, 1);
    chosen.expect(hello, "version greeting");
    chosen.send(bytes(messages::okReply()));
    reach("login choice", 3, core::state::login);
    save(form.window(), directory, 3);

    screens::btns_Click(lobby, 1);
    reach("account form", 5, core::state::login);
    frame.setText(ControlKind::txts, 0, "ann");
    frame.setText(ControlKind::txts, 1, "secret");
    save(form.window(), directory, 5);

    screens::btns_Click(lobby, 0);
    chosen.expect(bytes(messages::accountRequest("ann", "secret")), "account request");
    chosen.send(bytes(messages::accountReply(true)));
    reach("filled login form after the account was created", 4, core::state::login);
    if (boxes != 1) {
        throw std::runtime_error("expected one box about the new account, saw " +
                                 std::to_string(boxes));
    }
    save(form.window(), directory, 4);

    screens::btns_Click(lobby, 0);
    chosen.expect(bytes(messages::loginRequest("ann", "secret")), "login request");
    chosen.send(bytes(messages::loginReply(true)));
    reach("main menu", 6, core::state::mainMenu);
    save(form.window(), directory, 6);
}

int render(const QString& path) {
    if (!QDir().mkpath(path)) {
        std::fprintf(stderr, "render_screens: cannot create %s\n", qPrintable(path));
        return 1;
    }
    const QDir directory(path);
    renderStaged(directory);
    renderConversation(directory);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: render_screens DIRECTORY\n");
        return 2;
    }
    try {
        return render(QString::fromLocal8Bit(argv[1]));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "render_screens: %s\n", error.what());
    }
    return 1;
}
