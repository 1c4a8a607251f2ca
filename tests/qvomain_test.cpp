// The main window in this process, on real windows, answered in-process: the lists and their
// texts, icons, orders and check boxes, dragging between them, the commands, the language
// switch, closing, and the scope decision at the start.
#include "TestSupport.h"
#include "VclTesting.h"
#include "gui/Form_ChooseAgent.h"
#include "gui/Form_ChooseScope.h"
#include "gui/Form_InputDuration.h"
#include "gui/Form_Item.h"
#include "gui/Form_ItemMessage.h"
#include "gui/Form_Main.h"
#include "gui/ItemView.h"
#include "gui/QvoInstance.h"
#include "gui/vPngButton.h"
#include "vcl/Actions.h"
#include "vcl/Dialogs.h"
#include "vcl/Grid.h"
#include "vcl/ImgList.h"
#include "vcl/Menus.h"
#include "vcl/Vcl.h"
#include "system/Form_Warning.h"
#include "system/ItemListFile.h"
#include "system/LangMessage.h"
#include "system/QvoStart.h"
#include "system/qvo_system.h"
#include <gtest/gtest.h>
#include <windows.h>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using vcltest::ExpectModal;

const char* const Names[] = {"QvoMain Alpha", "QvoMain Beta", "QvoMain Gamma"};

TStartupItem* QvoSystemItem(const char* name) {
    TStartupItem* item = nullptr;
    QvoSystem().Items().FindByName(name, slHKCURun, 0, item);
    return item;
}

std::string RunValue(const std::string& name) {
    TWinRegistry registry;
    registry.SetRootKey(HKEY_CURRENT_USER);
    if (!registry.OpenKeyReadOnly(RunKeyPath)) return "";
    return registry.ReadString(name);
}

void SetRunValue(const std::string& name, const std::string& command) {
    TWinRegistry registry;
    registry.SetRootKey(HKEY_CURRENT_USER);
    ASSERT_TRUE(registry.OpenKey(RunKeyPath, true));
    registry.WriteString(name, command);
}

void DeleteRunValue(const std::string& name) {
    TWinRegistry registry;
    registry.SetRootKey(HKEY_CURRENT_USER);
    if (registry.OpenKey(RunKeyPath, false)) registry.DeleteValue(name);
}

std::string Program(int i) {
    static const char* const programs[] = {"notepad.exe", "regedit.exe", "winver.exe"};
    return "C:\\windows\\" + std::string(i == 0 ? "" : "system32\\") + programs[i % 3];
}

