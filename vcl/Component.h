#pragma once
// Components: named objects with a tag, an owner that frees them, and an order. The order of
// a form's components is the order Build() made them in, which is also the tab order.
#include "Types.h"
#include <memory>
#include <string>
#include <vector>

namespace vcl {

class WinControl;

class Component : public Object {
public:
    explicit Component(Component* owner = nullptr);
    // Frees the owned components, last first, and leaves the owner's list.
    ~Component() override;
    Component(const Component&) = delete;
    Component& operator=(const Component&) = delete;

    const std::string& Name() const noexcept { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }
    intptr_t Tag() const noexcept { return tag_; }
    void SetTag(intptr_t tag) noexcept { tag_ = tag; }
    Component* Owner() const noexcept { return owner_; }

    // Owned components in the order they were made.
    const std::vector<Component*>& Components() const noexcept { return components_; }
    size_t ComponentCount() const noexcept { return components_.size(); }
    Component* ComponentAt(size_t index) const { return components_.at(index); }
    // The owned component of that name (searched in this owner only); none when missing.
    Component* FindComponent(std::string_view name) const;
    // The same, as T; raises EInvalidOperation when the name is missing or of another class,
    // so a test that names a control wrongly fails at the line that names it.
    template <class T> T* Find(std::string_view name) const {
        T* found = dynamic_cast<T*>(FindComponent(name));
        if (!found) RaiseNotFound(name);
        return found;
    }

    // Makes a component of class T owned by this one, named.
    template <class T, class... Args> T* Add(std::string name, Args&&... args) {
        T* c = new T(this, std::forward<Args>(args)...);
        c->SetName(std::move(name));
        return c;
    }
    // Makes a control owned by this component and placed on parent at pixel bounds. Its window
    // is made at once when the parent has one.
    template <class T, class Parent>
    T* Add(std::string name, Parent* parent, int left, int top, int width, int height) {
        T* c = new T(this);
        c->SetName(std::move(name));
        c->SetBounds(left, top, width, height);
        c->SetParent(parent);
        return c;
    }

    // Frees every owned component now, last first.
    void DestroyComponents();

private:
    [[noreturn]] void RaiseNotFound(std::string_view name) const;
    void Insert(Component* c) { components_.push_back(c); }
    void Remove(Component* c);

    std::string name_;
    intptr_t tag_ = 0;
    Component* owner_ = nullptr;
    std::vector<Component*> components_;
};

} // namespace vcl
