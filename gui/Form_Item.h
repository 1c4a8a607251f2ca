#pragma once
// The item editor: one startup entry's name, program, parameters and location, and for a
// queued entry its delay, window size, priority and run flags.
#include "vcl/Forms.h"
#include "lang/vLangMan.h"
#include <cstdint>
#include <functional>
#include <string>

namespace vcl {
class Button;
class CheckBox;
class ComboBox;
class Edit;
class Image;
class Label;
class OpenDialog;
class UpDown;
} // namespace vcl
class TStartupItem;

// Whether the program of the command box exists, as the editor tests it before storing: a
// program with a folder part is looked for as written, "%programfiles%\" at its start (any
// case) standing for the Program Files folder and other environment references expanded; a
// bare name in the Windows folder, then in the System folder.
bool ItemCommandExists(const std::string& command);
// A message text with every "%s" replaced by value. Texts come from language files, so they are
// never given to printf: a "%n" or "%d" in a translation shows as it stands.
std::string FillPlaceholder(const std::string& text, const std::string& value);
// The line of the window-size list that shows a stored window size: 0 to 3 are the list's own;
// the other show commands a shortcut may hold show as the look they give (7, minimized and not
// activated, as Minimized; 6 and 11 likewise; the rest as Normal).
int WindowSizeIndex(uint8_t windowSize);

class TfrmStartupItem : public vcl::Form {
public:
    explicit TfrmStartupItem(vcl::Component* owner) : vcl::Form(owner) {}

    // The edited item (not owned). Setting one loads it into the controls.
    TStartupItem* Item() const noexcept { return item_; }
    void SetItem(TStartupItem* item);
    // The editor's own read-only switch (the collisions dialog shows items with it).
    bool ReadOnlyFlag() const noexcept { return readOnly_; }
    void SetReadOnly(bool value);
    // The switch, or else the item's own read-only state.
    bool IsReadOnly() const;
    // Whether another entry of the lists has that name at that place (a location kind): OK
    // refuses such a name, since saving would replace the other entry. None: no such test.
    using TNameTaken = std::function<bool(const std::string& name, unsigned location)>;
    void SetNameTaken(TNameTaken test) { nameTaken_ = std::move(test); }

    vcl::Image* Image1 = nullptr;
    vcl::Image* Image2 = nullptr;
    vcl::Label* Label4 = nullptr;
    vcl::Edit* edtName = nullptr;
    vcl::Label* Label1 = nullptr;
    vcl::CheckBox* ckbManaged = nullptr;
    vcl::Label* Label8 = nullptr;
    vcl::ComboBox* cbbLocation = nullptr;
    vcl::Label* Label5 = nullptr;
    vcl::Edit* edtCommand = nullptr;
    vcl::Button* btnBrowse = nullptr;
    vcl::Label* Label7 = nullptr;
    vcl::Edit* edtParameter = nullptr;
    vcl::Label* Label6 = nullptr;
    vcl::Edit* edtHours = nullptr;
    vcl::UpDown* udHours = nullptr;
    vcl::Label* lblHours = nullptr;
    vcl::Edit* edtMins = nullptr;
    vcl::UpDown* udMins = nullptr;
    vcl::Label* lblMinutes = nullptr;
    vcl::Edit* edtSecs = nullptr;
    vcl::UpDown* udSecs = nullptr;
    vcl::Label* lblSeconds = nullptr;
    vcl::Label* Label2 = nullptr;
    vcl::ComboBox* cbbWindowSize = nullptr;
    vcl::Label* Label3 = nullptr;
    vcl::ComboBox* cbbProcessPriority = nullptr;
    vcl::CheckBox* ckbSkippable = nullptr;
    vcl::Label* Label9 = nullptr;
    vcl::CheckBox* ckbWaitUntilActive = nullptr;
    vcl::Label* Label10 = nullptr;
    vcl::CheckBox* ckbPauseUntilClosed = nullptr;
    vcl::Label* Label11 = nullptr;
    vcl::Button* btnOK = nullptr;
    vcl::Button* btnCancel = nullptr;
    vcl::OpenDialog* OpenDialog1 = nullptr;

    // The delay the three fields hold, in milliseconds.
    int32_t DelayFromControls() const;
    // The delay OK stores: the item's own while the fields still show what was loaded (they
    // cannot show parts of a second), else what the fields hold.
    int32_t EditedDelay() const;

protected:
    void Build() override;

private:
    void FormCreate();
    void FormShow();
    void ArrangeColumns();
    void RefreshControlStates();
    void LoadItem();
    void SetCommandBox(const std::string& program);
    void ShowDelay(int32_t milliseconds);
    void ckbManagedClick();
    void LayoutQueueControls();
    bool DelayUntouched() const;
    void DelayEditChange(vcl::Edit& edit);
    void btnBrowseClick();
    void btnOKClick();
    void Validate();
    void StoreItem();

    TStartupItem* item_ = nullptr;
    TNameTaken nameTaken_;
    bool readOnly_ = false;
    bool inDelayChange_ = false;
    bool loading_ = false;
    // The item's delay as loaded, and what the fields then held of it.
    int32_t loadedDelay_ = 0;
    int32_t shownDelay_ = 0;
    // The lines the two lists showed when the item was loaded: a value the list has no line
    // for is stored only when the user picked another line.
    int loadedWindowSize_ = -1;
    int loadedPriority_ = -1;
    TLangProxy lang_;
};
