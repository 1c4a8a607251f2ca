#include "WinInfo.h"
#include <shlobj.h>
#include <algorithm>
#include <cstring>

// ---------------------------------------------------------------------------------------
// Version

void TWinVersion::Load() const {
    if (loaded_) return;
    info_ = OSVERSIONINFOA{};
    info_.dwOSVersionInfoSize = sizeof info_;
    ::GetVersionExA(&info_);
    loaded_ = true;
}

DWORD TWinVersion::PlatformId() const {
    Load();
    return info_.dwPlatformId;
}

DWORD TWinVersion::Major() const {
    Load();
    return info_.dwMajorVersion;
}

DWORD TWinVersion::Minor() const {
    Load();
    return info_.dwMinorVersion;
}

DWORD TWinVersion::Build() const {
    Load();
    // Windows 9x keeps its version number in the high word of the build field.
    return IsPlatform9x() ? LOWORD(info_.dwBuildNumber) : info_.dwBuildNumber;
}

std::string TWinVersion::VersionText() const {
    return Format("%lu.%lu.%lu", static_cast<unsigned long>(Major()),
                  static_cast<unsigned long>(Minor()), static_cast<unsigned long>(Build()));
}

std::string TWinVersion::ServicePack() const {
    Load();
    return std::string(info_.szCSDVersion, strnlen(info_.szCSDVersion, sizeof info_.szCSDVersion));
}

// ---------------------------------------------------------------------------------------
// Folders

std::string GetSpecialFolderPath(int csidl) {
    char path[MAX_PATH] = {};
    LPITEMIDLIST pidl = nullptr;
    if (SUCCEEDED(::SHGetSpecialFolderLocation(nullptr, csidl, &pidl)) && pidl) {
        UniqueCoTaskMem idList(pidl);
        if (!::SHGetPathFromIDListA(pidl, path)) path[0] = '\0';
    } else if (FAILED(::SHGetFolderPathA(nullptr, csidl | CSIDL_FLAG_DONT_VERIFY, nullptr,
                                         SHGFP_TYPE_CURRENT, path))) {
        // The shell has no item list for a folder that does not exist yet, and the callers
        // need its path exactly then: to create it, or to show where it would be.
        path[0] = '\0';
    }
    std::string result = path;
    // A drive root is the only folder the shell gives with a final backslash.
    if (result.size() > 3) result = ExcludeTrailingBackslash(result);
    return result;
}

std::string SpecialFolder(int csidl, bool create) {
    std::string path = GetSpecialFolderPath(csidl);
    if (create && !path.empty() && !DirectoryExists(path)) CreateDir(path);
    return path;
}

std::string TWinSessionUser::AppDataDir(bool create) {
    return SpecialFolder(CSIDL_APPDATA, create);
}

std::string TWinSessionUser::LocalAppDataDir(bool create) {
    return SpecialFolder(CSIDL_LOCAL_APPDATA, create);
}

std::string TWinSessionUser::StartupDir(bool create) {
    return SpecialFolder(CSIDL_STARTUP, create);
}

const std::string& TWinSessionUser::UserName() {
    if (userName_.empty()) {
        std::string buffer(253, '\0');
        DWORD size = static_cast<DWORD>(buffer.size());
        bool ok = ::GetUserNameA(buffer.data(), &size) != FALSE;
        if (!ok && ::GetLastError() == ERROR_INSUFFICIENT_BUFFER && size > buffer.size()) {
            // A name longer than the usual limit (an unusual domain setup) is read whole
            // rather than cut or lost.
            buffer.assign(size, '\0');
            ok = ::GetUserNameA(buffer.data(), &size) != FALSE;
        }
        if (!ok || size > buffer.size()) size = 0;
        // The count includes the terminating NUL.
        userName_.assign(buffer.data(), size > 0 ? size - 1 : 0);
    }
    return userName_;
}

// ---------------------------------------------------------------------------------------
// Administrator and elevation

