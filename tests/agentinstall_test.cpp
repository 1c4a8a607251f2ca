// Activating and deactivating the queue: where the agent program is written, what the Run key
// and the "agent" value hold, and what the system object reads back. The agent written is run
// with its registered command line, beside a recorder that stands in for the runner, to show
// that it finds the runner wherever it was put.
#include "FileSecurity.h"
#include "TestSupport.h"
#include "base/Handles.h"
#include "base/Streams.h"
#include "base/SysUtils.h"
#include "lang/vLangMan.h"
#include "system/ItemListFile.h"
#include "system/qvo_system.h"
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>
#include <windows.h>

namespace {

const char kRunKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const char kAgentKey[] = "software\\Torvane\\Kavrel";
const char kFormerAgentKey[] = "Software\\Quorvex\\Pelorin";

using Bytes = std::vector<uint8_t>;

// The agent as built; the build passes its host path, which Wine reaches through drive Z:.
std::string BuiltAgentPath() {
    std::string path = KAVREL_AGENT_EXE;
    if (!path.empty() && path[0] == '/') path = "Z:" + path;
    for (char& c : path)
        if (c == '/') c = '\\';
    return path;
}

Bytes EmbeddedAgent() {
    const std::string text = LoadResourceText(::GetModuleHandleA(nullptr), "AgentPrg");
    return Bytes(text.begin(), text.end());
}

Bytes FileBytes(const std::string& path) {
    return FileExists(path) ? ReadFileBytes(path) : Bytes();
}

void WriteBytes(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// A value as it stands; an absent value is told apart from an empty text.
struct RegValue {
    bool present = false;
    std::string text;
};

RegValue ReadValue(HKEY root, const char* keyPath, const char* name) {
    RegValue value;
    UniqueRegKey key;
    if (::RegOpenKeyExA(root, keyPath, 0, KEY_READ, key.put()) != ERROR_SUCCESS) return value;
    char data[1024] = {};
    DWORD size = sizeof data - 1, type = REG_NONE;
    if (::RegQueryValueExA(key.get(), name, nullptr, &type, reinterpret_cast<BYTE*>(data), &size) !=
        ERROR_SUCCESS)
        return value;
    value.present = true;
    value.text = std::string(data, size);
    if (type == REG_SZ && !value.text.empty() && value.text.back() == '\0') value.text.pop_back();
    return value;
}

void WriteValue(HKEY root, const char* keyPath, const char* name, const std::string& text) {
    UniqueRegKey key;
    ASSERT_EQ(
        ::RegCreateKeyExA(root, keyPath, 0, nullptr, 0, KEY_WRITE, nullptr, key.put(), nullptr),
        ERROR_SUCCESS);
    ASSERT_EQ(::RegSetValueExA(key.get(), name, 0, REG_SZ,
                               reinterpret_cast<const BYTE*>(text.c_str()),
                               static_cast<DWORD>(text.size() + 1)),
              ERROR_SUCCESS);
}

void DeleteValue(HKEY root, const char* keyPath, const char* name) {
    UniqueRegKey key;
    if (::RegOpenKeyExA(root, keyPath, 0, KEY_SET_VALUE, key.put()) == ERROR_SUCCESS)
        ::RegDeleteValueA(key.get(), name);
}

// Runs a registered command line as Windows would at logon, inside a job, and waits until the
// agent and whatever it started have ended.
void RunAtLogon(std::string commandLine) {
    UniqueHandle job(::CreateJobObjectA(nullptr, nullptr));
    ASSERT_TRUE(job);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    ASSERT_TRUE(::CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE,
                                 CREATE_SUSPENDED, nullptr, nullptr, &startup, &info))
        << commandLine << ": " << ::GetLastError();
    UniqueHandle process(info.hProcess), thread(info.hThread);
    EXPECT_TRUE(::AssignProcessToJobObject(job.get(), process.get()));
    ::ResumeThread(thread.get());
    ASSERT_EQ(::WaitForSingleObject(process.get(), 60000), WAIT_OBJECT_0);
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting{};
    for (int i = 0; i < 3000; ++i) {
        ASSERT_TRUE(::QueryInformationJobObject(job.get(), JobObjectBasicAccountingInformation,
                                                &accounting, sizeof accounting, nullptr));
        if (accounting.ActiveProcesses == 0) break;
        ::Sleep(20);
    }
    EXPECT_EQ(accounting.ActiveProcesses, 0u) << "a started program did not end";
}

// What the recorder standing in for the runner wrote in its folder: one line per start,
// "name|show given|show|command line".
std::vector<std::string> Starts(const std::string& folder) {
    std::vector<std::string> lines;
    std::ifstream in(folder + "started.txt", std::ios::binary);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

class AgentInstall : public ::testing::Test {
protected:
    void SetUp() override {
        programFolder_ = TestProgramFolder();
        appDataFolder_ = IncludeTrailingBackslash(WinSystem().SessionUser().AppDataDir(true));
        machineFolder_ = IncludeTrailingBackslash(MachineDataFolder());
        ClearRegistration();
        RemoveWrittenFiles();
        // The runner that ships beside the configuration program.
        ASSERT_TRUE(::CopyFileA((programFolder_ + "agentchildgui.exe").c_str(),
                                (programFolder_ + "qivorun.exe").c_str(), FALSE));
        runner_ = ReadFileBytes(programFolder_ + "qivorun.exe");
        system_ = std::make_unique<TQvoSystem>();
    }

    void TearDown() override {
        system_.reset();
        user_.Restore();
        // Nothing may be left for a later logon (wineboot) of this prefix to start.
        ClearRegistration();
        RemoveWrittenFiles();
        ::DeleteFileA((programFolder_ + "qivorun.exe").c_str());
    }

    static void ClearRegistration() {
        for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
            DeleteValue(root, kRunKey, "Kavrel");
            DeleteValue(root, kRunKey, "Pelorin");
            DeleteRegistryTree(root, kAgentKey);
            ::RegDeleteKeyA(root, "software\\Torvane");
            DeleteRegistryTree(root, kFormerAgentKey);
            ::RegDeleteKeyA(root, "Software\\Quorvex");
        }
    }

    void RemoveWrittenFiles() const {
        for (const std::string& folder : {programFolder_, appDataFolder_, machineFolder_})
            for (const char* name : {"vypagt.exe", "started.txt"})
                ::DeleteFileA((folder + name).c_str());
        for (const std::string& folder : {appDataFolder_, machineFolder_})
            ::DeleteFileA((folder + "qivorun.exe").c_str());
    }

    void SetUser(bool admin, bool elevated, bool allUsersScope) {
        WinProcessUser().OverrideForTesting(admin, elevated);
        WinProcessUser().SetAllUsersScope(allUsersScope);
    }

    void ExpectFlags(bool inUserRun, bool inMachineRun) const {
        EXPECT_EQ(system_->AgentInUserRun, inUserRun);
        EXPECT_EQ(system_->AgentInMachineRun, inMachineRun);
    }

    // Runs what root's Run key registered and expects the runner beside the agent to have been
    // started from there, hidden and without arguments.
    void ExpectRunnerStartedAtLogon(HKEY root, const std::string& folder) {
        RunAtLogon(ReadValue(root, kRunKey, "Kavrel").text);
        const std::vector<std::string> starts = Starts(folder);
        ASSERT_EQ(starts.size(), 1u);
        const std::string expected = "qivorun.exe|1|0|";
        EXPECT_TRUE(SameText(starts[0].substr(0, expected.size()), expected)) << starts[0];
        EXPECT_NE(starts[0].find(folder + "qivorun.exe"), std::string::npos) << starts[0];
    }

    ProcessUserGuard user_;
    std::string programFolder_, appDataFolder_, machineFolder_;
    Bytes runner_;
    std::unique_ptr<TQvoSystem> system_;
};

TEST(AgentResource, IsTheAgentAsBuilt) {
    const Bytes embedded = EmbeddedAgent();
    EXPECT_FALSE(embedded.empty());
    EXPECT_EQ(embedded, ReadFileBytes(BuiltAgentPath()));
}

TEST_F(AgentInstall, ForTheUserRegistersTheQuotedAgentAndTheChoice) {
    struct Case {
        bool gui;
        bool agentInProgramFolder; // an installed copy lies beside the program already
    };
    for (const Case c : {Case{false, false}, Case{true, false}, Case{false, true}}) {
        SCOPED_TRACE(::testing::Message()
                     << "gui " << c.gui << ", agent beside the program " << c.agentInProgramFolder);
        const std::string agent = programFolder_ + "vypagt.exe";
        if (c.agentInProgramFolder) WriteBytes(agent, "installed agent");
        WriteValue(HKEY_CURRENT_USER, kRunKey, "Pelorin", "C:\\Old\\agent.exe");

        system_->InstallAgent(c.gui, false);

        EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, kRunKey, "Kavrel").text, Quoted(agent));
        EXPECT_FALSE(ReadValue(HKEY_CURRENT_USER, kRunKey, "Pelorin").present);
        EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, kAgentKey, "agent").text, c.gui ? "1" : "0");
        EXPECT_FALSE(ReadValue(HKEY_LOCAL_MACHINE, kRunKey, "Kavrel").present);
        // A copy already beside the program is used as it is.
        const std::string installed = "installed agent";
        EXPECT_EQ(FileBytes(agent), c.agentInProgramFolder
                                        ? Bytes(installed.begin(), installed.end())
                                        : EmbeddedAgent());
        ExpectFlags(true, false);
        EXPECT_EQ(system_->AgentUserGui, c.gui);

        // Deactivating removes the registration and the choice; the program file stays.
        WriteValue(HKEY_CURRENT_USER, kRunKey, "Pelorin", "C:\\Old\\agent.exe");
        WriteValue(HKEY_CURRENT_USER, kFormerAgentKey, "agent", "1");
        system_->UninstallAgent();
        EXPECT_FALSE(ReadValue(HKEY_CURRENT_USER, kRunKey, "Kavrel").present);
        EXPECT_FALSE(ReadValue(HKEY_CURRENT_USER, kRunKey, "Pelorin").present);
        EXPECT_FALSE(ReadValue(HKEY_CURRENT_USER, kAgentKey, "agent").present);
        EXPECT_FALSE(ReadValue(HKEY_CURRENT_USER, kFormerAgentKey, "agent").present);
        EXPECT_TRUE(FileExists(agent));
        ExpectFlags(false, false);
        ClearRegistration();
        RemoveWrittenFiles();
    }
}