void WriteText(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// --- the grids as a user sees them ----------------------------------------------------------

std::string Cell(vcl::Grid& grid, vcl::Node* node, int column) {
    return grid.CellText(node, column);
}

vcl::Node* NodeNamed(vcl::Grid& grid, const std::string& name) {
    for (vcl::Node* node : grid.Nodes())
        if (Cell(grid, node, 0) == name) return node;
    return nullptr;
}

std::vector<std::string> Column(vcl::Grid& grid, int column) {
    std::vector<std::string> texts;
    for (vcl::Node* node : grid.Nodes())
        texts.push_back(Cell(grid, node, column));
    return texts;
}

class MainWindow : public vcltest::VclTest {
protected:
    static void SetUpTestSuite() {
        Clean();
        StartQvoSystem();
    }
    static void TearDownTestSuite() {
        DestroyQvoSystem();
        Clean();
    }
    static void Clean() {
        for (const char* name : Names)
            DeleteRunValue(name);
        for (const std::string& path : {UserItemListPath(), MachineItemListPath()})
            ::DeleteFileA(path.c_str());
    }

    void SetUp() override {
        vcltest::VclTest::SetUp();
        Clean();
        for (int i = 0; i < 3; ++i)
            SetRunValue(Names[i], Program(i));
        TConfiguration& settings = QvoSystem().Settings();
        settings.AdminScope = 1;
        settings.Warnings = 0; // no warnings unless a test wants them
        settings.ShowEditNewItem = false;
        settings.AlwaysNewItemToTheLast = false;
        settings.SetDelayInterval(5000);
        QvoSystem().LangManager().SetLangName("English");
        form_ = vcl::Form::Create<TKavroConfig>(nullptr);
        form_->Show();
        ASSERT_TRUE(vcl::App().PumpUntil([this] { return Rows(System()) >= 3; }))
            << "the lists were never loaded";
    }
    void TearDown() override {
        if (form_) {
            form_->CloseWithoutAsking = true;
            form_.reset();
        }
        QvoSystem().Items().Clear();
        Clean();
        vcltest::VclTest::TearDown();
    }

    vcl::Grid& System() { return *form_->vtSystemItems; }
    vcl::Grid& Queue() { return *form_->vtOptimizedItems; }
    static int Rows(vcl::Grid& grid) { return static_cast<int>(grid.NodeCount()); }

    TStartupItem* Item(const char* name) {
        TStartupItem* item = nullptr;
        QvoSystem().Items().FindByName(name, slHKCURun, 0, item);
        return item;
    }

    // Drags the named entry of one grid into the other, as the mouse does.
    void DragNamed(vcl::Grid& from, vcl::Grid& to, const char* name) {
        vcl::Node* node = NodeNamed(from, name);
        ASSERT_NE(node, nullptr) << name;
        from.Select(node);
        from.DragTo(to);
        vcl::App().ProcessMessages();
    }

    std::unique_ptr<TKavroConfig> form_;
};

TEST_F(MainWindow, TheListsShowEveryEntryWithItsTextsAndIcon) {
    EXPECT_EQ(form_->ClassName(), "TKavroConfig");
    EXPECT_EQ(form_->vcl::Form::Text(), "Kavrel Config");
    for (int i = 0; i < 3; ++i) {
        vcl::Node* node = NodeNamed(System(), Names[i]);
        ASSERT_NE(node, nullptr) << Names[i];
        EXPECT_EQ(Cell(System(), node, 1), Program(i));
        EXPECT_EQ(Cell(System(), node, 2), QvoSystem().LocationText(slHKCURun));
        EXPECT_EQ(node->GetCheckState(), vcl::CheckState::Checked);
    }
    // Item i of the managed list has image i.
    int index = 0;
    for (TStartupItem* item : QvoSystem().Items())
        EXPECT_EQ(ItemViewRecord(item)->ImageIndex, index++) << item->Name();
    EXPECT_EQ(form_->imgIcons->Count(), QvoSystem().Items().Count());
    EXPECT_EQ(Rows(Queue()), 0);
    EXPECT_FALSE(form_->actEditItem->Enabled());
    System().Select(NodeNamed(System(), Names[1]));
    EXPECT_TRUE(form_->actEditItem->Enabled());
    EXPECT_TRUE(form_->actDeleteItem->Enabled());
}

// Whether text drawn in a list view's cell of column shows whole: the list view leaves a margin
// on both sides of a cell's text and of a column title.
bool FitsTheColumn(vcl::Grid& grid, int column, const std::string& text) {
    const int textWidth = static_cast<int>(
        ::SendMessageA(grid.Handle(), LVM_GETSTRINGWIDTHA, 0, reinterpret_cast<LPARAM>(text.c_str())));
    const int columnWidth =
        static_cast<int>(::SendMessageA(grid.Handle(), LVM_GETCOLUMNWIDTH, column, 0));
    return textWidth + 2 * 6 <= columnWidth;
}

// The window's layout at whatever DPI the test runs: nothing cut or overlapping, every label's
// text whole, every column title and a delay in full.
TEST_F(MainWindow, TheWindowShowsEveryTitleAndDelayWhole) {
    DragNamed(System(), Queue(), Names[0]);
    ASSERT_EQ(Column(Queue(), 2), (std::vector<std::string>{"00:00:05"}));
    EXPECT_TRUE(FitsTheColumn(Queue(), 2, "00:00:05"));
    for (vcl::Grid* grid : {&System(), &Queue()}) {
        SCOPED_TRACE(grid->Name());
        for (size_t i = 0; i < grid->ColumnCount(); ++i)
            EXPECT_TRUE(FitsTheColumn(*grid, static_cast<int>(i), grid->Column(i).Text()))
                << grid->Column(i).Text();
    }
    // The tool bar's pictures keep their own pixels, whole and in the middle of their buttons.
    const TPngButtons& buttons = form_->ToolBar->Buttons();
    for (int i = 0; i < buttons.Count(); ++i) {
        const TPngPaint plan = buttons.Items(i)->PaintPlan();
        if (plan.What != TPngPaint::Image) continue;
        const RECT cell = buttons.Items(i)->ScreenCell();
        const int free = (cell.right - cell.left) - plan.Picture->Width();
        EXPECT_GE(free, 0) << "button " << i;
        EXPECT_NEAR(plan.Left, free / 2, 1) << "button " << i;
    }
    vcltest::ExpectTidyLayout(*form_, form_->ClientWidth(), form_->ClientHeight());
    vcltest::ExpectTidyLayout(*form_->Panel1, form_->Panel1->ClientWidth(),
                              form_->Panel1->ClientHeight());
}

TEST_F(MainWindow, DroppedEntriesGetTheLastDelayPlusTheIntervalUnlessTheyHaveOne) {
    // An empty queue: the interval alone.
    DragNamed(System(), Queue(), Names[0]);
    EXPECT_EQ(Item(Names[0])->Delay(), 5000);
    EXPECT_TRUE(Item(Names[0])->Managed());
    // No delay: last plus interval.
    DragNamed(System(), Queue(), Names[1]);
    EXPECT_EQ(Item(Names[1])->Delay(), 10000);
    // Back and forth keeps the delay; with one of its own it is kept.
    Item(Names[2])->SetDelay(2000);
    DragNamed(System(), Queue(), Names[2]);
    EXPECT_EQ(Item(Names[2])->Delay(), 2000);
    EXPECT_EQ(Column(Queue(), 2), (std::vector<std::string>{"00:00:02", "00:00:05", "00:00:10"}));
    EXPECT_EQ(Rows(System()), 0);
    EXPECT_TRUE(form_->actSave->Enabled());
    // Nothing reaches the system before Save.
    EXPECT_EQ(RunValue(Names[0]), Program(0));

    DragNamed(Queue(), System(), Names[1]);
    EXPECT_FALSE(Item(Names[1])->Managed());
    EXPECT_EQ(Item(Names[1])->Delay(), 10000);
    EXPECT_EQ(Rows(System()), 1);

    form_->actSave->Execute();
    EXPECT_EQ(RunValue(Names[0]), "");
    EXPECT_EQ(RunValue(Names[1]), Program(1));
    EXPECT_FALSE(form_->actSave->Enabled());
}

TEST_F(MainWindow, WithTheEditorOnADropOpensItOnACopyAndCancelChangesNothing) {
    QvoSystem().Settings().ShowEditNewItem = true;
    ExpectModal<TfrmStartupItem>([](TfrmStartupItem& editor) {
        EXPECT_TRUE(editor.ckbManaged->Checked());
        EXPECT_EQ(editor.DelayFromControls(), 5000);
        editor.btnCancel->Click();
    });
    DragNamed(System(), Queue(), Names[0]);
    EXPECT_FALSE(Item(Names[0])->Managed());
    EXPECT_EQ(Item(Names[0])->Delay(), 0);
    EXPECT_EQ(Rows(Queue()), 0);

    ExpectModal<TfrmStartupItem>([](TfrmStartupItem& editor) { editor.btnOK->Click(); });
    DragNamed(System(), Queue(), Names[0]);
    EXPECT_TRUE(Item(Names[0])->Managed());
    EXPECT_EQ(Item(Names[0])->Delay(), 5000);
    EXPECT_EQ(Rows(Queue()), 1);
}

TEST_F(MainWindow, QueueHeaderSortsOnlyByItsDelayColumn) {
    Item(Names[0])->SetDelay(30000);
    Item(Names[1])->SetDelay(10000);
    Item(Names[2])->SetDelay(20000);
    for (const char* name : Names)
        DragNamed(System(), Queue(), name);
    const std::vector<std::string> ascending{Names[1], Names[2], Names[0]};
    EXPECT_EQ(Column(Queue(), 0), ascending);
    Queue().ClickHeader(0); // "Name" does nothing
    EXPECT_EQ(Column(Queue(), 0), ascending);
    Queue().ClickHeader(2);
    EXPECT_EQ(Column(Queue(), 0), (std::vector<std::string>{Names[0], Names[2], Names[1]}));
    Queue().ClickHeader(2);
    EXPECT_EQ(Column(Queue(), 0), ascending);
}

TEST_F(MainWindow, SystemHeaderTakesAnyColumnAndFlipsOnTheSameOne) {
    System().ClickHeader(0);
    EXPECT_EQ(Column(System(), 0), (std::vector<std::string>{Names[0], Names[1], Names[2]}));
    System().ClickHeader(0);
    EXPECT_EQ(Column(System(), 0), (std::vector<std::string>{Names[2], Names[1], Names[0]}));
    System().ClickHeader(1); // by command, the direction kept (descending)
    std::vector<std::string> commands = Column(System(), 1);
    EXPECT_TRUE(std::is_sorted(
        commands.rbegin(), commands.rend(),
        [](const std::string& a, const std::string& b) { return CompareAsciiText(a, b) < 0; }));
}

// The check box of a system entry marks the item; Save brings the change into the system.
// Undo before Save loses nothing.
TEST_F(MainWindow, UncheckingASystemEntryWaitsForSaveAndUndoKeepsTheEntry) {
    QvoSystem().Settings().Warnings = 2; // the warning for system entries only
    vcl::Node* node = NodeNamed(System(), Names[0]);
    ExpectModal<TfrmWarning>([](TfrmWarning& w) { w.btnYes->Click(); });
    System().ClickCheck(node);
    vcl::App().ProcessMessages();
    EXPECT_FALSE(Item(Names[0])->Enabled());
    EXPECT_EQ(NodeNamed(System(), Names[0])->GetCheckState(), vcl::CheckState::Unchecked);
    EXPECT_EQ(RunValue(Names[0]), Program(0)) << "written before Save";
    EXPECT_TRUE(form_->actSave->Enabled());

    form_->actUndo->Execute();
    EXPECT_TRUE(Item(Names[0])->Enabled());
    EXPECT_EQ(RunValue(Names[0]), Program(0));

    // Declined: nothing changes.
    ExpectModal<TfrmWarning>([](TfrmWarning& w) { w.btnNo->Click(); });
    System().ClickCheck(NodeNamed(System(), Names[0]));
    vcl::App().ProcessMessages();
    EXPECT_TRUE(Item(Names[0])->Enabled());

    ExpectModal<TfrmWarning>([](TfrmWarning& w) { w.btnYes->Click(); });
    System().ClickCheck(NodeNamed(System(), Names[0]));
    vcl::App().ProcessMessages();
    form_->actSave->Execute();
    EXPECT_EQ(RunValue(Names[0]), "");
    // Checking again asks nothing; Save writes it back.
    System().ClickCheck(NodeNamed(System(), Names[0]));
    vcl::App().ProcessMessages();
    EXPECT_TRUE(Item(Names[0])->Enabled());
    form_->actSave->Execute();
    EXPECT_EQ(RunValue(Names[0]), Program(0));
}

// A machine-wide entry while working on the user's own entries: shown pressed, its box and
// dragging refused.
TEST_F(MainWindow, AReadOnlyEntryLooksPressedAndRefusesChanges) {
    const char* name = "QvoMain Machine";
    {
        TWinRegistry registry;
        registry.SetRootKey(HKEY_LOCAL_MACHINE);
        ASSERT_TRUE(registry.OpenKey(RunKeyPath, true));
        registry.WriteString(name, Program(0));
    }
    form_->actRefreshList->Execute();
    vcl::Node* node = NodeNamed(System(), name);
    if (node) {
        EXPECT_EQ(node->GetCheckState(), vcl::CheckState::CheckedPressed);
        System().ClickCheck(node);
        vcl::App().ProcessMessages();
        EXPECT_EQ(TakeErrors(), std::vector<std::string>{"You can not modify this item"});
        EXPECT_EQ(NodeNamed(System(), name)->GetCheckState(), vcl::CheckState::CheckedPressed);
        System().Select(NodeNamed(System(), name));
        EXPECT_FALSE(System().DragTo(Queue()));
        EXPECT_EQ(Rows(Queue()), 0);
    }
    TWinRegistry registry;
    registry.SetRootKey(HKEY_LOCAL_MACHINE);
    if (registry.OpenKey(RunKeyPath, false)) registry.DeleteValue(name);
    ASSERT_NE(node, nullptr) << "the machine's entry is not shown";
}

TEST_F(MainWindow, AQueuedEntrysBoxOnlyMarksIt) {
    DragNamed(System(), Queue(), Names[0]);
    form_->actSave->Execute();
    Queue().ClickCheck(NodeNamed(Queue(), Names[0]));
    vcl::App().ProcessMessages();
    EXPECT_FALSE(Item(Names[0])->Enabled());
    EXPECT_EQ(NodeNamed(Queue(), Names[0])->GetCheckState(), vcl::CheckState::Unchecked);
    EXPECT_TRUE(form_->actSave->Enabled());
}

TEST_F(MainWindow, DivideSpreadsTheQueueInWholeSecondsAndAtLeastOneSecond) {
    for (const char* name : Names)
        DragNamed(System(), Queue(), name);
    ExpectModal<TfrmInputDuration>([](TfrmInputDuration& d) {
        d.udHours->SetPosition(0);
        d.udMins->SetPosition(10);
        d.udSecs->SetPosition(0);
        d.btnOK->Click();
    });
    form_->actDivide->Execute();
    EXPECT_EQ(Column(Queue(), 2), (std::vector<std::string>{"00:03:20", "00:06:40", "00:10:00"}));

    ExpectModal<TfrmInputDuration>([](TfrmInputDuration& d) {
        d.udHours->SetPosition(0);
        d.udMins->SetPosition(0);
        d.udSecs->SetPosition(2);
        d.btnOK->Click();
    });
    form_->actDivide->Execute();
    for (const char* name : Names)
        EXPECT_EQ(Item(name)->Delay(), 1000) << name;
}

TEST_F(MainWindow, DivideWithAnEmptyQueueIsRefused) {
    try {
        form_->actDivide->Execute();
        ADD_FAILURE() << "not refused";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "You have no startup item in the queue");
    }
}

