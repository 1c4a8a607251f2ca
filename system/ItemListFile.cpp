#include "ItemListFile.h"
#include "base/FileProbe.h"
#include "base/BCryptHandles.h"
#include <windows.h>
#include <aclapi.h>
#include <bcrypt.h>
#include <sddl.h>
#include <shlobj.h>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>
#include <vector>

const uint8_t ItemListFormatIdBytes[16] = {0x1E, 0x4C, 0xA7, 0x29, 0x6F, 0x80, 0x31, 0x47,
                                           0x95, 0x96, 0x7B, 0x5B, 0xF4, 0x71, 0xE0, 0xEA};

const char* const DataFolderName = "Kavrel";
const char* const FormerDataFolderName = "Pelorin";
const char* const UserListFileName = "user.vy";
const char* const MachineListFileName = "machine.vy";
const char* const FormerUserListFileName = "user.qvo";
const char* const FormerMachineListFileName = "machine.qvo";
const char* const DamagedCopySuffix = ".bad";
const char* const InvalidContentMessage = "Invalid content";
const char* const UntrustedListMessage = "Not trusted";
const char* const LeftOutMessage = "Left out";
const char* const UnsupportedPlatformMessage =
    "This operating system is not supported. Please contact Torvane support for more information";

// ---------------------------------------------------------------------------------------
// Digest

namespace {

constexpr size_t DigestBlockSize = 16384;

void CheckStatus(NTSTATUS status) {
    if (!BCRYPT_SUCCESS(status))
        throw Exception(
            Format("SHA-256 failed (status 0x%08lX)", static_cast<unsigned long>(status)));
}

class TSha256 {
public:
    TSha256() {
        CheckStatus(
            ::BCryptOpenAlgorithmProvider(algorithm_.put(), BCRYPT_SHA256_ALGORITHM, nullptr, 0));
        DWORD objectSize = 0;
        ULONG got = 0;
        CheckStatus(::BCryptGetProperty(algorithm_.get(), BCRYPT_OBJECT_LENGTH,
                                        reinterpret_cast<PUCHAR>(&objectSize), sizeof objectSize,
                                        &got, 0));
        // Systems before Windows 7 want the hash object's memory from the caller.
        object_.resize(objectSize);
        CheckStatus(::BCryptCreateHash(algorithm_.get(), hash_.put(), object_.data(), objectSize,
                                       nullptr, 0, 0));
    }
    void Update(const void* data, size_t size) {
        auto* p = static_cast<const uint8_t*>(data);
        while (size > 0) {
            ULONG chunk = static_cast<ULONG>(std::min<size_t>(size, 1u << 30));
            CheckStatus(::BCryptHashData(hash_.get(), const_cast<PUCHAR>(p), chunk, 0));
            p += chunk;
            size -= chunk;
        }
    }
    TSha256Digest Final() {
        TSha256Digest digest{};
        CheckStatus(::BCryptFinishHash(hash_.get(), digest.data(), digest.size(), 0));
        return digest;
    }

private:
    // Declared in this order so the hash goes before its memory and its provider.
    UniqueBCryptAlgorithm algorithm_;
    std::vector<UCHAR> object_;
    UniqueBCryptHash hash_;
};

} // namespace

TSha256Digest StreamDigest(TStream& stream) {
    TSha256 sha;
    std::vector<uint8_t> block(DigestBlockSize);
    for (;;) {
        size_t n = stream.Read(block.data(), block.size());
        sha.Update(block.data(), n);
        if (n < block.size()) break;
    }
    return sha.Final();
}

TSha256Digest Sha256(const void* data, size_t size) {
    TSha256 sha;
    sha.Update(data, size);
    return sha.Final();
}

bool SameDigest(const TSha256Digest& a, const TSha256Digest& b) {
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) return false;
    return true;
}

// ---------------------------------------------------------------------------------------
// Reading and writing

