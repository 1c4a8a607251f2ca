#pragma once
// Test helpers around the system's startup entries: raw access to the three physical Run keys
// and the two Startup folders (independent of the code under test), a snapshot of all of them
// to see exactly what an operation changed, and guards that clear them for a test and put
// everything back afterwards.
#include "TestSupport.h"
#include "startup/StartupLib.h"
#include <gtest/gtest.h>
#include <shlobj.h>
#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace entries {

struct RunKey {
    HKEY root;
    REGSAM view;
    const char* label;
};
// The user's Run key is one key in both views; the machine's is two.
inline const RunKey UserRun{HKEY_CURRENT_USER, 0, "HKCU"};
inline const RunKey MachineRun64{HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY, "HKLM64"};
inline const RunKey MachineRun32{HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY, "HKLM32"};
inline const RunKey AllRunKeys[] = {UserRun, MachineRun64, MachineRun32};

struct RawValue {
    std::string name;
    DWORD type = 0;
    std::string data; // as stored, terminating NUL included
};

inline UniqueRegKey OpenRun(const RunKey& key, REGSAM access) {
    HKEY handle = nullptr;
    if (::RegCreateKeyExA(key.root, RunKeyPath, 0, nullptr, 0, access | key.view, nullptr, &handle,
                          nullptr) != ERROR_SUCCESS)
        return UniqueRegKey();
    return UniqueRegKey(handle);
}

// The values of a Run key in the order in which the registry enumerates them.
inline std::vector<RawValue> RunValues(const RunKey& key) {
    std::vector<RawValue> values;
    UniqueRegKey run = OpenRun(key, KEY_READ);
    if (!run) return values;
    for (DWORD index = 0;; ++index) {
        char name[16384];
        DWORD nameSize = sizeof name, type = 0, dataSize = 0;
        if (::RegEnumValueA(run.get(), index, name, &nameSize, nullptr, &type, nullptr,
                            &dataSize) != ERROR_SUCCESS)
            break;
        RawValue value{std::string(name, nameSize), type, std::string(dataSize, '\0')};
        ::RegQueryValueExA(run.get(), value.name.c_str(), nullptr, &type,
                           reinterpret_cast<BYTE*>(value.data.data()), &dataSize);
        value.data.resize(dataSize);
        values.push_back(value);
    }
    return values;
}

inline void PutRunValue(const RunKey& key, const std::string& name, const std::string& text,
                        DWORD type = REG_SZ) {
    UniqueRegKey run = OpenRun(key, KEY_ALL_ACCESS);
    ASSERT_TRUE(run);
    ASSERT_EQ(::RegSetValueExA(run.get(), name.c_str(), 0, type,
                               reinterpret_cast<const BYTE*>(text.c_str()),
                               static_cast<DWORD>(text.size() + 1)),
              ERROR_SUCCESS);
}

inline bool FindRunValue(const RunKey& key, const std::string& name, RawValue* found = nullptr) {
    for (const RawValue& value : RunValues(key)) {
        if (SameText(value.name, name)) {
            if (found) *found = value;
            return true;
        }
    }
    return false;
}

inline std::string UserStartup() {
    return WinSystem().SessionUser().StartupDir(true);
}
inline std::string CommonStartup() {
    return WinSystem().CommonStartupDir(true);
}

// The names of everything in a folder, sorted.
inline std::vector<std::string> FolderEntries(const std::string& folder) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA data{};
    UniqueFindHandle find(
        ::FindFirstFileA((IncludeTrailingBackslash(folder) + "*").c_str(), &data));
    if (!find) return names;
    do {
        std::string name = data.cFileName;
        if (name != "." && name != "..") names.push_back(name);
    } while (::FindNextFileA(find.get(), &data));
    std::sort(names.begin(), names.end());
    return names;
}

// A wide path that the file functions accept also beyond MAX_PATH.
inline std::wstring WidePath(const std::string& path) {
    std::wstring wide(path.begin(), path.end()); // the test paths are ASCII
    if (wide.size() >= MAX_PATH) wide.insert(0, L"\\\\?\\");
    return wide;
}

