/*
 * Gives menu items and actions command ids from one shared table that maps each id to its
 * component, so a WM_COMMAND id leads back to its target. It also spells shortcuts as menu text
 * and builds accelerator tables from them. An Action takes its id when constructed and gives it
 * back in its destructor, where any links still registered are told it is going. Every setter that
 * changes state tells each registered ActionLink through Changed.
 */
#include "Actions.h"
#include <algorithm>
#include <map>

namespace vcl {

namespace {
// The table is a function-local static, so it is built on first use whatever order globals start
// in.
std::map<int, Component*>& Commands() {
    static std::map<int, Component*> commands;
    return commands;
}
int nextCommandId = 20000;
} // namespace

int AllocateCommandId(Component* target) {
    auto& commands = Commands();
    do {
        // Pre-increment makes 20001 the first id handed out. Past 0xFFF0 the count starts again at
        // 20001, and the loop skips ids still held, so a live id is never handed out twice.
        if (++nextCommandId > 0xFFF0) nextCommandId = 20001;
    } while (commands.count(nextCommandId));
    commands[nextCommandId] = target;
    return nextCommandId;
}

void ReleaseCommandId(int id) {
    Commands().erase(id);
}

Component* CommandTarget(int id) {
    auto it = Commands().find(id);
    return it == Commands().end() ? nullptr : it->second;
}

std::string ShortCutToText(ShortCut shortCut) {
    if (!shortCut) return std::string();
    std::string text;
    if (shortCut & scCtrl) text += "Ctrl+";
    if (shortCut & scShift) text += "Shift+";
    if (shortCut & scAlt) text += "Alt+";
    // The virtual key sits in the low byte, and the modifier bits were read above.
    // Ctrl+Shift+Delete gives "Ctrl+Shift+Del".
    UINT vk = shortCut & 0xFF;
    switch (vk) {
    case VK_DELETE:
        return text + "Del";
    case VK_INSERT:
        return text + "Ins";
    case VK_RETURN:
        return text + "Enter";
    case VK_ESCAPE:
        return text + "Esc";
    case VK_BACK:
        return text + "BkSp";
    case VK_TAB:
        return text + "Tab";
    case VK_SPACE:
        return text + "Space";
    }
    // VK_F1 to VK_F24 are consecutive codes, so F5 gives vk - VK_F1 + 1 = 5.
    if (vk >= VK_F1 && vk <= VK_F24) return text + "F" + std::to_string(vk - VK_F1 + 1);
    if ((vk >= '0' && vk <= '9') || (vk >= 'A' && vk <= 'Z')) return text + char(vk);
    char name[64] = {};
    UINT scan = ::MapVirtualKeyA(vk, 0);
    // GetKeyNameTextA takes the scan code in bits 16 to 23. A key with no scan code or no name
    // falls through to "#" and its number.
    if (scan && ::GetKeyNameTextA(LONG(scan << 16), name, sizeof name) > 0) return text + name;
    return text + "#" + std::to_string(vk);
}

Action::Action(Component* owner) : Component(owner), commandId_(AllocateCommandId(this)) {}

Action::~Action() {
    ReleaseCommandId(commandId_);
    // The links are moved out first, so a link that calls RemoveLink from ActionDestroyed does not
    // change the vector being walked.
    std::vector<ActionLink*> links = std::move(links_);
    for (ActionLink* link : links)
        link->ActionDestroyed(*this);
}

Action* Action::FromCommandId(int id) {
    return dynamic_cast<Action*>(CommandTarget(id));
}

void Action::Changed() {
    std::vector<ActionLink*> links = links_; // a link may leave while it is told
    for (ActionLink* link : links)
        link->ActionChanged(*this);
}

void Action::SetCaption(const std::string& caption) {
    caption_ = caption;
    Changed();
}

void Action::SetHint(const std::string& hint) {
    hint_ = hint;
    Changed();
}

void Action::SetEnabled(bool enabled) {
    if (enabled_ == enabled) return;
    enabled_ = enabled;
    Changed();
}

void Action::SetVisible(bool visible) {
    if (visible_ == visible) return;
    visible_ = visible;
    Changed();
}

void Action::SetChecked(bool checked) {
    if (checked_ == checked) return;
    checked_ = checked;
    // Unchecking the others does not recurse further, since SetChecked(false) skips this group
    // walk.
    if (checked && groupIndex_ > 0 && Owner()) {
        for (Component* c : Owner()->Components())
            if (auto* a = dynamic_cast<Action*>(c); a && a != this && a->groupIndex_ == groupIndex_)
                a->SetChecked(false);
    }
    Changed();
}

void Action::SetImageIndex(int index) {
    imageIndex_ = index;
    Changed();
}

void Action::SetShortCut(ShortCut shortCut) {
    shortCut_ = shortCut;
    Changed();
}

bool Action::Execute() {
    if (!enabled_ || !OnExecute) return false;
    OnExecute(this);
    return true;
}

void Action::AddLink(ActionLink* link) {
    // A link added twice is kept once, so it is told once per change.
    if (std::find(links_.begin(), links_.end(), link) == links_.end()) links_.push_back(link);
}

void Action::RemoveLink(ActionLink* link) {
    links_.erase(std::remove(links_.begin(), links_.end(), link), links_.end());
}

HACCEL CreateActionAccelerators(const Component& owner) {
    std::vector<ACCEL> table;
    for (Component* c : owner.Components()) {
        auto* a = dynamic_cast<Action*>(c);
        if (!a || !a->GetShortCut()) continue;
        ShortCut sc = a->GetShortCut();
        BYTE flags = FVIRTKEY;
        if (sc & scCtrl) flags |= FCONTROL;
        if (sc & scShift) flags |= FSHIFT;
        if (sc & scAlt) flags |= FALT;
        // The command field is a WORD; AllocateCommandId keeps ids at or below 0xFFF0, so they
        // fit.
        table.push_back({flags, WORD(sc & 0xFF), WORD(a->CommandId())});
    }
    if (table.empty()) return nullptr;
    return ::CreateAcceleratorTableA(table.data(), int(table.size()));
}

} // namespace vcl
