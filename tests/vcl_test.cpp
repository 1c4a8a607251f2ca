// The window layer with real windows: forms built in code, modal loops answered in-process,
// Enter and Esc through the dialog manager, exceptions raised inside window procedures, and
// the controls' behaviour the forms rely on.
#include "VclTesting.h"
#include "vcl/Screenshot.h"
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <commctrl.h>
#include <memory>
#include <vector>
#include <stdexcept>
#include <cstdio>
#include <cstring>

using namespace vcltest;

namespace {

// A dialog with one of each standard control, in component order.
class TTestDialog : public vcl::Form {
public:
    using Form::Form;
    vcl::Label* lblName = nullptr;
    vcl::Edit* edtName = nullptr;
    vcl::CheckBox* chkOption = nullptr;
    vcl::ComboBox* cbxKind = nullptr;
    vcl::Edit* edtCount = nullptr;
    vcl::UpDown* udCount = nullptr;
    vcl::Button* btnOK = nullptr;
    vcl::Button* btnCancel = nullptr;
    int okClicks = 0, cancelClicks = 0, optionClicks = 0, nameChanges = 0;
    bool raiseOnOK = false;

protected:
    void Build() override {
        SetText("Test dialog");
        SetBorderStyle(vcl::BorderStyle::ToolWindow);
        SetClientSize(300, 200);
        lblName = Add<vcl::Label>("lblName", this, 8, 8, 0, 0);
        lblName->SetText("&Name:");
        edtName = Add<vcl::Edit>("edtName", this, 8, 28, 200, 21);
        edtName->OnChange = [this](vcl::Object*) { ++nameChanges; };
        chkOption = Add<vcl::CheckBox>("chkOption", this, 8, 56, 200, 17);
        chkOption->SetText("Option");
        chkOption->OnClick = [this](vcl::Object*) { ++optionClicks; };
        cbxKind = Add<vcl::ComboBox>("cbxKind", this, 8, 80, 120, 21);
        cbxKind->Items().Assign({"one", "two", "three"});
        cbxKind->SetItemIndex(1);
        edtCount = Add<vcl::Edit>("edtCount", this, 140, 80, 40, 21);
        udCount = Add<vcl::UpDown>("udCount", this, 0, 0, 17, 21);
        udCount->SetMin(0);
        udCount->SetMax(59);
        udCount->SetAssociate(edtCount);
        btnOK = Add<vcl::Button>("btnOK", this, 136, 160, 75, 25);
        btnOK->SetText("OK");
        btnOK->SetDefault(true);
        btnOK->SetModalResult(vcl::mrOk);
        btnOK->OnClick = [this](vcl::Object*) {
            ++okClicks;
            if (raiseOnOK) throw Exception("OK refused");
        };
        btnCancel = Add<vcl::Button>("btnCancel", this, 216, 160, 75, 25);
        btnCancel->SetText("Cancel");
        btnCancel->SetCancel(true);
        btnCancel->SetModalResult(vcl::mrCancel);
        btnCancel->OnClick = [this](vcl::Object*) { ++cancelClicks; };
        SetActiveControl(edtName);
    }
};

// A form without a Cancel button; its OnCreate records that Build ran first.
class TPlainForm : public vcl::Form {
public:
    explicit TPlainForm(vcl::Component* owner) : Form(owner) {
        OnCreate = [this](vcl::Object*) { controlsAtCreate = ComponentCount(); };
    }
    size_t controlsAtCreate = 99;
    vcl::Button* btnOpen = nullptr;
    vcl::Edit* edtFirst = nullptr;
    vcl::Edit* edtSecond = nullptr;

protected:
    void Build() override {
        SetClientSize(240, 120);
        edtFirst = Add<vcl::Edit>("edtFirst", this, 8, 8, 100, 21);
        edtSecond = Add<vcl::Edit>("edtSecond", this, 8, 36, 100, 21);
        btnOpen = Add<vcl::Button>("btnOpen", this, 8, 64, 75, 25);
        btnOpen->SetText("Open");
    }
};

class VclForms : public VclTest {};

TEST_F(VclForms, BuildMakesControlsInComponentOrderAfterTheWindow) {
    auto form = vcl::Form::Create<TPlainForm>(nullptr);
    EXPECT_EQ(form->controlsAtCreate, 3u); // OnCreate runs after Build
    ASSERT_EQ(form->ComponentCount(), 3u);
    EXPECT_EQ(form->ComponentAt(0)->Name(), "edtFirst");
    EXPECT_EQ(form->ComponentAt(2)->Name(), "btnOpen");
    EXPECT_EQ(form->Find<vcl::Edit>("EDTSECOND"), form->edtSecond);
    EXPECT_THROW(form->Find<vcl::Button>("edtFirst"), vcl::EInvalidOperation);
    EXPECT_THROW(form->Find<vcl::Button>("missing"), vcl::EInvalidOperation);

    // One window class per form class, named after it.
    char cls[64] = {};
    ::GetClassNameA(form->Handle(), cls, sizeof cls);
    EXPECT_STREQ(cls, "TPlainForm");
    EXPECT_EQ(form->ClientWidth(), 240);
    EXPECT_EQ(form->ClientHeight(), 120);

    // Tab order is component order.
    form->Show();
    EXPECT_EQ(::GetNextDlgTabItem(form->Handle(), form->edtFirst->Handle(), FALSE),
              form->edtSecond->Handle());
    EXPECT_EQ(::GetNextDlgTabItem(form->Handle(), form->edtSecond->Handle(), FALSE),
              form->btnOpen->Handle());
    // Pixel positions as given, scaled to the system's DPI (the same at 96).
    RECT rc;
    ::GetWindowRect(form->btnOpen->Handle(), &rc);
    ::MapWindowPoints(nullptr, form->Handle(), reinterpret_cast<POINT*>(&rc), 2);
    EXPECT_EQ(rc.left, vcl::ScaleToDpi(8));
    EXPECT_EQ(rc.top, vcl::ScaleToDpi(64));
    EXPECT_EQ(rc.right - rc.left, vcl::ScaleToDpi(8 + 75) - vcl::ScaleToDpi(8));
    EXPECT_EQ(form->btnOpen->Left(), 8);
    EXPECT_EQ(form->btnOpen->Width(), 75);
}

TEST_F(VclForms, ClientSizeHoldsAcrossBorderStyles) {
    auto form = vcl::Form::Create<TPlainForm>(nullptr);
    for (auto style : {vcl::BorderStyle::Dialog, vcl::BorderStyle::ToolWindow,
                       vcl::BorderStyle::Sizeable, vcl::BorderStyle::Single}) {
        form->SetBorderStyle(style);
        EXPECT_EQ(form->ClientWidth(), 240);
        EXPECT_EQ(form->ClientHeight(), 120);
    }
    form->SetBorderStyle(vcl::BorderStyle::ToolWindow);
    EXPECT_TRUE(::GetWindowLongA(form->Handle(), GWL_EXSTYLE) & WS_EX_TOOLWINDOW);
    form->SetClientHeight(135);
    EXPECT_EQ(form->ClientHeight(), 135);
    EXPECT_EQ(form->ClientWidth(), 240);
}

// A form laid out at 96 DPI and shown at 150 % on a small screen can be larger than the
// screen: one the user may resize is fitted into the work area whole, frame included, so its
// bottom edge (a status line) stays in view.
TEST_F(VclForms, AResizableFormLargerThanTheScreenIsFittedIntoTheWorkArea) {
    RECT area;
    ::SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0);
    auto form = vcl::Form::Create<TPlainForm>(nullptr);
    form->SetPosition(vcl::Position::ScreenCenter);
    form->SetClientSize(vcl::ScaleFromDpi(area.right - area.left) + 100,
                        vcl::ScaleFromDpi(area.bottom - area.top) + 100);
    form->Show();
    RECT r;
    ::GetWindowRect(form->Handle(), &r);
    EXPECT_GE(r.left, area.left);
    EXPECT_GE(r.top, area.top);
    EXPECT_LE(r.right, area.right);
    EXPECT_LE(r.bottom, area.bottom);
    RECT client;
    ::GetClientRect(form->Handle(), &client);
    EXPECT_EQ(form->ClientHeight(), vcl::ScaleFromDpi(client.bottom))
        << "the form's own size follows the window";
}

