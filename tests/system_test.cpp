// The system object on a seeded prefix: the road from the system's startup entries through the
// managed list to the saved, applied queue and back, and the merge's edge cases.
#include "StartupEntries.h"
#include "system/ItemListFile.h"
#include "system/SystemScan.h"
#include "system/qvo_system.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

using namespace entries;

namespace {

using Bytes = std::vector<uint8_t>;

void WriteFile(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

void WriteBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

// Every file the system object reads or writes, with the leftovers a failed save could leave.
void DeleteDataFiles() {
    const std::string lists[] = {UserItemListPath(), MachineItemListPath(),
                                 FormerUserItemListPath(), FormerMachineItemListPath()};
    for (const std::string& path : lists) {
        for (const char* suffix : {"", ".bad", ".tmp"})
            ::DeleteFileA((path + suffix).c_str());
    }
    ::RemoveDirectoryA(MachineDataFolder().c_str());
    ::RemoveDirectoryA(ExcludeTrailingBackslash(ExtractFilePath(FormerUserItemListPath())).c_str());
    ::RemoveDirectoryA(
        ExcludeTrailingBackslash(ExtractFilePath(FormerMachineItemListPath())).c_str());
}

// The items of one item-list file, as the queue runner would read them.
struct LoadedList {
    TStartupItems items{true};
    explicit LoadedList(const std::string& path) { LoadItemList(items, path); }
    TStartupItem* Find(const std::string& name) const {
        TStartupItem* item = nullptr;
        return items.FindByName(name, slNone, 0, item) ? item : nullptr;
    }
};

std::vector<std::string> SortedNames(const TStartupItems& items) {
    std::vector<std::string> names;
    for (const TStartupItem* item : items)
        names.push_back(item->Name());
    std::sort(names.begin(), names.end());
    return names;
}

// The only item of that name and location; fails the test when there is none or more.
TStartupItem* Only(const TStartupItems& items, const std::string& name, TStartupLocation location) {
    TStartupItem* found = nullptr;
    int count = 0;
    for (TStartupItem* item : items)
        if (item->Name() == name && item->Location() == location) {
            found = item;
            ++count;
        }
    EXPECT_EQ(count, 1) << name;
    return found;
}

// Earlier-format list: the records alone, no header.
void WriteEarlierList(const std::string& path, TStartupItems& items) {
    CreateDir(ExcludeTrailingBackslash(ExtractFilePath(path)));
    TMemoryStream stream;
    items.SaveToStream(stream, true, lsAll);
    WriteBytes(path, stream.Bytes());
}

std::unique_ptr<TStartupItem> QueuedItem(const std::string& name, TStartupLocation location,
                                         const std::string& command, int32_t delay) {
    auto item = std::make_unique<TStartupItem>();
    item->SetNameDirect(name);
    item->SetLocationDirect(location);
    item->SetOriginalLocation(location);
    item->SetCommand(command);
    item->SetDelay(delay);
    item->SetManaged(true);
    return item;
}

void RemoveRunValue(const RunKey& key, const std::string& name) {
    UniqueRegKey run = OpenRun(key, KEY_ALL_ACCESS);
    ASSERT_TRUE(run);
    ASSERT_EQ(::RegDeleteValueA(run.get(), name.c_str()), ERROR_SUCCESS) << name;
}

// A shortcut with a hot key, which the item cannot carry: a rewrite through the item loses it.
void SaveLinkWithHotkey(const std::string& file, const std::string& target, WORD hotkey) {
    ComPtr<IShellLinkA> link;
    ASSERT_HRESULT_SUCCEEDED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER,
                                                IID_IShellLinkA, link.PutVoid()));
    link->SetPath(target.c_str());
    link->SetArguments("--hot");
    link->SetHotkey(hotkey);
    ComPtr<IPersistFile> persist;
    ASSERT_HRESULT_SUCCEEDED(link.As(persist));
    ASSERT_EQ(persist->Save(WidePath(file).c_str(), TRUE), S_OK);
}

// The hot key as the .lnk file stores it: the 16-bit value at offset 0x40 of its header.
int StoredHotkey(const Bytes& file) {
    if (file.size() < 0x42) return -1;
    return file[0x40] | (file[0x41] << 8);
}

const char* const AlphaCommand = "\"C:\\Apps\\Alpha\\alpha.exe\" -tray";
const char* const BetaCommand = "\"C:\\Apps\\Beta\\beta.exe\"";
const char* const GammaCommand = "\"C:\\Apps\\Gamma\\gamma.exe\" /background";
const char* const DeltaCommand = "\"C:\\Apps\\Delta\\delta.exe\"";

class SystemTest : public ::testing::Test {
protected:
    void SetUp() override {
        DeleteDataFiles();
        // An elevated administrator (as Wine makes every process) working for all users.
        ProcessUserGuard::Set(true, true, true);
        scratch_ = MakeScratchFolder("system");
        for (const char* program : {"epsilon.exe", "zeta.exe", "hot.exe"})
            WriteFile(scratch_ + "\\" + program, "MZ");
    }
    void TearDown() override { DeleteDataFiles(); }

    // Two user Run values, one value in each view of the machine's Run key, a shortcut in
    // each Startup folder.
    void SeedSystem() {
        PutRunValue(UserRun, "Alpha", AlphaCommand);
        PutRunValue(UserRun, "Beta", BetaCommand);
        PutRunValue(MachineRun64, "Gamma", GammaCommand);
        PutRunValue(MachineRun32, "Delta", DeltaCommand);
        SaveLink(UserStartup() + "\\Epsilon.lnk",
                 {scratch_ + "\\epsilon.exe", "-e", scratch_, "Epsilon tool", "", 0, 1});
        SaveLink(CommonStartup() + "\\Zeta.lnk", {scratch_ + "\\zeta.exe", "--quiet", scratch_,
                                                  "Zeta service", "C:\\icons\\zeta.dll", 3, 1});
    }

    StartupEntriesGuard entries_;
    ProcessUserGuard user_;
    std::string scratch_;
};

} // namespace

