/*
 * Tool bars of PNG pictures: TPngImages owns pictures, TPngToolButton entries take theirs by index
 * from the bar's normal, hot and down lists, and action links copy an action's caption, state,
 * group and image into an entry. TPngToolBar::Paint asks each entry meeting the update area for a
 * TPngPaint plan and draws it into an off-screen bitmap. The bar turns mouse messages into design
 * pixels and routes them to the hot or captured entry; a press toggles Down under the group's
 * rules and a release inside the entry is the click. Tool tips ask the bar for each entry's hint
 * by list index plus one.
 */
#include "vPngButton.h"
#include <commctrl.h>
#include <windowsx.h>
#include <algorithm>

// ---------------------------------------------------------------------------------------
// TPngImages

TPngImages::TPngImages(vcl::Component* owner) : vcl::Component(owner) {}

TPngImages::~TPngImages() {
    Clear();
}

// The list owns each picture; the answer is the new picture's index, the last one, which tool
// buttons then name through their image index.
int TPngImages::AddFromResource(HINSTANCE instance, const std::string& name) {
    auto png = std::make_unique<TPNGObject>();
    png->LoadFromResourceName(instance, name);
    list_.push_back(std::move(png));
    return Count() - 1;
}

// An index outside 0 to Count()-1 throws EListError naming the index; it never answers null.
TPNGObject* TPngImages::Items(int index) const {
    if (index < 0 || index >= Count())
        throw EListError("List index out of bounds (" + std::to_string(index) + ")");
    return list_[static_cast<size_t>(index)].get();
}

void TPngImages::Clear() {
    list_.clear();
}

// ---------------------------------------------------------------------------------------
// TPngButtons

TPngButton* TPngButtons::Items(int index) const {
    if (index < 0 || index >= Count())
        throw EListError("List index out of bounds (" + std::to_string(index) + ")");
    return list_[static_cast<size_t>(index)];
}

// Each slot is nulled before its button is deleted, so code run by that delete finds no pointer to
// a dying button in the list; without OwnsObjects the buttons are only forgotten.
void TPngButtons::Clear() {
    for (auto& slot : list_) {
        TPngButton* button = slot;
        slot = nullptr;
        if (OwnsObjects) delete button;
    }
    list_.clear();
}

// ---------------------------------------------------------------------------------------
// TPngButton

TPngButton::TPngButton(vcl::Component* owner) : vcl::Control(owner) {}

TPngButton::~TPngButton() = default;

// The same action again changes nothing and null destroys the link; the link is made once, by the
// overridable MakeActionLink, so a tool button gets the kind that also tracks the image index.
void TPngButton::SetAction(vcl::Action* action) {
    if (action == Action()) return;
    if (!action) {
        actionLink_.reset();
        return;
    }
    if (!actionLink_) actionLink_ = MakeActionLink();
    actionLink_->SetAction(action);
    // Built in code, never loaded: every value is taken, not only the defaults.
    ActionChange(*action, false);
}

std::unique_ptr<TPngButtonActionLink> TPngButton::MakeActionLink() {
    return std::make_unique<TPngButtonActionLink>(*this);
}

// With checkDefaults set, a value is taken only while the button still holds its default: empty
// caption or hint, enabled, visible, not down; with it false every value is copied.
void TPngButton::ActionChange(vcl::Action& action, bool checkDefaults) {
    // What every control takes from its action.
    if (!checkDefaults || Caption().empty()) SetCaption(action.Caption());
    if (!checkDefaults || Enabled()) SetEnabled(action.Enabled());
    if (!checkDefaults || Hint().empty()) SetHint(action.Hint());
    if (!checkDefaults || Visible()) SetVisible(action.Visible());
    // What a button of this kind adds: Down and the group written directly, past the tests.
    if (!checkDefaults || !down_) {
        if (down_ != action.Checked()) {
            down_ = action.Checked();
            Invalidate();
        }
    }
    // ShowHint, the hint and the group index are set whatever checkDefaults says, so a hint taken
    // here always shows.
    ShowHint = true;
    SetHint(action.Hint());
    groupIndex_ = action.GroupIndex();
}

// A set OnClick replaces the action: only without one is the action executed.
void TPngButton::DoClick() {
    if (OnClick) {
        OnClick(this);
    } else if (vcl::Action* action = Action()) {
        // Does nothing while the action is disabled.
        action->Execute();
    }
}

void TPngButton::SetButtonStyle(TButtonStyle style) {
    if (style == buttonStyle_) return;
    buttonStyle_ = style;
    Invalidate();
}

