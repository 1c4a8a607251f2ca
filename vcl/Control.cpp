/*
 * Implements the control layer: conversion between 96-DPI design pixels and screen pixels, the
 * parent and child tree of Control and WinControl, and the Win32 windows behind WinControls. A
 * WinControl keeps its bounds, text, visibility and enabled state in fields and passes them on to
 * its window only while hwnd_ is set. CreateHandle builds the window from FillCreateParams and
 * then the windows of placed children; DestroyHandle takes them down children first. Each window
 * made here carries a property pointing at its control, which lets StdWndProc find the object,
 * hand WM_COMMAND, WM_NOTIFY and WM_CTLCOLOR* back to the child that sent them, and otherwise call
 * the virtual WindowProc. Unset colours and fonts fall back along the parent chain, and
 * MouseControl adds hover tracking and a click on button up.
 */
#include "Control.h"
#include "base/Handles.h"
#include "Forms.h"
#include "Menus.h"
#include <windowsx.h>
#include <commctrl.h>
#include <uxtheme.h>
#include <algorithm>
#include <set>

namespace vcl {

namespace {
// The window property that holds each window's WinControl pointer; FromHandle reads it, and
// DestroyHandle removes it before the window goes.
const char PropName[] = "VclControl";
// The next id for a WinControl, shared by every control in the process and wrapped back to 1000
// past 0x7FFF by the constructor.
int nextControlId = 1000;

// Null when the control is unplaced or its parent has no window yet; CreateHandle and SendCommand
// use it as the parent window.
HWND ParentWindowOf(const Control* c) {
    return c->Parent() ? c->Parent()->Handle() : nullptr;
}
} // namespace

// ---------------------------------------------------------------------------------------
// DPI

int ScreenDpi() {
    // Read once on first use and kept for the life of the process; a failed screen DC or a
    // non-positive answer gives 96.
    static const int dpi = [] {
        const WindowDc screen(nullptr);
        const int d = screen ? ::GetDeviceCaps(screen.get(), LOGPIXELSY) : 96;
        return d > 0 ? d : 96;
    }();
    return dpi;
}

int ScaleToDpi(int designPixels) {
    const int dpi = ScreenDpi();
    // MulDiv rounds to nearest: at 144 DPI, 75 design pixels give 112.5, which becomes 113.
    return dpi == 96 ? designPixels : ::MulDiv(designPixels, dpi, 96);
}

int ScaleFromDpi(int screenPixels) {
    const int dpi = ScreenDpi();
    // The reverse trip: at 144 DPI, 113 screen pixels give 75.33, which becomes 75, the design
    // value again.
    return dpi == 96 ? screenPixels : ::MulDiv(screenPixels, 96, dpi);
}

int DesignExtent(int screenPixels) {
    const int dpi = ScreenDpi();
    // Zero and negative extents pass through unchanged. At 144 DPI a measured 100 gives ceil(101 *
    // 96 / 144) = 68, and 68 design pixels scale back to 102 screen pixels.
    if (dpi == 96 || screenPixels <= 0) return screenPixels;
    // Scaled edges may round inward by a pixel together: one pixel more covers every place.
    return ((screenPixels + 1) * 96 + dpi - 1) / dpi;
}

// Edges scale one by one, so the width is the difference of scaled edges: at 144 DPI, left 1 and
// width 1 give edges 2 and 3, a width of 1.
RECT ScaleRect(int left, int top, int width, int height) {
    return RECT{ScaleToDpi(left), ScaleToDpi(top), ScaleToDpi(left + width),
                ScaleToDpi(top + height)};
}

// ---------------------------------------------------------------------------------------
// Control

Control::Control(Component* owner) : Component(owner) {}

// Leaving the parent's list keeps the parent from holding a pointer to a freed control.
Control::~Control() {
    if (parent_) parent_->RemoveControl(this);
}

// The same parent returns at once, so the control never goes into controls_ twice. The old
// parent's RemoveControl destroys a WinControl's window, and the new parent's InsertControl makes
// one if that parent has a window.
void Control::SetParent(WinControl* parent) {
    if (parent == parent_) return;
    if (parent_) parent_->RemoveControl(this);
    parent_ = parent;
    if (parent_) parent_->InsertControl(this);
}

// The walk starts at this control, so a form answers itself.
Form* Control::ParentForm() const {
    const Control* c = this;
    while (c) {
        if (auto* f = dynamic_cast<const Form*>(c)) return const_cast<Form*>(f);
        c = c->parent_;
    }
    return nullptr;
}

// Only the design bounds are stored; WinControl overrides this to move its window as well.
void Control::SetBounds(int left, int top, int width, int height) {
    left_ = left;
    top_ = top;
    width_ = width;
    height_ = height;
    BoundsChanged();
}

// Only the flag changes here; WinControl also shows or hides its window.
void Control::SetVisible(bool visible) {
    visible_ = visible;
}

// The walk stops at the first Form without reading its flag. A control with no form above it
// counts as visible when every flag on the way is set.
bool Control::VisibleOnForm() const {
    for (const Control* c = this; c && !dynamic_cast<const Form*>(c); c = c->parent_)
        if (!c->visible_) return false;
    return true;
}

// Only the flag changes here; WinControl also enables or disables its window.
void Control::SetEnabled(bool enabled) {
    enabled_ = enabled;
}

void Control::SetText(const std::string& text) {
    text_ = text;
    TextChanged();
}

void Control::SetHint(const std::string& hint) {
    hint_ = hint;
}

void Control::SetColor(Color color) {
    color_ = color;
    ColorChanged();
}

void Control::SetFontColor(Color color) {
    fontColor_ = color;
    ColorChanged();
}

// The order is the own colour, then the class default, then the parent's effective colour, then
// clBtnFace when the top is reached.
Color Control::EffectiveColor() const {
    if (color_ != clDefault) return color_;
    Color d = DefaultColor();
    if (d != clDefault) return d;
    return parent_ ? parent_->EffectiveColor() : clBtnFace;
}

Color Control::EffectiveFontColor() const {
    if (fontColor_ != clDefault) return fontColor_;
    // A control whose ParentFontColor answers false gets clWindowText, whatever its parent's
    // colour.
    if (ParentFontColor() && parent_) return parent_->EffectiveFontColor();
    return clWindowText;
}

void Control::SetFont(const FontSpec& font) {
    // "MS Sans Serif" is a bitmap font made for 96 DPI; elsewhere its scalable twin draws it.
    const char* face = font.Name.c_str();
    if (ScreenDpi() != 96 && font.Name == "MS Sans Serif") face = "Microsoft Sans Serif";
    // A negative height asks for the character height, at 72 points per inch: 8 pt at 96 DPI gives
    // -MulDiv(8, 96, 72) = -11.
    HFONT h = ::CreateFontA(-::MulDiv(font.Size, ScreenDpi(), 72), 0, 0, 0,
                            font.Bold ? FW_BOLD : FW_NORMAL, font.Italic, font.Underline, FALSE,
                            DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                            DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, face);
    if (!h) RaiseLastOSError();
    // The handle is stored before FontChanged runs, so the FontHandle calls made by that hook see
    // the new font.
    font_.reset(h);
    FontChanged();
}

// Walks up to the first control with an own font; DEFAULT_GUI_FONT is used when none has one.
HFONT Control::FontHandle() const {
    if (font_) return static_cast<HFONT>(font_.get());
    if (parent_) return parent_->FontHandle();
    return static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT));
}

