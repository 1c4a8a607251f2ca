/*
 * Provides the main window's own controls: actions that keep a menu item and their OnChange
 * listener in step with caption, hint, state and shortcut; a file dialog over the common dialog
 * API, which Hook can replace; and TItemGrid, a report list view whose rows hold only pointers to
 * TGridNode objects the grid owns. The grid fetches every cell's text and icon on demand from its
 * nodes. It sorts by giving the nodes ranks and having the list view order by them. Clicks, keys
 * and mouse drags become the OnChecking, OnHeaderClick, OnDragOver and OnDragDrop callbacks.
 * Language texts reach objects derived from TLangTextTarget through SetLangText.
 */
#include "QvoControls.h"
#include "base/Exceptions.h"
#include <algorithm>
#include <cstring>

// ---------------------------------------------------------------------------------------
// Language texts

void TLangTextTargetClient::Apply() {
    // Only caption and hint texts go to the target's SetLangText. Every other kind is handled by
    // the base client.
    if (Kind != lckCaption && Kind != lckHint) return TLangClient::Apply();
    auto* target = dynamic_cast<TLangTextTarget*>(Instance);
    if (!target) throw Exception("The bound object is not of the client's class");
    const std::string text = GetText();
    // An empty translation keeps the current text rather than blanking it.
    if (!text.empty()) target->SetLangText(Kind, text);
}

void RegisterQvoLangClients() {
    RegisterLangClient<TLangTextTarget, TLangTextTargetClient>();
}

// ---------------------------------------------------------------------------------------
// Commands

std::string StripHotkey(const std::string& caption) {
    std::string text;
    // Example: "&Save && Quit" becomes "Save & Quit". A single ampersand is dropped, including one
    // at the end.
    for (size_t i = 0; i < caption.size(); ++i) {
        if (caption[i] == '&') {
            if (i + 1 < caption.size() && caption[i + 1] == '&') text += '&';
            else continue;
            ++i;
            continue;
        }
        text += caption[i];
    }
    return text;
}

std::string TQvoAction::ShortCutText() const {
    if (!shortCutKey_) return {};
    std::string key;
    // Example: VK_F5 gives "F5", and 'S' with Ctrl gives "Ctrl+S". Other keys are written as the
    // character of their key code, which reads right for letters and digits.
    if (shortCutKey_ >= VK_F1 && shortCutKey_ <= VK_F12)
        key = "F" + std::to_string(shortCutKey_ - VK_F1 + 1);
    else if (shortCutKey_ == VK_DELETE)
        key = "Del";
    else
        key = std::string(1, static_cast<char>(shortCutKey_));
    return (shortCutCtrl_ ? "Ctrl+" : "") + key;
}

void TQvoAction::SetCaption(const std::string& caption) {
    caption_ = caption;
    Update();
}
void TQvoAction::SetHint(const std::string& hint) {
    hint_ = hint;
    Update();
}
void TQvoAction::SetEnabled(bool enabled) {
    // Enabled and Checked skip Update when the value is unchanged. Caption, hint and image always
    // run Update.
    if (enabled_ == enabled) return;
    enabled_ = enabled;
    Update();
}
void TQvoAction::SetChecked(bool checked) {
    if (checked_ == checked) return;
    checked_ = checked;
    Update();
}
void TQvoAction::SetImageIndex(int index) {
    imageIndex_ = index;
    Update();
}

void TQvoAction::SetLangText(uint8_t kind, const std::string& text) {
    if (kind == lckCaption)
        SetCaption(text);
    else if (kind == lckHint)
        SetHint(text);
}

bool TQvoAction::Execute() {
    // A disabled action answers false and runs nothing. An enabled one answers true even without a
    // handler.
    if (!enabled_) return false;
    if (OnExecute) OnExecute(this);
    return true;
}

void TQvoAction::LinkMenuItem(HMENU menu, UINT position) {
    // The position is a menu position, not a command id, because Update passes TRUE as the
    // by-position flag.
    menu_ = menu;
    position_ = position;
    Update();
}

