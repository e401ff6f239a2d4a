// The whole window on Qt (offscreen) against a fake master server: the notifier pump, the real
// timer, modal boxes with their nested loop, and closing the window.
#include "Form1.h"
#include "QtPump.h"
#include "TcpConnection.h"
#include "TcpListener.h"
#include "TestConstants.h"
#include "TestPorts.h"
#include "masterLink.h"
#include "modEventSocket.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>

using core::ControlKind;
using support::qtPumpUntil;
using support::testConstants;

namespace {

// The end-of-program hook is replaced by a counter, so that closing the window leaves the test
// running and the test can check that it fired exactly once. The hook captures this, so a Window
// must stay where it was built.
struct Window {
    explicit Window(core::Constants c) : form(std::move(c)) {
        form.facilities().onEndProgram = [this] { ++ended; };
        form.show();
    }
    ui::Form1 form;
    int ended = 0;
};

} // namespace

TEST(Form1, OpensOnTheConnectingScreenAndGreetsTheMaster) {
    support::TcpListener master;
    Window w(testConstants(master.port()));

    EXPECT_EQ(w.form.window().size(), QSize(832, 352));
    EXPECT_EQ(w.form.window().windowTitle().toStdString(), core::settings::kWindowTitle);
    EXPECT_EQ(w.form.frame().currentScreen(), 1);
    support::TcpConnection peer = master.accept();
    ASSERT_TRUE(peer.valid());
    // The window handles its socket on this same thread, so the loop has to run before the
    // greeting can be sent. A blocking read on the peer before this would hold up the very code it
    // waits for.
    ASSERT_TRUE(qtPumpUntil([&] { return w.form.lobby().currentState == 1; }));
    // The length is given because the second byte is NUL; without it the expected string would
    // stop after one byte.
    EXPECT_EQ(peer.recvExactly(4), std::string("\x01\x00\x01\x04", 4));
}

TEST(Form1, RetriesOnTheWindowTimerAfterAFailedConnection) {
    // No one listens on the port, so each attempt fails, and 400 ms is the retry delay that the
    // timing check below relies on.
    Window w(testConstants(support::UnusedPort(), 400));
    core::Lobby& lobby = w.form.lobby();

    ASSERT_TRUE(qtPumpUntil([&] { return w.form.frame().currentScreen() == 0; }));
    const auto failedAt = std::chrono::steady_clock::now();
    EXPECT_EQ(w.form.frame().text(ControlKind::lbls, 0), core::kConnectFailedText);
    EXPECT_TRUE(w.form.frame().visible(ControlKind::lbls, 0));
    EXPECT_TRUE(w.form.facilities().timer1Enabled());

    ASSERT_TRUE(qtPumpUntil([&] { return w.form.frame().currentScreen() == 1; }, 3000));
    // The clock is read when the test notices screen 0, slightly after the timer was started, so
    // the measured wait can fall just short of 400 ms. The 10 ms of slack covers that.
    EXPECT_GE(std::chrono::steady_clock::now() - failedAt, std::chrono::milliseconds(390));
    EXPECT_FALSE(w.form.facilities().timer1Enabled());
    EXPECT_EQ(lobby.currentState, core::state::connecting);
    // and it fails again
    ASSERT_TRUE(qtPumpUntil([&] { return w.form.frame().currentScreen() == 0; }));
}

TEST(Form1, SocketEventsKeepArrivingWhileABoxIsOpen) {
    support::TcpListener master;
    Window w(testConstants(master.port()));
    // The connection is taken before the box opens, but the window has yet to react to it; that
    // reaction must come from the box's nested loop.
    support::TcpConnection peer = master.accept();
    bool connectedWhileOpen = false;
    QString boxTitle;
    QElapsedTimer open;
    QTimer watch;
    // Only the box's own loop runs until the box is dismissed.
    w.form.facilities().onBoxShown = [&](QWidget& box) {
        boxTitle = box.windowTitle();
        open.start();
        QObject::connect(&watch, &QTimer::timeout, [&] {
            connectedWhileOpen = w.form.lobby().currentState == 1;
            // The time limit dismisses the box even if the connection is never noticed, so a
            // broken pump fails the expectation below and does not hang the test.
            if (connectedWhileOpen || open.elapsed() > 3000) {
                static_cast<QMessageBox&>(box).accept();
            }
        });
        watch.start(10);
    };

    // Returns only after the box is dismissed, so the hook and its timer do all their work inside
    // this call.
    w.form.facilities().messageBox("Please select a server!", true);
    // The timer's slot refers to the box, which is finished with by now. It must not fire again
    // when events are next processed.
    watch.stop();

    EXPECT_TRUE(connectedWhileOpen);
    EXPECT_EQ(boxTitle.toStdString(), core::settings::kWindowTitle);
    EXPECT_EQ(peer.recvExactly(4), std::string("\x01\x00\x01\x04", 4));
}

TEST(Form1, ClosingTheWindowClosesBothSocketsAndEndsTheProgram) {
    support::TcpListener master;
    Window w(testConstants(master.port()));
    support::TcpConnection peer = master.accept();
    ASSERT_TRUE(qtPumpUntil([&] { return w.form.lobby().currentState == 1; }));
    // Port 0 lets the system choose a free port, which is why LocalPort is read only after Listen.
    w.form.lobby().sQRB->SetLocalPort(0);
    w.form.lobby().sQRB->Listen();
    const auto gamePort = static_cast<std::uint16_t>(w.form.lobby().sQRB->LocalPort());

    w.form.window().close();

    EXPECT_EQ(w.ended, 1);
    EXPECT_FALSE(w.form.window().isVisible());
    EXPECT_TRUE(peer.waitClosed());
    // A connection that succeeded here would mean that the listening socket had outlived the
    // window.
    EXPECT_FALSE(support::TcpConnection::ConnectTo(gamePort, 300).valid());
    EXPECT_FALSE(w.form.lobby().sMaster);
}

TEST(Form1, SocketErrorMessagesAppearAsBoxesOfTheWindow) {
    support::TcpListener master;
    Window w(testConstants(master.port()));
    net::CEventSocket& sQRB = *w.form.lobby().sQRB;
    // Clearing CancelDisplay lets the error through to a message box. This replaces the handler
    // the lobby's socket had before.
    sQRB.onError = [](net::ErrorEventArgs& e) { e.CancelDisplay = false; };
    QString text;
    QString title;
    w.form.facilities().onBoxShown = [&](QWidget& box) {
        auto& shown = static_cast<QMessageBox&>(box);
        text = shown.text();
        title = shown.windowTitle();
        shown.accept();
    };

    sQRB.Connect(net::Variant("127.0.0.1"),
                 net::Variant(static_cast<std::int32_t>(support::UnusedPort())));

    ASSERT_TRUE(qtPumpUntil([&] { return !text.isEmpty(); }));
    // 10061 is the Winsock number for a refused connection, the result of connecting to a port
    // without a listener. The title names the place that raised the error, not the window as in
    // other boxes.
    EXPECT_EQ(text.toStdString(), net::modEventSocket::GetErrorDescription(10061));
    EXPECT_EQ(title.toStdString(), "CEventSocket.PostSocket");
}
