/*
 * Wraps the Windows up-down and tab controls. UpDown keeps a 16-bit position clamped to its range
 * and mirrors it in its associated Edit: the edit's text is read back as the position, and a
 * number out of range is rewritten at once. Arrow clicks arrive as UDN_DELTAPOS notifications that
 * are applied through Step and then refused. PageControl keeps its TabSheets in a list, mirrors
 * them as tabs once its window exists, sizes every sheet to the tab display area and shows only
 * the active one. A TabSheet joins a control through SetParent and leaves it in its destructor.
 */
#include "ComCtrls.h"
#include "StdCtrls.h"
#include <commctrl.h>
#include <algorithm>
#include <charconv>

namespace vcl {

// ---------------------------------------------------------------------------------------
// UpDown

UpDown::UpDown(Component* owner) : WinControl(owner) {}

UpDown::~UpDown() {
    // The edit's back pointer is cleared only if it still names this up-down, so another up-down
    // bound to the edit later is left alone.
    if (associate_ && associate_->upDown_ == this) associate_->upDown_ = nullptr;
}

void UpDown::FillCreateParams(CreateParams& params) {
    params.ClassName = UPDOWN_CLASSA;
    // The layer reads and writes the edit itself: Windows' own buddy handling answers errors
    // for text outside the range.
    params.Style |= UDS_ARROWKEYS | UDS_NOTHOUSANDS;
}

void UpDown::HandleCreated() {
    WinControl::HandleCreated();
    ::SendMessageA(hwnd_, UDM_SETRANGE32, WPARAM(min_), LPARAM(max_));
    ::SendMessageA(hwnd_, UDM_SETPOS32, 0, LPARAM(position_));
}

int16_t UpDown::Clamp(int v) const {
    // The range is int16, so the clamped value always fits: 150 with Max 100 gives 100.
    return int16_t(std::clamp(v, int(min_), int(max_)));
}

void UpDown::SetAssociate(Edit* edit) {
    if (associate_ && associate_->upDown_ == this) associate_->upDown_ = nullptr;
    associate_ = edit;
    if (edit) {
        edit->upDown_ = this;
        // Signs cannot be typed: a range below zero keeps the edit open to every character.
        edit->SetNumbersOnly(min_ >= 0);
        UpdateMaxLength();
        // Sits at the right of the edit, as UDS_ALIGNRIGHT would put it.
        SetBounds(edit->Left() + edit->Width(), edit->Top(), width_ > 0 ? width_ : 17,
                  edit->Height());
        // The edit shows the current position from the moment it is bound.
        edit->SetText(std::to_string(position_));
    }
}

void UpDown::UpdateMaxLength() {
    if (!associate_) return;
    associate_->SetNumbersOnly(min_ >= 0);
    // The length limit is the digit count of Max: Max 100 allows three characters. A range below
    // zero sets no limit here.
    if (min_ >= 0) associate_->SetMaxLength(int(std::to_string(max_).size()));
}

void UpDown::SetMin(int16_t v) {
    min_ = v;
    if (hwnd_) ::SendMessageA(hwnd_, UDM_SETRANGE32, WPARAM(min_), LPARAM(max_));
    UpdateMaxLength();
    // Raising Min pulls the position in, which also rewrites the edit.
    if (position_ < min_) SetPosition(min_);
}

void UpDown::SetMax(int16_t v) {
    max_ = v;
    if (hwnd_) ::SendMessageA(hwnd_, UDM_SETRANGE32, WPARAM(min_), LPARAM(max_));
    UpdateMaxLength();
    if (position_ > max_) SetPosition(max_);
}

namespace {
// The number an edit's text shows: true with value set for a whole number (a long run of
// digits reads as a large number, never as an overflow); false for text that is no number.
// An empty text is no number here.
bool ShownNumber(const std::string& text, int& value) {
    size_t b = 0, e = text.size();
    while (b < e && text[b] == ' ')
        ++b;
    while (e > b && text[e - 1] == ' ')
        --e;
    bool negative = false;
    if (b < e && (text[b] == '-' || text[b] == '+')) negative = text[b++] == '-';
    if (b == e) return false;
    long long v = 0;
    for (size_t i = b; i < e; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        // The value stops at 1000000, beyond any int16, so Clamp later sets it to Min or Max.
        // "99999999999" becomes Max and "-99999999999" becomes Min.
        v = std::min<long long>(v * 10 + (text[i] - '0'), 1000000);
    }
    value = int(negative ? -v : v);
    return true;
}

bool BlankText(const std::string& text) {
    return text.find_first_not_of(' ') == std::string::npos;
}
} // namespace

int16_t UpDown::Position() const {
    if (associate_) {
        // Reading the edit refreshes the cached position, which is mutable for this reason. Text
        // that is no number leaves the last position in place.
        const std::string text = associate_->Text();
        int v = 0;
        if (ShownNumber(text, v)) position_ = Clamp(v);
    }
    return position_;
}

void UpDown::SetPosition(int position) {
    position_ = Clamp(position);
    if (hwnd_) ::SendMessageA(hwnd_, UDM_SETPOS32, 0, LPARAM(position_));
    if (associate_) associate_->SetText(std::to_string(position_));
}

void UpDown::AssociateChanged() {
    // SetPosition below rewrites the edit's text; while it runs, correcting_ makes any call back
    // into this method return at once.
    if (correcting_ || !associate_) return;
    const std::string text = associate_->Text();
    int v = 0;
    if (!ShownNumber(text, v)) {
        if (BlankText(text)) return; // the user is typing a new number
        // Only a program can set such a text: the last position stands for it.
        v = position_;
    } else if (Clamp(v) == v) {
        position_ = int16_t(v);
        if (hwnd_) ::SendMessageA(hwnd_, UDM_SETPOS32, 0, LPARAM(position_));
        return;
    }
    // With Max 100, typed "150" is set back to "100" and then selected, so the next key typed
    // replaces it.
    correcting_ = true;
    try {
        SetPosition(v);
    } catch (...) {
        correcting_ = false;
        throw;
    }
    correcting_ = false;
    associate_->SelectAll();
}

void UpDown::AssociateLeft() {
    // Writing the cached position back restores the number the emptied edit lost.
    if (associate_ && BlankText(associate_->Text())) SetPosition(position_);
}

void UpDown::Step(int delta) {
    // Position reads the edit first, so a step starts from the number shown: "7" with delta 1
    // gives 8, clamped to the range.
    SetPosition(Position() + delta);
    if (OnChanging) OnChanging(this);
}

bool UpDown::Notify(NMHDR& header, LRESULT& result) {
    if (header.code != UDN_DELTAPOS) return false;
    auto& nm = reinterpret_cast<NMUPDOWN&>(header);
    Step(nm.iDelta);
    result = 1; // the control's own change is refused: the position was set above
    return true;
}

void UpDown::ClickArrow(bool up) {
    CheckClickable();
    NMUPDOWN nm{};
    nm.hdr.hwndFrom = hwnd_;
    nm.hdr.idFrom = UINT_PTR(ControlId());
    nm.hdr.code = UDN_DELTAPOS;
    // iPos and iDelta are filled as the control fills them, and the message goes to the parent
    // window as a real arrow click's does.
    nm.iPos = Position();
    nm.iDelta = up ? 1 : -1;
    ::SendMessageA(::GetParent(hwnd_), WM_NOTIFY, nm.hdr.idFrom, reinterpret_cast<LPARAM>(&nm));
}

// ---------------------------------------------------------------------------------------
// PageControl

PageControl::PageControl(Component* owner) : WinControl(owner) {}

void PageControl::FillCreateParams(CreateParams& params) {
    params.ClassName = WC_TABCONTROLA;
    params.Style |= WS_TABSTOP | WS_CLIPCHILDREN | TCS_BUTTONS;
    params.ExStyle |= WS_EX_CONTROLPARENT;
}

void PageControl::HandleCreated() {
    WinControl::HandleCreated();
    for (size_t i = 0; i < pages_.size(); ++i) {
        // Pages added before the window existed get their tabs here, in list order.
        std::string text = pages_[i]->Text();
        TCITEMA item{};
        item.mask = TCIF_TEXT;
        // The local copy gives the non-const buffer that TCITEMA wants, and it lives through the
        // SendMessage.
        item.pszText = text.data();
        ::SendMessageA(hwnd_, TCM_INSERTITEMA, i, reinterpret_cast<LPARAM>(&item));
    }
    if (active_ >= 0) ::SendMessageA(hwnd_, TCM_SETCURSEL, WPARAM(active_), 0);
}

void PageControl::AddPage(TabSheet* page) {
    pages_.push_back(page);
    if (hwnd_) {
        std::string text = page->Text();
        TCITEMA item{};
        item.mask = TCIF_TEXT;
        item.pszText = text.data();
        ::SendMessageA(hwnd_, TCM_INSERTITEMA, pages_.size() - 1, reinterpret_cast<LPARAM>(&item));
    }
    // The first page added becomes active, and later pages leave the selection where it is.
    if (active_ < 0) active_ = 0;
    LayoutPages();
    ShowActive();
}

void PageControl::RemovePage(TabSheet* page) {
    auto it = std::find(pages_.begin(), pages_.end(), page);
    if (it == pages_.end()) return;
    int index = int(it - pages_.begin());
    pages_.erase(it);
    if (hwnd_) ::SendMessageA(hwnd_, TCM_DELETEITEM, WPARAM(index), 0);
    // Removing the last page moves the selection to the new last one. With no pages left the
    // selection becomes -1.
    if (active_ >= int(pages_.size())) active_ = int(pages_.size()) - 1;
    if (hwnd_ && active_ >= 0) ::SendMessageA(hwnd_, TCM_SETCURSEL, WPARAM(active_), 0);
    ShowActive();
}

void PageControl::UpdatePage(TabSheet* page) {
    int index = page->PageIndex();
    if (!hwnd_ || index < 0) return;
    std::string text = page->Text();
    TCITEMA item{};
    item.mask = TCIF_TEXT;
    item.pszText = text.data();
    ::SendMessageA(hwnd_, TCM_SETITEMA, WPARAM(index), reinterpret_cast<LPARAM>(&item));
    LayoutPages();
}

void PageControl::LayoutPages() {
    if (!hwnd_) return;
    RECT rc;
    ::GetClientRect(hwnd_, &rc);
    ::SendMessageA(hwnd_, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&rc));
    for (TabSheet* p : pages_)
        p->SetScreenBounds(rc);
}