TEST_F(MainWindow, SwitchingTheLanguageChangesEveryBoundTextAtOnce) {
    const std::string folder = MakeScratchFolder("qvomain_lang");
    WriteText(folder + "\\test.lgg",
              "LanguageName=Testisch\r\nSysStartupItems=Systemeintraege\r\nSaveHint=Speichern "
              "Hinweis\r\nName=Nom\r\nOriLocation=Herkunft\r\nOpenDlgTitle=Datei waehlen\r\n"
              "Language=&Sprache\r\n");
    QvoSystem().LangManager().ScanLanguageFiles(folder);
    form_->FillLanguageMenu();
    vcl::MenuItem* testisch = nullptr;
    vcl::MenuItem* english = nullptr;
    for (size_t i = 0; i < form_->mnLanguage->Count(); ++i) {
        vcl::MenuItem* item = form_->mnLanguage->Items(i);
        if (item->Caption() == "Testisch") testisch = item;
        if (item->Caption() == "English") english = item;
    }
    ASSERT_NE(testisch, nullptr);
    ASSERT_NE(english, nullptr);
    testisch->Click();
    EXPECT_EQ(form_->Label1->Text(), "Systemeintraege");
    EXPECT_EQ(form_->actSave->Hint(), "Speichern Hinweis");
    EXPECT_EQ(System().Column(0).Text(), "Nom");
    EXPECT_EQ(Queue().Column(3).Text(), "Herkunft");
    EXPECT_EQ(form_->OpenDialog1->Title(), "Datei waehlen");
    EXPECT_EQ(form_->mnLanguage->Caption(), "&Sprache");
    EXPECT_TRUE(testisch->Checked());
    // Back to English: the texts follow again.
    english->Click();
    EXPECT_EQ(form_->Label1->Text(), "System startup items");
    EXPECT_EQ(System().Column(0).Text(), "Name");
    EXPECT_FALSE(testisch->Checked());
    ::DeleteFileA((folder + "\\test.lgg").c_str());
}

