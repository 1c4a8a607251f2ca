/*
 * Implements the standard controls. Label is its own window class, painted with DrawTextA, and it
 * sizes itself through AdjustSize whenever its text, font, flags or given width change. Edit,
 * Memo, Button, CheckBox and ComboBox wrap the Windows classes. Each keeps its state in fields
 * while it has no window, pushes that state into the window in HandleCreated, and handles the
 * notifications the parent routes to Command. ComboItems keeps the lines in a vector, mirrors each
 * change into the box's window and moves the selection along with it.
 */
#include "StdCtrls.h"
#include "base/Handles.h"
#include "ComCtrls.h"
#include "Forms.h"
#include <windowsx.h>
#include <algorithm>

namespace vcl {

// ---------------------------------------------------------------------------------------
// Label

Label::Label(Component* owner) : MouseControl(owner) {}

void Label::FillCreateParams(CreateParams& params) {
    // OwnClass makes the label's own registered class, so WindowProc below does all the painting.
    params.ClassName = "VclLabel";
    params.OwnClass = true;
}

// The flags the text is measured with; painting adds the ellipsis of a label that has one.
UINT Label::DrawFlags() const {
    // An ellipsis label is a single line. Any other label is drawn unclipped, and it breaks words
    // only while wrapping.
    UINT flags = alignment_;
    if (endEllipsis_)
        flags |= DT_SINGLELINE;
    else
        flags |= DT_NOCLIP;
    if (wordWrap_ && !endEllipsis_) flags |= DT_WORDBREAK;
    if (!showAccelChar_) flags |= DT_NOPREFIX;
    return flags;
}

int Label::WrapWidth() const {
    // Worked example: a design width of 200 at 144 dpi gives 200 * 144 / 96 - 1 = 299 screen
    // pixels; at 96 dpi it stays 200.
    const int design = maxWidth_ > 0 ? maxWidth_ : givenWidth_;
    const int dpi = ScreenDpi();
    // The scaled edges of the label may round its width down by a pixel where it stands.
    return dpi == 96 ? design : std::max(design * dpi / 96 - 1, 0);
}

SIZE Label::TextSize(int screenWidth) const {
    return Measure(Text(), screenWidth);
}

SIZE Label::Measure(const std::string& text, int screenWidth) const {
    const WindowDc dc(hwnd_);
    const SelectedObject font(dc.get(), FontHandle());
    // A wrapping label breaks at screenWidth. Otherwise the rectangle starts with no width, and
    // DT_CALCRECT widens it to the longest line.
    RECT rc{0, 0, wordWrap_ && !endEllipsis_ ? screenWidth : 0, 0};
    ::DrawTextA(dc.get(), text.c_str(), int(text.size()), &rc, DrawFlags() | DT_CALCRECT);
    return SIZE{rc.right, rc.bottom};
}

void Label::AdjustSize() {
    if (!autoSize_) return;
    std::string text = Text();
    // An empty label keeps the height of one line.
    if (text.empty() || (showAccelChar_ && text == "&")) text += ' ';
    const SIZE size = Measure(text, WrapWidth());
    // The height always follows the text. The width does too, converted back to design units,
    // except with an ellipsis or when wrapping without MaxWidth; then it is the width last given.
    int w = (endEllipsis_ || (wordWrap_ && maxWidth_ <= 0)) ? givenWidth_ : DesignExtent(size.cx);
    int h = DesignExtent(size.cy);
    if (w != width_ || h != height_) {
        // While adjusting_ is set, SetBounds passes the computed size straight through and does
        // not record it as the given width. The flag is cleared even if the call throws.
        adjusting_ = true;
        try {
            MouseControl::SetBounds(left_, top_, w, h);
        } catch (...) {
            adjusting_ = false;
            throw;
        }
        adjusting_ = false;
    }
}

void Label::SetBounds(int left, int top, int width, int height) {
    if (adjusting_) {
        MouseControl::SetBounds(left, top, width, height);
        return;
    }
    // This is taken before givenWidth_ changes: only a wrapping label without MaxWidth re-measures
    // its height when it gets a new width.
    const bool rewrap = wordWrap_ && maxWidth_ <= 0 && width != givenWidth_;
    // A move of a label sized by its text is no width given.
    if (!autoSize_ || wordWrap_ || endEllipsis_ || width != width_) givenWidth_ = width;
    MouseControl::SetBounds(left, top, width, height);
    if (rewrap && hwnd_) AdjustSize();
}

void Label::SetAutoSize(bool on) {
    autoSize_ = on;
    AdjustSize();
}

void Label::SetWordWrap(bool on) {
    wordWrap_ = on;
    AdjustSize();
    if (hwnd_) ::InvalidateRect(hwnd_, nullptr, TRUE);
}

void Label::SetMaxWidth(int width) {
    maxWidth_ = width;
    AdjustSize();
}

void Label::SetAlignment(UINT alignment) {
    alignment_ = alignment;
    if (hwnd_) ::InvalidateRect(hwnd_, nullptr, TRUE);
}

void Label::SetShowAccelChar(bool on) {
    showAccelChar_ = on;
    AdjustSize();
    if (hwnd_) ::InvalidateRect(hwnd_, nullptr, TRUE);
}

void Label::SetFocusMark(bool on) {
    if (focusMark_ == on) return;
    focusMark_ = on;
    if (hwnd_) ::InvalidateRect(hwnd_, nullptr, TRUE);
}

void Label::SetEndEllipsis(bool on) {
    if (on == endEllipsis_) return;
    endEllipsis_ = on;
    AdjustSize();
    // Setting the hint again registers the tool tip a cut text needs.
    if (on) MouseControl::SetHint(Hint());
    if (hwnd_) ::InvalidateRect(hwnd_, nullptr, TRUE);
}

bool Label::TextCut() const {
    // Without a window nothing is shown, so nothing is cut. Otherwise the text is measured at the
    // client width and counts as cut if it is wider or taller.
    if (!hwnd_) return false;
    RECT rc{};
    ::GetClientRect(hwnd_, &rc);
    const SIZE need = TextSize(rc.right);
    return need.cx > rc.right || need.cy > rc.bottom;
}

std::string Label::ToolTipText() const {
    if (!endEllipsis_ || !TextCut()) return Hint();
    if (!showAccelChar_) return Text();
    // The tip shows the text as the label does: "&" marks, "&&" is one "&".
    const std::string text = Text();
    std::string shown;
    for (size_t i = 0; i < text.size(); ++i) {
        // A '&' is skipped and the character after it is kept, and a trailing '&' is dropped;
        // "Save && E&xit" becomes "Save & Exit".
        if (text[i] == '&' && ++i >= text.size()) break;
        shown += text[i];
    }
    return shown;
}

void Label::TextChanged() {
    AdjustSize();
    if (hwnd_) ::InvalidateRect(hwnd_, nullptr, TRUE);
}

void Label::HandleCreated() {
    WinControl::HandleCreated();
    AdjustSize(); // measured again with the font of its place
}

void Label::FontChanged() {
    WinControl::FontChanged();
    if (hwnd_) AdjustSize();
}

void Label::ColorChanged() {
    if (hwnd_) ::InvalidateRect(hwnd_, nullptr, TRUE);
}

LRESULT Label::WindowProc(UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_CREATE:
        // Creation is accepted without the default handling.
        return 0;
    case WM_ERASEBKGND:
        PaintBackground(reinterpret_cast<HDC>(wp));
        // Returning 1 tells Windows the background was erased, here by PaintBackground.
        return 1;
    case WM_PAINT: {
        const PaintDc paint(hwnd_);
        const HDC dc = paint.get();
        RECT rc;
        ::GetClientRect(hwnd_, &rc);
        const SelectedObject font(dc, FontHandle());
        ::SetBkMode(dc, TRANSPARENT);
        ::SetTextColor(dc, ColorToRGB(enabled_ ? EffectiveFontColor() : clGrayText));
        std::string text = Text();
        ::DrawTextA(dc, text.c_str(), int(text.size()), &rc,
                    DrawFlags() | (endEllipsis_ ? DT_END_ELLIPSIS : 0));
        // The dotted frame fits the measured text, clipped to the client area.
        if (focusMark_) {
            RECT mark = rc;
            ::DrawTextA(dc, text.c_str(), int(text.size()), &mark, DrawFlags() | DT_CALCRECT);
            ::IntersectRect(&mark, &mark, &rc);
            ::DrawFocusRect(dc, &mark);
        }
        return 0;
    }
    case WM_SETTEXT: {
        // The default handler stores the text, and the label is then repainted with it.
        LRESULT r = DefaultHandler(msg, wp, lp);
        ::InvalidateRect(hwnd_, nullptr, TRUE);
        return r;
    }
    }
    return MouseControl::WindowProc(msg, wp, lp);
}

