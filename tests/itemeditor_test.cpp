// The item editor, driven in-process: loading, the queue-only controls and the window's
// height, validation in its order, the store, read-only mode, the delay limits and the fixes
// for values the editor shows but used to refuse.
#include "DialogTesting.h"
#include "StartupEntries.h"
#include "gui/Form_Item.h"
#include "vcl/Dialogs.h"
#include "system/ItemListFile.h"
#include <gmock/gmock.h>
#include <fstream>

using namespace vcltest;
using namespace entries;
namespace ids = qvo_LangIDs;

namespace {

// Each test starts from an empty item list and a 5000 ms delay interval, with all three flags of
// the process user set. Later tests lower those flags themselves, as the machine-wide and
// location-list tests do.
class ItemEditor : public DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        // All three flags set, so that no editor is read-only by rights unless a test lowers them.
        ProcessUserGuard::Set(true, true, true);
        // The list is shared: the preset for a newly queued item looks at the queued items in it,
        // so each test starts with none.
        QvoSystem().Items().Clear();
        // The interval gives the presets expected below: a queued item of 20 s plus 5 s gives
        // 0:0:25, and with no queued item at all the preset is 0:0:5.
        QvoSystem().Settings().SetDelayInterval(5000);
    }
    void TearDown() override {
        // Items handed to the list with release() are owned by it, so they are cleared here and do
        // not reach the next test.
        QvoSystem().Items().Clear();
        DialogTest::TearDown();
    }

    // An unqueued entry of the user's Run key whose program exists.
    static std::unique_ptr<TStartupItem> NewItem(bool queued = false, int32_t delay = 0) {
        auto item = std::make_unique<TStartupItem>();
        item->SetNameDirect("Notes");
        item->SetCommand("C:\\windows\\notepad.exe C:\\Users\\me\\notes.txt");
        item->SetLocationDirect(slHKCURun);
        item->SetOriginalLocation(slHKCURun);
        // The editor's Queued box is bound to Managed.
        item->SetManaged(queued);
        item->SetDelay(delay);
        // Cleared last, so the setters above do not count as a change; tests then read Modified()
        // to see whether OK stored anything.
        item->ClearModified();
        return item;
    }
    // The form has no owner and edits the given item in place. The test keeps ownership of the
    // item, and nothing shows until ShowModal.
    static std::unique_ptr<TfrmStartupItem> Editor(TStartupItem* item) {
        auto editor = vcl::Form::Create<TfrmStartupItem>(nullptr);
        editor->SetItem(item);
        return editor;
    }
    // Joins the three fields without padding, so 3725000 ms reads "1:2:5".
    static std::string Delay(const TfrmStartupItem& f) {
        return f.edtHours->Text() + ":" + f.edtMins->Text() + ":" + f.edtSecs->Text();
    }
    // Sets the texts directly, passing over the per-key checks that TypeChar goes through.
    static void SetDelay(TfrmStartupItem& f, const char* h, const char* m, const char* s) {
        f.edtHours->SetText(h);
        f.edtMins->SetText(m);
        f.edtSecs->SetText(s);
    }
    // The lowest bottom edge of the form's visible controls.
    static int LowestBottom(const TfrmStartupItem& f) {
        // Used to show that the client height is exactly 16 pixels below the lowest visible
        // control, so hiding the queue controls shrinks the window.
        int bottom = 0;
        for (vcl::Control* c : f.Controls())
            if (c->Visible()) bottom = std::max(bottom, c->Top() + c->Height());
        return bottom;
    }
    ProcessUserGuard user_;
};