void TQvoAction::Update() {
    // The menu item shows the caption, then a tab and the shortcut text, grayed when disabled.
    // OnChange is notified in every case, with or without a menu.
    if (menu_) {
        std::string text = caption_;
        if (shortCutKey_) text += "\t" + ShortCutText();
        MENUITEMINFOA info{};
        info.cbSize = sizeof info;
        info.fMask = MIIM_STRING | MIIM_STATE;
        info.dwTypeData = text.data();
        info.fState = (enabled_ ? MFS_ENABLED : MFS_GRAYED) | (checked_ ? MFS_CHECKED : 0);
        ::SetMenuItemInfoA(menu_, position_, TRUE, &info);
    }
    if (OnChange) OnChange(*this);
}

// ---------------------------------------------------------------------------------------
// File dialogs

std::function<bool(TFileDialog&)> TFileDialog::Hook;

bool TFileDialog::Execute(HWND owner) {
    // When Hook is set, it answers in place of the system dialog, which is then never shown.
    if (Hook) return Hook(*this);
    std::string filter = Filter;
    // The '|'-separated filter becomes NUL-separated pairs ending in a double NUL. Example:
    // "Text|*.txt" becomes "Text\0*.txt\0\0".
    std::replace(filter.begin(), filter.end(), '|', '\0');
    filter.append(2, '\0');
    std::string ext = DefaultExt;
    // A default extension given as "*.ini" is passed as "ini".
    if (ext.rfind("*.", 0) == 0) ext.erase(0, 2);
    std::vector<char> file(32768, '\0');
    // The zero-filled 32768-char buffer keeps at least one NUL after a long FileName that has been
    // cut to fit.
    FileName.copy(file.data(), std::min(FileName.size(), file.size() - 1));
    OPENFILENAMEA ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = owner;
    ofn.lpstrFilter = filter.c_str();
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = file.data();
    ofn.nMaxFile = static_cast<DWORD>(file.size());
    ofn.lpstrInitialDir = InitialDir.empty() ? nullptr : InitialDir.c_str();
    ofn.lpstrTitle = Title.empty() ? nullptr : Title.c_str();
    ofn.lpstrDefExt = ext.empty() ? nullptr : ext.c_str();
    ofn.Flags = Options | OFN_EXPLORER;
    const BOOL ok = save_ ? ::GetSaveFileNameA(&ofn) : ::GetOpenFileNameA(&ofn);
    if (!ok) return false;
    // FileName changes only when the user confirms; a cancel or an error leaves it as it was.
    FileName = file.data();
    return true;
}

// ---------------------------------------------------------------------------------------
// Columns

TGridColumn::TGridColumn(TItemGrid* grid, int index, std::string text, int width, bool right)
    : TLangTextTarget(grid), grid_(grid), index_(index), text_(std::move(text)), width_(width),
      right_(right) {}

void TGridColumn::SetText(const std::string& text) {
    text_ = text;
    // The grid rewrites the header text only when its window exists. Otherwise the text is used
    // when the column is inserted.
    grid_->UpdateColumnText(*this);
}

// ---------------------------------------------------------------------------------------
// The item lists

TItemGrid::TItemGrid(vcl::Component* owner) : vcl::WinControl(owner) {}

TItemGrid::~TItemGrid() {
    EndDragImage();
    if (tip_) ::DestroyWindow(tip_);
    if (stateImages_) ImageList_Destroy(stateImages_);
}

void TItemGrid::FillCreateParams(CreateParams& params) {
    params.ClassName = WC_LISTVIEWA;
    // Single selection makes FirstSelected the only selected row. Shared image lists are never
    // destroyed by the list view, so the destructor frees stateImages_ itself.
    params.Style |= WS_TABSTOP | LVS_REPORT | LVS_SHOWSELALWAYS | LVS_SINGLESEL |
                    LVS_SHAREIMAGELISTS;
    params.ExStyle |= WS_EX_CLIENTEDGE;
}

