#pragma once
// What the start-recording helpers share: they write how they were started (arguments,
// command line, current folder, show state, priority class) into the file named by
// KAVREL_EXEC_REPORT, then wait for the event named by KAVREL_EXEC_HOLD when one is given.
// The report is written under a temporary name and renamed, so a reader never sees half of it.
#include <cstdlib>
#include <fstream>
#include <string>
#include <windows.h>

inline std::string HelperEnv(const char* name) {
    char buffer[1024];
    DWORD n = ::GetEnvironmentVariableA(name, buffer, sizeof buffer);
    return n > 0 && n < sizeof buffer ? std::string(buffer, n) : std::string();
}

// kind tells which helper reported: two copies of different helpers under one name show which
// of them was started.
inline void WriteExecReport(const char* kind = "console") {
    std::string report = HelperEnv("KAVREL_EXEC_REPORT");
    if (report.empty()) return;

    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    ::GetStartupInfoA(&startup);
    char cwd[MAX_PATH] = {};
    ::GetCurrentDirectoryA(MAX_PATH, cwd);

    std::string temp = report + ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << "pid=" << ::GetCurrentProcessId() << '\n';
        out << "kind=" << kind << '\n';
        char module[MAX_PATH] = {};
        ::GetModuleFileNameA(nullptr, module, MAX_PATH);
        out << "module=" << module << '\n';
        out << "argc=" << __argc << '\n';
        for (int i = 0; i < __argc; ++i)
            out << "argv" << i << '=' << __argv[i] << '\n';
        out << "cmdline=" << ::GetCommandLineA() << '\n';
        out << "cwd=" << cwd << '\n';
        out << "showflag=" << ((startup.dwFlags & STARTF_USESHOWWINDOW) ? 1 : 0) << '\n';
        out << "show=" << startup.wShowWindow << '\n';
        out << "priority=" << ::GetPriorityClass(::GetCurrentProcess()) << '\n';
    }
    ::MoveFileExA(temp.c_str(), report.c_str(), MOVEFILE_REPLACE_EXISTING);
}

// The event the test sets to let the helper end; a helper left alone ends after two minutes.
inline HANDLE OpenHoldEvent() {
    std::string name = HelperEnv("KAVREL_EXEC_HOLD");
    return name.empty() ? nullptr : ::OpenEventA(SYNCHRONIZE, FALSE, name.c_str());
}

constexpr DWORD kHelperMaxHold = 120000;
