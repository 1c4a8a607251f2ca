// Stands in for a queued program started at logon: it appends one line
//   <tag> <tick> <show flag> <show command> <creation time>
// to the log file named on its command line (the tick is the system tick count in ms when it
// began; the show flag and command are what its start-up information carried; the creation
// time is the process's own, set when its starter created it, in 100 ns units), then ends, or
// first waits for the named event when one is given (at most two minutes).
//   queuerecgui.exe <log file> <tag> [hold event name]
// It is a windowless GUI program, so a start from the windowless queue opens no console.
#include <cstdlib>
#include <string>
#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    const DWORD began = ::GetTickCount();
    if (__argc < 3) return 2;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    ::GetStartupInfoA(&startup);
    const int showFlag = (startup.dwFlags & STARTF_USESHOWWINDOW) ? 1 : 0;

    // The order of the creation times is the order the starter created the processes in,
    // however long each took to get going.
    FILETIME created{}, exited{}, kernel{}, user{};
    ::GetProcessTimes(::GetCurrentProcess(), &created, &exited, &kernel, &user);
    const unsigned long long creation =
        (static_cast<unsigned long long>(created.dwHighDateTime) << 32) | created.dwLowDateTime;

    const std::string line = std::string(__argv[2]) + " " + std::to_string(began) + " " +
                             std::to_string(showFlag) + " " + std::to_string(startup.wShowWindow) +
                             " " + std::to_string(creation) + "\r\n";
    // Several recorders may write at once: retry while another one holds the file.
    for (int attempt = 0; attempt < 500; ++attempt) {
        HANDLE file = ::CreateFileA(__argv[1], FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            DWORD written = 0;
            ::WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
            ::CloseHandle(file);
            break;
        }
        ::Sleep(10);
    }
    if (__argc >= 4) {
        if (HANDLE hold = ::OpenEventA(SYNCHRONIZE, FALSE, __argv[3])) {
            ::WaitForSingleObject(hold, 120000);
            ::CloseHandle(hold);
        }
    }
    return 0;
}