void Control::DoClick() {
    if (OnClick) OnClick(this);
}

// Visibility is checked first, so a control that is both hidden and disabled reports hidden. The
// enabled check covers every parent up to the top, and takes a window's real state over the flag.
// The message always names this control, even when a parent is the disabled one.
void Control::CheckClickable() const {
    if (!VisibleOnForm()) throw EInvalidOperation("Cannot click hidden control \"" + Name() + "\"");
    for (const Control* c = this; c; c = c->parent_) {
        bool enabled = c->Handle() ? ::IsWindowEnabled(c->Handle()) != FALSE : c->enabled_;
        if (!enabled) throw EInvalidOperation("Cannot click disabled control \"" + Name() + "\"");
    }
}

// The base click calls the handler directly; subclasses override Click to go through window
// messages instead.
void Control::Click() {
    CheckClickable();
    DoClick();
}

// ---------------------------------------------------------------------------------------
// WinControl

WinControl::WinControl(Component* owner) : Control(owner), id_(nextControlId++) {
    // Keeps ids in a small positive range, since WM_COMMAND carries the id in a WORD.
    if (nextControlId > 0x7FFF) nextControlId = 1000;
}

WinControl::~WinControl() {
    // Destroying a focused window moves the focus: the handlers may name controls that are
    // gone already.
    OnEnter = nullptr;
    OnExit = nullptr;
    DestroyHandle();
    // A child freed later finds parent_ null, so its destructor does not call RemoveControl on
    // this dying object. The children themselves are not freed here.
    for (Control* c : controls_)
        c->parent_ = nullptr;
}

