// Starting an item as a process: through CreateProcess for programs and batch files, through
// the shell for everything else (documents, URLs), with the item's window size, priority and
// waits, and the phases reported to the owning list.
#include "StartupLib.h"
#include <shellapi.h>

namespace {

// Run values may hold "%windir%\..." or "%LOCALAPPDATA%\..." as Windows itself expands them
// when it starts the entry; the stored text stays as the user wrote it.
std::string ExpandEnvironment(const std::string& text) {
    return ExpandCommandReferences(text);
}

std::string Quoted(const std::string& text) {
    return "\"" + text + "\"";
}

DWORD PriorityClassOf(uint8_t priority) {
    switch (priority) {
    case spIdle:
    case 4:
    case 5:
        return IDLE_PRIORITY_CLASS;
    case spHigh:
        return HIGH_PRIORITY_CLASS;
    case spRealTime:
        return REALTIME_PRIORITY_CLASS;
    default:
        return NORMAL_PRIORITY_CLASS;
    }
}

// 0 to 3 are SW_HIDE, SW_SHOWNORMAL, SW_SHOWMINIMIZED and SW_SHOWMAXIMIZED; larger values come
// from shortcuts ("Run: Minimized" is 7) and already are the show command the user chose.
WORD ShowCommandOf(uint8_t windowSize) {
    switch (windowSize) {
    case swHidden:
        return SW_HIDE;
    case swNormal:
        return SW_SHOWNORMAL;
    case swMinimized:
        return SW_SHOWMINIMIZED;
    case swMaximized:
        return SW_SHOWMAXIMIZED;
    default:
        return windowSize;
    }
}

// The shell reports some failures only through hInstApp.
DWORD ShellErrorCode(const SHELLEXECUTEINFOA& info) {
    DWORD code = ::GetLastError();
    if (code != ERROR_SUCCESS) return code;
    switch (reinterpret_cast<INT_PTR>(info.hInstApp)) {
    case SE_ERR_FNF:
        return ERROR_FILE_NOT_FOUND;
    case SE_ERR_PNF:
        return ERROR_PATH_NOT_FOUND;
    case SE_ERR_ACCESSDENIED:
        return ERROR_ACCESS_DENIED;
    case SE_ERR_OOM:
        return ERROR_NOT_ENOUGH_MEMORY;
    case SE_ERR_SHARE:
        return ERROR_SHARING_VIOLATION;
    case SE_ERR_DLLNOTFOUND:
        return ERROR_DLL_NOT_FOUND;
    case SE_ERR_NOASSOC:
    case SE_ERR_ASSOCINCOMPLETE:
        return ERROR_NO_ASSOCIATION;
    case SE_ERR_DDETIMEOUT:
    case SE_ERR_DDEFAIL:
    case SE_ERR_DDEBUSY:
        return ERROR_DDE_FAIL;
    default:
        return ERROR_GEN_FAILURE;
    }
}

void ReportPhase(TStartupItem& item, TExecutePhase phase) {
    if (item.Owner()) item.Owner()->DoExecutePhase(&item, phase);
}

void AwaitStartedProcess(TStartupItem& item, HANDLE process) {
    if (item.WaitUntilActive()) {
        ReportPhase(item, epWaitingIdle);
        // A console program has no input queue: the wait then ends at once.
        ::WaitForInputIdle(process, INFINITE);
    }
    if (item.PauseUntilClosed()) {
        ReportPhase(item, epWaitingExit);
        ::WaitForSingleObject(process, INFINITE);
    }
}

// A program whose folder is gone would otherwise fail with "The directory name is invalid"
// instead of telling that the program is missing; a start-in folder the user chose stays.
std::string StartFolder(const TStartupItem& item) {
    std::string folder = ExpandEnvironment(item.GetStartIn());
    if (item.StartIn().empty() && !folder.empty() && !DirectoryExists(folder)) return {};
    return folder;
}

const char* NullIfEmpty(const std::string& text) {
    return text.empty() ? nullptr : text.c_str();
}

} // namespace