// ---------------------------------------------------------------------------------------
// Edit

Edit::Edit(Component* owner) : Edit(owner, false) {}
// The memo flag is fixed at construction because it selects the window styles.
Edit::Edit(Component* owner, bool memo) : WinControl(owner), memo_(memo) {}

Edit::~Edit() {
    // Unbinds only an up-down still pointing at this edit, so it does not keep a dangling
    // associate.
    if (upDown_ && upDown_->associate_ == this) upDown_->associate_ = nullptr;
}

void Edit::FillCreateParams(CreateParams& params) {
    params.ClassName = "EDIT";
    params.Style |= WS_TABSTOP;
    params.ExStyle |= WS_EX_CLIENTEDGE;
    if (memo_)
        params.Style |= ES_MULTILINE | ES_WANTRETURN | ES_AUTOVSCROLL;
    else
        params.Style |= ES_AUTOHSCROLL;
    if (readOnly_) params.Style |= ES_READONLY;
    if (numbersOnly_) params.Style |= ES_NUMBER;
}

void Edit::HandleCreated() {
    WinControl::HandleCreated();
    // The window was made with the text already; typing and SetText alike report changes.
    if (maxLength_ > 0) ::SendMessageA(hwnd_, EM_LIMITTEXT, WPARAM(maxLength_), 0);
}