namespace {

// Comparing the identifier's bytes is the same as comparing its text form, which is made of
// exactly these bytes in upper-case hexadecimal.
uint8_t HeaderKind(const uint8_t* header, size_t size) {
    if (size < ItemListHeaderSize) return ItemListKindNone;
    if (std::memcmp(header, ItemListFormatIdBytes, sizeof ItemListFormatIdBytes) != 0)
        return ItemListKindNone;
    const uint8_t kind = header[16];
    return kind == ItemListKindList || kind == ItemListKindBackup ? kind : ItemListKindNone;
}

// True when the file holds exactly these bytes.
bool HoldsBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!::GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return false;
    const uint64_t size = (uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    if (size != bytes.size()) return false;
    try {
        return ReadFileBytes(path) == bytes;
    } catch (const EOSError&) {
        return false;
    }
}

// Where the copy of a damaged file is kept: path + ".bad", or when that holds another damaged
// file, which may be all that is left of an earlier queue, path + ".2.bad" and so on; a copy
// that holds these bytes already is the copy. Empty when all are taken.
std::string DamagedCopyFor(const std::string& path, const std::vector<uint8_t>& bytes,
                           bool& exists) {
    constexpr int MostCopies = 100;
    for (int n = 1; n <= MostCopies; ++n) {
        const std::string copy =
            n == 1 ? DamagedCopyPath(path) : path + "." + std::to_string(n) + DamagedCopySuffix;
        exists = FileExists(copy);
        if (!exists || HoldsBytes(copy, bytes)) return copy;
    }
    return {};
}

[[noreturn]] void RaiseInvalidContent(const std::string& path, const std::vector<uint8_t>& bytes,
                                      bool keepCopy) {
    if (keepCopy) {
        // The next save replaces the damaged file; what may still be recovered from it is
        // kept beside it first.
        bool exists = false;
        const std::string copy = DamagedCopyFor(path, bytes, exists);
        bool kept = false;
        if (!copy.empty()) {
            try {
                if (!exists) ReplaceFileContent(copy, bytes.data(), bytes.size());
                kept = true;
            } catch (const EOSError&) {
                // A folder the process may not write in (a user reading the machine-wide list).
            }
        }
        if (kept)
            throw Exception(std::string(InvalidContentMessage) +
                            ". A copy of the damaged file was kept as \"" + copy + "\"");
    }
    throw Exception(InvalidContentMessage);
}

} // namespace

uint8_t ItemListFileKind(const std::string& path) {
    if (!FileExists(path)) return ItemListKindNone;
    TFileStream file(path, TFileStream::Mode::OpenReadShared);
    uint8_t header[ItemListHeaderSize];
    if (!file.ReadExact(header, sizeof header)) return ItemListKindNone;
    return HeaderKind(header, sizeof header);
}

void SaveItemList(TStartupItems& items, const std::string& path, uint8_t kind,
                  TLocationSet locations) {
    // Writing the records clears the modified marks; a save that fails gives them back, so
    // the changes still count as unsaved.
    std::vector<TStartupItem*> marked;
    for (TStartupItem* item : items)
        if (item->Modified() && !item->Deleted() && InLocationSet(item->Location(), locations))
            marked.push_back(item);
    try {
        TMemoryStream stream;
        uint8_t header[ItemListHeaderSize] = {};
        std::memcpy(header, ItemListFormatIdBytes, sizeof ItemListFormatIdBytes);
        header[16] = kind;
        header[17] = ItemListFormatVersion;
        stream.Write(header, sizeof header);
        items.SaveToStream(stream, true, locations);
        stream.SetPosition(ItemListHeaderSize);
        const TSha256Digest digest = StreamDigest(stream);
        stream.SetPosition(ItemListDigestOffset);
        stream.Write(digest.data(), digest.size());
        ReplaceFileContent(path, stream.Bytes().data(), stream.Bytes().size());
    } catch (...) {
        for (TStartupItem* item : marked)
            item->SetModified(true);
        throw;
    }
}