TEST_F(AgentInstall, ForAllUsersPutsAgentAndRunnerIntoTheProtectedFolder) {
    SetUser(true, true, true);
    // Whatever lies beside the program or was left in the machine-wide folder is not what
    // gets registered: both programs are written afresh.
    WriteBytes(programFolder_ + "vypagt.exe", "agent beside the program");
    ASSERT_TRUE(CreateDir(ExcludeTrailingBackslash(machineFolder_)));
    WriteBytes(machineFolder_ + "vypagt.exe", "planted agent");
    WriteBytes(machineFolder_ + "qivorun.exe", "planted runner");
    WriteValue(HKEY_LOCAL_MACHINE, kRunKey, "Pelorin", "C:\\Old\\agent.exe");

    system_->InstallAgent(false, true);

    const std::string agent = machineFolder_ + "vypagt.exe";
    EXPECT_EQ(ReadValue(HKEY_LOCAL_MACHINE, kRunKey, "Kavrel").text, Quoted(agent));
    EXPECT_FALSE(ReadValue(HKEY_LOCAL_MACHINE, kRunKey, "Pelorin").present);
    EXPECT_EQ(ReadValue(HKEY_LOCAL_MACHINE, kAgentKey, "agent").text, "0");
    EXPECT_FALSE(ReadValue(HKEY_CURRENT_USER, kRunKey, "Kavrel").present);
    EXPECT_EQ(FileBytes(agent), EmbeddedAgent());
    EXPECT_EQ(FileBytes(machineFolder_ + "qivorun.exe"), runner_);
    ExpectFlags(false, true);
    EXPECT_FALSE(system_->AgentMachineGui);
    ExpectRunnerStartedAtLogon(HKEY_LOCAL_MACHINE, machineFolder_);

    system_->InstallAgent(true, true);
    EXPECT_EQ(ReadValue(HKEY_LOCAL_MACHINE, kAgentKey, "agent").text, "1");
    EXPECT_TRUE(system_->AgentMachineGui);

    // Only while working for all users may the machine's registration be removed.
    SetUser(true, true, false);
    system_->UninstallAgent();
    EXPECT_TRUE(ReadValue(HKEY_LOCAL_MACHINE, kRunKey, "Kavrel").present);
    ExpectFlags(false, true);
    SetUser(true, true, true);
    system_->UninstallAgent();
    EXPECT_FALSE(ReadValue(HKEY_LOCAL_MACHINE, kRunKey, "Kavrel").present);
    EXPECT_TRUE(FileExists(agent));
    ExpectFlags(false, false);
}