// A window not made by the layer has no such property, so GetPropA answers null for it.
WinControl* WinControl::FromHandle(HWND hwnd) {
    return hwnd ? static_cast<WinControl*>(::GetPropA(hwnd, PropName)) : nullptr;
}

// Children are appended, so placing order is the tab order. A WinControl child gets its window at
// once when this control already has one.
void WinControl::InsertControl(Control* c) {
    controls_.push_back(c);
    if (hwnd_)
        if (auto* w = dynamic_cast<WinControl*>(c)) w->CreateHandle();
}

// The child's window goes before the child leaves the list; a control that is not in the list is
// ignored.
void WinControl::RemoveControl(Control* c) {
    if (auto* w = dynamic_cast<WinControl*>(c)) w->DestroyHandle();
    auto it = std::find(controls_.begin(), controls_.end(), c);
    if (it != controls_.end()) controls_.erase(it);
}

void WinControl::SetParent(WinControl* parent) {
    Control::SetParent(parent);
}

// The static set skips classes already registered in this process. ERROR_CLASS_ALREADY_EXISTS is
// accepted, and StdWndProc is the class procedure itself, so these windows are not subclassed and
// defProc_ stays null.
void WinControl::RegisterOwnClass(const CreateParams& params) {
    static std::set<std::string> registered;
    if (registered.count(params.ClassName)) return;
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.style = params.ClassStyle;
    wc.lpfnWndProc = &WinControl::StdWndProc;
    wc.hInstance = ::GetModuleHandleA(nullptr);
    wc.hCursor = ::LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
    wc.hIcon = params.Icon;
    wc.lpszClassName = params.ClassName.c_str();
    if (!::RegisterClassExA(&wc) && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        RaiseWindowError(params.ClassName.c_str());
    registered.insert(params.ClassName);
}

void WinControl::CreateHandle() {
    if (hwnd_) return;
    App().Initialize();
    CreateParams params;
    params.ParentWindow = ParentWindowOf(this);
    FillCreateParams(params);
    // WS_VISIBLE is added only to child windows; a top-level window is left hidden here.
    if (visible_ && (params.Style & WS_CHILD)) params.Style |= WS_VISIBLE;
    if (!enabled_) params.Style |= WS_DISABLED;
    if (params.OwnClass) RegisterOwnClass(params);
    bool child = (params.Style & WS_CHILD) != 0;
    ::SetLastError(0);
    // hwnd_ is still null at this point, so ToScreen reads this flag to pick its scaling.
    hwndIsChild_ = child;
    RECT at = ToScreen(left_, top_, width_, height_);
    // The control goes in as creation data for StdWndProc's WM_NCCREATE. A child passes id_ in
    // place of a menu, so the id comes back in its WM_COMMAND.
    HWND h =
        ::CreateWindowExA(params.ExStyle, params.ClassName.c_str(), text_.c_str(), params.Style,
                          at.left, at.top, at.right - at.left, WindowHeight(at.bottom - at.top),
                          params.ParentWindow,
                          child ? reinterpret_cast<HMENU>(static_cast<INT_PTR>(id_)) : nullptr,
                          ::GetModuleHandleA(nullptr), this);
    if (!h) RaiseWindowError(params.ClassName.c_str());
    // An own-class window already had hwnd_ set during WM_NCCREATE; a standard-class window gets
    // it here.
    hwnd_ = h;
    ::SetPropA(h, PropName, this);
    // Standard classes are subclassed after creation, so messages sent while they are being
    // created never reach StdWndProc. The old procedure is kept for DefaultHandler.
    if (!params.OwnClass) {
        defProc_ = reinterpret_cast<WNDPROC>(
            ::SetWindowLongPtrA(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&StdWndProc)));
    }
    RECT rc;
    ::GetClientRect(h, &rc);
    // Cached in screen pixels, so the first WM_SIZE only re-aligns when the size really changed.
    clientWidth_ = rc.right;
    clientHeight_ = rc.bottom;
    HandleCreated();
    // Children come last because their CreateWindowEx needs this window as their parent.
    for (Control* c : controls_)
        if (auto* w = dynamic_cast<WinControl*>(c)) w->CreateHandle();
}

