/*
 * Wraps a Windows list view in report mode whose rows stand for Node objects owned by the grid
 * (nodes_), with index_ as the membership set that Contains uses to reject stale node pointers.
 * Cell text and images are never stored in the window: rows carry callback markers, and Notify
 * answers LVN_GETDISPINFOA from OnGetText and OnGetImageIndex. Check boxes are state images from
 * MakeStateImages, as tall as a row should be, so they also set the row height. Settings made
 * before the window exists are kept in fields and applied by HandleCreated. Drags between grids
 * run on mouse capture, and the test helpers send the same notifications the list view would.
 */
#include "Grid.h"
#include "ImgList.h"
#include <commctrl.h>
#include <windowsx.h>
#include <algorithm>

namespace vcl {

namespace {
// State image indexes (1-based in the list view's state bits).
int StateIndex(CheckState s) {
    // The list view picks a state image by a 1-based index in the item's state bits, 0 meaning
    // none. This assumes the enum's values follow the order in which MakeStateImages adds its four
    // images.
    return int(s) + 1;
}
// Flips checked and unchecked but keeps the pressed (grey) variant; a value outside the four comes
// back unchanged.
CheckState Toggled(CheckState s) {
    switch (s) {
    case CheckState::Unchecked:
        return CheckState::Checked;
    case CheckState::Checked:
        return CheckState::Unchecked;
    case CheckState::UncheckedPressed:
        return CheckState::CheckedPressed;
    case CheckState::CheckedPressed:
        return CheckState::UncheckedPressed;
    }
    return s;
}
// Any alignment other than Right or Center gives a left-aligned column.
int ColumnFormat(Alignment a) {
    return a == Alignment::Right    ? LVCFMT_RIGHT
           : a == Alignment::Center ? LVCFMT_CENTER
                                    : LVCFMT_LEFT;
}
} // namespace

// ---------------------------------------------------------------------------------------
// GridColumn

void GridColumn::SetText(const std::string& text) {
    // The text is stored first so that a window made later (InsertColumnWindow) uses it; pszText
    // points into text_, which stays valid for the synchronous send.
    text_ = text;
    if (HWND h = grid_.Handle()) {
        LVCOLUMNA col{};
        col.mask = LVCF_TEXT;
        col.pszText = text_.data();
        ::SendMessageA(h, LVM_SETCOLUMNA, WPARAM(index_), reinterpret_cast<LPARAM>(&col));
    }
}

// With a window the live width is read, since the user may have dragged the column, and converted
// back through ScaleFromDpi, the reverse direction of SetWidth's ScaleToDpi; without one, the
// stored width.
int GridColumn::Width() const {
    if (HWND h = grid_.Handle())
        return ScaleFromDpi(int(::SendMessageA(h, LVM_GETCOLUMNWIDTH, WPARAM(index_), 0)));
    return width_;
}

// The field keeps the unscaled width for a later InsertColumnWindow; only the window gets the
// scaled value.
void GridColumn::SetWidth(int width) {
    width_ = width;
    if (HWND h = grid_.Handle())
        ::SendMessageA(h, LVM_SETCOLUMNWIDTH, WPARAM(index_), ScaleToDpi(width));
}

// ---------------------------------------------------------------------------------------
// Grid

Grid::Grid(Component* owner) : WinControl(owner) {}

// An open drag is ended without a drop so the capture is let go and no OnDragDrop runs on a grid
// being destroyed.
Grid::~Grid() {
    if (dragging_) EndDrag(false);
    if (tips_) ::DestroyWindow(tips_);
    DestroyHandle();
}

void Grid::FillCreateParams(CreateParams& params) {
    params.ClassName = WC_LISTVIEWA;
    // The image lists belong to the grid and to its image list's owner: without
    // LVS_SHAREIMAGELISTS the list view would destroy them with its window, and they would be
    // freed twice.
    params.Style |=
        WS_TABSTOP | LVS_REPORT | LVS_SHOWSELALWAYS | LVS_SINGLESEL | LVS_SHAREIMAGELISTS;
    params.ExStyle |= WS_EX_CLIENTEDGE;
}

// Made once and cached until SetNodeHeight drops it. Example: nodeHeight_ scaling to 24 with a
// padding of 2 gives images 22 tall, so rows come out 24; a height whose result is below the box
// height still gets box-tall images.
HIMAGELIST Grid::StateImages() {
    if (!stateImages_) {
        const int box = ScaleToDpi(16);
        stateImages_ = MakeStateImages(std::max(ScaleToDpi(nodeHeight_) - RowPadding(), box));
    }
    return stateImages_.get();
}

// A non-negative rowPadding_ is a finished measurement; without a window nothing is measured and
// the answer is never below 0.
int Grid::RowPadding() {
    if (rowPadding_ >= 0 || !hwnd_) return std::max(rowPadding_, 0);
    // What the list view adds to its images' height, measured once on a probe row with images
    // taller than any font: it differs between list view versions.
    const int probeHeight = 48;
    // The probe list is freed when this method returns, after the old list has been put back at
    // the end, so the list view never holds a freed list.
    const UniqueImageList probe = MakeStateImages(probeHeight);
    HIMAGELIST old = reinterpret_cast<HIMAGELIST>(::SendMessageA(
        hwnd_, LVM_SETIMAGELIST, LVSIL_STATE, reinterpret_cast<LPARAM>(probe.get())));
    bool empty = nodes_.empty();
    // Row 0 is needed for LVM_GETITEMRECT, so an empty grid gets a blank temporary row that is
    // deleted again right after the measurement.
    if (empty) {
        LVITEMA item{};
        item.mask = LVIF_TEXT;
        item.pszText = const_cast<char*>("");
        ::SendMessageA(hwnd_, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item));
    }
    RECT rc{};
    rc.left = LVIR_BOUNDS;
    ::SendMessageA(hwnd_, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&rc));
    if (empty) ::SendMessageA(hwnd_, LVM_DELETEITEM, 0, 0);
    ::SendMessageA(hwnd_, LVM_SETIMAGELIST, LVSIL_STATE, reinterpret_cast<LPARAM>(old));
    // Example: a probe row 50 pixels tall gives a padding of 2; a result above 8 is cut to 8 and
    // one below 0 becomes 0.
    rowPadding_ = std::clamp(int(rc.bottom - rc.top) - probeHeight, 0, 8);
    return rowPadding_;
}

