#include "StartupEntries.h"
#include "startup/ShellLinks.h"
#include "startup/StartupLib.h"
#include <gtest/gtest.h>

using namespace entries;

namespace {

std::unique_ptr<TStartupItem> MakeItem(const std::string& name, const std::string& command,
                                       TStartupLocation location) {
    auto item = std::make_unique<TStartupItem>();
    item->SetNameDirect(name);
    item->SetCommand(command);
    item->SetLocationDirect(location);
    item->SetOriginalLocation(location);
    item->ClearModified();
    return item;
}

// Where an entry of a location kind shows in a snapshot (64-bit Windows: kind 1 is the 32-bit
// view of the machine's key, kind 5 its 64-bit view; kinds 2 and 6 are the one user key).
std::string EntryKey(TStartupLocation location, const std::string& name) {
    const std::string lower = LowerCase(name);
    switch (location) {
    case slHKLMRun:
        return "HKLM32|" + lower;
    case slHKLMRun64:
        return "HKLM64|" + lower;
    case slHKCURun:
    case slHKCURun64:
        return "HKCU|" + lower;
    case slUserStartup:
        return "user|" + lower + ".lnk";
    case slCommonStartup:
        return "common|" + lower + ".lnk";
    default:
        return "";
    }
}

using Keys = std::vector<std::string>;

class WritersTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(IsWindows64()) << "the registry views below are those of 64-bit Windows";
        ProcessUserGuard::Set(true, true, true); // elevated administrator, all users' entries
    }
    StartupEntriesGuard entries_;
    ProcessUserGuard user_;
};

} // namespace

TEST_F(WritersTest, EveryKindIsWrittenToItsOwnPlaceAndRemovedAgain) {
    const std::string name = "Kavrel Writer";
    for (TStartupLocation kind :
         {slHKLMRun, slHKCURun, slUserStartup, slCommonStartup, slHKLMRun64, slHKCURun64}) {
        SCOPED_TRACE("kind " + std::to_string(kind));
        const Snapshot before = TakeSnapshot();
        auto item = MakeItem(name, "\"C:\\Tools Dir\\tool.exe\" -x", kind);
        item->AddToSystem();

        // Exactly one entry appears, in the view of its kind and nowhere else.
        EXPECT_EQ(Changes(before, TakeSnapshot()), Keys{EntryKey(kind, name)});
        EXPECT_EQ(item->OriginalLocation(), kind);
        if (IsRegistryLocation(kind)) {
            RawValue value;
            const RunKey& key = kind == slHKLMRun     ? MachineRun32
                                : kind == slHKLMRun64 ? MachineRun64
                                                      : UserRun;
            ASSERT_TRUE(FindRunValue(key, name, &value));
            EXPECT_EQ(value.type, static_cast<DWORD>(REG_SZ));
            EXPECT_STREQ(value.data.c_str(), "\"C:\\Tools Dir\\tool.exe\" -x");
        } else {
            LinkData link;
            const std::string folder = kind == slUserStartup ? UserStartup() : CommonStartup();
            ASSERT_TRUE(LoadLink(folder + "\\" + name + ".lnk", link));
            EXPECT_EQ(link.path, "C:\\Tools Dir\\tool.exe");
            EXPECT_EQ(link.arguments, "-x");
        }

        item->RemoveFromSystem();
        EXPECT_EQ(Changes(before, TakeSnapshot()), Keys{});
    }
}

TEST_F(WritersTest, RunValueIsExpandStringWhenItRefersToTheEnvironment) {
    const struct {
        const char* command;
        DWORD type;
    } cases[] = {
        {"%windir%\\system32\\tool.exe /a", REG_EXPAND_SZ},
        {"\"%ProgramFiles%\\Tool\\t.exe\" -x", REG_EXPAND_SZ},
        {"C:\\tool.exe %%", REG_SZ},
        {"C:\\tool.exe --ratio 50%", REG_SZ},
        {"\"C:\\Program Files\\t.exe\"", REG_SZ},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        auto item = MakeItem("Kavrel Expand", c.command, slHKCURun);
        item->AddToSystem();
        RawValue value;
        ASSERT_TRUE(FindRunValue(UserRun, "Kavrel Expand", &value));
        EXPECT_EQ(value.type, c.type);
        EXPECT_STREQ(value.data.c_str(), item->GetCommand().c_str());
        item->RemoveFromSystem();
    }
}

