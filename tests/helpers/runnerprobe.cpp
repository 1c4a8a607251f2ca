// Stands in for a queued program: it appends "<tag> <tick>" (the system tick count in ms when
// it began) to the log file named on its command line, optionally stays alive for a while,
// then exits.
//   runnerprobe.exe <log file> <tag> [milliseconds to stay]
// The program's own path may or may not come first on the command line (a start may pass the
// parameters alone); a first word ending in ".exe" is taken for it and passed over.
#include <string>
#include <vector>
#include <windows.h>

namespace {

std::vector<std::string> SplitCommandLine(const char* text) {
    std::vector<std::string> words;
    const char* p = text;
    for (;;) {
        while (*p == ' ' || *p == '\t')
            ++p;
        if (!*p) break;
        std::string word;
        bool quoted = false;
        while (*p && (quoted || (*p != ' ' && *p != '\t'))) {
            if (*p == '"')
                quoted = !quoted;
            else
                word += *p;
            ++p;
        }
        words.push_back(word);
    }
    return words;
}

bool EndsWithExe(const std::string& word) {
    if (word.size() < 4) return false;
    std::string tail = word.substr(word.size() - 4);
    for (char& c : tail)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return tail == ".exe";
}

} // namespace

int main() {
    const DWORD began = ::GetTickCount();
    std::vector<std::string> args = SplitCommandLine(::GetCommandLineA());
    if (!args.empty() && EndsWithExe(args[0])) args.erase(args.begin());
    if (args.size() < 2) return 2;

    const std::string line = args[1] + " " + std::to_string(began) + "\r\n";
    // Several probes may write at once: retry while another one holds the file.
    for (int attempt = 0; attempt < 200; ++attempt) {
        HANDLE file = ::CreateFileA(args[0].c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            DWORD written = 0;
            ::WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
            ::CloseHandle(file);
            break;
        }
        ::Sleep(10);
    }
    if (args.size() >= 3) ::Sleep(static_cast<DWORD>(std::stoul(args[2])));
    return 0;
}
