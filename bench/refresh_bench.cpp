// What a refresh of the managed list costs against the least any refresh has to do.
//
// For 100, 1000 and 5000 startup entries (80% Run values: 60% of them the user's, 20% in each
// view of the machine's Run key; 20% shortcuts: three quarters in the user's Startup folder,
// one quarter in the common one) and as many saved items (the lists a first refresh and a save
// wrote), TQvoSystem::Refresh is timed against the raw floor: enumerating the same Run values
// with their data and loading the same shortcuts with their fields, nothing else. The two
// alternate over the rounds; it prints the best times and their ratio (and the ratio of the
// medians), the growth of each per doubling of the size, and the parts of a refresh for a
// closer look. Prints figures only; nothing here passes or fails.
//
// The commands are those of bench::Command: most name program files that exist (made for the
// run), a tenth name programs that are gone. With "--stale" every program is missing, the
// costliest case for splitting commands.
//
// It works on the prefix it runs in and puts back what it finds: it refuses to run where a
// saved list exists, and removes every entry and file it made.
#include "StartupBench.h"
#include "base/Handles.h"
#include "base/SysUtils.h"
#include "system/ItemListFile.h"
#include "system/SystemScan.h"
#include "system/qvo_system.h"
#include <windows.h>
#include <shlobj.h>
#include <cstdio>
#include <string>
#include <vector>

namespace {

struct RunKey {
    HKEY root;
    REGSAM view;
};
const RunKey UserRun{HKEY_CURRENT_USER, 0};
const RunKey MachineRun64{HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY};
const RunKey MachineRun32{HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY};
const RunKey AllRunKeys[] = {UserRun, MachineRun64, MachineRun32};

const char* const EntryPrefix = "Bench Entry ";

std::wstring Wide(const std::string& text) {
    return std::wstring(text.begin(), text.end()); // the bench's paths are ASCII
}

UniqueRegKey OpenRun(const RunKey& key, REGSAM access) {
    HKEY handle = nullptr;
    if (::RegCreateKeyExA(key.root, RunKeyPath, 0, nullptr, 0, access | key.view, nullptr, &handle,
                          nullptr) != ERROR_SUCCESS)
        return UniqueRegKey();
    return UniqueRegKey(handle);
}

std::string UserStartup() {
    return WinSystem().SessionUser().StartupDir(true);
}
std::string CommonStartup() {
    return WinSystem().CommonStartupDir(true);
}

struct Layout {
    int runValues[3] = {0, 0, 0}; // user, machine 64-bit view, machine 32-bit view
    int userLinks = 0;
    int commonLinks = 0;
};

Layout LayoutFor(int size) {
    Layout layout;
    const int links = size / 5;
    layout.commonLinks = links / 4;
    layout.userLinks = links - layout.commonLinks;
    const int values = size - links;
    layout.runValues[1] = values / 5;
    layout.runValues[2] = values / 5;
    layout.runValues[0] = values - layout.runValues[1] - layout.runValues[2];
    return layout;
}

std::string LinkPath(const std::string& folder, int number) {
    return IncludeTrailingBackslash(folder) + EntryPrefix + std::to_string(number) + ".lnk";
}

bool SaveShortcut(const std::string& file, int number) {
    ComPtr<IShellLinkA> link;
    if (FAILED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                  link.PutVoid())))
        return false;
    const std::string n = std::to_string(number), target = bench::LinkTarget(number);
    link->SetPath(target.c_str());
    link->SetArguments(("/start /id=" + n).c_str());
    link->SetWorkingDirectory(ExcludeTrailingBackslash(ExtractFilePath(target)).c_str());
    link->SetDescription(("Link app number " + n).c_str());
    link->SetIconLocation(target.c_str(), number % 4);
    link->SetShowCmd(number % 3 ? SW_SHOWNORMAL : SW_SHOWMINNOACTIVE);
    ComPtr<IPersistFile> persist;
    return SUCCEEDED(link.As(persist)) && persist->Save(Wide(file).c_str(), TRUE) == S_OK;
}

// Makes the entries of one size; answers false when one could not be made.
bool Seed(const Layout& layout) {
    int number = 0;
    for (int k = 0; k < 3; ++k) {
        UniqueRegKey run = OpenRun(AllRunKeys[k], KEY_ALL_ACCESS);
        if (!run) return false;
        for (int i = 0; i < layout.runValues[k]; ++i, ++number) {
            const std::string name = EntryPrefix + std::to_string(number);
            const std::string command = bench::Command(number);
            if (::RegSetValueExA(run.get(), name.c_str(), 0, REG_SZ,
                                 reinterpret_cast<const BYTE*>(command.c_str()),
                                 static_cast<DWORD>(command.size() + 1)) != ERROR_SUCCESS)
                return false;
        }
    }
    for (int i = 0; i < layout.userLinks; ++i, ++number)
        if (!SaveShortcut(LinkPath(UserStartup(), number), number)) return false;
    for (int i = 0; i < layout.commonLinks; ++i, ++number)
        if (!SaveShortcut(LinkPath(CommonStartup(), number), number)) return false;
    return true;
}

