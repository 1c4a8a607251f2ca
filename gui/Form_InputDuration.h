#pragma once
// The duration dialog: a duration in hours, minutes and seconds, and the conversion between
// milliseconds and three up-down fields that the item editor and the options share with it.
#include "vcl/Forms.h"
#include <cstdint>
#include <string>

namespace vcl {
class Button;
class Edit;
class Label;
class UpDown;
} // namespace vcl

// Presets three fields from a duration in milliseconds: whole seconds (truncated), the hours
// as the hours field holds them once it has clamped them, the minutes left over after those
// hours, and the seconds within the minute. Each field clamps its own part to its range, so a
// duration beyond the hours' maximum shows that maximum and 59 minutes.
void ShowDuration(vcl::UpDown& hours, vcl::UpDown& minutes, vcl::UpDown& seconds,
                  int32_t milliseconds);
// The duration the three fields hold, in milliseconds.
int32_t ReadDuration(const vcl::UpDown& hours, const vcl::UpDown& minutes,
                     const vcl::UpDown& seconds);

class TfrmInputDuration : public vcl::Form {
public:
    explicit TfrmInputDuration(vcl::Component* owner) : vcl::Form(owner) {}

    vcl::Label* Label1 = nullptr; // "hours"
    vcl::Label* Label2 = nullptr; // "minutes"
    vcl::Label* Label3 = nullptr; // "seconds"
    vcl::Label* Label4 = nullptr; // the prompt
    vcl::Edit* edtHours = nullptr;
    vcl::UpDown* udHours = nullptr;
    vcl::Edit* edtMins = nullptr;
    vcl::UpDown* udMins = nullptr;
    vcl::Edit* edtSecs = nullptr;
    vcl::UpDown* udSecs = nullptr;
    vcl::Button* btnOK = nullptr;
    vcl::Button* btnCancel = nullptr;

    // The prompt; the window widens for a prompt longer than the fields, up to the prompt's
    // largest width, where it wraps.
    void SetPrompt(const std::string& prompt);
    static constexpr int MaxPromptWidth = 440;

protected:
    void Build() override;
};

// Asks for a duration, preset from milliseconds. On OK the entered duration is written back
// and the answer is true; otherwise the value stays and the answer is false. The dialog is
// centred on owner (the main form when none is given).
bool InputDuration(const std::string& caption, const std::string& prompt, int32_t& milliseconds,
                   vcl::Component* owner = nullptr);