// Joining a group takes the AllowAllUp value of a member already in it, so the group keeps one
// value.
void TPngButton::SetGroupIndex(int32_t index) {
    if (index == groupIndex_) return;
    groupIndex_ = index;
    TakeGroupAllowAllUp();
}

// The new value spreads to the rest of the group; each member's own SetAllowAllUp spreads it
// again, and the early return on an equal value ends this.
void TPngButton::SetAllowAllUp(bool allow) {
    if (allow == allowAllUp_) return;
    allowAllUp_ = allow;
    SpreadGroupAllowAllUp();
}

// The group rules decide first: going down may raise the other members, going up may be refused; a
// refused change keeps Down and repaints nothing.
void TPngButton::SetDown(bool down) {
    if (down == down_) return;
    if (down ? !CanGoDown() : !CanGoUp()) return;
    down_ = down;
    Invalidate();
}

void TPngButton::SetPressState(uint8_t state) {
    if (state == pressState_) return;
    pressState_ = state;
    Invalidate();
}

// Built on the first call made while disabled, from a copy of the normal picture, and then kept;
// calls while enabled return what was built before, possibly null.
TPNGObject* TPngButton::GetDisabledImage() {
    if (!Enabled() && !disabledImage_) {
        const TPNGObject* normal = GetNormalImage();
        // A missing or empty normal picture gives no faded copy, and a disabled button then draws
        // nothing.
        if (normal && !normal->Empty()) {
            auto faded = std::make_unique<TPNGObject>(*normal);
            // A palette picture keeps its transparency; every other one fades to a third.
            if (!faded->IsPalette()) {
                for (int y = 0; y < faded->Height(); ++y) {
                    uint8_t* row = faded->Scanline(y);
                    for (int x = 0; x < faded->Width(); ++x)
                        row[x * 4 + 3] /= 3;
                }
            }
            disabledImage_ = std::move(faded);
        }
    }
    return disabledImage_.get();
}

namespace {

// An empty picture counts as none, so PaintPlan moves on to its next choice.
TPNGObject* Usable(TPNGObject* picture) {
    return picture && !picture->Empty() ? picture : nullptr;
}

} // namespace

// The bounds, kept in design pixels, as the rectangle on the parent's window; painting,
// invalidating and the tool tip area all use it.
RECT TPngButton::ScreenCell() const {
    return vcl::ScaleRect(Left(), Top(), Width(), Height());
}

void TPngButton::PlacePicture(const TPNGObject& picture, bool pressed, TPngPaint& plan) const {
    // The picture keeps its own pixels at every DPI (scaled it would blur); it sits in the middle
    // of the button as the screen shows it.
    const RECT cell = ScreenCell();
    const int cw = cell.right - cell.left, ch = cell.bottom - cell.top;
    const int w = picture.Width();
    // Four rows stay free under the picture when there is a caption: a 24 by 24 picture in a 32 by
    // 32 cell sits at left 4 and top 2, or top 4 without a caption.
    const int h = picture.Height() + (Caption().empty() ? 0 : 4);
    plan.What = TPngPaint::Image;
    plan.Picture = &picture;
    // Hot needs hover, no press, enabled and not down; pressed or down shifts one pixel right and
    // down, so from hot to pressed the picture moves two pixels each way.
    const bool hot = mouseInside_ && !pressed && Enabled() && !down_;
    if (hot) {
        // The hot look rises one pixel up and left.
        plan.Left = (cw - w) / 2 - 1;
        plan.Top = (ch - h) / 2 - 1;
    } else {
        const int d = pressed ? 1 : 0;
        plan.Left = (cw - w) / 2 + d;
        plan.Top = (ch - h) / 2 + d;
    }
}

TPngPaint TPngButton::PaintPlan() {
    TPngPaint plan;
    // Pressed means the left button held with the mouse inside (press state 1) or Down; a disabled
    // button uses only the faded copy, the others fall back from down to hot to normal pictures.
    const bool pressed = (pressState_ == 1 && mouseInside_) || down_;
    TPNGObject* normal = Usable(GetNormalImage());
    TPNGObject* picture = nullptr;
    if (!Enabled()) {
        picture = GetDisabledImage();
    } else if (pressed) {
        picture = Usable(GetDownImage());
        if (!picture) picture = Usable(GetHotImage());
        if (!picture) picture = normal;
    } else if (mouseInside_) {
        picture = Usable(GetHotImage());
        if (!picture) picture = normal;
    } else {
        picture = normal;
    }
    if (picture) PlacePicture(*picture, pressed, plan);
    return plan;
}

