#pragma once
// The version numbers of an executable, read from its version resource.
#include <cstdint>
#include <string>

class TrsFileVersion {
public:
    // Fills the fields from the file's fixed version information; on any failure the fields are
    // cleared and the answer is false.
    bool ReadVersion(const std::string& fileName);
    void Clear();

    std::string VersionText; // "Major.Minor.Release"
    uint32_t Major = 0;
    uint32_t Minor = 0;
    uint32_t Release = 0;
    uint32_t Build = 0;
};
