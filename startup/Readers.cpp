// Reading the entries Windows starts at logon: the values of the Run keys (the user's, then the
// machine's in both registry views on 64-bit Windows) and the shortcuts of the user's and the
// common Startup folder.
#include "StartupLib.h"
#include "ShellLinks.h"
#include <shlobj.h>
#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Loads shortcut after shortcut into one shell-link object: creating and releasing an object
// costs more than the load itself, and each load replaces everything the object held. The
// object is made with the first load.
class TShellLinkLoader {
public:
    bool Read(TShellLinkRecord& link);

private:
    ComPtr<IShellLinkA> shellLink_;
    ComPtr<IPersistFile> file_;
};

} // namespace

// ---------------------------------------------------------------------------------------
// Registry reader

namespace {

struct TRunValue {
    std::string name;
    std::string text;
};

// The text of a value as TWinRegistry::ReadString gives it: REG_SZ and REG_EXPAND_SZ up to the
// first NUL, any other type its raw bytes.
std::string ValueText(DWORD type, const char* data, DWORD size) {
    std::string text(data, size);
    if (type == REG_SZ || type == REG_EXPAND_SZ) {
        size_t nul = text.find('\0');
        if (nul != std::string::npos) text.resize(nul);
    }
    return text;
}

// Every value of the open key with its text, in the order the registry enumerates them. Each
// registry call costs far more than anything done with its answer, so name and data come in one
// call per value rather than a listing of the names and a query (or two) by name. A value that
// grew after the key reported its sizes has them asked for again; one that went away meanwhile
// is left out.
void ReadRunValues(TWinRegistry& registry, std::vector<TRunValue>& values) {
    constexpr DWORD MaxNameBuffer = 32768;
    registry.RefreshKeyInfo(false);
    const DWORD count = registry.KeyInfo()->NumValues;
    DWORD nameSize = registry.KeyInfo()->MaxValueNameLen + 1;
    DWORD dataSize = registry.KeyInfo()->MaxDataLen + 1;
    std::vector<char> name, data;
    int retries = 0;
    for (DWORD index = 0; index < count;) {
        name.resize(nameSize);
        data.resize(dataSize);
        DWORD gotName = nameSize, gotData = dataSize, type = REG_NONE;
        LONG rc = ::RegEnumValueA(registry.CurrentKey(), index, name.data(), &gotName, nullptr,
                                  &type, reinterpret_cast<BYTE*>(data.data()), &gotData);
        if (rc == ERROR_MORE_DATA && retries < 8) {
            ++retries;
            registry.RefreshKeyInfo(true);
            const TWinRegKeyInfo& info = *registry.KeyInfo();
            nameSize =
                std::max(std::min<DWORD>(nameSize * 2, MaxNameBuffer), info.MaxValueNameLen + 1);
            dataSize = std::max({dataSize, gotData, info.MaxDataLen + 1});
            continue;
        }
        if (rc == ERROR_SUCCESS)
            values.push_back(
                {std::string(name.data(), gotName),
                 gotData == 0 ? std::string() : ValueText(type, data.data(), gotData)});
        retries = 0;
        ++index;
    }
}

} // namespace

void TStartupItemRegistryReader::Read(TStartupItems* items) {
    if (!items) return;
    // Leaves the reader empty again also when a value vanishes under it and the read raises.
    struct TReset {
        TStartupItemRegistryReader& reader;
        ~TReset() {
            reader.Items = nullptr;
            reader.Registry.reset();
        }
    } reset{*this};
    Items = items;
    Registry = std::make_unique<TWinRegistry>();
    ReadUserRun();
    ReadMachineRun();
}

void TStartupItemRegistryReader::ReadUserRun() {
    if (!Items) return;
    if (!Registry) Registry = std::make_unique<TWinRegistry>();
    ReadRunKey(*Registry, HKEY_CURRENT_USER, slHKCURun);
}

