/*
 * Checks the system, user and version details that WinInfo reports against what Windows answers
 * directly: special folder paths from SHGetFolderPathA, the system directory, the version text,
 * WOW64 state, the user name and the administrator checks. Several tests use the shared
 * WinSystem() object, and some compare returned references by address to show a value is kept
 * rather than rebuilt. The Startup fixture deletes the real Startup folder and recreates it in
 * TearDown. One test renames the user's Programs folder and moves it back, so these tests change
 * the live profile and rely on putting it back.
 */
#include "startup/WinInfo.h"
#include <gtest/gtest.h>
#include <shlobj.h>
#include <regex>

TEST(WinInfo, SpecialFoldersHaveNoTrailingBackslash) {
    TWinSystem& sys = WinSystem();
    TWinSessionUser& user = sys.SessionUser();
    // Each row pairs a WinInfo accessor with the CSIDL the shell uses for the same folder, so one
    // loop checks all of them.
    struct Case {
        const char* what;
        int csidl;
        std::string path;
    } cases[] = {
        {"AppDataDir", CSIDL_APPDATA, user.AppDataDir(false)},
        {"LocalAppDataDir", CSIDL_LOCAL_APPDATA, user.LocalAppDataDir(false)},
        {"StartupDir", CSIDL_STARTUP, user.StartupDir(false)},
        {"CommonAppDataDir", CSIDL_COMMON_APPDATA, sys.CommonAppDataDir(false)},
        {"CommonStartupDir", CSIDL_COMMON_STARTUP, sys.CommonStartupDir(false)},
        {"ProgramFilesDir", CSIDL_PROGRAM_FILES, sys.ProgramFilesDir()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A length above 3 rules out a bare drive root such as "C:\", the only kind of path where
        // a trailing backslash would be expected.
        ASSERT_GT(c.path.size(), 3u);
        EXPECT_NE(c.path.back(), '\\');
        EXPECT_TRUE(DirectoryExists(c.path));
        char expected[MAX_PATH] = {};
        ASSERT_EQ(::SHGetFolderPathA(nullptr, c.csidl, nullptr, SHGFP_TYPE_CURRENT, expected),
                  S_OK);
        // The accessor's path must name the same folder the shell reports for that CSIDL, not just
        // some existing directory.
        EXPECT_TRUE(SameText(c.path, expected)) << c.path << " vs " << expected;
    }
}

TEST(WinInfo, SystemDirIsNotWindowsDir) {
    TWinSystem sys; // a fresh object, so WindowsDir is really asked first
    std::string windows = sys.WindowsDir();
    std::string system = sys.SystemDir();
    char expected[MAX_PATH] = {};
    ::GetSystemDirectoryA(expected, MAX_PATH);
    EXPECT_EQ(system, expected);
    EXPECT_NE(system, windows);
    // The backslash is added before the prefix test, so "C:\Windows\" must start the system path;
    // a sibling folder such as "C:\WindowsX" would not pass.
    EXPECT_TRUE(StartsText(IncludeTrailingBackslash(windows), system));
    EXPECT_EQ(&sys.SystemDir(), &sys.SystemDir()); // cached
}

// The user's Startup folder is removed for the test and put back afterwards.
class StartupFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        path_ = WinSystem().SessionUser().StartupDir(false);
        ASSERT_FALSE(path_.empty());
        // RemoveDirectoryA fails on a folder that still holds entries, so the user's shortcuts are
        // never deleted; the test is skipped instead. A folder that is already missing is fine.
        if (DirectoryExists(path_) && !::RemoveDirectoryA(path_.c_str()))
            GTEST_SKIP() << "the Startup folder is not empty";
    }
    void TearDown() override {
        // path_ is empty only if SetUp's assertion failed, and then nothing is created.
        if (!path_.empty()) CreateDir(path_);
    }
    std::string path_;
};

// With false the path is returned without creating the folder; with true the missing folder is
// made, since its parent is present.
TEST_F(StartupFolderTest, CreateFlagCreatesTheMissingFolder) {
    TWinSessionUser& user = WinSystem().SessionUser();
    EXPECT_EQ(user.StartupDir(false), path_);
    EXPECT_FALSE(DirectoryExists(path_));
    EXPECT_EQ(user.StartupDir(true), path_);
    EXPECT_TRUE(DirectoryExists(path_));
}

