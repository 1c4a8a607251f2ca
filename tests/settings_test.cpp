/*
 * Checks how TConfiguration finds, moves, reads and writes its ini file under the local
 * application data folder, and how the system object ties the stored language to its language
 * manager. The fixture deletes the new and the former ini files and their folders before and after
 * each test, so a test sees only files it writes itself. The helpers read and write section
 * "General" with the Windows profile-string functions, so assertions check the file's raw text
 * apart from the class under test. Tests that construct TQvoSystem read whatever ini the test
 * wrote before that construction.
 */
#include "system/qvo_system.h"
#include "lang/vLangMan.h"
#include "base/SysUtils.h"
#include <gtest/gtest.h>
#include <shlobj.h>
#include <windows.h>
#include <map>
#include <memory>

namespace {

// The buffer starts zeroed, so the returned string is always terminated within MAX_PATH
// characters.
std::string LocalAppData() {
    char path[MAX_PATH] = {};
    ::SHGetFolderPathA(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, path);
    return path;
}

// Expected paths are built here rather than taken from TConfiguration, so the first test can
// compare the two.
std::string NewIni() {
    return LocalAppData() + "\\Kavrel\\kavrel.ini";
}
std::string FormerIni() {
    return LocalAppData() + "\\Pelorin\\qivo.ini";
}

// Writes an ini file of section "General" with the given keys (the folder is made first).
void WriteIni(const std::string& path, const std::map<std::string, std::string>& keys) {
    // WritePrivateProfileStringA does not create folders, so the directory must exist before the
    // first key creates the file.
    CreateDir(ExtractFilePath(path));
    // A fatal assertion inside a void helper returns only from this helper; the calling test
    // carries on.
    for (const auto& [key, value] : keys)
        ASSERT_TRUE(
            ::WritePrivateProfileStringA("General", key.c_str(), value.c_str(), path.c_str()));
}

// The raw text of a key as the file holds it; "<missing>" when absent.
std::string IniValue(const std::string& path, const char* key) {
    // Values longer than the 255 characters this buffer holds come back cut short.
    char buffer[256] = {};
    ::GetPrivateProfileStringA("General", key, "<missing>", buffer, sizeof buffer, path.c_str());
    return buffer;
}

// Failures of either call, for example when nothing is there, are ignored, so the helper serves
// both setup and cleanup.
void RemoveFileAndFolder(const std::string& path) {
    ::DeleteFileA(path.c_str());
    // Only an empty folder goes; anything else in it was not made here.
    ::RemoveDirectoryA(ExcludeTrailingBackslash(ExtractFilePath(path)).c_str());
}

class Settings : public ::testing::Test {
protected:
    // These are the real per-user paths, and which files exist decides whether Load moves
    // settings, so both must be gone before a test starts.
    void SetUp() override {
        RemoveFileAndFolder(NewIni());
        RemoveFileAndFolder(FormerIni());
        ASSERT_FALSE(FileExists(NewIni()));
        ASSERT_FALSE(FileExists(FormerIni()));
    }
    void TearDown() override {
        RemoveFileAndFolder(NewIni());
        RemoveFileAndFolder(FormerIni());
    }
};

// Each value differs from what Load gives for a missing file, so a test passes only if every key
// was actually read.
const std::map<std::string, std::string> NonDefaultKeys = {
    {"ShowDetLoc", "1"},       {"LangName", "Deutsch"},
    {"ShowEditNewItem", "0"},  {"AlwaysNewItemToTheLast", "0"},
    {"DelayInterval", "7000"}, {"Warnings", "5"},
    {"AdminScope", "2"},
};

void ExpectNonDefaults(TConfiguration& config) {
    EXPECT_TRUE(config.ShowDetLoc);
    EXPECT_EQ(config.GetLangName(), "Deutsch");
    EXPECT_FALSE(config.ShowEditNewItem);
    EXPECT_FALSE(config.AlwaysNewItemToTheLast);
    EXPECT_EQ(config.GetDelayInterval(), 7000);
    EXPECT_EQ(config.Warnings, 5);
    EXPECT_EQ(config.AdminScope, 2);
}

} // namespace

