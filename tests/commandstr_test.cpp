#include "TestSupport.h"
#include "base/FileProbe.h"
#include "startup/StartupLib.h"
#include <gtest/gtest.h>

namespace {

// Replaces every "{S}" with the scratch folder and "{SYS}" with the System directory, so that
// rows can name files that exist.
std::string Expand(std::string text, const std::string& scratch) {
    for (size_t p; (p = text.find("{S}")) != std::string::npos;)
        text.replace(p, 3, scratch);
    for (size_t p; (p = text.find("{SYS}")) != std::string::npos;)
        text.replace(p, 5, ExcludeTrailingBackslash(WinSystem().SystemDir()));
    return text;
}

void TouchFile(const std::string& path) {
    UniqueFileHandle file(::CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(file) << path;
}

// Sets an environment variable for one test and puts the old value back afterwards.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        DWORD n = ::GetEnvironmentVariableA(name, nullptr, 0);
        had_ = n > 0;
        if (had_) old_ = GetEnvVar(name);
        ::SetEnvironmentVariableA(name, value.c_str());
        InitStartupPaths();
    }
    ~ScopedEnv() {
        ::SetEnvironmentVariableA(name_, had_ ? old_.c_str() : nullptr);
        InitStartupPaths();
    }

private:
    const char* name_;
    bool had_ = false;
    std::string old_;
};

constexpr uint8_t Q = cfQuoted, PF = cfProgramFilesVar, ND = cfNoDirectory;

struct SplitCase {
    const char* command;
    const char* program;
    const char* params;
    uint8_t flags;
    const char* getCommand; // nullptr: the command as given, trimmed
    const char* resolved;   // nullptr: the program
    bool executable;        // started through CreateProcess, not the shell
};

