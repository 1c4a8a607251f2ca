/*
 * Keeps menu items in a tree under one root item per Menu and turns that tree into a Win32 menu.
 * Any property or structure change walks up to the root and makes the Menu rebuild the whole HMENU
 * from the tree, skipping hidden items, then swap it in. MainMenu attaches each new handle to its
 * form. A click becomes a WM_COMMAND carrying the item's command id when a form window exists;
 * otherwise the item fires directly, running OnClick if set and else the linked action.
 */
#include "Menus.h"
#include "Forms.h"
#include <algorithm>

namespace vcl {

// ---------------------------------------------------------------------------------------
// MenuItem

MenuItem::MenuItem(Component* owner) : Component(owner), commandId_(AllocateCommandId(this)) {}

// Children only lose their parent link; clearing it means that when they are destroyed later they
// do not call Remove on this freed item.
MenuItem::~MenuItem() {
    ReleaseCommandId(commandId_);
    if (action_) action_->RemoveLink(this);
    for (MenuItem* item : items_)
        item->parent_ = nullptr;
    items_.clear();
    if (parent_) parent_->Remove(this);
}

MenuItem* MenuItem::FromCommandId(int id) {
    return dynamic_cast<MenuItem*>(CommandTarget(id));
}

// Only the root item has menu_ set, so a detached subtree answers null and its changes rebuild
// nothing.
Menu* MenuItem::RootMenu() const {
    const MenuItem* i = this;
    while (i->parent_)
        i = i->parent_;
    return i->menu_;
}

// The structure flag is ignored: every change rebuilds the whole menu.
void MenuItem::Changed(bool structure) {
    (void)structure;
    if (Menu* m = RootMenu()) m->Rebuild();
}

void MenuItem::SetCaption(const std::string& caption) {
    caption_ = caption;
    Changed(false);
}

// The hint is not shown in the menu, so no rebuild is needed.
void MenuItem::SetHint(const std::string& hint) {
    hint_ = hint;
}

void MenuItem::SetChecked(bool checked) {
    checked_ = checked;
    Changed(false);
}

void MenuItem::SetEnabled(bool enabled) {
    enabled_ = enabled;
    Changed(false);
}

void MenuItem::SetVisible(bool visible) {
    visible_ = visible;
    Changed(true);
}

void MenuItem::SetRadioItem(bool on) {
    radio_ = on;
    Changed(false);
}

void MenuItem::SetShortCut(ShortCut shortCut) {
    shortCut_ = shortCut;
    Changed(false);
}

// The old action is unlinked before the new one is linked, and the item takes the new action's
// state at once.
void MenuItem::SetAction(Action* action) {
    if (action_) action_->RemoveLink(this);
    action_ = action;
    if (action_) {
        action_->AddLink(this);
        ActionChanged(*action_);
    }
}

void MenuItem::ActionChanged(Action& action) {
    caption_ = action.Caption();
    hint_ = action.Hint();
    enabled_ = action.Enabled();
    checked_ = action.Checked();
    visible_ = action.Visible();
    shortCut_ = action.GetShortCut();
    Changed(false);
}

void MenuItem::ActionDestroyed(Action& action) {
    if (action_ == &action) action_ = nullptr;
}

void MenuItem::Add(MenuItem* item) {
    Insert(items_.size(), item);
}

void MenuItem::Insert(size_t index, MenuItem* item) {
    // The item leaves its old parent first, so when it moves within the same parent the index
    // counts positions after its removal. Clamping makes Insert(10, x) on three items append at
    // position 3.
    if (item->parent_) item->parent_->Remove(item);
    index = std::min(index, items_.size());
    items_.insert(items_.begin() + ptrdiff_t(index), item);
    item->parent_ = this;
    Changed(true);
}

void MenuItem::Remove(MenuItem* item) {
    auto it = std::find(items_.begin(), items_.end(), item);
    if (it == items_.end()) return;
    items_.erase(it);
    item->parent_ = nullptr;
    Changed(true);
}

int MenuItem::IndexOf(const MenuItem* item) const {
    auto it = std::find(items_.begin(), items_.end(), item);
    return it == items_.end() ? -1 : int(it - items_.begin());
}

// Each delete leaves the list through the destructor's Remove, so the loop ends; each deletion
// also rebuilds the menu.
void MenuItem::Clear() {
    while (!items_.empty())
        delete items_.back(); // leaves the list through Remove
}

void MenuItem::Click() {
    // The check covers this item and its ancestors but stops below the root, which has no parent.
    for (const MenuItem* i = this; i && i->parent_; i = i->parent_) {
        if (!i->enabled_)
            throw EInvalidOperation("Cannot click disabled menu item \"" + Name() + "\"");
        if (!i->visible_)
            throw EInvalidOperation("Cannot click hidden menu item \"" + Name() + "\"");
    }
    Menu* m = RootMenu();
    HWND window = m ? m->WindowHandle() : nullptr;
    // With a form window the click takes the same WM_COMMAND path as a real menu choice; without
    // one, Fire runs directly.
    if (window) {
        // The path a chosen item takes: WM_COMMAND to the window.
        ::SendMessageA(window, WM_COMMAND, MAKEWPARAM(commandId_, 0), 0);
        return;
    }
    Fire();
}

void MenuItem::Fire() {
    // A disabled item is skipped silently here, whereas Click raises.
    if (!enabled_) return;
    if (OnClick)
        OnClick(this);
    else if (action_)
        action_->Execute();
}

// ---------------------------------------------------------------------------------------
// Menu

Menu::Menu(Component* owner, bool popup) : Component(owner), popup_(popup) {
    // Marking the root lets RootMenu find this menu. The first Rebuild gives the menu a valid
    // empty handle from the start.
    root_ = new MenuItem(this);
    root_->menu_ = this;
    Rebuild();
}

Menu::~Menu() {
    if (form_ && form_->Menu() == this) form_->SetMenu(nullptr);
    // From here on, changes made by items find no menu to rebuild.
    root_->menu_ = nullptr;
    if (handle_) ::DestroyMenu(handle_);
}

// If no form is set, the menu falls back to the nearest owning Form that has a window.
HWND Menu::WindowHandle() const {
    if (form_ && form_->Handle()) return form_->Handle();
    for (Component* o = Owner(); o; o = o->Owner())
        if (auto* f = dynamic_cast<Form*>(o); f && f->Handle()) return f->Handle();
    return nullptr;
}

void Menu::Fill(HMENU menu, MenuItem& parent) {
    // pos counts only inserted items, so hidden items leave no gaps.
    UINT pos = 0;
    for (MenuItem* item : parent.items_) {
        if (!item->visible_) continue;
        MENUITEMINFOA mii{};
        mii.cbSize = sizeof mii;
        // A caption of "-" makes a separator carrying only its type and id; checks, state and
        // sub-items are ignored.
        if (item->caption_ == "-") {
            mii.fMask = MIIM_FTYPE | MIIM_ID;
            mii.fType = MFT_SEPARATOR;
            mii.wID = UINT(item->commandId_);
        } else {
            std::string text = item->caption_;
            if (item->shortCut_) text += "\t" + ShortCutToText(item->shortCut_);
            mii.fMask = MIIM_ID | MIIM_STRING | MIIM_STATE | MIIM_FTYPE;
            mii.fType = item->radio_ ? MFT_RADIOCHECK : MFT_STRING;
            mii.fState = (item->checked_ ? MFS_CHECKED : 0) | (item->enabled_ ? 0 : MFS_DISABLED);
            mii.wID = UINT(item->commandId_);
            mii.dwTypeData = text.data();
            if (!item->items_.empty()) {
                mii.fMask |= MIIM_SUBMENU;
                // The submenu is filled recursively and belongs to the parent menu after
                // insertion.
                mii.hSubMenu = ::CreatePopupMenu();
                Fill(mii.hSubMenu, *item);
            }
            ::InsertMenuItemA(menu, pos++, TRUE, &mii);
            continue;
        }
        ::InsertMenuItemA(menu, pos++, TRUE, &mii);
    }
}

void Menu::Rebuild() {
    // The new menu is built and shown through HandleChanged before the old one is destroyed, so
    // the form never holds a destroyed menu.
    HMENU fresh = popup_ ? ::CreatePopupMenu() : ::CreateMenu();
    if (!fresh) RaiseLastOSError();
    Fill(fresh, *root_);
    HMENU old = handle_;
    handle_ = fresh;
    HandleChanged();
    if (old) ::DestroyMenu(old);
}

void Menu::UpdateItem(MenuItem& item) {
    (void)item;
    Rebuild();
}

void MainMenu::HandleChanged() {
    if (form_ && form_->Handle()) {
        ::SetMenu(form_->Handle(), Handle());
        ::DrawMenuBar(form_->Handle());
    }
}

void PopupMenu::Popup(int x, int y) {
    // OnPopup runs first, so its changes rebuild the menu before Handle is read.
    if (OnPopup) OnPopup(this);
    HWND window = WindowHandle();
    if (!window) window = ::GetActiveWindow();
    // TPM_RETURNCMD returns the chosen command id instead of posting it, and 0 means the menu was
    // dismissed. TPM_NONOTIFY suppresses notification messages.
    UINT cmd = UINT(::TrackPopupMenu(Handle(), TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY, x, y,
                                     0, window, nullptr));
    if (!cmd) return;
    // A known form gets the command as WM_COMMAND, as from a main menu; otherwise the item is
    // looked up by its id and fired directly.
    if (window && Form::FromHandle(window))
        ::SendMessageA(window, WM_COMMAND, MAKEWPARAM(cmd, 0), 0);
    else if (MenuItem* item = MenuItem::FromCommandId(int(cmd)))
        item->Fire();
}

} // namespace vcl
