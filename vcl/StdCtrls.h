#pragma once
// Standard controls: labels, edits and memos, buttons, check boxes, drop-down lists.
#include "Classes.h"
#include "Control.h"
#include <functional>

namespace vcl {

// A transparent label. With AutoSize (the default) its size follows its text: one or more
// lines as written, or wrapped at MaxWidth with WordWrap. A wrapping label without MaxWidth
// keeps the width it was given and grows in height.
class Label : public MouseControl {
public:
    explicit Label(Component* owner);

    void SetBounds(int left, int top, int width, int height) override;
    // The size the text takes in screen pixels, measured as the label draws it (its font, its
    // flags), wrapped at screenWidth when the label wraps.
    SIZE TextSize(int screenWidth) const;
    // The screen width a wrapping label breaks its lines at.
    int WrapWidth() const;

    bool AutoSize() const noexcept { return autoSize_; }
    void SetAutoSize(bool on);
    bool WordWrap() const noexcept { return wordWrap_; }
    void SetWordWrap(bool on);
    int MaxWidth() const noexcept { return maxWidth_; }
    void SetMaxWidth(int width);
    // DT_LEFT, DT_CENTER or DT_RIGHT.
    void SetAlignment(UINT alignment);
    // Whether '&' marks an accelerator (as in the VCL) or shows as it is.
    bool ShowAccelChar() const noexcept { return showAccelChar_; }
    void SetShowAccelChar(bool on);
    // One line at the width the label is given (it sizes only its height): a text longer than
    // that ends in "...", and the tool tip then shows the whole text instead of the hint.
    bool EndEllipsis() const noexcept { return endEllipsis_; }
    void SetEndEllipsis(bool on);
    // A label that stands for a control's caption (a check box without text of its own)
    // shows that control's keyboard focus as the caption would: a dotted frame round the text.
    bool FocusMark() const noexcept { return focusMark_; }
    void SetFocusMark(bool on);
    // Whether the label's window is too narrow for its whole text.
    bool TextCut() const;
    std::string ToolTipText() const override;

protected:
    void FillCreateParams(CreateParams& params) override;
    void HandleCreated() override;
    LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp) override;
    void TextChanged() override;
    void FontChanged() override;
    void ColorChanged() override;
    bool HasToolTip() const override { return endEllipsis_ || MouseControl::HasToolTip(); }

private:
    void AdjustSize();
    UINT DrawFlags() const;
    // The size of text as the label draws it, wrapped at screenWidth when the label wraps.
    SIZE Measure(const std::string& text, int screenWidth) const;
    bool autoSize_ = true, wordWrap_ = false, showAccelChar_ = true, adjusting_ = false;
    bool endEllipsis_ = false, focusMark_ = false;
    int maxWidth_ = 0;
    int givenWidth_ = 0; // the width last given from outside, kept while the label wraps
    UINT alignment_ = DT_LEFT;
};

class UpDown;

// A one-line edit. SetText fires OnChange as typing does. OnKeyPress sees every typed
// character first: set it to 0, or raise, and the edit never gets it.
class Edit : public WinControl {
public:
    explicit Edit(Component* owner);
    ~Edit() override;

    void SetText(const std::string& text) override;
    bool ReadOnly() const noexcept { return readOnly_; }
    void SetReadOnly(bool on);
    // Only digits can be typed or pasted (ES_NUMBER, and a paste keeps only its digits).
    bool NumbersOnly() const noexcept { return numbersOnly_; }
    void SetNumbersOnly(bool on);
    // The most characters the user can type; 0 for no limit.
    int MaxLength() const noexcept { return maxLength_; }
    void SetMaxLength(int length);
    void SelectAll();
    bool IsMemo() const noexcept { return memo_; }

    NotifyEvent OnChange;
    std::function<void(Object* sender, char& key)> OnKeyPress;

    // For tests: types one character at the end of the text as the keyboard would (WM_CHAR
    // through the window).
    void TypeChar(char c);

protected:
    Edit(Component* owner, bool memo);
    void FillCreateParams(CreateParams& params) override;
    void HandleCreated() override;
    LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp) override;
    bool Command(WORD code) override;
    Color DefaultColor() const override { return clWindow; }
    bool ParentFontColor() const override { return false; }
    HBRUSH CtlColor(HDC dc) override;