TEST_F(SystemTest, QueueIsSavedAppliedReloadedAndAReAddedEntryCollidesOnce) {
    SeedSystem();
    const Snapshot seeded = TakeSnapshot();
    {
        TQvoSystem sys;
        sys.SetAllUsersScope(true);
        int collisions = 0;
        sys.OnCollision = [&](TQvoSystem&) { ++collisions; };
        sys.Refresh();

        // First start: every entry is an unqueued item; nothing changed, so nothing is saved.
        EXPECT_EQ(SortedNames(sys.Items()),
                  (std::vector<std::string>{"Alpha", "Beta", "Delta", "Epsilon", "Gamma", "Zeta"}));
        for (const TStartupItem* item : sys.Items()) {
            EXPECT_FALSE(item->Managed()) << item->Name();
            EXPECT_TRUE(item->Enabled()) << item->Name();
            EXPECT_FALSE(item->Modified()) << item->Name();
        }
        EXPECT_FALSE(FileExists(UserItemListPath()));
        EXPECT_FALSE(FileExists(MachineItemListPath()));
        EXPECT_EQ(collisions, 0);
        EXPECT_EQ(sys.CountManagedItems(true), 0);
        EXPECT_EQ(sys.GetLastManagedDelay(), 0);

        TStartupItem* alpha = Only(sys.Items(), "Alpha", slHKCURun);
        TStartupItem* zeta = Only(sys.Items(), "Zeta", slCommonStartup);
        ASSERT_TRUE(alpha && zeta);
        Only(sys.Items(), "Gamma", slHKLMRun64);
        Only(sys.Items(), "Delta", slHKLMRun);
        // The scan's copy of a shortcut carries every field of it.
        EXPECT_EQ(zeta->StartIn(), scratch_);
        EXPECT_EQ(zeta->Description(), "Zeta service");
        EXPECT_EQ(zeta->IconLocation(), "C:\\icons\\zeta.dll");
        EXPECT_EQ(zeta->IconIndex(), 3);

        alpha->SetManaged(true);
        alpha->SetDelay(4000);
        zeta->SetManaged(true);
        zeta->SetDelay(9000);
        alpha->SetDelay(5000);
        zeta->SetDelay(12000);
        EXPECT_EQ(sys.CountManagedItems(false), 2);
        EXPECT_EQ(sys.GetLastManagedDelay(), 12000);
        sys.SaveManagedItems(true);

        // The queue starts the two now: Windows no longer does; nothing else was touched.
        EXPECT_EQ(Changes(seeded, TakeSnapshot()),
                  (std::vector<std::string>{"HKCU|alpha", "common|zeta.lnk"}));
        EXPECT_FALSE(sys.Items().IsModified());
    }

    {
        LoadedList user(UserItemListPath());
        EXPECT_EQ(SortedNames(user.items), (std::vector<std::string>{"Alpha", "Beta", "Epsilon"}));
        ASSERT_TRUE(user.Find("Alpha"));
        EXPECT_TRUE(user.Find("Alpha")->Managed());
        EXPECT_EQ(user.Find("Alpha")->Delay(), 5000);
        EXPECT_EQ(user.Find("Alpha")->GetCommand(), AlphaCommand);
        LoadedList machine(MachineItemListPath());
        EXPECT_EQ(SortedNames(machine.items), (std::vector<std::string>{"Delta", "Gamma", "Zeta"}));
        ASSERT_TRUE(machine.Find("Zeta"));
        EXPECT_TRUE(machine.Find("Zeta")->Managed());
        EXPECT_EQ(machine.Find("Zeta")->Delay(), 12000);
        EXPECT_EQ(machine.Find("Zeta")->Description(), "Zeta service");
    }

    // A new system object (the next start of the program) finds the same queue.
    TQvoSystem again;
    again.SetAllUsersScope(true);
    int collisions = 0;
    again.OnCollision = [&](TQvoSystem& sender) {
        EXPECT_EQ(&sender, &again);
        ++collisions;
    };
    again.Refresh();
    EXPECT_EQ(collisions, 0);
    EXPECT_EQ(again.Collisions().Count(), 0);
    EXPECT_EQ(SortedNames(again.Items()),
              (std::vector<std::string>{"Alpha", "Beta", "Delta", "Epsilon", "Gamma", "Zeta"}));
    EXPECT_FALSE(again.Items().IsModified());
    EXPECT_EQ(again.CountManagedItems(false), 2);
    EXPECT_EQ(again.GetLastManagedDelay(), 12000);
    TStartupItem* alpha = Only(again.Items(), "Alpha", slHKCURun);
    TStartupItem* zeta = Only(again.Items(), "Zeta", slCommonStartup);
    ASSERT_TRUE(alpha && zeta);
    EXPECT_TRUE(alpha->Managed());
    EXPECT_EQ(alpha->Delay(), 5000);
    EXPECT_EQ(alpha->GetCommand(), AlphaCommand);
    EXPECT_TRUE(zeta->Managed());
    EXPECT_EQ(zeta->Delay(), 12000);
    EXPECT_EQ(zeta->GetParams(), "--quiet");
    EXPECT_EQ(zeta->StartIn(), scratch_);
    EXPECT_EQ(zeta->IconLocation(), "C:\\icons\\zeta.dll");
    EXPECT_EQ(zeta->IconIndex(), 3);

    // An update of Alpha puts its Run value back, with the command of the new version.
    const std::string updated = "\"C:\\Apps\\Alpha 2\\alpha.exe\" -tray -v2";
    PutRunValue(UserRun, "Alpha", updated);
    again.Refresh();
    EXPECT_EQ(collisions, 1);
    ASSERT_EQ(again.Collisions().Count(), 1);
    TStartupItem* queued = again.Collisions()[0];
    EXPECT_EQ(queued->Name(), "Alpha");
    EXPECT_TRUE(queued->Managed());
    EXPECT_EQ(queued->Delay(), 5000);
    // The queue starts the program the application now names, not the one it replaced.
    EXPECT_EQ(queued->GetCommand(), updated);
    // The entry is listed once more among the entries Windows starts.
    int alphas = 0;
    for (const TStartupItem* item : again.Items()) {
        if (item->Name() != "Alpha") continue;
        ++alphas;
        EXPECT_EQ(item->Location(), slHKCURun);
        EXPECT_EQ(item->GetCommand(), updated);
        if (item != queued) {
            EXPECT_FALSE(item->Managed());
        }
    }
    EXPECT_EQ(alphas, 2);
    EXPECT_EQ(again.Items().Count(), 7);
    // The queued item's new command was saved at once.
    EXPECT_FALSE(again.Items().IsModified());
    LoadedList user(UserItemListPath());
    bool savedQueued = false;
    for (const TStartupItem* item : user.items) {
        if (item->Name() == "Alpha" && item->Managed()) {
            savedQueued = true;
            EXPECT_EQ(item->GetCommand(), updated);
        }
    }
    EXPECT_TRUE(savedQueued);

    // Two re-added entries in one scan are still one report.
    SaveLink(CommonStartup() + "\\Zeta.lnk",
             {scratch_ + "\\zeta.exe", "--quiet", "", "", "", 0, 1});
    again.Refresh();
    EXPECT_EQ(collisions, 2);
    EXPECT_EQ(SortedNames(again.Collisions()), (std::vector<std::string>{"Alpha", "Zeta"}));
}

// The registry reader takes name and data in one call per value: what it makes of every kind
// of value must be what the registry wrapper's ReadString gives.
TEST_F(SystemTest, ScanReadsEveryValueAsTheRegistryWrapperReadsIt) {
    auto putRaw = [](const std::string& name, DWORD type, const std::string& bytes) {
        UniqueRegKey run = OpenRun(UserRun, KEY_ALL_ACCESS);
        ASSERT_TRUE(run);
        ASSERT_EQ(::RegSetValueExA(run.get(), name.c_str(), 0, type,
                                   reinterpret_cast<const BYTE*>(bytes.data()),
                                   static_cast<DWORD>(bytes.size())),
                  ERROR_SUCCESS);
    };
    putRaw("inner nul", REG_SZ, std::string("\"C:\\a b\\one.exe\" -x\0tail\0", 25));
    putRaw("expand", REG_EXPAND_SZ, std::string("%windir%\\two.exe /y\0", 20));
    putRaw("dword", REG_DWORD, std::string("abc\0", 4));
    putRaw("binary", REG_BINARY, std::string("x\0y", 3));
    putRaw("multi", REG_MULTI_SZ, std::string("C:\\m.exe\0second\0\0", 18));
    putRaw("empty", REG_SZ, std::string());
    putRaw("empty binary", REG_BINARY, std::string());
    putRaw(std::string(300, 'n'), REG_SZ, "C:\\long\\name.exe" + std::string(1, '\0'));
    putRaw("long data", REG_SZ,
           "\"C:\\" + std::string(5000, 'd') + ".exe\" -z" + std::string(1, '\0'));

    TStartupItems items(true);
    TStartupItemRegistryReader().Read(&items);
    TWinRegistry registry;
    registry.SetRootKey(HKEY_CURRENT_USER);
    ASSERT_TRUE(registry.OpenKeyReadOnly(RunKeyPath));
    TStringList names;
    registry.GetValueNames(names);
    ASSERT_EQ(names.size(), 9u);
    int seen = 0;
    for (const TStartupItem* item : items) {
        if (item->Location() != slHKCURun) continue;
        SCOPED_TRACE(item->Name().substr(0, 20));
        ASSERT_LT(seen, 9);
        EXPECT_EQ(item->Name(), names[static_cast<size_t>(seen)]); // the registry's order
        TStartupItem expected;
        expected.SetCommand(registry.ReadString(item->Name()));
        EXPECT_EQ(item->Command().Command(), expected.Command().Command());
        EXPECT_EQ(item->GetCommand(), expected.GetCommand());
        ++seen;
    }
    EXPECT_EQ(seen, 9);
}

// One shell-link object loads every shortcut of a folder: nothing of one shortcut may show in
// the next.
TEST_F(SystemTest, ScanGivesEachShortcutOnlyItsOwnFields) {
    for (int i = 1; i <= 6; ++i) {
        const std::string name = UserStartup() + "\\" + std::to_string(i) + ".lnk";
        if (i % 2)
            SaveLink(name, {scratch_ + "\\epsilon.exe", "-full", scratch_,
                            "Full " + std::to_string(i), "C:\\icons\\full.dll", 5, 7});
        else
            SaveLink(name, {scratch_ + "\\zeta.exe", "", "", "", "", 0, 1});
    }
    std::unique_ptr<TStartupItems> entries = ReadSystemEntries();
    ASSERT_EQ(entries->Count(), 6);
    for (const TStartupItem* item : *entries) {
        SCOPED_TRACE(item->Name());
        const bool full = std::stoi(item->Name()) % 2 == 1;
        EXPECT_EQ(item->GetParams(), full ? "-full" : "");
        EXPECT_EQ(item->StartIn(), full ? scratch_ : "");
        EXPECT_EQ(item->Description(), full ? "Full " + item->Name() : "");
        EXPECT_EQ(item->IconLocation(), full ? "C:\\icons\\full.dll" : "");
        EXPECT_EQ(item->IconIndex(), full ? 5 : 0);
        EXPECT_TRUE(
            SameText(ExtractFileName(item->GetProgram()), full ? "epsilon.exe" : "zeta.exe"));
    }
}

TEST_F(SystemTest, AgentEntriesAreDroppedFromEveryRunKeyButOtherNamesOfTheAgentStay) {
    const std::string agent = "\"C:\\Program Files\\Kavrel\\vypagt.exe\"";
    PutRunValue(UserRun, "kavrel", agent);
    PutRunValue(MachineRun64, "Kavrel", agent);
    PutRunValue(MachineRun32, "KAVREL", agent);
    PutRunValue(UserRun, "Agent Copy", agent);
    PutRunValue(MachineRun32, "Delta", DeltaCommand);

    TQvoSystem sys;
    sys.SetAllUsersScope(true);
    sys.Refresh();
    const std::vector<std::string> expected{"Agent Copy", "Delta"};
    EXPECT_EQ(SortedNames(sys.Items()), expected);

    // The same with a saved list, where the entries are merged into it.
    sys.SaveManagedItems(false);
    sys.Refresh();
    EXPECT_EQ(SortedNames(sys.Items()), expected);
    EXPECT_EQ(sys.Collisions().Count(), 0);
    EXPECT_TRUE(FindRunValue(UserRun, "Kavrel"));
}