// Files that exist are "rundll32.exe", "cmd.exe" and "wscript.exe" in the System directory and
// those made in the scratch folder: "{S}\My App\tool.exe", "{S}\data\in.txt" and
// "{S}\data\my.tool v2.exe". The variable KAVREL_APP is "{S}\My App" (with its blank) and
// KAVREL_UNSET is not set; the search path is the System directory alone.
const SplitCase splitCases[] = {
    // quoted path with blanks
    {R"("C:\Program Files\Acme Sync\sync.exe" /tray)", R"(C:\Program Files\Acme Sync\sync.exe)",
     "/tray", Q, nullptr, nullptr, true},
    {R"("C:\Program Files\Acme\acme.exe")", R"(C:\Program Files\Acme\acme.exe)", "", Q, nullptr,
     nullptr, true},
    {R"("C:\a b\x.exe" "C:\my docs\f.txt" -q)", R"(C:\a b\x.exe)", R"("C:\my docs\f.txt" -q)", Q,
     nullptr, nullptr, true},
    // a quote that is never closed still counts as quoted; the command stays as written
    {R"("C:\a b\x.exe -s)", R"(C:\a b\x.exe)", "-s", Q, nullptr, nullptr, true},
    // a quoted program with a dot before a blank is taken whole, whether or not the file is
    // there at the moment: the quotes say where it ends
    {R"("{S}\data\my.tool v2.exe" -x)", R"({S}\data\my.tool v2.exe)", "-x", Q, nullptr, nullptr,
     true},
    {R"("C:\Missing\my.tool v2.exe" -x)", R"(C:\Missing\my.tool v2.exe)", "-x", Q, nullptr,
     nullptr, true},
    {R"("C:\v1.2 beta\app.exe" -x)", R"(C:\v1.2 beta\app.exe)", "-x", Q, nullptr, nullptr, true},
    // unquoted path with blanks in its folders: cut after the extension
    {R"(C:\Program Files\Acme\acme.exe /min)", R"(C:\Program Files\Acme\acme.exe)", "/min", 0,
     nullptr, nullptr, true},
    {R"(C:\My Tools\run me.exe -a   -b)", R"(C:\My Tools\run me.exe)", "-a   -b", 0, nullptr,
     nullptr, true},
    // trailing blank and control characters are trimmed away
    {"C:\\x\\y.exe -a  \t\r\n", R"(C:\x\y.exe)", "-a", 0, R"(C:\x\y.exe -a)", nullptr, true},
    {R"("C:\a b\x.exe" )", R"(C:\a b\x.exe)", "", Q, R"("C:\a b\x.exe")", nullptr, true},
    // the parameters stay the command's own text
    {R"(C:\Apps\tool.exe --cfg="a b")", R"(C:\Apps\tool.exe)", R"(--cfg="a b")", 0, nullptr,
     nullptr, true},
    {R"("C:\Apps\tool.exe" --cfg="a b"  -v)", R"(C:\Apps\tool.exe)", R"(--cfg="a b"  -v)", Q,
     nullptr, nullptr, true},
    // a bare name without a dot ends at its first blank
    {R"(prog --cfg="a b")", "prog", R"(--cfg="a b")", 0, nullptr, nullptr, false},
    {R"(prog --cfg= "a b")", "prog", R"(--cfg= "a b")", 0, nullptr, nullptr, false},
    // a tab separates the program as a blank does
    {"{S}\\My App\\tool.exe\t-x", R"({S}\My App\tool.exe)", "-x", 0, nullptr, nullptr, true},
    {"C:\\Missing\\tool.exe\t-x", R"(C:\Missing\tool.exe)", "-x", 0, nullptr, nullptr, true},
    // ".exe" is added only to a name without an extension
    {R"({S}\data\my.tool v2.exe -in {S}\data\in.txt)", R"({S}\data\my.tool v2.exe)",
     R"(-in {S}\data\in.txt)", 0, nullptr, nullptr, true},
    {R"(cmd /c echo x)", "cmd.exe", "/c echo x", ND, nullptr, R"({SYS}\cmd.exe)", true},
    {R"("C:\a b\x.exe"-q)", R"(C:\a b\x.exe)", "-q", Q, nullptr, nullptr, true},
    // the blank-delimited prefix that names a file, with the ".exe" that made it match
    {R"({S}\My App\tool -in="{S}\data\in.txt")", R"({S}\My App\tool.exe)",
     R"(-in="{S}\data\in.txt")", 0, nullptr, nullptr, true},
    // %ProgramFiles%
    {R"(%ProgramFiles%\Acme\acme.exe -x)", R"(%ProgramFiles%\Acme\acme.exe)", "-x", PF, nullptr,
     R"(C:\Program Files (x86)\Acme\acme.exe)", true},
    {R"("%programfiles%\Acme\acme.exe")", R"(%programfiles%\Acme\acme.exe)", "", Q | PF, nullptr,
     R"(C:\Program Files (x86)\Acme\acme.exe)", true},
    // other environment references: the prefixes are probed expanded, the program stays as
    // written and is expanded when it starts
    {R"(%SystemRoot%\system32\cmd.exe /c %TEMP%\x.bat)", R"(%SystemRoot%\system32\cmd.exe)",
     R"(/c %TEMP%\x.bat)", 0, nullptr, nullptr, true},
    {R"(%windir%\system32\rundll32.exe %windir%\system32\shell32.dll,Control_RunDLL)",
     R"(%windir%\system32\rundll32.exe)", R"(%windir%\system32\shell32.dll,Control_RunDLL)", 0,
     nullptr, nullptr, true},
    {R"(%KAVREL_APP%\tool -in {S}\data\in.txt)", R"(%KAVREL_APP%\tool.exe)",
     R"(-in {S}\data\in.txt)", 0, nullptr, nullptr, true},
    {R"(%KAVREL_UNSET%\My App\tool -in {S}\data\in.txt)",
     R"(%KAVREL_UNSET%\My App\tool -in {S}\data\in.txt)", "", 0, nullptr, nullptr, false},
    // bare names
    {"ctfmon.exe /n", "ctfmon.exe", "/n", ND, nullptr, nullptr, true},
    {"notepad.exe", "notepad.exe", "", ND, nullptr, R"({SYS}\notepad.exe)", true},
    // rundll32 with a path argument: Windows' own reading of an unquoted line
    {R"(C:\windows\system32\rundll32.exe C:\windows\system32\shell32.dll,Control_RunDLL)",
     R"(C:\windows\system32\rundll32.exe)", R"(C:\windows\system32\shell32.dll,Control_RunDLL)", 0,
     nullptr, nullptr, true},
    {R"(rundll32.exe C:\windows\system32\shell32.dll,Control_RunDLL desk.cpl)", "rundll32.exe",
     R"(C:\windows\system32\shell32.dll,Control_RunDLL desk.cpl)", ND, nullptr,
     R"({SYS}\rundll32.exe)", true},
    {R"(rundll32 C:\windows\system32\shell32.dll,Entry)", "rundll32.exe",
     R"(C:\windows\system32\shell32.dll,Entry)", ND, nullptr, R"({SYS}\rundll32.exe)", true},
    {R"(wscript.exe "{S}\data\in.txt")", "wscript.exe", R"("{S}\data\in.txt")", ND, nullptr,
     R"({SYS}\wscript.exe)", true},
    {R"(wscript.exe {S}\data\in.txt)", "wscript.exe", R"({S}\data\in.txt)", ND, nullptr,
     R"({SYS}\wscript.exe)", true},
    {R"({S}\My App\tool.exe -in {S}\data\in.txt)", R"({S}\My App\tool.exe)",
     R"(-in {S}\data\in.txt)", 0, nullptr, nullptr, true},
    // no existing prefix: the rules' result stands, the whole line as the program
    {R"(C:\Missing Dir\app.exe -s C:\data\x.txt)", R"(C:\Missing Dir\app.exe -s C:\data\x.txt)", "",
     0, nullptr, nullptr, false},
    // no "." after the last backslash and no file found: no flags, the text after a blank
    // stays in the program, unless the program is a bare name
    {R"(C:\Missing\runner -fast now)", R"(C:\Missing\runner -fast now)", "", 0, nullptr, nullptr,
     false},
    {R"(C:\My.Folder\app -x)", R"(C:\My.Folder\app -x)", "", 0, nullptr, nullptr, false},
    {"myprog -x", "myprog", "-x", 0, nullptr, nullptr, false},
    // one character, empty
    {"x", "x", "", 0, nullptr, nullptr, false},
    {"   ", "", "", 0, "", nullptr, false},
};