void WinControl::HandleCreated() {
    ::SendMessageA(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(FontHandle()), FALSE);
    UpdateToolHint();
}

// Children go first, so each child drops its property and gets its old procedure back before
// DestroyWindow would take its window down with this one.
void WinControl::DestroyHandle() {
    if (!hwnd_) return;
    for (Control* c : controls_)
        if (auto* w = dynamic_cast<WinControl*>(c)) w->DestroyHandle();
    HWND h = hwnd_;
    // The tool is dropped from the form's tool tips while its window still exists; the form itself
    // is never a tool.
    if (Form* f = ParentForm(); f && f != this && f->tooltips_ && HasToolTip()) {
        TOOLINFOA ti{};
        ti.cbSize = TTTOOLINFOA_V1_SIZE;
        ti.hwnd = f->hwnd_;
        ti.uId = reinterpret_cast<UINT_PTR>(h);
        ::SendMessageA(f->tooltips_, TTM_DELTOOLA, 0, reinterpret_cast<LPARAM>(&ti));
    }
    // The C++ side lets go first, so the window's last messages reach no half-destroyed object.
    ::RemovePropA(h, PropName);
    // The subclassed window gets its original procedure back for the messages that come during
    // DestroyWindow.
    if (defProc_) ::SetWindowLongPtrA(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(defProc_));
    defProc_ = nullptr;
    hwnd_ = nullptr;
    ::DestroyWindow(h);
}

LRESULT CALLBACK WinControl::StdWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    WinControl* self = FromHandle(hwnd);
    // Messages that come before WM_NCCREATE, or after DestroyHandle removed the property, go to
    // DefWindowProcA.
    if (!self && msg == WM_NCCREATE) {
        // An own-class window: the control comes with the creation data.
        auto* cs = reinterpret_cast<CREATESTRUCTA*>(lp);
        self = static_cast<WinControl*>(cs->lpCreateParams);
        if (self) {
            self->hwnd_ = hwnd;
            ::SetPropA(hwnd, PropName, self);
        }
    }
    if (!self) return ::DefWindowProcA(hwnd, msg, wp, lp);
    try {
        return self->WindowProc(msg, wp, lp);
    } catch (...) {
        // An exception must never cross DispatchMessage: a 32-bit program would end at once.
        App().HandleException(std::current_exception());
        // Zero is returned for the failed message once the application has handled the exception.
        return 0;
    }
}

LRESULT WinControl::DefaultHandler(UINT msg, WPARAM wp, LPARAM lp) {
    // Subclassed standard windows chain to their saved procedure; own-class windows use
    // DefWindowProcA.
    if (defProc_) return ::CallWindowProcA(defProc_, hwnd_, msg, wp, lp);
    return ::DefWindowProcA(hwnd_, msg, wp, lp);
}

