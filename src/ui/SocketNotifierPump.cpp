#include "SocketNotifierPump.h"

#include "platform/EventLoop.h"

namespace ui {

namespace {
// Enough to drain a burst, few enough that input and timers get their turn: the descriptor
// stays readable while messages wait, so the notifier fires again.
constexpr int kBatch = 64;
} // namespace

SocketNotifierPump::SocketNotifierPump() {
    const int fd = ws::PollDescriptor();
    if (fd < 0) {
        return; // the socket library's start-up reports this on its own
    }
    notifier_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [] {
        try {
            ws::DispatchPending(kBatch);
        } catch (...) {
            // A failure may end a step, never the program.
        }
    });
}

} // namespace ui