// 3725000 ms is 1 h (3600000) + 2 min (120000) + 5 s (5000), which shows as 1:2:5. The parameters
// are split from the program without changing their text.
TEST_F(ItemEditor, LoadsTheItemAndBindsItsTexts) {
    auto item = NewItem(true, 3725000);
    item->SetWindowSize(swMaximized);
    item->SetPriority(spHigh);
    item->SetSkippable(false);
    item->SetWaitUntilActive(true);
    auto f = Editor(item.get());
    EXPECT_EQ(f->Text(), "Edit Startup Item");
    EXPECT_EQ(f->Label5->Text(), "Command");
    EXPECT_EQ(f->Label3->Text(), "Process Priority");
    EXPECT_EQ(f->Label10->Text(), Text(ids::WaitUntilItemActive));
    EXPECT_EQ(f->edtName->Text(), "Notes");
    EXPECT_TRUE(f->ckbManaged->Checked());
    // The command box holds the program; the parameters keep their dots and backslashes.
    EXPECT_EQ(f->edtCommand->Text(), "C:\\windows\\notepad.exe");
    EXPECT_EQ(f->edtCommand->Hint(), "C:\\windows\\notepad.exe");
    EXPECT_EQ(f->edtParameter->Text(), "C:\\Users\\me\\notes.txt");
    EXPECT_NE(f->Image1->Icon(), nullptr);
    EXPECT_EQ(f->cbbLocation->Items().Count(), 6u);
    // The location list index is the location value minus one; the tests below pick locations
    // through that same rule.
    EXPECT_EQ(f->cbbLocation->ItemIndex(), 1);
    EXPECT_EQ(f->cbbLocation->Text(), QvoSystem().LocationText(slHKCURun));
    EXPECT_EQ(f->cbbLocation->Hint(), f->cbbLocation->Text());
    EXPECT_EQ(f->cbbWindowSize->Items().ToVector(),
              (std::vector<std::string>{"Hidden", "Normal", "Minimized", "Maximized"}));
    EXPECT_EQ(f->cbbProcessPriority->Items().ToVector(),
              (std::vector<std::string>{"Normal", "Idle", "High", "Real Time"}));
    // Maximized is the fourth entry of the window list (index 3), and High is the third entry of
    // the priority list (index 2).
    EXPECT_EQ(f->cbbWindowSize->ItemIndex(), 3);
    EXPECT_EQ(f->cbbProcessPriority->ItemIndex(), 2);
    EXPECT_FALSE(f->ckbSkippable->Checked());
    EXPECT_TRUE(f->ckbWaitUntilActive->Checked());
    EXPECT_FALSE(f->ckbPauseUntilClosed->Checked());
    EXPECT_EQ(Delay(*f), "1:2:5");
    EXPECT_EQ(f->OpenDialog1->Title(), "Select file to be executed");
}

// The queue-only controls are hidden for an unqueued item and shown once Queued is ticked. Each
// time, the window is sized to 16 pixels below its lowest visible control.
TEST_F(ItemEditor, TheQueuedBoxShowsTheQueueControlsAndSizesTheWindow) {
    auto item = NewItem(false);
    auto f = Editor(item.get());
    ExpectModal<TfrmStartupItem>([](TfrmStartupItem& f) {
        // Unqueued: the window ends below the parameters.
        EXPECT_FALSE(f.edtHours->Visible());
        EXPECT_FALSE(f.cbbWindowSize->Visible());
        EXPECT_FALSE(f.Label11->Visible());
        EXPECT_EQ(f.ClientHeight(), LowestBottom(f) + 16);
        EXPECT_EQ(f.ClientHeight(), f.edtParameter->Top() + f.edtParameter->Height() + 16);
        ExpectTidyLayout(f, f.ClientWidth(), f.ClientHeight());

        // Clicking the label ticks the box, which shows the delay fields and Label11. The height
        // then grows to reach below them.
        f.Label1->Click(); // the label toggles its box
        EXPECT_TRUE(f.ckbManaged->Checked());
        EXPECT_TRUE(f.edtHours->Visible());
        EXPECT_TRUE(f.Label11->Visible());
        EXPECT_EQ(f.ClientHeight(), LowestBottom(f) + 16);
        EXPECT_GE(f.ClientHeight(), f.Label11->Top() + f.Label11->Height() + 16);
        ExpectTidyLayout(f, f.ClientWidth(), f.ClientHeight());
        f.btnCancel->Click();
    });
    // Cancel drops the ticked box: the item stays unqueued and unmodified.
    EXPECT_EQ(f->ShowModal(), vcl::mrCancel);
    EXPECT_FALSE(item->Managed());
    EXPECT_FALSE(item->Modified());
}

// Ticking Queued on an item whose delay is zero presets the fields to the last queued item's delay
// plus the interval: 20000 + 5000 = 25000 ms, shown as 0:0:25. OK then stores that value.
TEST_F(ItemEditor, CheckingQueuedOnAnItemWithoutDelayPresetsItAfterTheLastQueued) {
    auto last = NewItem(true, 20000);
    // The list takes ownership through release(); TearDown clears it.
    QvoSystem().Items().Add(last.release());
    auto item = NewItem(false, 0);
    auto f = Editor(item.get());
    ExpectModal<TfrmStartupItem>([](TfrmStartupItem& f) {
        EXPECT_EQ(Delay(f), "0:0:0");
        f.ckbManaged->SetChecked(true);
        EXPECT_EQ(Delay(f), "0:0:25"); // 20 s + the 5 s interval
        f.btnOK->Click();
    });
    EXPECT_EQ(f->ShowModal(), vcl::mrOk);
    EXPECT_TRUE(item->Managed());
    EXPECT_EQ(item->Delay(), 25000);
}

