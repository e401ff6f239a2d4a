/*
 * Turns the Qt event loop on the calling thread until a condition holds, optionally while a worker
 * thread does blocking work. The worker sets its flag and then posts an event, so a loop asleep in
 * processEvents() wakes and finds the condition true.
 */
#include "EventPump.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>

#include <atomic>
#include <thread>

namespace bench {

void wakeClient() {
    QCoreApplication::postEvent(QCoreApplication::instance(), new QEvent(QEvent::User));
}

bool pumpUntil(const std::function<bool()>& done, std::chrono::steady_clock::time_point deadline,
               std::chrono::milliseconds wake) {
    // Without this timer a loop with no events would sleep past the deadline, which is only looked
    // at between turns.
    QTimer timer;
    timer.start(wake);
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return done();
}

bool whileClientRuns(const std::function<bool()>& work, std::chrono::steady_clock::duration bound,
                     std::chrono::milliseconds wake, PastBound past) {
    std::atomic<bool> ended{false};
    bool ok = false;
    std::thread worker([&] {
        ok = work();
        ended = true;
        wakeClient();
    });
    const auto isEnded = [&ended] { return ended.load(); };
    pumpUntil(isEnded, std::chrono::steady_clock::now() + bound, wake);
    if (past == PastBound::turnUntilDone) {
        pumpUntil(isEnded, std::chrono::steady_clock::time_point::max(), wake);
    }
    // The join also makes ok, a plain bool written by the worker, readable here.
    worker.join();
    return ok;
}

} // namespace bench