void TItemGrid::HandleCreated() {
    vcl::WinControl::HandleCreated();
    ::SendMessageA(hwnd_, LVM_SETEXTENDEDLISTVIEWSTYLE,
                   LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES | LVS_EX_DOUBLEBUFFER,
                   LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES | LVS_EX_DOUBLEBUFFER);
    // Columns added before the window existed are inserted here. Later ones are inserted directly
    // by AddColumn.
    MakeStateImages();
    for (TGridColumn* column : columns_)
        InsertColumnWindow(*column);
    tip_ = ::CreateWindowExA(WS_EX_TOPMOST, TOOLTIPS_CLASSA, nullptr,
                             WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP, CW_USEDEFAULT, CW_USEDEFAULT,
                             CW_USEDEFAULT, CW_USEDEFAULT, hwnd_, nullptr, nullptr, nullptr);
    if (tip_) {
        TOOLINFOA tool{};
        tool.cbSize = TTTOOLINFOA_V2_SIZE;
        // TTF_SUBCLASS lets the tip watch the grid's mouse messages itself. Its text is asked for
        // through TTN_GETDISPINFOA in WindowProc.
        tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
        tool.hwnd = hwnd_;
        tool.uId = reinterpret_cast<UINT_PTR>(hwnd_);
        tool.lpszText = LPSTR_TEXTCALLBACKA;
        ::SendMessageA(tip_, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&tool));
        ::SendMessageA(tip_, TTM_SETMAXTIPWIDTH, 0, 600);
    }
}

// The four check looks, drawn by the system: a read-only item's box looks pressed (grey).
void TItemGrid::MakeStateImages() {
    // The four 16-pixel looks are drawn side by side in one 64 × 16 strip, which ImageList_Add
    // splits into four images by width.
    stateImages_ = ImageList_Create(16, 16, ILC_COLOR24, 4, 0);
    HDC screen = ::GetDC(nullptr);
    HDC dc = ::CreateCompatibleDC(screen);
    HBITMAP bitmap = ::CreateCompatibleBitmap(screen, 64, 16);
    ::ReleaseDC(nullptr, screen);
    HGDIOBJ old = ::SelectObject(dc, bitmap);
    RECT all{0, 0, 64, 16};
    ::FillRect(dc, &all, ::GetSysColorBrush(COLOR_WINDOW));
    const UINT looks[] = {DFCS_BUTTONCHECK, DFCS_BUTTONCHECK | DFCS_CHECKED,
                          DFCS_BUTTONCHECK | DFCS_PUSHED,
                          DFCS_BUTTONCHECK | DFCS_CHECKED | DFCS_PUSHED};
    for (int i = 0; i < 4; ++i) {
        // Each box is 13 × 13, inset by one pixel in its 16-pixel cell.
        RECT box{i * 16 + 1, 1, i * 16 + 14, 14};
        ::DrawFrameControl(dc, &box, DFC_BUTTON, looks[i] | DFCS_FLAT);
    }
    ::SelectObject(dc, old);
    ::DeleteDC(dc);
    ImageList_Add(stateImages_, bitmap, nullptr);
    ::DeleteObject(bitmap);
    ::SendMessageA(hwnd_, LVM_SETIMAGELIST, LVSIL_STATE, reinterpret_cast<LPARAM>(stateImages_));
}

TGridColumn* TItemGrid::AddColumn(const std::string& text, int width, bool rightAligned) {
    // The column's index is its position at the time it is added, and its name follows it: the
    // first column is "Column0".
    auto* column = new TGridColumn(this, static_cast<int>(columns_.size()), text, width,
                                   rightAligned);
    column->SetName("Column" + std::to_string(columns_.size()));
    columns_.push_back(column);
    if (hwnd_) InsertColumnWindow(*column);
    return column;
}

void TItemGrid::InsertColumnWindow(const TGridColumn& column) {
    LVCOLUMNA info{};
    info.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
    info.fmt = column.RightAligned() ? LVCFMT_RIGHT : LVCFMT_LEFT;
    info.cx = column.Width();
    std::string text = column.Text();
    info.pszText = text.data();
    ::SendMessageA(hwnd_, LVM_INSERTCOLUMNA, column.Index(), reinterpret_cast<LPARAM>(&info));
    // A new header item starts without format flags, so the sort arrow is set again.
    UpdateSortArrow();
}

void TItemGrid::UpdateColumnText(const TGridColumn& column) {
    if (!hwnd_) return;
    LVCOLUMNA info{};
    info.mask = LVCF_TEXT;
    std::string text = column.Text();
    info.pszText = text.data();
    ::SendMessageA(hwnd_, LVM_SETCOLUMNA, column.Index(), reinterpret_cast<LPARAM>(&info));
}