namespace {

// Adds the records of a whole file's bytes, read from path, to items: those whose location is
// in locations (all for the empty set).
void ParseItemList(TStartupItems& items, const std::string& path, std::vector<uint8_t> content,
                   bool keepDamagedCopy, TLocationSet locations) {
    TMemoryStream stream(std::move(content));
    const std::vector<uint8_t>& bytes = stream.Bytes();
    if (HeaderKind(bytes.data(), bytes.size()) != ItemListKindNone) {
        TSha256Digest stored;
        std::memcpy(stored.data(), bytes.data() + ItemListDigestOffset, stored.size());
        stream.SetPosition(ItemListHeaderSize);
        if (!SameDigest(StreamDigest(stream), stored))
            RaiseInvalidContent(path, bytes, keepDamagedCopy);
        stream.SetPosition(ItemListHeaderSize);
    }
    // Else the earlier product's format: records from offset 0.
    // Each record's command is split on reading, which asks whether program files exist: the
    // folders are listed once for the whole file instead.
    TFileProbeScope probes;
    try {
        items.LoadFromStream(stream, true, locations);
    } catch (const EOSError&) {
        throw;
    } catch (const Exception& e) {
        // The record reader refuses a record that is cut off or has an impossible length.
        if (e.Message() == InvalidContentMessage) RaiseInvalidContent(path, bytes, keepDamagedCopy);
        throw;
    }
}

} // namespace

void LoadItemList(TStartupItems& items, const std::string& path, bool keepDamagedCopy) {
    // Read whole, with others denied write access, so the digest and the records come from
    // the same bytes; the records are parsed from memory.
    ParseItemList(items, path, ReadFileBytes(path), keepDamagedCopy, lsAll);
}

// ---------------------------------------------------------------------------------------
// Paths

namespace {

enum class TPlatform { NT, Win9x };

TPlatform CurrentPlatform() {
    const TWinVersion& version = WinSystem().Version();
    if (version.IsPlatformNT()) return TPlatform::NT;
    if (version.IsPlatform9x()) return TPlatform::Win9x;
    throw Exception(UnsupportedPlatformMessage);
}

std::string DataFolder(const std::string& base, const char* name) {
    return IncludeTrailingBackslash(base) + name;
}

std::string UserDataBase() {
    return WinSystem().SessionUser().LocalAppDataDir(false);
}
std::string MachineDataBase() {
    std::string base = WinSystem().CommonAppDataDir(false);
    // Without it the list would be looked for in the root folder of the current drive, where
    // any user may create folders.
    if (base.empty())
        throw Exception("The all-users application-data folder of this system is not known");
    return base;
}

} // namespace

std::string UserItemListPath() {
    if (CurrentPlatform() == TPlatform::Win9x) return ProgramFolder() + UserListFileName;
    const std::string folder = DataFolder(UserDataBase(), DataFolderName);
    if (!DirectoryExists(folder)) CreateDir(folder);
    return folder + "\\" + UserListFileName;
}

std::string MachineDataFolder() {
    if (CurrentPlatform() == TPlatform::Win9x) return ExcludeTrailingBackslash(ProgramFolder());
    return DataFolder(MachineDataBase(), DataFolderName);
}

std::string MachineItemListPath() {
    return IncludeTrailingBackslash(MachineDataFolder()) + MachineListFileName;
}

std::string FormerUserItemListPath() {
    if (CurrentPlatform() == TPlatform::Win9x) return ProgramFolder() + FormerUserListFileName;
    return DataFolder(UserDataBase(), FormerDataFolderName) + "\\" + FormerUserListFileName;
}

std::string FormerMachineItemListPath() {
    if (CurrentPlatform() == TPlatform::Win9x) return ProgramFolder() + FormerMachineListFileName;
    return DataFolder(MachineDataBase(), FormerDataFolderName) + "\\" + FormerMachineListFileName;
}

// ---------------------------------------------------------------------------------------
// Machine-wide folder protection