TEST_F(VclForms, ButtonsAnswerTheModalLoop) {
    struct Case {
        const char* what;
        std::function<void(TTestDialog&)> act;
        int result, ok, cancel;
    };
    const Case cases[] = {
        {"click OK", [](TTestDialog& f) { f.btnOK->Click(); }, vcl::mrOk, 1, 0},
        {"click Cancel", [](TTestDialog& f) { f.btnCancel->Click(); }, vcl::mrCancel, 0, 1},
        {"Enter in an edit clicks the default button",
         [](TTestDialog& f) {
             f.edtName->SetFocus();
             PressKey(f, VK_RETURN);
         },
         vcl::mrOk, 1, 0},
        {"Enter on a focused button clicks that button",
         [](TTestDialog& f) {
             f.btnCancel->SetFocus();
             PressKey(f, VK_RETURN);
         },
         vcl::mrCancel, 0, 1},
        {"Esc clicks the cancel button",
         [](TTestDialog& f) {
             f.edtName->SetFocus();
             PressKey(f, VK_ESCAPE);
         },
         vcl::mrCancel, 0, 1},
        {"the close box gives mrCancel",
         [](TTestDialog& f) { ::SendMessageA(f.Handle(), WM_SYSCOMMAND, SC_CLOSE, 0); },
         vcl::mrCancel, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto dlg = vcl::Form::Create<TTestDialog>(nullptr);
        ExpectModal<TTestDialog>([&](TTestDialog& f) {
            EXPECT_TRUE(::IsWindowVisible(f.Handle()));
            c.act(f);
        });
        EXPECT_EQ(dlg->ShowModal(), c.result);
        EXPECT_EQ(dlg->okClicks, c.ok);
        EXPECT_EQ(dlg->cancelClicks, c.cancel);
        EXPECT_FALSE(::IsWindowVisible(dlg->Handle()));
        EXPECT_FALSE(dlg->Modal());
    }
}

TEST_F(VclForms, EnterWithoutDefaultAndEscWithoutCancel) {
    auto form = vcl::Form::Create<TPlainForm>(nullptr);
    int opens = 0;
    form->btnOpen->OnClick = [&](vcl::Object*) { ++opens; };
    ExpectModal<TPlainForm>([&](TPlainForm& f) {
        f.edtFirst->SetFocus();
        PressKey(f, VK_RETURN); // nothing to click: the dialog stays
        EXPECT_EQ(f.GetModalResult(), vcl::mrNone);
        PressKey(f, VK_ESCAPE);
    });
    EXPECT_EQ(form->ShowModal(), vcl::mrCancel);
    EXPECT_EQ(opens, 0);
}

TEST_F(VclForms, ModalResultIsSetBeforeOnClickSoARaiseStillCloses) {
    auto dlg = vcl::Form::Create<TTestDialog>(nullptr);
    dlg->raiseOnOK = true;
    ExpectModal<TTestDialog>([](TTestDialog& f) { f.btnOK->Click(); });
    EXPECT_EQ(dlg->ShowModal(), vcl::mrOk);
    EXPECT_EQ(TakeErrors(), std::vector<std::string>{"OK refused"});
}

TEST_F(VclForms, NestedModalFormsDisableTheirOwnersAndRestoreFocus) {
    auto outer = vcl::Form::Create<TPlainForm>(nullptr);
    outer->SetPosition(vcl::Position::ScreenCenter);
    std::unique_ptr<TTestDialog> inner;
    int innerResult = -1;
    outer->btnOpen->OnClick = [&](vcl::Object*) {
        inner = vcl::Form::Create<TTestDialog>(outer.get());
        inner->SetPosition(vcl::Position::OwnerFormCenter);
        innerResult = inner->ShowModal();
    };
    std::vector<std::string> order;
    ExpectModal<TPlainForm>([&](TPlainForm& f) {
        order.push_back("outer");
        f.edtSecond->SetFocus();
        ::PostMessageA(f.btnOpen->Handle(), BM_CLICK, 0, 0); // as a mouse click: queued
        ASSERT_TRUE(vcl::App().PumpUntil([&] { return innerResult != -1; }));
        EXPECT_EQ(innerResult, vcl::mrOk);
        // Focus went back to where it was before the inner form: the clicked button.
        EXPECT_EQ(::GetFocus(), f.btnOpen->Handle());
        EXPECT_TRUE(::IsWindowEnabled(f.Handle()));
        f.Close();
    });
    ExpectModal<TTestDialog>([&](TTestDialog& f) {
        order.push_back("inner");
        EXPECT_FALSE(::IsWindowEnabled(outer->Handle()));
        // Centred on its owner.
        RECT o, i;
        ::GetWindowRect(outer->Handle(), &o);
        ::GetWindowRect(f.Handle(), &i);
        EXPECT_NEAR((o.left + o.right) / 2, (i.left + i.right) / 2, 1);
        EXPECT_NEAR((o.top + o.bottom) / 2, (i.top + i.bottom) / 2, 1);
        f.btnOK->Click();
    });
    EXPECT_EQ(outer->ShowModal(), vcl::mrCancel);
    EXPECT_EQ(order, (std::vector<std::string>{"outer", "inner"}));
}

TEST_F(VclForms, QuitDuringAModalLoopEndsItAndIsPostedAgain) {
    auto dlg = vcl::Form::Create<TTestDialog>(nullptr);
    ExpectModal<TTestDialog>([](TTestDialog&) { ::PostQuitMessage(3); });
    EXPECT_EQ(dlg->ShowModal(), vcl::mrCancel);
    MSG msg;
    ASSERT_TRUE(::PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 3u);
}

TEST_F(VclForms, CloseQueryCanKeepAModalFormOpen) {
    auto dlg = vcl::Form::Create<TTestDialog>(nullptr);
    int asked = 0;
    dlg->OnCloseQuery = [&](vcl::Object*, bool& canClose) { canClose = ++asked > 1; };
    ExpectModal<TTestDialog>([](TTestDialog& f) {
        // Posted as mouse clicks: the loop asks CloseQuery after each.
        ::PostMessageA(f.btnOK->Handle(), BM_CLICK, 0, 0);
        ::PostMessageA(f.btnCancel->Handle(), BM_CLICK, 0, 0);
    });
    EXPECT_EQ(dlg->ShowModal(), vcl::mrCancel);
    EXPECT_EQ(asked, 2);
}

TEST_F(VclForms, OnShowRunsOnEveryShowingAndMayClearItself) {
    auto form = vcl::Form::Create<TPlainForm>(nullptr);
    int shows = 0;
    form->OnShow = [&](vcl::Object*) {
        ++shows;
        form->OnShow = nullptr;
    };
    form->Show();
    form->Hide();
    form->Show();
    EXPECT_EQ(shows, 1);
}

class VclExceptions : public VclTest {};

bool sawBox = false;
void CALLBACK CloseMessageBox(HWND, UINT, UINT_PTR, DWORD) {
    if (HWND box = ::FindWindowA("#32770", nullptr)) {
        sawBox = true;
        ::PostMessageA(box, WM_COMMAND, IDOK, 0);
    }
}

TEST_F(VclExceptions, ARaiseInAWindowProcedureReachesTheHandlerAndTheLoopGoesOn) {
    auto form = vcl::Form::Create<TPlainForm>(nullptr);
    form->Show();
    int clicks = 0;
    form->btnOpen->OnClick = [&](vcl::Object*) {
        ++clicks;
        throw std::runtime_error("raised in OnClick");
    };
    // Sent: through the parent's window procedure.
    form->btnOpen->Click();
    // Posted: through DispatchMessage, where an escaping exception would end a 32-bit program.
    ::PostMessageA(form->Handle(), WM_COMMAND, MAKEWPARAM(form->btnOpen->ControlId(), BN_CLICKED),
                   reinterpret_cast<LPARAM>(form->btnOpen->Handle()));
    vcl::App().ProcessMessages();
    EXPECT_EQ(clicks, 2);
    EXPECT_EQ(TakeErrors(), (std::vector<std::string>{"raised in OnClick", "raised in OnClick"}));
    // A raising key handler swallows its character.
    form->edtFirst->OnKeyPress = [](vcl::Object*, char& key) {
        if (key == '.') throw Exception("no dots");
        if (key == 'x') key = 0;
    };
    form->edtFirst->TypeChar('a');
    form->edtFirst->TypeChar('.');
    form->edtFirst->TypeChar('x');
    form->edtFirst->TypeChar('b');
    EXPECT_EQ(form->edtFirst->Text(), "ab");
    EXPECT_EQ(TakeErrors(), std::vector<std::string>{"no dots"});
}

TEST_F(VclExceptions, WithoutASinkTheErrorIsShownAndTheLoopGoesOn) {
    // The standard handler shows a message box: answered here by closing it from a timer.
    vcl::App().SetExceptionSink(nullptr);
    auto form = vcl::Form::Create<TPlainForm>(nullptr);
    form->Show();
    form->btnOpen->OnClick = [](vcl::Object*) { throw Exception("shown in a box"); };
    sawBox = false;
    UINT_PTR timer = ::SetTimer(nullptr, 0, 50, &CloseMessageBox);
    form->btnOpen->Click();
    ::KillTimer(nullptr, timer);
    EXPECT_TRUE(sawBox);
}

class VclControls : public VclTest {
protected:
    void SetUp() override {
        VclTest::SetUp();
        dlg = vcl::Form::Create<TTestDialog>(nullptr);
        dlg->Show();
    }
    void TearDown() override {
        dlg.reset();
        VclTest::TearDown();
    }
    std::unique_ptr<TTestDialog> dlg;
};

TEST_F(VclControls, SetCheckedFiresOnClickOnlyOnAChange) {
    dlg->chkOption->SetChecked(true);
    EXPECT_EQ(dlg->optionClicks, 1);
    EXPECT_EQ(::SendMessageA(dlg->chkOption->Handle(), BM_GETCHECK, 0, 0), BST_CHECKED);
    dlg->chkOption->SetChecked(true);
    EXPECT_EQ(dlg->optionClicks, 1);
    dlg->chkOption->Click(); // the user's click toggles through the same setter
    EXPECT_FALSE(dlg->chkOption->Checked());
    EXPECT_EQ(dlg->optionClicks, 2);
    EXPECT_EQ(::SendMessageA(dlg->chkOption->Handle(), BM_GETCHECK, 0, 0), BST_UNCHECKED);
}

TEST_F(VclControls, DisabledOrHiddenControlsCannotBeClicked) {
    dlg->btnOK->SetEnabled(false);
    EXPECT_THROW(dlg->btnOK->Click(), vcl::EInvalidOperation);
    dlg->btnOK->SetEnabled(true);
    dlg->chkOption->SetVisible(false);
    EXPECT_THROW(dlg->chkOption->Click(), vcl::EInvalidOperation);
    EXPECT_EQ(dlg->okClicks, 0);
    EXPECT_EQ(dlg->optionClicks, 0);
    // A disabled default button is not clicked by Enter either.
    dlg->btnOK->SetEnabled(false);
    dlg->edtName->SetFocus();
    PressKey(*dlg, VK_RETURN);
    EXPECT_EQ(dlg->okClicks, 0);
}

TEST_F(VclControls, EditTextFiresOnChangeAndKeepsDigitsOnlyAndReadOnly) {
    dlg->nameChanges = 0;
    dlg->edtName->SetText("abc");
    EXPECT_EQ(dlg->nameChanges, 1);
    EXPECT_EQ(dlg->edtName->Text(), "abc");
    dlg->edtName->TypeChar('d');
    EXPECT_EQ(dlg->nameChanges, 2);
    EXPECT_EQ(dlg->edtName->Text(), "abcd");
    dlg->edtName->SetNumbersOnly(true);
    EXPECT_TRUE(::GetWindowLongA(dlg->edtName->Handle(), GWL_STYLE) & ES_NUMBER);
    dlg->edtName->SetReadOnly(true);
    EXPECT_TRUE(::GetWindowLongA(dlg->edtName->Handle(), GWL_STYLE) & ES_READONLY);
}

TEST_F(VclControls, UpDownClampsAndReadsItsEdit) {
    vcl::UpDown& ud = *dlg->udCount;
    vcl::Edit& edit = *dlg->edtCount;
    struct Case {
        const char* text;
        int expected;
    };
    ud.SetPosition(10);
    EXPECT_EQ(edit.Text(), "10");
    const Case cases[] = {{"12", 12}, {"99", 59}, {"abc", 59}, {"", 59}, {"-5", 0}, {"7", 7}};
    for (const Case& c : cases) {
        edit.SetText(c.text);
        EXPECT_EQ(ud.Position(), c.expected) << c.text;
    }
    ud.SetPosition(200);
    EXPECT_EQ(ud.Position(), 59);
    EXPECT_EQ(edit.Text(), "59");
    ud.ClickArrow(true);
    EXPECT_EQ(ud.Position(), 59);
    ud.ClickArrow(false);
    EXPECT_EQ(edit.Text(), "58");
}

// Windows' ES_NUMBER refuses typed letters but not a paste, and nothing stopped a number
// longer than the range: the up-down then kept an older position than the one shown.
TEST_F(VclControls, AnUpDownsEditTakesDigitsOnlyAndShowsThePositionItHolds) {
    vcl::UpDown& ud = *dlg->udCount;
    vcl::Edit& edit = *dlg->edtCount;
    ud.SetPosition(12);
    edit.SetFocus();
    EXPECT_TRUE(edit.NumbersOnly());
    EXPECT_EQ(edit.MaxLength(), 2);
    for (char c : std::string("x-+ .a"))
        edit.TypeChar(c);
    EXPECT_EQ(edit.Text(), "12");
    EXPECT_EQ(ud.Position(), 12);
    // Typed past the maximum: the edit shows the maximum, which is what the up-down holds.
    edit.SetText("");
    edit.TypeChar('7');
    edit.TypeChar('5');
    EXPECT_EQ(edit.Text(), "59");
    EXPECT_EQ(ud.Position(), 59);
    // A paste keeps its digits.
    ASSERT_TRUE(::OpenClipboard(dlg->Handle()));
    ::EmptyClipboard();
    HGLOBAL data = ::GlobalAlloc(GMEM_MOVEABLE, 8);
    std::memcpy(::GlobalLock(data), "a3b", 4);
    ::GlobalUnlock(data);
    ::SetClipboardData(CF_TEXT, data);
    ::CloseClipboard();
    edit.SetText("");
    ::SendMessageA(edit.Handle(), WM_PASTE, 0, 0);
    EXPECT_EQ(edit.Text(), "3");
    EXPECT_EQ(ud.Position(), 3);
    // An emptied edit keeps the position and shows it again once the focus leaves.
    edit.SetText("");
    EXPECT_EQ(ud.Position(), 3);
    dlg->edtName->SetFocus();
    EXPECT_EQ(edit.Text(), "3");
}

TEST_F(VclControls, UpAndDownKeysStepAnUpDownsEdit) {
    vcl::UpDown& ud = *dlg->udCount;
    vcl::Edit& edit = *dlg->edtCount;
    int changes = 0;
    ud.OnChanging = [&](vcl::Object*) { ++changes; };
    ud.SetPosition(58);
    edit.SetFocus();
    PressKey(*dlg, VK_UP);
    EXPECT_EQ(edit.Text(), "59");
    PressKey(*dlg, VK_UP); // the maximum holds
    EXPECT_EQ(edit.Text(), "59");
    PressKey(*dlg, VK_DOWN);
    PressKey(*dlg, VK_DOWN);
    EXPECT_EQ(ud.Position(), 57);
    EXPECT_EQ(edit.Text(), "57");
    EXPECT_EQ(changes, 4);
    EXPECT_TRUE(edit.Focused());
    // A disabled up-down does not step.
    ud.SetEnabled(false);
    PressKey(*dlg, VK_UP);
    EXPECT_EQ(ud.Position(), 57);
}

TEST_F(VclControls, ComboItemsKeepTheSelection) {
    vcl::ComboBox& box = *dlg->cbxKind;
    EXPECT_EQ(box.ItemIndex(), 1);
    EXPECT_EQ(box.Text(), "two");
    box.Items().Put(1, "zwei");
    EXPECT_EQ(box.ItemIndex(), 1);
    EXPECT_EQ(box.Text(), "zwei");
    char buf[32] = {};
    ::SendMessageA(box.Handle(), CB_GETLBTEXT, 1, reinterpret_cast<LPARAM>(buf));
    EXPECT_STREQ(buf, "zwei");
    box.Items().Insert(0, "zero");
    EXPECT_EQ(box.Text(), "zwei");
    int changes = 0;
    box.OnChange = [&](vcl::Object*) { ++changes; };
    box.SetItemIndex(0);
    EXPECT_EQ(changes, 0);
    box.SelectAsUser(3);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(box.Text(), "three");
    EXPECT_EQ(box.Items().IndexOf("THREE"), 3);
}

TEST_F(VclControls, LabelsSizeToTheirText) {
    vcl::Label& label = *dlg->lblName;
    label.SetShowAccelChar(false);
    label.SetText("short");
    int shortWidth = label.Width();
    int lineHeight = label.Height();
    EXPECT_GT(shortWidth, 0);
    EXPECT_GT(lineHeight, 0);
    label.SetText("a much longer text than before");
    EXPECT_GT(label.Width(), shortWidth);
    EXPECT_EQ(label.Height(), lineHeight);
    const int lineScreenHeight = label.TextSize(0).cy;
    label.SetText("two\r\nlines");
    EXPECT_EQ(label.TextSize(0).cy, 2 * lineScreenHeight);
    EXPECT_EQ(label.Height(), vcl::DesignExtent(2 * lineScreenHeight)); // 2 lines at 96 DPI
    // Word wrap within a maximum width.
    label.SetWordWrap(true);
    label.SetMaxWidth(80);
    label.SetText("several words that cannot fit on one line of eighty pixels");
    EXPECT_LE(label.Width(), 80);
    EXPECT_GE(label.Height(), 3 * lineHeight);
    RECT rc;
    ::GetClientRect(label.Handle(), &rc);
    const RECT shown = vcl::ScaleRect(label.Left(), label.Top(), label.Width(), label.Height());
    EXPECT_EQ(rc.right, shown.right - shown.left);
    EXPECT_EQ(rc.bottom, shown.bottom - shown.top);
    label.SetText("");
    EXPECT_EQ(label.Height(), lineHeight);
}

// A label placed with a width, then told to wrap, as a form builds its question: it keeps that
// width (not the one its empty text had) and takes the lines its text needs.
TEST_F(VclControls, AWrappingLabelKeepsItsWidthAndGrowsInHeight) {
    auto* label = dlg->Add<vcl::Label>("lblQuestion", dlg.get(), 8, 40, 200, 13);
    label->SetShowAccelChar(false);
    label->SetText("x");
    const int lineHeight = label->Height();
    label->SetText("");
    label->SetWordWrap(true);
    label->SetText("several words that need more than one line of two hundred pixels to show");
    EXPECT_EQ(label->Width(), 200);
    EXPECT_GE(label->Height(), 2 * lineHeight);
    RECT rc;
    ::GetClientRect(label->Handle(), &rc);
    const SIZE need = label->TextSize(rc.right);
    EXPECT_LE(need.cx, rc.right);
    EXPECT_LE(need.cy, rc.bottom);
    // Moved, it keeps its width; given a new one, it wraps again.
    label->SetTop(60);
    EXPECT_EQ(label->Width(), 200);
    const int twoHundredHeight = label->Height();
    label->SetWidth(100);
    EXPECT_EQ(label->Width(), 100);
    EXPECT_GT(label->Height(), twoHundredHeight);
}

// The text the form's tool tip shows over control, asked as the tool tip asks.
std::string ToolTipShown(vcl::Form& form, vcl::WinControl& control) {
    NMTTDISPINFOA info{};
    info.hdr.hwndFrom = form.ToolTips();
    info.hdr.idFrom = reinterpret_cast<UINT_PTR>(control.Handle());
    info.hdr.code = TTN_GETDISPINFOA;
    ::SendMessageA(form.Handle(), WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&info));
    return info.lpszText ? info.lpszText : "";
}