void TItemGrid::UpdateSortArrow() {
    if (!hwnd_) return;
    HWND header = reinterpret_cast<HWND>(::SendMessageA(hwnd_, LVM_GETHEADER, 0, 0));
    if (!header) return;
    const int count = static_cast<int>(::SendMessageA(header, HDM_GETITEMCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        HDITEMA item{};
        item.mask = HDI_FORMAT;
        ::SendMessageA(header, HDM_GETITEMA, i, reinterpret_cast<LPARAM>(&item));
        // Both arrows are cleared on every column, and only sortColumn_ gets one. A column index
        // that matches no header item leaves no arrow.
        item.fmt &= ~(HDF_SORTUP | HDF_SORTDOWN);
        if (i == sortColumn_) item.fmt |= descending_ ? HDF_SORTDOWN : HDF_SORTUP;
        ::SendMessageA(header, HDM_SETITEMA, i, reinterpret_cast<LPARAM>(&item));
    }
}

void TItemGrid::SetSortColumn(int column) {
    sortColumn_ = column;
    UpdateSortArrow();
}

void TItemGrid::SetDescending(bool descending) {
    descending_ = descending;
    UpdateSortArrow();
}

void TItemGrid::SetImages(HIMAGELIST images) {
    ::SendMessageA(hwnd_, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(images));
}

void TItemGrid::InsertRow(TGridNode* node) {
    LVITEMA item{};
    item.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM | LVIF_STATE;
    // The row is appended after the current last row.
    item.iItem = static_cast<int>(::SendMessageA(hwnd_, LVM_GETITEMCOUNT, 0, 0));
    // Text and icon are callbacks, so each repaint asks LVN_GETDISPINFO and shows the node's
    // current state.
    item.pszText = LPSTR_TEXTCALLBACKA;
    item.iImage = I_IMAGECALLBACK;
    item.lParam = reinterpret_cast<LPARAM>(node);
    // The look is shifted by one because state image index 0 means no image in the list view.
    item.state = INDEXTOSTATEIMAGEMASK(static_cast<int>(node->Check) + 1);
    item.stateMask = LVIS_STATEIMAGEMASK;
    const int row =
        static_cast<int>(::SendMessageA(hwnd_, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item)));
    // Sub-items also take their text by callback; only the first column gets a row of its own.
    for (int column = 1; column < ColumnCount(); ++column) {
        LVITEMA sub{};
        sub.iSubItem = column;
        sub.pszText = LPSTR_TEXTCALLBACKA;
        ::SendMessageA(hwnd_, LVM_SETITEMTEXTA, row, reinterpret_cast<LPARAM>(&sub));
    }
}

TGridNode* TItemGrid::AddNode(TStartupItem* item, int imageIndex, TCheckLook check) {
    auto node = std::make_unique<TGridNode>();
    node->Item = item;
    node->ImageIndex = imageIndex;
    node->Check = check;
    node->Grid = this;
    // Rank starts as the insertion order and is rewritten by each Sort.
    node->Rank = static_cast<int>(nodes_.size());
    TGridNode* added = node.get();
    // nodes_ owns the node. The row keeps only its raw pointer in lParam, which lives as long as
    // the entry in nodes_.
    nodes_.push_back(std::move(node));
    InsertRow(added);
    return added;
}

int TItemGrid::IndexOf(const TGridNode* node) const {
    // -1 when the node is null, no window exists or no row carries the node.
    if (!node || !hwnd_) return -1;
    LVFINDINFOA find{};
    find.flags = LVFI_PARAM;
    find.lParam = reinterpret_cast<LPARAM>(node);
    return static_cast<int>(
        ::SendMessageA(hwnd_, LVM_FINDITEMA, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&find)));
}

TGridNode* TItemGrid::NodeAt(int index) const {
    if (index < 0) return nullptr;
    LVITEMA item{};
    item.mask = LVIF_PARAM;
    item.iItem = index;
    // Null for a negative index or a row the list view does not have.
    if (!::SendMessageA(hwnd_, LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item))) return nullptr;
    return reinterpret_cast<TGridNode*>(item.lParam);
}

