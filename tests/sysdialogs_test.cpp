// The program's message dialog and warning window, shown for real and answered in-process:
// captions and buttons translated or standard, the default and Esc buttons, the colours and
// place, the warning window's layout after its text is set, and the warning bits it turns off.
#include "TestSupport.h"
#include "VclTesting.h"
#include "vcl/Vcl.h"
#include "lang/LangClients.h"
#include "lang/vLangMan.h"
#include "system/Form_Warning.h"
#include "system/LangMessage.h"
#include "system/QvoStart.h"
#include "system/qvo_system.h"
#include <gtest/gtest.h>
#include <windows.h>
#include <fstream>
#include <functional>

namespace {

// Binary mode keeps the "\r\n" line ends exactly as written, and trunc replaces any file left over
// from an earlier run.
void WriteText(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Reads the text straight from the window, so checks see what Windows actually shows rather than
// the control's stored caption; texts longer than 1023 characters are cut.
std::string WindowText(HWND hwnd) {
    char buffer[1024] = {};
    ::GetWindowTextA(hwnd, buffer, sizeof(buffer));
    return buffer;
}

using vcltest::ExpectModal;

// Screen-pixel width of the control, comparable with MeasureText results, which are also in screen
// pixels.
int ScreenWidth(const vcl::Control& c) {
    RECT r = vcltest::BoundsOf(c);
    return r.right - r.left;
}

int ScreenHeight(const vcl::Control& c) {
    RECT r = vcltest::BoundsOf(c);
    return r.bottom - r.top;
}

// Presses Esc as the user does: the key goes through the modal loop's dialog keys.
void PressEscape(vcl::Form& form) {
    vcltest::PressKey(form, VK_ESCAPE);
}

// The static makes one scratch folder for the whole run, created on the first call and reused by
// suite setup and teardown.
std::string LanguageFolder() {
    static const std::string folder = MakeScratchFolder("sysdialogs");
    return folder + "\\";
}

// The system object with two more languages from a folder of its own: one that translates the
// dialogs, and one whose texts look like printf formats.
class SysDialogs : public vcltest::VclTest {
protected:
    // de.lgg translates the captions and buttons but leaves DisablingSysItemWarn empty to test the
    // fallback to the built-in text. fmt.lgg holds texts with printf-like specifiers and a
    // [NewLine] marker, which the warning window shows as "\r\n".
    static void SetUpTestSuite() {
        WriteText(LanguageFolder() + "de.lgg",
                  "LanguageName=Dialogdeutsch\r\nWarning=Achtung\r\nConfirm=Frage\r\nBtnYes=&Ja\r\n"
                  "BtnNo=&Nein\r\nBtnCancel=Abbrechen\r\nBtnYesToAll=Ja, &alle diese schon "
                  "jetzt\r\nCloseInactiveTitle=Nicht aktiv\r\nDisablingSysItemWarn=\r\n");
        WriteText(LanguageFolder() + "fmt.lgg",
                  "LanguageName=Dialogformate\r\nWarning=%s %n %d\r\nBtnYes=%s%n\r\nBtnNo=%d%%\r\n"
                  "DisablingQueueItemWarn=%s %n %d[NewLine]%ls %p\r\n");
        // Clearing the registry first means the next test counts only what StartQvoSystem
        // registers.
        LangClientClasses().Clear();
        StartQvoSystem();
        // The extra languages are scanned after start, because the language manager belongs to the
        // system object.
        QvoSystem().LangManager().ScanLanguageFiles(LanguageFolder());
    }
    static void TearDownTestSuite() {
        DestroyQvoSystem();
        ::DeleteFileA((LanguageFolder() + "de.lgg").c_str());
        ::DeleteFileA((LanguageFolder() + "fmt.lgg").c_str());
    }
    void SetUp() override {
        vcltest::VclTest::SetUp();
        QvoSystem().LangManager().SetLangName("English");
        // -1 has every bit set, so every warning kind starts switched on.
        QvoSystem().Settings().Warnings = -1;
    }
    void TearDown() override {
        QvoSystem().LangManager().SetLangName("English");
        vcltest::VclTest::TearDown();
    }
    static TConfiguration& Settings() { return QvoSystem().Settings(); }
};

// Start is expected to register six client classes, and Find picks the class by the control's
// type: a grid column gets the tree-column client, a label the plain control client.
TEST_F(SysDialogs, StartRegistersTheLanguageClientsAroundTheSystemObject) {
    EXPECT_EQ(LangClientClasses().Count(), 6u);
    auto grid = std::make_unique<vcl::Grid>(nullptr);
    vcl::GridColumn& column = grid->AddColumn("c", 50);
    ASSERT_NE(LangClientClasses().Find(&column), nullptr);
    EXPECT_EQ(*LangClientClasses().Find(&column)->Type, typeid(TLangVirtualTreeColumnClient));
    vcl::Label label(nullptr);
    EXPECT_EQ(*LangClientClasses().Find(&label)->Type, typeid(TLangControlClient));
}

// ---------------------------------------------------------------------------------------
// The message dialog

TEST_F(SysDialogs, YesNoWithDefaultNoTranslatesAndMakesNoTheActiveDefault) {
    // ExpectModal sets up the handler before the call below opens the dialog; the handler runs
    // while the dialog is modal, and its click ends the modal loop.
    ExpectModal<TMessageForm>([](TMessageForm& dlg) {
        vcl::Button* yes = dlg.Find<vcl::Button>("Yes");
        vcl::Button* no = dlg.Find<vcl::Button>("No");
        EXPECT_EQ(WindowText(yes->Handle()), "&Yes");
        EXPECT_EQ(WindowText(no->Handle()), "&No");
        // Passing mbNo as default moves the default flag, the dialog's DefaultButton, the active
        // control and the real keyboard focus all to No.
        EXPECT_TRUE(no->Default());
        EXPECT_FALSE(yes->Default());
        EXPECT_EQ(dlg.DefaultButton(), no);
        EXPECT_EQ(dlg.ActiveControl(), no);
        EXPECT_EQ(::GetFocus(), no->Handle());
        // With no title given, the caption is just the type's translated name.
        EXPECT_EQ(WindowText(dlg.Handle()), "Confirm");
        EXPECT_EQ(dlg.Message->Caption(), "Delete it?");
        yes->Click();
    });
    EXPECT_EQ(ShowLangMessage("Delete it?", mtConfirmation, mbYesNo, mbNo), vcl::mrYes);
}

// When the default button is not in the set, the dialog keeps the standard, untranslated OK
// caption and OK stays default. When the default is in the set, captions are translated ("&OK")
// and the default goes where it is asked, so with mbOKCancel and mbCancel, OK is not default.
TEST_F(SysDialogs, ADefaultOutsideTheSetKeepsTheStandardButtons) {
    struct Case {
        TMsgDlgButtons buttons;
        TMsgDlgBtn defaultButton;
        const char* okCaption;
        bool okDefault;
    } cases[] = {
        {MsgDlgButtons({mbOK}), mbCancel, "OK", true}, // standard caption and default
        {MsgDlgButtons({mbOK}), mbOK, "&OK", true},    // translated ("BtnOK")
        {mbOKCancel, mbCancel, "&OK", false},
    };
    for (const Case& c : cases) {
        ExpectModal<TMessageForm>([&](TMessageForm& form) {
            vcl::Button* ok = form.Find<vcl::Button>("OK");
            EXPECT_EQ(WindowText(ok->Handle()), c.okCaption);
            EXPECT_EQ(ok->Default(), c.okDefault);
            ok->Click();
        });
        EXPECT_EQ(ShowLangMessage("Saved", mtInformation, c.buttons, c.defaultButton), vcl::mrOk);
    }
}

// Esc answers with Cancel if shown, otherwise No, otherwise OK. Abort, Retry, Ignore has none of
// these, so the window simply closes and the answer is mrCancel.
TEST_F(SysDialogs, EscapeAnswersCancelElseNoElseOK) {
    struct Case {
        TMsgDlgButtons buttons;
        TMsgDlgBtn defaultButton;
        vcl::ModalResult answer;
    } cases[] = {
        {mbYesNo, mbYes, vcl::mrNo},
        {mbYesNoCancel, mbYes, vcl::mrCancel},
        {mbOKCancel, mbOK, vcl::mrCancel},
        {MsgDlgButtons({mbOK}), mbOK, vcl::mrOk},
        {MsgDlgButtons({mbOK}), mbYes, vcl::mrOk},
        {mbAbortRetryIgnore, mbRetry, vcl::mrCancel}, // no Esc button: the window closes
    };
    for (const Case& c : cases) {
        ExpectModal<TMessageForm>([](TMessageForm& form) { PressEscape(form); });
        EXPECT_EQ(ShowLangMessage("Esc", mtWarning, c.buttons, c.defaultButton), c.answer)
            << "buttons " << c.buttons;
    }
}

// CreateMessageDialog builds the form without showing it, so its parts and layout can be read
// directly.
TEST_F(SysDialogs, MessageFormIsBuiltInComponentOrderAndLaidOut) {
    // The value sets the eleven low bits, one for each button the test then expects.
    TMsgDlgButtons all = 0x7FF;
    std::unique_ptr<TMessageForm> dlg = CreateMessageDialog(
        "First line of a message\r\nand a second, longer line of the message", mtError, all);
    std::vector<std::string> names;
    for (vcl::Component* c : dlg->Components())
        names.push_back(c->Name());
    EXPECT_EQ(names,
              (std::vector<std::string>{"Image", "Message", "Yes", "No", "OK", "Cancel", "Abort",
                                        "Retry", "Ignore", "All", "NoToAll", "YesToAll", "Help"}));
    const char* captions[] = {"&Yes",    "&No",  "OK",         "Cancel",      "&Abort", "&Retry",
                              "&Ignore", "&All", "N&o to All", "Yes to &All", "&Help"};
    // Help has modal result 0, unlike every other button.
    const vcl::ModalResult results[] = {6, 7, 1, 2, 3, 4, 5, 8, 9, 10, 0};
    ASSERT_EQ(dlg->Buttons.size(), 11u);
    for (size_t i = 0; i < 11; ++i) {
        EXPECT_EQ(dlg->Buttons[i]->Caption(), captions[i]);
        EXPECT_EQ(dlg->Buttons[i]->GetModalResult(), results[i]);
        // No default was passed here, so OK is the default.
        EXPECT_EQ(dlg->Buttons[i]->Default(), i == 2) << "OK is the standard default";
        EXPECT_EQ(dlg->Buttons[i]->Cancel(), i == 3) << "Cancel answers Esc";
    }
    EXPECT_EQ(WindowText(dlg->Handle()), "Error");
    EXPECT_EQ(dlg->Image->Icon(), ::LoadIconA(nullptr, MAKEINTRESOURCEA(32513)));

    // Nothing overlaps and everything lies inside the window.
    const int cw = dlg->ClientWidth(), ch = dlg->ClientHeight();
    EXPECT_LE(dlg->Image->Left() + dlg->Image->Width(), dlg->Message->Left());
    EXPECT_LE(dlg->Message->Left() + dlg->Message->Width(), cw);
    int messageBottom = dlg->Message->Top() + dlg->Message->Height();
    int previousRight = 0;
    for (vcl::Button* b : dlg->Buttons) {
        EXPECT_GE(b->Left(), previousRight) << b->Name();
        EXPECT_GE(b->Top(), messageBottom);
        EXPECT_LE(b->Left() + b->Width(), cw);
        EXPECT_LE(b->Top() + b->Height(), ch);
        // Each button must be at least as wide on screen as its caption, with buttons left to
        // right and below the message.
        SIZE caption = MeasureText(b->FontHandle(), b->Caption(), 0, 0);
        EXPECT_LE(caption.cx, ScreenWidth(*b)) << b->Name();
        previousRight = b->Left() + b->Width();
    }
    // The longer of the two lines sets the label's width, and the label is at least two text lines
    // tall.
    SIZE text = MeasureText(dlg->Message->FontHandle(), "and a second, longer line of the message",
                            0, DT_NOPREFIX);
    EXPECT_GE(ScreenWidth(*dlg->Message), text.cx);
    EXPECT_GE(ScreenHeight(*dlg->Message), 2 * text.cy);
    vcltest::ExpectTidyLayout(*dlg, dlg->ClientWidth(), dlg->ClientHeight());

    // mtCustom has no icon, so no Image component is created.
    EXPECT_EQ(CreateMessageDialog("x", mtCustom, mbYesNo)->Image, nullptr) << "no icon";
}

// The caption is the title, then " - ", then the type name, or just the type name when there is no
// title; mtCustom shows the application title instead. The colours are fixed, and the window is
// centred in the work area.
TEST_F(SysDialogs, MessageCaptionColoursAndPlace) {
    // Sets the application title that the mtCustom case expects as its caption.
    vcl::App().SetTitle("Kavrel Test");
    struct Case {
        TMsgDlgType type;
        const char* title;
        const char* caption;
        const char* language;
    } cases[] = {
        {mtWarning, "", "Warning", "English"},
        {mtError, "", "Error", "English"},
        {mtInformation, "", "Information", "English"},
        {mtConfirmation, "Save", "Save - Confirm", "English"},
        {mtCustom, "", "Kavrel Test", "English"},
        {mtWarning, "Titel", "Titel - Achtung", "Dialogdeutsch"},
        {mtConfirmation, "", "Frage", "Dialogdeutsch"},
    };
    for (const Case& c : cases) {
        QvoSystem().LangManager().SetLangName(c.language);
        ExpectModal<TMessageForm>([&](TMessageForm& form) {
            EXPECT_EQ(WindowText(form.Handle()), c.caption);
            EXPECT_EQ(form.GetColor(), 0x3A3A3A);
            EXPECT_EQ(form.FontColor(), 0xF0FBFF);
            RECT area, window;
            ::SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0);
            ::GetWindowRect(form.Handle(), &window);
            // Left plus right edges within 2 of the work area's sum puts the window's centre
            // within one pixel of the area's centre.
            EXPECT_NEAR(window.left + window.right, area.left + area.right, 2);
            EXPECT_NEAR(window.top + window.bottom, area.top + area.bottom, 2);
            form.Find<vcl::Button>("Yes")->Click();
        });
        EXPECT_EQ(ShowLangMessage("m", c.type, mbYesNo, mbYes, 0, c.title), vcl::mrYes);
    }
}

// A long translated caption widens its button, and the last button still fits inside the client
// area.
TEST_F(SysDialogs, TranslatedCaptionsWidenTheirButtons) {
    QvoSystem().LangManager().SetLangName("Dialogdeutsch");
    ExpectModal<TMessageForm>([](TMessageForm& dlg) {
        vcl::Button* all = dlg.FindButton(mbYesToAll);
        EXPECT_EQ(all->Caption(), "Ja, &alle diese schon jetzt");
        EXPECT_EQ(dlg.FindButton(mbYes)->Caption(), "&Ja");
        EXPECT_EQ(dlg.FindButton(mbCancel)->Caption(), "Abbrechen");
        SIZE caption = MeasureText(all->FontHandle(), all->Caption(), 0, 0);
        EXPECT_LE(caption.cx, ScreenWidth(*all));
        vcl::Button* last = dlg.Buttons.back();
        EXPECT_LE(last->Left() + last->Width(), dlg.ClientWidth());
        dlg.FindButton(mbCancel)->Click();
    });
    EXPECT_EQ(
        ShowLangMessage("m", mtConfirmation, MsgDlgButtons({mbYes, mbYesToAll, mbCancel}), mbYes),
        vcl::mrCancel);
}

// Language texts and caller texts containing % and & are shown as they stand. For example, the
// caption joins the title "%s %n %d" with the language's Warning text "%s %n %d" through " - ".
TEST_F(SysDialogs, TextsThatLookLikeFormatsStandAsTheyAre) {
    QvoSystem().LangManager().SetLangName("Dialogformate");
    ExpectModal<TMessageForm>([](TMessageForm& dlg) {
        EXPECT_EQ(dlg.Message->Caption(), "%s %n %d & 100%");
        EXPECT_EQ(WindowText(dlg.Handle()), "%s %n %d - %s %n %d");
        EXPECT_EQ(dlg.FindButton(mbYes)->Caption(), "%s%n");
        dlg.FindButton(mbNo)->Click();
    });
    EXPECT_EQ(ShowLangMessage("%s %n %d & 100%", mtWarning, mbYesNo, mbYes, 0, "%s %n %d"),
              vcl::mrNo);

    ExpectModal<TfrmWarning>([](TfrmWarning& dlg) {
        // The language's [NewLine] has become "\r\n", while the specifiers are left alone.
        EXPECT_EQ(dlg.lblMessage->Caption(), "%s %n %d\r\n%ls %p");
        EXPECT_EQ(WindowText(dlg.Handle()), "%s %n %d");
        EXPECT_EQ(WindowText(dlg.btnNo->Handle()), "%d%%");
        dlg.btnNo->Click();
    });
    // No in the warning window answers false.
    EXPECT_FALSE(ShowWarningDialog(wkDisablingQueueItem));
}

// ---------------------------------------------------------------------------------------
// The warning window

TEST_F(SysDialogs, WarningOffAnswersTrueWithoutShowing) {
    // Clears the bit for kind 1 only, so no window may open for that kind.
    Settings().Warnings = ClearFlag(-1, 1);
    EXPECT_TRUE(ShowWarningDialog(wkDisablingSysItem));
    // 33 keeps only its low five bits, which give 1, so it hits the same cleared bit as
    // wkDisablingSysItem.
    EXPECT_TRUE(ShowWarningDialog(33)) << "only the low five bits of the kind count";
}

// A "don't warn me again" that cannot be written to the settings is not taken in memory
// either: the command asking fails and the next time asks again.
TEST_F(SysDialogs, AWarningTurnedOffThatCannotBeStoredStaysOn) {
    // A directory created at the settings file's path makes writing that file fail.
    const std::string ini = TConfiguration::GetIniPath(true);
    ::DeleteFileA(ini.c_str());
    ASSERT_TRUE(::CreateDirectoryA(ini.c_str(), nullptr));
    ExpectModal<TfrmWarning>([](TfrmWarning& dlg) {
        dlg.CheckBox1->SetChecked(true);
        dlg.btnYes->Click();
    });
    // The failed save surfaces as an exception from the call that showed the window.
    EXPECT_ANY_THROW(ShowWarningDialog(wkDisablingSysItem));
    ::RemoveDirectoryA(ini.c_str());
    EXPECT_TRUE(Settings().GetWarnDisablingSysItem());
}

TEST_F(SysDialogs, WarningCaptionsAndTextsByKind) {
    const std::string closeInactive =
        "Kavrel is not activated. Are you sure you don't want to activate before close?";
    const std::string disablingSys =
        "Unchecking this item make it won't launches upon startup, but its information is "
        "still kept by Kavrel.\r\nAre you sure you want to continue?";
    const std::string disablingQueue = "Unchecking this item make it won't be launched by Kavrel "
                                       "upon startup\r\nAre you sure you want to continue?";
    struct Case {
        int kind;
        const char* language;
        std::string caption;
        std::string message;
    } cases[] = {
        {0, "English", "Kavrel Is NOT ACTIVATED - Warning", closeInactive},
        {1, "English", "Warning", disablingSys},
        {2, "English", "Warning", disablingQueue},
        {5, "English", "Warning", "Warning"},
        {0, "Dialogdeutsch", "Nicht aktiv - Achtung", closeInactive},
        {1, "Dialogdeutsch", "Achtung",
         disablingSys}, // an empty text falls back to the built-in one
    };
    for (const Case& c : cases) {
        QvoSystem().LangManager().SetLangName(c.language);
        ExpectModal<TfrmWarning>([&](TfrmWarning& dlg) {
            EXPECT_EQ(WindowText(dlg.Handle()), c.caption);
            EXPECT_EQ(dlg.lblMessage->Caption(), c.message);
            EXPECT_EQ(WindowText(dlg.CheckBox1->Handle()),
                      "I don't want to be warned on this anymore");
            // Only the Yes button's caption depends on the language here; the check box text stays
            // English in both.
            std::string yes = c.language == std::string("Dialogdeutsch") ? "&Ja" : "&Yes";
            EXPECT_EQ(WindowText(dlg.btnYes->Handle()), yes);
            dlg.btnNo->Click();
        });
        EXPECT_FALSE(ShowWarningDialog(c.kind)) << c.kind;
    }
}

// Built without showing: the bounds below are the design values in design pixels, before any text
// is set.
TEST_F(SysDialogs, WarningWindowIsBuiltAsDesigned) {
    std::unique_ptr<TfrmWarning> dlg = vcl::Form::Create<TfrmWarning>(nullptr);
    std::vector<std::string> names;
    for (vcl::Component* c : dlg->Components())
        names.push_back(c->Name());
    EXPECT_EQ(names,
              (std::vector<std::string>{"Image1", "lblMessage", "CheckBox1", "btnYes", "btnNo"}));
    struct Bounds {
        vcl::Control* control;
        int left, top, width, height;
    } bounds[] = {
        {dlg->Image1, 16, 16, 32, 32},
        {dlg->CheckBox1, 64, 56, 345, 17},
        {dlg->btnYes, 144, 96, 67, 25},
        {dlg->btnNo, 216, 96, 65, 25},
    };
    for (const Bounds& b : bounds) {
        EXPECT_EQ(b.control->Left(), b.left) << b.control->Name();
        EXPECT_EQ(b.control->Top(), b.top) << b.control->Name();
        EXPECT_EQ(b.control->Width(), b.width) << b.control->Name();
        EXPECT_EQ(b.control->Height(), b.height) << b.control->Name();
    }
    EXPECT_EQ(dlg->lblMessage->Left(), 64);
    EXPECT_EQ(dlg->lblMessage->Top(), 16);
    EXPECT_EQ(dlg->ClientWidth(), 428);
    EXPECT_EQ(dlg->ClientHeight(), 135);
    EXPECT_EQ(dlg->GetBorderStyle(), vcl::BorderStyle::ToolWindow);
    // The ToolWindow border style shows up as the real window's tool-window extended style.
    EXPECT_TRUE(::GetWindowLongA(dlg->Handle(), GWL_EXSTYLE) & WS_EX_TOOLWINDOW);
    EXPECT_EQ(dlg->GetColor(), 0x3A3A3A);
    EXPECT_EQ(dlg->FontColor(), 0xF0FBFF);
    EXPECT_TRUE(dlg->btnYes->Default());
    EXPECT_EQ(dlg->btnYes->GetModalResult(), vcl::mrYes);
    EXPECT_TRUE(dlg->btnNo->Cancel());
    EXPECT_EQ(dlg->btnNo->GetModalResult(), vcl::mrNo);
    EXPECT_EQ(dlg->Image1->Icon(), ::LoadIconA(nullptr, MAKEINTRESOURCEA(32515)));
    EXPECT_EQ(WindowText(dlg->Handle()), "Warning");
    EXPECT_EQ(WindowText(dlg->btnYes->Handle()), "&Yes");
    EXPECT_EQ(WindowText(dlg->btnNo->Handle()), "&No");
}

// SetMessage resizes the label to its measured text and lays everything else out from it: the
// check box 20 below the label, the buttons 16 below the box, and a 16 margin at the right and
// bottom.
TEST_F(SysDialogs, WarningLayoutFollowsTheText) {
    const std::string texts[] = {
        "Short",
        "A much longer text, wider than the check box below it, so the window grows",
        "Line one\r\nLine two is the widest of these three lines\r\nLine three",
    };
    for (const std::string& text : texts) {
        std::unique_ptr<TfrmWarning> dlg = vcl::Form::Create<TfrmWarning>(nullptr);
        dlg->SetMessage(text);
        vcl::Label& l = *dlg->lblMessage;
        vcl::CheckBox& box = *dlg->CheckBox1;
        vcl::Button& yes = *dlg->btnYes;
        vcl::Button& no = *dlg->btnNo;
        // Measured in screen pixels; the layout is in design pixels (the same at 96 DPI).
        SIZE measured = MeasureText(l.FontHandle(), text, 0, DT_NOPREFIX);
        // The measured screen width is turned back into design pixels before comparing it with the
        // label.
        EXPECT_EQ(l.Width(), vcl::DesignExtent(measured.cx)) << text;
        if (text.find('\n') != std::string::npos) {
            SIZE line = MeasureText(l.FontHandle(), "Line one", 0, DT_NOPREFIX);
            EXPECT_EQ(l.Height(), vcl::DesignExtent(3 * line.cy)) << "the label spans three lines";
        }
        // As wide as the message needs, and never narrower than the check box.
        EXPECT_EQ(dlg->ClientWidth(),
                  std::max(l.Left() + l.Width(), box.Left() + box.Width()) + 16)
            << text;
        EXPECT_EQ(box.Top(), l.Top() + l.Height() + 20);
        EXPECT_EQ(yes.Top(), box.Top() + box.Height() + 16);
        EXPECT_EQ(no.Top(), yes.Top());
        // The 8-pixel gap between the buttons is centred on half the window width: a window 430
        // wide puts Yes (67 wide) at 215 - 67 - 4 = 144 and No at 144 + 67 + 8 = 219.
        EXPECT_EQ(yes.Left(), dlg->Width() / 2 - yes.Width() - 4);
        EXPECT_EQ(no.Left(), yes.Left() + yes.Width() + 8);
        EXPECT_EQ(dlg->ClientHeight(), yes.Top() + yes.Height() + 16);
        // The window really has those sizes.
        RECT client;
        ::GetClientRect(dlg->Handle(), &client);
        // The real client rectangle is in screen pixels, so the design size is scaled to the
        // current DPI before comparing.
        EXPECT_EQ(client.right, vcl::ScaleToDpi(dlg->ClientWidth()));
        EXPECT_EQ(client.bottom, vcl::ScaleToDpi(dlg->ClientHeight()));
        RECT window;
        ::GetWindowRect(dlg->Handle(), &window);
        EXPECT_EQ(vcl::ScaleFromDpi(window.right - window.left), dlg->Width());
        vcltest::ExpectTidyLayout(*dlg, dlg->ClientWidth(), dlg->ClientHeight());
        // The check box shows its whole caption beside its box.
        SIZE caption = MeasureText(box.FontHandle(), box.Caption(), 0, 0);
        // The box must be wide enough for the check mark, a small gap and the whole caption.
        EXPECT_LE(caption.cx + ::GetSystemMetrics(SM_CXMENUCHECK) + vcl::ScaleToDpi(4),
                  ScreenWidth(box));
    }
}

// Tick plus Yes answers true and turns the warning off. -3 is -1 with the bit of value 2 cleared,
// the bit for kind 1.
TEST_F(SysDialogs, YesWithTheBoxTickedTurnsTheWarningOffAndSaves) {
    const std::string ini = TConfiguration::GetIniPath(false);
    ::DeleteFileA(ini.c_str());
    ExpectModal<TfrmWarning>([](TfrmWarning& dlg) {
        dlg.CheckBox1->Click();
        EXPECT_TRUE(dlg.CheckBox1->Checked());
        dlg.btnYes->Click();
    });
    EXPECT_TRUE(ShowWarningDialog(wkDisablingSysItem));
    EXPECT_EQ(Settings().Warnings, -3);
    EXPECT_FALSE(Settings().GetWarnDisablingSysItem());
    // The 12345 default would come back if the key were missing, so matching -3 shows the value
    // was written to the file.
    EXPECT_EQ(static_cast<int>(::GetPrivateProfileIntA("General", "Warnings", 12345, ini.c_str())),
              -3)
        << "saved at once";
    // No modal handler is set up for this call, so it must answer true without showing anything.
    EXPECT_TRUE(ShowWarningDialog(wkDisablingSysItem)) << "not shown again";
}

// Only Yes with the box ticked turns the warning off. No, Esc and the close box answer false and
// ignore the tick, and Yes without the tick answers true but changes nothing.
TEST_F(SysDialogs, OnlyYesWithTheBoxTurnsTheWarningOff) {
    const std::string ini = TConfiguration::GetIniPath(false);
    struct Case {
        bool tick;
        int answer; // 0 Yes, 1 No, 2 Esc, 3 close box
        bool result;
    } cases[] = {
        {true, 1, false}, {true, 2, false}, {true, 3, false}, {false, 0, true}, {false, 1, false},
    };
    for (const Case& c : cases) {
        ::DeleteFileA(ini.c_str());
        Settings().Warnings = -1;
        ExpectModal<TfrmWarning>([&](TfrmWarning& dlg) {
            if (c.tick) dlg.CheckBox1->Click();
            switch (c.answer) {
            case 0:
                dlg.btnYes->Click();
                break;
            case 1:
                dlg.btnNo->Click();
                break;
            case 2:
                PressEscape(dlg);
                break;
            default:
                ::SendMessageA(dlg.Handle(), WM_SYSCOMMAND, SC_CLOSE, 0); // the close box
                break;
            }
        });
        EXPECT_EQ(ShowWarningDialog(wkDisablingQueueItem), c.result) << c.answer;
        EXPECT_EQ(Settings().Warnings, -1) << "the warning stays on";
        EXPECT_EQ(::GetFileAttributesA(ini.c_str()), INVALID_FILE_ATTRIBUTES) << "nothing saved";
    }
}

} // namespace
