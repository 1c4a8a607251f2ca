// The main window keeps what the user did: Refresh, a scan's collisions and the editor's
// answers never lose or apply an unsaved change, and no row ever shows an item that is gone.
#include "MainWindowFixture.h"
#include "gui/Form_Collisions.h"
#include "gui/Form_Item.h"
#include "gui/Form_ItemMessage.h"
#include "system/Form_Warning.h"
#include "vcl/Dialogs.h"
#include "vcl/StdCtrls.h"

namespace {

using namespace mainwindow;
using vcltest::ExpectModal;

const char* const Alpha = "State Alpha";
const char* const Beta = "State Beta";
const char* const Gamma = "State Gamma";

class WindowState : public MainWindowFixture {
protected:
    void SetUp() override {
        MainWindowFixture::SetUp();
        PutEntries({Alpha, Beta, Gamma});
        OpenWindow(3);
    }
    void Refresh() {
        form_->actRefreshList->Execute();
        vcl::App().ProcessMessages();
    }
    void Save() {
        form_->actSave->Execute();
        vcl::App().ProcessMessages();
    }
    // Queues the entry and saves, so its Run value is gone.
    void QueueAndSave(const char* name) {
        DragNamed(System(), Queue(), name);
        Save();
        ASSERT_EQ(RunCommand(name), "");
    }
};

// F5 after a delete showed the deleted entry again while Save still removed it, and Save then
// freed the item under its row.
TEST_F(WindowState, ADeletedEntryStaysHiddenThroughRefreshAndSaveLeavesNoRowOnAFreedItem) {
    SelectNamed(System(), Beta);
    ExpectModal<TfrmDeleteItemWarn>([](TfrmDeleteItemWarn& f) { f.Buttons[0]->Click(); });
    form_->actDeleteItem->Execute();
    ASSERT_TRUE(RowsShowLiveItemsOnce());
    Refresh();
    ASSERT_TRUE(RowsShowLiveItemsOnce());
    EXPECT_EQ(NodeNamed(System(), Beta), nullptr);
    EXPECT_EQ(RunCommand(Beta), ProgramPath(1)) << "removed before Save";
    Save();
    ASSERT_TRUE(RowsShowLiveItemsOnce());
    EXPECT_EQ(RunCommand(Beta), "");
    EXPECT_TRUE(WindowsHoldsWhatIsShown());
    EXPECT_TRUE(ListFileHoldsWhatIsShown());
}

// An entry queued and not yet saved still has its Run value: that is no collision. F5 opened
// the collisions dialog, whose OK took the entry out of the queue and saved everything else.
TEST_F(WindowState, RefreshAfterQueueingWithoutSavingIsNoCollisionAndSavesNothing) {
    DragNamed(System(), Queue(), Alpha);
    // Another unsaved change that must stay unsaved.
    System().ClickCheck(NodeNamed(System(), Gamma));
    vcl::App().ProcessMessages();
    ASSERT_FALSE(ItemNamed(Gamma, false)->Enabled());
    const Snapshot before = TakeSnapshot();

    Refresh(); // a collisions dialog here fails the test: nobody answers it
    ASSERT_TRUE(RowsShowLiveItemsOnce());
    EXPECT_EQ(RowsNamed(Queue(), Alpha), 1);
    EXPECT_EQ(RowsNamed(System(), Alpha), 0);
    EXPECT_FALSE(ItemNamed(Gamma, false)->Enabled());
    EXPECT_EQ(NodeNamed(System(), Gamma)->GetCheckState(), vcl::CheckState::Unchecked);
    EXPECT_TRUE(form_->actSave->Enabled());
    EXPECT_TRUE(Changes(before, TakeSnapshot()).empty());
    EXPECT_FALSE(FileExists(UserItemListPath()));

    Save();
    ASSERT_TRUE(RowsShowLiveItemsOnce());
    EXPECT_EQ(RunCommand(Alpha), "");
    EXPECT_EQ(RunCommand(Gamma), "");
    EXPECT_TRUE(WindowsHoldsWhatIsShown());
    EXPECT_TRUE(ListFileHoldsWhatIsShown());
}

// A queued, saved entry whose application puts its Run value back is still a collision. Kept
// in the queue, its entry goes again at Save, and the copy of the entry that the system list
// shows then goes unticked with it: Windows no longer starts it.
TEST_F(WindowState, AReAddedEntryIsStillACollisionAndKeptQueuedItsCopyGoesWithItAtSave) {
    QueueAndSave(Alpha);
    PutRunValue(UserRun, Alpha, ProgramPath(0));
    int shown = 0;
    ExpectModal<TfrmCollisions>([&](TfrmCollisions& f) {
        ++shown;
        f.Close(); // Cancel: it stays queued
    });
    Refresh();
    EXPECT_EQ(shown, 1);
    ASSERT_TRUE(RowsShowLiveItemsOnce());
    EXPECT_EQ(RowsNamed(Queue(), Alpha), 1);
    EXPECT_EQ(RowsNamed(System(), Alpha), 1);
    // Another change, so there is something to save.
    System().ClickCheck(NodeNamed(System(), Gamma));
    vcl::App().ProcessMessages();
    Save();
    ASSERT_TRUE(RowsShowLiveItemsOnce());
    EXPECT_EQ(RunCommand(Alpha), "");
    EXPECT_TRUE(WindowsHoldsWhatIsShown());
    EXPECT_TRUE(ListFileHoldsWhatIsShown());
}

// The collisions dialog's OK saved and applied every other change the user had not saved,
// which Undo could then no longer take back. Beside such changes the answer waits for Save:
// the item leaves the queue at once, and Save or Undo decide about it with the rest.
class CollisionsAnswer : public WindowState {
protected:
    // Alpha queued and saved, Gamma unticked and not saved, Alpha's Run value put back, F5
    // and OK: the queue loses Alpha, and nothing is written.
    void AnswerBesideAnUnsavedChange() {
        QueueAndSave(Alpha);
        System().ClickCheck(NodeNamed(System(), Gamma));
        vcl::App().ProcessMessages();
        PutRunValue(UserRun, Alpha, ProgramPath(0));
        const Snapshot before = TakeSnapshot();
        const std::vector<uint8_t> saved = ReadFileBytes(UserItemListPath());
        ExpectModal<TfrmCollisions>([](TfrmCollisions& f) { f.btnOK->Click(); });
        Refresh();
        ASSERT_TRUE(RowsShowLiveItemsOnce());
        EXPECT_EQ(RowsNamed(Queue(), Alpha), 0);
        EXPECT_EQ(RowsNamed(System(), Alpha), 1);
        EXPECT_EQ(NodeNamed(System(), Gamma)->GetCheckState(), vcl::CheckState::Unchecked);
        EXPECT_TRUE(Changes(before, TakeSnapshot()).empty()) << "applied without Save";
        EXPECT_EQ(ReadFileBytes(UserItemListPath()), saved) << "written without Save";
        EXPECT_TRUE(form_->actSave->Enabled());
        EXPECT_TRUE(form_->actUndo->Enabled());
    }
};

TEST_F(CollisionsAnswer, BesideUnsavedChangesWaitsForSaveWhichWritesItWithThem) {
    ASSERT_NO_FATAL_FAILURE(AnswerBesideAnUnsavedChange());
    Save();
    ASSERT_TRUE(RowsShowLiveItemsOnce());
    EXPECT_EQ(RunCommand(Gamma), "");
    EXPECT_EQ(RunCommand(Alpha), ProgramPath(0)) << "the entry its application put back";
    EXPECT_TRUE(WindowsHoldsWhatIsShown());
    EXPECT_TRUE(ListFileHoldsWhatIsShown());
    EXPECT_FALSE(form_->actSave->Enabled());
}

TEST_F(CollisionsAnswer, BesideUnsavedChangesIsTakenBackByUndoWithThem) {
    ASSERT_NO_FATAL_FAILURE(AnswerBesideAnUnsavedChange());
    // The saved queue comes back, and with it the question.
    int asked = 0;
    ExpectModal<TfrmCollisions>([&](TfrmCollisions& f) {
        ++asked;
        f.Close();
    });
    form_->actUndo->Execute();
    vcl::App().ProcessMessages();
    EXPECT_EQ(asked, 1);
    ASSERT_TRUE(RowsShowLiveItemsOnce());
    EXPECT_EQ(RowsNamed(Queue(), Alpha), 1);
    EXPECT_EQ(NodeNamed(System(), Gamma)->GetCheckState(), vcl::CheckState::Checked);
    EXPECT_EQ(RunCommand(Gamma), ProgramPath(2));
}

// A collision kept in the queue left Save disabled: until some other change, Windows and the
// queue both started the program, and closing asked nothing.
TEST_F(WindowState, AKeptCollisionIsAChangeToSaveAndItsSaveTakesTheEntryOut) {
    QueueAndSave(Alpha);
    PutRunValue(UserRun, Alpha, ProgramPath(0));
    ExpectModal<TfrmCollisions>([](TfrmCollisions& f) { f.Close(); });
    Refresh();
    EXPECT_TRUE(form_->actSave->Enabled());
    EXPECT_TRUE(form_->actUndo->Enabled());
    Save();
    EXPECT_EQ(RunCommand(Alpha), "");
    EXPECT_FALSE(form_->actSave->Enabled()) << "nothing is left to save";
    EXPECT_TRUE(WindowsHoldsWhatIsShown());
    EXPECT_TRUE(ListFileHoldsWhatIsShown());
    Refresh();
    EXPECT_FALSE(form_->actSave->Enabled());
}

// F5 replaced the command the user had edited with the registry's, and Save wrote the old
// one back.
TEST_F(WindowState, RefreshKeepsAnEditedCommandAndSaveWritesIt) {
    SelectNamed(System(), Beta);
    ExpectModal<TfrmStartupItem>([](TfrmStartupItem& editor) {
        editor.edtParameter->SetText("/edited");
        editor.btnOK->Click();
    });
    form_->actEditItem->Execute();
    const std::string edited = ItemNamed(Beta, false)->GetCommand();
    ASSERT_NE(edited, ProgramPath(1));
    Refresh();
    ASSERT_TRUE(RowsShowLiveItemsOnce());
    EXPECT_EQ(ItemNamed(Beta, false)->GetCommand(), edited);
    EXPECT_EQ(Cell(System(), NodeNamed(System(), Beta), 1), edited);
    EXPECT_EQ(RunCommand(Beta), ProgramPath(1)) << "written before Save";
    Save();
    EXPECT_EQ(RunCommand(Beta), edited);
    EXPECT_TRUE(WindowsHoldsWhatIsShown());
    EXPECT_TRUE(ListFileHoldsWhatIsShown());
}

// The presence check ticked an unsaved unticked entry again (its Run value stays until Save),
// and unticked an entry taken out of the queue (its Run value comes back only at Save).
TEST_F(WindowState, RefreshLeavesUnsavedTicksAndUnqueueingAlone) {
    QueueAndSave(Alpha);
    System().ClickCheck(NodeNamed(System(), Gamma));
    vcl::App().ProcessMessages();
    DragNamed(Queue(), System(), Alpha);
    ASSERT_TRUE(ItemNamed(Alpha, false)->Enabled());
    Refresh();
    ASSERT_TRUE(RowsShowLiveItemsOnce());
    EXPECT_FALSE(ItemNamed(Gamma, false)->Enabled());
    EXPECT_EQ(NodeNamed(System(), Gamma)->GetCheckState(), vcl::CheckState::Unchecked);
    EXPECT_TRUE(ItemNamed(Alpha, false)->Enabled());
    EXPECT_EQ(NodeNamed(System(), Alpha)->GetCheckState(), vcl::CheckState::Checked);
    Save();
    EXPECT_EQ(RunCommand(Gamma), "");
    EXPECT_EQ(RunCommand(Alpha), ProgramPath(0));
    EXPECT_TRUE(WindowsHoldsWhatIsShown());
    EXPECT_TRUE(ListFileHoldsWhatIsShown());
}

// What F5 learns of entries nobody changed still counts: a vanished entry is unticked, a new
// command is taken.
TEST_F(WindowState, RefreshStillFollowsWindowsForEntriesNobodyChanged) {
    ::RegDeleteKeyValueA(HKEY_CURRENT_USER, RunKeyPath, Gamma);
    PutRunValue(UserRun, Beta, ProgramPath(1) + " /new");
    Refresh();
    ASSERT_TRUE(RowsShowLiveItemsOnce());
    EXPECT_FALSE(ItemNamed(Gamma, false)->Enabled());
    EXPECT_EQ(ItemNamed(Beta, false)->GetCommand(), ProgramPath(1) + " /new");
    // Twice: what the last F5 took is no change of the user's.
    PutRunValue(UserRun, Beta, ProgramPath(1) + " /newer");
    Refresh();
    EXPECT_EQ(ItemNamed(Beta, false)->GetCommand(), ProgramPath(1) + " /newer");
    Save();
    EXPECT_TRUE(WindowsHoldsWhatIsShown());
    EXPECT_TRUE(ListFileHoldsWhatIsShown());
}

// A queued entry kept in the queue after its application put it back is shown twice: queued,
// and as the entry the scan found, whose command F5 follows. Taken out of the queue again, the
// item wrote its own command over the entry at Save, and the other row went on showing the
// command Windows no longer held.
TEST_F(WindowState, AnEntryWrittenAtSaveIsShownAsWrittenByEveryRowThatStandsForIt) {
    QueueAndSave(Alpha);
    PutRunValue(UserRun, Alpha, ProgramPath(0));
    ExpectModal<TfrmCollisions>([](TfrmCollisions& f) { f.Close(); }); // kept queued
    Refresh();
    PutRunValue(UserRun, Alpha, ProgramPath(0) + " /behind");
    // Still its entry, with another command: still a collision, and kept again.
    ExpectModal<TfrmCollisions>([](TfrmCollisions& f) { f.Close(); });
    Refresh();
    ASSERT_EQ(RowsNamed(System(), Alpha), 1);
    EXPECT_EQ(Cell(System(), NodeNamed(System(), Alpha), 1), ProgramPath(0) + " /behind");
    DragNamed(Queue(), System(), Alpha);
    ASSERT_TRUE(RowsShowLiveItemsOnce());
    ASSERT_EQ(RowsNamed(System(), Alpha), 1) << "one row for one entry";
    Save();
    ASSERT_TRUE(RowsShowLiveItemsOnce());
    const std::string written = RunCommand(Alpha);
    for (vcl::Node* node : System().Nodes())
        if (Cell(System(), node, 0) == Alpha) {
            EXPECT_EQ(Cell(System(), node, 1), written);
        }
    EXPECT_TRUE(WindowsHoldsWhatIsShown());
    EXPECT_TRUE(ListFileHoldsWhatIsShown());
    EXPECT_FALSE(form_->actSave->Enabled());
}

// Two rows stand for one entry once a queued item kept beside the entry its application put
// back leaves the queue. F5 gave only the first of them the command an application wrote
// there since: the other went on showing a command Windows did not hold, ticked, and the list
// file kept both.
TEST_F(WindowState, EveryRowOfAnEntryFollowsWhatAnApplicationWritesThereLater) {
    QueueAndSave(Alpha);
    PutRunValue(UserRun, Alpha, ProgramPath(0));
    ExpectModal<TfrmCollisions>([](TfrmCollisions& f) { f.Close(); }); // kept queued
    Refresh();
    DragNamed(Queue(), System(), Alpha);
    Save();
    ASSERT_EQ(RowsNamed(System(), Alpha), 1);

    PutRunValue(UserRun, Alpha, ProgramPath(2) + " /behind");
    Refresh();
    ASSERT_TRUE(RowsShowLiveItemsOnce());
    for (vcl::Node* node : System().Nodes())
        if (Cell(System(), node, 0) == Alpha) {
            EXPECT_EQ(Cell(System(), node, 1), ProgramPath(2) + " /behind");
        }
    Save();
    EXPECT_EQ(RunCommand(Alpha), ProgramPath(2) + " /behind");
    EXPECT_TRUE(WindowsHoldsWhatIsShown());
    EXPECT_TRUE(ListFileHoldsWhatIsShown());
}

// A queued item kept beside the entry its application put back, then taken out of the queue,
// stood as a second row of that entry, in the list file too. Ticked and unticked apart, the
// two rows and Windows disagreed after Save, and F5 then called the disagreement a change.
// Leaving the queue, the item becomes the entry's one row.
TEST_F(WindowState, AKeptItemLeavingTheQueueIsTheOneRowOfItsEntry) {
    QueueAndSave(Alpha);
    PutRunValue(UserRun, Alpha, ProgramPath(0));
    ExpectModal<TfrmCollisions>([](TfrmCollisions& f) { f.Close(); }); // kept queued
    Refresh();
    PutRunValue(UserRun, Alpha, ProgramPath(0) + " /about");
    ExpectModal<TfrmCollisions>([](TfrmCollisions& f) { f.Close(); });
    Refresh();
    ASSERT_EQ(RowsNamed(System(), Alpha), 1);
    DragNamed(Queue(), System(), Alpha);
    ASSERT_TRUE(RowsShowLiveItemsOnce());
    EXPECT_EQ(RowsNamed(System(), Alpha), 1);
    EXPECT_EQ(RowsNamed(Queue(), Alpha), 0);
    Save();
    for (const bool ticked : {false, true}) {
        SCOPED_TRACE(ticked ? "ticked" : "unticked");
        System().ClickCheck(NodeNamed(System(), Alpha));
        vcl::App().ProcessMessages();
        Save();
        ASSERT_TRUE(RowsShowLiveItemsOnce());
        EXPECT_EQ(RowsNamed(System(), Alpha), 1);
        EXPECT_EQ(RunCommand(Alpha) != "", ticked);
        EXPECT_TRUE(WindowsHoldsWhatIsShown());
        EXPECT_TRUE(ListFileHoldsWhatIsShown());
        Refresh();
        EXPECT_FALSE(form_->actSave->Enabled()) << "F5 found a change";
    }
    CloseWindow();
    OpenWindow(3);
    EXPECT_EQ(RowsNamed(System(), Alpha), 1) << "after a restart";
}

// The user changed the row of the entry the application put back, then took the kept item out
// of the queue: both rows stood, and Save wrote the item's command over the user's change.
// The change stands, and the item leaving the queue joins that row.
TEST_F(WindowState, AKeptItemLeavingTheQueueJoinsTheRowTheUserChanged) {
    for (const bool byEditor : {false, true}) {
        SCOPED_TRACE(byEditor ? "Queued unticked in the editor" : "dragged out");
        QueueAndSave(Alpha);
        PutRunValue(UserRun, Alpha, ProgramPath(0));
        ExpectModal<TfrmCollisions>([](TfrmCollisions& f) { f.Close(); }); // kept queued
        Refresh();
        SelectNamed(System(), Alpha);
        ExpectModal<TfrmStartupItem>([&](TfrmStartupItem& editor) {
            editor.edtParameter->SetText(byEditor ? "/second" : "/x");
            editor.btnOK->Click();
        });
        form_->actEditItem->Execute();
        const std::string edited = ItemNamed(Alpha, false)->GetCommand();
        ASSERT_NE(edited, ProgramPath(0));
        if (byEditor) {
            SelectNamed(Queue(), Alpha);
            ExpectModal<TfrmStartupItem>([](TfrmStartupItem& editor) {
                editor.ckbManaged->SetChecked(false);
                editor.btnOK->Click();
            });
            form_->actEditItem->Execute();
        } else {
            DragNamed(Queue(), System(), Alpha);
        }
        ASSERT_TRUE(RowsShowLiveItemsOnce());
        EXPECT_EQ(RowsNamed(Queue(), Alpha), 0);
        ASSERT_EQ(RowsNamed(System(), Alpha), 1);
        EXPECT_EQ(Cell(System(), NodeNamed(System(), Alpha), 1), edited);
        Save();
        ASSERT_TRUE(RowsShowLiveItemsOnce());
        EXPECT_EQ(RunCommand(Alpha), edited);
        EXPECT_TRUE(WindowsHoldsWhatIsShown());
        EXPECT_TRUE(ListFileHoldsWhatIsShown());
        Refresh();
        EXPECT_EQ(RowsNamed(System(), Alpha), 1);
        EXPECT_FALSE(form_->actSave->Enabled()) << "F5 found a change";
    }
}

// A new entry whose name an application gives a Run value before the save: the save refuses
// to write over it. The row the scan lists for that Run value took the new entry's command
// first and wrote it there itself, replacing the application's entry all the same.
TEST_F(WindowState, ASaveRefusingANewEntryLeavesTheEntryOfItsNameAsTheApplicationWroteIt) {
    vcl::OpenDialog::SetStub([](vcl::OpenDialog& dialog) {
        dialog.SetFileName(ProgramPath(2));
        return true;
    });
    ExpectModal<TfrmStartupItem>([](TfrmStartupItem& editor) {
        editor.edtName->SetText("State New");
        editor.ckbManaged->SetChecked(false);
        editor.btnOK->Click();
    });
    form_->actAddItem->Execute();
    ASSERT_EQ(RowsNamed(System(), "State New"), 1);
    const std::string theirs = ProgramPath(1) + " /theirs";
    PutRunValue(UserRun, "State New", theirs);
    Refresh();
    ASSERT_EQ(RowsNamed(System(), "State New"), 2);
    // Twice: the first refusal leaves every change to save again.
    for (int save = 0; save < 2; ++save) {
        EXPECT_NE(Run(form_->actSave), "");
        EXPECT_EQ(RunCommand("State New"), theirs);
        ASSERT_TRUE(RowsShowLiveItemsOnce());
        EXPECT_TRUE(form_->actSave->Enabled());
    }
}

// A queued item takes out of Windows only the entry it stands for: the one under the name and
// at the place it had there, and none when it never had one. Save unticked every other row of
// the item's present name, so the window showed an entry off that Windows still started.
TEST_F(WindowState, SaveUnticksOnlyTheRowOfTheEntryAQueuedItemTakesOut) {
    // A queued entry renamed: its entry under the former name is the one that goes, not one
    // an application writes under the new name.
    QueueAndSave(Alpha);
    PutRunValue(UserRun, Alpha, ProgramPath(0));
    ExpectModal<TfrmCollisions>([](TfrmCollisions& f) { f.Close(); }); // kept queued
    Refresh();
    ASSERT_EQ(RowsNamed(System(), Alpha), 1);
    SelectNamed(Queue(), Alpha);
    ExpectModal<TfrmStartupItem>([](TfrmStartupItem& editor) {
        editor.edtName->SetText("State Renamed");
        editor.btnOK->Click();
    });
    form_->actEditItem->Execute();
    PutRunValue(UserRun, "State Renamed", ProgramPath(2) + " /other");
    // A new queued entry, not saved yet, and an application that writes a Run value of its
    // name meanwhile: the item never had an entry to take out.
    vcl::OpenDialog::SetStub([](vcl::OpenDialog& dialog) {
        dialog.SetFileName(ProgramPath(2));
        return true;
    });
    ExpectModal<TfrmStartupItem>([](TfrmStartupItem& editor) {
        editor.edtName->SetText("State New");
        editor.btnOK->Click();
    });
    form_->actAddItem->Execute();
    ASSERT_EQ(RowsNamed(Queue(), "State New"), 1);
    PutRunValue(UserRun, "State New", ProgramPath(1) + " /other");
    ExpectModal<TfrmCollisions>([](TfrmCollisions& f) { f.Close(); }); // still kept
    Refresh();
    ASSERT_EQ(RowsNamed(System(), "State New"), 1);
    ASSERT_EQ(RowsNamed(System(), "State Renamed"), 1);

    Save();
    ASSERT_TRUE(RowsShowLiveItemsOnce());
    EXPECT_EQ(RunCommand("State New"), ProgramPath(1) + " /other");
    EXPECT_EQ(RunCommand("State Renamed"), ProgramPath(2) + " /other");
    EXPECT_EQ(RunCommand(Alpha), "");
    EXPECT_TRUE(ItemNamed("State New", false)->Enabled());
    EXPECT_TRUE(ItemNamed("State Renamed", false)->Enabled());
    EXPECT_FALSE(ItemNamed(Alpha, false)->Enabled());
    EXPECT_TRUE(WindowsHoldsWhatIsShown());
    EXPECT_TRUE(ListFileHoldsWhatIsShown());
}

// Unticking "Queued" in the editor that a drop opens was ignored: the entry was queued anyway.
TEST_F(WindowState, UntickingQueuedInTheDropEditorKeepsTheEntryOutOfTheQueue) {
    QvoSystem().Settings().ShowEditNewItem = true;
    ExpectModal<TfrmStartupItem>([](TfrmStartupItem& editor) {
        EXPECT_TRUE(editor.ckbManaged->Checked());
        editor.ckbManaged->SetChecked(false);
        editor.edtParameter->SetText("/stay");
        editor.btnOK->Click();
    });
    DragNamed(System(), Queue(), Alpha);
    ASSERT_TRUE(RowsShowLiveItemsOnce());
    TStartupItem* alpha = ItemNamed(Alpha, false);
    ASSERT_NE(alpha, nullptr);
    EXPECT_EQ(alpha->GetParams(), "/stay");
    EXPECT_EQ(RowsNamed(Queue(), Alpha), 0);
    EXPECT_EQ(Cell(System(), NodeNamed(System(), Alpha), 1), alpha->GetCommand());
    Save();
    EXPECT_EQ(RunCommand(Alpha), alpha->GetCommand());
    EXPECT_TRUE(WindowsHoldsWhatIsShown());
}

// Add with "Queued" unticked put the entry into the queue anyway; ticking it later in Edit
// showed it twice there.
TEST_F(WindowState, AddHonoursTheEditorsQueuedAnswerAndEditMovesTheRowOnce) {
    vcl::OpenDialog::SetStub([](vcl::OpenDialog& dialog) {
        dialog.SetFileName(ProgramPath(2));
        return true;
    });
    ExpectModal<TfrmStartupItem>([](TfrmStartupItem& editor) {
        EXPECT_TRUE(editor.ckbManaged->Checked());
        editor.edtName->SetText("State Added");
        editor.ckbManaged->SetChecked(false);
        editor.btnOK->Click();
    });
    form_->actAddItem->Execute();
    ASSERT_TRUE(RowsShowLiveItemsOnce());
    EXPECT_EQ(RowsNamed(System(), "State Added"), 1);
    EXPECT_EQ(RowsNamed(Queue(), "State Added"), 0);
    EXPECT_TRUE(form_->actSave->Enabled());

    SelectNamed(System(), "State Added");
    ExpectModal<TfrmStartupItem>([](TfrmStartupItem& editor) {
        editor.ckbManaged->SetChecked(true);
        editor.btnOK->Click();
    });
    form_->actEditItem->Execute();
    ASSERT_TRUE(RowsShowLiveItemsOnce());
    EXPECT_EQ(RowsNamed(Queue(), "State Added"), 1);
    EXPECT_EQ(RowsNamed(System(), "State Added"), 0);

    // Ticked in the editor, it goes to the queue at once.
    ExpectModal<TfrmStartupItem>([](TfrmStartupItem& editor) {
        editor.edtName->SetText("State Queued");
        editor.btnOK->Click();
    });
    form_->actAddItem->Execute();
    ASSERT_TRUE(RowsShowLiveItemsOnce());
    EXPECT_EQ(RowsNamed(Queue(), "State Queued"), 1);
    Save();
    EXPECT_TRUE(WindowsHoldsWhatIsShown());
    EXPECT_TRUE(ListFileHoldsWhatIsShown());
}

// Renamed onto the name of another entry in the same place, an entry replaced that one at Save
// without a word: the editor refuses the name, for a system entry, a queued one and a new one.
TEST_F(WindowState, TheEditorRefusesTheNameOfAnotherEntryInThePlace) {
    QueueAndSave(Gamma);
    const std::string taken = "\" is the name of another startup entry in this place already.";
    struct Case {
        const char* what;
        vcl::Grid* grid; // the list whose row is edited; none: a new entry is added
        const char* edited;
        const char* name;
    };
    const Case cases[] = {
        {"system entry", &System(), Beta, "state alpha"},
        {"queued entry", &Queue(), Gamma, Alpha},
        {"new entry", nullptr, nullptr, Beta},
        // The queue's own logon entry, which the lists never show.
        {"name of the queue's logon entry", &System(), Beta, "kavrel"},
    };
    vcl::OpenDialog::SetStub([](vcl::OpenDialog& dialog) {
        dialog.SetFileName(ProgramPath(3));
        return true;
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bool refused = false;
        ExpectModal<TfrmStartupItem>([&](TfrmStartupItem& editor) {
            editor.edtName->SetText(c.name);
            editor.btnOK->Click();
            refused = editor.GetModalResult() == vcl::mrNone && editor.edtName->Focused();
            if (editor.GetModalResult() == vcl::mrNone) editor.btnCancel->Click();
        });
        if (c.grid) {
            SelectNamed(*c.grid, c.edited);
            form_->actEditItem->Execute();
        } else {
            form_->actAddItem->Execute();
        }
        EXPECT_TRUE(refused);
        const std::vector<std::string> errors = TakeErrors();
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].substr(0, std::string(c.name).size() + 1 + taken.size()),
                  "\"" + std::string(c.name) + taken)
            << errors[0];
        ASSERT_TRUE(RowsShowLiveItemsOnce());
    }
    // Its own name in another case is still the entry's own.
    SelectNamed(System(), Beta);
    ExpectModal<TfrmStartupItem>([](TfrmStartupItem& editor) {
        editor.edtName->SetText("STATE BETA");
        editor.btnOK->Click();
    });
    form_->actEditItem->Execute();
    EXPECT_TRUE(TakeErrors().empty());
    Save();
    EXPECT_EQ(RunCommand(Alpha), ProgramPath(0));
    EXPECT_EQ(RunCommand(Beta), ProgramPath(1));
    EXPECT_EQ(RunCommand(Gamma), "");
    EXPECT_TRUE(WindowsHoldsWhatIsShown());
    EXPECT_TRUE(ListFileHoldsWhatIsShown());
}