bool WinControl::HandleChildMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) {
    switch (msg) {
    case WM_COMMAND:
        // An lParam of zero comes from a menu or an accelerator, not from a control, so the
        // message falls through to normal handling.
        if (lp) {
            WinControl* child = FromHandle(reinterpret_cast<HWND>(lp));
            // A command that names this control itself, or that its child does not handle, also
            // falls through.
            if (child && child != this && child->Command(HIWORD(wp))) {
                result = 0;
                return true;
            }
        }
        return false;
    case WM_NOTIFY: {
        auto* header = reinterpret_cast<NMHDR*>(lp);
        WinControl* child = FromHandle(header->hwndFrom);
        if (child && child != this) {
            // The result is preset to 0, and the child's Notify may overwrite it; the child's
            // answer decides whether the message counts as handled.
            result = 0;
            return child->Notify(*header, result);
        }
        return false;
    }
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORLISTBOX: {
        WinControl* child = FromHandle(reinterpret_cast<HWND>(lp));
        if (child && child != this) {
            // A null brush from the child leaves the colours to the default handling.
            if (HBRUSH b = child->CtlColor(reinterpret_cast<HDC>(wp))) {
                result = reinterpret_cast<LRESULT>(b);
                return true;
            }
        }
        return false;
    }
    }
    return false;
}

HBRUSH WinControl::CtlColor(HDC dc) {
    ::SetTextColor(dc, ColorToRGB(enabled_ ? EffectiveFontColor() : clGrayText));
    COLORREF bk = ColorToRGB(EffectiveColor());
    ::SetBkColor(dc, bk);
    return brush_.Get(EffectiveColor());
}

void WinControl::PaintBackground(HDC dc) {
    RECT rc;
    ::GetClientRect(hwnd_, &rc);
    ::FillRect(dc, &rc, brush_.Get(EffectiveColor()));
}

LRESULT WinControl::WindowProc(UINT msg, WPARAM wp, LPARAM lp) {
    LRESULT result = 0;
    // Notifications for children are settled first, before this control's own handling.
    if (HandleChildMessage(msg, wp, lp, result)) return result;
    switch (msg) {
    case WM_WINDOWPOSCHANGED: {
        // The default handling runs first, so the window is already in its new place when the
        // bounds are read back.
        LRESULT r = DefaultHandler(msg, wp, lp);
        if (hwnd_) UpdateBoundsFromWindow();
        return r;
    }
    case WM_SIZE: {
        LRESULT r = DefaultHandler(msg, wp, lp);
        int w = LOWORD(lp), h = HIWORD(lp);
        // A minimized window reports a zero size; skipping it keeps anchored children from
        // shrinking. AlignControls takes design pixels: at 96 DPI a client area that grows from
        // 300 to 450 gives dx = 150.
        if (wp != SIZE_MINIMIZED && (w != clientWidth_ || h != clientHeight_)) {
            int ow = clientWidth_, oh = clientHeight_;
            clientWidth_ = w;
            clientHeight_ = h;
            AlignControls(ScaleFromDpi(ow), ScaleFromDpi(oh), ScaleFromDpi(w), ScaleFromDpi(h));
        }
        return r;
    }
    case WM_SETCURSOR:
        // Only the client area gets the cursor, so borders keep their sizing cursors.
        if (cursor_ && LOWORD(lp) == HTCLIENT) {
            ::SetCursor(::LoadCursorA(nullptr, cursor_));
            return TRUE;
        }
        break;
    case WM_ENABLE:
        // Keeps enabled_ in step when the window is enabled or disabled by something other than
        // SetEnabled.
        enabled_ = wp != FALSE;
        break;
    case WM_MOUSEMOVE:
        RelayMoveOverDisabledChild(wp, lp);
        break;
    case WM_SETFOCUS:
    case WM_KILLFOCUS: {
        // The window's own handling first: a handler that asks for the focus sees it moved.
        LRESULT r = DefaultHandler(msg, wp, lp);
        // OnEnter goes with WM_SETFOCUS and OnExit with WM_KILLFOCUS.
        if (const NotifyEvent& event = msg == WM_SETFOCUS ? OnEnter : OnExit; event) event(this);
        return r;
    }
    case WM_CONTEXTMENU:
        if (popupMenu_) {
            int x = GET_X_LPARAM(lp), y = GET_Y_LPARAM(lp);
            // The menu opens 4 pixels inside the control's top-left corner.
            if (lp == -1) { // the menu key: at the control
                RECT rc;
                ::GetWindowRect(hwnd_, &rc);
                x = rc.left + 4;
                y = rc.top + 4;
            }
            // The menu is told which control it opened for before it shows.
            popupMenu_->SetPopupComponent(this);
            popupMenu_->Popup(x, y);
            return 0;
        }
        break;
    }
    return DefaultHandler(msg, wp, lp);
}

