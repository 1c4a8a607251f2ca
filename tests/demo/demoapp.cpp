// A stand-in for a program that Windows would start at logon: it notes in "started.log"
// beside itself when it was started, under which name and with which window size.
#include <windows.h>
#include <cstdio>
#include <cstring>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR cmdLine, int) {
    char path[MAX_PATH];
    DWORD n = ::GetModuleFileNameA(nullptr, path, MAX_PATH);
    while (n > 0 && path[n - 1] != '\\')
        --n;
    path[n] = '\0';
    std::strncat(path, "started.log", MAX_PATH - n - 1);
    STARTUPINFOA si{};
    si.cb = sizeof si;
    ::GetStartupInfoA(&si);
    static const char* const shows[] = {"hidden", "normal", "minimized", "maximized"};
    const char* show = (si.dwFlags & STARTF_USESHOWWINDOW) && si.wShowWindow < 4
                           ? shows[si.wShowWindow]
                           : "default";
    SYSTEMTIME t;
    ::GetLocalTime(&t);
    if (FILE* f = std::fopen(path, "a")) {
        std::fprintf(f, "%02u:%02u:%02u.%03u  %s started, window %s\n", t.wHour, t.wMinute,
                     t.wSecond, t.wMilliseconds, cmdLine && *cmdLine ? cmdLine : "(no name)", show);
        std::fclose(f);
    }
    return 0;
}
