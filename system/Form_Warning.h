#pragma once
// The warning window of the three optional warnings (closing while the queue is not active,
// disabling a system startup entry, disabling a queued entry). Each warning can be turned off
// for good with its check box; the choice is a bit of the settings' Warnings set.
#include "vcl/ExtCtrls.h"
#include "vcl/Forms.h"
#include "vcl/StdCtrls.h"
#include <string>

class TfrmWarning : public vcl::Form {
public:
    explicit TfrmWarning(vcl::Component* owner);

    // The system's warning icon, and the caption and buttons translated.
    void FormCreate(vcl::Object* sender);
    // Shows the text and fits the window around it: the width follows the text, the check box
    // and the buttons go below it.
    void SetMessage(const std::string& text);

    vcl::Image* Image1 = nullptr;
    vcl::Label* lblMessage = nullptr;
    vcl::CheckBox* CheckBox1 = nullptr;
    vcl::Button* btnYes = nullptr;
    vcl::Button* btnNo = nullptr;

protected:
    void Build() override;
};

// Warning kinds: the bit of the settings' Warnings set that turns each one off.
enum TWarningKind : int { wkCloseInactive = 0, wkDisablingSysItem = 1, wkDisablingQueueItem = 2 };

// Answers true at once when the warning of that kind is off; otherwise asks, and answers
// whether the user said Yes. Yes with the box ticked turns the warning off and saves the
// settings at once (a failed save passes to the caller).
bool ShowWarningDialog(int kind);