void PageControl::BoundsChanged() {
    LayoutPages();
}

void PageControl::ShowActive() {
    // A focus on the page that goes would be left on a hidden window: the tabs take it.
    const HWND focus = ::GetFocus();
    bool focusHidden = false;
    for (size_t i = 0; i < pages_.size(); ++i) {
        HWND page = pages_[i]->Handle();
        // The focus counts as hidden when it is on a page that is not active, or on any window
        // inside such a page.
        if (int(i) != active_ && page && focus && (focus == page || ::IsChild(page, focus)))
            focusHidden = true;
    }
    if (focusHidden && hwnd_) ::SetFocus(hwnd_);
    for (size_t i = 0; i < pages_.size(); ++i) {
        TabSheet* p = pages_[i];
        bool show = int(i) == active_;
        // visible_ is kept in step even for sheets that have no window yet.
        p->visible_ = show;
        if (p->Handle()) ::ShowWindow(p->Handle(), show ? SW_SHOWNOACTIVATE : SW_HIDE);
    }
}

TabSheet* PageControl::ActivePage() const {
    return active_ >= 0 && active_ < int(pages_.size()) ? pages_[size_t(active_)] : nullptr;
}

void PageControl::SetActivePageIndex(int index) {
    // An index out of range, including -1 for a page not on this control, changes nothing.
    if (index < 0 || index >= int(pages_.size())) return;
    active_ = index;
    if (hwnd_) ::SendMessageA(hwnd_, TCM_SETCURSEL, WPARAM(index), 0);
    ShowActive();
}