// Opening a queued item of 500 ms and pressing OK made it 5000 ms: the fields show 0:0:0 and
// the first showing took that for "no delay". Opening and confirming without a change changes
// nothing, parts of a second included.
TEST_F(ItemEditor, OKWithoutTouchingAFieldKeepsTheDelayAsItWas) {
    // shown is what the three fields display at load; delay is the value in ms that OK must leave
    // untouched.
    struct Case {
        bool queued;
        int32_t delay;
        const char* shown;
    };
    // 500 and 999 ms fall below a second and show 0:0:0, and 3725500 shows 1:2:5 with its 500 ms
    // dropped. 101 h shows 100:59:0, with hours capped at 100 and minutes at 59, yet each stored
    // value survives exactly.
    for (const Case& c : {Case{true, 500, "0:0:0"}, Case{true, 999, "0:0:0"},
                          Case{true, 3725500, "1:2:5"}, Case{true, 101 * 3600000, "100:59:0"},
                          Case{false, 500, "0:0:0"}, Case{false, 0, "0:0:0"}}) {
        SCOPED_TRACE(std::to_string(c.delay) + (c.queued ? " queued" : ""));
        auto item = NewItem(c.queued, c.delay);
        auto f = Editor(item.get());
        std::string shown;
        ExpectModal<TfrmStartupItem>([&](TfrmStartupItem& f) {
            shown = Delay(f);
            f.btnOK->Click();
        });
        EXPECT_EQ(f->ShowModal(), vcl::mrOk);
        // No message at all, not even the minimum-delay one, although a queued 500 ms item shows
        // 0:0:0.
        EXPECT_THAT(TakeErrors(), ::testing::IsEmpty());
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(item->Delay(), c.delay);
        EXPECT_EQ(item->Managed(), c.queued);
        // Modified() still false shows that OK wrote nothing back.
        EXPECT_FALSE(item->Modified());
    }
}

// Ticking Queued and leaving (or making) the delay 0:0:0 stored a queued item of 0 ms: the
// check looked at the flag the item held before the store only.
TEST_F(ItemEditor, AnItemQueuedByTheBoxRunsASecondAfterTheStartAtTheEarliest) {
    struct Case {
        int32_t delay;      // the unqueued item's own
        const char* preset; // the fields once Queued is ticked
    };
    // An own delay of 0, or one under a second such as 500 ms, gets the preset 0:0:5 from the
    // interval alone; 7000 ms keeps its own 0:0:7.
    for (const Case& c : {Case{0, "0:0:5"}, Case{500, "0:0:5"}, Case{7000, "0:0:7"}}) {
        SCOPED_TRACE(c.delay);
        auto item = NewItem(false, c.delay);
        auto f = Editor(item.get());
        ExpectModal<TfrmStartupItem>([&](TfrmStartupItem& f) {
            f.Label1->Click();
            EXPECT_EQ(Delay(f), c.preset);
            SetDelay(f, "0", "0", "0");
            f.btnOK->Click();
            // A queued delay of 0:0:0 is refused and the focus moves to the seconds field. 0:0:1,
            // i.e. 1000 ms, is then accepted as the least delay.
            EXPECT_EQ(TakeErrors(),
                      std::vector<std::string>{"Please adjust the delay to meet minimum delay"});
            EXPECT_TRUE(f.edtSecs->Focused());
            SetDelay(f, "0", "0", "1");
            f.btnOK->Click();
        });
        EXPECT_EQ(f->ShowModal(), vcl::mrOk);
        EXPECT_TRUE(item->Managed());
        EXPECT_EQ(item->Delay(), 1000);
    }
}

// Letters and long numbers: the fields take digits only, no more than their limit has, and
// OK stores the delay the fields show.
TEST_F(ItemEditor, TheDelayFieldsTakeDigitsOnlyAndOKStoresWhatTheyShow) {
    // Letters and '-' are dropped, so the seconds field keeps its "5". Typing 1234 into hours ends
    // at 100 with one range message. Down then steps the field to 99, and OK stores (99 × 3600 +
    // 5) × 1000 = 356405000 ms.
    auto item = NewItem(true, 5000);
    auto f = Editor(item.get());
    ExpectModal<TfrmStartupItem>([](TfrmStartupItem& f) {
        f.edtSecs->SetFocus();
        for (char c : std::string("a-x"))
            f.edtSecs->TypeChar(c);
        EXPECT_EQ(f.edtSecs->Text(), "5");
        f.edtHours->SetFocus();
        f.edtHours->SetText("");
        for (char c : std::string("1234"))
            f.edtHours->TypeChar(c);
        EXPECT_EQ(f.edtHours->Text(), "100");
        EXPECT_EQ(TakeErrors(), std::vector<std::string>{"Only 0 - 100 is valid for this field"});
        PressKey(f, VK_DOWN); // the Down key steps the field
        EXPECT_EQ(f.edtHours->Text(), "99");
        f.btnOK->Click();
    });
    EXPECT_EQ(f->ShowModal(), vcl::mrOk);
    EXPECT_EQ(item->Delay(), (99 * 3600 + 5) * 1000);
}

// The list is empty and the item's delay is zero, so the fields show the interval alone: 5000 ms
// as 0:0:5.
TEST_F(ItemEditor, AQueuedItemWithoutDelayShowsThePresetDelay) {
    auto item = NewItem(true, 0);
    auto f = Editor(item.get());
    ExpectModal<TfrmStartupItem>([](TfrmStartupItem& f) {
        EXPECT_EQ(Delay(f), "0:0:5");
        f.btnCancel->Click();
    });
    f->ShowModal();
}

