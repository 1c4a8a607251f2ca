/*
 * Builds and shows the question asked before a startup entry is deleted. Build places the
 * controls, and BuildDialog must follow it: it binds the language texts and makes the row of
 * buttons from the requested set. SetItem then fills in the entry's icon and its name and command,
 * and calls Arrange. Arrange stacks the labels under one another, centres the buttons below them
 * and fits the window around both. ConfirmDeleteItem makes these calls in that order.
 */
#include "Form_ItemMessage.h"
#include "DialogStyle.h"
#include "FileInfo.h"
#include "base/Handles.h"
#include "lang/qvo_LangIDs.h"
#include "startup/StartupLib.h"
#include "system/qvo_system.h"
#include "vcl/Vcl.h"
#include <algorithm>

namespace ids = qvo_LangIDs;

void TfrmDeleteItemWarn::Build() {
    StyleDialog(*this, vcl::Position::ScreenCenter);
    Image1 = Add<vcl::Image>("Image1", this, 16, 16, 32, 32);
    Label1 = Add<vcl::Label>("Label1", this, 64, 16, 0, 13);
    Image2 = Add<vcl::Image>("Image2", this, 64, 37, 32, 32);
    lblItemInfo = Add<vcl::Label>("lblItemInfo", this, 104, 37, 0, 13);
    lblItemInfo->SetWordWrap(true);
    lblItemInfo->SetMaxWidth(ItemInfoMaxWidth);
    lblItemInfo->SetShowAccelChar(false);
    lblMsg = Add<vcl::Label>("lblMsg", this, 64, 77, 0, 13);
    lblMsg->SetWordWrap(true);
    lblMsg->SetMaxWidth(MessageMaxWidth);
    lang_.SetLangManager(&QvoSystem().LangManager());
}

void TfrmDeleteItemWarn::BuildDialog(TMsgDlgType type, TMsgDlgButtons buttons,
                                     TMsgDlgBtn defaultButton, int helpContext) {
    lang_.AddClient(this, lckCaption, ids::DeleteItem);
    lang_.AddClient(Label1, lckCaption, ids::AboutToDeleteItem);
    lang_.AddClient(lblMsg, lckCaption, ids::DeleteItemWarn);
    helpContext_ = helpContext;
    Image1->SetIcon(MsgDlgTypeIcon(type));

    // An empty set gets OK alone, so the row is never empty.
    if (buttons == 0) buttons = MsgDlgButtons({mbOK});
    std::vector<TMessageButton> row;
    std::vector<TMsgDlgBtn> kinds;
    int active = -1;
    // Buttons come in the enumeration's order, not in the order they were asked for; active
    // becomes defaultButton's position in row, or stays -1 when that kind is not in the set, and
    // then no button is focused.
    for (int index = 0; index < MsgDlgBtnCount; ++index) {
        const TMsgDlgBtn kind = static_cast<TMsgDlgBtn>(index);
        if (!HasMsgDlgButton(buttons, kind)) continue;
        const TMsgDlgButtonKind& k = MsgDlgButtonKind(kind);
        TMessageButton b;
        b.Name = std::string("Btn") + k.Name;
        // The caption is looked up in the language file under "Btn" plus the kind's name, with the
        // name itself as the fallback.
        b.Caption = lang_.GetTextDef(b.Name, k.Name);
        b.Result = k.Result;
        b.Default = kind == mbYes || kind == mbOK;
        b.Cancel = kind == mbCancel;
        if (kind == defaultButton) active = static_cast<int>(row.size());
        row.push_back(std::move(b));
        kinds.push_back(kind);
    }
    Buttons = AddMessageButtons(*this, row, 75, 25);
    // kinds runs parallel to row, so kinds[i] is taken as the kind of Buttons[i].
    for (size_t i = 0; i < Buttons.size(); ++i)
        if (kinds[i] == mbHelp)
            Buttons[i]->OnClick = [this](vcl::Object*) {
                if (MessageHelpHandler) MessageHelpHandler(helpContext_);
            };
    if (active >= 0) SetActiveControl(Buttons[static_cast<size_t>(active)]);
    Arrange();
}