// Plan offsets are relative to the cell; adding the cell's corner places them on the bar's device
// context.
void TPngButton::PaintOn(HDC dc) {
    if (!Visible()) return;
    const TPngPaint plan = PaintPlan();
    const RECT cell = ScreenCell();
    switch (plan.What) {
    case TPngPaint::Image:
        plan.Picture->Draw(dc, cell.left + plan.Left, cell.top + plan.Top);
        break;
    case TPngPaint::Separator: {
        RECT edge = plan.Edge;
        ::OffsetRect(&edge, cell.left, cell.top);
        ::DrawEdge(dc, &edge, EDGE_ETCHED, BF_LEFT);
        break;
    }
    case TPngPaint::Nothing:
        break;
    }
}

// Without a parent window nothing is marked and lastPainted_ keeps its old value, so the first
// call with a window also marks that old rectangle when it differs.
void TPngButton::Invalidate() {
    vcl::WinControl* host = Parent();
    if (!host || !host->Handle()) return;
    RECT now = ScreenCell();
    ::InvalidateRect(host->Handle(), &now, TRUE);
    // The place the button was painted last, when it moved since.
    if (!::EqualRect(&now, &lastPainted_)) ::InvalidateRect(host->Handle(), &lastPainted_, TRUE);
    lastPainted_ = now;
}

// Besides the repaint, the bar's tool tip area for the entry follows the new bounds.
void TPngButton::BoundsChanged() {
    Invalidate();
    if (auto* bar = dynamic_cast<TPngToolBar*>(Parent())) bar->EntryMoved(this);
}

// The base setter runs first so Enabled() already answers the new value below; disabling forgets a
// pending click and sets press state 2, which MouseDown never turns into a press.
void TPngButton::SetEnabled(bool enabled) {
    const bool changed = enabled != Enabled();
    vcl::Control::SetEnabled(enabled);
    if (!changed) return;
    if (!enabled) clicked_ = false;
    SetPressState(enabled ? 0 : 2);
    Invalidate();
}

// Repaints only on an actual change, and unlike Invalidate leaves lastPainted_ as it was.
void TPngButton::SetVisible(bool visible) {
    const bool changed = visible != Visible();
    vcl::Control::SetVisible(visible);
    if (changed) {
        // Hidden, the button's cell must be painted over as well.
        vcl::WinControl* host = Parent();
        if (host && host->Handle()) {
            RECT r = ScreenCell();
            ::InvalidateRect(host->Handle(), &r, TRUE);
        }
    }
}

// The bar is told as for a move, whose TTM_UPDATE lets a shown tip take the new text.
void TPngButton::SetHint(const std::string& hint) {
    vcl::Control::SetHint(hint);
    if (auto* bar = dynamic_cast<TPngToolBar*>(Parent())) bar->EntryMoved(this);
}

// Takes the mouse's own path at the button's centre, so Down toggles and the group rules apply as
// for a real click; DoClick runs because the centre lies inside.
void TPngButton::Click() {
    CheckClickable();
    MouseEnter();
    MouseDown(TMouseButton::mbLeft, Width() / 2, Height() / 2);
    MouseUp(TMouseButton::mbLeft, Width() / 2, Height() / 2);
}

// Guarded so handlers and repaints run once per crossing, however often the bar reports it.
void TPngButton::MouseEnter() {
    if (mouseInside_) return;
    mouseInside_ = true;
    Invalidate();
    if (OnMouseEnter) OnMouseEnter(this);
}

void TPngButton::MouseLeave() {
    if (!mouseInside_) return;
    mouseInside_ = false;
    Invalidate();
    if (OnMouseExit) OnMouseExit(this);
}

// Only a left press from press state 0 toggles Down, at the press and not the release; SetDown may
// still refuse for the group. OnMouseDown runs before the toggle.
void TPngButton::MouseDown(TMouseButton button, int x, int y) {
    if (button == TMouseButton::mbLeft) clicked_ = true;
    if (OnMouseDown) OnMouseDown(this, button, x, y);
    if (pressState_ == 0 && button == TMouseButton::mbLeft) {
        SetPressState(1);
        SetDown(!Down());
    }
}

void TPngButton::MouseMove(int x, int y) {
    if (OnMouseMove) OnMouseMove(this, x, y);
}

// Press state 1 returns to 0 on any release; state 2 of a disabled button stays.
void TPngButton::MouseUp(TMouseButton button, int x, int y) {
    if (pressState_ == 1) SetPressState(0);
    if (OnMouseUp) OnMouseUp(this, button, x, y);
    // The release inside the button that took the left button down is the click.
    if (button == TMouseButton::mbLeft && clicked_) {
        clicked_ = false;
        // Coordinates are the button's own; the -1, -1 sent when the capture is lost fails this,
        // so no click follows.
        if (x >= 0 && y >= 0 && x < Width() && y < Height()) DoClick();
    }
}