// ---------------------------------------------------------------------------------------
// Validation

const char* const ProbeFolder = "KavrelEditorProbe";

// Puts a probe.exe under the real Program Files folder, so a command starting with %ProgramFiles%
// can resolve to an existing file. A scratch folder gets a subfolder named literally
// "%programfiles%", with no probe inside it. TearDown removes the probe and its folder; the
// scratch folder is not removed here.
class ItemValidation : public ItemEditor {
protected:
    void SetUp() override {
        ItemEditor::SetUp();
        probeDir_ = IncludeTrailingBackslash(WinSystem().ProgramFilesDir()) + ProbeFolder;
        ::CreateDirectoryA(probeDir_.c_str(), nullptr);
        // The file holds only two bytes; the accepted %ProgramFiles% cases show that existence is
        // all the check needs.
        std::ofstream(probeDir_ + "\\probe.exe") << "MZ";
        scratch_ = MakeScratchFolder("editor");
        // A folder really named with the variable, beside the one the variable stands for.
        ::CreateDirectoryA((scratch_ + "\\%programfiles%").c_str(), nullptr);
    }
    void TearDown() override {
        ::DeleteFileA((probeDir_ + "\\probe.exe").c_str());
        ::RemoveDirectoryA(probeDir_.c_str());
        ItemEditor::TearDown();
    }
    std::string probeDir_, scratch_;
};

// delay holds hours, minutes and seconds as typed. A null focused value means the focus is not
// checked, as when the delay fields are hidden.
struct ValidationCase {
    const char* name;
    std::string command;
    bool queued;        // the item as loaded
    bool uncheckQueued; // the user unchecks the Queued box
    const char* delay[3];
    std::string error;   // empty: OK stores the item
    const char* focused; // the field that takes the focus on an error
};

// The checks run in order: the name, then an empty command, then whether the program exists, then
// the queued delay. The first failing check gives the only message, and nothing is stored.
TEST_F(ItemValidation, ChecksInOrderAndStoresOnlyWhenAllPass) {
    const std::string noName = Text(ids::NoItemName);
    const std::string noCommand = Text(ids::NoCommandMsg);
    const std::string minimum = "Please adjust the delay to meet minimum delay";
    // Builds the file-not-found message, which quotes the command trimmed of surrounding blanks: "
    // C:\nowhere\x.exe " is reported without its spaces.
    auto missing = [](const std::string& command) {
        return "File \"" + command + "\" does not exists";
    };
    // The variable sits in the middle of the path, so it is not expanded. The folder with that
    // literal name exists but holds no probe, so the file counts as missing.
    const std::string inScratch = scratch_ + "\\%programfiles%\\" + ProbeFolder + "\\probe.exe";
    const ValidationCase cases[] = {
        {"", "notepad.exe", false, false, {"0", "0", "0"}, noName, "edtName"},
        {"   ", "", false, false, {"0", "0", "0"}, noName, "edtName"}, // the name comes first
        {"Notes", "", false, false, {"0", "0", "0"}, noCommand, "edtCommand"},
        {"Notes", " \t ", false, false, {"0", "0", "0"}, noCommand, "edtCommand"},
        {"Notes",
         "C:\\nowhere\\x.exe",
         false,
         false,
         {"0", "0", "0"},
         missing("C:\\nowhere\\x.exe"),
         "edtCommand"},
        {"Notes",
         "  C:\\nowhere\\x.exe ",
         false,
         false,
         {"0", "0", "0"},
         missing("C:\\nowhere\\x.exe"),
         "edtCommand"},
        {"Notes",
         "kavrel-missing.exe",
         false,
         false,
         {"0", "0", "0"},
         missing("kavrel-missing.exe"),
         "edtCommand"},
        {"Notes", "notepad.exe", false, false, {"0", "0", "0"}, "", nullptr}, // Windows folder
        {"Notes", "cmd.exe", false, false, {"0", "0", "0"}, "", nullptr},     // System folder
        // Without a dot, Windows adds ".exe" and looks along the search path.
        {"Notes", "cmd", false, false, {"0", "0", "0"}, "", nullptr},
        {"Notes", "notepad", false, false, {"0", "0", "0"}, "", nullptr},
        {"Notes",
         "kavrel-missing",
         false,
         false,
         {"0", "0", "0"},
         missing("kavrel-missing"),
         "edtCommand"},
        {"Notes", "%SystemRoot%\\system32\\cmd.exe", false, false, {"0", "0", "0"}, "", nullptr},
        {"Notes",
         "%windir%\\kavrel-missing.exe",
         false,
         false,
         {"0", "0", "0"},
         missing("%windir%\\kavrel-missing.exe"),
         "edtCommand"},
        {"Notes",
         std::string("%ProgramFiles%\\") + ProbeFolder + "\\probe.exe",
         false,
         false,
         {"0", "0", "0"},
         "",
         nullptr},
        {"Notes",
         std::string("%PROGRAMFILES%\\") + ProbeFolder + "\\probe.exe",
         false,
         false,
         {"0", "0", "0"},
         "",
         nullptr},
        // Not at the start: the folder named so is looked for as it is, and it is empty.
        {"Notes", inScratch, false, false, {"0", "0", "0"}, missing(inScratch), "edtCommand"},
        {"Notes", "notepad.exe", true, false, {"0", "0", "0"}, minimum, "edtSecs"},
        {"Notes", "notepad.exe", true, false, {"0", "0", "1"}, "", nullptr},
        // The delay fields are hidden then: the focus stays where it was.
        {"Notes", "notepad.exe", true, true, {"0", "0", "0"}, minimum, nullptr},
        {"Notes", "notepad.exe", false, false, {"0", "0", "0"}, "", nullptr},
    };
    for (const ValidationCase& c : cases) {
        SCOPED_TRACE(std::string("name '") + c.name + "', command '" + c.command + "'");
        // Each item loads with 7000 ms, but the cases overwrite the fields. A queued item set to
        // 0:0:0 fails the minimum check, while an unqueued one is not checked on its delay, which
        // the last case shows.
        auto item = NewItem(c.queued, 7000);
        auto f = Editor(item.get());
        std::string focused;
        ExpectModal<TfrmStartupItem>([&](TfrmStartupItem& f) {
            f.edtName->SetText(c.name);
            f.edtCommand->SetText(c.command);
            if (c.uncheckQueued) f.ckbManaged->SetChecked(false);
            SetDelay(f, c.delay[0], c.delay[1], c.delay[2]);
            f.btnOK->Click();
            // The modal result is still mrNone when OK was refused. The focused windowed control
            // is recorded by name, and Cancel then ends the dialog with mrCancel.
            if (f.GetModalResult() == vcl::mrNone) {
                for (vcl::Component* comp : f.Components())
                    if (auto* w = dynamic_cast<vcl::WinControl*>(comp); w && w->Focused())
                        focused = w->Name();
                f.btnCancel->Click();
            }
        });
        const int result = f->ShowModal();
        const std::vector<std::string> errors = TakeErrors();
        if (c.error.empty()) {
            EXPECT_EQ(result, vcl::mrOk);
            EXPECT_THAT(errors, ::testing::IsEmpty());
            EXPECT_EQ(item->Name(), c.name);
            // The program is stored as typed: "cmd" keeps no added ".exe", and "%SystemRoot%"
            // stays unexpanded.
            EXPECT_EQ(item->GetProgram(), c.command);
        } else {
            EXPECT_EQ(result, vcl::mrCancel);
            EXPECT_EQ(errors, std::vector<std::string>{c.error});
            if (c.focused) {
                EXPECT_EQ(focused, c.focused);
            }
            // Nothing was stored.
            EXPECT_EQ(item->Name(), "Notes");
            EXPECT_FALSE(item->Modified());
        }
    }
}

