// The whole road from a saved queue to the programs started at the next logon:
// two Run entries are taken into the queue by the system object, saved and
// applied, the logon agent is installed, and a logon is simulated by running
// the registered agent command. The agent starts the windowless queue, which
// starts both programs in order of their delays, shown as asked, and ends.
// Deactivating removes the registration again.
#include "QueueRecorder.h"
#include "TestSupport.h"
#include "base/Handles.h"
#include "base/SysUtils.h"
#include "system/ItemListFile.h"
#include "system/qvo_system.h"
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>
#include <windows.h>

#ifdef KAVREL_QIVORUN_EXE

namespace {

constexpr DWORD kGuard = 120000; // only against a hang; no test depends on timing
const char kUserEntry[] = "KavrelLogonUser";
const char kMachineEntry[] = "KavrelLogonMachine";
const char kAgentRunValue[] = "Kavrel";
const char kAgentKey[] = "software\\Torvane\\Kavrel";

// The text of a Run value, or "" when it is missing.
std::string RunValue(HKEY root, const char* name, REGSAM view = 0) {
    UniqueRegKey key;
    if (::RegOpenKeyExA(root, RunKeyPath, 0, KEY_QUERY_VALUE | view, key.put()) != ERROR_SUCCESS)
        return "";
    char data[2048] = {};
    DWORD size = sizeof data - 1;
    if (::RegQueryValueExA(key.get(), name, nullptr, nullptr, reinterpret_cast<BYTE*>(data),
                           &size) != ERROR_SUCCESS)
        return "";
    return data;
}

void SetRunValue(HKEY root, const char* name, const std::string& command, REGSAM view = 0) {
    UniqueRegKey key;
    ASSERT_EQ(::RegCreateKeyExA(root, RunKeyPath, 0, nullptr, 0, KEY_SET_VALUE | view, nullptr,
                                key.put(), nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(::RegSetValueExA(key.get(), name, 0, REG_SZ,
                               reinterpret_cast<const BYTE*>(command.c_str()),
                               static_cast<DWORD>(command.size() + 1)),
              ERROR_SUCCESS);
}

void DeleteRunValue(HKEY root, const char* name, REGSAM view = 0) {
    UniqueRegKey key;
    if (::RegOpenKeyExA(root, RunKeyPath, 0, KEY_SET_VALUE | view, key.put()) == ERROR_SUCCESS)
        ::RegDeleteValueA(key.get(), name);
}

class Logon : public ::testing::Test {
protected:
    void SetUp() override {
        log_ = MakeScratchFolder("logon") + "\\starts.log";
        Clean();
    }
    void TearDown() override {
        Clean();
        // The agent and the runner copied for the logon; the built programs live
        // elsewhere.
        if (!agentPath_.empty()) {
            ::DeleteFileA(agentPath_.c_str());
            ::DeleteFileA((ExtractFilePath(agentPath_) + "qivorun.exe").c_str());
        }
        ::DeleteFileA(placedRunner_.c_str());
    }

    static void Clean() {
        DeleteRunValue(HKEY_CURRENT_USER, kUserEntry);
        DeleteRunValue(HKEY_LOCAL_MACHINE, kMachineEntry, KEY_WOW64_64KEY);
        DeleteRunValue(HKEY_CURRENT_USER, kAgentRunValue);
        DeleteRunValue(HKEY_LOCAL_MACHINE, kAgentRunValue);
        for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE})
            DeleteRegistryTree(root, kAgentKey);
        for (const std::string& path : {UserItemListPath(), MachineItemListPath()})
            ::DeleteFileA(path.c_str());
    }

    std::string RecorderCommand(const std::string& tag) const {
        return Quoted(TestProgramFolder() + "queuerecgui.exe") + " " + Quoted(log_) + " " + tag;
    }

    std::vector<Start> ReadStarts() const { return ReadRecordedStarts(log_); }

    // Runs a command line as Windows runs a Run value at logon, inside a job, and
    // waits until it and everything it started have ended.
    static bool RunAtLogon(std::string commandLine) {
        UniqueHandle job(::CreateJobObjectA(nullptr, nullptr));
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION info{};
        if (!job || !::CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE,
                                      CREATE_SUSPENDED, nullptr, nullptr, &startup, &info)) {
            ADD_FAILURE() << "not started: " << commandLine << " (" << ::GetLastError() << ")";
            return false;
        }
        UniqueHandle process(info.hProcess), thread(info.hThread);
        EXPECT_TRUE(::AssignProcessToJobObject(job.get(), process.get()));
        ::ResumeThread(thread.get());
        for (DWORD waited = 0; waited < kGuard; waited += 50) {
            JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting{};
            if (!::QueryInformationJobObject(job.get(), JobObjectBasicAccountingInformation,
                                             &accounting, sizeof accounting, nullptr))
                return false;
            if (accounting.ActiveProcesses == 0) return true;
            ::Sleep(50);
        }
        ::TerminateJobObject(job.get(), 1);
        return false;
    }

    std::string log_;
    std::string agentPath_;
    std::string placedRunner_;
};

