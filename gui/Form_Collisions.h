#pragma once
// The collisions dialog: queued entries that their applications put back into a system
// startup location. The user ticks those to leave the queue; OK takes them out, saves and
// applies, so the entries the applications re-added stay in Windows.
#include "vcl/Forms.h"
#include "lang/vLangMan.h"
#include <memory>
#include <vector>

namespace vcl {
class Button;
class Grid;
class ImageList;
class Label;
class Node;
} // namespace vcl
class TStartupItem;

// What the dialog knows of each listed item, in the order the records were made.
class TItemDatas {
public:
    struct TItemData {
        TStartupItem* Item = nullptr; // not owned
        int ImageIndex = -1;
        bool Checked = false; // whether the item leaves the queue on OK
    };
    int Count() const noexcept { return static_cast<int>(records_.size()); }
    TItemData& operator[](int index) const { return *records_.at(static_cast<size_t>(index)); }
    // The first record of the item; none when it has none.
    TItemData* Find(const TStartupItem* item) const;
    // The item's record, made when it has none: ticked exactly when the item may be changed.
    TItemData& GetOrAdd(TStartupItem* item);

private:
    std::vector<std::unique_ptr<TItemData>> records_;
};

class TfrmCollisions : public vcl::Form {
public:
    explicit TfrmCollisions(vcl::Component* owner);
    ~TfrmCollisions() override;

    vcl::Button* btnOK = nullptr;
    vcl::ImageList* imgIcons = nullptr;
    vcl::Grid* vstCollisions = nullptr;
    vcl::Label* Label8 = nullptr;
    vcl::Button* BitBtn1 = nullptr; // Check All
    vcl::Button* BitBtn2 = nullptr; // Uncheck All

    TItemDatas& ItemDatas() noexcept { return datas_; }
    // What a node of the list carries.
    struct TNodeData {
        TStartupItem* Item = nullptr;
        int ImageIndex = -1;
        TItemDatas::TItemData* Record = nullptr;
    };
    static TNodeData& NodeData(vcl::Node* node);
    // Fills the list again from the system object's collisions.
    void FillTree();

    // Posted by the list's veto of a check change: WParam is the node.
    static constexpr UINT WM_CHECKNODE = WM_USER + 127;

protected:
    void Build() override;
    LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp) override;

private:
    void FormCreate();
    void ToggleNode(vcl::Node* node);
    void SetAllChecked(bool checked);
    void ShowNodeCheck(vcl::Node* node);
    void vstCollisionsDblClick();
    void btnOKClick();

    TItemDatas datas_;
    std::vector<std::unique_ptr<TNodeData>> nodeDatas_;
    TLangProxy lang_;
};
