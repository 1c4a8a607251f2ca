#pragma once
// Driving the configuration program from another process as a user does: its windows found by
// class, the real mouse and keyboard (SendInput) inside Wine's virtual desktop. Shared by the
// end-to-end test and the demonstration (scripts/run.sh).
#include "base/Handles.h"
#include <windows.h>
#include <commctrl.h>
#include <algorithm>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

namespace qvodrive {

constexpr DWORD kGuard = 120000; // only against a hang; nothing depends on timing

inline bool WaitFor(const std::function<bool()>& done, DWORD guard = kGuard / 4) {
    for (DWORD waited = 0; waited < guard; waited += 50) {
        if (done()) return true;
        ::Sleep(50);
    }
    return done();
}

inline BOOL CALLBACK CollectWindow(HWND hwnd, LPARAM list) {
    reinterpret_cast<std::vector<HWND>*>(list)->push_back(hwnd);
    return TRUE;
}

// The top-level windows, or the descendants of parent, in the order Windows lists them
// (creation order for children).
inline std::vector<HWND> ListWindows(HWND parent = nullptr) {
    std::vector<HWND> windows;
    if (parent)
        ::EnumChildWindows(parent, &CollectWindow, reinterpret_cast<LPARAM>(&windows));
    else
        ::EnumWindows(&CollectWindow, reinterpret_cast<LPARAM>(&windows));
    return windows;
}

inline std::string ClassOf(HWND hwnd) {
    char cls[128] = {};
    ::GetClassNameA(hwnd, cls, sizeof cls);
    return cls;
}

inline DWORD ProcessOf(HWND hwnd) {
    DWORD owner = 0;
    ::GetWindowThreadProcessId(hwnd, &owner);
    return owner;
}

// A visible top-level window of the class that belongs to the process.
inline HWND FindProcessWindow(const char* className, DWORD pid) {
    for (HWND hwnd : ListWindows())
        if (ProcessOf(hwnd) == pid && lstrcmpiA(ClassOf(hwnd).c_str(), className) == 0 &&
            ::IsWindowVisible(hwnd))
            return hwnd;
    return nullptr;
}

// The visible descendants of a window of a class, in creation order.
inline std::vector<HWND> Children(HWND parent, const char* className) {
    std::vector<HWND> found;
    for (HWND hwnd : ListWindows(parent))
        if (lstrcmpiA(ClassOf(hwnd).c_str(), className) == 0 && ::IsWindowVisible(hwnd))
            found.push_back(hwnd);
    return found;
}

inline std::string WindowText(HWND hwnd) {
    char text[256] = {};
    ::GetWindowTextA(hwnd, text, sizeof text);
    return text;
}

inline HWND ChildWithText(HWND parent, const char* className, const std::string& text) {
    for (HWND child : Children(parent, className)) {
        std::string caption = WindowText(child);
        caption.erase(std::remove(caption.begin(), caption.end(), '&'), caption.end());
        if (caption == text) return child;
    }
    return nullptr;
}

inline int ItemCount(HWND listView) {
    return static_cast<int>(::SendMessageA(listView, LVM_GETITEMCOUNT, 0, 0));
}

// --- real input -----------------------------------------------------------------------------

inline void SendMouse(DWORD flags, int x = 0, int y = 0) {
    INPUT input{};
    input.type = INPUT_MOUSE;
    if (flags & MOUSEEVENTF_MOVE) {
        const int w = ::GetSystemMetrics(SM_CXSCREEN), h = ::GetSystemMetrics(SM_CYSCREEN);
        input.mi.dx = MulDiv(x, 65535, w - 1);
        input.mi.dy = MulDiv(y, 65535, h - 1);
        flags |= MOUSEEVENTF_ABSOLUTE;
    }
    input.mi.dwFlags = flags;
    ::SendInput(1, &input, sizeof input);
    ::Sleep(20);
}

inline void MoveMouse(POINT to) {
    ::SetCursorPos(to.x, to.y);
    SendMouse(MOUSEEVENTF_MOVE, to.x, to.y);
}

inline void ClickAt(POINT at) {
    MoveMouse(at);
    SendMouse(MOUSEEVENTF_LEFTDOWN);
    SendMouse(MOUSEEVENTF_LEFTUP);
}

inline POINT Center(HWND hwnd) {
    RECT r{};
    ::GetWindowRect(hwnd, &r);
    return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

// Clicks the window until done holds: a window that has just shown may still move into its
// place, or not take input yet, when the first click comes.
inline bool ClickUntil(POINT at, const std::function<bool()>& done) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        ClickAt(at);
        if (WaitFor(done, 3000)) return true;
    }
    return false;
}