TEST_F(WritersTest, ShortcutCarriesTheItemAndIsReplacedWhole) {
    auto item = MakeItem("Kavrel Link", "\"C:\\Tools Dir\\tool.exe\" -x \"a b\"", slUserStartup);
    item->SetStartIn("C:\\Work");
    item->SetDescription("Starts the tool");
    item->SetIconLocation("C:\\icons.dll");
    item->SetIconIndex(4);
    item->SetWindowSize(swMaximized);
    item->AddToSystem();

    const std::string file = UserStartup() + "\\Kavrel Link.lnk";
    LinkData link;
    ASSERT_TRUE(LoadLink(file, link));
    EXPECT_EQ(link.path, "C:\\Tools Dir\\tool.exe");
    EXPECT_EQ(link.arguments, "-x \"a b\"");
    EXPECT_EQ(link.workingDirectory, "C:\\Work");
    EXPECT_EQ(link.description, "Starts the tool");
    EXPECT_EQ(link.iconLocation, "C:\\icons.dll");
    EXPECT_EQ(link.iconIndex, 4);
    EXPECT_EQ(StoredShowCommand(file), SW_SHOWMAXIMIZED);

    // Written again over the existing shortcut: the new content, and no temporary file left.
    item->SetParams("-y");
    item->SetWindowSize(SW_SHOWMINNOACTIVE);
    item->AddToSystem();
    ASSERT_TRUE(LoadLink(file, link));
    EXPECT_EQ(link.arguments, "-y");
    EXPECT_EQ(StoredShowCommand(file), SW_SHOWMINNOACTIVE);
    EXPECT_EQ(FolderEntries(UserStartup()), Keys{"Kavrel Link.lnk"});
    item->RemoveFromSystem();
    EXPECT_FALSE(FileThere(file));
}

TEST_F(WritersTest, MovedItemIsWrittenAtItsNewPlaceAndRemovedFromTheFormer) {
    const std::string name = "Kavrel Move";
    const struct {
        TStartupLocation from, to;
    } moves[] = {
        // every kind once as source and once as destination
        {slHKLMRun, slHKLMRun64},
        {slHKLMRun64, slHKCURun},
        {slHKCURun, slUserStartup},
        {slUserStartup, slCommonStartup},
        {slCommonStartup, slHKCURun64},
        {slHKCURun64, slHKLMRun},
        // the user's key is one key in both views: the value written must stay
        {slHKCURun, slHKCURun64},
        {slHKCURun64, slHKCURun},
        // no new place: only the former entry goes
        {slHKLMRun, slNone},
        {slUserStartup, slNone},
    };
    for (const auto& move : moves) {
        SCOPED_TRACE("from " + std::to_string(move.from) + " to " + std::to_string(move.to));
        const Snapshot before = TakeSnapshot();
        auto item = MakeItem(name, "C:\\Tools\\mover.exe /m", move.from);
        item->AddToSystem();
        ASSERT_EQ(Changes(before, TakeSnapshot()), Keys{EntryKey(move.from, name)});

        item->SetLocation(move.to);
        item->AddToSystem();
        EXPECT_EQ(item->OriginalLocation(), move.to);
        EXPECT_EQ(Changes(before, TakeSnapshot()),
                  move.to == slNone ? Keys{} : Keys{EntryKey(move.to, name)});

        item->RemoveFromSystem();
        EXPECT_EQ(Changes(before, TakeSnapshot()), Keys{});
    }
}

