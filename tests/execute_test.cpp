// Starting items for real: the helper programs "execreport" (console) and "execreportgui"
// (window) write down how they were started, so each test checks what the started program
// actually received: arguments, current folder, show command and priority class.
#include "TestSupport.h"
#include "base/Handles.h"
#include "base/SysUtils.h"
#include "startup/StartupLib.h"
#include <gtest/gtest.h>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>
#include <windows.h>

namespace {

using Report = std::map<std::string, std::string>;

std::string HelperPath(const char* name) {
    return TestProgramFolder() + name + ".exe";
}
const char kConsoleHelper[] = "execreport";
const char kGuiHelper[] = "execreportgui";

void SetEnv(const char* name, const std::string& value) {
    ::SetEnvironmentVariableA(name, value.c_str());
}
void ClearEnv(const char* name) {
    ::SetEnvironmentVariableA(name, nullptr);
}

// The helpers rename a finished report into place; a program that was not waited for may
// still be starting, so the file is polled for (the limit only guards against a hang).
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

std::unique_ptr<TStartupItem> MakeItem(const std::string& command) {
    auto item = std::make_unique<TStartupItem>();
    item->SetCommand(command);
    return item;
}

void CopyHelper(const char* name, const std::string& target) {
    ASSERT_TRUE(::CopyFileA(HelperPath(name).c_str(), target.c_str(), FALSE)) << target;
}

class ExecuteTest : public ::testing::Test {
protected:
    void SetUp() override {
        scratch_ = MakeScratchFolder(
            std::string("exec-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        report_ = scratch_ + "\\report.txt";
        SetEnv("KAVREL_EXEC_REPORT", report_);
    }
    void TearDown() override {
        ClearEnv("KAVREL_EXEC_REPORT");
        ClearEnv("KAVREL_EXEC_HOLD");
    }

    // Starts the item (which must wait for its program's end or be waited for here) and
    // gives what the program reported.
    Report StartAndReport(TStartupItem& item) {
        ::DeleteFileA(report_.c_str());
        EXPECT_EQ(item.Execute(), 0u);
        EXPECT_TRUE(WaitForFile(report_)) << "the program did not report";
        return ReadReport(report_);
    }

    std::string scratch_;
    std::string report_;
};

TEST_F(ExecuteTest, ProgramRunsWithTheChosenWindowSizeAndPriority) {
    struct Case {
        const char* helper;
        uint8_t windowSize;
        uint8_t priority;
        DWORD showCommand;
        DWORD priorityClass;
    };
    const Case cases[] = {
        {kConsoleHelper, swHidden, spNormal, SW_HIDE, NORMAL_PRIORITY_CLASS},
        {kConsoleHelper, swNormal, spIdle, SW_SHOWNORMAL, IDLE_PRIORITY_CLASS},
        {kConsoleHelper, swMinimized, spHigh, SW_SHOWMINIMIZED, HIGH_PRIORITY_CLASS},
        {kConsoleHelper, swMaximized, spRealTime, SW_SHOWMAXIMIZED, REALTIME_PRIORITY_CLASS},
        // A shortcut's "Run: Minimized" is kept as 7 and is itself the show command.
        {kConsoleHelper, SW_SHOWMINNOACTIVE, 4, SW_SHOWMINNOACTIVE, IDLE_PRIORITY_CLASS},
        {kConsoleHelper, swNormal, 5, SW_SHOWNORMAL, IDLE_PRIORITY_CLASS},
        {kConsoleHelper, swNormal, 9, SW_SHOWNORMAL, NORMAL_PRIORITY_CLASS},
        {kGuiHelper, swMaximized, spHigh, SW_SHOWMAXIMIZED, HIGH_PRIORITY_CLASS},
        {kGuiHelper, swMinimized, spIdle, SW_SHOWMINIMIZED, IDLE_PRIORITY_CLASS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Format("%s size %d priority %d", c.helper, c.windowSize, c.priority));
        auto item = MakeItem(Quoted(HelperPath(c.helper)));
        item->SetWindowSize(c.windowSize);
        item->SetPriority(c.priority);
        item->SetPauseUntilClosed(true);
        Report report = StartAndReport(*item);
        EXPECT_EQ(report["showflag"], "1");
        EXPECT_EQ(report["show"], std::to_string(c.showCommand));
        EXPECT_EQ(report["priority"], std::to_string(c.priorityClass));
    }
}

TEST_F(ExecuteTest, ProgramFindsItsParametersWhereItExpectsThem) {
    // The program lies in a folder with a blank and has one in its name, so an unquoted
    // program in the command line would split into two words.
    std::string folder = scratch_ + "\\prog dir";
    ASSERT_TRUE(CreateDir(folder));
    std::string program = folder + "\\exec report.exe";
    CopyHelper(kConsoleHelper, program);

    struct Case {
        std::string command;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {Quoted(program) + " one \"two words\" three", {"one", "two words", "three"}},
        {program + " /switch value", {"/switch", "value"}},
        {Quoted(program), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        auto item = MakeItem(c.command);
        item->SetPauseUntilClosed(true);
        Report report = StartAndReport(*item);
        ASSERT_EQ(report["argc"], std::to_string(c.args.size() + 1));
        EXPECT_TRUE(SameText(report["argv0"], program)) << report["argv0"];
        for (size_t i = 0; i < c.args.size(); ++i)
            EXPECT_EQ(report["argv" + std::to_string(i + 1)], c.args[i]);
    }
}

TEST_F(ExecuteTest, ProgramRunsInTheStartInFolderOrElseInItsOwnFolder) {
    auto item = MakeItem(Quoted(HelperPath(kConsoleHelper)));
    item->SetPauseUntilClosed(true);

    std::string ownFolder = ExcludeTrailingBackslash(TestProgramFolder());
    EXPECT_TRUE(SameText(item->GetStartIn(), ownFolder)) << item->GetStartIn();
    EXPECT_TRUE(SameText(StartAndReport(*item)["cwd"], ownFolder));

    item->SetStartIn(scratch_);
    EXPECT_TRUE(SameText(StartAndReport(*item)["cwd"], scratch_));
}

TEST(ExecuteStartIn, DefaultsToTheProgramsFolderKeepingADriveRoot) {
    struct Case {
        const char* command;
        const char* startIn;
        const char* expected;
    };
    const Case cases[] = {
        {"C:\\Apps\\Tool\\tool.exe", "", "C:\\Apps\\Tool"},
        {"\"C:\\My Apps\\tool.exe\" -x", "", "C:\\My Apps"},
        {"C:\\tool.exe", "", "C:\\"},
        {"C:\\Apps\\tool.exe", "D:\\Work", "D:\\Work"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        auto item = MakeItem(c.command);
        item->SetStartIn(c.startIn);
        EXPECT_EQ(item->GetStartIn(), c.expected);
    }
}

TEST_F(ExecuteTest, EnvironmentReferencesAreExpandedWhenStartingOnly) {
    std::string helperFolder = ExcludeTrailingBackslash(TestProgramFolder());
    SetEnv("KAVREL_T_DIR", helperFolder);
    SetEnv("KAVREL_T_ARG", "expanded-arg");
    SetEnv("KAVREL_T_CWD", scratch_);

    const std::string command = "%KAVREL_T_DIR%\\execreport.exe %KAVREL_T_ARG% plain";
    auto item = MakeItem(command);
    item->SetPauseUntilClosed(true);
    ASSERT_TRUE(item->IsExecutable());

    Report report = StartAndReport(*item);
    EXPECT_TRUE(SameText(report["argv0"], helperFolder + "\\execreport.exe")) << report["argv0"];
    EXPECT_EQ(report["argv1"], "expanded-arg");
    EXPECT_EQ(report["argv2"], "plain");
    // Without a start-in folder the program's folder is taken, expanded as well.
    EXPECT_TRUE(SameText(report["cwd"], helperFolder)) << report["cwd"];

    item->SetStartIn("%KAVREL_T_CWD%");
    EXPECT_TRUE(SameText(StartAndReport(*item)["cwd"], scratch_));

    EXPECT_EQ(item->GetCommand(), command);
    EXPECT_EQ(item->StartIn(), "%KAVREL_T_CWD%");
    ClearEnv("KAVREL_T_DIR");
    ClearEnv("KAVREL_T_ARG");
    ClearEnv("KAVREL_T_CWD");
}

TEST_F(ExecuteTest, BatchFileInAFolderWithBlanksRunsThroughTheCommandInterpreter) {
    std::string folder = scratch_ + "\\bat dir";
    ASSERT_TRUE(CreateDir(folder));
    std::string batch = folder + "\\run me.bat";
    {
        std::ofstream out(batch, std::ios::binary);
        out << "@" << Quoted(HelperPath(kConsoleHelper)) << " %*\r\n";
    }
    auto item = MakeItem(Quoted(batch) + " first \"second arg\"");
    item->SetPauseUntilClosed(true);
    ASSERT_TRUE(item->IsExecutable());

    Report report = StartAndReport(*item);
    ASSERT_EQ(report["argc"], "3") << report["cmdline"];
    EXPECT_EQ(report["argv1"], "first");
    EXPECT_EQ(report["argv2"], "second arg");
    EXPECT_TRUE(SameText(report["cwd"], folder)) << report["cwd"];
}

// A file type of the test's own, opened by the console helper. Wine's shell looks file types
// up in HKEY_CLASSES_ROOT only, not in the user's own classes.
class ExecuteDocumentTest : public ExecuteTest {
protected:
    void SetUp() override {
        ExecuteTest::SetUp();
        Register(".kvexecdoc", "", "KavrelExecDoc");
        Register("KavrelExecDoc\\shell\\open\\command", "",
                 Quoted(HelperPath(kConsoleHelper)) + " \"%1\" %*");
    }
    void TearDown() override {
        DeleteRegistryTree(HKEY_CLASSES_ROOT, ".kvexecdoc");
        DeleteRegistryTree(HKEY_CLASSES_ROOT, "KavrelExecDoc");
        ExecuteTest::TearDown();
    }
    static void Register(const std::string& key, const char* name, const std::string& value) {
        HKEY handle = nullptr;
        ASSERT_EQ(::RegCreateKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE,
                                    nullptr, &handle, nullptr),
                  ERROR_SUCCESS);
        UniqueRegKey owner(handle);
        ASSERT_EQ(::RegSetValueExA(handle, name, 0, REG_SZ,
                                   reinterpret_cast<const BYTE*>(value.c_str()),
                                   static_cast<DWORD>(value.size() + 1)),
                  ERROR_SUCCESS);
    }
};

TEST_F(ExecuteDocumentTest, DocumentOpensThroughTheShell) {
    std::string document = scratch_ + "\\my doc.kvexecdoc";
    std::ofstream(document) << "text";
    auto item = MakeItem(Quoted(document) + " extra");
    item->SetWindowSize(swMaximized);
    ASSERT_FALSE(item->IsExecutable());

    // Waiting for the end asks the shell for the process; without a wait there is no handle,
    // and the start must still be complete when the call returns.
    for (bool wait : {true, false}) {
        SCOPED_TRACE(wait ? "waiting for the end" : "not waiting");
        item->SetPauseUntilClosed(wait);
        Report report = StartAndReport(*item);
        ASSERT_EQ(report["argc"], "3") << report["cmdline"];
        EXPECT_TRUE(SameText(report["argv1"], document)) << report["argv1"];
        EXPECT_EQ(report["argv2"], "extra");
        EXPECT_EQ(report["show"], std::to_string(SW_SHOWMAXIMIZED));
        EXPECT_TRUE(SameText(report["cwd"], scratch_)) << report["cwd"];
    }
}

std::vector<TExecutePhase> StartRecordingPhases(TStartupItem*& item, TStartupItems& list,
                                                DWORD& result,
                                                const std::function<void(TExecutePhase)>& also) {
    std::vector<TExecutePhase> phases;
    list.OnExecutePhase = [&](TStartupItems& sender, TStartupItem& started, TExecutePhase phase) {
        EXPECT_EQ(&sender, &list);
        EXPECT_EQ(&started, item);
        phases.push_back(phase);
        if (also) also(phase);
    };
    result = item->Execute();
    list.OnExecutePhase = nullptr;
    return phases;
}

TEST_F(ExecuteTest, PhasesComeInOrderAndTheWaitsHoldTheCaller) {
    struct Case {
        bool waitUntilActive;
        bool pauseUntilClosed;
        std::vector<TExecutePhase> phases;
    };
    const Case cases[] = {
        {false, false, {epStarting, epFinished}},
        {true, false, {epStarting, epWaitingIdle, epFinished}},
        {false, true, {epStarting, epWaitingExit, epFinished}},
        {true, true, {epStarting, epWaitingIdle, epWaitingExit, epFinished}},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(Format("wait until active %d, pause until closed %d", c.waitUntilActive,
                            c.pauseUntilClosed));
        // The helper keeps running until the event is set: a new event for every round, so
        // no helper of an earlier round is let go by mistake.
        std::string holdName = Format("KavrelExecHold-%lu-%d", ::GetCurrentProcessId(), ++round);
        UniqueHandle hold(::CreateEventA(nullptr, TRUE, FALSE, holdName.c_str()));
        ASSERT_TRUE(hold);
        SetEnv("KAVREL_EXEC_HOLD", holdName);
        ::DeleteFileA(report_.c_str());

        TStartupItems list(true);
        TStartupItem* item = MakeItem(Quoted(HelperPath(kGuiHelper))).release();
        list.Add(item);
        item->SetWaitUntilActive(c.waitUntilActive);
        item->SetPauseUntilClosed(c.pauseUntilClosed);

        UniqueHandle helper;
        DWORD result = 1;
        auto phases = StartRecordingPhases(item, list, result, [&](TExecutePhase phase) {
            if (phase == epWaitingExit) {
                // Waiting for input idle let the helper reach its message loop; it is still
                // running, held by the event, until released here.
                if (c.waitUntilActive) {
                    EXPECT_TRUE(FileExists(report_));
                }
                if (WaitForFile(report_)) {
                    DWORD pid = std::stoul(ReadReport(report_)["pid"]);
                    helper.reset(::OpenProcess(SYNCHRONIZE, FALSE, pid));
                }
                EXPECT_TRUE(helper);
                if (helper) {
                    EXPECT_EQ(::WaitForSingleObject(helper.get(), 0),
                              static_cast<DWORD>(WAIT_TIMEOUT));
                }
                ::SetEvent(hold.get());
            }
            if (phase == epFinished && c.waitUntilActive) {
                EXPECT_TRUE(FileExists(report_));
            }
            if (phase == epFinished && c.pauseUntilClosed) {
                ASSERT_TRUE(helper);
                EXPECT_EQ(::WaitForSingleObject(helper.get(), 0),
                          static_cast<DWORD>(WAIT_OBJECT_0));
            }
        });
        ::SetEvent(hold.get());
        EXPECT_EQ(result, 0u);
        EXPECT_EQ(phases, c.phases);
        EXPECT_TRUE(WaitForFile(report_));
    }
}

TEST_F(ExecuteTest, FailedStartGivesTheWindowsErrorAndStillFinishes) {
    struct Case {
        std::string command;
        DWORD error;
    };
    const Case cases[] = {
        {Quoted(scratch_ + "\\missing.exe") + " -x", ERROR_FILE_NOT_FOUND},
        {Quoted(scratch_ + "\\missing document.kvnone"), ERROR_FILE_NOT_FOUND},
        {Quoted(scratch_ + "\\no folder\\missing.exe"), ERROR_PATH_NOT_FOUND},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        TStartupItems list(true);
        TStartupItem* item = MakeItem(c.command).release();
        list.Add(item);
        item->SetWaitUntilActive(true);
        item->SetPauseUntilClosed(true);
        DWORD result = 0;
        auto phases = StartRecordingPhases(item, list, result, nullptr);
        EXPECT_EQ(result, c.error) << SysErrorMessage(result);
        EXPECT_EQ(phases, (std::vector<TExecutePhase>{epStarting, epFinished}));
    }
}

TEST_F(ExecuteTest, ItemWithoutOwnerStartsWithoutPhases) {
    // The item starts once inside a list that records the phases, then once after it left
    // that list: the first start shows the callback would be reached; the second that an item
    // without an owner still starts, and reaches nobody.
    TStartupItems list(true);
    int calls = 0;
    list.OnExecutePhase = [&](TStartupItems&, TStartupItem&, TExecutePhase) { ++calls; };
    TStartupItem* item = MakeItem(Quoted(HelperPath(kConsoleHelper))).release();
    list.Add(item);
    item->SetPauseUntilClosed(true);
    StartAndReport(*item);
    EXPECT_EQ(calls, 3); // starting, waiting for the end, finished

    list.Extract(item);
    std::unique_ptr<TStartupItem> owned(item);
    ASSERT_EQ(item->Owner(), nullptr);
    calls = 0;
    Report report = StartAndReport(*item);
    EXPECT_FALSE(report["pid"].empty()) << "the program did not start";
    EXPECT_EQ(calls, 0);
}

// Whole extensions count: a document whose extension is a piece of a program's is opened, not
// run; a control-panel file is opened by the shell.
TEST(ExecuteIsExecutable, OnlyProgramExtensionsAreRun) {
    struct Case {
        const char* program;
        bool executable;
    };
    const Case cases[] = {
        {"C:\\Apps\\tool.exe", true},
        {"C:\\Apps\\TOOL.EXE", true},
        {"C:\\Apps\\lib.dll", true},
        {"C:\\Apps\\old.com", true},
        {"C:\\Apps\\run.Bat", true},
        {"C:\\Apps\\panel.cpl", false},
        {"C:\\Apps\\half.ex", false},
        {"C:\\Apps\\source.c", false},
        {"C:\\Apps\\notes.d", false},
        {"C:\\Apps\\data.b", false},
        {"C:\\Apps\\part.co", false},
        {"C:\\Apps\\trailing.", false},
        {"C:\\Apps\\script.cmd", false},
        {"C:\\Apps\\notes.txt", false},
        {"C:\\Apps\\tool.exe2", false},
        {"C:\\Apps.d\\tool", false},
        {"C:\\Apps\\link.lnk", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        EXPECT_EQ(MakeItem(Quoted(c.program))->IsExecutable(), c.executable);
    }
}

} // namespace
