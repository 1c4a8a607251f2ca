// The machine-wide list through the configuration program's system object: a list that a
// standard user could have written is reported and left unread while the user's own list
// loads, only machine-wide records are taken from it, and an administrator's save moves an
// unprotected folder aside with whatever was planted in it.
#include "FileSecurity.h"
#include "StartupEntries.h"
#include "TestSupport.h"
#include "system/ItemListFile.h"
#include "system/qvo_system.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

using namespace entries;

namespace {

struct Spec {
    const char* name;
    TStartupLocation location;
};

void WriteList(const std::string& path, const std::vector<Spec>& specs) {
    TStartupItems items(true);
    int32_t delay = 1000;
    for (const Spec& spec : specs)
        items.Add(QueuedItem(spec.name, spec.location, delay += 1000));
    SaveItemList(items, path, ItemListKindList, lsAll);
}

std::vector<std::string> SortedNames(const TStartupItems& items) {
    std::vector<std::string> names;
    for (const TStartupItem* item : items)
        names.push_back(item->Name());
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> NamesIn(const std::string& path) {
    TStartupItems items(true);
    LoadItemList(items, path);
    return SortedNames(items);
}

// The message of what Refresh reported, or "" when it reported nothing.
std::string Refreshed(TQvoSystem& sys) {
    try {
        sys.Refresh();
    } catch (const Exception& e) {
        return e.Message();
    }
    return "";
}

bool StartsWith(const std::string& text, const std::string& start) {
    return text.compare(0, start.size(), start) == 0;
}

class MachineList : public ::testing::Test {
protected:
    void SetUp() override {
        machineFolder_ = MachineDataFolder();
        machineList_ = MachineItemListPath();
        userList_ = UserItemListPath();
        Clean();
    }
    void TearDown() override { Clean(); }

    void Clean() const {
        for (const std::string& aside : filesecurity::FoldersMovedAside(machineFolder_))
            filesecurity::RemoveTree(aside);
        for (const std::string& aside : FilesMovedAside())
            ::DeleteFileA(aside.c_str());
        ::DeleteFileA(machineFolder_.c_str());
        filesecurity::RemoveTree(machineFolder_);
        for (const std::string& former : {FormerUserItemListPath(), FormerMachineItemListPath()}) {
            ::DeleteFileA(former.c_str());
            ::RemoveDirectoryA(ExcludeTrailingBackslash(ExtractFilePath(former)).c_str());
        }
        for (const char* suffix : {"", ".bad", ".tmp"})
            ::DeleteFileA((userList_ + suffix).c_str());
    }

    // The queue of an administrator (machine-wide, in the protected folder) and of the user.
    void WriteBothLists() const {
        ProcessUserGuard admin;
        ProcessUserGuard::Set(true, true, true);
        EnsureMachineDataFolder();
        WriteList(machineList_,
                  {{"MachineQueued", slHKLMRun64}, {"CommonQueued", slCommonStartup}});
        WriteList(userList_, {{"UserQueued", slHKCURun}});
    }

    // The files (not folders) moved aside from the machine-wide folder's place.
    std::vector<std::string> FilesMovedAside() const {
        std::vector<std::string> aside;
        WIN32_FIND_DATAA found{};
        UniqueFindHandle find(::FindFirstFileA((machineFolder_ + ".untrusted-*").c_str(), &found));
        if (!find) return aside;
        do {
            if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                aside.push_back(ExtractFilePath(machineFolder_) + found.cFileName);
        } while (::FindNextFileA(find.get(), &found));
        return aside;
    }

    StartupEntriesGuard entries_;
    ProcessUserGuard user_;
    std::string machineFolder_, machineList_, userList_;
};

TEST_F(MachineList, AListAStandardUserCouldHaveWrittenIsReportedAndTheUsersQueueStillLoads) {
    using namespace filesecurity;
    WriteBothLists();
    struct Case {
        const char* what;
        const char* folderSddl;
        const char* fileSddl;
        DWORD folderExtra;
    };
    const Case cases[] = {
        {"the folder was made by a user", UserOwned, Protected, 0},
        {"users may write the list", Protected, UsersMayWrite, 0},
        {"the folder is a link", Protected, Protected, FILE_ATTRIBUTE_REPARSE_POINT},
    };
    struct Who {
        const char* what;
        bool admin, elevated, allUsers;
    };
    for (const Who& who : {Who{"standard user", false, false, false},
                           Who{"administrator for all users", true, true, true}}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(who.what) + ", " + c.what);
            ProcessUserGuard::Set(who.admin, who.elevated, who.allUsers);
            Override facts([&](HANDLE handle, const std::string& path) {
                if (SameText(path, machineFolder_))
                    return Facts(handle, c.folderSddl, c.folderExtra);
                return Facts(handle, c.fileSddl);
            });
            TQvoSystem sys;
            sys.SetAllUsersScope(who.allUsers);
            const std::string message = Refreshed(sys);
            EXPECT_TRUE(StartsWith(message, "Not trusted: \"" + machineList_ + "\" was not read: "))
                << message;
            EXPECT_EQ(SortedNames(sys.Items()), (std::vector<std::string>{"UserQueued"}));
            // Nothing was lost: the list is where it was.
            EXPECT_TRUE(FileExists(machineList_));
        }
    }

