/*
 * Lays out and shows a message dialog built on a form of the program's own. The button table,
 * indexed by button kind, feeds StandardMessageButtons, which picks the Enter and Esc buttons, and
 * AddMessageButtons, which makes them on a form. TMessageForm::Build makes the icon, the label and
 * the buttons at zero size, then Arrange sizes and places them in dialog units taken from the
 * form's message font. ShowLangMessage creates the form, translates its caption and possibly its
 * buttons, arranges again so longer captions fit, and shows it modally in the program's colours.
 */
#include "LangMessage.h"
#include "base/Handles.h"
#include "lang/vLangMan.h"
#include "qvo_system.h"
#include <algorithm>

namespace {

// Entry i must describe kind i, because StandardMessageButtons reads ButtonKinds[i] for the kind
// with value i. Help answers mrNone, so clicking it does not close the form; its click is wired in
// Build.
const TMsgDlgButtonKind ButtonKinds[MsgDlgBtnCount] = {
    {"Yes", "&Yes", vcl::mrYes},
    {"No", "&No", vcl::mrNo},
    {"OK", "OK", vcl::mrOk},
    {"Cancel", "Cancel", vcl::mrCancel},
    {"Abort", "&Abort", vcl::mrAbort},
    {"Retry", "&Retry", vcl::mrRetry},
    {"Ignore", "&Ignore", vcl::mrIgnore},
    {"All", "&All", vcl::mrAll},
    {"NoToAll", "N&o to All", vcl::mrNoToAll},
    {"YesToAll", "Yes to &All", vcl::mrYesToAll},
    {"Help", "&Help", vcl::mrNone},
};

// A screen device context with a font selected, for measuring text.
class TMeasureDC {
public:
    // font_ is initialised from dc_.get(), so dc_ must stay declared before font_ or the font
    // would be selected into a DC that does not exist yet.
    explicit TMeasureDC(HFONT font) : dc_(nullptr), font_(dc_.get(), font) {}
    HDC get() const { return dc_.get(); }

private:
    WindowDc dc_;
    SelectedObject font_;
};

// The average character width and the line height of a font: the dialog units the standard
// dialog's margins and buttons are measured in.
SIZE DialogUnits(HFONT font) {
    // The average width is the extent of these 52 letters divided by 52: 312 pixels gives 6. Both
    // values are kept at least 1 so the MulDiv results in Arrange never collapse to zero.
    static constexpr char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    TMeasureDC dc(font);
    SIZE size{};
    ::GetTextExtentPoint32A(dc.get(), letters, 52, &size);
    TEXTMETRICA metrics{};
    ::GetTextMetricsA(dc.get(), &metrics);
    return SIZE{std::max<LONG>(1, size.cx / 52), std::max<LONG>(1, metrics.tmHeight)};
}

// The system's message font, as the standard dialog uses it.
vcl::FontSpec MessageFont() {
    // When the system metrics cannot be read, the default font spec is returned unchanged.
    vcl::FontSpec spec;
    NONCLIENTMETRICSA metrics{};
    metrics.cbSize = sizeof(metrics);
    if (!::SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0))
        return spec;
    const LOGFONTA& font = metrics.lfMessageFont;
    if (font.lfFaceName[0]) spec.Name = font.lfFaceName;
    // lfHeight is in pixels (negative for character height) and is turned into points: -12 at 96
    // dpi gives 12*72/96 = 9, never below 6. A height of 0 keeps the default size.
    if (font.lfHeight != 0) {
        TMeasureDC dc(nullptr);
        int dpi = ::GetDeviceCaps(dc.get(), LOGPIXELSY);
        if (dpi > 0) spec.Size = std::max(6, ::MulDiv(std::abs(font.lfHeight), 72, dpi));
    }
    return spec;
}

TLanguage& CurrentLanguage() {
    return QvoSystem().LangManager().Current();
}

} // namespace

const TMsgDlgButtonKind& MsgDlgButtonKind(TMsgDlgBtn kind) {
    // Any value past the last kind is clamped to the last entry (Help) rather than read out of the
    // table.
    return ButtonKinds[std::min<int>(kind, MsgDlgBtnCount - 1)];
}

std::string MsgDlgTypeCaption(TMsgDlgType type) {
    switch (type) {
    case mtWarning:
        return "Warning";
    case mtError:
        return "Error";
    case mtInformation:
        return "Information";
    case mtConfirmation:
        return "Confirm";
    default:
        // Reached by mtCustom and any other value.
        return vcl::App().Title();
    }
}

HICON MsgDlgTypeIcon(TMsgDlgType type) {
    switch (type) {
    case mtWarning:
        return ::LoadIconA(nullptr, MAKEINTRESOURCEA(32515)); // IDI_EXCLAMATION
    case mtError:
        return ::LoadIconA(nullptr, MAKEINTRESOURCEA(32513)); // IDI_HAND
    case mtInformation:
        return ::LoadIconA(nullptr, MAKEINTRESOURCEA(32516)); // IDI_ASTERISK
    case mtConfirmation:
        return ::LoadIconA(nullptr, MAKEINTRESOURCEA(32514)); // IDI_QUESTION
    default:
        return nullptr;
    }
}