void Edit::SetText(const std::string& text) {
    // settingText_ makes Command ignore the EN_CHANGE the window sends for this text. OnChange
    // then fires once, here, even without a window. The flag is cleared if setting the text
    // throws.
    settingText_ = true;
    try {
        WinControl::SetText(text);
    } catch (...) {
        settingText_ = false;
        throw;
    }
    settingText_ = false;
    if (OnChange) OnChange(this);
    if (upDown_) upDown_->AssociateChanged();
}

void Edit::SetReadOnly(bool on) {
    readOnly_ = on;
    if (hwnd_) ::SendMessageA(hwnd_, EM_SETREADONLY, on, 0);
}

void Edit::SetNumbersOnly(bool on) {
    numbersOnly_ = on;
    if (hwnd_) {
        // ES_NUMBER is switched on the live window's style.
        LONG style = ::GetWindowLongA(hwnd_, GWL_STYLE);
        ::SetWindowLongA(hwnd_, GWL_STYLE, on ? (style | ES_NUMBER) : (style & ~ES_NUMBER));
    }
}

void Edit::SetMaxLength(int length) {
    maxLength_ = length > 0 ? length : 0;
    if (hwnd_) ::SendMessageA(hwnd_, EM_LIMITTEXT, WPARAM(maxLength_), 0);
}

void Edit::SelectAll() {
    if (hwnd_) ::SendMessageA(hwnd_, EM_SETSEL, 0, -1);
}

bool Edit::Command(WORD code) {
    if (code == EN_CHANGE) {
        // A change from SetText was already reported there. A typed change fires OnChange and
        // updates the bound up-down.
        if (settingText_) return true;
        if (OnChange) OnChange(this);
        if (upDown_) upDown_->AssociateChanged();
        return true;
    }
    if (code == EN_KILLFOCUS && upDown_) {
        upDown_->AssociateLeft();
        return true;
    }
    return false;
}