TEST(WinInfo, SpecialFolderCreatesOneLevelOnly) {
    // Folder creation goes one level down: a folder whose parent is missing stays missing.
    std::string startup = WinSystem().SessionUser().StartupDir(false);
    // The parent of Startup, without its trailing backslash, is renamed, so Startup moves along
    // with it.
    std::string programs = ExcludeTrailingBackslash(ExtractFilePath(startup));
    std::string moved = programs + ".moved";
    if (!::MoveFileA(programs.c_str(), moved.c_str())) GTEST_SKIP() << "Programs not movable";
    // The path is still returned even though the folder could not be made.
    EXPECT_EQ(WinSystem().SessionUser().StartupDir(true), startup);
    EXPECT_FALSE(DirectoryExists(programs));
    // Programs is moved back before the final check; if this fails, the profile stays renamed.
    ASSERT_TRUE(::MoveFileA(moved.c_str(), programs.c_str()));
    EXPECT_TRUE(DirectoryExists(startup));
}

TEST(WinInfo, VersionTextIsMajorMinorBuild) {
    const TWinVersion& v = WinSystem().Version();
    OSVERSIONINFOA info{};
    info.dwOSVersionInfoSize = sizeof info;
    ASSERT_TRUE(::GetVersionExA(&info));
    EXPECT_TRUE(std::regex_match(v.VersionText(), std::regex(R"(\d+\.\d+\.\d+)")))
        << v.VersionText();
    // The text must be exactly major.minor.build with nothing after it, and the service pack is
    // checked on its own below.
    EXPECT_EQ(v.VersionText(),
              Format("%lu.%lu.%lu", info.dwMajorVersion, info.dwMinorVersion, info.dwBuildNumber));
    EXPECT_EQ(v.ServicePack(), info.szCSDVersion);
    EXPECT_TRUE(v.IsPlatformNT());
    EXPECT_FALSE(v.IsPlatform9x());
}

TEST(WinInfo, Wow64AndWindows64) {
#if defined(_WIN64)
    EXPECT_FALSE(IsWow64());
#else
    EXPECT_TRUE(IsWow64()); // the 32-bit tests run under WOW64
#endif
    // The system's own answer for this process, asked directly.
    BOOL wow64 = FALSE;
    ASSERT_TRUE(::IsWow64Process(::GetCurrentProcess(), &wow64));
    EXPECT_EQ(IsWow64(), wow64 != FALSE);
    // Both the 32-bit and the 64-bit builds expect to run on 64-bit Windows.
    EXPECT_TRUE(IsWindows64());
}

TEST(WinInfo, AdministratorAndElevationChecks) {
    // Wine runs every process as an elevated administrator.
    EXPECT_TRUE(IsUserAdmin());
    EXPECT_TRUE(IsProcessElevated());
    EXPECT_TRUE(AdminAccessCheck());
    // The free function and the system object must hand out one and the same process user.
    EXPECT_EQ(&WinProcessUser(), &WinSystem().ProcessUser());
    EXPECT_TRUE(WinProcessUser().IsAdmin());
    EXPECT_TRUE(WinProcessUser().IsElevated());
}

// From the table: rights need the all-users scope and an administrator, but not elevation.
TEST(WinInfo, HasAdminRightsFollowsTheAllUsersScope) {
    TWinProcessUser user;
    struct Case {
        bool admin, elevated, scope, expected;
    } cases[] = {
        {true, true, false, false}, // own entries only: no administrator rights
        {true, true, true, true},
        {true, false, true, true},   // an administrator, not elevated
        {false, false, true, false}, // not an administrator
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.admin << c.elevated << c.scope);
        user.OverrideForTesting(c.admin, c.elevated);
        user.SetAllUsersScope(c.scope);
        EXPECT_EQ(user.IsAllUsersScope(), c.scope);
        EXPECT_EQ(user.IsAdmin(), c.admin);
        EXPECT_EQ(user.IsElevated(), c.elevated);
        EXPECT_EQ(user.HasAdminRights(), c.expected);
    }
}

TEST(WinInfo, UserNameIsTheLoggedOnUser) {
    const std::string& name = WinSystem().SessionUser().UserName();
    char expected[256] = {};
    DWORD size = sizeof expected;
    ASSERT_TRUE(::GetUserNameA(expected, &size));
    EXPECT_FALSE(name.empty());
    EXPECT_EQ(name, expected);
    EXPECT_EQ(&WinSystem().SessionUser().UserName(), &name);
}

TEST(WinInfo, MissingSpecialFolderGivesEmptyPath) {
    // A folder number that no folder answers to gives an empty path rather than an error.
    EXPECT_EQ(GetSpecialFolderPath(0x7f), "");
}
