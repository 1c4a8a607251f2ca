#pragma once
// Main and pop-up menus. Items may be made, changed and removed at run time (the language
// menu); the window's menu follows at once.
#include "Actions.h"
#include <vector>

namespace vcl {

class Form;
class Menu;
class WinControl;

class MenuItem : public Component, public ActionLink {
public:
    explicit MenuItem(Component* owner);
    ~MenuItem() override;

    // "-" makes a separator. '&' marks the accelerator letter.
    const std::string& Caption() const noexcept { return caption_; }
    void SetCaption(const std::string& caption);
    const std::string& Hint() const noexcept { return hint_; }
    void SetHint(const std::string& hint);
    bool Checked() const noexcept { return checked_; }
    void SetChecked(bool checked);
    bool Enabled() const noexcept { return enabled_; }
    void SetEnabled(bool enabled);
    bool Visible() const noexcept { return visible_; }
    void SetVisible(bool visible);
    // A radio item shows its check as a bullet.
    void SetRadioItem(bool on);
    ShortCut GetShortCut() const noexcept { return shortCut_; }
    void SetShortCut(ShortCut shortCut);
    // Takes caption, hint, state and shortcut from the action; a click executes it.
    void SetAction(Action* action);
    Action* GetAction() const noexcept { return action_; }

    // Sub-items, in menu order. Added items are not owned by their parent item, only by their
    // component owner (as in the VCL).
    void Add(MenuItem* item);
    void Insert(size_t index, MenuItem* item);
    void Remove(MenuItem* item);
    size_t Count() const noexcept { return items_.size(); }
    MenuItem* Items(size_t index) const { return items_.at(index); }
    int IndexOf(const MenuItem* item) const;
    MenuItem* Parent() const noexcept { return parent_; }
    // Frees every sub-item.
    void Clear();

    NotifyEvent OnClick;
    // As a user's choice of the item: refused (EInvalidOperation) while disabled or hidden;
    // otherwise the action executes, or OnClick runs.
    void Click();
    int CommandId() const noexcept { return commandId_; }
    static MenuItem* FromCommandId(int id);

    void ActionChanged(Action& action) override;
    void ActionDestroyed(Action& action) override;

    // Runs the item as a chosen one (no checks): OnClick, else the action.
    void Fire();

private:
    friend class Menu;
    void Changed(bool structure);
    Menu* RootMenu() const;
    std::string caption_, hint_;
    bool checked_ = false, enabled_ = true, visible_ = true, radio_ = false;
    ShortCut shortCut_ = 0;
    Action* action_ = nullptr;
    MenuItem* parent_ = nullptr;
    Menu* menu_ = nullptr; // set on a menu's root item
    std::vector<MenuItem*> items_;
    int commandId_;
};

class Menu : public Component {
public:
    explicit Menu(Component* owner, bool popup);
    ~Menu() override;

    // The invisible root whose sub-items are the menu's items.
    MenuItem& Items() noexcept { return *root_; }
    HMENU Handle() const noexcept { return handle_; }
    // The window that receives the menu's commands.
    HWND WindowHandle() const;

protected:
    friend class MenuItem;
    friend class Form;
    // Rebuilds the menu handle after a change of items; updates one item in place otherwise.
    void Rebuild();
    void UpdateItem(MenuItem& item);
    virtual void HandleChanged() {}
    Form* form_ = nullptr;

private:
    void Fill(HMENU menu, MenuItem& parent);
    MenuItem* root_;
    HMENU handle_ = nullptr;
    bool popup_;
};

// The menu bar of a form (Form::SetMenu).
class MainMenu : public Menu {
public:
    explicit MainMenu(Component* owner) : Menu(owner, false) {}

protected:
    void HandleChanged() override;
};

// A menu shown at the mouse. Controls show theirs on a right click (Control::SetPopupMenu).
class PopupMenu : public Menu {
public:
    explicit PopupMenu(Component* owner) : Menu(owner, true) {}
    // Shows the menu at screen point x, y and runs the chosen item.
    void Popup(int x, int y);
    // The control whose right click opened the menu.
    Component* PopupComponent() const noexcept { return popupComponent_; }
    void SetPopupComponent(Component* c) noexcept { popupComponent_ = c; }
    NotifyEvent OnPopup;

private:
    Component* popupComponent_ = nullptr;
};

} // namespace vcl