class CommandStrTest : public ::testing::Test {
protected:
    void SetUp() override {
        scratch_ = MakeScratchFolder("commandstr");
        ASSERT_TRUE(CreateDir(scratch_ + "\\My App"));
        ASSERT_TRUE(CreateDir(scratch_ + "\\data"));
        TouchFile(scratch_ + "\\My App\\tool.exe");
        TouchFile(scratch_ + "\\data\\in.txt");
        TouchFile(scratch_ + "\\data\\my.tool v2.exe");
    }
    std::string scratch_;
};

} // namespace

TEST_F(CommandStrTest, SplitsCommandLines) {
    ScopedEnv path("PATH", ExcludeTrailingBackslash(WinSystem().SystemDir()));
    ScopedEnv app("KAVREL_APP", scratch_ + "\\My App");
    ScopedEnv unset("KAVREL_UNSET", "");
    ::SetEnvironmentVariableA("KAVREL_UNSET", nullptr);
    for (const SplitCase& c : splitCases) {
        const std::string command = Expand(c.command, scratch_);
        SCOPED_TRACE(command);
        TCommandStr cmd(command);
        EXPECT_EQ(cmd.Command(), Trim(command));
        EXPECT_EQ(cmd.Program(), Expand(c.program, scratch_));
        EXPECT_EQ(cmd.Params(), Expand(c.params, scratch_));
        EXPECT_EQ(cmd.Flags(), c.flags);
        EXPECT_EQ(cmd.GetCommand(), c.getCommand ? Expand(c.getCommand, scratch_) : Trim(command));
        EXPECT_TRUE(
            SameText(cmd.ResolvedProgram(), Expand(c.resolved ? c.resolved : c.program, scratch_)))
            << cmd.ResolvedProgram();
        TStartupItem item;
        item.SetCommand(command);
        EXPECT_EQ(item.IsExecutable(), c.executable);
    }
}