bool TItemGrid::Contains(const TGridNode* node) const noexcept {
    return std::any_of(nodes_.begin(), nodes_.end(),
                       [node](const std::unique_ptr<TGridNode>& n) { return n.get() == node; });
}

void TItemGrid::DeleteNode(TGridNode* node) {
    auto it = std::find_if(nodes_.begin(), nodes_.end(),
                           [node](const std::unique_ptr<TGridNode>& n) { return n.get() == node; });
    // A node this grid does not own is ignored.
    if (it == nodes_.end()) return;
    const int index = IndexOf(node);
    // The row goes first, while its node still answers the list's questions.
    if (index >= 0) ::SendMessageA(hwnd_, LVM_DELETEITEM, index, 0);
    nodes_.erase(it);
}

void TItemGrid::Clear() {
    if (hwnd_) ::SendMessageA(hwnd_, LVM_DELETEALLITEMS, 0, 0);
    nodes_.clear();
    // The tip cell is reset so no old row index reaches NodeAt after the rows are gone.
    tipRow_ = tipColumn_ = -1;
}

std::vector<TGridNode*> TItemGrid::Nodes() const {
    std::vector<TGridNode*> shown;
    // The answer is in display order, taken from the list view's rows, not in the order of nodes_.
    const int count = static_cast<int>(::SendMessageA(hwnd_, LVM_GETITEMCOUNT, 0, 0));
    shown.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        shown.push_back(NodeAt(i));
    return shown;
}

