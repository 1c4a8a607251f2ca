#pragma once
// The confirmation before a startup entry is deleted: the program's message dialog with the
// entry's icon, name and command between the question and the warning.
#include "vcl/Forms.h"
#include "lang/vLangMan.h"
#include "system/LangMessage.h"
#include <vector>

namespace vcl {
class Button;
class Image;
class Label;
} // namespace vcl
class TStartupItem;

class TfrmDeleteItemWarn : public vcl::Form {
public:
    explicit TfrmDeleteItemWarn(vcl::Component* owner) : vcl::Form(owner) {}

    vcl::Image* Image1 = nullptr;      // the dialog type's system icon
    vcl::Label* Label1 = nullptr;      // the question
    vcl::Image* Image2 = nullptr;      // the entry's program icon
    vcl::Label* lblItemInfo = nullptr; // the entry's name and command
    vcl::Label* lblMsg = nullptr;      // the warning
    // Made by BuildDialog, after the controls above.
    std::vector<vcl::Button*> Buttons;

    // Sets the texts, the type's icon and the buttons of the set (an empty set: OK alone);
    // the button of defaultButton takes the focus.
    void BuildDialog(TMsgDlgType type, TMsgDlgButtons buttons, TMsgDlgBtn defaultButton,
                     int helpContext);
    // Shows the entry (none clears it), then lays the window out.
    void SetItem(TStartupItem* item);
    TStartupItem* Item() const noexcept { return item_; }
    // Places the labels, the entry's icon and the row of buttons; the window follows them.
    void Arrange();

    static constexpr int ItemInfoMaxWidth = 375;
    static constexpr int MessageMaxWidth = 440;

protected:
    void Build() override;

private:
    TStartupItem* item_ = nullptr;
    int helpContext_ = 0;
    TLangProxy lang_;
};

// Asks before an entry is deleted: true only when the user answered Yes.
bool ConfirmDeleteItem(TStartupItem* item);
