/*
 * Implements top-level forms and the application's message loop. A Form makes its window in
 * CreateForm, places itself on its first show and keeps the focused control across activation. It
 * turns keys into dialog behaviour: Tab walks the tab stops, Ctrl+Tab and Ctrl+PageUp/PageDown
 * switch pages, and Enter and Escape reach the default and cancel buttons. ShowModal disables the
 * thread's other windows and runs its own loop until a modal result sticks, a WM_QUIT arrives or a
 * timeout passes. Application is one process-wide object; its HandleMessage passes each key
 * message through the accelerators, the form's dialog keys and IsDialogMessage before normal
 * dispatch.
 */
#include "Forms.h"
#include "ComCtrls.h"
#include "Menus.h"
#include "StdCtrls.h"
#include <commctrl.h>
#include <cstring>
#include <typeinfo>
#include <cstdlib>
#if defined(__GNUC__)
#include <cxxabi.h>
#endif
#include <utility>
#include <algorithm>

namespace vcl {

// ---------------------------------------------------------------------------------------
// Form

Form::Form(Component* owner) : WinControl(owner) {
    // Starts hidden at 320x240 at the origin; the window itself is made later, by CreateForm.
    visible_ = false;
    left_ = 0;
    top_ = 0;
    width_ = 320;
    height_ = 240;
    SetFont(FontSpec());
}

Form::~Form() {
    // destroying_ stops SetMenu, if it is reached while the controls go, from resizing a form
    // being torn down.
    destroying_ = true;
    // The controls go first, while the form's window still stands.
    DestroyComponents();
    // The menu keeps a back pointer to its form; clearing it keeps the menu away from a destroyed
    // form.
    if (menu_) menu_->form_ = nullptr;
    if (accelerators_) {
        // The application's accelerators are dropped only if they belong to this form, and before
        // the table is destroyed.
        if (App().accelWindow_ == hwnd_) App().SetAccelerators(nullptr, nullptr);
        ::DestroyAcceleratorTable(accelerators_);
    }
    // A destroyed main form is forgotten, so the application holds no dangling pointer.
    if (App().mainForm_ == this) App().mainForm_ = nullptr;
    if (tooltips_) ::DestroyWindow(tooltips_);
    tooltips_ = nullptr;
    DestroyHandle();
}

std::string Form::ClassName() const {
    // GCC's typeid names are mangled and get demangled; MSVC's read "class ns::Name". Both are cut
    // after the last "::" and the last space, so "class vcl::MainForm" gives "MainForm".
    std::string name = typeid(*this).name();
#if defined(__GNUC__)
    int status = 0;
    // __cxa_demangle allocates its result with malloc, so std::free releases it.
    if (char* plain = abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status)) {
        name = plain;
        std::free(plain);
    }
#endif
    // The class's own name, without namespaces (MSVC's names read "class ns::TName").
    size_t colon = name.rfind("::");
    if (colon != std::string::npos) name = name.substr(colon + 2);
    size_t space = name.rfind(' ');
    if (space != std::string::npos) name = name.substr(space + 1);
    return name;
}

Form* Form::FromHandle(HWND hwnd) {
    return dynamic_cast<Form*>(WinControl::FromHandle(hwnd));
}

// The nearest owner form that already has a window; an owner form without a handle is passed over
// for its own owner.
HWND Form::OwnerWindow() const {
    for (Component* o = Owner(); o; o = o->Owner())
        if (auto* f = dynamic_cast<Form*>(o); f && f->Handle()) return f->Handle();
    return nullptr;
}

// The window must exist before Build runs, and OnCreate runs only after Build.
void Form::CreateForm() {
    CreateHandle();
    Build();
    if (OnCreate) OnCreate(this);
}