namespace {

UniqueSid AdministratorsSid() {
    SID_IDENTIFIER_AUTHORITY ntAuthority = SECURITY_NT_AUTHORITY;
    PSID sid = nullptr;
    if (!::AllocateAndInitializeSid(&ntAuthority, 2, SECURITY_BUILTIN_DOMAIN_RID,
                                    DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0, &sid))
        return UniqueSid();
    return UniqueSid(sid);
}

// The token that decides what the calling thread may do: its impersonation token when it has
// one, else the process token.
UniqueHandle OpenEffectiveToken(DWORD access) {
    UniqueHandle token;
    if (::OpenThreadToken(::GetCurrentThread(), access, TRUE, token.put())) return token;
    if (::OpenProcessToken(::GetCurrentProcess(), access, token.put())) return token;
    return UniqueHandle();
}

// Reads a variable-sized token information block, asking for its size first.
std::vector<unsigned char> TokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS infoClass) {
    DWORD size = 0;
    ::GetTokenInformation(token, infoClass, nullptr, 0, &size);
    // The groups can change in between only for another token; a second miss is a failure.
    for (int attempt = 0; attempt < 2 && size > 0; ++attempt) {
        std::vector<unsigned char> buffer(size);
        if (::GetTokenInformation(token, infoClass, buffer.data(), size, &size)) return buffer;
        if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER) break;
    }
    return {};
}

} // namespace

bool IsUserAdmin() {
    UniqueHandle token;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_READ, token.put())) return false;
    // The size is asked first: a fixed buffer would turn a user with many groups (common in
    // domains) into a non-administrator.
    std::vector<unsigned char> buffer = TokenInformation(token.get(), TokenGroups);
    token.reset();
    if (buffer.empty()) return false;
    UniqueSid admins = AdministratorsSid();
    if (!admins) return false;
    // Attributes are not looked at: a member of Administrators counts also in a filtered,
    // non-elevated token.
    const auto* groups = reinterpret_cast<const TOKEN_GROUPS*>(buffer.data());
    for (DWORD i = 0; i < groups->GroupCount; ++i)
        if (::EqualSid(groups->Groups[i].Sid, admins.get())) return true;
    return false;
}

bool AdminAccessCheck() {
    // Whatever the token may do with an object that grants access to Administrators only is
    // what an elevated administrator may do.
    constexpr DWORD accessRead = 1, accessWrite = 2;
    UniqueHandle token = OpenEffectiveToken(TOKEN_QUERY | TOKEN_DUPLICATE);
    if (!token) return false;
    UniqueHandle impersonation;
    if (!::DuplicateToken(token.get(), SecurityImpersonation, impersonation.put())) return false;
    UniqueSid admins = AdministratorsSid();
    if (!admins) return false;

    DWORD aclSize =
        sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + ::GetLengthSid(admins.get()) - sizeof(DWORD);
    std::vector<DWORD> aclBuffer((aclSize + sizeof(DWORD) - 1) / sizeof(DWORD));
    auto* acl = reinterpret_cast<PACL>(aclBuffer.data());
    SECURITY_DESCRIPTOR descriptor{};
    if (!::InitializeAcl(acl, aclSize, ACL_REVISION) ||
        !::AddAccessAllowedAce(acl, ACL_REVISION, accessRead | accessWrite, admins.get()) ||
        !::InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) ||
        !::SetSecurityDescriptorDacl(&descriptor, TRUE, acl, FALSE) ||
        // The access check insists on an owner and a group.
        !::SetSecurityDescriptorOwner(&descriptor, admins.get(), FALSE) ||
        !::SetSecurityDescriptorGroup(&descriptor, admins.get(), FALSE))
        return false;

    GENERIC_MAPPING mapping{accessRead, accessWrite, 0, accessRead | accessWrite};
    PRIVILEGE_SET privileges{};
    DWORD privilegesSize = sizeof privileges;
    DWORD granted = 0;
    BOOL status = FALSE;
    if (!::AccessCheck(&descriptor, impersonation.get(), accessRead, &mapping, &privileges,
                       &privilegesSize, &granted, &status))
        return false;
    return status != FALSE;
}

