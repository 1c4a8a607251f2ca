// A long random sequence of a user's commands in the main window, from a fixed seed: drags
// both ways, boxes in both lists, edits, deletes, adds, F5, Undo, Save (also one that fails),
// Backup, Restore of a good and a damaged backup, entries changed behind the window's back and
// the collisions dialog answered either way. After every step each row shows a live item once,
// in the list its queued flag names; nothing reaches the Run key or the Startup folder but a
// save; after each save Windows and the list file hold what the window shows. A save that
// refuses to write over an entry an application put under a new item's name leaves that entry
// as it is, and what it applied before is as the window shows it.
//
// KAVREL_SEQUENCE_SEED and KAVREL_SEQUENCE_STEPS choose another seed or a longer run.
#include "MainWindowFixture.h"
#include "gui/Form_Collisions.h"
#include "gui/Form_Item.h"
#include "gui/Form_ItemMessage.h"
#include "system/Form_Warning.h"
#include "system/LangMessage.h"
#include "vcl/Dialogs.h"
#include "vcl/StdCtrls.h"
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>

namespace {

using namespace mainwindow;

constexpr uint32_t kDefaultSeed = 20261212;
constexpr int kDefaultSteps = 300;

uint32_t EnvNumber(const char* name, uint32_t fallback) {
    char buffer[32] = {};
    DWORD n = ::GetEnvironmentVariableA(name, buffer, sizeof buffer);
    if (n == 0 || n >= sizeof buffer) return fallback;
    return static_cast<uint32_t>(std::strtoul(buffer, nullptr, 10));
}

struct Random {
    uint32_t state;
    uint32_t Next(uint32_t bound) {
        state = state * 1664525u + 1013904223u;
        return bound ? (state >> 8) % bound : 0;
    }
    bool Chance(uint32_t percent) { return Next(100) < percent; }
};

class Sequence : public MainWindowFixture {
protected:
    void SetUp() override {
        MainWindowFixture::SetUp();
        seed_ = EnvNumber("KAVREL_SEQUENCE_SEED", kDefaultSeed);
        steps_ = static_cast<int>(EnvNumber("KAVREL_SEQUENCE_STEPS", kDefaultSteps));
        random_.state = seed_;
        scratch_ = MakeScratchFolder("qvomain_sequence");
        for (int i = 0; i < 6; ++i)
            PutRunValue(UserRun, "Seq " + std::to_string(i), ProgramPath(i));
        for (int i = 0; i < 2; ++i)
            SaveLink(UserStartup() + "\\Seq Link " + std::to_string(i) + ".lnk",
                     {ProgramPath(i), "/link", "", "", "", 0, 1});
        vcl::App().SetModalHook([this](vcl::Form& form) { Answer(form); });
        vcl::OpenDialog::SetStub([this](vcl::OpenDialog& dialog) {
            if (nextFile_.empty()) return false;
            dialog.SetFileName(std::exchange(nextFile_, std::string()));
            return true;
        });
        OpenWindow(8);
    }
    void TearDown() override {
        vcl::App().SetModalHook(&vcltest::AnswerModal);
        ::RemoveDirectoryA((UserItemListPath() + ".tmp").c_str());
        MainWindowFixture::TearDown();
    }

    // --- the modal windows the steps open --------------------------------------------------