TEST_F(CommandStrTest, SetCommandSplitsAgainOnlyForNewText) {
    TCommandStr cmd("\"C:\\a b\\x.exe\" -s");
    cmd.SetProgram("C:\\other.exe");
    cmd.SetCommand("\"C:\\a b\\x.exe\" -s"); // the stored text: nothing happens
    EXPECT_EQ(cmd.Program(), "C:\\other.exe");
    cmd.SetCommand("y.exe -t");
    EXPECT_EQ(cmd.Program(), "y.exe");
    EXPECT_EQ(cmd.Params(), "-t");
    EXPECT_EQ(cmd.Flags(), cfNoDirectory); // cfQuoted was cleared
}

TEST(CommandStrJoined, TheSpacingOfTheSplitCommandHoldsOnlyForItsOwnParts) {
    // Parameters written against a quoted program: new ones must not be glued to the program,
    // or the line would name another program.
    TCommandStr cmd(R"(C:\Tools\x.exe"--cfg")");
    EXPECT_EQ(cmd.GetCommand(), R"(C:\Tools\x.exe"--cfg")");
    cmd.SetParams("-v");
    EXPECT_EQ(cmd.GetCommand(), R"(C:\Tools\x.exe -v)");
    EXPECT_EQ(TCommandStr(cmd.GetCommand()).Program(), R"(C:\Tools\x.exe)");

    TCommandStr same(R"("C:\Tools\x.exe"--cfg="a b")");
    same.SetParams(R"(--cfg="a b")"); // the same parameters: the line stays as it was
    EXPECT_FALSE(same.Edited());
    EXPECT_EQ(same.GetCommand(), R"("C:\Tools\x.exe"--cfg="a b")");
    same.SetParams(R"(--cfg="c d")");
    EXPECT_EQ(same.GetCommand(), R"("C:\Tools\x.exe" --cfg="c d")");

    TCommandStr chosen(R"("C:\Tools\x.exe"--cfg="a b")");
    chosen.SetProgram(R"(C:\x\prog.exe)");
    EXPECT_EQ(chosen.GetCommand(), R"("C:\x\prog.exe" --cfg="a b")");
}

// The command read is the command written back, whatever the split made of it and whether or
// not its program is there; only an edit of the program or the parameters builds it anew.
TEST(CommandStrKept, TheCommandAsReadIsWrittenBackUntilEdited) {
    const char* commands[] = {
        R"("C:\Missing Apps\my.tool v2.exe" -x)",
        "C:\\Missing\\tool.exe\t-x",
        R"(rundll32 C:\windows\system32\shell32.dll,Entry)",
        R"("C:\a b\x.exe"-q)",
        R"(" " /x)",
        R"(prog --cfg="a b")",
    };
    for (const char* command : commands) {
        SCOPED_TRACE(command);
        TCommandStr cmd(command);
        EXPECT_EQ(cmd.GetCommand(), command);
        EXPECT_FALSE(cmd.Edited());
        // Choosing the program and the parameters it already has is no edit.
        cmd.SetProgram(cmd.Program());
        cmd.SetParams(cmd.Params());
        EXPECT_EQ(cmd.GetCommand(), command);
        cmd.SetParams(cmd.Params() + " -new");
        EXPECT_TRUE(cmd.Edited());
        EXPECT_NE(cmd.GetCommand(), command);
    }
}

