#include "Form_Main.h"
#include "FileInfo.h"
#include "Form_ChooseAgent.h"
#include "Form_ChooseScope.h"
#include "Form_Config.h"
#include "Form_InputDuration.h"
#include "ItemView.h"
#include "QvoInstance.h"
#include "base/SysUtils.h"
#include "system/Form_Warning.h"
#include "system/LangMessage.h"
#include "system/QvoStart.h"
#include "system/qvo_system.h"
#include "vcl/ExtCtrls.h"
#include "vcl/StdCtrls.h"
#include <shellapi.h>
#include <algorithm>
#include <ctime>
// The dialogs that join as they are built: the item editor, the collisions list, the About
// box and the delete confirmation.
#if __has_include("Form_Item.h")
#include "Form_Item.h"
#define KAVREL_ITEM_EDITOR 1
#endif
#if __has_include("Form_Collisions.h")
#include "Form_Collisions.h"
#define KAVREL_COLLISIONS_DIALOG 1
#endif
#if __has_include("Form_About.h")
#include "Form_About.h"
#define KAVREL_ABOUT_BOX 1
#endif
#if __has_include("Form_ItemMessage.h")
#include "Form_ItemMessage.h"
#define KAVREL_DELETE_DIALOG 1
#endif

TShellStarter ShellStarter = &ShellExecuteStart;

TShellStart ShellExecuteStart(const char* verb, const std::string& file,
                              const std::string& parameters, int show) {
    SHELLEXECUTEINFOA info{};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
    info.lpVerb = verb;
    info.lpFile = file.c_str();
    info.lpParameters = parameters.empty() ? nullptr : parameters.c_str();
    info.nShow = show;
    TShellStart result;
    if (!::ShellExecuteExA(&info)) {
        result.Error = ::GetLastError();
        if (result.Error == ERROR_SUCCESS) result.Error = ERROR_GEN_FAILURE;
        return result;
    }
    result.Process.reset(info.hProcess);
    return result;
}

namespace {

constexpr int TopMargin = 4;
constexpr int GridLabelHeight = 16;
constexpr UINT_PTR Timer1Id = 1;
// Command ids of the menu items and shortcuts; far from IDOK and IDCANCEL.
constexpr UINT CommandBase = 1000;

// The other direction of a sort.
bool Flipped(bool descending) {
    return !descending;
}

} // namespace

TKavroConfig::TKavroConfig(vcl::Component* owner) : vcl::Form(owner) {}

TKavroConfig::~TKavroConfig() {
    // The list outlives the window: it must not call back into it.
    if (created_) {
        System().Items().OnChange = nullptr;
        System().OnCollision = nullptr;
    }
    if (Handle()) ::KillTimer(Handle(), Timer1Id);
    if (vcl::App().MainForm() == this) vcl::App().SetAccelerators(nullptr, nullptr);
    if (accelerators_) ::DestroyAcceleratorTable(accelerators_);
    if (PopupMenu1) ::DestroyMenu(PopupMenu1);
    // The grids go with the form's components; the icons they show go last.
    DestroyComponents();
    if (imgIcons) ImageList_Destroy(imgIcons);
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
    SetClientSize(720, 540);

    Panel1 = Add<vcl::Panel>("Panel1", this, 8, TopMargin, 664, 480);
    CreateGrids();
    lblStatus = Add<vcl::Label>("lblStatus", this, 8, 500, 400, 13);
    lblStatus->SetShowAccelChar(false);

    imgIcons = ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 16, 64);
    vtSystemItems->SetImages(imgIcons);
    vtOptimizedItems->SetImages(imgIcons);

    OpenDialog1 = Add<TFileDialog>("OpenDialog1", false);
    SaveDialog1 = Add<TFileDialog>("SaveDialog1", true);

    OnShow = [this](vcl::Object*) { FormShow(); };
    OnCreate = [this](vcl::Object*) { FormCreate(); };
}

