#pragma once
// The item-list files "user.vy" and "machine.vy" (and backups, which share their format): an
// 82-byte header that names the format and carries the SHA-256 of the records, followed by
// the item records. The earlier product's headerless "user.qvo" and "machine.qvo" are read
// too, so that its queue can be imported.
//
// Layout of the header (little-endian):
//   0  16  format identifier {29A74C1E-806F-4731-9596-7B5BF471E0EA} in its 16-byte form
//   16  1  kind: 1 item list, 2 backup
//   17  1  format version 2 (not tested by readers)
//   18 32  SHA-256 of every byte from offset 82 to the end
//   50 32  reserved (written as zeros, ignored)
#include "startup/StartupLib.h"
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

constexpr size_t ItemListHeaderSize = 82;
constexpr size_t ItemListDigestOffset = 18;
constexpr uint8_t ItemListKindNone = 0; // no header: an earlier-format file, or none at all
constexpr uint8_t ItemListKindList = 1;
constexpr uint8_t ItemListKindBackup = 2;
constexpr uint8_t ItemListFormatVersion = 2;
extern const uint8_t ItemListFormatIdBytes[16];

// Language-independent names of the data folders and files.
extern const char* const DataFolderName;            // "Kavrel"
extern const char* const FormerDataFolderName;      // "Pelorin"
extern const char* const UserListFileName;          // "user.vy"
extern const char* const MachineListFileName;       // "machine.vy"
extern const char* const FormerUserListFileName;    // "user.qvo"
extern const char* const FormerMachineListFileName; // "machine.qvo"
// Appended to a damaged list file's name for the copy that is kept of it.
extern const char* const DamagedCopySuffix; // ".bad"

extern const char* const InvalidContentMessage; // "Invalid content"
extern const char* const UnsupportedPlatformMessage;

// ---------------------------------------------------------------------------------------
// Digest

using TSha256Digest = std::array<uint8_t, 32>;

// SHA-256 of a stream from its position to its end, read in blocks of 16384 bytes.
TSha256Digest StreamDigest(TStream& stream);
TSha256Digest Sha256(const void* data, size_t size);
// Equal when all 32 bytes are equal; stops at the first difference.
bool SameDigest(const TSha256Digest& a, const TSha256Digest& b);

// ---------------------------------------------------------------------------------------
// Reading and writing

// The header kind of a file (1 or 2), or 0 for a missing file, a file shorter than a
// header, a foreign identifier or another kind byte. Opens the file sharing read and write.
uint8_t ItemListFileKind(const std::string& path);
inline bool HasItemListHeader(const std::string& path) {
    return ItemListFileKind(path) != ItemListKindNone;
}

// Writes every undeleted item of items whose location is in locations (all for the empty
// set) into path under a header of the given kind. Every written item ends without its
// modified mark. The file is written under a temporary name in the same folder and then put
// in place of the old one in one step, so a failure at any point leaves the old file as it was
// (and the items keep their modified marks).
void SaveItemList(TStartupItems& items, const std::string& path, uint8_t kind,
                  TLocationSet locations);

// Adds the records of a file of either format to items (nothing is cleared first), every
// read item without its modified mark. A file whose digest does not match its records, or
// whose records are damaged, adds nothing: a copy of it is kept beside it (path + ".bad",
// written before anything can replace the file; path + ".2.bad" and so on when an earlier
// copy holds another damaged file) and the exception's message begins with
// "Invalid content" and names the copy (backups, which nothing replaces, need no copy:
// keepDamagedCopy false). A missing file fails with the open error.
void LoadItemList(TStartupItems& items, const std::string& path, bool keepDamagedCopy = true);

// The name the copy of a damaged list file is kept under.
inline std::string DamagedCopyPath(const std::string& path) {
    return path + DamagedCopySuffix;
}

// ---------------------------------------------------------------------------------------
// Paths. Each raises Exception(UnsupportedPlatformMessage) on a platform that is neither
// Windows NT nor 9x. On 9x every file lies in the program's folder.

// The per-user list; the per-user "Kavrel" folder is created when missing.
std::string UserItemListPath();
// The machine-wide list. Never creates its folder: only an elevated administrator does that,
// through EnsureMachineDataFolder, before writing. Raises an Exception when the system does
// not know its all-users application-data folder, rather than look in the root of a drive.
std::string MachineItemListPath();
// The earlier product's lists; no folder is created.
std::string FormerUserItemListPath();
std::string FormerMachineItemListPath();