TEST_F(SystemTest, UnqueuedItemTakesTheNewCommandOfItsEntryAndRefreshSavesAtOnce) {
    PutRunValue(UserRun, "Beta", BetaCommand);
    PutRunValue(MachineRun64, "Gamma", GammaCommand);
    {
        TQvoSystem sys;
        sys.SetAllUsersScope(true);
        sys.Refresh();
        sys.SaveManagedItems(false);
    }
    const std::string updated = "\"C:\\Apps\\Beta\\beta2.exe\" --autostart";
    PutRunValue(UserRun, "Beta", updated);

    TQvoSystem sys;
    sys.SetAllUsersScope(true);
    int collisions = 0;
    sys.OnCollision = [&](TQvoSystem&) { ++collisions; };
    sys.Refresh();
    EXPECT_EQ(collisions, 0);
    EXPECT_EQ(sys.Items().Count(), 2);
    TStartupItem* beta = Only(sys.Items(), "Beta", slHKCURun);
    ASSERT_TRUE(beta);
    EXPECT_EQ(beta->GetCommand(), updated);
    EXPECT_FALSE(beta->Managed());
    EXPECT_FALSE(sys.Items().IsModified());
    LoadedList user(UserItemListPath());
    ASSERT_TRUE(user.Find("Beta"));
    EXPECT_EQ(user.Find("Beta")->GetCommand(), updated);
}

// Entries of other names or places that start the same program are other entries: each keeps
// its own spelling of the command (taking another's was written back to Windows and flipped at
// every refresh), and queueing one of them is no collision with the others, which the user
// keeps in Windows (the dialog said it "has been readded" at every start, and its OK took the
// item out of the queue).
TEST_F(SystemTest, AnotherEntryStartingTheSameProgramIsNoCollisionAndKeepsItsCommand) {
    const std::string lower = "C:\\windows\\system32\\winver.exe";
    const std::string upper = "C:\\WINDOWS\\SYSTEM32\\WINVER.EXE";
    PutRunValue(UserRun, "WinVer", lower);
    PutRunValue(UserRun, "WinVerLoud", upper);
    SaveLink(UserStartup() + "\\About.lnk", {lower, "", "", "", "", 0, 1});
    {
        TQvoSystem sys;
        sys.Refresh();
        sys.SaveManagedItems(false);
    }
    auto expectOwnCommands = [&](TQvoSystem& sys) {
        TStartupItem* loud = Only(sys.Items(), "WinVerLoud", slHKCURun);
        TStartupItem* about = Only(sys.Items(), "About", slUserStartup);
        ASSERT_TRUE(loud && about);
        EXPECT_EQ(loud->GetCommand(), upper);
        EXPECT_TRUE(SameText(about->GetCommand(), lower)) << about->GetCommand();
        EXPECT_FALSE(loud->Managed());
        EXPECT_FALSE(about->Managed());
    };
    {
        TQvoSystem sys;
        int collisions = 0;
        sys.OnCollision = [&](TQvoSystem&) { ++collisions; };
        sys.Refresh();
        EXPECT_EQ(collisions, 0);
        EXPECT_FALSE(sys.Items().IsModified());
        expectOwnCommands(sys);
        TStartupItem* winver = Only(sys.Items(), "WinVer", slHKCURun);
        ASSERT_TRUE(winver);
        EXPECT_EQ(winver->GetCommand(), lower);
        winver->SetManaged(true);
        winver->SetDelay(5000);
        sys.SaveManagedItems(true);
    }
    EXPECT_FALSE(FindRunValue(UserRun, "WinVer"));
    const Bytes saved = ReadFileBytes(UserItemListPath());
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start == 0 ? "next start" : "the start after");
        TQvoSystem sys;
        int collisions = 0;
        sys.OnCollision = [&](TQvoSystem&) { ++collisions; };
        sys.Refresh();
        EXPECT_EQ(collisions, 0);
        EXPECT_EQ(sys.Collisions().Count(), 0);
        EXPECT_FALSE(sys.IsModified());
        TStartupItem* winver = Only(sys.Items(), "WinVer", slHKCURun);
        ASSERT_TRUE(winver);
        EXPECT_TRUE(winver->Managed());
        EXPECT_EQ(winver->Delay(), 5000);
        expectOwnCommands(sys);
        EXPECT_EQ(ReadFileBytes(UserItemListPath()), saved);
    }
}

// A queued item kept beside the entry its application put back stands beside that entry's
// unqueued row. When the application then wrote another command there, the scan took only
// the row for the entry: the queued item no longer counted as a collision, and the queue and
// Windows both started the program without a word.
TEST_F(SystemTest, AQueuedItemKeptBesideItsEntryStillCollidesWhenTheEntrysCommandChanges) {
    const std::string first = "C:\\windows\\system32\\winver.exe";
    const std::string second = "C:\\windows\\notepad.exe /tray";
    PutRunValue(UserRun, "Alpha", first);
    {
        TQvoSystem sys;
        sys.Refresh();
        Only(sys.Items(), "Alpha", slHKCURun)->SetManaged(true);
        sys.SaveManagedItems(true);
    }
    ASSERT_FALSE(FindRunValue(UserRun, "Alpha"));
    TQvoSystem sys;
    int fired = 0;
    sys.OnCollision = [&](TQvoSystem&) { ++fired; }; // kept in the queue
    PutRunValue(UserRun, "Alpha", first);
    sys.Refresh();
    for (const std::string& command : {first, second}) {
        SCOPED_TRACE(command);
        if (command == second) {
            PutRunValue(UserRun, "Alpha", second);
            fired = 0;
            sys.ScanSystemItems(); // F5 keeps the rows it has
        }
        EXPECT_EQ(fired, 1);
        ASSERT_EQ(sys.Collisions().Count(), 1);
        EXPECT_TRUE(sys.Collisions()[0]->Managed());
        int rows = 0;
        for (const TStartupItem* item : sys.Items()) {
            if (item->Name() != "Alpha") continue;
            ++rows;
            EXPECT_EQ(item->GetCommand(), command) << (item->Managed() ? "queued" : "unqueued");
        }
        EXPECT_EQ(rows, 2);
    }
}