namespace {

// Owner Administrators; a protected list (nothing inherited from the parent): full access for
// SYSTEM and Administrators, read and execute for Users, each passed on to files and folders
// inside.
const char* const ProtectedFolderSddl =
    "O:BAD:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)";

// Every right that changes a file or folder, its contents, attributes or security.
constexpr ACCESS_MASK WriteRights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA |
                                    FILE_DELETE_CHILD | FILE_WRITE_ATTRIBUTES | DELETE | WRITE_DAC |
                                    WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;

// Wine keeps no Windows file security of its own: asked for a file's descriptor, it makes one up
// from the Unix owner and modes. The owner it names is then always the account that runs Wine,
// which is also the account of every Windows program there (an elevated administrator), and
// the access list grants that account what the owner's modes allow and Everyone what the modes
// of all others allow. Under Wine, and only there, that account is therefore trusted like
// Administrators and SYSTEM: the programs can run a machine-wide list at all there (the
// demonstration and the end-to-end tests need one), and a file or folder that any account of
// the Unix system may write is still refused. On Windows the descriptors are the real ones and
// no such account exists: only the two well-known SIDs are trusted.
const std::vector<unsigned char>& WineAccount() {
    static const std::vector<unsigned char> account = [] {
        std::vector<unsigned char> user;
        if (!RunningOnWine()) return user;
        UniqueHandle token;
        if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, token.put())) return user;
        DWORD size = 0;
        ::GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
        user.resize(size);
        if (size == 0 || !::GetTokenInformation(token.get(), TokenUser, user.data(), size, &size))
            user.clear();
        return user;
    }();
    return account;
}

bool IsTrustedSid(PSID sid) {
    if (::IsWellKnownSid(sid, WinBuiltinAdministratorsSid) ||
        ::IsWellKnownSid(sid, WinLocalSystemSid))
        return true;
    const std::vector<unsigned char>& wine = WineAccount();
    return !wine.empty() &&
           ::EqualSid(sid, reinterpret_cast<const TOKEN_USER*>(wine.data())->User.Sid);
}

UniqueLocalMem ProtectedDescriptor() {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorA(
            ProtectedFolderSddl, SDDL_REVISION_1, &descriptor, nullptr))
        RaiseLastOSError();
    return UniqueLocalMem(descriptor);
}

// Enables one privilege of the process token for the object's life, if the token holds it.
class TScopedPrivilege {
public:
    explicit TScopedPrivilege(const char* name) {
        if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY,
                                token_.put()))
            return;
        TOKEN_PRIVILEGES wanted{};
        wanted.PrivilegeCount = 1;
        wanted.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
        if (!::LookupPrivilegeValueA(nullptr, name, &wanted.Privileges[0].Luid)) return;
        DWORD size = sizeof previous_;
        adjusted_ = ::AdjustTokenPrivileges(token_.get(), FALSE, &wanted, sizeof previous_,
                                            &previous_, &size) &&
                    ::GetLastError() == ERROR_SUCCESS;
    }
    ~TScopedPrivilege() {
        if (adjusted_)
            ::AdjustTokenPrivileges(token_.get(), FALSE, &previous_, 0, nullptr, nullptr);
    }
    TScopedPrivilege(const TScopedPrivilege&) = delete;
    TScopedPrivilege& operator=(const TScopedPrivilege&) = delete;

private:
    UniqueHandle token_;
    TOKEN_PRIVILEGES previous_{};
    bool adjusted_ = false;
};

