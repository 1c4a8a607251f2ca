// The configuration program as a user drives it, with the real mouse and keyboard inside Wine's
// virtual desktop: qvo.exe runs as a process of its own; an entry Windows starts at logon is
// dragged into the queue, saved and the queue activated with the windowless loader. A second
// start of qvo.exe only brings the first window to the front. Then a logon is simulated
// (wineboot runs what the Run keys name): the queue starts the entry's program after its
// delay, and Windows no longer starts it itself.
#include "QueueRecorder.h"
#include "TestSupport.h"
#include "base/Handles.h"
#include "base/SysUtils.h"
#include "startup/StartupLib.h"
#include "system/ItemListFile.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>
#include <windows.h>
#include <commctrl.h>

#if defined(KAVREL_QVO_EXE) && defined(KAVREL_QIVORUN_EXE)

namespace {

constexpr DWORD kGuard = 120000; // only against a hang; nothing depends on timing
const char kEntry[] = "KavrelDragMe";
const char kAgentRunValue[] = "Kavrel";
const char kAgentKey[] = "software\\Torvane\\Kavrel";

std::string HostPath(std::string path) {
    if (!path.empty() && path[0] == '/') path = "Z:" + path;
    for (char& c : path)
        if (c == '/') c = '\\';
    return path;
}

std::string RunValue(const char* name) {
    UniqueRegKey key;
    if (::RegOpenKeyExA(HKEY_CURRENT_USER, RunKeyPath, 0, KEY_QUERY_VALUE, key.put()) !=
        ERROR_SUCCESS)
        return "";
    char data[2048] = {};
    DWORD size = sizeof data - 1;
    if (::RegQueryValueExA(key.get(), name, nullptr, nullptr, reinterpret_cast<BYTE*>(data),
                           &size) != ERROR_SUCCESS)
        return "";
    return data;
}

void SetRunValue(const char* name, const std::string& command) {
    UniqueRegKey key;
    ASSERT_EQ(::RegCreateKeyExA(HKEY_CURRENT_USER, RunKeyPath, 0, nullptr, 0, KEY_SET_VALUE,
                                nullptr, key.put(), nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(::RegSetValueExA(key.get(), name, 0, REG_SZ,
                               reinterpret_cast<const BYTE*>(command.c_str()),
                               static_cast<DWORD>(command.size() + 1)),
              ERROR_SUCCESS);
}

void DeleteRunValue(const char* name) {
    UniqueRegKey key;
    if (::RegOpenKeyExA(HKEY_CURRENT_USER, RunKeyPath, 0, KEY_SET_VALUE, key.put()) ==
        ERROR_SUCCESS)
        ::RegDeleteValueA(key.get(), name);
}

bool WaitFor(const std::function<bool()>& done, DWORD guard = kGuard) {
    for (DWORD waited = 0; waited < guard; waited += 50) {
        if (done()) return true;
        ::Sleep(50);
    }
    return done();
}

// A visible top-level window of the class that belongs to the process.
HWND FindProcessWindow(const char* className, DWORD pid) {
    struct Search {
        const char* cls;
        DWORD pid;
        HWND found;
    } search{className, pid, nullptr};
    ::EnumWindows(
        [](HWND hwnd, LPARAM lp) -> BOOL {
            auto* s = reinterpret_cast<Search*>(lp);
            char cls[128] = {};
            ::GetClassNameA(hwnd, cls, sizeof cls);
            DWORD owner = 0;
            ::GetWindowThreadProcessId(hwnd, &owner);
            if (owner == s->pid && lstrcmpiA(cls, s->cls) == 0 && ::IsWindowVisible(hwnd)) {
                s->found = hwnd;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// The descendants of a window of a class, in the order Windows lists them (creation order).
std::vector<HWND> Children(HWND parent, const char* className) {
    struct Search {
        const char* cls;
        std::vector<HWND> found;
    } search{className, {}};
    ::EnumChildWindows(
        parent,
        [](HWND hwnd, LPARAM lp) -> BOOL {
            auto* s = reinterpret_cast<Search*>(lp);
            char cls[128] = {};
            ::GetClassNameA(hwnd, cls, sizeof cls);
            if (lstrcmpiA(cls, s->cls) == 0 && ::IsWindowVisible(hwnd)) s->found.push_back(hwnd);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

std::string WindowText(HWND hwnd) {
    char text[256] = {};
    ::GetWindowTextA(hwnd, text, sizeof text);
    return text;
}

HWND ChildWithText(HWND parent, const char* className, const std::string& text) {
    for (HWND child : Children(parent, className)) {
        std::string caption = WindowText(child);
        caption.erase(std::remove(caption.begin(), caption.end(), '&'), caption.end());
        if (caption == text) return child;
    }
    return nullptr;
}

int ItemCount(HWND listView) {
    return static_cast<int>(::SendMessageA(listView, LVM_GETITEMCOUNT, 0, 0));
}

// --- real input -----------------------------------------------------------------------------

void SendMouse(DWORD flags, int x = 0, int y = 0) {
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

void MoveMouse(POINT to) {
    ::SetCursorPos(to.x, to.y);
    SendMouse(MOUSEEVENTF_MOVE, to.x, to.y);
}

void ClickAt(POINT at) {
    MoveMouse(at);
    SendMouse(MOUSEEVENTF_LEFTDOWN);
    SendMouse(MOUSEEVENTF_LEFTUP);
}

POINT Center(HWND hwnd) {
    RECT r{};
    ::GetWindowRect(hwnd, &r);
    return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

// Drags in small steps, as a hand does, so the list sees the start of a drag.
void Drag(POINT from, POINT to) {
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

void SendKey(WORD vk, bool up) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = vk;
    input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    ::SendInput(1, &input, sizeof input);
    ::Sleep(20);
}

void PressKeys(std::initializer_list<WORD> keys) {
    for (WORD vk : keys)
        SendKey(vk, false);
    for (auto it = std::rbegin(keys); it != std::rend(keys); ++it)
        SendKey(*it, true);
}

struct Process {
    UniqueHandle handle;
    DWORD pid = 0;
};

Process StartProgram(std::string commandLine, HANDLE job = nullptr) {
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    Process p;
    if (!::CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED,
                          nullptr, nullptr, &startup, &info)) {
        ADD_FAILURE() << "not started: " << commandLine << " (" << ::GetLastError() << ")";
        return p;
    }
    UniqueHandle thread(info.hThread);
    p.handle.reset(info.hProcess);
    p.pid = info.dwProcessId;
    if (job) ::AssignProcessToJobObject(job, info.hProcess);
    ::ResumeThread(thread.get());
    return p;
}

class QvoEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = MakeScratchFolder("qvo_e2e");
        log_ = folder_ + "\\starts.log";
        Clean();
        qvo_ = folder_ + "\\qvo.exe";
        ASSERT_TRUE(::CopyFileA(HostPath(KAVREL_QVO_EXE).c_str(), qvo_.c_str(), FALSE));
        ASSERT_TRUE(::CopyFileA(HostPath(KAVREL_QIVORUN_EXE).c_str(),
                                (folder_ + "\\qivorun.exe").c_str(), FALSE));
    }
    void TearDown() override {
        for (Process* p : {&first_, &second_})
            if (p->handle && ::WaitForSingleObject(p->handle.get(), 0) == WAIT_TIMEOUT)
                ::TerminateProcess(p->handle.get(), 1);
        Clean();
    }
    static void Clean() {
        DeleteRunValue(kEntry);
        DeleteRunValue(kAgentRunValue);
        DeleteRegistryTree(HKEY_CURRENT_USER, kAgentKey);
        for (const std::string& path : {UserItemListPath(), MachineItemListPath()})
            ::DeleteFileA(path.c_str());
    }

    std::string folder_, log_, qvo_;
    Process first_, second_;
};

TEST_F(QvoEndToEnd, DragSaveActivateAndTheNextLogonStartsTheQueue) {
    SetRunValue(kEntry, "\"" + TestProgramFolder() + "queuerecgui.exe\" \"" + log_ + "\" Dragged");

    first_ = StartProgram("\"" + qvo_ + "\"");
    ASSERT_TRUE(first_.handle);
    HWND main = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (main = FindProcessWindow("TKavroConfig", first_.pid)); }))
        << "the main window never showed";
    std::vector<HWND> lists;
    ASSERT_TRUE(WaitFor([&] {
        lists = Children(main, "SysListView32");
        return lists.size() == 2 && ItemCount(lists[0]) + ItemCount(lists[1]) >= 1;
    })) << "the lists were never filled";
    // The system list is the upper one.
    std::sort(lists.begin(), lists.end(), [](HWND a, HWND b) {
        RECT ra{}, rb{};
        ::GetWindowRect(a, &ra);
        ::GetWindowRect(b, &rb);
        return ra.top < rb.top;
    });
    HWND systemList = lists[0], queueList = lists[1];
    ASSERT_EQ(ItemCount(systemList), 1) << "a fresh prefix starts nothing else";
    ASSERT_EQ(ItemCount(queueList), 0);

    // The first row lies under the header.
    RECT header{};
    HWND headerWindow = ::FindWindowExA(systemList, nullptr, "SysHeader32", nullptr);
    ASSERT_TRUE(headerWindow);
    ::GetWindowRect(headerWindow, &header);
    const POINT row{header.left + 120, header.bottom + 9};
    ::SetForegroundWindow(main);
    Drag(row, Center(queueList));

    // The editor opens on the new queue entry; OK takes it.
    HWND editor = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (editor = FindProcessWindow("TfrmStartupItem", first_.pid)); }))
        << "the item editor did not open on the drop";
    HWND ok = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (ok = ChildWithText(editor, "Button", "OK")); }));
    ClickAt(Center(ok));
    ASSERT_TRUE(WaitFor([&] { return ItemCount(queueList) == 1 && ItemCount(systemList) == 0; }))
        << "the entry did not reach the queue";
    EXPECT_NE(RunValue(kEntry), "") << "nothing is written before Save";

