/*
 * Copies screen pixels into a top-down 32-bit DIB section with BitBlt, makes every pixel opaque,
 * then encodes them as one PNG frame through WIC into a file stream. ComPtr releases each COM
 * interface when its scope ends, and Uninit balances a successful CoInitializeEx. A GDI failure
 * raises the last OS error. A failed HRESULT raises EOSError with a label naming the step. WIC is
 * driven in its required order: stream, encoder, frame, pixels, then the frame commit and the
 * encoder commit.
 */
#include "Screenshot.h"
#include "Types.h"
#include "base/Handles.h"
#include <wincodec.h>
#include <vector>

namespace vcl {

namespace {
// Holds one interface pointer and releases it on destruction; operator& hands the raw slot to the
// creating call so that call can fill it.
template <class T> struct ComPtr {
    T* p = nullptr;
    ~ComPtr() {
        if (p) p->Release();
    }
    T** operator&() { return &p; }
    T* operator->() const { return p; }
};

void Check(HRESULT hr, const char* what) {
    if (FAILED(hr))
        throw EOSError(static_cast<unsigned long>(hr), std::string("Screenshot: ") + what);
}

std::wstring Wide(const std::string& s) {
    // With a length of -1 the first call returns the count including the terminator; "abc" gives
    // 4, and the resize later trims the string to 3 characters. If that call fails, n is 0 and the
    // one-character buffer is trimmed to empty.
    int n = ::MultiByteToWideChar(CP_ACP, 0, s.c_str(), -1, nullptr, 0);
    std::wstring w(size_t(n > 0 ? n : 1), L'\0');
    ::MultiByteToWideChar(CP_ACP, 0, s.c_str(), -1, w.data(), n);
    w.resize(w.size() - 1);
    return w;
}
} // namespace

void SaveScreenshotPng(const std::string& path, HWND window) {
    // Without a window the rectangle is the primary screen. With a window it is the window's
    // screen rectangle, so anything above the window is captured too.
    RECT rc{0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)};
    if (window) ::GetWindowRect(window, &rc);
    int w = rc.right - rc.left, h = rc.bottom - rc.top;
    if (w <= 0 || h <= 0) throw EInvalidOperation("Screenshot: nothing to take");

    const WindowDc screen(nullptr);
    const UniqueMemoryDc mem(::CreateCompatibleDC(screen.get()));
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = w;
    // A negative height puts row 0 at the top, the row order WritePixels expects.
    bi.bmiHeader.biHeight = -h; // top-down
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    const UniqueGdiObject dib(
        ::CreateDIBSection(screen.get(), &bi, DIB_RGB_COLORS, &bits, nullptr, 0));
    BOOL copied = FALSE;
    // If either the memory DC or the DIB could not be made, copied stays FALSE and the last OS
    // error is raised.
    if (mem && dib) {
        const SelectedObject selected(mem.get(), dib.get());
        copied = ::BitBlt(mem.get(), 0, 0, w, h, screen.get(), rc.left, rc.top, SRCCOPY);
        ::GdiFlush();
    }
    if (!copied) RaiseLastOSError();
    // The screen has no alpha: make every pixel opaque.
    auto* px = static_cast<BYTE*>(bits);
    // Sets the fourth byte of each BGRA pixel; an 800 x 600 capture sets bytes 3, 7, ... up to
    // 1,919,999.
    for (size_t i = 0; i < size_t(w) * size_t(h); ++i)
        px[i * 4 + 3] = 0xFF;

    // If COM was already set up in another mode on this thread, init fails and Uninit stays off,
    // so only a successful initialisation is undone.
    HRESULT init = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    struct Uninit {
        bool on;
        ~Uninit() {
            if (on) ::CoUninitialize();
        }
    } uninit{SUCCEEDED(init)};
    ComPtr<IWICImagingFactory> factory;
    Check(::CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                             IID_IWICImagingFactory, reinterpret_cast<void**>(&factory)),
          "WIC");
    ComPtr<IWICStream> stream;
    Check(factory->CreateStream(&stream), "stream");
    // The path is converted with the ANSI code page, and a failure names the path itself.
    Check(stream->InitializeFromFilename(Wide(path).c_str(), GENERIC_WRITE), path.c_str());
    ComPtr<IWICBitmapEncoder> encoder;
    Check(factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, &encoder), "PNG encoder");
    Check(encoder->Initialize(stream.p, WICBitmapEncoderNoCache), "PNG encoder");
    ComPtr<IWICBitmapFrameEncode> frame;
    Check(encoder->CreateNewFrame(&frame, nullptr), "frame");
    Check(frame->Initialize(nullptr), "frame");
    Check(frame->SetSize(UINT(w), UINT(h)), "frame size");
    WICPixelFormatGUID format = GUID_WICPixelFormat32bppBGRA;
    Check(frame->SetPixelFormat(&format), "pixel format");
    // Stride is w * 4 and the buffer is w * h * 4; for 800 x 600 that is 3200 and 1,920,000 bytes.
    Check(frame->WritePixels(UINT(h), UINT(w) * 4, UINT(w) * UINT(h) * 4, px), "pixels");
    Check(frame->Commit(), "frame");
    // The frame must be committed before the encoder, which then finishes the file.
    Check(encoder->Commit(), "file");
}

} // namespace vcl