    // Protected as an administrator leaves it, the list loads.
    TQvoSystem sys;
    EXPECT_EQ(Refreshed(sys), "");
    EXPECT_EQ(SortedNames(sys.Items()),
              (std::vector<std::string>{"CommonQueued", "MachineQueued", "UserQueued"}));
}

TEST_F(MachineList, ARecordOfAPerUserKindInTheMachineListIsDropped) {
    // It could only have been planted, and the next save would move it into the user's list.
    ProcessUserGuard::Set(true, true, true);
    EnsureMachineDataFolder();
    WriteList(machineList_, {{"MachineQueued", slHKLMRun},
                             {"Planted", slHKCURun},
                             {"PlantedLink", slUserStartup},
                             {"Planted64", slHKCURun64},
                             {"Nowhere", slNone}});
    WriteList(userList_, {{"UserQueued", slHKCURun}});
    TQvoSystem sys;
    sys.SetAllUsersScope(true);
    EXPECT_EQ(Refreshed(sys), "");
    EXPECT_EQ(SortedNames(sys.Items()), (std::vector<std::string>{"MachineQueued", "UserQueued"}));
    sys.Items()[0]->SetModified(true);
    sys.SaveManagedItems(false);
    EXPECT_EQ(NamesIn(userList_), (std::vector<std::string>{"UserQueued"}));
    EXPECT_EQ(NamesIn(machineList_), (std::vector<std::string>{"MachineQueued"}));
}

TEST_F(MachineList, WhereTheMachineListLiesCannotBeFoundTheUsersListStillLoads) {
    WriteBothLists();
    ProcessUserGuard::Set(false, false, false);
    TQvoSystem sys;
    struct FolderGuard {
        ~FolderGuard() { WinSystem().OverrideCommonAppDataDirForTesting(std::nullopt); }
    } restore;
    // A system that does not know its all-users application-data folder: the list must not be
    // looked for in the root of a drive instead.
    WinSystem().OverrideCommonAppDataDirForTesting("");
    const std::string message = Refreshed(sys);
    EXPECT_NE(message.find("all-users application-data folder"), std::string::npos) << message;
    EXPECT_EQ(SortedNames(sys.Items()), (std::vector<std::string>{"UserQueued"}));
}

