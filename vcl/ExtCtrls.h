#pragma once
// Panels and images.
#include "Control.h"
#include <memory>

namespace vcl {

enum class Bevel { None, Raised, Lowered };

// A container with its own colour (the parent's by default) and an optional bevel and caption.
class Panel : public WinControl {
public:
    explicit Panel(Component* owner);
    void SetBevelOuter(Bevel bevel);
    Bevel BevelOuter() const noexcept { return bevel_; }

protected:
    void FillCreateParams(CreateParams& params) override;
    LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp) override;
    void TextChanged() override;

private:
    Bevel bevel_ = Bevel::None;
};

// An icon on the parent's background. With AutoSize the control takes the icon's size.
class Image : public MouseControl {
public:
    explicit Image(Component* owner);
    ~Image() override;

    // Shows icon; with owned the image destroys it when it is replaced or freed. Shared icons
    // (LoadIcon(nullptr, IDI_...)) must never be owned.
    void SetIcon(HICON icon, bool owned = false);
    HICON Icon() const noexcept { return icon_; }
    bool AutoSize() const noexcept { return autoSize_; }
    void SetAutoSize(bool on);
    // Draws the icon stretched to the control's size instead of its own.
    void SetStretch(bool on);

protected:
    void FillCreateParams(CreateParams& params) override;
    LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp) override;

private:
    void ReleaseIcon();
    void AdjustSize();
    HICON icon_ = nullptr;
    bool owned_ = false, autoSize_ = false, stretch_ = false;
    int iconWidth_ = 0, iconHeight_ = 0;
};

// A timer. OnTimer runs every Interval milliseconds while Enabled (the default, as in the
// VCL); a one-shot use disables it in its handler. Ticks come through the message loop, after
// the pending paints.
class Timer : public Component {
public:
    explicit Timer(Component* owner);
    ~Timer() override;
    bool Enabled() const noexcept { return enabled_; }
    void SetEnabled(bool enabled);
    UINT Interval() const noexcept { return interval_; }
    void SetInterval(UINT ms);
    NotifyEvent OnTimer;

private:
    class Window;
    void Update();
    void Fire();
    std::unique_ptr<Window> window_;
    bool enabled_ = true;
    UINT interval_ = 1000;
};

} // namespace vcl