bool IsProcessElevated() {
    if (WinSystem().Version().IsPlatform9x()) return true;
    UniqueHandle token = OpenEffectiveToken(TOKEN_READ);
    if (token) {
        TOKEN_ELEVATION elevation{};
        DWORD size = 0;
        if (::GetTokenInformation(token.get(), TokenElevation, &elevation, sizeof elevation, &size))
            return elevation.TokenIsElevated != 0;
    }
    // Systems before token elevation (Windows XP) reject the query.
    return AdminAccessCheck();
}

TWinProcessUser::TWinProcessUser() : isAdmin_(IsUserAdmin()), isElevated_(IsProcessElevated()) {}

// ---------------------------------------------------------------------------------------
// WOW64

namespace {
bool wow64Known = false;
bool wow64Answer = false;
} // namespace

bool IsWow64() {
    if (wow64Known) return wow64Answer;
    using IsWow64ProcessProc = BOOL(WINAPI*)(HANDLE, PBOOL);
    HMODULE kernel = ::GetModuleHandleA("kernel32.dll");
    if (!kernel) return false;
    auto isWow64Process = reinterpret_cast<IsWow64ProcessProc>(
        reinterpret_cast<void*>(::GetProcAddress(kernel, "IsWow64Process")));
    if (!isWow64Process) return false;
    BOOL answer = FALSE;
    if (!isWow64Process(::GetCurrentProcess(), &answer)) throw Exception("Bad process handle");
    wow64Answer = answer != FALSE;
    wow64Known = true;
    return wow64Answer;
}

bool RunningOnWine() {
    static const bool wine = [] {
        HMODULE ntdll = ::GetModuleHandleA("ntdll.dll");
        return ntdll && ::GetProcAddress(ntdll, "wine_get_version");
    }();
    return wine;
}

bool IsWindows64() {
#if defined(_WIN64)
    return true;
#else
    return IsWow64();
#endif
}

// ---------------------------------------------------------------------------------------
// System object

TWinSystem::TWinSystem() : version_(std::make_unique<TWinVersion>()) {}

TWinSystem::~TWinSystem() = default;

TWinSessionUser& TWinSystem::SessionUser() {
    if (!sessionUser_) sessionUser_ = std::make_unique<TWinSessionUser>();
    return *sessionUser_;
}

TWinProcessUser& TWinSystem::ProcessUser() {
    if (!processUser_) processUser_ = std::make_unique<TWinProcessUser>();
    return *processUser_;
}

const std::string& TWinSystem::WindowsDir() {
    if (windowsDir_.empty()) {
        char path[MAX_PATH] = {};
        UINT n = ::GetWindowsDirectoryA(path, MAX_PATH);
        if (n > 0 && n < MAX_PATH) windowsDir_.assign(path, n);
    }
    return windowsDir_;
}

const std::string& TWinSystem::SystemDir() {
    if (systemDir_.empty()) {
        char path[MAX_PATH] = {};
        UINT n = ::GetSystemDirectoryA(path, MAX_PATH);
        if (n > 0 && n < MAX_PATH) systemDir_.assign(path, n);
    }
    return systemDir_;
}

const std::string& TWinSystem::ProgramFilesDir() {
    if (programFilesDir_.empty()) programFilesDir_ = GetSpecialFolderPath(CSIDL_PROGRAM_FILES);
    return programFilesDir_;
}

std::string TWinSystem::CommonAppDataDir(bool create) {
    if (commonAppDataOverride_) return *commonAppDataOverride_;
    return SpecialFolder(CSIDL_COMMON_APPDATA, create);
}

std::string TWinSystem::CommonStartupDir(bool create) {
    return SpecialFolder(CSIDL_COMMON_STARTUP, create);
}

