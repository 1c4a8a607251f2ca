#pragma once
// The security of the machine-wide list's folder and file in tests. Wine keeps no Windows file
// security of its own (it makes descriptors up from the Unix owner and modes), so the facts a
// standard user's folder would carry on Windows are injected through the check's seam. What
// Wine does keep, the modes, is changed for real where a test needs a folder or file that
// everyone may write: that works on Windows too.
#include "base/Handles.h"
#include "base/SysUtils.h"
#include "system/ItemListFile.h"
#include <aclapi.h>
#include <sddl.h>
#include <string>
#include <utility>
#include <vector>
#include <windows.h>

namespace filesecurity {

// What EnsureProtectedFolder gives the machine-wide folder.
inline constexpr char Protected[] =
    "O:BAD:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)";
// What a standard user's new folder carries: the user owns it.
inline constexpr char UserOwned[] = "O:BUD:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FA;;;BU)";
// Owned by the administrators, but users may write.
inline constexpr char UsersMayWrite[] =
    "O:BAD:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1201bf;;;BU)";

inline UniqueLocalMem Descriptor(const char* sddl) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl, SDDL_REVISION_1, &descriptor,
                                                                nullptr))
        return UniqueLocalMem();
    return UniqueLocalMem(descriptor);
}

// The handle's real attributes plus extraAttributes, with the descriptor of sddl (none, as if
// it could not be read, for nullptr).
inline TFileSecurityFacts Facts(HANDLE handle, const char* sddl, DWORD extraAttributes = 0) {
    TFileSecurityFacts facts = ReadFileSecurityFacts(handle);
    facts.Attributes |= extraAttributes;
    facts.Descriptor = sddl ? Descriptor(sddl) : UniqueLocalMem();
    facts.Error = sddl ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
    return facts;
}

// Puts the system's own facts back when it goes.
class Override {
public:
    explicit Override(TFileSecurityReader reader) {
        OverrideFileSecurityForTesting(std::move(reader));
    }
    ~Override() { OverrideFileSecurityForTesting(nullptr); }
    Override(const Override&) = delete;
    Override& operator=(const Override&) = delete;
};

// Gives Everyone full access to a file or folder, for real. Under Wine this makes the Unix
// modes writable for all.
inline DWORD OpenToEveryone(const std::string& path) {
    UniqueLocalMem descriptor = Descriptor("D:PAI(A;OICI;FA;;;WD)(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)");
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    if (!descriptor || !::GetSecurityDescriptorDacl(descriptor.get(), &present, &dacl, &defaulted))
        return ::GetLastError();
    std::string name = path;
    return ::SetNamedSecurityInfoA(name.data(), SE_FILE_OBJECT,
                                   DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                   nullptr, nullptr, dacl, nullptr);
}

// Deletes a folder with everything in it; a missing one is fine.
inline void RemoveTree(const std::string& folder) {
    WIN32_FIND_DATAA found{};
    UniqueFindHandle find(::FindFirstFileA((folder + "\\*").c_str(), &found));
    if (find) {
        do {
            const std::string name = found.cFileName;
            if (name == "." || name == "..") continue;
            const std::string path = folder + "\\" + name;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                RemoveTree(path);
            } else {
                ::SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
                ::DeleteFileA(path.c_str());
            }
        } while (::FindNextFileA(find.get(), &found));
    }
    find.reset();
    ::RemoveDirectoryA(folder.c_str());
}

// The folders that EnsureProtectedFolder moved aside from folder, as full paths.
inline std::vector<std::string> FoldersMovedAside(const std::string& folder) {
    std::vector<std::string> aside;
    WIN32_FIND_DATAA found{};
    UniqueFindHandle find(::FindFirstFileA((folder + ".untrusted-*").c_str(), &found));
    if (!find) return aside;
    do {
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            aside.push_back(ExtractFilePath(folder) + found.cFileName);
    } while (::FindNextFileA(find.get(), &found));
    return aside;
}

} // namespace filesecurity