// A shortcut's name becomes its file's name; a Run value takes any name but the empty one. A
// name the place cannot hold is refused at OK with the field focused, so that no save fails
// on it half-way.
TEST_F(ItemValidation, ANameItsPlaceCannotHoldIsRefusedAtOK) {
    const std::string refused =
        "cannot be the name of a shortcut in a Startup folder: a file name must not contain";
    // chosen is a location value; the list index picked is chosen − 1. device defaults to false.
    const struct {
        TStartupLocation loaded;
        int chosen; // the location picked in the list, -1 to keep the item's
        const char* name;
        bool accepted;
        bool device = false; // refused as a device's name
    } cases[] = {
        {slUserStartup, -1, "a|b?*", false},
        {slCommonStartup, -1, "Tools\\Notes", false},
        {slUserStartup, -1, "x:y", false},
        {slUserStartup, -1, "tab\there", false},
        {slHKCURun, slUserStartup, "a<b>", false},
        {slUserStartup, -1, "Loading...", true},
        {slHKCURun, -1, "a|b?*", true},
        {slHKLMRun64, -1, "Tools\\Notes:*", true},
        {slUserStartup, slHKCURun, "a|b?*", true},
        {slUserStartup, -1, "CON", false, true}, // a device: Windows refuses the file
        {slCommonStartup, -1, "nul", false, true},
        {slUserStartup, -1, "Com1.tools", false, true},
        {slUserStartup, -1, "LPT9  ", false, true},
        {slHKCURun, slUserStartup, "aux", false, true},
        {slUserStartup, -1, "Console", true},
        {slUserStartup, -1, "COM10", true},
        {slUserStartup, -1, "my CON", true},
        {slHKCURun, -1, "CON", true},
    };
    // Startup-folder places refuse names with forbidden characters and device names, matched in
    // any case, with an extension ("Com1.tools") or with trailing blanks. Run keys take all of
    // these. The place checked is the one picked in the list, so moving from a Run key to a
    // Startup folder gets the check, and the other way passes. "COM10" and "my CON" are accepted.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("location ") + std::to_string(c.loaded) + " -> " +
                     std::to_string(c.chosen) + ", name '" + c.name + "'");
        auto item = NewItem(false);
        item->SetLocationDirect(c.loaded);
        item->SetOriginalLocation(c.loaded);
        auto f = Editor(item.get());
        std::string focused;
        ExpectModal<TfrmStartupItem>([&](TfrmStartupItem& f) {
            if (c.chosen >= 0) f.cbbLocation->SetItemIndex(c.chosen - 1);
            f.edtName->SetText(c.name);
            f.btnOK->Click();
            if (f.GetModalResult() == vcl::mrNone) {
                if (f.edtName->Focused()) focused = "edtName";
                f.btnCancel->Click();
            }
        });
        const int result = f->ShowModal();
        const std::vector<std::string> errors = TakeErrors();
        if (c.accepted) {
            EXPECT_EQ(result, vcl::mrOk);
            EXPECT_THAT(errors, ::testing::IsEmpty());
            EXPECT_EQ(item->Name(), c.name);
        } else {
            EXPECT_EQ(result, vcl::mrCancel);
            ASSERT_EQ(errors.size(), 1u);
            // The name is quoted exactly as typed, trailing blanks of "LPT9  " included.
            const std::string device = "\"" + std::string(c.name) +
                                       "\" cannot be the name of a shortcut in a Startup folder: "
                                       "Windows reserves it for a device.";
            if (c.device)
                EXPECT_EQ(errors[0], device);
            else
                EXPECT_EQ(errors[0], "\"" + std::string(c.name) + "\" " + refused +
                                         " \\ / : * ? \" < > | or control characters.");
            EXPECT_EQ(focused, "edtName");
            EXPECT_EQ(item->Name(), "Notes");
            // The location stays the loaded one even when another was picked before the refused
            // OK.
            EXPECT_EQ(item->Location(), c.loaded);
            EXPECT_FALSE(item->Modified());
        }
    }
}

