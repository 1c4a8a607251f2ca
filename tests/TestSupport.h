#pragma once
// Shared helpers of the test programs.
#include "startup/WinInfo.h"
#include <string>

// The folder of the running test program (with a final backslash); the helper programs
// are built beside it.
std::string TestProgramFolder();
// The text between double quotes, as a command line names a path.
inline std::string Quoted(const std::string& text) {
    return "\"" + text + "\"";
}

// A path of the build machine as a program under Wine names it ("/a/b" is "Z:\a\b").
inline std::string HostPath(std::string path) {
    if (!path.empty() && path[0] == '/') path = "Z:" + path;
    for (char& c : path)
        if (c == '/') c = '\\';
    return path;
}

// A fresh, empty scratch folder for one test (no final backslash).
std::string MakeScratchFolder(const std::string& name);
// Deletes a registry key and everything below it; missing keys are fine.
void DeleteRegistryTree(void* root, const std::string& path, unsigned long view = 0);

// Keeps the process user's answers and all-users scope of the moment and puts them back when
// it goes, so a test may change them through the seam.
class ProcessUserGuard {
public:
    ProcessUserGuard()
        : admin_(WinProcessUser().IsAdmin()), elevated_(WinProcessUser().IsElevated()),
          scope_(WinProcessUser().IsAllUsersScope()) {}
    ~ProcessUserGuard() { Restore(); }
    void Restore() const {
        WinProcessUser().OverrideForTesting(admin_, elevated_);
        WinProcessUser().SetAllUsersScope(scope_);
    }
    static void Set(bool admin, bool elevated, bool allUsers) {
        WinProcessUser().OverrideForTesting(admin, elevated);
        WinProcessUser().SetAllUsersScope(allUsers);
    }

private:
    bool admin_, elevated_, scope_;
};