// --- languages of the test's own ------------------------------------------------------------

// A language file in a scratch folder, offered to the window; removed with the object.
class TestLanguage {
public:
    TestLanguage(TKavroConfig& form, const std::string& file, const std::string& text)
        : path_(MakeScratchFolder("qvomain_lang") + "\\" + file) {
        WriteText(path_, text);
        QvoSystem().LangManager().ScanLanguageFiles(ExtractFilePath(path_));
        form.FillLanguageMenu();
    }
    ~TestLanguage() { ::DeleteFileA(path_.c_str()); }
    TestLanguage(const TestLanguage&) = delete;
    TestLanguage& operator=(const TestLanguage&) = delete;

private:
    std::string path_;
};

// A menu item's caption as the menu shows it: "&" marks the next letter, "&&" shows one "&".
std::string ShownMenuText(const std::string& caption, bool* marksALetter = nullptr) {
    std::string shown;
    for (size_t i = 0; i < caption.size(); ++i) {
        if (caption[i] == '&' && i + 1 < caption.size()) {
            ++i;
            if (caption[i] != '&' && marksALetter) *marksALetter = true;
        }
        shown += caption[i];
    }
    return shown;
}

// The Language menu's item that the menu shows as name; none when it shows no such item.
vcl::MenuItem* LanguageItem(TKavroConfig& form, const std::string& name) {
    for (size_t i = 0; i < form.mnLanguage->Count(); ++i) {
        vcl::MenuItem* item = form.mnLanguage->Items(i);
        char text[256] = {};
        ::GetMenuStringA(form.MainMenu1->Handle(), static_cast<UINT>(item->CommandId()), text,
                         sizeof text, MF_BYCOMMAND);
        if (ShownMenuText(text) == name) return item;
    }
    return nullptr;
}

