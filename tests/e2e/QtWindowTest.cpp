// The window facilities on Qt: waiting blocks in the kernel and ends early when a socket
// notification arrives; processing once delivers what is queued; boxes are OK-only.
#include "QtWindow.h"
#include "CEventSocket.h"
#include "QtPump.h"
#include "SocketNotifierPump.h"
#include "TcpConnection.h"
#include "TcpListener.h"

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QMessageBox>

#include <gtest/gtest.h>

#include <ctime>
#include <thread>

namespace {

// Counts only the processor time of the calling thread, so time spent asleep in the kernel adds
// nothing. The difference between two readings thus tells a blocked wait from a busy one. 2 s and
// 500,000,000 ns give 2500.0.
double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1e6;
}

// A socket object connected to a scripted peer, its notifications fed through Qt.
struct ConnectedSocket {
    ConnectedSocket() {
        // Set before Connect so that no arrival can go unheard. It captures this, so the object
        // has to stay where it was built.
        socket.onDataArrival = [this](std::int32_t n) {
            arrived += n;
            std::string text;
            socket.GetData(text);
        };
        socket.Connect(net::Variant("127.0.0.1"),
                       net::Variant(static_cast<std::int32_t>(listener.port())));
        peer = listener.accept();
        // The result is dropped: a connection that never completes shows only in the tests that
        // check state().
        support::qtPumpUntil([this] { return socket.state() == net::sckConnected; });
    }
    support::TcpListener listener;
    // Members are destroyed in reverse order, so the socket goes while the pump still exists.
    ui::SocketNotifierPump pump;
    net::CEventSocket socket;
    support::TcpConnection peer;
    std::int32_t arrived = 0;
};

} // namespace

TEST(QtWindow, WaitingBlocksUntilTheDeadlineWithoutSpinning) {
    QWidget window;
    ui::QtWindow facilities(window, "Quorbel Lobby");
    // An idle connection is always writable: that must not keep the loop awake.
    ConnectedSocket idle;
    ASSERT_EQ(idle.socket.state(), net::sckConnected);
    QElapsedTimer clock;
    const double cpuBefore = threadCpuMs();
    clock.start();
    // A wait may end early on any event, so each turn asks only for what is left: 180 ms once 120
    // have passed.
    while (clock.elapsed() < 300) {
        facilities.waitForEvents(static_cast<int>(300 - clock.elapsed()));
    }
    EXPECT_LT(clock.elapsed(), 400);
    // A loop that spun would burn close to the full 300 ms of processor time.
    EXPECT_LT(threadCpuMs() - cpuBefore, 60.0);
}

TEST(QtWindow, WaitingEndsWhenASocketNotificationArrives) {
    QWidget window;
    ui::QtWindow facilities(window, "Quorbel Lobby");
    ConnectedSocket s;
    ASSERT_EQ(s.socket.state(), net::sckConnected);
    std::thread later([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        s.peer.sendAll("late");
    });
    QElapsedTimer clock;
    clock.start();
    // One full wait lasts 3000 ms, so the 1500 ms bound below fails unless the bytes sent after
    // about 100 ms cut it short.
    while (s.arrived == 0 && clock.elapsed() < 3000) {
        facilities.waitForEvents(3000);
    }
    // The thread uses s by reference and must end before s is destroyed.
    later.join();
    EXPECT_EQ(s.arrived, 4);
    EXPECT_LT(clock.elapsed(), 1500);
}

TEST(QtWindow, ProcessingOnceDeliversWhatIsQueued) {
    QWidget window;
    ui::QtWindow facilities(window, "Quorbel Lobby");
    ConnectedSocket s;
    s.peer.sendAll("now");
    // Give the bytes time to land; nothing is delivered until events are processed.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(s.arrived, 0);
    facilities.processEventsOnce();
    EXPECT_EQ(s.arrived, 3);
}

TEST(QtWindow, BoxesHaveAnOkButtonOnlyAndTheIconOnRequest) {
    QWidget window;
    ui::QtWindow facilities(window, "Quorbel Lobby");
    std::vector<QMessageBox::Icon> icons;
    std::vector<QString> titles;
    facilities.onBoxShown = [&](QWidget& shown) {
        auto& box = static_cast<QMessageBox&>(shown);
        icons.push_back(box.icon());
        titles.push_back(box.windowTitle());
        EXPECT_EQ(box.standardButtons(), QMessageBox::Ok);
        // ASSERT leaves only this lambda, before front() could touch an empty list.
        ASSERT_EQ(box.buttons().size(), 1);
        EXPECT_TRUE(box.buttons().front()->icon().isNull());
        // Byte E9 is one Latin-1 character, but cut-off UTF-8, so decoding the text as UTF-8 would
        // fail here.
        EXPECT_EQ(box.text(), QString::fromLatin1("caf\xe9"));
        box.accept();
    };

    facilities.messageBox("caf\xe9");
    facilities.messageBox("caf\xe9", true);
    facilities.messageBox("caf\xe9", false, "CEventSocket.Connect");

    EXPECT_EQ(icons,
              (std::vector{QMessageBox::NoIcon, QMessageBox::Critical, QMessageBox::NoIcon}));
    EXPECT_EQ(titles,
              (std::vector<QString>{"Quorbel Lobby", "Quorbel Lobby", "CEventSocket.Connect"}));
}

TEST(QtWindow, TitleKeepsEveryByte) {
    QWidget window;
    ui::QtWindow facilities(window, "Quorbel Lobby");
    std::string title;
    // An int counter, since a char could not reach 256. This gives 224 bytes, control codes below
    // 32 left out.
    for (int c = 32; c < 256; ++c) {
        title.push_back(static_cast<char>(c));
    }
    facilities.setTitle(title);
    EXPECT_EQ(facilities.title(), title);
}