// The language text holds printf-like markers. Each %s is replaced by the command, while %n, %d,
// %x and %% stay as literal characters, so the text is never used as a format.
TEST_F(ItemValidation, ATranslatedFileMessageIsNeverAFormat) {
    TLanguage& current = QvoSystem().LangManager().Current();
    current.LoadFromText("LanguageName=Probe\r\nFileNotExists=%n%d%x: %s, %s%%\r\n");
    auto item = NewItem(false);
    auto f = Editor(item.get());
    ExpectModal<TfrmStartupItem>([](TfrmStartupItem& f) {
        f.edtCommand->SetText("C:\\nowhere\\x.exe");
        f.btnOK->Click();
        f.btnCancel->Click();
    });
    f->ShowModal();
    // The default texts are loaded back before any check, so the tests that follow see the usual
    // messages again.
    current.LoadFromResource(::GetModuleHandleA(nullptr), "DefaultLang");
    EXPECT_EQ(TakeErrors(),
              std::vector<std::string>{"%n%d%x: C:\\nowhere\\x.exe, C:\\nowhere\\x.exe%%"});
}

// ---------------------------------------------------------------------------------------
// Store and the fixes

TEST_F(ItemEditor, OKStoresEveryFieldThroughTheSetters) {
    // OK writes every field to the item. 1:2:3 is 3723000 ms; window index 0 is Hidden and
    // priority index 1 is Idle. Label10's click ticks Wait until active and Label11's ticks Pause
    // until closed. The command joins program and parameters with one space.
    auto item = NewItem(false);
    auto f = Editor(item.get());
    ExpectModal<TfrmStartupItem>([](TfrmStartupItem& f) {
        f.edtName->SetText("Renamed");
        f.ckbManaged->SetChecked(true);
        f.edtCommand->SetText("C:\\windows\\system32\\cmd.exe");
        f.edtParameter->SetText("/c C:\\temp\\x.cmd");
        SetDelay(f, "1", "2", "3");
        f.cbbWindowSize->SelectAsUser(0);
        f.cbbProcessPriority->SelectAsUser(1);
        f.ckbSkippable->SetChecked(false);
        f.Label10->Click();
        f.Label11->Click();
        f.btnOK->Click();
    });
    EXPECT_EQ(f->ShowModal(), vcl::mrOk);
    EXPECT_EQ(item->Name(), "Renamed");
    EXPECT_TRUE(item->Managed());
    EXPECT_EQ(item->GetCommand(), "C:\\windows\\system32\\cmd.exe /c C:\\temp\\x.cmd");
    EXPECT_EQ(item->Delay(), 3723000);
    EXPECT_EQ(item->WindowSize(), swHidden);
    EXPECT_EQ(item->Priority(), spIdle);
    EXPECT_FALSE(item->Skippable());
    EXPECT_TRUE(item->WaitUntilActive());
    EXPECT_TRUE(item->PauseUntilClosed());
    EXPECT_TRUE(item->Modified());
}

