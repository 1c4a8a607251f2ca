/*
 * Lists the startup items that are both queued and back in Windows startup, each with its
 * program's icon and a check that marks it for removal from the queue. TItemDatas keeps one record
 * per item, holding its check, across refills of the grid. Each grid node points at a TNodeData
 * that links the item to that record. Checks change only through a posted WM_CHECKNODE, and OK
 * removes the checked items from the queue in one call.
 */
#include "Form_Collisions.h"
#include "DialogStyle.h"
#include "FileInfo.h"
#include "Form_Item.h"
#include "lang/qvo_LangIDs.h"
#include "startup/StartupLib.h"
#include "system/qvo_system.h"
#include "vcl/Vcl.h"

namespace ids = qvo_LangIDs;

// This is a linear search by pointer; it answers null when the item has no record.
TItemDatas::TItemData* TItemDatas::Find(const TStartupItem* item) const {
    for (const auto& record : records_)
        if (record->Item == item) return record.get();
    return nullptr;
}

TItemDatas::TItemData& TItemDatas::GetOrAdd(TStartupItem* item) {
    if (TItemData* found = Find(item)) return *found;
    auto record = std::make_unique<TItemData>();
    record->Item = item;
    // A new record starts checked unless the item is read-only; a record found again keeps the
    // check the user left.
    record->Checked = !item->IsReadOnly();
    // Records are owned through unique_ptr, so the references and pointers handed out stay valid
    // as the vector grows.
    records_.push_back(std::move(record));
    return *records_.back();
}

// ---------------------------------------------------------------------------------------

TfrmCollisions::TfrmCollisions(vcl::Component* owner) : vcl::Form(owner) {}
TfrmCollisions::~TfrmCollisions() = default;

TfrmCollisions::TNodeData& TfrmCollisions::NodeData(vcl::Node* node) {
    // Nodes are made only by FillTree, each with a TNodeData as its Data.
    return *static_cast<TNodeData*>(node->Data);
}

void TfrmCollisions::Build() {
    StyleDialog(*this);
    SetText("Queued Item Readded to System Startups");
    SetClientSize(594, 391);

    btnOK = Add<vcl::Button>("btnOK", this, 8, 352, 75, 25);
    btnOK->SetText("OK");
    btnOK->SetDefault(true);
    imgIcons = Add<vcl::ImageList>("imgIcons", 16, 16);
    vstCollisions = Add<vcl::Grid>("vstCollisions", this, 8, 128, 577, 177);
    Label8 = Add<vcl::Label>("Label8", this, 8, 8, 577, 113);
    // The prompt keeps its box: three paragraphs wrapped inside it.
    Label8->SetAutoSize(false);
    Label8->SetWordWrap(true);
    Label8->SetBounds(8, 8, 577, 113);
    BitBtn1 = Add<vcl::Button>("BitBtn1", this, 8, 312, 75, 25);
    BitBtn1->SetText("Check &All");
    BitBtn2 = Add<vcl::Button>("BitBtn2", this, 88, 312, 75, 25);
    BitBtn2->SetText("&Uncheck All");

    vstCollisions->SetImages(imgIcons);
    vstCollisions->SetNodeHeight(20);
    vstCollisions->SetGridLines(true);
    vstCollisions->AddColumn("Delete", 50);
    vstCollisions->AddColumn("Name", 160);
    vstCollisions->AddColumn("Command", 220);
    vstCollisions->AddColumn("Location", 150);
    vstCollisions->SetSortColumn(2);
    vstCollisions->OnGetText = [](vcl::Grid&, vcl::Node& node, int column, std::string& text) {
        TStartupItem* item = NodeData(&node).Item;
        if (!item) return;
        switch (column) {
        case 1:
            text = item->Name();
            break;
        case 2:
            text = item->GetCommand();
            break;
        case 3:
            text = QvoSystem().LocationText(item->Location());
            break;
        default:
            text.clear();
        }
    };
    vstCollisions->OnGetImageIndex = [](vcl::Grid&, vcl::Node& node, int column, int& index) {
        index = column == 0 ? NodeData(&node).ImageIndex : -1;
    };
    // The command column orders the list, as its header arrow says.
    vstCollisions->OnCompareNodes = [](vcl::Grid& grid, vcl::Node& a, vcl::Node& b, int column) {
        // With no column, every pair counts as equal.
        if (column < 0) return 0;
        return CompareLangText(grid.CellText(&a, column), grid.CellText(&b, column));
    };
    // The list never changes a check itself: the form decides after the click is over.
    vstCollisions->OnChecking = [this](vcl::Grid&, vcl::Node& node, vcl::CheckState&,
                                       bool& allowed) {
        // The node's address travels in wParam; ToggleNode checks that it is still in the grid
        // before using it.
        allowed = false;
        ::PostMessageA(Handle(), WM_CHECKNODE, reinterpret_cast<WPARAM>(&node), 0);
    };
    vstCollisions->OnDblClick = [this](vcl::Grid&) { vstCollisionsDblClick(); };
    BitBtn1->OnClick = [this](vcl::Object*) { SetAllChecked(true); };
    BitBtn2->OnClick = [this](vcl::Object*) { SetAllChecked(false); };
    btnOK->OnClick = [this](vcl::Object*) { btnOKClick(); };
    FormCreate();
}

