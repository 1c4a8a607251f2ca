#include "Form_Item.h"
#include "DialogStyle.h"
#include "FileInfo.h"
#include "Form_InputDuration.h"
#include "lang/qvo_LangIDs.h"
#include "startup/StartupLib.h"
#include "system/qvo_system.h"
#include "vcl/ComCtrls.h"
#include "vcl/Dialogs.h"
#include "vcl/ExtCtrls.h"
#include "vcl/StdCtrls.h"
#include <algorithm>
#include <climits>

namespace ids = qvo_LangIDs;

namespace {

// Tags: above 0 a control of queued items only (the delay edits carry their limits in it); 2 a
// queue-only control that does not count for the window's height.
constexpr intptr_t tagQueueOnly = 1;
constexpr intptr_t tagNoHeight = 2;
// Where the fields start when the labels are short.
constexpr int FieldColumn = 136;

// The whole-number value of a text, as the run-time library converts it: anything else raises.
int32_t StrToInt(const std::string& text) {
    const std::string t = Trim(text);
    size_t i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == '-' || t[i] == '+')) negative = t[i++] == '-';
    if (i == t.size()) throw Exception("'" + text + "' is not a valid integer value");
    int64_t value = 0;
    for (; i < t.size(); ++i) {
        if (t[i] < '0' || t[i] > '9' || value > INT_MAX)
            throw Exception("'" + text + "' is not a valid integer value");
        value = value * 10 + (t[i] - '0');
    }
    value = negative ? -value : value;
    if (value > INT_MAX || value < INT_MIN)
        throw Exception("'" + text + "' is not a valid integer value");
    return static_cast<int32_t>(value);
}

} // namespace

bool ItemCommandExists(const std::string& command) {
    // Looked for where the 64-bit shell will look for it when it starts the entry, also from
    // the 32-bit build: the 64-bit System folder and the 64-bit values of the references.
    const TNativeFileSystemScope nativeFolders;
    const std::string expandedCommand = ExpandCommandReferences(command);
    if (ExtractFilePath(command).empty() && ExtractFilePath(expandedCommand).empty()) {
        const std::string& windows = WinSystem().WindowsDir();
        const std::string& system = WinSystem().SystemDir();
        if (FileExists(IncludeTrailingBackslash(windows) + command) ||
            FileExists(IncludeTrailingBackslash(system) + command))
            return true;
        // Windows starts a bare name without a dot as that name with ".exe", looked for along
        // the search path ("cmd" in "cmd /c ..."): an entry Windows starts is no missing file.
        if (command.find('.') != std::string::npos) return false;
        for (const std::string& folder : StartupPaths().SearchFolders)
            if (FileExists(CombinePath(folder, command + ".exe"))) return true;
        return false;
    }
    std::string path = command;
    if (StartsText("%programfiles%\\", path)) {
        // Either folder that starting the item looks in, the 64-bit one first.
        path = ExcludeTrailingBackslash(StartupPaths().ProgramFilesDir) + path.substr(14);
        const std::string other =
            ExcludeTrailingBackslash(StartupPaths().ProgramFilesX86Dir) + command.substr(14);
        if (!FileExists(path) && FileExists(other)) path = other;
    }
    // A folder may really be named with percent signs; the text as written counts first.
    if (FileExists(path)) return true;
    const std::string expanded = ExpandCommandReferences(path);
    return expanded != path && FileExists(expanded);
}

std::string FillPlaceholder(const std::string& text, const std::string& value) {
    std::string result;
    result.reserve(text.size() + value.size());
    size_t from = 0;
    for (size_t at; (at = text.find("%s", from)) != std::string::npos; from = at + 2)
        result.append(text, from, at - from).append(value);
    result.append(text, from, std::string::npos);
    return result;
}

