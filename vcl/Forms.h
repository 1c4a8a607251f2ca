#pragma once
// Forms and the application.
//
// A form is made in two phases, so no virtual call runs inside a constructor:
//     auto dlg = vcl::Form::Create<TfrmAsk>(mainForm);  // constructor, window, Build(), OnCreate
//     if (dlg->ShowModal() == vcl::mrOk) ...
// Build() makes the form's controls in component order, which is also the tab order. Each form
// class gets a window class of its own, named after the C++ class (ClassName()).
//
// ShowModal runs the form's own loop: the other windows of the thread are disabled, messages
// are pumped until ModalResult is set, the owner is enabled again before the form hides, and a
// WM_QUIT met on the way is posted again. The close box, Esc without a Cancel button and Alt+F4
// give mrCancel. Enter clicks the focused button, else the Default button; Esc the Cancel one.
// Tab and Shift+Tab walk the tab stops in tab order, a page control's tabs included before its
// page; Ctrl+Tab, Ctrl+Shift+Tab, Ctrl+PgDn and Ctrl+PgUp turn the pages of the page control
// that holds the focus, or else of the form's page control. Logging off or shutting down asks
// every form as closing it does (CloseQuery); a form that refuses keeps the session.
#include "Control.h"
#include <deque>
#include <exception>
#include <functional>
#include <memory>

namespace vcl {

class Button;
class MainMenu;

enum class BorderStyle { None, Single, Sizeable, Dialog, ToolWindow, SizeToolWin };
enum class Position { Designed, ScreenCenter, OwnerFormCenter, MainFormCenter };
enum class CloseAction { None, Hide, Free, Minimize };

class Form : public WinControl {
public:
    explicit Form(Component* owner);
    ~Form() override;

    template <class T, class... Args>
    static std::unique_ptr<T> Create(Component* owner, Args&&... args) {
        std::unique_ptr<T> form(new T(owner, std::forward<Args>(args)...));
        form->CreateForm();
        return form;
    }
    // The second phase: the window, then Build(), then OnCreate. Create<T> calls it.
    void CreateForm();
    // The window class name: the C++ class name unless a form says otherwise.
    virtual std::string ClassName() const;
    static Form* FromHandle(HWND hwnd);

    BorderStyle GetBorderStyle() const noexcept { return borderStyle_; }
    // Keeps the client size.
    void SetBorderStyle(BorderStyle style);
    Position GetPosition() const noexcept { return position_; }
    void SetPosition(Position position) noexcept { position_ = position; }
    void SetClientWidth(int width) { SetClientSize(width, ClientHeight()); }
    void SetClientHeight(int height) { SetClientSize(ClientWidth(), height); }
    void SetClientSize(int width, int height);
    void SetBounds(int left, int top, int width, int height) override;

    // Visible is the form's showing; the first show places the form by Position.
    void SetVisible(bool visible) override;
    // Shows the form modally and answers its ModalResult.
    int ShowModal();
    bool Modal() const noexcept { return modal_; }
    ModalResult GetModalResult() const noexcept { return modalResult_; }
    void SetModalResult(ModalResult result) noexcept { modalResult_ = result; }
    // A modal form: ModalResult := mrCancel. Otherwise CloseQuery, OnClose, then hides; the
    // main form ends the application.
    void Close();

    // The control that has the focus, or gets it when the form is shown or activated.
    WinControl* ActiveControl() const;
    void SetActiveControl(WinControl* control);
    Button* DefaultButton() const noexcept { return defaultButton_; }
    Button* CancelButton() const noexcept { return cancelButton_; }

    // Shows the menu bar; the client size stays.
    void SetMenu(MainMenu* menu);
    MainMenu* Menu() const noexcept { return menu_; }
    // Makes the accelerators of the form's actions (their shortcuts) and has the message loop
    // use them for this window. Call again after shortcuts change.
    void SetActionAccelerators();
    // The form's tool tip window, made at the first hint.
    HWND ToolTips();

    NotifyEvent OnCreate;
    NotifyEvent OnShow; // every time the form becomes visible; a handler may clear itself
    NotifyEvent OnHide;
    NotifyEvent OnActivate;
    std::function<void(Object* sender, bool& canClose)> OnCloseQuery;
    std::function<void(Object* sender, CloseAction& action)> OnClose;

protected:
    // Makes the controls, in component order. Runs once, after the window exists.
    virtual void Build() {}
    virtual bool CloseQuery();
    void FillCreateParams(CreateParams& params) override;
    LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp) override;
    Color DefaultColor() const override { return clBtnFace; }

private:
    friend class Button;
    friend class Application;
    friend class WinControl;
    void SetDefaultButton(Button* b, bool on);
    void SetCancelButton(Button* b, bool on);
    void ApplyStyle();
    void PlaceByPosition();
    void CloseModal();
    void FocusFirst();
    HWND OwnerWindow() const;
    bool HandleDialogCommand(WPARAM wp, LPARAM lp);
    // The keys the form handles before Windows' dialog keys: page turns and the tab walk.
    bool HandleDialogKey(const MSG& msg);
    bool TabToNextStop(bool backwards);