TGridNode* TItemGrid::FirstSelected() const {
    if (!hwnd_) return nullptr;
    const int index = static_cast<int>(
        ::SendMessageA(hwnd_, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
    return NodeAt(index);
}

void TItemGrid::Select(TGridNode* node) {
    LVITEMA none{};
    none.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    ::SendMessageA(hwnd_, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&none));
    const int index = IndexOf(node);
    if (index < 0) return;
    LVITEMA item{};
    item.state = item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    ::SendMessageA(hwnd_, LVM_SETITEMSTATE, index, reinterpret_cast<LPARAM>(&item));
    ::SendMessageA(hwnd_, LVM_ENSUREVISIBLE, index, FALSE);
}

void TItemGrid::SetCheckLook(TGridNode* node, TCheckLook look) {
    if (!node) return;
    node->Check = look;
    const int index = IndexOf(node);
    if (index < 0) return;
    LVITEMA item{};
    item.state = INDEXTOSTATEIMAGEMASK(static_cast<int>(look) + 1);
    item.stateMask = LVIS_STATEIMAGEMASK;
    ::SendMessageA(hwnd_, LVM_SETITEMSTATE, index, reinterpret_cast<LPARAM>(&item));
}

namespace {
int CALLBACK CompareRanks(LPARAM a, LPARAM b, LPARAM) {
    // Ranks lie between 0 and the row count, so their difference cannot overflow.
    return reinterpret_cast<TGridNode*>(a)->Rank - reinterpret_cast<TGridNode*>(b)->Rank;
}
} // namespace

void TItemGrid::Sort() {
    // Without OnCompare or rows, the order is left as it is.
    if (!OnCompare || nodes_.empty()) return;
    std::vector<TGridNode*> order = Nodes();
    const int column = sortColumn_;
    const bool descending = descending_;
    // The sort is stable and starts from the shown order, so equal items keep their places, in
    // either direction. Descending reverses only the pairs that OnCompare finds unequal.
    std::stable_sort(order.begin(), order.end(), [&](TGridNode* a, TGridNode* b) {
        const int result = OnCompare(*a, *b, column);
        return descending ? result > 0 : result < 0;
    });
    // Ranks 0 to n-1 record the new order. CompareRanks then reorders the list view's rows, since
    // each row's lParam is its node.
    for (size_t i = 0; i < order.size(); ++i)
        order[i]->Rank = static_cast<int>(i);
    ::SendMessageA(hwnd_, LVM_SORTITEMS, 0, reinterpret_cast<LPARAM>(&CompareRanks));
}

void TItemGrid::BeginUpdate() {
    // Calls nest: after Begin, Begin, End, redraw stays off until the second End. An End without a
    // Begin is ignored.
    if (updating_++ == 0 && hwnd_) ::SendMessageA(hwnd_, WM_SETREDRAW, FALSE, 0);
}

void TItemGrid::EndUpdate() {
    if (updating_ == 0 || --updating_ > 0 || !hwnd_) return;
    ::SendMessageA(hwnd_, WM_SETREDRAW, TRUE, 0);
    ::InvalidateRect(hwnd_, nullptr, TRUE);
}

void TItemGrid::RepaintNode(const TGridNode* node) {
    const int index = IndexOf(node);
    if (index >= 0) ::SendMessageA(hwnd_, LVM_REDRAWITEMS, index, index);
}

void TItemGrid::RepaintAll() {
    if (hwnd_) ::InvalidateRect(hwnd_, nullptr, TRUE);
}

std::string TItemGrid::CellText(const TGridNode* node, int column) const {
    // Empty when there is no node or no OnGetText.
    return node && OnGetText ? OnGetText(*node, column) : std::string();
}

void TItemGrid::ClickCheck(TGridNode* node) {
    CheckClickable();
    if (node && OnChecking) OnChecking(node);
}

void TItemGrid::ClickHeader(int column) {
    CheckClickable();
    if (OnHeaderClick) OnHeaderClick(column);
}

void TItemGrid::DragTo(TItemGrid& target) {
    CheckClickable();
    // Runs the same veto-then-drop sequence as a mouse drop, but on the target given instead of
    // the grid under the cursor. Nothing happens without a selected row.
    if (!FirstSelected()) return;
    if (target.OnDragOver && !target.OnDragOver(*this)) return;
    if (target.OnDragDrop) target.OnDragDrop(*this);
}

TItemGrid* TItemGrid::DropTarget() const {
    POINT at{};
    ::GetCursorPos(&at);
    // The walk goes up through the parents, so a drop on a child window of a grid, such as its
    // header, counts for that grid.
    for (HWND h = ::WindowFromPoint(at); h; h = ::GetParent(h))
        if (auto* grid = dynamic_cast<TItemGrid*>(vcl::WinControl::FromHandle(h))) return grid;
    return nullptr;
}

// The dragged row follows the mouse as a picture of itself.
void TItemGrid::BeginDragImage(int row) {
    POINT origin{};
    dragImage_ = reinterpret_cast<HIMAGELIST>(
        ::SendMessageA(hwnd_, LVM_CREATEDRAGIMAGE, row, reinterpret_cast<LPARAM>(&origin)));
    if (!dragImage_) return;
    POINT cursor{};
    ::GetCursorPos(&cursor);
    POINT client = cursor;
    ::ScreenToClient(hwnd_, &client);
    ImageList_BeginDrag(dragImage_, 0, client.x - origin.x, client.y - origin.y);
    // A null window means screen coordinates, so the picture can move over any window.
    ImageList_DragEnter(nullptr, cursor.x, cursor.y);
}

void TItemGrid::EndDragImage() {
    if (!dragImage_) return;
    ImageList_DragLeave(nullptr);
    ImageList_EndDrag();
    ImageList_Destroy(dragImage_);
    dragImage_ = nullptr;
}

void TItemGrid::EndDrag(bool drop) {
    if (!dragging_) return;
    // dragging_ is cleared before ReleaseCapture, so the WM_CAPTURECHANGED this causes finds no
    // drag to cancel.
    dragging_ = false;
    EndDragImage();
    ::ReleaseCapture();
    if (!drop) return;
    TItemGrid* target = DropTarget();
    // A cancel, a drop outside any grid or a drop back on this grid does nothing; the target's
    // OnDragOver can still refuse.
    if (!target || target == this) return;
    if (target->OnDragOver && !target->OnDragOver(*this)) return;
    if (target->OnDragDrop) target->OnDragDrop(*this);
}

void TItemGrid::UpdateTip(int x, int y) {
    if (!tip_) return;
    LVHITTESTINFO hit{};
    hit.pt = {x, y};
    ::SendMessageA(hwnd_, LVM_SUBITEMHITTEST, 0, reinterpret_cast<LPARAM>(&hit));
    // Moves within the same cell leave the tip alone, so it does not flicker.
    if (hit.iItem == tipRow_ && hit.iSubItem == tipColumn_) return;
    tipRow_ = hit.iItem;
    tipColumn_ = hit.iSubItem;
    // A new cell: the tip shows again, with its text, once the mouse rests there.
    ::SendMessageA(tip_, TTM_POP, 0, 0);
}

LRESULT TItemGrid::WindowProc(UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_MOUSEMOVE:
        // During a drag, the arrow cursor shows a grid that would accept the drop and the no-entry
        // cursor shows anything else. Returning 0 keeps the list view from handling the move.
        if (dragging_) {
            TItemGrid* target = DropTarget();
            const bool accepted = target && target != this &&
                                  (!target->OnDragOver || target->OnDragOver(*this));
            ::SetCursor(::LoadCursorA(nullptr, accepted ? IDC_ARROW : IDC_NO));
            if (dragImage_) {
                POINT cursor{};
                ::GetCursorPos(&cursor);
                ImageList_DragMove(cursor.x, cursor.y);
            }
            return 0;
        }
        // Coordinates are read as signed shorts.
        UpdateTip(static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp)));
        break;
    case WM_LBUTTONUP:
        if (dragging_) {
            EndDrag(true);
            return 0;
        }
        break;
    case WM_CAPTURECHANGED:
        // If capture goes to another window, the drag ends without a drop.
        if (dragging_ && reinterpret_cast<HWND>(lp) != hwnd_) {
            dragging_ = false;
            EndDragImage();
        }
        break;
    case WM_GETDLGCODE: {
        // Enter is claimed always, and Escape only during a drag, so dialog-style key handling
        // does not take them. Arrows are always claimed for row movement.
        LRESULT code = DefaultHandler(msg, wp, lp);
        auto* message = reinterpret_cast<MSG*>(lp);
        if (message && message->message == WM_KEYDOWN &&
            (message->wParam == VK_RETURN || (dragging_ && message->wParam == VK_ESCAPE)))
            code |= DLGC_WANTMESSAGE;
        return code | DLGC_WANTARROWS;
    }
    case WM_KEYDOWN:
        if (wp == VK_ESCAPE && dragging_) {
            EndDrag(false);
            return 0;
        }
        if (wp == VK_RETURN) {
            if (OnEnter) OnEnter();
            return 0;
        }
        break;
    case WM_CHAR:
        // The character that follows Enter is swallowed, because the key was already handled as
        // OnEnter.
        if (wp == '\r') return 0;
        break;
    case WM_CONTEXTMENU:
        if (popup_) {
            int x = static_cast<short>(LOWORD(lp)), y = static_cast<short>(HIWORD(lp));
            // A keyboard request comes as (-1, -1). The menu then opens 16 px in, below the
            // selected row, or near the top-left corner when no row is selected, since r keeps its
            // zero values.
            if (x == -1 && y == -1) {
                RECT r{};
                r.left = LVIR_BOUNDS;
                const int index = IndexOf(FirstSelected());
                if (index >= 0)
                    ::SendMessageA(hwnd_, LVM_GETITEMRECT, index, reinterpret_cast<LPARAM>(&r));
                POINT p{r.left + 16, r.bottom};
                ::ClientToScreen(hwnd_, &p);
                x = p.x;
                y = p.y;
            }
            ::TrackPopupMenu(popup_, TPM_RIGHTBUTTON, x, y, 0, popupOwner_, nullptr);
            return 0;
        }
        break;
    case WM_NOTIFY: {
        auto* header = reinterpret_cast<NMHDR*>(lp);
        if (header->hwndFrom == tip_ && header->code == TTN_GETDISPINFOA) {
            auto* info = reinterpret_cast<NMTTDISPINFOA*>(lp);
            // tipText_ is a member so the pointer handed to the tip stays valid after the return.
            tipText_ = tipRow_ >= 0 && tipColumn_ >= 0 ? CellText(NodeAt(tipRow_), tipColumn_)
                                                       : std::string();
            info->lpszText = tipText_.data();
            return 0;
        }
        break;
    }
    default:
        break;
    }
    return vcl::WinControl::WindowProc(msg, wp, lp);
}

