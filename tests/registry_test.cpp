/*
 * Tests the TWinRegistry wrapper by writing and reading values through it and comparing the
 * results with what RawValue reads straight from the registry. Each RegistryTest case starts with
 * the scratch tree under HKEY_CURRENT_USER deleted, and SetUp then opens ScratchPath with create,
 * so every case begins on an empty current key. The wrapper keeps a stack of open keys: OpenKey
 * opens below the current key, CloseKey goes back one level, and CloseAllKeys returns to the root.
 * RegistryViewTest writes under HKEY_LOCAL_MACHINE and checks that the access flag given to the
 * constructor chooses between the 64-bit and 32-bit views.
 */
#include "TestSupport.h"
#include "startup/WinInfo.h"
#include <gtest/gtest.h>
#include <algorithm>

namespace {

// SetUp and TearDown delete this parent rather than ScratchPath, so the subkeys A and B and any
// leftovers from an earlier run go with it.
const char* const ScratchParent = "Software\\KavrelTest";
const char* const ScratchPath = "Software\\KavrelTest\\Registry";

// Reads a value straight from the registry, bypassing the wrapper.
bool RawValue(HKEY root, const std::string& path, const std::string& name, DWORD& type,
              std::string& data, REGSAM view = 0) {
    HKEY key = nullptr;
    if (::RegOpenKeyExA(root, path.c_str(), 0, KEY_READ | view, &key) != ERROR_SUCCESS)
        return false;
    UniqueRegKey owner(key);
    // The first query passes no buffer and only learns the size, which for a string includes its
    // terminating NUL; the second query reads into a buffer of exactly that size.
    DWORD size = 0;
    if (::RegQueryValueExA(key, name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
        return false;
    // The NUL is kept in data, which is why later checks compare data.c_str() and expect size 1
    // for an empty string.
    data.assign(size, '\0');
    return ::RegQueryValueExA(key, name.c_str(), nullptr, &type,
                              reinterpret_cast<BYTE*>(data.data()), &size) == ERROR_SUCCESS;
}

class RegistryTest : public ::testing::Test {
protected:
    // Deleting first keeps values left by an aborted run out of checks such as the empty
    // GetValueNames result.
    void SetUp() override {
        DeleteRegistryTree(HKEY_CURRENT_USER, ScratchParent);
        reg_.SetRootKey(HKEY_CURRENT_USER);
        ASSERT_TRUE(reg_.OpenKey(ScratchPath, true));
    }
    void TearDown() override {
        // The wrapper's open handles are closed before the tree they point into is deleted.
        reg_.CloseAllKeys();
        DeleteRegistryTree(HKEY_CURRENT_USER, ScratchParent);
    }
    TWinRegistry reg_;
};

} // namespace

TEST_F(RegistryTest, WrittenStringsReadBack) {
    reg_.WriteString("plain", "C:\\a b\\c.exe /x");
    reg_.WriteExpandString("expand", "%ProgramFiles%\\x.exe");
    reg_.WriteString("empty", "");
    EXPECT_EQ(reg_.ReadString("plain"), "C:\\a b\\c.exe /x");
    // Environment references stay as written.
    EXPECT_EQ(reg_.ReadString("expand"), "%ProgramFiles%\\x.exe");
    EXPECT_EQ(reg_.ReadString("empty"), "");
    EXPECT_EQ(reg_.ReadString("missing"), "");

    DWORD type = 0;
    std::string data;
    ASSERT_TRUE(RawValue(HKEY_CURRENT_USER, ScratchPath, "empty", type, data));
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(data.size(), 1u); // just the terminating NUL
    ASSERT_TRUE(RawValue(HKEY_CURRENT_USER, ScratchPath, "expand", type, data));
    EXPECT_EQ(type, static_cast<DWORD>(REG_EXPAND_SZ));
}

TEST_F(RegistryTest, ReadStringOfOtherTypes) {
    const DWORD number = 0x00636261; // "abc" and a NUL, little-endian
    reg_.WriteData("dword", &number, rtInteger, sizeof number);
    // sizeof inner is 13, which covers both words and two NULs, and ReadString stops at the first
    // NUL.
    const char inner[] = "first\0second"; // NUL inside a REG_SZ
    reg_.WriteData("inner", inner, rtString, sizeof inner);
    const char binary[] = {'x', '\0', 'y'};
    reg_.WriteData("binary", binary, rtBinary, sizeof binary);

    EXPECT_EQ(reg_.ReadString("dword"), std::string("abc\0", 4)); // the four raw bytes
    EXPECT_EQ(reg_.ReadString("inner"), "first");
    EXPECT_EQ(reg_.ReadString("binary"), std::string(binary, sizeof binary));

    DWORD read = 0;
    TWinRegDataType type = rtUnknown;
    // ReadData returns the number of bytes it read, here 4, and reports the stored type through
    // its last argument.
    EXPECT_EQ(reg_.ReadData("dword", &read, sizeof read, type), sizeof read);
    EXPECT_EQ(type, rtInteger);
    EXPECT_EQ(read, number);
    char buffer[8] = {};
    // The buffer holds 8 bytes but only the 3 stored bytes are read.
    EXPECT_EQ(reg_.ReadData("binary", buffer, sizeof buffer, type), sizeof binary);
    EXPECT_EQ(type, rtBinary);

    DWORD regType = 0;
    std::string data;
    ASSERT_TRUE(RawValue(HKEY_CURRENT_USER, ScratchPath, "dword", regType, data));
    EXPECT_EQ(regType, static_cast<DWORD>(REG_DWORD));
    ASSERT_TRUE(RawValue(HKEY_CURRENT_USER, ScratchPath, "binary", regType, data));
    EXPECT_EQ(regType, static_cast<DWORD>(REG_BINARY));
}

TEST_F(RegistryTest, FailedReadsAndWritesNameTheValue) {
    char buffer[4];
    TWinRegDataType type;
    try {
        reg_.ReadData("no such value", buffer, sizeof buffer, type);
        FAIL() << "no exception";
    } catch (const EWinRegistryException& e) {
        EXPECT_STREQ(e.what(), "Failed to get data for 'no such value'");
    }
    reg_.WriteString("long", "longer than four bytes");
    // The stored string needs 23 bytes, and a 4-byte buffer makes ReadData throw rather than
    // return a cut value.
    EXPECT_THROW(reg_.ReadData("long", buffer, sizeof buffer, type), EWinRegistryException);

    reg_.CloseKey();
    // Reopening the same key read-only makes the write fail, and ValueExists then shows that
    // nothing was written.
    ASSERT_TRUE(reg_.OpenKeyReadOnly(ScratchPath));
    try {
        reg_.WriteString("denied", "x");
        FAIL() << "no exception";
    } catch (const EWinRegistryException& e) {
        EXPECT_STREQ(e.what(), "Failed to set data for 'denied'");
    }
    EXPECT_FALSE(reg_.ValueExists("denied"));
}

TEST_F(RegistryTest, ValueExistsAndDeleteValue) {
    reg_.WriteString("v", "1");
    EXPECT_TRUE(reg_.ValueExists("v"));
    EXPECT_TRUE(reg_.DeleteValue("v"));
    EXPECT_FALSE(reg_.ValueExists("v"));
    // Deleting a value that is already gone reports false.
    EXPECT_FALSE(reg_.DeleteValue("v"));
}

TEST_F(RegistryTest, KeysOpenBelowTheCurrentKey) {
    HKEY scratch = reg_.CurrentKey();
    ASSERT_TRUE(reg_.OpenKey("A", true));
    ASSERT_TRUE(reg_.OpenKey("B", true));
    reg_.WriteString("where", "A\\B");
    reg_.RefreshKeyInfo(false);
    ASSERT_NE(reg_.KeyInfo(), nullptr);
    EXPECT_EQ(reg_.KeyInfo()->NumValues, 1u);

    reg_.CloseKey();
    // Closing A\B drops the key-info record, and the current key is now A, so the next write goes
    // there.
    EXPECT_EQ(reg_.KeyInfo(), nullptr); // the record belonged to A\B
    reg_.WriteString("where", "A");

    DWORD type = 0;
    std::string data;
    ASSERT_TRUE(
        RawValue(HKEY_CURRENT_USER, std::string(ScratchPath) + "\\A\\B", "where", type, data));
    EXPECT_STREQ(data.c_str(), "A\\B");
    ASSERT_TRUE(RawValue(HKEY_CURRENT_USER, std::string(ScratchPath) + "\\A", "where", type, data));
    EXPECT_STREQ(data.c_str(), "A");

    // A missing key, opened without create, fails and leaves the current key alone.
    HKEY a = reg_.CurrentKey();
    EXPECT_FALSE(reg_.OpenKey("missing", false));
    EXPECT_FALSE(reg_.OpenKeyReadOnly("missing"));
    // A failed open leaves the stack as it was, so the relative OpenKey("B") below still resolves
    // under A.
    EXPECT_EQ(reg_.CurrentKey(), a);
    EXPECT_TRUE(reg_.OpenKey("B", false));
    EXPECT_EQ(reg_.ReadString("where"), "A\\B");

    reg_.CloseKey();
    // Two pops undo A\B and return to the key SetUp opened.
    reg_.CloseKey();
    EXPECT_EQ(reg_.CurrentKey(), scratch);
    reg_.CloseAllKeys();
    EXPECT_EQ(reg_.CurrentKey(), HKEY_CURRENT_USER);
    // With only the root left, CloseKey is a no-op.
    reg_.CloseKey(); // nothing open: nothing happens
    EXPECT_EQ(reg_.CurrentKey(), HKEY_CURRENT_USER);
}

TEST_F(RegistryTest, ChangingTheRootClosesTheKeys) {
    HKEY scratch = reg_.CurrentKey();
    // Setting the root that is already in use keeps the open keys; a different root closes them
    // and makes the root current.
    reg_.SetRootKey(HKEY_CURRENT_USER);
    EXPECT_EQ(reg_.CurrentKey(), scratch);
    reg_.SetRootKey(HKEY_LOCAL_MACHINE);
    EXPECT_EQ(reg_.RootKey(), HKEY_LOCAL_MACHINE);
    EXPECT_EQ(reg_.CurrentKey(), HKEY_LOCAL_MACHINE);

    // Without a root, CurrentKey is null and every open fails, even with create.
    TWinRegistry noRoot;
    EXPECT_EQ(noRoot.CurrentKey(), nullptr);
    EXPECT_FALSE(noRoot.OpenKey("Software", false));
    EXPECT_FALSE(noRoot.OpenKey("Software", true));
    EXPECT_FALSE(noRoot.OpenKeyReadOnly("Software"));
}

TEST_F(RegistryTest, ValueNames) {
    TStringList names{"left over"};
    // The list is cleared first, so the key's emptiness shows as an empty list rather than the
    // pre-filled entry.
    reg_.GetValueNames(names);
    EXPECT_TRUE(names.empty());

    reg_.CloseKey();
    ASSERT_TRUE(reg_.OpenKey(ScratchPath, false));
    reg_.WriteString("one", "1");
    // The unnamed default value is reported with an empty name.
    reg_.WriteString("", "default");
    reg_.WriteString("three", "3");
    reg_.GetValueNames(names);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (TStringList{"", "one", "three"}));
}

TEST_F(RegistryTest, ValueNameLongerThanTheKeyReported) {
    reg_.WriteString("x", "short");
    reg_.RefreshKeyInfo(true); // the record now says: one value, names of one character
    ASSERT_EQ(reg_.KeyInfo()->MaxValueNameLen, 1u);
    reg_.DeleteValue("x");
    const std::string longName(300, 'n');
    // The 300-character name is written after the refresh, so the record still claims names of one
    // character; GetValueNames must still return the name whole.
    reg_.WriteString(longName, "long");

    TStringList names;
    reg_.GetValueNames(names);
    EXPECT_EQ(names, TStringList{longName});

    reg_.RefreshKeyInfo(true);
    EXPECT_EQ(reg_.KeyInfo()->MaxValueNameLen, longName.size());
}

TEST_F(RegistryTest, RemovedValueIsSkipped) {
    reg_.WriteString("a", "1");
    reg_.WriteString("b", "2");
    reg_.RefreshKeyInfo(true); // two values
    // The record still counts two values, yet enumeration yields only "a" and no blank or repeated
    // entry.
    reg_.DeleteValue("b");
    TStringList names;
    reg_.GetValueNames(names);
    EXPECT_EQ(names, TStringList{"a"});
}

// The 64-bit and the 32-bit view of HKLM\Software are different keys on 64-bit Windows.
class RegistryViewTest : public ::testing::Test {
protected:
    void SetUp() override { Clean(); }
    void TearDown() override { Clean(); }
    // Both views are deleted because the view test writes into each of them.
    static void Clean() {
        DeleteRegistryTree(HKEY_LOCAL_MACHINE, ScratchParent, KEY_WOW64_64KEY);
        DeleteRegistryTree(HKEY_LOCAL_MACHINE, ScratchParent, KEY_WOW64_32KEY);
    }
    // Each failing step returns its own marker, so a mismatch shows which open failed.
    static std::string ReadView(REGSAM flags) {
        TWinRegistry reg(flags);
        reg.SetRootKey(HKEY_LOCAL_MACHINE);
        if (!reg.OpenKeyReadOnly("Software")) return "(no Software)";
        if (!reg.OpenKeyReadOnly("KavrelTest\\View")) return "(missing)";
        return reg.ReadString("view");
    }
};

TEST_F(RegistryViewTest, ViewFlagChoosesTheView) {
    // If the flag applied only to the first level, the second OpenKey would land in the program's
    // default view and both writes would hit the same key.
    for (REGSAM view : {KEY_WOW64_64KEY, KEY_WOW64_32KEY}) {
        TWinRegistry reg(view);
        EXPECT_EQ(reg.AccessFlags(), view);
        reg.SetRootKey(HKEY_LOCAL_MACHINE);
        // The flag applies to every level of the stack, not only the first.
        ASSERT_TRUE(reg.OpenKey("Software", false));
        ASSERT_TRUE(reg.OpenKey("KavrelTest\\View", true));
        reg.WriteString("view", view == KEY_WOW64_64KEY ? "64" : "32");
    }
    EXPECT_EQ(ReadView(KEY_WOW64_64KEY), "64");
    EXPECT_EQ(ReadView(KEY_WOW64_32KEY), "32");
#if defined(_WIN64)
    // A 64-bit build with no flag sees the 64-bit view.
    EXPECT_EQ(ReadView(0), "64");
#else
    EXPECT_EQ(ReadView(0), "32"); // a 32-bit program sees its own view unless told otherwise
#endif

    DWORD type = 0;
    std::string data;
    // The raw read with KEY_WOW64_64KEY confirms that "64" is stored in the 64-bit view itself.
    ASSERT_TRUE(RawValue(HKEY_LOCAL_MACHINE, "Software\\KavrelTest\\View", "view", type, data,
                         KEY_WOW64_64KEY));
    EXPECT_STREQ(data.c_str(), "64");
}