TEST_F(WritersTest, FailedMoveKeepsTheFormerEntry) {
    const std::string name = "Kavrel Stays";
    auto item = MakeItem(name, "C:\\Tools\\stay.exe", slHKCURun);
    item->AddToSystem();
    // A folder of the shortcut's name stands where the shortcut would go.
    const std::string blocker = UserStartup() + "\\" + name + ".lnk";
    ASSERT_TRUE(CreateDir(blocker));

    item->SetLocation(slUserStartup);
    try {
        item->AddToSystem();
        ADD_FAILURE() << "the failed write raised nothing";
    } catch (const EStartupItemError& e) {
        EXPECT_NE(std::string(e.what()).find(name), std::string::npos) << e.what();
    }
    EXPECT_TRUE(FindRunValue(UserRun, name));
    EXPECT_EQ(item->OriginalLocation(), slHKCURun);
    EXPECT_EQ(FolderEntries(UserStartup()), Keys{name + ".lnk"}); // no temporary file left
    ::RemoveDirectoryA(blocker.c_str());

    // Once the way is free the same item moves.
    item->AddToSystem();
    EXPECT_FALSE(FindRunValue(UserRun, name));
    EXPECT_TRUE(FileThere(blocker));
    item->RemoveFromSystem();
}

TEST_F(WritersTest, UnsafeNamesAreRefusedForStartupFolders) {
    const std::string programs = ExcludeTrailingBackslash(ExtractFilePath(UserStartup()));
    const std::vector<std::string> parentBefore = FolderEntries(programs);
    const Snapshot before = TakeSnapshot();
    const char* const names[] = {"",     "..\\evil", "a\\b", "a/b", "c:evil", "a*",  "a?",
                                 "a\"b", "a<b",      "a>b",  "a|b", "a\tb",   "\x1f"};
    for (TStartupLocation kind : {slUserStartup, slCommonStartup}) {
        for (const char* name : names) {
            SCOPED_TRACE(std::string("kind ") + std::to_string(kind) + " name '" + name + "'");
            auto item = MakeItem(name, "C:\\Tools\\t.exe", kind);
            item->SetOriginalLocation(slNone);
            try {
                item->AddToSystem();
                ADD_FAILURE() << "written";
            } catch (const EStartupItemError& e) {
                EXPECT_NE(std::string(e.what()).find("cannot be used as the name of a shortcut"),
                          std::string::npos)
                    << e.what();
            }
            EXPECT_THROW(item->RemoveFromSystem(), EStartupItemError);
        }
    }
    EXPECT_EQ(Changes(before, TakeSnapshot()), Keys{});
    EXPECT_EQ(FolderEntries(programs), parentBefore);

    // A move into a folder under such a name fails and keeps the entry it had.
    auto item = MakeItem("a/b", "C:\\Tools\\t.exe", slHKCURun);
    item->AddToSystem(); // a Run value may carry the name
    EXPECT_TRUE(FindRunValue(UserRun, "a/b"));
    item->SetLocation(slCommonStartup);
    EXPECT_THROW(item->AddToSystem(), EStartupItemError);
    EXPECT_TRUE(FindRunValue(UserRun, "a/b"));
    EXPECT_EQ(item->OriginalLocation(), slHKCURun);
    item->SetLocation(slHKCURun);
    item->RemoveFromSystem();
}