// The four images are added in the loop's order, which is the order StateIndex counts in.
UniqueImageList Grid::MakeStateImages(int height) {
    // The images are as tall as a row should be (the list view's rows take their height); the
    // box sits in the middle, on a key colour that the mask makes transparent.
    const int size = ScaleToDpi(16);
    const COLORREF key = RGB(255, 0, 255);
    // ILC_MASK is what lets ImageList_AddMasked turn the key colour into transparency; a failed
    // list raises the last OS error.
    UniqueImageList list(::ImageList_Create(size, height, ILC_COLOR32 | ILC_MASK, 4, 0));
    if (!list) RaiseLastOSError();
    // The bitmaps are made compatible with the screen rather than the memory DC, whose default
    // bitmap is monochrome.
    const WindowDc screen(nullptr);
    const UniqueMemoryDc dc(::CreateCompatibleDC(screen.get()));
    const UniqueGdiObject keyBrush(::CreateSolidBrush(key));
    for (CheckState s : {CheckState::Unchecked, CheckState::Checked, CheckState::UncheckedPressed,
                         CheckState::CheckedPressed}) {
        const UniqueGdiObject bmp(::CreateCompatibleBitmap(screen.get(), size, height));
        {
            // Taken out of the device context again before the list copies it.
            const SelectedObject selected(dc.get(), bmp.get());
            RECT rc{0, 0, size, height};
            ::FillRect(dc.get(), &rc, static_cast<HBRUSH>(keyBrush.get()));
            // Centres the box vertically. Example: height 24 and size 16 give top 4, so the frame
            // runs from (1, 5) to (15, 19), a 14-pixel square inset by one pixel.
            int top = (height - size) / 2;
            RECT box{1, top + 1, size - 1, top + size - 1};
            UINT state = DFCS_BUTTONCHECK;
            if (IsChecked(s)) state |= DFCS_CHECKED;
            if (s == CheckState::UncheckedPressed || s == CheckState::CheckedPressed)
                state |= DFCS_PUSHED; // the grey look of a box the user may not change
            ::DrawFrameControl(dc.get(), &box, DFC_BUTTON, state);
        }
        ::ImageList_AddMasked(list.get(), static_cast<HBITMAP>(bmp.get()), key);
    }
    return list;
}

// The style mask includes LVS_EX_INFOTIP but the value never sets it, so the list view's own info
// tips stay off and the grid's tool tip is the only one. Columns are inserted in their stored
// order, because each goes in at its own index.
void Grid::HandleCreated() {
    WinControl::HandleCreated();
    ::SendMessageA(hwnd_, LVM_SETEXTENDEDLISTVIEWSTYLE,
                   LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES | LVS_EX_INFOTIP,
                   LVS_EX_FULLROWSELECT | (gridLines_ ? LVS_EX_GRIDLINES : 0));
    ::SendMessageA(hwnd_, LVM_SETIMAGELIST, LVSIL_STATE, reinterpret_cast<LPARAM>(StateImages()));
    if (images_)
        ::SendMessageA(hwnd_, LVM_SETIMAGELIST, LVSIL_SMALL,
                       reinterpret_cast<LPARAM>(images_->Handle()));
    for (auto& c : columns_)
        InsertColumnWindow(*c);
    // The cell tool tip: one tool over the whole client area, its text asked for each cell.
    tips_ = ::CreateWindowExA(WS_EX_TOPMOST, TOOLTIPS_CLASSA, nullptr,
                              WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT, CW_USEDEFAULT,
                              CW_USEDEFAULT, CW_USEDEFAULT, hwnd_, nullptr,
                              ::GetModuleHandleA(nullptr), nullptr);
    if (tips_) {
        TOOLINFOA ti{};
        ti.cbSize = TTTOOLINFOA_V1_SIZE;
        ti.uFlags = 0;
        ti.hwnd = hwnd_;
        ti.uId = 1;
        ::GetClientRect(hwnd_, &ti.rect);
        ti.rect.right = 0x7FFF;
        ti.rect.bottom = 0x7FFF;
        ti.lpszText = LPSTR_TEXTCALLBACKA;
        ::SendMessageA(tips_, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&ti));
        ::SendMessageA(tips_, TTM_SETMAXTIPWIDTH, 0, ScaleToDpi(500));
    }
}

