/*
 * Decodes PNG data through WIC into the object's straight BGRA buffer, and draws it through a
 * premultiplied DIB section that is cached in premultiplied_. LoadFromMemory does its work in
 * locals and assigns the members only after every step has passed, so any exception leaves the
 * picture as it was. Assignment, a new load and the writable Scanline all drop the cached bitmap,
 * so the next Draw rebuilds it from the current pixels.
 */
#include "PngObject.h"
#include <wincodec.h>

namespace {

[[noreturn]] void RaiseNotPng(HRESULT hr) {
    char code[16];
    // Formats the HRESULT as eight hex digits for the message.
    wsprintfA(code, "%08lX", static_cast<unsigned long>(hr));
    throw EPngError(std::string("The data is not a valid PNG image (error 0x") + code + ")");
}

void Check(HRESULT hr) {
    if (FAILED(hr)) RaiseNotPng(hr);
}

bool IsIndexedFormat(const WICPixelFormatGUID& format) {
    return IsEqualGUID(format, GUID_WICPixelFormat1bppIndexed) ||
           IsEqualGUID(format, GUID_WICPixelFormat2bppIndexed) ||
           IsEqualGUID(format, GUID_WICPixelFormat4bppIndexed) ||
           IsEqualGUID(format, GUID_WICPixelFormat8bppIndexed);
}

} // namespace

// premultiplied_ is left empty here, so the copy builds its own drawing bitmap on its first Draw.
TPNGObject::TPNGObject(const TPNGObject& other)
    : width_(other.width_), height_(other.height_), palette_(other.palette_),
      pixels_(other.pixels_) {}

TPNGObject& TPNGObject::operator=(const TPNGObject& other) {
    if (this != &other) {
        width_ = other.width_;
        height_ = other.height_;
        palette_ = other.palette_;
        pixels_ = other.pixels_;
        // Reset so the next Draw rebuilds the drawing copy from the new pixels.
        premultiplied_.reset();
    }
    return *this;
}

void TPNGObject::LoadFromResourceName(HINSTANCE instance, const std::string& name) {
    HRSRC info = ::FindResourceA(instance, name.c_str(), MAKEINTRESOURCEA(10) /* RT_RCDATA */);
    // If finding, loading or locking the resource fails, data stays null and the name is reported.
    HGLOBAL loaded = info ? ::LoadResource(instance, info) : nullptr;
    const void* data = loaded ? ::LockResource(loaded) : nullptr;
    if (!data) throw EPngError("The PNG image resource \"" + name + "\" was not found");
    LoadFromMemory(data, ::SizeofResource(instance, info));
}

void TPNGObject::LoadFromMemory(const void* data, size_t size) {
    // Sizes beyond the DWORD range are refused because the stream takes its length as a DWORD.
    if (size > 0xFFFFFFFFu) RaiseNotPng(E_INVALIDARG);
    // The codec needs COM; the program may have started it already, in any model.
    ComInit com;
    ComPtr<IWICImagingFactory> factory;
    Check(::CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                             IID_IWICImagingFactory, factory.PutVoid()));
    ComPtr<IWICStream> stream;
    Check(factory->CreateStream(stream.Put()));
    Check(stream->InitializeFromMemory(static_cast<BYTE*>(const_cast<void*>(data)),
                                       static_cast<DWORD>(size)));
    ComPtr<IWICBitmapDecoder> decoder;
    Check(factory->CreateDecoderFromStream(stream.Get(), nullptr, WICDecodeMetadataCacheOnDemand,
                                           decoder.Put()));
    // WIC reads BMP, GIF, JPEG... as well; only PNG is a valid picture here.
    GUID container{};
    Check(decoder->GetContainerFormat(&container));
    if (!IsEqualGUID(container, GUID_ContainerFormatPng))
        RaiseNotPng(WINCODEC_ERR_UNKNOWNIMAGEFORMAT);
    ComPtr<IWICBitmapFrameDecode> frame;
    Check(decoder->GetFrame(0, frame.Put()));
    WICPixelFormatGUID source{};
    Check(frame->GetPixelFormat(&source));
    UINT width = 0, height = 0;
    Check(frame->GetSize(&width, &height));
    // The size is checked before anything is allocated, so the buffer is at most 1024 × 1024 × 4
    // bytes, which is 4 MiB.
    if (width > MaxSide || height > MaxSide) {
        throw EPngError("The PNG image is larger than " + std::to_string(MaxSide) + " by " +
                        std::to_string(MaxSide) + " pixels");
    }
    ComPtr<IWICFormatConverter> converter;
    Check(factory->CreateFormatConverter(converter.Put()));
    // Every source format, including palette and grey formats, is converted to 32-bit BGRA with
    // straight alpha, without dithering.
    Check(converter->Initialize(frame.Get(), GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone,
                                nullptr, 0.0, WICBitmapPaletteTypeCustom));
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
    // A zero width or height gives an empty buffer, and the copy is skipped. The stride is width ×
    // 4 bytes.
    if (!pixels.empty()) {
        Check(converter->CopyPixels(nullptr, width * 4, static_cast<UINT>(pixels.size()),
                                    pixels.data()));
    }
    width_ = static_cast<int>(width);
    height_ = static_cast<int>(height);
    // The palette flag comes from the source format, read before conversion, because the converted
    // pixels no longer show it.
    palette_ = IsIndexedFormat(source);
    pixels_ = std::move(pixels);
    premultiplied_.reset();
}

uint8_t* TPNGObject::Scanline(int row) {
    // The caller may write through the pointer, so the cached drawing copy is dropped at once.
    premultiplied_.reset();
    return &pixels_[Offset(0, row)];
}

uint32_t TPNGObject::Pixel(int x, int y) const {
    const uint8_t* p = &pixels_[Offset(x, y)];
    // Example: bytes B 0x10, G 0x20, R 0x30, A 0x80 pack to 0x80302010.
    return (uint32_t(p[3]) << 24) | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
}

void TPNGObject::MakeDrawingCopy() const {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width_;
    info.bmiHeader.biHeight = -height_; // top row first, as the pixels are kept
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    UniqueGdiObject bitmap(::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!bitmap || !bits) RaiseLastOSError();
    // AlphaBlend wants every colour already multiplied by its alpha.
    auto* out = static_cast<uint8_t*>(bits);
    // Each colour is multiplied by alpha / 255, rounded to nearest. Example: colour 200 with alpha
    // 128 gives (25600 + 127) / 255 = 100.
    for (size_t i = 0; i < pixels_.size(); i += 4) {
        const unsigned a = pixels_[i + 3];
        for (size_t c = 0; c < 3; ++c)
            out[i + c] = static_cast<uint8_t>((pixels_[i + c] * a + 127) / 255);
        out[i + 3] = static_cast<uint8_t>(a);
    }
    ::GdiFlush();
    // The bitmap is stored only after it is complete. If CreateDIBSection fails, the error is
    // raised and the old state stays.
    premultiplied_ = std::move(bitmap);
}

void TPNGObject::Draw(HDC dc, int x, int y) const {
    if (Empty()) return;
    if (!premultiplied_) MakeDrawingCopy();
    UniqueMemoryDc memory(::CreateCompatibleDC(dc));
    if (!memory) RaiseLastOSError();
    const SelectedObject selected(memory.get(), premultiplied_.get());
    // A constant alpha of 255 combined with AC_SRC_ALPHA means only the per-pixel alpha decides
    // the blend.
    BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    ::AlphaBlend(dc, x, y, width_, height_, memory.get(), 0, 0, width_, height_, blend);
}
