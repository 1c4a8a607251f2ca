#pragma once
// The pieces of the main window beyond the window layer's standard controls: commands shown by
// menu items, the two item lists (a report-view ListView with its own check looks, sorting,
// tool tips per cell and dragging from one list to the other), and the file dialogs. Texts of
// all of them bind to language keys through TLangTextTarget.
#include "lang/vLangMan.h"
#include "vcl/Control.h"
#include <windows.h>
#include <commctrl.h>
#include <commdlg.h>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TStartupItem;

// An object whose texts a language client sets: kind 1 the caption, kind 2 the hint.
class TLangTextTarget : public vcl::Component {
public:
    using vcl::Component::Component;
    virtual void SetLangText(uint8_t kind, const std::string& text) = 0;
};

class TLangTextTargetClient : public TLangClient {
public:
    using TLangClient::TLangClient;
    void Apply() override;
};
// Registers the client for every TLangTextTarget (running it again changes nothing).
void RegisterQvoLangClients();

// ---------------------------------------------------------------------------------------
// Commands

// A command with its caption, hint, enabled and checked state and shortcut, shown by the menu
// items linked to it. Execute does nothing while the command is disabled.
class TQvoAction : public TLangTextTarget {
public:
    explicit TQvoAction(vcl::Component* owner) : TLangTextTarget(owner) {}

    const std::string& Caption() const noexcept { return caption_; }
    void SetCaption(const std::string& caption);
    const std::string& Hint() const noexcept { return hint_; }
    void SetHint(const std::string& hint);
    bool Enabled() const noexcept { return enabled_; }
    void SetEnabled(bool enabled);
    bool Checked() const noexcept { return checked_; }
    void SetChecked(bool checked);
    int ImageIndex() const noexcept { return imageIndex_; }
    void SetImageIndex(int index);
    // A shortcut key (virtual key) with Ctrl when ctrl is set; 0 for none.
    void SetShortCut(WORD key, bool ctrl = false) noexcept {
        shortCutKey_ = key;
        shortCutCtrl_ = ctrl;
    }
    WORD ShortCutKey() const noexcept { return shortCutKey_; }
    bool ShortCutCtrl() const noexcept { return shortCutCtrl_; }
    std::string ShortCutText() const;

    vcl::NotifyEvent OnExecute;
    // Called after any change of what a button or menu item shows.
    std::function<void(TQvoAction&)> OnChange;
    bool Execute();

    // Shows the command as the item of menu at that position (its command id is id; 0 for a
    // sub-menu's item).
    void LinkMenuItem(HMENU menu, UINT position);
    void SetLangText(uint8_t kind, const std::string& text) override;

private:
    void Update();
    std::string caption_, hint_;
    bool enabled_ = true, checked_ = false;
    int imageIndex_ = -1;
    WORD shortCutKey_ = 0;
    bool shortCutCtrl_ = false;
    HMENU menu_ = nullptr;
    UINT position_ = 0;
};

// A caption without its "&" marks ("&&" stays one "&").
std::string StripHotkey(const std::string& caption);

// ---------------------------------------------------------------------------------------
// File dialogs

class TFileDialog : public TLangTextTarget {
public:
    TFileDialog(vcl::Component* owner, bool save) : TLangTextTarget(owner), save_(save) {}
    std::string Title, Filter, DefaultExt, InitialDir, FileName;
    DWORD Options = 0; // OFN_* flags
    // Shows the dialog owned by the window; true with a chosen file in FileName.
    bool Execute(HWND owner);
    bool IsSave() const noexcept { return save_; }
    void SetLangText(uint8_t kind, const std::string& text) override {
        if (kind == lckCaption) Title = text;
    }
    // Stands in for the system's dialogs in tests: answers as Execute does.
    static std::function<bool(TFileDialog&)> Hook;

private:
    bool save_;
};

// ---------------------------------------------------------------------------------------
// The item lists

class TItemGrid;

enum class TCheckLook : uint8_t { Unchecked = 0, Checked = 1, UncheckedPressed = 2, CheckedPressed = 3 };

struct TGridNode {
    TStartupItem* Item = nullptr;
    int32_t ImageIndex = -1;
    TCheckLook Check = TCheckLook::Unchecked;
    TItemGrid* Grid = nullptr;
    int Rank = 0; // place in the sorted order
};

