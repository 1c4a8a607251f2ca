#include "TestSupport.h"
#include "base/FileProbe.h"
#include "base/Handles.h"
#include "base/SysUtils.h"
#include <gtest/gtest.h>
#include <thread>

namespace {

void TouchFile(const std::string& path) {
    UniqueFileHandle file(::CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(file) << path;
}

// The text of a name in the code page of the file functions, or "" when the code page cannot
// carry it.
std::string InCodePage(const std::wstring& name) {
    char text[MAX_PATH] = {};
    BOOL lossy = FALSE;
    const int n =
        ::WideCharToMultiByte(CP_ACP, 0, name.c_str(), -1, text, sizeof text, nullptr, &lossy);
    return n > 0 && !lossy ? text : "";
}

// Replaces every "{S}" with the scratch folder and "{SHORT}" with the short name of
// "{S}\long file name.txt".
std::string Expand(std::string text, const std::string& scratch, const std::string& shortName) {
    for (size_t p; (p = text.find("{S}")) != std::string::npos;)
        text.replace(p, 3, scratch);
    for (size_t p; (p = text.find("{SHORT}")) != std::string::npos;)
        text.replace(p, 7, shortName);
    return text;
}

class FileProbeTest : public ::testing::Test {
protected:
    void SetUp() override {
        scratch_ = MakeScratchFolder("fileprobe");
        ASSERT_TRUE(DirectoryExists(scratch_));
        ASSERT_TRUE(CreateDir(scratch_ + "\\dir"));
        ASSERT_TRUE(CreateDir(scratch_ + "\\Sub"));
        TouchFile(scratch_ + "\\Tool.exe");
        TouchFile(scratch_ + "\\long file name.txt");
        TouchFile(scratch_ + "\\Sub\\inner.dll");
        letterName_ = InCodePage(L"\u00C4rger.txt");
        otherCaseName_ = InCodePage(L"\u00E4RGER.TXT");
        if (!letterName_.empty()) TouchFile(scratch_ + "\\" + letterName_);
        char shortPath[MAX_PATH] = {};
        ::GetShortPathNameA((scratch_ + "\\long file name.txt").c_str(), shortPath, MAX_PATH);
        shortName_ = ExtractFileName(shortPath);
    }
    std::string Path(const char* text) const { return Expand(text, scratch_, shortName_); }

    std::string scratch_, shortName_, letterName_, otherCaseName_;
};

enum Expect { No, Yes, AsWindowsSays };

struct ProbeCase {
    const char* path;
    Expect expect; // AsWindowsSays: the answer differs between versions; FileExists rules
};

// The scratch folder holds the files "Tool.exe", "long file name.txt", "Sub\inner.dll" and the
// folders "dir" and "Sub"; the current folder is the scratch folder.
const ProbeCase probeCases[] = {
    {R"({S}\Tool.exe)", Yes},
    {R"({S}\tOOL.eXE)", Yes}, // other case
    {R"({S}\missing.exe)", No},
    {R"({S}\Tool)", No},
    {R"({S}\dir)", No}, // a folder is no file
    {R"({S}\DIR)", No},
    {R"({S}\Sub\inner.dll)", Yes},
    {R"({S}\SUB\INNER.DLL)", Yes},
    {R"({S}\long file name.txt)", Yes},
    {R"({S}\{SHORT})", Yes}, // the 8.3 name
    {R"({S}\nofolder\Tool.exe)", No},
    {R"({S}\nofolder\sub\Tool.exe)", No},
    {R"({S}\nofolder\Tool.exe /min /x)", No},
    {R"({S}\nofolder\..\Tool.exe)", Yes}, // out of a missing folder
    {R"({S}\nofolder/../Tool.exe)", Yes},
    {R"({S}\nofolder\sub\..\..\Sub\inner.dll)", Yes},
    {R"({S}\Tool.exe\inner.dll)", No}, // a file is no folder
    {R"({S}\Sub\..\Tool.exe)", Yes},
    {R"({S}\.\Tool.exe)", Yes},
    {R"({S}\Sub\..\missing.exe)", No},
    {R"(\\?\{S}\Tool.exe)", Yes},
    {R"(\\?\{S}\missing.exe)", No},
    {R"(\\localhost\C$\no-such-share-file.exe)", No},
    {R"(Tool.exe)", Yes}, // relative to the current folder
    {R"(Sub\inner.dll)", Yes},
    {R"(missing.exe)", No},
    {R"({S}\Tool.*)", No}, // wildcards name no file
    {R"({S}\Too?.exe)", No},
    {R"({S}\Tool.exe:stream)", No},
    // Windows rewrites these before it looks: they are not the names the folder lists.
    {R"({S}\Tool.exe.)", Yes}, // trailing dot
    {R"({S}\Tool.exe )", Yes}, // trailing blank
    {R"({S}\Sub.\inner.dll)", Yes},
    {R"({S}/Tool.exe)", Yes},
    {R"({S}\\Tool.exe)", AsWindowsSays},
    {R"({S}\nul)", AsWindowsSays}, // a device in every folder (on most versions)
    {R"({S}\Sub\)", No},
    {R"(C:\no-such-folder-fileprobe\x.exe)", No},
    {R"(Q:\no-such-drive.exe)", No},
    {"", No},
};

TEST_F(FileProbeTest, AnswersAsFileExistsForEveryPathShape) {
    char previous[MAX_PATH] = {};
    ::GetCurrentDirectoryA(MAX_PATH, previous);
    ASSERT_TRUE(::SetCurrentDirectoryA(scratch_.c_str()));
    ASSERT_FALSE(shortName_.empty());
    ASSERT_NE(shortName_, "long file name.txt");

    std::vector<std::pair<std::string, Expect>> rows;
    for (const ProbeCase& c : probeCases)
        rows.emplace_back(Path(c.path), c.expect);
    // Letters of the code page compare without case as well (not only ASCII letters).
    if (!letterName_.empty() && !otherCaseName_.empty()) {
        rows.emplace_back(scratch_ + "\\" + letterName_, Yes);
        rows.emplace_back(scratch_ + "\\" + otherCaseName_, Yes);
    }
    // First with every answer asked for and remembered, then with the folders listed before
    // (one of them missing).
    for (bool listFirst : {false, true}) {
        TFileProbeScope scope;
        if (listFirst) {
            for (const char* folder : {"", "\\Sub", "\\nofolder"})
                for (int i = 0; i < FileProbeListAfterMisses; ++i)
                    ASSERT_FALSE(ProbeFileExists(scratch_ + folder + "\\miss" + std::to_string(i)));
        }
        for (int pass = 0; pass < 2; ++pass) { // the second pass answers what the first kept
            for (const auto& [path, expect] : rows) {
                const bool exists = FileExists(path);
                if (expect != AsWindowsSays) {
                    EXPECT_EQ(exists, expect == Yes) << path;
                }
                EXPECT_EQ(ProbeFileExists(path), exists)
                    << path << " (pass " << pass << ", listed " << listFirst << ")";
            }
        }
    }
    ::SetCurrentDirectoryA(previous);
}

TEST_F(FileProbeTest, ScopeKeepsTheAnswersItGave) {
    const std::string late = scratch_ + "\\late.exe";
    const std::string gone = scratch_ + "\\Tool.exe";
    {
        TFileProbeScope scope;
        EXPECT_FALSE(ProbeFileExists(late));
        EXPECT_TRUE(ProbeFileExists(gone));
        TouchFile(late);
        ASSERT_TRUE(::DeleteFileA(gone.c_str()));
        // Until the scope ends, the files keep the answers first given: that is why scopes
        // must be short.
        EXPECT_FALSE(ProbeFileExists(late));
        EXPECT_TRUE(ProbeFileExists(gone));
        EXPECT_TRUE(FileExists(late));
        EXPECT_FALSE(FileExists(gone));
        // A file not asked for yet, in a folder not listed, is seen as it is now.
        TouchFile(scratch_ + "\\dir\\new.exe");
        EXPECT_TRUE(ProbeFileExists(scratch_ + "\\dir\\new.exe"));
    }
    EXPECT_TRUE(ProbeFileExists(late));
    EXPECT_FALSE(ProbeFileExists(gone));
    TFileProbeScope again;
    EXPECT_TRUE(ProbeFileExists(late));
    EXPECT_FALSE(ProbeFileExists(gone));
}

TEST_F(FileProbeTest, ScopeSeesAListedFolderAsListed) {
    const std::string added = scratch_ + "\\Sub\\added.exe";
    const std::string removed = scratch_ + "\\Sub\\inner.dll";
    {
        TFileProbeScope scope;
        for (int i = 0; i < FileProbeListAfterMisses; ++i)
            EXPECT_FALSE(ProbeFileExists(scratch_ + "\\Sub\\miss" + std::to_string(i)));
        // The misses had the folder listed: names never asked for come from the listing.
        TouchFile(added);
        ASSERT_TRUE(::DeleteFileA(removed.c_str()));
        EXPECT_FALSE(ProbeFileExists(added));
        EXPECT_TRUE(ProbeFileExists(removed));
        EXPECT_TRUE(FileExists(added));
        EXPECT_FALSE(FileExists(removed));
    }
    EXPECT_TRUE(ProbeFileExists(added));
    EXPECT_FALSE(ProbeFileExists(removed));
}

TEST_F(FileProbeTest, ScopeSeesAMissingFolderAsMissing) {
    const std::string folder = scratch_ + "\\later";
    const std::string file = folder + "\\app.exe";
    {
        TFileProbeScope scope;
        for (int i = 0; i < FileProbeListAfterMisses; ++i)
            EXPECT_FALSE(ProbeFileExists(folder + "\\miss" + std::to_string(i)));
        ASSERT_TRUE(CreateDir(folder));
        TouchFile(file);
        EXPECT_FALSE(ProbeFileExists(file));
        EXPECT_FALSE(ProbeFileExists(folder + "\\APP.EXE"));
        EXPECT_TRUE(FileExists(file));
        EXPECT_TRUE(ProbeFileExists(folder + "\\..\\Tool.exe")); // not in the folder
    }
    EXPECT_TRUE(ProbeFileExists(file));
}

TEST_F(FileProbeTest, NestedScopesShareTheOutermostListings) {
    const std::string late = scratch_ + "\\late.exe";
    {
        TFileProbeScope outer;
        EXPECT_FALSE(ProbeFileExists(late));
        {
            TFileProbeScope inner;
            TouchFile(late);
            EXPECT_FALSE(ProbeFileExists(late)); // the outer scope's listing
        }
        EXPECT_FALSE(ProbeFileExists(late)); // the outer scope is still alive
    }
    EXPECT_TRUE(ProbeFileExists(late));
}

TEST_F(FileProbeTest, NoCachingOutsideAScopeNorOnOtherThreads) {
    const std::string file = scratch_ + "\\Sub\\changing.exe";
    EXPECT_FALSE(ProbeFileExists(file));
    TouchFile(file);
    EXPECT_TRUE(ProbeFileExists(file));
    ASSERT_TRUE(::DeleteFileA(file.c_str()));
    EXPECT_FALSE(ProbeFileExists(file));

    TFileProbeScope scope;
    EXPECT_FALSE(ProbeFileExists(file));
    TouchFile(file);
    bool seenByOtherThread = false;
    std::thread([&] { seenByOtherThread = ProbeFileExists(file); }).join();
    EXPECT_TRUE(seenByOtherThread);
    EXPECT_FALSE(ProbeFileExists(file));
}

// The 8-bit file functions open no path of MAX_PATH characters or more: such a path is answered
// without a question to the file system, and as FileExists answers it.
TEST_F(FileProbeTest, PathsTooLongToOpenAreNotAskedFor) {
    const std::string longName = scratch_ + "\\" + std::string(MAX_PATH, 'a') + ".exe";
    const std::string justBelow =
        scratch_ + "\\" + std::string(MAX_PATH - 2 - scratch_.size(), 'b');
    ASSERT_EQ(justBelow.size(), static_cast<size_t>(MAX_PATH - 1));
    TouchFile(justBelow);
    TFileProbeScope scope;
    const TFileProbeCounts before = FileProbeCounts();
    EXPECT_FALSE(ProbeFileExists(longName, false));
    EXPECT_FALSE(ProbeFileExists(justBelow + "c", false));
    EXPECT_EQ(FileProbeCounts().SystemCalls, before.SystemCalls);
    EXPECT_FALSE(FileExists(longName));
    EXPECT_FALSE(FileExists(justBelow + "c"));
    EXPECT_TRUE(ProbeFileExists(justBelow));
    EXPECT_TRUE(FileExists(justBelow));
}

TEST_F(FileProbeTest, BeginningsOfNamesAreAnsweredFromListings) {
    // Without a listing nothing is known: any name may be there.
    EXPECT_TRUE(ProbeNamesBeginningWith(scratch_, "zzz"));
    TFileProbeScope scope;
    EXPECT_TRUE(ProbeNamesBeginningWith(scratch_, "zzz"));
    for (const char* folder : {"", "\\nofolder"})
        for (int i = 0; i < FileProbeListAfterMisses; ++i)
            ASSERT_FALSE(ProbeFileExists(scratch_ + folder + "\\miss" + std::to_string(i)));
    const struct {
        const char* beginning;
        bool expected;
    } cases[] = {
        {"T", true},         {"tool", true},
        {"TOOL.EXE", true},  {"Tool.exe.x", false},
        {"zzz ", true}, // a name ending in a blank is one Windows rewrites: not answered
        {"long file", true}, {"long file name.txt", true},
        {"zzz", false},      {"Sub", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ProbeNamesBeginningWith(scratch_, c.beginning), c.expected) << c.beginning;
    EXPECT_FALSE(ProbeNamesBeginningWith(scratch_ + "\\nofolder", "a"));
    EXPECT_TRUE(ProbeNamesBeginningWith(scratch_ + "\\Sub", "zzz")); // not listed
}

} // namespace