TEST_F(WritersTest, WithoutAdminRightsMachineWideEntriesStayUntouched) {
    const struct {
        const char* what;
        bool admin, elevated, allUsers;
    } users[] = {
        {"not an administrator", false, false, true},
        {"administrator outside the all-users scope", true, true, false},
    };
    const std::string name = "Kavrel Machine";
    PutRunValue(MachineRun32, name, "C:\\m32.exe");
    PutRunValue(MachineRun64, name, "C:\\m64.exe");
    PutRunValue(UserRun, name, "C:\\user.exe");
    SaveLink(CommonStartup() + "\\" + name + ".lnk", {"C:\\common.exe", "", "", "", "", 0, 1});
    const Snapshot before = TakeSnapshot();

    for (const auto& user : users) {
        SCOPED_TRACE(user.what);
        ProcessUserGuard::Set(user.admin, user.elevated, user.allUsers);
        for (TStartupLocation kind : {slHKLMRun, slCommonStartup, slHKLMRun64}) {
            auto item = MakeItem(name, "C:\\other.exe", kind);
            EXPECT_TRUE(item->IsReadOnly());
            item->AddToSystem();
            item->RemoveFromSystem();
        }
        // A read-only item moved from the user's key: adding changes nothing, not even the
        // former place; removing forgets the former place but removes nothing.
        auto moved = MakeItem(name, "C:\\other.exe", slHKLMRun);
        moved->SetOriginalLocation(slHKCURun);
        moved->AddToSystem();
        EXPECT_EQ(moved->OriginalLocation(), slHKCURun);
        moved->RemoveFromSystem();
        EXPECT_EQ(moved->OriginalLocation(), slHKLMRun);
        EXPECT_EQ(Changes(before, TakeSnapshot()), Keys{});

        // The user's own entries are still written.
        auto own = MakeItem("Kavrel Own", "C:\\own.exe", slUserStartup);
        own->AddToSystem();
        EXPECT_EQ(Changes(before, TakeSnapshot()), Keys{"user|kavrel own.lnk"});
        own->RemoveFromSystem();
    }
}

TEST_F(WritersTest, NonElevatedAdministratorLeavesMachineWideEntriesAlone) {
    ProcessUserGuard::Set(true, false, true);
    PutRunValue(MachineRun64, "Kavrel Seeded", "C:\\seeded.exe");
    const Snapshot before = TakeSnapshot();

    // Writing and removing there is skipped without an error.
    auto machine = MakeItem("Kavrel Seeded", "C:\\changed.exe", slHKLMRun64);
    EXPECT_FALSE(machine->IsReadOnly());
    machine->AddToSystem();
    machine->RemoveFromSystem();
    auto fresh = MakeItem("Kavrel Fresh", "C:\\fresh.exe", slCommonStartup);
    fresh->AddToSystem();
    EXPECT_EQ(Changes(before, TakeSnapshot()), Keys{});

    // A move into the machine's key cannot be written, so the user's entry stays.
    auto up = MakeItem("Kavrel Up", "C:\\up.exe", slHKCURun);
    up->AddToSystem();
    up->SetLocation(slHKLMRun);
    up->AddToSystem();
    EXPECT_EQ(up->OriginalLocation(), slHKCURun);
    EXPECT_EQ(Changes(before, TakeSnapshot()), Keys{"HKCU|kavrel up"});

    // A move out of it is written; the machine's entry cannot be removed and stays as well.
    machine->SetLocation(slHKCURun);
    machine->AddToSystem();
    EXPECT_EQ(machine->OriginalLocation(), slHKCURun);
    EXPECT_EQ(Changes(before, TakeSnapshot()), (Keys{"HKCU|kavrel seeded", "HKCU|kavrel up"}));
    RawValue value;
    ASSERT_TRUE(FindRunValue(MachineRun64, "Kavrel Seeded", &value));
    EXPECT_STREQ(value.data.c_str(), "C:\\seeded.exe");

    machine->RemoveFromSystem();
    up->SetLocation(slHKCURun);
    up->RemoveFromSystem();
}

// Dots make no path once ".lnk" is added: such shortcuts are written, read and removed like any.
TEST_F(WritersTest, NamesWithDotsAreShortcutsLikeAnyOther) {
    const Snapshot before = TakeSnapshot();
    for (TStartupLocation kind : {slUserStartup, slCommonStartup}) {
        const std::string folder = kind == slUserStartup ? UserStartup() : CommonStartup();
        for (const char* name : {"Loading...", "..", ".", "x..y", "...hidden"}) {
            SCOPED_TRACE(std::string("kind ") + std::to_string(kind) + " name '" + name + "'");
            const std::string file = folder + "\\" + name + ".lnk";
            auto item = MakeItem(name, "C:\\Tools\\t.exe -d", kind);
            item->AddToSystem();
            LinkData link;
            ASSERT_TRUE(LoadLink(file, link));
            EXPECT_EQ(link.arguments, "-d");
            item->RemoveFromSystem();
            EXPECT_FALSE(FileThere(file));
        }
        // One that another program made is removed as well.
        SaveLink(folder + "\\Loading....lnk", {"C:\\loader.exe", "", "", "", "", 0, 1});
        auto item = MakeItem("Loading...", "C:\\loader.exe", kind);
        item->SetManaged(true);
        item->RemoveFromSystem();
        EXPECT_FALSE(FileThere(folder + "\\Loading....lnk"));
    }
    EXPECT_EQ(Changes(before, TakeSnapshot()), Keys{});
}

