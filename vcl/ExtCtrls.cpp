/*
 * Provides a bevelled panel, an icon image and a timer, built on the layer's window controls.
 * Panel and Image fill their background from PaintBackground in WM_ERASEBKGND and draw themselves
 * in WM_PAINT. Every setter that changes the look invalidates the window when one exists, so the
 * next paint shows the change. Image reads the icon's pixel size once in SetIcon and uses it for
 * centring and for AutoSize. Timer owns a hidden message-only window whose WM_TIMER calls back
 * into the timer. Update kills and restarts timer id 1 after each change to Enabled or Interval.
 */
#include "ExtCtrls.h"
#include "base/Handles.h"
#include <algorithm>
#include <windowsx.h>

namespace vcl {

// ---------------------------------------------------------------------------------------
// Panel

Panel::Panel(Component* owner) : WinControl(owner) {}

// WS_EX_CONTROLPARENT lets dialog navigation walk into the panel's children. WS_CLIPCHILDREN keeps
// the panel's painting off them.
void Panel::FillCreateParams(CreateParams& params) {
    params.ClassName = "VclPanel";
    params.OwnClass = true;
    params.Style |= WS_CLIPCHILDREN;
    params.ExStyle |= WS_EX_CONTROLPARENT;
}

void Panel::SetBevelOuter(Bevel bevel) {
    bevel_ = bevel;
    if (hwnd_) ::InvalidateRect(hwnd_, nullptr, TRUE);
}

// The caption is drawn centred over the whole client area, so a text change repaints all of it.
void Panel::TextChanged() {
    if (hwnd_) ::InvalidateRect(hwnd_, nullptr, TRUE);
}

LRESULT Panel::WindowProc(UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_ERASEBKGND:
        // Returning 1 tells Windows the background is done, so default erasing does not paint over
        // it.
        PaintBackground(reinterpret_cast<HDC>(wp));
        return 1;
    case WM_PAINT: {
        const PaintDc paint(hwnd_);
        const HDC dc = paint.get();
        RECT rc;
        ::GetClientRect(hwnd_, &rc);
        // The bevel and the caption share the client rectangle; the caption is centred on a single
        // line.
        if (bevel_ != Bevel::None)
            ::DrawEdge(dc, &rc, bevel_ == Bevel::Raised ? BDR_RAISEDINNER : BDR_SUNKENOUTER,
                       BF_RECT);
        std::string text = Text();
        if (!text.empty()) {
            // Declared after paint, so it is destroyed before the paint ends.
            const SelectedObject font(dc, FontHandle());
            ::SetBkMode(dc, TRANSPARENT);
            ::SetTextColor(dc, ColorToRGB(EffectiveFontColor()));
            ::DrawTextA(dc, text.c_str(), int(text.size()), &rc,
                        DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        }
        return 0;
    }
    case WM_SETTEXT: {
        // Default handling stores the new text first; only then is a repaint queued, so WM_PAINT
        // reads the new caption.
        LRESULT r = WinControl::WindowProc(msg, wp, lp);
        ::InvalidateRect(hwnd_, nullptr, TRUE);
        return r;
    }
    }
    return WinControl::WindowProc(msg, wp, lp);
}

// ---------------------------------------------------------------------------------------
// Image

Image::Image(Component* owner) : MouseControl(owner) {}

Image::~Image() {
    ReleaseIcon();
}

void Image::FillCreateParams(CreateParams& params) {
    params.ClassName = "VclImage";
    params.OwnClass = true;
}

void Image::ReleaseIcon() {
    // Only an owned icon is destroyed; a shared one is just forgotten.
    if (icon_ && owned_) ::DestroyIcon(icon_);
    icon_ = nullptr;
    owned_ = false;
}

void Image::SetIcon(HICON icon, bool owned) {
    // Setting the same icon again skips the release, so an owned icon is not destroyed and then
    // shown.
    if (icon != icon_) ReleaseIcon();
    icon_ = icon;
    owned_ = owned;
    // The size is reset first, so an icon whose info cannot be read keeps 0 and AdjustSize then
    // does nothing.
    iconWidth_ = iconHeight_ = 0;
    if (icon) {
        ICONINFO info{};
        if (::GetIconInfo(icon, &info)) {
            // GetIconInfo hands out copies of the icon's bitmaps, which the caller frees.
            const UniqueGdiObject color(info.hbmColor), mask(info.hbmMask);
            BITMAP bm{};
            HBITMAP probe = info.hbmColor ? info.hbmColor : info.hbmMask;
            if (::GetObjectA(probe, sizeof bm, &bm)) {
                iconWidth_ = bm.bmWidth;
                // A monochrome icon has no colour bitmap; its mask stacks the AND and XOR halves,
                // so a 32x64 mask is a 32x32 icon.
                iconHeight_ = info.hbmColor ? bm.bmHeight : bm.bmHeight / 2;
            }
        }
    }
    AdjustSize();
    if (hwnd_) ::InvalidateRect(hwnd_, nullptr, TRUE);
}

void Image::SetAutoSize(bool on) {
    autoSize_ = on;
    AdjustSize();
}

void Image::SetStretch(bool on) {
    stretch_ = on;
    if (hwnd_) ::InvalidateRect(hwnd_, nullptr, TRUE);
}

void Image::AdjustSize() {
    // Acts only with AutoSize on, an icon set and a known width.
    if (!autoSize_ || !icon_ || iconWidth_ <= 0) return;
    // An icon drawn for this DPI takes its design size back (48 pixels at 144 DPI: 32).
    auto design = [](int pixels) {
        // If scaling back gives fewer pixels than the icon has, one design unit is added so the
        // control does not cut the icon off.
        int d = ScaleFromDpi(pixels);
        return ScaleToDpi(d) < pixels ? d + 1 : d;
    };
    SetBounds(left_, top_, design(iconWidth_), design(iconHeight_));
}

LRESULT Image::WindowProc(UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_ERASEBKGND:
        PaintBackground(reinterpret_cast<HDC>(wp));
        return 1;
    case WM_PAINT: {
        const PaintDc paint(hwnd_);
        const HDC dc = paint.get();
        if (icon_) {
            // At its own size, centred: an icon scaled to another DPI would blur.
            RECT rc;
            ::GetClientRect(hwnd_, &rc);
            // Unstretched, the icon keeps its own size and is centred. A 32-pixel icon in a
            // 50-pixel client starts at (50-32)/2 = 9. In a client smaller than the icon, x and y
            // clamp at 0, so the top-left part stays in view.
            int w = stretch_ ? int(rc.right) : iconWidth_, h = stretch_ ? int(rc.bottom) : iconHeight_;
            int x = stretch_ ? 0 : std::max(0, int(rc.right - w) / 2);
            int y = stretch_ ? 0 : std::max(0, int(rc.bottom - h) / 2);
            ::DrawIconEx(dc, x, y, icon_, w, h, 0, nullptr, DI_NORMAL);
        }
        return 0;
    }
    }
    return MouseControl::WindowProc(msg, wp, lp);
}

