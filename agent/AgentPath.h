#pragma once
// Where the agent looks for the queue programs: in its own folder, as its command line names
// it (not the module path). Kept free of any library so that the agent stays tiny and the
// tests can check the path rules without starting a process.
#include <cstddef>

// Writes the folder of the program named by commandLine followed by fileName into out, ending
// with a NUL. The command line is taken as Windows passed it: an opening double quote is taken
// off; then one trailing blank and after it one trailing double quote (each at most once);
// everything after the last backslash is cut, the backslash staying. Without any backslash the
// whole remaining text stands for the folder. Returns false (out then holds an empty text when
// it has room for one) when out cannot hold the result.
inline bool SiblingPath(const char* commandLine, const char* fileName, char* out,
                        std::size_t outSize) {
    std::size_t begin = 0;
    std::size_t end = 0;
    while (commandLine[end] != '\0')
        ++end;
    if (end > begin && commandLine[begin] == '"') ++begin;
    if (end > begin && commandLine[end - 1] == ' ') --end;
    if (end > begin && commandLine[end - 1] == '"') --end;
    for (std::size_t i = end; i > begin; --i) {
        if (commandLine[i - 1] == '\\') {
            end = i;
            break;
        }
    }
    std::size_t nameLength = 0;
    while (fileName[nameLength] != '\0')
        ++nameLength;
    std::size_t folderLength = end - begin;
    if (outSize == 0) return false;
    if (folderLength + nameLength >= outSize) {
        out[0] = '\0';
        return false;
    }
    for (std::size_t i = 0; i < folderLength; ++i)
        out[i] = commandLine[begin + i];
    for (std::size_t i = 0; i <= nameLength; ++i)
        out[folderLength + i] = fileName[i];
    return true;
}