// Column index and subitem are both the GridColumn's index, which ties window column i to
// columns_[i].
void Grid::InsertColumnWindow(GridColumn& column) {
    LVCOLUMNA col{};
    col.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT | LVCF_SUBITEM;
    col.fmt = ColumnFormat(column.alignment_);
    col.cx = ScaleToDpi(column.width_);
    col.pszText = column.text_.data();
    col.iSubItem = column.index_;
    ::SendMessageA(hwnd_, LVM_INSERTCOLUMNA, WPARAM(column.index_), reinterpret_cast<LPARAM>(&col));
}

// A new column always takes the next index, so columns are only ever appended; each is held by
// unique_ptr, so the returned reference stays valid while columns_ grows.
GridColumn& Grid::AddColumn(const std::string& text, int width, Alignment alignment) {
    columns_.push_back(std::unique_ptr<GridColumn>(new GridColumn(*this, int(columns_.size()))));
    GridColumn& c = *columns_.back();
    c.text_ = text;
    c.width_ = width;
    c.alignment_ = alignment;
    if (hwnd_) {
        InsertColumnWindow(c);
        // Existing rows ask for the new column's text too.
        for (size_t row = 0; row < nodes_.size(); ++row) {
            LVITEMA item{};
            item.iSubItem = c.index_;
            item.pszText = LPSTR_TEXTCALLBACKA;
            ::SendMessageA(hwnd_, LVM_SETITEMTEXTA, row, reinterpret_cast<LPARAM>(&item));
        }
    }
    return c;
}

// The image list is not owned by the grid; a null pointer takes the small images off the list
// view.
void Grid::SetImages(ImageList* images) {
    images_ = images;
    if (hwnd_)
        ::SendMessageA(hwnd_, LVM_SETIMAGELIST, LVSIL_SMALL,
                       reinterpret_cast<LPARAM>(images ? images->Handle() : nullptr));
}

// Without a window the old list is just dropped, and HandleCreated makes a new one for the new
// height.
void Grid::SetNodeHeight(int height) {
    nodeHeight_ = height;
    // The list view lets go of the old images before they go.
    const UniqueImageList old = std::move(stateImages_);
    if (hwnd_)
        ::SendMessageA(hwnd_, LVM_SETIMAGELIST, LVSIL_STATE,
                       reinterpret_cast<LPARAM>(StateImages()));
}

// Row 0 is measured, so the answer can differ from the height that was set when the font or
// padding makes rows taller; with no window or no rows, the requested height is answered.
int Grid::NodeHeight() const {
    RECT rc{};
    rc.left = LVIR_BOUNDS;
    if (hwnd_ && !nodes_.empty() &&
        ::SendMessageA(hwnd_, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&rc)))
        return ScaleFromDpi(rc.bottom - rc.top);
    return nodeHeight_;
}

// The mask limits the change to the grid-line bit and leaves the other extended styles alone.
void Grid::SetGridLines(bool on) {
    gridLines_ = on;
    if (hwnd_)
        ::SendMessageA(hwnd_, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_GRIDLINES,
                       on ? LVS_EX_GRIDLINES : 0);
}

// Only the header arrow changes; rows are reordered by Sort.
void Grid::SetSortColumn(int column) {
    sortColumn_ = column;
    UpdateSortArrow();
}

void Grid::SetSortDirection(SortDirection direction) {
    sortDirection_ = direction;
    UpdateSortArrow();
}

// Each header item is read before it is written so that its other format bits, such as alignment,
// survive; a sortColumn_ outside the columns, -1 for one, clears every arrow.
void Grid::UpdateSortArrow() {
    if (!hwnd_) return;
    HWND header = reinterpret_cast<HWND>(::SendMessageA(hwnd_, LVM_GETHEADER, 0, 0));
    if (!header) return;
    for (size_t i = 0; i < columns_.size(); ++i) {
        HDITEMA item{};
        item.mask = HDI_FORMAT;
        ::SendMessageA(header, HDM_GETITEMA, i, reinterpret_cast<LPARAM>(&item));
        item.fmt &= ~(HDF_SORTUP | HDF_SORTDOWN);
        if (int(i) == sortColumn_)
            item.fmt |= sortDirection_ == SortDirection::Ascending ? HDF_SORTUP : HDF_SORTDOWN;
        ::SendMessageA(header, HDM_SETITEMA, i, reinterpret_cast<LPARAM>(&item));
    }
}