void TKavroConfig::CreateActions() {
    auto action = [this](const char* name, const char* caption, void (TKavroConfig::*run)()) {
        TQvoAction* a = Add<TQvoAction>(name);
        a->SetCaption(caption);
        if (run) a->OnExecute = [this, run](vcl::Object*) { (this->*run)(); };
        commands_.push_back(a);
        return a;
    };
    actRefreshList = action("actRefreshList", "&Refresh list", &TKavroConfig::RefreshList);
    actRefreshList->SetShortCut(VK_F5);
    actAddItem = action("actAddItem", "Add entry..", &TKavroConfig::AddItem);
    actAddItem->SetShortCut('N', true);
    actEditItem = action("actEditItem", "Edit entry..", &TKavroConfig::EditItem);
    actDeleteItem = action("actDeleteItem", "Delete entry", &TKavroConfig::DeleteItem);
    actDeleteItem->SetShortCut(VK_DELETE, true);
    actSave = action("actSave", "Save..", &TKavroConfig::Save);
    actSave->SetShortCut('S', true);
    actUndo = action("actUndo", "Undo modifications", &TKavroConfig::Reload);
    actUndo->SetHint("Undo all unsaved modification(s)");
    actBackup = action("actBackup", "Backup", &TKavroConfig::Backup);
    actRestore = action("actRestore", "Restore", &TKavroConfig::Restore);
    actConfigure = action("actConfigure", "Contigure..", &TKavroConfig::ShowOptions);
    actActivate = action("actActivate", "Activate", &TKavroConfig::Activate);
    actDivide = action("actDivide", "Divide Delays Equally", &TKavroConfig::Divide);
    actHomePage = action("actHomePage", "Home page", nullptr);
    actHomePage->OnExecute = [](vcl::Object*) {
        ShellStarter("open", KavrelHomePage, "", SW_SHOWMAXIMIZED);
    };
    actDonate = action("actDonate", "Donation", nullptr);
    actDonate->OnExecute = [](vcl::Object*) {
        ShellStarter("open", KavrelDonationPage, "", SW_SHOWMAXIMIZED);
    };
    actAbout = action("actAbout", "About..", &TKavroConfig::ShowAbout);
    actHelpContent = action("actHelpContent", "Help Content", nullptr);
    actHelpContent->OnExecute = [](vcl::Object*) {
        ShellStarter("open", KavrelHelpPage, "", SW_SHOWMAXIMIZED);
    };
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
    auto commandId = [this](TQvoAction* a) {
        return static_cast<UINT>(CommandBase +
                                 (std::find(commands_.begin(), commands_.end(), a) - commands_.begin()));
    };
    auto fill = [&](HMENU menu, std::initializer_list<TQvoAction*> items) {
        for (TQvoAction* a : items) {
            if (!a) {
                ::AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
                continue;
            }
            ::AppendMenuA(menu, MF_STRING, commandId(a), a->Caption().c_str());
            a->LinkMenuItem(menu, static_cast<UINT>(::GetMenuItemCount(menu) - 1));
        }
    };
    auto popup = [&](const char* name, const char* caption, HMENU menu) {
        TQvoAction* a = Add<TQvoAction>(name);
        a->SetCaption(caption);
        ::AppendMenuA(MainMenu1, MF_POPUP, reinterpret_cast<UINT_PTR>(menu), caption);
        a->LinkMenuItem(MainMenu1, static_cast<UINT>(::GetMenuItemCount(MainMenu1) - 1));
        a->OnChange = [this](TQvoAction&) {
            if (Handle()) ::DrawMenuBar(Handle());
        };
        return a;
    };
    MainMenu1 = ::CreateMenu();
    HMENU file = ::CreatePopupMenu();
    fill(file, {actRefreshList, nullptr, actAddItem, actEditItem, actDeleteItem, nullptr, actSave,
                actUndo, nullptr, actBackup, actRestore, nullptr, actQuit});
    HMENU actions = ::CreatePopupMenu();
    fill(actions, {actActivate, actDivide, nullptr, actConfigure});
    HMENU languages = ::CreatePopupMenu();
    HMENU help = ::CreatePopupMenu();
    fill(help, {actHelpContent, actHomePage, actDonate, nullptr, actAbout});
    File1 = popup("File1", "&File", file);
    Actions1 = popup("Actions1", "&Actions", actions);
    mnLanguage = popup("mnLanguage", "&Language", languages);
    Help1 = popup("Help1", "&Help", help);
    ::SetMenu(Handle(), MainMenu1);

    PopupMenu1 = ::CreatePopupMenu();
    ::AppendMenuA(PopupMenu1, MF_STRING, commandId(actRunNow), actRunNow->Caption().c_str());
    actRunNow->LinkMenuItem(PopupMenu1, 0);
    BuildAccelerators();
}

void TKavroConfig::BuildAccelerators() {
    std::vector<ACCEL> table;
    for (size_t i = 0; i < commands_.size(); ++i) {
        if (!commands_[i]->ShortCutKey()) continue;
        ACCEL a{};
        a.fVirt = static_cast<BYTE>(FVIRTKEY | (commands_[i]->ShortCutCtrl() ? FCONTROL : 0));
        a.key = commands_[i]->ShortCutKey();
        a.cmd = static_cast<WORD>(CommandBase + i);
        table.push_back(a);
    }
    accelerators_ = ::CreateAcceleratorTableA(table.data(), static_cast<int>(table.size()));
}

