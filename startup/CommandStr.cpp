#include "StartupLib.h"
#include "base/FileProbe.h"
#include <mutex>

// ---------------------------------------------------------------------------------------
// Folders of program resolution

namespace {

TStartupPaths& PathsStore() {
    static TStartupPaths paths;
    return paths;
}

std::once_flag pathsComputed;

void ComputeStartupPaths(TStartupPaths& paths) {
    paths.ComSpec = GetEnvVar("ComSpec");
    if (IsWindows64()) {
        // The 64-bit folder is named the same way for 32-bit and 64-bit processes only
        // through these two variables; "ProgramFiles" follows the process's own bitness.
        paths.ProgramFilesDir = IncludeTrailingBackslash(GetEnvVar("ProgramW6432"));
        paths.ProgramFilesX86Dir = IncludeTrailingBackslash(GetEnvVar("ProgramFiles(x86)"));
    } else {
        paths.ProgramFilesDir = IncludeTrailingBackslash(GetEnvVar("ProgramFiles"));
        paths.ProgramFilesX86Dir = paths.ProgramFilesDir;
    }
    LoadSearchPath(paths.SearchPath);
}

// The folder ends in a backslash and the rest of the program usually begins with one.
std::string JoinFolder(const std::string& folder, const std::string& rest) {
    if (!folder.empty() && folder.back() == '\\' && !rest.empty() && rest.front() == '\\')
        return folder + rest.substr(1);
    return folder + rest;
}

const char ProgramFilesVar[] = "%programfiles%";         // 14 characters
const char ProgramFilesX86Var[] = "%programfiles(x86)%"; // 19 characters

// The full path of a program by the rules of resolution; found tells whether that path is
// an existing file.
std::string Resolve(const std::string& program, bool& found) {
    const TStartupPaths& paths = StartupPaths();
    const std::string lower = LowerCase(program);
    if (lower.starts_with(ProgramFilesVar)) {
        const std::string rest = program.substr(sizeof ProgramFilesVar - 1);
        std::string path = JoinFolder(paths.ProgramFilesDir, rest);
        found = ProbeFileExists(path);
        if (!found) {
            path = JoinFolder(paths.ProgramFilesX86Dir, rest);
            found = ProbeFileExists(path);
        }
        return path;
    }
    if (lower.starts_with(ProgramFilesX86Var)) {
        std::string path =
            JoinFolder(paths.ProgramFilesX86Dir, program.substr(sizeof ProgramFilesX86Var - 1));
        found = ProbeFileExists(path);
        return path;
    }
    if (!ExtractFilePath(program).empty()) {
        found = ProbeFileExists(program);
        return program;
    }
    for (const std::string& folder : paths.SearchPath) {
        std::string path = CombinePath(folder, program);
        if (ProbeFileExists(path)) {
            found = true;
            return path;
        }
    }
    for (const std::string* folder : {&WinSystem().WindowsDir(), &WinSystem().SystemDir()}) {
        std::string path = CombinePath(*folder, program);
        if (ProbeFileExists(path)) {
            found = true;
            return path;
        }
    }
    found = false;
    return program;
}

bool NamesExistingFile(const std::string& program) {
    bool found = false;
    Resolve(program, found);
    if (!found) Resolve(program + ".exe", found);
    return found;
}

// Position of the last backslash, or 0 when there is none.
size_t LastBackslash(const std::string& s) {
    size_t b = s.rfind('\\');
    return b == std::string::npos ? 0 : b;
}

// The flags that a program with an extension carries.
uint8_t ProgramFlags(const std::string& program) {
    uint8_t flags = 0;
    if (program.find('.', LastBackslash(program)) == std::string::npos) return flags;
    if (ExtractFilePath(program).empty()) flags |= cfNoDirectory;
    if (LowerCase(program).find(ProgramFilesVar) != std::string::npos) flags |= cfProgramFilesVar;
    return flags;
}

// Removes prefix from value when value begins with it (ignoring case) followed by a
// backslash; the backslash goes too when dropSeparator is set.
bool ReplacePrefix(std::string& value, const std::string& prefix, const std::string& by,
                   bool dropSeparator) {
    if (prefix.empty() || !StartsText(prefix, value)) return false;
    if (value.size() > prefix.size() && value[prefix.size()] != '\\') return false;
    size_t cut = prefix.size() + (dropSeparator && value.size() > prefix.size() ? 1 : 0);
    value = by + value.substr(cut);
    return true;
}

} // namespace

void InitStartupPaths() {
    TStartupPaths fresh;
    ComputeStartupPaths(fresh);
    std::call_once(pathsComputed, [] {});
    PathsStore() = std::move(fresh);
}

const TStartupPaths& StartupPaths() {
    std::call_once(pathsComputed, [] { ComputeStartupPaths(PathsStore()); });
    return PathsStore();
}

std::string CombinePath(const std::string& folder, const std::string& name) {
    std::string result = folder;
    if (!result.empty() && result.back() != '\\') result += '\\';
    return result + ExtractFileName(name);
}

