#include "FileProbe.h"
#include "Handles.h"
#include "SysUtils.h"
#include <windows.h>
#include <functional>
#include <memory_resource>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <algorithm>
#include <vector>

namespace {

// FNV-1a, byte by byte: the hash of a text can be carried on one byte at a time, so every
// folder prefix of a path is looked up at the cost of the path's length once.
#if SIZE_MAX > 0xFFFFFFFFu
constexpr size_t HashStart = 14695981039346656037ull, HashPrime = 1099511628211ull;
#else
constexpr size_t HashStart = 2166136261u, HashPrime = 16777619u;
#endif
inline size_t HashStep(size_t hash, char c) {
    return (hash ^ static_cast<unsigned char>(c)) * HashPrime;
}
size_t HashText(std::string_view text) {
    size_t hash = HashStart;
    for (char c : text)
        hash = HashStep(hash, c);
    return hash;
}

// A text with its hash already known.
struct TPrehashed {
    std::string_view text;
    size_t hash;
    friend bool operator==(const TPrehashed& a, std::string_view b) { return a.text == b; }
};

// Everything a scope keeps lives in its own arena and goes at once when the scope ends; texts
// are looked up without copying them first.
struct TTextHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const noexcept { return HashText(text); }
    size_t operator()(const TPrehashed& key) const noexcept { return key.hash; }
};
using TText = std::pmr::string;
template <typename T>
using TTextMap = std::pmr::unordered_map<TText, T, TTextHash, std::equal_to<>>;
using TTextSet = std::pmr::unordered_set<TText, TTextHash, std::equal_to<>>;

// What a scope knows of one folder: how many of the files asked for were missing and, once it
// has been listed, the names of its files, long and short, or that it does not exist.
struct TFolderFiles {
    explicit TFolderFiles(std::pmr::memory_resource* memory) : names(memory), sorted(memory) {}
    enum TState { Probing, Listed, Missing, Unlistable };
    TState state = Probing;
    int misses = 0;
    TTextSet names;
    // The names in order, made on the first question for a beginning (the set's texts do not
    // move).
    std::pmr::vector<std::string_view> sorted;
};

} // namespace

// Folders and names are kept in UTF-8, the names in upper case: see FileSystemText.
struct TFileProbeCache {
    std::pmr::monotonic_buffer_resource memory;
    TTextMap<bool> answers{&memory};              // by the path as asked for
    TTextMap<TFolderFiles> folders{&memory};      // by folder, with its final backslash
    TTextMap<TFolderAnswer> directories{&memory}; // by the folder as asked for
    int missingFolders = 0;
    std::wstring wide; // reused for every probe
    std::string text, folder, name;
};

namespace {

thread_local TFileProbeCache* currentCache = nullptr;
thread_local TFileProbeCounts counts;

bool AskFileExists(const std::string& path) {
    ++counts.SystemCalls;
    return FileExists(path);
}

void CountKept(std::string_view text) {
    ++counts.KeptPaths;
    counts.KeptBytes += text.size();
}

bool IsAscii(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

bool IsAscii(std::wstring_view text) {
    for (wchar_t c : text)
        if (c >= 0x80) return false;
    return true;
}

// Answers false when the text holds what UTF-8 cannot carry (a lone surrogate).
bool WideToUtf8(std::wstring_view wide, std::string& text) {
    if (IsAscii(wide)) {
        text.assign(wide.begin(), wide.end());
        return true;
    }
    const int size = static_cast<int>(wide.size());
    const int n = ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), size, nullptr,
                                        0, nullptr, nullptr);
    if (n <= 0) return false;
    text.resize(static_cast<size_t>(n));
    return ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), size, text.data(), n,
                                 nullptr, nullptr) == n;
}

bool Utf8ToWide(std::string_view text, std::wstring& wide) {
    if (IsAscii(text)) {
        wide.assign(text.begin(), text.end());
        return true;
    }
    const int size = static_cast<int>(text.size());
    const int n =
        ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
    if (n <= 0) return false;
    wide.resize(static_cast<size_t>(n));
    return ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, wide.data(),
                                 n) == n;
}

