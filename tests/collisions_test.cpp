// The collisions dialog: queued entries whose applications put them back into the system. The
// whole road from the scan through the dialog to the save, and the dialog's own rules.
#include "DialogTesting.h"
#include "StartupEntries.h"
#include "gui/Form_Collisions.h"
#include "gui/Form_Item.h"
#include "system/ItemListFile.h"
#include <gmock/gmock.h>
#include <fstream>

using namespace vcltest;
using namespace entries;
namespace ids = qvo_LangIDs;

namespace {

// Each test starts with the process user guard set by Set(true, true, true), no saved item lists,
// empty system and collision lists, and three small program files in a scratch folder so the
// commands name files that exist.
class Collisions : public DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        ProcessUserGuard::Set(true, true, true);
        DeleteLists();
        scratch_ = MakeScratchFolder("collisions");
        // Each program file holds only the two bytes "MZ".
        for (const char* program : {"alpha.exe", "beta.exe", "gamma.exe"})
            std::ofstream(scratch_ + "\\" + program) << "MZ";
        QvoSystem().Items().Clear();
        QvoSystem().Collisions().Clear();
    }
    void TearDown() override {
        // The collision event is cleared before the lists, so no handler set by a test runs after
        // it.
        QvoSystem().OnCollision = nullptr;
        QvoSystem().Collisions().Clear();
        QvoSystem().Items().Clear();
        DeleteLists();
        DialogTest::TearDown();
    }
    // Removes the user and machine item list files, so no queue saved by an earlier test is read
    // back.
    static void DeleteLists() {
        ::DeleteFileA(UserItemListPath().c_str());
        ::DeleteFileA(MachineItemListPath().c_str());
    }
    std::string Command(const char* program) const {
        // The quoted full path of a scratch program followed by " /tray"; Run values and dialog
        // cells are compared against it.
        return Quoted(scratch_ + "\\" + program) + " /tray";
    }
    // The entries as Windows has them, taken into the queue and saved: their Run values go.
    void QueueEntries(const std::vector<std::pair<const char*, const char*>>& entries) {
        for (auto [name, program] : entries)
            PutRunValue(UserRun, name, Command(program));
        // The refresh reads the new Run values into the system list as unqueued items at
        // slHKCURun.
        QvoSystem().Refresh();
        int delay = 5000;
        for (auto [name, program] : entries) {
            TStartupItem* item = nullptr;
            ASSERT_TRUE(QvoSystem().Items().FindByName(name, slHKCURun, 0, item));
            item->SetManaged(true);
            // delay grows before it is passed, so the first entry gets 6000 and the second 7000.
            item->SetDelay(delay += 1000);
        }
        // Saving the queue takes the entries' Run values out of the registry, which the loop below
        // checks.
        QvoSystem().SaveManagedItems(true);
        for (auto [name, program] : entries)
            ASSERT_FALSE(FindRunValue(UserRun, name));
    }
    // One name can be listed twice, queued and as its system entry; Queued and Unqueued return the
    // first item of that name with the wanted Managed flag, or null.
    static TStartupItem* Queued(const char* name) {
        for (TStartupItem* item : QvoSystem().Items())
            if (item->Name() == name && item->Managed()) return item;
        return nullptr;
    }
    static TStartupItem* Unqueued(const char* name) {
        for (TStartupItem* item : QvoSystem().Items())
            if (item->Name() == name && !item->Managed()) return item;
        return nullptr;
    }
    static vcl::Node* NodeOf(TfrmCollisions& f, const char* name) {
        // Finds the dialog row whose item has the given name, or null.
        for (vcl::Node* node : f.vstCollisions->Nodes())
            if (TfrmCollisions::NodeData(node).Item->Name() == name) return node;
        return nullptr;
    }
    // Shows the dialog from the system's collision event, as the main window does.
    int ShowOnCollision() {
        // shown counts how often the event fires; result stays -1 if the dialog never returns.
        int shown = 0, result = -1;
        QvoSystem().OnCollision = [&](TQvoSystem&) {
            ++shown;
            auto f = vcl::Form::Create<TfrmCollisions>(nullptr);
            result = f->ShowModal();
        };
        // This refresh sees the re-added Run values of queued items and raises the event, which
        // shows the dialog modally; exactly one event is expected.
        QvoSystem().Refresh();
        QvoSystem().OnCollision = nullptr;
        EXPECT_EQ(shown, 1);
        return result;
    }

    StartupEntriesGuard entries_;
    ProcessUserGuard user_;
    std::string scratch_;
};