// Nothing happens without a comparer or without rows. Nodes() gives the shown order, so
// stable_sort keeps tied nodes where they stood; descending tests c > 0 instead of reversing,
// which keeps ties stable too. Example: with A < B and A equal to C, shown as A, B, C, ascending
// gives ranks A 0, C 1, B 2. nodes_ itself is never reordered.
void Grid::Sort(int column, SortDirection direction) {
    if (!OnCompareNodes || nodes_.empty()) return;
    std::vector<Node*> order = Nodes();
    std::stable_sort(order.begin(), order.end(), [&](Node* a, Node* b) {
        int c = OnCompareNodes(*this, *a, *b, column);
        return direction == SortDirection::Ascending ? c < 0 : c > 0;
    });
    for (size_t i = 0; i < order.size(); ++i)
        order[i]->rank_ = i;
    if (hwnd_)
        ::SendMessageA(hwnd_, LVM_SORTITEMS, 0,
                       reinterpret_cast<LPARAM>(+[](LPARAM a, LPARAM b, LPARAM) -> int {
                           size_t ra = reinterpret_cast<Node*>(a)->rank_;
                           size_t rb = reinterpret_cast<Node*>(b)->rank_;
                           return ra < rb ? -1 : ra > rb ? 1 : 0;
                       }));
}

// The node is owned by nodes_ and recorded in index_ before the window hears of it. If the list
// view refuses the row, both are undone before throwing, so no entry is left without a row.
Node* Grid::AddNode(void* data) {
    nodes_.push_back(std::make_unique<Node>());
    Node* node = nodes_.back().get();
    node->Data = data;
    index_.insert(node);
    if (hwnd_) {
        LVITEMA item{};
        item.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM | LVIF_STATE;
        // nodes_.size() already counts the new node, one past the rows in the window; the list
        // view appends an item whose index is past its count.
        item.iItem = int(nodes_.size()); // at the end
        item.pszText = LPSTR_TEXTCALLBACKA;
        item.iImage = I_IMAGECALLBACK;
        item.lParam = reinterpret_cast<LPARAM>(node);
        item.state = INDEXTOSTATEIMAGEMASK(StateIndex(node->check_));
        item.stateMask = LVIS_STATEIMAGEMASK;
        int row = int(::SendMessageA(hwnd_, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item)));
        if (row < 0) {
            index_.erase(node);
            nodes_.pop_back();
            throw Exception("The grid refused a new row");
        }
        // Column 0 takes its text from the item itself, so only subitems 1 and up need the
        // callback set.
        for (size_t c = 1; c < columns_.size(); ++c) {
            LVITEMA sub{};
            sub.iSubItem = int(c);
            sub.pszText = LPSTR_TEXTCALLBACKA;
            ::SendMessageA(hwnd_, LVM_SETITEMTEXTA, WPARAM(row), reinterpret_cast<LPARAM>(&sub));
        }
    }
    return node;
}

// Answers -1 without a window or for a node not in the grid; the search is by lParam and runs from
// the first row each call.
int Grid::RowOf(const Node* node) const {
    if (!hwnd_ || !Contains(node)) return -1;
    LVFINDINFOA find{};
    find.flags = LVFI_PARAM;
    find.lParam = reinterpret_cast<LPARAM>(node);
    return int(::SendMessageA(hwnd_, LVM_FINDITEMA, WPARAM(-1), reinterpret_cast<LPARAM>(&find)));
}

// Without a window the row indexes nodes_ in insertion order; with one it reads the shown row,
// which after Sort can be a different node. A row past the end gives null.
Node* Grid::NodeAt(size_t row) const {
    if (!hwnd_) return row < nodes_.size() ? nodes_[row].get() : nullptr;
    LVITEMA item{};
    item.mask = LVIF_PARAM;
    item.iItem = int(row);
    if (!::SendMessageA(hwnd_, LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item))) return nullptr;
    return reinterpret_cast<Node*>(item.lParam);
}

std::vector<Node*> Grid::Nodes() const {
    std::vector<Node*> v;
    v.reserve(nodes_.size());
    for (size_t i = 0; i < nodes_.size(); ++i)
        if (Node* n = NodeAt(i)) v.push_back(n);
    return v;
}

// The window row goes first, then the membership entry, and the node is freed last, so no row ever
// refers to a freed node.
void Grid::DeleteNode(Node* node) {
    if (!Contains(node)) return;
    int row = RowOf(node);
    if (row >= 0) ::SendMessageA(hwnd_, LVM_DELETEITEM, WPARAM(row), 0);
    index_.erase(node);
    nodes_.erase(std::find_if(nodes_.begin(), nodes_.end(),
                              [&](const std::unique_ptr<Node>& n) { return n.get() == node; }));
}

