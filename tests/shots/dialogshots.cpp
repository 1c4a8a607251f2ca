// Saves pictures of the program's dialogs as PNG files, for a person to look at:
//   dialogshots.exe <folder>
// Each dialog is shown for real; when its modal loop has started it is painted, copied from
// the screen and closed. scripts/screenshots.sh runs it.
#include "base/Handles.h"
#include "gui/vcl/Vcl.h"
#include "system/Form_Warning.h"
#include "system/LangMessage.h"
#include "system/qvo_system.h"
#include <wincodec.h>
#include <cstdio>
#include <string>

namespace {

class ScreenDC {
public:
    ScreenDC() : dc_(::GetDC(nullptr)) {}
    ~ScreenDC() {
        if (dc_) ::ReleaseDC(nullptr, dc_);
    }
    ScreenDC(const ScreenDC&) = delete;
    ScreenDC& operator=(const ScreenDC&) = delete;
    HDC get() const { return dc_; }

private:
    HDC dc_;
};

class MemoryDC {
public:
    explicit MemoryDC(HDC like) : dc_(::CreateCompatibleDC(like)) {}
    ~MemoryDC() {
        if (dc_) ::DeleteDC(dc_);
    }
    MemoryDC(const MemoryDC&) = delete;
    MemoryDC& operator=(const MemoryDC&) = delete;
    HDC get() const { return dc_; }

private:
    HDC dc_;
};

void Check(HRESULT hr, const char* what) {
    if (FAILED(hr)) throw Exception(std::string("PNG: ") + what + " failed");
}

// Writes the bitmap as a PNG file through the platform's own encoder.
void SavePng(HBITMAP bitmap, const std::string& path) {
    ComPtr<IWICImagingFactory> factory;
    Check(::CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                             IID_IWICImagingFactory, factory.PutVoid()),
          "WIC");
    ComPtr<IWICBitmap> source;
    Check(factory->CreateBitmapFromHBITMAP(bitmap, nullptr, WICBitmapIgnoreAlpha, source.Put()),
          "CreateBitmapFromHBITMAP");
    UINT width = 0, height = 0;
    Check(source->GetSize(&width, &height), "GetSize");
    ComPtr<IWICStream> stream;
    Check(factory->CreateStream(stream.Put()), "CreateStream");
    std::wstring wide(path.begin(), path.end());
    Check(stream->InitializeFromFilename(wide.c_str(), GENERIC_WRITE), "creating the file");
    ComPtr<IWICBitmapEncoder> encoder;
    Check(factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, encoder.Put()), "encoder");
    Check(encoder->Initialize(stream.Get(), WICBitmapEncoderNoCache), "encoder init");
    ComPtr<IWICBitmapFrameEncode> frame;
    Check(encoder->CreateNewFrame(frame.Put(), nullptr), "frame");
    Check(frame->Initialize(nullptr), "frame init");
    Check(frame->SetSize(width, height), "frame size");
    WICPixelFormatGUID format = GUID_WICPixelFormat24bppBGR;
    Check(frame->SetPixelFormat(&format), "pixel format");
    Check(frame->WriteSource(source.Get(), nullptr), "write");
    Check(frame->Commit(), "frame commit");
    Check(encoder->Commit(), "encoder commit");
}

// Paints the form and copies it, frame included, from the screen.
void Capture(vcl::Form& form, const std::string& path) {
    ::RedrawWindow(form.Handle(), nullptr, nullptr,
                   RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
    vcl::App().ProcessMessages();
    RECT r;
    ::GetWindowRect(form.Handle(), &r);
    const int width = r.right - r.left, height = r.bottom - r.top;
    ScreenDC screen;
    MemoryDC memory(screen.get());
    vcl::GdiObject bitmap(::CreateCompatibleBitmap(screen.get(), width, height));
    HGDIOBJ old = ::SelectObject(memory.get(), bitmap.get());
    ::BitBlt(memory.get(), 0, 0, width, height, screen.get(), r.left, r.top, SRCCOPY);
    ::SelectObject(memory.get(), old);
    SavePng(static_cast<HBITMAP>(bitmap.get()), path);
    std::printf("%s\n", path.c_str());
}

} // namespace

int main(int argc, char** argv) {
    std::string folder = argc > 1 ? argv[1] : ".";
    if (!folder.empty() && folder.back() != '\\' && folder.back() != '/') folder += '\\';
    try {
        ComInit com;
        vcl::App().Initialize();
        vcl::App().SetTitle("Kavrel");
        CreateQvoSystem();
        QvoSystem().Settings().Warnings = -1;

        std::string file;
        vcl::App().SetModalHook([&](vcl::Form& form) {
            Capture(form, folder + file);
            form.SetModalResult(vcl::mrCancel);
        });
        file = "warning.png";
        ShowWarningDialog(wkDisablingSysItem);
        file = "warning-close.png";
        ShowWarningDialog(wkCloseInactive);
        file = "message-yesno.png";
        ShowLangMessage("You have modified the startup items. Do you want to save before close?",
                        mtConfirmation, mbYesNo, mbNo);
        file = "message-all.png";
        ShowLangMessage("Every button of the standard dialog, for a look at the row", mtError,
                        0x7FF, mbOK, 0, "Kavrel");
        vcl::App().SetModalHook(nullptr);
        DestroyQvoSystem();
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "dialogshots: %s\n", e.what());
        return 1;
    }
}