    // Save with its keys: the Run value goes, Windows no longer starts the program itself.
    ::SetForegroundWindow(main);
    PressKeys({VK_CONTROL, 'S'});
    ASSERT_TRUE(WaitFor([] { return RunValue(kEntry).empty(); })) << "Save did not apply";

    // Activate from the Actions menu with the keyboard, the windowless loader by mouse.
    PressKeys({VK_MENU, 'A'});
    ::Sleep(200);
    PressKeys({VK_RETURN});
    HWND chooser = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (chooser = FindProcessWindow("TfrmChooseAgent", first_.pid)); }))
        << "the loader choice did not open";
    HWND guiless = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (guiless = ChildWithText(chooser, "Button", "GUI-less queue")); }));
    ClickAt(Center(guiless));
    ASSERT_TRUE(WaitFor([] { return !RunValue(kAgentRunValue).empty(); }))
        << "the agent was not registered";

    // A second start gives way to the first and brings it to the front.
    ::ShowWindow(main, SW_MINIMIZE);
    ASSERT_TRUE(WaitFor([&] { return ::IsIconic(main) != FALSE; }));
    second_ = StartProgram("\"" + qvo_ + "\"");
    ASSERT_TRUE(second_.handle);
    ASSERT_EQ(::WaitForSingleObject(second_.handle.get(), kGuard), WAIT_OBJECT_0);
    DWORD code = 1;
    ::GetExitCodeProcess(second_.handle.get(), &code);
    EXPECT_EQ(code, 0u);
    EXPECT_TRUE(WaitFor([&] { return !::IsIconic(main) && ::GetForegroundWindow() == main; }))
        << "the first window was not brought to the front";
    EXPECT_FALSE(FindProcessWindow("TKavroConfig", second_.pid));

    // Closing asks nothing: nothing is modified and the queue is active.
    ::PostMessageA(main, WM_CLOSE, 0, 0);
    ASSERT_EQ(::WaitForSingleObject(first_.handle.get(), kGuard), WAIT_OBJECT_0)
        << "qvo did not close";

    // The logon.
    UniqueHandle job(::CreateJobObjectA(nullptr, nullptr));
    const DWORD logonTick = ::GetTickCount();
    Process boot = StartProgram("wineboot.exe", job.get());
    ASSERT_TRUE(boot.handle);
    std::vector<Start> starts;
    ASSERT_TRUE(WaitFor([&] { return !(starts = ReadRecordedStarts(log_)).empty(); }))
        << "the queue did not start the program";
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].tag, "Dragged");
    // Queued with the interval as its delay (5 s): it cannot have started before that.
    EXPECT_GE(starts[0].tick - logonTick, 5000u);
    EXPECT_EQ(RunValue(kEntry), "");
    WaitFor([&] {
        JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting{};
        return ::QueryInformationJobObject(job.get(), JobObjectBasicAccountingInformation,
                                           &accounting, sizeof accounting, nullptr) &&
               accounting.ActiveProcesses == 0;
    }, 30000);
    ::TerminateJobObject(job.get(), 0);
    EXPECT_EQ(ReadRecordedStarts(log_).size(), 1u) << "started more than once";
}

} // namespace

#else

TEST(QvoEndToEnd, NeedsTheBuiltPrograms) {
    GTEST_SKIP() << "qvo is not part of this build";
}

#endif