// The machine-wide "Kavrel" folder (without a final backslash; the program's folder on 9x).
std::string MachineDataFolder();

// ---------------------------------------------------------------------------------------
// The machine-wide list holds commands that start at the logon of every user, so its folder
// may be written by Administrators and SYSTEM only (users may read).

extern const char* const UntrustedListMessage; // "Not trusted"

// Whether this process may write machine-wide data: an elevated administrator working for
// all users.
bool MayWriteMachineItemList();

// Creates the machine-wide "Kavrel" folder with its protection. A folder found there without
// it (one a standard user created first, or could change) is moved aside under a new name
// beside it and a fresh one is made, so nothing put into it survives. Answers the folder.
// Raises EOSError when the folder cannot be made safe. Only for a process that
// MayWriteMachineItemList.
std::string EnsureMachineDataFolder();

// The same for any folder (tests use scratch folders): owner Administrators; a protected
// access list granting full access to Administrators and SYSTEM and read access to Users,
// inherited by everything inside.
void EnsureProtectedFolder(const std::string& folder);

// What the check of a file or folder reads of it, from a handle opened without following a
// link.
struct TFileSecurityFacts {
    UniqueLocalMem Descriptor;   // owner and access list; none when they could not be read
    DWORD Error = ERROR_SUCCESS; // why there is no descriptor
    DWORD Attributes = INVALID_FILE_ATTRIBUTES;
};
// The facts as the system keeps them.
TFileSecurityFacts ReadFileSecurityFacts(HANDLE handle);
// Tests only: the check reads its facts through reader (path names what the handle was
// opened for) until an empty reader puts ReadFileSecurityFacts back. Wine keeps no file
// security of its own, so the facts that Windows would hold come from here in tests.
using TFileSecurityReader =
    std::function<TFileSecurityFacts(HANDLE handle, const std::string& path)>;
void OverrideFileSecurityForTesting(TFileSecurityReader reader);

// Whether a file or folder is owned by Administrators or SYSTEM, grants no right to change
// it, its contents or its security to anybody else, and is no link to another place.
bool IsProtectedPath(const std::string& path);
// The owner and access-list part of that test for a security descriptor
// (PSECURITY_DESCRIPTOR).
bool IsProtectedDescriptor(void* descriptor);
// Whether a machine-wide list file (given, or "machine.vy") exists and it and its folder pass
// that test, so that no standard user can have put commands into it: the queue runner starts
// those commands at every user's logon.
bool IsTrustedMachineItemList(const std::string& path);
bool IsTrustedMachineItemList();

// Reads a machine-wide list ("machine.vy", or the earlier product's "machine.qvo") into
// items as LoadItemList does, with two differences. The folder and the file are opened without
// following links and checked on those handles (IsTrustedMachineItemList), and the bytes are
// read through the checked file handle; a list that fails the check adds nothing and raises an
// Exception whose message begins with "Not trusted" and names the file and the reason. Only
// records of the machine-wide location kinds (1, 4, 5) are kept: another kind in that file
// can only have been put there by someone else.
void LoadMachineItemList(TStartupItems& items, const std::string& path,
                         bool keepDamagedCopy = true);

// Raises an Exception whose message begins with "Not trusted" when a file (which any user can
// create there) stands in the place of the machine-wide "Kavrel" folder.
void CheckMachineDataFolderKind();

// Writes the machine-wide items (locations 1, 4, 5) into "machine.vy" when this process may
// (protecting the folder first) and answers true. Otherwise the file is left as it is, since
// it holds nothing such a process could have changed, and the marks of those items are
// cleared, since there is nothing of theirs that a save could keep; answers false.
bool SaveMachineItemList(TStartupItems& items);
// The kinds the per-user list holds: the user's own locations, no location, and kinds unknown
// to this program.
constexpr TLocationSet UserListLocations = lsUserWide | LocationBit(slNone) | lsUnknownKinds;

// Writes the per-user items (UserListLocations) into "user.vy".
void SaveUserItemList(TStartupItems& items);

extern const char* const LeftOutMessage; // "Left out"

// Reads a per-user list ("user.vy", or the earlier product's "user.qvo") into items as
// LoadItemList does, leaving out every record of a machine-wide kind (1, 4, 5): any program of
// the user can write the file. When records were left out, the rest is added and an Exception
// whose message begins with "Left out" names the file and the entries.
void LoadUserItemList(TStartupItems& items, const std::string& path);
