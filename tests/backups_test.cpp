/*
 * Exercises the system object's location texts, its backup folder, saving and restoring backups
 * and item lists, and the item list's TakeAll. The Backups fixture gives every test a fresh
 * TQvoSystem in the all-users scope and a scratch folder for the files it writes. AddItem builds
 * an item and hands it to the system's list, and FillList fills that list with one item per
 * location kind. Describe flattens each item's stored fields into one string, so a whole list,
 * order included, can be compared before a save and after a restore. The restore tests cover the
 * round trip, replacement of the current list, damaged and missing files, and a single change
 * report.
 */
#include "TestSupport.h"
#include "system/ItemListFile.h"
#include "system/qvo_system.h"
#include "base/SysUtils.h"
#include <gtest/gtest.h>
#include <shlobj.h>
#include <windows.h>
#include <fstream>
#include <memory>
#include <vector>

namespace {

// Returns the current path of the shell folder named by a CSIDL constant; the buffer starts
// zeroed, so a failed call gives an empty string.
std::string ShellFolder(int csidl) {
    char path[MAX_PATH] = {};
    ::SHGetFolderPathA(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path);
    return path;
}

// Returns the name of the account running the tests, which the short location texts embed as
// "Current User (name)"; a failed call leaves the zeroed buffer and so gives an empty string.
std::string LoggedOnUser() {
    char name[256] = {};
    DWORD size = sizeof name;
    ::GetUserNameA(name, &size);
    return name;
}

// The fields AddItem sets on a new item; queued becomes the item's Managed flag and delay its
// start delay.
struct ItemSpec {
    const char* name;
    const char* command;
    TStartupLocation location;
    int32_t delay;
    bool queued;
};

// Every stored field of every item, in list order, as one line each.
std::vector<std::string> Describe(const TStartupItems& items) {
    std::vector<std::string> lines;
    for (const TStartupItem* item : items) {
        const TStartupItemBlock& b = item->Block();
        // Fields are joined with "|", and the block's location, delay and seven flags end the
        // line, so a change to any of them changes the string; a deleted item gets a trailing
        // "|deleted", which SaveAndRestoreRoundTrip searches for to drop it from the expected
        // list.
        lines.push_back(item->Name() + "|" + item->GetCommand() + "|" + item->StartIn() + "|" +
                        item->IconLocation() + "|" + std::to_string(item->IconIndex()) + "|" +
                        item->Description() + "|" +
                        Format("%u %d %u%u%u%u%u%u%u", b.Location, b.Delay, b.WaitUntilActive,
                               b.PauseUntilClosed, b.WindowSize, b.Priority, b.Skippable, b.Enabled,
                               b.Managed) +
                        (item->Deleted() ? "|deleted" : ""));
    }
    return lines;
}

// Reads the whole file as raw bytes; a file that cannot be opened gives an empty vector.
std::vector<uint8_t> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Overwrites the file with exactly these bytes, truncating what was there; used to put a damaged
// backup back in place.
void WriteAll(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

class Backups : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test gets its own system object, so items and settings from one test never reach
        // the next.
        system_ = std::make_unique<TQvoSystem>();
        // Machine-wide items may be changed only in the all-users scope.
        system_->SetAllUsersScope(true);
        // The scratch folder holds every backup and list file a test writes.
        scratch_ = MakeScratchFolder("backups");
    }
    void TearDown() override {
        // The scope is turned off while the system object still exists, before reset destroys it.
        system_->SetAllUsersScope(false);
        system_.reset();
        MakeScratchFolder("backups");
        ::RemoveDirectoryA(scratch_.c_str());
    }

    // Both the current and the original location are set to the spec's location; the list takes
    // ownership, and the returned pointer stays usable for as long as the list holds the item.
    TStartupItem* AddItem(const ItemSpec& spec) {
        auto item = std::make_unique<TStartupItem>();
        item->SetNameDirect(spec.name);
        item->SetCommand(spec.command);
        item->SetLocationDirect(spec.location);
        item->SetOriginalLocation(spec.location);
        item->SetDelay(spec.delay);
        item->SetManaged(spec.queued);
        TStartupItem* raw = item.get();
        system_->Items().Add(std::move(item));
        return raw;
    }

