// The delete confirmation: the shared message form with the entry between the question and
// the warning, its buttons made at run time, and its layout arithmetic.
#include "DialogTesting.h"
#include "gui/Form_ItemMessage.h"
#include "startup/StartupLib.h"
#include <gmock/gmock.h>

using namespace vcltest;
namespace ids = qvo_LangIDs;

namespace {

class DeleteConfirmation : public DialogTest {
protected:
    // Item builds an item that the caller owns; the forms only get item.get(), so the unique_ptr
    // has to outlive every form and ConfirmDeleteItem call that uses it.
    static std::unique_ptr<TStartupItem> Item(const std::string& name, const std::string& command) {
        auto item = std::make_unique<TStartupItem>();
        item->SetNameDirect(name);
        item->SetCommand(command);
        item->SetLocationDirect(slHKCURun);
        return item;
    }
};

// Each ExpectModal handler is set before the call that shows the dialog. The four set up below
// meet the four calls of the loop in order: No, Escape, closing the form and Enter. Only the Yes
// click above makes ConfirmDeleteItem return true.
TEST_F(DeleteConfirmation, OnlyYesConfirms) {
    auto item = Item("Notes", "C:\\windows\\notepad.exe /a");
    ExpectModal<TfrmDeleteItemWarn>([](TfrmDeleteItemWarn& f) {
        EXPECT_EQ(f.Text(), "Delete item");
        EXPECT_EQ(f.Label1->Text(), Text(ids::AboutToDeleteItem));
        EXPECT_EQ(f.lblMsg->Text(), Text(ids::DeleteItemWarn));
        EXPECT_EQ(f.lblItemInfo->Text(), "Notes\r\nC:\\windows\\notepad.exe /a");
        ASSERT_EQ(f.Buttons.size(), 2u);
        EXPECT_EQ(f.Buttons[0]->Name(), "BtnYes");
        EXPECT_EQ(f.Buttons[0]->Text(), "&Yes");
        EXPECT_EQ(f.Buttons[1]->Name(), "BtnNo");
        EXPECT_EQ(f.Buttons[1]->Text(), "&No");
        // No holds the focus at start.
        EXPECT_TRUE(f.Buttons[1]->Focused());
        EXPECT_NE(f.Image1->Icon(), nullptr);
        f.Buttons[0]->Click();
    });
    EXPECT_TRUE(ConfirmDeleteItem(item.get()));

    ExpectModal<TfrmDeleteItemWarn>([](TfrmDeleteItemWarn& f) { f.Buttons[1]->Click(); });
    ExpectModal<TfrmDeleteItemWarn>([](TfrmDeleteItemWarn& f) { PressKey(f, VK_ESCAPE); });
    ExpectModal<TfrmDeleteItemWarn>([](TfrmDeleteItemWarn& f) { f.Close(); });
    // Enter is a refusal too, because No holds the focus, as checked above.
    ExpectModal<TfrmDeleteItemWarn>([](TfrmDeleteItemWarn& f) { PressKey(f, VK_RETURN); });
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE(ConfirmDeleteItem(item.get())) << i;
}

// The width is the rightmost label edge plus 16, but at least two 81-pixel button slots plus 32.
// For example, a right edge of 300 gives 316, while a right edge of 150 gives max(166, 194) = 194.
TEST_F(DeleteConfirmation, LayoutFollowsTheLabels) {
    auto item = Item("Notes", "C:\\windows\\notepad.exe");
    auto f = vcl::Form::Create<TfrmDeleteItemWarn>(nullptr);
    f->BuildDialog(mtWarning, mbYesNo, mbNo, 0);
    f->SetItem(item.get());
    int right = 0;
    for (vcl::Label* l : {f->lblItemInfo, f->lblMsg, f->Label1})
        right = std::max(right, l->Left() + l->Width());
    EXPECT_EQ(f->ClientWidth(), std::max(right + 16, 2 * 81 + 32));
    // Image2 sits 8 below Label1 and the item info starts level with it. lblMsg then goes 8 below
    // whichever of the two ends lower.
    EXPECT_EQ(f->Image2->Top(), f->Label1->Top() + f->Label1->Height() + 8);
    EXPECT_EQ(f->lblItemInfo->Top(), f->Image2->Top());
    EXPECT_EQ(f->lblMsg->Top(), std::max(f->Image2->Top() + f->Image2->Height(),
                                         f->lblItemInfo->Top() + f->lblItemInfo->Height()) +
                                    8);
    // The buttons are a row of two 75-pixel buttons with a 6-pixel gap, 156 in all, centred 16
    // below the message. With a width of 316, x = 158 - 78 = 80, and the second button starts at
    // 161.
    const int top = f->lblMsg->Top() + f->lblMsg->Height() + 16;
    const int x = f->ClientWidth() / 2 - (2 * 75 + 6) / 2;
    EXPECT_EQ(f->Buttons[0]->Left(), x);
    EXPECT_EQ(f->Buttons[1]->Left(), x + 81);
    for (vcl::Button* b : f->Buttons) {
        EXPECT_EQ(b->Top(), top);
        EXPECT_EQ(b->Width(), 75);
        EXPECT_EQ(b->Height(), 25);
    }
    // The form ends 41 below the buttons' top, which leaves 16 under their 25-pixel height.
    EXPECT_EQ(f->ClientHeight(), top + 41);
    ExpectTidyLayout(*f, f->ClientWidth(), f->ClientHeight());
}

// The long item has a 241-character name and a 305-character command. lblItemInfo stops at
// ItemInfoMaxWidth. The form is never narrower than the short item's form, and never wider than
// the wider capped label plus the 16-pixel margin.
TEST_F(DeleteConfirmation, ALongNameWidensUpToTheLabelLimit) {
    auto shortItem = Item("A", "a.exe");
    auto longItem =
        Item(std::string(40, 'N') + " " + std::string(200, 'M'), "C:\\x\\" + std::string(300, 'c'));
    auto narrow = vcl::Form::Create<TfrmDeleteItemWarn>(nullptr);
    narrow->BuildDialog(mtWarning, mbYesNo, mbNo, 0);
    narrow->SetItem(shortItem.get());
    auto wide = vcl::Form::Create<TfrmDeleteItemWarn>(nullptr);
    wide->BuildDialog(mtWarning, mbYesNo, mbNo, 0);
    wide->SetItem(longItem.get());
    EXPECT_LE(wide->lblItemInfo->Width(), TfrmDeleteItemWarn::ItemInfoMaxWidth);
    EXPECT_GE(wide->ClientWidth(), narrow->ClientWidth());
    EXPECT_LE(wide->ClientWidth(),
              std::max(wide->lblItemInfo->Left() + TfrmDeleteItemWarn::ItemInfoMaxWidth,
                       wide->lblMsg->Left() + TfrmDeleteItemWarn::MessageMaxWidth) +
                  16);
    ExpectTidyLayout(*wide, wide->ClientWidth(), wide->ClientHeight());
}

TEST_F(DeleteConfirmation, AProgramWithoutIconStillShowsNameAndCommand) {
    auto item = Item("Gone", "C:\\nowhere\\gone.exe --flag");
    auto f = vcl::Form::Create<TfrmDeleteItemWarn>(nullptr);
    f->BuildDialog(mtWarning, mbYesNo, mbNo, 0);
    f->SetItem(item.get());
    EXPECT_EQ(f->lblItemInfo->Text(), "Gone\r\nC:\\nowhere\\gone.exe --flag");
    // Passing null empties the entry text and leaves Image2 without an icon.
    f->SetItem(nullptr);
    EXPECT_EQ(f->lblItemInfo->Text(), "");
    EXPECT_EQ(f->Image2->Icon(), nullptr);
}

// Each button in the set becomes one button, named and given its modal result by the table, in the
// table's order. An empty set still yields a single OK.
TEST_F(DeleteConfirmation, ButtonsComeFromTheTable) {
    struct Case {
        TMsgDlgButtons buttons;
        std::vector<std::string> names;
        std::vector<int> results;
    };
    const Case cases[] = {
        {0, {"BtnOK"}, {vcl::mrOk}}, // an empty set makes OK alone
        {MsgDlgButtons({mbYes, mbNo, mbCancel}),
         {"BtnYes", "BtnNo", "BtnCancel"},
         {vcl::mrYes, vcl::mrNo, vcl::mrCancel}},
        {MsgDlgButtons({mbAbort, mbRetry, mbIgnore, mbAll, mbNoToAll, mbYesToAll}),
         {"BtnAbort", "BtnRetry", "BtnIgnore", "BtnAll", "BtnNoToAll", "BtnYesToAll"},
         {vcl::mrAbort, vcl::mrRetry, vcl::mrIgnore, vcl::mrAll, vcl::mrNoToAll, vcl::mrYesToAll}},
    };
    for (const Case& c : cases) {
        auto f = vcl::Form::Create<TfrmDeleteItemWarn>(nullptr);
        f->BuildDialog(mtWarning, c.buttons, mbNo, 0);
        std::vector<std::string> names;
        std::vector<int> results;
        for (vcl::Button* b : f->Buttons) {
            names.push_back(b->Name());
            results.push_back(b->GetModalResult());
        }
        EXPECT_EQ(names, c.names);
        EXPECT_EQ(results, c.results);
        const int n = static_cast<int>(f->Buttons.size());
        // Each button needs an 81-pixel slot (75 wide plus the 6 gap), plus 32 of margin, so the
        // six-button case needs at least 6 * 81 + 32 = 518.
        EXPECT_GE(f->ClientWidth(), n * 81 + 32);
    }
}

} // namespace
