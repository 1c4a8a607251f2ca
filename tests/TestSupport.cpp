/*
 * Implements the shared test helpers and the test program's entry point: scratch folders under the
 * temp path, emptied by running rmdir in a child process, and recursive deletion of registry keys.
 * main starts COM as a single-threaded apartment before GoogleTest runs, so the tests can create
 * shell objects.
 */
#include "TestSupport.h"
#include "base/Handles.h"
#include "base/SysUtils.h"
#include <gtest/gtest.h>
#include <windows.h>

std::string TestProgramFolder() {
    return ProgramFolder();
}

std::string MakeScratchFolder(const std::string& name) {
    char temp[MAX_PATH];
    ::GetTempPathA(MAX_PATH, temp);
    std::string path = IncludeTrailingBackslash(temp) + "kavrel-test-" + name;
    std::string cmd = "cmd.exe /c rmdir /s /q \"" + path + "\" >nul 2>nul";
    // A leftover folder is removed first so the test starts empty; the wait for rmdir is at most
    // 30 s.
    if (DirectoryExists(path)) {
        // SHFileOperation would need a window station; rmdir is enough for test folders.
        STARTUPINFOA si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        if (::CreateProcessA(nullptr, cmd.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                             nullptr, nullptr, &si, &pi)) {
            UniqueHandle process(pi.hProcess), thread(pi.hThread);
            ::WaitForSingleObject(process.get(), 30000);
        }
    }
    ::CreateDirectoryA(path.c_str(), nullptr);
    return path;
}

void DeleteRegistryTree(void* root, const std::string& path, unsigned long view) {
    HKEY key = nullptr;
    if (::RegOpenKeyExA(static_cast<HKEY>(root), path.c_str(), 0, KEY_ALL_ACCESS | view, &key) !=
        ERROR_SUCCESS)
        return;
    UniqueRegKey owner(key);
    // Index 0 is always read, because each deletion moves the remaining subkeys down; the loop
    // ends when none is left.
    for (;;) {
        char name[512];
        DWORD size = sizeof name;
        if (::RegEnumKeyExA(key, 0, name, &size, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
            break;
        DeleteRegistryTree(key, name, view);
    }
    // The handle is closed before its key is deleted from the parent.
    owner.reset();
    ::RegDeleteKeyExA(static_cast<HKEY>(root), path.c_str(), view, 0);
}

int main(int argc, char** argv) {
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    ::testing::InitGoogleTest(&argc, argv);
    int rc = RUN_ALL_TESTS();
    ::CoUninitialize();
    return rc;
}