TEST_F(SystemTest, ADamagedMachineListStillShowsTheUsersQueueAndTheSystem) {
    PutRunValue(UserRun, "Alpha", AlphaCommand);
    PutRunValue(MachineRun64, "Gamma", GammaCommand);
    {
        TQvoSystem sys;
        sys.SetAllUsersScope(true);
        sys.Refresh();
        for (TStartupItem* item : sys.Items())
            item->SetManaged(true);
        sys.SaveManagedItems(true);
    }
    PutRunValue(UserRun, "Beta", BetaCommand);
    {
        // One byte of the machine-wide records changed.
        std::fstream file(MachineItemListPath(), std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(90);
        file.put('\x7f');
    }

    TQvoSystem sys;
    sys.SetAllUsersScope(true);
    try {
        sys.Refresh();
        ADD_FAILURE() << "the damaged list was not reported";
    } catch (const Exception& e) {
        EXPECT_NE(e.Message().find(InvalidContentMessage), std::string::npos) << e.Message();
    }
    // The user's queue and the system's entries are there; the list is sorted.
    TStartupItem* alpha = Only(sys.Items(), "Alpha", slHKCURun);
    ASSERT_TRUE(alpha);
    EXPECT_TRUE(alpha->Managed());
    ASSERT_TRUE(Only(sys.Items(), "Beta", slHKCURun));
    EXPECT_TRUE(sys.Items().Sorted());
    EXPECT_TRUE(FileExists(DamagedCopyPath(MachineItemListPath())));
    ::DeleteFileA(DamagedCopyPath(MachineItemListPath()).c_str());
}

TEST_F(SystemTest, EarlierProductListsAreImportedAndDeletedOnlyOnceTheNewOnesAreWritten) {
    struct Case {
        bool allUsers;
        bool machineFileWritten;
    };
    for (const Case& c : {Case{true, true}, Case{false, false}}) {
        SCOPED_TRACE(c.allUsers ? "all users" : "own entries");
        {
            TStartupItems former(true);
            former.Add(QueuedItem("Legacy", slHKCURun, "\"C:\\Old\\legacy.exe\" -q", 7000));
            former.Add(QueuedItem("Legacy Link", slUserStartup, "\"C:\\Old\\link.exe\"", 8000));
            WriteEarlierList(FormerUserItemListPath(), former);
            TStartupItems formerMachine(true);
            formerMachine.Add(QueuedItem("Legacy Machine", slHKLMRun, "\"C:\\Old\\m.exe\"", 9000));
            WriteEarlierList(FormerMachineItemListPath(), formerMachine);
        }
        ASSERT_FALSE(HasItemListHeader(FormerUserItemListPath()));

        TQvoSystem sys;
        sys.SetAllUsersScope(c.allUsers);
        EXPECT_TRUE(sys.HasFormerData());
        sys.Refresh();

        // The earlier queue is there, and Refresh saved it at once.
        EXPECT_EQ(SortedNames(sys.Items()),
                  (std::vector<std::string>{"Legacy", "Legacy Link", "Legacy Machine"}));
        TStartupItem* legacy = Only(sys.Items(), "Legacy", slHKCURun);
        ASSERT_TRUE(legacy);
        EXPECT_TRUE(legacy->Managed());
        EXPECT_EQ(legacy->Delay(), 7000);
        EXPECT_FALSE(sys.Items().IsModified());
        LoadedList user(UserItemListPath());
        EXPECT_EQ(SortedNames(user.items), (std::vector<std::string>{"Legacy", "Legacy Link"}));
        EXPECT_FALSE(FileExists(FormerUserItemListPath()));

        // The machine-wide list is deleted only where its new file could be written.
        EXPECT_EQ(FileExists(MachineItemListPath()), c.machineFileWritten);
        EXPECT_EQ(FileExists(FormerMachineItemListPath()), !c.machineFileWritten);
        EXPECT_EQ(sys.HasFormerData(), !c.machineFileWritten);
        if (c.machineFileWritten) {
            LoadedList machine(MachineItemListPath());
            ASSERT_TRUE(machine.Find("Legacy Machine"));
            EXPECT_EQ(machine.Find("Legacy Machine")->Delay(), 9000);
        }
        DeleteDataFiles();
    }

    // Next to a current list the earlier one is not imported, but the next save deletes it.
    TQvoSystem sys;
    sys.SetAllUsersScope(true);
    sys.Items().Add(QueuedItem("Current", slHKCURun, "\"C:\\Apps\\current.exe\"", 3000));
    sys.SaveManagedItems(false);
    TStartupItems stale(true);
    stale.Add(QueuedItem("Stale", slHKCURun, "\"C:\\Old\\stale.exe\"", 1000));
    WriteEarlierList(FormerUserItemListPath(), stale);
    sys.Refresh();
    EXPECT_EQ(SortedNames(sys.Items()), (std::vector<std::string>{"Current"}));
    EXPECT_TRUE(FileExists(FormerUserItemListPath())); // nothing changed, nothing saved
    sys.SaveManagedItems(false);
    EXPECT_FALSE(FileExists(FormerUserItemListPath()));
}

TEST_F(SystemTest, ApplyWritesOnlyTheItemsThatChanged) {
    // A REG_EXPAND_SZ value without a reference would come back as REG_SZ, and the hot key of
    // a shortcut would be lost, if the apply rewrote what nobody touched.
    PutRunValue(UserRun, "Plain Expand", "C:\\Apps\\plain.exe /x", REG_EXPAND_SZ);
    PutRunValue(UserRun, "Beta", BetaCommand);
    PutRunValue(MachineRun32, "Delta", DeltaCommand);
    const std::string hotLink = UserStartup() + "\\Hot.lnk";
    const WORD hotkey = MAKEWORD('K', HOTKEYF_CONTROL | HOTKEYF_ALT);
    SaveLinkWithHotkey(hotLink, scratch_ + "\\hot.exe", hotkey);
    ASSERT_EQ(StoredHotkey(ReadFileBytes(hotLink)), hotkey);
    SaveLink(UserStartup() + "\\Queue Me.lnk", {scratch_ + "\\epsilon.exe", "", "", "", "", 0, 1});

    TQvoSystem sys;
    sys.SetAllUsersScope(true);
    sys.Refresh();
    const Snapshot before = TakeSnapshot();
    const Bytes hotBytes = ReadFileBytes(hotLink);

    TStartupItem* beta = Only(sys.Items(), "Beta", slHKCURun);
    TStartupItem* queueMe = Only(sys.Items(), "Queue Me", slUserStartup);
    ASSERT_TRUE(beta && queueMe);
    beta->SetEnabled(false);
    queueMe->SetManaged(true);
    queueMe->SetDelay(3000);
    sys.SaveManagedItems(true);
    EXPECT_EQ(Changes(before, TakeSnapshot()),
              (std::vector<std::string>{"HKCU|beta", "user|queue me.lnk"}));
    RawValue plain;
    ASSERT_TRUE(FindRunValue(UserRun, "Plain Expand", &plain));
    EXPECT_EQ(plain.type, static_cast<DWORD>(REG_EXPAND_SZ));
    EXPECT_EQ(ReadFileBytes(hotLink), hotBytes);

    // Nothing changed since: a second save touches nothing at all.
    const Snapshot saved = TakeSnapshot();
    sys.SaveManagedItems(true);
    EXPECT_TRUE(Changes(saved, TakeSnapshot()).empty());

    // Enabling the item again writes it back, and only it.
    beta->SetEnabled(true);
    sys.SaveManagedItems(true);
    EXPECT_EQ(Changes(saved, TakeSnapshot()), (std::vector<std::string>{"HKCU|beta"}));
    RawValue betaValue;
    ASSERT_TRUE(FindRunValue(UserRun, "Beta", &betaValue));
    EXPECT_STREQ(betaValue.data.c_str(), BetaCommand);
    EXPECT_EQ(StoredHotkey(ReadFileBytes(hotLink)), hotkey);
}

TEST_F(SystemTest, SavingWithoutApplyLeavesTheSystemAloneAndPurgesDeletedItems) {
    SeedSystem();
    TQvoSystem sys;
    sys.SetAllUsersScope(true);
    sys.Refresh();
    const Snapshot before = TakeSnapshot();

    Only(sys.Items(), "Beta", slHKCURun)->MarkDeleted();
    Only(sys.Items(), "Zeta", slCommonStartup)->MarkDeleted();
    TStartupItem* gamma = Only(sys.Items(), "Gamma", slHKLMRun64);
    gamma->SetManaged(true);
    gamma->SetDelay(2000);
    Only(sys.Items(), "Epsilon", slUserStartup)->SetEnabled(false);
    sys.SaveManagedItems(false);

    EXPECT_TRUE(Changes(before, TakeSnapshot()).empty());
    EXPECT_EQ(SortedNames(sys.Items()),
              (std::vector<std::string>{"Alpha", "Delta", "Epsilon", "Gamma"}));
    EXPECT_FALSE(sys.Items().IsModified());
    LoadedList user(UserItemListPath());
    EXPECT_EQ(SortedNames(user.items), (std::vector<std::string>{"Alpha", "Epsilon"}));
    EXPECT_FALSE(user.Find("Epsilon")->Enabled());
    LoadedList machine(MachineItemListPath());
    EXPECT_EQ(SortedNames(machine.items), (std::vector<std::string>{"Delta", "Gamma"}));
    EXPECT_TRUE(machine.Find("Gamma")->Managed());
}

TEST_F(SystemTest, MissingEntriesDisableUnqueuedItemsEachRunKeyInItsOwnView) {
    PutRunValue(UserRun, "Beta", BetaCommand);
    PutRunValue(MachineRun64, "Twin", "\"C:\\Apps\\twin64.exe\"");
    PutRunValue(MachineRun32, "Twin", "\"C:\\Apps\\twin32.exe\"");
    SaveLink(UserStartup() + "\\Epsilon.lnk", {scratch_ + "\\epsilon.exe", "", "", "", "", 0, 1});

    TQvoSystem sys;
    sys.SetAllUsersScope(true);
    sys.Refresh();
    TStartupItem* beta = Only(sys.Items(), "Beta", slHKCURun);
    TStartupItem* twin64 = Only(sys.Items(), "Twin", slHKLMRun64);
    TStartupItem* twin32 = Only(sys.Items(), "Twin", slHKLMRun);
    TStartupItem* epsilon = Only(sys.Items(), "Epsilon", slUserStartup);
    ASSERT_TRUE(beta && twin64 && twin32 && epsilon);

    // A disabled item is taken out of its location by the apply and stays disabled.
    beta->SetEnabled(false);
    sys.SaveManagedItems(true);
    EXPECT_FALSE(FindRunValue(UserRun, "Beta"));
    sys.CheckItemsPresent();
    EXPECT_FALSE(beta->Enabled());
    EXPECT_FALSE(beta->Modified());

    // Entries removed behind the program's back: only the view that lost its value counts.
    RemoveRunValue(MachineRun64, "Twin");
    ASSERT_TRUE(::DeleteFileA((UserStartup() + "\\Epsilon.lnk").c_str()));
    sys.CheckItemsPresent();
    EXPECT_FALSE(twin64->Enabled());
    EXPECT_TRUE(twin64->Modified());
    EXPECT_TRUE(twin32->Enabled());
    EXPECT_FALSE(twin32->Modified());
    EXPECT_FALSE(epsilon->Enabled());
    sys.SaveManagedItems(false);

    // The next start reads the same state from the files and the system.
    TQvoSystem again;
    again.SetAllUsersScope(true);
    again.Refresh();
    EXPECT_FALSE(Only(again.Items(), "Beta", slHKCURun)->Enabled());
    EXPECT_FALSE(Only(again.Items(), "Twin", slHKLMRun64)->Enabled());
    EXPECT_TRUE(Only(again.Items(), "Twin", slHKLMRun)->Enabled());
    EXPECT_FALSE(Only(again.Items(), "Epsilon", slUserStartup)->Enabled());
    EXPECT_FALSE(again.Items().IsModified());
}

TEST_F(SystemTest, MachineWideItemsAreLeftAloneWithoutTheRightToChangeThem) {
    struct Case {
        const char* label;
        bool admin, elevated, allUsers;
        bool readOnly; // the user may not change machine-wide items at all
    };
    const Case cases[] = {
        {"administrator working on own entries", true, true, false, true},
        {"standard user", false, false, true, true},
        {"administrator not elevated", true, false, true, false},
    };
    PutRunValue(UserRun, "Beta", BetaCommand);
    PutRunValue(MachineRun64, "Gamma", GammaCommand);
    SaveLink(CommonStartup() + "\\Zeta.lnk", {scratch_ + "\\zeta.exe", "", "", "", "", 0, 1});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ProcessUserGuard::Set(c.admin, c.elevated, c.allUsers);
        TQvoSystem sys;
        EXPECT_EQ(sys.IsAllUsersScope(), c.allUsers);
        sys.Refresh();
        const Snapshot before = TakeSnapshot();
        TStartupItem* gamma = Only(sys.Items(), "Gamma", slHKLMRun64);
        TStartupItem* zeta = Only(sys.Items(), "Zeta", slCommonStartup);
        TStartupItem* beta = Only(sys.Items(), "Beta", slHKCURun);
        ASSERT_TRUE(gamma && zeta && beta);
        EXPECT_EQ(gamma->IsReadOnly(), c.readOnly);
        EXPECT_EQ(zeta->IsReadOnly(), c.readOnly);
        EXPECT_FALSE(beta->IsReadOnly());

        gamma->SetManaged(true);
        zeta->SetEnabled(false);
        beta->SetManaged(true);
        beta->SetDelay(1500);
        EXPECT_EQ(gamma->Managed(), !c.readOnly);
        EXPECT_EQ(zeta->Enabled(), c.readOnly);
        sys.SaveManagedItems(true);

        // Only the user's own entry left the system; the machine-wide list was not written.
        EXPECT_EQ(Changes(before, TakeSnapshot()), (std::vector<std::string>{"HKCU|beta"}));
        EXPECT_FALSE(FileExists(MachineItemListPath()));
        LoadedList user(UserItemListPath());
        EXPECT_EQ(SortedNames(user.items), (std::vector<std::string>{"Beta"}));

        // Put Beta back for the next case.
        PutRunValue(UserRun, "Beta", BetaCommand);
        DeleteDataFiles();
    }
}