// A deleted entry stays in Windows until Save takes it out. An entry renamed onto its name
// before then met it there: the save failed, saying another entry held the name, or went
// through, depending on which of the two came first in the list. The editor refuses the name
// until the deletion is saved.
TEST_F(WindowState, TheNameOfADeletedEntryIsFreeOnceTheDeletionIsSaved) {
    SelectNamed(System(), Beta);
    ExpectModal<TfrmDeleteItemWarn>([](TfrmDeleteItemWarn& f) { f.Buttons[0]->Click(); });
    form_->actDeleteItem->Execute();
    auto renameAlpha = [&] {
        bool refused = false;
        ExpectModal<TfrmStartupItem>([&](TfrmStartupItem& editor) {
            editor.edtName->SetText(Beta);
            editor.btnOK->Click();
            refused = editor.GetModalResult() == vcl::mrNone && editor.edtName->Focused();
            if (editor.GetModalResult() == vcl::mrNone) editor.btnCancel->Click();
        });
        SelectNamed(System(), Alpha);
        form_->actEditItem->Execute();
        return refused;
    };
    EXPECT_TRUE(renameAlpha());
    const std::vector<std::string> errors = TakeErrors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind("\"" + std::string(Beta) +
                                  "\" is the name of another startup entry in this place already.",
                              0),
              0u)
        << errors[0];
    Save();
    EXPECT_TRUE(TakeErrors().empty());
    EXPECT_EQ(RunCommand(Beta), "");

    EXPECT_FALSE(renameAlpha());
    Save();
    EXPECT_TRUE(TakeErrors().empty());
    EXPECT_EQ(RunCommand(Beta), ProgramPath(0));
    EXPECT_EQ(RunCommand(Alpha), "");
    ASSERT_TRUE(RowsShowLiveItemsOnce());
    EXPECT_TRUE(WindowsHoldsWhatIsShown());
    EXPECT_TRUE(ListFileHoldsWhatIsShown());
}