inline bool FileThere(const std::string& path) {
    DWORD attributes = ::GetFileAttributesW(WidePath(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

struct LinkData {
    std::string path, arguments, workingDirectory, description, iconLocation;
    int iconIndex = 0;
    int showCmd = 1;
};

inline void SaveLink(const std::string& file, const LinkData& data) {
    ComPtr<IShellLinkA> link;
    ASSERT_HRESULT_SUCCEEDED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER,
                                                IID_IShellLinkA, link.PutVoid()));
    link->SetPath(data.path.c_str());
    link->SetArguments(data.arguments.c_str());
    link->SetWorkingDirectory(data.workingDirectory.c_str());
    link->SetDescription(data.description.c_str());
    link->SetIconLocation(data.iconLocation.c_str(), data.iconIndex);
    link->SetShowCmd(data.showCmd);
    ComPtr<IPersistFile> persist;
    ASSERT_HRESULT_SUCCEEDED(link.As(persist));
    ASSERT_EQ(persist->Save(WidePath(file).c_str(), TRUE), S_OK) << file;
}

inline bool LoadLink(const std::string& file, LinkData& data) {
    ComPtr<IShellLinkA> link;
    if (FAILED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                  link.PutVoid())))
        return false;
    ComPtr<IPersistFile> persist;
    if (FAILED(link.As(persist)) || persist->Load(WidePath(file).c_str(), 0) != S_OK) return false;
    char buffer[1024];
    link->GetPath(buffer, sizeof buffer, nullptr, SLGP_UNCPRIORITY);
    data.path = buffer;
    link->GetArguments(buffer, sizeof buffer);
    data.arguments = buffer;
    link->GetWorkingDirectory(buffer, sizeof buffer);
    data.workingDirectory = buffer;
    link->GetDescription(buffer, sizeof buffer);
    data.description = buffer;
    link->GetIconLocation(buffer, sizeof buffer, &data.iconIndex);
    data.iconLocation = buffer;
    link->GetShowCmd(&data.showCmd);
    return true;
}

// The show-command field of a .lnk file as stored: the 32-bit value at offset 0x3C of the
// ShellLinkHeader (after the header size, the class id, the flags, the attributes, the three
// file times, the file size and the icon index). The shell's GetShowCmd is not used: Wine
// answers 1 after Load whatever the file holds.
inline int StoredShowCommand(const std::string& file) {
    UniqueFileHandle handle(::CreateFileW(WidePath(file).c_str(), GENERIC_READ, FILE_SHARE_READ,
                                          nullptr, OPEN_EXISTING, 0, nullptr));
    if (!handle) return -1;
    unsigned char header[0x4C] = {};
    DWORD read = 0;
    if (!::ReadFile(handle.get(), header, sizeof header, &read, nullptr) || read != sizeof header ||
        header[0] != 0x4C)
        return -1;
    int32_t showCmd = 0;
    std::memcpy(&showCmd, header + 0x3C, sizeof showCmd);
    return showCmd;
}

// A queued item as a saved list holds it, of a program that need not exist.
inline std::unique_ptr<TStartupItem> QueuedItem(const std::string& name, TStartupLocation location,
                                                int32_t delay) {
    auto item = std::make_unique<TStartupItem>();
    item->SetNameDirect(name);
    item->SetLocationDirect(location);
    item->SetOriginalLocation(location);
    item->SetCommand("\"C:\\Apps\\" + name + "\\" + name + ".exe\" -q");
    item->SetDelay(delay);
    item->SetManaged(true);
    return item;
}

// Every Run value and every file of both Startup folders, keyed "<place>|<name>"; a value
// carries its type and data, a file its size and its stored show command.
using Snapshot = std::map<std::string, std::string>;