// A caption wider than its place ends with "..." at the width it was given, on one line, and the
// tool tip shows it whole; a caption that fits shows no tip (or the hint).
TEST_F(VclControls, ALabelWithAnEllipsisKeepsItsWidthAndItsTipShowsTheWholeText) {
    auto* label = dlg->Add<vcl::Label>("lblCaption", dlg.get(), 8, 150, 120, 13);
    label->SetShowAccelChar(false);
    label->SetText("x");
    const int lineHeight = label->Height();
    label->SetEndEllipsis(true);
    const std::string text = "a caption of a list that is far longer than its place & more";
    label->SetText(text);
    EXPECT_EQ(label->Width(), 120);
    EXPECT_EQ(label->Height(), lineHeight);
    EXPECT_TRUE(label->TextCut());
    EXPECT_EQ(ToolTipShown(*dlg, *label), text);
    // The layout check takes a cut text whose tip shows it.
    vcltest::ExpectLabelsShowTheirText(*dlg);
    label->SetText("short");
    EXPECT_FALSE(label->TextCut());
    EXPECT_EQ(ToolTipShown(*dlg, *label), "");
    label->SetHint("a hint");
    EXPECT_EQ(ToolTipShown(*dlg, *label), "a hint");
    // Given a new width, it keeps that one.
    label->SetText(text);
    label->SetWidth(200);
    EXPECT_EQ(label->Width(), 200);
    EXPECT_EQ(ToolTipShown(*dlg, *label), text);
    // Marks are shown as the label shows them.
    label->SetShowAccelChar(true);
    label->SetText("a caption far longer than its place, &marked && doubled");
    EXPECT_EQ(ToolTipShown(*dlg, *label), "a caption far longer than its place, marked & doubled");
    // Without the ellipsis, a cut label is what the layout check reports.
    label->SetEndEllipsis(false);
    label->SetAutoSize(false);
    label->SetWidth(120);
    EXPECT_NONFATAL_FAILURE(vcltest::ExpectLabelsShowTheirText(*dlg), "lblCaption cuts");
    label->SetVisible(false);
}