    void Answer(vcl::Form& form) {
        if (auto* collisions = dynamic_cast<TfrmCollisions*>(&form)) {
            ++collisionsShown_;
            std::string names;
            for (const TStartupItem* item : QvoSystem().Collisions())
                names += " [" + item->Name() + "]";
            Note("  collisions" + names);
            if (random_.Chance(50)) {
                // OK with none ticked is Cancel.
                const bool none = random_.Chance(30);
                if (none) collisions->BitBtn2->Click();
                collisionsOk_ = !none;
                Note(none ? "  OK with none ticked" : "  OK");
                collisions->btnOK->Click();
            } else {
                Note("  closed");
                collisions->Close();
            }
            return;
        }
        if (auto* warning = dynamic_cast<TfrmWarning*>(&form)) {
            const bool yes = random_.Chance(70);
            Note(yes ? "  warning: yes" : "  warning: no");
            (yes ? warning->btnYes : warning->btnNo)->Click();
            return;
        }
        if (auto* confirm = dynamic_cast<TfrmDeleteItemWarn*>(&form)) {
            const bool yes = random_.Chance(70);
            Note(yes ? "  delete: yes" : "  delete: no");
            confirm->Buttons[yes ? 0 : 1]->Click();
            return;
        }
        if (auto* editor = dynamic_cast<TfrmStartupItem*>(&form)) {
            if (editorAnswer_)
                std::exchange(editorAnswer_, nullptr)(*editor);
            else
                editor->btnCancel->Click();
            return;
        }
        if (auto* message = dynamic_cast<TMessageForm*>(&form)) {
            // The backup's question before it overwrites a file.
            message->FindButton(mbYes)->Click();
            return;
        }
        ADD_FAILURE() << "unexpected window " << form.ClassName() << Trace();
        form.SetModalResult(vcl::mrCancel);
    }

    // An editor answer that changes one thing at random, or cancels.
    std::function<void(TfrmStartupItem&)> RandomEdit() {
        const uint32_t what = random_.Next(5);
        const uint32_t value = random_.Next(1000);
        return [this, what, value](TfrmStartupItem& editor) {
            static const char* const edits[] = {"cancel", "parameters", "delay", "name",
                                                "queued flag"};
            Note("  editor on " + editor.edtName->Text() + ": " + edits[what] + " " +
                 std::to_string(value));
            switch (what) {
            case 0:
                editor.btnCancel->Click();
                return;
            case 1:
                editor.edtParameter->SetText("/p" + std::to_string(value));
                break;
            case 2:
                SetDelay(editor, 1000 + 1000 * static_cast<int>(value % 60));
                break;
            case 3:
                // A name of its own, only for an entry Windows does not hold under its name
                // now: moving an entry to a new name is another piece of work.
                if (!EntryInWindows(editor.edtName->Text(), editor)) {
                    editor.edtName->SetText("Seq R" + std::to_string(++renamed_));
                }
                break;
            case 4:
                editor.ckbManaged->SetChecked(!editor.ckbManaged->Checked());
                if (editor.ckbManaged->Checked() && editor.DelayFromControls() < 1000)
                    SetDelay(editor, 1000 + 1000 * static_cast<int>(value % 60));
                break;
            }
            editor.btnOK->Click();
        };
    }
    static void SetDelay(TfrmStartupItem& editor, int milliseconds) {
        const int seconds = milliseconds / 1000;
        editor.udHours->SetPosition(seconds / 3600);
        editor.udMins->SetPosition(seconds / 60 % 60);
        editor.udSecs->SetPosition(seconds % 60);
    }
    bool EntryInWindows(const std::string& name, TfrmStartupItem& editor) {
        const bool link = editor.cbbLocation->ItemIndex() + 1 == slUserStartup;
        return link ? FileThere(UserStartup() + "\\" + name + ".lnk") : FindRunValue(UserRun, name);
    }

    // --- steps ------------------------------------------------------------------------------

    vcl::Node* RandomRow(vcl::Grid& grid) {
        const std::vector<vcl::Node*> nodes = grid.Nodes();
        return nodes.empty() ? nullptr : nodes[random_.Next(static_cast<uint32_t>(nodes.size()))];
    }
    vcl::Grid& RandomGrid() { return random_.Chance(50) ? System() : Queue(); }

    void Drag(vcl::Grid& from, vcl::Grid& to) {
        vcl::Node* node = RandomRow(from);
        if (!node) return;
        Note(stepName_ + " " + from.CellText(node, 0));
        QvoSystem().Settings().ShowEditNewItem = &from == &System() && random_.Chance(50);
        if (QvoSystem().Settings().ShowEditNewItem) editorAnswer_ = RandomEdit();
        from.SetFocus();
        from.Select(node);
        from.DragTo(to);
        vcl::App().ProcessMessages();
    }