    // A list with every location kind, queued and unqueued items, and shortcut fields.
    void FillList() {
        // Seven items cover each location kind, slNone included, with delays from 0 to 9000 and
        // queued and unqueued items mixed.
        const ItemSpec specs[] = {
            {"Alpha", "\"C:\\Program Files\\Alpha\\alpha.exe\" /tray", slHKCURun, 0, false},
            {"Beta", "C:\\beta\\beta.exe", slHKLMRun, 4000, true},
            {"Gamma", "C:\\gamma.exe -q", slUserStartup, 2000, true},
            {"Delta", "C:\\delta.exe", slCommonStartup, 0, false},
            {"Epsilon", "C:\\eps.exe", slHKLMRun64, 9000, true},
            {"Zeta", "C:\\zeta.exe", slHKCURun64, 0, false},
            {"Eta", "C:\\eta.exe", slNone, 1500, true},
        };
        for (const ItemSpec& spec : specs)
            AddItem(spec);
        TStartupItem* gamma = nullptr;
        // ASSERT_TRUE in a helper returns only from FillList, so a failed lookup ends the fill but
        // not the calling test.
        ASSERT_TRUE(system_->Items().FindByName("Gamma", slNone, 0, gamma));
        // Only Gamma gets a start-in folder, icon, description, window size, priority and the wait
        // flag, so Describe also checks fields the other items leave at their defaults.
        gamma->SetStartIn("C:\\gamma");
        gamma->SetIconLocation("C:\\gamma\\g.ico");
        gamma->SetIconIndex(3);
        gamma->SetDescription("Gamma tool");
        gamma->SetWindowSize(swMinimized);
        gamma->SetPriority(spIdle);
        gamma->SetWaitUntilActive(true);
    }

    // Builds the path of a file in this test's scratch folder.
    std::string Path(const char* name) const { return scratch_ + "\\" + name; }

    std::unique_ptr<TQvoSystem> system_;
    std::string scratch_;
};

} // namespace

