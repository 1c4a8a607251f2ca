// The user's settings and their ini file, with the one-time move of the earlier product's file.
#include "qvo_system.h"
#include "ItemListFile.h"
#include "lang/vLangMan.h"
#include "base/SysUtils.h"
#include <windows.h>
#include <cerrno>
#include <cstdlib>
#include <limits>

namespace {

const char* const IniSection = "General";

// Folder + "\" + sub + "\" under the program's folder (9x) or the local application-data
// folder (NT).
std::string SettingsFolder(const char* sub) {
    TWinVersion& version = WinSystem().Version();
    std::string folder;
    if (version.IsPlatform9x())
        folder = ProgramFolder();
    else if (version.IsPlatformNT())
        folder = WinSystem().SessionUser().LocalAppDataDir(true);
    else
        throw Exception(UnsupportedPlatformMessage);
    return IncludeTrailingBackslash(folder) + sub + "\\";
}

std::string ReadIniString(const std::string& path, const char* key, const std::string& def) {
    std::string buffer(256, '\0');
    for (;;) {
        DWORD size = static_cast<DWORD>(buffer.size());
        DWORD n = ::GetPrivateProfileStringA(IniSection, key, def.c_str(), buffer.data(), size,
                                             path.c_str());
        // n == size - 1 means the value may have been cut: read again with room to spare.
        if (n + 1 < size || buffer.size() >= 65536) {
            buffer.resize(n);
            return buffer;
        }
        buffer.resize(buffer.size() * 2);
    }
}

// Decimal integers; an empty, malformed or out-of-range value gives the default.
int32_t ReadIniInteger(const std::string& path, const char* key, int32_t def) {
    const std::string text = Trim(ReadIniString(path, key, std::string()));
    if (text.empty()) return def;
    errno = 0;
    char* end = nullptr;
    long long value = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || end == text.c_str() || *end != '\0' ||
        value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
        return def;
    return static_cast<int32_t>(value);
}

bool ReadIniBool(const std::string& path, const char* key, bool def) {
    return ReadIniInteger(path, key, def ? 1 : 0) != 0;
}

void WriteIniString(const std::string& path, const char* key, const std::string& value) {
    if (!::WritePrivateProfileStringA(IniSection, key, value.c_str(), path.c_str()))
        throw Exception("Unable to write to " + path);
}

void WriteIniInteger(const std::string& path, const char* key, long long value) {
    WriteIniString(path, key, std::to_string(value));
}

void WriteIniBool(const std::string& path, const char* key, bool value) {
    WriteIniInteger(path, key, value ? 1 : 0);
}

} // namespace

TConfiguration::TConfiguration() = default;

std::string TConfiguration::GetLangName() const {
    // The owner creates its language manager before its settings and frees it after them,
    // so an owner always has one while this object lives.
    if (owner_) return owner_->LangManager().LangName();
    return langName_;
}

void TConfiguration::SetLangName(const std::string& name) {
    if (name == GetLangName()) return;
    langName_ = name;
    if (owner_) owner_->LangManager().SetLangName(name);
}

int32_t TConfiguration::GetDelayInterval() {
    if (delayInterval_ < 1000) delayInterval_ = 1000;
    return delayInterval_;
}

void TConfiguration::SetDelayInterval(int32_t value) {
    if (value == delayInterval_) return;
    delayInterval_ = value < 1000 ? 1000 : value;
}

std::string TConfiguration::GetIniPath(bool create) {
    const std::string folder = SettingsFolder(DataFolderName);
    if (create && !DirectoryExists(folder)) CreateDir(folder);
    return folder + "kavrel.ini";
}

std::string TConfiguration::GetFormerIniPath() {
    return SettingsFolder(FormerDataFolderName) + "qivo.ini";
}

void TConfiguration::Load() {
    std::string path = GetIniPath(false);
    if (!FileExists(path)) {
        path = GetFormerIniPath();
        if (!FileExists(path)) path = GetIniPath(false);
    }

    ShowDetLoc = ReadIniBool(path, "ShowDetLoc", false);
    try {
        SetLangName(ReadIniString(path, "LangName", "English"));
    } catch (const Exception&) {
        // A stored language whose file has been removed since: the language manager has
        // fallen back to the built-in language (or kept the current one), and the program
        // must still start. The choice can be made again from the Language menu.
    }
    ShowEditNewItem = ReadIniBool(path, "ShowEditNewItem", true);
    AlwaysNewItemToTheLast = ReadIniBool(path, "AlwaysNewItemToTheLast", true);
    SetDelayInterval(ReadIniInteger(path, "DelayInterval", 1000));
    Warnings = ReadIniInteger(path, "Warnings", -1);
    AdminScope = static_cast<uint8_t>(ReadIniInteger(path, "AdminScope", 0));

    const std::string former = GetFormerIniPath();
    if (FileExists(former)) {
        Save();
        ::DeleteFileA(former.c_str());
    }
}

void TConfiguration::Save() {
    const std::string path = GetIniPath(true);
    WriteIniBool(path, "ShowDetLoc", ShowDetLoc);
    WriteIniString(path, "LangName", GetLangName());
    WriteIniBool(path, "ShowEditNewItem", ShowEditNewItem);
    WriteIniBool(path, "AlwaysNewItemToTheLast", AlwaysNewItemToTheLast);
    WriteIniInteger(path, "DelayInterval", GetDelayInterval());
    WriteIniInteger(path, "Warnings", Warnings);
    WriteIniInteger(path, "AdminScope", AdminScope);
}