// A paste into a digits-only edit keeps the digits of the clipboard's text: Windows' own
// ES_NUMBER refuses typed letters only.
void Edit::Paste() {
    // Nothing is pasted if there is no text on the clipboard or it cannot be opened. "12-34a"
    // pastes "1234", and text without digits pastes nothing.
    if (!::IsClipboardFormatAvailable(CF_TEXT) || !::OpenClipboard(hwnd_)) return;
    std::string digits;
    if (HANDLE data = ::GetClipboardData(CF_TEXT)) {
        if (const char* text = static_cast<const char*>(::GlobalLock(data))) {
            for (const char* p = text; *p; ++p)
                if (*p >= '0' && *p <= '9') digits += *p;
            ::GlobalUnlock(data);
        }
    }
    ::CloseClipboard();
    if (!digits.empty())
        ::SendMessageA(hwnd_, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(digits.c_str()));
}

HBRUSH Edit::CtlColor(HDC dc) {
    if (GetColor() == clDefault && FontColor() == clDefault) {
        // The standard look, except that a read-only edit keeps the window colour.
        if (!readOnly_) return nullptr;
    }
    return WinControl::CtlColor(dc);
}

LRESULT Edit::WindowProc(UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_CHAR && OnKeyPress) {
        // OnKeyPress may change the key, and 0 swallows it. The new key goes back through unsigned
        // char, so characters above 127 keep their code.
        char key = static_cast<char>(wp);
        OnKeyPress(this, key); // a raise swallows the character too
        if (key == 0) return 0;
        wp = static_cast<unsigned char>(key);
    }
    if (numbersOnly_) {
        // Control characters below a space, such as backspace, pass through; any other non-digit
        // beeps and is dropped.
        if (msg == WM_CHAR && wp >= ' ' && (wp < '0' || wp > '9')) {
            ::MessageBeep(MB_OK);
            return 0;
        }
        if (msg == WM_PASTE) {
            Paste();
            return 0;
        }
    }
    // The arrow keys step the bound up-down, as Windows' own up-down does for its buddy.
    if (msg == WM_KEYDOWN && (wp == VK_UP || wp == VK_DOWN) && upDown_ && upDown_->Enabled() &&
        !readOnly_) {
        upDown_->Step(wp == VK_UP ? 1 : -1);
        return 0;
    }
    return WinControl::WindowProc(msg, wp, lp);
}

void Edit::TypeChar(char c) {
    // CheckClickable runs before anything is sent. With the caret at the end, the WM_CHAR goes
    // through WindowProc, so the OnKeyPress and digit filters apply as for a keypress.
    CheckClickable();
    int end = ::GetWindowTextLengthA(hwnd_);
    ::SendMessageA(hwnd_, EM_SETSEL, WPARAM(end), LPARAM(end)); // the caret at the end
    ::SendMessageA(hwnd_, WM_CHAR, static_cast<unsigned char>(c), 1);
}