// GetIniPath(false) only computes the path; GetIniPath(true) also creates the folder but not the
// file.
TEST_F(Settings, PathsLieInTheLocalApplicationDataFolder) {
    EXPECT_TRUE(SameText(TConfiguration::GetIniPath(false), NewIni()));
    EXPECT_TRUE(SameText(TConfiguration::GetFormerIniPath(), FormerIni()));
    EXPECT_FALSE(DirectoryExists(ExtractFilePath(NewIni())));
    EXPECT_FALSE(DirectoryExists(ExtractFilePath(FormerIni())));
    TConfiguration::GetIniPath(true);
    EXPECT_TRUE(DirectoryExists(ExtractFilePath(NewIni())));
    EXPECT_FALSE(FileExists(NewIni()));
}

// The constructor and a load from nothing have different defaults for two settings.
TEST_F(Settings, ConstructorAndMissingFileDefaults) {
    // Constructor values come first, then the ones Load sets when no file exists: ShowDetLoc goes
    // from true to false, the delay from 5000 to 1000, and the empty language name becomes
    // English.
    TConfiguration config;
    EXPECT_TRUE(config.ShowDetLoc);
    EXPECT_EQ(config.GetDelayInterval(), 5000);
    EXPECT_EQ(config.GetLangName(), "");
    EXPECT_EQ(config.Warnings, -1);
    EXPECT_EQ(config.AdminScope, 0);
    EXPECT_TRUE(config.ShowEditNewItem);
    EXPECT_TRUE(config.AlwaysNewItemToTheLast);

    config.Load();
    EXPECT_FALSE(config.ShowDetLoc);
    EXPECT_EQ(config.GetDelayInterval(), 1000);
    EXPECT_EQ(config.GetLangName(), "English");
    EXPECT_EQ(config.Warnings, -1);
    EXPECT_EQ(config.AdminScope, 0);
    EXPECT_TRUE(config.ShowEditNewItem);
    EXPECT_TRUE(config.AlwaysNewItemToTheLast);
    // Loading alone writes nothing.
    EXPECT_FALSE(FileExists(NewIni()));
}

// Load runs first so the fields left alone hold the loaded defaults; booleans are checked as the
// raw text "1" before a second instance reads the file back.
TEST_F(Settings, SaveAndLoadRoundTrip) {
    TConfiguration saved;
    saved.Load();
    saved.ShowDetLoc = true;
    saved.SetLangName("Deutsch");
    saved.ShowEditNewItem = false;
    saved.AlwaysNewItemToTheLast = false;
    saved.SetDelayInterval(7000);
    saved.Warnings = 5;
    saved.AdminScope = 2;
    saved.Save();
    ASSERT_TRUE(FileExists(NewIni()));
    EXPECT_EQ(IniValue(NewIni(), "ShowDetLoc"), "1");
    EXPECT_EQ(IniValue(NewIni(), "Warnings"), "5");

    TConfiguration loaded;
    loaded.Load();
    ExpectNonDefaults(loaded);
}

// With only the former file present, Load takes its values, writes each of them into the new file
// and deletes the former file.
TEST_F(Settings, EarlierFileOnlyIsMovedToTheNewFile) {
    WriteIni(FormerIni(), NonDefaultKeys);

    TConfiguration config;
    config.Load();
    ExpectNonDefaults(config);
    EXPECT_FALSE(FileExists(FormerIni()));
    ASSERT_TRUE(FileExists(NewIni()));
    for (const auto& [key, value] : NonDefaultKeys)
        EXPECT_EQ(IniValue(NewIni(), key.c_str()), value) << key;
}

