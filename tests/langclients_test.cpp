// Texts of windows bound to language keys: the clients of controls, string lists, actions,
// menu items, grid columns and open dialogs on real windows of the window layer, the registry
// that picks them, and what a change of language does to a window.
#include "TestSupport.h"
#include "VclTesting.h"
#include "vcl/Vcl.h"
#include "lang/LangClients.h"
#include "lang/vLangMan.h"
#include <gtest/gtest.h>
#include <windows.h>
#include <fstream>
#include <memory>

namespace {

// The file is written in binary mode and truncated, so the "\r\n" line ends reach the language
// file byte for byte and any file from an earlier run is replaced.
void WriteText(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A language that lacks some keys and has others empty, so fall-backs show.
std::string GermanText() {
    // AddItemHint and Hidden have empty values, while keys such as File, EditStartupItem, Name and
    // Maximized are absent; the tests expect both cases to leave the built-in text in place.
    return "LanguageName=Deutsch\r\nOK=Gut\r\nCancel=Abbrechen\r\nAddItem=Eintrag..\r\n"
           "AddItemHint=\r\nNormal=Normal\r\nMinimized=Minimiert\r\nHidden=\r\n";
}

// Texts that look like printf formats are shown as they stand.
std::string FormatText() {
    // The values hold conversion specifiers such as %s and %n, and AddItem ends in a lone %.
    // TextsThatLookLikeFormatsStandAsTheyAre expects each value to come out character for
    // character.
    return "LanguageName=Formate\r\nOK=%s %n %d\r\nCancel=%d%d%d%s%s%s%n\r\n"
           "AddItem=100%\r\nAddItemHint=%*s%ls\r\nNormal=%x %p\r\n";
}

// A control that tells what reached its own dispatch, and that can refuse texts.
class TProbeButton : public vcl::Button {
public:
    using vcl::Button::Button;
    // Only the WParam of each LM_LANGCHANGED message is recorded, and the base dispatch is not
    // called. This lets OtherKindsReachTheControlItself count how many notices arrive and what
    // data they carry.
    void Dispatch(vcl::Message& message) override {
        if (message.Msg == LM_LANGCHANGED) heard.push_back(message.WParam);
    }
    // With refuse set, SetText throws before the base setter runs, so the caption stays as it was.
    // AControlThatRefusesItsTextIsDropped expects the proxy to drop this control's client after
    // that.
    void SetText(const std::string& text) override {
        if (refuse) throw Exception("no more texts");
        vcl::Button::SetText(text);
    }
    std::vector<intptr_t> heard;
    bool refuse = false;
};

// A client that marks what it sets, registered for buttons only.
class TButtonClient : public TLangControlClient {
public:
    using TLangControlClient::TLangControlClient;
    // The brackets let a test tell this client's work from the stock control client's. An empty
    // text leaves the control untouched. The cast to a control holds because the client is
    // registered for vcl::Button only.
    void Apply() override {
        std::string text = GetText();
        if (!text.empty()) dynamic_cast<vcl::Control*>(Instance)->SetText("[" + text + "]");
    }
};

// The form holds one object of each sort the clients handle: plain controls, a probe button, an
// action linked to a menu item, a main menu with a sub-item, both file dialogs, a combo box for
// string lists and a grid with two columns.
class TBindForm : public vcl::Form {
public:
    using vcl::Form::Form;
    vcl::Label* label = nullptr;
    vcl::Button* button = nullptr;
    TProbeButton* probe = nullptr;
    vcl::CheckBox* check = nullptr;
    vcl::ComboBox* combo = nullptr;
    vcl::Action* action = nullptr;
    vcl::MainMenu* menu = nullptr;
    vcl::MenuItem* mnuFile = nullptr;
    vcl::MenuItem* mnuRefresh = nullptr;
    vcl::OpenDialog* open = nullptr;
    vcl::SaveDialog* save = nullptr;
    vcl::Grid* grid = nullptr;

protected:
    // The action is added before mnuRefresh links to it, so the action's texts flow to that item.
    // Placing mnuRefresh under mnuFile makes it item 0 of the first sub-menu, which
    // ActionTextsReachTheirMenuItems reads.
    void Build() override {
        SetCaption("bind");
        SetClientSize(300, 200);
        action = Add<vcl::Action>("action");
        action->SetCaption("as built");
        menu = Add<vcl::MainMenu>("menu");
        mnuFile = Add<vcl::MenuItem>("mnuFile");
        mnuFile->SetCaption("File as built");
        menu->Items().Add(mnuFile);
        mnuRefresh = Add<vcl::MenuItem>("mnuRefresh");
        mnuRefresh->SetAction(action);
        mnuFile->Add(mnuRefresh);
        SetMenu(menu);
        open = Add<vcl::OpenDialog>("open");
        save = Add<vcl::SaveDialog>("save");
        label = Add<vcl::Label>("label", this, 8, 8, 100, 16);
        button = Add<vcl::Button>("button", this, 8, 30, 90, 25);
        probe = Add<TProbeButton>("probe", this, 108, 30, 90, 25);
        check = Add<vcl::CheckBox>("check", this, 8, 60, 150, 17);
        combo = Add<vcl::ComboBox>("combo", this, 8, 90, 150, 21);
        grid = Add<vcl::Grid>("grid", this, 8, 120, 280, 70);
        // HeaderText reads these two columns back by index 0 and 1. The "as built" texts show
        // whether a client replaced them.
        grid->AddColumn("Name as built", 120);
        grid->AddColumn("Command as built", 120, vcl::Alignment::Right);
    }
};

class LangClientsTest : public vcltest::VclTest {
protected:
    // The registry is cleared before RegisterLangClients, so every test starts with the five stock
    // registrations, whatever earlier tests added. The files are written before ScanLanguageFiles
    // reads the folder. English is chosen before any client is bound.
    void SetUp() override {
        vcltest::VclTest::SetUp();
        LangClientClasses().Clear();
        RegisterLangClients();
        // The trailing backslash lets the file names be joined straight onto the folder.
        std::string folder = MakeScratchFolder("langclients") + "\\";
        german_ = folder + "de.lgg";
        formats_ = folder + "fmt.lgg";
        WriteText(german_, GermanText());
        WriteText(formats_, FormatText());
        manager = std::make_unique<TLangManager>();
        manager->AddDefaultLanguage("DefaultLang");
        manager->ScanLanguageFiles(folder);
        manager->SetLangName("English");
        form = vcl::Form::Create<TBindForm>(nullptr);
        proxy = std::make_unique<TLangProxy>();
        // Linking the proxy to the manager lets AddClient apply a text at once and lets a language
        // change reach the clients; AProxyWithoutManagerChangesNothing covers the unlinked case.
        proxy->SetLangManager(manager.get());
    }
    // The proxy is freed first so its clients, which point at the form's objects, are gone before
    // the form. The registry is cleared again so registrations added by a test, such as the grid
    // column or button client, do not leak into the next test.
    void TearDown() override {
        proxy.reset();
        form.reset();
        manager.reset();
        ::DeleteFileA(german_.c_str());
        ::DeleteFileA(formats_.c_str());
        LangClientClasses().Clear();
        vcltest::VclTest::TearDown();
    }

    std::unique_ptr<TLangManager> manager;
    std::unique_ptr<TBindForm> form;
    std::unique_ptr<TLangProxy> proxy;

private:
    std::string german_, formats_;
};

// The text is read through the Win32 API, so a test checks what the window really shows rather
// than only the wrapper's field. Texts longer than 511 characters would be cut.
std::string WindowText(HWND hwnd) {
    char buffer[512] = {};
    ::GetWindowTextA(hwnd, buffer, sizeof(buffer));
    return buffer;
}

// One control can carry a caption client and a hint client side by side, so three bindings give a
// count of three. The form itself is a control too.
TEST_F(LangClientsTest, ControlCaptionAndHintAreTwoClients) {
    proxy->AddClient(form->button, lckCaption, "AddItem");
    proxy->AddClient(form->button, lckHint, "AddItemHint");
    proxy->AddClient(form.get(), lckCaption, "EditStartupItem");
    ASSERT_EQ(proxy->ClientCount(), 3u);
    // Client(0) is the first binding made, the button's caption client.
    EXPECT_EQ(typeid(proxy->Client(0)), typeid(TLangControlClient));
    EXPECT_EQ(form->button->Caption(), "Add entry..");
    EXPECT_EQ(WindowText(form->button->Handle()), "Add entry..");
    EXPECT_EQ(form->button->Hint(), "Add startup item to queue");
    EXPECT_EQ(WindowText(form->Handle()), "Edit Startup Item");

    // Under Deutsch the caption takes the file's text. The empty hint and the form's missing key
    // both keep the texts they showed under English.
    ASSERT_TRUE(manager->SelectLanguage("Deutsch"));
    EXPECT_EQ(WindowText(form->button->Handle()), "Eintrag..");
    EXPECT_EQ(form->button->Hint(), "Add startup item to queue") << "empty: the built-in text";
    EXPECT_EQ(WindowText(form->Handle()), "Edit Startup Item") << "missing: the built-in text";
}

// Menu strings are read by position from the real menu handle, the same way HeaderText reads the
// grid.
std::string MenuText(HMENU menu, UINT position) {
    char buffer[256] = {};
    ::GetMenuStringA(menu, position, buffer, sizeof(buffer), MF_BYPOSITION);
    return buffer;
}

TEST_F(LangClientsTest, RegistrationsPickTheirClients) {
    // A descendant registered later, such as TButtonClient or the grid column client, would raise
    // this count.
    EXPECT_EQ(LangClientClasses().Count(), 5u) << "controls, menu items, actions, lists, dialogs";
    struct Case {
        TMessageObject* object;
        const std::type_info& client;
    } cases[] = {
        {form->label, typeid(TLangControlClient)},
        {form.get(), typeid(TLangControlClient)},
        {form->mnuFile, typeid(TLangMenuItemClient)},
        {form->action, typeid(TLangActionClient)},
        {&form->combo->Items(), typeid(TLangStringsClient)},
        {form->open, typeid(TLangOpenDialogClient)},
        {form->save, typeid(TLangOpenDialogClient)},
    };
    for (const Case& c : cases) {
        const TLangClientClass* found = LangClientClasses().Find(c.object);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(*found->Type, c.client) << c.client.name();
    }
    // The menu itself matches no registration, so Find returns null rather than a client class.
    EXPECT_EQ(LangClientClasses().Find(form->menu), nullptr) << "a menu itself has no client";
}

TEST_F(LangClientsTest, MenuItemKeepsItsCaptionWhereAButtonShowsTheBuiltInText) {
    proxy->AddClient(form->mnuFile, lckCaption, "File");
    proxy->AddClient(form->mnuFile, lckHint, "AddItemHint");
    proxy->AddClient(form->button, lckCaption, "File");
    EXPECT_EQ(form->mnuFile->Caption(), "&File");
    EXPECT_EQ(MenuText(form->menu->Handle(), 0), "&File");
    EXPECT_EQ(form->mnuFile->Hint(), "Add startup item to queue");

    // Deutsch lacks "File" and has "AddItemHint" empty.
    ASSERT_TRUE(manager->SelectLanguage("Deutsch"));
    // "File" is absent from Deutsch. The item keeps the caption it already had, while the button
    // falls back to the built-in text, which here happens to be the same.
    EXPECT_EQ(MenuText(form->menu->Handle(), 0), "&File") << "the menu item keeps its caption";
    EXPECT_EQ(form->mnuFile->Hint(), "Add startup item to queue");
    EXPECT_EQ(WindowText(form->button->Handle()), "&File") << "the button: the built-in text";

    // With a caption of its own the difference shows: the item keeps it.
    form->mnuFile->SetCaption("Datei");
    form->button->SetCaption("Knopf");
    // Setting the language again, here with a lower-case name, makes the clients apply once more.
    // The item keeps "Datei", set by hand, while the button's "Knopf" is replaced by the built-in
    // "&File".
    manager->SetLangName("deutsch");
    EXPECT_EQ(MenuText(form->menu->Handle(), 0), "Datei");
    EXPECT_EQ(WindowText(form->button->Handle()), "&File");
}

TEST_F(LangClientsTest, ActionTextsReachTheirMenuItems) {
    proxy->AddClient(form->action, lckCaption, "AddItem");
    proxy->AddClient(form->action, lckHint, "AddItemHint");
    EXPECT_EQ(form->action->Caption(), "Add entry..");
    EXPECT_EQ(form->action->Hint(), "Add startup item to queue");
    // mnuRefresh has no client of its own. It shows the action's caption through the link made in
    // Build.
    EXPECT_EQ(form->mnuRefresh->Caption(), "Add entry..");
    EXPECT_EQ(MenuText(::GetSubMenu(form->menu->Handle(), 0), 0), "Add entry..");
    ASSERT_TRUE(manager->SelectLanguage("Deutsch"));
    EXPECT_EQ(MenuText(::GetSubMenu(form->menu->Handle(), 0), 0), "Eintrag..");
    EXPECT_EQ(form->action->Hint(), "Add startup item to queue") << "empty: the built-in text";
}

// The grid is read as a list view. LVM_GETCOLUMNA copies the header text into the buffer, up to
// cchTextMax characters.
std::string HeaderText(vcl::Grid& grid, int column) {
    char buffer[256] = {};
    LVCOLUMNA col{};
    col.mask = LVCF_TEXT;
    col.pszText = buffer;
    col.cchTextMax = sizeof(buffer);
    ::SendMessageA(grid.Handle(), LVM_GETCOLUMNA, column, reinterpret_cast<LPARAM>(&col));
    return buffer;
}

TEST_F(LangClientsTest, GridColumnsTakeTheirTextWhateverTheKind) {
    // The grid column client is not among the stock registrations. Registering it raises the count
    // from five to six.
    RegisterTreeColumnLangClient();
    EXPECT_EQ(LangClientClasses().Count(), 6u);
    vcl::GridColumn& name = form->grid->Column(0);
    vcl::GridColumn& command = form->grid->Column(1);
    EXPECT_EQ(*LangClientClasses().Find(&name)->Type, typeid(TLangVirtualTreeColumnClient));
    proxy->AddClient(&name, lckCaption, "Name");
    // Kind 5 is neither lckCaption nor lckHint, yet the column still takes the text as its header,
    // as the check of column 1 shows.
    proxy->AddClient(&command, 5, "OK");
    EXPECT_EQ(name.Text(), "Name");
    EXPECT_EQ(HeaderText(*form->grid, 0), "Name");
    EXPECT_EQ(HeaderText(*form->grid, 1), "OK");
    ASSERT_TRUE(manager->SelectLanguage("Deutsch"));
    EXPECT_EQ(HeaderText(*form->grid, 0), "Name") << "missing: the built-in text";
    EXPECT_EQ(HeaderText(*form->grid, 1), "Gut");
    EXPECT_EQ(command.Text(), "Gut");
}

TEST_F(LangClientsTest, OpenDialogsTakeTheirTitleWhateverTheKind) {
    // Kinds 0 and 7 both set the title, so for dialogs the kind given does not matter.
    proxy->AddClient(form->open, 0, "OpenDlgTitle");
    proxy->AddClient(form->save, 7, "BackupDialogTitle");
    EXPECT_EQ(form->open->Title(), "Select file to be executed");
    EXPECT_EQ(form->save->Title(), "Backup Startup Items As..");
    std::string shown;
    // The stub replaces showing the dialog. It records the title the dialog would show and returns
    // false, so Execute reports a cancel. The previous stub is put back afterwards for later
    // tests.
    vcl::OpenDialog::Stub previous = vcl::OpenDialog::SetStub([&](vcl::OpenDialog& d) {
        shown = d.Title();
        return false;
    });
    EXPECT_FALSE(form->open->Execute());
    vcl::OpenDialog::SetStub(previous);
    EXPECT_EQ(shown, "Select file to be executed");
}

TEST_F(LangClientsTest, BindingTwiceKeepsOneClientWithTheNewKey) {
    proxy->AddClient(form->check, lckCaption, "OK");
    // The second AddClient for the same object and kind returns the existing client with its key
    // replaced, rather than adding a second client.
    TLangClient& again = proxy->AddClient(form->check, lckCaption, "Cancel");
    EXPECT_EQ(proxy->ClientCount(), 1u);
    EXPECT_EQ(again.Key, "Cancel");
    EXPECT_EQ(WindowText(form->check->Handle()), "Cancel");
    ASSERT_TRUE(manager->SelectLanguage("Deutsch"));
    EXPECT_EQ(WindowText(form->check->Handle()), "Abbrechen");
}

TEST_F(LangClientsTest, OtherKindsReachTheControlItself) {
    form->probe->SetText("before");
    // Kind 9 is not a text kind. The client sends LM_LANGCHANGED with the data's 77 as WParam and
    // leaves the caption alone.
    proxy->AddClient(form->probe, 9, "OK", TLangData{77, nullptr});
    EXPECT_EQ(form->probe->heard, std::vector<intptr_t>{77});
    EXPECT_EQ(form->probe->Caption(), "before");
    // Each language change sends the notice again, so the probe has heard 77 twice.
    manager->SetLangName("english");
    EXPECT_EQ(form->probe->heard, (std::vector<intptr_t>{77, 77}));
}

TEST_F(LangClientsTest, AControlThatRefusesItsTextIsDropped) {
    proxy->AddClient(form->probe, lckCaption, "OK");
    proxy->AddClient(form->label, lckCaption, "Cancel");
    form->probe->refuse = true;
    ASSERT_TRUE(manager->SelectLanguage("Deutsch"));
    // The probe's throw removes its client, but the change still goes on to the label. The probe
    // keeps "OK", the text it took under English.
    ASSERT_EQ(proxy->ClientCount(), 1u);
    EXPECT_TRUE(proxy->Client(0).Instance == form->label);
    EXPECT_EQ(form->label->Caption(), "Abbrechen");
    EXPECT_EQ(form->probe->Caption(), "OK");
}

TEST_F(LangClientsTest, ALaterRegistrationForADescendantWins) {
    // The button registration comes after the control one. For a button, the more derived entry
    // wins, while the label still gets the control client.
    RegisterLangClient<vcl::Button, TButtonClient>();
    proxy->AddClient(form->label, lckCaption, "OK");
    proxy->AddClient(form->button, lckCaption, "OK");
    EXPECT_EQ(typeid(proxy->Client(0)), typeid(TLangControlClient));
    EXPECT_EQ(typeid(proxy->Client(1)), typeid(TButtonClient));
    EXPECT_EQ(form->label->Caption(), "OK");
    EXPECT_EQ(form->button->Caption(), "[OK]");

    // Registering controls again keeps their entry in its place, before the buttons.
    size_t count = LangClientClasses().Count();
    // Registering an existing class again neither adds an entry nor moves it, so buttons still
    // find TButtonClient.
    RegisterLangClient<vcl::Control, TLangControlClient>();
    EXPECT_EQ(LangClientClasses().Count(), count);
    EXPECT_EQ(LangClientClasses().Find(form->button)->Type, &typeid(TButtonClient));
}

TEST_F(LangClientsTest, StringsTakeTheirLinesFromTheCurrentLanguageOnly) {
    vcl::Strings& items = form->combo->Items();
    // The key list is allocated with new and handed over in TLangData. It is freed with its client
    // when the proxy goes, as the proxy.reset() below relies on.
    auto* keys = new vcl::StringList{"Normal", "Minimized", "Maximized", "Hidden"};
    // The key is empty because each line takes its key from the list, in order.
    proxy->AddClient(&items, 0, "", TLangData{0, keys});
    EXPECT_EQ(items.ToVector(),
              (std::vector<std::string>{"Normal", "Minimized", "Maximized", "Hidden"}));
    form->combo->SetItemIndex(3);

    // Deutsch lacks "Maximized" and has "Hidden" empty: those lines keep their texts.
    ASSERT_TRUE(manager->SelectLanguage("Deutsch"));
    EXPECT_EQ(items.ToVector(),
              (std::vector<std::string>{"Normal", "Minimiert", "Maximized", "Hidden"}));
    EXPECT_EQ(form->combo->ItemIndex(), 3) << "the selection stays";

    // An empty list takes every text, empty ones included; a shorter one gets the rest added.
    vcl::StringList plain;
    // This list starts empty, so every key adds a line. The empty "Hidden" adds "", giving Gut,
    // "", Abbrechen.
    proxy->AddClient(&plain, 0, "", TLangData{0, new vcl::StringList{"OK", "Hidden", "Cancel"}});
    EXPECT_EQ(plain.ToVector(), (std::vector<std::string>{"Gut", "", "Abbrechen"}));
    vcl::StringList shorter{"x"};
    proxy->AddClient(&shorter, 0, "",
                     TLangData{0, new vcl::StringList{"Hidden", "Nothing", "OK", "Cancel"}});
    EXPECT_EQ(shorter.ToVector(), (std::vector<std::string>{"x", "Gut", "Abbrechen"}));
    proxy.reset(); // frees the key lists with their clients
}

TEST_F(LangClientsTest, StringsRefuseMissingOrWrongData) {
    vcl::StringList list;
    struct Case {
        TMessageObject* data;
        const char* message;
    } cases[] = {
        {nullptr, "This type of language client is required to specify list of language items "
                  "in an instance of a descendant of TStrings"},
        {form->label, "The supplied data is not a TStrings"},
    };
    for (const Case& c : cases) {
        try {
            // Data that is null or is not a string list is refused with an exception, before any
            // client is bound.
            proxy->AddClient(&list, 0, "", TLangData{0, c.data});
            ADD_FAILURE() << "no refusal for " << c.message;
        } catch (const Exception& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
    EXPECT_EQ(proxy->ClientCount(), 0u) << "nothing is bound";
}

TEST_F(LangClientsTest, TextsThatLookLikeFormatsStandAsTheyAre) {
    proxy->AddClient(form->button, lckCaption, "OK");
    proxy->AddClient(form->button, lckHint, "AddItemHint");
    proxy->AddClient(form->label, lckCaption, "Cancel");
    proxy->AddClient(form->check, lckCaption, "AddItem");
    proxy->AddClient(&form->combo->Items(), 0, "",
                     TLangData{0, new vcl::StringList{"Normal", "OK"}});
    // The language is found by its LanguageName line, "Formate", not by its file name.
    ASSERT_TRUE(manager->SelectLanguage("Formate"));
    EXPECT_EQ(WindowText(form->button->Handle()), "%s %n %d");
    EXPECT_EQ(form->button->Hint(), "%*s%ls");
    EXPECT_EQ(form->label->Caption(), "%d%d%d%s%s%s%n");
    EXPECT_EQ(WindowText(form->check->Handle()), "100%");
    EXPECT_EQ(form->combo->Items().ToVector(), (std::vector<std::string>{"%x %p", "%s %n %d"}));
}

TEST_F(LangClientsTest, AProxyWithoutManagerChangesNothing) {
    // A proxy with no manager binds clients but applies nothing: the label keeps its text and the
    // combo box, empty as built, gets no lines.
    TLangProxy lone;
    form->label->SetCaption("as built");
    lone.AddClient(form->label, lckCaption, "OK");
    lone.AddClient(&form->combo->Items(), 0, "", TLangData{0, new vcl::StringList{"OK"}});
    EXPECT_EQ(form->label->Caption(), "as built");
    EXPECT_EQ(form->combo->Items().Count(), 0u);
}

} // namespace
