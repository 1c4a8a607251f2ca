// What the configuration program costs to show its lists, against the least it has to do.
//
// With 1000 of the user's Run values and 200 shortcuts in the user's Startup folder, the time
// from starting qvo.exe until both of its lists hold every entry is set against the time of
// TQvoSystem::Refresh plus adding the same icons to a 16 by 16 image list, measured in this
// process in the same run. The two alternate over the rounds; the best times and their ratio
// are printed. Then, with the lists filled, the time qvo takes to answer a message after it
// was told to scroll to the last row, a check that the lists stay responsive.
// Prints figures only; nothing here passes or fails. Removes every entry and file it made.
#include "StartupBench.h"
#include "base/Handles.h"
#include "base/SysUtils.h"
#include "gui/FileInfo.h"
#include "system/ItemListFile.h"
#include "system/qvo_system.h"
#include <windows.h>
#include <commctrl.h>
#include <shlobj.h>
#include <cstdio>
#include <string>
#include <vector>

#ifdef KAVREL_QVO_EXE

namespace {

constexpr int RunValues = 1000;
constexpr int Shortcuts = 200;
constexpr int Rounds = 3;
const char* const EntryPrefix = "QvoBench ";

std::wstring Wide(const std::string& text) {
    return std::wstring(text.begin(), text.end());
}

std::string HostPath(std::string path) {
    if (!path.empty() && path[0] == '/') path = "Z:" + path;
    for (char& c : path)
        if (c == '/') c = '\\';
    return path;
}

std::string LinkPath(int number) {
    return IncludeTrailingBackslash(WinSystem().SessionUser().StartupDir(true)) + EntryPrefix +
           std::to_string(number) + ".lnk";
}

bool Seed() {
    UniqueRegKey run;
    if (::RegCreateKeyExA(HKEY_CURRENT_USER, RunKeyPath, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                          run.put(), nullptr) != ERROR_SUCCESS)
        return false;
    for (int i = 0; i < RunValues; ++i) {
        const std::string name = EntryPrefix + std::to_string(i);
        const std::string command = bench::Command(i);
        if (::RegSetValueExA(run.get(), name.c_str(), 0, REG_SZ,
                             reinterpret_cast<const BYTE*>(command.c_str()),
                             static_cast<DWORD>(command.size() + 1)) != ERROR_SUCCESS)
            return false;
    }
    for (int i = 0; i < Shortcuts; ++i) {
        const int number = RunValues + i;
        ComPtr<IShellLinkA> link;
        if (FAILED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER,
                                      IID_IShellLinkA, link.PutVoid())))
            return false;
        link->SetPath(bench::LinkTarget(number).c_str());
        link->SetArguments("/start");
        ComPtr<IPersistFile> persist;
        if (FAILED(link.As(persist)) || persist->Save(Wide(LinkPath(number)).c_str(), TRUE) != S_OK)
            return false;
    }
    return true;
}

void RemoveEntries() {
    UniqueRegKey run;
    if (::RegOpenKeyExA(HKEY_CURRENT_USER, RunKeyPath, 0, KEY_ALL_ACCESS, run.put()) ==
        ERROR_SUCCESS)
        for (int i = 0; i < RunValues; ++i)
            ::RegDeleteValueA(run.get(), (EntryPrefix + std::to_string(i)).c_str());
    for (int i = 0; i < Shortcuts; ++i)
        ::DeleteFileA(LinkPath(RunValues + i).c_str());
}

void RemoveLists() {
    for (const std::string& path : {UserItemListPath(), MachineItemListPath()})
        ::DeleteFileA(path.c_str());
}

// Refresh and the icons, as the window's first load does them, without the window.
double Baseline() {
    RemoveLists();
    const double start = bench::NowMilliseconds();
    TQvoSystem system;
    system.SetAllUsersScope(true);
    system.Refresh();
    HIMAGELIST icons = ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 0, 64);
    for (TStartupItem* item : system.Items())
        AddFileIcon(item->GetResolvedProgram(), icons);
    const double elapsed = bench::NowMilliseconds() - start;
    ImageList_Destroy(icons);
    return elapsed;
}

struct ListWindows {
    HWND main = nullptr;
    std::vector<HWND> lists;
};

BOOL CALLBACK CollectWindow(HWND hwnd, LPARAM list) {
    reinterpret_cast<std::vector<HWND>*>(list)->push_back(hwnd);
    return TRUE;
}

std::string ClassOf(HWND hwnd) {
    char cls[64] = {};
    ::GetClassNameA(hwnd, cls, sizeof cls);
    return cls;
}

