#pragma once
// The configuration program's tool bar: buttons that draw a PNG picture with its alpha in four
// looks (normal, hot, pressed, disabled), a tool bar that owns such buttons and lays them out
// on a grid, and a list of PNG pictures loaded from the program's resources by name.
//
// The buttons have no window of their own, so they never take the focus (the main window
// decides which item list is current by the focus). The tool bar is one window: it paints its
// buttons, finds the button under the mouse, holds the mouse while a button is pressed, and
// keeps one tool-tip rectangle per button.
#include "PngObject.h"
#include "vcl/Actions.h"
#include "vcl/Control.h"
#include <memory>
#include <string>
#include <vector>

enum TButtonStyle : uint8_t { bsDefault, bsFlat, bsNoFrame };
enum class TMouseButton { mbLeft, mbRight, mbMiddle };
enum class TAlign { alNone, alTop };

// A mouse event of a button: which button, and the point in the control's own pixels.
using TMouseEvent = std::function<void(vcl::Object* sender, TMouseButton button, int x, int y)>;
using TMouseMoveEvent = std::function<void(vcl::Object* sender, int x, int y)>;

// PNG pictures loaded from RCDATA resources, in the order of loading; the list owns them.
class TPngImages : public vcl::Component {
public:
    explicit TPngImages(vcl::Component* owner = nullptr);
    ~TPngImages() override;

    // Loads the RCDATA resource of that name and answers its index. On a missing resource or
    // bad data the error propagates and the list stays as it was.
    int AddFromResource(HINSTANCE instance, const std::string& name);
    int Count() const noexcept { return static_cast<int>(list_.size()); }
    // The picture at index; raises EListError outside the list.
    TPNGObject* Items(int index) const;
    void Clear();

private:
    std::vector<std::unique_ptr<TPNGObject>> list_;
};

// An index outside a list.
class EListError : public Exception {
public:
    using Exception::Exception;
};

class TPngButton;
class TPngToolButton;

// Keeps a button in step with its action: every change of the action reaches the button. The
// checked state and the group index are "linked" while the button still shows what the action
// showed before (its Down equals the action's checked state, its GroupIndex the action's);
// a linked change goes through the button's setter, with its tests.
class TPngButtonActionLink : public vcl::ActionLink {
public:
    explicit TPngButtonActionLink(TPngButton& client) : client_(client) {}
    ~TPngButtonActionLink() override { SetAction(nullptr); }
    TPngButtonActionLink(const TPngButtonActionLink&) = delete;
    TPngButtonActionLink& operator=(const TPngButtonActionLink&) = delete;

    vcl::Action* Action() const noexcept { return action_; }
    void SetAction(vcl::Action* action);

    bool IsCheckedLinked() const;
    bool IsGroupIndexLinked() const;

    void ActionChanged(vcl::Action& action) override;
    void ActionDestroyed(vcl::Action& action) override;

protected:
    // The linked properties' own updates, before the button takes the action's state.
    virtual void ApplyLinked(vcl::Action& action);
    // What the action shows now, for the next change's "linked" tests.
    virtual void Remember(const vcl::Action& action);

    TPngButton& client_;
    vcl::Action* action_ = nullptr;
    bool checked_ = false;
    int groupIndex_ = 0;
};

class TPngToolButtonActionLink : public TPngButtonActionLink {
public:
    explicit TPngToolButtonActionLink(TPngToolButton& client);
    bool IsImageIndexLinked() const;

protected:
    void ApplyLinked(vcl::Action& action) override;
    void Remember(const vcl::Action& action) override;

private:
    TPngToolButton& tool_;
    int imageIndex_ = -1;
};

// The tool bar's list of its entries, buttons and separators, in the order they were added.
class TPngButtons {
public:
    explicit TPngButtons(bool ownsObjects) : OwnsObjects(ownsObjects) {}
    ~TPngButtons() { Clear(); }
    TPngButtons(const TPngButtons&) = delete;
    TPngButtons& operator=(const TPngButtons&) = delete;

    void Add(TPngButton* button) { list_.push_back(button); }
    int Count() const noexcept { return static_cast<int>(list_.size()); }
    TPngButton* Items(int index) const;
    // Empties the list; frees the buttons only when it owns them.
    void Clear();

    bool OwnsObjects;

private:
    std::vector<TPngButton*> list_;
};

// What painting a button draws, decided apart from the drawing so it can be checked: nothing,
// a picture with its top-left corner at (Left, Top), or the separator's etched line on Edge
// (the left side of that rectangle). Points are in the button's own screen pixels.
struct TPngPaint {
    enum Kind { Nothing, Image, Separator };
    Kind What = Nothing;
    const TPNGObject* Picture = nullptr;
    int Left = 0;
    int Top = 0;
    RECT Edge{};
};