RECT WinControl::ToScreen(int left, int top, int width, int height) const {
    // A real window's style decides when one exists; before that, the flag set in CreateHandle
    // decides. At 144 DPI, left 1 and width 1 give a child width 1 but a top-level width 2.
    if (hwnd_ ? (::GetWindowLongA(hwnd_, GWL_STYLE) & WS_CHILD) != 0 : hwndIsChild_)
        return ScaleRect(left, top, width, height);
    const int x = ScaleToDpi(left), y = ScaleToDpi(top);
    return RECT{x, y, x + ScaleToDpi(width), y + ScaleToDpi(height)};
}

RECT WinControl::ScreenBounds() const {
    RECT rc{};
    // Without a window the bounds are computed from the design bounds. A child's window rectangle
    // is mapped into its parent's client coordinates; a top-level one stays in screen coordinates.
    if (!hwnd_) return ToScreen(left_, top_, width_, height_);
    ::GetWindowRect(hwnd_, &rc);
    HWND parent = (::GetWindowLongA(hwnd_, GWL_STYLE) & WS_CHILD) ? ::GetParent(hwnd_) : nullptr;
    if (parent) ::MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&rc), 2);
    return rc;
}

void WinControl::UpdateBoundsFromWindow() {
    RECT rc = ScreenBounds();
    const bool child = (::GetWindowLongA(hwnd_, GWL_STYLE) & WS_CHILD) != 0;
    int l = ScaleFromDpi(rc.left), t = ScaleFromDpi(rc.top);
    // This mirrors ToScreen: a child's edges are unscaled one by one, while a top-level window's
    // size is unscaled on its own.
    int w = child ? ScaleFromDpi(rc.right) - l : ScaleFromDpi(rc.right - rc.left);
    int h = child ? ScaleFromDpi(rc.bottom) - t : ScaleFromDpi(rc.bottom - rc.top);
    // A control whose window height differs from its own height keeps the stored height.
    if (WindowHeight(height_) != height_) h = height_; // a combo box reports its list
    // SetBounds stores the new values before SetWindowPos, so the WM_WINDOWPOSCHANGED it sends
    // usually finds nothing changed and BoundsChanged is not called twice.
    bool changed = l != left_ || t != top_ || w != width_ || h != height_;
    left_ = l;
    top_ = t;
    width_ = w;
    height_ = h;
    if (changed) BoundsChanged();
}

void WinControl::SetScreenBounds(const RECT& rc) {
    int l = ScaleFromDpi(rc.left), t = ScaleFromDpi(rc.top);
    // The edges are unscaled one by one, as for a child.
    SetBounds(l, t, ScaleFromDpi(rc.right) - l, ScaleFromDpi(rc.bottom) - t);
}

// Right alone moves the control by dx, and left with right stretches it. Without akRight the
// horizontal place stays as it is; the vertical works the same way. With akLeft|akRight, a width
// of 100 and a parent that grows from 300 to 350, the width becomes 150; negative sizes are
// clamped to 0.
void WinControl::AlignControls(int oldWidth, int oldHeight, int newWidth, int newHeight) {
    int dx = newWidth - oldWidth, dy = newHeight - oldHeight;
    for (Control* c : controls_) {
        Anchors a = c->GetAnchors();
        int l = c->Left(), t = c->Top(), w = c->Width(), h = c->Height();
        if (a & akRight) {
            if (a & akLeft)
                w += dx;
            else
                l += dx;
        }
        if (a & akBottom) {
            if (a & akTop)
                h += dy;
            else
                t += dy;
        }
        if (l != c->Left() || t != c->Top() || w != c->Width() || h != c->Height())
            c->SetBounds(l, t, std::max(w, 0), std::max(h, 0));
    }
}

