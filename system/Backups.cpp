// Backups of the managed list, their folder, and the texts of the location kinds.
#include "qvo_system.h"
#include "ItemListFile.h"
#include "base/SysUtils.h"

namespace {

const char* const RunPath = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const char* const Run32Path = "Software\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Run";

} // namespace

std::string TQvoSystem::GetBackupFolder() const {
    TWinVersion& version = WinSystem().Version();
    std::string folder;
    if (version.IsPlatform9x())
        folder = ExcludeTrailingBackslash(ProgramFolder());
    else if (version.IsPlatformNT())
        folder = WinSystem().SessionUser().LocalAppDataDir(true);
    else
        return std::string();
    return IncludeTrailingBackslash(folder) + DataFolderName + "\\Backups";
}

void TQvoSystem::EnsureBackupFolder() const {
    const std::string folder = GetBackupFolder();
    if (folder.empty() || DirectoryExists(folder)) return;
    // On a first start the data folder above may not exist yet either; the backup dialog
    // should never open on a missing folder.
    const std::string dataFolder = ExcludeTrailingBackslash(ExtractFilePath(folder));
    if (!DirectoryExists(dataFolder)) CreateDir(dataFolder);
    CreateDir(folder);
}

void TQvoSystem::SaveBackup(const std::string& path) {
    SaveItemList(path, ItemListKindBackup, lsAll);
}

void TQvoSystem::RestoreBackup(const std::string& path) {
    TStartupItems restored(true);
    ReadBackup(path, restored);
    RestoreItems(restored);
}

void TQvoSystem::ReadBackup(const std::string& path, TStartupItems& restored) {
    // The backup is read and verified in full before the list is touched: a damaged backup
    // fails with "Invalid content" and the user's list stays as it was. The backup itself is
    // never replaced, so no copy of a damaged one is kept.
    ::LoadItemList(restored, path, false);
}

void TQvoSystem::RestoreItems(TStartupItems& restored) {
    // The collisions point into the list that is about to be freed.
    collisions_->Clear();
    TStartupItems& items = *items_;
    const bool wasSorted = items.Sorted();
    items.SetSorted(false);
    items.Clear();
    // Nothing restored has been saved or applied: every item counts as the user's change.
    baselines_.Clear();
    // Restored items are not saved yet: Save must take them and closing must ask first.
    for (TStartupItem* item : restored)
        item->SetModified(true);
    items.TakeAll(restored);
    items.SetSorted(wasSorted);
}

std::string TQvoSystem::LocationText(unsigned kind) const {
    // A 32-bit program on 64-bit Windows, and a 64-bit one alike, sees the machine's kind-1
    // entries in the 32-bit registry view, which is a separate one only on 64-bit Windows.
    const bool x86View = IsWindows64();
    const bool detailed = settings_ && settings_->ShowDetLoc;
    if (detailed) {
        switch (kind) {
        case slHKLMRun:
            return std::string("Registry\\HKLM\\") + (x86View ? Run32Path : RunPath);
        case slHKCURun:
            // The user's Run key is shared by both registry views: there is no Wow6432Node
            // copy of it to name.
            return std::string("Registry\\HCU\\") + RunPath;
        case slUserStartup:
            return WinSystem().SessionUser().StartupDir(false);
        case slCommonStartup:
            return WinSystem().CommonStartupDir(false);
        case slHKLMRun64:
            return std::string("Registry\\HKLM\\") + RunPath;
        case slHKCURun64:
            return std::string("Registry\\HCU\\") + RunPath;
        default:
            return std::string();
        }
    }
    switch (kind) {
    case slHKLMRun:
        return x86View ? "Registry (x86)\\All Users" : "Registry\\All Users";
    case slHKCURun:
        return (x86View ? "Registry (x86)\\Current User (" : "Registry\\Current User (") +
               WinSystem().SessionUser().UserName() + ")";
    case slUserStartup:
        return "Startup folder\\Current User (" + WinSystem().SessionUser().UserName() + ")";
    case slCommonStartup:
        return "Startup folder\\All Users";
    case slHKLMRun64:
        return "Registry (x64)\\All Users";
    case slHKCURun64:
        return "Registry (x64)\\Current User (" + WinSystem().SessionUser().UserName() + ")";
    default:
        return std::string();
    }
}
