#pragma once
// A grid of nodes on a report-view list view: columns with header sort arrows, text and image
// callbacks, a check box per node with four looks, a tool tip per cell, and drag and drop from
// one grid to another.
//
// Check boxes: the grid draws them from its own state images. A user's change (a click on the
// box, Space) is only a request: OnChecking decides; the node changes when it allows (or later
// through SetCheckState, which never asks).
#include "Control.h"
#include "base/Handles.h"
#include <commctrl.h>
#include <functional>
#include <memory>
#include <set>
#include <vector>

namespace vcl {

class Grid;
class ImageList;

enum class CheckState { Unchecked, Checked, UncheckedPressed, CheckedPressed };
// The pressed looks mark nodes the user may not change.
inline bool IsChecked(CheckState s) {
    return s == CheckState::Checked || s == CheckState::CheckedPressed;
}
enum class SortDirection { Ascending, Descending };
enum class Alignment { Left, Right, Center };

class Node {
public:
    void* Data = nullptr; // the user's, never freed by the grid
    intptr_t Tag = 0;
    CheckState GetCheckState() const noexcept { return check_; }

private:
    friend class Grid;
    CheckState check_ = CheckState::Unchecked;
    size_t rank_ = 0;
};

class GridColumn : public Object {
public:
    const std::string& Text() const noexcept { return text_; }
    void SetText(const std::string& text);
    int Width() const;
    void SetWidth(int width);
    Alignment GetAlignment() const noexcept { return alignment_; }
    int Index() const noexcept { return index_; }
    Grid& Owner() const noexcept { return grid_; }

private:
    friend class Grid;
    GridColumn(Grid& grid, int index) : grid_(grid), index_(index) {}
    Grid& grid_;
    int index_;
    std::string text_;
    int width_ = 50;
    Alignment alignment_ = Alignment::Left;
};

class Grid : public WinControl {
public:
    explicit Grid(Component* owner);
    ~Grid() override;

    // Columns, left to right.
    GridColumn& AddColumn(const std::string& text, int width,
                          Alignment alignment = Alignment::Left);
    size_t ColumnCount() const noexcept { return columns_.size(); }
    GridColumn& Column(size_t index) const { return *columns_.at(index); }

    // The header's sort column (-1: none) and direction, shown by the header's arrow.
    int SortColumn() const noexcept { return sortColumn_; }
    void SetSortColumn(int column);
    SortDirection GetSortDirection() const noexcept { return sortDirection_; }
    void SetSortDirection(SortDirection direction);
    // Orders the nodes by OnCompareNodes for the column (stable), in the direction.
    void Sort(int column, SortDirection direction);
    void Sort() { Sort(sortColumn_, sortDirection_); }

    // Nodes: appended at the end; deleted ones are freed.
    Node* AddNode(void* data = nullptr);
    void DeleteNode(Node* node);
    void Clear();
    size_t NodeCount() const noexcept { return nodes_.size(); }
    // Whether the node is (still) one of this grid's.
    bool Contains(const Node* node) const { return node && index_.count(node) > 0; }
    // Nodes in the order shown.
    std::vector<Node*> Nodes() const;
    Node* NodeAt(size_t row) const;
    int RowOf(const Node* node) const;

    // Sets the look without asking anyone.
    void SetCheckState(Node* node, CheckState state);
    // The first selected node; none when nothing is selected.
    Node* FirstSelected() const;
    Node* SelectedNode() const { return FirstSelected(); }
    // Selects and focuses the node (none clears the selection); OnChange follows.
    void Select(Node* node);
    void RepaintNode(Node* node);
    void BeginUpdate();
    void EndUpdate();
    void SetImages(ImageList* images);
    void SetGridLines(bool on);
    // The height of a row (at least the font's and the images').
    void SetNodeHeight(int height);
    int NodeHeight() const;
    void SetReadOnlyDrag(bool) {}

    // Events; the grid is the first argument, so one handler can serve two grids.
    std::function<void(Grid&, Node&, int column, std::string& text)> OnGetText;
    std::function<void(Grid&, Node&, int column, int& imageIndex)> OnGetImageIndex;
    // The tool tip of a cell; the cell's text unless set.
    std::function<void(Grid&, Node&, int column, std::string& hint)> OnGetHint;
    std::function<int(Grid&, Node& a, Node& b, int column)> OnCompareNodes;
    std::function<void(Grid&, int column)> OnHeaderClick;
    std::function<void(Grid&, Node* node)> OnChange;
    std::function<void(Grid&)> OnDblClick;
    std::function<void(Grid&, char& key)> OnKeyPress;
    std::function<void(Grid&, Node& node, CheckState& newState, bool& allowed)> OnChecking;
    std::function<void(Grid&, Grid& source, bool& accept)> OnDragOver;
    std::function<void(Grid&, Grid& source)> OnDragDrop;

    bool Dragging() const noexcept { return dragging_; }

    // For tests; each takes the path of the user's action through the window's messages.
    void ClickCheck(Node* node);                        // a click on the node's check box
    void PressSpace(Node* node);                        // Space on the focused node
    void ClickHeader(int column);                       // a click on the column's header
    void DoubleClick(Node* node);                       // selects, then double-clicks the row
    void TypeChar(char c);                              // a typed character
    std::string CellText(Node* node, int column) const; // as the list view shows it
    std::string CellHint(Node* node, int column);       // as the tool tip shows it
    // Drags the selection onto target (its centre) and drops it; answers whether target
    // accepted. cancelWithEsc presses Esc before the drop instead.
    bool DragTo(Grid& target, bool cancelWithEsc = false);

protected:
    void FillCreateParams(CreateParams& params) override;
    void HandleCreated() override;
    LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp) override;
    bool Notify(NMHDR& header, LRESULT& result) override;
    Color DefaultColor() const override { return clWindow; }
    bool ParentFontColor() const override { return false; }
    HBRUSH CtlColor(HDC) override { return nullptr; }

private:
    friend class GridColumn;
    void InsertColumnWindow(GridColumn& column);
    void UpdateSortArrow();
    void RequestCheckToggle(Node* node);
    bool OnStateImage(int row, int x) const;
    void BeginDrag();
    void EndDrag(bool drop);
    Grid* GridAt(POINT screenPoint) const;
    void TrackCellHint(int x, int y);
    std::string HintFor(Node* node, int column);
    HIMAGELIST StateImages();
    UniqueImageList MakeStateImages(int height);
    int RowPadding();

    std::vector<std::unique_ptr<GridColumn>> columns_;
    std::vector<std::unique_ptr<Node>> nodes_;
    std::set<const Node*> index_;
    int sortColumn_ = -1;
    SortDirection sortDirection_ = SortDirection::Ascending;
    int updateCount_ = 0;
    UniqueImageList stateImages_;
    int nodeHeight_ = 17;
    int rowPadding_ = -1; // not measured yet
    bool gridLines_ = true;
    ImageList* images_ = nullptr;
    std::string textBuffer_;
    // Drag and drop
    bool dragging_ = false;
    Grid* dropTarget_ = nullptr;
    bool dropAccepted_ = false;
    // The cell tool tip
    HWND tips_ = nullptr;
    int hintRow_ = -1, hintColumn_ = -1;
    std::string hintText_;
};

} // namespace vcl
