#pragma once
// Text and file helpers of the run-time library that the model relies on. Text is 8-bit in
// the system code page; case rules are ASCII unless said otherwise.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

using TStringList = std::vector<std::string>;

// Removes blanks and control characters (everything up to ' ') at both ends.
std::string Trim(std::string_view s);
std::string TrimLeft(std::string_view s);
std::string TrimRight(std::string_view s);
std::string LowerCase(std::string_view s);                    // ASCII only
std::string UpperCase(std::string_view s);                    // ASCII only
bool SameText(std::string_view a, std::string_view b);        // ASCII case-insensitive
bool StartsText(std::string_view prefix, std::string_view s); // ASCII case-insensitive

// Path parts: the folder keeps its final backslash (or colon); the name is what follows.
std::string ExtractFilePath(std::string_view path);
std::string ExtractFileName(std::string_view path);
std::string ExtractFileExt(std::string_view path); // with its dot, "" when none
std::string IncludeTrailingBackslash(std::string_view folder);
std::string ExcludeTrailingBackslash(std::string_view folder);

bool FileExists(const std::string& path);      // an existing file, not a folder
bool DirectoryExists(const std::string& path); // an existing folder
// Creates one folder level; answers whether the folder exists afterwards.
bool CreateDir(const std::string& path);

// A 32-bit program on 64-bit Windows sees the 32-bit System folder where a path names
// System32. While one of these lives, the calling thread sees the folders as the 64-bit system
// itself does; elsewhere it does nothing. Programs and files found and started meanwhile are
// those the 64-bit Windows shell would find and start. Scopes nest.
class TNativeFileSystemScope {
public:
    TNativeFileSystemScope();
    ~TNativeFileSystemScope();
    TNativeFileSystemScope(const TNativeFileSystemScope&) = delete;
    TNativeFileSystemScope& operator=(const TNativeFileSystemScope&) = delete;

private:
    void* previous_ = nullptr;
    bool active_ = false;
};

// The folder of the running program's own file, with a final backslash.
std::string ProgramFolder();
// The full path of the running program's own file.
std::string ProgramPath();

// The system's message text for a Windows error code, without the final line break.
std::string SysErrorMessage(unsigned long code);

// Raises EOSError with the system's text for code, naming the file.
[[noreturn]] void RaiseFileError(unsigned long code, const std::string& path);

// Puts the bytes in the place of path in one step: written and flushed under a temporary name
// in the same folder, then renamed over the old file. The new file is always a new one, so it
// takes the access rules of its folder rather than those of whatever stood there, and a
// failure leaves the old file as it was. Raises EOSError naming the file.
void ReplaceFileContent(const std::string& path, const void* data, size_t size);

// printf-style formatting for the program's own fixed formats (never for language texts).
std::string Format(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