// ---------------------------------------------------------------------------------------
// Action links

void TPngButtonActionLink::SetAction(vcl::Action* action) {
    if (action == action_) return;
    if (action_) action_->RemoveLink(this);
    action_ = action;
    if (action_) {
        action_->AddLink(this);
        Remember(*action_);
    }
}

// True while the button still shows the checked value last taken from the action, that is while
// nothing else has changed it; only then does a change of the action reach it.
bool TPngButtonActionLink::IsCheckedLinked() const {
    return action_ && client_.Down() == checked_;
}

bool TPngButtonActionLink::IsGroupIndexLinked() const {
    return action_ && client_.GroupIndex() == groupIndex_;
}

// Compares with the values remembered before this change, so ActionChanged must call it before
// Remember.
void TPngButtonActionLink::ApplyLinked(vcl::Action& action) {
    if (action.Checked() != checked_ && IsCheckedLinked()) client_.SetDown(action.Checked());
    if (action.GroupIndex() != groupIndex_ && IsGroupIndexLinked())
        client_.SetGroupIndex(action.GroupIndex());
}

void TPngButtonActionLink::Remember(const vcl::Action& action) {
    checked_ = action.Checked();
    groupIndex_ = action.GroupIndex();
}

// After the linked values, ActionChange runs with checkDefaults false and copies every value of
// the action again.
void TPngButtonActionLink::ActionChanged(vcl::Action& action) {
    ApplyLinked(action);
    Remember(action);
    client_.ActionChange(action, false);
}

// Only forgets the action; the button keeps what it took from it.
void TPngButtonActionLink::ActionDestroyed(vcl::Action& action) {
    if (&action == action_) action_ = nullptr;
}

TPngToolButtonActionLink::TPngToolButtonActionLink(TPngToolButton& client)
    : TPngButtonActionLink(client), tool_(client) {}

// The same rule as IsCheckedLinked, for the image index.
bool TPngToolButtonActionLink::IsImageIndexLinked() const {
    return action_ && tool_.ImageIndex() == imageIndex_;
}

void TPngToolButtonActionLink::ApplyLinked(vcl::Action& action) {
    TPngButtonActionLink::ApplyLinked(action);
    if (action.ImageIndex() != imageIndex_ && IsImageIndexLinked())
        tool_.SetImageIndex(action.ImageIndex());
}

// Also records the image index, which IsImageIndexLinked reads on the next change.
void TPngToolButtonActionLink::Remember(const vcl::Action& action) {
    TPngButtonActionLink::Remember(action);
    imageIndex_ = action.ImageIndex();
}

// ---------------------------------------------------------------------------------------
// TPngToolButton

TPngToolButton::~TPngToolButton() {
    // The link refers to this button as a tool button: it goes first.
    SetAction(nullptr);
}

std::unique_ptr<TPngButtonActionLink> TPngToolButton::MakeActionLink() {
    return std::make_unique<TPngToolButtonActionLink>(*this);
}

// An image index of -1 counts as the default an action may fill.
void TPngToolButton::ActionChange(vcl::Action& action, bool checkDefaults) {
    TPngButton::ActionChange(action, checkDefaults);
    if (!checkDefaults || ImageIndex() == -1) SetImageIndex(action.ImageIndex());
}

// GetDisabledImage would otherwise keep the faded copy of the old picture, so DropDisabledImage
// runs before the repaint.
void TPngToolButton::SetImageIndex(int32_t index) {
    if (index == imageIndex_) return;
    imageIndex_ = index;
    DropDisabledImage();
    Invalidate();
}

void TPngToolButton::SetIsSeparator(bool separator) {
    if (separator == isSeparator_) return;
    isSeparator_ = separator;
    Invalidate();
}

// Null for no index, no tool bar, no list or an index past the list's end; a missing hot or down
// picture then falls back to the next one in PaintPlan.
TPNGObject* TPngToolButton::ImageFrom(TPngImages* list) const {
    if (imageIndex_ < 0 || !toolBar_ || !list || imageIndex_ >= list->Count()) return nullptr;
    return list->Items(imageIndex_);
}

TPNGObject* TPngToolButton::GetDownImage() {
    return toolBar_ ? ImageFrom(toolBar_->DownImages()) : nullptr;
}

TPNGObject* TPngToolButton::GetHotImage() {
    return toolBar_ ? ImageFrom(toolBar_->HotImages()) : nullptr;
}

