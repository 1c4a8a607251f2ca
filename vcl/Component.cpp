/*
 * Keeps the component ownership tree, in which an owner deletes every component it owns, and adds
 * colour and window-error helpers. A component joins its owner's list when constructed and leaves
 * it when destroyed, so the list holds only live components.
 */
#include "Component.h"
#include <algorithm>

namespace vcl {

COLORREF ColorToRGB(Color color) {
    if (color == clDefault || color == clNone) return CLR_INVALID;
    // A set high bit marks a system colour, and its low byte is the index passed to GetSysColor.
    // Any other value is plain RGB in the low 24 bits.
    if (static_cast<uint32_t>(color) & 0x80000000u) return ::GetSysColor(color & 0xFF);
    return static_cast<COLORREF>(color) & 0xFFFFFF;
}

HBRUSH ColorBrush::Get(Color color) {
    COLORREF rgb = ColorToRGB(color);
    // One brush is cached and replaced only when the colour changes; the reset frees the old
    // brush.
    if (!brush_ || rgb != rgb_) {
        brush_.reset(::CreateSolidBrush(rgb));
        rgb_ = rgb;
    }
    return static_cast<HBRUSH>(brush_.get());
}

void RaiseWindowError(const char* what) {
    DWORD code = ::GetLastError();
    // Without a display Wine fails to make a window and leaves the last error at 0.
    throw EOSError(code, std::string(what) + ": the window could not be made (error " +
                             std::to_string(code) + ")");
}

Component::Component(Component* owner) : owner_(owner) {
    if (owner_) owner_->Insert(this);
}

Component::~Component() {
    DestroyComponents();
    if (owner_) owner_->Remove(this);
}

void Component::DestroyComponents() {
    // Each delete runs the child's destructor, which calls Remove. Because deletion starts at the
    // back, the loop ends once every owned component has left the list.
    while (!components_.empty()) {
        Component* last = components_.back();
        delete last; // leaves the list through Remove
    }
}

void Component::Remove(Component* c) {
    auto it = std::find(components_.begin(), components_.end(), c);
    if (it != components_.end()) components_.erase(it);
}

Component* Component::FindComponent(std::string_view name) const {
    for (Component* c : components_) {
        // Names of a different length are passed over before the locale-aware, case-insensitive
        // comparison.
        if (c->name_.size() == name.size() &&
            ::CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE, c->name_.data(),
                             int(c->name_.size()), name.data(), int(name.size())) == CSTR_EQUAL)
            return c;
    }
    return nullptr;
}

void Component::RaiseNotFound(std::string_view name) const {
    throw EInvalidOperation("Component \"" + std::string(name) + "\" not found in \"" + name_ +
                            "\"");
}

} // namespace vcl
