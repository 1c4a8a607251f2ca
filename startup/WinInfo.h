#pragma once
// Windows facts the system needs (version, WOW64, administrator and elevation, user name,
// folders) and the registry wrapper. One system-information object per process, created on
// first use.
#include "base/Exceptions.h"
#include "base/Handles.h"
#include "base/SysUtils.h"
#include <windows.h>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class TWinVersion {
public:
    DWORD PlatformId() const;
    DWORD Major() const;
    DWORD Minor() const;
    DWORD Build() const;
    std::string VersionText() const; // "%d.%d.%d"
    std::string ServicePack() const;
    bool IsPlatform9x() const { return PlatformId() == 1; }
    bool IsPlatformNT() const { return PlatformId() == 2; }

private:
    void Load() const;
    mutable bool loaded_ = false;
    mutable OSVERSIONINFOA info_{};
};

class TWinSessionUser {
public:
    std::string AppDataDir(bool create);      // CSIDL 26
    std::string LocalAppDataDir(bool create); // CSIDL 28
    std::string StartupDir(bool create);      // CSIDL 7
    const std::string& UserName();

private:
    std::string userName_;
};

class TWinProcessUser {
public:
    TWinProcessUser(); // evaluates IsUserAdmin and IsProcessElevated once
    bool IsAdmin() const { return isAdmin_; }
    bool IsElevated() const { return isElevated_; }
    // An administrator counts as one only while the all-users scope is on; otherwise the
    // program works on the user's own entries and machine-wide ones are left alone.
    bool HasAdminRights() const { return isAdmin_ && allUsersScope_; }
    void SetAllUsersScope(bool value) { allUsersScope_ = value; }
    bool IsAllUsersScope() const { return allUsersScope_; }

    // Tests only: Wine runs every process as an elevated administrator, so the other answers
    // can be reached only through this seam.
    void OverrideForTesting(bool isAdmin, bool isElevated) {
        isAdmin_ = isAdmin;
        isElevated_ = isElevated;
    }

private:
    bool isAdmin_;
    bool isElevated_;
    bool allUsersScope_ = false;
};

class TWinSystem {
public:
    TWinSystem();
    ~TWinSystem();
    TWinVersion& Version() { return *version_; }
    TWinSessionUser& SessionUser();
    TWinProcessUser& ProcessUser();
    const std::string& WindowsDir();
    const std::string& SystemDir();
    const std::string& ProgramFilesDir();      // CSIDL 38
    std::string CommonAppDataDir(bool create); // CSIDL 35
    std::string CommonStartupDir(bool create); // CSIDL 24

    // Tests only: the all-users application-data folder is answered as given (the empty text
    // for a system that does not know it) until std::nullopt puts the shell's answer back.
    void OverrideCommonAppDataDirForTesting(std::optional<std::string> path) {
        commonAppDataOverride_ = std::move(path);
    }

private:
    std::unique_ptr<TWinVersion> version_;
    std::unique_ptr<TWinSessionUser> sessionUser_;
    std::string windowsDir_, systemDir_, programFilesDir_;
    std::unique_ptr<TWinProcessUser> processUser_;
    std::optional<std::string> commonAppDataOverride_;
};

TWinSystem& WinSystem();
TWinProcessUser& WinProcessUser();

// True when the program runs under Wine (its ntdll exports wine_get_version) rather than on
// Windows itself.
bool RunningOnWine();
// True when the process runs under WOW64 (a 32-bit program on 64-bit Windows).
bool IsWow64();
// True when Windows itself is 64-bit: a 32-bit program under WOW64, or a 64-bit program.
bool IsWindows64();
std::string GetSpecialFolderPath(int csidl);
// Folder operations with a create flag make one missing level; a failure is ignored.
std::string SpecialFolder(int csidl, bool create);
bool IsUserAdmin();
bool IsProcessElevated();
// Whether the calling thread's token passes an access check against an object that grants
// access to the Administrators group only; the elevation answer where the system has no
// token elevation.
bool AdminAccessCheck();

// ---------------------------------------------------------------------------------------
// Registry access

class EWinRegistryException : public Exception {
public:
    using Exception::Exception;
};

enum TWinRegDataType : uint8_t {
    rtUnknown = 0,
    rtString = 1,
    rtExpandString = 2,
    rtInteger = 3,
    rtBinary = 4,
};

struct TWinRegKeyInfo {
    DWORD NumSubKeys = 0;
    DWORD NumValues = 0;
    DWORD MaxSubKeyLen = 0;
    DWORD MaxValueNameLen = 0;
    DWORD MaxDataLen = 0;
    FILETIME LastWriteTime{};
};

class TWinRegistry {
public:
    explicit TWinRegistry(REGSAM accessFlags = 0);
    ~TWinRegistry();
    TWinRegistry(const TWinRegistry&) = delete;
    TWinRegistry& operator=(const TWinRegistry&) = delete;

    void SetRootKey(HKEY key);
    HKEY RootKey() const { return rootKey_; }
    HKEY CurrentKey() const;
    REGSAM AccessFlags() const { return accessFlags_; }

    bool OpenKey(const std::string& path, bool canCreate);
    bool OpenKeyReadOnly(const std::string& path);
    void CloseKey();
    void CloseAllKeys();

    bool ValueExists(const std::string& name);
    bool DeleteValue(const std::string& name);
    // Reads into buffer (size bytes); answers the size read and the data type.
    DWORD ReadData(const std::string& name, void* buffer, DWORD size, TWinRegDataType& type);
    void WriteData(const std::string& name, const void* buffer, TWinRegDataType type, DWORD size);
    std::string ReadString(const std::string& name);
    void WriteString(const std::string& name, const std::string& text);
    void WriteExpandString(const std::string& name, const std::string& text);
    void GetValueNames(TStringList& list);

    void RefreshKeyInfo(bool force);
    bool GetKeyInfo();
    const TWinRegKeyInfo* KeyInfo() const { return keyInfo_.get(); }

private:
    HKEY rootKey_ = nullptr;
    std::vector<UniqueRegKey> keys_;
    std::unique_ptr<TWinRegKeyInfo> keyInfo_;
    REGSAM accessFlags_;
};
