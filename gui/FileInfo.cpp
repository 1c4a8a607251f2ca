#include "FileInfo.h"
#include "base/Exceptions.h"
#include "base/Handles.h"
#include <shellapi.h>
#include <algorithm>
#include <cctype>
#include <vector>

namespace {

std::string UpperExtension(const std::string& path) {
    const size_t dot = path.rfind('.');
    std::string ext = dot == std::string::npos ? std::string() : path.substr(dot);
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return ext;
}

bool HasOwnIcons(const std::string& path) {
    const std::string ext = UpperExtension(path);
    for (const char* own : {".EXE", ".DLL", ".COM", ".CPL"}) {
        if (ext == own) return true;
    }
    return false;
}

} // namespace

HICON GetAssociatedIcon(const std::string& path) {
    // The shell may write the path of the icon's file back into the buffer. Its buffers hold
    // MAX_PATH characters (Wine's overrun on a longer path): a path that long names no file
    // the shell could open, so it gets the generic icon of the empty path.
    std::vector<char> buffer(MAX_PATH + 1, '\0');
    if (path.size() < MAX_PATH) std::copy(path.begin(), path.end(), buffer.begin());
    const std::string asked(buffer.data());
    WORD index = 0;
    if (HICON icon = ::ExtractAssociatedIconA(nullptr, buffer.data(), &index)) return icon;
    // Wine answers none for a document whose program it knows; the shell's file information
    // names the same associated icon, by the extension alone when the file is missing.
    SHFILEINFOA info{};
    if (::SHGetFileInfoA(asked.c_str(), FILE_ATTRIBUTE_NORMAL, &info, sizeof(info),
                         SHGFI_ICON | SHGFI_LARGEICON | SHGFI_USEFILEATTRIBUTES) &&
        info.hIcon) {
        return info.hIcon;
    }
    return nullptr;
}

HICON GetFileIcon(const std::string& path, bool smallIcon) {
    UniqueIcon icon;
    if (HasOwnIcons(path)) {
        HICON large = nullptr, small = nullptr;
        const UINT extracted = ::ExtractIconExA(path.c_str(), 0, &large, &small, 1);
        // Both handles are owned here; the one not taken goes with these owners.
        UniqueIcon largeOwner(large), smallOwner(small);
        if (extracted > 1 && extracted != UINT(-1) && (large || small)) {
            const bool takeSmall = smallIcon ? small != nullptr : large == nullptr;
            icon.reset(takeSmall ? smallOwner.release() : largeOwner.release());
        }
    }
    if (!icon) icon.reset(GetAssociatedIcon(path));
    if (!icon) icon.reset(::CopyIcon(::LoadIconA(nullptr, IDI_APPLICATION)));
    return icon.release();
}

int AddFileIcon(const std::string& path, HIMAGELIST imageList) {
    int width = 0, height = 0;
    ::ImageList_GetIconSize(imageList, &width, &height);
    // Small: the size of the system's small icons (16 by 16 at 96 DPI).
    UniqueIcon icon(GetFileIcon(path, width <= ::GetSystemMetrics(SM_CXSMICON) &&
                                          height <= ::GetSystemMetrics(SM_CYSMICON)));
    int index = icon ? ::ImageList_AddIcon(imageList, icon.get()) : -1;
    // The shell found no icon at all, or the list refused it: the list still gets its one image,
    // so that image i stays the image of entry i.
    if (index < 0) index = ::ImageList_AddIcon(imageList, ::LoadIconA(nullptr, IDI_APPLICATION));
    return index;
}

int AddFileIcon(const std::string& path, vcl::ImageList& imageList) {
    UniqueIcon icon(GetFileIcon(path, imageList.Width() == 16 && imageList.Height() == 16));
    try {
        return imageList.AddIcon(icon.get());
    } catch (const Exception&) {
        // As above: the list still gets its one image.
        return imageList.AddIcon(::LoadIconA(nullptr, IDI_APPLICATION));
    }
}