void Form::FillCreateParams(CreateParams& params) {
    // Each form class gets its own window class, named after the C++ class, owned by the owner
    // form's window when there is one.
    params.ClassName = ClassName();
    params.OwnClass = true;
    params.ParentWindow = OwnerWindow();
    params.Icon = ::LoadIconA(::GetModuleHandleA(nullptr), "MAINICON");
    params.Style = WS_CLIPCHILDREN;
    params.ExStyle = WS_EX_CONTROLPARENT;
    // Single has a caption and a minimize box but no sizing frame. Dialog and the tool-window
    // styles have no minimize box. Only Sizeable and SizeToolWin get a sizing frame.
    switch (borderStyle_) {
    case BorderStyle::None:
        params.Style |= WS_POPUP;
        break;
    case BorderStyle::Single:
        params.Style |= WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
        break;
    case BorderStyle::Sizeable:
        params.Style |= WS_OVERLAPPEDWINDOW;
        break;
    case BorderStyle::Dialog:
        params.Style |= WS_CAPTION | WS_SYSMENU;
        params.ExStyle |= WS_EX_DLGMODALFRAME;
        break;
    case BorderStyle::ToolWindow:
        params.Style |= WS_CAPTION | WS_SYSMENU;
        params.ExStyle |= WS_EX_TOOLWINDOW;
        break;
    case BorderStyle::SizeToolWin:
        params.Style |= WS_CAPTION | WS_SYSMENU | WS_THICKFRAME;
        params.ExStyle |= WS_EX_TOOLWINDOW;
        break;
    }
}