// Makes Administrators the owner of a file or folder this process has made: the system gives
// new objects the creating user as owner where the token's default owner is that user
// (Windows XP, a domain's administrators).
void GiveToAdministrators(const std::string& path) {
    UniqueLocalMem descriptor = ProtectedDescriptor();
    PSID owner = nullptr;
    BOOL defaulted = FALSE;
    if (!::GetSecurityDescriptorOwner(descriptor.get(), &owner, &defaulted)) RaiseLastOSError();
    TScopedPrivilege takeOwnership(SE_TAKE_OWNERSHIP_NAME);
    TScopedPrivilege restore(SE_RESTORE_NAME);
    std::string name = path;
    const DWORD error = ::SetNamedSecurityInfoA(
        name.data(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, owner, nullptr, nullptr, nullptr);
    if (error != ERROR_SUCCESS) RaiseFileError(error, path);
}

// Gives a folder this process has just made the protection in full.
void ApplyProtection(const std::string& folder) {
    GiveToAdministrators(folder);
    UniqueLocalMem descriptor = ProtectedDescriptor();
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    if (!::GetSecurityDescriptorDacl(descriptor.get(), &present, &dacl, &defaulted))
        RaiseLastOSError();
    std::string name = folder;
    const DWORD error =
        ::SetNamedSecurityInfoA(name.data(), SE_FILE_OBJECT,
                                DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                nullptr, nullptr, dacl, nullptr);
    if (error != ERROR_SUCCESS) RaiseFileError(error, folder);
}

TFileSecurityReader& SecurityReader() {
    static TFileSecurityReader reader;
    return reader;
}

TFileSecurityFacts FactsOf(HANDLE handle, const std::string& path) {
    const TFileSecurityReader& reader = SecurityReader();
    return reader ? reader(handle, path) : ReadFileSecurityFacts(handle);
}

// Opens a file or folder as it stands, a link in its place included rather than followed.
UniqueFileHandle OpenUnfollowed(const std::string& path, DWORD access, DWORD share, DWORD flags) {
    return UniqueFileHandle(::CreateFileA(path.c_str(), access, share, nullptr, OPEN_EXISTING,
                                          flags | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}

enum class TFault { None, Unreadable, Link, Kind, Unprotected };

TFault FaultOf(const TFileSecurityFacts& facts, bool folder) {
    if (!facts.Descriptor || facts.Attributes == INVALID_FILE_ATTRIBUTES) return TFault::Unreadable;
    if (facts.Attributes & FILE_ATTRIBUTE_REPARSE_POINT) return TFault::Link;
    if (((facts.Attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) != folder) return TFault::Kind;
    if (!IsProtectedDescriptor(facts.Descriptor.get())) return TFault::Unprotected;
    return TFault::None;
}

// Why a machine-wide list may not be used, for the message: its folder (folder names it) or
// the file itself ("it").
std::string FaultText(TFault fault, const TFileSecurityFacts& facts, const std::string& folder) {
    const bool ofFolder = !folder.empty();
    const std::string it = ofFolder ? "its folder \"" + folder + "\"" : "it";
    switch (fault) {
    case TFault::Unreadable:
        return "the security of " + (ofFolder ? it : std::string("the file")) +
               " could not be read (" +
               SysErrorMessage(facts.Error != ERROR_SUCCESS ? facts.Error : ERROR_ACCESS_DENIED) +
               ")";
    case TFault::Link:
        return it + " is a link to another place";
    case TFault::Kind:
        return it + (ofFolder ? " is not a folder" : " is a folder");
    case TFault::Unprotected:
        return "users who are not administrators may change " + it;
    case TFault::None:
        break;
    }
    return "";
}

// Opens a machine-wide list's folder and then the list itself, each checked on its handle,
// and answers why they may not be trusted, or nothing with both handles open: the folder is
// held without sharing delete access, so it stays the folder that was checked while the file,
// whose handle allows no writer beside it, is read. A folder or file that cannot be opened
// raises the open error.
std::string OpenCheckedList(const std::string& path, UniqueFileHandle& folderHandle,
                            UniqueFileHandle& fileHandle) {
    const std::string folder = ExcludeTrailingBackslash(ExtractFilePath(path));
    folderHandle = OpenUnfollowed(folder, READ_CONTROL | FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, FILE_FLAG_BACKUP_SEMANTICS);
    if (!folderHandle) RaiseFileError(::GetLastError(), folder);
    const TFileSecurityFacts folderFacts = FactsOf(folderHandle.get(), folder);
    TFault fault = FaultOf(folderFacts, true);
    if (fault != TFault::None) return FaultText(fault, folderFacts, folder);

    fileHandle = OpenUnfollowed(path, GENERIC_READ | READ_CONTROL, FILE_SHARE_READ,
                                FILE_FLAG_SEQUENTIAL_SCAN);
    if (!fileHandle) RaiseFileError(::GetLastError(), path);
    const TFileSecurityFacts fileFacts = FactsOf(fileHandle.get(), path);
    fault = FaultOf(fileFacts, false);
    return fault == TFault::None ? std::string() : FaultText(fault, fileFacts, "");
}

std::vector<uint8_t> ReadWhole(HANDLE file, const std::string& path) {
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(file, &size)) RaiseFileError(::GetLastError(), path);
    if (static_cast<unsigned long long>(size.QuadPart) > SIZE_MAX / 2)
        RaiseFileError(ERROR_FILE_TOO_LARGE, path);
    std::vector<uint8_t> bytes(static_cast<size_t>(size.QuadPart));
    size_t done = 0;
    while (done < bytes.size()) {
        DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 30)), got = 0;
        if (!::ReadFile(file, bytes.data() + done, chunk, &got, nullptr))
            RaiseFileError(::GetLastError(), path);
        if (got == 0) throw Exception("Stream read error");
        done += got;
    }
    return bytes;
}

// Moves a folder (or a file in its place) out of the way under a new name beside it, with
// whatever it holds. Answers the error when it cannot be moved.
DWORD MoveAside(const std::string& folder) {
    FILETIME now{};
    ::GetSystemTimeAsFileTime(&now);
    const std::string base =
        folder + Format(".untrusted-%08lX%08lX", static_cast<unsigned long>(now.dwHighDateTime),
                        static_cast<unsigned long>(now.dwLowDateTime));
    for (int n = 0; n < 100; ++n) {
        const std::string aside = n == 0 ? base : base + Format("-%d", n);
        if (::MoveFileExA(folder.c_str(), aside.c_str(), 0)) return ERROR_SUCCESS;
        const DWORD error = ::GetLastError();
        if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) return error;
    }
    return ERROR_ALREADY_EXISTS;
}

