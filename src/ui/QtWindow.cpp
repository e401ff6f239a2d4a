/*
 * Backs the core's window services with Qt: message boxes, event processing, title, tick count,
 * Timer1 and program end. Timer1 ticks and shown boxes call back through public hooks, which may
 * be empty and whose exceptions are swallowed.
 */
#include "QtWindow.h"

#include "Latin1.h"
#include "platform/TickCount.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QIcon>
#include <QMessageBox>

namespace ui {

QtWindow::QtWindow(QWidget& window, std::string programTitle)
    : window_(window), programTitle_(std::move(programTitle)) {
    // The default coarse timer fires a 10 s interval up to 5 % early.
    timer1_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer1_, &QTimer::timeout, [this] {
        try {
            if (onTimer1) {
                // Runs a copy, so a tick may replace or clear onTimer1 without destroying the
                // function being executed.
                auto tick = onTimer1;
                tick();
            }
        } catch (...) {
            // A failed tick ends that tick only.
        }
    });
}

void QtWindow::messageBox(const std::string& text, bool critical, const std::string& title) {
    QMessageBox box(critical ? QMessageBox::Critical : QMessageBox::NoIcon, toQt(title), toQt(text),
                    QMessageBox::Ok, &window_);
    if (QAbstractButton* ok = box.button(QMessageBox::Ok)) {
        ok->setIcon(QIcon());
    }
    if (onBoxShown) {
        // Queued before exec, so it runs inside the box's own event loop; with the box as context,
        // it is dropped if the box goes first.
        QTimer::singleShot(0, &box, [this, &box] {
            try {
                onBoxShown(box);
            } catch (...) {
            }
        });
    }
    box.exec();
}

void QtWindow::processEventsOnce() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void QtWindow::waitForEvents(int timeoutMs) {
    // The timer only ends the wait; whatever arrives first is handled.
    QTimer deadline;
    deadline.setTimerType(Qt::PreciseTimer);
    deadline.setSingleShot(true);
    // A negative timeout counts as 0, which makes the deadline due at once instead of passing the
    // timer an invalid interval.
    deadline.start(timeoutMs < 0 ? 0 : timeoutMs);
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

std::string QtWindow::title() const {
    return fromQt(window_.windowTitle());
}

void QtWindow::setTitle(const std::string& title) {
    window_.setWindowTitle(toQt(title));
}

std::int32_t QtWindow::tickCount() const {
    return ws::GetTickCount();
}

void QtWindow::setTimer1Interval(std::int32_t ms) {
    timer1_.setInterval(ms);
}

std::int32_t QtWindow::timer1Interval() const {
    return timer1_.interval();
}

void QtWindow::setTimer1Enabled(bool enabled) {
    // Starting an active timer would restart its countdown, so enabling it twice leaves the
    // running interval alone.
    if (enabled && !timer1_.isActive()) {
        timer1_.start();
    } else if (!enabled) {
        timer1_.stop();
    }
}

bool QtWindow::timer1Enabled() const {
    return timer1_.isActive();
}

void QtWindow::endProgram() {
    window_.hide();
    if (onEndProgram) {
        onEndProgram();
        return;
    }
    // Leaves every running event loop, the nested ones of open boxes included.
    QCoreApplication::exit(0);
}

} // namespace ui