TEST_F(AgentInstall, WithoutElevationGoesToTheUserWithTheRunnerBesideTheAgent) {
    struct Case {
        const char* who;
        bool admin;
    };
    for (const Case c : {Case{"administrator, not elevated", true}, Case{"standard user", false}}) {
        SCOPED_TRACE(c.who);
        SetUser(c.admin, false, c.admin);

        system_->InstallAgent(false, true);

        // The program folder lacks the agent and may not be written: the user's own
        // application-data folder takes the agent and the runner it starts.
        const std::string agent = appDataFolder_ + "vypagt.exe";
        EXPECT_FALSE(ReadValue(HKEY_LOCAL_MACHINE, kRunKey, "Kavrel").present);
        EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, kRunKey, "Kavrel").text, Quoted(agent));
        EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, kAgentKey, "agent").text, "0");
        EXPECT_FALSE(FileExists(programFolder_ + "vypagt.exe"));
        EXPECT_EQ(FileBytes(agent), EmbeddedAgent());
        EXPECT_EQ(FileBytes(appDataFolder_ + "qivorun.exe"), runner_);
        ExpectFlags(true, false);
        ExpectRunnerStartedAtLogon(HKEY_CURRENT_USER, appDataFolder_);

        ClearRegistration();
        RemoveWrittenFiles();
    }
}