void TKavroConfig::CreateGrids() {
    Label1 = Add<vcl::Label>("Label1", Panel1, 0, 0, 300, 13);
    vtSystemItems = Add<TItemGrid>("vtSystemItems", Panel1, 0, GridLabelHeight, 664, 200);
    Label2 = Add<vcl::Label>("Label2", Panel1, 0, 224, 300, 13);
    vtOptimizedItems = Add<TItemGrid>("vtOptimizedItems", Panel1, 0, 240, 664, 200);

    vtSystemItems->AddColumn("Name", 160);
    vtSystemItems->AddColumn("Command", 220);
    vtSystemItems->AddColumn("Location", 150);
    vtOptimizedItems->AddColumn("Name", 160);
    vtOptimizedItems->AddColumn("Command", 220);
    // Wider than the 56 pixels of old: the sort arrow would cut the title to "D...".
    vtOptimizedItems->AddColumn("Delay", 72, true);
    vtOptimizedItems->AddColumn("Original location", 145);

    for (TItemGrid* grid : {vtSystemItems, vtOptimizedItems}) {
        grid->SetSortColumn(2);
        grid->SetPopupMenu(PopupMenu1, Handle());
        grid->OnChange = [this](TGridNode* node) { GridChange(node); };
        grid->OnDblClick = [this] { actEditItem->Execute(); };
        grid->OnEnter = [this] { actEditItem->Execute(); };
    }
    vtSystemItems->OnGetText = [this](const TGridNode& node, int column) {
        if (!node.Item) return std::string();
        const TStartupItem& item = *node.Item;
        switch (column) {
        case 0:
            return item.Name();
        case 1:
            return item.GetCommand();
        case 2:
            return System().LocationText(item.Location());
        default:
            return std::string();
        }
    };
    vtOptimizedItems->OnGetText = [this](const TGridNode& node, int column) {
        if (!node.Item) return std::string();
        const TStartupItem& item = *node.Item;
        switch (column) {
        case 0:
            return item.Name();
        case 1:
            return item.GetCommand();
        case 2:
            return DelayText(item.Delay());
        case 3:
            return System().LocationText(item.Location());
        default:
            return std::string();
        }
    };
    vtSystemItems->OnCompare = [](const TGridNode& a, const TGridNode& b, int column) {
        return CompareSystemItems(a.Item, b.Item, column);
    };
    vtOptimizedItems->OnCompare = [](const TGridNode& a, const TGridNode& b, int) {
        return CompareQueuedItems(a.Item, b.Item);
    };
    vtSystemItems->OnHeaderClick = [this](int column) { SystemHeaderClick(column); };
    vtOptimizedItems->OnHeaderClick = [this](int column) { QueueHeaderClick(column); };

    // Every change of a check box goes through the window: the grid never changes one itself,
    // and the window decides after the grid's event has returned.
    vtSystemItems->OnChecking = [this](TGridNode* node) {
        ::PostMessageA(Handle(), WM_CHECK_SYSTEM_NODE, reinterpret_cast<WPARAM>(node), 0);
    };
    vtOptimizedItems->OnChecking = [this](TGridNode* node) {
        ::PostMessageA(Handle(), WM_CHECK_QUEUE_NODE, reinterpret_cast<WPARAM>(node), 0);
    };

    // Dragging: only the other grid's selection, and never a read-only item.
    auto acceptFrom = [](TItemGrid* from) {
        return [from](TItemGrid& source) {
            if (&source != from) return false;
            const TStartupItem* item = NodeItem(source.FirstSelected());
            return item && !item->IsReadOnly();
        };
    };
    vtOptimizedItems->OnDragOver = acceptFrom(vtSystemItems);
    vtSystemItems->OnDragOver = acceptFrom(vtOptimizedItems);
    vtOptimizedItems->OnDragDrop = [this](TItemGrid&) { QueueSelectedSystemItem(); };
    vtSystemItems->OnDragDrop = [this](TItemGrid&) { UnqueueSelectedQueueItem(); };
}

void TKavroConfig::FormCreate() {
    LayoutControls();
    TStartupItems& items = System().Items();
    items.ItemDataSize = sizeof(TItemViewRecord);
    // Every item of the managed list is shown: no filter.
    items.OnFilter = nullptr;
    System().OnCollision = [this](TQvoSystem& system) { ShowCollisions(system); };
    created_ = true;
    RegisterQvoLangClients();
    lang_.SetLangManager(&System().LangManager());
    FillLanguageMenu();
    BindTexts();
}