// A language's texts in the status line survived a switch back, and one whose text holds "%s %d"
// left those characters behind: the status line is made again at every switch, and a text of a
// language is shown as it is.
TEST_F(MainWindow, TheStatusLineFollowsEverySwitchOfLanguage) {
    TestLanguage language(*form_, "status.lgg",
                          "LanguageName=Statuslaendisch\r\nSystem=Sys %s %d%n\r\n"
                          "Inactive=Untaetig\r\nActive=Taetig\r\n");
    const std::string english = form_->lblStatus->Text();
    ASSERT_EQ(english.rfind("System: ", 0), 0u) << english;
    vcl::MenuItem* other = LanguageItem(*form_, "Statuslaendisch");
    ASSERT_NE(other, nullptr);
    other->Click();
    const std::string translated = form_->lblStatus->Text();
    EXPECT_EQ(translated.rfind("Sys %s %d%n: ", 0), 0u) << translated;
    EXPECT_EQ(translated.find("Inactive"), std::string::npos) << translated;
    EXPECT_EQ(translated.find("Active"), std::string::npos) << translated;
    LanguageItem(*form_, "English")->Click();
    EXPECT_EQ(form_->lblStatus->Text(), english);
}

// A language named with "&" showed an underlined letter in the menu and, chosen, fell back to
// English with an error.
TEST_F(MainWindow, ALanguageNamedWithAnAmpersandShowsAsItIsAndLoads) {
    TestLanguage language(*form_, "amp.lgg",
                          "LanguageName=Fish & Chips\r\nSysStartupItems=Chips startup items\r\n");
    vcl::MenuItem* item = LanguageItem(*form_, "Fish & Chips");
    ASSERT_NE(item, nullptr) << "the menu does not show the name as it is";
    bool marked = false;
    ShownMenuText(item->Caption(), &marked);
    EXPECT_FALSE(marked) << item->Caption();
    item->Click();
    EXPECT_EQ(QvoSystem().LangManager().LangName(), "Fish & Chips");
    EXPECT_EQ(form_->Label1->Text(), "Chips startup items");
    EXPECT_TRUE(item->Checked());
    EXPECT_FALSE(LanguageItem(*form_, "English")->Checked());
    LanguageItem(*form_, "English")->Click();
    EXPECT_FALSE(item->Checked());
}

// A list's caption longer than the window was cut at the window's edge: it ends with "..." within
// the list's width, and its tool tip shows the whole text.
TEST_F(MainWindow, ALongListCaptionEndsWithAnEllipsisAndItsTipShowsItWhole) {
    const std::string longCaption =
        "Die Eintraege der Warteschlange, nach ihrer Verzoegerung geordnet, die nach der "
        "Anmeldung eines Benutzers einer nach dem anderen gestartet werden, sobald die Zeit um ist";
    TestLanguage language(*form_, "long.lgg",
                          "LanguageName=Langwortisch\r\nOptStartupItems=" + longCaption + "\r\n");
    LanguageItem(*form_, "Langwortisch")->Click();
    vcl::Label& caption = *form_->Label2;
    ASSERT_EQ(caption.Text(), longCaption);
    EXPECT_TRUE(caption.EndEllipsis());
    EXPECT_LE(vcltest::BoundsOf(caption).right, vcltest::BoundsOf(Queue()).right);
    EXPECT_EQ(caption.ToolTipText(), longCaption);
    // The short caption above the other list shows whole and has no tip.
    EXPECT_EQ(form_->Label1->ToolTipText(), "");
    vcltest::ExpectTidyLayout(*form_, form_->ClientWidth(), form_->ClientHeight());
    vcltest::ExpectTidyLayout(*form_->Panel1, form_->Panel1->ClientWidth(),
                              form_->Panel1->ClientHeight());
    vcltest::MaybeScreenshot("main_long_caption", form_->Handle());
    LanguageItem(*form_, "English")->Click();
    EXPECT_EQ(caption.ToolTipText(), "");
}

