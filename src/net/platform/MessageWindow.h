// Hidden message windows and the one queue through which every notification is delivered.
// Messages are taken one at a time on the thread that pumps; other threads may post.
#pragma once

#include "WinsockTypes.h"

#include <cstdint>
#include <functional>
#include <string>

namespace ws {

using WNDPROC = std::function<LRESULT(HWND, std::uint32_t, WPARAM, LPARAM)>;

// Creates a window whose own procedure answers every message with 0. Never 0 on success;
// handles are not reused while the program runs.
HWND CreateMessageWindow(const std::string& className, const std::string& title);
// False when the handle names no window. Messages still queued for it are dropped.
bool DestroyWindow(HWND hwnd);
bool IsWindow(HWND hwnd);
std::string GetWindowTitle(HWND hwnd);

WNDPROC GetWindowProc(HWND hwnd);
// Replaces the window's procedure and returns the previous one (empty when hwnd is no window).
WNDPROC SetWindowProc(HWND hwnd, WNDPROC proc);
LRESULT CallWindowProc(const WNDPROC& proc, HWND hwnd, std::uint32_t msg, WPARAM wParam,
                       LPARAM lParam);
LRESULT DefWindowProc(HWND hwnd, std::uint32_t msg, WPARAM wParam, LPARAM lParam);

// Thread-safe. Queues a message for hwnd; it is delivered by the pump on the window thread.
bool PostMessage(HWND hwnd, std::uint32_t msg, WPARAM wParam, LPARAM lParam);
// As PostMessage, but beforeDeliver runs on the window thread just before delivery and may
// cancel the delivery by returning false, or change lParam.
bool PostMessageChecked(HWND hwnd, std::uint32_t msg, WPARAM wParam, LPARAM lParam,
                        std::function<bool(LPARAM&)> beforeDeliver);

} // namespace ws