void WinControl::SetBounds(int left, int top, int width, int height) {
    left_ = left;
    top_ = top;
    width_ = width;
    height_ = height;
    if (hwnd_) {
        RECT at = ToScreen(left, top, width, height);
        ::SetWindowPos(hwnd_, nullptr, at.left, at.top, at.right - at.left,
                       WindowHeight(at.bottom - at.top), SWP_NOZORDER | SWP_NOACTIVATE);
    }
    BoundsChanged();
}

void WinControl::SetVisible(bool visible) {
    visible_ = visible;
    // SW_SHOWNOACTIVATE shows the window without taking activation.
    if (hwnd_) ::ShowWindow(hwnd_, visible ? SW_SHOWNOACTIVATE : SW_HIDE);
}

void WinControl::SetEnabled(bool enabled) {
    enabled_ = enabled;
    if (hwnd_) ::EnableWindow(hwnd_, enabled);
}

std::string WinControl::Text() const {
    // With a window, its current text is read, which may hold what the user typed; text_ is left
    // as it was.
    if (!hwnd_) return text_;
    int n = ::GetWindowTextLengthA(hwnd_);
    std::string s(size_t(n) + 1, '\0');
    n = ::GetWindowTextA(hwnd_, s.data(), n + 1);
    // The string is cut to the count GetWindowTextA copied, which drops the terminator slot.
    s.resize(size_t(std::max(n, 0)));
    return s;
}

void WinControl::SetText(const std::string& text) {
    text_ = text;
    if (hwnd_) ::SetWindowTextA(hwnd_, text.c_str());
    TextChanged();
}

void WinControl::SetHint(const std::string& hint) {
    hint_ = hint;
    // A control that now has a hint gets its tool added when its window exists.
    UpdateToolHint();
}

// ChildWindowFromPointEx, unlike WindowFromPoint, returns disabled children; the walk ends when no
// deeper child is found.
HWND ControlWindowAt(POINT screenPoint) {
    HWND h = ::WindowFromPoint(screenPoint);
    while (h) {
        POINT pt = screenPoint;
        ::ScreenToClient(h, &pt);
        HWND child = ::ChildWindowFromPointEx(h, pt, CWP_SKIPINVISIBLE | CWP_SKIPTRANSPARENT);
        if (!child || child == h) break;
        h = child;
    }
    return h;
}

void WinControl::RelayMoveOverDisabledChild(WPARAM wp, LPARAM lp) {
    Form* form = ParentForm();
    if (!form || !form->tooltips_) return;
    POINT pt{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
    ::ClientToScreen(hwnd_, &pt);
    HWND child = ControlWindowAt(pt);
    // Only disabled descendants of this window have their moves relayed.
    if (!child || child == hwnd_ || ::IsWindowEnabled(child) || !::IsChild(hwnd_, child)) return;
    ::ScreenToClient(child, &pt);
    // The point is given in the child's client coordinates, as if the child had received the move
    // itself.
    MSG m{child, WM_MOUSEMOVE, wp, MAKELPARAM(pt.x, pt.y), 0, {0, 0}};
    ::SendMessageA(form->tooltips_, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&m));
}

void WinControl::UpdateToolHint() {
    Form* form = ParentForm();
    // The tool is keyed by the form's window and this window, the same pair DestroyHandle deletes.
    // TTF_SUBCLASS lets the tool tip watch the mouse itself, and LPSTR_TEXTCALLBACKA makes it ask
    // for the text when it shows.
    if (!hwnd_ || !form || form == this || !HasToolTip()) return;
    HWND tips = form->ToolTips();
    TOOLINFOA ti{};
    ti.cbSize = TTTOOLINFOA_V1_SIZE;
    ti.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    ti.hwnd = form->Handle();
    ti.uId = reinterpret_cast<UINT_PTR>(hwnd_);
    ti.lpszText = LPSTR_TEXTCALLBACKA;
    ::SendMessageA(tips, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&ti));
}

