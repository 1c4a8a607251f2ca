/*
 * Implements the text, path and file helpers on 8-bit strings, with case rules limited to ASCII
 * and with the ANSI Windows calls. Path splitting finds the last backslash or colon. The error
 * helpers turn a Windows code into an EOSError carrying the system's text. ReplaceFileContent
 * writes a temporary file and renames it over the target. TNativeFileSystemScope looks up the
 * WOW64 redirection calls once per process and reverts only a redirection it disabled itself.
 */
#include "SysUtils.h"
#include "Exceptions.h"
#include "Handles.h"
#include "Handles.h"
#include <windows.h>
#include <algorithm>
#include <cstdint>
#include <cstdarg>
#include <cstdio>

namespace {
// The cast keeps bytes of 0x80 and above, letters of the code page, from counting as blanks; as
// signed chars they would compare below ' '.
bool IsTrimmed(char c) {
    return static_cast<unsigned char>(c) <= ' ';
}
char AsciiLower(char c) {
    // Only A to Z change, so letters of the code page keep their case.
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}
char AsciiUpper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}
size_t LastDelimiter(std::string_view path) {
    // A colon counts too, so "C:file" splits into "C:" and "file".
    size_t p = path.find_last_of("\\:");
    return p;
}
} // namespace

std::string Trim(std::string_view s) {
    return TrimRight(TrimLeft(s));
}

std::string TrimLeft(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && IsTrimmed(s[i]))
        ++i;
    return std::string(s.substr(i));
}

std::string TrimRight(std::string_view s) {
    size_t n = s.size();
    while (n > 0 && IsTrimmed(s[n - 1]))
        --n;
    return std::string(s.substr(0, n));
}

std::string LowerCase(std::string_view s) {
    std::string r(s);
    for (char& c : r)
        c = AsciiLower(c);
    return r;
}

std::string UpperCase(std::string_view s) {
    std::string r(s);
    for (char& c : r)
        c = AsciiUpper(c);
    return r;
}

bool SameText(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
    return true;
}

bool StartsText(std::string_view prefix, std::string_view s) {
    // The size test comes first, so substr never runs past the end of s.
    return s.size() >= prefix.size() && SameText(prefix, s.substr(0, prefix.size()));
}

std::string ExtractFilePath(std::string_view path) {
    size_t p = LastDelimiter(path);
    // The folder keeps its delimiter: "C:\a\b.txt" gives "C:\a\".
    return p == std::string_view::npos ? std::string() : std::string(path.substr(0, p + 1));
}

std::string ExtractFileName(std::string_view path) {
    size_t p = LastDelimiter(path);
    return std::string(p == std::string_view::npos ? path : path.substr(p + 1));
}

std::string ExtractFileExt(std::string_view path) {
    // Dots and delimiters are searched together, so a dot in a folder name is ignored: "C:\a.b\c"
    // gives "" and "x.tar.gz" gives ".gz".
    size_t p = path.find_last_of(".\\:");
    if (p == std::string_view::npos || path[p] != '.') return {};
    return std::string(path.substr(p));
}

std::string IncludeTrailingBackslash(std::string_view folder) {
    std::string r(folder);
    if (r.empty() || r.back() != '\\') r += '\\';
    return r;
}

std::string ExcludeTrailingBackslash(std::string_view folder) {
    std::string r(folder);
    if (!r.empty() && r.back() == '\\') r.pop_back();
    return r;
}

