/*
 * Builds the About box in code and fills it. Build lays out the controls, wires the home-page
 * links and the donation button, and ends by calling FormCreate. FormCreate hands the captions to
 * the language proxy, loads the icon and sizes the box from its controls. Its last step puts the
 * program's own version into the version line, over the Windows version written just before. A
 * left-button release on the box ends it as a modal dialog.
 */
#include "Form_About.h"
#include "DialogStyle.h"
#include "lang/ProductInfo.h"
#include "lang/qvo_LangIDs.h"
#include "rsFileVersion.h"
#include "startup/WinInfo.h"
#include "system/qvo_system.h"
#include "vcl/Vcl.h"

namespace ids = qvo_LangIDs;

void TfrmAbout::Build() {
    StyleDialog(*this);
    SetText("About Kavrel");
    SetClientSize(412, 265);

    Label1 = Add<vcl::Label>("Label1", this, 76, 12, 0, 29);
    vcl::FontSpec title;
    title.Size = 18;
    title.Bold = true;
    Label1->SetFont(title);
    // The product's own name: the title of this box names no other program.
    Label1->SetText("Kavrel");
    Label2 = Add<vcl::Label>("Label2", this, 76, 48, 0, 13);
    Label3 = Add<vcl::Label>("Label3", this, 76, 66, 0, 13);
    Label3->SetCursor(IDC_HAND);
    Image1 = Add<vcl::Image>("Image1", this, 16, 16, 48, 48);
    Image1->SetCursor(IDC_HAND);
    BitBtn1 = Add<vcl::Button>("BitBtn1", this, 16, 224, 120, 25);
    BitBtn1->SetText("Visit Home Page");
    BitBtn2 = Add<vcl::Button>("BitBtn2", this, 144, 224, 100, 25);
    BitBtn2->SetText("Donate..");
    BitBtn3 = Add<vcl::Button>("BitBtn3", this, 316, 224, 80, 25);
    BitBtn3->SetText("Close");
    BitBtn3->SetModalResult(vcl::mrOk);
    // Enter and Esc close the box; a page opens only when its link is chosen.
    BitBtn3->SetDefault(true);
    BitBtn3->SetCancel(true);
    Memo1 = Add<vcl::Memo>("Memo1", this, 16, 92, 380, 120);
    Memo1->SetReadOnly(true);
    Memo1->SetScrollBars(vcl::ScrollBars::Vertical);
    SetActiveControl(BitBtn3);

    // One handler serves the label, the icon and the first button, so all three open the same
    // page.
    auto home = [](vcl::Object*) { OpenPage(KavrelHomePage); };
    Label3->OnClick = home;
    Image1->OnClick = home;
    BitBtn1->OnClick = home;
    BitBtn2->OnClick = [](vcl::Object*) { OpenPage(KavrelDonatePage); };
    Label3->OnMouseEnter = [this](vcl::Object*) { Label3->SetFontColor(clLinkHot); };
    Label3->OnMouseLeave = [this](vcl::Object*) { Label3->SetFontColor(clDialogText); };
    FormCreate();
}

void TfrmAbout::FormCreate() {
    lang_.SetLangManager(&QvoSystem().LangManager());
    lang_.AddClient(this, lckCaption, ids::AboutQivo);
    lang_.AddClient(Label3, lckCaption, ids::VisitUsAt);
    lang_.AddClient(BitBtn1, lckCaption, ids::VisitHomePage);
    lang_.AddClient(BitBtn2, lckCaption, ids::Donate);
    lang_.AddClient(BitBtn3, lckCaption, ids::Close);
    lang_.AddClient(Memo1, lckCaption, ids::QivoShortDesc);

    // This is the 48 by 48 icon from the running program's MAINICON resource; LoadImageA answers
    // null when there is none.
    Image1->SetIcon(static_cast<HICON>(::LoadImageA(::GetModuleHandleA(nullptr), "MAINICON",
                                                    IMAGE_ICON, 48, 48, 0)),
                    true);
    TWinVersion& version = WinSystem().Version();
    Label2->SetText(version.VersionText() + "; " + version.ServicePack());
    // The box fits its controls with a 16-pixel margin: 224 + 25 + 16 = 265 high and 16 + 380 + 16
    // = 412 wide, the size Build started from.
    SetClientHeight(BitBtn1->Top() + BitBtn1->Height() + 16);
    SetClientWidth(Memo1->Left() + Memo1->Width() + 16);
    // This runs last, so a readable program version replaces the Windows version set above;
    // otherwise that line stays.
    ShowVersionOf(ProgramPath());
}

LRESULT TfrmAbout::WindowProc(UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_LBUTTONUP) {
        // Returning 0 keeps the message from the base form even when the box is not modal; only a
        // modal box gets mrOk.
        if (Modal()) SetModalResult(vcl::mrOk);
        return 0;
    }
    return vcl::Form::WindowProc(msg, wp, lp);
}

void TfrmAbout::ShowVersionOf(const std::string& fileName) {
    TrsFileVersion version;
    // %.3u pads the build to three digits, so build 7 shows as 007; a file without version
    // information leaves the line as it was.
    if (version.ReadVersion(fileName))
        Label2->SetText(Format("Version %s build %.3u", version.VersionText.c_str(),
                               static_cast<unsigned>(version.Build)));
}

void TfrmAbout::OpenPage(const char* address) {
    vcl::ShellStart start;
    start.Verb = "open";
    start.File = address;
    start.Show = SW_SHOWNORMAL;
    vcl::ShellRun(start);
}