private:
    friend class UpDown;
    void Paste();
    bool memo_;
    bool readOnly_ = false, numbersOnly_ = false, settingText_ = false;
    int maxLength_ = 0;
    UpDown* upDown_ = nullptr; // the up-down bound to this edit, if any
};

enum class ScrollBars { None, Horizontal, Vertical, Both };

// A multi-line edit (Enter starts a new line).
class Memo : public Edit {
public:
    explicit Memo(Component* owner) : Edit(owner, true) {}
    void SetScrollBars(ScrollBars bars);
    // The lines of the text.
    std::vector<std::string> Lines() const;

private:
    ScrollBars scrollBars_ = ScrollBars::None;
};

// A push button. A click first sets the form's ModalResult to the button's, then fires
// OnClick, so a handler that raises still ends a modal form.
class Button : public WinControl {
public:
    explicit Button(Component* owner);
    ~Button() override;

    bool Default() const noexcept { return default_; }
    void SetDefault(bool on);
    bool Cancel() const noexcept { return cancel_; }
    void SetCancel(bool on);
    ModalResult GetModalResult() const noexcept { return modalResult_; }
    void SetModalResult(ModalResult result) noexcept { modalResult_ = result; }
    // A glyph next to the caption (BM_SETIMAGE); not owned.
    void SetIcon(HICON icon);
    // Sends the parent BN_CLICKED, as a mouse click does.
    void Click() override;

protected:
    friend class Form;
    void FillCreateParams(CreateParams& params) override;
    void HandleCreated() override;
    bool Command(WORD code) override;
    void DoClick() override;
    HBRUSH CtlColor(HDC dc) override;

private:
    bool default_ = false, cancel_ = false;
    ModalResult modalResult_ = mrNone;
};

// A check box. Setting Checked to a new value fires OnClick, as the VCL does; a user's click
// toggles it through the same setter.
class CheckBox : public WinControl {
public:
    explicit CheckBox(Component* owner);
    bool Checked() const noexcept { return checked_; }
    void SetChecked(bool checked);
    void Click() override;

protected:
    void FillCreateParams(CreateParams& params) override;
    void HandleCreated() override;
    bool Command(WORD code) override;
    void ColorChanged() override;

private:
    bool checked_ = false;
};

class ComboBox;

// The items of a combo box as Strings; changing a line keeps the selection.
class ComboItems : public Strings {
public:
    explicit ComboItems(ComboBox& box) : box_(box) {}
    size_t Count() const override { return lines_.size(); }
    std::string Get(size_t index) const override { return lines_.at(index); }
    void Put(size_t index, const std::string& text) override;
    void Insert(size_t index, const std::string& text) override;
    void Delete(size_t index) override;
    void Clear() override;

private:
    friend class ComboBox;
    void Load(); // puts every line into the window
    ComboBox& box_;
    std::vector<std::string> lines_;
};

// A drop-down list (no typing).
class ComboBox : public WinControl {
public:
    explicit ComboBox(Component* owner);
    ComboItems& Items() noexcept { return items_; }
    const ComboItems& Items() const noexcept { return items_; }
    // -1 when nothing is selected. Setting it fires no OnChange (as in the VCL).
    int ItemIndex() const;
    void SetItemIndex(int index);
    // The selected item's text.
    std::string Text() const override;
    void SetDropDownCount(int count) noexcept { dropDownCount_ = count; }

    NotifyEvent OnChange;
    // For tests: selects an item as the user does (the parent hears CBN_SELCHANGE).
    void SelectAsUser(int index);

protected:
    friend class ComboItems;
    void FillCreateParams(CreateParams& params) override;
    void HandleCreated() override;
    bool Command(WORD code) override;
    int WindowHeight(int height) const override;
    Color DefaultColor() const override { return clWindow; }
    bool ParentFontColor() const override { return false; }
    HBRUSH CtlColor(HDC dc) override;

private:
    ComboItems items_;
    int itemIndex_ = -1;
    int dropDownCount_ = 8;
};

} // namespace vcl
