/*
 * Asks modally whether to work on the user's own entries or on every user's. Build lays the
 * controls out, FormCreate sets their texts from the language, and Arrange then moves the buttons
 * below the wrapped question. Both choice buttons carry mrOk and set AllUsers; Cancel carries
 * mrCancel.
 */
#include "Form_ChooseScope.h"
#include "DialogStyle.h"
#include "lang/qvo_LangIDs.h"
#include "system/qvo_system.h"
#include "vcl/StdCtrls.h"

namespace ids = qvo_LangIDs;

void TfrmChooseScope::Build() {
    StyleDialog(*this);
    SetClientSize(452, 120);
    Label1 = Add<vcl::Label>("Label1", this, 8, 8, 436, 13);
    Label1->SetWordWrap(true);
    Label2 = Add<vcl::Label>("Label2", this, 8, 48, 0, 13);
    BitBtn1 = Add<vcl::Button>("BitBtn1", this, 8, 80, 172, 25);
    BitBtn1->SetModalResult(vcl::mrOk);
    BitBtn1->OnClick = [this](vcl::Object*) { AllUsers = false; };
    BitBtn2 = Add<vcl::Button>("BitBtn2", this, 188, 80, 172, 25);
    BitBtn2->SetModalResult(vcl::mrOk);
    BitBtn2->OnClick = [this](vcl::Object*) { AllUsers = true; };
    BitBtn3 = Add<vcl::Button>("BitBtn3", this, 369, 80, 75, 25);
    BitBtn3->SetCancel(true);
    BitBtn3->SetModalResult(vcl::mrCancel);
    FormCreate();
}

void TfrmChooseScope::FormCreate() {
    lang_.SetLangManager(&QvoSystem().LangManager());
    // Set once from the language, a missing key leaving the text empty.
    SetText(lang_.GetText(ids::ChooseScope));
    Label1->SetText(lang_.GetText(ids::ChooseScopeMsg));
    Label2->SetText(lang_.GetText(ids::ChooseScopeMsg2));
    BitBtn1->SetText(lang_.GetText(ids::ScopeOnlyMyAcct));
    BitBtn2->SetText(lang_.GetText(ids::ScopeAllUsers));
    BitBtn3->SetText(lang_.GetText(ids::Cancel));
    Arrange();
}

// This must follow the texts, since the heights come from them. A question wrapped to 26 pixels
// puts Label2 at 8 + 26 + 8 = 42, the buttons at 42 + 13 + 16 = 71 and the client height at 71 +
// 25 + 12 = 108.
void TfrmChooseScope::Arrange() {
    // The wrapped question may take any number of lines in another language.
    Label2->SetTop(Label1->Top() + Label1->Height() + 8);
    const int top = Label2->Top() + Label2->Height() + 16;
    for (vcl::Button* b : {BitBtn1, BitBtn2, BitBtn3})
        b->SetTop(top);
    SetClientHeight(top + 25 + 12);
}
