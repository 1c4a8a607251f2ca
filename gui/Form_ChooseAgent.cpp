#include "Form_ChooseAgent.h"
#include "DialogStyle.h"
#include "lang/qvo_LangIDs.h"
#include "system/qvo_system.h"
#include "vcl/StdCtrls.h"
#include <algorithm>

namespace ids = qvo_LangIDs;

namespace {

// Said of the queue with a window in its place: no such program comes with the system, and the
// agent starts the windowless queue whatever was chosen.
constexpr char GuiLoaderUnavailable[] = "GuiLoaderUnavailable";
constexpr char GuiLoaderUnavailableText[] =
    "Not available: Kavrel has no queue program with a window.";

} // namespace

void TfrmChooseAgent::Build() {
    StyleDialog(*this);
    SetClientSize(390, 92);
    Label1 = Add<vcl::Label>("Label1", this, 8, 8, 0, 13);
    BitBtn1 = Add<vcl::Button>("BitBtn1", this, 8, 56, 140, 25);
    BitBtn1->SetModalResult(vcl::mrOk);
    BitBtn1->OnClick = [this](vcl::Object*) { HasGui = true; };
    // Only what is built is offered.
    BitBtn1->SetEnabled(false);
    BitBtn2 = Add<vcl::Button>("BitBtn2", this, 156, 56, 140, 25);
    BitBtn2->SetModalResult(vcl::mrOk);
    BitBtn2->OnClick = [this](vcl::Object*) { HasGui = false; };
    BitBtn2->SetDefault(true);
    btnCancel = Add<vcl::Button>("btnCancel", this, 304, 56, 75, 25);
    btnCancel->SetCancel(true);
    btnCancel->SetModalResult(vcl::mrCancel);
    lblExplain = Add<vcl::Label>("lblExplain", this, 8, 89, 374, 13);
    lblExplain->SetWordWrap(true);
    lblExplain->SetShowAccelChar(false);
    // A tool tip shows only to the mouse: the focused button explains itself here too.
    for (vcl::Button* b : {BitBtn1, BitBtn2, btnCancel})
        b->OnEnter = [this, b](vcl::Object*) { lblExplain->SetText(b->Hint()); };
    SetActiveControl(BitBtn2);
    FormCreate();
}

void TfrmChooseAgent::FormCreate() {
    lang_.SetLangManager(&QvoSystem().LangManager());
    // Set once from the language, a missing key leaving the text empty.
    SetText(lang_.GetText(ids::ChooseLoader));
    Label1->SetText(lang_.GetText(ids::ChooseLoaderMsg));
    BitBtn1->SetText(lang_.GetText(ids::GuiLoader));
    BitBtn1->SetHint(lang_.GetTextDef(GuiLoaderUnavailable, GuiLoaderUnavailableText));
    BitBtn2->SetText(lang_.GetText(ids::GuilessLoader));
    BitBtn2->SetHint(lang_.GetText(ids::GuilessLoaderHint));
    btnCancel->SetText(lang_.GetText(ids::Cancel));
    // The two-line question decides where the buttons go.
    const int top = Label1->Top() + Label1->Height() + 16;
    for (vcl::Button* b : {BitBtn1, BitBtn2, btnCancel})
        b->SetTop(top);
    const int width = std::max(390, Label1->Left() + Label1->Width() + 8);
    SetClientWidth(width);
    // Room for the longest explanation, so the window keeps its size while the focus moves.
    lblExplain->SetBounds(8, top + 25 + 8, width - 16, 13);
    int explainHeight = 13;
    for (vcl::Button* b : {BitBtn1, BitBtn2, btnCancel}) {
        lblExplain->SetText(b->Hint());
        explainHeight = std::max(explainHeight, lblExplain->Height());
    }
    lblExplain->SetText(BitBtn2->Hint());
    SetClientHeight(lblExplain->Top() + explainHeight + 12);
}

bool ChooseAgent(bool& hasGui, vcl::Component* owner) {
    if (!owner) owner = vcl::App().MainForm();
    auto dialog = vcl::Form::Create<TfrmChooseAgent>(owner);
    if (dialog->ShowModal() != vcl::mrOk) return false;
    hasGui = dialog->HasGui;
    return true;
}