// The window is emptied before the nodes are freed, for the same reason as in DeleteNode.
void Grid::Clear() {
    if (hwnd_) ::SendMessageA(hwnd_, LVM_DELETEALLITEMS, 0, 0);
    index_.clear();
    nodes_.clear();
}

// The state is kept in the node even when it has no row; only a shown row gets its state image
// changed.
void Grid::SetCheckState(Node* node, CheckState state) {
    if (!Contains(node)) return;
    node->check_ = state;
    int row = RowOf(node);
    if (row < 0) return;
    LVITEMA item{};
    item.stateMask = LVIS_STATEIMAGEMASK;
    item.state = INDEXTOSTATEIMAGEMASK(StateIndex(state));
    ::SendMessageA(hwnd_, LVM_SETITEMSTATE, WPARAM(row), reinterpret_cast<LPARAM>(&item));
}

// The grid allows single selection only, so this is the one selected row, or null without a window
// or selection.
Node* Grid::FirstSelected() const {
    if (!hwnd_) return nullptr;
    int row = int(::SendMessageA(hwnd_, LVM_GETNEXTITEM, WPARAM(-1), LVNI_SELECTED));
    return row < 0 ? nullptr : NodeAt(size_t(row));
}

// A null node clears selection and focus on every row (index -1 means all items). A node without a
// row is ignored; otherwise the row is selected, focused and scrolled fully into view.
void Grid::Select(Node* node) {
    if (!hwnd_) return;
    LVITEMA item{};
    item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    if (!node) {
        item.state = 0;
        ::SendMessageA(hwnd_, LVM_SETITEMSTATE, WPARAM(-1), reinterpret_cast<LPARAM>(&item));
        return;
    }
    int row = RowOf(node);
    if (row < 0) return;
    item.state = LVIS_SELECTED | LVIS_FOCUSED;
    ::SendMessageA(hwnd_, LVM_SETITEMSTATE, WPARAM(row), reinterpret_cast<LPARAM>(&item));
    ::SendMessageA(hwnd_, LVM_ENSUREVISIBLE, WPARAM(row), FALSE);
}

// RowOf answers -1 without a window, so hwnd_ is used only when it exists.
void Grid::RepaintNode(Node* node) {
    int row = RowOf(node);
    if (row >= 0) ::SendMessageA(hwnd_, LVM_REDRAWITEMS, WPARAM(row), LPARAM(row));
}

// Nested calls count: only the first BeginUpdate stops redrawing, and only the matching last
// EndUpdate restarts it and repaints the whole grid. An EndUpdate at count 0 does nothing.
void Grid::BeginUpdate() {
    if (updateCount_++ == 0 && hwnd_) ::SendMessageA(hwnd_, WM_SETREDRAW, FALSE, 0);
}

void Grid::EndUpdate() {
    if (updateCount_ > 0 && --updateCount_ == 0 && hwnd_) {
        ::SendMessageA(hwnd_, WM_SETREDRAW, TRUE, 0);
        ::InvalidateRect(hwnd_, nullptr, TRUE);
    }
}

// OnChecking may veto by clearing allowed. Contains is asked again because the handler may have
// deleted the node or cleared the grid.
void Grid::RequestCheckToggle(Node* node) {
    if (!Contains(node)) return;
    CheckState wanted = Toggled(node->check_);
    bool allowed = true;
    if (OnChecking) OnChecking(*this, *node, wanted, allowed);
    if (allowed && Contains(node)) SetCheckState(node, wanted);
}

// OnGetHint wins; without it the hint is the cell's text, and with neither it is empty.
std::string Grid::HintFor(Node* node, int column) {
    std::string text;
    if (OnGetHint)
        OnGetHint(*this, *node, column, text);
    else if (OnGetText)
        OnGetText(*this, *node, column, text);
    return text;
}

// Row and column are -1 off the items. Only a change of cell pops the tip, so its next showing
// asks for the new cell's text; moving within one cell keeps the tip up.
void Grid::TrackCellHint(int x, int y) {
    LVHITTESTINFO hit{};
    hit.pt = {x, y};
    ::SendMessageA(hwnd_, LVM_SUBITEMHITTEST, 0, reinterpret_cast<LPARAM>(&hit));
    int row = (hit.flags & LVHT_ONITEM) ? hit.iItem : -1;
    int column = row >= 0 ? hit.iSubItem : -1;
    if (row != hintRow_ || column != hintColumn_) {
        hintRow_ = row;
        hintColumn_ = column;
        if (tips_) ::SendMessageA(tips_, TTM_POP, 0, 0); // the next showing asks again
    }
}