// What an administrator is told when the machine-wide folder cannot be made safe: the folder,
// why, and what to do about it.
[[noreturn]] void RaiseUnusableFolder(const std::string& folder, bool isFile, DWORD error) {
    const std::string cause = SysErrorMessage(error);
    if (isFile)
        throw EOSError(error, "\"" + folder +
                                  "\" is a file, not a folder, so the data of all users cannot be "
                                  "kept there, and it could not be moved aside (" +
                                  cause +
                                  "). An administrator can move or delete that file and try "
                                  "again.");
    throw EOSError(error, "\"" + folder +
                              "\" cannot be used for the data of all users: it was not made by "
                              "an administrator, so users who are not administrators may have put "
                              "files into it, and it could not be moved aside (" +
                              cause +
                              "). An administrator can close the programs that use files in it, "
                              "move or delete the folder, and try again.");
}

// Creates the folder with the protection; answers false when something is there already.
bool CreateProtectedFolder(const std::string& folder) {
    UniqueLocalMem descriptor = ProtectedDescriptor();
    SECURITY_ATTRIBUTES security{sizeof security, descriptor.get(), FALSE};
    if (::CreateDirectoryA(folder.c_str(), &security)) return true;
    const DWORD error = ::GetLastError();
    if (error != ERROR_ALREADY_EXISTS) RaiseFileError(error, folder);
    return false;
}

} // namespace