void TStartupItemRegistryReader::ReadMachineRun() {
    if (!Items) return;
    if (IsWindows64()) {
        // Both views are named explicitly: a 64-bit build would otherwise read its own view
        // twice and a 32-bit build would never see the 64-bit entries.
        TWinRegistry view64(RegistryViewOf(slHKLMRun64));
        ReadRunKey(view64, HKEY_LOCAL_MACHINE, slHKLMRun64);
        TWinRegistry view32(RegistryViewOf(slHKLMRun));
        ReadRunKey(view32, HKEY_LOCAL_MACHINE, slHKLMRun);
    } else {
        TWinRegistry registry;
        ReadRunKey(registry, HKEY_LOCAL_MACHINE, slHKLMRun);
    }
}

void TStartupItemRegistryReader::ReadRunKey(TWinRegistry& registry, HKEY root,
                                            TStartupLocation location) {
    registry.SetRootKey(root);
    if (!registry.OpenKeyReadOnly(RunKeyPath)) return;
    struct TClose {
        TWinRegistry& registry;
        ~TClose() { registry.CloseKey(); }
    } close{registry};

    std::vector<TRunValue> values;
    ReadRunValues(registry, values);
    for (const TRunValue& value : values) {
        auto item = std::make_unique<TStartupItem>();
        item->SetOriginalLocation(location);
        item->SetLocationDirect(location);
        item->SetNameDirect(value.name);
        item->SetCommand(value.text);
        item->ClearModified();
        item->MarkApplied();
        Items->Add(std::move(item));
    }
}

// ---------------------------------------------------------------------------------------
// Startup-folder reader

void TStartupStartupDirReader::Read(TStartupItems* items) {
    if (!items) return;
    struct TReset {
        TStartupItems*& items;
        ~TReset() { items = nullptr; }
    } reset{Items};
    Items = items;
    ReadFolder(WinSystem().SessionUser().StartupDir(false), slUserStartup);
    ReadFolder(WinSystem().CommonStartupDir(false), slCommonStartup);
}

void TStartupStartupDirReader::ReadFolder(TStartupItems* items, const std::string& folder,
                                          TStartupLocation location) {
    if (!items) return;
    TStartupItems* const previous = Items;
    struct TReset {
        TStartupItems*& items;
        TStartupItems* previous;
        ~TReset() { items = previous; }
    } reset{Items, previous};
    Items = items;
    ReadFolder(folder, location);
}

void TStartupStartupDirReader::ReadFolder(const std::string& folder, TStartupLocation location) {
    if (!Items || folder.empty()) return;
    const std::string dir = IncludeTrailingBackslash(folder);

    TStringList paths;
    {
        WIN32_FIND_DATAA data{};
        UniqueFindHandle find(::FindFirstFileA((dir + "*.lnk").c_str(), &data));
        if (!find) return;
        do {
            if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
            if (std::strcmp(data.cFileName, ".") == 0 || std::strcmp(data.cFileName, "..") == 0)
                continue;
            paths.push_back(dir + data.cFileName);
        } while (::FindNextFileA(find.get(), &data));
    }

    TShellLinkLoader loader;
    for (const std::string& path : paths) {
        TShellLinkRecord link;
        link.FileName = path;
        if (!loader.Read(link)) continue;

        auto item = std::make_unique<TStartupItem>();
        item->SetOriginalLocation(location);
        item->SetLocation(location);
        item->SetProgramDirect(link.Path);
        item->SetParamsDirect(link.Arguments);
        item->SetStartIn(link.WorkingDirectory);
        item->SetDescription(link.Description);
        item->SetIconLocation(link.IconLocation);
        item->SetIconIndex(link.IconIndex);
        // The location is already set, so a common shortcut read by a user without
        // administrator rights keeps the default size: the setter ignores read-only items.
        item->SetWindowSize(static_cast<uint8_t>(link.ShowCmd & 0xFF));
        std::string name = ExtractFileName(path);
        name.resize(name.size() >= 4 ? name.size() - 4 : 0);
        item->SetNameDirect(name);
        item->MarkApplied();
        TStartupItem* added = item.get();
        Items->Add(std::move(item));
        added->ClearModified();
    }
}