// A renamed entry keeps its former name in Windows until Save renames it there: an entry given
// that name in the meantime met it at Save, which failed on it, and on every later try.
TEST_F(WindowState, TheFormerNameOfARenamedEntryIsFreeOnceTheRenameIsSaved) {
    auto rename = [&](const char* edited, const std::string& name) {
        bool refused = false;
        ExpectModal<TfrmStartupItem>([&](TfrmStartupItem& editor) {
            editor.edtName->SetText(name);
            editor.btnOK->Click();
            refused = editor.GetModalResult() == vcl::mrNone && editor.edtName->Focused();
            if (editor.GetModalResult() == vcl::mrNone) editor.btnCancel->Click();
        });
        SelectNamed(System(), edited);
        form_->actEditItem->Execute();
        return refused;
    };
    ASSERT_FALSE(rename(Gamma, "State Omega"));
    EXPECT_TRUE(rename(Alpha, Gamma));
    EXPECT_EQ(TakeErrors().size(), 1u);
    Save();
    EXPECT_TRUE(TakeErrors().empty());
    EXPECT_FALSE(rename(Alpha, Gamma));
    Save();
    EXPECT_TRUE(TakeErrors().empty());
    EXPECT_EQ(RunCommand(Gamma), ProgramPath(0));
    EXPECT_EQ(RunCommand("State Omega"), ProgramPath(2));
    EXPECT_TRUE(WindowsHoldsWhatIsShown());
    EXPECT_TRUE(ListFileHoldsWhatIsShown());
}

} // namespace
