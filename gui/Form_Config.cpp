/*
 * Builds the options dialog in code and moves the user's settings between its controls and the
 * program's shared settings object. Build lays out two tab pages and ties each caption label to
 * its checkbox. It ends by calling FormCreate, which selects the first page and loads the current
 * settings into the controls. On OK, btnOKClick copies the controls back into that same shared
 * object and saves it, and the dialog closes with mrOk only when both steps succeed. Cancel closes
 * through its modal result alone and leaves the settings untouched.
 */
#include "Form_Config.h"
#include "DialogStyle.h"
#include "Form_InputDuration.h"
#include "system/qvo_system.h"
#include "vcl/ComCtrls.h"
#include "vcl/StdCtrls.h"

void TfrmConfig::Build() {
    SetText("Configuration");
    StyleDialog(*this);
    SetClientSize(400, 300);

    PageControl1 = Add<vcl::PageControl>("PageControl1", this, 8, 8, 384, 248);
    tabGeneral = Add<vcl::TabSheet>("tabGeneral", PageControl1, 0, 0, 0, 0);
    tabGeneral->SetText("General");

    Label4 = Add<vcl::Label>("Label4", tabGeneral, 8, 12, 0, 13);
    Label4->SetText("Default auto interval");
    // The members are references to the form's own pointer fields, so assigning f.edit in the loop
    // sets edtHours, edtMins or edtSecs itself.
    struct Field {
        vcl::Edit*& edit;
        vcl::UpDown*& upDown;
        vcl::Label*& label;
        const char* names[3];
        const char* text;
        int left;
        int max;
    };
    // Each field puts its edit at left, its up-down at left+33 (flush with the 33-wide edit) and
    // its label at left+52; for minutes that gives 100, 133 and 152.
    for (const Field& f :
         {Field{edtHours, udHours, Label1, {"edtHours", "udHours", "Label1"}, "hours", 8, MaxHours},
          Field{edtMins, udMins, Label2, {"edtMins", "udMins", "Label2"}, "minutes", 100, 59},
          Field{edtSecs, udSecs, Label3, {"edtSecs", "udSecs", "Label3"}, "seconds", 204, 59}}) {
        f.edit = Add<vcl::Edit>(f.names[0], tabGeneral, f.left, 30, 33, 21);
        f.edit->SetText("0");
        f.upDown = Add<vcl::UpDown>(f.names[1], tabGeneral, f.left + 33, 30, 15, 21);
        f.upDown->SetMin(0);
        // The range goes through the int16_t that SetMax takes; MaxHours (100) and 59 both fit in
        // it.
        f.upDown->SetMax(static_cast<int16_t>(f.max));
        f.upDown->SetAssociate(f.edit);
        f.label = Add<vcl::Label>(f.names[2], tabGeneral, f.left + 52, 34, 0, 13);
        f.label->SetText(f.text);
    }

    Label5 = Add<vcl::Label>("Label5", tabGeneral, 8, 66, 0, 13);
    Label5->SetText("Scope of work If I am an administrator");
    cbbAdminScope = Add<vcl::ComboBox>("cbbAdminScope", tabGeneral, 8, 84, 360, 21);
    cbbAdminScope->Items().Assign({"Ask me first", "Only work on my startup items",
                                   "Work on all user's and my startup items"});

    ckbShowDetailedLocation =
        Add<vcl::CheckBox>("ckbShowDetailedLocation", tabGeneral, 8, 122, 17, 17);
    ckbShowEditForNewItem = Add<vcl::CheckBox>("ckbShowEditForNewItem", tabGeneral, 8, 146, 17, 17);
    ckbAlwaysPlaceNewToLast =
        Add<vcl::CheckBox>("ckbAlwaysPlaceNewToLast", tabGeneral, 8, 170, 17, 17);
    Label6 = Add<vcl::Label>("Label6", tabGeneral, 27, 124, 0, 13);
    Label6->SetText("  Show detailed item location");
    Label7 = Add<vcl::Label>("Label7", tabGeneral, 27, 148, 0, 13);
    Label7->SetText("  Show edit window for new managed item");
    Label8 = Add<vcl::Label>("Label8", tabGeneral, 27, 172, 0, 13);
    Label8->SetText("  Always place new managed item to the last");
    // The labels stand for the boxes' own captions: a click on one toggles its box.
    for (auto [label, box] :
         {std::pair{Label6, ckbShowDetailedLocation}, std::pair{Label7, ckbShowEditForNewItem},
          std::pair{Label8, ckbAlwaysPlaceNewToLast}})
    {
        // The box and the label are captured by value, so each handler keeps its own pair after
        // the loop has ended.
        label->OnClick = [box](vcl::Object*) { box->SetChecked(!box->Checked()); };
        // A box without a caption shows no focus of its own: its label shows it.
        box->OnEnter = [label](vcl::Object*) { label->SetFocusMark(true); };
        box->OnExit = [label](vcl::Object*) { label->SetFocusMark(false); };
    }

    TabSheet1 = Add<vcl::TabSheet>("TabSheet1", PageControl1, 0, 0, 0, 0);
    TabSheet1->SetText("Warnings");
    ckbWarnIfNotActive = Add<vcl::CheckBox>("ckbWarnIfNotActive", TabSheet1, 8, 12, 360, 17);
    ckbWarnIfNotActive->SetText("Warn me if Kavrel is not active");
    ckbWarnWhenDisablingSysItem =
        Add<vcl::CheckBox>("ckbWarnWhenDisablingSysItem", TabSheet1, 8, 36, 360, 17);
    ckbWarnWhenDisablingSysItem->SetText("Warn me when disabling system startup item");
    ckbWarnWhenDisablingOptItem =
        Add<vcl::CheckBox>("ckbWarnWhenDisablingOptItem", TabSheet1, 8, 60, 360, 17);
    ckbWarnWhenDisablingOptItem->SetText("Warn me when disabling optimized item");

    // OK has no modal result of its own: btnOKClick sets mrOk only after the save succeeds.
    btnOK = Add<vcl::Button>("btnOK", this, 236, 266, 75, 25);
    btnOK->SetText("OK");
    btnOK->SetDefault(true);
    btnOK->OnClick = [this](vcl::Object*) { btnOKClick(); };
    btnCancel = Add<vcl::Button>("btnCancel", this, 317, 266, 75, 25);
    btnCancel->SetText("Cancel");
    btnCancel->SetCancel(true);
    // Cancel runs no handler, so the settings object is never written.
    btnCancel->SetModalResult(vcl::mrCancel);

    // FormCreate comes last because it fills controls that must all exist by this point.
    FormCreate();
}