    void Tick(vcl::Grid& grid) {
        vcl::Node* node = RandomRow(grid);
        if (!node) return;
        QvoSystem().Settings().Warnings = random_.Chance(30) ? -1 : 0;
        Note(stepName_ + " " + grid.CellText(node, 0));
        grid.ClickCheck(node);
        vcl::App().ProcessMessages();
    }

    void Edit() {
        vcl::Grid& grid = RandomGrid();
        vcl::Node* node = RandomRow(grid);
        if (!node) return;
        grid.SetFocus();
        grid.Select(node);
        Note(stepName_ + " " + grid.CellText(node, 0));
        editorAnswer_ = RandomEdit();
        EXPECT_EQ(Run(form_->actEditItem), "") << Trace();
    }

    void Delete() {
        vcl::Grid& grid = RandomGrid();
        vcl::Node* node = RandomRow(grid);
        if (!node) return;
        grid.SetFocus();
        grid.Select(node);
        Note(stepName_ + " " + grid.CellText(node, 0));
        EXPECT_EQ(Run(form_->actDeleteItem), "") << Trace();
    }

    void Add() {
        nextFile_ = ProgramPath(random_.Next(3));
        const bool queued = random_.Chance(50);
        const int n = ++added_;
        Note(stepName_ + " Seq Added " + std::to_string(n) + (queued ? " queued" : ""));
        editorAnswer_ = [queued, n](TfrmStartupItem& editor) {
            editor.edtName->SetText("Seq Added " + std::to_string(n));
            editor.ckbManaged->SetChecked(queued);
            editor.btnOK->Click();
        };
        EXPECT_EQ(Run(form_->actAddItem), "") << Trace();
    }

    // A scan (F5, or Undo's reload): the window has seen Windows as it is.
    void Scan(vcl::Action* action) {
        if (!action->Enabled()) return;
        Note(stepName_);
        EXPECT_EQ(Run(action), "") << Trace();
        unseen_.clear();
    }

    void Save(bool failing) {
        if (!form_->actSave->Enabled()) return;
        Note(stepName_);
        const std::string blocker = UserItemListPath() + ".tmp";
        if (failing) ::CreateDirectoryA(blocker.c_str(), nullptr);
        const std::string error = Run(form_->actSave);
        if (failing) {
            ::RemoveDirectoryA(blocker.c_str());
            EXPECT_NE(error, "") << "a save that cannot write its list succeeded" << Trace();
            EXPECT_TRUE(form_->actSave->Enabled()) << Trace();
            return;
        }
        if (Refused(error)) return;
        EXPECT_EQ(error, "") << Trace();
        saved_ = true;
    }

    // A save never writes over an entry that is not the item's own: an application that
    // wrote a Run value under the name of an item new or renamed since the last save makes
    // the save refuse that item. The items applied before it reach Windows; the refused
    // entry stays as the application wrote it.
    bool Refused(const std::string& error) {
        static const std::string start = "The startup entry \"";
        static const std::string refusal = "another entry of that name is there already";
        if (error.compare(0, start.size(), start) != 0 || error.find(refusal) == std::string::npos)
            return false;
        const std::string name = error.substr(start.size(), error.find('"', start.size()) -
                                                                start.size());
        Note("  refused " + name);
        bool expected = false;
        for (const TStartupItem* item : QvoSystem().Items())
            if (SameText(item->Name(), name) && item->Location() == slHKCURun &&
                !item->Managed() && !item->Deleted() && item->Enabled() &&
                (item->OriginalLocation() != slHKCURun ||
                 !SameText(item->OriginalName(), name)))
                expected = true;
        EXPECT_TRUE(expected && FindRunValue(UserRun, name))
            << "the save refused " << name << ", which no new or renamed item writes over an "
            << "entry of another" << Trace();
        EXPECT_TRUE(form_->actSave->Enabled()) << Trace();
        refused_ = LowerCase(name);
        return true;
    }