TEST(CommandStrPaths, CombinePath) {
    EXPECT_EQ(CombinePath("C:\\dir", "x.exe"), "C:\\dir\\x.exe");
    EXPECT_EQ(CombinePath("C:\\dir\\", "D:\\other\\x.exe"), "C:\\dir\\x.exe");
    EXPECT_EQ(CombinePath("", "x.exe"), "x.exe");
    EXPECT_EQ(CombinePath("C:\\dir", "D:x.exe"), "C:\\dir\\x.exe");
}

TEST(CommandStrPaths, GetEnvVarReadsLongValuesWhole) {
    const std::string longValue(5000, 'p');
    ScopedEnv env("KAVREL_LONG", longValue);
    EXPECT_EQ(GetEnvVar("KAVREL_LONG"), longValue);
    EXPECT_EQ(GetEnvVar("KAVREL_NOT_SET_AT_ALL"), "");
}

TEST(CommandStrPaths, LoadSearchPathSplitsAtSemicolons) {
    struct {
        const char* path;
        TStringList expected;
    } cases[] = {
        {"C:\\a;C:\\b", {"C:\\a", "C:\\b"}},
        {"C:\\a;;C:\\b;", {"C:\\a", "", "C:\\b"}},
        {"C:\\only", {"C:\\only"}},
    };
    for (const auto& c : cases) {
        ScopedEnv env("PATH", c.path);
        TStringList list{"stale"};
        LoadSearchPath(list);
        EXPECT_EQ(list, c.expected) << c.path;
        EXPECT_EQ(StartupPaths().SearchPath, c.expected) << c.path;
    }
}

TEST(CommandStrPaths, ProgramFilesFoldersOf64BitWindows) {
    // Wine's prefix is 64-bit: both builds must see both folders, with a final backslash.
    ASSERT_TRUE(IsWindows64());
    EXPECT_TRUE(SameText(StartupPaths().ProgramFilesDir, "C:\\Program Files\\"))
        << StartupPaths().ProgramFilesDir;
    EXPECT_TRUE(SameText(StartupPaths().ProgramFilesX86Dir, "C:\\Program Files (x86)\\"))
        << StartupPaths().ProgramFilesX86Dir;
    EXPECT_FALSE(StartupPaths().ComSpec.empty());
}

TEST(CommandStrResolve, ProgramFilesVariable) {
    const std::string pf64 = StartupPaths().ProgramFilesDir + "KavrelTest";
    const std::string pf32 = StartupPaths().ProgramFilesX86Dir + "KavrelTest";
    ASSERT_TRUE(CreateDir(pf64));
    ASSERT_TRUE(CreateDir(pf32));
    TouchFile(pf64 + "\\both.exe");
    TouchFile(pf32 + "\\both.exe");
    TouchFile(pf32 + "\\only32.exe");
    struct {
        const char* program;
        std::string expected;
    } cases[] = {
        {"%ProgramFiles%\\KavrelTest\\both.exe", pf64 + "\\both.exe"},
        {"%PROGRAMFILES%\\KavrelTest\\only32.exe", pf32 + "\\only32.exe"},
        {"%ProgramFiles(x86)%\\KavrelTest\\both.exe", pf32 + "\\both.exe"},
        // missing everywhere: the 32-bit folder is the last one tried
        {"%ProgramFiles%\\KavrelTest\\none.exe", pf32 + "\\none.exe"},
    };
    for (const auto& c : cases) {
        TCommandStr cmd(c.program);
        EXPECT_EQ(cmd.ResolvedProgram(), c.expected) << c.program;
    }
    for (const char* f : {"\\both.exe", "\\only32.exe"})
        ::DeleteFileA((pf32 + f).c_str());
    ::DeleteFileA((pf64 + "\\both.exe").c_str());
    ::RemoveDirectoryA(pf64.c_str());
    ::RemoveDirectoryA(pf32.c_str());
}

