// The logon agent, run for real: it is copied as "vypagt.exe" into a scratch folder beside a
// recorder copied as "qivorun.exe" and "qivogui.exe", and each run tells which of them it
// started, how and with which command line.
#include "TestSupport.h"
#include "agent/AgentPath.h"
#include "base/Handles.h"
#include "base/SysUtils.h"
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include <windows.h>

namespace {

const char kAgentMutexName[] = "{4E3F05FC-E6EA-4100-B0A3-67337DA502DB}";
const char kAgentKey[] = "software\\Torvane\\Kavrel";

// The agent as built; the build passes its host path, which Wine reaches through drive Z:.
std::string BuiltAgentPath() {
    std::string path = KAVREL_AGENT_EXE;
    if (!path.empty() && path[0] == '/') path = "Z:" + path;
    for (char& c : path)
        if (c == '/') c = '\\';
    return path;
}

std::string Sibling(const std::string& commandLine, const char* fileName) {
    char out[1024];
    EXPECT_TRUE(SiblingPath(commandLine.c_str(), fileName, out, sizeof out));
    return out;
}

TEST(AgentSiblingPath, TrimsTheCommandLineAsWindowsPassesIt) {
    struct Case {
        const char* commandLine;
        const char* expected;
    };
    const Case cases[] = {
        // Explorer and the Run key pass the quoted path followed by one blank.
        {"\"C:\\Program Files\\Kavrel\\vypagt.exe\" ", "C:\\Program Files\\Kavrel\\qivorun.exe"},
        {"\"C:\\Kavrel\\vypagt.exe\"", "C:\\Kavrel\\qivorun.exe"},
        {"C:\\Kavrel\\vypagt.exe", "C:\\Kavrel\\qivorun.exe"},
        {"C:\\vypagt.exe", "C:\\qivorun.exe"},
        // Without a backslash the whole trimmed text is taken for the folder.
        {"vypagt.exe", "vypagt.exeqivorun.exe"},
        {"\"vypagt.exe\" ", "vypagt.exeqivorun.exe"},
        // Each trimming step runs at most once.
        {"vypagt.exe  ", "vypagt.exe qivorun.exe"},
        {"\"vypagt.exe\"\" ", "vypagt.exe\"qivorun.exe"},
        {"\"", "qivorun.exe"},
        {"", "qivorun.exe"},
        // Arguments are not split off: the backslash search runs over them too.
        {"\"C:\\Kavrel\\vypagt.exe\" D:\\x", "C:\\Kavrel\\vypagt.exe\" D:\\qivorun.exe"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.commandLine);
        EXPECT_EQ(Sibling(c.commandLine, "qivorun.exe"), c.expected);
    }
}

TEST(AgentSiblingPath, RefusesABufferTooSmall) {
    char out[16] = "unchanged";
    EXPECT_FALSE(SiblingPath("C:\\Kavrel\\vypagt.exe", "qivorun.exe", out, sizeof out));
    EXPECT_STREQ(out, "");
    char exact[sizeof "C:\\qivorun.exe"];
    EXPECT_TRUE(SiblingPath("C:\\vypagt.exe", "qivorun.exe", exact, sizeof exact));
    EXPECT_STREQ(exact, "C:\\qivorun.exe");
}

TEST(AgentProgram, StaysSmallEnoughToEmbed) {
    UniqueFileHandle file(::CreateFileA(BuiltAgentPath().c_str(), GENERIC_READ, FILE_SHARE_READ,
                                        nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(file) << BuiltAgentPath();
    LARGE_INTEGER size{};
    ASSERT_TRUE(::GetFileSizeEx(file.get(), &size));
    EXPECT_LE(size.QuadPart, 64 * 1024);
}

// One line of the recorder: a program the agent started.
struct Start {
    std::string program;
    bool showGiven = false;
    int show = -1;
    std::string commandLine;
};

// An "agent" value as stored: its data type and its bytes exactly (a NUL only when given).
struct Value {
    DWORD type = REG_NONE;
    std::string bytes;
    bool present() const { return type != REG_NONE; }
};
Value Sz(const std::string& bytes) {
    return {REG_SZ, bytes};
}

void SetAgentValue(HKEY root, const Value& value) {
    if (!value.present()) return;
    UniqueRegKey key;
    ASSERT_EQ(
        ::RegCreateKeyExA(root, kAgentKey, 0, nullptr, 0, KEY_WRITE, nullptr, key.put(), nullptr),
        ERROR_SUCCESS);
    ASSERT_EQ(::RegSetValueExA(key.get(), "agent", 0, value.type,
                               reinterpret_cast<const BYTE*>(value.bytes.data()),
                               static_cast<DWORD>(value.bytes.size())),
              ERROR_SUCCESS);
}

void ClearAgentValues() {
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        DeleteRegistryTree(root, kAgentKey);
        // The parent goes too, unless something else lives below it.
        ::RegDeleteKeyA(root, "software\\Torvane");
    }
}

class AgentRun : public ::testing::Test {
protected:
    void SetUp() override {
        ClearAgentValues();
        folder_ = MakeScratchFolder("agent run") + "\\";
        PlaceAgent(folder_);
    }
    void TearDown() override { ClearAgentValues(); }

    // Copies the agent and the recorder (as both queue programs) into folder.
    static void PlaceAgent(const std::string& folder) {
        ASSERT_TRUE(::CopyFileA(BuiltAgentPath().c_str(), (folder + "vypagt.exe").c_str(), FALSE))
            << BuiltAgentPath();
        std::string recorder = TestProgramFolder() + "agentchildgui.exe";
        for (const char* name : {"qivorun.exe", "qivogui.exe"})
            ASSERT_TRUE(::CopyFileA(recorder.c_str(), (folder + name).c_str(), FALSE));
    }

    // Runs the agent image with the given command line inside a job, waits until it and
    // whatever it started have ended, and answers how many processes ran in all.
    static unsigned RunAgent(const std::string& image, std::string commandLine) {
        UniqueHandle job(::CreateJobObjectA(nullptr, nullptr));
        EXPECT_TRUE(job);
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION info{};
        if (!::CreateProcessA(image.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                              CREATE_SUSPENDED, nullptr, nullptr, &startup, &info)) {
            ADD_FAILURE() << "agent not started: " << ::GetLastError();
            return 0;
        }
        UniqueHandle process(info.hProcess), thread(info.hThread);
        EXPECT_TRUE(::AssignProcessToJobObject(job.get(), process.get()));
        ::ResumeThread(thread.get());
        EXPECT_EQ(::WaitForSingleObject(process.get(), 60000), WAIT_OBJECT_0);
        DWORD exitCode = 1;
        ::GetExitCodeProcess(process.get(), &exitCode);
        EXPECT_EQ(exitCode, 0u);
        JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting{};
        for (int i = 0; i < 3000; ++i) {
            if (!::QueryInformationJobObject(job.get(), JobObjectBasicAccountingInformation,
                                             &accounting, sizeof accounting, nullptr)) {
                ADD_FAILURE() << "job not readable: " << ::GetLastError();
                return 0;
            }
            if (accounting.ActiveProcesses == 0) break;
            ::Sleep(20);
        }
        EXPECT_EQ(accounting.ActiveProcesses, 0u) << "a started program did not end";
        return accounting.TotalProcesses;
    }

    static std::vector<Start> Starts(const std::string& folder) {
        std::vector<Start> starts;
        std::ifstream in(folder + "started.txt", std::ios::binary);
        std::string line;
        while (std::getline(in, line)) {
            Start start;
            std::string::size_type a = line.find('|'), b = line.find('|', a + 1),
                                   c = line.find('|', b + 1);
            if (c == std::string::npos) {
                ADD_FAILURE() << "bad record: " << line;
                continue;
            }
            start.program = line.substr(0, a);
            start.showGiven = line.substr(a + 1, b - a - 1) == "1";
            start.show = std::stoi(line.substr(b + 1, c - b - 1));
            start.commandLine = line.substr(c + 1);
            starts.push_back(start);
        }
        return starts;
    }

    // Expects exactly one start of program from folder, without arguments, shown as given.
    static void ExpectStarted(const std::string& folder, const std::string& program, int show) {
        std::vector<Start> starts = Starts(folder);
        ASSERT_EQ(starts.size(), 1u);
        EXPECT_EQ(starts[0].program, program);
        EXPECT_TRUE(starts[0].showGiven);
        EXPECT_EQ(starts[0].show, show);
        std::string commandLine = starts[0].commandLine;
        if (commandLine.size() >= 2 && commandLine.front() == '"' && commandLine.back() == '"')
            commandLine = commandLine.substr(1, commandLine.size() - 2);
        EXPECT_TRUE(SameText(commandLine, folder + program)) << starts[0].commandLine;
    }

    std::string QuotedCommandLine() const { return "\"" + folder_ + "vypagt.exe\" "; }

    std::string folder_;
};

TEST_F(AgentRun, ChoosesTheQueueProgramFromTheUserAndMachineValues) {
    struct Case {
        const char* what;
        Value user;
        Value machine;
        const char* program;
        int show;
    };
    const std::string dwordOne("\x01\x00\x00\x00", 4);
    const Case cases[] = {
        {"no value at all", {}, {}, "qivorun.exe", SW_HIDE},
        {"only the machine chooses the window", {}, Sz("1"), "qivogui.exe", SW_SHOWNORMAL},
        {"the user's \"0\" wins over the machine's \"1\"", Sz("0"), Sz("1"), "qivorun.exe",
         SW_HIDE},
        {"the user's \"1\" wins over the machine's \"0\"", Sz("1"), Sz("0"), "qivogui.exe",
         SW_SHOWNORMAL},
        {"a value stored with its NUL",
         Sz(std::string("1\0", 2)),
         {},
         "qivogui.exe",
         SW_SHOWNORMAL},
        {"an empty user value leaves the machine's choice", Sz(std::string("\0", 1)), Sz("1"),
         "qivogui.exe", SW_SHOWNORMAL},
        {"the text is compared exactly", Sz("1 "), Sz("1"), "qivorun.exe", SW_HIDE},
        {"a binary value is read as text", {REG_BINARY, "1"}, {}, "qivogui.exe", SW_SHOWNORMAL},
        {"a number's bytes are not the text \"1\" but still win",
         {REG_DWORD, dwordOne},
         Sz("1"),
         "qivorun.exe",
         SW_HIDE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClearAgentValues();
        ::DeleteFileA((folder_ + "started.txt").c_str());
        SetAgentValue(HKEY_CURRENT_USER, c.user);
        SetAgentValue(HKEY_LOCAL_MACHINE, c.machine);
        EXPECT_EQ(RunAgent(folder_ + "vypagt.exe", QuotedCommandLine()), 2u);
        ExpectStarted(folder_, c.program, c.show);
    }
}

TEST_F(AgentRun, ASecondAgentEndsAtOnceWithoutStartingAnything) {
    UniqueHandle mutex(::CreateMutexA(nullptr, TRUE, kAgentMutexName));
    ASSERT_TRUE(mutex);
    SetAgentValue(HKEY_CURRENT_USER, Sz("1"));
    EXPECT_EQ(RunAgent(folder_ + "vypagt.exe", QuotedCommandLine()), 1u);
    EXPECT_TRUE(Starts(folder_).empty());

    // Once the first agent is gone the next one starts the queue.
    mutex.reset();
    EXPECT_EQ(RunAgent(folder_ + "vypagt.exe", QuotedCommandLine()), 2u);
    ExpectStarted(folder_, "qivogui.exe", SW_SHOWNORMAL);
}

TEST_F(AgentRun, StartsTheRunnerWhenTheQueueWithAWindowIsMissing) {
    ASSERT_TRUE(::DeleteFileA((folder_ + "qivogui.exe").c_str()));
    SetAgentValue(HKEY_CURRENT_USER, Sz("1"));
    EXPECT_EQ(RunAgent(folder_ + "vypagt.exe", QuotedCommandLine()), 2u);
    ExpectStarted(folder_, "qivorun.exe", SW_HIDE);
}

TEST_F(AgentRun, TakesItsFolderFromTheCommandLineNotFromItsImage) {
    std::string other = MakeScratchFolder("agent other") + "\\";
    PlaceAgent(other);
    EXPECT_EQ(RunAgent(folder_ + "vypagt.exe", "\"" + other + "vypagt.exe\" "), 2u);
    ExpectStarted(other, "qivorun.exe", SW_HIDE);
    EXPECT_TRUE(Starts(folder_).empty());

    // An unquoted path as the command line works as well.
    std::string plain = MakeScratchFolder("agentplain") + "\\";
    PlaceAgent(plain);
    EXPECT_EQ(RunAgent(plain + "vypagt.exe", plain + "vypagt.exe"), 2u);
    ExpectStarted(plain, "qivorun.exe", SW_HIDE);
}

} // namespace
