// Activating the queue: the logon agent written to disk and registered under the Run key, the
// choice of queue program beside it, and the state read back for the main window.
//
// Every key here is opened in the process's own registry view: the agent is built with the
// same bitness as this program and reads its "agent" value in its own view, so both meet in the
// same place (on 64-bit Windows a 32-bit build registers under the machine's 32-bit Run key,
// which Windows starts all the same).
#include "qvo_system.h"
#include "ItemListFile.h"
#include "SystemScan.h"
#include "lang/vLangMan.h"
#include <windows.h>
#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

const char* const AgentProgramName = "vypagt.exe";
// The agent starts this program from its own folder; it has to lie beside every agent written.
const char* const RunnerProgramName = "qivorun.exe";
const char* const AgentResourceName = "AgentPrg";
const char* const AgentKeyPath = "software\\Torvane\\Kavrel";
const char* const AgentChoiceValueName = "agent";
// The earlier product's registration and switch: removed, never written.
const char* const FormerRunValueName = "Pelorin";
const char* const FormerAgentKeyPath = "Software\\Quorvex\\Pelorin";

// The program a Run value starts. This system writes the path in quotes (unquoted, a path with
// blanks would let Windows try "C:\Program.exe" first), so a leading quote ends at the next one;
// an unquoted value, as written by earlier versions, is the path as a whole.
std::string RunValueProgram(const std::string& value) {
    const std::string text = Trim(value);
    if (text.empty() || text[0] != '"') return text;
    const size_t close = text.find('"', 1);
    return text.substr(1, close == std::string::npos ? std::string::npos : close - 1);
}

enum class TAgentEntry {
    None,     // no "Kavrel" value, or one that starts some other program
    Dangling, // names the agent, but its file is gone
    Present,  // names the agent, and the file is there
};

// The "Kavrel" value of root's Run key. Only an agent that exists counts as registered:
// after the program's folder was moved the value still names "vypagt.exe", yet nothing would
// start at logon.
TAgentEntry ReadAgentEntry(HKEY root) {
    TWinRegistry registry;
    registry.SetRootKey(root);
    if (!registry.OpenKeyReadOnly(RunKeyPath)) return TAgentEntry::None;
    if (!registry.ValueExists(AgentRunValueName)) return TAgentEntry::None;
    const std::string program = RunValueProgram(registry.ReadString(AgentRunValueName));
    if (!SameText(ExtractFileName(program), AgentProgramName)) return TAgentEntry::None;
    return FileExists(program) ? TAgentEntry::Present : TAgentEntry::Dangling;
}

// Reads whether root chose the queue program with a window; a key that cannot be opened
// leaves the flag as it was.
void ReadGuiChoice(HKEY root, bool& flag) {
    TWinRegistry registry;
    registry.SetRootKey(root);
    if (!registry.OpenKeyReadOnly(AgentKeyPath)) return;
    flag = registry.ValueExists(AgentChoiceValueName) &&
           registry.ReadString(AgentChoiceValueName) == "1";
}

void DeleteValues(HKEY root, const char* keyPath, std::initializer_list<const char*> names) {
    TWinRegistry registry;
    registry.SetRootKey(root);
    if (!registry.OpenKey(keyPath, false)) return;
    for (const char* name : names)
        if (registry.ValueExists(name)) registry.DeleteValue(name);
}

// The agent program is this program's resource "AgentPrg", written whole.
void WriteAgentProgram(const std::string& path) {
    const std::string bytes = LoadResourceText(::GetModuleHandleA(nullptr), AgentResourceName);
    ReplaceFileContent(path, bytes.data(), bytes.size());
}