// The frame's arithmetic, again whenever the window changes its size; the two lists share the
// panel's height.
void TKavroConfig::LayoutControls() {
    if (!Panel1 || !lblStatus || !vtOptimizedItems) return;
    lblStatus->SetTop(ClientHeight() - lblStatus->Height() - 4);
    Panel1->SetBounds(8, TopMargin, std::max(0, ClientWidth() - 16),
                      std::max(0, lblStatus->Top() - TopMargin - 2));
    const int width = Panel1->Width();
    const int gridHeight = std::max(40, (Panel1->Height() - 2 * GridLabelHeight - 8) / 2);
    Label1->SetTop(0);
    vtSystemItems->SetBounds(0, GridLabelHeight, width, gridHeight);
    Label2->SetTop(vtSystemItems->Top() + gridHeight + 8);
    vtOptimizedItems->SetBounds(0, Label2->Top() + GridLabelHeight, width,
                                std::max(40, Panel1->Height() - Label2->Top() - GridLabelHeight));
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
        bind(vtSystemItems->Column(i), systemColumns[i], nullptr);
    static const char* const queueColumns[] = {"Name", "Command", "Delay", "OriLocation"};
    for (int i = 0; i < 4; ++i)
        bind(vtOptimizedItems->Column(i), queueColumns[i], nullptr);
    bind(OpenDialog1, "OpenDlgTitle", nullptr);
    bind(actDivide, "DivideDelayEqually", nullptr);
}

void TKavroConfig::FillLanguageMenu() {
    TLangManager& manager = System().LangManager();
    MENUITEMINFOA info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_SUBMENU;
    ::GetMenuItemInfoA(MainMenu1, 2, TRUE, &info);
    HMENU menu = info.hSubMenu;
    while (::GetMenuItemCount(menu) > 0)
        ::DeleteMenu(menu, 0, MF_BYPOSITION);
    for (TQvoAction* old : LanguageItems) {
        commands_.erase(std::remove(commands_.begin(), commands_.end(), old), commands_.end());
        delete old;
    }
    LanguageItems.clear();
    const std::string current = manager.LangName();
    for (const std::string& line : manager.Languages().Lines()) {
        const std::string name = line.substr(0, line.find('='));
        TQvoAction* item = Add<TQvoAction>("mnLang" + std::to_string(LanguageItems.size()));
        item->SetCaption(name);
        item->SetChecked(SameLangText(name, current));
        item->OnExecute = [this, item](vcl::Object*) { LanguageMenuClick(item); };
        commands_.push_back(item);
        ::AppendMenuA(menu, MF_STRING, CommandBase + commands_.size() - 1, name.c_str());
        item->LinkMenuItem(menu, static_cast<UINT>(LanguageItems.size()));
        LanguageItems.push_back(item);
    }
}

void TKavroConfig::LanguageMenuClick(TQvoAction* clicked) {
    // A language that cannot be loaded raises after the built-in one took its place: the
    // marks still follow what is current.
    struct Remark {
        TKavroConfig& form;
        ~Remark() {
            const std::string current = QvoSystem().LangManager().LangName();
            for (TQvoAction* item : form.LanguageItems)
                item->SetChecked(StripHotkey(item->Caption()) == current);
        }
    } remark{*this};
    System().Settings().SetLangName(StripHotkey(clicked->Caption()));
}

void TKavroConfig::UpdateStatusLine() {
    TQvoSystem& system = System();
    system.ReadAgentState();
    auto state = [this](bool active, bool gui) {
        if (!active) return Text("Inactive", "Inactive");
        return Text("Active", "Active") + "(" +
               (gui ? Text("GUI", "GUI") : Text("GUIless", "GUIless")) + ")";
    };
    lblStatus->SetText(Text("System", "System") + ": " +
                       state(system.AgentInMachineRun, system.AgentMachineGui) + " - " +
                       WinSystem().SessionUser().UserName() + ": " +
                       state(system.AgentInUserRun, system.AgentUserGui));
    const bool deactivate =
        system.AgentInUserRun || (system.AgentInMachineRun && system.IsAllUsersScope());
    lang_.AddClient(actActivate, lckCaption, deactivate ? "Deactivate" : "Activate");
    lang_.AddClient(actActivate, lckHint, deactivate ? "DeactivateHint" : "ActivateHint");
}

void TKavroConfig::FormShow() {
    if (showDone_) return;
    showDone_ = true;
    OnShow = nullptr;
    UpdateStatusLine();
    ::PostMessageA(Handle(), WM_DECIDE_SCOPE, 0, 0);
}

void TKavroConfig::SetTimer1(bool on) {
    timerOn_ = on;
    if (on)
        ::SetTimer(Handle(), Timer1Id, 20, nullptr);
    else
        ::KillTimer(Handle(), Timer1Id);
}

