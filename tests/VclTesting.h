#pragma once
// Driving forms of the window layer from GoogleTest. A test derives its fixture from
// VclTest; forms then run for real (Xvfb, Wine's virtual desktop) in the test's own process.
//
//   ExpectModal<TfrmAsk>([](TfrmAsk& f) { f.Find<vcl::Button>("btnYes")->Click(); });
//   EXPECT_EQ(ShowAsk(), vcl::mrYes);
//
// Each modal form that starts is answered by the next expectation, in order (a nested modal
// form by the one after its parent's). An answer may close the form at once or post what
// closes it. A modal form nobody expects fails the test and is closed with mrCancel; one left
// open for 20 s is reported as an error and closed, so no test waits for ever. Exceptions the
// layer hands to the application's handler are recorded; TakeErrors() reads them, and any left
// at the end of the test fail it.
#include "vcl/Screenshot.h"
#include "vcl/Vcl.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <deque>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <string>
#include <typeinfo>
#include <vector>

namespace vcltest {

struct ModalAnswer {
    std::string expected;
    std::function<void(vcl::Form&)> answer;
};

inline std::deque<ModalAnswer>& ModalAnswers() {
    static std::deque<ModalAnswer> answers;
    return answers;
}

inline std::vector<std::string>& HandledErrors() {
    static std::vector<std::string> errors;
    return errors;
}

// Queues the answer to the next modal form, which must be a T.
template <class T, class F> void ExpectModal(F answer) {
    ModalAnswers().push_back({typeid(T).name(), [answer](vcl::Form& form) mutable {
                                  T* typed = dynamic_cast<T*>(&form);
                                  if (!typed) {
                                      ADD_FAILURE()
                                          << "Modal form " << form.ClassName() << " shown where "
                                          << typeid(T).name() << " was expected";
                                      form.SetModalResult(vcl::mrCancel);
                                      return;
                                  }
                                  answer(*typed);
                              }});
}

// Answers the modal forms from the queue; installed by VclTest.
inline void AnswerModal(vcl::Form& form) {
    if (ModalAnswers().empty()) {
        ADD_FAILURE() << "Modal form " << form.ClassName() << " shown, but nobody answers it";
        form.SetModalResult(vcl::mrCancel);
        return;
    }
    ModalAnswer next = std::move(ModalAnswers().front());
    ModalAnswers().pop_front();
    next.answer(form);
}

// Saves what the screen shows of window as <name>.png in the folder named by the environment
// variable KAVREL_SCREENSHOTS (a Windows path), when it is set; scripts make screenshots this way.
inline void MaybeScreenshot(const std::string& name, HWND window) {
    char folder[MAX_PATH] = {};
    DWORD n = ::GetEnvironmentVariableA("KAVREL_SCREENSHOTS", folder, sizeof folder);
    if (n == 0 || n >= sizeof folder) return;
    vcl::App().ProcessMessages();
    ::RedrawWindow(window, nullptr, nullptr,
                   RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    vcl::App().ProcessMessages();
    std::string path = folder;
    if (!path.empty() && path.back() != '\\') path += '\\';
    vcl::SaveScreenshotPng(path + name + ".png", window);
}

// Posts a key press to the focused control of form and pumps until it has been handled, so
// the key takes the path a typed key takes (IsDialogMessage, accelerators).
inline void PressKey(vcl::Form& form, WORD vk) {
    HWND target = ::GetFocus();
    if (!target || (target != form.Handle() && !::IsChild(form.Handle(), target)))
        target = form.Handle();
    ::PostMessageA(target, WM_KEYDOWN, vk, 1);
    ::PostMessageA(target, WM_KEYUP, vk, 0xC0000001);
    vcl::App().ProcessMessages();
}

// PressKey with modifier keys held down (VK_CONTROL, VK_SHIFT): the thread's key state says
// they are down while the key is handled, as GetKeyState reads it for a typed key.
inline void PressKeyWith(vcl::Form& form, std::initializer_list<BYTE> modifiers, WORD vk) {
    BYTE saved[256] = {};
    ::GetKeyboardState(saved);
    BYTE held[256];
    std::copy(std::begin(saved), std::end(saved), std::begin(held));
    for (BYTE m : modifiers)
        held[m] |= 0x80;
    ::SetKeyboardState(held);
    PressKey(form, vk);
    ::SetKeyboardState(saved);
}

// --- layout checks, in the screen's pixels at whatever DPI the test runs -------------------

// The bounds of a control as the screen shows them (relative to its parent's client area).
inline RECT BoundsOf(const vcl::Control& c) {
    return vcl::ScaleRect(c.Left(), c.Top(), c.Width(), c.Height());
}

inline bool Overlap(const vcl::Control& a, const vcl::Control& b) {
    RECT ra = BoundsOf(a), rb = BoundsOf(b), out;
    return ::IntersectRect(&out, &ra, &rb) != FALSE;
}

// An up-down sits against its edit: the two may touch.
inline bool IsBuddyPair(const vcl::Control& a, const vcl::Control& b) {
    auto pair = [](const vcl::Control& x, const vcl::Control& y) {
        const auto* ud = dynamic_cast<const vcl::UpDown*>(&x);
        return ud && ud->Associate() == &y;
    };
    return pair(a, b) || pair(b, a);
}

// A check box or button shows its whole caption on one line: the text, measured in the
// control's font, and what the control draws beside it (the box, the button's edges) fit its
// window.
inline void ExpectCaptionFits(const vcl::WinControl& c, int besideText) {
    RECT client{};
    ::GetClientRect(c.Handle(), &client);
    const std::string text = c.Text();
    HDC dc = ::GetDC(c.Handle());
    HGDIOBJ old = ::SelectObject(dc, c.FontHandle());
    RECT need{0, 0, 0, 0};
    ::DrawTextA(dc, text.c_str(), int(text.size()), &need, DT_SINGLELINE | DT_CALCRECT);
    ::SelectObject(dc, old);
    ::ReleaseDC(c.Handle(), dc);
    EXPECT_LE(need.right + besideText, client.right)
        << c.Name() << " cuts \"" << text << "\" on the right";
}

// A label's text as the user reads it: with accelerator marks, "&" marks a letter and "&&" is
// one "&".
inline std::string ShownText(const vcl::Label& label) {
    const std::string text = label.Text();
    if (!label.ShowAccelChar()) return text;
    std::string shown;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '&' && ++i >= text.size()) break;
        shown += text[i];
    }
    return shown;
}