int WindowSizeIndex(uint8_t windowSize) {
    switch (windowSize) {
    case 0: // hidden
    case 1: // normal
    case 2: // minimized
    case 3: // maximized
        return windowSize;
    case SW_MINIMIZE:
    case SW_SHOWMINNOACTIVE:
    case SW_FORCEMINIMIZE:
        return swMinimized;
    default: // SW_SHOWNOACTIVATE, SW_SHOW, SW_SHOWNA, SW_RESTORE, SW_SHOWDEFAULT and unknowns
        return swNormal;
    }
}

// ---------------------------------------------------------------------------------------

void TfrmStartupItem::Build() {
    SetText("Edit Startup Item");
    StyleDialog(*this);
    SetClientSize(520, 307);

    Image1 = Add<vcl::Image>("Image1", this, 8, 8, 32, 32);
    Image2 = Add<vcl::Image>("Image2", this, 8, 46, 16, 16);
    Image2->SetStretch(true);
    Image2->SetVisible(false);

    auto label = [this](const char* name, int left, int top, const char* text) {
        vcl::Label* l = Add<vcl::Label>(name, this, left, top, 0, 13);
        l->SetText(text);
        return l;
    };
    Label4 = label("Label4", 48, 12, "Name");
    edtName = Add<vcl::Edit>("edtName", this, 136, 8, 284, 21);
    Label1 = label("Label1", 48, 38, "Queued");
    ckbManaged = Add<vcl::CheckBox>("ckbManaged", this, 136, 36, 17, 17);
    Label8 = label("Label8", 48, 64, "Location");
    cbbLocation = Add<vcl::ComboBox>("cbbLocation", this, 136, 60, 284, 21);
    Label5 = label("Label5", 48, 92, "Command");
    edtCommand = Add<vcl::Edit>("edtCommand", this, 136, 88, 258, 21);
    btnBrowse = Add<vcl::Button>("btnBrowse", this, 397, 88, 23, 21);
    btnBrowse->SetText("...");
    Label7 = label("Label7", 48, 120, "Parameter(s)");
    edtParameter = Add<vcl::Edit>("edtParameter", this, 136, 116, 284, 21);

    Label6 = label("Label6", 48, 150, "Delay");
    struct Field {
        vcl::Edit*& edit;
        vcl::UpDown*& upDown;
        vcl::Label*& label;
        const char* names[3];
        const char* text;
        int left;
        int16_t max;
    };
    for (const Field& f :
         {Field{
              edtHours, udHours, lblHours, {"edtHours", "udHours", "lblHours"}, "hours", 136, 100},
          Field{
              edtMins, udMins, lblMinutes, {"edtMins", "udMins", "lblMinutes"}, "minutes", 222, 59},
          Field{edtSecs,
                udSecs,
                lblSeconds,
                {"edtSecs", "udSecs", "lblSeconds"},
                "seconds",
                320,
                59}}) {
        f.edit = Add<vcl::Edit>(f.names[0], this, f.left, 146, 33, 21);
        f.edit->SetText("0");
        f.edit->SetNumbersOnly(true);
        f.edit->SetTag(f.max);
        vcl::Edit* edit = f.edit;
        f.edit->OnChange = [this, edit](vcl::Object*) { DelayEditChange(*edit); };
        f.upDown = Add<vcl::UpDown>(f.names[1], this, f.left + 33, 146, 15, 21);
        f.upDown->SetMin(0);
        f.upDown->SetMax(f.max);
        f.upDown->SetAssociate(f.edit);
        f.upDown->SetTag(tagQueueOnly);
        f.label = label(f.names[2], f.left + 51, 150, f.text);
    }
    Label2 = label("Label2", 48, 178, "Window Size");
    cbbWindowSize = Add<vcl::ComboBox>("cbbWindowSize", this, 136, 174, 150, 21);
    cbbWindowSize->Items().Assign({"Hidden", "Normal", "Minimized", "Maximized"});
    Label3 = label("Label3", 48, 206, "Process Priority");
    cbbProcessPriority = Add<vcl::ComboBox>("cbbProcessPriority", this, 136, 202, 150, 21);
    cbbProcessPriority->Items().Assign({"Normal", "Idle", "High", "Real Time"});
    ckbSkippable = Add<vcl::CheckBox>("ckbSkippable", this, 136, 232, 17, 17);
    Label9 = label("Label9", 156, 234, "Allow skip");
    ckbWaitUntilActive = Add<vcl::CheckBox>("ckbWaitUntilActive", this, 136, 254, 17, 17);
    Label10 = label("Label10", 156, 256, "Wait until the appl fully active before loading next");
    ckbPauseUntilClosed = Add<vcl::CheckBox>("ckbPauseUntilClosed", this, 136, 276, 17, 17);
    Label11 = label("Label11", 156, 278, "Pause until this appl has been closed");
    for (vcl::Control* c : std::initializer_list<vcl::Control*>{
             Label6, lblHours, lblMinutes, lblSeconds, Label2, cbbWindowSize, Label3,
             cbbProcessPriority, ckbSkippable, Label9, ckbWaitUntilActive, Label10,
             ckbPauseUntilClosed, Label11})
        c->SetTag(tagQueueOnly);
    // The labels stand for the boxes' own captions: a click on one toggles its box.
    for (auto [l, box] :
         {std::pair{Label1, ckbManaged}, std::pair{Label9, ckbSkippable},
          std::pair{Label10, ckbWaitUntilActive}, std::pair{Label11, ckbPauseUntilClosed}})
        l->OnClick = [box](vcl::Object*) {
            if (box->Enabled()) box->SetChecked(!box->Checked());
        };

    // OK and Cancel stand at the top right, clear of the queue-only rows that come and go.
    btnOK = Add<vcl::Button>("btnOK", this, 437, 8, 75, 25);
    btnOK->SetText("OK");
    btnOK->SetDefault(true);
    btnCancel = Add<vcl::Button>("btnCancel", this, 437, 37, 75, 25);
    btnCancel->SetText("Cancel");
    btnCancel->SetCancel(true);
    btnCancel->SetModalResult(vcl::mrCancel);

    OpenDialog1 = Add<vcl::OpenDialog>("OpenDialog1");
    OpenDialog1->SetTitle("Select file to be executed");
    OpenDialog1->SetFilter("Executables|*.exe|All files|*.*");
    OpenDialog1->SetDefaultExt("*.exe");

    ckbManaged->OnClick = [this](vcl::Object*) { ckbManagedClick(); };
    btnBrowse->OnClick = [this](vcl::Object*) { btnBrowseClick(); };
    btnOK->OnClick = [this](vcl::Object*) { btnOKClick(); };
    OnShow = [this](vcl::Object*) { FormShow(); };
    FormCreate();
}