// The order in which CreateProcess looks for a bare name: a copy of a system program in a
// folder of the search path is not the one Windows starts.
TEST(CommandStrResolve, BareNamesSystemThenWindowsThenSearchPath) {
    const std::string a = MakeScratchFolder("resolve-a");
    const std::string b = MakeScratchFolder("resolve-b");
    TouchFile(a + "\\kvtool.exe");
    TouchFile(b + "\\kvtool.exe");
    TouchFile(b + "\\notepad.exe");
    TouchFile(b + "\\regedit.exe");
    const std::string windows = WinSystem().WindowsDir();
    const std::string system = WinSystem().SystemDir();
    {
        ScopedEnv env("PATH", "C:\\nowhere;;" + b + ";" + a);
        EXPECT_EQ(TCommandStr("kvtool.exe -x").ResolvedProgram(), b + "\\kvtool.exe");
        EXPECT_EQ(TCommandStr("kvtool -x").ResolvedProgram(), b + "\\kvtool.exe");
        EXPECT_EQ(TCommandStr("notepad.exe").ResolvedProgram(), CombinePath(system, "notepad.exe"));
        EXPECT_EQ(TCommandStr("regedit.exe").ResolvedProgram(), CombinePath(windows, "regedit.exe"));
    }
    {
        ScopedEnv env("PATH", "C:\\nowhere");
        // regedit.exe lies in the Windows directory only, rundll32.exe in the System one;
        // notepad.exe lies in both and the System directory comes first.
        struct {
            const char* program;
            std::string expected;
        } cases[] = {
            {"regedit.exe", CombinePath(windows, "regedit.exe")},
            {"rundll32.exe", CombinePath(system, "rundll32.exe")},
            {"notepad.exe", CombinePath(system, "notepad.exe")},
            {"kvmissing.exe", "kvmissing.exe"},
        };
        for (const auto& c : cases)
            EXPECT_EQ(TCommandStr(c.program).ResolvedProgram(), c.expected) << c.program;
    }
    // a program with a directory part is taken as it stands
    EXPECT_EQ(TCommandStr("C:\\nowhere\\x.exe").ResolvedProgram(), "C:\\nowhere\\x.exe");
}

TEST(CommandStrSetProgram, BareNameProgramsDropTheWindowsOrSystemDirectory) {
    const std::string windows = WinSystem().WindowsDir();
    const std::string system = WinSystem().SystemDir();
    struct {
        std::string value;
        std::string expected;
    } cases[] = {
        {CombinePath(system, "calc.exe"), "calc.exe"},
        {CombinePath(windows, "regedit.exe"), "regedit.exe"},
        {UpperCase(CombinePath(system, "calc.exe")), "CALC.EXE"},
        {"D:\\tools\\x.exe", "D:\\tools\\x.exe"},
        // left with a directory part the name would no longer resolve: kept whole
        {system + "\\drivers\\x.exe", system + "\\drivers\\x.exe"},
        // a sibling folder whose name begins with the Windows directory's
        {windows + "apps\\x.exe", windows + "apps\\x.exe"},
    };
    for (const auto& c : cases) {
        TCommandStr cmd("ctfmon.exe /n");
        cmd.SetProgram(c.value);
        EXPECT_EQ(cmd.Program(), c.expected) << c.value;
        EXPECT_EQ(cmd.Params(), "/n");
        EXPECT_EQ(cmd.Flags(), cfNoDirectory);
    }
    // without cfNoDirectory the full path stays
    TCommandStr cmd("C:\\x\\y.exe /n");
    cmd.SetProgram(CombinePath(system, "calc.exe"));
    EXPECT_EQ(cmd.Program(), CombinePath(system, "calc.exe"));
}

