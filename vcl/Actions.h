#pragma once
// Actions: one command with its caption, hint, state and shortcut, shown by every menu item
// and tool button linked to it. Execute does nothing while the action is disabled, so a double
// click, Enter or a close question cannot run a command the window has switched off.
#include "Component.h"
#include <vector>

namespace vcl {

class Action;

// Keys as the VCL writes them: the virtual key in the low byte, plus modifier bits.
using ShortCut = uint16_t;
constexpr ShortCut scShift = 0x2000, scCtrl = 0x4000, scAlt = 0x8000;
constexpr ShortCut MakeShortCut(WORD vk, ShortCut modifiers) {
    return ShortCut(vk | modifiers);
}
// "Ctrl+Del", as menus show it; empty for 0.
std::string ShortCutToText(ShortCut shortCut);

// Something that shows an action: a menu item, a tool button. Told after every change.
class ActionLink {
public:
    virtual ~ActionLink() = default;
    virtual void ActionChanged(Action& action) = 0;
    // The action is being freed: forget it.
    virtual void ActionDestroyed(Action& action) = 0;
};

class Action : public Component {
public:
    explicit Action(Component* owner);
    ~Action() override;

    const std::string& Caption() const noexcept { return caption_; }
    void SetCaption(const std::string& caption);
    const std::string& Hint() const noexcept { return hint_; }
    void SetHint(const std::string& hint);
    bool Enabled() const noexcept { return enabled_; }
    void SetEnabled(bool enabled);
    bool Visible() const noexcept { return visible_; }
    void SetVisible(bool visible);
    // Checking an action of a group (GroupIndex > 0) unchecks the others of its owner's group.
    bool Checked() const noexcept { return checked_; }
    void SetChecked(bool checked);
    int GroupIndex() const noexcept { return groupIndex_; }
    void SetGroupIndex(int index) noexcept { groupIndex_ = index; }
    int ImageIndex() const noexcept { return imageIndex_; }
    void SetImageIndex(int index);
    ShortCut GetShortCut() const noexcept { return shortCut_; }
    void SetShortCut(ShortCut shortCut);

    // Runs OnExecute; answers false, doing nothing, while disabled or without a handler.
    bool Execute();
    NotifyEvent OnExecute;

    void AddLink(ActionLink* link);
    void RemoveLink(ActionLink* link);
    // The command id of the action's accelerator.
    int CommandId() const noexcept { return commandId_; }
    static Action* FromCommandId(int id);

private:
    void Changed();
    std::string caption_, hint_;
    bool enabled_ = true, visible_ = true, checked_ = false;
    int groupIndex_ = 0, imageIndex_ = -1;
    ShortCut shortCut_ = 0;
    int commandId_;
    std::vector<ActionLink*> links_;
};

// The accelerator table of every action owned by owner that has a shortcut; null when none.
// The caller destroys it (DestroyAcceleratorTable).
HACCEL CreateActionAccelerators(const Component& owner);

// Command ids shared by menu items and actions (WM_COMMAND with no control).
int AllocateCommandId(Component* target);
void ReleaseCommandId(int id);
Component* CommandTarget(int id);

} // namespace vcl