TWinSystem& WinSystem() {
    // Created on first use and freed when the program ends.
    static TWinSystem system;
    return system;
}

TWinProcessUser& WinProcessUser() {
    return WinSystem().ProcessUser();
}

// ---------------------------------------------------------------------------------------
// Registry access

namespace {

DWORD RegistryTypeOf(TWinRegDataType type) {
    switch (type) {
    case rtString:
        return REG_SZ;
    case rtExpandString:
        return REG_EXPAND_SZ;
    case rtInteger:
        return REG_DWORD;
    case rtBinary:
        return REG_BINARY;
    default:
        return REG_NONE;
    }
}

TWinRegDataType DataTypeOf(DWORD regType) {
    switch (regType) {
    case REG_SZ:
        return rtString;
    case REG_EXPAND_SZ:
        return rtExpandString;
    case REG_DWORD:
        return rtInteger;
    case REG_BINARY:
        return rtBinary;
    default:
        return rtUnknown;
    }
}

// The largest buffer a value name can need: 16383 characters, each up to two bytes in a
// multi-byte code page.
constexpr DWORD MaxValueNameBuffer = 32768;

} // namespace

TWinRegistry::TWinRegistry(REGSAM accessFlags) : accessFlags_(accessFlags) {}

TWinRegistry::~TWinRegistry() {
    CloseAllKeys();
}

void TWinRegistry::SetRootKey(HKEY key) {
    if (key == rootKey_) return;
    CloseAllKeys();
    keyInfo_.reset();
    rootKey_ = key;
}

HKEY TWinRegistry::CurrentKey() const {
    return keys_.empty() ? rootKey_ : keys_.back().get();
}

bool TWinRegistry::OpenKey(const std::string& path, bool canCreate) {
    HKEY parent = CurrentKey();
    if (!parent) return false;
    // Owned from the start: a failing push must not leave the key open.
    UniqueRegKey key;
    LONG rc;
    if (canCreate)
        rc = ::RegCreateKeyExA(parent, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                               KEY_ALL_ACCESS | accessFlags_, nullptr, key.put(), nullptr);
    else
        rc = ::RegOpenKeyExA(parent, path.c_str(), 0, KEY_READ | KEY_WRITE | accessFlags_,
                             key.put());
    if (rc != ERROR_SUCCESS) return false;
    keys_.push_back(std::move(key));
    keyInfo_.reset();
    return true;
}

bool TWinRegistry::OpenKeyReadOnly(const std::string& path) {
    HKEY parent = CurrentKey();
    if (!parent) return false;
    UniqueRegKey key;
    if (::RegOpenKeyExA(parent, path.c_str(), 0, KEY_READ | accessFlags_, key.put()) !=
        ERROR_SUCCESS)
        return false;
    keys_.push_back(std::move(key));
    keyInfo_.reset();
    return true;
}

void TWinRegistry::CloseKey() {
    if (keys_.empty()) return;
    keys_.pop_back();
    keyInfo_.reset();
}

void TWinRegistry::CloseAllKeys() {
    while (!keys_.empty())
        CloseKey();
}

bool TWinRegistry::ValueExists(const std::string& name) {
    return ::RegQueryValueExA(CurrentKey(), name.c_str(), nullptr, nullptr, nullptr, nullptr) ==
           ERROR_SUCCESS;
}

bool TWinRegistry::DeleteValue(const std::string& name) {
    return ::RegDeleteValueA(CurrentKey(), name.c_str()) == ERROR_SUCCESS;
}

DWORD TWinRegistry::ReadData(const std::string& name, void* buffer, DWORD size,
                             TWinRegDataType& type) {
    DWORD regType = REG_NONE;
    if (::RegQueryValueExA(CurrentKey(), name.c_str(), nullptr, &regType,
                           static_cast<BYTE*>(buffer), &size) != ERROR_SUCCESS)
        throw EWinRegistryException(Format("Failed to get data for '%s'", name.c_str()));
    type = DataTypeOf(regType);
    return size;
}

