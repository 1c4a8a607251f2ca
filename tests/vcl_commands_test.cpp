// The window layer's commands: actions and what shows them, menus made and changed at run
// time, accelerators, timers, image lists, string lists, and the file dialog and shell seams
// (with one real open dialog).
#include "VclTesting.h"
#include "vcl/Actions.h"
#include "vcl/Dialogs.h"
#include "vcl/ImgList.h"
#include "vcl/Menus.h"
#include <gtest/gtest.h>
#include <memory>

using namespace vcltest;

namespace {

// A main window with actions, a menu bar and a pop-up menu.
class TCommandForm : public vcl::Form {
public:
    using Form::Form;
    // Filled in by Build, so tests can read them only after the form is made.
    vcl::Action* actDelete = nullptr;
    vcl::Action* actRefresh = nullptr;
    vcl::Action* actBig = nullptr;
    vcl::Action* actSmall = nullptr;
    vcl::MainMenu* MainMenu1 = nullptr;
    vcl::MenuItem* mnuFile = nullptr;
    vcl::MenuItem* mnuDelete = nullptr;
    vcl::MenuItem* mnuLanguage = nullptr;
    vcl::PopupMenu* PopupMenu1 = nullptr;
    vcl::MenuItem* pmnRun = nullptr;
    vcl::Edit* Edit1 = nullptr;
    // Bumped by the OnExecute and OnClick handlers; tests read them to see whether an action or
    // item really ran, not just what Execute returned.
    int deletes = 0, refreshes = 0, runs = 0;

protected:
    // Every action is made before the menu items linked to it, and SetActionAccelerators runs
    // last, once every shortcut is set.
    void Build() override {
        SetClientSize(320, 200);
        actDelete = Add<vcl::Action>("actDelete");
        actDelete->SetCaption("&Delete");
        actDelete->SetHint("Deletes the item");
        // Ctrl+Delete; ShortCutToText renders it as "Ctrl+Del", which also appears after a tab in
        // the linked menu item's text.
        actDelete->SetShortCut(vcl::MakeShortCut(VK_DELETE, vcl::scCtrl));
        actDelete->OnExecute = [this](vcl::Object*) { ++deletes; };
        actRefresh = Add<vcl::Action>("actRefresh");
        actRefresh->SetCaption("&Refresh");
        // A bare virtual-key code serves as a shortcut with no modifier.
        actRefresh->SetShortCut(VK_F5);
        actRefresh->OnExecute = [this](vcl::Object*) { ++refreshes; };
        actBig = Add<vcl::Action>("actBig");
        // Sharing group index 1 means checking actBig or actSmall unchecks the other.
        actBig->SetGroupIndex(1);
        actSmall = Add<vcl::Action>("actSmall");
        actSmall->SetGroupIndex(1);

        MainMenu1 = Add<vcl::MainMenu>("MainMenu1");
        mnuFile = Add<vcl::MenuItem>("mnuFile");
        mnuFile->SetCaption("&File");
        // mnuFile takes position 0 of the bar and mnuLanguage position 1; the tests find their
        // sub-menus by those positions.
        MainMenu1->Items().Add(mnuFile);
        mnuDelete = Add<vcl::MenuItem>("mnuDelete");
        // No caption is set here: the item takes caption, hint, shortcut, enabled and checked
        // state from the action, and a click runs it.
        mnuDelete->SetAction(actDelete);
        mnuFile->Add(mnuDelete);
        mnuLanguage = Add<vcl::MenuItem>("mnuLanguage");
        mnuLanguage->SetCaption("&Language");
        MainMenu1->Items().Add(mnuLanguage);
        // Once attached, GetMenu on the form's window answers MainMenu1's handle.
        SetMenu(MainMenu1);

        PopupMenu1 = Add<vcl::PopupMenu>("PopupMenu1");
        pmnRun = Add<vcl::MenuItem>("pmnRun");
        pmnRun->SetCaption("Run Now!");
        // Counts runs so the right-click test can show that opening the pop-up does not also fire
        // the item.
        pmnRun->OnClick = [this](vcl::Object*) { ++runs; };
        PopupMenu1->Items().Add(pmnRun);

        Edit1 = Add<vcl::Edit>("Edit1", this, 8, 8, 100, 21);
        // A right click in the edit shows PopupMenu1 with Edit1 as its PopupComponent.
        Edit1->SetPopupMenu(PopupMenu1);
        SetActionAccelerators();
    }
};

// Reads an item's text by position, with its '&' marker and tab-separated shortcut; the zeroed
// buffer gives an empty string if the call fails, and text past 127 characters is cut.
std::string MenuText(HMENU menu, UINT pos) {
    char text[128] = {};
    ::GetMenuStringA(menu, pos, text, sizeof text, MF_BYPOSITION);
    return text;
}

// Kills its own timer first so it fires once, then ends whatever menu is tracking; without it the
// modal menu loop would never return to the test.
void CALLBACK EndMenuSoon(HWND, UINT, UINT_PTR id, DWORD) {
    ::KillTimer(nullptr, id);
    ::EndMenu();
}

class VclCommands : public VclTest {
protected:
    // Each test gets a fresh, shown form, so counters and action state never carry over.
    void SetUp() override {
        VclTest::SetUp();
        form = vcl::Form::Create<TCommandForm>(nullptr);
        form->Show();
    }
    void TearDown() override {
        form.reset();
        VclTest::TearDown();
    }
    std::unique_ptr<TCommandForm> form;
};

// Execute returns whether the action ran: true with one delete while enabled, false and no call to
// OnExecute once disabled.
TEST_F(VclCommands, ActionsExecuteOnlyWhileEnabled) {
    EXPECT_TRUE(form->actDelete->Execute());
    form->actDelete->SetEnabled(false);
    EXPECT_FALSE(form->actDelete->Execute());
    EXPECT_EQ(form->deletes, 1);
    EXPECT_EQ(vcl::ShortCutToText(form->actDelete->GetShortCut()), "Ctrl+Del");
    EXPECT_EQ(vcl::ShortCutToText(VK_F5), "F5");
}

// Checking actSmall after actBig leaves only actSmall checked, because both share group index 1.
TEST_F(VclCommands, CheckingAnActionOfAGroupUnchecksTheOthers) {
    form->actBig->SetChecked(true);
    form->actSmall->SetChecked(true);
    EXPECT_FALSE(form->actBig->Checked());
    EXPECT_TRUE(form->actSmall->Checked());
}

// The menu bar is fetched from the window itself and must be MainMenu1's handle, so every later
// check reads what the window really shows.
TEST_F(VclCommands, MenuItemsFollowTheirActions) {
    HMENU bar = ::GetMenu(form->Handle());
    ASSERT_EQ(bar, form->MainMenu1->Handle());
    EXPECT_EQ(MenuText(bar, 0), "&File");
    HMENU file = ::GetSubMenu(bar, 0);
    // The action's shortcut text follows the caption after a tab.
    EXPECT_EQ(MenuText(file, 0), "&Delete\tCtrl+Del");
    EXPECT_EQ(form->mnuDelete->Hint(), "Deletes the item");

    form->actDelete->SetCaption("&Remove");
    form->actDelete->SetEnabled(false);
    form->actDelete->SetChecked(true);
    // The sub-menu is read again after the action changes rather than reusing the old handle.
    file = ::GetSubMenu(::GetMenu(form->Handle()), 0);
    EXPECT_EQ(MenuText(file, 0), "&Remove\tCtrl+Del");
    UINT state = ::GetMenuState(file, 0, MF_BYPOSITION);
    EXPECT_TRUE(state & MF_GRAYED);
    EXPECT_TRUE(state & MF_CHECKED);
    // Clicking an item whose action is disabled throws EInvalidOperation instead of running it.
    EXPECT_THROW(form->mnuDelete->Click(), vcl::EInvalidOperation);

    form->actDelete->SetEnabled(true);
    form->mnuDelete->Click(); // WM_COMMAND through the form: the action executes
    EXPECT_EQ(form->deletes, 1);
}

// WM_MENUSELECT with the item's command id puts its hint on the application and raises OnHint; the
// closing select (flags 0xFFFF, no menu) gives an empty hint.
TEST_F(VclCommands, TheMenuPointedAtGivesTheApplicationItsHint) {
    std::vector<std::string> hints;
    vcl::App().OnHint = [&](vcl::Object*) { hints.push_back(vcl::App().Hint()); };
    HMENU file = ::GetSubMenu(::GetMenu(form->Handle()), 0);
    ::SendMessageA(form->Handle(), WM_MENUSELECT, MAKEWPARAM(form->mnuDelete->CommandId(), 0),
                   reinterpret_cast<LPARAM>(file));
    ::SendMessageA(form->Handle(), WM_MENUSELECT, MAKEWPARAM(0, 0xFFFF), 0);
    // Cleared before the test ends, since it holds the local vector by reference and the
    // application outlives this test.
    vcl::App().OnHint = nullptr;
    EXPECT_EQ(hints, (std::vector<std::string>{"Deletes the item", ""}));
}

// Items added to a menu already on the bar show in the window's menu at once.
TEST_F(VclCommands, ItemsMadeAtRunTimeShowAtOnce) {
    std::vector<vcl::MenuItem*> items;
    int chosen = -1;
    for (const char* name : {"Deutsch", "English", "Magyar"}) {
        auto* item = form->Add<vcl::MenuItem>("");
        item->SetCaption(name);
        item->SetRadioItem(true);
        // Each handler captures its own index by value (0, 1, 2) but chosen by reference; clicking
        // the second sets chosen to 1 and checks that item through the sender.
        item->OnClick = [&, i = int(items.size())](vcl::Object* sender) {
            chosen = i;
            static_cast<vcl::MenuItem*>(sender)->SetChecked(true);
        };
        form->mnuLanguage->Add(item);
        items.push_back(item);
    }
    HMENU lang = ::GetSubMenu(::GetMenu(form->Handle()), 1);
    ASSERT_EQ(::GetMenuItemCount(lang), 3);
    EXPECT_EQ(MenuText(lang, 2), "Magyar");
    items[1]->Click();
    EXPECT_EQ(chosen, 1);
    lang = ::GetSubMenu(::GetMenu(form->Handle()), 1);
    EXPECT_TRUE(::GetMenuState(lang, 1, MF_BYPOSITION) & MF_CHECKED);
    // Clear removes all three items, after which the Language item has no sub-menu at all.
    form->mnuLanguage->Clear();
    lang = ::GetSubMenu(::GetMenu(form->Handle()), 1);
    EXPECT_EQ(lang, nullptr); // an item without sub-items has no sub-menu
}

// An exception thrown in OnClick is caught and given to the error handler; TakeErrors returns its
// message instead of it escaping Click.
TEST_F(VclCommands, ARaiseInAMenuCommandReachesTheHandler) {
    form->pmnRun->OnClick = [](vcl::Object*) { throw Exception("menu failed"); };
    form->pmnRun->Click();
    EXPECT_EQ(TakeErrors(), std::vector<std::string>{"menu failed"});
}

// Focus sits in the edit, so F5 reaches actRefresh through the accelerators run from the message
// loop.
TEST_F(VclCommands, AcceleratorsRunActionsFromTheMainLoop) {
    form->Edit1->SetFocus();
    PressKey(*form, VK_F5);
    EXPECT_EQ(form->refreshes, 1);
    // A disabled action swallows its accelerator: the count stays at 1.
    form->actRefresh->SetEnabled(false);
    PressKey(*form, VK_F5);
    EXPECT_EQ(form->refreshes, 1);
}

// WM_CONTEXTMENU carries screen coordinates two pixels inside the edit; OnPopup starts a timer so
// the modal menu ends by itself and SendMessage returns.
TEST_F(VclCommands, ARightClickShowsThePopupMenu) {
    int popups = 0;
    form->PopupMenu1->OnPopup = [&](vcl::Object*) {
        ++popups;
        ::SetTimer(nullptr, 0, 10, &EndMenuSoon); // closes the menu once it tracks
    };
    RECT rc;
    ::GetWindowRect(form->Edit1->Handle(), &rc);
    ::SendMessageA(form->Edit1->Handle(), WM_CONTEXTMENU,
                   reinterpret_cast<WPARAM>(form->Edit1->Handle()),
                   MAKELPARAM(rc.left + 2, rc.top + 2));
    EXPECT_EQ(popups, 1);
    // PopupComponent records which control the menu was shown for.
    EXPECT_EQ(form->PopupMenu1->PopupComponent(), form->Edit1);
    // The menu closed without a choice, so pmnRun never ran.
    EXPECT_EQ(form->runs, 0);
}

TEST(VclTimers, ATimerTicksThroughTheLoopUntilDisabled) {
    auto owner = std::make_unique<vcl::Component>(nullptr);
    auto* timer = owner->Add<vcl::Timer>("Timer1");
    int ticks = 0;
    // 20 ms interval; PumpUntil runs the loop until the first tick.
    timer->SetInterval(20);
    timer->OnTimer = [&](vcl::Object* sender) {
        ++ticks;
        static_cast<vcl::Timer*>(sender)->SetEnabled(false); // one shot
    };
    EXPECT_TRUE(vcl::App().PumpUntil([&] { return ticks > 0; }));
    // The predicate never holds, so this pumps to the limit of 100, giving a still-enabled timer
    // time for a second tick.
    vcl::App().PumpUntil([] { return false; }, 100);
    EXPECT_EQ(ticks, 1);
}

// AddIcon returns the new image's index from 0; the list holds 16 by 16 images.
TEST(VclImageLists, AddAnswersTheIndex) {
    vcl::ImageList list(nullptr);
    HICON icon = ::LoadIconA(nullptr, reinterpret_cast<LPCSTR>(IDI_WARNING));
    EXPECT_EQ(list.AddIcon(icon), 0);
    EXPECT_EQ(list.AddIcon(icon), 1);
    EXPECT_EQ(list.Count(), 2);
    int cx = 0, cy = 0;
    ::ImageList_GetIconSize(list.Handle(), &cx, &cy);
    EXPECT_EQ(cx, 16);
    EXPECT_EQ(cy, 16);
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
}

// Changes between BeginUpdate and EndUpdate are reported by a single OnChange when the update
// ends: two Adds, one event.
TEST(VclStrings, StringListsReportChangesOnceAnUpdateEnds) {
    vcl::StringList list;
    int changes = 0;
    list.OnChange = [&](vcl::Object*) { ++changes; };
    list.BeginUpdate();
    list.Add("a");
    list.Add("b");
    list.EndUpdate();
    EXPECT_EQ(changes, 1);
    // SetText splits on CRLF and on a bare LF alike; Text joins with CRLF and ends the last line
    // with one too.
    list.SetText("one\r\ntwo\nthree");
    EXPECT_EQ(list.ToVector(), (std::vector<std::string>{"one", "two", "three"}));
    EXPECT_EQ(list.Text(), "one\r\ntwo\r\nthree\r\n");
    // IndexOf ignores case: "TWO" finds "two" at index 1.
    EXPECT_EQ(list.IndexOf("TWO"), 1);
}

// SetStub replaces the dialog with a function and returns the previous one, put back at the end so
// later tests are not affected.
TEST(VclFileDialogs, TheStubAnswersAndPropertiesPersist) {
    vcl::OpenDialog dlg(nullptr);
    dlg.SetTitle("Select a program");
    dlg.SetFilter("Programs|*.exe|All files|*.*");
    dlg.SetDefaultExt("*.exe");
    std::vector<std::string> seen;
    auto old = vcl::OpenDialog::SetStub([&](vcl::OpenDialog& d) {
        seen.push_back(d.Title() + "|" + d.FileName());
        // First call: no file name yet, so the stub sets one and accepts; the second call sees
        // that name and refuses.
        if (d.FileName().empty()) {
            d.SetFileName("C:\\tools\\app.exe");
            return true;
        }
        return false;
    });
    EXPECT_TRUE(dlg.Execute());
    // A refused Execute keeps the file name from the accepted run.
    EXPECT_FALSE(dlg.Execute());
    EXPECT_EQ(dlg.FileName(), "C:\\tools\\app.exe");
    EXPECT_EQ(seen, (std::vector<std::string>{"Select a program|",
                                              "Select a program|C:\\tools\\app.exe"}));
    vcl::OpenDialog::SetStub(old);
    // FilterToWindows turns each '|' into a NUL and ends with a double NUL; the length 13 keeps
    // the embedded NULs in the expected string.
    EXPECT_EQ(vcl::FilterToWindows("A|*.a|B|*.b"), std::string("A\0*.a\0B\0*.b\0\0", 13));
}

// Written by the timer callback, read by the test once Execute returns.
std::string shownTitle;
// Finds the dialog box by the system dialog class, records its title and posts Cancel; if no
// dialog is up yet it returns and the timer fires again 100 ms later.
void CALLBACK CloseFileDialog(HWND, UINT, UINT_PTR, DWORD) {
    HWND box = ::FindWindowA("#32770", nullptr);
    if (!box) return;
    char title[128] = {};
    ::GetWindowTextA(box, title, sizeof title);
    shownTitle = title;
    ::PostMessageA(box, WM_COMMAND, IDCANCEL, 0);
}

// A timer closes the real dialog with Cancel, so the modal Execute returns false and leaves the
// file name as set.
TEST(VclFileDialogs, TheRealOpenDialogShowsAndCancels) {
    vcl::OpenDialog dlg(nullptr);
    dlg.SetTitle("Real open dialog");
    dlg.SetFilter("Programs|*.exe|All files|*.*");
    dlg.SetFileName("unchanged.exe");
    shownTitle.clear();
    UINT_PTR timer = ::SetTimer(nullptr, 0, 100, &CloseFileDialog);
    EXPECT_FALSE(dlg.Execute());
    ::KillTimer(nullptr, timer);
    EXPECT_EQ(shownTitle, "Real open dialog");
    EXPECT_EQ(dlg.FileName(), "unchanged.exe");
}

// The stub gets each ShellStart in place of the shell and returns a ShellResult; this one refuses
// the runas verb with ERROR_CANCELLED.
TEST(VclShell, TheStubAnswersInPlaceOfTheShell) {
    std::vector<std::string> starts;
    auto old = vcl::SetShellStub([&](const vcl::ShellStart& s) {
        starts.push_back(s.Verb + " " + s.File + " " + s.Parameters);
        vcl::ShellResult r;
        r.Succeeded = s.Verb != "runas";
        r.Error = r.Succeeded ? 0 : ERROR_CANCELLED;
        return r;
    });
    vcl::ShellStart open;
    open.Verb = "open";
    open.File = "http://example.org/";
    EXPECT_TRUE(vcl::ShellRun(open).Succeeded);
    vcl::ShellStart runas;
    runas.Verb = "runas";
    runas.File = "qvo.exe";
    runas.Parameters = "/all";
    vcl::ShellResult refused = vcl::ShellRun(runas);
    EXPECT_FALSE(refused.Succeeded);
    EXPECT_EQ(refused.Error, DWORD(ERROR_CANCELLED));
    // The previous stub is restored, since this one refers to a local vector.
    vcl::SetShellStub(old);
    // Parameters starts empty, so the open call's record ends in a space.
    EXPECT_EQ(starts,
              (std::vector<std::string>{"open http://example.org/ ", "runas qvo.exe /all"}));
}

} // namespace