// File names are compared without case, in the upper case of the invariant locale (that of the
// file system, not of the user's language).
void ToUpper(std::wstring& name) {
    if (IsAscii(name)) {
        for (wchar_t& c : name)
            if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
        return;
    }
    std::wstring upper(name.size(), L'\0');
    const int n =
        ::LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, name.data(),
                       static_cast<int>(name.size()), upper.data(), static_cast<int>(upper.size()));
    if (n > 0) {
        upper.resize(static_cast<size_t>(n));
        name = std::move(upper);
    }
}

// A listed or asked-for name in the form the names are kept in.
bool ToKeptName(std::wstring& wide, std::string& name) {
    ToUpper(wide);
    return WideToUtf8(wide, name);
}

// The path as the file functions see it, in UTF-8: the 8-bit text converted by their code page.
// Names are compared in UTF-16, as the file system compares them (a listing in 8-bit text would
// give a name outside the code page as a look-alike that no 8-bit path really opens), and kept
// in UTF-8, where the separators and the other ASCII characters the shape depends on are bytes
// of their own, as they are not in every double-byte code page. Answers false when the text does
// not convert cleanly; length is that of the UTF-16 text.
bool FileSystemText(const std::string& path, TFileProbeCache& cache, std::string_view& text,
                    size_t& length) {
    if (IsAscii(path)) { // every code page of the file functions keeps ASCII as it is
        text = path;
        length = path.size();
        return true;
    }
    const UINT codePage = ::AreFileApisANSI() ? CP_ACP : CP_OEMCP;
    const int size = static_cast<int>(path.size());
    const int n =
        ::MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, path.data(), size, nullptr, 0);
    if (n <= 0) return false;
    cache.wide.resize(static_cast<size_t>(n));
    if (::MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, path.data(), size, cache.wide.data(),
                              n) != n ||
        !WideToUtf8(cache.wide, cache.text))
        return false;
    text = cache.text;
    length = cache.wide.size();
    return true;
}

bool IsAsciiLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// "X:\" followed by anything: the answer does not depend on the current folder.
bool IsDrivePath(std::string_view path) {
    return path.size() >= 3 && IsAsciiLetter(path[0]) && path[1] == ':' && path[2] == '\\';
}