// The middle of the tool bar's entry (0 first; separators count): the bar lies at 8, 0 of the
// main window's client area, its entries 48 by 52 from 4 pixels down.
inline POINT ToolButtonPoint(HWND main, int entry) {
    POINT p{8 + entry * 48 + 24, 4 + 26};
    ::ClientToScreen(main, &p);
    return p;
}

inline bool ClickUntil(HWND target, const std::function<bool()>& done) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        if (::IsWindow(target) && ::IsWindowVisible(target)) ClickAt(Center(target));
        if (WaitFor(done, 3000)) return true;
    }
    return false;
}

// Drags in small steps, as a hand does, so the list sees the start of a drag.
inline void Drag(POINT from, POINT to) {
    MoveMouse(from);
    SendMouse(MOUSEEVENTF_LEFTDOWN);
    for (int step = 1; step <= 12; ++step) {
        POINT p{from.x + (to.x - from.x) * step / 12, from.y + (to.y - from.y) * step / 12};
        MoveMouse(p);
        ::Sleep(30);
    }
    ::Sleep(100);
    SendMouse(MOUSEEVENTF_LEFTUP);
}

inline void SendKey(WORD vk, bool up) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = vk;
    input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    ::SendInput(1, &input, sizeof input);
    ::Sleep(20);
}

inline void PressKeys(std::initializer_list<WORD> keys) {
    for (WORD vk : keys)
        SendKey(vk, false);
    for (auto it = std::rbegin(keys); it != std::rend(keys); ++it)
        SendKey(*it, true);
}

struct Process {
    UniqueHandle handle;
    DWORD pid = 0;
    DWORD error = 0; // why it could not be started
};

inline Process StartProgram(std::string commandLine, HANDLE job = nullptr) {
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    Process p;
    if (!::CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED,
                          nullptr, nullptr, &startup, &info)) {
        p.error = ::GetLastError();
        return p;
    }
    UniqueHandle thread(info.hThread);
    p.handle.reset(info.hProcess);
    p.pid = info.dwProcessId;
    if (job) ::AssignProcessToJobObject(job, info.hProcess);
    ::ResumeThread(thread.get());
    return p;
}

// The visible top-level windows of a process with their classes and texts, and the texts of
// their children: what a failing test shows of the program's state.
inline std::string DescribeWindows(DWORD pid) {
    std::string text;
    for (HWND hwnd : ListWindows()) {
        if (ProcessOf(hwnd) != pid || !::IsWindowVisible(hwnd)) continue;
        text += "\n[" + ClassOf(hwnd) + "] " + WindowText(hwnd);
        for (HWND child : ListWindows(hwnd)) {
            const std::string t = WindowText(child);
            if (!t.empty()) text += " | " + t;
        }
    }
    return text;
}

// The main window's two lists, the system list (the upper one) first.
inline std::vector<HWND> ItemLists(HWND main) {
    std::vector<HWND> lists = Children(main, "SysListView32");
    std::sort(lists.begin(), lists.end(), [](HWND a, HWND b) {
        RECT ra{}, rb{};
        ::GetWindowRect(a, &ra);
        ::GetWindowRect(b, &rb);
        return ra.top < rb.top;
    });
    return lists;
}

// The screen point in the middle of a list's row (rows are 20 pixels high under the header).
inline POINT RowPoint(HWND list, int row) {
    RECT header{};
    ::GetWindowRect(::FindWindowExA(list, nullptr, "SysHeader32", nullptr), &header);
    return {header.left + 120, header.bottom + 20 * row + 9};
}

} // namespace qvodrive