// The layout check reads a check box's or a button's caption as it reads a label's: a caption
// wider than its control is reported, at every DPI the tests run at.
TEST_F(VclControls, TheLayoutCheckFindsACaptionCutByItsControl) {
    auto* box = dlg->Add<vcl::CheckBox>("chkLong", dlg.get(), 8, 150, 60, 17);
    box->SetText("I don't want to be warned on this anymore");
    EXPECT_NONFATAL_FAILURE(ExpectLabelsShowTheirText(*dlg), "chkLong cuts");
    box->SetWidth(280);
    ExpectLabelsShowTheirText(*dlg);
    box->SetVisible(false);
    auto* button = dlg->Add<vcl::Button>("btnLong", dlg.get(), 8, 150, 40, 25);
    button->SetText("On all users' Startup Items");
    EXPECT_NONFATAL_FAILURE(ExpectLabelsShowTheirText(*dlg), "btnLong cuts");
    button->SetWidth(200);
    ExpectLabelsShowTheirText(*dlg);
}

TEST_F(VclControls, LabelsClickAndReportTheMouse) {
    vcl::Label& label = *dlg->lblName;
    int clicks = 0, enters = 0, leaves = 0;
    label.OnClick = [&](vcl::Object*) { ++clicks; };
    label.OnMouseEnter = [&](vcl::Object*) { ++enters; };
    label.OnMouseLeave = [&](vcl::Object*) { ++leaves; };
    label.Click();
    EXPECT_EQ(clicks, 1);
    ::SendMessageA(label.Handle(), WM_MOUSEMOVE, 0, MAKELPARAM(1, 1));
    ::SendMessageA(label.Handle(), WM_MOUSEMOVE, 0, MAKELPARAM(2, 1));
    EXPECT_EQ(enters, 1);
    EXPECT_TRUE(label.MouseInside());
    ::SendMessageA(label.Handle(), WM_MOUSELEAVE, 0, 0);
    EXPECT_EQ(leaves, 1);
}

