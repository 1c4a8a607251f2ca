// Writing an item to its system location (a Run value or a Startup-folder shortcut), removing
// it, and removing it from the place it was read from when the user moved it.
#include "StartupLib.h"
#include "ShellLinks.h"
#include <algorithm>
#include <functional>
#include <string_view>

bool IsValidStartupLinkName(const std::string& name) {
    if (name.empty()) return false;
    for (char c : name)
        if (static_cast<unsigned char>(c) < 32 ||
            std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos)
            return false;
    return true;
}

bool IsReservedDeviceName(const std::string& name) {
    // Windows takes the part before the first dot, without trailing spaces, as the device.
    std::string base = name.substr(0, name.find('.'));
    while (!base.empty() && base.back() == ' ')
        base.pop_back();
    base = UpperCase(base);
    if (base == "CON" || base == "PRN" || base == "AUX" || base == "NUL") return true;
    return base.size() == 4 && (base.compare(0, 3, "COM") == 0 || base.compare(0, 3, "LPT") == 0) &&
           base[3] >= '1' && base[3] <= '9';
}

namespace {

HKEY RunRootOf(TStartupLocation location) {
    switch (location) {
    case slHKLMRun:
    case slHKLMRun64:
        return HKEY_LOCAL_MACHINE;
    case slHKCURun:
    case slHKCURun64:
        return HKEY_CURRENT_USER;
    default:
        return nullptr;
    }
}

bool IsStartupDirLocation(TStartupLocation location) {
    return location == slUserStartup || location == slCommonStartup;
}

std::string StartupFolderOf(TStartupLocation location, bool create) {
    if (location == slUserStartup) return WinSystem().SessionUser().StartupDir(create);
    if (location == slCommonStartup) return WinSystem().CommonStartupDir(create);
    return std::string();
}

std::string LinkFileName(const std::string& folder, const std::string& name) {
    return IncludeTrailingBackslash(folder) + name + ".lnk";
}

// The name becomes a file name inside the Startup folder once ".lnk" is added: anything that
// would make it a path, a stream or a wildcard is refused, so nothing is ever written or deleted
// outside the folder. Dots are harmless there ("Loading..." is "Loading....lnk").
void CheckLinkName(const std::string& name) {
    if (!IsValidStartupLinkName(name))
        throw EStartupItemError(
            Format("\"%s\" cannot be used as the name of a shortcut in a Startup folder: the "
                   "name must not be empty and must not contain \\ / : * ? \" < > | or control "
                   "characters.",
                   name.c_str()));
}

std::function<void(const std::string&)>& LinkSaveObserver() {
    static std::function<void(const std::string&)> observer;
    return observer;
}

// Windows expands a REG_EXPAND_SZ value before it starts the entry; a command that refers to
// an environment variable ("%windir%\...") needs that type to keep working.
bool HoldsEnvironmentReference(const std::string& text) {
    size_t open = text.find('%');
    while (open != std::string::npos) {
        size_t close = text.find('%', open + 1);
        if (close == std::string::npos) return false;
        if (close > open + 1) return true;
        open = close;
    }
    return false;
}

std::string PlaceText(const TStartupItem& item, TStartupLocation location) {
    if (RunRootOf(location)) {
        const char* root =
            RunRootOf(location) == HKEY_LOCAL_MACHINE ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER";
        REGSAM view = RegistryViewOf(location);
        const char* viewText = view == KEY_WOW64_64KEY   ? " (64-bit view)"
                               : view == KEY_WOW64_32KEY ? " (32-bit view)"
                                                         : "";
        return Format("%s\\%s%s", root, RunKeyPath, viewText);
    }
    std::string folder = StartupFolderOf(location, false);
    return folder.empty() ? std::string("the Startup folder") : LinkFileName(folder, item.Name());
}

// A Run value as the registry holds it: its type and bytes, and its text as the scan reads it
// (up to the first NUL for the string types, the bytes themselves for any other).
struct TRunValueData {
    DWORD type = REG_NONE;
    std::string bytes;
    std::string text;
};

bool ReadRunValue(TStartupLocation location, const std::string& name, TRunValueData& value) {
    HKEY root = RunRootOf(location);
    if (!root) return false;
    HKEY opened = nullptr;
    if (::RegOpenKeyExA(root, RunKeyPath, 0, KEY_QUERY_VALUE | RegistryViewOf(location), &opened) !=
        ERROR_SUCCESS)
        return false;
    UniqueRegKey key(opened);
    DWORD type = REG_NONE, size = 0;
    if (::RegQueryValueExA(key.get(), name.c_str(), nullptr, &type, nullptr, &size) !=
        ERROR_SUCCESS)
        return false;
    std::string data(size, '\0');
    if (size > 0 && ::RegQueryValueExA(key.get(), name.c_str(), nullptr, &type,
                                       reinterpret_cast<BYTE*>(data.data()), &size) != ERROR_SUCCESS)
        return false;
    data.resize(std::min<size_t>(size, data.size()));
    value.type = type;
    value.text = (type == REG_SZ || type == REG_EXPAND_SZ) ? std::string(data.c_str()) : data;
    value.bytes = std::move(data);
    return true;
}

// Writes the Run value of the item's location. While the command is still the one the entry
// the item was read from holds, that entry's type and bytes are written as they are (a rename
// or a move keeps what Windows expands, and a value of another type stays of that type);
// otherwise the type follows the command. False when the key cannot be opened or created; a
// value that cannot be written raises EWinRegistryException.
bool WriteRunValue(const TStartupItem& item) {
    const TStartupLocation location = item.Location();
    HKEY root = RunRootOf(location);
    if (!root) return false;
    const std::string command = item.GetCommand();
    TRunValueData former;
    bool asRead = false;
    if (IsRegistryLocation(item.OriginalLocation()) &&
        ReadRunValue(item.OriginalLocation(), item.OriginalName(), former)) {
        // What the item makes of the value when it reads it, compared with what it holds now.
        TStartupItem read;
        read.SetCommand(former.text);
        asRead = read.GetCommand() == command;
    }
    TWinRegistry registry(RegistryViewOf(location));
    registry.SetRootKey(root);
    if (!registry.OpenKey(RunKeyPath, true)) return false;
    if (asRead) {
        if (::RegSetValueExA(registry.CurrentKey(), item.Name().c_str(), 0, former.type,
                             reinterpret_cast<const BYTE*>(former.bytes.data()),
                             static_cast<DWORD>(former.bytes.size())) != ERROR_SUCCESS)
            throw EWinRegistryException(Format("Failed to set data for '%s'", item.Name().c_str()));
    } else if (HoldsEnvironmentReference(command)) {
        registry.WriteExpandString(item.Name(), command);
    } else {
        registry.WriteString(item.Name(), command);
    }
    return true;
}

// The shortcut the item was read from, loaded into link, when it lies in a Startup folder: a
// rewrite starts from it, so that what the item does not carry (a hot key, the target's
// identifier list, flags) stays.
bool LoadFormerLink(const TStartupItem& item, IPersistFile& file) {
    const TStartupLocation former = item.OriginalLocation();
    if (!IsStartupDirLocation(former) || !IsValidStartupLinkName(item.OriginalName())) return false;
    const std::string folder = StartupFolderOf(former, false);
    if (folder.empty()) return false;
    return file.Load(LongPathW(LinkFileName(folder, item.OriginalName())).c_str(), STGM_READ) ==
           S_OK;
}

// Saves the shortcut of the item's location. A shortcut already there is replaced only once
// the new one is complete, so a failed save leaves the old one as it was. The new one is made
// under a temporary name beside the Startup folder, in its parent (the Start menu's programs,
// on the same volume), never inside it: Windows opens every file in the Startup folder at logon,
// and a process that dies before the rename would leave the file there. False with the reason
// on failure.
bool SaveStartupLink(const TStartupItem& item, std::string& failure) {
    const TStartupLocation location = item.Location();
    if (!IsStartupDirLocation(location) || !item.CanModifyLocation(location)) return false;
    CheckLinkName(item.Name());
    const std::string folder = StartupFolderOf(location, true);
    if (folder.empty() || !DirectoryExists(folder)) {
        failure = "the Startup folder does not exist and could not be created";
        return false;
    }
    const std::string fileName = LinkFileName(folder, item.Name());

    ComPtr<IShellLinkA> link = CreateShellLink();
    ComPtr<IPersistFile> file;
    HRESULT hr = link.As(file);
    if (FAILED(hr)) RaiseLastOSError(static_cast<unsigned long>(hr));
    const std::string target = item.GetResolvedProgram();
    if (LoadFormerLink(item, *file.Get())) {
        // Only what differs is set: setting the path again would rebuild the target's
        // identifier list from the name alone, and a show command the item holds as it was
        // read stays as the file stores it.
        char text[INFOTIPSIZE + 1] = {};
        if (FAILED(link->GetPath(text, sizeof text, nullptr, SLGP_RAWPATH)) ||
            !SameText(text, target))
            link->SetPath(target.c_str());
        text[0] = 0;
        if (FAILED(link->GetArguments(text, sizeof text)) || item.GetParams() != text)
            link->SetArguments(item.GetParams().c_str());
        text[0] = 0;
        if (FAILED(link->GetWorkingDirectory(text, sizeof text)) || item.StartIn() != text)
            link->SetWorkingDirectory(item.StartIn().c_str());
        int showCmd = 0;
        if (FAILED(link->GetShowCmd(&showCmd)) || showCmd != item.WindowSize())
            link->SetShowCmd(item.WindowSize());
        text[0] = 0;
        if (FAILED(link->GetDescription(text, sizeof text)) || item.Description() != text)
            link->SetDescription(item.Description().c_str());
        text[0] = 0;
        int iconIndex = 0;
        if (FAILED(link->GetIconLocation(text, sizeof text, &iconIndex)) ||
            item.IconLocation() != text || item.IconIndex() != iconIndex)
            link->SetIconLocation(item.IconLocation().c_str(), item.IconIndex());
    } else {
        link->SetPath(target.c_str());
        link->SetArguments(item.GetParams().c_str());
        link->SetWorkingDirectory(item.StartIn().c_str());
        link->SetShowCmd(item.WindowSize());
        link->SetDescription(item.Description().c_str());
        link->SetIconLocation(item.IconLocation().c_str(), item.IconIndex());
    }

    const std::string parent = ExtractFilePath(ExcludeTrailingBackslash(folder));
    char tempName[MAX_PATH] = {};
    if (parent.empty() || !::GetTempFileNameA(parent.c_str(), "kvl", 0, tempName)) {
        failure = SysErrorMessage(::GetLastError());
        return false;
    }
    struct TTempFile {
        std::wstring path;
        bool keep = false;
        ~TTempFile() {
            if (!keep) ::DeleteFileW(path.c_str());
        }
    } temp{LongPathW(tempName)};

    hr = file->Save(temp.path.c_str(), FALSE);
    if (hr != S_OK) {
        failure = SysErrorMessage(static_cast<unsigned long>(hr));
        return false;
    }
    if (LinkSaveObserver()) LinkSaveObserver()(tempName);
    const std::wstring targetFile = LongPathW(fileName);
    if (!::MoveFileExW(temp.path.c_str(), targetFile.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const DWORD error = ::GetLastError();
        // The Startup folder mounted from another volume: no rename can reach it, so the
        // shortcut is saved in place after all.
        if (error != ERROR_NOT_SAME_DEVICE) {
            failure = SysErrorMessage(error);
            return false;
        }
        hr = file->Save(targetFile.c_str(), FALSE);
        if (hr != S_OK) {
            failure = SysErrorMessage(static_cast<unsigned long>(hr));
            return false;
        }
        return true;
    }
    temp.keep = true;
    return true;
}

// Whether the place holds an entry of that name: a Run value, or a shortcut in the folder.
bool EntryExistsAt(TStartupLocation location, const std::string& name) {
    if (IsRegistryLocation(location)) {
        TRunValueData value;
        return ReadRunValue(location, name, value);
    }
    if (!IsStartupDirLocation(location) || !IsValidStartupLinkName(name)) return false;
    const std::string folder = StartupFolderOf(location, false);
    return !folder.empty() &&
           ::GetFileAttributesW(LongPathW(LinkFileName(folder, name)).c_str()) !=
               INVALID_FILE_ATTRIBUTES;
}

[[noreturn]] void RaiseWriteFailure(const TStartupItem& item, const std::string& reason) {
    throw EStartupItemError(
        Format("The startup entry \"%s\" could not be written to %s: %s. Its former entry was left "
               "unchanged.",
               item.Name().c_str(), PlaceText(item, item.Location()).c_str(), reason.c_str()));
}

} // namespace

bool SameSystemEntry(TStartupLocation a, TStartupLocation b) {
    if (a == b) return true;
    HKEY rootA = RunRootOf(a), rootB = RunRootOf(b);
    if (rootA || rootB) {
        if (rootA != rootB) return false;
        return rootA == HKEY_CURRENT_USER || RegistryViewOf(a) == RegistryViewOf(b);
    }
    if (IsStartupDirLocation(a) && IsStartupDirLocation(b)) {
        std::string folderA = StartupFolderOf(a, false), folderB = StartupFolderOf(b, false);
        return !folderA.empty() &&
               SameText(ExcludeTrailingBackslash(folderA), ExcludeTrailingBackslash(folderB));
    }
    return false;
}

void SetLinkSaveObserverForTesting(std::function<void(const std::string& tempFile)> observer) {
    LinkSaveObserver() = std::move(observer);
}

// An item of a kind that names no place of the system (a crafted or newer record) is kept and
// shown, but is never written anywhere, nor removed from anywhere: what its kind stands for is
// unknown, and so is what writing or removing it would touch.
void TStartupItem::AddToSystem() {
    if (IsReadOnly() || !IsKnownLocation(Location())) return;
    const TStartupLocation location = Location();
    // An entry that goes to a name or place it was not read from must not replace another entry
    // that is there already: that one belongs to another program, and nobody chose to lose it.
    const TStartupLocation former = OriginalLocation();
    const bool ownPlace = former != slNone && IsKnownLocation(former) &&
                          SameText(OriginalName(), Name()) && SameSystemEntry(former, location);
    if (!ownPlace && CanModifyLocation(location) && EntryExistsAt(location, Name()))
        throw EStartupItemError(
            Format("The startup entry \"%s\" was not written to %s: another entry of that name is "
                   "there already, and it would have been replaced. Please choose another name.",
                   Name().c_str(), PlaceText(*this, location).c_str()));
    // The new entry is written first and the former one removed only once that succeeded:
    // a move or a rename that fails must not lose the entry.
    if (IsRegistryLocation(location)) {
        // A location the user may not change is skipped without a message; the entry stays
        // where it is.
        if (!CanModifyLocation(location)) return;
        std::string reason;
        try {
            if (!WriteRunValue(*this)) reason = "the Run key could not be opened or created";
        } catch (const EWinRegistryException& e) {
            reason = e.Message();
        }
        if (!reason.empty()) RaiseWriteFailure(*this, reason);
    } else if (IsStartupDirLocation(location)) {
        if (!CanModifyLocation(location)) return;
        std::string reason;
        if (!SaveStartupLink(*this, reason))
            RaiseWriteFailure(*this, reason.empty() ? "the shortcut could not be saved" : reason);
    }
    RemoveFromFormerLocation();
    MarkApplied();
}

void TStartupItem::RemoveFromSystem() {
    if (!IsKnownLocation(Location())) return;
    // A name the item's place cannot hold names no entry there.
    if (IsStartupDirLocation(Location()) && !IsReadOnly() && CanModifyLocation(Location()))
        CheckLinkName(Name());
    // Only the entry the item stands for goes: another entry that happens to carry the item's
    // new name, or its name at its new place, is not the item's.
    const TStartupLocation former = OriginalLocation();
    if (former != slNone && IsKnownLocation(former)) RemoveEntry(OriginalName(), former);
    Placed();
    MarkApplied();
}

void TStartupItem::RemoveFromFormerLocation() {
    const TStartupLocation former = OriginalLocation();
    if (!IsKnownLocation(Location())) return;
    const bool sameName = SameText(OriginalName(), Name());
    if (former == Location() && sameName) {
        Placed();
        return;
    }
    // Without a former place there is nothing to remove (the 0 of the removers would mean the
    // current place, just written); the same physical entry under another kind (the user's
    // Run key in either view) and a name differing only in case (Windows compares names so)
    // are the entry just written, which stays.
    if (former != slNone && IsKnownLocation(former) &&
        !(sameName && SameSystemEntry(former, Location())))
        RemoveEntry(OriginalName(), former);
    Placed();
}

void TStartupItem::Placed() {
    originalLocation_ = Location();
    originalName_.reset();
}

void TStartupItem::RemoveEntry(const std::string& name, TStartupLocation location) {
    if (IsReadOnly() || !CanModifyLocation(location)) return;
    if (IsRegistryLocation(location)) {
        TWinRegistry registry(RegistryViewOf(location));
        registry.SetRootKey(RunRootOf(location));
        if (!registry.OpenKey(RunKeyPath, false)) return;
        if (registry.ValueExists(name)) registry.DeleteValue(name);
    } else if (IsStartupDirLocation(location)) {
        // No shortcut can carry a name the folder cannot hold: there is nothing to remove.
        if (!IsValidStartupLinkName(name)) return;
        const std::string folder = StartupFolderOf(location, false);
        if (folder.empty()) return;
        const std::string file = LinkFileName(folder, name);
        if (::DeleteFileW(LongPathW(file).c_str())) return;
        const DWORD error = ::GetLastError();
        // A missing file is no error; one that stays would start beside the item.
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND)
            throw EStartupItemError(Format("The startup entry \"%s\" could not be removed: %s",
                                           file.c_str(), SysErrorMessage(error).c_str()));
    }
}

void TStartupItem::WriteToRegistry() {
    if (IsReadOnly() || !IsKnownLocation(Location()) || !CanModifyLocation(Location())) return;
    WriteRunValue(*this);
}

bool TStartupItem::WriteStartupLink() {
    std::string reason;
    return SaveStartupLink(*this, reason);
}

void TStartupItem::RemoveFromRegistry(TStartupLocation location) {
    if (!IsKnownLocation(Location())) return;
    if (location == slNone) location = Location();
    if (!RunRootOf(location)) return;
    RemoveEntry(Name(), location);
}

void TStartupItem::RemoveFromStartupDir(TStartupLocation location) {
    if (!IsKnownLocation(Location())) return;
    if (location == slNone) location = Location();
    if (IsReadOnly() || !CanModifyLocation(location) || !IsStartupDirLocation(location)) return;
    CheckLinkName(Name());
    RemoveEntry(Name(), location);
}
