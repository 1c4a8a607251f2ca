#include "StartupEntries.h"
#include "startup/StartupLib.h"
#include <gtest/gtest.h>
#include <fstream>

using namespace entries;

namespace {

void WriteFile(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

struct ExpectedItem {
    std::string name;
    TStartupLocation location;
    std::string command;
};

// Whether the shell reports the show command a shortcut file holds. Windows does; Wine
// answers 1 for every stored value, which is also an item's default size, so there no check of
// the size a reader gives an item could fail, and none is made.
bool ShellReportsStoredShowCommand(const std::string& link) {
    LinkData shell;
    return LoadLink(link, shell) && shell.showCmd == StoredShowCommand(link);
}

class ReadersTest : public ::testing::Test {
protected:
    StartupEntriesGuard entries_;
    ProcessUserGuard user_;
};

} // namespace

TEST_F(ReadersTest, ScanGivesEveryEntryWithItsLocationInOrder) {
    ASSERT_TRUE(IsWindows64()) << "the scan order below is the one of 64-bit Windows";
    const std::string scratch = MakeScratchFolder("readers-scan");
    const std::string target = scratch + "\\tool.exe";
    WriteFile(target, "MZ");

    PutRunValue(UserRun, "User Tool", "\"C:\\Program Files\\User Tool\\ut.exe\" /min");
    PutRunValue(UserRun, "second", "C:\\x\\second.exe");
    PutRunValue(MachineRun64, "Machine Only 64", "C:\\m64.exe -a");
    PutRunValue(MachineRun64, "In Both Views", "C:\\both64.exe");
    PutRunValue(MachineRun32, "In Both Views", "C:\\both32.exe");
    PutRunValue(MachineRun32, "Expand Me", "%windir%\\system32\\tool.exe /s", REG_EXPAND_SZ);
    PutRunValue(MachineRun32, "", "C:\\default.exe"); // the unnamed default value counts too
    const std::string toolLink = UserStartup() + "\\Tool.lnk";
    SaveLink(toolLink, {target, "-a \"b c\"", scratch, "A tool", "C:\\icons.dll", 2, 7});
    SaveLink(CommonStartup() + "\\Common Tool.lnk", {target, "", "", "", "", 0, 1});
    // Neither a text file, nor a damaged shortcut, nor a folder named like one is read.
    WriteFile(UserStartup() + "\\notes.txt", "not a shortcut");
    WriteFile(UserStartup() + "\\broken.lnk", "not a shortcut either");
    ASSERT_TRUE(CreateDir(UserStartup() + "\\folder.lnk"));

    TStartupItems items(true);
    TStartupItemRegistryReader().Read(&items);
    TStartupStartupDirReader().Read(&items);
    ::RemoveDirectoryA((UserStartup() + "\\folder.lnk").c_str());

    // Registry values in the order the registry enumerates them: user, machine 64-bit view,
    // machine 32-bit view; then the user's and the common shortcuts.
    std::vector<ExpectedItem> expected;
    const std::pair<RunKey, TStartupLocation> passes[] = {
        {UserRun, slHKCURun}, {MachineRun64, slHKLMRun64}, {MachineRun32, slHKLMRun}};
    for (const auto& [key, location] : passes)
        for (const RawValue& value : RunValues(key))
            expected.push_back({value.name, location, value.data.c_str()});
    ASSERT_EQ(expected.size(), 7u);
    expected.push_back({"Tool", slUserStartup, ""});
    expected.push_back({"Common Tool", slCommonStartup, ""});

    ASSERT_EQ(items.Count(), static_cast<int>(expected.size()));
    for (size_t i = 0; i < expected.size(); ++i) {
        const TStartupItem& item = *items[static_cast<int>(i)];
        SCOPED_TRACE("item " + std::to_string(i) + " '" + item.Name() + "'");
        EXPECT_EQ(item.Name(), expected[i].name);
        EXPECT_EQ(item.Location(), expected[i].location);
        EXPECT_EQ(item.OriginalLocation(), item.Location());
        EXPECT_FALSE(item.Modified());
        if (IsRegistryLocation(item.Location())) {
            EXPECT_EQ(item.Command().Command(), expected[i].command);
        }
    }
    EXPECT_FALSE(items.IsModified());

    TStartupItem* found = nullptr;
    ASSERT_TRUE(items.FindByName("In Both Views", slHKLMRun64, 0, found));
    EXPECT_EQ(found->GetProgram(), "C:\\both64.exe");
    ASSERT_TRUE(items.FindByName("In Both Views", slHKLMRun, 0, found));
    EXPECT_EQ(found->GetProgram(), "C:\\both32.exe");
    ASSERT_TRUE(items.FindByName("Expand Me", slHKLMRun, 0, found));
    EXPECT_EQ(found->GetCommand(), "%windir%\\system32\\tool.exe /s"); // not expanded
    EXPECT_EQ(found->GetParams(), "/s");

    ASSERT_TRUE(items.FindByName("Tool", slUserStartup, 0, found));
    EXPECT_TRUE(SameText(found->GetProgram(), target)) << found->GetProgram();
    EXPECT_EQ(found->GetParams(), "-a \"b c\"");
    EXPECT_EQ(found->StartIn(), scratch);
    EXPECT_EQ(found->Description(), "A tool");
    EXPECT_EQ(found->IconLocation(), "C:\\icons.dll");
    EXPECT_EQ(found->IconIndex(), 2);
    // The file holds "minimized, not activated", which the item keeps unchanged.
    EXPECT_EQ(StoredShowCommand(toolLink), 7);
    if (ShellReportsStoredShowCommand(toolLink)) {
        EXPECT_EQ(found->WindowSize(), 7);
    }
}

TEST_F(ReadersTest, UserWithoutAdminRightsReadsCommonShortcutsReadOnly) {
    const std::string scratch = MakeScratchFolder("readers-readonly");
    WriteFile(scratch + "\\tool.exe", "MZ");
    SaveLink(CommonStartup() + "\\Common.lnk", {scratch + "\\tool.exe", "", "", "", "", 0, 3});
    SaveLink(UserStartup() + "\\Mine.lnk", {scratch + "\\tool.exe", "", "", "", "", 0, 3});
    ProcessUserGuard::Set(true, true, false); // an administrator outside the all-users scope

    TStartupItems items(true);
    TStartupStartupDirReader().Read(&items);
    ASSERT_EQ(items.Count(), 2);
    EXPECT_EQ(items[0]->Name(), "Mine");
    EXPECT_FALSE(items[0]->IsReadOnly());
    EXPECT_EQ(items[1]->Name(), "Common");
    EXPECT_EQ(items[1]->Location(), slCommonStartup);
    EXPECT_EQ(items[1]->OriginalLocation(), slCommonStartup);
    EXPECT_TRUE(items[1]->IsReadOnly());
    // The common shortcut keeps the default size whatever the file holds (3); the user's own
    // takes the stored one.
    EXPECT_EQ(StoredShowCommand(CommonStartup() + "\\Common.lnk"), 3);
    if (ShellReportsStoredShowCommand(UserStartup() + "\\Mine.lnk")) {
        EXPECT_EQ(items[0]->WindowSize(), swMaximized);
        EXPECT_EQ(items[1]->WindowSize(), swNormal);
    }
    EXPECT_FALSE(items.IsModified());
}

TEST_F(ReadersTest, FolderReadsLongShortcutPathsWithOrWithoutFinalBackslash) {
    const std::string folder = MakeScratchFolder("readers-folder");
    const std::string target = folder + "\\target.exe";
    WriteFile(target, "MZ");
    SaveLink(folder + "\\Tool.lnk", {target, "/x", "", "", "", 0, 1});
    // A shortcut whose full path is well beyond MAX_PATH is read whole, not skipped or cut.
    const std::string longName(230, 'L');
    const std::string longLink = folder + "\\" + longName + ".lnk";
    ASSERT_GT(longLink.size(), static_cast<size_t>(MAX_PATH));
    // Its arguments are longer than MAX_PATH as well.
    const std::string longArguments = "/long " + std::string(600, 'a');
    SaveLink(longLink, {target, longArguments, "", "", "", 0, 1});
    WriteFile(folder + "\\readme.txt", "text");

    for (const std::string& dir : {folder, folder + "\\"}) {
        SCOPED_TRACE(dir);
        TStartupItems items(true);
        TStartupStartupDirReader().ReadFolder(&items, dir, slUserStartup);
        std::vector<std::string> names;
        for (TStartupItem* item : items) {
            names.push_back(item->Name());
            EXPECT_EQ(item->Location(), slUserStartup);
            EXPECT_TRUE(SameText(item->GetProgram(), target)) << item->GetProgram();
            EXPECT_EQ(item->GetParams(), item->Name() == "Tool" ? "/x" : longArguments);
        }
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{longName, "Tool"}));
    }
}

TEST(ReadShellLink, FailsForFilesThatAreNoShortcuts) {
    const std::string folder = MakeScratchFolder("readers-link");
    WriteFile(folder + "\\text.lnk", "plain text");
    for (const std::string& file : {folder + "\\missing.lnk", folder + "\\text.lnk"}) {
        SCOPED_TRACE(file);
        TShellLinkRecord link;
        link.FileName = file;
        EXPECT_FALSE(ReadShellLink(link));
        EXPECT_EQ(link.Path, "");
        EXPECT_EQ(link.ShowCmd, 0);
    }
}