// Unlike the delay fields, the parameter box keeps every typed character, including '-', '=', ':'
// and '\'.
TEST_F(ItemEditor, TheParameterBoxTakesEveryCharacter) {
    auto item = NewItem(false);
    auto f = Editor(item.get());
    ExpectModal<TfrmStartupItem>([](TfrmStartupItem& f) {
        f.edtParameter->SetText("");
        f.edtParameter->SetFocus();
        for (char c : std::string("-config=C:\\a.ini"))
            f.edtParameter->TypeChar(c);
        EXPECT_EQ(f.edtParameter->Text(), "-config=C:\\a.ini");
        f.btnOK->Click();
    });
    EXPECT_EQ(f->ShowModal(), vcl::mrOk);
    EXPECT_EQ(item->GetParams(), "-config=C:\\a.ini");
}

// Stored sizes the list lacks are shown by their look: 7 and 6 as Minimized; 4, 10 and 200 as
// Normal. OK without a change keeps the raw value and leaves the item unmodified, and only a user
// choice replaces it.
TEST_F(ItemEditor, AWindowSizeTheListLacksShowsItsLookAndStaysUnlessChanged) {
    struct Case {
        uint8_t stored;
        int shown;
    };
    for (const Case& c : {Case{7, swMinimized}, Case{6, swMinimized}, Case{4, swNormal},
                          Case{10, swNormal}, Case{200, swNormal}}) {
        SCOPED_TRACE(int(c.stored));
        auto item = NewItem(true, 5000);
        item->SetWindowSize(c.stored);
        item->ClearModified();
        auto untouched = Editor(item.get());
        EXPECT_EQ(untouched->cbbWindowSize->ItemIndex(), c.shown);
        ExpectModal<TfrmStartupItem>([](TfrmStartupItem& f) { f.btnOK->Click(); });
        EXPECT_EQ(untouched->ShowModal(), vcl::mrOk);
        EXPECT_EQ(item->WindowSize(), c.stored);
        EXPECT_FALSE(item->Modified());

        auto changed = Editor(item.get());
        ExpectModal<TfrmStartupItem>([](TfrmStartupItem& f) {
            f.cbbWindowSize->SelectAsUser(swMaximized);
            f.btnOK->Click();
        });
        EXPECT_EQ(changed->ShowModal(), vcl::mrOk);
        EXPECT_EQ(item->WindowSize(), swMaximized);
    }
}

// Minutes "6" passes, but "60" goes over 59, so the field is set to 59 with a message. Hours "101"
// becomes 100 in the same way. The store gives (100 × 3600 + 59 × 60 + 5) × 1000 = 363545000 ms.
TEST_F(ItemEditor, TypingBeyondALimitResetsTheFieldAndSaysTheRange) {
    auto item = NewItem(true, 5000);
    auto f = Editor(item.get());
    ExpectModal<TfrmStartupItem>([](TfrmStartupItem& f) {
        f.edtMins->SetFocus();
        f.edtMins->SetText("");
        f.edtMins->TypeChar('6');
        EXPECT_THAT(TakeErrors(), ::testing::IsEmpty());
        f.edtMins->TypeChar('0');
        EXPECT_EQ(TakeErrors(), std::vector<std::string>{"Only 0 - 59 is valid for this field"});
        EXPECT_EQ(f.edtMins->Text(), "59");
        f.edtHours->SetFocus();
        f.edtHours->SetText("");
        for (char c : std::string("101"))
            f.edtHours->TypeChar(c);
        EXPECT_EQ(TakeErrors(), std::vector<std::string>{"Only 0 - 100 is valid for this field"});
        EXPECT_EQ(f.edtHours->Text(), "100");
        f.btnOK->Click();
    });
    EXPECT_EQ(f->ShowModal(), vcl::mrOk);
    EXPECT_EQ(item->Delay(), (100 * 3600 + 59 * 60 + 5) * 1000);
}

// Read-only disables OK, Browse, the location list, Queued and the hours step control, and locks
// name and command. The parameters stay editable. A click on the disabled OK throws, so only
// Escape can end the dialog, with mrCancel. Clearing the mode brings OK and the lock image back.
TEST_F(ItemEditor, ReadOnlyShowsTheLockAndStoresNothing) {
    auto item = NewItem(true, 5000);
    auto f = Editor(item.get());
    f->SetReadOnly(true);
    EXPECT_TRUE(f->IsReadOnly());
    EXPECT_TRUE(f->Image2->Visible());
    EXPECT_FALSE(f->btnOK->Enabled());
    EXPECT_FALSE(f->btnBrowse->Enabled());
    EXPECT_FALSE(f->cbbLocation->Enabled());
    EXPECT_FALSE(f->ckbManaged->Enabled());
    EXPECT_FALSE(f->udHours->Enabled());
    EXPECT_TRUE(f->edtName->ReadOnly());
    EXPECT_TRUE(f->edtCommand->ReadOnly());
    EXPECT_FALSE(f->edtParameter->ReadOnly());
    EXPECT_TRUE(f->edtParameter->Enabled());
    ExpectModal<TfrmStartupItem>([](TfrmStartupItem& f) {
        ExpectTidyLayout(f, f.ClientWidth(), f.ClientHeight());
        f.Label1->Click(); // the label of a disabled box changes nothing
        EXPECT_TRUE(f.ckbManaged->Checked());
        EXPECT_THROW(f.btnOK->Click(), vcl::EInvalidOperation);
        PressKey(f, VK_ESCAPE);
    });
    EXPECT_EQ(f->ShowModal(), vcl::mrCancel);
    f->SetReadOnly(false);
    EXPECT_FALSE(f->Image2->Visible());
    EXPECT_TRUE(f->btnOK->Enabled());
}

