#include "Form_Main.h"
#include "FileInfo.h"
#include "Form_About.h"
#include "Form_ChooseAgent.h"
#include "Form_ChooseScope.h"
#include "Form_Collisions.h"
#include "Form_Config.h"
#include "Form_InputDuration.h"
#include "Form_Item.h"
#include "Form_ItemMessage.h"
#include "ItemView.h"
#include "vPngButton.h"
#include "QvoInstance.h"
#include "base/SysUtils.h"
#include "system/Form_Warning.h"
#include "system/LangMessage.h"
#include "system/QvoStart.h"
#include "system/SystemScan.h"
#include "system/qvo_system.h"
#include "vcl/Actions.h"
#include "vcl/Dialogs.h"
#include "vcl/ExtCtrls.h"
#include "vcl/Grid.h"
#include "vcl/ImgList.h"
#include "vcl/Menus.h"
#include "vcl/StdCtrls.h"
#include <algorithm>
#include <ctime>

namespace {

// The tool bar's height; the lists begin below it.
constexpr int ToolBarHeight = 56;
constexpr int TopMargin = ToolBarHeight + 4;
constexpr int GridLabelHeight = 16;
// The language client that tells the window itself of a change (neither caption nor hint).
constexpr uint8_t lckStatusLine = 3;

// A text as a caption that shows it as it is: every "&" doubled.
std::string EscapeHotkeys(const std::string& text) {
    std::string caption;
    for (char c : text) {
        if (c == '&') caption += '&';
        caption += c;
    }
    return caption;
}

// The other direction of a sort.
vcl::SortDirection Flipped(vcl::SortDirection direction) {
    return direction == vcl::SortDirection::Descending ? vcl::SortDirection::Ascending
                                                       : vcl::SortDirection::Descending;
}

void OpenPage(const char* address) {
    vcl::ShellStart start;
    start.Verb = "open";
    start.File = address;
    start.Show = SW_SHOWMAXIMIZED;
    vcl::ShellRun(start);
}

} // namespace

TKavroConfig::TKavroConfig(vcl::Component* owner) : vcl::Form(owner) {}

TKavroConfig::~TKavroConfig() {
    // The list outlives the window: it must not call back into it.
    if (created_) {
        System().Items().OnChange = nullptr;
        System().OnCollision = nullptr;
    }
    // The controls go after this part of the window: their focus moves must not reach it.
    if (vtSystemItems) vtSystemItems->OnEnter = vtSystemItems->OnExit = nullptr;
    if (vcl::App().MainForm() == this) vcl::App().SetAccelerators(nullptr, nullptr);
    if (accelerators_) ::DestroyAcceleratorTable(accelerators_);
}

std::string TKavroConfig::ClassName() const {
    return MainWindowClassName;
}

TQvoSystem& TKavroConfig::System() const {
    return QvoSystem();
}

std::string TKavroConfig::Text(const char* key, const char* english) const {
    return lang_.GetTextDef(key, english);
}

// ---------------------------------------------------------------------------------------
// Building the window

