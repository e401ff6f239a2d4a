// Feeds the socket layer's notifications into Qt's event loop: one notifier on the queue's
// descriptor, drained each time it fires.
#pragma once

#include <QSocketNotifier>

#include <memory>

namespace ui {

class SocketNotifierPump {
public:
    SocketNotifierPump();

private:
    std::unique_ptr<QSocketNotifier> notifier_;
};

} // namespace ui