TPNGObject* TPngToolButton::GetNormalImage() {
    return toolBar_ ? ImageFrom(toolBar_->Images()) : nullptr;
}

// A group index below 0 shares nothing; the first other member with the same index decides.
void TPngToolButton::TakeGroupAllowAllUp() {
    if (GroupIndex() < 0 || !toolBar_) return;
    const TPngButtons& entries = toolBar_->Buttons();
    for (int i = 0; i < entries.Count(); ++i) {
        TPngButton* other = entries.Items(i);
        if (other != this && other->GroupIndex() == GroupIndex()) {
            SetAllowAllUp(other->AllowAllUp());
            return;
        }
    }
}

void TPngToolButton::SpreadGroupAllowAllUp() {
    if (GroupIndex() < 0 || !toolBar_) return;
    const TPngButtons& entries = toolBar_->Buttons();
    for (int i = 0; i < entries.Count(); ++i) {
        TPngButton* other = entries.Items(i);
        if (other != this && other->GroupIndex() == GroupIndex())
            other->SetAllowAllUp(AllowAllUp());
    }
}

// Only groups above 0 may hold a button down. Every down member of the group gets
// SetDownDirectly(false), skipping its own group checks: with A down in group 1, pressing B calls
// this on A before B's SetDown sets B down.
bool TPngToolButton::CanGoDown() {
    if (GroupIndex() <= 0) return false;
    if (toolBar_) {
        const TPngButtons& entries = toolBar_->Buttons();
        for (int i = 0; i < entries.Count(); ++i) {
            auto* other = static_cast<TPngToolButton*>(entries.Items(i));
            if (other->GroupIndex() == GroupIndex() && other->Down()) {
                other->SetDownDirectly(false);
                other->Invalidate();
            }
        }
    }
    return true;
}

// May rise when outside any group (index below 1), with no tool bar, with AllowAllUp, or while
// another member is down. In group 2 with only B down and AllowAllUp false, pressing B again is
// refused and B stays down.
bool TPngToolButton::CanGoUp() {
    if (GroupIndex() < 1 || !toolBar_ || AllowAllUp()) return true;
    const TPngButtons& entries = toolBar_->Buttons();
    for (int i = 0; i < entries.Count(); ++i) {
        TPngButton* other = entries.Items(i);
        if (other != this && other->GroupIndex() == GroupIndex() && other->Down()) return true;
    }
    return false;
}

// The edge stands a sixth of the height in from top and bottom, one pixel left of the middle: an 8
// by 36 cell gives x 3 and y 6 to 30, of which DrawEdge uses the left side.
TPngPaint TPngToolButton::PaintPlan() {
    if (!isSeparator_) return TPngButton::PaintPlan();
    TPngPaint plan;
    plan.What = TPngPaint::Separator;
    const RECT cell = ScreenCell();
    const int w = cell.right - cell.left, h = cell.bottom - cell.top;
    plan.Edge = RECT{w / 2 - 1, h / 6, w, h - h / 6};
    return plan;
}

// ---------------------------------------------------------------------------------------
// TPngToolBar

TPngToolBar::TPngToolBar(vcl::Component* owner) : vcl::WinControl(owner) {
    // Starts one button row tall.
    SetBounds(Left(), Top(), Width(), buttonHeight_);
    // Stored only: with no parent yet there is no width to take; SetParent applies it.
    align_ = TAlign::alTop;
}

TPngToolBar::~TPngToolBar() {
    // The entries are owned components and go with the tool bar; the list only forgets them.
    hot_ = captured_ = nullptr;
    buttons_.Clear();
    if (tooltips_) ::DestroyWindow(std::exchange(tooltips_, nullptr));
}

// Now that a parent exists, top alignment stretches the bar across its width.
void TPngToolBar::SetParent(vcl::WinControl* parent) {
    vcl::WinControl::SetParent(parent);
    if (parent && align_ == TAlign::alTop) SetAlign(TAlign::alTop);
}

// Only top alignment is acted on: anchored left, top and right at 0,0 across the parent's client
// width, or its full width while it has no window. Other values are only stored.
void TPngToolBar::SetAlign(TAlign align) {
    align_ = align;
    if (align_ != TAlign::alTop) return;
    SetAnchors(vcl::akLeft | vcl::akTop | vcl::akRight);
    if (vcl::WinControl* parent = Parent()) {
        const int width = parent->Handle() ? parent->ClientWidth() : parent->Width();
        SetBounds(0, 0, width, Height());
    }
}