    BorderStyle borderStyle_ = BorderStyle::Sizeable;
    Position position_ = Position::Designed;
    bool modal_ = false;
    bool placed_ = false;
    bool modalStartSeen_ = false;
    ModalResult modalResult_ = mrNone;
    Button* defaultButton_ = nullptr;
    Button* cancelButton_ = nullptr;
    MainMenu* menu_ = nullptr;
    HWND savedFocus_ = nullptr;
    HWND tooltips_ = nullptr;
    std::string tipText_;
    HACCEL accelerators_ = nullptr;
    bool destroying_ = false;
};

// The process's application object: message loop, main form, exception handler and the seams
// tests use.
class Application : public Component {
public:
    static Application& Instance();

    // Loads the common controls; Run and Form::CreateForm call it themselves.
    void Initialize();
    // Makes a form owned by the application; the first one becomes the main form. A form
    // whose making raises is freed again, and the exception goes on to the caller.
    template <class T, class... Args> T* CreateForm(Args&&... args) {
        Initialize();
        std::unique_ptr<T> form(new T(this, std::forward<Args>(args)...));
        form->CreateForm();
        if (!mainForm_) mainForm_ = form.get();
        return form.release();
    }
    // Shows the main form and runs the message loop until Terminate or WM_QUIT.
    void Run();
    void Terminate();
    bool Terminated() const noexcept { return terminated_; }
    // Answers true once pred holds; false when the time ran out first (a guard against a test
    // that would otherwise wait for ever, not a measurement).
    bool PumpUntil(const std::function<bool()>& pred, DWORD timeoutMs = 10000);
    void ProcessMessages();
    // Handles one message as the main loop does (accelerators, dialog keys, dispatch).
    void HandleMessage(MSG& msg);

    // The hint of what the mouse or the menu points at; OnHint follows every change.
    const std::string& Hint() const noexcept { return hint_; }
    void SetHint(const std::string& hint);
    NotifyEvent OnHint;

    const std::string& Title() const noexcept { return title_; }
    void SetTitle(std::string title) { title_ = std::move(title); }
    Form* MainForm() const noexcept { return mainForm_; }
    void SetMainForm(Form* form) noexcept { mainForm_ = form; }

    // Shows an exception that escaped an event; the loop goes on. The sink replaces the
    // standard message box (the program's own error dialog, a recorder in tests); when the
    // sink itself fails, the standard box still shows the error.
    using ExceptionSink = std::function<void(std::exception_ptr)>;
    void HandleException(std::exception_ptr error = std::current_exception()) noexcept;
    ExceptionSink SetExceptionSink(ExceptionSink sink);
    static std::string ExceptionMessage(const std::exception_ptr& error);

    // Called when a modal form's loop has started (the form is shown); tests answer the form
    // through it. None in a program.
    using ModalHook = std::function<void(Form& form)>;
    ModalHook SetModalHook(ModalHook hook);
    // A modal form left without an answer for this long is reported to the exception handler
    // and closed with mrCancel; 0 (programs) waits for ever. Tests set it so none hangs.
    void SetModalTimeout(DWORD ms) noexcept { modalTimeout_ = ms; }

    // Accelerators of the main loop (from action shortcuts): a table for one window.
    void SetAccelerators(HWND window, HACCEL table) noexcept {
        accelWindow_ = window;
        accelTable_ = table;
    }

private:
    friend class Form;
    Application() : Component(nullptr) {}
    void ModalStarted(Form& form);

    std::string title_, hint_;
    Form* mainForm_ = nullptr;
    bool terminated_ = false;
    WPARAM quitCode_ = 0;
    bool initialized_ = false;
    DWORD modalTimeout_ = 0;
    ExceptionSink sink_;
    ModalHook modalHook_;
    HWND accelWindow_ = nullptr;
    HACCEL accelTable_ = nullptr;
};

inline Application& App() {
    return Application::Instance();
}

// Private messages of the layer (WM_APP range; programs keep WM_USER for their own).
constexpr UINT WM_VCL_MODALSTARTED = WM_APP + 0x3A00;

} // namespace vcl
