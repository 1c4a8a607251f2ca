// A queued entry must start what Windows would have started from the same value. Each row is a
// command line and the files that exist; the line is started once through an item's Execute
// and once as Windows starts a Run value: CreateProcess with no application name, and the
// shell when that finds no program to run. The programs started are copies of the reporting
// helpers; both starts must reach the same program with the same argument text, or both none.
// On 64-bit Windows the reference is the 64-bit shell: from the 32-bit build it looks at the
// folders and environment values as a 64-bit program sees them.
#include "TestSupport.h"
#include "base/Handles.h"
#include "base/SysUtils.h"
#include "gui/Form_Item.h"
#include "startup/StartupLib.h"
#include <gtest/gtest.h>
#include <fstream>
#include <map>
#include <shellapi.h>
#include <string>
#include <vector>
#include <windows.h>

namespace {

using Report = std::map<std::string, std::string>;

// The calling thread sees System32 as a 64-bit program does, for as long as it lives.
class NativeFolders {
public:
    NativeFolders() {
#if !defined(_WIN64)
        if (IsWow64()) active_ = ::Wow64DisableWow64FsRedirection(&previous_) != FALSE;
#endif
    }
    ~NativeFolders() {
#if !defined(_WIN64)
        if (active_) ::Wow64RevertWow64FsRedirection(previous_);
#endif
    }
    NativeFolders(const NativeFolders&) = delete;
    NativeFolders& operator=(const NativeFolders&) = delete;

private:
    void* previous_ = nullptr;
    bool active_ = false;
};

std::string Env(const char* name) {
    char buffer[4096];
    DWORD n = ::GetEnvironmentVariableA(name, buffer, sizeof buffer);
    return n > 0 && n < sizeof buffer ? std::string(buffer, n) : std::string();
}

// The values a 64-bit program sees for the variables WOW64 gives other values.
std::string NativeEnv(const char* name, const char* nativeName) {
    const std::string native = Env(nativeName);
    return native.empty() ? Env(name) : native;
}

// The environment references expanded as the 64-bit shell expands them.
std::string ExpandAsShell(const std::string& text) {
    struct Override {
        const char* name;
        std::string native, own;
    } overrides[] = {
        {"ProgramFiles", NativeEnv("ProgramFiles", "ProgramW6432"), Env("ProgramFiles")},
        {"CommonProgramFiles", NativeEnv("CommonProgramFiles", "CommonProgramW6432"),
         Env("CommonProgramFiles")},
    };
    for (const Override& o : overrides)
        ::SetEnvironmentVariableA(o.name, o.native.c_str());
    char buffer[8192];
    DWORD n = ::ExpandEnvironmentStringsA(text.c_str(), buffer, sizeof buffer);
    for (const Override& o : overrides)
        ::SetEnvironmentVariableA(o.name, o.own.c_str());
    return n > 0 && n <= sizeof buffer ? std::string(buffer, n - 1) : text;
}

bool WaitForFile(const std::string& path) {
    for (int i = 0; i < 600; ++i) {
        if (FileExists(path)) return true;
        ::Sleep(100);
    }
    return false;
}

Report ReadReport(const std::string& path) {
    Report report;
    std::ifstream in(path, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        std::string::size_type eq = line.find('=');
        if (eq != std::string::npos) report[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return report;
}

// What follows the program's own word in a command line: the arguments as a program reads
// them from its command line.
std::string ArgumentText(const std::string& commandLine) {
    size_t i = commandLine.find_first_not_of(" \t");
    if (i == std::string::npos) return {};
    if (commandLine[i] == '"') {
        size_t close = commandLine.find('"', i + 1);
        i = close == std::string::npos ? commandLine.size() : close + 1;
    } else {
        i = commandLine.find_first_of(" \t", i);
        if (i == std::string::npos) i = commandLine.size();
    }
    return Trim(commandLine.substr(i));
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// The shell's reading of a line CreateProcess found no program in: the quoted name, else the
// shortest prefix ending at a blank that names a file, else the first word.
void SplitForShell(const std::string& line, std::string& file, std::string& params) {
    if (!line.empty() && line.front() == '"') {
        size_t close = line.find('"', 1);
        file = line.substr(1, close == std::string::npos ? std::string::npos : close - 1);
        params = close == std::string::npos ? "" : Trim(line.substr(close + 1));
        return;
    }
    size_t first = std::string::npos;
    for (size_t i = 1; i <= line.size(); ++i) {
        if (i < line.size() && !IsBlank(line[i])) continue;
        if (first == std::string::npos) first = i;
        if (FileExists(line.substr(0, i))) {
            file = line.substr(0, i);
            params = Trim(line.substr(i));
            return;
        }
    }
    file = line.substr(0, first);
    params = first < line.size() ? Trim(line.substr(first)) : "";
}

// Starts the line as Windows starts a Run value; 0 when a program was started and has ended.
DWORD StartAsWindows(const std::string& line, const std::string& folder) {
    const std::string expanded = ExpandAsShell(line);
    NativeFolders native;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    std::string commandLine = expanded;
    if (::CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                         folder.c_str(), &startup, &info)) {
        UniqueHandle process(info.hProcess), thread(info.hThread);
        ::WaitForSingleObject(process.get(), 60000);
        return 0;
    }
    const DWORD error = ::GetLastError();
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND &&
        error != ERROR_BAD_EXE_FORMAT && error != ERROR_INVALID_NAME)
        return error;
    std::string file, params;
    SplitForShell(expanded, file, params);
    SHELLEXECUTEINFOA shell{};
    shell.cbSize = sizeof shell;
    shell.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    shell.lpVerb = "open";
    shell.lpFile = file.c_str();
    shell.lpParameters = params.empty() ? nullptr : params.c_str();
    shell.lpDirectory = folder.c_str();
    shell.nShow = SW_SHOWNORMAL;
    if (!::ShellExecuteExA(&shell)) return ::GetLastError() ? ::GetLastError() : ERROR_GEN_FAILURE;
    UniqueHandle process(shell.hProcess);
    if (process) ::WaitForSingleObject(process.get(), 60000);
    return 0;
}

// Kinds of the files a row makes: copies of the console or the window helper, a text
// document, a batch file that runs the console helper with its own arguments.
enum FileKind { Console, Gui, Document, Batch };

struct Row {
    const char* command;
    bool starts; // Windows starts a program from it (and so must Kavrel)
};

void SetKey(HKEY root, const std::string& key, const std::string& value, REGSAM view = 0) {
    HKEY handle = nullptr;
    ASSERT_EQ(::RegCreateKeyExA(root, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE | view, nullptr,
                                &handle, nullptr),
              ERROR_SUCCESS)
        << key;
    UniqueRegKey owner(handle);
    ASSERT_EQ(::RegSetValueExA(handle, "", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                               static_cast<DWORD>(value.size() + 1)),
              ERROR_SUCCESS);
}

const char AppPathsKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\kvapponly.exe";

class StartSameTest : public ::testing::Test {
protected:
    void SetUp() override {
        scratch_ = MakeScratchFolder("startsame");
        report_ = scratch_ + "\\report.txt";
        ::SetEnvironmentVariableA("KAVREL_EXEC_REPORT", report_.c_str());
        oldPath_ = Env("PATH");
        ::SetEnvironmentVariableA(
            "PATH", (scratch_ + "\\first;" + scratch_ + "\\bin;" + oldPath_).c_str());
        ::SetEnvironmentVariableA("KAVREL_APP", (scratch_ + "\\My App").c_str());
        InitStartupPaths();
        // Started from a folder that holds none of the programs.
        ASSERT_TRUE(CreateDir(scratch_ + "\\cwd"));

        const std::string console = Quoted(TestProgramFolder() + "execreport.exe");
        SetKey(HKEY_CLASSES_ROOT, "KavrelStartDoc\\shell\\open\\command", console + " \"%1\" %*");
        for (const char* ext : {".c", ".d", ".kvdoc", ".cpl"}) {
            SaveClass(ext);
            SetKey(HKEY_CLASSES_ROOT, ext, "KavrelStartDoc");
        }
        for (REGSAM view : {KEY_WOW64_64KEY, KEY_WOW64_32KEY})
            SetKey(HKEY_LOCAL_MACHINE, AppPathsKey, scratch_ + "\\hidden\\realapp.exe", view);
    }
    void TearDown() override {
        for (const auto& [ext, value] : savedClasses_) {
            if (value.empty())
                DeleteRegistryTree(HKEY_CLASSES_ROOT, ext);
            else
                SetKey(HKEY_CLASSES_ROOT, ext, value);
        }
        DeleteRegistryTree(HKEY_CLASSES_ROOT, "KavrelStartDoc");
        for (REGSAM view : {KEY_WOW64_64KEY, KEY_WOW64_32KEY})
            DeleteRegistryTree(HKEY_LOCAL_MACHINE, AppPathsKey, view);
        NativeFolders native;
        for (auto it = made_.rbegin(); it != made_.rend(); ++it)
            if (!::DeleteFileA(it->c_str())) ::RemoveDirectoryA(it->c_str());
        ::SetEnvironmentVariableA("PATH", oldPath_.c_str());
        ::SetEnvironmentVariableA("KAVREL_APP", nullptr);
        ::SetEnvironmentVariableA("KAVREL_EXEC_REPORT", nullptr);
        InitStartupPaths();
    }

    void SaveClass(const std::string& ext) {
        char value[256] = {};
        LONG size = sizeof value;
        savedClasses_[ext] =
            ::RegQueryValueA(HKEY_CLASSES_ROOT, ext.c_str(), value, &size) == ERROR_SUCCESS
                ? value
                : "";
    }

    // Makes the file and the folders above it that are missing, as a 64-bit program sees
    // the folders.
    void Make(const std::string& path, FileKind kind) {
        NativeFolders native;
        for (size_t at = path.find('\\', 3); at != std::string::npos;
             at = path.find('\\', at + 1)) {
            const std::string folder = path.substr(0, at);
            if (!DirectoryExists(folder) && ::CreateDirectoryA(folder.c_str(), nullptr))
                made_.push_back(folder);
        }
        switch (kind) {
        case Console:
        case Gui: {
            const std::string helper =
                TestProgramFolder() + (kind == Console ? "execreport.exe" : "execreportgui.exe");
            ASSERT_TRUE(::CopyFileA(helper.c_str(), path.c_str(), FALSE)) << path;
            break;
        }
        case Document:
            std::ofstream(path, std::ios::binary) << "text";
            break;
        case Batch:
            std::ofstream(path, std::ios::binary)
                << "@" << Quoted(TestProgramFolder() + "execreport.exe") << " %*\r\n";
            break;
        }
        ASSERT_TRUE(FileExists(path)) << path;
        made_.push_back(path);
    }

    std::string Fill(std::string text) const {
        const std::pair<std::string, std::string> fields[] = {
            {"{S}", scratch_},
            {"{SYS}", ExcludeTrailingBackslash(WinSystem().SystemDir())},
            {"{WOW}", CombinePath(WinSystem().WindowsDir(), "SysWOW64")},
            {"{PF}", NativeEnv("ProgramFiles", "ProgramW6432")},
            {"{PF86}", Env("ProgramFiles(x86)")},
            {"{CPF}", NativeEnv("CommonProgramFiles", "CommonProgramW6432")},
        };
        for (const auto& [field, value] : fields)
            for (size_t p; (p = text.find(field)) != std::string::npos;)
                text.replace(p, field.size(), value);
        return text;
    }

    // Starts through Kavrel and as Windows does; the reports of the programs started, empty
    // when none was.
    void StartBoth(const std::string& command, Report& kavrel, Report& windows, DWORD& kavrelCode,
                   DWORD& windowsCode) {
        ::DeleteFileA(report_.c_str());
        TStartupItem item;
        item.SetCommand(command);
        item.SetPauseUntilClosed(true);
        kavrelCode = item.Execute();
        if (kavrelCode == 0 && WaitForFile(report_)) kavrel = ReadReport(report_);
        ::DeleteFileA(report_.c_str());
        windowsCode = StartAsWindows(command, scratch_ + "\\cwd");
        if (windowsCode == 0 && WaitForFile(report_)) windows = ReadReport(report_);
        ::DeleteFileA(report_.c_str());
    }

    void CheckRows(const std::vector<Row>& rows) {
        for (const Row& row : rows) {
            const std::string command = Fill(row.command);
            SCOPED_TRACE(command);
            Report kavrel, windows;
            DWORD kavrelCode = 0, windowsCode = 0;
            StartBoth(command, kavrel, windows, kavrelCode, windowsCode);
            EXPECT_EQ(windowsCode == 0, row.starts) << SysErrorMessage(windowsCode);
            EXPECT_EQ(kavrelCode == 0, windowsCode == 0) << SysErrorMessage(kavrelCode);
            EXPECT_EQ(kavrel.empty(), windows.empty());
            if (kavrel.empty() || windows.empty()) continue;
            EXPECT_TRUE(SameText(kavrel["module"], windows["module"]))
                << "Kavrel started " << kavrel["module"] << ", Windows " << windows["module"];
            EXPECT_EQ(kavrel["kind"], windows["kind"]);
            EXPECT_EQ(ArgumentText(kavrel["cmdline"]), ArgumentText(windows["cmdline"]))
                << "Kavrel: " << kavrel["cmdline"] << "\nWindows: " << windows["cmdline"];
        }
    }

    std::string scratch_, report_, oldPath_;
    std::vector<std::string> made_;
    std::map<std::string, std::string> savedClasses_;
};

} // namespace

TEST_F(StartSameTest, KavrelStartsWhatWindowsStarts) {
    Make(Fill("{S}\\bin\\kvtool.exe"), Console);
    Make(Fill("{S}\\Apps\\my.tool v2.exe"), Console);
    Make(Fill("{S}\\Apps\\my.tool.exe"), Gui);
    Make(Fill("{S}\\Tools\\tool.exe"), Console);
    Make(Fill("{S}\\My App\\tool.exe"), Console);
    Make(Fill("{S}\\hidden\\realapp.exe"), Console);
    Make(Fill("{S}\\Prog.exe"), Gui);
    Make(Fill("{S}\\Prog Files\\app.exe"), Console);
    Make(Fill("{S}\\first\\kvdup.exe"), Gui);
    Make(Fill("{SYS}\\kvdup.exe"), Console);
    Make(Fill("{S}\\docs\\source.c"), Document);
    Make(Fill("{S}\\docs\\notes.d"), Document);
    Make(Fill("{S}\\docs\\my doc.kvdoc"), Document);
    Make(Fill("{S}\\docs\\panel.cpl"), Document);
    Make(Fill("{S}\\bat dir\\run me.bat"), Batch);
    // A path of 250 characters once "%ProgramFiles%" is expanded, 248 as written.
    const std::string longFolder = "KvLong v1.2 " + std::string(212, 'x');
    Make(Fill("{PF}\\" + longFolder + "\\tool.exe"), Console);
    ASSERT_EQ(Fill("{PF}\\" + longFolder + "\\tool.exe").size(), 250u);

    const std::string longRow = "%ProgramFiles%\\" + longFolder + "\\tool.exe -in {S}\\docs\\source.c";
    const std::vector<Row> rows = {
        // a quoted program whose name holds a dot before a blank
        {R"("{S}\Apps\my.tool v2.exe" -x)", true},
        {R"("{S}\Missing\my.tool v2.exe" -x)", false},
        // a tab between program and parameters
        {"{S}\\Tools\\tool.exe\t-x", true},
        {"\"{S}\\Tools\\tool.exe\"\t-x\t-y", true},
        // bare names without an extension, searched as CreateProcess searches them
        {"kvtool -x", true},
        {R"(cmd /c {S}\bin\kvtool.exe -c)", true},
        // ".exe" only for a name without an extension
        {R"({S}\Apps\my.tool v2.exe -in {S}\docs\source.c)", true},
        // names only the shell knows ("App Paths")
        {"kvapponly.exe -x", true},
        // documents and control-panel files open through the shell
        {R"({S}\docs\source.c)", true},
        {R"({S}\docs\notes.d -x)", true},
        {R"({S}\docs\panel.cpl)", true},
        {R"("{S}\docs\my doc.kvdoc" extra)", true},
        // a long "%ProgramFiles%" path
        {longRow.c_str(), true},
        // the System directory before the folders of the search path
        {"kvdup.exe -x", true},
        {"kvdup -x", true},
        // the shortest prefix that names a program
        {R"({S}\Prog Files\app.exe -x)", true},
        // rows of the rules that hold as they were
        {R"("{S}\My App\tool.exe" -a "b c")", true},
        {R"({S}\My App\tool.exe /switch value)", true},
        {R"({S}\Tools\tool.exe --cfg="a b"  -v)", true},
        {R"("{S}\Tools\tool.exe"-q)", true},
        {R"(%KAVREL_APP%\tool -in {S}\docs\source.c)", true},
        {R"({S}\My App\tool -in="{S}\docs\source.c")", true},
        {R"(kvtool.exe -quiet -config "{S}\docs\x.ini")", true},
        {R"("{S}\bat dir\run me.bat" first "second arg")", true},
        {R"({S}\Missing Dir\app.exe -s {S}\docs\source.c)", false},
        {R"(kvmissing.exe -x)", false},
    };
    CheckRows(rows);
}

// The 32-bit programs on 64-bit Windows find and start what the 64-bit shell does: programs of
// the 64-bit System32, the 64-bit Program Files folders, the 64-bit values of the references.
TEST_F(StartSameTest, On64BitWindowsTheEntriesStartAsThe64BitShellStartsThem) {
    if (!IsWindows64()) GTEST_SKIP() << "64-bit Windows only";
    Make(Fill("{SYS}\\kvonly64.exe"), Console);
    Make(Fill("{SYS}\\kvboth.exe"), Console);
    Make(Fill("{PF}\\KvStartSame\\both.exe"), Console);
    Make(Fill("{PF86}\\KvStartSame\\both.exe"), Gui);
    Make(Fill("{PF}\\KvStartSame\\only64.exe"), Console);
    Make(Fill("{CPF}\\KvStartSame\\common.exe"), Console);
    Make(Fill("{S}\\Tools\\tool.exe"), Console);
    if (IsWow64()) {
        // The 32-bit copy a redirected program would find instead.
        Make(Fill("{WOW}\\kvboth.exe"), Gui);
    }
    const std::vector<Row> rows = {
        {R"(%windir%\system32\kvonly64.exe -x)", true},
        {R"("%SystemRoot%\System32\kvonly64.exe" -x)", true},
        {"kvonly64 -x", true},
        {"kvonly64.exe -x", true},
        {R"(%windir%\system32\kvboth.exe -x)", true},
        {"kvboth -x", true},
        {R"(%ProgramFiles%\KvStartSame\both.exe -x)", true},
        {R"("%CommonProgramFiles%\KvStartSame\common.exe" -x)", true},
        {R"({S}\Tools\tool.exe -in "%ProgramFiles%\x" %CommonProgramFiles%)", true},
    };
    CheckRows(rows);

    // The item editor accepts such programs: it looks where the shell will.
    for (const char* program :
         {R"(%windir%\system32\kvonly64.exe)", R"(%ProgramFiles%\KvStartSame\only64.exe)",
          R"(%CommonProgramFiles%\KvStartSame\common.exe)", "kvonly64.exe"})
        EXPECT_TRUE(ItemCommandExists(program)) << program;

    // Each started the copy in the 64-bit folder, with the 64-bit folders in its arguments.
    for (const char* command : {"kvboth -x", R"(%ProgramFiles%\KvStartSame\both.exe -x)"}) {
        SCOPED_TRACE(command);
        Report kavrel, windows;
        DWORD kavrelCode = 0, windowsCode = 0;
        StartBoth(command, kavrel, windows, kavrelCode, windowsCode);
        EXPECT_EQ(kavrel["kind"], "console");
    }
    Report kavrel, windows;
    DWORD kavrelCode = 0, windowsCode = 0;
    StartBoth(Fill(R"({S}\Tools\tool.exe -in "%ProgramFiles%\x")"), kavrel, windows, kavrelCode,
              windowsCode);
    EXPECT_EQ(ArgumentText(kavrel["cmdline"]), "-in \"" + Fill("{PF}") + "\\x\"");
}

// A queued entry whose quoted program is missing while the list is loaded (a drive not mounted,
// a share not ready) is saved as it was read, and starts once the program is back.
TEST_F(StartSameTest, AQuotedProgramMissingAtLoadIsSavedAsReadAndStartsWhenBack) {
    const std::string program = Fill("{S}\\Apps\\my.tool v2.exe");
    Make(program, Console);
    const std::string command = Quoted(program) + " -x";

    TStartupItems list(true);
    auto item = std::make_unique<TStartupItem>();
    item->SetName("tool");
    item->SetCommand(command);
    item->SetManaged(true);
    item->SetDelay(5000);
    list.Add(std::move(item));
    TMemoryStream saved;
    list.SaveToStream(saved, true, lsAll);

    const std::string away = program + ".away";
    ASSERT_TRUE(::MoveFileA(program.c_str(), away.c_str()));
    TStartupItems loaded(true);
    saved.SetPosition(0);
    loaded.LoadFromStream(saved, true, lsAll);
    ASSERT_EQ(loaded.Count(), 1);
    EXPECT_EQ(loaded[0]->GetCommand(), command);
    TMemoryStream savedAgain;
    loaded.SaveToStream(savedAgain, true, lsAll);
    EXPECT_EQ(savedAgain.Bytes(), saved.Bytes());
    ASSERT_TRUE(::MoveFileA(away.c_str(), program.c_str()));

    // Both the item split while its program was missing and the one read from the second save.
    TStartupItems reloaded(true);
    savedAgain.SetPosition(0);
    reloaded.LoadFromStream(savedAgain, true, lsAll);
    ASSERT_EQ(reloaded.Count(), 1);
    for (TStartupItem* started : {loaded[0], reloaded[0]}) {
        ::DeleteFileA(report_.c_str());
        started->SetPauseUntilClosed(true);
        ASSERT_EQ(started->Execute(), 0u);
        ASSERT_TRUE(WaitForFile(report_));
        Report report = ReadReport(report_);
        EXPECT_TRUE(SameText(report["module"], program)) << report["module"];
        EXPECT_EQ(ArgumentText(report["cmdline"]), "-x");
    }
}