TFileSecurityFacts ReadFileSecurityFacts(HANDLE handle) {
    TFileSecurityFacts facts;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    facts.Error = ::GetSecurityInfo(handle, SE_FILE_OBJECT,
                                    OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, nullptr,
                                    nullptr, nullptr, nullptr, &descriptor);
    if (facts.Error == ERROR_SUCCESS) facts.Descriptor.reset(descriptor);
    BY_HANDLE_FILE_INFORMATION info{};
    if (::GetFileInformationByHandle(handle, &info)) facts.Attributes = info.dwFileAttributes;
    return facts;
}

void OverrideFileSecurityForTesting(TFileSecurityReader reader) {
    SecurityReader() = std::move(reader);
}

bool IsProtectedPath(const std::string& path) {
    UniqueFileHandle handle = OpenUnfollowed(path, READ_CONTROL | FILE_READ_ATTRIBUTES,
                                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                             FILE_FLAG_BACKUP_SEMANTICS);
    if (!handle) return false;
    const TFileSecurityFacts facts = FactsOf(handle.get(), path);
    return facts.Attributes != INVALID_FILE_ATTRIBUTES &&
           FaultOf(facts, (facts.Attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) == TFault::None;
}

bool IsProtectedDescriptor(void* descriptor) {
    PSID owner = nullptr;
    PACL dacl = nullptr;
    BOOL defaulted = FALSE, present = FALSE;
    if (!descriptor || !::GetSecurityDescriptorOwner(descriptor, &owner, &defaulted) ||
        !::GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted))
        return false;
    // No access list at all grants everything to everyone.
    if (!owner || !IsTrustedSid(owner) || !present || !dacl) return false;
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        void* ace = nullptr;
        if (!::GetAce(dacl, i, &ace)) return false;
        const auto* header = static_cast<const ACE_HEADER*>(ace);
        if (header->AceType == ACCESS_DENIED_ACE_TYPE) continue;
        // Object and callback variants have no business on a file: distrust them.
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) return false;
        const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(ace);
        PSID sid = const_cast<DWORD*>(&allowed->SidStart);
        // Entries meant for the children only count as well: they decide who may change
        // what is created inside.
        if ((allowed->Mask & WriteRights) != 0 && !IsTrustedSid(sid)) return false;
    }
    return true;
}

void EnsureProtectedFolder(const std::string& folder) {
    DWORD attributes = ::GetFileAttributesA(folder.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        // A link in the folder's place would send the machine-wide list wherever its maker
        // wants; only the link is removed.
        if (!::RemoveDirectoryA(folder.c_str())) RaiseFileError(::GetLastError(), folder);
    }
    // A folder made here starts empty and protected. One found here, also one that someone
    // made in between, holds whatever its maker put into it (a list with an access list of its
    // own, a DLL the runner would load from beside itself): taking such a folder over would
    // keep all that, so when it lacks the protection it goes aside as a whole. A file in its
    // place (which any user can create there) goes aside the same way.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (CreateProtectedFolder(folder)) {
            // The system may have given it the process user as owner.
            if (!IsProtectedPath(folder)) ApplyProtection(folder);
            return;
        }
        attributes = ::GetFileAttributesA(folder.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) continue;
        const bool isFolder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
                              (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
        if (isFolder && IsProtectedPath(folder)) return;
        const DWORD error = MoveAside(folder);
        if (error != ERROR_SUCCESS) RaiseUnusableFolder(folder, !isFolder, error);
    }
    // Someone makes the folder again each time it has been moved aside.
    throw EOSError(ERROR_ACCESS_DENIED,
                   "\"" + folder +
                       "\" cannot be used for the data of all users: something that is not an "
                       "administrator's makes it again each time it is moved aside. An "
                       "administrator can find and stop that program, remove the folder, and "
                       "try again.");
}

std::string EnsureMachineDataFolder() {
    const std::string folder = MachineDataFolder();
    // Windows 9x has no file security; the list lies in the program's folder.
    if (CurrentPlatform() == TPlatform::NT) EnsureProtectedFolder(folder);
    return folder;
}