// The folder the shell that starts the entries expands "%ProgramFiles%" to: on 64-bit Windows
// the 64-bit one, also for the 32-bit build, whose own Program Files folder is the other one.
TEST(CommandStrSetProgram, ProgramFilesFolderBecomesTheVariable) {
    const std::string pf = ExcludeTrailingBackslash(StartupPaths().ProgramFilesDir);
    ASSERT_TRUE(SameText(pf, IsWindows64() ? GetEnvVar("ProgramW6432") : GetEnvVar("ProgramFiles")))
        << pf;
    struct {
        std::string value;
        std::string expected;
    } cases[] = {
        {pf + "\\Other\\b.exe", "%ProgramFiles%\\Other\\b.exe"},
        {LowerCase(pf) + "\\b.exe", "%ProgramFiles%\\b.exe"},
        // "C:\Program Files (x86)" is not inside "C:\Program Files"
        {pf + " (x86)\\c.exe", pf + " (x86)\\c.exe"},
        {"D:\\elsewhere\\d.exe", "D:\\elsewhere\\d.exe"},
    };
    for (const auto& c : cases) {
        TCommandStr cmd("\"%ProgramFiles%\\Acme\\acme.exe\" -x");
        cmd.SetProgram(c.value);
        EXPECT_EQ(cmd.Program(), c.expected) << c.value;
        EXPECT_EQ(cmd.Params(), "-x");
        EXPECT_EQ(cmd.Flags(), cfQuoted | cfProgramFilesVar);
    }
    // without the flag the folder stays
    TCommandStr plain("C:\\x\\y.exe");
    plain.SetProgram(pf + "\\b.exe");
    EXPECT_EQ(plain.Program(), pf + "\\b.exe");
}

namespace {

std::string Repeat(const std::string& piece, size_t count) {
    std::string text;
    text.reserve(piece.size() * count);
    for (size_t i = 0; i < count; ++i)
        text += piece;
    return text;
}

// A line of about the given length: head, then piece repeated, then tail.
std::string Shaped(const std::string& head, const std::string& piece, const std::string& tail,
                   size_t length) {
    return head + Repeat(piece, (length - std::min(length, head.size())) / piece.size()) + tail;
}

// What splitting one command cost inside a scope that already knows a missing folder.
TFileProbeCounts SplitCost(const std::string& command) {
    TFileProbeScope scope;
    for (int i = 0; i < FileProbeListAfterMisses; ++i)
        ProbeFileExists("C:\\kavrel-no-such-folder\\miss" + std::to_string(i) + ".exe");
    const TFileProbeCounts before = FileProbeCounts();
    TCommandStr cmd(command);
    const TFileProbeCounts after = FileProbeCounts();
    EXPECT_FALSE(cmd.Program().empty());
    return {after.Probes - before.Probes, after.SystemCalls - before.SystemCalls,
            after.KeptPaths - before.KeptPaths, after.KeptBytes - before.KeptBytes};
}

} // namespace