// The tool is registered with the bounds the button has before layout; LayoutButtons then places
// every entry, separators included, on the grid.
TPngToolButton* TPngToolBar::AddButton() {
    auto* button = new TPngToolButton(this);
    button->SetToolBar(this);
    button->SetParent(this);
    button->SetVisible(true);
    buttons_.Add(button);
    AddTool(buttons_.Count() - 1);
    LayoutButtons();
    return button;
}

// Placed straight after the last entry instead of by LayoutButtons; a later AddButton lays out all
// entries again, this one included, at a button's width.
TPngToolButton* TPngToolBar::AddSeparator() {
    auto* separator = new TPngToolButton(this);
    separator->SetToolBar(this);
    separator->SetIsSeparator(true);
    int left = marginLeft_;
    if (buttons_.Count() > 0) {
        TPngButton* last = buttons_.Items(buttons_.Count() - 1);
        left = last->Left() + last->Width();
    }
    separator->SetParent(this);
    separator->SetBounds(left, marginTop_, separatorWidth_, buttonHeight_);
    separator->SetVisible(true);
    buttons_.Add(separator);
    AddTool(buttons_.Count() - 1);
    return separator;
}

// Entries flow by running width and wrap at the bar's width: with width 100 and buttons 23 wide,
// entry 4 has p 92 and goes to left 92 in row 0, entry 5 has p 115 and goes to left 15 in row 1,
// both plus the margins. A width of 0 or less keeps one row.
void TPngToolBar::LayoutButtons() {
    const int width = Width();
    for (int i = 0; i < buttons_.Count(); ++i) {
        const int p = i * buttonWidth_;
        // C++ division truncates toward zero, as the grid's formula asks.
        const int left = width > 0 ? p % width + marginLeft_ : p + marginLeft_;
        const int top = width > 0 ? (p / width) * buttonHeight_ + marginTop_ : marginTop_;
        buttons_.Items(i)->SetBounds(left, top, buttonWidth_, buttonHeight_);
    }
}

// Changes widths only, keeping every entry's position.
void TPngToolBar::WidthPass() {
    for (int i = 0; i < buttons_.Count(); ++i) {
        TPngButton* entry = buttons_.Items(i);
        const auto* tool = dynamic_cast<TPngToolButton*>(entry);
        const int width = tool && tool->IsSeparator() ? separatorWidth_ : buttonWidth_;
        entry->SetBounds(entry->Left(), entry->Top(), width, entry->Height());
    }
}

void TPngToolBar::SetButtonWidth(int width) {
    if (width == buttonWidth_) return;
    buttonWidth_ = width;
    WidthPass();
}

void TPngToolBar::SetSeparatorWidth(int width) {
    if (width == separatorWidth_) return;
    separatorWidth_ = width;
    WidthPass();
}

// Heights only; positions stay.
void TPngToolBar::SetButtonHeight(int height) {
    if (height == buttonHeight_) return;
    buttonHeight_ = height;
    for (int i = 0; i < buttons_.Count(); ++i) {
        TPngButton* entry = buttons_.Items(i);
        entry->SetBounds(entry->Left(), entry->Top(), entry->Width(), buttonHeight_);
    }
}

void TPngToolBar::SetImages(TPngImages* images) {
    if (images == images_) return;
    images_ = images;
    RepaintAll();
}

void TPngToolBar::RepaintAll() {
    for (int i = 0; i < buttons_.Count(); ++i)
        buttons_.Items(i)->Invalidate();
}

// Hidden entries never match; disabled ones only with allowDisabled, which hovering uses and
// pressing does not.
TPngButton* TPngToolBar::ButtonAt(int x, int y, bool allowDisabled) const {
    // The last entry wins where cells overlap, as it is painted last.
    for (int i = buttons_.Count() - 1; i >= 0; --i) {
        TPngButton* entry = buttons_.Items(i);
        if (!entry->Visible() || (!allowDisabled && !entry->Enabled())) continue;
        if (x >= entry->Left() && y >= entry->Top() && x < entry->Left() + entry->Width() &&
            y < entry->Top() + entry->Height())
            return entry;
    }
    return nullptr;
}

// CS_DBLCLKS makes a quick second press arrive as WM_LBUTTONDBLCLK, which ButtonEvent treats as a
// press.
void TPngToolBar::FillCreateParams(CreateParams& params) {
    params.ClassName = "TPngToolBar";
    params.OwnClass = true;
    params.Style = WS_CHILD | WS_CLIPSIBLINGS;
    params.ClassStyle = CS_DBLCLKS;
}

// The tool tip control needs the bar's window as owner, so entries added before it existed are
// registered here.
void TPngToolBar::HandleCreated() {
    vcl::WinControl::HandleCreated();
    tooltips_ = ::CreateWindowExA(WS_EX_TOPMOST, TOOLTIPS_CLASSA, nullptr,
                                  WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT,
                                  CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, hwnd_, nullptr,
                                  ::GetModuleHandleA(nullptr), nullptr);
    for (int i = 0; i < buttons_.Count(); ++i)
        AddTool(i);
}

