// Runs Qt's event loop (and so the socket notifier) until a condition holds or time runs out;
// blocks while idle.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <functional>

namespace support {

inline bool qtPumpUntil(const std::function<bool()>& done, int timeoutMs = 3000) {
    QElapsedTimer clock;
    clock.start();
    QTimer wake;
    wake.setTimerType(Qt::PreciseTimer);
    wake.start(timeoutMs);
    while (!done() && clock.elapsed() < timeoutMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return done();
}

inline void qtPumpFor(int ms) {
    qtPumpUntil([] { return false; }, ms);
}

} // namespace support
