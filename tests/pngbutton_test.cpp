// PNG pictures from the program's resources: decoding through the platform's codec with the
// alpha values exact, the palette flag, refusals of bad data, and drawing with alpha.
#include "TestSupport.h"
#include "base/Handles.h"
#include "gui/PngObject.h"
#include <gtest/gtest.h>
#include <windows.h>
#include <vector>

namespace {

// Handle of the running executable, whose resources hold every picture these tests load by name.
HINSTANCE Self() {
    return ::GetModuleHandleA(nullptr);
}

// Nothing here catches, so a refused resource leaves this function as the exception from
// LoadFromResourceName.
TPNGObject Load(const char* name) {
    TPNGObject png;
    png.LoadFromResourceName(Self(), name);
    return png;
}

// A 32-bit memory canvas filled with one colour, for checking what a draw leaves.
class Canvas {
public:
    // The negative height makes a top-down DIB, so row 0 is the top line and At can index bits_ as
    // y * width_ + x. The bitmap is selected into the memory DC, and the previous object is kept
    // in old_ for the destructor.
    Canvas(int width, int height, COLORREF fill) : width_(width) {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(info.bmiHeader);
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = -height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        bitmap_.reset(::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits_, nullptr, 0));
        dc_.reset(::CreateCompatibleDC(nullptr));
        old_ = ::SelectObject(dc_.get(), bitmap_.get());
        // The brush is wrapped so it is released once FillRect has used it.
        UniqueGdiObject brush(::CreateSolidBrush(fill));
        RECT r{0, 0, width, height};
        ::FillRect(dc_.get(), &r, static_cast<HBRUSH>(brush.get()));
    }
    // The original object goes back first, so the DIB is no longer selected when the members go.
    // dc_ is declared after bitmap_, so the DC is destroyed before the bitmap.
    ~Canvas() { ::SelectObject(dc_.get(), old_); }
    HDC dc() const { return dc_.get(); }
    // 0x00RRGGBB
    uint32_t At(int x, int y) const {
        ::GdiFlush();
        // GdiFlush makes pending GDI drawing reach the memory before it is read. There is no
        // bounds check, so x and y must lie inside the canvas.
        return static_cast<const uint32_t*>(bits_)[y * width_ + x] & 0xFFFFFF;
    }

private:
    int width_;
    // Pixel memory of bitmap_, valid only while bitmap_ lives.
    void* bits_ = nullptr;
    UniqueGdiObject bitmap_;
    UniqueMemoryDc dc_;
    HGDIOBJ old_ = nullptr;
};

// For the 0x00RRGGBB values from Canvas::At, a shift of 0 gives blue, 8 green and 16 red.
uint8_t Channel(uint32_t rgb, int shift) {
    return static_cast<uint8_t>((rgb >> shift) & 0xFF);
}

// The alpha sits in the top byte. Along row 5 it rises by 32 per column: x = 0 gives 31, x = 7
// gives 7 * 32 + 31 = 255, and min keeps it from passing 255.
TEST(PngObject, DecodesStraightAlphaExactly) {
    const TPNGObject png = Load("AlphaPng");
    ASSERT_EQ(png.Width(), 8);
    ASSERT_EQ(png.Height(), 6);
    EXPECT_FALSE(png.IsPalette());
    for (int x = 0; x < 8; ++x) {
        // Straight, not premultiplied: the colour stays white however transparent.
        EXPECT_EQ(png.Pixel(x, 5), (uint32_t(std::min(255, x * 32 + 31)) << 24) | 0xFFFFFF) << x;
    }
}

// Every pixel has an alpha byte of FF, which is full opacity for a picture with no alpha channel.
TEST(PngObject, OpaqueRgbGetsFullAlpha) {
    const TPNGObject png = Load("OpaquePng");
    EXPECT_FALSE(png.IsPalette());
    for (int y = 0; y < png.Height(); ++y)
        for (int x = 0; x < png.Width(); ++x)
            ASSERT_EQ(png.Pixel(x, y), 0xFFC08040u);
}