void RemoveEntries() {
    for (const RunKey& key : AllRunKeys) {
        UniqueRegKey run = OpenRun(key, KEY_ALL_ACCESS);
        if (!run) continue;
        std::vector<std::string> names;
        for (DWORD index = 0;; ++index) {
            char name[16384];
            DWORD size = sizeof name;
            if (::RegEnumValueA(run.get(), index, name, &size, nullptr, nullptr, nullptr,
                                nullptr) != ERROR_SUCCESS)
                break;
            if (std::string(name, size).rfind(EntryPrefix, 0) == 0) names.emplace_back(name, size);
        }
        for (const std::string& name : names)
            ::RegDeleteValueA(run.get(), name.c_str());
    }
    for (const std::string& folder : {UserStartup(), CommonStartup()}) {
        WIN32_FIND_DATAA data{};
        const std::string dir = IncludeTrailingBackslash(folder);
        std::vector<std::string> files;
        UniqueFindHandle find(::FindFirstFileA((dir + EntryPrefix + "*.lnk").c_str(), &data));
        if (find) {
            do {
                files.push_back(dir + data.cFileName);
            } while (::FindNextFileA(find.get(), &data));
        }
        for (const std::string& file : files)
            ::DeleteFileA(file.c_str());
    }
    ::DeleteFileA(UserItemListPath().c_str());
    ::DeleteFileA(MachineItemListPath().c_str());
    ::RemoveDirectoryA(MachineDataFolder().c_str());
}

// The least a refresh has to do: every value of the three Run keys with its data, every
// shortcut of the two Startup folders loaded with the fields an item keeps. Answers the number
// of entries seen.
int RawFloor() {
    int seen = 0;
    for (const RunKey& key : AllRunKeys) {
        HKEY handle = nullptr;
        if (::RegOpenKeyExA(key.root, RunKeyPath, 0, KEY_READ | key.view, &handle) != ERROR_SUCCESS)
            continue;
        UniqueRegKey run(handle);
        DWORD maxName = 0, maxData = 0;
        ::RegQueryInfoKeyA(handle, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                           &maxName, &maxData, nullptr, nullptr);
        std::vector<char> name(maxName + 1), data(maxData + 1);
        for (DWORD index = 0;; ++index) {
            DWORD nameSize = static_cast<DWORD>(name.size()), dataSize = maxData, type = 0;
            if (::RegEnumValueA(handle, index, name.data(), &nameSize, nullptr, &type,
                                reinterpret_cast<BYTE*>(data.data()), &dataSize) != ERROR_SUCCESS)
                break;
            ++seen;
        }
    }
    ComPtr<IShellLinkA> link;
    ComPtr<IPersistFile> file;
    if (FAILED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                  link.PutVoid())) ||
        FAILED(link.As(file)))
        return seen;
    for (const std::string& folder : {UserStartup(), CommonStartup()}) {
        const std::string dir = IncludeTrailingBackslash(folder);
        WIN32_FIND_DATAA data{};
        UniqueFindHandle find(::FindFirstFileA((dir + "*.lnk").c_str(), &data));
        if (!find) continue;
        do {
            if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
            if (file->Load(Wide(dir + data.cFileName).c_str(), 0) != S_OK) continue;
            char text[MAX_PATH + 1];
            int number = 0;
            link->GetPath(text, sizeof text, nullptr, SLGP_UNCPRIORITY);
            link->GetDescription(text, sizeof text);
            link->GetArguments(text, sizeof text);
            link->GetWorkingDirectory(text, sizeof text);
            link->GetIconLocation(text, sizeof text, &number);
            link->GetShowCmd(&number);
            ++seen;
        } while (::FindNextFileA(find.get(), &data));
    }
    return seen;
}

// Best (least) times of the rounds: other processes of the machine only ever add to a time.
// The medians of floor and Refresh are kept as well.
struct Figures {
    int size = 0;
    double floorMs = 0, refreshMs = 0;
    double floorMedianMs = 0, refreshMedianMs = 0;
    double loadMs = 0, readMs = 0, scanMs = 0, checkMs = 0;
};