TEST_F(VclControls, HintsBecomeToolTips) {
    dlg->btnOK->SetHint("Accept");
    dlg->edtName->SetHint("Your name");
    EXPECT_EQ(dlg->btnOK->Hint(), "Accept");
    EXPECT_EQ(::SendMessageA(dlg->ToolTips(), TTM_GETTOOLCOUNT, 0, 0), 2);
}

TEST_F(VclControls, ColoursFollowTheParentUnlessSet) {
    dlg->SetColor(0x3A3A3A);
    dlg->SetFontColor(0xF0FBFF);
    EXPECT_EQ(dlg->chkOption->EffectiveColor(), 0x3A3A3A);
    EXPECT_EQ(dlg->chkOption->EffectiveFontColor(), 0xF0FBFF);
    EXPECT_EQ(dlg->lblName->EffectiveFontColor(), 0xF0FBFF);
    EXPECT_EQ(dlg->edtName->EffectiveColor(), vcl::clWindow);
    MaybeScreenshot("dark_dialog", dlg->Handle());
    dlg->lblName->SetFontColor(0x0000FF);
    EXPECT_EQ(dlg->lblName->EffectiveFontColor(), 0x0000FF);
    // The check box paints with the form's colours.
    HDC dc = ::GetDC(dlg->chkOption->Handle());
    LRESULT brush = ::SendMessageA(dlg->Handle(), WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                                   reinterpret_cast<LPARAM>(dlg->chkOption->Handle()));
    EXPECT_NE(brush, 0);
    EXPECT_EQ(::GetTextColor(dc), 0xF0FBFFu);
    ::ReleaseDC(dlg->chkOption->Handle(), dc);
}