// The picture's (0, 0) is fully transparent and (2, 3) is half transparent at 0x80, so palette
// transparency is carried into the alpha byte.
TEST(PngObject, PaletteImageKeepsItsTransparencyAndIsMarked) {
    const TPNGObject png = Load("PalettePng");
    EXPECT_TRUE(png.IsPalette());
    EXPECT_EQ(png.Alpha(0, 0), 0);
    EXPECT_EQ(png.Pixel(2, 3), 0x80FF0000u);
    EXPECT_EQ(png.Pixel(7, 5), 0xFF0000FFu);
}

// Each bad resource is loaded over a good picture, and the width and a pixel of AlphaPng must
// survive the throw. A zero-length buffer must also throw and leave a fresh object empty.
TEST(PngObject, BadDataIsRefusedAndLeavesThePictureAsItWas) {
    for (const char* name : {"NoSuchPicture", "NotPng", "TruncatedPng", "HugePng", "BmpPicture"}) {
        SCOPED_TRACE(name);
        TPNGObject png = Load("AlphaPng");
        EXPECT_THROW(png.LoadFromResourceName(Self(), name), EPngError);
        EXPECT_EQ(png.Width(), 8);
        EXPECT_EQ(png.Pixel(7, 0), 0xFFFFFFFFu);
    }
    TPNGObject empty;
    EXPECT_THROW(empty.LoadFromMemory("", 0), EPngError);
    EXPECT_TRUE(empty.Empty());
}

// All fourteen tool bar pictures must load at 32 by 32.
TEST(PngObject, TheToolBarImagesAreAllThere) {
    for (const char* name : {"RefreshIcoXL", "AddIcoXL", "EditIcoXL", "DeleteIcoXL", "SaveIcoXL",
                             "UndoIcoXL", "ConfigIcoXL", "HomeIcoXL", "DonateIcoXL", "AboutIcoXL",
                             "HelpIcoXL", "QuitIcoXL", "ActivateIcoXL", "DeactivateIcoXL"}) {
        SCOPED_TRACE(name);
        const TPNGObject png = Load(name);
        EXPECT_EQ(png.Width(), 32);
        EXPECT_EQ(png.Height(), 32);
        // Truecolour with alpha, so that their disabled look is faded.
        EXPECT_FALSE(png.IsPalette());
        EXPECT_EQ(png.Alpha(0, 0), 0) << "the corners are transparent";
    }
}

// The canvas starts black. AlphaPng is drawn with its top left at (2, 1), so canvas (1, 1) and (2,
// 0) lie outside it.
TEST(PngObject, DrawsWithItsAlpha) {
    Canvas canvas(20, 10, RGB(0, 0, 0));
    const TPNGObject png = Load("AlphaPng");
    png.Draw(canvas.dc(), 2, 1);
    EXPECT_EQ(canvas.At(1, 1), 0u) << "nothing left of the picture";
    EXPECT_EQ(canvas.At(2, 0), 0u) << "nothing above it";
    for (int x = 0; x < 8; ++x) {
        // White over black with alpha a gives a grey of a.
        const int alpha = std::min(255, x * 32 + 31);
        // Canvas row 3 is picture row 2. For x = 3 the alpha is 127, so the grey is 127, with one
        // step of tolerance for rounding.
        EXPECT_NEAR(Channel(canvas.At(2 + x, 3), 8), alpha, 1) << x;
    }
    const TPNGObject palette = Load("PalettePng");
    // Drawn at (10, 0), canvas (12, 0) is picture (2, 0), and canvas (17, 5) is picture (7, 5),
    // the opaque pixel with blue in its low byte.
    palette.Draw(canvas.dc(), 10, 0);
    EXPECT_EQ(canvas.At(10, 0), 0u) << "transparent palette entry";
    EXPECT_NEAR(Channel(canvas.At(12, 0), 16), 128, 1) << "half transparent red";
    EXPECT_EQ(canvas.At(17, 5), 0x0000FFu);
}

} // namespace