TEST_F(SystemTest, ItemsNotAppliedBecauseOfAFailureAreAppliedByTheNextSave) {
    PutRunValue(UserRun, "Beta", BetaCommand);
    TQvoSystem sys;
    sys.SetAllUsersScope(true);
    sys.Refresh();
    // A shortcut name the Startup folder cannot take makes its apply fail; it sorts before
    // Beta, whose change is then not applied either.
    auto bad = std::make_unique<TStartupItem>();
    bad->SetNameDirect("Bad|Name");
    bad->SetLocationDirect(slUserStartup);
    bad->SetOriginalLocation(slUserStartup);
    bad->SetCommand("\"" + scratch_ + "\\epsilon.exe\"");
    bad->SetModified(true);
    TStartupItem* badItem = bad.get();
    sys.Items().Add(std::move(bad));
    TStartupItem* beta = Only(sys.Items(), "Beta", slHKCURun);
    ASSERT_TRUE(beta);
    beta->SetDelay(10);
    beta->SetEnabled(false);
    ASSERT_LT(sys.Items().IndexOf(badItem), sys.Items().IndexOf(beta));

    EXPECT_THROW(sys.SaveManagedItems(true), EStartupItemError);
    EXPECT_TRUE(FindRunValue(UserRun, "Beta"));
    EXPECT_TRUE(badItem->Modified());
    EXPECT_TRUE(beta->Modified());

    badItem->SetName("Good Name");
    sys.SaveManagedItems(true);
    EXPECT_FALSE(FindRunValue(UserRun, "Beta"));
    EXPECT_TRUE(FileThere(UserStartup() + "\\Good Name.lnk"));
    EXPECT_FALSE(sys.Items().IsModified());
}

// A damaged list file must not be replaced by a save the user never asked for: the list
// lacks its queue, and the next logon would run none of it.
TEST_F(SystemTest, RefreshAfterADamagedListWritesNothing) {
    PutRunValue(UserRun, "Alpha", AlphaCommand);
    PutRunValue(UserRun, "Beta", BetaCommand);
    PutRunValue(MachineRun64, "Gamma", GammaCommand);
    PutRunValue(MachineRun32, "Delta", DeltaCommand);
    {
        TQvoSystem sys;
        sys.SetAllUsersScope(true);
        sys.Refresh();
        Only(sys.Items(), "Alpha", slHKCURun)->SetManaged(true);
        Only(sys.Items(), "Gamma", slHKLMRun64)->SetManaged(true);
        sys.SaveManagedItems(true);
    }
    // An entry of each list changed meanwhile: a refresh marks the item of the list that
    // loads changed.
    PutRunValue(UserRun, "Beta", "\"C:\\Apps\\Beta\\beta2.exe\"");
    PutRunValue(MachineRun32, "Delta", "\"C:\\Apps\\Delta\\delta2.exe\"");
    const std::string damagedPath[] = {UserItemListPath(), MachineItemListPath()};
    for (const std::string& path : damagedPath) {
        SCOPED_TRACE(path);
        const Bytes intact = ReadFileBytes(path);
        Bytes damaged = intact;
        ASSERT_GT(damaged.size(), 90u);
        damaged[90] ^= 0x55;
        WriteBytes(path, damaged);
        const std::string other = path == damagedPath[0] ? damagedPath[1] : damagedPath[0];
        const Bytes otherBytes = ReadFileBytes(other);

        TQvoSystem sys;
        sys.SetAllUsersScope(true);
        try {
            sys.Refresh();
            ADD_FAILURE() << "the damaged list was not reported";
        } catch (const Exception& e) {
            EXPECT_NE(e.Message().find(InvalidContentMessage), std::string::npos) << e.Message();
        }
        // Nothing was written: the damaged file is where it was, beside its copy, and the
        // other list is untouched; the changes found stay unsaved.
        EXPECT_EQ(ReadFileBytes(path), damaged);
        EXPECT_EQ(ReadFileBytes(DamagedCopyPath(path)), damaged);
        EXPECT_EQ(ReadFileBytes(other), otherBytes);
        EXPECT_TRUE(sys.Items().IsModified());

        WriteBytes(path, intact);
        ::DeleteFileA(DamagedCopyPath(path).c_str());
    }
}

// The second file write fails after the first has cleared the marks of what it wrote: the
// items of both files still count as changed, and the next save applies them all.
TEST_F(SystemTest, EveryChangedItemStaysChangedWhenTheSecondFileWriteFails) {
    PutRunValue(UserRun, "Beta", BetaCommand);
    PutRunValue(MachineRun64, "Gamma", GammaCommand);
    TQvoSystem sys;
    sys.SetAllUsersScope(true);
    sys.Refresh();
    TStartupItem* gamma = Only(sys.Items(), "Gamma", slHKLMRun64);
    TStartupItem* beta = Only(sys.Items(), "Beta", slHKCURun);
    ASSERT_TRUE(gamma && beta);
    gamma->SetManaged(true);
    gamma->SetDelay(2000);
    beta->SetEnabled(false);

    // A folder in the place of "user.vy" cannot be replaced by a file.
    const std::string userList = UserItemListPath();
    ASSERT_TRUE(::CreateDirectoryA(userList.c_str(), nullptr));
    EXPECT_ANY_THROW(sys.SaveManagedItems(true));
    ASSERT_TRUE(::RemoveDirectoryA(userList.c_str()));
    ASSERT_TRUE(FileExists(MachineItemListPath())); // the first write was done
    EXPECT_TRUE(gamma->Modified());
    EXPECT_TRUE(beta->Modified());
    EXPECT_TRUE(FindRunValue(MachineRun64, "Gamma"));
    EXPECT_TRUE(FindRunValue(UserRun, "Beta"));

    sys.SaveManagedItems(true);
    EXPECT_FALSE(FindRunValue(MachineRun64, "Gamma"));
    EXPECT_FALSE(FindRunValue(UserRun, "Beta"));
    EXPECT_FALSE(sys.Items().IsModified());
}

