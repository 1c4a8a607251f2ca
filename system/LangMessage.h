#pragma once
// The configuration program's message dialog: a standard message dialog (icon, text, a row of
// buttons) on a form of its own, so that its caption and buttons can be translated and it
// can wear the program's colours.
//
// The pieces are shared with other dialogs that show a row of standard buttons (the delete
// confirmation): the table of button kinds, the icon of a dialog type, and AddMessageButtons,
// which makes a row of buttons described at run time on any form.
#include "vcl/ExtCtrls.h"
#include "vcl/Forms.h"
#include "vcl/StdCtrls.h"
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

enum TMsgDlgType : uint8_t { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

// Button kinds, in the order a dialog shows them.
enum TMsgDlgBtn : uint8_t {
    mbYes,
    mbNo,
    mbOK,
    mbCancel,
    mbAbort,
    mbRetry,
    mbIgnore,
    mbAll,
    mbNoToAll,
    mbYesToAll,
    mbHelp
};
constexpr int MsgDlgBtnCount = 11;

// A set of button kinds: bit n for kind n.
using TMsgDlgButtons = uint16_t;
constexpr TMsgDlgButtons MsgDlgButtons(std::initializer_list<TMsgDlgBtn> kinds) {
    TMsgDlgButtons set = 0;
    for (TMsgDlgBtn kind : kinds)
        set = static_cast<TMsgDlgButtons>(set | (1u << kind));
    return set;
}
constexpr bool HasMsgDlgButton(TMsgDlgButtons set, TMsgDlgBtn kind) {
    return kind < MsgDlgBtnCount && (set & (1u << kind)) != 0;
}
constexpr TMsgDlgButtons mbYesNo = MsgDlgButtons({mbYes, mbNo});
constexpr TMsgDlgButtons mbYesNoCancel = MsgDlgButtons({mbYes, mbNo, mbCancel});
constexpr TMsgDlgButtons mbOKCancel = MsgDlgButtons({mbOK, mbCancel});
constexpr TMsgDlgButtons mbAbortRetryIgnore = MsgDlgButtons({mbAbort, mbRetry, mbIgnore});

// A button kind as the standard dialog makes it: its name (the button's component name, and
// the language key after "Btn"), its caption and its modal result.
struct TMsgDlgButtonKind {
    const char* Name;
    const char* Caption;
    vcl::ModalResult Result;
};
const TMsgDlgButtonKind& MsgDlgButtonKind(TMsgDlgBtn kind);

// The standard dialog's caption for a type ("Warning", "Error", "Information", "Confirm"; the
// application's title for a custom dialog).
std::string MsgDlgTypeCaption(TMsgDlgType type);
// The system icon of a type (a shared icon: never destroyed); none for a custom dialog.
HICON MsgDlgTypeIcon(TMsgDlgType type);

// One button of a row, described at run time.
struct TMessageButton {
    std::string Name;
    std::string Caption;
    vcl::ModalResult Result = vcl::mrNone;
    bool Default = false; // Enter
    bool Cancel = false;  // Esc
};

// The buttons of the standard dialog for a set, in kind order: named after their kinds, with
// the standard captions and results; the default is OK, else Yes, else Retry; Esc answers
// Cancel, else No, else OK.
std::vector<TMessageButton> StandardMessageButtons(TMsgDlgButtons buttons);

// What the Help button of a message form calls with the form's help context; none shows
// nothing (the program has no help file).
extern std::function<void(int helpContext)> MessageHelpHandler;

// Makes the buttons on form, owned by it and in the order given, after the form's other
// components (so also last in the tab order). Each gets width by height pixels at 0,0; the
// caller places them.
std::vector<vcl::Button*> AddMessageButtons(vcl::Form& form,
                                            const std::vector<TMessageButton>& buttons, int width,
                                            int height);

// Width and height of text drawn in font: its lines as written when wrapWidth is 0, else
// wrapped at wrapWidth.
// flags adds DrawText flags (DT_NOPREFIX for text that is data).
SIZE MeasureText(HFONT font, const std::string& text, int wrapWidth, UINT flags);

// The standard message dialog: Image (none for a custom dialog), Message and one button per
// kind of the set, in this component order.
class TMessageForm : public vcl::Form {
public:
    TMessageForm(vcl::Component* owner, std::string message, TMsgDlgType type,
                 TMsgDlgButtons buttons);

    // The button of a kind; none when the dialog has none.
    vcl::Button* FindButton(TMsgDlgBtn kind) const;
    // Sizes the buttons to their captions and places the text, the icon and the buttons, the
    // window's size following them.
    void Arrange();

    int HelpContext = 0;
    std::string HelpFile;
    vcl::Image* Image = nullptr;
    vcl::Label* Message = nullptr;
    std::vector<vcl::Button*> Buttons;

protected:
    void Build() override;

private:
    std::string message_;
    TMsgDlgType type_;
    TMsgDlgButtons buttons_;
};

// The standard dialog for the message, type and buttons, untranslated, in the standard colours.
std::unique_ptr<TMessageForm> CreateMessageDialog(const std::string& message, TMsgDlgType type,
                                                  TMsgDlgButtons buttons);

// Shows a message with a translated caption (Title and " - " before it when Title is given),
// in the program's colours, centred on the screen. Only when defaultButton is in the set are
// the buttons translated ("Btn" + kind name) and defaultButton made the default and active
// one; otherwise the standard captions and default stand. Answers the modal result.
vcl::ModalResult ShowLangMessage(const std::string& message, TMsgDlgType type,
                                 TMsgDlgButtons buttons, TMsgDlgBtn defaultButton,
                                 int helpContext = 0, const std::string& title = std::string());

// The program's dark background and cream text.
constexpr vcl::Color QvoDialogColor = 0x3A3A3A;
constexpr vcl::Color QvoDialogTextColor = 0xF0FBFF;