// The tool id is the list index plus one, as the TTN_GETDISPINFOA handler decodes it;
// LPSTR_TEXTCALLBACKA makes the control ask for the text each time, and TTF_SUBCLASS lets it watch
// the bar's mouse messages itself.
void TPngToolBar::AddTool(int index) {
    if (!tooltips_) return;
    TPngButton* entry = buttons_.Items(index);
    TTTOOLINFOA ti{};
    ti.cbSize = TTTOOLINFOA_V1_SIZE;
    ti.uFlags = TTF_SUBCLASS;
    ti.hwnd = hwnd_;
    ti.uId = static_cast<UINT_PTR>(index) + 1;
    ti.rect = entry->ScreenCell();
    ti.lpszText = LPSTR_TEXTCALLBACKA;
    ::SendMessageA(tooltips_, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&ti));
}

// Finds the entry's place to get its tool id; TTM_UPDATE redraws a shown tip. An entry not in the
// list changes nothing.
void TPngToolBar::EntryMoved(TPngButton* entry) {
    if (!tooltips_) return;
    for (int i = 0; i < buttons_.Count(); ++i) {
        if (buttons_.Items(i) != entry) continue;
        TTTOOLINFOA ti{};
        ti.cbSize = TTTOOLINFOA_V1_SIZE;
        ti.hwnd = hwnd_;
        ti.uId = static_cast<UINT_PTR>(i) + 1;
        ti.rect = entry->ScreenCell();
        ::SendMessageA(tooltips_, TTM_NEWTOOLRECTA, 0, reinterpret_cast<LPARAM>(&ti));
        ::SendMessageA(tooltips_, TTM_UPDATE, 0, 0);
        return;
    }
}

void TPngToolBar::Paint(HDC dc, const RECT& area) {
    // Drawn off screen first, so the buttons never flicker over the cleared background.
    RECT client{};
    ::GetClientRect(hwnd_, &client);
    UniqueMemoryDc memory(::CreateCompatibleDC(dc));
    // At least one pixel each way, so an empty client area still gets a bitmap; it covers the
    // whole client area, so entries draw at their own coordinates.
    UniqueGdiObject bitmap(::CreateCompatibleBitmap(dc, std::max<LONG>(client.right, 1),
                                                    std::max<LONG>(client.bottom, 1)));
    // Out of GDI resources nothing is drawn: an error raised here would come back with every
    // paint.
    if (!memory || !bitmap) return;
    const SelectedObject selected(memory.get(), bitmap.get());
    PaintBackground(memory.get());
    ::SetBkMode(memory.get(), TRANSPARENT);
    for (vcl::Control* control : Controls()) {
        auto* entry = dynamic_cast<TPngButton*>(control);
        if (!entry) continue;
        RECT cell = entry->ScreenCell();
        RECT overlap{};
        // Only entries meeting the update area are drawn, and only that area is copied to the
        // screen.
        if (::IntersectRect(&overlap, &cell, &area)) entry->PaintOn(memory.get());
    }
    ::BitBlt(dc, area.left, area.top, area.right - area.left, area.bottom - area.top, memory.get(),
             area.left, area.top, SRCCOPY);
}

// One leave notice is asked for per stay of the mouse; MouseLeft clears tracking_, so the next
// move asks again.
void TPngToolBar::TrackMouse(int x, int y) {
    if (!tracking_) {
        TRACKMOUSEEVENT track{sizeof(track), TME_LEAVE, hwnd_, 0};
        tracking_ = ::TrackMouseEvent(&track) != FALSE;
    }
    // While a button holds the mouse, only it is hot, and only while the mouse is over it.
    TPngButton* under = ButtonAt(x, y, true);
    if (captured_) under = under == captured_ ? captured_ : nullptr;
    if (under != hot_) {
        if (TPngButton* old = std::exchange(hot_, under)) old->MouseLeave();
        if (hot_) hot_->MouseEnter();
    }
    // Moves go to the captured button even outside it, in the button's own coordinates, which may
    // then be negative.
    TPngButton* target = captured_ ? captured_ : hot_;
    if (target && target->Enabled()) target->MouseMove(x - target->Left(), y - target->Top());
}

// Without a press, the hot entry cools as the mouse leaves the bar.
void TPngToolBar::MouseLeft() {
    tracking_ = false;
    if (captured_) return; // the capture goes on; the button hears of the release
    if (TPngButton* old = std::exchange(hot_, nullptr)) old->MouseLeave();
}