LRESULT TKavroConfig::WindowProc(UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_CHECK_SYSTEM_NODE:
        CheckSystemNode(reinterpret_cast<TGridNode*>(wp));
        return 0;
    case WM_CHECK_QUEUE_NODE:
        CheckQueueNode(reinterpret_cast<TGridNode*>(wp));
        return 0;
    case WM_DECIDE_SCOPE:
        DecideScope();
        return 0;
    case WM_TIMER:
        if (wp == Timer1Id) {
            if (timerOn_) Timer1Timer();
            return 0;
        }
        break;
    case WM_ACTIVATE:
        // The main loop's shortcuts belong to this window while it is the active one.
        if (LOWORD(wp) != WA_INACTIVE) vcl::App().SetAccelerators(Handle(), accelerators_);
        break;
    case WM_COMMAND:
        if (lp == 0 && LOWORD(wp) >= CommandBase && LOWORD(wp) < CommandBase + commands_.size()) {
            commands_[LOWORD(wp) - CommandBase]->Execute();
            return 0;
        }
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
        SetTimer1(true);
        return;
    }
    if (allSwitch && user.IsElevated()) {
        system.SetAllUsersScope(true);
        SetTimer1(true);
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
                TShellStart started;
                try {
                    started = ShellStarter("runas", ProgramPath(), "-all", SW_SHOWNORMAL);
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
                if (started.Error == ERROR_CANCELLED) {
                    CreateInstanceMutex();
                    ShowLangMessage(Text("NotElevatedMsg", ""), mtError, MsgDlgButtons({mbOK}),
                                    mbOK, 0, Text("NotElevatedTitle", "Not Elevated"));
                    askAgain = true;
                } else if (started.Error != ERROR_SUCCESS) {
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
    SetTimer1(true);
    CloseWithoutAsking = false;
}

void TKavroConfig::Timer1Timer() {
    SetTimer1(false);
    Reload();
}

void TKavroConfig::Reload() {
    TQvoSystem& system = System();
    system.Items().OnChange = nullptr;
    system.Items().Clear();
    SetTimer1(false);
    // The old nodes point at items that are gone.
    vtSystemItems->Clear();
    vtOptimizedItems->Clear();
    system.Refresh();
    FillItemLists();
    system.Items().OnChange = [this](TStartupItem*) { ItemsModified(); };
    actSave->SetEnabled(system.Items().IsModified() || system.HasFormerData());
    actUndo->SetEnabled(actSave->Enabled());
}

void TKavroConfig::ItemsModified() {
    actSave->SetEnabled(true);
    actUndo->SetEnabled(true);
}

void TKavroConfig::UpdateSaveActions() {
    actSave->SetEnabled(System().Items().IsModified());
    actUndo->SetEnabled(actSave->Enabled());
}

// ---------------------------------------------------------------------------------------
// The lists

void TKavroConfig::LoadItemIcons() {
    ImageList_RemoveAll(imgIcons);
    for (TStartupItem* item : System().Items())
        AddFileIcon(item->GetResolvedProgram(), imgIcons);
}

TGridNode* TKavroConfig::AddItemNode(TItemGrid& grid, TStartupItem* item, int imageIndex) {
    TGridNode* node = grid.AddNode(item, imageIndex, CheckLookOf(*item));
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
    int index = 0;
    for (TStartupItem* item : System().Items()) {
        AddItemNode(item->Managed() ? *vtOptimizedItems : *vtSystemItems, item, index);
        ++index;
    }
    SortQueue();
    SortSystemList();
    vtOptimizedItems->EndUpdate();
    vtSystemItems->EndUpdate();
}

void TKavroConfig::SortQueue() {
    vtOptimizedItems->SetSortColumn(2);
    vtOptimizedItems->Sort();
}

void TKavroConfig::SortSystemList() {
    vtSystemItems->Sort();
}

TStartupItem* TKavroConfig::NodeItem(const TGridNode* node) {
    return node ? node->Item : nullptr;
}

TCheckLook TKavroConfig::CheckLookOf(const TStartupItem& item) {
    if (item.Enabled())
        return item.IsReadOnly() ? TCheckLook::CheckedPressed : TCheckLook::Checked;
    return item.IsReadOnly() ? TCheckLook::UncheckedPressed : TCheckLook::Unchecked;
}

TItemGrid& TKavroConfig::CurrentGrid() const {
    return vtSystemItems->Focused() ? *vtSystemItems : *vtOptimizedItems;
}

TStartupItem* TKavroConfig::SelectedItem() const {
    return NodeItem(CurrentGrid().FirstSelected());
}

void TKavroConfig::GridChange(TGridNode* node) {
    actEditItem->SetEnabled(node != nullptr);
    actDeleteItem->SetEnabled(node != nullptr);
}

void TKavroConfig::SystemHeaderClick(int column) {
    if (column == vtSystemItems->SortColumn())
        vtSystemItems->SetDescending(Flipped(vtSystemItems->Descending()));
    else
        vtSystemItems->SetSortColumn(column);
    SortSystemList();
}

void TKavroConfig::QueueHeaderClick(int column) {
    if (column != vtOptimizedItems->SortColumn()) return;
    vtOptimizedItems->SetDescending(Flipped(vtOptimizedItems->Descending()));
    SortQueue();
}

void TKavroConfig::QueueSelectedSystemItem() {
    TGridNode* node = vtSystemItems->FirstSelected();
    TStartupItem* item = NodeItem(node);
    if (!item || item->IsReadOnly()) return;
    TQvoSystem& system = System();
    TConfiguration& settings = system.Settings();
    int32_t delay = 0;
    if (settings.AlwaysNewItemToTheLast || item->Delay() == 0)
        delay = system.GetLastManagedDelay() + settings.GetDelayInterval();
    if (settings.ShowEditNewItem) {
        if (!ShowItemDialog(item, true, delay)) return;
    } else if (delay != 0) {
        item->SetDelay(delay);
    }
    item->SetManaged(true);
    const TItemViewRecord* record = ItemViewRecord(item);
    const int image = record ? record->ImageIndex : node->ImageIndex;
    vtSystemItems->DeleteNode(node);
    AddItemNode(*vtOptimizedItems, item, image);
    SortQueue();
}

void TKavroConfig::UnqueueSelectedQueueItem() {
    TGridNode* node = vtOptimizedItems->FirstSelected();
    TStartupItem* item = NodeItem(node);
    if (!item || item->IsReadOnly()) return;
    item->SetManaged(false);
    const TItemViewRecord* record = ItemViewRecord(item);
    const int image = record ? record->ImageIndex : node->ImageIndex;
    vtOptimizedItems->DeleteNode(node);
    AddItemNode(*vtSystemItems, item, image);
    SortSystemList();
}

// A system entry's box works as a queued one's: the change marks the item, and Save brings it
// into the system (a disabled entry is taken out, an enabled one written back). Writing at
// once would leave the system and the saved list apart until Save, and Undo or closing
// without saving would lose the entry.
void TKavroConfig::CheckSystemNode(TGridNode* node) {
    if (!vtSystemItems->Contains(node)) return;
    TStartupItem* item = NodeItem(node);
    if (!item) return;
    if (item->IsReadOnly()) throw Exception(Text("CanNotModifyItem", "You can not modify this item"));
    if (item->Enabled() && !ShowWarningDialog(wkDisablingSysItem)) return;
    if (!vtSystemItems->Contains(node)) return;
    item->SetEnabled(!item->Enabled());
    node->Grid->SetCheckLook(node, CheckLookOf(*item));
}

void TKavroConfig::CheckQueueNode(TGridNode* node) {
    if (!vtOptimizedItems->Contains(node)) return;
    TStartupItem* item = NodeItem(node);
    if (!item) return;
    if (item->IsReadOnly()) throw Exception(Text("CanNotModifyItem", "You can not modify this item"));
    if (item->Enabled() && !ShowWarningDialog(wkDisablingQueueItem)) return;
    if (!vtOptimizedItems->Contains(node)) return;
    item->SetEnabled(!item->Enabled());
    node->Grid->SetCheckLook(node, CheckLookOf(*item));
}

void TKavroConfig::MoveItemNode(TStartupItem* item) {
    TItemViewRecord* record = ItemViewRecord(item);
    if (!record) return;
    TItemGrid& to = item->Managed() ? *vtOptimizedItems : *vtSystemItems;
    TItemGrid& from = item->Managed() ? *vtSystemItems : *vtOptimizedItems;
    TGridNode* old = record->Node;
    AddItemNode(to, item, record->ImageIndex);
    if (old && from.Contains(old)) from.DeleteNode(old);
    SortQueue();
}

void TKavroConfig::ShowException(std::exception_ptr error) {
    ShowLangMessage(vcl::Application::ExceptionMessage(error), mtError, MsgDlgButtons({mbOK}),
                    mbOK);
}

bool TKavroConfig::CloseQuery() {
    if (!vcl::Form::CloseQuery()) return false;
    if (CloseWithoutAsking) return true;
    TQvoSystem& system = System();
    if (system.Items().IsModified()) {
        const vcl::ModalResult answer =
            ShowLangMessage(Text("CloseStillModifiedMsg",
                                 "You have modified the startup items. Do you want to save "
                                 "before close?"),
                            mtConfirmation, mbYesNoCancel, mbYes);
        if (answer == vcl::mrCancel) return false;
        if (answer == vcl::mrYes) {
            actSave->Execute();
        } else if (ShowLangMessage(Text("CloseStillModifiedMsg2", ""), mtWarning, mbYesNo, mbNo,
                                   0, Text("CloseModifiedTitle2", "")) != vcl::mrYes) {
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
    system.Items().OnChange = nullptr;
    system.ScanSystemItems();
    system.CheckItemsPresent();
    system.Items().OnChange = [this](TStartupItem*) { ItemsModified(); };
    FillItemLists();
    actSave->SetEnabled(system.Items().IsModified());
    actUndo->SetEnabled(actSave->Enabled());
}

bool TKavroConfig::ShowItemDialog(TStartupItem* item, bool queue, int32_t delay) {
    std::unique_ptr<TStartupItem> copy = item->Clone();
    copy->AssignAll(*item);
    if (delay != 0) copy->SetDelay(delay);
    if (queue) copy->SetManaged(true);
#ifdef KAVREL_ITEM_EDITOR
    auto editor = vcl::Form::Create<TfrmStartupItem>(this);
    editor->SetItem(copy.get());
    if (editor->ShowModal() != vcl::mrOk || item->IsReadOnly()) return false;
#else
    if (item->IsReadOnly()) return false;
#endif
    const std::string oldProgram = item->GetResolvedProgram();
    item->AssignAll(*copy);
    if (!SameText(oldProgram, item->GetResolvedProgram())) {
        if (TItemViewRecord* record = ItemViewRecord(item)) {
            record->ImageIndex = AddFileIcon(item->GetResolvedProgram(), imgIcons);
            if (record->Node) record->Node->ImageIndex = record->ImageIndex;
        }
    }
    return true;
}

void TKavroConfig::AddItem() {
    OpenDialog1->Filter = "Executables|*.exe|All files|*.*";
    OpenDialog1->DefaultExt.clear();
    OpenDialog1->InitialDir.clear();
    OpenDialog1->FileName.clear();
    OpenDialog1->Options = OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST |
                           OFN_ENABLESIZING | OFN_DONTADDTORECENT;
    lang_.AddClient(OpenDialog1, lckCaption, "OpenDlgTitle");
    OpenDialog1->Title = Text("OpenDlgTitle", "Select file to be executed");
    if (!OpenDialog1->Execute(Handle()) || !FileExists(OpenDialog1->FileName)) return;
    TQvoSystem& system = System();
    auto item = std::make_unique<TStartupItem>();
    item->SetLocationDirect(slHKCURun);
    item->SetOriginalLocation(slHKCURun);
    const std::string file = OpenDialog1->FileName;
    std::string name = ExtractFileName(file);
    name.resize(name.size() - ExtractFileExt(name).size());
    item->SetNameDirect(name);
    item->SetCommand(file.find(' ') == std::string::npos ? file : "\"" + file + "\"");
    item->SetManaged(true);
    item->SetDelay(system.GetLastManagedDelay() + system.Settings().GetDelayInterval());
#ifdef KAVREL_ITEM_EDITOR
    auto editor = vcl::Form::Create<TfrmStartupItem>(this);
    editor->SetItem(item.get());
    if (editor->ShowModal() != vcl::mrOk) return;
#endif
    TStartupItem* added = item.release();
    added->SetModified(true);
    system.Items().Add(added);
    const int image = AddFileIcon(added->GetResolvedProgram(), imgIcons);
    AddItemNode(*vtOptimizedItems, added, image);
    SortQueue();
    ItemsModified();
}

void TKavroConfig::EditItem() {
    TStartupItem* item = SelectedItem();
    if (!item) return;
    const bool wasManaged = item->Managed();
    if (!ShowItemDialog(item, false, 0)) return;
    if (item->Managed() != wasManaged) {
        MoveItemNode(item);
        if (!item->Managed()) SortSystemList();
    } else if (item->Managed()) {
        SortQueue();
    } else {
        SortSystemList();
    }
    if (TItemViewRecord* record = ItemViewRecord(item)) {
        if (record->Node) {
            record->Node->Grid->SetCheckLook(record->Node, CheckLookOf(*item));
            record->Node->Grid->RepaintNode(record->Node);
        }
    }
}

void TKavroConfig::DeleteItem() {
    TItemGrid& grid = CurrentGrid();
    TGridNode* node = grid.FirstSelected();
    TStartupItem* item = NodeItem(node);
    if (!item) return;
    if (item->IsReadOnly())
        throw Exception(Text("CanNotDeleteItem", "You can not delete this item"));
#ifdef KAVREL_DELETE_DIALOG
    if (!ConfirmDeleteItem(item)) return;
#else
    if (ShowLangMessage(item->Name() + "\r\n" + item->GetCommand(), mtConfirmation, mbYesNo,
                        mbNo) != vcl::mrYes)
        return;
#endif
    item->SetDeleted(true);
    grid.DeleteNode(node);
    if (TItemViewRecord* record = ItemViewRecord(item)) record->Node = nullptr;
    GridChange(grid.FirstSelected());
}

void TKavroConfig::Save() {
    System().SaveManagedItems(true);
    UpdateSaveActions();
    // Saving applies enabled system entries and drops deleted items: the lists show the state.
    vtSystemItems->RepaintAll();
    vtOptimizedItems->RepaintAll();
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
    if (system.Items().IsModified())
        throw Exception(Text("SaveBeforeBackupMsg",
                             "Please save modifications you have made before backing up"));
    system.EnsureBackupFolder();
    SaveDialog1->Title = Text("BackupDialogTitle", "Backup Startup Items As..");
    SaveDialog1->FileName = BackupFileName();
    SaveDialog1->Filter = Text("BackupFiles", "Kavrel backup files") + "|*.vyk|" +
                          Text("AllFiles", "All files") + "|*.*";
    SaveDialog1->DefaultExt = "vyk";
    SaveDialog1->Options = OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_ENABLESIZING;
    SaveDialog1->InitialDir = system.GetBackupFolder();
    if (!SaveDialog1->Execute(Handle())) return;
    const std::string file = SaveDialog1->FileName;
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
    OpenDialog1->Title = Text("RestoreDialogTitle", "Restore Startup Items From..");
    OpenDialog1->FileName.clear();
    OpenDialog1->Filter = Text("BackupFiles", "Kavrel backup files") + "|*.vyk|" +
                          Text("AllFiles", "All files") + "|*.*";
    OpenDialog1->DefaultExt = "vyk";
    OpenDialog1->Options = OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST |
                           OFN_ENABLESIZING;
    OpenDialog1->InitialDir = system.GetBackupFolder();
    if (!OpenDialog1->Execute(Handle()) || OpenDialog1->FileName.empty()) return;
    vtSystemItems->Clear();
    vtOptimizedItems->Clear();
    system.RestoreBackup(OpenDialog1->FileName);
    FillItemLists();
    UpdateSaveActions();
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
    vtOptimizedItems->RepaintAll();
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
    CreateMessageDialog(text, mtCustom, MsgDlgButtons({mbOK}))->ShowModal();
}

void TKavroConfig::ShowCollisions(TQvoSystem& system) {
    // OK frees the items it takes out of the queue; the lists must not show them meanwhile.
    // Every caller fills the lists again after the scan.
    vtSystemItems->Clear();
    vtOptimizedItems->Clear();
#ifdef KAVREL_COLLISIONS_DIALOG
    (void)system;
    auto dialog = vcl::Form::Create<TfrmCollisions>(this);
    dialog->ShowModal();
#else
    // Without the dialog every collided entry stays queued: the next save takes the entry its
    // application put back out of Windows again.
    (void)system;
#endif
}

void TKavroConfig::ShowOptions() {
    auto dialog = vcl::Form::Create<TfrmConfig>(this);
    if (dialog->ShowModal() == vcl::mrOk) {
        vtSystemItems->RepaintAll();
        vtOptimizedItems->RepaintAll();
    }
}

void TKavroConfig::ShowAbout() {
#ifdef KAVREL_ABOUT_BOX
    auto dialog = vcl::Form::Create<TfrmAbout>(this);
    dialog->ShowModal();
#else
    ShowLangMessage("Kavrel\r\n" + Text("HomePage", "Home page") + ": " + KavrelHomePage,
                    mtInformation, MsgDlgButtons({mbOK}), mbOK);
#endif
}

// ---------------------------------------------------------------------------------------
// The program

int RunQvo() {
    if (IsAlreadyRunning()) {
        ActivateOtherInstance();
        return 0;
    }
    CreateInstanceMutex();
    vcl::Application& app = vcl::App();
    app.Initialize();
    app.SetTitle("Kavrel Config");
    StartQvoSystem();
    app.SetExceptionSink(&TKavroConfig::ShowException);
    app.CreateForm<TKavroConfig>();
    app.Run();
    DestroyQvoSystem();
    ReleaseInstanceMutex();
    return 0;
}
