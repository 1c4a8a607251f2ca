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
    // The folders CreateProcess searches for a bare program name, in its order, without the
    // starting program's own folder and current folder: those are Kavrel's, not those of the
    // shell that would have started the entry.
    const std::string& windows = WinSystem().WindowsDir();
    paths.SearchFolders = {WinSystem().SystemDir(), CombinePath(windows, "System"), windows};
    for (const std::string& folder : paths.SearchPath)
        if (!folder.empty()) paths.SearchFolders.push_back(folder);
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
    for (const std::string& folder : paths.SearchFolders) {
        std::string path = CombinePath(folder, program);
        if (ProbeFileExists(path, keep)) {
            found = true;
            return path;
        }
    }
    found = false;
    return program;
}

bool IsBareName(std::string_view name) {
    return name.find_first_of("\\/:") == std::string_view::npos;
}

// Whether the name, read as CreateProcess reads the program of a command line, names an
// existing file. Windows adds ".exe" only to a name without an extension (for a bare name: one
// without any dot) and then looks for that name alone; withExe tells whether it was added.
bool NamesProgramFile(const std::string& name, bool keep, bool& withExe) {
    withExe = IsBareName(name) ? name.find('.') == std::string::npos
                               : ExtractFileExt(name).empty();
    bool found = false;
    Resolve(withExe ? name + ".exe" : name, found, keep);
    return found;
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
        // A 32-bit program on 64-bit Windows gets the 32-bit values of these; the 64-bit
        // shell that starts the entries expands them to the values kept under these names.
        if (!IsWow64()) return;
        for (auto [name, native] : {std::pair{"PROGRAMFILES", "PROGRAMW6432"},
                                    std::pair{"COMMONPROGRAMFILES", "COMMONPROGRAMW6432"},
                                    std::pair{"PROCESSOR_ARCHITECTURE", "PROCESSOR_ARCHITEW6432"}}) {
            auto at = values_.find(native);
            if (at != values_.end()) values_[name] = at->second;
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
std::string ExpandReferences(const std::string& text, std::vector<size_t>* at, size_t limit,
                             bool keepProgramFiles = true) {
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
        if (keepProgramFiles && StartsText(variable, text)) {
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

namespace {

bool IsBlankOrTab(char c) {
    return c == ' ' || c == '\t';
}

} // namespace

TCommandStr::TCommandStr(const std::string& command) {
    SetCommand(command);
}

// The command is kept as given (trimmed) and written back so; the split only tells which
// program it starts and with which parameters. An unquoted line is read as CreateProcess
// reads it: the shortest prefix ending at a blank or tab that names an existing program wins.
// Only when none does, the rules of the stored form decide: a quoted program up to its
// closing quote, else the text up to the first quote, cut after a program's extension at the
// next blank, or a bare name without a dot up to its first blank.
void TCommandStr::SetCommand(const std::string& command) {
    if (command == command_) return;
    program_.clear();
    params_.clear();
    flags_ = 0;
    joined_ = false;
    edited_ = false;
    command_ = Trim(command);
    if (command_.empty()) return;
    const std::string& text = command_;
    const bool quoted = text.front() == '"';
    if (quoted) flags_ |= cfQuoted;
    auto isBlank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };

    size_t q = text.find('"', 1);
    if (quoted && q != std::string::npos) {
        // Windows takes what the quotes hold as the program's name, dots and blanks included,
        // whether or not that file is there at the moment.
        program_ = text.substr(1, q - 1);
        params_ = Trim(text.substr(q + 1));
        joined_ = !params_.empty() && !isBlank(text[q + 1]);
        flags_ |= ProgramFlags(program_);
        return;
    }

    // The program is the text up to the first double quote (all of it after a quote that is
    // never closed). The parameters are the command's own text after it.
    size_t programEnd = text.size();
    if (q != std::string::npos) programEnd = q;
    program_ = Trim(text.substr(0, programEnd));
    std::string rest = Trim(text.substr(programEnd));
    // Parameters written right against the program get no blank put between them either.
    bool joined =
        programEnd < text.size() && !isBlank(text[programEnd - 1]) && !isBlank(text[programEnd]);
    if (quoted) program_.erase(0, 1);

    // A program with an extension followed by a blank: what follows the blank is the start
    // of the parameters (an unquoted path with blanks in its folders).
    size_t dot = program_.find('.', LastBackslash(program_));
    if (dot != std::string::npos) {
        size_t blank = program_.find_first_of(" \t", dot + 1);
        if (blank != std::string::npos) {
            if (quoted) {
                // Inside the quote: the text after the blank, then the text after it.
                std::string inner = Trim(program_.substr(blank + 1));
                rest = inner.empty() ? rest : rest.empty() ? inner : inner + " " + rest;
            } else {
                rest = Trim(text.substr(blank));
            }
            program_.erase(blank);
            joined = false;
        }
    } else if (!quoted && IsBareName(program_)) {
        // A bare name without a dot is a program name of its own, known perhaps only to the
        // shell (App Paths): what follows its first blank are its parameters.
        size_t blank = text.find_first_of(" \t");
        if (blank != std::string::npos && blank < programEnd) {
            program_ = text.substr(0, blank);
            rest = Trim(text.substr(blank));
            joined = false;
        }
    }
    params_ = rest;
    joined_ = joined && !params_.empty();
    flags_ |= ProgramFlags(program_);
    if (quoted) return;
    // A bare name with an extension up to the first blank ("ctfmon.exe /n") is the program
    // whether or not it is found: a longer prefix gets no ".exe" and would have to be a file
    // named with the blank and the parameters after it. Searching the folders for it costs a
    // listing of the System folder and tells nothing more.
    const size_t firstBlank = text.find_first_of(" \t");
    if (IsBareName(program_) && ExtractFileExt(program_).size() > 1 &&
        firstBlank == program_.size())
        return;
    SplitAtExistingPrefix();
}

// The prefixes are probed as Windows would see them, with the environment references expanded,
// but the program keeps the text as written. A line of any shape, also a crafted one, costs
// time and memory linear in its length: the prefixes end where no file could be opened any
// more (the file functions' longest path) or in a folder that does not exist, each folder is
// asked for once, and the prefixes probed are not kept.
bool TCommandStr::SplitAtExistingPrefix() {
    const std::string& text = command_;
    const TNativeFileSystemScope nativeFolders;
    const size_t longest = LongestOpenablePath();
    std::vector<size_t> at;
    const std::string expanded = ExpandReferences(text, &at, longest);
    // A leading "%ProgramFiles%" stays in the expanded text but stands for one of two folders;
    // a prefix is out of reach only when it is too long even in the shorter of them.
    size_t variable = 0;
    if (StartsText(ProgramFilesX86Var, expanded))
        variable = sizeof ProgramFilesX86Var - 1;
    else if (StartsText(ProgramFilesVar, expanded))
        variable = sizeof ProgramFilesVar - 1;
    const bool programFiles = variable > 0;
    size_t folderLength = 0;
    if (programFiles) {
        const TStartupPaths& paths = StartupPaths();
        folderLength = ExcludeTrailingBackslash(paths.ProgramFilesX86Dir).size();
        if (variable == sizeof ProgramFilesVar - 1)
            folderLength =
                std::min(folderLength, ExcludeTrailingBackslash(paths.ProgramFilesDir).size());
    }
    auto expandedLength = [&](size_t end) {
        return programFiles ? end - variable + folderLength : end;
    };
    const size_t dotComponent = LastDotComponent(expanded);

    // Bare names are looked for in the folders of resolution; a folder that holds no name
    // beginning like the prefix holds none of the longer ones either and is asked no more.
    // Copied only once a bare prefix is looked for: most lines begin with a folder.
    std::optional<std::vector<std::string>> bareFolders;

    size_t scanned = 0, lastSeparator = NoPosition, folderEnd = 0;
    bool folderMissing = false, bare = true;
    for (size_t i = 1; i <= text.size(); ++i) {
        if (i < text.size() && (!IsBlankOrTab(text[i]) || IsBlankOrTab(text[i - 1]))) continue;
        const size_t end = at[i];
        // Inside a replaced reference, or past the expansion's limit.
        if (end == NoPosition) continue;
        if (expandedLength(end) >= longest) break;
        for (; scanned < end; ++scanned) {
            if (IsSeparator(expanded[scanned])) lastSeparator = scanned;
            if (expanded[scanned] == '\\' || expanded[scanned] == ':') bare = false;
        }
        if (bare && !programFiles) {
            const std::string name = expanded.substr(0, end);
            if (!bareFolders) bareFolders = StartupPaths().SearchFolders;
            std::erase_if(*bareFolders, [&](const std::string& folder) {
                return !ProbeNamesBeginningWith(folder, name);
            });
            if (bareFolders->empty()) continue;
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
        if (!NamesProgramFile(expanded.substr(0, end), false, withExe)) continue;
        // The name that exists: with the ".exe" that made it match.
        program_ = text.substr(0, i) + (withExe ? ".exe" : "");
        params_ = Trim(text.substr(i));
        flags_ = ProgramFlags(program_);
        joined_ = false;
        return true;
    }
    return false;
}

std::string TCommandStr::GetCommand() const {
    // What was read is written back as it was, whatever the split made of it.
    if (!edited_) return command_;
    if (program_.empty()) return {};
    std::string result = Trim(program_);
    // A program with a blank is read back, by Windows as by the split, as the shortest prefix
    // that names a file: only quotes keep it one name (a shortcut's target, a program chosen).
    if ((flags_ & cfQuoted) || result.find_first_of(" \t") != std::string::npos) {
        if (result.empty() || result.front() != '"') result.insert(0, 1, '"');
        if (result.size() < 2 || result.back() != '"') result += '"';
    }
    if (!params_.empty()) result += (joined_ ? "" : " ") + Trim(params_);
    return result;
}

void TCommandStr::SetParams(const std::string& params) {
    if (params == params_) return;
    params_ = params;
    // New parameters are written after a blank: the spacing of the command last split holds
    // only for the program and parameters it was split into.
    joined_ = false;
    edited_ = true;
}

void TCommandStr::SetProgram(const std::string& program) {
    std::string value = program;
    // The folder that "%ProgramFiles%" names for the shell that starts the entries: the
    // 64-bit one on 64-bit Windows, also for a 32-bit program.
    if (flags_ & cfProgramFilesVar)
        ReplacePrefix(value, ExcludeTrailingBackslash(StartupPaths().ProgramFilesDir),
                      "%ProgramFiles%", false);
    if (flags_ & cfNoDirectory) {
        // The System directory lies inside the Windows directory: test it first, so that a
        // program chosen there becomes a bare name too. Only a bare name is left over; a
        // program in a subfolder keeps its full path, which resolution can still find.
        std::string rest = value;
        if ((ReplacePrefix(rest, WinSystem().SystemDir(), "", true) ||
             ReplacePrefix(rest, WinSystem().WindowsDir(), "", true)) &&
            ExtractFilePath(rest).empty())
            value = rest;
    }
    // Choosing the program the command already names changes nothing of it.
    if (value == program_) return;
    program_ = std::move(value);
    // A program chosen anew is a file name of its own: its parameters follow a blank.
    joined_ = false;
    edited_ = true;
}

std::string TCommandStr::ResolvedProgram() const {
    const TNativeFileSystemScope nativeFolders;
    bool found = false;
    return Resolve(program_, found);
}

std::string ExpandCommandReferences(const std::string& text) {
    if (text.find('%') == std::string::npos) return text;
    return ExpandReferences(text, nullptr, std::string::npos - 1, false);
}
