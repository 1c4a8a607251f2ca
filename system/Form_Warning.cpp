/*
 * Builds and runs the dark warning dialog: a warning icon, a message, a "don't warn again" check
 * box and Yes/No buttons. Build creates the controls that FormCreate and SetMessage then use.
 * FormCreate translates the captions, and SetMessage lays the form out around the message.
 * ShowWarningDialog shows the dialog only while the kind's bit is set in the settings' Warnings.
 * When the user answers Yes with the box checked, it clears that bit and saves the settings.
 */
#include "Form_Warning.h"
#include "LangMessage.h"
#include "lang/vLangMan.h"
#include "qvo_system.h"
#include <algorithm>

TfrmWarning::TfrmWarning(vcl::Component* owner) : vcl::Form(owner) {
    // FormCreate runs on the form's create event and overwrites the English captions set in Build
    // with their translations.
    OnCreate = [this](vcl::Object* sender) { FormCreate(sender); };
}

void TfrmWarning::Build() {
    SetCaption("Warning");
    SetBorderStyle(vcl::BorderStyle::ToolWindow);
    SetPosition(vcl::Position::MainFormCenter);
    SetClientSize(428, 135);
    SetColor(QvoDialogColor);
    SetFont(vcl::FontSpec{"MS Sans Serif", 8});
    SetFontColor(QvoDialogTextColor);

    Image1 = Add<vcl::Image>("Image1", this, 16, 16, 32, 32);
    Image1->SetAutoSize(true);
    // The label starts at zero size; SetMessage places the other controls from the size it takes
    // once its caption is set.
    lblMessage = Add<vcl::Label>("lblMessage", this, 64, 16, 0, 0);
    lblMessage->SetShowAccelChar(false); // the text is data
    CheckBox1 = Add<vcl::CheckBox>("CheckBox1", this, 64, 56, 345, 17);
    CheckBox1->SetCaption("I don't want to be warned on this anymore");
    btnYes = Add<vcl::Button>("btnYes", this, 144, 96, 67, 25);
    btnYes->SetCaption("Yes");
    btnYes->SetDefault(true);
    btnYes->SetModalResult(vcl::mrYes);
    btnYes->SetFontColor(vcl::clBtnText);
    btnNo = Add<vcl::Button>("btnNo", this, 216, 96, 65, 25);
    btnNo->SetCaption("No");
    btnNo->SetCancel(true);
    btnNo->SetModalResult(vcl::mrNo);
    btnNo->SetFontColor(vcl::clBtnText);
    // A themed check box draws its text dark whatever the colour; the form is dark.
    if (CheckBox1->Handle()) vcl::UseClassicLook(CheckBox1->Handle());
}

void TfrmWarning::FormCreate(vcl::Object*) {
    Image1->SetIcon(::LoadIconA(nullptr, MAKEINTRESOURCEA(32515))); // IDI_WARNING, shared
    TLanguage& language = QvoSystem().LangManager().Current();
    // The caption serves as both the lookup key and the fallback text.
    SetCaption(language.Translate(Caption(), Caption()));
    btnYes->SetCaption(language.Translate("BtnYes", btnYes->Caption()));
    btnNo->SetCaption(language.Translate("BtnNo", btnNo->Caption()));
}

void TfrmWarning::SetMessage(const std::string& text) {
    // For example, a label ending at 164 gives a client width of max(164, 64+345=409)+16 = 425.
    lblMessage->SetCaption(text);
    // A short message must not cut the check box's caption off.
    SetClientWidth(std::max(lblMessage->Left() + lblMessage->Width(),
                            CheckBox1->Left() + CheckBox1->Width()) +
                   16);
    CheckBox1->SetTop(lblMessage->Top() + lblMessage->Height() + 20);
    btnYes->SetTop(CheckBox1->Top() + CheckBox1->Height() + 16);
    btnNo->SetTop(btnYes->Top());
    // The buttons are centred 8 pixels apart: Yes ends 4 pixels left of the middle, No begins 4
    // pixels right of it.
    btnYes->SetLeft(Width() / 2 - btnYes->Width() - 4);
    btnNo->SetLeft(btnYes->Left() + btnYes->Width() + 8);
    SetClientHeight(btnYes->Top() + btnYes->Height() + 16);
}

bool ShowWarningDialog(int kind) {
    TConfiguration& settings = QvoSystem().Settings();
    const unsigned bit = static_cast<unsigned>(kind);
    // A cleared bit means the user opted out, so the answer counts as Yes without asking. Load's
    // default of -1 sets every bit.
    if (!IsFlagSet(settings.Warnings, bit)) return true;

    TLanguage& language = QvoSystem().LangManager().Current();
    std::string message, title;
    switch (kind) {
    case wkCloseInactive:
        message = language.Translate("CloseInactiveMsg", "");
        title = language.Translate("CloseInactiveTitle", "");
        break;
    case wkDisablingSysItem:
        message = language.Translate("DisablingSysItemWarn", "");
        break;
    case wkDisablingQueueItem:
        message = language.Translate("DisablingQueueItemWarn", "");
        break;
    // An unknown kind shows a plain "Warning", and its bit still decides whether the dialog
    // appears.
    default:
        message = "Warning";
        break;
    }

    // The unique_ptr frees the dialog on every exit, including the rethrow below.
    std::unique_ptr<TfrmWarning> dlg = vcl::Form::Create<TfrmWarning>(vcl::App().MainForm());
    dlg->SetMessage(message);
    if (!title.empty()) dlg->SetCaption(title + " - " + dlg->Caption());
    // Any result other than Yes, Escape included, returns false and stores nothing.
    bool yes = dlg->ShowModal() == vcl::mrYes;
    if (yes && dlg->CheckBox1->Checked()) {
        // A choice that could not be stored is not taken: the next time asks again.
        const int32_t before = settings.Warnings;
        settings.Warnings = ClearFlag(settings.Warnings, bit);
        try {
            settings.Save();
        } catch (...) {
            settings.Warnings = before;
            throw;
        }
    }
    return yes;
}
