/*
 * Reads the fixed version block of an executable through the Windows version API and splits its
 * two 32-bit version words into four 16-bit numbers.
 */
#include "rsFileVersion.h"
#include <windows.h>
#include <memory>

void TrsFileVersion::Clear() {
    VersionText.clear();
    Major = Minor = Release = Build = 0;
}

bool TrsFileVersion::ReadVersion(const std::string& fileName) {
    Clear();
    DWORD handle = 0;
    const DWORD size = ::GetFileVersionInfoSizeA(fileName.c_str(), &handle);
    // GetFileVersionInfoSizeA answers 0 when the file has no version resource or cannot be read.
    if (size == 0) return false;
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[size]);
    if (!::GetFileVersionInfoA(fileName.c_str(), 0, size, buffer.get())) return false;
    VS_FIXEDFILEINFO* info = nullptr;
    UINT length = 0;
    // The root query "\\" answers the VS_FIXEDFILEINFO block; a missing or too short block counts
    // as failure.
    if (!::VerQueryValueA(buffer.get(), "\\", reinterpret_cast<void**>(&info), &length) ||
        info == nullptr || length < sizeof(VS_FIXEDFILEINFO))
        return false;
    Major = HIWORD(info->dwFileVersionMS);
    Minor = LOWORD(info->dwFileVersionMS);
    Release = HIWORD(info->dwFileVersionLS);
    Build = LOWORD(info->dwFileVersionLS);
    // Build is read but left out of the text: file version 2.5.3.1200 gives "2.5.3".
    VersionText =
        std::to_string(Major) + "." + std::to_string(Minor) + "." + std::to_string(Release);
    return true;
}