TEST_F(MachineList, AnAdministratorsSaveMovesAnUnprotectedFolderAsideWithWhatWasPlanted) {
    // A standard user made the folder before any administrator and put a list and a DLL the
    // runner would load from beside itself into it. Wine keeps no owners: the user's facts are
    // injected while the planted folder stands there.
    ASSERT_TRUE(CreateDir(machineFolder_));
    const std::string dll = machineFolder_ + "\\bcrypt.dll";
    std::ofstream(dll, std::ios::binary) << "MZ planted";
    WriteList(machineList_, {{"PlantedMachine", slHKLMRun}});
    WriteList(userList_, {{"UserQueued", slHKCURun}});
    filesecurity::Override facts([&](HANDLE handle, const std::string& path) {
        if (SameText(path, machineFolder_) && FileExists(dll))
            return filesecurity::Facts(handle, filesecurity::UserOwned);
        return ReadFileSecurityFacts(handle);
    });

    ProcessUserGuard::Set(true, true, true);
    {
        TQvoSystem sys;
        sys.SetAllUsersScope(true);
        EXPECT_TRUE(StartsWith(Refreshed(sys), "Not trusted: "));
        EXPECT_EQ(SortedNames(sys.Items()), (std::vector<std::string>{"UserQueued"}));
        sys.Items().Add(QueuedItem("Mine", slHKLMRun, 9000));
        sys.SaveManagedItems(false);
    }

    // A fresh protected folder holds only what the administrator saved.
    EXPECT_TRUE(IsProtectedPath(machineFolder_));
    EXPECT_TRUE(IsTrustedMachineItemList());
    EXPECT_FALSE(FileExists(dll));
    EXPECT_EQ(NamesIn(machineList_), (std::vector<std::string>{"Mine"}));
    // What was planted lies beside it, for the administrator to look at.
    const std::vector<std::string> aside = filesecurity::FoldersMovedAside(machineFolder_);
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_TRUE(FileExists(aside[0] + "\\bcrypt.dll"));
    EXPECT_EQ(NamesIn(aside[0] + "\\machine.vy"), (std::vector<std::string>{"PlantedMachine"}));

    // Every user's next load reads the new list.
    ProcessUserGuard::Set(false, false, false);
    TQvoSystem sys;
    EXPECT_EQ(Refreshed(sys), "");
    EXPECT_EQ(SortedNames(sys.Items()), (std::vector<std::string>{"Mine", "UserQueued"}));
}

TEST_F(MachineList, ASavedListIsGivenToTheAdministratorsOrTheSaveFails) {
    // Windows XP, and a domain's administrators, make the creating user the owner of a new
    // file: a list left so would be refused by every reader. Wine keeps no owners, so the
    // user's ownership is injected for the first look or for every look.
    ProcessUserGuard::Set(true, true, true);
    for (const bool lasting : {false, true}) {
        SCOPED_TRACE(lasting ? "cannot be changed" : "changed");
        int looks = 0;
        filesecurity::Override facts([&](HANDLE handle, const std::string& path) {
            if (SameText(path, machineList_) && (lasting || looks++ == 0))
                return filesecurity::Facts(handle, "O:S-1-5-21-1-2-3-1000D:PAI(A;;FA;;;SY)"
                                                   "(A;;FA;;;BA)(A;;0x1200a9;;;BU)");
            return ReadFileSecurityFacts(handle);
        });
        TStartupItems items(true);
        items.Add(QueuedItem("Mine", slHKLMRun, 9000));
        if (lasting) {
            try {
                SaveMachineItemList(items);
                ADD_FAILURE() << "a list users could change was saved without a word";
            } catch (const Exception& e) {
                EXPECT_EQ(e.Message(),
                          "\"" + machineList_ + "\" could not be protected from changes by users");
            }
        } else {
            EXPECT_TRUE(SaveMachineItemList(items));
            EXPECT_EQ(looks, 2); // after the save, and after the owner was changed
        }
    }
}

