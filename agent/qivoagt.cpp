// The logon agent. Windows starts it at logon through the Run value "Kavrel"; it makes sure only
// one agent acts per logon, reads which queue program the user chose, starts that program from
// its own folder and ends. It calls only the platform: no C++ library containers, streams or
// exceptions, so the executable stays a few kilobytes and the configuration program can carry it.
#include "AgentPath.h"
#include <windows.h>

namespace {

const char kAgentMutexName[] = "{4E3F05FC-E6EA-4100-B0A3-67337DA502DB}";
const char kAgentKey[] = "software\\Torvane\\Kavrel";
const char kAgentValue[] = "agent";
const char kRunnerProgram[] = "qivorun.exe";
const char kGuiProgram[] = "qivogui.exe";

// The few handles the agent holds are closed on every path; the agent does not link the
// project's base layer, so these two small owners stand in for it.
class TOwnedHandle {
public:
    explicit TOwnedHandle(HANDLE handle = nullptr) : handle_(handle) {}
    TOwnedHandle(const TOwnedHandle&) = delete;
    TOwnedHandle& operator=(const TOwnedHandle&) = delete;
    ~TOwnedHandle() {
        if (handle_) ::CloseHandle(handle_);
    }

private:
    HANDLE handle_;
};

class TOwnedKey {
public:
    TOwnedKey() = default;
    TOwnedKey(const TOwnedKey&) = delete;
    TOwnedKey& operator=(const TOwnedKey&) = delete;
    ~TOwnedKey() {
        if (key_) ::RegCloseKey(key_);
    }
    HKEY get() const { return key_; }
    HKEY* put() { return &key_; }

private:
    HKEY key_ = nullptr;
};

// The "agent" value as the choice needs it: whether its text is empty and whether it is "1".
struct TAgentValue {
    bool empty = true;
    bool isOne = false;
};

// Reads "agent" under root as text, whatever its data type. A value stored with its closing
// NUL reads the same as one stored without it.
TAgentValue ReadAgentValue(HKEY root) {
    TAgentValue result;
    TOwnedKey key;
    if (::RegOpenKeyExA(root, kAgentKey, 0, KEY_READ, key.put()) != ERROR_SUCCESS) return result;
    DWORD size = 0;
    if (::RegQueryValueExA(key.get(), kAgentValue, nullptr, nullptr, nullptr, &size) !=
            ERROR_SUCCESS ||
        size < 1)
        return result;
    // A text of more than two bytes cannot be "1" even without its NUL, so only short values
    // need their bytes; the text's length follows from the size alone.
    BYTE data[2] = {0, 0};
    if (size <= sizeof data) {
        DWORD read = size;
        ::RegQueryValueExA(key.get(), kAgentValue, nullptr, nullptr, data, &read);
    }
    DWORD length = size;
    if (size <= sizeof data && data[size - 1] == 0) --length;
    result.empty = length == 0;
    result.isOne = length == 1 && data[0] == '1';
    return result;
}

bool FileExists(const char* path) {
    DWORD attributes = ::GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// Starts the chosen queue program from the agent's folder, without arguments, and does not
// wait for it. The queue program with a window is not shipped with this system; when it is
// missing the runner starts instead, so a user who chose it still gets the queue at logon.
void StartSibling(bool withGui) {
    const char* commandLine = ::GetCommandLineA();
    // Room for the longest command line Windows passes plus the program's name.
    char siblingPath[32768 + sizeof kGuiProgram];
    bool showWindow = withGui;
    if (!SiblingPath(commandLine, withGui ? kGuiProgram : kRunnerProgram, siblingPath,
                     sizeof siblingPath))
        return;
    if (withGui && !FileExists(siblingPath)) {
        if (!SiblingPath(commandLine, kRunnerProgram, siblingPath, sizeof siblingPath)) return;
        showWindow = false;
    }
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = showWindow ? SW_SHOWNORMAL : SW_HIDE;
    PROCESS_INFORMATION process{};
    if (::CreateProcessA(siblingPath, nullptr, nullptr, nullptr, FALSE, NORMAL_PRIORITY_CLASS,
                         nullptr, nullptr, &startup, &process)) {
        TOwnedHandle processHandle(process.hProcess);
        TOwnedHandle threadHandle(process.hThread);
    }
}

} // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    // One agent per logon: a second one (the queue activated both for the user and for all
    // users) ends at once. The mutex is held only while the agent runs.
    TOwnedHandle mutex(::CreateMutexA(nullptr, TRUE, kAgentMutexName));
    if (::GetLastError() == ERROR_ALREADY_EXISTS) return 0;

    TAgentValue machine = ReadAgentValue(HKEY_LOCAL_MACHINE);
    TAgentValue user = ReadAgentValue(HKEY_CURRENT_USER);
    // A user's own choice wins, even "0"; an empty one leaves the machine's choice standing.
    bool withGui = false;
    if (!user.empty)
        withGui = user.isOne;
    else if (!machine.empty)
        withGui = machine.isOne;

    StartSibling(withGui);
    return 0;
}
