#pragma once
// The main window of the configuration program: what Windows starts at logon beside the queue,
// the commands that move entries between the two, save, apply, activate, back up and restore,
// the tool bar, the menus and the status line.
#include "lang/vLangMan.h"
#include "vcl/Forms.h"
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "QvoControls.h"
#include "base/Handles.h"
#include <functional>

namespace vcl {
class Label;
class Panel;
} // namespace vcl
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
    HMENU MainMenu1 = nullptr;
    HMENU PopupMenu1 = nullptr;
    TQvoAction* File1 = nullptr;
    TQvoAction* Actions1 = nullptr;
    TQvoAction* mnLanguage = nullptr;
    TQvoAction* Help1 = nullptr;
    // The language items, one per language on offer.
    std::vector<TQvoAction*> LanguageItems;
    vcl::Panel* Panel1 = nullptr;
    vcl::Label* Label1 = nullptr;
    TItemGrid* vtSystemItems = nullptr;
    vcl::Label* Label2 = nullptr;
    TItemGrid* vtOptimizedItems = nullptr;
    vcl::Label* lblStatus = nullptr;
    HIMAGELIST imgIcons = nullptr;
    TFileDialog* OpenDialog1 = nullptr;
    TFileDialog* SaveDialog1 = nullptr;

    TQvoAction* actRefreshList = nullptr;
    TQvoAction* actAddItem = nullptr;
    TQvoAction* actEditItem = nullptr;
    TQvoAction* actDeleteItem = nullptr;
    TQvoAction* actSave = nullptr;
    TQvoAction* actUndo = nullptr;
    TQvoAction* actBackup = nullptr;
    TQvoAction* actRestore = nullptr;
    TQvoAction* actConfigure = nullptr;
    TQvoAction* actActivate = nullptr;
    TQvoAction* actDivide = nullptr;
    TQvoAction* actHomePage = nullptr;
    TQvoAction* actDonate = nullptr;
    TQvoAction* actAbout = nullptr;
    TQvoAction* actHelpContent = nullptr;
    TQvoAction* actQuit = nullptr;
    TQvoAction* actRunNow = nullptr;

    bool Timer1Enabled() const noexcept { return timerOn_; }

    // When set, closing asks nothing.
    bool CloseWithoutAsking = false;

    // Frame
    void BindTexts();
    void FillLanguageMenu();
    void LanguageMenuClick(TQvoAction* item);
    void UpdateStatusLine();
    void MoveItemNode(TStartupItem* item);
    // Shows an exception that reached the message loop as an error with an OK button.
    static void ShowException(std::exception_ptr error);

    // Lists
    void FillItemLists();
    void LoadItemIcons();
    TGridNode* AddItemNode(TItemGrid& grid, TStartupItem* item, int imageIndex);
    void SortQueue();
    void SortSystemList();
    // The grid that counts as current: the system list when it has the focus, else the queue.
    TItemGrid& CurrentGrid() const;
    // The item of the current grid's first selected node; none without a selection.
    TStartupItem* SelectedItem() const;
    static TStartupItem* NodeItem(const TGridNode* node);
    // The check look of an item: the pressed looks for read-only items.
    static TCheckLook CheckLookOf(const TStartupItem& item);
    // The drops, as dragging between the grids does them.
    void QueueSelectedSystemItem();
    void UnqueueSelectedQueueItem();
    // The posted check handlers.
    void CheckSystemNode(TGridNode* node);
    void CheckQueueNode(TGridNode* node);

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

private:
    void FormCreate();
    void FormShow();
    void CreateActions();
    void CreateMenus();
    void CreateGrids();
    void LayoutControls();
    void SetTimer1(bool on);
    void Timer1Timer();
    void ItemsModified();
    void UpdateSaveActions();
    void GridChange(TGridNode* node);
    void SystemHeaderClick(int column);
    void QueueHeaderClick(int column);
    void BuildAccelerators();
    std::string Text(const char* key, const char* english) const;
    TQvoSystem& System() const;

    TLangProxy lang_;
    std::vector<TQvoAction*> commands_; // by command id - CommandBase
    HACCEL accelerators_ = nullptr;
    bool timerOn_ = false;
    bool created_ = false;
    bool showDone_ = false;
};

// Program start, in order: the run-time, the single-instance probe, the system, the main
// window, the message loop. Answers the process's exit code.
int RunQvo();

// How the program starts a file through the shell ("open" for web pages, "runas" for the
// elevated restart): the process handle when one was asked for and given, else the error
// (0 when the shell gave neither). Tests replace it.
struct TShellStart {
    UniqueHandle Process;
    DWORD Error = 0;
};
using TShellStarter = std::function<TShellStart(const char* verb, const std::string& file,
                                                const std::string& parameters, int show)>;
extern TShellStarter ShellStarter;
TShellStart ShellExecuteStart(const char* verb, const std::string& file,
                              const std::string& parameters, int show);
