// The configuration program as a user drives it, with the real mouse and keyboard inside Wine's
// virtual desktop: qvo.exe runs as a process of its own; an entry Windows starts at logon is
// dragged into the queue, saved and the queue activated with the windowless loader. A second
// start of qvo.exe only brings the first window to the front. Then a logon is simulated
// (wineboot runs what the Run keys name): the queue starts the entry's program after its
// delay, and Windows no longer starts it itself.
#include "QueueRecorder.h"
#include "QvoDriver.h"
#include "TestSupport.h"
#include "base/Handles.h"
#include "base/SysUtils.h"
#include "vcl/Screenshot.h"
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

using namespace qvodrive;

const char kEntry[] = "KavrelDragMe";
const char kAgentRunValue[] = "Kavrel";
const char kAgentKey[] = "software\\Torvane\\Kavrel";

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

// A picture of the screen for a failure message: where it was saved.
std::string Picture(const char* name) {
    const std::string path = MakeScratchFolder("qvo_e2e_pictures") + "\\" + name + ".png";
    vcl::SaveScreenshotPng(path);
    return "\npicture: " + path;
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
    ASSERT_TRUE(first_.handle) << first_.error;
    HWND main = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (main = FindProcessWindow("TKavroConfig", first_.pid)); }))
        << "the main window never showed";
    // Wine runs every program as an administrator: the program asks for the scope of work.
    // Only the user's own entries.
    HWND scope = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (scope = FindProcessWindow("TfrmChooseScope", first_.pid)); }))
        << "the scope question did not show";
    std::vector<HWND> scopeButtons;
    ASSERT_TRUE(WaitFor([&] { return (scopeButtons = Children(scope, "Button")).size() == 3; }));
    ASSERT_TRUE(ClickUntil(scopeButtons[0], [&] { return !::IsWindowVisible(scope); }))
        << DescribeWindows(first_.pid);

    std::vector<HWND> lists;
    ASSERT_TRUE(WaitFor([&] {
        lists = ItemLists(main);
        return lists.size() == 2 && ItemCount(lists[0]) + ItemCount(lists[1]) >= 1;
    })) << "the lists were never filled"
        << DescribeWindows(first_.pid);
    HWND systemList = lists[0], queueList = lists[1];
    ASSERT_EQ(ItemCount(systemList), 1) << "a fresh prefix starts nothing else";
    ASSERT_EQ(ItemCount(queueList), 0);

    const POINT row = RowPoint(systemList, 0);
    // A drag that begins while the window is still being activated can be lost, as it can be
    // for a user: then it is done again.
    HWND editor = nullptr;
    bool dropped = false;
    for (int attempt = 0; attempt < 3 && !dropped; ++attempt) {
        ::SetForegroundWindow(main);
        Drag(row, Center(queueList));
        dropped = WaitFor(
            [&] {
                editor = FindProcessWindow("TfrmStartupItem", first_.pid);
                return editor || ItemCount(queueList) == 1;
            },
            5000);
    }
    ASSERT_TRUE(dropped) << "the drop did nothing" << DescribeWindows(first_.pid)
                         << Picture("drop");
    if (editor) {
        // The editor's OK is its default button: Enter takes it.
        ::SetForegroundWindow(editor);
        PressKeys({VK_RETURN});
        if (!WaitFor([&] { return !::IsWindowVisible(editor); }, 5000)) {
            HWND ok = nullptr;
            ASSERT_TRUE(WaitFor([&] { return (ok = ChildWithText(editor, "Button", "OK")); }));
            ASSERT_TRUE(ClickUntil(ok, [&] { return !::IsWindowVisible(editor); }));
        }
    }
    ASSERT_TRUE(WaitFor([&] { return ItemCount(queueList) == 1 && ItemCount(systemList) == 0; }))
        << "the entry did not reach the queue";
    EXPECT_NE(RunValue(kEntry), "") << "nothing is written before Save";

    // Save with the tool bar's button (the fourth): the Run value goes, Windows no longer
    // starts the program itself.
    ::SetForegroundWindow(main);
    ASSERT_TRUE(ClickUntil(ToolButtonPoint(main, 3), [] { return RunValue(kEntry).empty(); }))
        << "Save did not apply" << DescribeWindows(first_.pid) << Picture("save");

    // Activate with its tool button (the eighth entry), the windowless loader by mouse.
    HWND chooser = nullptr;
    ASSERT_TRUE(ClickUntil(
        ToolButtonPoint(main, 7),
        [&] { return (chooser = FindProcessWindow("TfrmChooseAgent", first_.pid)) != nullptr; }))
        << "the loader choice did not open" << DescribeWindows(first_.pid);
    HWND guiless = nullptr;
    ASSERT_TRUE(
        WaitFor([&] { return (guiless = ChildWithText(chooser, "Button", "GUI-less queue")); }));
    ASSERT_TRUE(ClickUntil(guiless, [&] { return !::IsWindowVisible(chooser); }))
        << DescribeWindows(first_.pid);
    ASSERT_TRUE(WaitFor([] { return !RunValue(kAgentRunValue).empty(); }))
        << "the agent was not registered" << DescribeWindows(first_.pid);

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
    // Queued with the interval of the options as its delay (1 s unless set): the queue cannot
    // have started it before that.
    EXPECT_GE(starts[0].tick - logonTick, 1000u);
    EXPECT_EQ(RunValue(kEntry), "");
    WaitFor(
        [&] {
            JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting{};
            return ::QueryInformationJobObject(job.get(), JobObjectBasicAccountingInformation,
                                               &accounting, sizeof accounting, nullptr) &&
                   accounting.ActiveProcesses == 0;
        },
        30000);
    ::TerminateJobObject(job.get(), 0);
    EXPECT_EQ(ReadRecordedStarts(log_).size(), 1u) << "started more than once";
}

} // namespace

#else

TEST(QvoEndToEnd, NeedsTheBuiltPrograms) {
    GTEST_SKIP() << "qvo is not part of this build";
}

#endif