class TPngButton : public vcl::Control {
public:
    explicit TPngButton(vcl::Component* owner);
    ~TPngButton() override;

    // Raised when the mouse enters and leaves the button.
    vcl::NotifyEvent OnMouseEnter;
    vcl::NotifyEvent OnMouseExit;
    TMouseEvent OnMouseDown;
    TMouseEvent OnMouseUp;
    TMouseMoveEvent OnMouseMove;
    // Whether the button shows its Hint as a tool tip.
    bool ShowHint = false;
    bool ParentShowHint = true;

    TButtonStyle ButtonStyle() const noexcept { return buttonStyle_; }
    // Stored and repainted; every style draws alike (no frame).
    void SetButtonStyle(TButtonStyle style);
    // 0 up, 1 pressed by the mouse, 2 disabled.
    uint8_t PressState() const noexcept { return pressState_; }
    bool MouseInside() const noexcept { return mouseInside_; }
    int32_t GroupIndex() const noexcept { return groupIndex_; }
    void SetGroupIndex(int32_t index);
    bool AllowAllUp() const noexcept { return allowAllUp_; }
    void SetAllowAllUp(bool allow);
    bool Down() const noexcept { return down_; }
    // Stored only when CanGoDown (to true) or CanGoUp (to false) allows it.
    void SetDown(bool down);
    // The cached disabled look, none until a disabled paint needed it.
    const TPNGObject* DisabledImage() const noexcept { return disabledImage_.get(); }

    // The pictures of the looks; none here.
    virtual TPNGObject* GetDownImage() { return nullptr; }
    virtual TPNGObject* GetHotImage() { return nullptr; }
    virtual TPNGObject* GetNormalImage() { return nullptr; }
    // The normal picture with its alpha divided by 3 (palette pictures keep theirs), made on
    // the first call while disabled and kept.
    virtual TPNGObject* GetDisabledImage();
    virtual void TakeGroupAllowAllUp() {}
    virtual void SpreadGroupAllowAllUp() {}
    virtual bool CanGoDown() { return groupIndex_ > 0; }
    virtual bool CanGoUp() { return true; }

    // What a paint would draw now. May build the disabled picture, as a paint would.
    virtual TPngPaint PaintPlan();
    // Paints the button on its parent's device context (the parent's client coordinates).
    void PaintOn(HDC dc);

    void SetEnabled(bool enabled) override;
    void SetVisible(bool visible) override;
    void SetHint(const std::string& hint) override;
    // A click as the mouse gives it: button down and up inside the button.
    void Click() override;

    // The mouse, as the host window reports it (points in the button's own pixels).
    void MouseEnter();
    void MouseLeave();
    void MouseDown(TMouseButton button, int x, int y);
    void MouseMove(int x, int y);
    void MouseUp(TMouseButton button, int x, int y);

    // Asks the host window to paint the button again.
    void Invalidate();
    // The button's place on the host window in screen pixels (its bounds are design pixels).
    RECT ScreenCell() const;

    // The action the button shows and runs; none by default. A click runs the action (OnClick,
    // when set, instead).
    vcl::Action* Action() const noexcept { return actionLink_ ? actionLink_->Action() : nullptr; }
    void SetAction(vcl::Action* action);

protected:
    void BoundsChanged() override;
    void SetPressState(uint8_t state);
    // Down without the tests, for the group's own bookkeeping.
    void SetDownDirectly(bool down) { down_ = down; }
    void DropDisabledImage() { disabledImage_.reset(); }
    // The point of a picture of w by h pixels in the current look.
    void PlacePicture(const TPNGObject& picture, bool pressed, TPngPaint& plan) const;
    // Takes the action's state: caption, enabled, hint, visible, then checked (as Down),
    // ShowHint and the group index. With checkDefaults only values still at their defaults
    // change.
    virtual void ActionChange(vcl::Action& action, bool checkDefaults);
    virtual std::unique_ptr<TPngButtonActionLink> MakeActionLink();
    void DoClick() override;

private:
    TButtonStyle buttonStyle_ = bsDefault;
    uint8_t pressState_ = 0;
    bool mouseInside_ = false;
    std::unique_ptr<TPNGObject> disabledImage_;
    int32_t groupIndex_ = 0;
    bool allowAllUp_ = true;
    bool down_ = false;
    // The left button went down on this button; the release inside it is a click.
    bool clicked_ = false;
    RECT lastPainted_{};
    std::unique_ptr<TPngButtonActionLink> actionLink_;
    friend class TPngButtonActionLink;
};