class TGridColumn : public TLangTextTarget {
public:
    TGridColumn(TItemGrid* grid, int index, std::string text, int width, bool right);
    const std::string& Text() const noexcept { return text_; }
    void SetText(const std::string& text);
    int Width() const noexcept { return width_; }
    bool RightAligned() const noexcept { return right_; }
    int Index() const noexcept { return index_; }
    void SetLangText(uint8_t kind, const std::string& text) override {
        if (kind == lckCaption) SetText(text);
    }

private:
    TItemGrid* grid_;
    int index_;
    std::string text_;
    int width_;
    bool right_;
};

class TItemGrid : public vcl::WinControl {
public:
    explicit TItemGrid(vcl::Component* owner);
    ~TItemGrid() override;

    TGridColumn* AddColumn(const std::string& text, int width, bool rightAligned = false);
    TGridColumn* Column(int index) const { return columns_.at(static_cast<size_t>(index)); }
    int ColumnCount() const noexcept { return static_cast<int>(columns_.size()); }

    // Appends a node; the order is made by Sort.
    TGridNode* AddNode(TStartupItem* item, int imageIndex, TCheckLook check);
    void DeleteNode(TGridNode* node);
    void Clear();
    bool Contains(const TGridNode* node) const noexcept;
    // The nodes in the order shown.
    std::vector<TGridNode*> Nodes() const;
    int Count() const noexcept { return static_cast<int>(nodes_.size()); }
    TGridNode* FirstSelected() const;
    // Selects the node alone (none clears the selection) and shows it.
    void Select(TGridNode* node);
    void SetCheckLook(TGridNode* node, TCheckLook look);

    int SortColumn() const noexcept { return sortColumn_; }
    void SetSortColumn(int column);
    bool Descending() const noexcept { return descending_; }
    void SetDescending(bool descending);
    // Orders the nodes by OnCompare on the sort column, in the direction, in one pass.
    void Sort();

    void BeginUpdate();
    void EndUpdate();
    void RepaintNode(const TGridNode* node);
    void RepaintAll();
    void SetImages(HIMAGELIST images);
    // The menu shown on a right click; its commands go to owner.
    void SetPopupMenu(HMENU menu, HWND owner) noexcept {
        popup_ = menu;
        popupOwner_ = owner;
    }
    std::string CellText(const TGridNode* node, int column) const;

    std::function<std::string(const TGridNode& node, int column)> OnGetText;
    std::function<int(const TGridNode& a, const TGridNode& b, int column)> OnCompare;
    std::function<void(int column)> OnHeaderClick;
    std::function<void(TGridNode* node)> OnChange;
    std::function<void()> OnDblClick;
    std::function<void()> OnEnter;
    // The user asked to change the node's check box; the grid itself never changes it.
    std::function<void(TGridNode* node)> OnChecking;
    std::function<bool(TItemGrid& source)> OnDragOver;
    std::function<void(TItemGrid& source)> OnDragDrop;

    // For tests and callers acting as the user; they take the paths the mouse takes.
    void ClickCheck(TGridNode* node);
    void ClickHeader(int column);
    // Drags the selection onto target and drops it there.
    void DragTo(TItemGrid& target);

protected:
    void FillCreateParams(CreateParams& params) override;
    void HandleCreated() override;
    LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp) override;
    bool Notify(NMHDR& header, LRESULT& result) override;

private:
    friend class TGridColumn;
    void InsertColumnWindow(const TGridColumn& column);
    void UpdateColumnText(const TGridColumn& column);
    void UpdateSortArrow();
    int IndexOf(const TGridNode* node) const;
    TGridNode* NodeAt(int index) const;
    void InsertRow(TGridNode* node);
    void MakeStateImages();
    void EndDrag(bool drop);
    void BeginDragImage(int row);
    void EndDragImage();
    TItemGrid* DropTarget() const;
    void UpdateTip(int x, int y);

    std::vector<TGridColumn*> columns_;
    std::vector<std::unique_ptr<TGridNode>> nodes_;
    int sortColumn_ = 0;
    bool descending_ = false;
    int updating_ = 0;
    HIMAGELIST stateImages_ = nullptr;
    HMENU popup_ = nullptr;
    HWND popupOwner_ = nullptr;
    bool dragging_ = false;
    HIMAGELIST dragImage_ = nullptr;
    HWND tip_ = nullptr;
    int tipRow_ = -1, tipColumn_ = -1;
    std::string tipText_;
    std::string textBuffer_;
};
