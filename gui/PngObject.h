#pragma once
// A PNG picture decoded by the platform's own codec (WIC) into straight, not premultiplied,
// 32-bit BGRA rows, top row first, so that the alpha values read back exactly as the file holds
// them. It remembers whether the file was a palette PNG, and draws itself with its alpha
// through AlphaBlend from a premultiplied copy made on the first draw.
#include "base/Exceptions.h"
#include "base/Handles.h"
#include <windows.h>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A PNG that could not be loaded: no such resource, or data that is not a valid PNG.
class EPngError : public Exception {
public:
    using Exception::Exception;
};

class TPNGObject {
public:
    // The largest width or height accepted. A PNG header can claim any size in a few bytes;
    // the tool bar's pictures are far smaller.
    static constexpr int MaxSide = 1024;

    TPNGObject() = default;
    // Copies the pixels and the palette flag; the drawing copy is made again when needed.
    TPNGObject(const TPNGObject& other);
    TPNGObject& operator=(const TPNGObject& other);

    // Replaces the picture by the RCDATA resource of that name in that module. Raises
    // EPngError (the picture unchanged) when the resource is missing or not a valid PNG.
    void LoadFromResourceName(HINSTANCE instance, const std::string& name);
    // Replaces the picture by PNG data. Raises EPngError (the picture unchanged) when the data
    // is not a valid PNG.
    void LoadFromMemory(const void* data, size_t size);

    int Width() const noexcept { return width_; }
    int Height() const noexcept { return height_; }
    bool Empty() const noexcept { return width_ == 0 || height_ == 0; }
    // Whether the file was a palette PNG (colour type 3).
    bool IsPalette() const noexcept { return palette_; }

    // One row of Width() pixels, 4 bytes each: blue, green, red, alpha (straight).
    const uint8_t* Scanline(int row) const { return &pixels_[Offset(0, row)]; }
    // Writable row; the drawing copy is made again on the next draw.
    uint8_t* Scanline(int row);
    uint8_t Alpha(int x, int y) const { return pixels_[Offset(x, y) + 3]; }
    // The pixel as 0xAARRGGBB.
    uint32_t Pixel(int x, int y) const;

    // Draws the picture with its alpha, its top-left corner at (x, y).
    void Draw(HDC dc, int x, int y) const;

private:
    size_t Offset(int x, int y) const {
        return (static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x)) * 4;
    }
    void MakeDrawingCopy() const;

    int width_ = 0;
    int height_ = 0;
    bool palette_ = false;
    std::vector<uint8_t> pixels_;
    // Premultiplied copy for AlphaBlend, made on the first draw after a change.
    mutable UniqueGdiObject premultiplied_;
};