// The read-only flag stays false, yet a machine-wide Run entry is shown read-only when the user
// lacks administrator rights.
TEST_F(ItemEditor, AMachineWideItemIsReadOnlyWithoutAdministratorRights) {
    ProcessUserGuard::Set(false, false, false);
    auto item = NewItem(false);
    item->SetLocationDirect(slHKLMRun);
    auto f = Editor(item.get());
    EXPECT_FALSE(f->ReadOnlyFlag());
    EXPECT_TRUE(f->IsReadOnly());
    EXPECT_FALSE(f->btnOK->Enabled());
}

// The list is enabled only when the process has administrator rights and works for all users;
// either one alone leaves it disabled.
TEST_F(ItemEditor, TheLocationListNeedsAnAdministratorWorkingForAllUsers) {
    struct Case {
        bool admin, allUsers, enabled;
    };
    for (const Case& c :
         {Case{true, true, true}, Case{true, false, false}, Case{false, true, false}}) {
        ProcessUserGuard::Set(c.admin, c.admin, c.allUsers);
        auto item = NewItem(false);
        auto f = Editor(item.get());
        EXPECT_EQ(f->cbbLocation->Enabled(), c.enabled) << c.admin << c.allUsers;
    }
}

// The dialog opens in the current program's folder with its file name. The chosen file fills the
// command box and takes the focus, and it is already on the item after Cancel.
TEST_F(ItemEditor, BrowseSetsTheProgramAtOnce) {
    auto item = NewItem(false);
    auto f = Editor(item.get());
    std::string initialDir, fileName;
    vcl::OpenDialog::SetStub([&](vcl::OpenDialog& d) {
        initialDir = d.InitialDir();
        fileName = d.FileName();
        d.SetFileName("C:\\windows\\system32\\cmd.exe");
        return true;
    });
    ExpectModal<TfrmStartupItem>([](TfrmStartupItem& f) {
        f.btnBrowse->Click();
        EXPECT_EQ(f.edtCommand->Text(), "C:\\windows\\system32\\cmd.exe");
        EXPECT_TRUE(f.edtCommand->Focused());
        f.btnCancel->Click();
    });
    f->ShowModal();
    // The stub is removed before the checks, so a failing check cannot leave it for later tests.
    vcl::OpenDialog::SetStub(nullptr);
    EXPECT_TRUE(SameText(ExcludeTrailingBackslash(initialDir), "C:\\windows"));
    EXPECT_EQ(fileName, "notepad.exe");
    EXPECT_EQ(item->GetProgram(), "C:\\windows\\system32\\cmd.exe");
}

TEST_F(ItemEditor, MovingAUserEntryToTheOtherViewOfTheSameKeyLosesNothing) {
    // Only a 64-bit system has a second view of the user's Run key.
    if (!IsWindows64()) GTEST_SKIP() << "one view only";
    StartupEntriesGuard entries;
    PutRunValue(UserRun, "KavrelViews", "C:\\windows\\notepad.exe /a");
    auto owned = NewItem(false);
    owned->SetNameDirect("KavrelViews");
    owned->SetCommand("C:\\windows\\notepad.exe /a");
    TStartupItem* item = owned.get();
    QvoSystem().Items().Add(owned.release());
    auto f = Editor(item);
    ExpectModal<TfrmStartupItem>([](TfrmStartupItem& f) {
        // The list index is the location value minus one.
        f.cbbLocation->SelectAsUser(slHKCURun64 - 1);
        f.btnOK->Click();
    });
    EXPECT_EQ(f->ShowModal(), vcl::mrOk);
    EXPECT_EQ(item->Location(), slHKCURun64);
    QvoSystem().SaveManagedItems(true);
    RawValue value;
    ASSERT_TRUE(FindRunValue(UserRun, "KavrelViews", &value));
    // The raw value data ends with its terminating NUL, so the command moved to the other view is
    // kept byte for byte.
    EXPECT_EQ(value.data, std::string("C:\\windows\\notepad.exe /a") + '\0');
    ::DeleteFileA(UserItemListPath().c_str());
}

} // namespace