// ---------------------------------------------------------------------------------------
// Timer

// A message-only window that takes the timer's ticks through the layer's window procedure.
class Timer::Window : public WinControl {
public:
    // Has no owner and starts hidden; visible_ false keeps it from ever being shown.
    explicit Window(Timer& timer) : WinControl(nullptr), timer_(timer) { visible_ = false; }
    void Make() { CreateHandle(); }

protected:
    void FillCreateParams(CreateParams& params) override {
        params.ClassName = "VclTimerWindow";
        params.OwnClass = true;
        params.Style = 0;
        // A parent of HWND_MESSAGE makes a message-only window: it receives WM_TIMER but is never
        // displayed.
        params.ParentWindow = HWND_MESSAGE;
    }
    void HandleCreated() override {}
    LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp) override {
        if (msg == WM_TIMER) {
            timer_.Fire();
            return 0;
        }
        return WinControl::WindowProc(msg, wp, lp);
    }

private:
    Timer& timer_;
};

// The window is made before Update because SetTimer needs its handle. The timer runs at once,
// since enabled_ starts true with 1000 ms.
Timer::Timer(Component* owner) : Component(owner), window_(std::make_unique<Window>(*this)) {
    window_->Make();
    Update();
}

Timer::~Timer() {
    // Id 1 is the only timer this window sets.
    if (window_->Handle()) ::KillTimer(window_->Handle(), 1);
}

void Timer::SetEnabled(bool enabled) {
    enabled_ = enabled;
    Update();
}

void Timer::SetInterval(UINT ms) {
    interval_ = ms;
    Update();
}

void Timer::Update() {
    HWND h = window_->Handle();
    ::KillTimer(h, 1);
    if (enabled_ && interval_ > 0) ::SetTimer(h, 1, interval_, nullptr);
}

void Timer::Fire() {
    // A tick already queued before the timer was disabled is ignored here.
    if (enabled_ && OnTimer) OnTimer(this);
}

} // namespace vcl