// For mbYesNo, Yes gets Enter and No gets Esc. For mbAbortRetryIgnore, Retry is default and
// cancelKind falls to OK, which is not in the set, so no button answers Esc. A set with none of
// OK, Yes or Retry has no default button.
std::vector<TMessageButton> StandardMessageButtons(TMsgDlgButtons buttons) {
    TMsgDlgBtn defaultKind = HasMsgDlgButton(buttons, mbOK)    ? mbOK
                             : HasMsgDlgButton(buttons, mbYes) ? mbYes
                                                               : mbRetry;
    TMsgDlgBtn cancelKind = HasMsgDlgButton(buttons, mbCancel) ? mbCancel
                            : HasMsgDlgButton(buttons, mbNo)   ? mbNo
                                                               : mbOK;
    std::vector<TMessageButton> row;
    for (int i = 0; i < MsgDlgBtnCount; ++i) {
        TMsgDlgBtn kind = static_cast<TMsgDlgBtn>(i);
        if (!HasMsgDlgButton(buttons, kind)) continue;
        const TMsgDlgButtonKind& k = ButtonKinds[i];
        TMessageButton b;
        b.Name = k.Name;
        b.Caption = k.Caption;
        b.Result = k.Result;
        b.Default = kind == defaultKind;
        b.Cancel = kind == cancelKind;
        row.push_back(std::move(b));
    }
    return row;
}

std::function<void(int helpContext)> MessageHelpHandler;

std::vector<vcl::Button*> AddMessageButtons(vcl::Form& form,
                                            const std::vector<TMessageButton>& buttons, int width,
                                            int height) {
    std::vector<vcl::Button*> made;
    made.reserve(buttons.size());
    for (const TMessageButton& spec : buttons) {
        auto* b = form.Add<vcl::Button>(spec.Name, &form, 0, 0, width, height);
        b->SetCaption(spec.Caption);
        b->SetModalResult(spec.Result);
        if (spec.Default) b->SetDefault(true);
        if (spec.Cancel) b->SetCancel(true);
        made.push_back(b);
    }
    return made;
}

SIZE MeasureText(HFONT font, const std::string& text, int wrapWidth, UINT flags) {
    TMeasureDC dc(font);
    RECT r{0, 0, wrapWidth, 0};
    // DT_CALCRECT makes DrawText only fill in r without drawing. Word breaking is asked for only
    // when there is a width to wrap at.
    flags |= DT_CALCRECT | DT_EXPANDTABS | (wrapWidth > 0 ? DT_WORDBREAK : 0);
    // An empty text still takes the height of one line.
    const std::string& measured = text.empty() ? std::string(" ") : text;
    ::DrawTextA(dc.get(), measured.c_str(), static_cast<int>(measured.size()), &r, flags);
    return SIZE{r.right - r.left, r.bottom - r.top};
}

// ---------------------------------------------------------------------------------------
// The message form

TMessageForm::TMessageForm(vcl::Component* owner, std::string message, TMsgDlgType type,
                           TMsgDlgButtons buttons)
    : vcl::Form(owner), message_(std::move(message)), type_(type), buttons_(buttons) {
    // The message font is set here, before Build, so the FontHandle that Arrange measures with is
    // already the system message font.
    SetBorderStyle(vcl::BorderStyle::Dialog);
    SetFont(MessageFont());
}

void TMessageForm::Build() {
    SetCaption(MsgDlgTypeCaption(type_));
    if (HICON icon = MsgDlgTypeIcon(type_)) {
        // Only types that have a system icon get an Image, so Arrange checks Image for null.
        Image = Add<vcl::Image>("Image", this, 0, 0, 32, 32);
        Image->SetIcon(icon); // shared: never owned
    }
    Message = Add<vcl::Label>("Message", this, 0, 0, 0, 0);
    Message->SetAutoSize(false);
    Message->SetWordWrap(true);
    Message->SetShowAccelChar(false); // the text is data: an "&" shows as it stands
    Message->SetText(message_);
    // The buttons are made at 0 by 0; Arrange gives them their sizes and places.
    Buttons = AddMessageButtons(*this, StandardMessageButtons(buttons_), 0, 0);
    if (vcl::Button* help = FindButton(mbHelp)) {
        // HelpContext is read when the button is clicked, so a value set after creation, as
        // ShowLangMessage does, still reaches the handler.
        help->OnClick = [this](vcl::Object*) {
            if (MessageHelpHandler) MessageHelpHandler(HelpContext);
        };
    }
    Arrange();
}

vcl::Button* TMessageForm::FindButton(TMsgDlgBtn kind) const {
    const char* name = MsgDlgButtonKind(kind).Name;
    for (vcl::Button* b : Buttons)
        if (b->Name() == name) return b;
    return nullptr;
}