// Times Refresh and the floor, alternately, and the parts of a refresh.
bool Measure(int size, int rounds, Figures& figures) {
    figures.size = size;
    TQvoSystem sys;
    sys.SetAllUsersScope(true);
    // The first refresh finds no list and takes every entry; the save makes the saved lists.
    sys.Refresh();
    sys.SaveManagedItems(false);
    if (RawFloor() != size || sys.Items().Count() != size) {
        std::printf("  size %d: the floor saw %d entries, the list holds %d\n", size, RawFloor(),
                    sys.Items().Count());
        return false;
    }
    std::vector<double> floor, refresh, load, read, scan, check;
    for (int round = 0; round < rounds + 1; ++round) {
        double t0 = bench::NowMilliseconds();
        RawFloor();
        double t1 = bench::NowMilliseconds();
        sys.Refresh();
        double t2 = bench::NowMilliseconds();
        if (sys.Items().Count() != size || sys.Collisions().Count() != 0 ||
            sys.Items().IsModified()) {
            std::printf("  size %d: the refresh gave %d items, %d collisions\n", size,
                        sys.Items().Count(), sys.Collisions().Count());
            return false;
        }
        if (round == 0) continue; // warm-up
        floor.push_back(t1 - t0);
        refresh.push_back(t2 - t1);
    }
    for (int round = 0; round < rounds; ++round) {
        double t0 = bench::NowMilliseconds();
        sys.LoadManagedItems();
        double t1 = bench::NowMilliseconds();
        sys.ScanSystemItems();
        double t2 = bench::NowMilliseconds();
        sys.CheckItemsPresent();
        double t3 = bench::NowMilliseconds();
        ReadSystemEntries();
        double t4 = bench::NowMilliseconds();
        load.push_back(t1 - t0);
        scan.push_back(t2 - t1);
        check.push_back(t3 - t2);
        read.push_back(t4 - t3);
    }
    figures.floorMs = bench::Best(floor);
    figures.refreshMs = bench::Best(refresh);
    figures.floorMedianMs = bench::Median(floor);
    figures.refreshMedianMs = bench::Median(refresh);
    figures.loadMs = bench::Best(load);
    figures.scanMs = bench::Best(scan);
    figures.checkMs = bench::Best(check);
    figures.readMs = bench::Best(read);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    const bool stale = bench::WantsStale(argc, argv);
    int rc = 0;
    if (FileExists(UserItemListPath()) || FileExists(MachineItemListPath())) {
        std::printf("refresh_bench: a saved list exists in this prefix; run it in a prefix of "
                    "its own (KAVREL_PREFIX)\n");
        ::CoUninitialize();
        return 2;
    }
    WinProcessUser().SetAllUsersScope(true);
    RemoveEntries();

    bench::Programs programs(5000, stale);
    std::printf("Refresh of the managed list against the raw floor (best of the rounds; %s)\n",
                stale ? "every program missing" : "a tenth of the programs missing");
    std::printf("%7s %7s %7s | %9s %10s %6s %7s | %8s %8s %8s %8s\n", "entries", "values", "links",
                "floor ms", "Refresh ms", "ratio", "median", "load ms", "scan ms", "check ms",
                "read ms");
    std::vector<Figures> all;
    const std::pair<int, int> sizes[] = {{100, 31}, {1000, 11}, {5000, 7}};
    for (const auto& [size, rounds] : sizes) {
        const Layout layout = LayoutFor(size);
        Figures figures;
        bool ok = Seed(layout) && Measure(size, rounds, figures);
        RemoveEntries();
        if (!ok) {
            std::printf("  size %d: could not be measured\n", size);
            rc = 1;
            break;
        }
        all.push_back(figures);
        const int values = layout.runValues[0] + layout.runValues[1] + layout.runValues[2];
        std::printf("%7d %7d %7d | %9.1f %10.1f %6.2f %7.2f | %8.1f %8.1f %8.1f %8.1f\n", size,
                    values, layout.userLinks + layout.commonLinks, figures.floorMs,
                    figures.refreshMs, figures.refreshMs / figures.floorMs,
                    figures.refreshMedianMs / figures.floorMedianMs, figures.loadMs, figures.scanMs,
                    figures.checkMs, figures.readMs);
    }
    if (all.size() == 3) {
        std::printf("target: Refresh at most 1.5 x the floor\n");
        std::printf("growth per doubling (target at most 2.2 for Refresh):\n");
        for (size_t i = 1; i < all.size(); ++i)
            std::printf("  %5d -> %5d entries: floor %.2f, Refresh %.2f\n", all[i - 1].size,
                        all[i].size,
                        bench::GrowthPerDoubling(all[i - 1].floorMs, all[i - 1].size,
                                                 all[i].floorMs, all[i].size),
                        bench::GrowthPerDoubling(all[i - 1].refreshMs, all[i - 1].size,
                                                 all[i].refreshMs, all[i].size));
        std::printf("(median: the ratio of the medians; load: both list files read and verified; "
                    "scan: reading the entries and merging them; check: CheckItemsPresent on its "
                    "own; read: the readers alone)\n");
    }
    ::CoUninitialize();
    return rc;
}