TEST_F(Backups, ShortLocationTexts) {
    // The prefix is 64-bit: kind 1 and 2 are the entries of the 32-bit registry view, for the
    // 32-bit and the 64-bit program alike.
    ASSERT_TRUE(IsWindows64());
    // With ShowDetLoc off, LocationText gives the short form.
    system_->Settings().ShowDetLoc = false;
    const std::string user = LoggedOnUser();
    ASSERT_FALSE(user.empty());
    // Kinds 1 to 6 have texts; 0, 7 and 255 give an empty string. For a user named u, kind 2 reads
    // "Registry (x86)\Current User (u)".
    const struct {
        unsigned kind;
        std::string text;
    } cases[] = {
        {0, ""},
        {1, "Registry (x86)\\All Users"},
        {2, "Registry (x86)\\Current User (" + user + ")"},
        {3, "Startup folder\\Current User (" + user + ")"},
        {4, "Startup folder\\All Users"},
        {5, "Registry (x64)\\All Users"},
        {6, "Registry (x64)\\Current User (" + user + ")"},
        {7, ""},
        {255, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(system_->LocationText(c.kind), c.text) << c.kind;
}

TEST_F(Backups, DetailedLocationTexts) {
    ASSERT_TRUE(IsWindows64());
    // With ShowDetLoc on, the texts name the registry key or the folder path.
    system_->Settings().ShowDetLoc = true;
    const std::string run = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
    const std::string run32 = "Software\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Run";
    const struct {
        unsigned kind;
        std::string text;
    } cases[] = {
        {0, ""},
        {1, "Registry\\HKLM\\" + run32},
        {2, "Registry\\HCU\\" + run}, // one key for both views
        {3, ShellFolder(CSIDL_STARTUP)},
        {4, ShellFolder(CSIDL_COMMON_STARTUP)},
        {5, "Registry\\HKLM\\" + run},
        {6, "Registry\\HCU\\" + run},
        {7, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(system_->LocationText(c.kind), c.text) << c.kind;
        // Kinds 3 and 4 are compared against the shell folder path, so this check keeps a failed
        // shell lookup and an empty text from passing together.
        if (c.kind == 3 || c.kind == 4) {
            EXPECT_FALSE(c.text.empty());
        }
    }
}

// The detailed text of a Run entry names the key Windows holds it in: an entry written at each
// registry location is found under the key its text names (read without redirection).
TEST_F(Backups, DetailedLocationTextNamesTheKeyTheEntryIsIn) {
    system_->Settings().ShowDetLoc = true;
    const char* const name = "Kavrel location text probe";
    // For each Run location the entry is written with AddToSystem, and its detailed text is split
    // by its prefix into a root key and a key path.
    for (TStartupLocation kind : {slHKLMRun, slHKCURun, slHKLMRun64, slHKCURun64}) {
        SCOPED_TRACE(int(kind));
        TStartupItem entry;
        entry.SetNameDirect(name);
        entry.SetCommand("C:\\windows\\notepad.exe");
        entry.SetLocationDirect(kind);
        entry.SetOriginalLocation(kind);
        entry.AddToSystem();

        const std::string text = system_->LocationText(kind);
        HKEY root = nullptr;
        std::string path;
        for (auto [prefix, key] : {std::pair{"Registry\\HKLM\\", HKEY_LOCAL_MACHINE},
                                   std::pair{"Registry\\HCU\\", HKEY_CURRENT_USER}})
            if (text.rfind(prefix, 0) == 0) {
                root = key;
                path = text.substr(std::string(prefix).size());
            }
        ASSERT_NE(root, nullptr) << text;
        HKEY opened = nullptr;
        // KEY_WOW64_64KEY opens the key as named, without the 32-bit view's redirection, so an
        // entry of the 32-bit view is found only when its text names the Wow6432Node path.
        bool found = ::RegOpenKeyExA(root, path.c_str(), 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY,
                                     &opened) == ERROR_SUCCESS;
        if (found) {
            found = ::RegQueryValueExA(opened, name, nullptr, nullptr, nullptr, nullptr) ==
                    ERROR_SUCCESS;
            ::RegCloseKey(opened);
        }
        // The entry is removed before the expectation, so a failed check still takes it out of the
        // registry.
        entry.RemoveFromSystem();
        EXPECT_TRUE(found) << "the entry is not in " << text;
    }
}

TEST_F(Backups, BackupFolderLiesBelowTheLocalApplicationDataFolder) {
    // Expected: the program's folder under the local application data folder, with Backups below
    // it.
    const std::string kavrel = ShellFolder(CSIDL_LOCAL_APPDATA) + "\\Kavrel";
    const std::string folder = system_->GetBackupFolder();
    EXPECT_TRUE(SameText(folder, kavrel + "\\Backups")) << folder;

    // A first start has no data folder yet: both levels are made.
    ::RemoveDirectoryA(folder.c_str());
    ::RemoveDirectoryA(kavrel.c_str());
    // EnsureBackupFolder makes both missing levels, and a second call on an existing folder keeps
    // it.
    system_->EnsureBackupFolder();
    EXPECT_TRUE(DirectoryExists(folder));
    system_->EnsureBackupFolder(); // an existing folder is fine
    EXPECT_TRUE(DirectoryExists(folder));
    ::RemoveDirectoryA(folder.c_str());
    ::RemoveDirectoryA(kavrel.c_str());
}

TEST_F(Backups, SaveAndRestoreRoundTrip) {
    FillList();
    // The deleted item must not come back from the backup.
    TStartupItem* deleted = AddItem({"Gone", "C:\\gone.exe", slHKCURun, 0, false});
    deleted->SetDeleted(true);
    const std::vector<std::string> before = Describe(system_->Items());
    const std::string path = Path("vy2401011200.vyk");

    // Saving marks exactly one item Modified, the deleted one; every other item stays unmodified.
    system_->SaveBackup(path);
    EXPECT_EQ(ItemListFileKind(path), ItemListKindBackup);
    for (const TStartupItem* item : system_->Items())
        EXPECT_EQ(item->Modified(), item == deleted) << item->Name();

    // Clearing first shows the restore rebuilds the list from the file alone.
    system_->Items().Clear();
    system_->RestoreBackup(path);
    // Every undeleted item comes back, whatever its location, in the list's order.
    std::vector<std::string> expected;
    for (const std::string& line : before)
        if (line.find("|deleted") == std::string::npos) expected.push_back(line);
    // Exactly one line, the deleted item's, is dropped.
    ASSERT_EQ(expected.size(), before.size() - 1);
    EXPECT_EQ(Describe(system_->Items()), expected);
    EXPECT_TRUE(system_->Items().Sorted());
}

TEST_F(Backups, RestoreReplacesTheListAndMarksTheItemsModified) {
    FillList();
    const std::string path = Path("marks.vyk");
    system_->SaveBackup(path);
    const std::vector<std::string> saved = Describe(system_->Items());

    // Later is not in the backup and the collision points at an item of the current list; the
    // restore must drop both.
    AddItem({"Later", "C:\\later.exe", slHKCURun, 0, false});
    system_->Collisions().Add(system_->Items()[0]);
    system_->RestoreBackup(path);
    EXPECT_EQ(Describe(system_->Items()), saved);
    EXPECT_EQ(system_->Collisions().Count(), 0); // its items were freed with the list
    // Every restored item is marked Modified and owned by the system's list.
    for (const TStartupItem* item : system_->Items()) {
        EXPECT_TRUE(item->Modified()) << item->Name();
        EXPECT_EQ(item->Owner(), &system_->Items());
    }

    // Restoring again gives the same list, not a second copy.
    system_->RestoreBackup(path);
    EXPECT_EQ(Describe(system_->Items()), saved);
}

TEST_F(Backups, AnItemListFileRestoresLikeABackup) {
    FillList();
    const std::string path = Path("user.vy");
    // A plain item list of all items, not a backup, written through SaveItemList.
    system_->SaveItemList(path, ItemListKindList, lsAll);
    const std::vector<std::string> saved = Describe(system_->Items());
    system_->Items().Clear();
    system_->RestoreBackup(path);
    EXPECT_EQ(Describe(system_->Items()), saved);
}

TEST_F(Backups, DamagedBackupLeavesTheListAsItWas) {
    FillList();
    const std::string path = Path("damaged.vyk");
    system_->SaveBackup(path);
    std::vector<uint8_t> bytes = ReadAll(path);
    // The file must be longer than 100 bytes so offset 90 lies inside it; flipping that byte's
    // lowest bit damages the content.
    ASSERT_GT(bytes.size(), 100u);
    bytes[90] ^= 0x01;
    WriteAll(path, bytes);

    // Current is added after the save and marked Modified, so the checks below show a failed
    // restore keeps both the item and its mark.
    AddItem({"Current", "C:\\current.exe", slHKCURun, 0, false})->SetModified(true);
    const std::vector<std::string> before = Describe(system_->Items());
    // Kept to compare pointers: a failed restore must keep the list's own items, not rebuilt
    // copies.
    const TStartupItem* first = system_->Items()[0];

    // The restore must throw an Exception with the message "Invalid content"; returning normally
    // fails the test.
    try {
        system_->RestoreBackup(path);
        FAIL() << "a damaged backup was restored";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Invalid content");
    }
    EXPECT_FALSE(FileExists(DamagedCopyPath(path)));
    EXPECT_EQ(Describe(system_->Items()), before);
    EXPECT_EQ(system_->Items()[0], first); // the same items, not copies
    TStartupItem* current = nullptr;
    ASSERT_TRUE(system_->Items().FindByName("Current", slHKCURun, 0, current));
    EXPECT_TRUE(current->Modified());
}

TEST_F(Backups, MissingBackupFailsAndLeavesTheList) {
    FillList();
    const std::vector<std::string> before = Describe(system_->Items());
    // A file that does not exist throws, and the list is unchanged.
    EXPECT_THROW(system_->RestoreBackup(Path("missing.vyk")), Exception);
    EXPECT_EQ(Describe(system_->Items()), before);
}

// Restoring moves the backup's items into the list whole: one change report and one sort, not
// a search and a report per item (which made a large restore take time growing with the
// square of its size, and would redraw the window once per item).
TEST_F(Backups, RestoreMovesTheItemsInOneStep) {
    // 300 items alternate between two locations, with delays 0 to 600 in steps of 100 and every
    // third item queued; each gets its own name "Item i" after it is added.
    for (int i = 0; i < 300; ++i)
        AddItem({"", "C:\\many.exe", i % 2 ? slHKCURun : slUserStartup, 100 * (i % 7), i % 3 == 0})
            ->SetNameDirect("Item " + std::to_string(i));
    const std::string path = Path("many.vyk");
    system_->SaveBackup(path);
    const std::vector<std::string> saved = Describe(system_->Items());

    int reports = 0;
    // OnChange counts every change report during the restore; it is cleared right after, so the
    // lambda holding a reference to the local counter is not called later.
    system_->Items().OnChange = [&](TStartupItem*) { ++reports; };
    system_->RestoreBackup(path);
    system_->Items().OnChange = nullptr;
    EXPECT_EQ(reports, 1);
    EXPECT_EQ(Describe(system_->Items()), saved);
    for (const TStartupItem* item : system_->Items())
        ASSERT_EQ(item->Owner(), &system_->Items());
}

TEST(ItemListTakeAll, MovesEveryItemInOrderAndHandsOverOwnership) {
    // source and target are built with true, view with false; TakeAll into view throws and leaves
    // source's two items in place.
    TStartupItems source(true), target(true), view(false);
    for (const char* name : {"b", "c"}) {
        auto item = std::make_unique<TStartupItem>();
        item->SetNameDirect(name);
        source.Add(std::move(item));
    }
    auto first = std::make_unique<TStartupItem>();
    first->SetNameDirect("a");
    target.Add(std::move(first));
    EXPECT_THROW(view.TakeAll(source), Exception);
    EXPECT_EQ(source.Count(), 2);
    // TakeAll appends b and c after the a already in target and empties source, giving a, b, c in
    // order.
    target.TakeAll(source);
    EXPECT_EQ(source.Count(), 0);
    ASSERT_EQ(target.Count(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(target[i]->Name(), std::string(1, static_cast<char>('a' + i)));
        EXPECT_EQ(target[i]->Owner(), &target);
    }
    // Deleting an item removes it from the list that owns it, so the count drops from 3 to 2.
    delete target[2]; // an item taken over leaves its new owner when freed
    EXPECT_EQ(target.Count(), 2);
}