class VclKeys : public VclTest {};

TEST(VclPages, TabsShowOneSheetAtATime) {
    auto form = vcl::Form::Create<vcl::Form>(nullptr);
    form->SetClientSize(300, 200);
    auto* pc = form->Add<vcl::PageControl>("PageControl1", form.get(), 0, 0, 300, 200);
    auto* s1 = form->Add<vcl::TabSheet>("TabSheet1", pc, 0, 0, 0, 0);
    s1->SetText("General");
    auto* s2 = form->Add<vcl::TabSheet>("TabSheet2", pc, 0, 0, 0, 0);
    s2->SetText("Advanced");
    auto* edit = form->Add<vcl::Edit>("Edit1", s2, 8, 8, 100, 21);
    form->Show();
    EXPECT_EQ(pc->PageCount(), 2u);
    EXPECT_EQ(pc->ActivePage(), s1);
    EXPECT_TRUE(::IsWindowVisible(s1->Handle()));
    EXPECT_FALSE(::IsWindowVisible(edit->Handle()));
    EXPECT_TRUE(::GetWindowLongA(pc->Handle(), GWL_STYLE) & TCS_BUTTONS);
    int changes = 0;
    pc->OnChange = [&](vcl::Object*) { ++changes; };
    pc->SelectAsUser(1);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(pc->ActivePage(), s2);
    EXPECT_TRUE(::IsWindowVisible(edit->Handle()));
    EXPECT_FALSE(::IsWindowVisible(s1->Handle()));
    char text[32] = {};
    TCITEMA item{};
    item.mask = TCIF_TEXT;
    item.pszText = text;
    item.cchTextMax = sizeof text;
    ::SendMessageA(pc->Handle(), TCM_GETITEMA, 1, reinterpret_cast<LPARAM>(&item));
    EXPECT_STREQ(text, "Advanced");
}