ListWindows FindLists(DWORD pid) {
    ListWindows found;
    std::vector<HWND> windows;
    ::EnumWindows(&CollectWindow, reinterpret_cast<LPARAM>(&windows));
    for (HWND hwnd : windows) {
        DWORD owner = 0;
        ::GetWindowThreadProcessId(hwnd, &owner);
        if (owner == pid && ClassOf(hwnd) == "TKavroConfig") found.main = hwnd;
    }
    if (!found.main) return found;
    std::vector<HWND> children;
    ::EnumChildWindows(found.main, &CollectWindow, reinterpret_cast<LPARAM>(&children));
    for (HWND child : children)
        if (ClassOf(child) == "SysListView32") found.lists.push_back(child);
    return found;
}

int Rows(const ListWindows& w) {
    int rows = 0;
    for (HWND list : w.lists) {
        DWORD_PTR count = 0;
        if (::SendMessageTimeoutA(list, LVM_GETITEMCOUNT, 0, 0, SMTO_NORMAL, 5000, &count))
            rows += static_cast<int>(count);
    }
    return rows;
}

// Starts qvo.exe and answers the time until both lists hold every entry; responsive is the
// time it then takes to scroll each list to its end and answer.
double TimeQvo(double& responsive) {
    RemoveLists();
    std::string commandLine = "\"" + HostPath(KAVREL_QVO_EXE) + "\" -all";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    const double start = bench::NowMilliseconds();
    if (!::CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                          &startup, &info))
        return -1;
    UniqueHandle process(info.hProcess), thread(info.hThread);
    double filled = -1;
    ListWindows windows;
    for (int polls = 0; polls < 60000; ++polls) {
        windows = FindLists(info.dwProcessId);
        if (windows.lists.size() == 2 && Rows(windows) >= RunValues + Shortcuts) {
            filled = bench::NowMilliseconds() - start;
            break;
        }
        if (::WaitForSingleObject(process.get(), 2) == WAIT_OBJECT_0) break;
    }
    responsive = -1;
    if (filled > 0) {
        const double before = bench::NowMilliseconds();
        for (HWND list : windows.lists) {
            const int count = static_cast<int>(::SendMessageA(list, LVM_GETITEMCOUNT, 0, 0));
            ::SendMessageA(list, LVM_ENSUREVISIBLE, count - 1, FALSE);
            ::SendMessageA(list, LVM_ENSUREVISIBLE, 0, FALSE);
        }
        DWORD_PTR ignored = 0;
        ::SendMessageTimeoutA(windows.main, WM_NULL, 0, 0, SMTO_NORMAL, 30000, &ignored);
        responsive = bench::NowMilliseconds() - before;
    }
    ::TerminateProcess(process.get(), 0);
    ::WaitForSingleObject(process.get(), 30000);
    return filled;
}

} // namespace

int main() {
    ComInit com;
    ::InitCommonControls();
    if (FileExists(UserItemListPath())) {
        std::printf("A saved list exists in this prefix; run the bench on a prefix of its own.\n");
        return 1;
    }
    bench::Programs programs(RunValues + Shortcuts, false);
    if (!Seed()) {
        std::printf("could not make the entries\n");
        RemoveEntries();
        return 1;
    }
    std::vector<double> base, qvo, responsive;
    for (int round = 0; round < Rounds; ++round) {
        base.push_back(Baseline());
        double r = 0;
        const double t = TimeQvo(r);
        if (t > 0) qvo.push_back(t);
        if (r >= 0) responsive.push_back(r);
    }
    RemoveEntries();
    RemoveLists();
    if (qvo.empty()) {
        std::printf("qvo never showed its lists filled\n");
        return 1;
    }
    const double b = bench::Best(base), q = bench::Best(qvo);
    std::printf("%d Run values and %d shortcuts\n", RunValues, Shortcuts);
    std::printf("  Refresh plus icons (in process): best %.0f ms, median %.0f ms\n", b,
                bench::Median(base));
    std::printf("  qvo.exe start until both lists are filled: best %.0f ms, median %.0f ms\n", q,
                bench::Median(qvo));
    std::printf("  ratio %.2f x (medians %.2f x)\n", q / b,
                bench::Median(qvo) / bench::Median(base));
    std::printf("  scrolling both filled lists to their ends and answering: median %.0f ms\n",
                bench::Median(responsive));
    return 0;
}

#else

int main() {
    std::printf("qvo is not part of this build\n");
    return 0;
}

#endif