// An agent written anywhere but beside this program would find no runner beside itself, and
// the queue would never run: the runner that ships with this program goes with it.
void PlaceRunnerBeside(const std::string& agentPath) {
    const std::string source = ProgramFolder() + RunnerProgramName;
    const std::string target = ExtractFilePath(agentPath) + RunnerProgramName;
    if (SameText(source, target)) return;
    if (!FileExists(source)) RaiseFileError(ERROR_FILE_NOT_FOUND, source);
    const std::vector<uint8_t> bytes = ReadFileBytes(source);
    ReplaceFileContent(target, bytes.data(), bytes.size());
}

} // namespace

void TQvoSystem::ReadAgentState() {
    AgentInMachineRun = false;
    AgentInUserRun = false;
    if (WinProcessUser().IsAdmin()) {
        AgentInMachineRun = ReadAgentEntry(HKEY_LOCAL_MACHINE) == TAgentEntry::Present;
        if (AgentInMachineRun) ReadGuiChoice(HKEY_LOCAL_MACHINE, AgentMachineGui);
    }
    AgentInUserRun = ReadAgentEntry(HKEY_CURRENT_USER) == TAgentEntry::Present;
    if (!AgentInMachineRun && !AgentInUserRun) return;
    ReadGuiChoice(HKEY_CURRENT_USER, AgentUserGui);
}

void TQvoSystem::UninstallAgent() {
    ReadAgentState();
    // A registration whose agent file is gone no longer counts as active, but it is still this
    // system's own: deactivating removes it too, since the scan hides it from the lists and
    // nothing else could.
    TWinProcessUser& user = WinProcessUser();
    if (user.IsAdmin() && IsAllUsersScope() &&
        ReadAgentEntry(HKEY_LOCAL_MACHINE) != TAgentEntry::None)
        DeleteValues(HKEY_LOCAL_MACHINE, RunKeyPath, {AgentRunValueName, FormerRunValueName});
    if (ReadAgentEntry(HKEY_CURRENT_USER) != TAgentEntry::None) {
        DeleteValues(HKEY_CURRENT_USER, RunKeyPath, {AgentRunValueName, FormerRunValueName});
        DeleteValues(HKEY_CURRENT_USER, AgentKeyPath, {AgentChoiceValueName});
        DeleteValues(HKEY_CURRENT_USER, FormerAgentKeyPath, {AgentChoiceValueName});
    }
    ReadAgentState();
}

void TQvoSystem::InstallAgent(bool loaderHasGui, bool allUsers) {
    // The programs are put in place before the registration in force is removed: when that
    // fails (the machine-wide folder cannot be used, the runner is missing), whatever was
    // active stays active.
    TWinProcessUser& user = WinProcessUser();
    const bool elevatedAdmin = user.IsAdmin() && user.IsElevated();
    const bool forAllUsers = allUsers && elevatedAdmin;

    std::string target;
    if (forAllUsers) {
        // What every user's logon starts must lie where only administrators can change it,
        // whatever folder this program was started from; it is written afresh each time, so
        // nothing left there earlier is trusted.
        target = IncludeTrailingBackslash(EnsureMachineDataFolder()) + AgentProgramName;
        WriteAgentProgram(target);
        PlaceRunnerBeside(target);
    } else {
        target = ProgramFolder() + AgentProgramName;
        if (!FileExists(target)) {
            if (!elevatedAdmin)
                target = IncludeTrailingBackslash(WinSystem().SessionUser().AppDataDir(true)) +
                         AgentProgramName;
            WriteAgentProgram(target);
            PlaceRunnerBeside(target);
        }
    }

    UninstallAgent();
    TWinRegistry registry;
    registry.SetRootKey(forAllUsers ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER);
    if (registry.OpenKey(RunKeyPath, true)) {
        registry.WriteString(AgentRunValueName, "\"" + target + "\"");
        if (registry.ValueExists(FormerRunValueName)) registry.DeleteValue(FormerRunValueName);
        registry.CloseKey();
    }
    if (registry.OpenKey(AgentKeyPath, true)) {
        registry.WriteString(AgentChoiceValueName, loaderHasGui ? "1" : "0");
        registry.CloseKey();
    }
    ReadAgentState();
}