// Crafted lines that once took minutes and gigabytes to split: the questions put to the file
// system and what the probe cache keeps must grow at most in step with the line's length.
TEST_F(CommandStrTest, SplittingCostsLinearInTheLengthWhateverTheShape) {
    ScopedEnv app("KAVREL_APP", scratch_ + "\\My App");
    const struct {
        const char* shape;
        std::string head, piece, tail;
    } shapes[] = {
        {"a blank before every backslash, missing folder", "C:\\nofolder", " \\a", ""},
        {"a blank before every backslash, existing folder", scratch_, " \\a", ""},
        {"blank-separated words in a missing folder", "C:\\nofolder\\", " a", ""},
        {"blank-separated words in an existing folder", scratch_ + "\\", " a", ""},
        {"a \"..\" that leads out of the missing folder", scratch_ + "\\nofolder\\..\\", " a", ""},
        {"bare words before the first backslash", "", "a ", "\\x"},
        {"references that are set", "%TEMP%\\", " %TEMP%", "\\x"},
        {"references with blanks in their values", "", "%KAVREL_APP% \\", ""},
        {"references that are not set", "%KAVREL_UNSET%\\", " %KAVREL_UNSET%", "\\x"},
        {"a leading %ProgramFiles%", "%ProgramFiles%\\", " a", ""},
        {"separators only", "C:", "\\ ", ""},
    };
    const size_t lengths[] = {2048, 8192, 32768};
    for (const auto& shape : shapes) {
        SCOPED_TRACE(shape.shape);
        TFileProbeCounts previous{};
        size_t previousLength = 0;
        for (size_t length : lengths) {
            const std::string command = Shaped(shape.head, shape.piece, shape.tail, length);
            const TFileProbeCounts cost = SplitCost(command);
            SCOPED_TRACE(testing::Message()
                         << "length " << command.size() << ": " << cost.Probes << " probes, "
                         << cost.SystemCalls << " calls, " << cost.KeptPaths << " paths, "
                         << cost.KeptBytes << " bytes kept");
            // At most the command itself (with ".exe" added) and folders of bounded length.
            EXPECT_LE(cost.KeptBytes, 2 * command.size() + 65536);
            EXPECT_LE(cost.KeptPaths, 300u);
            EXPECT_LE(cost.SystemCalls, 600u);
            // A bare name is looked for in every folder of the search path, but only while a
            // name there still begins like it.
            EXPECT_LE(cost.Probes, 600u);
            if (previousLength) {
                const uint64_t factor = command.size() / previousLength + 1;
                EXPECT_LE(cost.KeptBytes, factor * previous.KeptBytes + 64);
                EXPECT_LE(cost.SystemCalls, factor * previous.SystemCalls + 64);
                EXPECT_LE(cost.Probes, factor * previous.Probes + 64);
            }
            previous = cost;
            previousLength = command.size();
        }
    }
}

TEST_F(CommandStrTest, FolderAnswersAreKeptPerFolder) {
    const std::string command = Shaped("C:\\nofolder\\", " a", "", 4096);
    TFileProbeScope scope;
    TCommandStr first(command);
    const TFileProbeCounts before = FileProbeCounts();
    TCommandStr again(command + " b");
    TCommandStr other(Shaped("C:\\nofolder\\", " b", "", 4096));
    const TFileProbeCounts after = FileProbeCounts();
    // Only the two new lines themselves are asked for (with ".exe" added); their folder is
    // known to be missing.
    EXPECT_LE(after.SystemCalls - before.SystemCalls, 4u);
    EXPECT_EQ(again.Program(), command + " b");
}

// A command built from a program and parameters (a shortcut's target, a program chosen in the
// editor) is read back as the same program, also where a shorter prefix names a program.
TEST_F(CommandStrTest, ABuiltCommandNamesItsProgramWhole) {
    ASSERT_TRUE(CreateDir(scratch_ + "\\Prog Files"));
    TouchFile(scratch_ + "\\Prog.exe");
    TouchFile(scratch_ + "\\Prog Files\\app.exe");
    const std::string program = scratch_ + "\\Prog Files\\app.exe";
    TCommandStr built;
    built.SetProgram(program);
    built.SetParams("-x");
    EXPECT_EQ(built.GetCommand(), Quoted(program) + " -x");
    TCommandStr read(built.GetCommand());
    EXPECT_EQ(read.Program(), program);
    EXPECT_EQ(read.Params(), "-x");
    // Written unquoted, the line starts what Windows starts from it: the shorter prefix.
    TCommandStr unquoted(program + " -x");
    EXPECT_EQ(unquoted.Program(), scratch_ + "\\Prog.exe");
    EXPECT_EQ(unquoted.Params(), "Files\\app.exe -x");
    EXPECT_EQ(unquoted.GetCommand(), program + " -x");
}