// Restyles a live window. WS_VISIBLE and WS_DISABLED are carried over because FillCreateParams
// never sets them. SWP_FRAMECHANGED makes Windows recompute the frame. The client size taken first
// is restored, because a new frame would otherwise change it.
void Form::ApplyStyle() {
    if (!hwnd_) return;
    int cw = ClientWidth(), ch = ClientHeight();
    CreateParams params;
    FillCreateParams(params);
    DWORD keep = ::GetWindowLongA(hwnd_, GWL_STYLE) & (WS_VISIBLE | WS_DISABLED);
    ::SetWindowLongA(hwnd_, GWL_STYLE, LONG(params.Style | keep));
    ::SetWindowLongA(hwnd_, GWL_EXSTYLE, LONG(params.ExStyle));
    ::SetWindowPos(hwnd_, nullptr, 0, 0, 0, 0,
                   SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    SetClientSize(cw, ch);
}

void Form::SetBorderStyle(BorderStyle style) {
    borderStyle_ = style;
    ApplyStyle();
}

void Form::SetClientSize(int width, int height) {
    // A window is required, because the frame is measured from it.
    if (!hwnd_) throw EInvalidOperation("Form \"" + Name() + "\" has no window");
    // The frame is measured in screen pixels and added to the scaled client size.
    const int cw = ScaleToDpi(width), ch = ScaleToDpi(height);
    RECT wr, cr;
    ::GetWindowRect(hwnd_, &wr);
    ::GetClientRect(hwnd_, &cr);
    // The frame width is the window width minus the client width. Width 300 at 144 DPI gives cw
    // 450; a window 466 wide with a 450-wide client gives w = 450 + 466 - 450 = 466.
    const int w = cw + (wr.right - wr.left) - cr.right;
    auto resize = [&](int h) {
        ::SetWindowPos(hwnd_, nullptr, 0, 0, w, h, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        UpdateBoundsFromWindow();
    };
    resize(ch + (wr.bottom - wr.top) - cr.bottom);
    // A menu bar may wrap into more lines at the new width: measure once more.
    ::GetClientRect(hwnd_, &cr);
    // The second pass runs only when the first missed the wanted client height.
    if (cr.bottom != ch) {
        ::GetWindowRect(hwnd_, &wr);
        resize(ch + (wr.bottom - wr.top) - cr.bottom);
    }
}

void Form::SetBounds(int left, int top, int width, int height) {
    WinControl::SetBounds(left, top, width, height);
    // The stored bounds are read back, so they match what Windows applied.
    if (hwnd_) UpdateBoundsFromWindow();
}

namespace {

// The tool tips find the control under the mouse with this message: disabled controls count,
// so their tips show too.
LRESULT CALLBACK ToolTipsProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR) {
    // lp points to the mouse position. Returning the control's window makes the tool tips treat
    // that control as the one under the mouse.
    if (msg == TTM_WINDOWFROMPOINT && lp)
        return reinterpret_cast<LRESULT>(ControlWindowAt(*reinterpret_cast<POINT*>(lp)));
    return ::DefSubclassProc(hwnd, msg, wp, lp);
}

} // namespace

HWND Form::ToolTips() {
    // Made on first request, and only once the form has a window, which owns the tool tips.
    // TTS_ALWAYSTIP shows tips while the form is inactive too.
    if (!tooltips_ && hwnd_) {
        tooltips_ = ::CreateWindowExA(WS_EX_TOPMOST, TOOLTIPS_CLASSA, nullptr,
                                      WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT,
                                      CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, hwnd_, nullptr,
                                      ::GetModuleHandleA(nullptr), nullptr);
        if (!tooltips_) RaiseWindowError("tool tips");
        ::SendMessageA(tooltips_, TTM_SETMAXTIPWIDTH, 0, ScaleToDpi(400));
        ::SetWindowSubclass(tooltips_, ToolTipsProc, 0, 0);
    }
    return tooltips_;
}

void Form::PlaceByPosition() {
    RECT area;
    ::SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0);
    // Designed at 96 DPI and shown at 150 % on a small screen, a window can be larger than the
    // screen. One the user may resize lays itself out at any size: fit it, so its edges and
    // what sits on them stay in view. A fixed dialog keeps the size its controls need.
    if (borderStyle_ == BorderStyle::Sizeable || borderStyle_ == BorderStyle::SizeToolWin) {
        RECT self;
        ::GetWindowRect(hwnd_, &self);
        // Only shrinks: a window smaller than the work area keeps its size.
        const int w = std::min<int>(self.right - self.left, area.right - area.left);
        const int h = std::min<int>(self.bottom - self.top, area.bottom - area.top);
        if (w != self.right - self.left || h != self.bottom - self.top) {
            ::SetWindowPos(hwnd_, nullptr, 0, 0, w, h, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
            UpdateBoundsFromWindow();
        }
    }
    // Designed keeps the form's own left and top; only the fitting above applies to it.
    if (position_ == Position::Designed) return;
    RECT around = area;
    HWND centre = nullptr;
    // OwnerFormCenter falls back to the main form when no owner has a window, and a main form
    // never centres on itself. With no window found, or a hidden one, the form centres on the work
    // area.
    if (position_ == Position::OwnerFormCenter) centre = OwnerWindow();
    if (position_ == Position::MainFormCenter ||
        (position_ == Position::OwnerFormCenter && !centre))
        if (Form* m = App().MainForm(); m && m != this) centre = m->Handle();
    if (centre && ::IsWindowVisible(centre)) ::GetWindowRect(centre, &around);
    // Placed in screen pixels, as the work area and the other windows are measured.
    RECT self;
    ::GetWindowRect(hwnd_, &self);
    const int w = self.right - self.left, h = self.bottom - self.top;
    // In a work area 1920 wide, an 800-wide form gets x = (1920 - 800) / 2 = 560.
    int x = around.left + ((around.right - around.left) - w) / 2;
    int y = around.top + ((around.bottom - around.top) - h) / 2;
    // Clamped into the work area. For a form wider than the area, the max wins, so the left edge,
    // and with it the caption, stays in view.
    x = std::max<int>(area.left, std::min<int>(x, area.right - w));
    y = std::max<int>(area.top, std::min<int>(y, area.bottom - h));
    ::SetWindowPos(hwnd_, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    UpdateBoundsFromWindow();
}

void Form::FocusFirst() {
    // The control saved at deactivation wins if it still exists, lies inside this form and can
    // take focus; otherwise the first tab stop gets it.
    if (savedFocus_ && ::IsWindow(savedFocus_) && ::IsChild(hwnd_, savedFocus_) &&
        ::IsWindowVisible(savedFocus_) && ::IsWindowEnabled(savedFocus_)) {
        ::SetFocus(savedFocus_);
        return;
    }
    if (HWND first = ::GetNextDlgTabItem(hwnd_, nullptr, FALSE)) ::SetFocus(first);
}

void Form::SetVisible(bool visible) {
    if (!hwnd_) throw EInvalidOperation("Form \"" + Name() + "\" has no window");
    // Returns early only when the flag and the real window agree, so a window shown or hidden by
    // other code is brought back in line.
    if (visible == visible_ && visible == (::IsWindowVisible(hwnd_) != FALSE)) return;
    visible_ = visible;
    if (visible) {
        // Placement runs on the first show only, so later shows keep the place the user moved the
        // form to.
        if (!placed_) {
            placed_ = true;
            PlaceByPosition();
        }
        if (OnShow) {
            NotifyEvent handler = OnShow; // the handler may clear OnShow
            handler(this);
        }
        ::ShowWindow(hwnd_, SW_SHOW);
        ::SetForegroundWindow(hwnd_);
        // Focus is set only if the form really became active, because SetForegroundWindow can be
        // refused. A focus already inside the form stays where it is.
        if (::GetActiveWindow() == hwnd_) {
            HWND f = ::GetFocus();
            if (!f || !::IsChild(hwnd_, f)) FocusFirst();
        }
    } else {
        if (OnHide) OnHide(this);
        ::ShowWindow(hwnd_, SW_HIDE);
    }
}

WinControl* Form::ActiveControl() const {
    HWND f = ::GetFocus();
    // With the focus outside the form, the control saved at deactivation answers. The walk climbs
    // parents, so a focus inside a child window of a control finds that control.
    if (!f || !::IsChild(hwnd_, f)) f = savedFocus_;
    for (HWND h = f; h && h != hwnd_; h = ::GetParent(h))
        if (WinControl* c = WinControl::FromHandle(h)) return c;
    return nullptr;
}

void Form::SetActiveControl(WinControl* control) {
    // Remembered even while the form is inactive, so FocusFirst gives it the focus on the next
    // activation.
    savedFocus_ = control ? control->Handle() : nullptr;
    if (control && hwnd_ && ::GetActiveWindow() == hwnd_ && control->CanFocus())
        control->SetFocus();
}

void Form::SetMenu(MainMenu* menu) {
    // The old menu loses its back pointer only if it is a different menu.
    if (menu_ && menu_ != menu) menu_->form_ = nullptr;
    menu_ = menu;
    if (!hwnd_) return;
    // The client size is taken before the menu bar changes it and restored afterwards, so adding a
    // menu grows the window instead of shrinking the client.
    int cw = ClientWidth(), ch = ClientHeight();
    if (menu) menu->form_ = this;
    ::SetMenu(hwnd_, menu ? menu->Handle() : nullptr);
    ::DrawMenuBar(hwnd_);
    if (!destroying_) SetClientSize(cw, ch);
}

void Form::SetActionAccelerators() {
    // The new table is built before the old one is destroyed. A null table also clears the
    // application's accelerators.
    HACCEL table = CreateActionAccelerators(*this);
    if (accelerators_) ::DestroyAcceleratorTable(accelerators_);
    accelerators_ = table;
    App().SetAccelerators(table ? hwnd_ : nullptr, table);
}

void Form::SetDefaultButton(Button* b, bool on) {
    // Turning off clears the slot only if b is the button held there, so a button set later is not
    // lost.
    if (on)
        defaultButton_ = b;
    else if (defaultButton_ == b)
        defaultButton_ = nullptr;
}

void Form::SetCancelButton(Button* b, bool on) {
    if (on)
        cancelButton_ = b;
    else if (cancelButton_ == b)
        cancelButton_ = nullptr;
}

bool Form::CloseQuery() {
    bool canClose = true;
    // canClose starts true; the handler refuses by setting it false.
    if (OnCloseQuery) OnCloseQuery(this, canClose);
    return canClose;
}

void Form::Close() {
    // A modal form only sets the result. ShowModal's loop then runs CloseModal, which asks
    // CloseQuery and OnClose.
    if (modal_) {
        modalResult_ = mrCancel;
        return;
    }
    if (!CloseQuery()) return;
    // Hide is the default action. None keeps the form, Minimize minimizes it, and any other action
    // hides it; hiding the main form also ends the application.
    CloseAction action = CloseAction::Hide;
    if (OnClose) OnClose(this, action);
    if (action == CloseAction::None) return;
    if (action == CloseAction::Minimize) {
        ::ShowWindow(hwnd_, SW_MINIMIZE);
        return;
    }
    SetVisible(false);
    if (App().MainForm() == this) App().Terminate();
}

void Form::CloseModal() {
    if (!CloseQuery()) {
        // A refused close resets the result to mrNone, so the modal loop keeps running; OnClose
        // answering None does the same.
        modalResult_ = mrNone;
        return;
    }
    CloseAction action = CloseAction::Hide;
    if (OnClose) OnClose(this, action);
    if (action == CloseAction::None) modalResult_ = mrNone;
}

namespace {
// Holds the windows EnumThreadWindows disabled, so exactly those are enabled again. Windows that
// were already hidden or disabled are left as they were.
struct DisabledWindows {
    HWND except;
    std::vector<HWND> windows;
};
BOOL CALLBACK DisableOne(HWND hwnd, LPARAM lp) {
    auto* d = reinterpret_cast<DisabledWindows*>(lp);
    if (hwnd != d->except && ::IsWindowVisible(hwnd) && ::IsWindowEnabled(hwnd)) {
        ::EnableWindow(hwnd, FALSE);
        d->windows.push_back(hwnd);
    }
    return TRUE;
}
} // namespace

int Form::ShowModal() {
    if (!hwnd_) throw EInvalidOperation("Form \"" + Name() + "\" has no window");
    // Also stops a second ShowModal while one is running.
    if (modal_ || ::IsWindowVisible(hwnd_))
        throw EInvalidOperation("Cannot make a visible window modal");
    if (::GetCapture()) ::ReleaseCapture();
    DisabledWindows disabled{hwnd_, {}};
    ::EnumThreadWindows(::GetCurrentThreadId(), &DisableOne, reinterpret_cast<LPARAM>(&disabled));
    auto enableOthers = [&] {
        for (HWND h : disabled.windows)
            if (::IsWindow(h)) ::EnableWindow(h, TRUE);
        disabled.windows.clear();
    };
    modal_ = true;
    modalResult_ = mrNone;
    // Posted after the show, WM_VCL_MODALSTARTED runs the modal hook from inside this loop with
    // the form visible; modalStartSeen_ limits it to one call.
    modalStartSeen_ = false;
    bool quit = false;
    WPARAM quitCode = 0;
    Application& app = App();
    // Only a quit that arrives during this modal run ends it; an application already terminating
    // is not treated as one.
    bool wasTerminated = app.terminated_;
    // The timeout counts from the start, or from the last refused close, and is checked only while
    // the queue is empty.
    DWORD lastAnswer = ::GetTickCount();
    try {
        SetVisible(true);
        ::PostMessageA(hwnd_, WM_VCL_MODALSTARTED, 0, 0);
        for (;;) {
            // CloseModal can reset the result to mrNone; then the loop goes on and the timeout
            // clock restarts.
            if (modalResult_ != mrNone) {
                CloseModal();
                if (modalResult_ != mrNone) break;
                lastAnswer = ::GetTickCount();
            }
            if (!wasTerminated && app.terminated_) {
                // ProcessMessages met WM_QUIT inside an event of this form.
                quit = true;
                quitCode = app.quitCode_;
                modalResult_ = mrCancel;
                break;
            }
            MSG msg;
            // With a timeout, the loop polls so it can give up. With a 5000 ms timeout and 3000 ms
            // gone, it waits at most 2000 ms for input. At the limit, the error goes to
            // HandleException and the form closes with mrCancel.
            if (app.modalTimeout_) {
                if (!::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
                    DWORD waited = ::GetTickCount() - lastAnswer;
                    if (waited >= app.modalTimeout_) {
                        app.HandleException(std::make_exception_ptr(
                            EInvalidOperation("Modal form " + ClassName() + " was left open")));
                        modalResult_ = mrCancel;
                        continue;
                    }
                    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, app.modalTimeout_ - waited,
                                                QS_ALLINPUT);
                    continue;
                }
            } else if (::GetMessageA(&msg, nullptr, 0, 0) == -1) {
                msg.message = WM_QUIT;
                msg.wParam = 0;
            }
            // The quit is taken from the queue here, so it is posted again with its code once the
            // form hides, and the outer loop ends too.
            if (msg.message == WM_QUIT) {
                quit = true;
                quitCode = msg.wParam;
                app.terminated_ = true;
                modalResult_ = mrCancel;
                break;
            }
            app.HandleMessage(msg);
        }
    } catch (...) {
        // On an exception, the other windows are enabled again and the form is hidden directly,
        // without SetVisible or OnHide, before the exception goes on.
        enableOthers();
        modal_ = false;
        if (hwnd_) ::ShowWindow(hwnd_, SW_HIDE);
        visible_ = false;
        throw;
    }
    // The owner is enabled before the form hides, so Windows gives it the activation back.
    enableOthers();
    modal_ = false;
    SetVisible(false);
    if (quit) ::PostQuitMessage(int(quitCode));
    return modalResult_;
}

bool Form::HandleDialogCommand(WPARAM wp, LPARAM lp) {
    WORD id = LOWORD(wp);
    // A nonzero lp means a notification from a control window, which is not handled here.
    if (lp) return false;
    // HIWORD 1 marks an accelerator; the message counts as handled even when no action has that
    // id.
    if (HIWORD(wp) == 1) { // an accelerator
        if (Action* a = Action::FromCommandId(id)) a->Execute();
        return true;
    }
    if (MenuItem* item = MenuItem::FromCommandId(id)) {
        item->Fire();
        return true;
    }
    // IDOK is consumed without effect. IDCANCEL, sent for Escape, clicks an enabled, visible
    // cancel button, or else cancels a modal form.
    if (id != IDOK && id != IDCANCEL) return false;
    if (id == IDCANCEL) {
        if (cancelButton_ && cancelButton_->Enabled() && cancelButton_->VisibleOnForm())
            cancelButton_->DoClick();
        else if (modal_)
            modalResult_ = mrCancel;
    }
    return true;
}

namespace {
// The tab stops under parent in tab order: a visible, enabled window with WS_TABSTOP is one,
// and the windows inside a control parent follow it (Windows' own walk never stops at a control
// parent, so a page control's tabs could not be reached).
void CollectTabStops(HWND parent, std::vector<HWND>& stops) {
    // A hidden or disabled window is skipped together with all its children.
    for (HWND h = ::GetWindow(parent, GW_CHILD); h; h = ::GetWindow(h, GW_HWNDNEXT)) {
        const LONG style = ::GetWindowLongA(h, GWL_STYLE);
        if (!(style & WS_VISIBLE) || (style & WS_DISABLED)) continue;
        if (style & WS_TABSTOP) stops.push_back(h);
        if (::GetWindowLongA(h, GWL_EXSTYLE) & WS_EX_CONTROLPARENT) CollectTabStops(h, stops);
    }
}

bool KeyDown(int vk) {
    // The high bit of GetKeyState is set while the key is down.
    return (::GetKeyState(vk) & 0x8000) != 0;
}
} // namespace

bool Form::TabToNextStop(bool backwards) {
    std::vector<HWND> stops;
    CollectTabStops(hwnd_, stops);
    if (stops.empty()) return false;
    const HWND focus = ::GetFocus();
    // The focused stop, or the innermost stop holding the focus (a combo box's own edit); a
    // page control holds its pages' stops too, which come after it.
    int at = -1;
    // An exact match ends the loop. Otherwise the last stop holding the focus is kept, which is
    // the innermost one, since nested stops follow their container.
    for (int i = 0; i < int(stops.size()); ++i) {
        if (stops[size_t(i)] == focus) {
            at = i;
            break;
        }
        if (::IsChild(stops[size_t(i)], focus)) at = i;
    }
    const int n = int(stops.size());
    // Wraps both ways; going backwards adds n-1, which is -1 mod n. With 4 stops, 0 backwards
    // gives 3 and 3 forwards gives 0. With no focused stop, Tab starts at the first and Shift+Tab
    // at the last.
    int next = at < 0 ? (backwards ? n - 1 : 0) : (at + (backwards ? n - 1 : 1)) % n;
    const HWND target = stops[size_t(next)];
    // A target that supports selection gets all its text selected, as dialog tabbing does.
    if (::SendMessageA(target, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL)
        ::SendMessageA(target, EM_SETSEL, 0, -1);
    ::SetFocus(target);
    return true;
}

bool Form::HandleDialogKey(const MSG& msg) {
    // Only key-downs without Alt are taken.
    if (msg.message != WM_KEYDOWN || KeyDown(VK_MENU)) return false;
    const bool ctrl = KeyDown(VK_CONTROL);
    const bool pageKey = msg.wParam == VK_NEXT || msg.wParam == VK_PRIOR;
    if (ctrl && (msg.wParam == VK_TAB || pageKey)) {
        // The page control that holds the focus, or else the form's first one.
        PageControl* pages = nullptr;
        // Climbs from the focus to the nearest page control around it.
        for (HWND h = ::GetFocus(); h && h != hwnd_ && !pages; h = ::GetParent(h))
            pages = dynamic_cast<PageControl*>(WinControl::FromHandle(h));
        if (!pages)
            for (Component* c : Components()) {
                auto* p = dynamic_cast<PageControl*>(c);
                if (p && p->Handle() && p->VisibleOnForm() && p->Enabled()) {
                    pages = p;
                    break;
                }
            }
        if (!pages) return false;
        // Ctrl+Tab and Ctrl+PageDown go forward; Ctrl+Shift+Tab and Ctrl+PageUp go back.
        const bool forward = msg.wParam == VK_TAB ? !KeyDown(VK_SHIFT) : msg.wParam == VK_NEXT;
        pages->SelectNextPage(forward);
        return true;
    }
    if (msg.wParam != VK_TAB || ctrl) return false;
    // A control that takes Tab itself keeps it.
    MSG copy = msg;
    // The message goes along, so a control can claim only this particular key.
    const LRESULT code =
        ::SendMessageA(msg.hwnd, WM_GETDLGCODE, msg.wParam, reinterpret_cast<LPARAM>(&copy));
    if (code & (DLGC_WANTTAB | DLGC_WANTMESSAGE)) return false;
    return TabToNextStop(KeyDown(VK_SHIFT));
}

LRESULT Form::WindowProc(UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_QUERYENDSESSION:
        // The session ends only when the form may close: a user's answer to its questions
        // decides, and Windows waits while they are open.
        return CloseQuery() ? TRUE : FALSE;
    case WM_COMMAND:
        if (HandleDialogCommand(wp, lp)) return 0;
        break;
    // A nonzero id with DC_HASDEFID tells IsDialogMessage which button Enter presses; 0 leaves it
    // with IDOK.
    case DM_GETDEFID: {
        // Enter clicks the focused button, else the default button.
        Button* target = dynamic_cast<Button*>(WinControl::FromHandle(::GetFocus()));
        if (!target || target->ParentForm() != this) target = defaultButton_;
        if (target && target->Handle() && target->Enabled() && target->VisibleOnForm())
            return MAKELRESULT(target->ControlId(), DC_HASDEFID);
        return 0;
    }
    case WM_CLOSE:
        // Close chooses to hide, minimize, keep the form open or set the modal result. Because 0
        // is returned, default handling never runs.
        Close();
        return 0;
    case WM_MENUSELECT:
        // Hovering a command item shows its hint; popup entries are skipped because they carry no
        // command id.
        if (!(HIWORD(wp) & MF_POPUP))
            if (MenuItem* item = MenuItem::FromCommandId(LOWORD(wp))) App().SetHint(item->Hint());
        if (HIWORD(wp) == 0xFFFF && !lp) App().SetHint(std::string()); // the menu closed
        break;
    case WM_ERASEBKGND:
        PaintBackground(reinterpret_cast<HDC>(wp));
        return 1;
    case WM_ACTIVATE:
        // On deactivation the focused child is saved. On activation while not minimized (HIWORD
        // 0), OnActivate runs and FocusFirst restores the focus, and 0 is returned so default
        // handling does not move it.
        if (LOWORD(wp) == WA_INACTIVE) {
            HWND f = ::GetFocus();
            if (f && ::IsChild(hwnd_, f)) savedFocus_ = f;
        } else if (!HIWORD(wp)) {
            // Windows would give the focus to the frame: give it back to the control that had it.
            if (OnActivate) OnActivate(this);
            FocusFirst();
            return 0;
        }
        break;
    case WM_NOTIFY: {
        auto* header = reinterpret_cast<NMHDR*>(lp);
        if (header->hwndFrom == tooltips_ && header->code == TTN_GETDISPINFOA) {
            auto* info = reinterpret_cast<NMTTDISPINFOA*>(lp);
            // idFrom is read as the control's window handle.
            WinControl* c = WinControl::FromHandle(reinterpret_cast<HWND>(header->idFrom));
            // The text must outlive this message: the form keeps it.
            tipText_ = c ? c->ToolTipText() : std::string();
            info->lpszText = tipText_.data();
            return 0;
        }
        break;
    }
    case WM_VCL_MODALSTARTED:
        // A leftover message after the modal run has ended is ignored.
        if (modal_ && !modalStartSeen_) {
            modalStartSeen_ = true;
            App().ModalStarted(*this);
        }
        return 0;
    }
    return WinControl::WindowProc(msg, wp, lp);
}

// ---------------------------------------------------------------------------------------
// Application

Application& Application::Instance() {
    // Never destroyed, so code that runs while the process exits can still reach the application.
    static Application* app = new Application(); // lives until the process ends
    return *app;
}

void Application::Initialize() {
    // Run calls it too, so an earlier call only turns Run's call into a no-op.
    if (initialized_) return;
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_WIN95_CLASSES | ICC_STANDARD_CLASSES};
    ::InitCommonControlsEx(&icc);
    initialized_ = true;
}

