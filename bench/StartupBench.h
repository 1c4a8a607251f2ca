#pragma once
// Shared parts of the benches of the managed list: a clock, medians, and startup commands of
// the kinds real Run values hold, with the program files they name.
#include "base/Handles.h"
#include "base/SysUtils.h"
#include <windows.h>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace bench {

inline double NowMilliseconds() {
    static const double frequency = [] {
        LARGE_INTEGER f;
        ::QueryPerformanceFrequency(&f);
        return static_cast<double>(f.QuadPart);
    }();
    LARGE_INTEGER now;
    ::QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart) * 1000.0 / frequency;
}

inline double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

inline double Best(const std::vector<double>& values) {
    return values.empty() ? 0 : *std::min_element(values.begin(), values.end());
}

// The growth of a time per doubling of the size, from two sizes.
inline double GrowthPerDoubling(double time1, int size1, double time2, int size2) {
    if (time1 <= 0 || size2 <= size1) return 0;
    return std::pow(time2 / time1, 1.0 / std::log2(static_cast<double>(size2) / size1));
}

// Whether the command line asked for the worst case: every program missing (see Programs).
inline bool WantsStale(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--stale") == 0) return true;
    return false;
}

inline const char* const ProgramFilesDir = "C:\\Program Files";

// A command line of the kinds found in Run keys, different for every number: quoted full paths
// (half of them), unquoted paths with a blank in a folder name and parameters, "%ProgramFiles%"
// paths, a program named by its bare name and found on the path, and a tenth left behind by
// programs that are gone (a quoted path into a removed folder, a bare name found nowhere).
inline std::string Command(int number) {
    const std::string n = std::to_string(number), group = std::to_string(number / 100);
    switch (number % 20) {
    case 10:
    case 11:
    case 12:
    case 13:
        return "C:\\Bench Tools\\tool" + n + ".exe /min /profile=" + n;
    case 14:
    case 15:
    case 16:
        return "%ProgramFiles%\\Bench Suite " + group + "\\upd" + n + ".exe --background";
    case 17:
        return "rundll32.exe shell32.dll,Control_RunDLL app" + n + ".cpl";
    case 18:
        return "\"C:\\Program Files\\Removed App " + n + "\\app" + n + ".exe\" /autorun";
    case 19:
        return "helper" + n + ".exe -quiet -config \"C:\\Users\\Public\\helper" + n + ".ini\"";
    default:
        return "\"C:\\Program Files\\Bench Vendor " + group + "\\app" + n + ".exe\" -tray";
    }
}

// The target of a shortcut of the benches.
inline std::string LinkTarget(int number) {
    return std::string(ProgramFilesDir) + "\\Bench Vendor " + std::to_string(number / 100) +
           "\\link" + std::to_string(number) + ".exe";
}

// The program files that Command and LinkTarget name for numbers below count, made on
// construction (unless stale: then every program is missing, the costliest case for the
// splitting of commands, which then probes every blank-delimited prefix) and removed again
// with the folders made for them.
class Programs {
public:
    Programs(int count, bool stale) {
        if (stale) return;
        MakeFolder("C:\\Bench Tools");
        for (int number = 0; number < count; ++number) {
            const std::string n = std::to_string(number), group = std::to_string(number / 100);
            const std::string vendor = std::string(ProgramFilesDir) + "\\Bench Vendor " + group;
            const std::string suite = std::string(ProgramFilesDir) + "\\Bench Suite " + group;
            MakeFolder(vendor);
            MakeFile(LinkTarget(number));
            switch (number % 20) {
            case 10:
            case 11:
            case 12:
            case 13:
                MakeFile("C:\\Bench Tools\\tool" + n + ".exe");
                break;
            case 14:
            case 15:
            case 16:
                MakeFolder(suite);
                MakeFile(suite + "\\upd" + n + ".exe");
                break;
            case 17:
            case 18:
            case 19:
                break;
            default:
                MakeFile(vendor + "\\app" + n + ".exe");
            }
        }
    }
    ~Programs() {
        for (const std::string& file : files_)
            ::DeleteFileA(file.c_str());
        for (auto it = folders_.rbegin(); it != folders_.rend(); ++it)
            ::RemoveDirectoryA(it->c_str());
    }
    Programs(const Programs&) = delete;
    Programs& operator=(const Programs&) = delete;

private:
    void MakeFolder(const std::string& folder) {
        if (DirectoryExists(folder) || !::CreateDirectoryA(folder.c_str(), nullptr)) return;
        folders_.push_back(folder);
    }
    void MakeFile(const std::string& path) {
        UniqueFileHandle file(::CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                            FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file) return;
        DWORD written = 0;
        ::WriteFile(file.get(), "MZ", 2, &written, nullptr);
        files_.push_back(path);
    }
    std::vector<std::string> folders_;
    std::vector<std::string> files_;
};

} // namespace bench