TEST_F(Logon, TheSavedQueueStartsAtTheNextLogon) {
    SetRunValue(HKEY_CURRENT_USER, kUserEntry, RecorderCommand("User"));
    SetRunValue(HKEY_LOCAL_MACHINE, kMachineEntry, RecorderCommand("Machine"), KEY_WOW64_64KEY);

    // The configuration program's side: queue both entries, save with apply,
    // activate.
    {
        TQvoSystem system;
        system.SetAllUsersScope(true);
        system.Refresh();
        TStartupItem* user = nullptr;
        TStartupItem* machine = nullptr;
        ASSERT_TRUE(system.Items().FindByName(kUserEntry, slHKCURun, 0, user));
        ASSERT_TRUE(system.Items().FindByName(kMachineEntry, slHKLMRun64, 0, machine));
        user->SetManaged(true);
        user->SetDelay(2000);
        user->SetWindowSize(swHidden);
        machine->SetManaged(true);
        machine->SetDelay(1000);
        machine->SetWindowSize(swMaximized);
        system.SaveManagedItems(true);
        // Windows no longer starts them itself.
        EXPECT_EQ(RunValue(HKEY_CURRENT_USER, kUserEntry), "");
        EXPECT_EQ(RunValue(HKEY_LOCAL_MACHINE, kMachineEntry, KEY_WOW64_64KEY), "");
        EXPECT_TRUE(FileExists(UserItemListPath()));
        EXPECT_TRUE(FileExists(MachineItemListPath()));

        // The programs ship together: the runner lies beside the configuration
        // program.
        placedRunner_ = TestProgramFolder() + "qivorun.exe";
        ASSERT_TRUE(
            ::CopyFileA(HostPath(KAVREL_QIVORUN_EXE).c_str(), placedRunner_.c_str(), FALSE));
        system.InstallAgent(false, false);
        EXPECT_TRUE(system.AgentInUserRun);
        EXPECT_FALSE(system.AgentUserGui);
    }
    const std::string agentCommand = RunValue(HKEY_CURRENT_USER, kAgentRunValue);
    ASSERT_NE(agentCommand, "") << "the agent is not registered";
    agentPath_ = agentCommand;
    if (agentPath_.size() >= 2 && agentPath_.front() == '"') {
        agentPath_ = agentPath_.substr(1, agentPath_.find('"', 1) - 1);
    }
    EXPECT_TRUE(SameText(ExtractFileName(agentPath_), "vypagt.exe")) << agentCommand;
    EXPECT_TRUE(FileExists(agentPath_)) << agentPath_;

    // The logon: Windows runs the Run value as it stands.
    ASSERT_TRUE(RunAtLogon(agentCommand));
    const std::vector<Start> starts = ReadStarts();
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_EQ(starts[0].tag, "Machine");
    EXPECT_EQ(starts[0].showFlag, 1);
    EXPECT_EQ(starts[0].show, SW_SHOWMAXIMIZED);
    EXPECT_EQ(starts[1].tag, "User");
    EXPECT_EQ(starts[1].showFlag, 1);
    EXPECT_EQ(starts[1].show, SW_HIDE);

    // Deactivating removes the registration.
    {
        TQvoSystem system;
        system.SetAllUsersScope(true);
        system.UninstallAgent();
        EXPECT_FALSE(system.AgentInUserRun);
    }
    EXPECT_EQ(RunValue(HKEY_CURRENT_USER, kAgentRunValue), "");
}

// An application puts the Run value of its queued entry back, as it was. The user keeps the
// entry queued and saves: the value is taken out again, and the next logon's queue starts the
// program (a runner would leave it to Windows while the value is there).
TEST_F(Logon, AQueuedEntryPutBackByItsApplicationIsStartedByTheQueueAfterTheNextSave) {
    SetRunValue(HKEY_CURRENT_USER, kUserEntry, RecorderCommand("User"));
    {
        TQvoSystem system;
        system.SetAllUsersScope(true);
        system.Refresh();
        TStartupItem* user = nullptr;
        ASSERT_TRUE(system.Items().FindByName(kUserEntry, slHKCURun, 0, user));
        user->SetManaged(true);
        user->SetDelay(500);
        system.SaveManagedItems(true);
        ASSERT_EQ(RunValue(HKEY_CURRENT_USER, kUserEntry), "");
    }
    SetRunValue(HKEY_CURRENT_USER, kUserEntry, RecorderCommand("User"));
    {
        TQvoSystem system;
        system.SetAllUsersScope(true);
        int collisions = 0;
        system.OnCollision = [&](TQvoSystem&) { ++collisions; };
        system.Refresh();
        EXPECT_EQ(collisions, 1);
        ASSERT_EQ(system.Collisions().Count(), 1);
        system.SaveManagedItems(true);
        EXPECT_EQ(RunValue(HKEY_CURRENT_USER, kUserEntry), "");
    }

    ASSERT_TRUE(RunAtLogon(Quoted(HostPath(KAVREL_QIVORUN_EXE))));
    const std::vector<Start> starts = ReadStarts();
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].tag, "User");
}

} // namespace

#else

TEST(Logon, NeedsTheBuiltRunner) {
    GTEST_SKIP() << "qivorun is not part of this build";
}

#endif
