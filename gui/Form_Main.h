#pragma once
// The main window of the configuration program: what Windows starts at logon beside the queue,
// the commands that move entries between the two, save, apply, activate, back up and restore,
// the tool bar, the menus and the status line.
#include "lang/vLangMan.h"
#include "vcl/Forms.h"
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vcl {
class Action;
class Grid;
class ImageList;
class Label;
class MainMenu;
class MenuItem;
class Node;
class OpenDialog;
class Panel;
class PopupMenu;
class SaveDialog;
class Timer;
enum class CheckState;
} // namespace vcl
class TPngImages;
class TPngToolBar;
class TQvoSystem;
class TStartupItem;

// Private messages of the main window.
constexpr UINT WM_CHECK_SYSTEM_NODE = WM_USER + 127; // WParam: the node
constexpr UINT WM_CHECK_QUEUE_NODE = WM_USER + 128;  // WParam: the node
constexpr UINT WM_DECIDE_SCOPE = WM_USER + 129;

// Where the web commands lead.
inline constexpr char KavrelHomePage[] = "https://kavrel.org/";
inline constexpr char KavrelHelpPage[] = "https://kavrel.org/help/";
inline constexpr char KavrelDonationPage[] = "https://kavrel.org/donate";

class TKavroConfig : public vcl::Form {
public:
    explicit TKavroConfig(vcl::Component* owner);
    ~TKavroConfig() override;
    std::string ClassName() const override;

    // The whole frame
    vcl::MainMenu* MainMenu1 = nullptr;
    vcl::MenuItem* File1 = nullptr;
    vcl::MenuItem* Actions1 = nullptr;
    vcl::MenuItem* mnLanguage = nullptr;
    vcl::MenuItem* Help1 = nullptr;
    vcl::PopupMenu* PopupMenu1 = nullptr;
    vcl::Panel* Panel1 = nullptr;
    vcl::Label* Label1 = nullptr;
    vcl::Grid* vtSystemItems = nullptr;
    vcl::Label* Label2 = nullptr;
    vcl::Grid* vtOptimizedItems = nullptr;
    vcl::Label* lblStatus = nullptr;
    vcl::ImageList* imgIcons = nullptr;
    vcl::Timer* Timer1 = nullptr;
    vcl::OpenDialog* OpenDialog1 = nullptr;
    vcl::SaveDialog* SaveDialog1 = nullptr;

    vcl::Action* actRefreshList = nullptr;
    vcl::Action* actAddItem = nullptr;
    vcl::Action* actEditItem = nullptr;
    vcl::Action* actDeleteItem = nullptr;
    vcl::Action* actSave = nullptr;
    vcl::Action* actUndo = nullptr;
    vcl::Action* actBackup = nullptr;
    vcl::Action* actRestore = nullptr;
    vcl::Action* actConfigure = nullptr;
    vcl::Action* actActivate = nullptr;
    vcl::Action* actDivide = nullptr;
    vcl::Action* actHomePage = nullptr;
    vcl::Action* actDonate = nullptr;
    vcl::Action* actAbout = nullptr;
    vcl::Action* actHelpContent = nullptr;
    vcl::Action* actQuit = nullptr;
    vcl::Action* actRunNow = nullptr;

    TPngToolBar* ToolBar = nullptr;
    TPngImages* ToolImages = nullptr;

    // When set, closing asks nothing.
    bool CloseWithoutAsking = false;

    // Frame
    void BindTexts();
    void FillLanguageMenu();
    void LanguageMenuClick(vcl::Object* sender);
    void UpdateStatusLine();
    // The status line's texts in the current language, for the agent state last read.
    void ShowStatusLine();
    void MoveItemNode(TStartupItem* item);
    // Shows the item in one row of the list its queued flag names (moving the row there when
    // another list shows it), with its check look, and sorts that list.
    void ShowItemNode(TStartupItem* item);
    // Shows an exception that reached the message loop as an error with an OK button.
    static void ShowException(std::exception_ptr error);

    // Lists
    void FillItemLists();
    void LoadItemIcons();
    vcl::Node* AddItemNode(vcl::Grid& grid, TStartupItem* item, int imageIndex);
    // Every row's box shows its item's state.
    void UpdateCheckLooks();
    void SortQueue();
    void SortSystemList();
    // The grid that counts as current: the system list when it has the focus, else the queue.
    vcl::Grid& CurrentGrid() const;
    // The item of the current grid's first selected node; none without a selection.
    TStartupItem* SelectedItem() const;
    static TStartupItem* NodeItem(const vcl::Node* node);
    // The check look of an item: the pressed looks for read-only items.
    static vcl::CheckState CheckLookOf(const TStartupItem& item);
    // The drops, as dragging between the grids does them.
    void QueueSelectedSystemItem();
    void UnqueueSelectedQueueItem();
    // The posted check handlers.
    void CheckSystemNode(vcl::Node* node);
    void CheckQueueNode(vcl::Node* node);

    // Commands
    void RefreshList();
    void AddItem();
    void EditItem();
    void DeleteItem();
    void Save();
    void Reload();
    void Backup();
    void Restore();
    void Divide();
    void Activate();
    void RunNow();
    void ShowCollisions(TQvoSystem& system);
    void ShowOptions();
    void ShowAbout();
    // Opens the item editor on a copy of item (the delay set when non-zero, queued when queue
    // is set); on OK the item takes the copy's fields. Answers whether it did.
    bool ShowItemDialog(TStartupItem* item, bool queue, int32_t delay);

    // Program start: the scope decision (posted by the first showing).
    void DecideScope();

    // Answers whether the agent of the user, or the machine's when working for all users, is
    // registered.
    bool QueueActive() const;

protected:
    void Build() override;
    LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp) override;
    bool CloseQuery() override;
    void Dispatch(TMessage& message) override;

private:
    void FormCreate();
    void FormShow();
    void CreateActions();
    void CreateMenus();
    void CreateGrids();
    void LayoutControls();
    void BuildToolBar();
    void Timer1Timer();
    void ItemsModified();
    // Runs read (a load, a scan, a restore) with the change handler detached, so that what it
    // takes from Windows and the files is no change of the user's. Whether or not it gets
    // through, the handler is attached again, the lists show the items as they are and Save
    // follows the list (or the earlier product's data when formerDataCounts, which marks the
    // whole read of the lists and Windows); then its failure, if any, is raised.
    void ReadAnew(const std::function<void()>& read, bool formerDataCounts);
    void UpdateSaveActions();
    // The item has just left the queue: the other rows of its entry go, or it joins the row
    // the user changed (see TQvoSystem::TakeEntryFor). Answers the item shown for the entry.
    TStartupItem* TakeEntryFor(TStartupItem& unqueued, bool joinEdited);
    // Edit, Delete and Run Now are enabled exactly when the current grid has a selected row;
    // current is the grid given (the focus may still be moving).
    void UpdateItemActions();
    void UpdateItemActions(vcl::Grid& current);
    void SystemHeaderClick(int column);
    void QueueHeaderClick(int column);
    std::string Text(const char* key, const char* english) const;
    TQvoSystem& System() const;

    TLangProxy lang_;
    HACCEL accelerators_ = nullptr;
    int activateImage_ = -1;
    int deactivateImage_ = -1;
    bool created_ = false;
    bool showDone_ = false;
    bool statusKnown_ = false; // the agent state has been read
    bool readFailed_ = false;  // the last whole read of the lists did not get through
};

// Program start, in order: the run-time, the single-instance probe, the system, the main
// window, the message loop. Answers the process's exit code: 1 when the start failed, after
// the error was shown.
int RunQvo();