void TfrmConfig::FormCreate() {
    PageControl1->SetActivePageIndex(0);
    // Windows 9x has no scope of work; this program does not run there, so nothing is hidden.
    LoadSettings(QvoSystem().Settings());
}

void TfrmConfig::LoadSettings(TConfiguration& settings) {
    ckbShowDetailedLocation->SetChecked(settings.ShowDetLoc);
    ckbShowEditForNewItem->SetChecked(settings.ShowEditNewItem);
    ckbAlwaysPlaceNewToLast->SetChecked(settings.AlwaysNewItemToTheLast);
    ckbWarnIfNotActive->SetChecked(settings.GetWarnCloseInactive());
    ckbWarnWhenDisablingSysItem->SetChecked(settings.GetWarnDisablingSysItem());
    ckbWarnWhenDisablingOptItem->SetChecked(settings.GetWarnDisablingQueueItem());
    // The interval is spread over the three up-downs; for example, 90500 ms shows 0 hours, 1
    // minute and 30 seconds, and the half second is dropped.
    ShowDuration(*udHours, *udMins, *udSecs, settings.GetDelayInterval());
    // A stored scope past the list's three entries selects nothing (-1) rather than a missing
    // line; a scope of 5 shows an empty box, and StoreSettings then keeps the 5.
    cbbAdminScope->SetItemIndex(
        settings.AdminScope < cbbAdminScope->Items().Count() ? settings.AdminScope : -1);
}

void TfrmConfig::btnOKClick() {
    // This is a reference to the live object, so StoreSettings writes straight into the settings
    // the program uses.
    TConfiguration& settings = QvoSystem().Settings();
    // Settings that cannot be saved are not taken either: the program goes on with what the
    // file holds, and the dialog stays open with the error.
    const TConfiguration before = settings;
    // The copy is taken before any control is read, so a failure in StoreSettings or in Save
    // restores every field, not only those written so far.
    try {
        StoreSettings(settings);
        settings.Save();
    } catch (...) {
        settings = before;
        // Rethrowing skips SetModalResult and passes the error on to the caller.
        throw;
    }
    SetModalResult(vcl::mrOk);
}

void TfrmConfig::StoreSettings(TConfiguration& settings) {
    settings.ShowDetLoc = ckbShowDetailedLocation->Checked();
    settings.ShowEditNewItem = ckbShowEditForNewItem->Checked();
    settings.AlwaysNewItemToTheLast = ckbAlwaysPlaceNewToLast->Checked();
    settings.SetWarnCloseInactive(ckbWarnIfNotActive->Checked());
    settings.SetWarnDisablingSysItem(ckbWarnWhenDisablingSysItem->Checked());
    settings.SetWarnDisablingQueueItem(ckbWarnWhenDisablingOptItem->Checked());
    // The fields are read back as milliseconds; for example, 1 h 0 m 5 s gives 3605000.
    settings.SetDelayInterval(ReadDuration(*udHours, *udMins, *udSecs));
    // A scope the list does not know (a hand-edited file) stays as it is.
    if (cbbAdminScope->ItemIndex() >= 0)
        settings.AdminScope = static_cast<uint8_t>(cbbAdminScope->ItemIndex());
}