// "user.vy" and the earlier "user.qvo" can be written by every program of the user, elevated
// or not: what they say about entries for all users is left out (and reported), so nothing of
// it reaches "machine.vy" or the machine's Run keys and Startup folder, with or without Save.
TEST_F(MachineList, NothingOfAUserListReachesTheMachineWideListOrTheMachinesEntries) {
    struct Record {
        const char* name;
        TStartupLocation location;
        bool queued;
    };
    const Record records[] = {
        {"UserQueued", slHKCURun, true},         {"PlantedRun", slHKLMRun, false},
        {"PlantedRun64", slHKLMRun64, false},    {"PlantedQueued", slHKLMRun64, true},
        {"PlantedLink", slCommonStartup, false},
    };
    auto writeUserList = [&](bool earlier) {
        TStartupItems items(true);
        for (const Record& r : records) {
            auto item = QueuedItem(r.name, r.location, 5000);
            item->SetManaged(r.queued);
            items.Add(std::move(item));
        }
        if (!earlier) {
            SaveItemList(items, userList_, ItemListKindList, lsAll);
            return;
        }
        const std::string former = FormerUserItemListPath();
        CreateDir(ExcludeTrailingBackslash(ExtractFilePath(former)));
        TMemoryStream stream;
        items.SaveToStream(stream, true, lsAll);
        std::ofstream(former, std::ios::binary)
            .write(reinterpret_cast<const char*>(stream.Bytes().data()),
                   static_cast<std::streamsize>(stream.Bytes().size()));
    };
    auto nothingReachedTheMachine = [&] {
        if (FileExists(machineList_)) {
            EXPECT_EQ(NamesIn(machineList_), std::vector<std::string>{});
        }
        for (const RunKey& key : {MachineRun32, MachineRun64})
            EXPECT_EQ(RunValues(key).size(), 0u) << key.label;
        EXPECT_EQ(FolderEntries(CommonStartup()), std::vector<std::string>{});
    };
    struct Who {
        const char* what;
        bool admin, elevated, allUsers;
    };
    for (const bool earlier : {false, true}) {
        for (const Who& who : {Who{"administrator for all users", true, true, true},
                               Who{"standard user", false, false, false}}) {
            SCOPED_TRACE(std::string(earlier ? "user.qvo" : "user.vy") + ", " + who.what);
            Clean();
            writeUserList(earlier);
            ProcessUserGuard::Set(who.admin, who.elevated, who.allUsers);
            TQvoSystem sys;
            sys.SetAllUsersScope(who.allUsers);
            const std::string message = Refreshed(sys);
            const std::string path = earlier ? FormerUserItemListPath() : userList_;
            EXPECT_TRUE(StartsWith(message, "Left out: \"" + path +
                                                "\" holds entries for all users (\"PlantedRun\", "
                                                "\"PlantedRun64\", \"PlantedQueued\", "
                                                "\"PlantedLink\")"))
                << message;
            EXPECT_EQ(SortedNames(sys.Items()), std::vector<std::string>{"UserQueued"});
            nothingReachedTheMachine();

            for (TStartupItem* item : sys.Items())
                item->SetModified(true);
            sys.SaveManagedItems(true);
            nothingReachedTheMachine();
            EXPECT_EQ(NamesIn(userList_), std::vector<std::string>{"UserQueued"});
            // The runner reads the same.
            TQvoSystem next;
            next.SetAllUsersScope(who.allUsers);
            EXPECT_EQ(Refreshed(next), "");
            EXPECT_EQ(SortedNames(next.Items()), std::vector<std::string>{"UserQueued"});
        }
    }
}