void Memo::SetScrollBars(ScrollBars bars) {
    scrollBars_ = bars;
    if (!hwnd_) return;
    // Both scroll bits are cleared and the chosen ones set again. SWP_FRAMECHANGED makes the
    // window apply the new style.
    LONG style = ::GetWindowLongA(hwnd_, GWL_STYLE) & ~(WS_HSCROLL | WS_VSCROLL);
    if (bars == ScrollBars::Horizontal || bars == ScrollBars::Both) style |= WS_HSCROLL;
    if (bars == ScrollBars::Vertical || bars == ScrollBars::Both) style |= WS_VSCROLL;
    ::SetWindowLongA(hwnd_, GWL_STYLE, style);
    ::SetWindowPos(hwnd_, nullptr, 0, 0, 0, 0,
                   SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

std::vector<std::string> Memo::Lines() const {
    std::string text = Text();
    std::vector<std::string> lines;
    size_t start = 0;
    // Lines are split at CRLF, and a trailing CRLF adds no empty line: "a\r\n\r\nb" gives {"a",
    // "", "b"}, "a\r\n" gives {"a"}, and empty text gives no lines.
    while (start < text.size()) {
        size_t end = text.find("\r\n", start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

// ---------------------------------------------------------------------------------------
// Button

Button::Button(Component* owner) : WinControl(owner) {}

Button::~Button() {
    // The destroyed button stops being its form's default or cancel button.
    if (Form* f = ParentForm()) {
        f->SetDefaultButton(this, false);
        f->SetCancelButton(this, false);
    }
}

void Button::FillCreateParams(CreateParams& params) {
    params.ClassName = "BUTTON";
    params.Style |= WS_TABSTOP | (default_ ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
}

void Button::HandleCreated() {
    WinControl::HandleCreated();
    // Default and Cancel set before the window existed are registered with the form here.
    if (Form* f = ParentForm()) {
        if (default_) f->SetDefaultButton(this, true);
        if (cancel_) f->SetCancelButton(this, true);
    }
}

void Button::SetDefault(bool on) {
    default_ = on;
    if (Form* f = ParentForm()) f->SetDefaultButton(this, on);
    // TRUE makes the button redraw with its new style.
    if (hwnd_) ::SendMessageA(hwnd_, BM_SETSTYLE, on ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, TRUE);
}

void Button::SetCancel(bool on) {
    cancel_ = on;
    if (Form* f = ParentForm()) f->SetCancelButton(this, on);
}

void Button::SetIcon(HICON icon) {
    if (hwnd_) ::SendMessageA(hwnd_, BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(icon));
}

bool Button::Command(WORD code) {
    if (code != BN_CLICKED) return false;
    DoClick();
    return true;
}

void Button::DoClick() {
    if (Form* f = ParentForm()) f->SetModalResult(modalResult_);
    WinControl::DoClick();
}

HBRUSH Button::CtlColor(HDC dc) {
    (void)dc;
    return nullptr; // buttons keep the standard colours
}

void Button::Click() {
    CheckClickable();
    // The click goes through SendCommand, so it takes the same path as a mouse click: Command,
    // then DoClick.
    SendCommand(BN_CLICKED);
}

// ---------------------------------------------------------------------------------------
// CheckBox

CheckBox::CheckBox(Component* owner) : WinControl(owner) {}

void CheckBox::FillCreateParams(CreateParams& params) {
    params.ClassName = "BUTTON";
    // BS_CHECKBOX does not toggle itself. Command toggles through SetChecked, so both the state
    // and OnClick are handled in one place.
    params.Style |= WS_TABSTOP | BS_CHECKBOX;
}

void CheckBox::HandleCreated() {
    WinControl::HandleCreated();
    ::SendMessageA(hwnd_, BM_SETCHECK, checked_ ? BST_CHECKED : BST_UNCHECKED, 0);
    ColorChanged();
}

void CheckBox::ColorChanged() {
    if (!hwnd_) return;
    Color c = EffectiveFontColor();
    // Any font colour other than the two standard text colours switches the control to
    // UseClassicLook.
    if (c != clWindowText && c != clBtnText) UseClassicLook(hwnd_);
    ::InvalidateRect(hwnd_, nullptr, TRUE);
}

void CheckBox::SetChecked(bool checked) {
    // Setting the same value does nothing and fires no OnClick.
    if (checked == checked_) return;
    checked_ = checked;
    if (hwnd_) ::SendMessageA(hwnd_, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
    DoClick();
}

bool CheckBox::Command(WORD code) {
    if (code != BN_CLICKED) return false;
    SetChecked(!checked_);
    return true;
}

void CheckBox::Click() {
    CheckClickable();
    SendCommand(BN_CLICKED);
}

// ---------------------------------------------------------------------------------------
// ComboBox

void ComboItems::Load() {
    // Without a window the lines wait in the vector; HandleCreated loads them and restores the
    // cached selection.
    if (!box_.hwnd_) return;
    ::SendMessageA(box_.hwnd_, CB_RESETCONTENT, 0, 0);
    for (const std::string& line : lines_)
        ::SendMessageA(box_.hwnd_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line.c_str()));
    ::SendMessageA(box_.hwnd_, CB_SETCURSEL, WPARAM(box_.itemIndex_), 0);
}

void ComboItems::Put(size_t index, const std::string& text) {
    // at() throws before the window is touched. Deleting and inserting the string can lose the
    // selection, so it is restored.
    lines_.at(index) = text;
    int keep = box_.ItemIndex();
    if (box_.hwnd_) {
        ::SendMessageA(box_.hwnd_, CB_DELETESTRING, index, 0);
        ::SendMessageA(box_.hwnd_, CB_INSERTSTRING, index, reinterpret_cast<LPARAM>(text.c_str()));
    }
    box_.SetItemIndex(keep);
}

void ComboItems::Insert(size_t index, const std::string& text) {
    if (index > lines_.size()) throw std::out_of_range("ComboBox index out of range");
    int keep = box_.ItemIndex();
    lines_.insert(lines_.begin() + ptrdiff_t(index), text);
    if (box_.hwnd_)
        ::SendMessageA(box_.hwnd_, CB_INSERTSTRING, index, reinterpret_cast<LPARAM>(text.c_str()));
    // Inserting at or before the selected item shifts the selection: selected 2, insert at 1,
    // selected 3.
    if (keep >= int(index)) box_.SetItemIndex(keep + 1);
}

void ComboItems::Delete(size_t index) {
    if (index >= lines_.size()) throw std::out_of_range("ComboBox index out of range");
    int keep = box_.ItemIndex();
    lines_.erase(lines_.begin() + ptrdiff_t(index));
    if (box_.hwnd_) ::SendMessageA(box_.hwnd_, CB_DELETESTRING, index, 0);
    // Deleting the selected item clears the selection, and deleting one before it moves it up:
    // selected 3, delete 1, selected 2.
    box_.SetItemIndex(keep == int(index) ? -1 : keep > int(index) ? keep - 1 : keep);
}

void ComboItems::Clear() {
    lines_.clear();
    // The cache is set directly, and Load then empties the window and selects nothing.
    box_.itemIndex_ = -1;
    Load();
}

ComboBox::ComboBox(Component* owner) : WinControl(owner), items_(*this) {}

void ComboBox::FillCreateParams(CreateParams& params) {
    params.ClassName = "COMBOBOX";
    params.Style |= WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST;
}

void ComboBox::HandleCreated() {
    WinControl::HandleCreated();
    items_.Load();
}

int ComboBox::WindowHeight(int height) const {
    // The window height includes the drop-down list: 8 items add 8 * 16 + 4 = 132 design pixels,
    // scaled to the DPI.
    return height + ScaleToDpi(dropDownCount_ * 16 + 4);
}

int ComboBox::ItemIndex() const {
    // With a window, the selection is read from the window; without one, the cached value is
    // returned.
    if (hwnd_) return int(::SendMessageA(hwnd_, CB_GETCURSEL, 0, 0));
    return itemIndex_;
}

void ComboBox::SetItemIndex(int index) {
    // Any index outside the items is treated as -1.
    if (index < -1 || index >= int(items_.Count())) index = -1;
    itemIndex_ = index;
    if (hwnd_) ::SendMessageA(hwnd_, CB_SETCURSEL, WPARAM(index), 0);
}

std::string ComboBox::Text() const {
    int i = ItemIndex();
    return i >= 0 && i < int(items_.Count()) ? items_.Get(size_t(i)) : std::string();
}

bool ComboBox::Command(WORD code) {
    if (code != CBN_SELCHANGE) return false;
    // The cache is kept current so Load restores the user's choice if the window is made again.
    itemIndex_ = ItemIndex();
    if (OnChange) OnChange(this);
    return true;
}

HBRUSH ComboBox::CtlColor(HDC dc) {
    // With default colours the combo box keeps the standard look.
    if (GetColor() == clDefault && FontColor() == clDefault) return nullptr;
    return WinControl::CtlColor(dc);
}

void ComboBox::SelectAsUser(int index) {
    CheckClickable();
    ::SendMessageA(hwnd_, CB_SETCURSEL, WPARAM(index), 0);
    SendCommand(CBN_SELCHANGE);
}

} // namespace vcl