TEST_F(Collisions, ATickedItemLeavesTheQueueAndItsReAddedEntryStays) {
    // Both entries are queued with their Run values removed, then put back, which the next refresh
    // reports as collisions.
    QueueEntries({{"KavrelAlpha", "alpha.exe"}, {"KavrelBeta", "beta.exe"}});
    // Both applications put their entries back.
    PutRunValue(UserRun, "KavrelAlpha", Command("alpha.exe"));
    PutRunValue(UserRun, "KavrelBeta", Command("beta.exe"));

    ExpectModal<TfrmCollisions>([&](TfrmCollisions& f) {
        EXPECT_EQ(f.Text(), "Queued Item Readded to System Startups");
        EXPECT_EQ(f.Label8->Text(), Text(ids::ItemReaddedPrompt));
        ASSERT_EQ(f.vstCollisions->Nodes().size(), 2u);
        // Ticked at first: both may leave the queue. Beta is kept.
        vcl::Node* beta = NodeOf(f, "KavrelBeta");
        ASSERT_NE(beta, nullptr);
        EXPECT_EQ(beta->GetCheckState(), vcl::CheckState::Checked);
        // A click on the box unticks Beta; ProcessMessages lets the click take effect before the
        // state is read.
        f.vstCollisions->ClickCheck(beta);
        vcl::App().ProcessMessages();
        EXPECT_EQ(beta->GetCheckState(), vcl::CheckState::Unchecked);
        // Column 2 shows the re-added command and column 3 the location text of its Run key.
        EXPECT_EQ(f.vstCollisions->CellText(beta, 2), Command("beta.exe"));
        EXPECT_EQ(f.vstCollisions->CellText(beta, 3), QvoSystem().LocationText(slHKCURun));
        f.btnOK->Click();
    });
    EXPECT_EQ(ShowOnCollision(), vcl::mrOk);

    // Alpha left the queue; Windows starts it from its Run value again, command and all.
    EXPECT_EQ(Queued("KavrelAlpha"), nullptr);
    RawValue alpha;
    ASSERT_TRUE(FindRunValue(UserRun, "KavrelAlpha", &alpha));
    // The stored value holds the command with its terminating NUL.
    EXPECT_EQ(alpha.data, Command("alpha.exe") + '\0');
    // Beta stays queued, and the save took its re-added entry out.
    ASSERT_NE(Queued("KavrelBeta"), nullptr);
    EXPECT_FALSE(FindRunValue(UserRun, "KavrelBeta"));

    // A refresh shows Alpha enabled in the system list and no collision any more.
    int collisions = 0;
    QvoSystem().OnCollision = [&](TQvoSystem&) { ++collisions; };
    QvoSystem().Refresh();
    EXPECT_EQ(collisions, 0);
    TStartupItem* shown = Unqueued("KavrelAlpha");
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(shown->Enabled());
    EXPECT_EQ(shown->GetCommand(), Command("alpha.exe"));
    EXPECT_EQ(Queued("KavrelAlpha"), nullptr);
    EXPECT_NE(Queued("KavrelBeta"), nullptr);
}

TEST_F(Collisions, NothingTickedIsCancelAndChangesNothing) {
    QueueEntries({{"KavrelAlpha", "alpha.exe"}, {"KavrelBeta", "beta.exe"}});
    PutRunValue(UserRun, "KavrelAlpha", Command("alpha.exe"));
    PutRunValue(UserRun, "KavrelBeta", Command("beta.exe"));
    const std::string userList = UserItemListPath();
    ExpectModal<TfrmCollisions>([](TfrmCollisions& f) {
        // With every row unticked, OK returns mrCancel and leaves both queue items and both Run
        // values.
        f.BitBtn2->Click(); // Uncheck All
        for (vcl::Node* node : f.vstCollisions->Nodes())
            EXPECT_EQ(node->GetCheckState(), vcl::CheckState::Unchecked);
        f.BitBtn1->Click(); // Check All
        for (vcl::Node* node : f.vstCollisions->Nodes())
            EXPECT_EQ(node->GetCheckState(), vcl::CheckState::Checked);
        f.BitBtn2->Click();
        f.btnOK->Click();
    });
    EXPECT_EQ(ShowOnCollision(), vcl::mrCancel);
    EXPECT_NE(Queued("KavrelAlpha"), nullptr);
    EXPECT_NE(Queued("KavrelBeta"), nullptr);
    EXPECT_TRUE(FindRunValue(UserRun, "KavrelAlpha"));
    EXPECT_TRUE(FindRunValue(UserRun, "KavrelBeta"));
}

TEST_F(Collisions, ClosingTheWindowIsCancel) {
    QueueEntries({{"KavrelAlpha", "alpha.exe"}});
    PutRunValue(UserRun, "KavrelAlpha", Command("alpha.exe"));
    // Closing without a button counts as cancel and keeps the item queued.
    ExpectModal<TfrmCollisions>([](TfrmCollisions& f) { f.Close(); });
    EXPECT_EQ(ShowOnCollision(), vcl::mrCancel);
    EXPECT_NE(Queued("KavrelAlpha"), nullptr);
}

