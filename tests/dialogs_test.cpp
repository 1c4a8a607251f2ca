// The small questions of the configuration program (loader, scope, duration) and the options
// dialog, driven in-process through the window layer.
#include "DialogTesting.h"
#include "gui/Form_ChooseAgent.h"
#include "gui/Form_ChooseScope.h"
#include "gui/Form_Config.h"
#include "gui/Form_InputDuration.h"
#include <gmock/gmock.h>
#include <climits>

using namespace vcltest;
namespace ids = qvo_LangIDs;

namespace {

// Adds nothing to DialogTest.
class Dialogs : public DialogTest {};

// Joins the three fields as hours:minutes:seconds without padding, so 5000 ms reads "0:0:5".
std::string FieldTexts(vcl::Edit* h, vcl::Edit* m, vcl::Edit* s) {
    return h->Text() + ":" + m->Text() + ":" + s->Text();
}

// ---------------------------------------------------------------------------------------
// Duration

struct DurationCase {
    int32_t in;
    const char* shown; // hours:minutes:seconds as the fields show them
    int32_t out;       // after OK
};

TEST_F(Dialogs, DurationPresetAndReturnedByOK) {
    // Only whole seconds are shown. Hours above 100 show as 100, with the minutes at 59 and the
    // seconds at s mod 60. For example, INT32_MAX ms is 2147483 s, and 2147483 mod 60 = 23, so the
    // fields read "100:59:23" and OK returns (360000 + 3540 + 23) * 1000 = 363563000.
    const DurationCase cases[] = {
        {0, "0:0:0", 0},
        {5000, "0:0:5", 5000},
        {999, "0:0:0", 0},           // whole seconds, truncated
        {3725500, "1:2:5", 3725000}, // 1 h 2 min 5.5 s
        {3599000, "0:59:59", 3599000},
        {360000000, "100:0:0", 360000000},               // the hours' maximum itself
        {101 * 3600000, "100:59:0", 363540000},          // 101 h: the hours clamp, the minutes too
        {101 * 3600000 + 30500, "100:59:30", 363570000}, // the seconds keep s mod 60
        {INT32_MAX, "100:59:23", 363563000},
        {-5500, "0:0:0", 0}, // below zero: every field clamps to 0
    };
    // Each round registers its handler before InputDuration shows the dialog; the handler records
    // the fields and presses OK.
    for (const DurationCase& c : cases) {
        SCOPED_TRACE(c.in);
        std::string shown;
        ExpectModal<TfrmInputDuration>([&](TfrmInputDuration& f) {
            shown = FieldTexts(f.edtHours, f.edtMins, f.edtSecs);
            f.btnOK->Click();
        });
        // The value is passed in and out: the dialog starts from it and OK overwrites it.
        int32_t value = c.in;
        EXPECT_TRUE(InputDuration("Maximum Delay Time", "Enter maximum delay time", value));
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(value, c.out);
    }
}

// Checks the caption, the prompt, the focus in the seconds field and the spin ranges 100, 59 and
// 59. Only the minutes change, so the preset 5000 keeps its 5 s and OK returns 7 * 60000 + 5000 =
// 425000.
TEST_F(Dialogs, DurationDialogShowsCaptionPromptAndStartsInTheSeconds) {
    ExpectModal<TfrmInputDuration>([](TfrmInputDuration& f) {
        EXPECT_EQ(f.Text(), "Maximum Delay Time");
        EXPECT_EQ(f.Label4->Text(), "Enter maximum delay time");
        EXPECT_TRUE(f.edtSecs->Focused());
        EXPECT_EQ(f.udHours->Max(), 100);
        EXPECT_EQ(f.udMins->Max(), 59);
        EXPECT_EQ(f.udSecs->Max(), 59);
        ExpectTidyLayout(f, f.ClientWidth(), f.ClientHeight());
        f.edtMins->SetText("7");
        f.btnOK->Click();
    });
    int32_t value = 5000;
    EXPECT_TRUE(InputDuration("Maximum Delay Time", "Enter maximum delay time", value));
    EXPECT_EQ(value, 7 * 60000 + 5000);
}

// Letters or a long number typed into a field left its up-down at an older position, and OK
// stored a value other than the one shown.
TEST_F(Dialogs, DurationFieldsTakeDigitsOnlyAndOKStoresWhatTheyShow) {
    std::string shown;
    // "4x7" loses the letter and reads 47, and "3000" in the hours shows as 100. Two Up presses
    // take the seconds from 0 to 2, so OK returns (360000 + 2820 + 2) * 1000 = 362822000, which
    // matches what is shown.
    ExpectModal<TfrmInputDuration>([&](TfrmInputDuration& f) {
        f.edtMins->SetFocus();
        f.edtMins->SetText("");
        for (char c : std::string("4x7"))
            f.edtMins->TypeChar(c);
        f.edtHours->SetFocus();
        f.edtHours->SetText("");
        for (char c : std::string("3000"))
            f.edtHours->TypeChar(c);
        f.edtSecs->SetFocus();
        PressKey(f, VK_UP);
        PressKey(f, VK_UP);
        shown = FieldTexts(f.edtHours, f.edtMins, f.edtSecs);
        PressKey(f, VK_RETURN);
    });
    int32_t value = 0;
    EXPECT_TRUE(InputDuration("Interval", "Prompt", value));
    EXPECT_EQ(shown, "100:47:2");
    EXPECT_EQ(value, (100 * 3600 + 47 * 60 + 2) * 1000);
}

// The three handlers answer the three calls below in turn. None of them ends with OK, so each call
// gives false and the value stays.
TEST_F(Dialogs, DurationCancelEscapeAndCloseLeaveTheValue) {
    ExpectModal<TfrmInputDuration>([](TfrmInputDuration& f) {
        f.edtHours->SetText("3");
        f.btnCancel->Click();
    });
    ExpectModal<TfrmInputDuration>([](TfrmInputDuration& f) {
        f.edtHours->SetText("3");
        PressKey(f, VK_ESCAPE);
    });
    ExpectModal<TfrmInputDuration>([](TfrmInputDuration& f) {
        f.edtHours->SetText("3");
        f.Close();
    });
    for (int i = 0; i < 3; ++i) {
        int32_t value = 42000;
        EXPECT_FALSE(InputDuration("Interval", "Prompt", value));
        EXPECT_EQ(value, 42000);
    }
}

// Thirty copies of a 24-character phrase make a 720-character prompt. The label must wrap within
// MaxPromptWidth, the window must grow beyond 300, and the fields must sit below the label.
TEST_F(Dialogs, DurationDialogWidensForALongPrompt) {
    std::string prompt;
    for (int i = 0; i < 30; ++i)
        prompt += "Enter the longest delay ";
    ExpectModal<TfrmInputDuration>([&](TfrmInputDuration& f) {
        EXPECT_GT(f.Label4->Height(), 13); // wrapped
        EXPECT_GT(f.ClientWidth(), 300);
        EXPECT_LE(f.Label4->Width(), TfrmInputDuration::MaxPromptWidth);
        EXPECT_GT(f.edtHours->Top(), f.Label4->Top() + f.Label4->Height());
        ExpectTidyLayout(f, f.ClientWidth(), f.ClientHeight());
        f.btnCancel->Click();
    });
    int32_t value = 0;
    // The handler cancels, so the result is not checked.
    InputDuration("Interval", prompt, value);
}

// ---------------------------------------------------------------------------------------
// Loader choice

TEST_F(Dialogs, ChooseAgentAnswersTheChosenLoader) {
    // BitBtn1 is disabled, so its Click throws; BitBtn2 is the button that answers.
    ExpectModal<TfrmChooseAgent>([](TfrmChooseAgent& f) {
        EXPECT_EQ(f.Text(), "Choose Loader");
        EXPECT_EQ(f.Label1->Text(), Text(ids::ChooseLoaderMsg));
        EXPECT_EQ(f.BitBtn1->Text(), "Queue with GUI");
        EXPECT_EQ(f.BitBtn2->Text(), "GUI-less queue");
        EXPECT_EQ(f.BitBtn2->Hint(), "Without GUI");
        EXPECT_EQ(f.btnCancel->Text(), "Cancel");
        ExpectTidyLayout(f, f.ClientWidth(), f.ClientHeight());
        // The queue with a window is not built: its button takes no click.
        EXPECT_THROW(f.BitBtn1->Click(), vcl::EInvalidOperation);
        f.BitBtn2->Click();
    });
    // Starting at true shows that the choice overwrites the value: the windowless queue sets it to
    // false.
    bool hasGui = true;
    EXPECT_TRUE(ChooseAgent(hasGui));
    EXPECT_FALSE(hasGui);
}

// The loader choice offered a queue with a window, as its default, with an explanation that
// promised one; no such program is built. It shows disabled, saying so, and Enter takes the
// queue without a window.
TEST_F(Dialogs, TheLoaderChoiceOffersOnlyTheWindowlessQueue) {
    ExpectModal<TfrmChooseAgent>([](TfrmChooseAgent& f) {
        // Checks both the control's enabled state and the window's, so a button disabled in only
        // one of them fails.
        EXPECT_FALSE(f.BitBtn1->Enabled());
        EXPECT_FALSE(::IsWindowEnabled(f.BitBtn1->Handle()));
        // The disabled button's hint must not be the GuiLoaderHint text and must say "Not
        // available".
        EXPECT_NE(f.BitBtn1->Hint(), Text(ids::GuiLoaderHint));
        EXPECT_NE(f.BitBtn1->Hint().find("Not available"), std::string::npos) << f.BitBtn1->Hint();
        EXPECT_TRUE(f.BitBtn2->Default());
        EXPECT_TRUE(f.BitBtn2->Focused());
        // Nothing the dialog shows promises a window.
        for (const vcl::Control* c : f.Controls())
            EXPECT_EQ(c->Text().find("allows you view"), std::string::npos) << c->Name();
        ExpectTidyLayout(f, f.ClientWidth(), f.ClientHeight());
        PressKey(f, VK_RETURN);
    });
    bool hasGui = true;
    EXPECT_TRUE(ChooseAgent(hasGui));
    EXPECT_FALSE(hasGui);
}

// The buttons explained themselves only in tool tips, which a keyboard user never sees: the
// focused button's explanation shows in the dialog, following Tab and Shift+Tab.
TEST_F(Dialogs, TheFocusedLoaderButtonExplainsItself) {
    ExpectModal<TfrmChooseAgent>([](TfrmChooseAgent& f) {
        // The explanation label is looked up by name; ASSERT_NE ends the handler if it is absent.
        auto* explain = dynamic_cast<vcl::Label*>(f.FindComponent("lblExplain"));
        ASSERT_NE(explain, nullptr) << "the dialog shows no explanation";
        EXPECT_TRUE(explain->VisibleOnForm());
        EXPECT_TRUE(f.BitBtn2->Focused());
        EXPECT_EQ(explain->Text(), "Without GUI");
        // The height is taken once, so every step can check that a changed explanation does not
        // resize the window.
        const int height = f.ClientHeight();
        struct Step {
            bool shift;
            vcl::Button* focused;
            std::string explanation;
        };
        // The disabled button is passed over.
        const Step steps[] = {{false, f.btnCancel, ""},
                              {false, f.BitBtn2, "Without GUI"},
                              {true, f.btnCancel, ""},
                              {true, f.BitBtn2, "Without GUI"}};
        // From BitBtn2, Tab goes to btnCancel and back to BitBtn2, since the disabled BitBtn1 is
        // skipped; Shift+Tab walks the same two. btnCancel has no explanation, so the label is
        // empty while it has the focus.
        for (const Step& step : steps) {
            if (step.shift)
                PressKeyWith(f, {VK_SHIFT}, VK_TAB);
            else
                PressKey(f, VK_TAB);
            EXPECT_TRUE(step.focused->Focused()) << step.focused->Name();
            EXPECT_EQ(explain->Text(), step.explanation) << step.focused->Name();
            EXPECT_EQ(f.ClientHeight(), height) << "the window keeps its size";
            ExpectTidyLayout(f, f.ClientWidth(), f.ClientHeight());
        }
        // Cancel makes ChooseAgent return false, which is checked below.
        f.btnCancel->Click();
    });
    bool hasGui = false;
    EXPECT_FALSE(ChooseAgent(hasGui));
}

// Cancel, Escape and Close each answer one call, and hasGui keeps its starting value, whether true
// or false.
TEST_F(Dialogs, ChooseAgentCancelEscapeAndCloseLeaveTheChoice) {
    ExpectModal<TfrmChooseAgent>([](TfrmChooseAgent& f) { f.btnCancel->Click(); });
    ExpectModal<TfrmChooseAgent>([](TfrmChooseAgent& f) { PressKey(f, VK_ESCAPE); });
    ExpectModal<TfrmChooseAgent>([](TfrmChooseAgent& f) { f.Close(); });
    for (bool start : {true, false, true}) {
        bool hasGui = start;
        EXPECT_FALSE(ChooseAgent(hasGui));
        EXPECT_EQ(hasGui, start);
    }
}

// ---------------------------------------------------------------------------------------
// Scope choice

TEST_F(Dialogs, ChooseScopeGivesTheChoiceWithOKAndCancelOtherwise) {
    struct Case {
        const char* button;
        int result;
        bool allUsers;
    };
    // Each case clicks one button by name. The first two return mrOk, with AllUsers false and then
    // true; the third returns mrCancel.
    for (const Case& c : {Case{"BitBtn1", vcl::mrOk, false}, Case{"BitBtn2", vcl::mrOk, true},
                          Case{"BitBtn3", vcl::mrCancel, false}}) {
        SCOPED_TRACE(c.button);
        // The dialog is built before it shows, so its texts are checked outside the handler;
        // AllUsers is read after ShowModal returns.
        auto dialog = vcl::Form::Create<TfrmChooseScope>(nullptr);
        EXPECT_EQ(dialog->Text(), "Choose Scope of Work");
        EXPECT_EQ(dialog->Label1->Text(), Text(ids::ChooseScopeMsg));
        EXPECT_EQ(dialog->Label2->Text(), "Please choose the scope of your work");
        EXPECT_EQ(dialog->BitBtn1->Text(), "Only on my Startup Items");
        EXPECT_EQ(dialog->BitBtn2->Text(), "On all users' Startup Items");
        ExpectModal<TfrmChooseScope>([&](TfrmChooseScope& f) {
            ExpectTidyLayout(f, f.ClientWidth(), f.ClientHeight());
            f.Find<vcl::Button>(c.button)->Click();
        });
        EXPECT_EQ(dialog->ShowModal(), c.result);
        EXPECT_EQ(dialog->AllUsers, c.allUsers);
    }
    // Escape cancels as well.
    auto dialog = vcl::Form::Create<TfrmChooseScope>(nullptr);
    ExpectModal<TfrmChooseScope>([](TfrmChooseScope& f) { PressKey(f, VK_ESCAPE); });
    EXPECT_EQ(dialog->ShowModal(), vcl::mrCancel);
}

// ---------------------------------------------------------------------------------------
// Options

class Options : public DialogTest {
protected:
    // Fixes known settings before each test. Warnings 0b101 sets bits 0 and 2, which load as "warn
    // if not active" and "warn when disabling optional item" checked, with the system-item box
    // clear. The settings file is deleted so that IniValue shows what a test wrote.
    void SetUp() override {
        DialogTest::SetUp();
        TConfiguration& s = QvoSystem().Settings();
        s.ShowDetLoc = false;
        s.ShowEditNewItem = true;
        s.AlwaysNewItemToTheLast = false;
        s.Warnings = 0b101;
        s.AdminScope = 2;
        // 5000 ms loads into the fields as 0:0:5.
        s.SetDelayInterval(5000);
        ::DeleteFileA(TConfiguration::GetIniPath(false).c_str());
    }
    static std::string IniValue(const char* key) {
        char buffer[64] = "";
        ::GetPrivateProfileStringA("General", key, "<none>", buffer, sizeof buffer,
                                   TConfiguration::GetIniPath(false).c_str());
        return buffer;
    }
};

TEST_F(Options, LoadsTheSettingsOnTwoPages) {
    auto f = vcl::Form::Create<TfrmConfig>(nullptr);
    EXPECT_EQ(f->Text(), "Configuration");
    EXPECT_EQ(f->PageControl1->ActivePageIndex(), 0);
    EXPECT_EQ(f->PageControl1->PageCount(), 2u);
    EXPECT_EQ(f->tabGeneral->Text(), "General");
    EXPECT_EQ(f->TabSheet1->Text(), "Warnings");
    EXPECT_FALSE(f->ckbShowDetailedLocation->Checked());
    EXPECT_TRUE(f->ckbShowEditForNewItem->Checked());
    EXPECT_FALSE(f->ckbAlwaysPlaceNewToLast->Checked());
    EXPECT_TRUE(f->ckbWarnIfNotActive->Checked());
    EXPECT_FALSE(f->ckbWarnWhenDisablingSysItem->Checked());
    EXPECT_TRUE(f->ckbWarnWhenDisablingOptItem->Checked());
    EXPECT_EQ(FieldTexts(f->edtHours, f->edtMins, f->edtSecs), "0:0:5");
    EXPECT_EQ(f->cbbAdminScope->ItemIndex(), 2);
    EXPECT_EQ(f->cbbAdminScope->Text(), "Work on all user's and my startup items");
    // The product's own name, not the earlier one.
    EXPECT_EQ(f->ckbWarnIfNotActive->Text(), "Warn me if Kavrel is not active");
    EXPECT_EQ(f->udHours->Max(), TfrmConfig::MaxHours);
    EXPECT_EQ(f->udMins->Max(), 59);
    EXPECT_TRUE(f->Label5->Visible());
    EXPECT_TRUE(f->cbbAdminScope->Visible());
    ExpectTidyLayout(*f, f->ClientWidth(), f->ClientHeight());
    ExpectTidyLayout(*f->tabGeneral, f->tabGeneral->ClientWidth(), f->tabGeneral->ClientHeight());
    ExpectTidyLayout(*f->TabSheet1, f->TabSheet1->ClientWidth(), f->TabSheet1->ClientHeight());
}

// Each label flips its box from the SetUp value: false to true, true to false, and false to true.
TEST_F(Options, LabelsToggleTheirBoxes) {
    auto f = vcl::Form::Create<TfrmConfig>(nullptr);
    f->Label6->Click();
    f->Label7->Click();
    f->Label8->Click();
    EXPECT_TRUE(f->ckbShowDetailedLocation->Checked());
    EXPECT_FALSE(f->ckbShowEditForNewItem->Checked());
    EXPECT_TRUE(f->ckbAlwaysPlaceNewToLast->Checked());
}

// OK must both store the settings in memory and write them to the file before the dialog closes.
TEST_F(Options, OKStoresEverythingAndSavesAtOnce) {
    auto f = vcl::Form::Create<TfrmConfig>(nullptr);
    ExpectModal<TfrmConfig>([](TfrmConfig& f) {
        f.ckbShowDetailedLocation->SetChecked(true);
        f.ckbAlwaysPlaceNewToLast->SetChecked(true);
        f.ckbWarnIfNotActive->SetChecked(false);
        f.ckbWarnWhenDisablingSysItem->SetChecked(true);
        f.edtHours->SetText("1");
        f.edtMins->SetText("2");
        f.edtSecs->SetText("3");
        f.cbbAdminScope->SelectAsUser(1);
        f.btnOK->Click();
    });
    EXPECT_EQ(f->ShowModal(), vcl::mrOk);
    TConfiguration& s = QvoSystem().Settings();
    EXPECT_TRUE(s.ShowDetLoc);
    EXPECT_TRUE(s.AlwaysNewItemToTheLast);
    // Only the three low bits belong to this page. Clearing "not active" and setting the
    // system-item box turn 0b101 into 0b110.
    EXPECT_EQ(s.Warnings & 7, 0b110);
    // 1:2:3 is 3600 + 120 + 3 = 3723 s, stored as 3723000 ms.
    EXPECT_EQ(s.GetDelayInterval(), 3723000);
    EXPECT_EQ(s.AdminScope, 1);
    EXPECT_EQ(IniValue("DelayInterval"), "3723000");
    EXPECT_EQ(IniValue("AdminScope"), "1");
    EXPECT_EQ(IniValue("ShowDetLoc"), "1");
}

// With SetUp's 0:0:5 only the seconds change, so all three fields read 0; OK stores the minimum of
// 1000 ms instead.
TEST_F(Options, AnIntervalOfNoSecondsIsStoredAsOneSecond) {
    auto f = vcl::Form::Create<TfrmConfig>(nullptr);
    ExpectModal<TfrmConfig>([](TfrmConfig& f) {
        f.edtSecs->SetText("0");
        f.btnOK->Click();
    });
    EXPECT_EQ(f->ShowModal(), vcl::mrOk);
    EXPECT_EQ(QvoSystem().Settings().GetDelayInterval(), 1000);
    EXPECT_EQ(IniValue("DelayInterval"), "1000");
}

TEST_F(Options, CancelStoresNothing) {
    auto f = vcl::Form::Create<TfrmConfig>(nullptr);
    ExpectModal<TfrmConfig>([](TfrmConfig& f) {
        f.ckbShowDetailedLocation->SetChecked(true);
        f.edtMins->SetText("9");
        f.cbbAdminScope->SelectAsUser(0);
        f.PageControl1->SelectAsUser(1);
        f.ckbWarnWhenDisablingOptItem->SetChecked(false);
        f.btnCancel->Click();
    });
    EXPECT_EQ(f->ShowModal(), vcl::mrCancel);
    TConfiguration& s = QvoSystem().Settings();
    EXPECT_FALSE(s.ShowDetLoc);
    EXPECT_EQ(s.GetDelayInterval(), 5000);
    EXPECT_EQ(s.AdminScope, 2);
    EXPECT_EQ(s.Warnings, 0b101);
    EXPECT_EQ(IniValue("DelayInterval"), "<none>");
}

// "2z50" loses the letter, and 250 hours show as 100. "99" seconds show as 59, and Down takes them
// to 58. OK stores (360000 + 58) * 1000 = 360058000.
TEST_F(Options, TheIntervalFieldsTakeDigitsOnlyAndOKStoresWhatTheyShow) {
    std::string shown;
    auto f = vcl::Form::Create<TfrmConfig>(nullptr);
    ExpectModal<TfrmConfig>([&](TfrmConfig& f) {
        f.edtHours->SetFocus();
        f.edtHours->SetText("");
        for (char c : std::string("2z50"))
            f.edtHours->TypeChar(c);
        f.edtSecs->SetFocus();
        f.edtSecs->SetText("");
        for (char c : std::string("99"))
            f.edtSecs->TypeChar(c);
        PressKey(f, VK_DOWN);
        shown = FieldTexts(f.edtHours, f.edtMins, f.edtSecs);
        f.btnOK->Click();
    });
    EXPECT_EQ(f->ShowModal(), vcl::mrOk);
    EXPECT_EQ(shown, "100:0:58");
    EXPECT_EQ(QvoSystem().Settings().GetDelayInterval(), (100 * 3600 + 58) * 1000);
}

// Settings the file would not take were kept all the same: the program went on with what the
// next start does not know.
TEST_F(Options, SettingsThatCannotBeSavedAreNotTaken) {
    // A folder in the file's place: nothing can be written there.
    const std::string ini = TConfiguration::GetIniPath(true);
    // A folder in the place of the settings file makes every write to it fail.
    ASSERT_TRUE(::CreateDirectoryA(ini.c_str(), nullptr));
    std::vector<std::string> errors;
    bool stayedOpen = false;
    auto f = vcl::Form::Create<TfrmConfig>(nullptr);
    ExpectModal<TfrmConfig>([&](TfrmConfig& f) {
        f.ckbShowDetailedLocation->SetChecked(true);
        f.ckbShowEditForNewItem->SetChecked(false);
        f.ckbWarnIfNotActive->SetChecked(false);
        f.ckbWarnWhenDisablingSysItem->SetChecked(true);
        f.edtMins->SetText("9");
        f.cbbAdminScope->SelectAsUser(0);
        f.btnOK->Click();
        // The errors are taken while the dialog is still open; exactly one is expected, naming the
        // failed write.
        errors = TakeErrors();
        // mrNone means OK did not close the dialog.
        stayedOpen = f.GetModalResult() == vcl::mrNone;
        f.btnCancel->Click();
    });
    EXPECT_EQ(f->ShowModal(), vcl::mrCancel);
    ::RemoveDirectoryA(ini.c_str());
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_THAT(errors[0], ::testing::HasSubstr("Unable to write"));
    // The settings in memory must still be those SetUp made, because nothing reached the file.
    EXPECT_TRUE(stayedOpen);
    TConfiguration& s = QvoSystem().Settings();
    EXPECT_FALSE(s.ShowDetLoc);
    EXPECT_TRUE(s.ShowEditNewItem);
    EXPECT_EQ(s.GetDelayInterval(), 5000);
    EXPECT_EQ(s.AdminScope, 2);
    EXPECT_EQ(s.Warnings, 0b101);
}

// The General page's boxes have their captions in labels beside them: a box with the focus
// had no mark a keyboard user could see. Its label shows it, and only while it lasts.
TEST_F(Options, TheLabelOfAFocusedBoxShowsTheFocus) {
    auto f = vcl::Form::Create<TfrmConfig>(nullptr);
    ExpectModal<TfrmConfig>([](TfrmConfig& f) {
        const std::pair<vcl::CheckBox*, vcl::Label*> pairs[] = {
            {f.ckbShowDetailedLocation, f.Label6},
            {f.ckbShowEditForNewItem, f.Label7},
            {f.ckbAlwaysPlaceNewToLast, f.Label8}};
        // The test starts at cbbAdminScope, so three Tabs reach the three boxes in order, and
        // after each Tab only the focused box's label carries the mark.
        f.cbbAdminScope->SetFocus();
        for (const auto& [box, label] : pairs) {
            PressKey(f, VK_TAB);
            ASSERT_TRUE(box->Focused()) << box->Name();
            for (const auto& [other, otherLabel] : pairs)
                EXPECT_EQ(otherLabel->FocusMark(), other == box) << otherLabel->Name();
        }
        // A fourth Tab leaves the boxes, and no label keeps the mark.
        PressKey(f, VK_TAB);
        for (const auto& [box, label] : pairs) EXPECT_FALSE(label->FocusMark()) << label->Name();
        f.btnCancel->Click();
    });
    EXPECT_EQ(f->ShowModal(), vcl::mrCancel);
}

// The "Warnings" page could not be reached without a mouse.
TEST_F(Options, TheWarningsPageIsReachedByTheKeyboard) {
    auto f = vcl::Form::Create<TfrmConfig>(nullptr);
    ExpectModal<TfrmConfig>([](TfrmConfig& f) {
        // Tab reaches the page tabs from the buttons; Ctrl+Tab turns to "Warnings".
        f.btnCancel->SetFocus();
        // From btnCancel, one Tab reaches the page tabs.
        PressKey(f, VK_TAB);
        EXPECT_TRUE(f.PageControl1->Focused());
        PressKeyWith(f, {VK_CONTROL}, VK_TAB);
        EXPECT_EQ(f.PageControl1->ActivePage(), f.TabSheet1);
        PressKey(f, VK_TAB);
        EXPECT_TRUE(f.ckbWarnIfNotActive->Focused());
        // Space clears "warn if not active", which SetUp's 0b101 had set; the final check reads
        // this after OK.
        PressKey(f, VK_SPACE);
        // Ctrl+PgUp and Ctrl+PgDn from a control on a page.
        f.ckbWarnWhenDisablingOptItem->SetFocus();
        // Ctrl+PgUp and Ctrl+PgDn must turn the pages while a control on a page has the focus, not
        // only while the tabs have it.
        PressKeyWith(f, {VK_CONTROL}, VK_PRIOR);
        EXPECT_EQ(f.PageControl1->ActivePage(), f.tabGeneral);
        PressKeyWith(f, {VK_CONTROL}, VK_NEXT);
        EXPECT_EQ(f.PageControl1->ActivePage(), f.TabSheet1);
        f.btnOK->Click();
    });
    EXPECT_EQ(f->ShowModal(), vcl::mrOk);
    EXPECT_FALSE(QvoSystem().Settings().GetWarnCloseInactive());
}

TEST_F(Options, AnIntervalBeyondTheHoursRangeShowsItsMaximum) {
    // 150 h 7 s is beyond the 100-hour range. The fields show 100:59 with the 7 seconds kept, the
    // same rule the duration dialog follows.
    QvoSystem().Settings().SetDelayInterval(150 * 3600000 + 7000);
    auto f = vcl::Form::Create<TfrmConfig>(nullptr);
    EXPECT_EQ(FieldTexts(f->edtHours, f->edtMins, f->edtSecs), "100:59:7");
}

} // namespace
