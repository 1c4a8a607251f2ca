/*
 * Converts durations between milliseconds and three hour, minute and second up-down fields, and
 * builds a small modal dialog around such fields; the options dialog uses the same two
 * conversions. InputDuration creates the dialog, sets its caption and prompt and presets the
 * fields. It writes the value read back into the caller's variable only on mrOk. SetPrompt lays
 * the window out again for the prompt's wrapped size, so it runs at the end of Build and again for
 * each new prompt.
 */
#include "Form_InputDuration.h"
#include "DialogStyle.h"
#include "vcl/StdCtrls.h"
#include "vcl/ComCtrls.h"
#include <algorithm>

void ShowDuration(vcl::UpDown& hours, vcl::UpDown& minutes, vcl::UpDown& seconds,
                  int32_t milliseconds) {
    // Integer division drops any part below a second: 1500 ms becomes 1 s.
    const int32_t s = milliseconds / 1000;
    hours.SetPosition(s / 3600);
    // The minutes follow the hours the field really holds: past its maximum they stay whole.
    minutes.SetPosition((s - hours.Position() * 3600) / 60);
    // For example, 3725 s gives hours 1, minutes (3725 - 3600) / 60 = 2 and seconds 3725 % 60 = 5.
    seconds.SetPosition(s % 60);
}

int32_t ReadDuration(const vcl::UpDown& hours, const vcl::UpDown& minutes,
                     const vcl::UpDown& seconds) {
    const int16_t h = static_cast<int16_t>(hours.Position());
    const int16_t m = static_cast<int16_t>(minutes.Position());
    const int16_t s = static_cast<int16_t>(seconds.Position());
    // Widening to int32_t keeps the product in range: 100 hours give 360000 s, or 360000000 ms.
    // For example, 1, 2 and 5 give 3725000.
    return (int32_t(h) * 3600 + int32_t(m) * 60 + int32_t(s)) * 1000;
}

void TfrmInputDuration::Build() {
    SetText("Interval");
    StyleDialog(*this);
    SetClientSize(310, 101);

    Label1 = Add<vcl::Label>("Label1", this, 60, 35, 0, 13);
    Label1->SetText("hours");
    Label2 = Add<vcl::Label>("Label2", this, 148, 35, 0, 13);
    Label2->SetText("minutes");
    Label3 = Add<vcl::Label>("Label3", this, 248, 35, 0, 13);
    Label3->SetText("seconds");
    Label4 = Add<vcl::Label>("Label4", this, 8, 8, 0, 13);
    Label4->SetWordWrap(true);
    // A long prompt wraps at 440 pixels, so it grows taller instead of wider.
    Label4->SetMaxWidth(MaxPromptWidth);
    Label4->SetText("Default auto interval");

    struct Field {
        vcl::Edit*& edit;
        vcl::UpDown*& upDown;
        const char* editName;
        const char* upDownName;
        int left;
        int max;
    };
    // Hours run from 0 to 100, minutes and seconds from 0 to 59.
    for (const Field& f : {Field{edtHours, udHours, "edtHours", "udHours", 8, 100},
                           Field{edtMins, udMins, "edtMins", "udMins", 96, 59},
                           Field{edtSecs, udSecs, "edtSecs", "udSecs", 196, 59}}) {
        f.edit = Add<vcl::Edit>(f.editName, this, f.left, 32, 33, 21);
        f.edit->SetText("0");
        f.upDown = Add<vcl::UpDown>(f.upDownName, this, f.left + 33, 32, 15, 21);
        f.upDown->SetMin(0);
        f.upDown->SetMax(static_cast<int16_t>(f.max));
        f.upDown->SetAssociate(f.edit);
    }

    btnOK = Add<vcl::Button>("btnOK", this, 71, 64, 75, 25);
    btnOK->SetText("OK");
    btnOK->SetDefault(true);
    btnOK->SetModalResult(vcl::mrOk);
    btnCancel = Add<vcl::Button>("btnCancel", this, 154, 64, 75, 25);
    btnCancel->SetText("Cancel");
    btnCancel->SetCancel(true);
    btnCancel->SetModalResult(vcl::mrCancel);

    SetActiveControl(edtSecs);
    // The built-in text goes through SetPrompt as well, so the layout rules hold even if no other
    // prompt is ever set.
    SetPrompt(Label4->Text());
}

void TfrmInputDuration::SetPrompt(const std::string& prompt) {
    Label4->SetText(prompt);
    // A long prompt wraps; the fields and the buttons move below it.
    const int width = std::max(310, Label4->Left() + Label4->Width() + 8);
    // With a one-line label 13 high at top 8, this gives 32, the fields' position in Build.
    const int top = Label4->Top() + Label4->Height() + 11;
    for (vcl::Control* c :
         std::initializer_list<vcl::Control*>{edtHours, udHours, edtMins, udMins, edtSecs, udSecs})
        c->SetTop(top);
    for (vcl::Label* l : {Label1, Label2, Label3})
        l->SetTop(top + 3);
    // The buttons are centred around the middle of the window, 8 pixels apart; at width 310, OK is
    // at 76 and Cancel at 159.
    btnOK->SetBounds(width / 2 - 79, top + 32, 75, 25);
    btnCancel->SetBounds(width / 2 + 4, top + 32, 75, 25);
    // With top 32 this gives 101, the height Build starts with.
    SetClientSize(width, top + 32 + 25 + 12);
}

bool InputDuration(const std::string& caption, const std::string& prompt, int32_t& milliseconds,
                   vcl::Component* owner) {
    if (!owner) owner = vcl::App().MainForm();
    auto dialog = vcl::Form::Create<TfrmInputDuration>(owner);
    dialog->SetText(caption);
    dialog->SetPrompt(prompt);
    ShowDuration(*dialog->udHours, *dialog->udMins, *dialog->udSecs, milliseconds);
    // Any result other than mrOk, such as Cancel or closing the window, leaves milliseconds
    // unchanged.
    if (dialog->ShowModal() != vcl::mrOk) return false;
    milliseconds = ReadDuration(*dialog->udHours, *dialog->udMins, *dialog->udSecs);
    return true;
}