class TPngToolBar;

class TPngToolButton : public TPngButton {
public:
    explicit TPngToolButton(vcl::Component* owner) : TPngButton(owner) {}
    ~TPngToolButton() override;

    TPngToolBar* ToolBar() const noexcept { return toolBar_; }
    void SetToolBar(TPngToolBar* toolBar) noexcept { toolBar_ = toolBar; }
    int32_t ImageIndex() const noexcept { return imageIndex_; }
    // Stored; the cached disabled picture is dropped; repaint.
    void SetImageIndex(int32_t index);
    bool IsSeparator() const noexcept { return isSeparator_; }
    void SetIsSeparator(bool separator);

    TPNGObject* GetDownImage() override;
    TPNGObject* GetHotImage() override;
    TPNGObject* GetNormalImage() override;
    void TakeGroupAllowAllUp() override;
    void SpreadGroupAllowAllUp() override;
    bool CanGoDown() override;
    bool CanGoUp() override;
    TPngPaint PaintPlan() override;

protected:
    // Adds the image index, through its setter (with checkDefaults only while it is -1).
    void ActionChange(vcl::Action& action, bool checkDefaults) override;
    std::unique_ptr<TPngButtonActionLink> MakeActionLink() override;

private:
    TPNGObject* ImageFrom(TPngImages* list) const;

    TPngToolBar* toolBar_ = nullptr;
    int32_t imageIndex_ = 0;
    bool isSeparator_ = false;
};

class TPngToolBar : public vcl::WinControl {
public:
    explicit TPngToolBar(vcl::Component* owner);
    ~TPngToolBar() override;

    // A new button, owned by and placed on the tool bar, appended and laid out.
    TPngToolButton* AddButton();
    // A new separator right after the last entry, SeparatorWidth wide; not laid out.
    TPngToolButton* AddSeparator();
    // Puts every entry into its grid cell: entry i at p = i * ButtonWidth, left
    // p mod Width + MarginLeft, top (p div Width) * ButtonHeight + MarginTop. A tool bar of
    // width 0 or less lays all entries out in one row.
    void LayoutButtons();

    int ButtonWidth() const noexcept { return buttonWidth_; }
    void SetButtonWidth(int width);
    int ButtonHeight() const noexcept { return buttonHeight_; }
    void SetButtonHeight(int height);
    int SeparatorWidth() const noexcept { return separatorWidth_; }
    void SetSeparatorWidth(int width);
    int MarginTop() const noexcept { return marginTop_; }
    void SetMarginTop(int margin) { marginTop_ = margin; }
    int MarginLeft() const noexcept { return marginLeft_; }
    void SetMarginLeft(int margin) { marginLeft_ = margin; }
    TPngImages* Images() const noexcept { return images_; }
    void SetImages(TPngImages* images);
    TPngImages* DownImages() const noexcept { return downImages_; }
    TPngImages* HotImages() const noexcept { return hotImages_; }
    TAlign Align() const noexcept { return align_; }
    // alTop: the tool bar takes the top of its parent, the parent's full width.
    void SetAlign(TAlign align);
    const TPngButtons& Buttons() const noexcept { return buttons_; }

    // The enabled, visible entry at a point of the tool bar; none between entries.
    TPngButton* ButtonAt(int x, int y, bool allowDisabled = false) const;
    // The tool bar's tool-tip window (none before the window exists).
    HWND ToolTips() const noexcept { return tooltips_; }

    void SetParent(vcl::WinControl* parent) override;

    // An entry's bounds changed: its tool-tip rectangle follows.
    void EntryMoved(TPngButton* entry);

protected:
    void FillCreateParams(CreateParams& params) override;
    void HandleCreated() override;
    LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp) override;

private:
    void WidthPass();
    void RepaintAll();
    void Paint(HDC dc, const RECT& area);
    void AddTool(int index);
    void TrackMouse(int x, int y);
    void MouseLeft();
    void ButtonEvent(UINT msg, int x, int y);

    int buttonWidth_ = 32;
    int buttonHeight_ = 32;
    TPngImages* images_ = nullptr;
    TPngImages* downImages_ = nullptr;
    TPngImages* hotImages_ = nullptr;
    int marginTop_ = 3;
    int marginLeft_ = 3;
    int separatorWidth_ = 8;
    TPngButtons buttons_{false};
    TAlign align_ = TAlign::alNone;
    HWND tooltips_ = nullptr;
    std::string tipText_;
    // The button under the mouse, and the one that holds the mouse while pressed.
    TPngButton* hot_ = nullptr;
    TPngButton* captured_ = nullptr;
    bool tracking_ = false;
};