// A standard user made the machine-wide folder first and keeps it open, so it cannot be moved
// aside: the administrator's own list is still saved and applied, the machine-wide items wait,
// and the message says which folder, why, and what to do.
TEST_F(MachineList, AFolderAStandardUserHoldsStopsOnlyTheMachineWideList) {
    ASSERT_TRUE(CreateDir(machineFolder_));
    const std::string planted = machineFolder_ + "\\planted.txt";
    std::ofstream(planted) << "planted";
    filesecurity::Override facts([&](HANDLE handle, const std::string& path) {
        if (SameText(path, machineFolder_) && FileExists(planted))
            return filesecurity::Facts(handle, filesecurity::UserOwned);
        return ReadFileSecurityFacts(handle);
    });
    PutRunValue(UserRun, "UserApp", "C:\\Apps\\user.exe");
    PutRunValue(MachineRun64, "MachineApp", "C:\\Apps\\machine.exe");
    ProcessUserGuard::Set(true, true, true);
    TQvoSystem sys;
    sys.SetAllUsersScope(true);
    EXPECT_EQ(Refreshed(sys), "");
    for (const char* name : {"UserApp", "MachineApp"}) {
        TStartupItem* item = nullptr;
        ASSERT_TRUE(sys.Items().FindByName(name, slNone, 0, item)) << name;
        item->SetManaged(true);
        item->SetDelay(4000);
    }
    {
        UniqueFileHandle held(::CreateFileA(machineFolder_.c_str(), GENERIC_READ,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        ASSERT_TRUE(held);
        try {
            sys.SaveManagedItems(true);
            ADD_FAILURE() << "the machine-wide list was not saved without a word";
        } catch (const Exception& e) {
            const std::string& m = e.Message();
            EXPECT_NE(m.find("The list for all users was not saved"), std::string::npos) << m;
            EXPECT_NE(m.find("\"" + machineFolder_ +
                             "\" cannot be used for the data of all users: "
                             "it was not made by an administrator"),
                      std::string::npos)
                << m;
            EXPECT_NE(m.find("could not be moved aside"), std::string::npos) << m;
            EXPECT_NE(m.find("An administrator can close the programs that use files in it"),
                      std::string::npos)
                << m;
            EXPECT_NE(m.find("Your own list was saved and applied."), std::string::npos) << m;
        }
        // The user's queue is saved and taken out of the Run key; the machine's waits.
        EXPECT_EQ(NamesIn(userList_), std::vector<std::string>{"UserApp"});
        EXPECT_FALSE(FindRunValue(UserRun, "UserApp"));
        EXPECT_TRUE(FindRunValue(MachineRun64, "MachineApp"));
        EXPECT_TRUE(FileExists(planted));
        TStartupItem* machine = nullptr;
        ASSERT_TRUE(sys.Items().FindByName("MachineApp", slNone, 0, machine));
        EXPECT_TRUE(machine->Modified());
        EXPECT_TRUE(machine->Managed());
        // Activating for all users needs the folder too, and says so.
        try {
            sys.InstallAgent(false, true);
            ADD_FAILURE() << "activated without a safe folder";
        } catch (const Exception& e) {
            EXPECT_NE(e.Message().find("could not be moved aside"), std::string::npos)
                << e.Message();
        }
    }

    // Let go, the next save moves the folder aside and saves the machine's queue.
    sys.SaveManagedItems(true);
    EXPECT_EQ(NamesIn(machineList_), std::vector<std::string>{"MachineApp"});
    EXPECT_FALSE(FindRunValue(MachineRun64, "MachineApp"));
    EXPECT_EQ(filesecurity::FoldersMovedAside(machineFolder_).size(), 1u);
    EXPECT_FALSE(sys.Items().IsModified());
    sys.UninstallAgent();
}

// A file named like the machine-wide folder, which a standard user can create in its place,
// is reported, and an administrator's save moves it aside like a planted folder; the user's own
// list is saved whatever happens to the machine-wide one.
TEST_F(MachineList, AFileInThePlaceOfTheMachineWideFolderIsReportedAndMovedAside) {
    std::ofstream(machineFolder_) << "not a folder";
    WriteList(userList_, {{"UserQueued", slHKCURun}});

    ProcessUserGuard::Set(false, false, false);
    {
        TQvoSystem sys;
        EXPECT_EQ(Refreshed(sys), "Not trusted: \"" + machineFolder_ +
                                      "\" is a file, not a folder, so no list for all users can be "
                                      "kept there. An administrator's next save for all users "
                                      "moves it aside.");
        EXPECT_EQ(SortedNames(sys.Items()), std::vector<std::string>{"UserQueued"});
        sys.Items()[0]->SetDelay(7000);
        sys.SaveManagedItems(true);
    }

    ProcessUserGuard::Set(true, true, true);
    TQvoSystem sys;
    sys.SetAllUsersScope(true);
    Refreshed(sys);
    sys.Items().Add(QueuedItem("Mine", slHKLMRun, 9000));
    {
        // Held open, it cannot go aside: the user's list is saved all the same.
        UniqueFileHandle held(::CreateFileA(machineFolder_.c_str(), GENERIC_READ, FILE_SHARE_READ,
                                            nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(held);
        sys.Items()[0]->SetDelay(8000);
        try {
            sys.SaveManagedItems(true);
            ADD_FAILURE() << "nothing reported";
        } catch (const Exception& e) {
            EXPECT_NE(e.Message().find("\"" + machineFolder_ + "\" is a file, not a folder"),
                      std::string::npos)
                << e.Message();
            EXPECT_NE(e.Message().find("Your own list was saved"), std::string::npos)
                << e.Message();
        }
        TStartupItems user(true);
        LoadItemList(user, userList_);
        ASSERT_EQ(user.Count(), 1);
        EXPECT_EQ(user[0]->Delay(), 8000);
    }
    sys.SaveManagedItems(true);
    EXPECT_TRUE(DirectoryExists(machineFolder_));
    EXPECT_TRUE(IsTrustedMachineItemList());
    EXPECT_EQ(NamesIn(machineList_), std::vector<std::string>{"Mine"});
    const std::vector<std::string> aside = FilesMovedAside();
    ASSERT_EQ(aside.size(), 1u);
    std::ifstream kept(aside[0]);
    std::string content;
    std::getline(kept, content);
    EXPECT_EQ(content, "not a folder");
}

// The earlier product's "machine.qvo" usually carries ProgramData's access list, which lets
// users change it: it is refused, and it stays where it is rather than being deleted unread.
TEST_F(MachineList, AnEarlierMachineListThatIsRefusedStaysWhereItIs) {
    const std::string former = FormerMachineItemListPath();
    CreateDir(ExcludeTrailingBackslash(ExtractFilePath(former)));
    {
        TStartupItems items(true);
        items.Add(QueuedItem("LegacyMachine", slHKLMRun, 6000));
        TMemoryStream stream;
        items.SaveToStream(stream, true, lsAll);
        std::ofstream(former, std::ios::binary)
            .write(reinterpret_cast<const char*>(stream.Bytes().data()),
                   static_cast<std::streamsize>(stream.Bytes().size()));
    }
    WriteList(userList_, {{"UserQueued", slHKCURun}});
    filesecurity::Override facts([&](HANDLE handle, const std::string& path) {
        if (SameText(path, former)) return filesecurity::Facts(handle, filesecurity::UsersMayWrite);
        return ReadFileSecurityFacts(handle);
    });
    ProcessUserGuard::Set(true, true, true);
    TQvoSystem sys;
    sys.SetAllUsersScope(true);
    EXPECT_EQ(Refreshed(sys), "Not trusted: \"" + former +
                                  "\" was not read: users who are not administrators may change "
                                  "it. It was not imported and stays where it is.");
    EXPECT_EQ(SortedNames(sys.Items()), std::vector<std::string>{"UserQueued"});
    // Nothing of it waits to be saved.
    EXPECT_FALSE(sys.HasFormerData());
    sys.Items()[0]->SetDelay(3000);
    sys.SaveManagedItems(true);
    EXPECT_TRUE(FileExists(former));
    EXPECT_TRUE(FileExists(machineList_));
}

} // namespace
