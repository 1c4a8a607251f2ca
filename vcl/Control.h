#pragma once
// Controls: things with bounds on a parent. A WinControl holds a window; its window procedure
// (StdWndProc, the one place where Windows messages meet C++) catches every exception and hands
// it to the application's exception handler, so the message loop goes on. Notifications that
// Windows sends to a parent (WM_COMMAND, WM_NOTIFY, WM_CTLCOLOR*) are handed back to the child
// control that caused them, so a control handles its own clicks and colours.
#include "Component.h"
#include <string>
#include <vector>

namespace vcl {

class Form;
class PopupMenu;
class WinControl;

enum Anchor : uint8_t { akLeft = 1, akTop = 2, akRight = 4, akBottom = 8 };
using Anchors = uint8_t;

// The forms are designed at 96 DPI. Every bound, size and margin the layer takes and answers is
// in those design pixels; the layer shows them at the system's DPI, read once (the programs are
// "system" DPI aware and are not laid out again per monitor). At 96 DPI the two are the same.
int ScreenDpi();
// The deepest visible window under a screen point, disabled ones included (WindowFromPoint
// passes over those: Windows gives a disabled control no mouse input).
HWND ControlWindowAt(POINT screenPoint);
// Design pixels to screen pixels. Edges scaled one by one keep their order, so controls that
// stand side by side in design pixels never overlap on the screen.
int ScaleToDpi(int designPixels);
// Screen pixels to design pixels; undoes ScaleToDpi exactly at 96 DPI and above.
int ScaleFromDpi(int screenPixels);
// The design size that holds a measured screen extent wherever the control is placed.
int DesignExtent(int screenPixels);
// Design bounds (relative to a parent's client area) as a rectangle of screen pixels.
RECT ScaleRect(int left, int top, int width, int height);

// A font as the forms describe it. Size is in points.
struct FontSpec {
    std::string Name = "MS Sans Serif";
    int Size = 8;
    bool Bold = false;
    bool Italic = false;
    bool Underline = false;
};

class Control : public Component {
public:
    explicit Control(Component* owner);
    ~Control() override;

    WinControl* Parent() const noexcept { return parent_; }
    // Moves the control onto parent (none takes it off); a WinControl gets its window then.
    virtual void SetParent(WinControl* parent);
    // The form the control sits on (the control itself when it is one); none when unplaced.
    Form* ParentForm() const;
    // The control's window; none for window-less controls and before the window is made.
    virtual HWND Handle() const noexcept { return nullptr; }

    // Bounds in design pixels (see ScaleToDpi), relative to the parent's client area (for forms:
    // the screen).
    int Left() const noexcept { return left_; }
    int Top() const noexcept { return top_; }
    int Width() const noexcept { return width_; }
    int Height() const noexcept { return height_; }
    virtual void SetBounds(int left, int top, int width, int height);
    void SetLeft(int v) { SetBounds(v, top_, width_, height_); }
    void SetTop(int v) { SetBounds(left_, v, width_, height_); }
    void SetWidth(int v) { SetBounds(left_, top_, v, height_); }
    void SetHeight(int v) { SetBounds(left_, top_, width_, v); }
    Anchors GetAnchors() const noexcept { return anchors_; }
    void SetAnchors(Anchors anchors) noexcept { anchors_ = anchors; }

    // The control's own Visible flag: a control on a hidden parent keeps its flag.
    bool Visible() const noexcept { return visible_; }
    virtual void SetVisible(bool visible);
    void Show() { SetVisible(true); }
    void Hide() { SetVisible(false); }
    // Visible itself and every parent up to its form (the form's own showing not counted).
    bool VisibleOnForm() const;
    bool Enabled() const noexcept { return enabled_; }
    virtual void SetEnabled(bool enabled);

    // Text and Caption are one property, as in the VCL.
    virtual std::string Text() const { return text_; }
    virtual void SetText(const std::string& text);
    std::string Caption() const { return Text(); }
    void SetCaption(const std::string& text) { SetText(text); }