TEST_F(Collisions, AReadOnlyItemIsListedPressedAndCanNeitherBeTickedNorRemoved) {
    // A machine-wide queued item seen by a user without administrator rights.
    auto item = std::make_unique<TStartupItem>();
    item->SetNameDirect("KavrelMachine");
    item->SetCommand(Command("gamma.exe"));
    item->SetLocationDirect(slHKLMRun);
    item->SetManaged(true);
    item->SetDelay(9000);
    TStartupItem* machine = item.get();
    // The item goes into both the system list and the collision list before the dialog is made, so
    // the dialog lists it on creation.
    QvoSystem().Items().Add(item.release());
    QvoSystem().Collisions().Add(machine);
    // Lowered rights make the machine-wide item read-only for this user.
    ProcessUserGuard::Set(false, false, false);

    auto f = vcl::Form::Create<TfrmCollisions>(nullptr);
    ASSERT_EQ(f->vstCollisions->Nodes().size(), 1u);
    vcl::Node* node = f->vstCollisions->Nodes()[0];
    // A read-only row starts unticked in the pressed state, and its data is not checked.
    EXPECT_EQ(node->GetCheckState(), vcl::CheckState::UncheckedPressed);
    EXPECT_FALSE(f->ItemDatas()[0].Checked);
    ExpectModal<TfrmCollisions>([&](TfrmCollisions& f) {
        f.vstCollisions->ClickCheck(node);
        vcl::App().ProcessMessages();
        // Clicking its box reports one error and leaves the state; Check All skips it as well.
        EXPECT_EQ(TakeErrors(), std::vector<std::string>{"You can not modify this item"});
        EXPECT_EQ(node->GetCheckState(), vcl::CheckState::UncheckedPressed);
        f.BitBtn1->Click(); // Check All leaves it
        EXPECT_EQ(node->GetCheckState(), vcl::CheckState::UncheckedPressed);
        f.btnOK->Click();
    });
    // With its only row unticked, OK gives mrCancel, and the item stays in the list and queued.
    EXPECT_EQ(f->ShowModal(), vcl::mrCancel);
    EXPECT_EQ(QvoSystem().Items().IndexOf(machine) >= 0, true);
    EXPECT_TRUE(machine->Managed());
}

TEST_F(Collisions, DoubleClickShowsTheItemReadOnly) {
    QueueEntries({{"KavrelAlpha", "alpha.exe"}});
    // The queued item is added to the collision list directly, without a refresh.
    QvoSystem().Collisions().Add(Queued("KavrelAlpha"));
    auto f = vcl::Form::Create<TfrmCollisions>(nullptr);
    ExpectModal<TfrmCollisions>([](TfrmCollisions& f) {
        // The editor opened by a double-click is read-only with OK disabled, and Escape closes it
        // without changes.
        ExpectModal<TfrmStartupItem>([](TfrmStartupItem& editor) {
            EXPECT_TRUE(editor.IsReadOnly());
            EXPECT_EQ(editor.edtName->Text(), "KavrelAlpha");
            EXPECT_FALSE(editor.btnOK->Enabled());
            PressKey(editor, VK_ESCAPE);
        });
        vcl::Node* node = f.vstCollisions->Nodes()[0];
        f.vstCollisions->DoubleClick(node);
        f.btnOK->Click();
    });
    // Alpha was ticked: OK takes it out of the queue.
    EXPECT_EQ(f->ShowModal(), vcl::mrOk);
    EXPECT_EQ(Queued("KavrelAlpha"), nullptr);
}

TEST_F(Collisions, TheLayoutKeepsItsPlaces) {
    // Pins the client size, the places of the list, buttons and prompt, and the order of the
    // form's components; ExpectTidyLayout then checks the whole form against its client size.
    auto f = vcl::Form::Create<TfrmCollisions>(nullptr);
    EXPECT_EQ(f->ClientWidth(), 594);
    EXPECT_EQ(f->ClientHeight(), 391);
    EXPECT_EQ(f->vstCollisions->Top(), 128);
    EXPECT_EQ(f->BitBtn2->Left(), 88);
    EXPECT_EQ(f->btnOK->Top(), 352);
    EXPECT_EQ(f->Label8->Width(), 577); // the prompt keeps its box
    EXPECT_EQ(f->Label8->Height(), 113);
    std::vector<std::string> order;
    for (vcl::Component* c : f->Components())
        order.push_back(c->Name());
    EXPECT_THAT(order, ::testing::ElementsAre("btnOK", "imgIcons", "vstCollisions", "Label8",
                                              "BitBtn1", "BitBtn2"));
    ExpectTidyLayout(*f, f->ClientWidth(), f->ClientHeight());
}

} // namespace