std::string GetEnvVar(const std::string& name) {
    // Ask for the size first: PATH values are often longer than any fixed buffer.
    std::string value;
    DWORD size = ::GetEnvironmentVariableA(name.c_str(), nullptr, 0);
    while (size > 0) {
        value.assign(size, '\0');
        DWORD n = ::GetEnvironmentVariableA(name.c_str(), value.data(), size);
        if (n < size) {
            value.resize(n);
            return value;
        }
        size = n; // grew in between: n is the size now needed
    }
    return {};
}

void LoadSearchPath(TStringList& list) {
    list.clear();
    const std::string path = GetEnvVar("path");
    size_t start = 0;
    for (;;) {
        size_t end = path.find(';', start);
        if (end == std::string::npos) {
            if (start < path.size()) list.push_back(path.substr(start));
            break;
        }
        list.push_back(path.substr(start, end - start));
        start = end + 1;
    }
}

// ---------------------------------------------------------------------------------------
// TCommandStr

TCommandStr::TCommandStr(const std::string& command) {
    SetCommand(command);
}

void TCommandStr::SetCommand(const std::string& command) {
    if (command == command_) return;
    program_.clear();
    params_.clear();
    flags_ = 0;
    joined_ = false;
    command_ = Trim(command);
    if (command_.empty()) return;
    const std::string& text = command_;
    const bool quoted = text.front() == '"';
    if (quoted) flags_ |= cfQuoted;

    // The program is the text up to the first double quote, or a quoted program up to its
    // closing quote. The parameters are the command's own text after it, so that writing
    // the command back keeps its meaning (no blank slipped in at a quote).
    size_t programEnd = text.size();
    size_t q = text.find('"', 1);
    if (q != std::string::npos) programEnd = quoted ? q + 1 : q;
    program_ = Trim(text.substr(0, programEnd));
    std::string rest = Trim(text.substr(programEnd));
    // Parameters written right against the program get no blank put between them either.
    auto isBlank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
    bool joined =
        programEnd < text.size() && !isBlank(text[programEnd - 1]) && !isBlank(text[programEnd]);

    if (!program_.empty() && program_.front() == '"') {
        program_.erase(0, 1);
        size_t close = program_.find('"');
        if (close != std::string::npos) program_.erase(close, 1);
    }

    // A program with an extension followed by a blank: what follows the blank is the start
    // of the parameters (an unquoted path with blanks in its folders).
    size_t dot = program_.find('.', LastBackslash(program_));
    if (dot != std::string::npos) {
        size_t blank = program_.find(' ', dot + 1);
        if (blank != std::string::npos) {
            if (quoted) {
                // Inside the quotes: the text after the blank, then the text after the quote.
                std::string inner = Trim(program_.substr(blank + 1));
                rest = inner.empty() ? rest : rest.empty() ? inner : inner + " " + rest;
            } else {
                rest = Trim(text.substr(blank));
            }
            program_.erase(blank);
            joined = false;
        }
    }
    params_ = rest;
    joined_ = joined && !params_.empty();
    flags_ |= ProgramFlags(program_);

    // An unquoted command whose parameters hold a backslash leaves the rules with the whole
    // line as the program. Windows reads such a line by trying the blank-delimited prefixes,
    // shortest first, so do the same whenever the rules gave a path that is no file.
    if (quoted || ExtractFilePath(program_).empty() || NamesExistingFile(program_)) return;
    for (size_t i = 1; i <= text.size(); ++i) {
        if (i < text.size() && (text[i] != ' ' || text[i - 1] == ' ')) continue;
        std::string candidate = text.substr(0, i);
        if (!NamesExistingFile(candidate)) continue;
        program_ = candidate;
        params_ = Trim(text.substr(i));
        flags_ = ProgramFlags(program_);
        joined_ = false;
        return;
    }
}

std::string TCommandStr::GetCommand() const {
    if (program_.empty()) return {};
    std::string result = Trim(program_);
    if (flags_ & cfQuoted) {
        if (result.empty() || result.front() != '"') result.insert(0, 1, '"');
        if (result.size() < 2 || result.back() != '"') result += '"';
    }
    if (!params_.empty()) result += (joined_ ? "" : " ") + Trim(params_);
    return result;
}

void TCommandStr::SetProgram(const std::string& program) {
    program_ = program;
    // A program chosen anew is a file name of its own: its parameters follow a blank.
    joined_ = false;
    if (flags_ & cfProgramFilesVar)
        ReplacePrefix(program_, WinSystem().ProgramFilesDir(), "%ProgramFiles%", false);
    if (flags_ & cfNoDirectory) {
        // The System directory lies inside the Windows directory: test it first, so that a
        // program chosen there becomes a bare name too. Only a bare name is left over; a
        // program in a subfolder keeps its full path, which resolution can still find.
        std::string rest = program_;
        if ((ReplacePrefix(rest, WinSystem().SystemDir(), "", true) ||
             ReplacePrefix(rest, WinSystem().WindowsDir(), "", true)) &&
            ExtractFilePath(rest).empty())
            program_ = rest;
    }
}

std::string TCommandStr::ResolvedProgram() const {
    bool found = false;
    return Resolve(program_, found);
}