// When both files exist the new one wins entirely: keys it lacks take the missing-file defaults,
// not the former file's values.
TEST_F(Settings, BothFilesReadTheNewOneAndDeleteTheEarlier) {
    WriteIni(NewIni(), {{"DelayInterval", "3000"}, {"LangName", "Deutsch"}});
    WriteIni(FormerIni(), NonDefaultKeys);

    TConfiguration config;
    config.Load();
    EXPECT_EQ(config.GetDelayInterval(), 3000);
    EXPECT_EQ(config.GetLangName(), "Deutsch");
    EXPECT_FALSE(config.ShowDetLoc); // the earlier file's value is not taken
    EXPECT_EQ(config.Warnings, -1);
    EXPECT_FALSE(FileExists(FormerIni()));
    // The new file was saved again: keys it lacked are now written.
    EXPECT_EQ(IniValue(NewIni(), "DelayInterval"), "3000");
    // ShowDetLoc is written as 0, the missing-key default, not the former file's 1.
    EXPECT_EQ(IniValue(NewIni(), "ShowDetLoc"), "0");
    EXPECT_EQ(IniValue(NewIni(), "Warnings"), "-1");
    EXPECT_EQ(IniValue(NewIni(), "AdminScope"), "0");
}

// With no former file, Load leaves the new file untouched, so a key it lacks stays absent on disk.
TEST_F(Settings, NewFileOnlyIsNotRewritten) {
    WriteIni(NewIni(), {{"DelayInterval", "3000"}});
    TConfiguration config;
    config.Load();
    EXPECT_EQ(config.GetDelayInterval(), 3000);
    EXPECT_EQ(IniValue(NewIni(), "ShowDetLoc"), "<missing>");
}

// Text that is not a number, or is empty, reads as the key's default, any nonzero value makes a
// boolean true, and DelayInterval is raised to its floor of 1000: "999" becomes 1000, "1001" stays
// 1001.
TEST_F(Settings, StoredValuesAreReadLikeTheIniFunctions) {
    struct Case {
        const char* key;
        const char* text;
        int expected;
    } cases[] = {
        {"DelayInterval", "200", 1000},
        {"DelayInterval", "999", 1000},
        {"DelayInterval", "-5", 1000},
        {"DelayInterval", "1000", 1000},
        {"DelayInterval", "1001", 1001},
        {"DelayInterval", "abc", 1000},
        {"DelayInterval", "", 1000},
        {"Warnings", "-1", -1},
        {"Warnings", "0", 0},
        {"Warnings", "6", 6},
        {"Warnings", "x", -1},
        {"AdminScope", "258", 2},
        {"ShowDetLoc", "7", 1},
        {"ShowDetLoc", "0", 0},
        {"ShowEditNewItem", "0", 0},
        {"ShowEditNewItem", "-3", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.text);
        // Each case writes a one-key file and deletes it afterwards, so no case sees another
        // case's value.
        WriteIni(NewIni(), {{c.key, c.text}});
        TConfiguration config;
        config.Load();
        const std::string key = c.key;
        // The boolean fields convert to 0 or 1 for comparison with the expected integer.
        int actual = key == "DelayInterval" ? config.GetDelayInterval()
                     : key == "Warnings"    ? config.Warnings
                     : key == "AdminScope"  ? config.AdminScope
                     : key == "ShowDetLoc"  ? config.ShowDetLoc
                                            : config.ShowEditNewItem;
        EXPECT_EQ(actual, c.expected);
        ::DeleteFileA(NewIni().c_str());
    }
}

// One object is reused, so every case also shows the setter replacing the earlier value: 200, 0
// and -1 all become 1000.
TEST_F(Settings, DelayIntervalSetterKeepsTheFloor) {
    TConfiguration config;
    const struct {
        int32_t value;
        int32_t expected;
    } cases[] = {{200, 1000}, {0, 1000}, {-1, 1000}, {1000, 1000}, {2500, 2500}, {5000, 5000}};
    for (const auto& c : cases) {
        config.SetDelayInterval(c.value);
        EXPECT_EQ(config.GetDelayInterval(), c.expected) << c.value;
    }
}

