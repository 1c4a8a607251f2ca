// How closely the queue keeps its times, what it costs while it waits, and how small the logon
// programs are. Prints figures only; nothing here passes or fails.
//
// 1. Precision: 50 items with delays spread over 10 s, then 10 items due at the same instant.
//    Each start is timed when the runner enters its starting state for it, against its due
//    time (the run's start tick + the item's delay). The items start this program again with
//    "--exit", which ends at once.
// 2. CPU: the process's CPU time during each run and during a run that only waits for 3 s.
// 3. Footprint: the size of the agent program and the peak working set of the windowless
//    queue program running the 50-item queue (only when no saved queue exists, so a real one
//    is never touched).
#include "StartupBench.h"
#include "base/Handles.h"
#include "base/SysUtils.h"
#include "runner/qvo_runner.h"
#include "system/ItemListFile.h"
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>
#include <windows.h>
#include <psapi.h>

namespace {

std::string HostPathToWindows(std::string path) {
    if (!path.empty() && path[0] == '/') path = "Z:" + path;
    for (char& c : path)
        if (c == '/') c = '\\';
    return path;
}

double CpuMilliseconds(HANDLE process) {
    FILETIME created, exited, kernel, user;
    if (!::GetProcessTimes(process, &created, &exited, &kernel, &user)) return -1;
    auto value = [](const FILETIME& t) {
        return (static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
    };
    return static_cast<double>(value(kernel) + value(user)) / 10000.0;
}

std::unique_ptr<TStartupItem> ExitingItem(int number, int32_t delay) {
    auto item = std::make_unique<TStartupItem>();
    item->SetNameDirect("bench" + std::to_string(number));
    item->SetCommand("\"" + ProgramPath() + "\" --exit");
    item->SetDelay(delay);
    item->SetManaged(true);
    item->SetWindowSize(swHidden);
    item->SetLocationDirect(slHKCURun);
    return item;
}

struct RunFigures {
    std::vector<int32_t> delays;
    std::vector<double> lateness; // ms after the due time, in start order
    double wallMs = 0;
    double cpuMs = 0;
};

// Runs the list as the windowless queue does (the main thread polls every 100 ms) and times
// every start.
RunFigures TimeRun(TStartupItems& items) {
    RunFigures figures;
    TStartupItemsRunner runner;
    runner.SetItems(&items);
    double startMs = 0;
    runner.OnStateChange = [&](TStartupItemsRunner& sender) {
        if (sender.State() != rsStarting || !sender.Item()) return;
        const double now = bench::NowMilliseconds();
        figures.delays.push_back(sender.Item()->Delay());
        figures.lateness.push_back(now - startMs - sender.Item()->Delay());
    };
    const double cpuBefore = CpuMilliseconds(::GetCurrentProcess());
    startMs = bench::NowMilliseconds();
    runner.Start();
    while (runner.State() != rsFinished)
        ::Sleep(100);
    figures.wallMs = bench::NowMilliseconds() - startMs;
    figures.cpuMs = CpuMilliseconds(::GetCurrentProcess()) - cpuBefore;
    return figures;
}

double Percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    size_t rank = static_cast<size_t>(std::ceil(p * static_cast<double>(values.size())));
    return values[std::min(values.size(), std::max<size_t>(rank, 1)) - 1];
}

void PrintRun(const char* title, const RunFigures& run) {
    std::printf("\n%s\n  #   delay ms   late ms\n", title);
    for (size_t i = 0; i < run.lateness.size(); ++i)
        std::printf("  %2zu  %8d  %8.2f\n", i + 1, run.delays[i], run.lateness[i]);
    if (run.lateness.empty()) return;
    std::printf("  starts %zu  p50 %.2f ms  p95 %.2f ms  max %.2f ms  drift first->last %+.2f ms\n",
                run.lateness.size(), Percentile(run.lateness, 0.50), Percentile(run.lateness, 0.95),
                *std::max_element(run.lateness.begin(), run.lateness.end()),
                run.lateness.back() - run.lateness.front());
    std::printf("  wall %.0f ms  CPU %.1f ms  (%.2f%% of the wall time, starts included)\n",
                run.wallMs, run.cpuMs, 100.0 * run.cpuMs / run.wallMs);
}

long long FileSize(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!::GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return -1;
    return (static_cast<long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

#ifdef KAVREL_QIVORUN_EXE
// Runs qivorun.exe over a saved queue of the 50 spread items and samples its memory from
// outside until it ends.
void MeasureRunnerFootprint() {
    const std::string userList = UserItemListPath();
    const std::string machineList = MachineItemListPath();
    if (FileExists(userList) || FileExists(machineList)) {
        std::printf("  qivorun peak working set: skipped (a saved queue exists: %s)\n",
                    FileExists(userList) ? userList.c_str() : machineList.c_str());
        return;
    }
    {
        TStartupItems items(true);
        for (int i = 0; i < 50; ++i)
            items.Add(ExitingItem(i, 200 + 200 * i));
        SaveItemList(items, userList, ItemListKindList, lsAll);
    }
    const std::string image = HostPathToWindows(KAVREL_QIVORUN_EXE);
    std::string commandLine = "\"" + image + "\"";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!::CreateProcessA(image.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                          nullptr, &startup, &info)) {
        std::printf("  qivorun not started: %lu\n", ::GetLastError());
        ::DeleteFileA(userList.c_str());
        return;
    }
    UniqueHandle process(info.hProcess), thread(info.hThread);
    SIZE_T peak = 0, privateBytes = 0;
    double cpu = 0;
    const double began = bench::NowMilliseconds();
    for (;;) {
        PROCESS_MEMORY_COUNTERS counters{};
        counters.cb = sizeof counters;
        if (::GetProcessMemoryInfo(process.get(), &counters, sizeof counters)) {
            peak = std::max(peak, counters.PeakWorkingSetSize);
            privateBytes = std::max(privateBytes, counters.PagefileUsage);
        }
        double c = CpuMilliseconds(process.get());
        if (c >= 0) cpu = c;
        if (::WaitForSingleObject(process.get(), 50) == WAIT_OBJECT_0) break;
    }
    const double wall = bench::NowMilliseconds() - began;
    ::DeleteFileA(userList.c_str());
    std::printf("  qivorun (50 items over 10 s): peak working set %.1f KB, private %.1f KB, "
                "wall %.0f ms, CPU %.1f ms\n",
                static_cast<double>(peak) / 1024.0, static_cast<double>(privateBytes) / 1024.0,
                wall, cpu);
}
#endif

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--exit") == 0) return 0;
    ComInit com;
    SetAllItemsReadOnly(false);
    std::printf("Queue runner benchmark (%d-bit build)\n", static_cast<int>(sizeof(void*) * 8));

    RunFigures spread;
    {
        TStartupItems items(true);
        for (int i = 0; i < 50; ++i)
            items.Add(ExitingItem(i, 200 + 200 * i));
        spread = TimeRun(items);
    }
    PrintRun("50 items, delays 200..10000 ms", spread);

    RunFigures burst;
    {
        TStartupItems items(true);
        for (int i = 0; i < 10; ++i)
            items.Add(ExitingItem(i, 1000));
        burst = TimeRun(items);
    }
    PrintRun("10 items due at the same instant (1000 ms)", burst);

    RunFigures idle;
    {
        TStartupItems items(true);
        items.Add(ExitingItem(0, 3000));
        idle = TimeRun(items);
    }
    std::printf("\nWaiting only (one item at 3000 ms): wall %.0f ms, CPU %.1f ms (%.3f%%)\n",
                idle.wallMs, idle.cpuMs, 100.0 * idle.cpuMs / idle.wallMs);

    std::printf("\nFootprint\n");
#ifdef KAVREL_AGENT_EXE
    const std::string agent = HostPathToWindows(KAVREL_AGENT_EXE);
    std::printf("  qivoagt.exe (written as vypagt.exe): %lld bytes\n", FileSize(agent));
#endif
#ifdef KAVREL_QIVORUN_EXE
    std::printf("  qivorun.exe: %lld bytes\n", FileSize(HostPathToWindows(KAVREL_QIVORUN_EXE)));
    MeasureRunnerFootprint();
#endif
    return 0;
}