// Only the grid's own notifications are taken; the rest fall through to false for the caller.
bool Grid::Notify(NMHDR& header, LRESULT& result) {
    if (header.hwndFrom != hwnd_) return false;
    switch (header.code) {
    case LVN_GETDISPINFOA: {
        auto& info = reinterpret_cast<NMLVDISPINFOA&>(header);
        Node* node = reinterpret_cast<Node*>(info.item.lParam);
        // A row whose lParam is not a live node gets nothing, not a call to a handler with a stale
        // node.
        if (!Contains(node)) return true;
        if (info.item.mask & LVIF_TEXT) {
            textBuffer_.clear();
            if (OnGetText) OnGetText(*this, *node, info.item.iSubItem, textBuffer_);
            // Text longer than the list view's buffer is cut. Example: cchTextMax 260 with 300
            // characters copies 259 and ends them with a terminator.
            if (info.item.pszText && info.item.cchTextMax > 0) {
                size_t n = std::min(textBuffer_.size(), size_t(info.item.cchTextMax - 1));
                textBuffer_.copy(info.item.pszText, n);
                info.item.pszText[n] = '\0';
            }
        }
        if (info.item.mask & LVIF_IMAGE) {
            int image = -1;
            if (OnGetImageIndex) OnGetImageIndex(*this, *node, info.item.iSubItem, image);
            info.item.iImage = image;
        }
        return true;
    }
    // The grid does not sort on a header click; the handler decides.
    case LVN_COLUMNCLICK: {
        auto& nm = reinterpret_cast<NMLISTVIEW&>(header);
        if (OnHeaderClick) OnHeaderClick(*this, nm.iSubItem);
        return true;
    }
    case LVN_ITEMCHANGED: {
        auto& nm = reinterpret_cast<NMLISTVIEW&>(header);
        // Only changes of the selection bit count; focus and state-image changes are ignored.
        if (!(nm.uChanged & LVIF_STATE) || !((nm.uNewState ^ nm.uOldState) & LVIS_SELECTED))
            return true;
        if (nm.uNewState & LVIS_SELECTED) {
            if (OnChange) OnChange(*this, NodeAt(size_t(nm.iItem)));
        } else if (!FirstSelected()) {
            if (OnChange) OnChange(*this, nullptr);
        }
        return true;
    }
    case NM_CLICK: {
        auto& nm = reinterpret_cast<NMITEMACTIVATE&>(header);
        LVHITTESTINFO hit{};
        hit.pt = nm.ptAction;
        int row = int(::SendMessageA(hwnd_, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)));
        // Both tests are needed: the hit test must name the state icon and OnStateImage must
        // confirm the point lies in the box's columns.
        if (row >= 0 && (hit.flags & LVHT_ONITEMSTATEICON) && OnStateImage(row, hit.pt.x))
            RequestCheckToggle(NodeAt(size_t(row)));
        return true;
    }
    case NM_DBLCLK:
        if (OnDblClick) OnDblClick(*this);
        return true;
    case LVN_BEGINDRAG:
        BeginDrag();
        return true;
    }
    (void)result;
    return false;
}

// Wine's hit test of a full-row report list names the state image for a point in any column;
// the box is where the row begins, as wide as its image.
bool Grid::OnStateImage(int row, int x) const {
    // Example: with bounds.left 0 and ScaleToDpi giving 16 and 4, x from 0 to 19 is on the box and
    // x 20 is not.
    RECT bounds{};
    bounds.left = LVIR_BOUNDS;
    if (!::SendMessageA(hwnd_, LVM_GETITEMRECT, WPARAM(row), reinterpret_cast<LPARAM>(&bounds)))
        return false;
    // The box is as wide as MakeStateImages draws it, with the list view's margin before it.
    return x >= bounds.left && x < bounds.left + ScaleToDpi(16) + ScaleToDpi(4);
}