    // The tool tip text; shown while the mouse rests on the control.
    const std::string& Hint() const noexcept { return hint_; }
    virtual void SetHint(const std::string& hint);

    // Own colours; clDefault takes the control's standard colour or its parent's.
    Color GetColor() const noexcept { return color_; }
    void SetColor(Color color);
    Color FontColor() const noexcept { return fontColor_; }
    void SetFontColor(Color color);
    Color EffectiveColor() const;
    Color EffectiveFontColor() const;
    // An own font; otherwise the parent's.
    void SetFont(const FontSpec& font);
    HFONT FontHandle() const;
    bool HasOwnFont() const noexcept { return bool(font_); }
    // A standard cursor (IDC_HAND...) shown over the control; none keeps the class cursor.
    void SetCursor(LPCSTR cursorId) noexcept { cursor_ = cursorId; }
    // The menu a right click on the control (or the menu key) shows.
    void SetPopupMenu(PopupMenu* menu) noexcept { popupMenu_ = menu; }
    PopupMenu* GetPopupMenu() const noexcept { return popupMenu_; }

    NotifyEvent OnClick;

    // For tests and callers that act as the user: a click that takes the path a mouse click
    // takes (for buttons, the parent's WM_COMMAND). Raises EInvalidOperation on a control that
    // is disabled or hidden, as a user could not click it.
    virtual void Click();

protected:
    // Fires OnClick.
    virtual void DoClick();
    void CheckClickable() const;
    // Hooks for state changes; the defaults update the window.
    virtual void BoundsChanged() {}
    virtual void TextChanged() {}
    virtual void ColorChanged() {}
    virtual void FontChanged() {}
    // The colour when none is set: clDefault means the parent's.
    virtual Color DefaultColor() const { return clDefault; }
    // Whether the text colour follows the parent when none is set.
    virtual bool ParentFontColor() const { return true; }

    int left_ = 0, top_ = 0, width_ = 0, height_ = 0;
    bool visible_ = true;
    bool enabled_ = true;
    std::string text_;
    std::string hint_;
    LPCSTR cursor_ = nullptr;
    PopupMenu* popupMenu_ = nullptr;

private:
    friend class WinControl;
    WinControl* parent_ = nullptr;
    Anchors anchors_ = akLeft | akTop;
    Color color_ = clDefault;
    Color fontColor_ = clDefault;
    GdiObject font_;
};

class WinControl : public Control {
public:
    explicit WinControl(Component* owner);
    ~WinControl() override;

    HWND Handle() const noexcept override { return hwnd_; }
    bool HandleAllocated() const noexcept { return hwnd_ != nullptr; }
    // The control of a window made by the layer; none for foreign windows.
    static WinControl* FromHandle(HWND hwnd);
    // The window's control id, unique in the process (WM_COMMAND's id).
    int ControlId() const noexcept { return id_; }

    // Controls placed on this one, in the order they were placed (the tab order).
    const std::vector<Control*>& Controls() const noexcept { return controls_; }
    void SetParent(WinControl* parent) override;
    void SetBounds(int left, int top, int width, int height) override;
    void SetVisible(bool visible) override;
    void SetEnabled(bool enabled) override;
    std::string Text() const override;
    void SetText(const std::string& text) override;
    void SetHint(const std::string& hint) override;
    // What the form's tool tip shows over the control (its hint; empty shows none).
    virtual std::string ToolTipText() const { return hint_; }

    // The client area in design pixels.
    int ClientWidth() const;
    int ClientHeight() const;
    // The window's bounds in screen pixels, relative to its parent's client area.
    RECT ScreenBounds() const;
    // Takes bounds in screen pixels (relative to the parent's client area).
    void SetScreenBounds(const RECT& rc);
    bool Focused() const;
    bool CanFocus() const;
    virtual void SetFocus();
    LRESULT Perform(UINT msg, WPARAM wp = 0, LPARAM lp = 0) const;