TEST_F(AgentInstall, WithoutARunnerToPlaceNothingIsRegistered) {
    SetUser(false, false, false);
    ASSERT_TRUE(::DeleteFileA((programFolder_ + "qivorun.exe").c_str()));
    EXPECT_THROW(system_->InstallAgent(false, false), EOSError);
    EXPECT_FALSE(ReadValue(HKEY_CURRENT_USER, kRunKey, "Kavrel").present);
    EXPECT_FALSE(ReadValue(HKEY_CURRENT_USER, kAgentKey, "agent").present);
    ExpectFlags(false, false);
}

// An activation that fails leaves the queue as it was: the registration in force is removed
// only once the programs it is replaced by are in place.
TEST_F(AgentInstall, AFailedActivationLeavesTheActiveRegistration) {
    struct Case {
        const char* what;
        bool allUsers;
        bool holdMachineFolder; // else the runner to place beside the agent is missing
    };
    const Case cases[] = {
        {"for the user, no runner", false, false},
        {"for all users, no runner", true, false},
        {"for all users, the machine-wide folder held by a user", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.allUsers)
            SetUser(true, true, true);
        else
            SetUser(false, false, false);
        const HKEY root = c.allUsers ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
        system_->InstallAgent(false, c.allUsers);
        const RegValue registered = ReadValue(root, kRunKey, "Kavrel");
        ASSERT_TRUE(registered.present);
        ExpectFlags(!c.allUsers, c.allUsers);

        {
            std::unique_ptr<filesecurity::Override> facts;
            UniqueFileHandle held;
            if (c.holdMachineFolder) {
                // As if a standard user had made the folder and kept it open: it can be
                // neither used nor moved aside.
                const std::string folder = ExcludeTrailingBackslash(machineFolder_);
                facts = std::make_unique<filesecurity::Override>(
                    [folder](HANDLE handle, const std::string& path) {
                        return filesecurity::Facts(handle, SameText(path, folder)
                                                               ? filesecurity::UserOwned
                                                               : filesecurity::Protected);
                    });
                held.reset(::CreateFileA(folder.c_str(), GENERIC_READ,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
                ASSERT_TRUE(held);
            } else {
                ASSERT_TRUE(::DeleteFileA((programFolder_ + "qivorun.exe").c_str()));
            }
            EXPECT_ANY_THROW(system_->InstallAgent(true, c.allUsers));
        }

        EXPECT_EQ(ReadValue(root, kRunKey, "Kavrel").text, registered.text);
        EXPECT_EQ(ReadValue(root, kAgentKey, "agent").text, "0");
        ExpectFlags(!c.allUsers, c.allUsers);
        EXPECT_FALSE(system_->AgentInUserRun ? system_->AgentUserGui : system_->AgentMachineGui);

        ClearRegistration();
        RemoveWrittenFiles();
        ASSERT_TRUE(::CopyFileA((programFolder_ + "agentchildgui.exe").c_str(),
                                (programFolder_ + "qivorun.exe").c_str(), FALSE));
    }
}

TEST_F(AgentInstall, OnlyAnExistingAgentCountsAsRegistered) {
    // A folder with a blank, to show the path is read through its quotes.
    const std::string folder = MakeScratchFolder("agent state") + "\\";
    WriteBytes(folder + "vypagt.exe", "agent");
    WriteBytes(folder + "other.exe", "other");
    struct Case {
        const char* what;
        std::string value;
        bool counts;
        bool removedByUninstall;
    };
    const Case cases[] = {
        {"quoted agent", Quoted(folder + "vypagt.exe"), true, true},
        {"quoted agent with an argument", Quoted(folder + "VYPAGT.EXE") + " -x", true, true},
        {"unquoted agent", folder + "vypagt.exe", true, true},
        {"another program", Quoted(folder + "other.exe"), false, false},
        // Nothing would start at logon, yet it is this system's registration.
        {"agent file gone", Quoted(folder + "gone\\vypagt.exe"), false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
            const bool machine = root == HKEY_LOCAL_MACHINE;
            SetUser(true, true, true);
            WriteValue(root, kRunKey, "Kavrel", c.value);
            WriteValue(root, kAgentKey, "agent", "1");
            system_->ReadAgentState();
            ExpectFlags(!machine && c.counts, machine && c.counts);
            if (c.counts) {
                EXPECT_TRUE(machine ? system_->AgentMachineGui : system_->AgentUserGui);
            }

            system_->UninstallAgent();
            EXPECT_EQ(ReadValue(root, kRunKey, "Kavrel").present, !c.removedByUninstall);
            ExpectFlags(false, false);
            ClearRegistration();
        }
    }
    // The machine's registration is not looked at for a user without administrator rights.
    SetUser(false, false, false);
    WriteValue(HKEY_LOCAL_MACHINE, kRunKey, "Kavrel", Quoted(folder + "vypagt.exe"));
    system_->ReadAgentState();
    ExpectFlags(false, false);
    system_->UninstallAgent();
    EXPECT_TRUE(ReadValue(HKEY_LOCAL_MACHINE, kRunKey, "Kavrel").present);

    for (const char* name : {"vypagt.exe", "other.exe"})
        ::DeleteFileA((folder + name).c_str());
    ::RemoveDirectoryA(folder.c_str());
}

} // namespace