LRESULT Grid::WindowProc(UINT msg, WPARAM wp, LPARAM lp) {
    // The tool tip must see the grid's mouse messages to know when to show and hide.
    if (tips_ && msg >= WM_MOUSEFIRST && msg <= WM_MOUSELAST) {
        MSG m{hwnd_, msg, wp, lp, 0, {0, 0}};
        ::SendMessageA(tips_, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&m));
    }
    switch (msg) {
    case WM_GETDLGCODE: {
        // Enter reaches the grid (and its key event) instead of the dialog's default button;
        // Esc ends a drag.
        LRESULT code = DefaultHandler(msg, wp, lp) | DLGC_WANTARROWS | DLGC_WANTCHARS;
        // lp is the message the dialog manager is testing and may be null. Only Enter, and Esc
        // during a drag, take all keys; any other Esc still reaches the Cancel button.
        auto* m = reinterpret_cast<MSG*>(lp);
        if (m && (m->message == WM_KEYDOWN || m->message == WM_CHAR) &&
            (m->wParam == VK_RETURN || (dragging_ && m->wParam == VK_ESCAPE)))
            code |= DLGC_WANTALLKEYS;
        return code;
    }
    case WM_CHAR:
        // The handler may change the character or swallow it by setting 0; a changed one goes on
        // through unsigned char, so codes above 127 are not sign-extended.
        if (OnKeyPress) {
            char key = static_cast<char>(wp);
            OnKeyPress(*this, key);
            if (key == 0) return 0;
            wp = static_cast<unsigned char>(key);
        }
        break;
    case WM_KEYDOWN:
        if (dragging_ && wp == VK_ESCAPE) {
            EndDrag(false);
            return 0;
        }
        // Space goes through RequestCheckToggle so OnChecking can veto, and is consumed so the
        // list view never acts on it.
        if (wp == VK_SPACE) {
            int row = int(::SendMessageA(hwnd_, LVM_GETNEXTITEM, WPARAM(-1), LVNI_FOCUSED));
            if (row >= 0) RequestCheckToggle(NodeAt(size_t(row)));
            return 0;
        }
        break;
    case WM_MOUSEMOVE:
        // The point is turned into screen coordinates to find the grid under it, which may be this
        // grid itself; the last target and its answer are kept for EndDrag.
        if (dragging_) {
            POINT pt{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)}; // captured: relative to this grid
            ::ClientToScreen(hwnd_, &pt);
            Grid* target = GridAt(pt);
            bool accept = false;
            if (target && target->OnDragOver) target->OnDragOver(*target, *this, accept);
            dropTarget_ = target;
            dropAccepted_ = accept && target;
            ::SetCursor(::LoadCursorA(
                nullptr, reinterpret_cast<LPCSTR>(dropAccepted_ ? IDC_ARROW : IDC_NO)));
            return 0;
        }
        // Without a drag, the move only feeds the cell hint and then reaches the list view.
        TrackCellHint(GET_X_LPARAM(lp), GET_Y_LPARAM(lp));
        break;
    case WM_LBUTTONUP:
        if (dragging_) {
            EndDrag(true);
            return 0;
        }
        break;
    case WM_CAPTURECHANGED:
        // lp is the window taking the capture; losing it to another window ends the drag without a
        // drop.
        if (dragging_ && reinterpret_cast<HWND>(lp) != hwnd_) EndDrag(false);
        break;
    case WM_NOTIFY: {
        auto* header = reinterpret_cast<NMHDR*>(lp);
        // hintText_ is a member so the string the tool tip is pointed at outlives this return.
        if (tips_ && header->hwndFrom == tips_ && header->code == TTN_GETDISPINFOA) {
            auto* info = reinterpret_cast<NMTTDISPINFOA*>(lp);
            Node* node = hintRow_ >= 0 ? NodeAt(size_t(hintRow_)) : nullptr;
            hintText_ = node ? HintFor(node, hintColumn_) : std::string();
            info->lpszText = hintText_.data();
            return 0;
        }
        break;
    }
    }
    return WinControl::WindowProc(msg, wp, lp);
}

Grid* Grid::GridAt(POINT pt) const {
    // Walks up from the window under the point so a point over a grid's child, such as its header,
    // still finds the grid.
    for (HWND h = ::WindowFromPoint(pt); h; h = ::GetParent(h))
        if (auto* g = dynamic_cast<Grid*>(WinControl::FromHandle(h))) return g;
    return nullptr;
}

void Grid::BeginDrag() {
    // A drag needs a selected row and does not restart one already running; the capture sends
    // every later mouse message here, even outside the grid.
    if (dragging_ || !FirstSelected()) return;
    dragging_ = true;
    dropTarget_ = nullptr;
    dropAccepted_ = false;
    ::SetCapture(hwnd_);
}

void Grid::EndDrag(bool drop) {
    if (!dragging_) return;
    // The state is cleared before OnDragDrop runs, so its handler sees no drag in progress. A drop
    // happens only when the last move's target accepted.
    dragging_ = false;
    Grid* target = dropTarget_;
    bool accepted = dropAccepted_;
    dropTarget_ = nullptr;
    dropAccepted_ = false;
    if (::GetCapture() == hwnd_) ::ReleaseCapture();
    if (drop && accepted && target && target->OnDragDrop) target->OnDragDrop(*target, *this);
}

// ---------------------------------------------------------------------------------------
// Test helpers: each sends what the list view would send for the user's action.

void Grid::ClickCheck(Node* node) {
    // The click lands 8 pixels into the row, inside the range OnStateImage accepts, and goes to
    // the parent as a real notification does; a node without a row throws.
    CheckClickable();
    int row = RowOf(node);
    if (row < 0) throw EInvalidOperation("The node is not in grid \"" + Name() + "\"");
    RECT rc{};
    rc.left = LVIR_BOUNDS;
    ::SendMessageA(hwnd_, LVM_GETITEMRECT, WPARAM(row), reinterpret_cast<LPARAM>(&rc));
    NMITEMACTIVATE nm{};
    nm.hdr = {hwnd_, UINT_PTR(ControlId()), UINT(NM_CLICK)};
    nm.iItem = row;
    nm.ptAction = {rc.left + 8, (rc.top + rc.bottom) / 2}; // the state image comes first
    ::SendMessageA(::GetParent(hwnd_), WM_NOTIFY, nm.hdr.idFrom, reinterpret_cast<LPARAM>(&nm));
}

