// A failed command leaves a usable main window: the failure is shown, the lists show what is
// known, the change handler stays attached and the next Save works. Lists that cannot be read
// at start or on Undo, a Restore that fails, and "Save before closing?" answered Yes while the
// save fails.
#include "FileSecurity.h"
#include "MainWindowFixture.h"
#include "gui/Form_Collisions.h"
#include "system/LangMessage.h"
#include "vcl/Dialogs.h"
#include <cctype>
#include <fstream>
#include <functional>
#include <iterator>

namespace {

using namespace mainwindow;

const char* const Alpha = "Fail Alpha";
const char* const Beta = "Fail Beta";
const char* const Gamma = "Fail Gamma";
// Queued items of the saved lists: the user's own, one of all users, and one that only an
// administrator's list may hold, planted in the user's list.
const char* const UserQueued = "Fail Queued";
const char* const MachineQueued = "Fail Machine";
const char* const Planted = "Fail Planted";

// Changes one byte of a file's records, so its digest no longer matches.
void Damage(const std::string& path) {
    std::string bytes;
    {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    ASSERT_GT(bytes.size(), 90u) << path;
    bytes[88] ^= 0x5A;
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::vector<std::string> Names(vcl::Grid& grid) {
    std::vector<std::string> names;
    for (vcl::Node* node : grid.Nodes())
        names.push_back(grid.CellText(node, 0));
    std::sort(names.begin(), names.end());
    return names;
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

class FailurePaths : public MainWindowFixture {
protected:
    void SetUp() override {
        MainWindowFixture::SetUp();
        PutEntries({Alpha, Beta, Gamma});
    }
    void TearDown() override {
        facts_.reset();
        ::RemoveDirectoryA(Blocker().c_str());
        CloseWindow();
        for (const char* suffix : {".bad", ".tmp"})
            ::DeleteFileA((UserItemListPath() + suffix).c_str());
        MainWindowFixture::TearDown();
    }

    // A folder where the save writes the user's list first: the save fails.
    static std::string Blocker() { return UserItemListPath() + ".tmp"; }

    // The administrators' list with its queued item, and the user's with the user's, or also
    // with an item of all users planted in it.
    static void WriteLists(bool planted) {
        {
            ProcessUserGuard admin;
            ProcessUserGuard::Set(true, true, true);
            EnsureMachineDataFolder();
            TStartupItems machine(true);
            machine.Add(QueuedItem(MachineQueued, slHKLMRun, 3000));
            SaveItemList(machine, MachineItemListPath(), ItemListKindList, lsAll);
        }
        TStartupItems user(true);
        user.Add(QueuedItem(UserQueued, slHKCURun, 2000));
        if (planted) user.Add(QueuedItem(Planted, slHKLMRun, 4000));
        SaveItemList(user, UserItemListPath(), ItemListKindList, lsAll);
    }

    // The window is usable: each row shows a live item once, a change enables Save and Undo,
    // and the save that follows works and brings Windows and the list file to what is shown.
    void ExpectUsable() {
        ASSERT_TRUE(RowsShowLiveItemsOnce());
        vcl::Node* gamma = NodeNamed(System(), Gamma);
        ASSERT_NE(gamma, nullptr);
        ASSERT_TRUE(ItemNamed(Gamma, false)->Enabled());
        System().ClickCheck(gamma);
        vcl::App().ProcessMessages();
        EXPECT_FALSE(ItemNamed(Gamma, false)->Enabled());
        EXPECT_TRUE(form_->actSave->Enabled()) << "a change did not enable Save";
        EXPECT_TRUE(form_->actUndo->Enabled()) << "a change did not enable Undo";
        EXPECT_EQ(Run(form_->actSave), "");
        ASSERT_TRUE(RowsShowLiveItemsOnce());
        EXPECT_EQ(RunCommand(Gamma), "");
        EXPECT_TRUE(WindowsHoldsWhatIsShown());
        EXPECT_TRUE(ListFileHoldsWhatIsShown());
    }

public:
    // The administrators' list reads as one that users may write, until facts_ goes.
    void UntrustMachineList() {
        const std::string folder = MachineDataFolder();
        facts_ = std::make_unique<filesecurity::Override>(
            [folder](HANDLE handle, const std::string& path) {
                if (SameText(path, folder))
                    return filesecurity::Facts(handle, filesecurity::Protected);
                return filesecurity::Facts(handle, filesecurity::UsersMayWrite);
            });
    }

protected:
    // Closes the window as its title bar's button does.
    void CloseByTitleBar() {
        ::SendMessageA(form_->Handle(), WM_CLOSE, 0, 0);
        vcl::App().ProcessMessages();
    }

    std::unique_ptr<filesecurity::Override> facts_;
};

// ---------------------------------------------------------------------------------------
// A list that cannot be read, at start or on Undo

struct ListFault {
    const char* what;
    bool planted;                            // the user's list holds an item of all users
    std::function<void(FailurePaths&)> make; // after the lists are written
    const char* message;                     // part of the failure's message
    std::vector<std::string> queued;         // what the queue shows afterwards
};

void PrintTo(const ListFault& fault, std::ostream* out) {
    *out << fault.what;
}

class UnreadableList : public FailurePaths,
                       public ::testing::WithParamInterface<std::tuple<ListFault, bool>> {};

const ListFault kListFaults[] = {
    {"a damaged list of the user",
     false,
     [](FailurePaths&) { Damage(UserItemListPath()); },
     "Invalid content",
     {MachineQueued}},
    {"a list of the user holding an item of all users",
     true,
     [](FailurePaths&) {},
     "holds entries for all users",
     {MachineQueued, UserQueued}},
    {"a list of all users that users may write",
     false,
     [](FailurePaths& test) { test.UntrustMachineList(); },
     "Not trusted",
     {UserQueued}},
};

// The reload let the error escape before the lists were filled and before the change handler
// was attached again: both lists stayed empty, and no later change enabled Save.
TEST_P(UnreadableList, IsReportedWithWhatWasReadShownAndTheWindowUsable) {
    const auto& [fault, onUndo] = GetParam();
    std::string message;
    if (onUndo) {
        WriteLists(false);
        OpenWindow(5);
        ASSERT_TRUE(TakeErrors().empty());
        // A change of the user's, which Undo throws away.
        System().ClickCheck(NodeNamed(System(), Beta));
        vcl::App().ProcessMessages();
        ASSERT_FALSE(ItemNamed(Beta, false)->Enabled());
        WriteLists(fault.planted);
        fault.make(*this);
        message = Run(form_->actUndo);
    } else {
        WriteLists(fault.planted);
        fault.make(*this);
        form_ = vcl::Form::Create<TKavroConfig>(nullptr);
        form_->Show();
        ASSERT_TRUE(vcl::App().PumpUntil([] { return !vcltest::HandledErrors().empty(); }))
            << "no failure was reported";
        vcl::App().ProcessMessages();
        const std::vector<std::string> errors = TakeErrors();
        ASSERT_EQ(errors.size(), 1u);
        message = errors[0];
    }
    facts_.reset();
    EXPECT_TRUE(Contains(message, fault.message)) << message;
    EXPECT_EQ(Names(Queue()), fault.queued);
    EXPECT_EQ(Names(System()), (std::vector<std::string>{Alpha, Beta, Gamma}));
    EXPECT_TRUE(ItemNamed(Beta, false)->Enabled());
    EXPECT_FALSE(form_->actSave->Enabled());
    EXPECT_TRUE(form_->actUndo->Enabled()) << "nothing reads the lists again";
    vcltest::ExpectModal<TMessageForm>([](TMessageForm& f) { f.FindButton(mbYes)->Click(); });
    ExpectUsable();
    EXPECT_FALSE(form_->actUndo->Enabled()) << "saved, the files hold what is shown";
}

// A save after a list could not be read wrote the lists without its entries, which were out
// of Windows and then in no list, without a word. It asks; No writes nothing.
TEST_F(FailurePaths, ASaveAfterAListCouldNotBeReadAsksFirst) {
    WriteLists(false);
    Damage(UserItemListPath());
    const std::vector<uint8_t> damaged = ReadFileBytes(UserItemListPath());
    form_ = vcl::Form::Create<TKavroConfig>(nullptr);
    form_->Show();
    ASSERT_TRUE(vcl::App().PumpUntil([] { return !vcltest::HandledErrors().empty(); }));
    vcl::App().ProcessMessages();
    ASSERT_EQ(TakeErrors().size(), 1u);
    System().ClickCheck(NodeNamed(System(), Gamma));
    vcl::App().ProcessMessages();
    const Snapshot before = TakeSnapshot();
    std::string question;
    vcltest::ExpectModal<TMessageForm>([&](TMessageForm& f) {
        question = f.Message->Caption();
        f.FindButton(mbNo)->Click();
    });
    EXPECT_EQ(Run(form_->actSave), "");
    EXPECT_TRUE(Contains(question, "could not be read")) << question;
    EXPECT_EQ(ReadFileBytes(UserItemListPath()), damaged);
    EXPECT_TRUE(Changes(before, TakeSnapshot()).empty());
    EXPECT_TRUE(form_->actSave->Enabled());
    // Closing with Yes to saving asks again; No keeps the window open.
    vcltest::ExpectModal<TMessageForm>([](TMessageForm& f) { f.FindButton(mbYes)->Click(); });
    vcltest::ExpectModal<TMessageForm>([](TMessageForm& f) { f.FindButton(mbNo)->Click(); });
    CloseByTitleBar();
    ASSERT_TRUE(::IsWindow(form_->Handle()));
    EXPECT_EQ(ReadFileBytes(UserItemListPath()), damaged);
    vcltest::ExpectModal<TMessageForm>([](TMessageForm& f) { f.FindButton(mbYes)->Click(); });
    EXPECT_EQ(Run(form_->actSave), "");
    EXPECT_EQ(RunCommand(Gamma), "");
    EXPECT_TRUE(ListFileHoldsWhatIsShown());
}

// After a list could not be read, nothing but a restart read it again: Undo was disabled,
// since nothing had changed, and F5 only scans Windows. Undo reads the lists once more.
TEST_F(FailurePaths, UndoReadsAListAgainOnceItIsPutRight) {
    WriteLists(false);
    Damage(UserItemListPath());
    form_ = vcl::Form::Create<TKavroConfig>(nullptr);
    form_->Show();
    ASSERT_TRUE(vcl::App().PumpUntil([] { return !vcltest::HandledErrors().empty(); }));
    vcl::App().ProcessMessages();
    ASSERT_EQ(TakeErrors().size(), 1u);
    EXPECT_EQ(Names(Queue()), std::vector<std::string>{MachineQueued});
    form_->actRefreshList->Execute();
    vcl::App().ProcessMessages();
    EXPECT_EQ(Names(Queue()), std::vector<std::string>{MachineQueued}) << "F5 keeps the rows";
    ASSERT_TRUE(form_->actUndo->Enabled());
    WriteLists(false);
    EXPECT_EQ(Run(form_->actUndo), "");
    EXPECT_EQ(Names(Queue()), (std::vector<std::string>{MachineQueued, UserQueued}));
    EXPECT_FALSE(form_->actUndo->Enabled());
    EXPECT_FALSE(form_->actSave->Enabled());
    ExpectUsable();
}

INSTANTIATE_TEST_SUITE_P(Lists, UnreadableList,
                         ::testing::Combine(::testing::ValuesIn(kListFaults), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<UnreadableList::ParamType>& info) {
                             std::string name = std::get<0>(info.param).what;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name + (std::get<1>(info.param) ? "_on_Undo" : "_at_start");
                         });

// A list that cannot be read is reported after the scan. A collision the scan found opened
// its dialog before that, and its OK saved: the administrators' list, damaged and not read,
// was written over with one that lacked its queue before the user had heard of the damage.
TEST_F(FailurePaths, NoCollisionAnswerWritesOverAListThatCouldNotBeRead) {
    ProcessUserGuard user;
    ProcessUserGuard::Set(true, true, true);
    QvoSystem().Settings().AdminScope = 2; // all users
    WriteLists(false);
    Damage(MachineItemListPath());
    auto bytes = [] {
        std::ifstream in(MachineItemListPath(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    const std::string damaged = bytes();
    // The application of the user's queued item puts its Run value back.
    PutRunValue(UserRun, UserQueued, QueuedItem(UserQueued, slHKCURun, 0)->GetCommand());
    int shown = 0;
    vcl::App().SetModalHook([&](vcl::Form& form) {
        if (auto* collisions = dynamic_cast<TfrmCollisions*>(&form)) {
            ++shown;
            collisions->btnOK->Click(); // out of the queue, and save
            return;
        }
        vcltest::AnswerModal(form);
    });
    form_ = vcl::Form::Create<TKavroConfig>(nullptr);
    form_->Show();
    const bool reported =
        vcl::App().PumpUntil([] { return !vcltest::HandledErrors().empty(); });
    vcl::App().ProcessMessages();
    vcl::App().SetModalHook(&vcltest::AnswerModal);
    ASSERT_TRUE(reported) << "no failure was reported";
    const std::vector<std::string> errors = TakeErrors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(Contains(errors[0], "Invalid content")) << errors[0];
    EXPECT_EQ(shown, 0) << "a collision was answered before the failure was shown";
    EXPECT_EQ(bytes(), damaged) << "the damaged list was written over";
    ASSERT_TRUE(RowsShowLiveItemsOnce());
    EXPECT_EQ(RowsNamed(Queue(), UserQueued), 1);
    EXPECT_EQ(RunCommand(UserQueued), QueuedItem(UserQueued, slHKCURun, 0)->GetCommand());
    EXPECT_FALSE(form_->actSave->Enabled());
}

// ---------------------------------------------------------------------------------------
// Restore

// A backup that could not be read emptied both lists, and later gave the rows back without
// the selection, so Edit and Delete had nothing to work on.
TEST_F(FailurePaths, ARestoreThatFailsLeavesTheWindowAsItWas) {
    OpenWindow(3);
    // Made while nothing is modified, as the Backup command does.
    const std::string scratch = MakeScratchFolder("qvomain_failure");
    const std::string damaged = scratch + "\\damaged.vyk";
    QvoSystem().SaveBackup(damaged);
    Damage(damaged);
    struct Case {
        const char* what;
        std::string path;
        std::string message; // part of the failure's message
    };
    const Case cases[] = {
        {"a damaged backup", damaged,
         "Invalid content. \"" + damaged + "\" was not restored; nothing was changed."},
        {"a backup that is gone", scratch + "\\gone.vyk", ""},
    };
    // Unsaved changes of the user's, a selection.
    DragNamed(System(), Queue(), Alpha);
    System().ClickCheck(NodeNamed(System(), Gamma));
    vcl::App().ProcessMessages();
    SelectNamed(System(), Beta);
    ASSERT_TRUE(form_->actEditItem->Enabled());
    const std::vector<Shown> before = ShownItems();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        vcl::OpenDialog::SetStub([path = c.path](vcl::OpenDialog& dialog) {
            dialog.SetFileName(path);
            return true;
        });
        const std::string message = Run(form_->actRestore);
        EXPECT_FALSE(message.empty());
        EXPECT_TRUE(Contains(message, c.message)) << message;
        ASSERT_TRUE(RowsShowLiveItemsOnce());
        EXPECT_EQ(ShownItems(), before);
        EXPECT_EQ(Cell(System(), System().FirstSelected(), 0), Beta);
        EXPECT_TRUE(form_->actEditItem->Enabled());
        EXPECT_TRUE(form_->actDeleteItem->Enabled());
        EXPECT_TRUE(form_->actSave->Enabled());
    }
    EXPECT_EQ(Run(form_->actSave), "");
    EXPECT_EQ(RunCommand(Alpha), "");
    EXPECT_EQ(RunCommand(Gamma), "");
    EXPECT_TRUE(WindowsHoldsWhatIsShown());
    EXPECT_TRUE(ListFileHoldsWhatIsShown());
}

// ---------------------------------------------------------------------------------------
// "Save before closing?"

// Yes executed the Save action, which does nothing while it is disabled, and the window
// closed with the changes unsaved; a save that failed closed it as well.
TEST_F(FailurePaths, YesBeforeClosingSavesOrKeepsTheWindowOpenWithTheError) {
    OpenWindow(3);
    QvoSystem().Settings().Warnings = 0;
    System().ClickCheck(NodeNamed(System(), Gamma));
    vcl::App().ProcessMessages();
    ASSERT_TRUE(form_->actSave->Enabled());
    auto yes = [](TMessageForm& f) { f.FindButton(mbYes)->Click(); };

    // The save fails: the window stays, the error is shown, nothing is lost.
    ASSERT_TRUE(::CreateDirectoryA(Blocker().c_str(), nullptr));
    vcltest::ExpectModal<TMessageForm>(yes);
    CloseByTitleBar();
    ::RemoveDirectoryA(Blocker().c_str());
    const std::vector<std::string> errors = TakeErrors();
    EXPECT_EQ(errors.size(), 1u);
    EXPECT_TRUE(form_->Visible()) << "closed although the save failed";
    EXPECT_FALSE(ItemNamed(Gamma, false)->Enabled());
    EXPECT_EQ(RunCommand(Gamma), ProgramPath(2));
    ASSERT_TRUE(RowsShowLiveItemsOnce());
    EXPECT_TRUE(form_->actSave->Enabled());

    // Save disabled while the list holds a change (as a failure can leave it): Yes saves.
    form_->actSave->SetEnabled(false);
    vcltest::ExpectModal<TMessageForm>(yes);
    CloseByTitleBar();
    EXPECT_TRUE(TakeErrors().empty());
    EXPECT_FALSE(form_->Visible());
    EXPECT_EQ(RunCommand(Gamma), "") << "closed without saving";
    EXPECT_FALSE(QvoSystem().Items().IsModified());
    EXPECT_TRUE(ListFileHoldsWhatIsShown());
}

// ---------------------------------------------------------------------------------------
// The collisions dialog's save

// OK takes the chosen items out of the queue before it saves. When that save failed, the
// queue showed them gone while the list file still held them queued, and Save stayed disabled:
// the user's answer was lost unless something else changed, and closing asked nothing.
TEST_F(FailurePaths, ACollisionAnswerWhoseSaveFailsIsSavedByTheNextSave) {
    OpenWindow(3);
    DragNamed(System(), Queue(), Alpha);
    ASSERT_EQ(Run(form_->actSave), "");
    ASSERT_EQ(RunCommand(Alpha), "");
    PutRunValue(UserRun, Alpha, ProgramPath(0)); // its application puts it back

    ASSERT_TRUE(::CreateDirectoryA(Blocker().c_str(), nullptr));
    int shown = 0;
    vcltest::ExpectModal<TfrmCollisions>([&](TfrmCollisions& f) {
        ++shown;
        f.btnOK->Click(); // out of the queue
    });
    const std::string failure = Run(form_->actRefreshList);
    const std::vector<std::string> errors = TakeErrors();
    ::RemoveDirectoryA(Blocker().c_str());
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(errors.size() + (failure.empty() ? 0 : 1), 1u) << "the failed save was not shown";
    ASSERT_TRUE(RowsShowLiveItemsOnce());
    EXPECT_EQ(RowsNamed(Queue(), Alpha), 0);
    EXPECT_EQ(RowsNamed(System(), Alpha), 1);
    EXPECT_TRUE(form_->actSave->Enabled()) << "the queue's change cannot be saved";
    EXPECT_TRUE(QvoSystem().IsModified());

    EXPECT_EQ(Run(form_->actSave), "");
    ASSERT_TRUE(RowsShowLiveItemsOnce());
    EXPECT_EQ(RunCommand(Alpha), ProgramPath(0)) << "the entry put back must stay";
    EXPECT_FALSE(form_->actSave->Enabled());
    EXPECT_TRUE(WindowsHoldsWhatIsShown());
    EXPECT_TRUE(ListFileHoldsWhatIsShown());
}

} // namespace