void PageControl::SetActivePage(TabSheet* page) {
    SetActivePageIndex(page ? page->PageIndex() : -1);
}

bool PageControl::Notify(NMHDR& header, LRESULT& result) {
    (void)result;
    // Only a selection change on this control's own tabs is handled. The index is read back from
    // the control, since the user picked it there.
    if (header.hwndFrom != hwnd_ || header.code != TCN_SELCHANGE) return false;
    active_ = int(::SendMessageA(hwnd_, TCM_GETCURSEL, 0, 0));
    ShowActive();
    if (OnChange) OnChange(this);
    return true;
}

LRESULT PageControl::WindowProc(UINT msg, WPARAM wp, LPARAM lp) {
    // The tab control's own notifications reach its parent; the parent hands them back here.
    return WinControl::WindowProc(msg, wp, lp);
}

void PageControl::SelectNextPage(bool forward) {
    const int n = int(pages_.size());
    if (n < 2 || !hwnd_) return;
    // With three pages, forward from 2 gives (2 + 1) % 3 = 0 and back from 0 gives (0 + 2) % 3 =
    // 2. Adding n - 1 instead of subtracting 1 keeps the sum non-negative.
    const int index = ((active_ < 0 ? 0 : active_) + (forward ? 1 : n - 1)) % n;
    ::SendMessageA(hwnd_, TCM_SETCURSEL, WPARAM(index), 0);
    // The change goes to the parent as TCN_SELCHANGE, the same path a click takes, so Notify
    // updates the active page and fires OnChange.
    NMHDR nm{hwnd_, UINT_PTR(ControlId()), UINT(TCN_SELCHANGE)};
    ::SendMessageA(::GetParent(hwnd_), WM_NOTIFY, nm.idFrom, reinterpret_cast<LPARAM>(&nm));
}

