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

std::unique_ptr<TStartupItem> QueuedItem(const std::string& name, TStartupLocation location,
                                         int32_t delay) {
    auto item = std::make_unique<TStartupItem>();
    item->SetNameDirect(name);
    item->SetLocationDirect(location);
    item->SetOriginalLocation(location);
    item->SetCommand("\"C:\\Apps\\" + name + "\\" + name + ".exe\" -q");
    item->SetDelay(delay);
    item->SetManaged(true);
    return item;
}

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
        filesecurity::RemoveTree(machineFolder_);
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

} // namespace