void TfrmStartupItem::FormCreate() {
    lang_.SetLangManager(&QvoSystem().LangManager());
    lang_.AddClient(this, lckCaption, ids::EditStartupItem);
    lang_.AddClient(Label4, lckCaption, ids::Name);
    lang_.AddClient(Label8, lckCaption, ids::Location);
    lang_.AddClient(Label5, lckCaption, ids::Command);
    lang_.AddClient(Label6, lckCaption, ids::Delay);
    lang_.AddClient(lblSeconds, lckCaption, ids::Seconds);
    lang_.AddClient(Label2, lckCaption, ids::WindowSize);
    lang_.AddClient(Label3, lckCaption, ids::ProcessPriority);
    lang_.AddClient(Label10, lckCaption, ids::WaitUntilItemActive);
    lang_.AddClient(Label11, lckCaption, ids::PauseUntilItemClose);
    lang_.AddClient(btnOK, lckCaption, ids::OK);
    lang_.AddClient(btnCancel, lckCaption, ids::Cancel);
    lang_.AddClient(OpenDialog1, lckCaption, ids::OpenDlgTitle);
    lang_.AddClient(
        &cbbWindowSize->Items(), 0, "",
        {0, new vcl::StringList{ids::Hidden, ids::Normal, ids::Minimized, ids::Maximized}});
    lang_.AddClient(&cbbProcessPriority->Items(), 0, "",
                    {0, new vcl::StringList{ids::Normal, ids::Idle, ids::High, ids::RealTime}});

    for (unsigned kind = slHKLMRun; kind <= slHKCURun64; ++kind)
        cbbLocation->Items().Add(QvoSystem().LocationText(kind));
    cbbLocation->OnChange = [this](vcl::Object*) { cbbLocation->SetHint(cbbLocation->Text()); };
    ArrangeColumns();
    edtCommand->OnChange = [this](vcl::Object*) { edtCommand->SetHint(edtCommand->Text()); };
}