bool IsTrustedMachineItemList(const std::string& path) {
    try {
        if (CurrentPlatform() == TPlatform::Win9x) return true;
        UniqueFileHandle folder, file;
        return OpenCheckedList(path, folder, file).empty();
    } catch (const std::exception&) {
        return false;
    }
}

bool IsTrustedMachineItemList() {
    try {
        return IsTrustedMachineItemList(MachineItemListPath());
    } catch (const std::exception&) {
        return false;
    }
}

void LoadMachineItemList(TStartupItems& items, const std::string& path, bool keepDamagedCopy) {
    std::vector<uint8_t> bytes;
    if (CurrentPlatform() == TPlatform::Win9x) {
        bytes = ReadFileBytes(path);
    } else {
        UniqueFileHandle folder, file;
        const std::string fault = OpenCheckedList(path, folder, file);
        if (!fault.empty())
            throw Exception(std::string(UntrustedListMessage) + ": \"" + path +
                            "\" was not read: " + fault);
        bytes = ReadWhole(file.get(), path);
    }
    ParseItemList(items, path, std::move(bytes), keepDamagedCopy, lsMachineWide);
}

void CheckMachineDataFolderKind() {
    const std::string folder = MachineDataFolder();
    const DWORD attributes = ::GetFileAttributesA(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return;
    throw Exception(std::string(UntrustedListMessage) + ": \"" + folder +
                    "\" is a file, not a folder, so no list for all users can be kept there. An "
                    "administrator's next save for all users moves it aside.");
}

bool MayWriteMachineItemList() {
    TWinProcessUser& user = WinProcessUser();
    return user.HasAdminRights() && user.IsElevated();
}

bool SaveMachineItemList(TStartupItems& items) {
    if (!MayWriteMachineItemList()) {
        for (TStartupItem* item : items)
            if (IsMachineWide(item->Location())) item->ClearModified();
        return false;
    }
    const std::string path =
        IncludeTrailingBackslash(EnsureMachineDataFolder()) + MachineListFileName;
    SaveItemList(items, path, ItemListKindList, lsMachineWide);
    // The new file takes the folder's access list; its owner is whoever the system names.
    if (CurrentPlatform() == TPlatform::NT && !IsProtectedPath(path)) {
        GiveToAdministrators(path);
        if (!IsProtectedPath(path))
            throw Exception("\"" + path + "\" could not be protected from changes by users");
    }
    return true;
}

void SaveUserItemList(TStartupItems& items) {
    // Items of unknown kinds, and those in no system location, can only have come from the
    // user's own list (or a backup): they stay in it rather than vanish at the next save.
    SaveItemList(items, UserItemListPath(), ItemListKindList, UserListLocations);
}

void LoadUserItemList(TStartupItems& items, const std::string& path) {
    TStartupItems read(true);
    LoadItemList(read, path);
    // Every program the user runs may write this file, elevated or not: what it says about
    // the entries of all users is left out, so that nothing of it reaches the machine-wide
    // list or the machine's startup locations.
    std::vector<std::string> dropped;
    for (int i = read.Count() - 1; i >= 0; --i) {
        TStartupItem* item = read.Items(i);
        if (!IsMachineWide(item->Location())) continue;
        dropped.insert(dropped.begin(), item->Name());
        delete item;
    }
    items.TakeAll(read);
    if (dropped.empty()) return;
    std::string names;
    const size_t shown = std::min<size_t>(dropped.size(), 5);
    for (size_t i = 0; i < shown; ++i)
        names += (i ? ", \"" : "\"") + dropped[i] + "\"";
    if (dropped.size() > shown) names += Format(" and %d more", int(dropped.size() - shown));
    throw Exception(std::string(LeftOutMessage) + ": \"" + path +
                    "\" holds entries for all users (" + names +
                    "). They were not loaded: every program of the user can change this file, so "
                    "only the administrators' protected list may hold such entries. The next save "
                    "removes them from the file.");
}