// A page control is a tab stop of its own, and Ctrl+Tab or Ctrl+PgDn turn its pages, as in
// every Windows dialog with pages; Windows' own tab walk never stopped at it.
TEST_F(VclKeys, TabReachesThePageTabsAndCtrlKeysTurnThePages) {
    auto form = vcl::Form::Create<vcl::Form>(nullptr);
    form->SetClientSize(300, 200);
    auto* before = form->Add<vcl::Edit>("Before", form.get(), 8, 8, 100, 21);
    auto* pc = form->Add<vcl::PageControl>("PageControl1", form.get(), 8, 36, 280, 120);
    auto* s1 = form->Add<vcl::TabSheet>("TabSheet1", pc, 0, 0, 0, 0);
    s1->SetText("General");
    auto* first = form->Add<vcl::Edit>("First", s1, 8, 8, 100, 21);
    auto* s2 = form->Add<vcl::TabSheet>("TabSheet2", pc, 0, 0, 0, 0);
    s2->SetText("Warnings");
    auto* second = form->Add<vcl::CheckBox>("Second", s2, 8, 8, 100, 17);
    auto* after = form->Add<vcl::Button>("After", form.get(), 8, 164, 75, 25);
    int changes = 0;
    pc->OnChange = [&](vcl::Object*) { ++changes; };
    form->Show();
    before->SetFocus();
    PressKey(*form, VK_TAB);
    EXPECT_TRUE(pc->Focused());
    PressKey(*form, VK_TAB);
    EXPECT_TRUE(first->Focused());
    PressKey(*form, VK_TAB);
    EXPECT_TRUE(after->Focused());
    PressKey(*form, VK_TAB);
    EXPECT_TRUE(before->Focused());
    PressKeyWith(*form, {VK_SHIFT}, VK_TAB);
    EXPECT_TRUE(after->Focused());
    PressKeyWith(*form, {VK_SHIFT}, VK_TAB);
    EXPECT_TRUE(first->Focused());
    PressKeyWith(*form, {VK_SHIFT}, VK_TAB);
    EXPECT_TRUE(pc->Focused());

    // The pages turn from the tabs, from a control on the page and from outside it.
    PressKeyWith(*form, {VK_CONTROL}, VK_TAB);
    EXPECT_EQ(pc->ActivePage(), s2);
    EXPECT_EQ(::SendMessageA(pc->Handle(), TCM_GETCURSEL, 0, 0), 1);
    PressKey(*form, VK_TAB);
    EXPECT_TRUE(second->Focused());
    PressKeyWith(*form, {VK_CONTROL}, VK_TAB); // round the end
    EXPECT_EQ(pc->ActivePage(), s1);
    EXPECT_TRUE(pc->Focused()) << "the focus left the hidden page for the tabs";
    after->SetFocus();
    PressKeyWith(*form, {VK_CONTROL}, VK_NEXT);
    EXPECT_EQ(pc->ActivePage(), s2);
    PressKeyWith(*form, {VK_CONTROL}, VK_PRIOR);
    EXPECT_EQ(pc->ActivePage(), s1);
    PressKeyWith(*form, {VK_CONTROL, VK_SHIFT}, VK_TAB);
    EXPECT_EQ(pc->ActivePage(), s2);
    EXPECT_TRUE(after->Focused());
    EXPECT_EQ(changes, 5);
    // PgDn alone is no page turn.
    PressKey(*form, VK_NEXT);
    EXPECT_EQ(pc->ActivePage(), s2);
}

// OnEnter and OnExit follow the focus however it moves; a focused control that is destroyed
// fires neither, since its handlers may name controls that are gone.
TEST_F(VclKeys, EnterAndExitFollowTheFocus) {
    auto form = vcl::Form::Create<TPlainForm>(nullptr);
    std::vector<std::string> moves;
    for (vcl::WinControl* c : std::initializer_list<vcl::WinControl*>{
             form->edtFirst, form->edtSecond, form->btnOpen}) {
        c->OnEnter = [&moves, c](vcl::Object* sender) {
            EXPECT_EQ(sender, c);
            EXPECT_TRUE(c->Focused());
            moves.push_back("enter " + c->Name());
        };
        c->OnExit = [&moves, c](vcl::Object*) { moves.push_back("exit " + c->Name()); };
    }
    form->Show();
    form->edtFirst->SetFocus();
    moves.clear();
    PressKey(*form, VK_TAB);
    PressKeyWith(*form, {VK_SHIFT}, VK_TAB);
    form->btnOpen->SetFocus();
    EXPECT_EQ(moves, (std::vector<std::string>{"exit edtFirst", "enter edtSecond",
                                               "exit edtSecond", "enter edtFirst",
                                               "exit edtFirst", "enter btnOpen"}));
    moves.clear();
    delete form->btnOpen;
    form->btnOpen = nullptr;
    vcl::App().ProcessMessages();
    EXPECT_TRUE(moves.empty());
}

// Logging off asks a form as closing it does; the session ends only when the form may close.
TEST_F(VclKeys, EndingTheSessionAsksTheFormAsClosingDoes) {
    auto form = vcl::Form::Create<TPlainForm>(nullptr);
    form->Show();
    bool allow = false;
    int asked = 0;
    form->OnCloseQuery = [&](vcl::Object*, bool& canClose) {
        ++asked;
        canClose = allow;
    };
    EXPECT_EQ(::SendMessageA(form->Handle(), WM_QUERYENDSESSION, 0, 0), FALSE);
    allow = true;
    EXPECT_NE(::SendMessageA(form->Handle(), WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), FALSE);
    EXPECT_EQ(asked, 2);
}