void Application::HandleMessage(MSG& msg) {
    // Only key messages get dialog handling. The accelerators apply only under the top-level
    // window that set them. Then the form's own Tab and page keys are tried, and then
    // IsDialogMessage.
    if (msg.message >= WM_KEYFIRST && msg.message <= WM_KEYLAST) {
        HWND root = ::GetAncestor(msg.hwnd, GA_ROOT);
        if (accelTable_ && accelWindow_ && root == accelWindow_ &&
            ::TranslateAcceleratorA(accelWindow_, accelTable_, &msg))
            return;
        if (Form* form = root ? Form::FromHandle(root) : nullptr) {
            if (form->HandleDialogKey(msg)) return;
            if (::IsDialogMessageA(root, &msg)) return;
        }
    }
    ::TranslateMessage(&msg);
    ::DispatchMessageA(&msg);
}

void Application::Run() {
    Initialize();
    terminated_ = false;
    if (mainForm_) mainForm_->SetVisible(true);
    MSG msg;
    bool quitTaken = false;
    while (!terminated_) {
        BOOL r = ::GetMessageA(&msg, nullptr, 0, 0);
        // A WM_QUIT (0) or an error (-1) ends the loop with the quit already taken from the queue.
        if (r == 0 || r == -1) {
            quitTaken = true;
            break;
        }
        HandleMessage(msg);
    }
    // Ended by Terminate, the loop leaves its quit in the queue: a window shown after it (an
    // error met on the way out) would close at once, unseen.
    if (!quitTaken) ::PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
    terminated_ = true;
}