void TWinRegistry::WriteData(const std::string& name, const void* buffer, TWinRegDataType type,
                             DWORD size) {
    if (::RegSetValueExA(CurrentKey(), name.c_str(), 0, RegistryTypeOf(type),
                         static_cast<const BYTE*>(buffer), size) != ERROR_SUCCESS)
        throw EWinRegistryException(Format("Failed to set data for '%s'", name.c_str()));
}

std::string TWinRegistry::ReadString(const std::string& name) {
    DWORD size = 0;
    if (::RegQueryValueExA(CurrentKey(), name.c_str(), nullptr, nullptr, nullptr, &size) !=
            ERROR_SUCCESS ||
        size == 0)
        return {};
    std::string text(size, '\0');
    TWinRegDataType type = rtUnknown;
    text.resize(ReadData(name, text.data(), size, type));
    if (type == rtString || type == rtExpandString) {
        size_t nul = text.find('\0');
        if (nul != std::string::npos) text.resize(nul);
    }
    return text;
}

void TWinRegistry::WriteString(const std::string& name, const std::string& text) {
    WriteData(name, text.c_str(), rtString, static_cast<DWORD>(text.size() + 1));
}

void TWinRegistry::WriteExpandString(const std::string& name, const std::string& text) {
    WriteData(name, text.c_str(), rtExpandString, static_cast<DWORD>(text.size() + 1));
}

void TWinRegistry::GetValueNames(TStringList& list) {
    list.clear();
    RefreshKeyInfo(false);
    if (keyInfo_->NumValues == 0) return;
    DWORD bufferSize = keyInfo_->MaxValueNameLen + 1;
    std::string buffer;
    for (DWORD index = 0; index < keyInfo_->NumValues;) {
        buffer.assign(bufferSize, '\0');
        DWORD size = bufferSize;
        LONG rc = ::RegEnumValueA(CurrentKey(), index, buffer.data(), &size, nullptr, nullptr,
                                  nullptr, nullptr);
        if (rc == ERROR_MORE_DATA && bufferSize < MaxValueNameBuffer) {
            // A longer name than the key reported (written meanwhile): the same index again
            // with room for it.
            bufferSize = std::min<DWORD>(bufferSize * 2, MaxValueNameBuffer);
            continue;
        }
        // A value removed meanwhile is left out rather than listed under a wrong name.
        if (rc == ERROR_SUCCESS) list.emplace_back(buffer.data(), size);
        ++index;
    }
}

void TWinRegistry::RefreshKeyInfo(bool force) {
    bool fresh = false;
    if (!keyInfo_) {
        keyInfo_ = std::make_unique<TWinRegKeyInfo>();
        fresh = true;
    }
    if (fresh || force) {
        try {
            GetKeyInfo();
        } catch (...) {
            // An unfilled record must not pass for the key's information later.
            if (fresh) keyInfo_.reset();
            throw;
        }
    }
}

bool TWinRegistry::GetKeyInfo() {
    if (!keyInfo_) keyInfo_ = std::make_unique<TWinRegKeyInfo>();
    TWinRegKeyInfo& info = *keyInfo_;
    LONG rc = ::RegQueryInfoKeyA(
        CurrentKey(), nullptr, nullptr, nullptr, &info.NumSubKeys, &info.MaxSubKeyLen, nullptr,
        &info.NumValues, &info.MaxValueNameLen, &info.MaxDataLen, nullptr, &info.LastWriteTime);
    if (rc != ERROR_SUCCESS) RaiseLastOSError(static_cast<unsigned long>(rc));
    // The lengths count characters; in a multi-byte code page a character can take two bytes.
    if (::GetSystemMetrics(SM_DBCSENABLED) && WinSystem().Version().IsPlatformNT()) {
        info.MaxSubKeyLen *= 2;
        info.MaxValueNameLen *= 2;
    }
    return true;
}