// Windows opens every file of the Startup folder at logon: the file a shortcut is made in before
// it takes its name must never lie there, where a process that dies before the rename would
// leave it.
TEST_F(WritersTest, TheTemporaryFileOfAShortcutNeverLiesInTheStartupFolder) {
    for (TStartupLocation kind : {slUserStartup, slCommonStartup}) {
        const std::string folder = kind == slUserStartup ? UserStartup() : CommonStartup();
        const std::string parent = ExcludeTrailingBackslash(ExtractFilePath(folder));
        SCOPED_TRACE(folder);
        const std::vector<std::string> parentBefore = FolderEntries(parent);
        std::vector<std::string> seen;
        SetLinkSaveObserverForTesting([&](const std::string& temp) {
            seen.push_back(temp);
            // The complete shortcut, as the process would leave it when it died now.
            EXPECT_TRUE(FileThere(temp)) << temp;
            EXPECT_FALSE(SameText(ExcludeTrailingBackslash(ExtractFilePath(temp)), folder)) << temp;
        });
        auto item = MakeItem("Kavrel Temp", "C:\\Tools\\t.exe", kind);
        item->AddToSystem(); // new
        item->SetParams("-again");
        item->AddToSystem(); // over the existing one
        SetLinkSaveObserverForTesting(nullptr);
        ASSERT_EQ(seen.size(), 2u);
        EXPECT_EQ(FolderEntries(parent), parentBefore) << "a temporary file was left behind";
        EXPECT_EQ(FolderEntries(folder), Keys{"Kavrel Temp.lnk"});
        item->RemoveFromSystem();
    }
}

// A record can carry any location byte; kinds above 6 name no place of the system, and an item
// of such a kind must touch none: not the place of its name in any Run key or Startup folder,
// not even the place it says it was read from.
TEST_F(WritersTest, ItemsOfUnknownKindsAreNeverWrittenNorRemoved) {
    const std::string name = "Kavrel Unknown";
    for (const RunKey& key : AllRunKeys)
        PutRunValue(key, name, "C:\\seeded.exe");
    SaveLink(UserStartup() + "\\" + name + ".lnk", {"C:\\seeded.exe", "", "", "", "", 0, 1});
    SaveLink(CommonStartup() + "\\" + name + ".lnk", {"C:\\seeded.exe", "", "", "", "", 0, 1});
    const Snapshot before = TakeSnapshot();
    for (unsigned kind : {7u, 8u, 64u, 128u, 255u}) {
        for (unsigned former : {kind, 1u, 2u, 3u, 4u, 5u, 6u}) {
            SCOPED_TRACE("kind " + std::to_string(kind) + ", read from " + std::to_string(former));
            for (bool queued : {false, true}) {
                auto item = MakeItem(name, "C:\\other.exe -u", static_cast<TStartupLocation>(kind));
                item->SetOriginalLocation(static_cast<TStartupLocation>(former));
                item->SetManaged(queued);
                EXPECT_FALSE(item->IsReadOnly());
                item->AddToSystem();
                item->RemoveFromSystem();
                item->RemoveFromFormerLocation();
                item->WriteToRegistry();
                EXPECT_FALSE(item->WriteStartupLink());
                for (TStartupLocation place : {slNone, slHKLMRun, slHKCURun, slUserStartup,
                                               slCommonStartup, slHKLMRun64, slHKCURun64}) {
                    item->RemoveFromRegistry(place);
                    item->RemoveFromStartupDir(place);
                }
                EXPECT_EQ(Changes(before, TakeSnapshot()), Keys{});
            }
        }
    }
}