// Every text of the window and its menus follows a switch of language: a language that puts
// every built-in text in braces shows no text of the window without them.
TEST_F(MainWindow, EveryTextOfTheWindowFollowsASwitchOfLanguage) {
    std::string text = "LanguageName=Klammerisch\r\n";
    const std::string english = LoadResourceText(::GetModuleHandleA(nullptr), "DefaultLang");
    for (size_t at = 0; at < english.size();) {
        size_t end = english.find_first_of("\r\n", at);
        if (end == std::string::npos) end = english.size();
        const std::string line = english.substr(at, end - at);
        at = end + 1;
        const size_t eq = line.find('=');
        if (eq == std::string::npos || line.compare(0, eq, "LanguageName") == 0) continue;
        text += line.substr(0, eq) + "={" + line.substr(eq + 1) + "}\r\n";
    }
    TestLanguage language(*form_, "braces.lgg", text);
    // The header formats, sort marks included, before the switch.
    auto formats = [](vcl::Grid& grid) {
        std::vector<int> fmt;
        HWND header = ListView_GetHeader(grid.Handle());
        for (int i = 0; i < Header_GetItemCount(header); ++i) {
            HDITEMA item{};
            item.mask = HDI_FORMAT;
            ::SendMessageA(header, HDM_GETITEMA, i, reinterpret_cast<LPARAM>(&item));
            fmt.push_back(item.fmt);
        }
        return fmt;
    };
    const std::vector<int> systemFormats = formats(System()), queueFormats = formats(Queue());
    LanguageItem(*form_, "Klammerisch")->Click();
    EXPECT_EQ(formats(System()), systemFormats);
    EXPECT_EQ(formats(Queue()), queueFormats);
    ASSERT_EQ(QvoSystem().LangManager().LangName(), "Klammerisch");

    // What the built-in language has no text for.
    const std::set<const vcl::Action*> untranslated = {form_->actUndo, form_->actBackup,
                                                       form_->actRestore, form_->actRunNow};
    auto braced = [](const std::string& shown) {
        return shown.size() >= 2 && shown.front() == '{' && shown.back() == '}';
    };
    int shownInTheBar = 0;
    std::function<void(vcl::MenuItem&)> walk = [&](vcl::MenuItem& menu) {
        for (size_t i = 0; i < menu.Count(); ++i) {
            vcl::MenuItem& item = *menu.Items(i);
            if (&menu == form_->mnLanguage || item.Caption() == "-" ||
                untranslated.count(item.GetAction()))
                continue;
            EXPECT_TRUE(braced(item.Caption())) << item.Name() << ": " << item.Caption();
            // What the menu bar itself shows (with the shortcut after the caption).
            HMENU bar = form_->MainMenu1->Handle();
            const bool top = &menu == &form_->MainMenu1->Items();
            const UINT id = top ? static_cast<UINT>(i) : static_cast<UINT>(item.CommandId());
            const UINT by = top ? MF_BYPOSITION : MF_BYCOMMAND;
            char shown[256] = {};
            if ((top || item.Count() == 0) && ::GetMenuState(bar, id, by) != UINT(-1)) {
                ::GetMenuStringA(bar, id, shown, sizeof shown, by);
                ++shownInTheBar;
                EXPECT_EQ(std::string(shown).rfind(item.Caption(), 0), 0u)
                    << item.Name() << " shows " << shown;
            }
            walk(item);
        }
    };
    walk(form_->MainMenu1->Items());
    walk(form_->PopupMenu1->Items());
    EXPECT_GE(shownInTheBar, 15); // the four menus and the items of three of them
    for (vcl::Component* c : form_->Components()) {
        auto* action = dynamic_cast<vcl::Action*>(c);
        if (!action || untranslated.count(action)) continue;
        EXPECT_TRUE(braced(action->Caption())) << action->Name() << ": " << action->Caption();
        if (!action->Hint().empty()) {
            EXPECT_TRUE(braced(action->Hint())) << action->Name() << ": " << action->Hint();
        }
    }
    const TPngButtons& buttons = form_->ToolBar->Buttons();
    for (int i = 0; i < buttons.Count(); ++i) {
        TPngButton* button = buttons.Items(i);
        if (button->Action() && !untranslated.count(button->Action()) && !button->Hint().empty()) {
            EXPECT_TRUE(braced(button->Hint())) << "tool button " << i << ": " << button->Hint();
        }
    }
    for (vcl::Grid* grid : {&System(), &Queue()})
        for (size_t i = 0; i < grid->ColumnCount(); ++i)
            EXPECT_TRUE(braced(grid->Column(i).Text()))
                << grid->Name() << " column " << i << ": " << grid->Column(i).Text();
    EXPECT_TRUE(braced(form_->Label1->Text())) << form_->Label1->Text();
    EXPECT_TRUE(braced(form_->Label2->Text())) << form_->Label2->Text();
    EXPECT_TRUE(braced(form_->OpenDialog1->Title())) << form_->OpenDialog1->Title();
    const std::string status = form_->lblStatus->Text();
    EXPECT_EQ(status.rfind("{System}: {", 0), 0u) << status;
    LanguageItem(*form_, "English")->Click();
}

TEST_F(MainWindow, ClosingWithChangesAsksAndCancelKeepsTheWindow) {
    DragNamed(System(), Queue(), Names[0]);
    ExpectModal<TMessageForm>([](TMessageForm& m) { m.FindButton(mbCancel)->Click(); });
    form_->Close();
    EXPECT_TRUE(form_->Visible());
    // No: the second question, answered No, keeps it too.
    ExpectModal<TMessageForm>([](TMessageForm& m) { m.FindButton(mbNo)->Click(); });
    ExpectModal<TMessageForm>([](TMessageForm& m) { m.FindButton(mbNo)->Click(); });
    form_->Close();
    EXPECT_TRUE(form_->Visible());
    EXPECT_EQ(RunValue(Names[0]), Program(0));
}

// Logging off with unsaved changes lost them without a word: the end of the session asks as
// closing does, and a Cancel keeps the session.
TEST_F(MainWindow, LoggingOffWithChangesAsksAsClosingDoes) {
    DragNamed(System(), Queue(), Names[0]);
    ExpectModal<TMessageForm>([](TMessageForm& m) { m.FindButton(mbCancel)->Click(); });
    EXPECT_EQ(::SendMessageA(form_->Handle(), WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), FALSE);
    EXPECT_TRUE(form_->Visible());
    // Yes saves, and the session may end.
    ExpectModal<TMessageForm>([](TMessageForm& m) { m.FindButton(mbYes)->Click(); });
    EXPECT_NE(::SendMessageA(form_->Handle(), WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), FALSE);
    EXPECT_EQ(RunValue(Names[0]), "");
    EXPECT_FALSE(QvoSystem().Items().IsModified());
}