void PageControl::SelectAsUser(int index) {
    CheckClickable();
    ::SendMessageA(hwnd_, TCM_SETCURSEL, WPARAM(index), 0);
    NMHDR nm{hwnd_, UINT_PTR(ControlId()), UINT(TCN_SELCHANGE)};
    ::SendMessageA(::GetParent(hwnd_), WM_NOTIFY, nm.idFrom, reinterpret_cast<LPARAM>(&nm));
}

// ---------------------------------------------------------------------------------------
// TabSheet

TabSheet::TabSheet(Component* owner) : WinControl(owner) {
    // A sheet starts hidden, and ShowActive shows it when it becomes the active page.
    visible_ = false;
}

TabSheet::~TabSheet() {
    if (pageControl_) pageControl_->RemovePage(this);
}

void TabSheet::SetParent(WinControl* parent) {
    auto* pc = dynamic_cast<PageControl*>(parent);
    // The check comes before anything changes, so a wrong parent throws while the sheet is still
    // on its old page control.
    if (parent && !pc) throw EInvalidOperation("A tab sheet goes on a page control");
    if (pageControl_) pageControl_->RemovePage(this);
    pageControl_ = pc;
    WinControl::SetParent(parent);
    if (pc) pc->AddPage(this);
}

int TabSheet::PageIndex() const {
    if (!pageControl_) return -1;
    // The index is the sheet's place in its control's list, found by a linear search.
    for (size_t i = 0; i < pageControl_->PageCount(); ++i)
        if (pageControl_->Page(i) == this) return int(i);
    return -1;
}

void TabSheet::FillCreateParams(CreateParams& params) {
    params.ClassName = "VclPanel";
    params.OwnClass = true;
    params.Style |= WS_CLIPCHILDREN;
    params.ExStyle |= WS_EX_CONTROLPARENT;
}

void TabSheet::TextChanged() {
    if (pageControl_) pageControl_->UpdatePage(this);
}

LRESULT TabSheet::WindowProc(UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_ERASEBKGND) {
        // Returning 1 tells Windows the background has been erased.
        PaintBackground(reinterpret_cast<HDC>(wp));
        return 1;
    }
    if (msg == WM_SETTEXT) return ::DefWindowProcA(hwnd_, msg, wp, lp);
    return WinControl::WindowProc(msg, wp, lp);
}

} // namespace vcl