// Warnings starts at -1, all bits set. Turning a switch off clears only its bit (for bit 2, -1 &
// ~2 = -3), turning it on restores -1, and from 0 it yields just that bit.
TEST_F(Settings, WarningSwitchesUseTheirOwnBits) {
    struct Case {
        // Member-function pointers let one loop drive each setter and getter pair.
        void (TConfiguration::*set)(bool);
        bool (TConfiguration::*get)() const;
        int32_t bit;
    } cases[] = {
        {&TConfiguration::SetWarnCloseInactive, &TConfiguration::GetWarnCloseInactive, 1},
        {&TConfiguration::SetWarnDisablingSysItem, &TConfiguration::GetWarnDisablingSysItem, 2},
        {&TConfiguration::SetWarnDisablingQueueItem, &TConfiguration::GetWarnDisablingQueueItem, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bit);
        TConfiguration config;
        (config.*c.set)(false);
        EXPECT_EQ(config.Warnings, -1 & ~c.bit);
        EXPECT_FALSE((config.*c.get)());
        for (const Case& other : cases)
            if (other.bit != c.bit) {
                EXPECT_TRUE((config.*other.get)());
            }
        (config.*c.set)(true);
        EXPECT_EQ(config.Warnings, -1);

        config.Warnings = 0;
        (config.*c.set)(true);
        EXPECT_EQ(config.Warnings, c.bit);
        EXPECT_TRUE((config.*c.get)());
    }
}

// A configuration not owned by a system stores the name exactly as given, letter case included.
TEST_F(Settings, LanguageNameWithoutOwnerIsTheField) {
    TConfiguration config;
    config.SetLangName("Deutsch");
    EXPECT_EQ(config.GetLangName(), "Deutsch");
    config.SetLangName("deutsch");
    EXPECT_EQ(config.GetLangName(), "deutsch");
}

// The system object applies the stored language at start; a language whose file has been
// removed since must not stop the program from starting.
TEST_F(Settings, StoredLanguageNoLongerOfferedFallsBackToTheBuiltIn) {
    // No language file provides the stored name; DelayInterval, written alongside it, shows the
    // rest of the file is still read.
    WriteIni(NewIni(), {{"LangName", "Klingon"}, {"DelayInterval", "3000"}});
    std::unique_ptr<TQvoSystem> system;
    // Construction must not throw: the manager falls back to English and the settings follow it,
    // so a later Save writes English.
    ASSERT_NO_THROW(system = std::make_unique<TQvoSystem>());
    EXPECT_EQ(system->LangManager().LangName(), "English");
    EXPECT_EQ(system->Settings().GetLangName(), "English");
    EXPECT_EQ(system->Settings().GetDelayInterval(), 3000); // the keys after it are still read
    system->Settings().Save();
    EXPECT_EQ(IniValue(NewIni(), "LangName"), "English");
}

// Settings owned by the system pass SetLangName on to the language manager and read the name back
// from it.
TEST_F(Settings, OwnedSettingsFollowTheLanguageManager) {
    TQvoSystem system; // no settings file: the built-in language
    TConfiguration& config = system.Settings();
    EXPECT_EQ(config.GetLangName(), "English");
    EXPECT_EQ(system.LangManager().LangName(), "English");
    // A name in other letter case is another name: passed on and reloaded.
    config.SetLangName("english");
    EXPECT_EQ(system.LangManager().LangName(), "english");
    EXPECT_EQ(config.GetLangName(), "english");
    EXPECT_THROW(config.SetLangName("Klingon"), Exception);
    // After a name the manager cannot load, the expected name is the built-in English, not the
    // "english" that was set before.
    EXPECT_EQ(config.GetLangName(), "English");
}