// An application puts the entry of its queued item back, with the command it had: the item
// has not changed, but the next save with apply takes the entry out again, so that only the
// queue starts it. An item removed from the queue instead (the collisions dialog) leaves the
// entry where the application put it, and the system list shows it enabled from then on.
TEST_F(SystemTest, ReAddedEntriesAreTakenOutAgainUnlessTheirItemLeavesTheQueue) {
    PutRunValue(UserRun, "Alpha", AlphaCommand);
    SaveLink(UserStartup() + "\\Epsilon.lnk", {scratch_ + "\\epsilon.exe", "-e", "", "", "", 0, 1});
    {
        TQvoSystem sys;
        sys.SetAllUsersScope(true);
        sys.Refresh();
        // Queuing re-sorts the list: not while going through it.
        const std::vector<TStartupItem*> found(sys.Items().begin(), sys.Items().end());
        ASSERT_EQ(found.size(), 2u);
        for (TStartupItem* item : found)
            item->SetManaged(true);
        sys.SaveManagedItems(true);
        ASSERT_FALSE(FindRunValue(UserRun, "Alpha"));
        ASSERT_FALSE(FileThere(UserStartup() + "\\Epsilon.lnk"));
    }
    PutRunValue(UserRun, "Alpha", AlphaCommand);
    SaveLink(UserStartup() + "\\Epsilon.lnk", {scratch_ + "\\epsilon.exe", "-e", "", "", "", 0, 1});

    {
        TQvoSystem sys;
        sys.SetAllUsersScope(true);
        int fired = 0;
        // The dialog: Epsilon leaves the queue, Alpha stays in it.
        sys.OnCollision = [&](TQvoSystem& sender) {
            ++fired;
            ASSERT_EQ(SortedNames(sender.Collisions()),
                      (std::vector<std::string>{"Alpha", "Epsilon"}));
            TStartupItem* epsilon = nullptr;
            for (TStartupItem* item : sender.Collisions())
                if (item->Name() == "Epsilon") epsilon = item;
            EXPECT_FALSE(sender.RemoveFromQueue({}));
            EXPECT_TRUE(sender.RemoveFromQueue({epsilon}));
            EXPECT_EQ(SortedNames(sender.Collisions()), (std::vector<std::string>{"Alpha"}));
        };
        sys.Refresh();
        EXPECT_EQ(fired, 1);
        // Epsilon is only the entry Windows starts; Alpha is still queued, and its entry is
        // gone again.
        EXPECT_FALSE(Only(sys.Items(), "Epsilon", slUserStartup)->Managed());
        EXPECT_TRUE(Only(sys.Items(), "Epsilon", slUserStartup)->Enabled());
        EXPECT_TRUE(FileThere(UserStartup() + "\\Epsilon.lnk"));
        EXPECT_FALSE(FindRunValue(UserRun, "Alpha"));
    }

    // Once more for Alpha, now without the dialog: the user saves later.
    PutRunValue(UserRun, "Alpha", AlphaCommand);
    {
        TQvoSystem sys;
        sys.SetAllUsersScope(true);
        sys.Refresh();
        ASSERT_EQ(sys.Collisions().Count(), 1);
        TStartupItem* alpha = sys.Collisions()[0];
        EXPECT_TRUE(alpha->Managed());
        EXPECT_FALSE(alpha->Modified());
        EXPECT_FALSE(sys.Items().IsModified());
        sys.SaveManagedItems(true);
        EXPECT_FALSE(FindRunValue(UserRun, "Alpha"));
        EXPECT_TRUE(FileThere(UserStartup() + "\\Epsilon.lnk"));
    }

    // The next start: no collision; Epsilon is an enabled entry of the system list, Alpha is
    // queued.
    TQvoSystem again;
    again.SetAllUsersScope(true);
    int fired = 0;
    again.OnCollision = [&](TQvoSystem&) { ++fired; };
    again.Refresh();
    EXPECT_EQ(fired, 0);
    TStartupItem* epsilon = Only(again.Items(), "Epsilon", slUserStartup);
    ASSERT_TRUE(epsilon);
    EXPECT_FALSE(epsilon->Managed());
    EXPECT_TRUE(epsilon->Enabled());
    bool alphaQueued = false;
    for (const TStartupItem* item : again.Items())
        if (item->Name() == "Alpha" && item->Managed()) alphaQueued = true;
    EXPECT_TRUE(alphaQueued);
    LoadedList user(UserItemListPath());
    for (const TStartupItem* item : user.items) {
        if (item->Name() == "Epsilon") {
            EXPECT_FALSE(item->Managed());
        }
    }
}

