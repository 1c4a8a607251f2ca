// Stands in for the queue programs the logon agent starts ("qivorun.exe", "qivogui.exe"): it
// appends one line to "started.txt" in its own folder with the name it was started as, whether
// a show state was passed, that show state and its command line, then exits.
#include <fstream>
#include <string>
#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    char module[MAX_PATH] = {};
    ::GetModuleFileNameA(nullptr, module, MAX_PATH);
    std::string path = module;
    std::string::size_type slash = path.find_last_of('\\');
    std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);

    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    ::GetStartupInfoA(&startup);
    bool showGiven = (startup.dwFlags & STARTF_USESHOWWINDOW) != 0;

    std::ofstream out(folder + "started.txt", std::ios::app | std::ios::binary);
    out << name << '|' << (showGiven ? 1 : 0) << '|' << startup.wShowWindow << '|'
        << ::GetCommandLineA() << '\n';
    return 0;
}