TEST_F(MainWindow, RunNowStartsWithoutTheItemsWaits) {
    // The program would keep the window waiting until it ends; Run now does not wait.
    const std::string log = MakeScratchFolder("qvomain_run") + "\\run.log";
    UniqueHandle hold(::CreateEventA(nullptr, TRUE, FALSE, "QvoMainRunNowHold"));
    SetRunValue(Names[2], "\"" + TestProgramFolder() + "queuerecgui.exe\" \"" + log +
                              "\" Now QvoMainRunNowHold");
    form_->actRefreshList->Execute();
    Item(Names[2])->SetPauseUntilClosed(true);
    Item(Names[2])->SetWaitUntilActive(true);
    System().SetFocus();
    System().Select(NodeNamed(System(), Names[2]));
    ExpectModal<TMessageForm>([](TMessageForm& m) {
        EXPECT_EQ(m.Message->Text(), "Item QvoMain Gamma has been executed successfully");
        m.FindButton(mbOK)->Click();
    });
    form_->actRunNow->Execute();
    ::SetEvent(hold.get());
    ::DeleteFileA(log.c_str());
}

TEST_F(MainWindow, DeletingAskedAndMarkedOnlyUntilSave) {
    System().SetFocus();
    System().Select(NodeNamed(System(), Names[1]));
    ExpectModal<TfrmDeleteItemWarn>([](TfrmDeleteItemWarn& f) {
        ASSERT_EQ(f.Item(), QvoSystemItem(Names[1]));
        f.Buttons[0]->Click(); // Yes
    });
    form_->actDeleteItem->Execute();
    EXPECT_EQ(NodeNamed(System(), Names[1]), nullptr);
    EXPECT_TRUE(Item(Names[1])->Deleted());
    EXPECT_EQ(RunValue(Names[1]), Program(1));
    form_->actSave->Execute();
    EXPECT_EQ(RunValue(Names[1]), "");
}

TEST_F(MainWindow, ActivateWithTheWindowlessLoaderShowsInTheStatusLine) {
    ExpectModal<TfrmChooseAgent>([](TfrmChooseAgent& c) { c.BitBtn2->Click(); });
    form_->actActivate->Execute();
    EXPECT_TRUE(QvoSystem().AgentInUserRun);
    EXPECT_NE(form_->lblStatus->Text().find(": Active(GUIless)"), std::string::npos)
        << form_->lblStatus->Text();
    EXPECT_EQ(form_->actActivate->Caption(), "Deactivate");
    ExpectModal<TMessageForm>([](TMessageForm& m) { m.FindButton(mbYes)->Click(); });
    form_->actActivate->Execute();
    EXPECT_FALSE(QvoSystem().AgentInUserRun);
    EXPECT_EQ(form_->actActivate->Caption(), "Activate");
}

// The loader choice's Enter took the queue with a window, which is not built, and the status
// line then promised one; a choice of it stored earlier still showed "(GUI)". Enter now takes
// the windowless queue and the line says what starts.
TEST_F(MainWindow, ActivateByEnterTakesTheWindowlessQueueAndNothingPromisesAWindow) {
    ExpectModal<TfrmChooseAgent>([](TfrmChooseAgent& c) { vcltest::PressKey(c, VK_RETURN); });
    form_->actActivate->Execute();
    EXPECT_TRUE(QvoSystem().AgentInUserRun);
    EXPECT_FALSE(QvoSystem().AgentUserGui);
    EXPECT_NE(form_->lblStatus->Text().find(": Active(GUIless)"), std::string::npos)
        << form_->lblStatus->Text();

    // A choice of the queue with a window, as an earlier version stored it.
    QvoSystem().InstallAgent(true, false);
    ASSERT_TRUE(QvoSystem().AgentUserGui);
    form_->UpdateStatusLine();
    EXPECT_NE(form_->lblStatus->Text().find(": Active(GUIless)"), std::string::npos)
        << form_->lblStatus->Text();
    EXPECT_EQ(form_->lblStatus->Text().find("(GUI)"), std::string::npos)
        << form_->lblStatus->Text();
    QvoSystem().UninstallAgent();
}