void TfrmCollisions::FormCreate() {
    lang_.SetLangManager(&QvoSystem().LangManager());
    lang_.AddClient(this, lckCaption, ids::ItemReaddedTitle);
    lang_.AddClient(Label8, lckCaption, ids::ItemReaddedPrompt);
    FillTree();
}

void TfrmCollisions::FillTree() {
    // The grid is emptied before the node datas it points at are freed; the item records stay, so
    // checks survive a refill.
    vstCollisions->Clear();
    nodeDatas_.clear();
    vstCollisions->BeginUpdate();
    try {
        for (TStartupItem* item : QvoSystem().Collisions()) {
            // AddFileIcon adds exactly one image per call, even for an unknown path, so image
            // stays the icon of this item.
            const int image = AddFileIcon(item->GetResolvedProgram(), imgIcons->Handle());
            TItemDatas::TItemData& record = datas_.GetOrAdd(item);
            record.ImageIndex = image;
            nodeDatas_.push_back(std::make_unique<TNodeData>(TNodeData{item, image, &record}));
            vcl::Node* node = vstCollisions->AddNode(nodeDatas_.back().get());
            ShowNodeCheck(node);
        }
    } catch (...) {
        vstCollisions->EndUpdate();
        throw;
    }
    vstCollisions->EndUpdate();
    // The grid is sorted once filling ends, on the command column, in whatever direction it holds.
    vstCollisions->Sort(2, vstCollisions->GetSortDirection());
}

void TfrmCollisions::ShowNodeCheck(vcl::Node* node) {
    const TNodeData& data = NodeData(node);
    vcl::CheckState state;
    // A read-only item always shows the pressed, unchecked box, whatever its record says.
    if (data.Item->IsReadOnly())
        state = vcl::CheckState::UncheckedPressed;
    else
        state = data.Record->Checked ? vcl::CheckState::Checked : vcl::CheckState::Unchecked;
    vstCollisions->SetCheckState(node, state);
}

LRESULT TfrmCollisions::WindowProc(UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_CHECKNODE) {
        ToggleNode(reinterpret_cast<vcl::Node*>(wp));
        return 0;
    }
    return vcl::Form::WindowProc(msg, wp, lp);
}

void TfrmCollisions::ToggleNode(vcl::Node* node) {
    // The list may have been refilled since the click.
    if (!vstCollisions->Contains(node)) return;
    TNodeData& data = NodeData(node);
    // The record is left unchanged when the item is read-only.
    if (data.Item->IsReadOnly()) throw Exception(lang_.GetText(ids::CanNotModifyItem));
    data.Record->Checked = !data.Record->Checked;
    ShowNodeCheck(node);
    vstCollisions->RepaintNode(node);
}

void TfrmCollisions::SetAllChecked(bool checked) {
    for (vcl::Node* node : vstCollisions->Nodes()) {
        TNodeData& data = NodeData(node);
        // Read-only items keep their state, so Check All and Uncheck All pass over them.
        if (data.Item->IsReadOnly()) continue;
        data.Record->Checked = checked;
        ShowNodeCheck(node);
        vstCollisions->RepaintNode(node);
    }
}

void TfrmCollisions::vstCollisionsDblClick() {
    vcl::Node* node = vstCollisions->SelectedNode();
    // Nothing happens without a selection, and the editor only shows the item.
    if (!node) return;
    auto editor = vcl::Form::Create<TfrmStartupItem>(this);
    editor->SetReadOnly(true);
    editor->SetItem(NodeData(node).Item);
    editor->ShowModal();
}

void TfrmCollisions::btnOKClick() {
    std::vector<TStartupItem*> leaving;
    for (int i = 0; i < datas_.Count(); ++i)
        if (datas_[i].Checked && datas_[i].Item) leaving.push_back(datas_[i].Item);
    if (leaving.empty()) {
        SetModalResult(vcl::mrCancel);
        return;
    }
    // The items are freed by their removal: nothing shown may point at them any more.
    vstCollisions->Clear();
    // Nulling the removed items also keeps Find from matching a later item at a freed address.
    for (int i = 0; i < datas_.Count(); ++i)
        if (datas_[i].Checked) datas_[i].Item = nullptr;
    // They leave the list before it is saved and applied, so the entries their applications
    // put back stay in Windows. A failed save still ends the dialog: the items are gone.
    SetModalResult(vcl::mrOk);
    // mrOk is set before the removal, so mrCancel after it means the removal failed.
    if (!QvoSystem().RemoveFromQueue(leaving)) SetModalResult(vcl::mrCancel);
}