void TKavroConfig::Build() {
    SetText("Kavrel Config");
    SetPosition(vcl::Position::ScreenCenter);
    if (HICON icon = ::LoadIconA(::GetModuleHandleA(nullptr), "MAINICON")) {
        ::SendMessageA(Handle(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
        ::SendMessageA(Handle(), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
    }
    CreateActions();
    CreateMenus();
    SetClientSize(760, 540);

    Panel1 = Add<vcl::Panel>("Panel1", this, 8, TopMargin, 664, 480);
    CreateGrids();
    lblStatus = Add<vcl::Label>("lblStatus", this, 8, 500, 400, 13);
    lblStatus->SetShowAccelChar(false);
    lblStatus->SetEndEllipsis(true);

    imgIcons = Add<vcl::ImageList>("imgIcons", 16, 16);
    vtSystemItems->SetImages(imgIcons);
    vtOptimizedItems->SetImages(imgIcons);

    Timer1 = Add<vcl::Timer>("Timer1");
    Timer1->SetEnabled(false);
    Timer1->SetInterval(20);
    Timer1->OnTimer = [this](vcl::Object*) { Timer1Timer(); };

    OpenDialog1 = Add<vcl::OpenDialog>("OpenDialog1");
    SaveDialog1 = Add<vcl::SaveDialog>("SaveDialog1");

    OnShow = [this](vcl::Object*) { FormShow(); };
    OnCreate = [this](vcl::Object*) { FormCreate(); };
}

void TKavroConfig::CreateActions() {
    auto action = [this](const char* name, const char* caption, void (TKavroConfig::*run)()) {
        vcl::Action* a = Add<vcl::Action>(name);
        a->SetCaption(caption);
        if (run) a->OnExecute = [this, run](vcl::Object*) { (this->*run)(); };
        return a;
    };
    actRefreshList = action("actRefreshList", "&Refresh list", &TKavroConfig::RefreshList);
    actRefreshList->SetShortCut(VK_F5);
    actAddItem = action("actAddItem", "Add entry..", &TKavroConfig::AddItem);
    actAddItem->SetShortCut(vcl::MakeShortCut('N', vcl::scCtrl));
    actEditItem = action("actEditItem", "Edit entry..", &TKavroConfig::EditItem);
    actDeleteItem = action("actDeleteItem", "Delete entry", &TKavroConfig::DeleteItem);
    actDeleteItem->SetShortCut(vcl::MakeShortCut(VK_DELETE, vcl::scCtrl));
    actSave = action("actSave", "Save..", &TKavroConfig::Save);
    actSave->SetShortCut(vcl::MakeShortCut('S', vcl::scCtrl));
    actUndo = action("actUndo", "Undo modifications", &TKavroConfig::Reload);
    actUndo->SetHint("Undo all unsaved modification(s)");
    actBackup = action("actBackup", "Backup", &TKavroConfig::Backup);
    actRestore = action("actRestore", "Restore", &TKavroConfig::Restore);
    actConfigure = action("actConfigure", "Contigure..", &TKavroConfig::ShowOptions);
    actActivate = action("actActivate", "Activate", &TKavroConfig::Activate);
    actDivide = action("actDivide", "Divide Delays Equally", &TKavroConfig::Divide);
    actHomePage = action("actHomePage", "Home page", nullptr);
    actHomePage->OnExecute = [](vcl::Object*) { OpenPage(KavrelHomePage); };
    actDonate = action("actDonate", "Donation", nullptr);
    actDonate->OnExecute = [](vcl::Object*) { OpenPage(KavrelDonationPage); };
    actAbout = action("actAbout", "About..", &TKavroConfig::ShowAbout);
    actHelpContent = action("actHelpContent", "Help Content", nullptr);
    actHelpContent->OnExecute = [](vcl::Object*) { OpenPage(KavrelHelpPage); };
    actHelpContent->SetShortCut(VK_F1);
    actQuit = action("actQuit", "&Quit", nullptr);
    actQuit->OnExecute = [this](vcl::Object*) { Close(); };
    actRunNow = action("actRunNow", "Run Now!", &TKavroConfig::RunNow);
    actEditItem->SetEnabled(false);
    actDeleteItem->SetEnabled(false);
    actSave->SetEnabled(false);
    actUndo->SetEnabled(false);
}

void TKavroConfig::CreateMenus() {
    MainMenu1 = Add<vcl::MainMenu>("MainMenu1");
    int separators = 0;
    auto fill = [&](vcl::MenuItem* menu, std::initializer_list<vcl::Action*> actions) {
        for (vcl::Action* a : actions) {
            auto* item = Add<vcl::MenuItem>(a ? "mi" + a->Name().substr(3)
                                              : "N" + std::to_string(++separators));
            if (a)
                item->SetAction(a);
            else
                item->SetCaption("-");
            menu->Add(item);
        }
    };
    auto top = [&](const char* name, const char* caption) {
        auto* item = Add<vcl::MenuItem>(name);
        item->SetCaption(caption);
        MainMenu1->Items().Add(item);
        return item;
    };
    File1 = top("File1", "&File");
    fill(File1, {actRefreshList, nullptr, actAddItem, actEditItem, actDeleteItem, nullptr, actSave,
                 actUndo, nullptr, actBackup, actRestore, nullptr, actQuit});
    Actions1 = top("Actions1", "&Actions");
    fill(Actions1, {actActivate, actDivide, nullptr, actConfigure});
    mnLanguage = top("mnLanguage", "&Language");
    Help1 = top("Help1", "&Help");
    fill(Help1, {actHelpContent, actHomePage, actDonate, nullptr, actAbout});
    SetMenu(MainMenu1);

    PopupMenu1 = Add<vcl::PopupMenu>("PopupMenu1");
    auto* runNow = Add<vcl::MenuItem>("miRunNow");
    runNow->SetAction(actRunNow);
    PopupMenu1->Items().Add(runNow);
    accelerators_ = vcl::CreateActionAccelerators(*this);
}

void TKavroConfig::CreateGrids() {
    Label1 = Add<vcl::Label>("Label1", Panel1, 0, 0, 300, 13);
    vtSystemItems = Add<vcl::Grid>("vtSystemItems", Panel1, 0, GridLabelHeight, 664, 200);
    Label2 = Add<vcl::Label>("Label2", Panel1, 0, 224, 300, 13);
    // A language's caption may be longer than the list is wide: it ends with "..." at the
    // list's edge, and its tool tip shows it whole. An "&" in it is only a character.
    for (vcl::Label* caption : {Label1, Label2}) {
        caption->SetShowAccelChar(false);
        caption->SetEndEllipsis(true);
    }
    vtOptimizedItems = Add<vcl::Grid>("vtOptimizedItems", Panel1, 0, 240, 664, 200);

    vtSystemItems->AddColumn("Name", 160);
    vtSystemItems->AddColumn("Command", 220);
    vtSystemItems->AddColumn("Location", 150);
    vtOptimizedItems->AddColumn("Name", 160);
    vtOptimizedItems->AddColumn("Command", 220);
    // Wider than the 56 pixels of old: the sort arrow would cut the title to "D...".
    vtOptimizedItems->AddColumn("Delay", 72, vcl::Alignment::Right);
    vtOptimizedItems->AddColumn("Original location", 145);

    for (vcl::Grid* grid : {vtSystemItems, vtOptimizedItems}) {
        grid->SetSortColumn(2);
        grid->SetPopupMenu(PopupMenu1);
        grid->OnChange = [this](vcl::Grid&, vcl::Node*) { UpdateItemActions(); };
        grid->OnDblClick = [this](vcl::Grid&) { actEditItem->Execute(); };
        grid->OnKeyPress = [this](vcl::Grid&, char& key) {
            if (key == '\r') {
                key = 0;
                actEditItem->Execute();
            }
        };
        grid->OnGetImageIndex = [](vcl::Grid&, vcl::Node& node, int column, int& image) {
            const TItemViewRecord* record = ItemViewRecord(NodeItem(&node));
            image = column == 0 && record ? record->ImageIndex : -1;
        };
    }
    // Both lists show name and command first; the queue puts the delay before the location.
    auto cellText = [this](bool queue) {
        return [this, queue](vcl::Grid&, vcl::Node& node, int column, std::string& text) {
            const TStartupItem* item = NodeItem(&node);
            if (!item) return;
            if (column == 0)
                text = item->Name();
            else if (column == 1)
                text = item->GetCommand();
            else if (queue && column == 2)
                text = DelayText(item->Delay());
            else if (column == (queue ? 3 : 2))
                text = System().LocationText(item->Location());
        };
    };
    vtSystemItems->OnGetText = cellText(false);
    vtOptimizedItems->OnGetText = cellText(true);
    // The hints show the cell's own text (the grid's default without OnGetHint).
    vtSystemItems->OnCompareNodes = [](vcl::Grid&, vcl::Node& a, vcl::Node& b, int column) {
        return CompareSystemItems(NodeItem(&a), NodeItem(&b), column);
    };
    vtOptimizedItems->OnCompareNodes = [](vcl::Grid&, vcl::Node& a, vcl::Node& b, int) {
        return CompareQueuedItems(NodeItem(&a), NodeItem(&b));
    };
    vtSystemItems->OnHeaderClick = [this](vcl::Grid&, int column) { SystemHeaderClick(column); };
    vtOptimizedItems->OnHeaderClick = [this](vcl::Grid&, int column) { QueueHeaderClick(column); };

    // Every change of a check box goes through the window: the grid's own change is refused,
    // and the window decides after the grid's event has returned.
    vtSystemItems->OnChecking = [this](vcl::Grid&, vcl::Node& node, vcl::CheckState&,
                                       bool& allowed) {
        allowed = false;
        ::PostMessageA(Handle(), WM_CHECK_SYSTEM_NODE, reinterpret_cast<WPARAM>(&node), 0);
    };
    vtOptimizedItems->OnChecking = [this](vcl::Grid&, vcl::Node& node, vcl::CheckState&,
                                          bool& allowed) {
        allowed = false;
        ::PostMessageA(Handle(), WM_CHECK_QUEUE_NODE, reinterpret_cast<WPARAM>(&node), 0);
    };

    // Dragging: only the other grid's selection, and never a read-only item.
    auto acceptFrom = [](vcl::Grid* from) {
        return [from](vcl::Grid&, vcl::Grid& source, bool& accept) {
            const TStartupItem* item = NodeItem(source.FirstSelected());
            accept = &source == from && item && !item->IsReadOnly();
        };
    };
    vtOptimizedItems->OnDragOver = acceptFrom(vtSystemItems);
    vtSystemItems->OnDragOver = acceptFrom(vtOptimizedItems);
    vtOptimizedItems->OnDragDrop = [this](vcl::Grid&, vcl::Grid&) { QueueSelectedSystemItem(); };
    vtSystemItems->OnDragDrop = [this](vcl::Grid&, vcl::Grid&) { UnqueueSelectedQueueItem(); };

    // The focus decides which list Edit and Delete act on, so they follow it too.
    vtSystemItems->OnEnter = [this](vcl::Object*) { UpdateItemActions(*vtSystemItems); };
    vtSystemItems->OnExit = [this](vcl::Object*) { UpdateItemActions(*vtOptimizedItems); };
}

void TKavroConfig::FormCreate() {
    LayoutControls();
    TStartupItems& items = System().Items();
    items.ItemDataSize = sizeof(TItemViewRecord);
    // Every item of the managed list is shown: no filter.
    items.OnFilter = nullptr;
    System().OnCollision = [this](TQvoSystem& system) { ShowCollisions(system); };
    created_ = true;
    lang_.SetLangManager(&System().LangManager());
    FillLanguageMenu();
    BindTexts();
    BuildToolBar();
}

void TKavroConfig::BuildToolBar() {
    ToolImages = Add<TPngImages>("PngImages1");
    static const char* const names[] = {
        "RefreshIcoXL", "AddIcoXL",    "EditIcoXL",     "DeleteIcoXL",    "SaveIcoXL",
        "UndoIcoXL",    "ConfigIcoXL", "HomeIcoXL",     "DonateIcoXL",    "AboutIcoXL",
        "HelpIcoXL",    "QuitIcoXL",   "ActivateIcoXL", "DeactivateIcoXL"};
    vcl::Action* const owners[] = {
        actRefreshList, actAddItem, actEditItem, actDeleteItem,  actSave, actUndo,     actConfigure,
        actHomePage,    actDonate,  actAbout,    actHelpContent, actQuit, actActivate, nullptr};
    HINSTANCE module = ::GetModuleHandleA(nullptr);
    for (int i = 0; i < 14; ++i) {
        const int index = ToolImages->AddFromResource(module, names[i]);
        if (owners[i]) owners[i]->SetImageIndex(index);
        if (i == 12) activateImage_ = index;
        if (i == 13) deactivateImage_ = index;
    }

    ToolBar = Add<TPngToolBar>("PngToolBar1");
    ToolBar->SetParent(this);
    ToolBar->SetAlign(TAlign::alNone);
    ToolBar->SetBounds(8, 0, ClientWidth() - 16, ToolBarHeight);
    ToolBar->SetAnchors(vcl::akLeft | vcl::akTop | vcl::akRight);
    ToolBar->SetButtonHeight(52);
    ToolBar->SetButtonWidth(48);
    ToolBar->SetSeparatorWidth(12);
    ToolBar->SetMarginLeft(0);
    ToolBar->SetMarginTop(4);
    ToolBar->SetImages(ToolImages);
    for (vcl::Action* action : std::initializer_list<vcl::Action*>{
             actAddItem, actEditItem, actDeleteItem, actSave, actUndo, nullptr, actConfigure,
             actActivate, nullptr, actHomePage, actDonate, actAbout, actHelpContent, nullptr,
             actQuit}) {
        if (action)
            ToolBar->AddButton()->SetAction(action);
        else
            ToolBar->AddSeparator();
    }
    ToolBar->LayoutButtons();
}

// The frame's arithmetic, again whenever the window changes its size; the two lists share the
// panel's height.
void TKavroConfig::LayoutControls() {
    if (!Panel1 || !lblStatus || !vtOptimizedItems) return;
    lblStatus->SetBounds(8, ClientHeight() - lblStatus->Height() - 4,
                         std::max(0, ClientWidth() - 16), lblStatus->Height());
    Panel1->SetBounds(8, TopMargin, std::max(0, ClientWidth() - 16),
                      std::max(0, lblStatus->Top() - TopMargin - 2));
    const int width = Panel1->Width();
    const int gridHeight = std::max(40, (Panel1->Height() - 2 * GridLabelHeight - 8) / 2);
    Label1->SetBounds(0, 0, width, Label1->Height());
    vtSystemItems->SetBounds(0, GridLabelHeight, width, gridHeight);
    Label2->SetBounds(0, vtSystemItems->Top() + gridHeight + 8, width, Label2->Height());
    vtOptimizedItems->SetBounds(0, Label2->Top() + GridLabelHeight, width,
                                std::max(40, Panel1->Height() - Label2->Top() - GridLabelHeight));
    // The location texts are long ("Registry (x86)\Current User..."): the last column takes
    // the room the list has left, never less than its own width.
    for (vcl::Grid* grid : {vtSystemItems, vtOptimizedItems}) {
        const size_t last = grid->ColumnCount() - 1;
        int used = 0;
        for (size_t i = 0; i < last; ++i)
            used += grid->Column(i).Width();
        const int room =
            grid->ClientWidth() - used - vcl::DesignExtent(::GetSystemMetrics(SM_CXVSCROLL));
        grid->Column(last).SetWidth(std::max(last == 2 ? 150 : 145, room));
    }
}

void TKavroConfig::BindTexts() {
    auto bind = [this](TMessageObject* object, const char* caption, const char* hint) {
        if (caption) lang_.AddClient(object, lckCaption, caption);
        if (hint) lang_.AddClient(object, lckHint, hint);
    };
    bind(File1, "File", nullptr);
    bind(mnLanguage, "Language", nullptr);
    bind(Label1, "SysStartupItems", nullptr);
    bind(Label2, "OptStartupItems", nullptr);
    bind(actRefreshList, "RefreshList", "RefreshListHint");
    bind(actAddItem, "AddItem", "AddItemHint");
    bind(actEditItem, "EditItem", "EditItemHint");
    bind(actDeleteItem, "DeleteItem", "DeleteItemHint");
    bind(actSave, "Save", "SaveHint");
    bind(actConfigure, "Configuration", "ConfigurationHint");
    bind(actActivate, "Activate", "ActivateHint");
    bind(actHomePage, "HomePage", "HomePageHint");
    bind(actDonate, "Donation", "DonationHint");
    bind(actAbout, "About", "AboutHint");
    bind(actHelpContent, "HelpContent", "HelpContentHint");
    bind(actQuit, "QuitAppl", "QuitApplHint");
    bind(Actions1, "Actions", nullptr);
    bind(Help1, "Help", nullptr);
    static const char* const systemColumns[] = {"Name", "Command", "Location"};
    for (int i = 0; i < 3; ++i)
        bind(&vtSystemItems->Column(i), systemColumns[i], nullptr);
    static const char* const queueColumns[] = {"Name", "Command", "Delay", "OriLocation"};
    for (int i = 0; i < 4; ++i)
        bind(&vtOptimizedItems->Column(i), queueColumns[i], nullptr);
    bind(OpenDialog1, "OpenDlgTitle", nullptr);
    bind(actDivide, "DivideDelayEqually", nullptr);
    // A kind of its own: the client tells the window, which rebuilds its status line.
    lang_.AddClient(this, lckStatusLine, "System");
}

void TKavroConfig::FillLanguageMenu() {
    TLangManager& manager = System().LangManager();
    mnLanguage->Clear();
    const std::string current = manager.LangName();
    int index = 0;
    for (const std::string& line : manager.Languages().Lines()) {
        const std::string name = line.substr(0, line.find('='));
        auto* item = Add<vcl::MenuItem>("mnLang" + std::to_string(index++));
        // The name as it is: an "&" in it marks no letter.
        item->SetCaption(EscapeHotkeys(name));
        item->SetChecked(SameLangText(name, current));
        item->OnClick = [this](vcl::Object* sender) { LanguageMenuClick(sender); };
        mnLanguage->Add(item);
    }
}

// A caption without its "&" marks ("&&" stays one "&").
static std::string StripHotkey(const std::string& caption) {
    std::string text;
    for (size_t i = 0; i < caption.size(); ++i) {
        if (caption[i] == '&' && ++i >= caption.size()) break;
        text += caption[i];
    }
    return text;
}

void TKavroConfig::LanguageMenuClick(vcl::Object* sender) {
    auto* clicked = dynamic_cast<vcl::MenuItem*>(sender);
    if (!clicked) return;
    // A language that cannot be loaded raises after the built-in one took its place: the
    // marks still follow what is current.
    struct Remark {
        TKavroConfig& form;
        ~Remark() {
            const std::string current = QvoSystem().LangManager().LangName();
            for (size_t i = 0; i < form.mnLanguage->Count(); ++i) {
                vcl::MenuItem* item = form.mnLanguage->Items(i);
                item->SetChecked(StripHotkey(item->Caption()) == current);
            }
        }
    } remark{*this};
    System().Settings().SetLangName(StripHotkey(clicked->Caption()));
}

void TKavroConfig::UpdateStatusLine() {
    TQvoSystem& system = System();
    system.ReadAgentState();
    statusKnown_ = true;
    ShowStatusLine();
    const bool deactivate =
        system.AgentInUserRun || (system.AgentInMachineRun && system.IsAllUsersScope());
    lang_.AddClient(actActivate, lckCaption, deactivate ? "Deactivate" : "Activate");
    lang_.AddClient(actActivate, lckHint, deactivate ? "DeactivateHint" : "ActivateHint");
    if (activateImage_ >= 0)
        actActivate->SetImageIndex(deactivate ? deactivateImage_ : activateImage_);
}

// The texts are joined, never used as a format: a language's text is shown as it stands.
void TKavroConfig::ShowStatusLine() {
    if (!statusKnown_) return;
    const TQvoSystem& system = System();
    // The line says what starts at logon: the queue without a window, also for a choice of
    // the one with a window stored earlier (no such program is built; the agent falls back).
    auto state = [this](bool active) {
        if (!active) return Text("Inactive", "Inactive");
        return Text("Active", "Active") + "(" + Text("GUIless", "GUIless") + ")";
    };
    lblStatus->SetText(Text("System", "System") + ": " + state(system.AgentInMachineRun) + " - " +
                       WinSystem().SessionUser().UserName() + ": " +
                       state(system.AgentInUserRun));
}

void TKavroConfig::Dispatch(TMessage& message) {
    // The status line is made of several texts: it is made again after every change of
    // language (the window's own client sends this).
    if (message.Msg == LM_LANGCHANGED) ShowStatusLine();
    vcl::Form::Dispatch(message);
}

void TKavroConfig::FormShow() {
    if (showDone_) return;
    showDone_ = true;
    OnShow = nullptr;
    UpdateStatusLine();
    ::PostMessageA(Handle(), WM_DECIDE_SCOPE, 0, 0);
}

LRESULT TKavroConfig::WindowProc(UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_CHECK_SYSTEM_NODE:
        CheckSystemNode(reinterpret_cast<vcl::Node*>(wp));
        return 0;
    case WM_CHECK_QUEUE_NODE:
        CheckQueueNode(reinterpret_cast<vcl::Node*>(wp));
        return 0;
    case WM_DECIDE_SCOPE:
        DecideScope();
        return 0;
    case WM_ACTIVATE:
    case WM_ENABLE:
    case WM_SHOWWINDOW:
        // The main loop's shortcuts belong to this window; a dialog in between may have taken
        // the loop's table (it translates keys only for the window it names).
        if (wp) vcl::App().SetAccelerators(Handle(), accelerators_);
        break;
    case WM_SIZE: {
        LRESULT result = vcl::Form::WindowProc(msg, wp, lp);
        if (wp != SIZE_MINIMIZED) LayoutControls();
        return result;
    }
    default:
        break;
    }
    return vcl::Form::WindowProc(msg, wp, lp);
}

// ---------------------------------------------------------------------------------------
// Program start: scope of work and the first load

void TKavroConfig::DecideScope() {
    TQvoSystem& system = System();
    TWinProcessUser& user = WinProcessUser();
    const bool allSwitch = HasAllSwitch(ProgramArguments());
    if (!user.IsAdmin()) {
        system.SetAllUsersScope(false);
        Timer1->SetEnabled(true);
        return;
    }
    if (allSwitch && user.IsElevated()) {
        system.SetAllUsersScope(true);
        Timer1->SetEnabled(true);
        return;
    }
    if (!allSwitch) {
        bool askAgain = false;
        do {
            const uint8_t adminScope = system.Settings().AdminScope;
            if (adminScope == 0 || askAgain) {
                askAgain = false;
                auto dialog = vcl::Form::Create<TfrmChooseScope>(this);
                if (dialog->ShowModal() != vcl::mrOk) {
                    CloseWithoutAsking = true;
                    Close();
                    return;
                }
                system.SetAllUsersScope(dialog->AllUsers);
            } else {
                system.SetAllUsersScope(adminScope == 2);
            }
            if (system.IsAllUsersScope() && !user.IsElevated()) {
                ReleaseInstanceMutex();
                vcl::ShellStart start;
                start.Verb = "runas";
                start.File = ProgramPath();
                start.Parameters = "-all";
                start.Show = SW_SHOWNORMAL;
                start.WantProcess = true;
                vcl::ShellResult started;
                try {
                    started = vcl::ShellRun(start);
                } catch (...) {
                    CreateInstanceMutex();
                    throw;
                }
                if (started.Process) {
                    ::WaitForInputIdle(started.Process.get(), INFINITE);
                    started.Process.reset();
                    CloseWithoutAsking = true;
                    ActivateOtherInstance();
                    vcl::App().Terminate();
                    return;
                }
                if (!started.Succeeded && started.Error == ERROR_CANCELLED) {
                    CreateInstanceMutex();
                    ShowLangMessage(Text("NotElevatedMsg", ""), mtError, MsgDlgButtons({mbOK}),
                                    mbOK, 0, Text("NotElevatedTitle", "Not Elevated"));
                    askAgain = true;
                } else if (!started.Succeeded) {
                    CreateInstanceMutex();
                    throw EOSError(started.Error, SysErrorMessage(started.Error));
                } else {
                    // Started without a process handle and without an error. When the mutex
                    // exists again, the elevated instance runs and this one gives way as after
                    // a normal start; otherwise the user chooses again, so the same choice is
                    // never repeated without an answer between.
                    if (!CreateInstanceMutex()) {
                        ReleaseInstanceMutex();
                        CloseWithoutAsking = true;
                        ActivateOtherInstance();
                        vcl::App().Terminate();
                        return;
                    }
                    askAgain = true;
                }
            }
        } while (system.IsAllUsersScope() && !user.IsElevated());
    }
    Timer1->SetEnabled(true);
    CloseWithoutAsking = false;
}

void TKavroConfig::Timer1Timer() {
    Timer1->SetEnabled(false);
    Reload();
}

void TKavroConfig::Reload() {
    TQvoSystem& system = System();
    Timer1->SetEnabled(false);
    ReadAnew(
        [&] {
            // No row may point at an item the reload frees.
            vtSystemItems->Clear();
            vtOptimizedItems->Clear();
            system.Items().Clear();
            system.Refresh();
        },
        true);
}

void TKavroConfig::ReadAnew(const std::function<void()>& read, bool formerDataCounts) {
    TQvoSystem& system = System();
    system.Items().OnChange = nullptr;
    // A list file that cannot be read (damaged, or one a standard user could have written)
    // does not stop the rest: the system carries on past it. Whatever the read got through,
    // the window shows it, with the handler attached, before the failure is reported.
    std::exception_ptr failure;
    try {
        read();
    } catch (...) {
        failure = std::current_exception();
    }
    system.Items().OnChange = [this](TStartupItem*) { ItemsModified(); };
    FillItemLists();
    actSave->SetEnabled(system.IsModified() ||
                        (formerDataCounts && system.HasFormerData()));
    // After a failure the lists lack what could not be read: Undo reads everything again, once
    // the user has put the file right, without a restart; only a whole read that gets through
    // ends that.
    if (formerDataCounts) readFailed_ = failure != nullptr;
    actUndo->SetEnabled(actSave->Enabled() || readFailed_);
    if (failure) std::rethrow_exception(failure);
}

void TKavroConfig::ItemsModified() {
    actSave->SetEnabled(true);
    actUndo->SetEnabled(true);
}

void TKavroConfig::UpdateSaveActions() {
    actSave->SetEnabled(System().IsModified());
    actUndo->SetEnabled(actSave->Enabled() || readFailed_);
}

// ---------------------------------------------------------------------------------------
// The lists

void TKavroConfig::LoadItemIcons() {
    imgIcons->Clear();
    for (TStartupItem* item : System().Items())
        AddFileIcon(item->GetResolvedProgram(), imgIcons->Handle());
}

vcl::Node* TKavroConfig::AddItemNode(vcl::Grid& grid, TStartupItem* item, int imageIndex) {
    vcl::Node* node = grid.AddNode(item);
    grid.SetCheckState(node, CheckLookOf(*item));
    if (TItemViewRecord* record = ItemViewRecord(item)) {
        record->ImageIndex = imageIndex;
        record->Node = node;
    }
    return node;
}

void TKavroConfig::FillItemLists() {
    LoadItemIcons();
    vtSystemItems->BeginUpdate();
    vtOptimizedItems->BeginUpdate();
    vtSystemItems->Clear();
    vtOptimizedItems->Clear();
    // A deleted item waits only for the save that removes its entry and frees it.
    int index = 0;
    for (TStartupItem* item : System().Items()) {
        if (!item->Deleted())
            AddItemNode(item->Managed() ? *vtOptimizedItems : *vtSystemItems, item, index);
        ++index;
    }
    SortQueue();
    SortSystemList();
    vtOptimizedItems->EndUpdate();
    vtSystemItems->EndUpdate();
    // Clearing the lists dropped their selections without a word from them.
    UpdateItemActions();
}

void TKavroConfig::UpdateCheckLooks() {
    for (vcl::Grid* grid : {vtSystemItems, vtOptimizedItems})
        for (vcl::Node* node : grid->Nodes())
            if (const TStartupItem* item = NodeItem(node))
                grid->SetCheckState(node, CheckLookOf(*item));
}

void TKavroConfig::SortQueue() {
    vtOptimizedItems->Sort(2, vtOptimizedItems->GetSortDirection());
}

void TKavroConfig::SortSystemList() {
    vtSystemItems->Sort();
}

TStartupItem* TKavroConfig::NodeItem(const vcl::Node* node) {
    return node ? static_cast<TStartupItem*>(node->Data) : nullptr;
}

vcl::CheckState TKavroConfig::CheckLookOf(const TStartupItem& item) {
    if (item.Enabled())
        return item.IsReadOnly() ? vcl::CheckState::CheckedPressed : vcl::CheckState::Checked;
    return item.IsReadOnly() ? vcl::CheckState::UncheckedPressed : vcl::CheckState::Unchecked;
}

vcl::Grid& TKavroConfig::CurrentGrid() const {
    return vtSystemItems->Focused() ? *vtSystemItems : *vtOptimizedItems;
}

TStartupItem* TKavroConfig::SelectedItem() const {
    return NodeItem(CurrentGrid().FirstSelected());
}

void TKavroConfig::UpdateItemActions() {
    UpdateItemActions(CurrentGrid());
}

void TKavroConfig::UpdateItemActions(vcl::Grid& current) {
    const bool selected = NodeItem(current.FirstSelected()) != nullptr;
    actEditItem->SetEnabled(selected);
    actDeleteItem->SetEnabled(selected);
    actRunNow->SetEnabled(selected);
}

void TKavroConfig::SystemHeaderClick(int column) {
    if (column == vtSystemItems->SortColumn())
        vtSystemItems->SetSortDirection(Flipped(vtSystemItems->GetSortDirection()));
    else
        vtSystemItems->SetSortColumn(column);
    SortSystemList();
}

void TKavroConfig::QueueHeaderClick(int column) {
    if (column != vtOptimizedItems->SortColumn()) return;
    vtOptimizedItems->SetSortDirection(Flipped(vtOptimizedItems->GetSortDirection()));
    SortQueue();
}

void TKavroConfig::QueueSelectedSystemItem() {
    vcl::Node* node = vtSystemItems->FirstSelected();
    TStartupItem* item = NodeItem(node);
    if (!item || item->IsReadOnly()) return;
    TQvoSystem& system = System();
    TConfiguration& settings = system.Settings();
    int32_t delay = 0;
    if (settings.AlwaysNewItemToTheLast || item->Delay() == 0)
        delay = system.GetLastManagedDelay() + settings.GetDelayInterval();
    if (settings.ShowEditNewItem) {
        // The editor's answer holds: with "Queued" unticked the entry stays where it is.
        if (!ShowItemDialog(item, true, delay)) return;
    } else {
        if (delay != 0) item->SetDelay(delay);
        item->SetManaged(true);
    }
    ShowItemNode(item);
}

void TKavroConfig::UnqueueSelectedQueueItem() {
    vcl::Node* node = vtOptimizedItems->FirstSelected();
    TStartupItem* item = NodeItem(node);
    if (!item || item->IsReadOnly()) return;
    item->SetManaged(false);
    ShowItemNode(TakeEntryFor(*item, true));
}

TStartupItem* TKavroConfig::TakeEntryFor(TStartupItem& unqueued, bool joinEdited) {
    // Each row goes before its item is freed.
    return System().TakeEntryFor(unqueued, joinEdited, [this](TStartupItem& twin) {
        TItemViewRecord* record = ItemViewRecord(&twin);
        if (!record || !record->Node) return;
        for (vcl::Grid* grid : {vtSystemItems, vtOptimizedItems})
            if (grid->Contains(record->Node)) grid->DeleteNode(record->Node);
        record->Node = nullptr;
    });
}

// A system entry's box works as a queued one's: the change marks the item, and Save brings it
// into the system (a disabled entry is taken out, an enabled one written back). Writing at
// once would leave the system and the saved list apart until Save, and Undo or closing
// without saving would lose the entry.
void TKavroConfig::CheckSystemNode(vcl::Node* node) {
    if (!vtSystemItems->Contains(node)) return;
    TStartupItem* item = NodeItem(node);
    if (!item) return;
    if (item->IsReadOnly())
        throw Exception(Text("CanNotModifyItem", "You can not modify this item"));
    if (item->Enabled() && !ShowWarningDialog(wkDisablingSysItem)) return;
    if (!vtSystemItems->Contains(node)) return;
    item->SetEnabled(!item->Enabled());
    vtSystemItems->SetCheckState(node, CheckLookOf(*item));
}

void TKavroConfig::CheckQueueNode(vcl::Node* node) {
    if (!vtOptimizedItems->Contains(node)) return;
    TStartupItem* item = NodeItem(node);
    if (!item) return;
    if (item->IsReadOnly())
        throw Exception(Text("CanNotModifyItem", "You can not modify this item"));
    if (item->Enabled() && !ShowWarningDialog(wkDisablingQueueItem)) return;
    if (!vtOptimizedItems->Contains(node)) return;
    item->SetEnabled(!item->Enabled());
    vtOptimizedItems->SetCheckState(node, CheckLookOf(*item));
}

void TKavroConfig::MoveItemNode(TStartupItem* item) {
    ShowItemNode(item);
}

void TKavroConfig::ShowItemNode(TStartupItem* item) {
    TItemViewRecord* record = ItemViewRecord(item);
    if (!record) return;
    vcl::Grid& to = item->Managed() ? *vtOptimizedItems : *vtSystemItems;
    vcl::Node* old = record->Node;
    if (old && to.Contains(old)) {
        to.SetCheckState(old, CheckLookOf(*item));
        to.RepaintNode(old);
    } else {
        // Whichever list showed it gives its row up: one row an item, in the list its flag
        // names.
        for (vcl::Grid* grid : {vtSystemItems, vtOptimizedItems})
            if (old && grid->Contains(old)) grid->DeleteNode(old);
        record->Node = nullptr;
        AddItemNode(to, item, record->ImageIndex);
    }
    if (item->Managed())
        SortQueue();
    else
        SortSystemList();
    UpdateItemActions();
}

void TKavroConfig::ShowException(std::exception_ptr error) {
    ShowLangMessage(vcl::Application::ExceptionMessage(error), mtError, MsgDlgButtons({mbOK}),
                    mbOK);
}

bool TKavroConfig::CloseQuery() {
    if (!vcl::Form::CloseQuery()) return false;
    if (CloseWithoutAsking) return true;
    TQvoSystem& system = System();
    if (system.IsModified()) {
        const vcl::ModalResult answer =
            ShowLangMessage(Text("CloseStillModifiedMsg",
                                 "You have modified the startup items. Do you want to save "
                                 "before close?"),
                            mtConfirmation, mbYesNoCancel, mbYes);
        if (answer == vcl::mrCancel) return false;
        if (answer == vcl::mrYes) {
            // Saved whatever the Save action shows: a failed save raises, so the window stays
            // open and the error is shown; one the user declined keeps it open too.
            Save();
            if (system.IsModified()) return false;
        } else if (ShowLangMessage(Text("CloseStillModifiedMsg2", ""), mtWarning, mbYesNo, mbNo, 0,
                                   Text("CloseModifiedTitle2", "")) != vcl::mrYes) {
            return false;
        }
    }
    system.ReadAgentState();
    if (system.Settings().GetWarnCloseInactive() && !system.AgentInUserRun &&
        !system.AgentInMachineRun)
        return ShowWarningDialog(wkCloseInactive);
    return true;
}

// ---------------------------------------------------------------------------------------
// Commands

void TKavroConfig::RefreshList() {
    TQvoSystem& system = System();
    ReadAnew(
        [&] {
            system.ScanSystemItems();
            system.CheckItemsPresent();
        },
        false);
}

namespace {
// The editor's test for a name that another entry of the lists holds in the same place: saving
// the edited item under it would replace that entry. The queue's own logon entry is never in
// the lists, but a Run value of its name is taken for it: the scan would hide the entry, and
// activating the queue would replace it.
TfrmStartupItem::TNameTaken NameTakenBesides(TQvoSystem& system, const TStartupItem* item) {
    return [&system, item](const std::string& name, unsigned location) {
        if (IsRegistryLocation(location) && SameText(name, AgentRunValueName)) return true;
        const auto place = static_cast<TStartupLocation>(location);
        auto holds = [&](const std::string& otherName, TStartupLocation otherPlace) {
            return SameText(otherName, name) && SameSystemEntry(otherPlace, place);
        };
        // Until the next save, an entry deleted or renamed in the lists keeps its name in
        // Windows, and that save removes whatever entry then carries it.
        for (const TStartupItem* other : system.Items())
            if (other != item &&
                ((!other->Deleted() && holds(other->Name(), other->Location())) ||
                 (other->OriginalLocation() != slNone &&
                  holds(other->OriginalName(), other->OriginalLocation()))))
                return true;
        return false;
    };
}
} // namespace

bool TKavroConfig::ShowItemDialog(TStartupItem* item, bool queue, int32_t delay) {
    std::unique_ptr<TStartupItem> copy = item->Clone();
    copy->AssignAll(*item);
    if (delay != 0) copy->SetDelay(delay);
    if (queue) copy->SetManaged(true);
    auto editor = vcl::Form::Create<TfrmStartupItem>(this);
    editor->SetItem(copy.get());
    editor->SetNameTaken(NameTakenBesides(System(), item));
    if (editor->ShowModal() != vcl::mrOk || item->IsReadOnly()) return false;
    const std::string oldProgram = item->GetResolvedProgram();
    item->AssignAll(*copy);
    if (!SameText(oldProgram, item->GetResolvedProgram())) {
        if (TItemViewRecord* record = ItemViewRecord(item)) {
            record->ImageIndex = AddFileIcon(item->GetResolvedProgram(), imgIcons->Handle());
        }
    }
    return true;
}

void TKavroConfig::AddItem() {
    OpenDialog1->SetFilter("Executables|*.exe|All files|*.*");
    OpenDialog1->SetDefaultExt("");
    OpenDialog1->SetInitialDir("");
    OpenDialog1->SetFileName("");
    OpenDialog1->SetOptions(OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST |
                            OFN_ENABLESIZING | OFN_DONTADDTORECENT);
    OpenDialog1->SetTitle(Text("OpenDlgTitle", "Select file to be executed"));
    if (!OpenDialog1->Execute() || !FileExists(OpenDialog1->FileName())) return;
    TQvoSystem& system = System();
    auto item = std::make_unique<TStartupItem>();
    // A new entry is in no place of the system yet: nothing there is its to remove.
    item->SetLocationDirect(slHKCURun);
    item->SetOriginalLocation(slNone);
    const std::string file = OpenDialog1->FileName();
    std::string name = ExtractFileName(file);
    name.resize(name.size() - ExtractFileExt(name).size());
    item->SetNameDirect(name);
    item->SetCommand(file.find(' ') == std::string::npos ? file : "\"" + file + "\"");
    item->SetManaged(true);
    item->SetDelay(system.GetLastManagedDelay() + system.Settings().GetDelayInterval());
    auto editor = vcl::Form::Create<TfrmStartupItem>(this);
    editor->SetItem(item.get());
    editor->SetNameTaken(NameTakenBesides(system, item.get()));
    if (editor->ShowModal() != vcl::mrOk) return;
    TStartupItem* added = item.release();
    added->SetModified(true);
    system.Items().Add(added);
    const int image = AddFileIcon(added->GetResolvedProgram(), imgIcons->Handle());
    // The editor's "Queued" answer names the list.
    AddItemNode(added->Managed() ? *vtOptimizedItems : *vtSystemItems, added, image);
    if (added->Managed())
        SortQueue();
    else
        SortSystemList();
    ItemsModified();
}

void TKavroConfig::EditItem() {
    TStartupItem* item = SelectedItem();
    if (!item) return;
    const bool wasQueued = item->Managed();
    if (!ShowItemDialog(item, false, 0)) return;
    // Out of the queue, as by a drag: a change the user made to the row of its entry stands.
    if (wasQueued && !item->Managed()) item = TakeEntryFor(*item, true);
    ShowItemNode(item);
}

void TKavroConfig::DeleteItem() {
    vcl::Grid& grid = CurrentGrid();
    vcl::Node* node = grid.FirstSelected();
    TStartupItem* item = NodeItem(node);
    if (!item) return;
    if (item->IsReadOnly())
        throw Exception(Text("CanNotDeleteItem", "You can not delete this item"));
    if (!ConfirmDeleteItem(item)) return;
    item->SetDeleted(true);
    grid.DeleteNode(node);
    if (TItemViewRecord* record = ItemViewRecord(item)) record->Node = nullptr;
    UpdateItemActions();
}

void TKavroConfig::Save() {
    // Saving after a list could not be read writes the lists without what it held; its
    // entries, queued and out of Windows, would then be started by nobody. The user decides.
    if (readFailed_ &&
        ShowLangMessage("A list could not be read when the lists were loaded, and the entries "
                        "it holds are not shown. Saving now writes the lists as they are shown, "
                        "without those entries (the copy of a damaged list stays where the "
                        "message named it). Save anyway?",
                        mtWarning, mbYesNo, mbNo) != vcl::mrYes)
        return;
    // A save may untick entries (a re-added entry goes with its queued item): the boxes follow
    // the items whether or not the save gets through.
    try {
        System().SaveManagedItems(true);
    } catch (...) {
        UpdateCheckLooks();
        throw;
    }
    UpdateCheckLooks();
    readFailed_ = false; // the files hold what the window shows
    UpdateSaveActions();
    UpdateItemActions();
    // Saving applies enabled system entries and drops deleted items: the lists show the state.
    ::InvalidateRect(vtSystemItems->Handle(), nullptr, TRUE);
    ::InvalidateRect(vtOptimizedItems->Handle(), nullptr, TRUE);
}

static std::string BackupFileName() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_s(&local, &now);
    char text[32];
    std::strftime(text, sizeof text, "vy%y%m%d%H%M.vyk", &local);
    return text;
}

void TKavroConfig::Backup() {
    TQvoSystem& system = System();
    if (system.IsModified())
        throw Exception(Text("SaveBeforeBackupMsg",
                             "Please save modifications you have made before backing up"));
    system.EnsureBackupFolder();
    SaveDialog1->SetTitle(Text("BackupDialogTitle", "Backup Startup Items As.."));
    SaveDialog1->SetFileName(BackupFileName());
    SaveDialog1->SetFilter(Text("BackupFiles", "Kavrel backup files") + "|*.vyk|" +
                           Text("AllFiles", "All files") + "|*.*");
    SaveDialog1->SetDefaultExt("vyk");
    SaveDialog1->SetOptions(OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_ENABLESIZING);
    SaveDialog1->SetInitialDir(system.GetBackupFolder());
    if (!SaveDialog1->Execute()) return;
    const std::string file = SaveDialog1->FileName();
    if (file.empty()) return;
    if (FileExists(file) &&
        ShowLangMessage(Text("BackupFileExistsWarn", "Destination file is exists, backup "
                                                     "operation will overwrite this file and the "
                                                     "current content will be lost. Are you sure?"),
                        mtWarning, mbYesNo, mbNo) != vcl::mrYes)
        return;
    system.SaveBackup(file);
}

void TKavroConfig::Restore() {
    TQvoSystem& system = System();
    OpenDialog1->SetTitle(Text("RestoreDialogTitle", "Restore Startup Items From.."));
    OpenDialog1->SetFileName("");
    OpenDialog1->SetFilter(Text("BackupFiles", "Kavrel backup files") + "|*.vyk|" +
                           Text("AllFiles", "All files") + "|*.*");
    OpenDialog1->SetDefaultExt("vyk");
    OpenDialog1->SetOptions(OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST |
                            OFN_ENABLESIZING);
    OpenDialog1->SetInitialDir(system.GetBackupFolder());
    if (!OpenDialog1->Execute() || OpenDialog1->FileName().empty()) return;
    // Read in full before anything changes: a backup that cannot be read leaves the list and
    // the window as they were, rows, selection and unsaved changes alike.
    TStartupItems restored(true);
    try {
        system.ReadBackup(OpenDialog1->FileName(), restored);
    } catch (const Exception& e) {
        // The reason alone ("Invalid content") does not say which file or what became of the
        // lists.
        throw Exception(e.Message() + ". \"" + OpenDialog1->FileName() +
                        "\" was not restored; nothing was changed.");
    }
    // What Windows starts beside the backup's items is shown too, as after every load; the
    // restored items themselves are the user's unsaved change, which the scan leaves alone.
    ReadAnew(
        [&] {
            // No row may point at an item the restore frees.
            vtSystemItems->Clear();
            vtOptimizedItems->Clear();
            system.RestoreItems(restored);
            system.ScanSystemItems();
            system.CheckItemsPresent();
        },
        false);
}

void TKavroConfig::Divide() {
    TQvoSystem& system = System();
    const int count = system.CountManagedItems(false);
    if (count == 0)
        throw Exception(Text("NoQueuedItemMsg", "You have no startup item in the queue"));
    int32_t maximum = system.GetLastManagedDelay();
    if (!InputDuration(Text("MaxDelayTitle", "Maximum Delay Time"),
                       Text("MaxDelayPrompt", "Enter maximum delay time"), maximum, this))
        return;
    TStartupItems& items = system.Items();
    const bool sorted = items.Sorted();
    items.SetSorted(false);
    std::vector<TStartupItem*> order(items.begin(), items.end());
    int k = 0;
    for (TStartupItem* item : order) {
        if (!item->Managed() || item->Deleted() || !item->Enabled()) continue;
        item->SetDelay(DividedDelay(maximum, count, ++k));
    }
    items.SetSorted(sorted);
    SortQueue();
    ::InvalidateRect(vtOptimizedItems->Handle(), nullptr, TRUE);
}

bool TKavroConfig::QueueActive() const {
    TQvoSystem& system = System();
    system.ReadAgentState();
    return (WinProcessUser().IsAdmin() && system.IsAllUsersScope() && system.AgentInMachineRun) ||
           system.AgentInUserRun;
}

void TKavroConfig::Activate() {
    TQvoSystem& system = System();
    if (!QueueActive()) {
        bool hasGui = false;
        if (!ChooseAgent(hasGui, this)) return;
        system.InstallAgent(hasGui, system.IsAllUsersScope());
    } else {
        if (ShowLangMessage(Text("DeactivateWarn", "Are you sure you want to deactivate Kavrel?"),
                            mtConfirmation, mbYesNo, mbNo) != vcl::mrYes)
            return;
        system.UninstallAgent();
    }
    UpdateStatusLine();
}

// Started on a copy outside the list with the waits cleared: "Run now" is for seeing the
// program start, and waiting until it is idle or closed would freeze this window meanwhile.
void TKavroConfig::RunNow() {
    TStartupItem* item = SelectedItem();
    if (!item) return;
    // The copy has no location, so it takes every field whatever the item's rights are.
    TStartupItem copy;
    copy.AssignAll(*item);
    copy.SetLocationDirect(slNone);
    copy.SetCommand(item->GetCommand());
    copy.SetWindowSize(item->WindowSize());
    copy.SetPriority(item->Priority());
    copy.SetWaitUntilActive(false);
    copy.SetPauseUntilClosed(false);
    const DWORD result = copy.Execute();
    const std::string text = result == ERROR_SUCCESS
                                 ? "Item " + item->Name() + " has been executed successfully"
                                 : SysErrorMessage(result);
    // The answer to this window's command: owned by it and centred on it.
    auto box = vcl::Form::Create<TMessageForm>(this, text, mtCustom, MsgDlgButtons({mbOK}));
    box->SetPosition(vcl::Position::OwnerFormCenter);
    box->ShowModal();
}

void TKavroConfig::ShowCollisions(TQvoSystem&) {
    // OK frees the items it takes out of the queue; the lists must not show them meanwhile.
    // Every caller fills the lists again after the scan.
    vtSystemItems->Clear();
    vtOptimizedItems->Clear();
    UpdateItemActions();
    auto dialog = vcl::Form::Create<TfrmCollisions>(this);
    dialog->ShowModal();
}

void TKavroConfig::ShowOptions() {
    auto dialog = vcl::Form::Create<TfrmConfig>(this);
    if (dialog->ShowModal() == vcl::mrOk) {
        ::InvalidateRect(vtSystemItems->Handle(), nullptr, TRUE);
        ::InvalidateRect(vtOptimizedItems->Handle(), nullptr, TRUE);
    }
}

void TKavroConfig::ShowAbout() {
    auto dialog = vcl::Form::Create<TfrmAbout>(this);
    dialog->ShowModal();
}

// ---------------------------------------------------------------------------------------
// The program

int RunQvo() {
    if (!ClaimInstance()) {
        ActivateOtherInstance();
        return 0;
    }
    vcl::Application& app = vcl::App();
    try {
        app.Initialize();
        app.SetTitle("Kavrel Config");
        StartQvoSystem();
        app.SetExceptionSink(&TKavroConfig::ShowException);
        app.CreateForm<TKavroConfig>();
        app.Run(); // raises only when the main window could not be shown
    } catch (...) {
        // No window runs yet that would report it: the error is shown here, in the program's
        // own dialog when its system stands, else in the standard box, and the start fails.
        app.HandleException(std::current_exception());
        try {
            DestroyQvoSystem();
        } catch (...) {
            app.HandleException(std::current_exception());
        }
        ReleaseInstanceMutex();
        return 1;
    }
    DestroyQvoSystem();
    ReleaseInstanceMutex();
    return 0;
}