// "Run Now!"'s answer opened at the desktop's top-left corner, owned by no window: it belongs
// to the main window and opens centred on it.
TEST_F(MainWindow, RunNowsAnswerIsCentredOnTheMainWindow) {
    // A program that ends at once.
    const std::string log = MakeScratchFolder("qvomain_runbox") + "\\run.log";
    SetRunValue(Names[2], "\"" + TestProgramFolder() + "queuerecgui.exe\" \"" + log + "\" Now");
    form_->actRefreshList->Execute();
    ::SetWindowPos(form_->Handle(), nullptr, 200, 150, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    System().SetFocus();
    System().Select(NodeNamed(System(), Names[2]));
    RECT main{};
    ::GetWindowRect(form_->Handle(), &main);
    RECT box{};
    HWND owner = nullptr;
    ExpectModal<TMessageForm>([&](TMessageForm& m) {
        ::GetWindowRect(m.Handle(), &box);
        owner = ::GetWindow(m.Handle(), GW_OWNER);
        m.FindButton(mbOK)->Click();
    });
    form_->actRunNow->Execute();
    ::DeleteFileA(log.c_str());
    EXPECT_EQ(owner, form_->Handle());
    EXPECT_NEAR((box.left + box.right) / 2, (main.left + main.right) / 2, 2);
    EXPECT_NEAR((box.top + box.bottom) / 2, (main.top + main.bottom) / 2, 2);
}

// A second start brought the main window forward over its own open dialog, which then stood
// hidden behind a window that answered nothing. The dialog open in it comes forward.
TEST_F(MainWindow, ASecondStartBringsTheOpenDialogForward) {
    System().SetFocus();
    System().Select(System().Nodes().front());
    HWND editor = nullptr, foreground = nullptr;
    ExpectModal<TfrmStartupItem>([&](TfrmStartupItem& f) {
        editor = f.Handle();
        EXPECT_TRUE(ActivateOtherInstance());
        vcl::App().ProcessMessages();
        foreground = ::GetForegroundWindow();
        f.btnCancel->Click();
    });
    form_->actEditItem->Execute();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(foreground, editor);
}

// Edit, Delete and Run Now stayed enabled with nothing selected. They follow the selection of
// the list they act on (the system list while it has the focus, else the queue): through the
// keys that move the selection and the focus, and after the commands that refill or take rows.
TEST_F(MainWindow, EditDeleteAndRunNowFollowTheSelection) {
    auto current = [this]() -> vcl::Grid& { return System().Focused() ? System() : Queue(); };
    auto expectFollow = [&](const char* step, bool selected) {
        SCOPED_TRACE(step);
        EXPECT_EQ(current().FirstSelected() != nullptr, selected);
        EXPECT_EQ(form_->actEditItem->Enabled(), selected);
        EXPECT_EQ(form_->actDeleteItem->Enabled(), selected);
        EXPECT_EQ(form_->actRunNow->Enabled(), selected);
    };
    auto selectInSystem = [&] {
        System().SetFocus();
        vcl::App().ProcessMessages();
        vcltest::PressKey(*form_, VK_DOWN);
        ASSERT_NE(System().FirstSelected(), nullptr);
    };
    System().SetFocus();
    vcl::App().ProcessMessages();
    expectFollow("first load", false);
    vcltest::PressKey(*form_, VK_DOWN);
    expectFollow("Down in the system list", true);
    vcltest::PressKey(*form_, VK_TAB);
    ASSERT_TRUE(Queue().Focused());
    expectFollow("Tab into the empty queue", false);
    vcltest::PressKeyWith(*form_, {VK_SHIFT}, VK_TAB);
    ASSERT_TRUE(System().Focused());
    expectFollow("Shift+Tab back", true);

    vcltest::PressKey(*form_, VK_F5);
    expectFollow("Refresh (F5)", false);

    selectInSystem();
    DragNamed(System(), Queue(), Cell(System(), System().FirstSelected(), 0).c_str());
    System().SetFocus();
    vcl::App().ProcessMessages();
    expectFollow("drag into the queue", false);

    selectInSystem();
    form_->actSave->Execute();
    expectFollow("Save keeps the selection", true);

    vcltest::PressKey(*form_, VK_TAB);
    vcltest::PressKey(*form_, VK_DOWN);
    ASSERT_TRUE(Queue().Focused());
    expectFollow("Down in the queue", true);
    DragNamed(Queue(), System(), Cell(Queue(), Queue().FirstSelected(), 0).c_str());
    Queue().SetFocus();
    vcl::App().ProcessMessages();
    expectFollow("drag back", false);
    ASSERT_TRUE(form_->actUndo->Enabled());
    selectInSystem();
    form_->actUndo->Execute();
    expectFollow("Undo", false);

    selectInSystem();
    ExpectModal<TfrmDeleteItemWarn>([](TfrmDeleteItemWarn& f) { f.Buttons[0]->Click(); });
    vcltest::PressKeyWith(*form_, {VK_CONTROL}, VK_DELETE);
    ASSERT_TRUE(System().Focused());
    expectFollow("Delete", false);
}

} // namespace

namespace {

// The scope decision of a start as a non-elevated administrator who works for all users: the
// program restarts itself through "runas" with "-all". A refused elevation says so and asks
// again; a start that gives neither a process nor an error asks again too, so the choice is
// never repeated without an answer.
TEST_F(MainWindow, AllUsersWithoutElevationRestartsThroughRunasOrAsksAgain) {
    ProcessUserGuard guard;
    WinProcessUser().OverrideForTesting(true, false);
    QvoSystem().Settings().AdminScope = 2;
    std::vector<std::string> starts;
    std::vector<DWORD> answers{ERROR_CANCELLED, ERROR_SUCCESS};
    vcl::SetShellStub([&](const vcl::ShellStart& start) {
        starts.push_back(start.Verb + " " + ExtractFileName(start.File) + " " + start.Parameters);
        vcl::ShellResult result;
        result.Error = answers.empty() ? ERROR_SUCCESS : answers.front();
        if (!answers.empty()) answers.erase(answers.begin());
        result.Succeeded = result.Error == ERROR_SUCCESS;
        return result;
    });
    ExpectModal<TMessageForm>([](TMessageForm& m) {
        EXPECT_NE(m.Message->Text().find("You have chosen not to elevate"), std::string::npos);
        m.FindButton(mbOK)->Click();
    });
    // Asked again after the refusal: all users again, which starts once more and gives nothing.
    ExpectModal<TfrmChooseScope>([](TfrmChooseScope& c) { c.BitBtn2->Click(); });
    // Asked again after the start that gave nothing: the user's own entries now.
    ExpectModal<TfrmChooseScope>([](TfrmChooseScope& c) { c.BitBtn1->Click(); });
    form_->DecideScope();
    vcl::SetShellStub(nullptr);
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_EQ(starts[0], "runas " + ExtractFileName(ProgramPath()) + " -all");
    EXPECT_FALSE(QvoSystem().IsAllUsersScope());
    EXPECT_FALSE(form_->CloseWithoutAsking);
    EXPECT_TRUE(InstanceMutexHeld());
    ReleaseInstanceMutex();
}

} // namespace