void TfrmStartupItem::ArrangeColumns() {
    // The field column starts after the widest label of the language, the buttons after the
    // widest row.
    int labels = 0;
    for (vcl::Label* l : {Label4, Label1, Label8, Label5, Label7, Label6, Label2, Label3})
        labels = std::max(labels, l->Left() + l->Width());
    const int shift = std::max(FieldColumn, labels + 8) - FieldColumn;
    int right = 0;
    for (vcl::Control* c : Controls()) {
        if (c == btnOK || c == btnCancel) continue;
        if (shift > 0 && c->Left() >= FieldColumn) c->SetLeft(c->Left() + shift);
        right = std::max(right, c->Left() + c->Width());
    }
    btnOK->SetLeft(right + 12);
    btnCancel->SetLeft(right + 12);
    SetClientWidth(right + 12 + 75 + 8);
}

bool TfrmStartupItem::IsReadOnly() const {
    if (readOnly_) return true;
    return item_ != nullptr && item_->IsReadOnly();
}

void TfrmStartupItem::SetReadOnly(bool value) {
    if (value == readOnly_) return;
    readOnly_ = value;
    RefreshControlStates();
}

void TfrmStartupItem::SetItem(TStartupItem* item) {
    item_ = item;
    if (item_) LoadItem();
}

void TfrmStartupItem::RefreshControlStates() {
    const bool readOnly = IsReadOnly();
    Image2->SetVisible(readOnly);
    // The shield at the system's small-icon size, the size it is shown at (crisp at any DPI);
    // shared, never destroyed.
    if (readOnly && !Image2->Icon())
        Image2->SetIcon(static_cast<HICON>(::LoadImageA(
            nullptr, MAKEINTRESOURCEA(32518), IMAGE_ICON, ::GetSystemMetrics(SM_CXSMICON),
            ::GetSystemMetrics(SM_CYSMICON), LR_SHARED)));
    // The parameters and the delay fields stay editable; without OK nothing is stored.
    for (vcl::Control* c : std::initializer_list<vcl::Control*>{
             cbbLocation, btnBrowse, btnOK, ckbManaged, cbbWindowSize, cbbProcessPriority,
             ckbSkippable, ckbWaitUntilActive, ckbPauseUntilClosed, udHours, udMins, udSecs})
        c->SetEnabled(!readOnly);
    edtName->SetReadOnly(readOnly);
    edtCommand->SetReadOnly(readOnly);
}

void TfrmStartupItem::LoadItem() {
    // The boxes set here are no user's clicks: nothing is preset while the item loads.
    loading_ = true;
    struct Loaded {
        bool& flag;
        ~Loaded() { flag = false; }
    } loaded{loading_};
    RefreshControlStates();
    edtName->SetText(item_->Name());
    ckbManaged->SetChecked(item_->Managed());
    SetCommandBox(item_->GetProgram());
    edtParameter->SetText(item_->GetParams());
    cbbLocation->SetItemIndex(static_cast<int>(item_->Location()) - 1);
    cbbLocation->SetHint(cbbLocation->Text());
    cbbLocation->SetEnabled(cbbLocation->Enabled() && WinProcessUser().IsAdmin() &&
                            QvoSystem().IsAllUsersScope() && !readOnly_);
    loadedWindowSize_ = WindowSizeIndex(item_->WindowSize());
    cbbWindowSize->SetItemIndex(loadedWindowSize_);
    loadedPriority_ = item_->Priority() <= spRealTime ? int(item_->Priority()) : int(spNormal);
    cbbProcessPriority->SetItemIndex(loadedPriority_);
    ckbSkippable->SetChecked(item_->Skippable());
    ckbWaitUntilActive->SetChecked(item_->WaitUntilActive());
    ckbPauseUntilClosed->SetChecked(item_->PauseUntilClosed());
    loadedDelay_ = item_->Delay();
    ShowDelay(loadedDelay_);
    shownDelay_ = DelayFromControls();
}

