#include "MessageWindow.h"

#include "Internal.h"

#include <cerrno>
#include <deque>
#include <mutex>
#include <sys/eventfd.h>
#include <unistd.h>
#include <unordered_map>
#include <utility>

namespace ws {

namespace {

struct Window {
    std::string className;
    std::string title;
    WNDPROC proc;
};

struct Message {
    HWND hwnd;
    std::uint32_t msg;
    WPARAM wParam;
    LPARAM lParam;
    std::function<bool(LPARAM&)> beforeDeliver;
};

// Posting threads may outlive static destruction (a host look-up still running at exit),
// so the queue is never destroyed.
struct Queue {
    std::mutex mutex;
    std::deque<Message> messages;
    int wakeFd = -1;
    // Whether wakeFd is readable now. Readable whenever messages wait, except while the pump
    // posts on its own thread the messages it is about to deliver.
    bool signalled = false;

    // Under the mutex. The descriptor is made on first use; without one the pump cannot run,
    // which the start-up of the socket library reports.
    bool ensureWakeFd() {
        if (wakeFd < 0) {
            wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
            if (wakeFd >= 0 && !messages.empty()) {
                signal();
            }
        }
        return wakeFd >= 0;
    }
    void signal() {
        if (signalled || wakeFd < 0) {
            return;
        }
        std::uint64_t one = 1;
        while (::write(wakeFd, &one, sizeof one) < 0 && errno == EINTR) {
        }
        signalled = true;
    }
    void clear() {
        if (!signalled) {
            return;
        }
        std::uint64_t value = 0;
        while (::read(wakeFd, &value, sizeof value) < 0 && errno == EINTR) {
        }
        signalled = false;
    }
};

Queue& queue() {
    static Queue* q = new Queue;
    return *q;
}

// Windows live on the window thread only.
std::unordered_map<HWND, Window>& windows() {
    static std::unordered_map<HWND, Window> w;
    return w;
}
HWND nextWindow = 0x10;

// Set while the pump on this thread turns readiness into messages.
thread_local bool translating = false;

bool post(Message m) {
    Queue& q = queue();
    std::lock_guard lock(q.mutex);
    q.messages.push_back(std::move(m));
    if (q.ensureWakeFd() && !translating) {
        q.signal();
    }
    return true;
}

} // namespace

HWND CreateMessageWindow(const std::string& className, const std::string& title) {
    HWND h = nextWindow;
    nextWindow += 2;
    windows().emplace(h, Window{className, title, DefWindowProc});
    return h;
}

bool DestroyWindow(HWND hwnd) {
    return windows().erase(hwnd) == 1;
}

bool IsWindow(HWND hwnd) {
    return windows().count(hwnd) == 1;
}

std::string GetWindowTitle(HWND hwnd) {
    auto it = windows().find(hwnd);
    return it == windows().end() ? std::string() : it->second.title;
}

WNDPROC GetWindowProc(HWND hwnd) {
    auto it = windows().find(hwnd);
    return it == windows().end() ? WNDPROC() : it->second.proc;
}

WNDPROC SetWindowProc(HWND hwnd, WNDPROC proc) {
    auto it = windows().find(hwnd);
    if (it == windows().end()) {
        return WNDPROC();
    }
    return std::exchange(it->second.proc, std::move(proc));
}

LRESULT CallWindowProc(const WNDPROC& proc, HWND hwnd, std::uint32_t msg, WPARAM wParam,
                       LPARAM lParam) {
    return proc ? proc(hwnd, msg, wParam, lParam) : 0;
}

LRESULT DefWindowProc(HWND, std::uint32_t, WPARAM, LPARAM) {
    return 0;
}

bool PostMessage(HWND hwnd, std::uint32_t msg, WPARAM wParam, LPARAM lParam) {
    return post(Message{hwnd, msg, wParam, lParam, {}});
}

bool PostMessageChecked(HWND hwnd, std::uint32_t msg, WPARAM wParam, LPARAM lParam,
                        std::function<bool(LPARAM&)> beforeDeliver) {
    return post(Message{hwnd, msg, wParam, lParam, std::move(beforeDeliver)});
}

namespace detail {

int QueueWakeFd() {
    Queue& q = queue();
    std::lock_guard lock(q.mutex);
    return q.ensureWakeFd() ? q.wakeFd : -1;
}

bool QueueEmpty() {
    Queue& q = queue();
    std::lock_guard lock(q.mutex);
    return q.messages.empty();
}

void SetTranslating(bool on) {
    translating = on;
}

void FlushWake() {
    Queue& q = queue();
    std::lock_guard lock(q.mutex);
    if (!q.messages.empty() && q.ensureWakeFd()) {
        q.signal();
    }
}

bool DeliverNext() {
    Message m;
    {
        Queue& q = queue();
        std::lock_guard lock(q.mutex);
        if (q.messages.empty()) {
            return false;
        }
        m = std::move(q.messages.front());
        q.messages.pop_front();
        if (q.messages.empty()) {
            q.clear();
        } else {
            // The handler may wait in another toolkit's loop, which must see the rest.
            q.signal();
        }
    }
    if (m.beforeDeliver && !m.beforeDeliver(m.lParam)) {
        return true;
    }
    // Copy the procedure: the handler may replace it or destroy the window.
    WNDPROC proc = GetWindowProc(m.hwnd);
    if (proc) {
        proc(m.hwnd, m.msg, m.wParam, m.lParam);
    }
    return true;
}

} // namespace detail

} // namespace ws