void Application::Terminate() {
    // Only one quit is posted; further calls only keep the flag set.
    if (!terminated_) ::PostQuitMessage(0);
    terminated_ = true;
}

void Application::ProcessMessages() {
    MSG msg;
    while (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        // The quit is not posted again; terminated_ and quitCode_ let an enclosing ShowModal see
        // it and post it later.
        if (msg.message == WM_QUIT) {
            terminated_ = true;
            quitCode_ = msg.wParam;
            break;
        }
        HandleMessage(msg);
    }
}

// Waits at most 50 ms between checks, so pred is tested often: with a 200 ms timeout and 180 ms
// gone, the wait is at most 20 ms. Unsigned subtraction keeps elapsed right when GetTickCount
// wraps.
bool Application::PumpUntil(const std::function<bool()>& pred, DWORD timeoutMs) {
    DWORD start = ::GetTickCount();
    for (;;) {
        ProcessMessages();
        if (pred()) return true;
        DWORD elapsed = ::GetTickCount() - start;
        if (elapsed >= timeoutMs) return false;
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, std::min<DWORD>(timeoutMs - elapsed, 50),
                                    QS_ALLINPUT);
    }
}

std::string Application::ExceptionMessage(const std::exception_ptr& error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
    }
    // A null exception_ptr, or an exception not derived from std::exception, gives this text.
    return "Unknown exception";
}