inline Snapshot TakeSnapshot() {
    Snapshot snapshot;
    for (const RunKey& key : AllRunKeys)
        for (const RawValue& value : RunValues(key))
            snapshot[std::string(key.label) + "|" + LowerCase(value.name)] =
                std::to_string(value.type) + ":" + value.data;
    const std::pair<const char*, std::string> folders[] = {{"user", UserStartup()},
                                                           {"common", CommonStartup()}};
    for (const auto& [label, folder] : folders)
        for (const std::string& name : FolderEntries(folder)) {
            std::string path = IncludeTrailingBackslash(folder) + name;
            WIN32_FILE_ATTRIBUTE_DATA info{};
            ::GetFileAttributesExW(WidePath(path).c_str(), GetFileExInfoStandard, &info);
            snapshot[std::string(label) + "|" + LowerCase(name)] =
                std::to_string(info.nFileSizeLow) + ":" + std::to_string(StoredShowCommand(path));
        }
    return snapshot;
}

// The keys that were added, removed or changed between two snapshots, sorted.
inline std::vector<std::string> Changes(const Snapshot& before, const Snapshot& after) {
    std::vector<std::string> changed;
    for (const auto& [key, value] : after) {
        auto it = before.find(key);
        if (it == before.end() || it->second != value) changed.push_back(key);
    }
    for (const auto& [key, value] : before)
        if (!after.count(key)) changed.push_back(key);
    std::sort(changed.begin(), changed.end());
    return changed;
}

// Empties the Run keys and the Startup folders for one test (a fresh prefix may carry entries
// of Wine's own) and, when the test ends, deletes whatever the test left and puts the former
// entries back.
class StartupEntriesGuard {
public:
    StartupEntriesGuard() {
        for (size_t i = 0; i < std::size(AllRunKeys); ++i) {
            saved_[i] = RunValues(AllRunKeys[i]);
            ClearRunKey(AllRunKeys[i]);
        }
        folders_[0] = UserStartup();
        folders_[1] = CommonStartup();
        for (int i = 0; i < 2; ++i) {
            aside_[i] = MakeScratchFolder(i == 0 ? "aside-user" : "aside-common");
            MoveFiles(folders_[i], aside_[i]);
        }
    }
    ~StartupEntriesGuard() {
        for (size_t i = 0; i < std::size(AllRunKeys); ++i) {
            ClearRunKey(AllRunKeys[i]);
            UniqueRegKey run = OpenRun(AllRunKeys[i], KEY_ALL_ACCESS);
            for (const RawValue& value : saved_[i])
                ::RegSetValueExA(run.get(), value.name.c_str(), 0, value.type,
                                 reinterpret_cast<const BYTE*>(value.data.data()),
                                 static_cast<DWORD>(value.data.size()));
        }
        for (int i = 0; i < 2; ++i) {
            for (const std::string& name : FolderEntries(folders_[i]))
                ::DeleteFileW(WidePath(IncludeTrailingBackslash(folders_[i]) + name).c_str());
            MoveFiles(aside_[i], folders_[i]);
        }
    }
    StartupEntriesGuard(const StartupEntriesGuard&) = delete;
    StartupEntriesGuard& operator=(const StartupEntriesGuard&) = delete;

private:
    static void ClearRunKey(const RunKey& key) {
        UniqueRegKey run = OpenRun(key, KEY_ALL_ACCESS);
        for (const RawValue& value : RunValues(key))
            ::RegDeleteValueA(run.get(), value.name.c_str());
    }
    static void MoveFiles(const std::string& from, const std::string& to) {
        for (const std::string& name : FolderEntries(from))
            ::MoveFileExW(WidePath(IncludeTrailingBackslash(from) + name).c_str(),
                          WidePath(IncludeTrailingBackslash(to) + name).c_str(),
                          MOVEFILE_REPLACE_EXISTING);
    }
    std::vector<RawValue> saved_[3];
    std::string folders_[2];
    std::string aside_[2];
};

// Puts the process user's administrator, elevation and scope answers back after a test.
} // namespace entries