void TfrmStartupItem::SetCommandBox(const std::string& program) {
    if (edtCommand->Text() == program) return;
    edtCommand->SetText(program);
    Image1->SetIcon(GetAssociatedIcon(item_ ? item_->GetResolvedProgram() : program), true);
}

void TfrmStartupItem::ShowDelay(int32_t milliseconds) {
    ShowDuration(*udHours, *udMins, *udSecs, milliseconds);
}

int32_t TfrmStartupItem::DelayFromControls() const {
    return ReadDuration(*udHours, *udMins, *udSecs);
}

bool TfrmStartupItem::DelayUntouched() const {
    return DelayFromControls() == shownDelay_;
}

int32_t TfrmStartupItem::EditedDelay() const {
    return DelayUntouched() ? loadedDelay_ : DelayFromControls();
}

// Ticking Queued gives a delay the queue can run (at least a second) after the last queued
// item, unless the item has one.
void TfrmStartupItem::ckbManagedClick() {
    if (loading_) return;
    if (ckbManaged->Checked() && EditedDelay() < 1000)
        ShowDelay(QvoSystem().GetLastManagedDelay() + QvoSystem().Settings().GetDelayInterval());
    LayoutQueueControls();
}

void TfrmStartupItem::LayoutQueueControls() {
    const bool queued = ckbManaged->Checked();
    int bottom = 0;
    for (vcl::Control* c : Controls()) {
        if (c->Tag() > 0) c->SetVisible(queued);
        if (c->Visible() && c->Tag() != tagNoHeight)
            bottom = std::max(bottom, c->Top() + c->Height());
    }
    SetClientHeight(bottom + 16);
}

// A queued item without a delay gets the preset one; any other delay stays as loaded, even one
// below a second that the fields show as 0:0:0, so OK without a change changes nothing.
void TfrmStartupItem::FormShow() {
    OnShow = nullptr;
    if (ckbManaged->Checked() && EditedDelay() == 0)
        ShowDelay(QvoSystem().GetLastManagedDelay() + QvoSystem().Settings().GetDelayInterval());
    LayoutQueueControls();
}

void TfrmStartupItem::DelayEditChange(vcl::Edit& edit) {
    if (inDelayChange_) return;
    const intptr_t limit = edit.Tag();
    if (limit == 0 || edit.Text().empty()) return;
    if (StrToInt(edit.Text()) <= limit) return;
    inDelayChange_ = true;
    try {
        edit.SetText(std::to_string(limit));
    } catch (...) {
        inDelayChange_ = false;
        throw;
    }
    inDelayChange_ = false;
    edit.SelectAll();
    throw Exception("Only 0 - " + std::to_string(limit) + " is valid for this field");
}

void TfrmStartupItem::btnBrowseClick() {
    std::string folder = ExtractFilePath(item_ ? item_->GetResolvedProgram() : std::string());
    if (folder.empty()) folder = WinSystem().WindowsDir();
    OpenDialog1->SetInitialDir(folder);
    OpenDialog1->SetFileName(ExtractFileName(edtCommand->Text()));
    if (!OpenDialog1->Execute() || OpenDialog1->FileName().empty() || !item_) return;
    item_->SetProgram(OpenDialog1->FileName());
    SetCommandBox(item_->GetProgram());
    if (edtCommand->HandleAllocated()) edtCommand->SetFocus();
}