// Whole extensions: a document named "x.c" is no program. A control-panel file is a library
// that only the shell knows how to open.
bool TStartupItem::IsExecutable() const {
    const std::string ext = ExtractFileExt(ExpandEnvironment(GetResolvedProgram()));
    for (const char* executable : {".exe", ".dll", ".com", ".bat"})
        if (SameText(ext, executable)) return true;
    return false;
}

DWORD TStartupItem::Execute() {
    ReportPhase(*this, epStarting);
    DWORD result = ERROR_SUCCESS;
    {
        // Found, checked and started as the 64-bit shell would, also from a 32-bit program.
        const TNativeFileSystemScope nativeFolders;
        // A bare name found in no folder may still be known to the shell ("App Paths"), as
        // it is when Windows starts the entry.
        const bool found = !ExtractFilePath(GetResolvedProgram()).empty();
        result = IsExecutable() && found ? ExecuteByCreateProcess() : ExecuteByShell();
    }
    ReportPhase(*this, epFinished);
    return result;
}

DWORD TStartupItem::ExecuteByCreateProcess() {
    const std::string program = ExpandEnvironment(GetResolvedProgram());
    const std::string params = ExpandEnvironment(GetParams());
    const std::string startIn = StartFolder(*this);
    const DWORD priorityClass = PriorityClassOf(Priority());

    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = ShowCommandOf(WindowSize());

    // Wine ignores a priority class given to CreateProcess; setting it on the suspended
    // process before its first instruction works everywhere.
    DWORD creationFlags = priorityClass | CREATE_SUSPENDED;
    std::string application;
    std::string commandLine;
    if (SameText(ExtractFileExt(program), ".bat")) {
        // cmd.exe strips the first and the last quote of what follows /c, so the whole
        // command is quoted once more: /c ""C:\a b\x.bat" params".
        application = StartupPaths().ComSpec;
        commandLine = Quoted(application.empty() ? std::string("cmd.exe") : application) +
                      " /c \"" + Quoted(program) + (params.empty() ? "" : " " + params) + "\"";
        creationFlags |= CREATE_NEW_CONSOLE;
    } else {
        // Programs take the first word of their command line for their own name.
        application = program;
        commandLine = Quoted(program) + (params.empty() ? "" : " " + params);
    }

    PROCESS_INFORMATION info{};
    if (!::CreateProcessA(NullIfEmpty(application), commandLine.data(), nullptr, nullptr, FALSE,
                          creationFlags, nullptr, NullIfEmpty(startIn), &startup, &info))
        return ::GetLastError();
    UniqueHandle process(info.hProcess);
    UniqueHandle thread(info.hThread);
    ::SetPriorityClass(process.get(), priorityClass);
    if (::ResumeThread(thread.get()) == static_cast<DWORD>(-1)) {
        DWORD code = ::GetLastError();
        ::TerminateProcess(process.get(), code);
        return code;
    }
    thread.reset();
    AwaitStartedProcess(*this, process.get());
    return ERROR_SUCCESS;
}

DWORD TStartupItem::ExecuteByShell() {
    // The shell may hand the start to COM objects (associations, URL handlers); a thread
    // that already has COM keeps its apartment.
    ComInit com;
    const std::string file = ExpandEnvironment(GetResolvedProgram());
    const std::string params = ExpandEnvironment(GetParams());
    const std::string startIn = StartFolder(*this);

    SHELLEXECUTEINFOA info{};
    info.cbSize = sizeof info;
    // NOASYNC: the start is complete when the call returns, even when the caller (the queue
    // runner) ends right after it. FLAG_NO_UI: a failure comes back as an error code for the
    // caller's own message; a shell dialog would block the windowless runner.
    info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    if (WaitUntilActive() || PauseUntilClosed()) info.fMask |= SEE_MASK_NOCLOSEPROCESS;
    info.hwnd = nullptr;
    info.lpVerb = "open";
    info.lpFile = file.c_str();
    info.lpParameters = NullIfEmpty(params);
    info.lpDirectory = NullIfEmpty(startIn);
    info.nShow = ShowCommandOf(WindowSize());
    ::SetLastError(ERROR_SUCCESS);
    if (!::ShellExecuteExA(&info)) return ShellErrorCode(info);
    UniqueHandle process(info.hProcess);
    if (process) AwaitStartedProcess(*this, process.get());
    return ERROR_SUCCESS;
}