namespace {

// Breaks every word of text wider than maxWidth in font into pieces that fit, so a long path
// without blanks wraps like a sentence. Each piece is found in one measurement.
std::string BreakLongWords(HFONT font, const std::string& text, int maxWidth) {
    const WindowDc screen(nullptr);
    const HDC dc = screen.get();
    const SelectedObject selected(dc, font);
    std::string result;
    size_t pos = 0;
    while (pos < text.size()) {
        // A word ends at a blank, CR or LF; that separator is copied back after the word's pieces.
        size_t end = text.find_first_of(" \r\n", pos);
        if (end == std::string::npos) end = text.size();
        size_t start = pos;
        // A one-character remainder is never split; forcing fit to at least 1 makes every pass
        // consume text. For example, a 30-character path measured at 600 px against 375 with fit
        // 18 gives 18 characters and CRLF, then the other 12 are measured again.
        while (end - start > 1) {
            int fit = 0;
            SIZE size{};
            // Each measurement covers at most 4096 characters.
            const int length = static_cast<int>(std::min<size_t>(end - start, 4096));
            if (!::GetTextExtentExPointA(dc, text.data() + start, length, maxWidth, &fit, nullptr,
                                         &size) ||
                size.cx <= maxWidth)
                break;
            fit = std::max(fit, 1);
            result.append(text, start, static_cast<size_t>(fit)).append("\r\n");
            start += static_cast<size_t>(fit);
        }
        result.append(text, start, end - start);
        if (end < text.size()) result += text[end];
        pos = end + 1;
    }
    return result;
}

} // namespace

void TfrmDeleteItemWarn::SetItem(TStartupItem* item) {
    // Only a different item reloads the icon and text; Arrange runs either way. When no icon is
    // found, the image is left as it was.
    if (item != item_) {
        item_ = item;
        if (item_) {
            if (HICON icon = GetAssociatedIcon(item_->GetResolvedProgram()))
                Image2->SetIcon(icon, true);
            lblItemInfo->SetText(BreakLongWords(lblItemInfo->FontHandle(),
                                                item_->Name() + "\r\n" + item_->GetCommand(),
                                                lblItemInfo->WrapWidth()));
        } else {
            Image2->SetIcon(nullptr);
            lblItemInfo->SetText("");
        }
    }
    Arrange();
}

void TfrmDeleteItemWarn::Arrange() {
    int width = 0;
    for (vcl::Label* l : {lblItemInfo, lblMsg, Label1})
        width = std::max(width, l->Left() + l->Width());
    // The width is the widest label's right edge plus a 16-pixel margin.
    width += 16;
    Image2->SetTop(Label1->Top() + Label1->Height() + 8);
    lblItemInfo->SetTop(Image2->Top());
    lblMsg->SetTop(
        std::max(Image2->Top() + Image2->Height(), lblItemInfo->Top() + lblItemInfo->Height()) + 8);
    const int top = lblMsg->Top() + lblMsg->Height() + 16;
    const int n = static_cast<int>(Buttons.size());
    // Each button takes 75 pixels plus a 6-pixel gap. With two buttons the width is at least 194,
    // and the row starts at width/2 - 78.
    width = std::max(width, n * 81 + 32);
    int x = width / 2 - (n * 75 + (n - 1) * 6) / 2;
    for (vcl::Button* b : Buttons) {
        b->SetBounds(x, top, 75, 25);
        x += 81;
    }
    // The client height adds the 25-pixel button and a 16-pixel margin below the row.
    SetClientSize(width, top + 41);
}

bool ConfirmDeleteItem(TStartupItem* item) {
    auto dialog = vcl::Form::Create<TfrmDeleteItemWarn>(vcl::App().MainForm());
    dialog->BuildDialog(mtWarning, mbYesNo, mbNo, 0);
    dialog->SetItem(item);
    return dialog->ShowModal() == vcl::mrYes;
}
