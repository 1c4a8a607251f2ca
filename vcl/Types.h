#pragma once
// Small types the whole window layer shares: colours, modal results, events, GDI owners.
#include "base/Exceptions.h"
#include "base/MessageObject.h"
#include <windows.h>
#include <cstdint>
#include <functional>

namespace vcl {

// The layer's root object is the run-time library's message object, so anything that binds to
// a TMessageObject (a language client, a listener) binds to every component.
using Object = ::TMessageObject;
using Message = ::TMessage;

// Colours as the VCL writes them: a plain 0x00BBGGRR value, or a system colour index with the
// high bit set (clBtnFace), or clDefault (take the parent's or the control's standard colour).
using Color = int32_t;
constexpr Color clDefault = 0x20000000;
constexpr Color clNone = 0x1FFFFFFF;
constexpr Color SysColor(int index) {
    return static_cast<Color>(0x80000000u | unsigned(index));
}
constexpr Color clBtnFace = SysColor(COLOR_BTNFACE);
constexpr Color clBtnText = SysColor(COLOR_BTNTEXT);
constexpr Color clWindow = SysColor(COLOR_WINDOW);
constexpr Color clWindowText = SysColor(COLOR_WINDOWTEXT);
constexpr Color clHighlight = SysColor(COLOR_HIGHLIGHT);
constexpr Color clGrayText = SysColor(COLOR_GRAYTEXT);
COLORREF ColorToRGB(Color color);

// Modal results (the values of the standard dialogs).
using ModalResult = int;
constexpr ModalResult mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5,
                      mrYes = 6, mrNo = 7, mrAll = 8, mrNoToAll = 9, mrYesToAll = 10;

// Events carry the object that raised them, so one handler can serve several controls.
using NotifyEvent = std::function<void(Object* sender)>;

// A call the object's state does not allow (a click on a disabled control, a missing window).
class EInvalidOperation : public Exception {
public:
    using Exception::Exception;
};

// Raises EOSError for the last error when a window could not be made (no display, for one).
[[noreturn]] void RaiseWindowError(const char* what);

// Owner of one GDI object (brush, font, bitmap).
class GdiObject {
public:
    GdiObject() = default;
    explicit GdiObject(HGDIOBJ h) : h_(h) {}
    GdiObject(const GdiObject&) = delete;
    GdiObject& operator=(const GdiObject&) = delete;
    GdiObject(GdiObject&& o) noexcept : h_(o.h_) { o.h_ = nullptr; }
    GdiObject& operator=(GdiObject&& o) noexcept {
        if (this != &o) {
            reset(o.h_);
            o.h_ = nullptr;
        }
        return *this;
    }
    ~GdiObject() { reset(); }
    void reset(HGDIOBJ h = nullptr) {
        if (h_) ::DeleteObject(h_);
        h_ = h;
    }
    HGDIOBJ get() const { return h_; }
    explicit operator bool() const { return h_ != nullptr; }

private:
    HGDIOBJ h_ = nullptr;
};

// A solid brush kept for one colour and remade only when the colour changes.
class ColorBrush {
public:
    HBRUSH Get(Color color);

private:
    GdiObject brush_;
    COLORREF rgb_ = CLR_INVALID;
};

} // namespace vcl