TEST(VclImages, AnIconSizesTheImage) {
    auto form = vcl::Form::Create<vcl::Form>(nullptr);
    auto* image = form->Add<vcl::Image>("Image1", form.get(), 16, 16, 10, 10);
    image->SetAutoSize(true);
    image->SetIcon(::LoadIconA(nullptr, reinterpret_cast<LPCSTR>(IDI_WARNING)));
    // The system's icon size, in design pixels (32 at every DPI the icons follow).
    EXPECT_EQ(vcl::ScaleToDpi(image->Width()), ::GetSystemMetrics(SM_CXICON));
    EXPECT_EQ(vcl::ScaleToDpi(image->Height()), ::GetSystemMetrics(SM_CYICON));
    auto* panel = form->Add<vcl::Panel>("Panel1", form.get(), 0, 60, 100, 30);
    panel->SetColor(0x00FF00);
    auto* label = form->Add<vcl::Label>("Label1", panel, 4, 4, 0, 0);
    EXPECT_EQ(label->EffectiveColor(), 0x00FF00);
}

} // namespace

namespace {

TEST_F(VclControls, AScreenshotOfAFormIsAPng) {
    char folder[MAX_PATH];
    ::GetTempPathA(MAX_PATH, folder);
    std::string path = std::string(folder) + "vcl_test_shot.png";
    vcl::App().ProcessMessages();
    vcl::SaveScreenshotPng(path, dlg->Handle());
    FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    unsigned char head[24] = {};
    size_t n = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
    std::remove(path.c_str());
    ASSERT_EQ(n, sizeof head);
    EXPECT_EQ(std::memcmp(head, "\x89PNG\r\n\x1a\n", 8), 0);
    RECT rc;
    ::GetWindowRect(dlg->Handle(), &rc);
    // The IHDR width, big-endian.
    EXPECT_EQ((head[16] << 24) | (head[17] << 16) | (head[18] << 8) | head[19], rc.right - rc.left);
}

} // namespace

namespace {

TEST_F(VclForms, TheMainFormRunsTheLoopAndClosingItEndsIt) {
    auto* main = vcl::App().CreateForm<TPlainForm>();
    std::unique_ptr<TPlainForm> owned(main); // freed by the test, not at the process's end
    EXPECT_EQ(vcl::App().MainForm(), main);
    main->SetPosition(vcl::Position::ScreenCenter);
    auto* closer = main->Add<vcl::Timer>("Timer1");
    closer->SetInterval(10);
    int shows = 0;
    main->OnShow = [&](vcl::Object*) { ++shows; };
    closer->OnTimer = [&](vcl::Object* sender) {
        static_cast<vcl::Timer*>(sender)->SetEnabled(false);
        ::PostMessageA(main->Handle(), WM_CLOSE, 0, 0);
    };
    vcl::App().Run();
    EXPECT_EQ(shows, 1);
    EXPECT_TRUE(vcl::App().Terminated());
    EXPECT_FALSE(::IsWindowVisible(main->Handle()));
    RECT area, rc;
    ::SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0);
    ::GetWindowRect(main->Handle(), &rc);
    EXPECT_NEAR((rc.left + rc.right) / 2, (area.left + area.right) / 2, 1);
    owned.reset();
    EXPECT_EQ(vcl::App().MainForm(), nullptr);
}

// What ends the program may still have to be told (the settings could not be written on the
// way out): a window shown once the loop has ended stays until it is answered.
TEST_F(VclForms, AFormShownAfterTheLoopEndedWaitsForItsAnswer) {
    auto* main = vcl::App().CreateForm<TPlainForm>();
    std::unique_ptr<TPlainForm> owned(main);
    auto* closer = main->Add<vcl::Timer>("Timer1");
    closer->SetInterval(10);
    closer->OnTimer = [&](vcl::Object* sender) {
        static_cast<vcl::Timer*>(sender)->SetEnabled(false);
        main->Close();
    };
    vcl::App().Run();
    ASSERT_TRUE(vcl::App().Terminated());

    auto dlg = vcl::Form::Create<TPlainForm>(nullptr);
    // Answered by a timer, which comes after any quit still waiting in the queue.
    auto* answer = dlg->Add<vcl::Timer>("Timer2");
    answer->SetEnabled(false);
    answer->SetInterval(10);
    answer->OnTimer = [&](vcl::Object* sender) {
        static_cast<vcl::Timer*>(sender)->SetEnabled(false);
        dlg->SetModalResult(vcl::mrOk);
    };
    vcl::App().SetModalHook([&](vcl::Form&) { answer->SetEnabled(true); });
    EXPECT_EQ(dlg->ShowModal(), vcl::mrOk);
    owned.reset();
}

TEST_F(VclForms, AnchoredControlsFollowTheirParent) {
    auto form = vcl::Form::Create<TPlainForm>(nullptr);
    form->btnOpen->SetAnchors(vcl::akRight | vcl::akBottom);
    form->edtFirst->SetAnchors(vcl::akLeft | vcl::akTop | vcl::akRight);
    int left = form->btnOpen->Left(), top = form->btnOpen->Top();
    int width = form->edtFirst->Width();
    form->SetClientSize(300, 150);
    EXPECT_EQ(form->btnOpen->Left(), left + 60);
    EXPECT_EQ(form->btnOpen->Top(), top + 30);
    EXPECT_EQ(form->edtFirst->Width(), width + 60);
    EXPECT_EQ(form->edtSecond->Width(), 100);
}

TEST_F(VclForms, ALabelMadeBeforeItsPlaceIsMeasuredWithTheFontOfItsPlace) {
    auto form = vcl::Form::Create<TPlainForm>(nullptr);
    vcl::FontSpec big;
    big.Size = 20;
    form->SetFont(big);
    auto* placed = form->Add<vcl::Label>("Placed", form.get(), 0, 0, 0, 0);
    placed->SetText("Text");
    auto* early = form->Add<vcl::Label>("Early");
    early->SetText("Text");
    early->SetParent(form.get());
    EXPECT_EQ(early->Width(), placed->Width());
    EXPECT_EQ(early->Height(), placed->Height());
}

} // namespace