// ---------------------------------------------------------------------------------------
// Shell links

namespace {

// Reads one text of a shell link. The buffer grows until the text fits: a target or argument
// list longer than MAX_PATH is read whole rather than cut off.
template <typename Getter> std::string ReadLinkText(Getter get) {
    constexpr int MaxSize = 32768;
    std::string buffer;
    for (int size = MAX_PATH + 1;; size *= 4) {
        buffer.assign(static_cast<size_t>(size), '\0');
        if (FAILED(get(buffer.data(), size))) buffer[0] = '\0';
        buffer[static_cast<size_t>(size) - 1] = '\0';
        size_t length = std::strlen(buffer.data());
        if (length + 1 < static_cast<size_t>(size) || size >= MaxSize) {
            buffer.resize(length);
            return buffer;
        }
    }
}

} // namespace

std::wstring LongPathW(const std::string& path) {
    std::wstring wide;
    if (!path.empty()) {
        int count = ::MultiByteToWideChar(CP_ACP, 0, path.data(), static_cast<int>(path.size()),
                                          nullptr, 0);
        wide.assign(static_cast<size_t>(count), L'\0');
        ::MultiByteToWideChar(CP_ACP, 0, path.data(), static_cast<int>(path.size()), wide.data(),
                              count);
    }
    // Without the prefix the file functions stop at MAX_PATH; the prefixed form needs a
    // complete, normalised path, which is what the callers hand in.
    if (wide.size() >= MAX_PATH && wide.compare(0, 4, L"\\\\?\\") != 0) {
        if (wide.size() > 2 && wide[1] == L':' && wide[2] == L'\\')
            wide.insert(0, L"\\\\?\\");
        else if (wide.compare(0, 2, L"\\\\") == 0)
            wide.replace(0, 2, L"\\\\?\\UNC\\");
    }
    return wide;
}

ComPtr<IShellLinkA> CreateShellLink() {
    ComPtr<IShellLinkA> link;
    HRESULT hr = ::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                    link.PutVoid());
    if (FAILED(hr)) RaiseLastOSError(static_cast<unsigned long>(hr));
    return link;
}

bool ReadShellLink(TShellLinkRecord& link) {
    return TShellLinkLoader().Read(link);
}

bool TShellLinkLoader::Read(TShellLinkRecord& link) {
    if (!shellLink_) {
        ComPtr<IShellLinkA> created = CreateShellLink();
        HRESULT hr = created.As(file_);
        if (FAILED(hr)) RaiseLastOSError(static_cast<unsigned long>(hr));
        shellLink_ = std::move(created);
    }
    IShellLinkA* shellLink = shellLink_.Get();

    // The record's file name may be longer than MAX_PATH (a long shortcut name in a deep
    // folder): it is handed over whole.
    if (file_->Load(LongPathW(link.FileName).c_str(), 0) != S_OK) return false;

    link.Path = ReadLinkText([&](char* buffer, int size) {
        return shellLink->GetPath(buffer, size, nullptr, SLGP_UNCPRIORITY);
    });
    link.Description = ReadLinkText(
        [&](char* buffer, int size) { return shellLink->GetDescription(buffer, size); });
    link.Arguments =
        ReadLinkText([&](char* buffer, int size) { return shellLink->GetArguments(buffer, size); });
    link.WorkingDirectory = ReadLinkText(
        [&](char* buffer, int size) { return shellLink->GetWorkingDirectory(buffer, size); });
    int iconIndex = 0;
    link.IconLocation = ReadLinkText([&](char* buffer, int size) {
        return shellLink->GetIconLocation(buffer, size, &iconIndex);
    });
    link.IconIndex = iconIndex;
    int showCmd = 0;
    shellLink->GetShowCmd(&showCmd);
    link.ShowCmd = showCmd;
    return true;
}