// A queued machine-wide item is not the user's to change without administrator rights: a
// same-named Run value does not give it its command, so a refresh finds nothing changed and
// writes nothing.
TEST_F(SystemTest, AQueuedItemTheUserMayNotChangeKeepsItsCommandWhenItsEntryIsBack) {
    PutRunValue(MachineRun64, "Gamma", GammaCommand);
    {
        TQvoSystem sys;
        sys.SetAllUsersScope(true);
        sys.Refresh();
        Only(sys.Items(), "Gamma", slHKLMRun64)->SetManaged(true);
        sys.SaveManagedItems(true);
        ASSERT_FALSE(FindRunValue(MachineRun64, "Gamma"));
    }
    const std::string updated = "\"C:\\Apps\\Gamma 2\\gamma.exe\" /background";
    PutRunValue(MachineRun64, "Gamma", updated);
    const Bytes machine = ReadFileBytes(MachineItemListPath());

    struct Case {
        const char* label;
        bool admin, elevated, allUsers;
        bool readOnly;
    };
    const Case cases[] = {
        {"standard user", false, false, true, true},
        {"administrator working on own entries", true, true, false, true},
        {"administrator working for all users", true, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ::DeleteFileA(UserItemListPath().c_str());
        ProcessUserGuard::Set(c.admin, c.elevated, c.allUsers);
        TQvoSystem sys;
        for (int refresh = 0; refresh < 2; ++refresh) {
            sys.Refresh();
            ASSERT_EQ(sys.Collisions().Count(), 1);
            TStartupItem* queued = sys.Collisions()[0];
            EXPECT_TRUE(queued->Managed());
            EXPECT_EQ(queued->IsReadOnly(), c.readOnly);
            EXPECT_EQ(queued->GetCommand(), c.readOnly ? GammaCommand : updated);
            EXPECT_FALSE(sys.Items().IsModified());
        }
        // Only the one who may change it saved its new command.
        EXPECT_EQ(FileExists(UserItemListPath()), !c.readOnly);
        if (c.readOnly) {
            EXPECT_EQ(ReadFileBytes(MachineItemListPath()), machine);
            // Nor can it leave the queue.
            TStartupItem* queued = sys.Collisions()[0];
            EXPECT_FALSE(sys.RemoveFromQueue({queued}));
            EXPECT_EQ(sys.Collisions().Count(), 1);
            EXPECT_TRUE(queued->Managed());
        }
    }
}

namespace {

// The merge as a plain search from the start of the list, resolving programs again for every
// comparison: what the indexed merge must give.
void PlainMerge(TStartupItems& items, TStartupItems& entries, TStartupItems& collisions) {
    if (items.Count() == 0) {
        for (TStartupItem* entry : entries) {
            auto copy = std::make_unique<TStartupItem>();
            copy->AssignAll(*entry);
            copy->SetModified(entry->Modified());
            items.Add(std::move(copy));
        }
        return;
    }
    for (TStartupItem* entry : entries) {
        const std::string command = entry->GetCommand();
        bool found = false;
        int at = -1, first = -1;
        // The items of the entry's own name and place.
        for (bool more = items.IndexOfName(entry->Name(), entry->Location(), 0, at); more;
             more = items.IndexOfName(entry->Name(), entry->Location(), at + 1, at)) {
            if (first < 0) first = at;
            TStartupItem* match = items[at];
            if (!match->Managed()) {
                found = true;
                match->SetCommand(command);
            } else {
                if (!match->IsReadOnly()) match->SetCommand(command);
                collisions.Add(match);
            }
        }
        // Queued items of other names or places that start the same, after the first.
        if (first >= 0) {
            for (bool more = items.FindDuplicate(entry, at, first + 1); more;
                 more = items.FindDuplicate(entry, at, at + 1)) {
                TStartupItem* match = items[at];
                if (match->Managed() && !(SameText(match->Name(), entry->Name()) &&
                                          match->Location() == entry->Location()))
                    collisions.Add(match);
            }
        }
        if (!found) {
            auto copy = std::make_unique<TStartupItem>();
            copy->AssignAll(*entry);
            copy->SetModified(entry->Modified());
            items.Add(std::move(copy));
        }
    }
}

// A small deterministic generator, so that a failure can be repeated.
struct Lcg {
    uint32_t state;
    uint32_t Next(uint32_t bound) {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % bound;
    }
};

std::string Describe(const TStartupItems& items, const TStartupItems& collisions) {
    std::string text;
    for (const TStartupItem* item : items)
        text += item->Name() + "|" + std::to_string(item->Location()) + "|" + item->GetCommand() +
                "|" + (item->Managed() ? "q" : "-") + (item->Modified() ? "m" : "-") + "\n";
    text += "collisions:";
    for (const TStartupItem* item : collisions)
        text += " " + std::to_string(items.IndexOf(item));
    return text;
}

} // namespace

// Many names, programs and parameters that coincide, in spellings that resolve alike
// (case, a bare name found on the path, "%ProgramFiles%" for a missing program, with and
// without a folder after it).
TEST(SystemMerge, IndexedMergeGivesThePlainSearchsResults) {
    const std::string windows = ExcludeTrailingBackslash(WinSystem().WindowsDir());
    const std::string programs[] = {
        "\"C:\\Apps\\one.exe\"",
        "C:\\APPS\\ONE.exe",
        "notepad.exe",
        "\"" + windows + "\\system32\\notepad.exe\"",
        "\"%ProgramFiles%\\Suite\\up.exe\"",
        "\"" + ExcludeTrailingBackslash(StartupPaths().ProgramFilesX86Dir) + "\\Suite\\up.exe\"",
        "\"%ProgramFiles(x86)%\\Suite\\UP.exe\"",
        // No folder after the variable: resolution gives a file name of its own.
        "\"%ProgramFiles%up.exe\"",
        "\"" + ExcludeTrailingBackslash(StartupPaths().ProgramFilesX86Dir) + "\\up.exe\"",
    };
    const char* const params[] = {"", "-tray", "-TRAY", "/x"};
    const char* const names[] = {"A", "a", "B", "C", "D", "E"};
    const TStartupLocation locations[] = {slHKCURun, slHKLMRun, slUserStartup};
    auto make = [&](Lcg& random, bool mayQueue) {
        auto item = std::make_unique<TStartupItem>();
        item->SetNameDirect(names[random.Next(std::size(names))]);
        const TStartupLocation location = locations[random.Next(std::size(locations))];
        item->SetLocationDirect(location);
        item->SetOriginalLocation(location);
        const std::string param = params[random.Next(std::size(params))];
        item->SetCommand(programs[random.Next(std::size(programs))] +
                         (param.empty() ? "" : " " + param));
        if (mayQueue && random.Next(3) == 0) item->SetManaged(true);
        item->SetModified(false);
        return item;
    };
    for (uint32_t seed = 1; seed <= 16; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        TStartupItems entries(true);
        Lcg entryRandom{seed * 7919u};
        for (int i = 0; i < 25; ++i)
            entries.Add(make(entryRandom, false));
        TStartupItems indexed(true), plain(true), indexedCollisions(false), plainCollisions(false);
        Lcg a{seed}, b{seed};
        // The first seed merges into an empty list.
        const int count = seed == 1 ? 0 : 40;
        for (int i = 0; i < count; ++i) {
            indexed.Add(make(a, true));
            plain.Add(make(b, true));
        }
        MergeSystemEntries(indexed, entries, indexedCollisions);
        PlainMerge(plain, entries, plainCollisions);
        EXPECT_EQ(Describe(indexed, indexedCollisions), Describe(plain, plainCollisions));
    }
}

namespace {

// An entry as the system holds it, for comparing before and after: a Run value's type and
// text, or a shortcut's fields with the hot key and show command its file stores; "" when
// there is none. withKind false leaves out what only the entry itself could carry (the value's
// type, the hot key), for entries that were taken out of the system and written anew.
std::string EntryText(TStartupLocation location, const std::string& name, bool withKind = true) {
    if (IsRegistryLocation(location)) {
        const RunKey& key = location == slHKLMRun     ? MachineRun32
                            : location == slHKLMRun64 ? MachineRun64
                                                      : UserRun;
        RawValue value;
        if (!FindRunValue(key, name, &value)) return "";
        return (withKind ? std::to_string(value.type) + ":" : std::string()) + value.data.c_str();
    }
    const std::string file =
        (location == slUserStartup ? UserStartup() : CommonStartup()) + "\\" + name + ".lnk";
    LinkData link;
    if (!FileThere(file) || !LoadLink(file, link)) return "";
    // The show command is left out: Wine's shell link answers 1 after loading, whatever the
    // file stores, so the item holds what Wine read (see ShowCommandAt).
    std::string text = link.path + "|" + link.arguments + "|" + link.workingDirectory + "|" +
                       link.description + "|" + link.iconLocation + "|" +
                       std::to_string(link.iconIndex);
    if (withKind) text += "|" + std::to_string(StoredHotkey(ReadFileBytes(file)));
    return text;
}

int ShowCommandAt(TStartupLocation location, const std::string& name) {
    return StoredShowCommand((location == slUserStartup ? UserStartup() : CommonStartup()) + "\\" +
                             name + ".lnk");
}

void RemoveEntry(TStartupLocation location, const std::string& name) {
    if (IsRegistryLocation(location)) {
        const RunKey& key = location == slHKLMRun     ? MachineRun32
                            : location == slHKLMRun64 ? MachineRun64
                                                      : UserRun;
        UniqueRegKey run = OpenRun(key, KEY_ALL_ACCESS);
        ::RegDeleteValueA(run.get(), name.c_str());
    } else {
        ::DeleteFileA(
            ((location == slUserStartup ? UserStartup() : CommonStartup()) + "\\" + name + ".lnk")
                .c_str());
    }
}

// The items at one location, "name" for an unqueued and "name (queued)" for a queued one.
std::vector<std::string> ItemsAt(const TStartupItems& items, TStartupLocation location) {
    std::vector<std::string> names;
    for (const TStartupItem* item : items)
        if (item->Location() == location)
            names.push_back(item->Name() + (item->Managed() ? " (queued)" : ""));
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

// A rename is a move of the entry: the entry under the old name goes, the one under the new
// name carries what the old one did. Removing takes the entry the item stands for, not another
// of its new name; a failed save leaves the entry and the lists as they were.
TEST_F(SystemTest, ARenamedEntryIsMovedNotCopied) {
    const std::string link = scratch_ + "\\hot.exe";
    struct Kind {
        const char* what;
        TStartupLocation location;
        const char* command;
        DWORD type;
    };
    // A REG_SZ text with a reference and a REG_EXPAND_SZ one without: writing by the text's
    // looks would turn either into the other.
    const Kind kinds[] = {
        {"user Run key", slHKCURun, "C:\\Apps\\%ORIG%\\orig.exe -u", REG_SZ},
        {"machine Run key, 32-bit view", slHKLMRun, "C:\\Apps\\orig32.exe /x", REG_EXPAND_SZ},
        {"machine Run key, 64-bit view", slHKLMRun64, "C:\\Apps\\orig64.exe", REG_SZ},
        {"user Startup folder", slUserStartup, "", 0},
        {"common Startup folder", slCommonStartup, "", 0},
    };
    enum class Step { Rename, RenameAndQueue, RenameAndUnqueue, RenameAndFailedSave };
    const std::pair<Step, const char*> steps[] = {
        {Step::Rename, "rename"},
        {Step::RenameAndQueue, "rename and queue"},
        {Step::RenameAndUnqueue, "rename and unqueue"},
        {Step::RenameAndFailedSave, "rename and a failed save"},
    };
    auto seed = [&](const Kind& kind) {
        if (IsRegistryLocation(kind.location)) {
            PutRunValue(kind.location == slHKCURun   ? UserRun
                        : kind.location == slHKLMRun ? MachineRun32
                                                     : MachineRun64,
                        "Orig", kind.command, kind.type);
            return;
        }
        const std::string file =
            (kind.location == slUserStartup ? UserStartup() : CommonStartup()) + "\\Orig.lnk";
        ComPtr<IShellLinkA> shellLink;
        ASSERT_HRESULT_SUCCEEDED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER,
                                                    IID_IShellLinkA, shellLink.PutVoid()));
        shellLink->SetPath(link.c_str());
        shellLink->SetArguments("--hot");
        shellLink->SetWorkingDirectory(scratch_.c_str());
        shellLink->SetDescription("Orig tool");
        shellLink->SetIconLocation("C:\\icons\\orig.dll", 2);
        shellLink->SetShowCmd(SW_SHOWMINNOACTIVE);
        shellLink->SetHotkey(MAKEWORD('O', HOTKEYF_CONTROL | HOTKEYF_ALT));
        ComPtr<IPersistFile> persist;
        ASSERT_HRESULT_SUCCEEDED(shellLink.As(persist));
        ASSERT_EQ(persist->Save(WidePath(file).c_str(), TRUE), S_OK);
    };
    // A name the item's place cannot take: the registry's limit for value names is 16383.
    auto badName = [](const Kind& kind) {
        return IsRegistryLocation(kind.location) ? std::string(16384, 'n') : std::string("a|b?*");
    };

    for (const Kind& kind : kinds) {
        for (const auto& [step, stepText] : steps) {
            SCOPED_TRACE(std::string(kind.what) + ", " + stepText);
            DeleteDataFiles();
            seed(kind);
            const std::string original = EntryText(kind.location, "Orig");
            ASSERT_NE(original, "");
            const Snapshot seeded = TakeSnapshot();
            {
                TQvoSystem sys;
                sys.SetAllUsersScope(true);
                sys.Refresh();
                TStartupItem* item = Only(sys.Items(), "Orig", kind.location);
                ASSERT_TRUE(item);
                // The show command as the item read it.
                const int showCmd = item->WindowSize();
                switch (step) {
                case Step::Rename:
                    item->SetName("Renamed");
                    sys.SaveManagedItems(true);
                    EXPECT_EQ(EntryText(kind.location, "Orig"), "");
                    EXPECT_EQ(EntryText(kind.location, "Renamed"), original);
                    if (!IsRegistryLocation(kind.location)) {
                        EXPECT_EQ(ShowCommandAt(kind.location, "Renamed"), showCmd);
                    }
                    EXPECT_EQ(item->OriginalName(), "Renamed");
                    break;
                case Step::RenameAndQueue:
                    item->SetName("Renamed");
                    item->SetManaged(true);
                    item->SetDelay(5000);
                    sys.SaveManagedItems(true);
                    EXPECT_EQ(Changes(seeded, TakeSnapshot()).size(), 1u);
                    EXPECT_EQ(EntryText(kind.location, "Orig"), "");
                    EXPECT_EQ(EntryText(kind.location, "Renamed"), "");
                    break;
                case Step::RenameAndUnqueue:
                    // Queued and saved first; the rename and unqueue follow after a restart.
                    item->SetManaged(true);
                    item->SetDelay(5000);
                    sys.SaveManagedItems(true);
                    EXPECT_EQ(EntryText(kind.location, "Orig"), "");
                    break;
                case Step::RenameAndFailedSave: {
                    item->SetName(badName(kind));
                    EXPECT_ANY_THROW(sys.SaveManagedItems(true));
                    EXPECT_EQ(Changes(seeded, TakeSnapshot()), std::vector<std::string>{});
                    EXPECT_EQ(item->OriginalName(), "Orig");
                    EXPECT_EQ(item->OriginalLocation(), kind.location);
                    EXPECT_TRUE(item->Modified());
                    // The window's Refresh-list keeps the entry enabled: it is still there.
                    sys.CheckItemsPresent();
                    EXPECT_TRUE(item->Enabled());
                    break;
                }
                }
            }

            TQvoSystem again;
            again.SetAllUsersScope(true);
            again.Refresh();
            EXPECT_EQ(again.Collisions().Count(), 0);
            switch (step) {
            case Step::Rename:
                EXPECT_EQ(ItemsAt(again.Items(), kind.location),
                          std::vector<std::string>{"Renamed"});
                break;
            case Step::RenameAndQueue:
                EXPECT_EQ(ItemsAt(again.Items(), kind.location),
                          std::vector<std::string>{"Renamed (queued)"});
                break;
            case Step::RenameAndUnqueue: {
                TStartupItem* queued = Only(again.Items(), "Orig", kind.location);
                ASSERT_TRUE(queued);
                queued->SetName("Renamed");
                queued->SetManaged(false);
                again.SaveManagedItems(true);
                EXPECT_EQ(EntryText(kind.location, "Orig"), "");
                // Written anew from the item: the command and the fields it carries.
                EXPECT_EQ(EntryText(kind.location, "Renamed", false),
                          IsRegistryLocation(kind.location)
                              ? std::string(kind.command)
                              : original.substr(0, original.rfind('|')));
                if (!IsRegistryLocation(kind.location)) {
                    EXPECT_EQ(ShowCommandAt(kind.location, "Renamed"), queued->WindowSize());
                }
                TQvoSystem third;
                third.SetAllUsersScope(true);
                third.Refresh();
                EXPECT_EQ(third.Collisions().Count(), 0);
                EXPECT_EQ(ItemsAt(third.Items(), kind.location),
                          std::vector<std::string>{"Renamed"});
                break;
            }
            case Step::RenameAndFailedSave:
                // The lists describe the entry Windows holds: no second one beside it.
                EXPECT_EQ(ItemsAt(again.Items(), kind.location), std::vector<std::string>{"Orig"});
                EXPECT_TRUE(Only(again.Items(), "Orig", kind.location)->Enabled());
                EXPECT_EQ(EntryText(kind.location, "Orig"), original);
                break;
            }
            for (const char* name : {"Orig", "Renamed"})
                RemoveEntry(kind.location, name);
        }
    }
}

// A Run value of a type other than text is read as its bytes; renamed, it keeps its type and
// its bytes, as the string types keep theirs.
TEST_F(SystemTest, ARenamedRunValueKeepsItsTypeAndBytes) {
    struct Case {
        const char* what;
        DWORD type;
        std::string bytes;
    };
    const Case cases[] = {
        {"expandable text without a reference", REG_EXPAND_SZ,
         std::string("C:\\Apps\\plain.exe /x\0", 21)},
        {"binary", REG_BINARY, std::string("C:\\Apps\\bin.exe\0\x01z", 18)},
        {"number", REG_DWORD, std::string("ab\x01\0", 4)},
        {"several texts", REG_MULTI_SZ, std::string("C:\\m.exe\0second\0\0", 18)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            UniqueRegKey run = OpenRun(UserRun, KEY_ALL_ACCESS);
            ASSERT_TRUE(run);
            ASSERT_EQ(::RegSetValueExA(run.get(), "Typed", 0, c.type,
                                       reinterpret_cast<const BYTE*>(c.bytes.data()),
                                       static_cast<DWORD>(c.bytes.size())),
                      ERROR_SUCCESS);
        }
        {
            TQvoSystem sys;
            sys.SetAllUsersScope(true);
            sys.Refresh();
            TStartupItem* item = Only(sys.Items(), "Typed", slHKCURun);
            ASSERT_TRUE(item);
            item->SetName("Typed Renamed");
            sys.SaveManagedItems(true);
        }
        RawValue value;
        EXPECT_FALSE(FindRunValue(UserRun, "Typed"));
        ASSERT_TRUE(FindRunValue(UserRun, "Typed Renamed", &value));
        EXPECT_EQ(value.type, c.type);
        EXPECT_EQ(value.data, c.bytes);
        RemoveEntry(slHKCURun, "Typed Renamed");
        DeleteDataFiles();
    }
}

// An entry renamed or moved onto a name that another entry holds in that place (one made
// behind the window's back, or one the lists never show, as the queue's own registration) does
// not replace it: the save says so, nothing else changes, and once the name is free the next
// save applies the rename.
TEST_F(SystemTest, AnEntryIsNeverWrittenOverAnotherEntryOfItsNewName) {
    struct Case {
        const char* what;
        TStartupLocation from, to;
    };
    const Case cases[] = {
        {"user Run key", slHKCURun, slHKCURun},
        {"machine Run key, 64-bit view", slHKLMRun64, slHKLMRun64},
        {"moved from the user's to the machine's Run key", slHKCURun, slHKLMRun},
        {"user Startup folder", slUserStartup, slUserStartup},
    };
    auto put = [&](TStartupLocation location, const std::string& name, const std::string& target) {
        if (IsRegistryLocation(location)) {
            PutRunValue(location == slHKCURun   ? UserRun
                        : location == slHKLMRun ? MachineRun32
                                                : MachineRun64,
                        name, target);
        } else {
            SaveLink(UserStartup() + "\\" + name + ".lnk", {target, "", "", "", "", 0, 1});
        }
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DeleteDataFiles();
        put(c.from, "Mine", scratch_ + "\\epsilon.exe");
        TQvoSystem sys;
        sys.SetAllUsersScope(true);
        sys.Refresh();
        TStartupItem* item = Only(sys.Items(), "Mine", c.from);
        ASSERT_TRUE(item);
        // Made after the scan: the lists do not know it.
        put(c.to, "Theirs", scratch_ + "\\zeta.exe");
        const std::string theirs = EntryText(c.to, "Theirs");
        const std::string mine = EntryText(c.from, "Mine");
        const Snapshot before = TakeSnapshot();

        item->SetName("THEIRS");
        if (c.to != c.from) item->SetLocation(c.to);
        try {
            sys.SaveManagedItems(true);
            ADD_FAILURE() << "another entry was replaced without a word";
        } catch (const std::exception& e) {
            EXPECT_NE(std::string(e.what()).find(
                          "another entry of that name is there already, and it would have been "
                          "replaced"),
                      std::string::npos)
                << e.what();
        }
        EXPECT_EQ(Changes(before, TakeSnapshot()), std::vector<std::string>{});
        EXPECT_EQ(EntryText(c.to, "Theirs"), theirs);
        EXPECT_EQ(EntryText(c.from, "Mine"), mine);
        EXPECT_TRUE(item->Modified());
        EXPECT_EQ(item->OriginalName(), "Mine");

        RemoveEntry(c.to, "Theirs");
        sys.SaveManagedItems(true);
        EXPECT_EQ(EntryText(c.from, "Mine"), "");
        EXPECT_NE(EntryText(c.to, "THEIRS"), "");
        RemoveEntry(c.to, "THEIRS");
        RemoveEntry(c.from, "Mine");
    }
}