bool FileExists(const std::string& path) {
    DWORD a = ::GetFileAttributesA(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool DirectoryExists(const std::string& path) {
    DWORD a = ::GetFileAttributesA(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool CreateDir(const std::string& path) {
    // An existing folder also counts as success, but a file of that name does not.
    return ::CreateDirectoryA(path.c_str(), nullptr) || DirectoryExists(path);
}

namespace {

// Looked up by name: 32-bit Windows before Vista lacks them, and there is nothing to undo.
struct TRedirectionFunctions {
    using Disable = BOOL(WINAPI*)(PVOID*);
    using Revert = BOOL(WINAPI*)(PVOID);
    Disable disable = nullptr;
    Revert revert = nullptr;
    TRedirectionFunctions() {
#if !defined(_WIN64)
        if (HMODULE kernel = ::GetModuleHandleA("kernel32.dll")) {
            disable = reinterpret_cast<Disable>(
                reinterpret_cast<void*>(::GetProcAddress(kernel, "Wow64DisableWow64FsRedirection")));
            revert = reinterpret_cast<Revert>(
                reinterpret_cast<void*>(::GetProcAddress(kernel, "Wow64RevertWow64FsRedirection")));
        }
        // Both calls are needed as a pair, so if either is missing neither is used.
        if (!disable || !revert) disable = nullptr;
#endif
    }
};

const TRedirectionFunctions& RedirectionFunctions() {
    // A function-local static, so the lookup runs once, on first use, and C++ makes that start
    // thread-safe.
    static const TRedirectionFunctions functions;
    return functions;
}

} // namespace

TNativeFileSystemScope::TNativeFileSystemScope() {
    const TRedirectionFunctions& functions = RedirectionFunctions();
    // Outside WOW64 the call fails and changes nothing.
    if (functions.disable) active_ = functions.disable(&previous_) != FALSE;
}

TNativeFileSystemScope::~TNativeFileSystemScope() {
    if (active_) RedirectionFunctions().revert(previous_);
}

std::string ProgramPath() {
    std::string buffer(MAX_PATH, '\0');
    for (;;) {
        // When the path does not fit, the call answers the full buffer size, so the buffer doubles
        // (260, 520, and so on) until the answer is shorter.
        DWORD n = ::GetModuleFileNameA(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return {};
        if (n < buffer.size()) {
            buffer.resize(n);
            return buffer;
        }
        buffer.resize(buffer.size() * 2);
    }
}

std::string ProgramFolder() {
    return ExtractFilePath(ProgramPath());
}

std::string SysErrorMessage(unsigned long code) {
    char* text = nullptr;
    DWORD n = ::FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                   FORMAT_MESSAGE_IGNORE_INSERTS,
                               nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    UniqueLocalMem owner(text);
    std::string r;
    if (n && text) r.assign(text, n);
    // Trailing line breaks, blanks and dots are cut, so callers can append text after the message.
    while (!r.empty() &&
           (r.back() == '\n' || r.back() == '\r' || r.back() == ' ' || r.back() == '.'))
        r.pop_back();
    // When the system has no text for the code, the number is given instead.
    if (r.empty()) r = Format("System error %lu", code);
    return r;
}

std::string Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    // The first call measures on a copy, because a va_list can be walked only once; a zero or
    // negative result (empty output or a format error) leaves the string empty.
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string r;
    if (n > 0) {
        // One byte more holds vsnprintf's terminating zero, which the following resize drops.
        r.resize(static_cast<size_t>(n) + 1);
        std::vsnprintf(r.data(), r.size(), format, args);
        r.resize(static_cast<size_t>(n));
    }
    va_end(args);
    return r;
}

void RaiseLastOSError(unsigned long code) {
    // A code of 0 stands for the calling thread's last error.
    if (code == 0) code = ::GetLastError();
    throw EOSError(code, SysErrorMessage(code));
}

void RaiseFileError(unsigned long code, const std::string& path) {
    throw EOSError(code, SysErrorMessage(code) + ": \"" + path + "\"");
}

// Puts bytes in the place of path in one step: they are written and flushed under a
// temporary name in the same folder (the same volume, so the rename cannot turn into a copy)
// and only then renamed over the old file. Until that rename the old file is untouched.
void ReplaceFileContent(const std::string& path, const void* data, size_t size) {
    const std::string temp = path + ".tmp";
    // A leftover of an interrupted save, or a file someone else put there, is never reused:
    // its security and its links would pass to the new file.
    ::DeleteFileA(temp.c_str());
    UniqueFileHandle file(::CreateFileA(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
    // CREATE_NEW fails if the delete left something behind, so an old temporary file is never
    // written into.
    if (!file) RaiseFileError(::GetLastError(), temp);
    DWORD error = ERROR_SUCCESS;
    const auto* p = static_cast<const uint8_t*>(data);
    size_t left = size;
    while (left > 0 && error == ERROR_SUCCESS) {
        DWORD chunk = static_cast<DWORD>(std::min<size_t>(left, 1u << 30)), put = 0;
        if (!::WriteFile(file.get(), p, chunk, &put, nullptr))
            error = ::GetLastError();
        else if (put == 0)
            error = ERROR_WRITE_FAULT;
        p += put;
        left -= put;
    }
    if (error == ERROR_SUCCESS && !::FlushFileBuffers(file.get())) error = ::GetLastError();
    // The handle was opened with no sharing, so it is closed before the rename.
    file.reset();
    // MOVEFILE_WRITE_THROUGH makes the call return only after the rename has reached the disk.
    if (error == ERROR_SUCCESS &&
        !::MoveFileExA(temp.c_str(), path.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        error = ::GetLastError();
    if (error != ERROR_SUCCESS) {
        ::DeleteFileA(temp.c_str());
        // The error names the target path, not the temporary file, and the temporary file is
        // already deleted.
        RaiseFileError(error, path);
    }
}
