#include "StartupLib.h"
#include "base/FileProbe.h"
#include "base/Handles.h"
#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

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
// an existing file. With keep false the probes leave no trace of the paths themselves (see
// ProbeFileExists).
std::string Resolve(const std::string& program, bool& found, bool keep = true) {
    const TStartupPaths& paths = StartupPaths();
    if (StartsText(ProgramFilesVar, program)) {
        const std::string rest = program.substr(sizeof ProgramFilesVar - 1);
        std::string path = JoinFolder(paths.ProgramFilesDir, rest);
        found = ProbeFileExists(path, keep);
        if (!found) {
            path = JoinFolder(paths.ProgramFilesX86Dir, rest);
            found = ProbeFileExists(path, keep);
        }
        return path;
    }
    if (StartsText(ProgramFilesX86Var, program)) {
        std::string path =
            JoinFolder(paths.ProgramFilesX86Dir, program.substr(sizeof ProgramFilesX86Var - 1));
        found = ProbeFileExists(path, keep);
        return path;
    }
    if (!ExtractFilePath(program).empty()) {
        found = ProbeFileExists(program, keep);
        return program;
    }
    for (const std::string& folder : paths.SearchPath) {
        std::string path = CombinePath(folder, program);
        if (ProbeFileExists(path, keep)) {
            found = true;
            return path;
        }
    }
    for (const std::string* folder : {&WinSystem().WindowsDir(), &WinSystem().SystemDir()}) {
        std::string path = CombinePath(*folder, program);
        if (ProbeFileExists(path, keep)) {
            found = true;
            return path;
        }
    }
    found = false;
    return program;
}

// Whether the program, or the program with ".exe" added (as Windows adds it), names an existing
// file; withExe tells which of the two did.
bool NamesExistingFile(const std::string& program, bool keep, bool& withExe) {
    bool found = false;
    Resolve(program, found, keep);
    withExe = false;
    if (!found) {
        Resolve(program + ".exe", found, keep);
        withExe = found;
    }
    return found;
}

bool NamesExistingFile(const std::string& program) {
    bool withExe = false;
    return NamesExistingFile(program, true, withExe);
}

// The process's environment by upper-case variable name, read once for a command that refers
// to it: asking Windows for every reference would cost the whole environment each time.
class TEnvironment {
public:
    TEnvironment() {
        struct Traits {
            using Type = char*;
            static Type Invalid() noexcept { return nullptr; }
            static void Close(Type block) noexcept { ::FreeEnvironmentStringsA(block); }
        };
        UniqueResource<Traits> block(::GetEnvironmentStringsA());
        if (!block) return;
        for (const char* entry = block.get(); *entry; entry += std::strlen(entry) + 1) {
            // "=C:=C:\..." entries are the current folders of the drives, no variables.
            const std::string_view text(entry);
            const size_t equals = text.find('=', 1);
            if (text.front() == '=' || equals == std::string_view::npos) continue;
            values_.emplace(UpperCase(text.substr(0, equals)), text.substr(equals + 1));
        }
    }
    const std::string* Find(std::string_view name) const {
        auto at = values_.find(UpperCase(name));
        return at == values_.end() ? nullptr : &at->second;
    }

private:
    std::unordered_map<std::string, std::string> values_;
};

constexpr size_t NoPosition = std::string::npos;

// The text with its environment references expanded as ExpandEnvironmentStrings does: a
// reference to a variable that is not set stays as written. A "%ProgramFiles%" or
// "%ProgramFiles(x86)%" at the start stays too, for resolution's own rule. When at is given,
// (*at)[i] is the position in the result of the text's position i, or NoPosition inside a
// reference that was replaced. One pass: the cost is linear in the text's length. The result
// stops growing past limit bytes (a value can be far longer than its reference); the positions
// after that are NoPosition.
std::string ExpandReferences(const std::string& text, std::vector<size_t>* at, size_t limit) {
    std::string result;
    result.reserve(std::min(text.size(), limit + 1));
    if (at) at->assign(text.size() + 1, NoPosition);
    auto copy = [&](size_t from, size_t to) {
        for (size_t i = from; i < to && result.size() <= limit; ++i) {
            if (at) (*at)[i] = result.size();
            result += text[i];
        }
    };
    size_t i = 0;
    for (const char* variable : {ProgramFilesX86Var, ProgramFilesVar})
        if (StartsText(variable, text)) {
            i = std::strlen(variable);
            copy(0, i);
            break;
        }
    std::optional<TEnvironment> environment;
    while (i < text.size() && result.size() <= limit) {
        const size_t next = text.find('%', i);
        if (next == std::string::npos) {
            copy(i, text.size());
            break;
        }
        copy(i, next);
        const size_t close = text.find('%', next + 1);
        if (close == std::string::npos) {
            copy(next, text.size());
            break;
        }
        if (!environment) environment.emplace();
        const std::string* value =
            environment->Find(std::string_view(text).substr(next + 1, close - next - 1));
        if (!value) {
            copy(next, close + 1);
        } else if (result.size() + value->size() <= limit) {
            if (at) (*at)[next] = result.size();
            result += *value;
        } else {
            if (at) (*at)[next] = result.size();
            result.append(*value, 0, limit + 1 - result.size());
        }
        i = close + 1;
    }
    if (at && result.size() <= limit) (*at)[text.size()] = result.size();
    return result;
}