bool TItemGrid::Notify(NMHDR& header, LRESULT& result) {
    switch (header.code) {
    case LVN_GETDISPINFOA: {
        auto& info = reinterpret_cast<NMLVDISPINFOA&>(header);
        auto* node = reinterpret_cast<TGridNode*>(info.item.lParam);
        if (!node) return true;
        // The text is cut to cchTextMax. textBuffer_ keeps the string alive while the list view
        // copies it.
        if ((info.item.mask & LVIF_TEXT) && info.item.pszText && info.item.cchTextMax > 0) {
            textBuffer_ = CellText(node, info.item.iSubItem);
            lstrcpynA(info.item.pszText, textBuffer_.c_str(), info.item.cchTextMax);
        }
        // Only the first column shows the item's icon.
        if (info.item.mask & LVIF_IMAGE) info.item.iImage = info.item.iSubItem == 0 ? node->ImageIndex : -1;
        return true;
    }
    case LVN_GETDISPINFOW: {
        auto& info = reinterpret_cast<NMLVDISPINFOW&>(header);
        auto* node = reinterpret_cast<TGridNode*>(info.item.lParam);
        if (!node) return true;
        if ((info.item.mask & LVIF_TEXT) && info.item.pszText && info.item.cchTextMax > 0) {
            textBuffer_ = CellText(node, info.item.iSubItem);
            // If the text does not fit the wide buffer, the conversion fails and the last
            // character is made a NUL so the buffer stays terminated.
            if (!::MultiByteToWideChar(CP_ACP, 0, textBuffer_.c_str(), -1, info.item.pszText,
                                       info.item.cchTextMax))
                info.item.pszText[info.item.cchTextMax - 1] = 0;
        }
        if (info.item.mask & LVIF_IMAGE) info.item.iImage = info.item.iSubItem == 0 ? node->ImageIndex : -1;
        return true;
    }
    case LVN_COLUMNCLICK:
        if (OnHeaderClick) OnHeaderClick(reinterpret_cast<NMLISTVIEW&>(header).iSubItem);
        return true;
    case LVN_ITEMCHANGED: {
        auto& change = reinterpret_cast<NMLISTVIEW&>(header);
        // Only selection changes reach OnChange; focus and state-image changes do not.
        if ((change.uChanged & LVIF_STATE) &&
            ((change.uNewState ^ change.uOldState) & LVIS_SELECTED) && OnChange)
            OnChange(FirstSelected());
        return true;
    }
    case NM_CLICK: {
        auto& click = reinterpret_cast<NMITEMACTIVATE&>(header);
        LVHITTESTINFO hit{};
        hit.pt = click.ptAction;
        ::SendMessageA(hwnd_, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit));
        // The list view has no checkbox style, so a click on the box changes nothing by itself.
        // The look changes only if OnChecking's handler sets one.
        if (hit.iItem >= 0 && (hit.flags & LVHT_ONITEMSTATEICON) && OnChecking)
            OnChecking(NodeAt(hit.iItem));
        return true;
    }
    case NM_DBLCLK: {
        auto& click = reinterpret_cast<NMITEMACTIVATE&>(header);
        LVHITTESTINFO hit{};
        hit.pt = click.ptAction;
        ::SendMessageA(hwnd_, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit));
        // A double click on a row, but not on its box, runs OnDblClick.
        if (hit.iItem >= 0 && !(hit.flags & LVHT_ONITEMSTATEICON) && OnDblClick) OnDblClick();
        return true;
    }
    case LVN_KEYDOWN:
        // Space acts like a click on the box of the selected row.
        if (reinterpret_cast<NMLVKEYDOWN&>(header).wVKey == VK_SPACE) {
            if (TGridNode* node = FirstSelected())
                if (OnChecking) OnChecking(node);
            result = 0;
        }
        return true;
    case LVN_BEGINDRAG:
        // A drag starts only with a selected row. Mouse capture sends later moves and the button
        // release to this grid, even outside it.
        if (FirstSelected()) {
            dragging_ = true;
            ::SetCapture(hwnd_);
            BeginDragImage(reinterpret_cast<NMLISTVIEW&>(header).iItem);
        }
        return true;
    default:
        // Other notifications are left for the default handling.
        return false;
    }
}