void TfrmStartupItem::btnOKClick() {
    Validate();
    StoreItem();
    SetModalResult(vcl::mrOk);
}

void TfrmStartupItem::Validate() {
    auto fail = [](vcl::Edit* field, const std::string& message) {
        if (field->HandleAllocated() && field->CanFocus()) field->SetFocus();
        throw EStartupItemError(message);
    };
    if (Trim(edtName->Text()).empty()) fail(edtName, lang_.GetText(ids::NoItemName));
    // A shortcut's name becomes its file's name; a Run value takes any name but the empty one.
    const int location = cbbLocation->ItemIndex() >= 0 ? cbbLocation->ItemIndex() + 1
                         : item_                       ? int(item_->Location())
                                                       : int(slNone);
    if ((location == slUserStartup || location == slCommonStartup) &&
        !IsValidStartupLinkName(edtName->Text()))
        fail(edtName, "\"" + edtName->Text() +
                          "\" cannot be the name of a shortcut in a Startup folder: a file name "
                          "must not contain \\ / : * ? \" < > | or control characters.");
    if ((location == slUserStartup || location == slCommonStartup) &&
        IsReservedDeviceName(edtName->Text()))
        fail(edtName, "\"" + edtName->Text() +
                          "\" cannot be the name of a shortcut in a Startup folder: Windows "
                          "reserves it for a device.");
    // A name the item already has where it already is stays acceptable: an item and the entry
    // a program put back beside it share it until the user settles which one goes. A new item
    // has no place yet.
    const bool moved = !item_ || item_->OriginalLocation() == slNone ||
                       !SameText(edtName->Text(), item_->Name()) ||
                       !SameSystemEntry(static_cast<TStartupLocation>(location), item_->Location());
    if (moved && nameTaken_ && nameTaken_(edtName->Text(), static_cast<unsigned>(location)))
        fail(edtName, "\"" + edtName->Text() +
                          "\" is the name of another startup entry in this place already. Saving "
                          "would replace that entry: please choose another name.");
    const std::string command = Trim(edtCommand->Text());
    if (command.empty()) fail(edtCommand, lang_.GetText(ids::NoCommandMsg));
    if (!ItemCommandExists(command))
        fail(edtCommand, FillPlaceholder(lang_.GetText(ids::FileNotExists), command));
    // A queued item runs a second after the queue starts at the earliest: the item held
    // queued before the store, or queued by the box. A delay the item brought along and the
    // user left as it was stays.
    if (item_ && (item_->Managed() || ckbManaged->Checked()) && EditedDelay() < 1000 &&
        !(item_->Managed() && ckbManaged->Checked() && DelayUntouched()))
        fail(edtSecs, "Please adjust the delay to meet minimum delay");
}

void TfrmStartupItem::StoreItem() {
    if (!item_) return;
    item_->SetManaged(ckbManaged->Checked());
    if (cbbLocation->ItemIndex() >= 0)
        item_->SetLocation(static_cast<TStartupLocation>(cbbLocation->ItemIndex() + 1));
    item_->SetName(edtName->Text());
    item_->SetProgram(edtCommand->Text());
    item_->SetParams(edtParameter->Text());
    item_->SetDelay(EditedDelay());
    // A value the lists have no line for stays unless the user picked another line.
    if (cbbProcessPriority->ItemIndex() >= 0 && cbbProcessPriority->ItemIndex() != loadedPriority_)
        item_->SetPriority(static_cast<uint8_t>(cbbProcessPriority->ItemIndex()));
    item_->SetSkippable(ckbSkippable->Checked());
    item_->SetWaitUntilActive(ckbWaitUntilActive->Checked());
    item_->SetPauseUntilClosed(ckbPauseUntilClosed->Checked());
    if (cbbWindowSize->ItemIndex() >= 0 && cbbWindowSize->ItemIndex() != loadedWindowSize_)
        item_->SetWindowSize(static_cast<uint8_t>(cbbWindowSize->ItemIndex()));
}
