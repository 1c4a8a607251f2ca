// File icons: which icon of a file reaches an image list, in which size, and that every call
// adds exactly one image whatever the path. The test program carries the configuration
// program's icon "MAINICON" (16, 32 and 48 pixels, each drawn apart), so its own file serves as
// an executable with an icon of its own.
#include "TestSupport.h"
#include "base/Handles.h"
#include "gui/FileInfo.h"
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>
#include <fstream>
#include <vector>

namespace {

std::string OwnPath() {
    char path[MAX_PATH];
    ::GetModuleFileNameA(nullptr, path, MAX_PATH);
    return path;
}

class ImageList {
public:
    explicit ImageList(int size)
        : h_(::ImageList_Create(size, size, ILC_COLOR32 | ILC_MASK, 4, 4)) {}
    ~ImageList() { ::ImageList_Destroy(h_); }
    HIMAGELIST get() const { return h_; }
    int Count() const { return ::ImageList_GetImageCount(h_); }

private:
    HIMAGELIST h_;
};

// The pixels of a size x size square after draw(dc) painted on white.
template <class Draw> std::vector<uint32_t> Render(int size, Draw draw) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = size;
    info.bmiHeader.biHeight = -size;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    UniqueGdiObject bitmap(::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    UniqueMemoryDc dc(::CreateCompatibleDC(nullptr));
    HGDIOBJ old = ::SelectObject(dc.get(), bitmap.get());
    RECT r{0, 0, size, size};
    ::FillRect(dc.get(), &r, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
    draw(dc.get());
    ::GdiFlush();
    std::vector<uint32_t> pixels(static_cast<const uint32_t*>(bits),
                                 static_cast<const uint32_t*>(bits) + size * size);
    ::SelectObject(dc.get(), old);
    for (auto& p : pixels)
        p &= 0xFFFFFF;
    return pixels;
}

std::vector<uint32_t> RenderListImage(const ImageList& list, int index, int size) {
    return Render(size, [&](HDC dc) { ::ImageList_Draw(list.get(), index, dc, 0, 0, ILD_NORMAL); });
}

// The test program's own MAINICON at one size, drawn as an image list of that size draws it.
std::vector<uint32_t> RenderMainIcon(int iconSize, int listSize) {
    ImageList list(listSize);
    HICON icon = static_cast<HICON>(
        ::LoadImageA(::GetModuleHandleA(nullptr), "MAINICON", IMAGE_ICON, iconSize, iconSize, 0));
    EXPECT_NE(icon, nullptr);
    UniqueIcon owner(icon);
    ::ImageList_AddIcon(list.get(), icon);
    return RenderListImage(list, 0, listSize);
}

std::string CopyOfSelf(const std::string& name) {
    const std::string copy = MakeScratchFolder("fileicon") + "\\" + name;
    EXPECT_TRUE(::CopyFileA(OwnPath().c_str(), copy.c_str(), FALSE));
    return copy;
}

// The width of an icon's picture.
int IconWidth(HICON icon) {
    ICONINFO info{};
    if (!::GetIconInfo(icon, &info)) return 0;
    UniqueGdiObject color(info.hbmColor), mask(info.hbmMask);
    BITMAP bitmap{};
    ::GetObjectA(color ? color.get() : mask.get(), sizeof(bitmap), &bitmap);
    return bitmap.bmWidth;
}

TEST(FileIcon, ExecutableGivesItsOwnIcon) {
    ImageList list(32);
    EXPECT_EQ(AddFileIcon(OwnPath(), list.get()), 0);
    EXPECT_EQ(RenderListImage(list, 0, 32), RenderMainIcon(32, 32));
}

TEST(FileIcon, SmallListTakesTheSmallIconOfAProgram) {
    // Wine's image lists redraw any icon of a module at the list's size, so the choice shows
    // in the icon handed to the list, not in the list's pixels.
    UniqueIcon small(GetFileIcon(OwnPath(), true)), large(GetFileIcon(OwnPath(), false));
    EXPECT_EQ(IconWidth(small.get()), 16);
    EXPECT_EQ(IconWidth(large.get()), 32);
    // A document has no icons of its own: the shell's associated icon, large, either way.
    const std::string text = MakeScratchFolder("fileicon-small") + "\\readme.txt";
    std::ofstream(text) << "some text";
    UniqueIcon document(GetFileIcon(text, true));
    EXPECT_EQ(IconWidth(document.get()), 32);
}

TEST(FileIcon, ExtensionTestIgnoresCase) {
    // Only the program path gives the small icon; the shell's associated icon is a large one.
    for (const char* name : {"mixed.Exe", "upper.EXE", "library.dll", "control.CpL", "old.cOm"}) {
        SCOPED_TRACE(name);
        UniqueIcon icon(GetFileIcon(CopyOfSelf(name), true));
        EXPECT_EQ(IconWidth(icon.get()), 16);
    }
    UniqueIcon other(GetFileIcon(CopyOfSelf("program.exe.bak"), true));
    EXPECT_EQ(IconWidth(other.get()), 32);
}

TEST(FileIcon, EveryCallAddsExactlyOneImage) {
    const std::string folder = MakeScratchFolder("fileicon-any");
    const std::string text = folder + "\\notes.txt";
    std::ofstream(text) << "some text";
    // A .dll without any icon: the extraction reports none and the shell's icon is taken.
    const std::string noIcons = folder + "\\noicons.dll";
    {
        char system[MAX_PATH];
        ::GetSystemDirectoryA(system, MAX_PATH);
        ASSERT_TRUE(
            ::CopyFileA((std::string(system) + "\\version.dll").c_str(), noIcons.c_str(), FALSE));
    }
    const std::string paths[] = {
        "",
        text,
        folder + "\\missing.exe",
        folder + "\\missing.txt",
        folder + "\\no extension",
        folder,
        noIcons,
        OwnPath(),
        "C:\\a.folder.exe\\",
        std::string(400, 'x') + ".exe",
    };
    for (int size : {16, 32, 24}) {
        ImageList list(size);
        int expected = 0;
        for (const auto& path : paths) {
            SCOPED_TRACE(path.substr(0, 80) + " in a list of " + std::to_string(size));
            EXPECT_EQ(AddFileIcon(path, list.get()), expected);
            EXPECT_EQ(list.Count(), ++expected);
        }
    }
}

TEST(FileIcon, LayerImageListGetsOneImagePerCall) {
    vcl::ImageList small(nullptr), large(nullptr, 32, 32);
    int changes = 0;
    small.OnChange = [&](vcl::Object*) { ++changes; };
    EXPECT_EQ(AddFileIcon(OwnPath(), small), 0);
    EXPECT_EQ(AddFileIcon("", small), 1);
    EXPECT_EQ(AddFileIcon(std::string(300, 'y') + ".Exe", small), 2);
    EXPECT_EQ(small.Count(), 3);
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(AddFileIcon(OwnPath(), large), 0);
    EXPECT_EQ(large.Count(), 1);
}

TEST(FileIcon, DocumentGetsTheShellsAssociatedIcon) {
    const std::string text = MakeScratchFolder("fileicon-doc") + "\\readme.txt";
    std::ofstream(text) << "some text";
    SHFILEINFOA info{};
    ASSERT_TRUE(
        ::SHGetFileInfoA(text.c_str(), 0, &info, sizeof(info), SHGFI_ICON | SHGFI_LARGEICON));
    UniqueIcon shells(info.hIcon);
    ImageList list(32), expected(32), generic(32);
    ::ImageList_AddIcon(expected.get(), shells.get());
    ::ImageList_AddIcon(generic.get(), ::LoadIconA(nullptr, IDI_APPLICATION));
    EXPECT_EQ(AddFileIcon(text, list.get()), 0);
    EXPECT_EQ(RenderListImage(list, 0, 32), RenderListImage(expected, 0, 32));
    EXPECT_NE(RenderListImage(list, 0, 32), RenderListImage(generic, 0, 32));
}

TEST(FileIcon, HandlesAreReleased) {
    // Each call extracts two icons (or the shell's one) and keeps none: the process's count of
    // user objects does not grow with the calls.
    ImageList list(16);
    const std::string self = OwnPath();
    AddFileIcon(self, list.get());
    const DWORD before = ::GetGuiResources(::GetCurrentProcess(), GR_USEROBJECTS);
    for (int i = 0; i < 50; ++i) {
        AddFileIcon(self, list.get());
        AddFileIcon("C:\\missing\\file.txt", list.get());
    }
    const DWORD after = ::GetGuiResources(::GetCurrentProcess(), GR_USEROBJECTS);
    if (before == 0 && after == 0) GTEST_SKIP() << "this platform does not count user objects";
    EXPECT_LT(after, before + 10);
}

} // namespace
