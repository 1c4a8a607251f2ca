#pragma once
// Common controls: up-down, page control with tab sheets.
#include "Control.h"

namespace vcl {

class Edit;

// An up-down bound to an edit. Position is a 16-bit number clamped to Min..Max; it is read
// from the edit's text, and text that is no number keeps the last position.
class UpDown : public WinControl {
public:
    explicit UpDown(Component* owner);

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
    // For tests: one click on the up (true) or down arrow, as the mouse gives.
    void ClickArrow(bool up);

protected:
    void FillCreateParams(CreateParams& params) override;
    void HandleCreated() override;
    bool Notify(NMHDR& header, LRESULT& result) override;

private:
    int16_t Clamp(int v) const;
    Edit* associate_ = nullptr;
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
