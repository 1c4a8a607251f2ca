#pragma once
// Common controls: up-down, page control with tab sheets.
#include "Control.h"

namespace vcl {

class Edit;

// An up-down bound to an edit. Position is a 16-bit number clamped to Min..Max, read from the
// edit's text. The edit takes digits only, no more than Max has, and a number beyond the range
// is set back to the nearest end at once, so the position is the number the edit shows. An
// emptied edit keeps the last position and shows it again when it loses the focus. The Up and
// Down keys in the edit step the position as the arrows do.
class UpDown : public WinControl {
public:
    explicit UpDown(Component* owner);
    ~UpDown() override;

    void SetAssociate(Edit* edit);
    Edit* Associate() const noexcept { return associate_; }
    int16_t Min() const noexcept { return min_; }
    int16_t Max() const noexcept { return max_; }
    void SetMin(int16_t v);
    void SetMax(int16_t v);
    int16_t Position() const;
    // Clamps, then writes the edit's text.
    void SetPosition(int position);

    NotifyEvent OnChanging;
    // One step up (+1) or down (-1), as a click on an arrow gives.
    void Step(int delta);
    // For tests: one click on the up (true) or down arrow, as the mouse gives.
    void ClickArrow(bool up);

protected:
    void FillCreateParams(CreateParams& params) override;
    void HandleCreated() override;
    bool Notify(NMHDR& header, LRESULT& result) override;

private:
    friend class Edit;
    int16_t Clamp(int v) const;
    // The edit's text changed (typed or set): a number out of range is set back into it.
    void AssociateChanged();
    // The edit lost the focus: an emptied edit shows the position again.
    void AssociateLeft();
    void UpdateMaxLength();
    Edit* associate_ = nullptr;
    bool correcting_ = false;
    int16_t min_ = 0, max_ = 100;
    mutable int16_t position_ = 0;
};

class TabSheet;

// Tabs drawn as buttons; each tab shows one TabSheet placed on the page control.
class PageControl : public WinControl {
public:
    explicit PageControl(Component* owner);

    size_t PageCount() const noexcept { return pages_.size(); }
    TabSheet* Page(size_t index) const { return pages_.at(index); }
    int ActivePageIndex() const noexcept { return active_; }
    TabSheet* ActivePage() const;
    void SetActivePageIndex(int index);
    void SetActivePage(TabSheet* page);

    NotifyEvent OnChange;
    // The next (or previous) page, round the end, as the keyboard turns pages (OnChange fires).
    void SelectNextPage(bool forward);
    // For tests: selects a tab as a click on it does.
    void SelectAsUser(int index);

protected:
    friend class TabSheet;
    void FillCreateParams(CreateParams& params) override;
    void HandleCreated() override;
    LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp) override;
    bool Notify(NMHDR& header, LRESULT& result) override;
    void BoundsChanged() override;

private:
    void AddPage(TabSheet* page);
    void RemovePage(TabSheet* page);
    void UpdatePage(TabSheet* page);
    void LayoutPages();
    void ShowActive();
    std::vector<TabSheet*> pages_;
    int active_ = -1;
};

class TabSheet : public WinControl {
public:
    explicit TabSheet(Component* owner);
    ~TabSheet() override;
    // Sheets go on a page control only.
    void SetParent(WinControl* parent) override;
    PageControl* GetPageControl() const noexcept { return pageControl_; }
    int PageIndex() const;

protected:
    void FillCreateParams(CreateParams& params) override;
    LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp) override;
    void TextChanged() override;

private:
    friend class PageControl;
    PageControl* pageControl_ = nullptr;
};

} // namespace vcl
