// The programs as a user gets them: each carries a version resource with the project's one
// version, the queue program its application manifest, and the build's distribution folder
// holds stripped copies that keep those resources.
#include "TestSupport.h"
#include "base/Handles.h"
#include <gtest/gtest.h>
#include <windows.h>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Per program: the path as built, the file name (without ".exe") of its distribution copy and of
// its OriginalFilename, the expected FileDescription, and whether its copy must hold an
// application manifest.
struct Program {
    const char* built;
    const char* name;
    const char* description;
    bool manifest;
};

const Program Programs[] = {
    {KAVREL_QIVORUN_EXE, "qivorun", "Kavrel queue", true},
    {KAVREL_AGENT_EXE, "qivoagt", "Kavrel logon agent", false},
};

// For example, "qivoagt" gives the distribution folder, a backslash, then "qivoagt.exe".
std::string DistCopy(const char* name) {
    return std::string(KAVREL_DIST_DIR) + "\\" + name + ".exe";
}

// The whole version block is kept in data because text() queries it after ReadVersion has
// returned; numbers are meaningful only when found is true.
struct VersionInfo {
    bool found = false;
    WORD numbers[4] = {};
    std::string text(const char* key) const {
        void* value = nullptr;
        UINT size = 0;
        // Only the string table under this one language and code page is read, so strings stored
        // under any other read as empty.
        const std::string path = std::string("\\StringFileInfo\\040904E4\\") + key;
        // A failed lookup or an empty value yields "", so a missing key fails the caller's
        // equality check instead of dereferencing null.
        if (!::VerQueryValueA(data.data(), path.c_str(), &value, &size) || size == 0) return "";
        return static_cast<const char*>(value);
    }
    std::vector<char> data;
};

// found stays false when the file has no version block, cannot be read, or lacks the fixed part.
VersionInfo ReadVersion(const std::string& file) {
    VersionInfo info;
    DWORD ignored = 0;
    const DWORD size = ::GetFileVersionInfoSizeA(file.c_str(), &ignored);
    if (size == 0) return info;
    info.data.resize(size);
    if (!::GetFileVersionInfoA(file.c_str(), 0, size, info.data.data())) return info;
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    if (!::VerQueryValueA(info.data.data(), "\\", reinterpret_cast<void**>(&fixed), &length))
        return info;
    info.found = true;
    info.numbers[0] = HIWORD(fixed->dwFileVersionMS);
    info.numbers[1] = LOWORD(fixed->dwFileVersionMS);
    info.numbers[2] = HIWORD(fixed->dwFileVersionLS);
    info.numbers[3] = LOWORD(fixed->dwFileVersionLS);
    return info;
}

std::string Manifest(const std::string& file) {
    // Loaded as a data file, so the resources can be read without the module running; the handle
    // is freed on return, after the string copy exists.
    UniqueLibrary module(::LoadLibraryExA(file.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE));
    if (!module) return "";
    // Resource type 24 is RT_MANIFEST; when none with id 1 exists the result is "", which is what
    // a program without a manifest must give.
    HRSRC info = ::FindResourceA(module.get(), MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24));
    if (!info) return "";
    HGLOBAL data = ::LoadResource(module.get(), info);
    // Exactly SizeofResource bytes are copied, so no terminator is needed.
    return std::string(static_cast<const char*>(::LockResource(data)),
                       ::SizeofResource(module.get(), info));
}

// Returns -1 when the file's attributes cannot be read, e.g. a missing file.
long long FileSize(const std::string& file) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExA(file.c_str(), GetFileExInfoStandard, &data)) return -1;
    return (static_cast<long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

TEST(Programs, VersionResourceCarriesTheProjectVersion) {
    unsigned expected[4] = {};
    // The project version must have four dotted numbers; otherwise nothing is checked.
    ASSERT_EQ(std::sscanf(KAVREL_VERSION, "%u.%u.%u.%u", &expected[0], &expected[1], &expected[2],
                          &expected[3]),
              4);
    for (const auto& program : Programs) {
        // Both the built file and its distribution copy must carry the same resource; the trace
        // names which one failed.
        for (const std::string& file : {std::string(program.built), DistCopy(program.name)}) {
            SCOPED_TRACE(file);
            const VersionInfo info = ReadVersion(file);
            ASSERT_TRUE(info.found);
            for (int i = 0; i < 4; ++i)
                EXPECT_EQ(info.numbers[i], expected[i]) << i;
            EXPECT_EQ(info.text("FileVersion"), KAVREL_VERSION);
            EXPECT_EQ(info.text("ProductVersion"), KAVREL_VERSION);
            EXPECT_EQ(info.text("ProductName"), "Kavrel");
            EXPECT_EQ(info.text("FileDescription"), program.description);
            EXPECT_EQ(info.text("OriginalFilename"), std::string(program.name) + ".exe");
        }
    }
}

TEST(Programs, QueueProgramCarriesItsManifest) {
    for (const auto& program : Programs) {
        SCOPED_TRACE(program.name);
        const std::string manifest = Manifest(DistCopy(program.name));
        if (!program.manifest) {
            EXPECT_EQ(manifest, "");
            continue;
        }
        EXPECT_NE(manifest.find("Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""),
                  std::string::npos);
        EXPECT_NE(manifest.find("level=\"asInvoker\""), std::string::npos);
        EXPECT_NE(manifest.find("<dpiAware"), std::string::npos);
        // Windows 7, 8, 8.1 and 10/11.
        for (const char* os :
             {"35138b9a-5d96-4fbd-8e2d-a2440225f93a", "4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38",
              "1f676c76-80e1-4239-95bb-83d0f6d0da78", "8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a"}) {
            EXPECT_NE(manifest.find(os), std::string::npos) << os;
        }
        // Relies on KAVREL_VERSION being a string literal joined at compile time.
        EXPECT_NE(manifest.find("version=\"" KAVREL_VERSION "\""), std::string::npos);
    }
}

TEST(Programs, DistributionFolderHoldsStrippedCopies) {
    for (const auto& program : Programs) {
        SCOPED_TRACE(program.name);
        const long long built = FileSize(program.built);
        const long long copy = FileSize(DistCopy(program.name));
        // Also catches a missing copy, whose size reads as -1.
        ASSERT_GT(copy, 0);
        EXPECT_LE(copy, built);
    }
    // The queue program as built carries its debug information; the copy does not.
    EXPECT_LT(FileSize(DistCopy("qivorun")) * 4, FileSize(KAVREL_QIVORUN_EXE));
    // The credits file must be present and not empty; a missing one reads as -1.
    EXPECT_GT(FileSize(std::string(KAVREL_DIST_DIR) + "\\CREDITS.txt"), 0);
}

} // namespace