// The longest path, in bytes of the 8-bit text, that the 8-bit file functions can still open:
// they take fewer than MAX_PATH UTF-16 units, and no character of the code page is more than
// MaxCharSize bytes long.
size_t LongestOpenablePath() {
    CPINFO info{};
    const UINT codePage = ::AreFileApisANSI() ? CP_ACP : CP_OEMCP;
    const size_t charSize = ::GetCPInfo(codePage, &info) && info.MaxCharSize > 0
                                ? static_cast<size_t>(info.MaxCharSize)
                                : 4;
    return MAX_PATH * charSize;
}

// Whether a program as written, with its environment references expanded, names an existing
// file (also with ".exe" added). A path too long to be opened is not asked for at all.
bool NamesExistingPath(const std::string& program) {
    const size_t longest = LongestOpenablePath();
    const std::string expanded = ExpandReferences(program, nullptr, longest);
    if (expanded.size() >= longest) return false;
    return NamesExistingFile(expanded);
}

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

// The start of the last path component of the text made of dots and blanks only, such as
// "..", which Windows resolves by leaving the folder before it; NoPosition without one.
size_t LastDotComponent(const std::string& text) {
    size_t found = NoPosition, start = 0;
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !IsSeparator(text[i])) continue;
        const std::string_view component = std::string_view(text).substr(start, i - start);
        if (!component.empty() && component.find_first_not_of(". ") == std::string_view::npos)
            found = start;
        start = i + 1;
    }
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
        // A quoted program that names an existing file is taken whole: the quotes say where
        // it ends ("C:\Apps\my.tool v2.exe").
        if (blank != std::string::npos && quoted && NamesExistingPath(program_))
            blank = std::string::npos;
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
    if (quoted || ExtractFilePath(program_).empty() || NamesExistingPath(program_)) return;
    SplitAtExistingPrefix();
}

// The prefixes are probed as Windows would see them, with the environment references expanded,
// but the program keeps the text as written. A line of any shape, also a crafted one, costs
// time and memory linear in its length: the prefixes end where no file could be opened any
// more (the file functions' longest path) or in a folder that does not exist, each folder is
// asked for once, and the prefixes probed are not kept.
void TCommandStr::SplitAtExistingPrefix() {
    const std::string& text = command_;
    const size_t longest = LongestOpenablePath();
    std::vector<size_t> at;
    const std::string expanded = ExpandReferences(text, &at, longest);
    // A leading "%ProgramFiles%" stays in the expanded text but becomes a longer folder.
    const bool programFiles =
        StartsText(ProgramFilesVar, expanded) || StartsText(ProgramFilesX86Var, expanded);
    const size_t growth = programFiles ? std::max(StartupPaths().ProgramFilesDir.size(),
                                                  StartupPaths().ProgramFilesX86Dir.size())
                                       : 0;
    const size_t dotComponent = LastDotComponent(expanded);

    // Bare names are looked for in the folders of resolution; a folder that holds no name
    // beginning like the prefix holds none of the longer ones either and is asked no more.
    std::vector<std::string> bareFolders(StartupPaths().SearchPath.begin(),
                                         StartupPaths().SearchPath.end());
    bareFolders.push_back(WinSystem().WindowsDir());
    bareFolders.push_back(WinSystem().SystemDir());

    size_t scanned = 0, lastSeparator = NoPosition, folderEnd = 0;
    bool folderMissing = false, bare = true;
    for (size_t i = 1; i <= text.size(); ++i) {
        if (i < text.size() && (text[i] != ' ' || text[i - 1] == ' ')) continue;
        const size_t end = at[i];
        // Inside a replaced reference, or past the expansion's limit.
        if (end == NoPosition) continue;
        if (end + growth >= longest) break;
        for (; scanned < end; ++scanned) {
            if (IsSeparator(expanded[scanned])) lastSeparator = scanned;
            if (expanded[scanned] == '\\' || expanded[scanned] == ':') bare = false;
        }
        if (bare && !programFiles) {
            const std::string name = expanded.substr(0, end);
            std::erase_if(bareFolders, [&](const std::string& folder) {
                return !ProbeNamesBeginningWith(folder, name);
            });
            if (bareFolders.empty()) continue;
        }
        // Each folder is asked for once; one that does not exist holds none of the longer
        // prefixes either, unless a ".." further on leads out of it again.
        if (!programFiles && lastSeparator != NoPosition && lastSeparator + 1 != folderEnd) {
            folderEnd = lastSeparator + 1;
            folderMissing =
                ProbeFolderExists(expanded.substr(0, folderEnd)) == TFolderAnswer::Missing;
            if (folderMissing && (dotComponent == NoPosition || dotComponent < folderEnd)) break;
        }
        if (folderMissing) continue;
        bool withExe = false;
        if (!NamesExistingFile(expanded.substr(0, end), false, withExe)) continue;
        // The name that exists: with the ".exe" that made it match.
        program_ = text.substr(0, i) + (withExe ? ".exe" : "");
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