void TMessageForm::Arrange() {
    HFONT font = FontHandle();
    // Dialog units and texts are measured in screen pixels; the form is placed in design pixels.
    SIZE du = DialogUnits(font);
    auto design = [](int screenPixels) { return vcl::DesignExtent(screenPixels); };
    // A horizontal dialog unit is a quarter of the average character width and a vertical one an
    // eighth of the line height. With du.cx 6 the margin is 8*6/4 = 12 screen pixels and the
    // standard button width below is 50*6/4 = 75.
    const int horzMargin = design(::MulDiv(8, du.cx, 4));
    const int vertMargin = design(::MulDiv(8, du.cy, 8));
    const int horzSpacing = design(::MulDiv(10, du.cx, 4));
    const int vertSpacing = design(::MulDiv(10, du.cy, 8));
    const int buttonHeight = design(::MulDiv(14, du.cy, 8));
    const int buttonSpacing = design(::MulDiv(4, du.cx, 4));
    // Every button as wide as the widest caption needs, at least the standard width.
    int buttonWidth = design(::MulDiv(50, du.cx, 4));
    for (vcl::Button* b : Buttons) {
        SIZE caption = MeasureText(b->FontHandle(), b->Caption(), 0, 0);
        // 16 design pixels of padding are added around the widest caption.
        buttonWidth = std::max<int>(buttonWidth, design(caption.cx) + 16);
    }

    // The text wraps at half the screen width. DT_NOPREFIX matches the label, which shows "&"
    // literally.
    SIZE text = MeasureText(font, message_, ::GetSystemMetrics(SM_CXSCREEN) / 2, DT_NOPREFIX);
    text.cx = design(text.cx);
    text.cy = design(text.cy);
    int iconTextWidth = text.cx;
    int iconTextHeight = text.cy;
    if (Image) {
        // The icon sits to the left of the text, so the text moves right by the icon's 32 pixels
        // plus the spacing, and the row is at least as tall as the icon.
        iconTextWidth += 32 + horzSpacing;
        iconTextHeight = std::max(iconTextHeight, 32);
    }
    const int n = static_cast<int>(Buttons.size());
    // For example, two buttons 75 wide with spacing 6 give 75*2 + 6 = 156.
    const int groupWidth = n > 0 ? buttonWidth * n + buttonSpacing * (n - 1) : 0;
    SetClientSize(std::max(iconTextWidth, groupWidth) + horzMargin * 2,
                  iconTextHeight + buttonHeight + vertSpacing + vertMargin * 2);
    if (Image) Image->SetBounds(horzMargin, vertMargin, 32, 32);
    Message->SetBounds(iconTextWidth - text.cx + horzMargin, vertMargin, text.cx, text.cy);
    // The button group is centred in the client width, on one row below the icon and text.
    int x = (ClientWidth() - groupWidth) / 2;
    for (vcl::Button* b : Buttons) {
        b->SetBounds(x, iconTextHeight + vertMargin + vertSpacing, buttonWidth, buttonHeight);
        x += buttonWidth + buttonSpacing;
    }
}

std::unique_ptr<TMessageForm> CreateMessageDialog(const std::string& message, TMsgDlgType type,
                                                  TMsgDlgButtons buttons) {
    // The application's main form owns the dialog.
    return vcl::Form::Create<TMessageForm>(vcl::App().MainForm(), message, type, buttons);
}

vcl::ModalResult ShowLangMessage(const std::string& message, TMsgDlgType type,
                                 TMsgDlgButtons buttons, TMsgDlgBtn defaultButton, int helpContext,
                                 const std::string& title) {
    TLanguage& language = CurrentLanguage();
    std::unique_ptr<TMessageForm> dlg = CreateMessageDialog(message, type, buttons);
    dlg->HelpContext = helpContext;
    dlg->HelpFile.clear();
    dlg->SetPosition(vcl::Position::ScreenCenter);

    std::string caption = dlg->Caption();
    // The caption is its own language key and its own fallback when no translation exists.
    caption = language.Translate(caption, caption);
    if (!title.empty()) caption = title + " - " + caption;
    dlg->SetCaption(caption);

    // When defaultButton is not in the set, every button keeps its standard caption and
    // StandardMessageButtons' default.
    if (HasMsgDlgButton(buttons, defaultButton)) {
        const std::string defaultName = MsgDlgButtonKind(defaultButton).Name;
        for (vcl::Component* c : dlg->Components()) {
            auto* b = dynamic_cast<vcl::Button*>(c);
            if (!b) continue;
            b->SetFontColor(vcl::clBtnText); // keeps its own text colour from now on
            bool isDefault = b->Name() == defaultName;
            b->SetDefault(isDefault);
            if (isDefault) dlg->SetActiveControl(b);
            // The key is "Btn" plus the kind name, e.g. "BtnYes", falling back to the current
            // caption such as "&Yes".
            b->SetCaption(language.Translate("Btn" + b->Name(), b->Caption()));
        }
        dlg->Arrange(); // translated captions may need wider buttons
    }

    // The colours are applied after every button has had its own text colour set above.
    dlg->SetColor(QvoDialogColor);
    dlg->SetFontColor(QvoDialogTextColor);
    return dlg->ShowModal();
}