void Application::HandleException(std::exception_ptr error) noexcept {
    try {
        if (sink_) {
            // A copy runs, so a sink that replaces itself does not destroy the function being
            // executed.
            ExceptionSink sink = sink_;
            try {
                sink(error);
                return;
            } catch (...) {
                // The program's own dialog could not be shown (its half-made system, no
                // memory): the error is not lost for that.
            }
        }
        std::string text = ExceptionMessage(error);
        HWND owner = ::GetActiveWindow();
        ::MessageBoxA(owner, text.c_str(), title_.c_str(), MB_OK | MB_ICONERROR);
    } catch (...) {
        // The handler itself failed: nothing is left to show it with.
        ::OutputDebugStringA("vcl: the exception handler failed\n");
    }
}

void Application::SetHint(const std::string& hint) {
    hint_ = hint;
    if (OnHint) OnHint(this);
}

Application::ExceptionSink Application::SetExceptionSink(ExceptionSink sink) {
    // Both setters return the previous function, so a caller can restore it.
    return std::exchange(sink_, std::move(sink));
}

Application::ModalHook Application::SetModalHook(ModalHook hook) {
    return std::exchange(modalHook_, std::move(hook));
}

void Application::ModalStarted(Form& form) {
    if (modalHook_) {
        // A copy runs, for the same reason as the exception sink.
        ModalHook hook = modalHook_;
        hook(form);
    }
}

} // namespace vcl