void Grid::PressSpace(Node* node) {
    // Selects first so Space acts on the node's row, which is then focused.
    CheckClickable();
    Select(node);
    ::SendMessageA(hwnd_, WM_KEYDOWN, VK_SPACE, 1);
}

void Grid::ClickHeader(int column) {
    // The column is not range-checked; it goes straight to OnHeaderClick.
    CheckClickable();
    NMLISTVIEW nm{};
    nm.hdr = {hwnd_, UINT_PTR(ControlId()), UINT(LVN_COLUMNCLICK)};
    nm.iItem = -1;
    nm.iSubItem = column;
    ::SendMessageA(::GetParent(hwnd_), WM_NOTIFY, nm.hdr.idFrom, reinterpret_cast<LPARAM>(&nm));
}

void Grid::DoubleClick(Node* node) {
    // The row is selected before the double click so the handler finds it selected.
    CheckClickable();
    Select(node);
    NMITEMACTIVATE nm{};
    nm.hdr = {hwnd_, UINT_PTR(ControlId()), UINT(NM_DBLCLK)};
    nm.iItem = RowOf(node);
    ::SendMessageA(::GetParent(hwnd_), WM_NOTIFY, nm.hdr.idFrom, reinterpret_cast<LPARAM>(&nm));
}

void Grid::TypeChar(char c) {
    // Goes through WindowProc, so OnKeyPress may change or swallow the character.
    CheckClickable();
    ::SendMessageA(hwnd_, WM_CHAR, static_cast<unsigned char>(c), 1);
}

// Reads through the list view, which asks the text callback, so the answer is what the user sees,
// cut at 1023 characters. The list view may answer with a pointer of its own, so item.pszText is
// read rather than buf.
std::string Grid::CellText(Node* node, int column) const {
    int row = RowOf(node);
    if (row < 0) return std::string();
    char buf[1024] = {};
    LVITEMA item{};
    item.iSubItem = column;
    item.pszText = buf;
    item.cchTextMax = sizeof buf;
    ::SendMessageA(hwnd_, LVM_GETITEMTEXTA, WPARAM(row), reinterpret_cast<LPARAM>(&item));
    return item.pszText ? std::string(item.pszText) : std::string();
}

std::string Grid::CellHint(Node* node, int column) {
    int row = RowOf(node);
    if (row < 0) return std::string();
    // Moves the mouse over the cell as far as the grid knows, then asks as the tool tip does.
    RECT rc{};
    // LVM_GETSUBITEMRECT takes the subitem in top and the kind of rectangle in left.
    rc.top = column;
    rc.left = LVIR_LABEL;
    ::SendMessageA(hwnd_, LVM_GETSUBITEMRECT, WPARAM(row), reinterpret_cast<LPARAM>(&rc));
    ::SendMessageA(hwnd_, WM_MOUSEMOVE, 0, MAKELPARAM(rc.left + 4, (rc.top + rc.bottom) / 2));
    // The fake notification carries tips_ as its sender, so WindowProc's tool tip branch answers
    // it; when no tool tip window exists, that branch is skipped and the answer is empty.
    NMTTDISPINFOA info{};
    info.hdr = {tips_, 1, UINT(TTN_GETDISPINFOA)};
    ::SendMessageA(hwnd_, WM_NOTIFY, 1, reinterpret_cast<LPARAM>(&info));
    return info.lpszText ? std::string(info.lpszText) : std::string();
}

// A false answer means the drag never started (no row selected), the target refused, or Esc
// cancelled it. The move goes to the centre of the target's window, found by WindowFromPoint, so
// the target must be visible and uncovered there.
bool Grid::DragTo(Grid& target, bool cancelWithEsc) {
    CheckClickable();
    NMLISTVIEW nm{};
    nm.hdr = {hwnd_, UINT_PTR(ControlId()), UINT(LVN_BEGINDRAG)};
    nm.iItem = RowOf(FirstSelected());
    ::SendMessageA(::GetParent(hwnd_), WM_NOTIFY, nm.hdr.idFrom, reinterpret_cast<LPARAM>(&nm));
    if (!dragging_) return false;
    RECT rc;
    ::GetWindowRect(target.Handle(), &rc);
    POINT pt{(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
    POINT client = pt;
    ::ScreenToClient(hwnd_, &client);
    ::SendMessageA(hwnd_, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(client.x, client.y));
    // The answer is read before the release, because EndDrag clears dropAccepted_.
    bool accepted = dropAccepted_;
    if (cancelWithEsc)
        ::SendMessageA(hwnd_, WM_KEYDOWN, VK_ESCAPE, 1);
    else
        ::SendMessageA(hwnd_, WM_LBUTTONUP, 0, MAKELPARAM(client.x, client.y));
    return accepted && !cancelWithEsc;
}

} // namespace vcl