// The reserved device names (also with an extension) open a device in any folder; "COM" and
// "LPT" count with any one character after them.
bool IsDeviceName(std::string_view name) {
    std::string_view stem = name.substr(0, name.find('.'));
    while (!stem.empty() && stem.back() == ' ')
        stem.remove_suffix(1);
    if (stem.size() < 3 || stem.size() > 7) return false;
    std::string upper(stem);
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    for (std::string_view device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"})
        if (upper == device) return true;
    const std::string_view head = std::string_view(upper).substr(0, 3);
    return (head == "COM" || head == "LPT") && upper.size() <= 5; // a digit, or ¹ ² ³ in UTF-8
}

bool IsRejectedChar(unsigned char c) {
    return c < 0x20 || c == '/' || c == '*' || c == '?' || c == '"' || c == '<' || c == '>' ||
           c == '|' || c == ':';
}

// Splits "X:\folder\...\name" into the folder (with its final backslash) and the name. Every
// other shape answers false and is asked for directly: relative paths, UNC and "\\?\" paths,
// wildcards, streams, forward slashes, empty, "." and ".." components and components that end
// in a dot or a blank (Windows rewrites those before looking), device names, and paths too long
// for the 8-bit file functions.
bool SplitListablePath(std::string_view path, size_t length, std::string& folder,
                       std::string& name) {
    if (length >= MAX_PATH || path.size() < 4 || !IsDrivePath(path)) return false;
    size_t start = 3; // of the current component
    for (size_t i = 3; i <= path.size(); ++i) {
        const char c = i < path.size() ? path[i] : '\\';
        if (IsRejectedChar(static_cast<unsigned char>(c))) return false;
        if (c != '\\') continue;
        if (i == start || path[i - 1] == '.' || path[i - 1] == ' ') return false;
        start = i + 1;
    }
    const size_t slash = path.rfind('\\');
    folder.assign(path, 0, slash + 1);
    name.assign(path, slash + 1);
    return !IsDeviceName(name);
}

void ToUpperAscii(std::string& text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
}

// Reads the names of the folder's files. A folder that could not be read whole is Unlistable:
// its files are then asked for one by one.
TFolderFiles::TState ListFolder(const std::string& folder, TTextSet& names) {
    std::wstring pattern;
    if (!Utf8ToWide(folder, pattern)) return TFolderFiles::Unlistable;
    pattern += L'*';
    ++counts.SystemCalls;
    WIN32_FIND_DATAW data;
    UniqueFindHandle find(::FindFirstFileExW(pattern.c_str(), FindExInfoStandard, &data,
                                             FindExSearchNameMatch, nullptr, 0));
    if (!find) {
        // A folder that is not there holds no file, nor does anything below it; one that cannot
        // be read (access denied, a drive not ready) may still let a file in it be opened by
        // name. An empty drive has no "." entry to list.
        switch (::GetLastError()) {
        case ERROR_FILE_NOT_FOUND:
            return TFolderFiles::Listed;
        case ERROR_PATH_NOT_FOUND:
            return TFolderFiles::Missing;
        default:
            return TFolderFiles::Unlistable;
        }
    }
    std::wstring wide;
    std::string name;
    do {
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        // A file answers to its short name as well. A name that UTF-8 cannot carry is one that
        // no 8-bit path names either.
        for (const wchar_t* listed : {data.cFileName, data.cAlternateFileName}) {
            wide.assign(listed);
            if (!wide.empty() && ToKeptName(wide, name)) names.emplace(name);
        }
    } while (::FindNextFileW(find.get(), &data));
    if (::GetLastError() == ERROR_NO_MORE_FILES) return TFolderFiles::Listed;
    names.clear();
    return TFolderFiles::Unlistable;
}

// Whether the path lies in a folder known to be missing, so that no file can be there whatever
// Windows makes of the rest of the path (forward slashes, blanks, wildcards): only a "." or ".."
// component could lead out of the folder, and a path with one is not answered here.
// Folders are kept only from paths shorter than MAX_PATH UTF-16 units: at most three UTF-8 bytes
// each, so no longer prefix needs to be looked up.
constexpr size_t MaxFolderKeyBytes = 3 * MAX_PATH;

bool InMissingFolder(const TFileProbeCache& cache, std::string_view path) {
    if (cache.missingFolders == 0 || !IsDrivePath(path)) return false;
    bool missing = false, keyed = true;
    size_t hash = HashText(path.substr(0, 3)); // of path[0, i] once i is reached
    size_t start = 3;                          // of the current component
    for (size_t i = 3; i <= path.size(); ++i) {
        const char c = i < path.size() ? path[i] : '\\';
        if (i < path.size()) hash = HashStep(hash, c);
        if (c != '\\' && c != '/') {
            // Folders are known by plain names only (see SplitListablePath).
            if (IsRejectedChar(static_cast<unsigned char>(c))) keyed = false;
            continue;
        }
        const std::string_view component = path.substr(start, i - start);
        if (!component.empty() && component.find_first_not_of(". ") == std::string_view::npos)
            return false;
        if (c == '/') keyed = false;
        if (keyed && !missing && i < path.size() && i < MaxFolderKeyBytes) {
            auto at = cache.folders.find(TPrehashed{path.substr(0, i + 1), hash});
            missing = at != cache.folders.end() && at->second.state == TFolderFiles::Missing;
        }
        start = i + 1;
    }
    return missing;
}

// The answer for a path not asked for before in the scope.
bool Ask(TFileProbeCache& cache, const std::string& path) {
    std::string_view text;
    size_t length = 0;
    if (!FileSystemText(path, cache, text, length)) return AskFileExists(path);
    // The 8-bit file functions open no path of MAX_PATH characters or more (the programs do
    // not declare themselves aware of long paths): no need to ask.
    if (length >= MAX_PATH) return false;
    if (InMissingFolder(cache, text)) return false;
    if (!SplitListablePath(text, length, cache.folder, cache.name)) return AskFileExists(path);
    auto at = cache.folders.find(std::string_view(cache.folder));
    if (at == cache.folders.end()) {
        at = cache.folders.try_emplace(TText(cache.folder, &cache.memory), &cache.memory).first;
        CountKept(cache.folder);
    }
    TFolderFiles& files = at->second;
    if (files.state == TFolderFiles::Listed || files.state == TFolderFiles::Missing) {
        if (IsAscii(cache.name)) {
            ToUpperAscii(cache.name);
        } else if (!Utf8ToWide(cache.name, cache.wide) || !ToKeptName(cache.wide, cache.name)) {
            return AskFileExists(path);
        }
        return files.names.find(std::string_view(cache.name)) != files.names.end();
    }
    // A file that exists is found at once; a missing one costs Wine a search of its whole
    // folder (Windows a lookup), so after a few misses one listing answers the rest.
    const bool exists = AskFileExists(path);
    if (!exists && files.state == TFolderFiles::Probing &&
        ++files.misses >= FileProbeListAfterMisses) {
        files.state = ListFolder(cache.folder, files.names);
        if (files.state == TFolderFiles::Missing) ++cache.missingFolders;
    }
    return exists;
}

// The name in the form the names are kept in; false when it does not convert.
bool ToKeptForm(TFileProbeCache& cache, std::string& name) {
    if (IsAscii(name)) {
        ToUpperAscii(name);
        return true;
    }
    return Utf8ToWide(name, cache.wide) && ToKeptName(cache.wide, name);
}

} // namespace

