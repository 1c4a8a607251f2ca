#include "QvoInstance.h"
#include "base/Handles.h"
#include "base/SysUtils.h"
#include <cstdlib>
#include <windows.h>

namespace {
UniqueHandle& KeptMutex() {
    static UniqueHandle mutex;
    return mutex;
}
} // namespace

// An instance started elevated made the mutex with a security that a process without
// elevation may not open: Windows then answers access denied instead of "already exists".
bool IsAlreadyRunning() {
    UniqueHandle probe(::CreateMutexA(nullptr, TRUE, InstanceMutexName));
    const DWORD error = ::GetLastError();
    if (!probe) return error == ERROR_ACCESS_DENIED;
    return error == ERROR_ALREADY_EXISTS;
}

bool CreateInstanceMutex() {
    KeptMutex().reset(::CreateMutexA(nullptr, TRUE, InstanceMutexName));
    if (KeptMutex() && ::GetLastError() != ERROR_ALREADY_EXISTS) return true;
    KeptMutex().reset(); // another instance holds it, or one this process may not open
    return false;
}

bool ClaimInstance() {
    return !IsAlreadyRunning() && CreateInstanceMutex();
}

void ReleaseInstanceMutex() {
    KeptMutex().reset();
}

bool InstanceMutexHeld() {
    return bool(KeptMutex());
}

bool ActivateOtherInstance() {
    HWND window = ::FindWindowA(MainWindowClassName, nullptr);
    if (!window) return false;
    if (::IsIconic(window)) ::ShowWindow(window, SW_RESTORE);
    // A dialog open in it comes forward, not the window it keeps disabled behind it.
    HWND popup = ::GetLastActivePopup(window);
    ::SetForegroundWindow(popup ? popup : window);
    return true;
}

bool HasAllSwitch(const std::vector<std::string>& args) {
    for (const std::string& arg : args)
        if (LowerCase(arg) == "-all") return true;
    return false;
}

std::vector<std::string> ProgramArguments() {
    std::vector<std::string> args;
    for (int i = 1; i < __argc; ++i)
        if (__argv && __argv[i]) args.emplace_back(__argv[i]);
    return args;
}