// A double click counts as a left press. A press is dropped while another entry is held, or on
// empty space or a disabled entry; any release, of whichever mouse button, ends the held press.
void TPngToolBar::ButtonEvent(UINT msg, int x, int y) {
    TMouseButton button = TMouseButton::mbLeft;
    if (msg == WM_RBUTTONDOWN || msg == WM_RBUTTONUP) button = TMouseButton::mbRight;
    if (msg == WM_MBUTTONDOWN || msg == WM_MBUTTONUP) button = TMouseButton::mbMiddle;
    const bool down = msg == WM_LBUTTONDOWN || msg == WM_RBUTTONDOWN || msg == WM_MBUTTONDOWN ||
                      msg == WM_LBUTTONDBLCLK;
    if (down) {
        // Without a held entry the press first updates the hot entry, so one pressed before any
        // move still shows hot.
        if (!captured_) TrackMouse(x, y);
        TPngButton* target = ButtonAt(x, y);
        if (!target || captured_) return;
        // The tool bar holds the mouse, so the release reaches the pressed button wherever
        // it happens; the focus stays where it was.
        captured_ = target;
        ::SetCapture(hwnd_);
        target->MouseDown(button, x - target->Left(), y - target->Top());
        return;
    }
    TPngButton* target = captured_;
    if (!target) return;
    captured_ = nullptr;
    if (::GetCapture() == hwnd_) ::ReleaseCapture();
    // An entry disabled during the press gets no release; SetEnabled already dropped its pending
    // click.
    if (target->Enabled()) target->MouseUp(button, x - target->Left(), y - target->Top());
    // The button may be gone or disabled by its click; the hot one follows the mouse again.
    TrackMouse(x, y);
}

LRESULT TPngToolBar::WindowProc(UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_PAINT: {
        const PaintDc paint(hwnd_);
        if (paint) Paint(paint.get(), paint.Area());
        return 0;
    }
    // Draws the whole client area into the caller's device context.
    case WM_PRINTCLIENT: {
        RECT client{};
        ::GetClientRect(hwnd_, &client);
        Paint(reinterpret_cast<HDC>(wp), client);
        return 0;
    }
    case WM_ERASEBKGND:
        return 1; // the paint clears its own background
    case WM_MOUSEMOVE:
        // The buttons are placed in design pixels.
        TrackMouse(vcl::ScaleFromDpi(GET_X_LPARAM(lp)), vcl::ScaleFromDpi(GET_Y_LPARAM(lp)));
        return 0;
    case WM_MOUSELEAVE:
        MouseLeft();
        return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
        ButtonEvent(msg, vcl::ScaleFromDpi(GET_X_LPARAM(lp)), vcl::ScaleFromDpi(GET_Y_LPARAM(lp)));
        return 0;
    case WM_CAPTURECHANGED:
        // The bar's own SetCapture also sends this, naming the bar; only losing the mouse to
        // another window ends the press.
        if (reinterpret_cast<HWND>(lp) != hwnd_ && captured_) {
            // Another window took the mouse: the press ends without a click.
            TPngButton* target = std::exchange(captured_, nullptr);
            target->MouseLeave();
            hot_ = nullptr;
            // The point -1, -1 lies outside, so MouseUp clears the press state and the pending
            // click but runs no click; only a press still in state 1 needs this.
            if (target->PressState() == 1) target->MouseUp(TMouseButton::mbLeft, -1, -1);
        }
        break;
    case WM_NOTIFY: {
        auto* header = reinterpret_cast<NMHDR*>(lp);
        if (header->hwndFrom == tooltips_ && header->code == TTN_GETDISPINFOA) {
            auto* info = reinterpret_cast<NMTTDISPINFOA*>(lp);
            // Tool ids are list indexes plus one, as AddTool gave them; any other id gets an empty
            // text.
            const int index = static_cast<int>(info->hdr.idFrom) - 1;
            // The text must outlive this message: the tool bar keeps it.
            tipText_.clear();
            if (index >= 0 && index < buttons_.Count()) {
                TPngButton* entry = buttons_.Items(index);
                // An entry with ShowHint off, or a hidden one, gets an empty text.
                if (entry->ShowHint && entry->Visible()) tipText_ = entry->Hint();
            }
            info->lpszText = const_cast<char*>(tipText_.c_str());
            return 0;
        }
        break;
    }
    }
    // Unhandled messages, other notifications and WM_CAPTURECHANGED go on to the base window
    // procedure.
    return vcl::WinControl::WindowProc(msg, wp, lp);
}