bool ProbeNamesBeginningWith(const std::string& folder, const std::string& beginning) {
    TFileProbeCache* cache = currentCache;
    if (!cache || beginning.empty()) return true;
    const std::string path = IncludeTrailingBackslash(folder) + beginning;
    std::string_view text;
    size_t length = 0;
    if (!IsDrivePath(path) || !FileSystemText(path, *cache, text, length) ||
        !SplitListablePath(text, std::min<size_t>(length, MAX_PATH - 1), cache->folder,
                           cache->name) ||
        !ToKeptForm(*cache, cache->name))
        return true;
    auto at = cache->folders.find(std::string_view(cache->folder));
    if (at == cache->folders.end()) return true;
    TFolderFiles& files = at->second;
    if (files.state == TFolderFiles::Missing) return false;
    if (files.state != TFolderFiles::Listed) return true;
    if (files.sorted.size() != files.names.size()) {
        files.sorted.assign(files.names.begin(), files.names.end());
        std::sort(files.sorted.begin(), files.sorted.end());
    }
    const std::string_view wanted = cache->name;
    auto next = std::lower_bound(files.sorted.begin(), files.sorted.end(), wanted);
    return next != files.sorted.end() && next->substr(0, wanted.size()) == wanted;
}

TFileProbeScope::TFileProbeScope() {
    if (currentCache) return;
    owned_ = std::make_unique<TFileProbeCache>();
    currentCache = owned_.get();
}

TFileProbeScope::~TFileProbeScope() {
    if (owned_ && currentCache == owned_.get()) currentCache = nullptr;
}

bool ProbeFileExists(const std::string& path, bool keep) {
    ++counts.Probes;
    TFileProbeCache* cache = currentCache;
    // A relative path depends on the current folder, which may change meanwhile.
    if (!cache || !IsDrivePath(path)) return AskFileExists(path);
    // A path once answered keeps its answer for the scope, also after its folder was listed.
    auto known = cache->answers.find(std::string_view(path));
    if (known != cache->answers.end()) return known->second;
    const bool exists = Ask(*cache, path);
    if (keep) {
        cache->answers.emplace(TText(path, &cache->memory), exists);
        CountKept(path);
    }
    return exists;
}

namespace {

TFolderAnswer AskFolder(const std::string& folder) {
    ++counts.SystemCalls;
    const DWORD attributes = ::GetFileAttributesA(folder.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES)
        return attributes & FILE_ATTRIBUTE_DIRECTORY ? TFolderAnswer::Exists
                                                     : TFolderAnswer::Missing;
    switch (::GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_DIRECTORY:
        return TFolderAnswer::Missing;
    default:
        return TFolderAnswer::Unknown;
    }
}

} // namespace

TFolderAnswer ProbeFolderExists(const std::string& folder) {
    TFileProbeCache* cache = currentCache;
    if (!cache || !IsDrivePath(folder)) return AskFolder(folder);
    auto known = cache->directories.find(std::string_view(folder));
    if (known != cache->directories.end()) return known->second;
    const TFolderAnswer answer = AskFolder(folder);
    cache->directories.emplace(TText(folder, &cache->memory), answer);
    CountKept(folder);
    return answer;
}

TFileProbeCounts FileProbeCounts() {
    return counts;
}