    // The control took the keyboard focus (OnEnter) or gave it up (OnExit), whichever way it
    // moved: a click, Tab, a mnemonic, a window that was activated again.
    NotifyEvent OnEnter;
    NotifyEvent OnExit;

protected:
    struct CreateParams {
        std::string ClassName;
        DWORD Style = WS_CHILD | WS_CLIPSIBLINGS;
        DWORD ExStyle = 0;
        HWND ParentWindow = nullptr;
        // Standard classes (BUTTON, EDIT...) are subclassed; own classes are registered.
        bool OwnClass = false;
        UINT ClassStyle = CS_DBLCLKS;
        HICON Icon = nullptr;
    };
    virtual void FillCreateParams(CreateParams& params) = 0;
    // Makes the window, then the windows of the controls on it.
    void CreateHandle();
    // Destroys the windows of the controls on it, then its own; the C++ objects stay.
    void DestroyHandle();
    // After the window is made: apply what the window itself must be told.
    virtual void HandleCreated();
    // The window procedure of the control; unhandled messages go to DefaultHandler.
    virtual LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp);
    LRESULT DefaultHandler(UINT msg, WPARAM wp, LPARAM lp);
    // Notifications the parent received on behalf of this control. Return whether handled.
    virtual bool Command(WORD code) {
        (void)code;
        return false;
    }
    virtual bool Notify(NMHDR& header, LRESULT& result) {
        (void)header;
        (void)result;
        return false;
    }
    // WM_CTLCOLOR*: sets up dc and answers the background brush; none leaves it to Windows.
    virtual HBRUSH CtlColor(HDC dc);
    // Whether the form's tool tip serves the control; one that may want a tip later (a label
    // that cuts its text) answers true from the start.
    virtual bool HasToolTip() const { return !hint_.empty(); }
    // The window height given to Windows for a control height in screen pixels (combo boxes add
    // their list).
    virtual int WindowHeight(int height) const { return height; }
    // Screen bounds for design bounds: a child's edges scale one by one, a top-level window's
    // position and size scale each on their own (its frame is the system's, not the form's).
    RECT ToScreen(int left, int top, int width, int height) const;
    // Paints the background of an own-class window (WM_ERASEBKGND).
    void PaintBackground(HDC dc);
    void FontChanged() override;
    void ColorChanged() override;
    // Sends the parent the WM_COMMAND the control would send itself.
    void SendCommand(WORD code);
    // Reads the bounds back from the window (design pixels from its screen pixels).
    void UpdateBoundsFromWindow();

    HWND hwnd_ = nullptr;
    ColorBrush brush_;

private:
    friend class Control;
    friend class Form;
    static LRESULT CALLBACK StdWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
    static void RegisterOwnClass(const CreateParams& params);
    void InsertControl(Control* c);
    void RemoveControl(Control* c);
    void AlignControls(int oldWidth, int oldHeight, int newWidth, int newHeight);
    bool HandleChildMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result);
    void UpdateToolHint();
    // A disabled control gets no mouse input, so its tool tip would never show: the moves the
    // window under it gets are passed on to the tool tips as the control's own.
    void RelayMoveOverDisabledChild(WPARAM wp, LPARAM lp);

    std::vector<Control*> controls_;
    WNDPROC defProc_ = nullptr;
    int id_;
    int clientWidth_ = 0, clientHeight_ = 0; // screen pixels, as WM_SIZE reports them
    bool hwndIsChild_ = true;
};

// A control that takes no focus and answers the mouse itself (labels, images): enter and leave
// events, and a click when the left button goes up inside it after going down there.
class MouseControl : public WinControl {
public:
    using WinControl::WinControl;
    bool MouseInside() const noexcept { return hover_; }

    NotifyEvent OnMouseEnter;
    NotifyEvent OnMouseLeave;
    // Sends the control the mouse messages of a click.
    void Click() override;

protected:
    LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp) override;

private:
    bool hover_ = false, pressed_ = false;
};

// Whether the text colour needs the classic (unthemed) look to show: on real Windows a themed
// check box ignores the text colour, which would be dark on a dark form.
void UseClassicLook(HWND hwnd);

} // namespace vcl
