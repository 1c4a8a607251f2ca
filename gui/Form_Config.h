#pragma once
// The options dialog: the user's settings on two pages, written back and saved on OK.
#include "vcl/Forms.h"

namespace vcl {
class Button;
class CheckBox;
class ComboBox;
class Edit;
class Label;
class PageControl;
class TabSheet;
class UpDown;
} // namespace vcl
class TConfiguration;

class TfrmConfig : public vcl::Form {
public:
    explicit TfrmConfig(vcl::Component* owner) : vcl::Form(owner) {}

    vcl::PageControl* PageControl1 = nullptr;
    vcl::TabSheet* tabGeneral = nullptr;
    vcl::Label* Label4 = nullptr; // "Default auto interval"
    vcl::Edit* edtHours = nullptr;
    vcl::UpDown* udHours = nullptr;
    vcl::Label* Label1 = nullptr; // "hours"
    vcl::Edit* edtMins = nullptr;
    vcl::UpDown* udMins = nullptr;
    vcl::Label* Label2 = nullptr; // "minutes"
    vcl::Edit* edtSecs = nullptr;
    vcl::UpDown* udSecs = nullptr;
    vcl::Label* Label3 = nullptr; // "seconds"
    vcl::Label* Label5 = nullptr;
    vcl::ComboBox* cbbAdminScope = nullptr;
    vcl::CheckBox* ckbShowDetailedLocation = nullptr;
    vcl::CheckBox* ckbShowEditForNewItem = nullptr;
    vcl::CheckBox* ckbAlwaysPlaceNewToLast = nullptr;
    vcl::Label* Label6 = nullptr;
    vcl::Label* Label7 = nullptr;
    vcl::Label* Label8 = nullptr;
    vcl::TabSheet* TabSheet1 = nullptr;
    vcl::CheckBox* ckbWarnIfNotActive = nullptr;
    vcl::CheckBox* ckbWarnWhenDisablingSysItem = nullptr;
    vcl::CheckBox* ckbWarnWhenDisablingOptItem = nullptr;
    vcl::Button* btnOK = nullptr;
    vcl::Button* btnCancel = nullptr;

    // The hours field's range. The interval between queued items is edited with the same
    // limit as an item's delay.
    static constexpr int MaxHours = 100;

protected:
    void Build() override;

private:
    void FormCreate();
    void LoadSettings(TConfiguration& settings);
    // The controls into the settings, as OK takes them.
    void StoreSettings(TConfiguration& settings);
    void btnOKClick();
};