// Every visible label on parent and on the controls inside it shows its whole text within its
// window at its width, measured as the label draws it; a one-line label that ends its text with
// "..." may cut it when its tool tip shows the whole text.
inline void ExpectLabelsShowTheirText(const vcl::WinControl& parent) {
    for (const vcl::Control* c : parent.Controls()) {
        if (!c->VisibleOnForm()) continue;
        if (const auto* label = dynamic_cast<const vcl::Label*>(c); label && label->Handle()) {
            RECT rc{};
            ::GetClientRect(label->Handle(), &rc);
            const SIZE need = label->TextSize(rc.right);
            // A label that ends a cut text with "..." shows the whole text in its tool tip.
            if (label->EndEllipsis() && need.cx > rc.right)
                EXPECT_EQ(label->ToolTipText(), ShownText(*label))
                    << label->Name() << " cuts its text, and its tool tip does not show it";
            else
                EXPECT_LE(need.cx, rc.right)
                    << label->Name() << " cuts \"" << label->Text() << "\" on the right";
            EXPECT_LE(need.cy, rc.bottom)
                << label->Name() << " cuts \"" << label->Text() << "\" at the bottom";
        } else if (const auto* box = dynamic_cast<const vcl::CheckBox*>(c); box && box->Handle()) {
            ExpectCaptionFits(*box, ::GetSystemMetrics(SM_CXMENUCHECK) + 4);
        } else if (const auto* button = dynamic_cast<const vcl::Button*>(c);
                   button && button->Handle()) {
            ExpectCaptionFits(*button, 2 * ::GetSystemMetrics(SM_CXEDGE) + 2);
        } else if (const auto* inner = dynamic_cast<const vcl::WinControl*>(c)) {
            ExpectLabelsShowTheirText(*inner);
        }
    }
}

// Every visible control on parent lies inside its client area (clientWidth by clientHeight
// design pixels) and overlaps no other visible control on it (labels and their boxes stand side
// by side), and every visible label on it or inside its controls shows its whole text.
inline void ExpectTidyLayout(const vcl::WinControl& parent, int clientWidth, int clientHeight) {
    RECT client{0, 0, vcl::ScaleToDpi(clientWidth), vcl::ScaleToDpi(clientHeight)};
    if (parent.Handle()) ::GetClientRect(parent.Handle(), &client);
    const auto& controls = parent.Controls();
    for (size_t i = 0; i < controls.size(); ++i) {
        const vcl::Control& a = *controls[i];
        if (!a.Visible()) continue;
        const RECT ra = BoundsOf(a);
        EXPECT_GE(ra.left, 0) << a.Name();
        EXPECT_GE(ra.top, 0) << a.Name();
        EXPECT_LE(ra.right, client.right) << a.Name() << " is cut on the right";
        EXPECT_LE(ra.bottom, client.bottom) << a.Name() << " is cut at the bottom";
        for (size_t j = i + 1; j < controls.size(); ++j) {
            const vcl::Control& b = *controls[j];
            if (b.Visible() && !IsBuddyPair(a, b)) {
                EXPECT_FALSE(Overlap(a, b)) << a.Name() << " overlaps " << b.Name();
            }
        }
    }
    ExpectLabelsShowTheirText(parent);
}

class VclTest : public ::testing::Test {
protected:
    void SetUp() override {
        ModalAnswers().clear();
        HandledErrors().clear();
        vcl::App().SetModalHook(&AnswerModal);
        vcl::App().SetModalTimeout(20000);
        vcl::App().SetExceptionSink([](std::exception_ptr e) {
            HandledErrors().push_back(vcl::Application::ExceptionMessage(e));
        });
    }
    void TearDown() override {
        vcl::App().ProcessMessages();
        for (const ModalAnswer& a : ModalAnswers())
            ADD_FAILURE() << "An expected modal form " << a.expected << " was never shown";
        ModalAnswers().clear();
        for (const std::string& e : HandledErrors())
            ADD_FAILURE() << "Exception handled by the application and not checked: " << e;
        HandledErrors().clear();
        vcl::App().SetModalHook(nullptr);
        vcl::App().SetModalTimeout(0);
        vcl::App().SetExceptionSink(nullptr);
    }
    // The messages of the exceptions handled so far; the list is emptied.
    static std::vector<std::string> TakeErrors() { return std::exchange(HandledErrors(), {}); }
};

} // namespace vcltest