int WinControl::ClientWidth() const {
    RECT rc{};
    if (hwnd_) ::GetClientRect(hwnd_, &rc);
    // Without a window the answer is 0.
    return ScaleFromDpi(rc.right);
}

int WinControl::ClientHeight() const {
    RECT rc{};
    if (hwnd_) ::GetClientRect(hwnd_, &rc);
    return ScaleFromDpi(rc.bottom);
}

bool WinControl::Focused() const {
    return hwnd_ && ::GetFocus() == hwnd_;
}

bool WinControl::CanFocus() const {
    return hwnd_ && ::IsWindowVisible(hwnd_) && ::IsWindowEnabled(hwnd_);
}

void WinControl::SetFocus() {
    if (!hwnd_) throw EInvalidOperation("Cannot focus \"" + Name() + "\": it has no window");
    ::SetFocus(hwnd_);
}

LRESULT WinControl::Perform(UINT msg, WPARAM wp, LPARAM lp) const {
    // Without a window nothing is sent and the answer is 0.
    return hwnd_ ? ::SendMessageA(hwnd_, msg, wp, lp) : 0;
}

void WinControl::FontChanged() {
    if (hwnd_) {
        ::SendMessageA(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(FontHandle()), TRUE);
        ::InvalidateRect(hwnd_, nullptr, TRUE);
    }
    // Children with their own font keep it; the others follow this control's font.
    for (Control* c : controls_)
        if (!c->HasOwnFont()) c->FontChanged();
}

void WinControl::ColorChanged() {
    if (hwnd_) ::InvalidateRect(hwnd_, nullptr, TRUE);
    // Every child is told, since any of them may take its colour from this control.
    for (Control* c : controls_)
        c->ColorChanged();
}

void WinControl::SendCommand(WORD code) {
    HWND parent = ParentWindowOf(this);
    if (!hwnd_ || !parent) throw EInvalidOperation("\"" + Name() + "\" has no window");
    ::SendMessageA(parent, WM_COMMAND, MAKEWPARAM(id_, code), reinterpret_cast<LPARAM>(hwnd_));
}

// Empty theme names turn visual styles off for this one window.
void UseClassicLook(HWND hwnd) {
    ::SetWindowTheme(hwnd, L"", L"");
}

void MouseControl::Click() {
    CheckClickable();
    ::SendMessageA(hwnd_, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(0, 0));
    ::SendMessageA(hwnd_, WM_LBUTTONUP, 0, MAKELPARAM(0, 0));
}

LRESULT MouseControl::WindowProc(UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_MOUSEMOVE:
        // TrackMouseEvent is armed once per entry; WM_MOUSELEAVE clears hover_, and the next move
        // arms it again. Moves are answered here, so RelayMoveOverDisabledChild never runs for
        // these controls.
        if (!hover_) {
            hover_ = true;
            TRACKMOUSEEVENT tme{sizeof tme, TME_LEAVE, hwnd_, 0};
            ::TrackMouseEvent(&tme);
            if (OnMouseEnter) OnMouseEnter(this);
        }
        return 0;
    case WM_MOUSELEAVE:
        hover_ = false;
        if (OnMouseLeave) OnMouseLeave(this);
        return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        // A double click counts as a press, so its button-up clicks again.
        pressed_ = true;
        return 0;
    case WM_LBUTTONUP: {
        bool was = pressed_;
        pressed_ = false;
        POINT pt{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
        RECT rc;
        ::GetClientRect(hwnd_, &rc);
        // Releasing the button outside the control clears the press without a click.
        if (was && ::PtInRect(&rc, pt)) DoClick();
        return 0;
    }
    }
    return WinControl::WindowProc(msg, wp, lp);
}

} // namespace vcl