    void Backup() {
        const bool modified = QvoSystem().IsModified();
        nextFile_ = scratch_ + "\\good.vyk";
        Note(stepName_);
        const std::string error = Run(form_->actBackup);
        if (modified) {
            EXPECT_EQ(error, "Please save modifications you have made before backing up")
                << Trace();
            nextFile_.clear();
            return;
        }
        EXPECT_EQ(error, "") << Trace();
        // The damaged one: a byte of the records changed.
        std::ifstream in(scratch_ + "\\good.vyk", std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_GT(bytes.size(), 82u) << Trace();
        bytes[82 + random_.Next(static_cast<uint32_t>(bytes.size() - 82))] ^= 0x5A;
        std::ofstream(scratch_ + "\\damaged.vyk", std::ios::binary | std::ios::trunc) << bytes;
        haveBackup_ = true;
    }

    void Restore(bool damaged) {
        if (!haveBackup_) return;
        const std::string file = scratch_ + (damaged ? "\\damaged.vyk" : "\\good.vyk");
        nextFile_ = file;
        Note(stepName_);
        const std::string error = Run(form_->actRestore);
        EXPECT_EQ(error, damaged ? "Invalid content. \"" + file +
                                       "\" was not restored; nothing was changed."
                                 : "")
            << Trace();
    }

    // An application puts an entry back, changes its command, or its entry goes.
    void BehindTheBack() {
        std::vector<std::string> names;
        for (const TStartupItem* item : QvoSystem().Items())
            if (item->Location() == slHKCURun && !item->Deleted()) names.push_back(item->Name());
        names.push_back("Seq " + std::to_string(random_.Next(6)));
        const std::string name = names[random_.Next(static_cast<uint32_t>(names.size()))];
        const uint32_t what = random_.Next(3);
        Note(stepName_ + ": " + name + (what == 0 ? " goes" : what == 2 ? " /behind" : " back"));
        if (what == 0)
            ::RegDeleteKeyValueA(HKEY_CURRENT_USER, RunKeyPath, name.c_str());
        else
            PutRunValue(UserRun, name,
                        ProgramPath(random_.Next(3)) + (what == 2 ? " /behind" : ""));
        unseen_.insert(LowerCase(name));
    }

    // After a refused save: the refused entry is as it was, and every entry the save changed
    // in Windows is as the window shows it.
    ::testing::AssertionResult WhatWasAppliedIsShown(const Snapshot& before,
                                                     const Snapshot& after) {
        const std::string refusedKey = "HKCU|" + refused_;
        auto value = [&](const Snapshot& snapshot) {
            auto it = snapshot.find(refusedKey);
            return it == snapshot.end() ? std::string("(none)") : it->second;
        };
        if (value(before) != value(after))
            return ::testing::AssertionFailure() << "the refused save wrote over " << refused_;
        // Keys are "<place>|<name>", a shortcut's name with its ".lnk".
        auto nameOf = [](const std::string& key) {
            std::string name = key.substr(key.find('|') + 1);
            if (key.compare(0, 5, "user|") == 0 && name.ends_with(".lnk"))
                name.resize(name.size() - 4);
            return name;
        };
        std::set<std::string> applied;
        for (const std::string& key : Changes(before, after))
            applied.insert(nameOf(key));
        std::set<std::string> leftOut = unseen_;
        leftOut.insert(refused_);
        for (const Snapshot* snapshot : {&before, &after})
            for (const auto& entry : *snapshot)
                if (!applied.count(nameOf(entry.first))) leftOut.insert(nameOf(entry.first));
        for (const Shown& shown : ShownItems())
            if (!applied.count(LowerCase(shown.name))) leftOut.insert(LowerCase(shown.name));
        return WindowsHoldsWhatIsShown(leftOut);
    }

    std::string Trace() const {
        return "\n  (seed " + std::to_string(seed_) + ", step " + std::to_string(step_) + ": " +
               stepName_ + ")";
    }
    // What the last steps did, for a failure's message.
    void Note(const std::string& what) { history_.push_back(std::to_string(step_) + " " + what); }
    std::string History() const {
        std::string text = "\n  the last steps:";
        const size_t from = history_.size() > 60 ? history_.size() - 60 : 0;
        for (size_t i = from; i < history_.size(); ++i)
            text += "\n    " + history_[i];
        return text;
    }

    uint32_t seed_ = 0;
    int steps_ = 0;
    int step_ = 0;
    std::string stepName_;
    Random random_{0};
    std::string scratch_;
    std::string nextFile_;
    std::function<void(TfrmStartupItem&)> editorAnswer_;
    std::set<std::string> unseen_;
    std::vector<std::string> history_;
    int collisionsShown_ = 0;
    bool collisionsOk_ = false;
    bool saved_ = false;
    std::string refused_;
    bool haveBackup_ = false;
    int renamed_ = 0;
    int added_ = 0;
};

TEST_F(Sequence, EveryStepKeepsTheWindowTheListsAndWindowsInAgreement) {
    struct Kind {
        const char* name;
        int weight;
        std::function<void()> run;
    };
    const Kind kinds[] = {
        {"drag into the queue", 12, [this] { Drag(System(), Queue()); }},
        {"drag out of the queue", 6, [this] { Drag(Queue(), System()); }},
        {"box in the system list", 8, [this] { Tick(System()); }},
        {"box in the queue", 5, [this] { Tick(Queue()); }},
        {"edit", 10, [this] { Edit(); }},
        {"delete", 4, [this] { Delete(); }},
        {"add", 3, [this] { Add(); }},
        {"refresh", 10, [this] { Scan(form_->actRefreshList); }},
        {"undo", 3, [this] { Scan(form_->actUndo); }},
        {"save", 10, [this] { Save(false); }},
        {"failing save", 3, [this] { Save(true); }},
        {"backup", 3, [this] { Backup(); }},
        {"restore", 2, [this] { Restore(false); }},
        {"restore a damaged backup", 2, [this] { Restore(true); }},
        {"behind the window's back", 8, [this] { BehindTheBack(); }},
    };
    int total = 0;
    for (const Kind& k : kinds)
        total += k.weight;
    std::map<std::string, int> counts;
    int saves = 0;
    for (step_ = 1; step_ <= steps_; ++step_) {
        int pick = static_cast<int>(random_.Next(static_cast<uint32_t>(total)));
        const Kind* kind = kinds;
        while (pick >= kind->weight)
            pick -= (kind++)->weight;
        stepName_ = kind->name;
        ++counts[stepName_];

        collisionsOk_ = false;
        saved_ = false;
        refused_.clear();
        editorAnswer_ = nullptr;
        const Snapshot before = TakeSnapshot();
        kind->run();
        if (HasFatalFailure()) return;
        // The save of the collisions dialog's OK may refuse an item too.
        for (const std::string& error : TakeErrors())
            if (!Refused(error)) ADD_FAILURE() << "error shown: " << error << Trace();

        ASSERT_TRUE(RowsShowLiveItemsOnce()) << Trace() << History();
        const Snapshot after = TakeSnapshot();
        if (stepName_ == std::string("behind the window's back")) continue;
        if (!refused_.empty()) {
            ASSERT_TRUE(WhatWasAppliedIsShown(before, after)) << Trace() << History();
        }
        if (saved_) {
            ++saves;
            ASSERT_TRUE(WindowsHoldsWhatIsShown(unseen_)) << Trace() << History();
            ASSERT_TRUE(ListFileHoldsWhatIsShown()) << Trace() << History();
        } else if (collisionsOk_) {
            // The entries of the items that left the queue stay in Windows; one that another
            // entry of the same program stands for in the list is shown again by the next scan.
            std::set<std::string> shown;
            for (const Shown& s : ShownItems())
                shown.insert(LowerCase(s.name));
            for (const RawValue& value : RunValues(UserRun))
                if (!shown.count(LowerCase(value.name))) unseen_.insert(LowerCase(value.name));
        } else if (refused_.empty() && stepName_ != std::string("failing save")) {
            ASSERT_EQ(Changes(before, after), std::vector<std::string>())
                << "Windows changed without a save" << Trace() << History();
        }
    }
    // The run went through every kind of step and saved along the way.
    for (const Kind& k : kinds)
        EXPECT_GT(counts[k.name], 0) << k.name;
    EXPECT_GT(saves, 0);
    EXPECT_GT(collisionsShown_, 0);
}

} // namespace
