/*
 * Tests startup entries and their lists: the permission rules that make an item read-only or block
 * changes to its location, and how setters store a value, mark the item modified and report to the
 * owning list. It also covers copying with Assign, AssignAll and Clone, list ownership and
 * removal, sorting by queue membership and delay, lookup by name and by duplicate command, the
 * per-item data block and the working folder. Most tests build items through the fixture's
 * CountingList, which fills an item before adding it and then clears its modified mark, so that
 * each later setter call starts from an unmodified item and its report reaches the counters.
 */
#include "TestSupport.h"
#include "startup/StartupLib.h"
#include <gtest/gtest.h>
#include <climits>
#include <functional>

namespace {

// Every test starts from Wine's real answers (an elevated administrator) with the all-users
// scope on, and gets them back afterwards.
class StartupItemTest : public ::testing::Test {
protected:
    void SetUp() override { WinProcessUser().SetAllUsersScope(true); }
    // The read-only switch is shared by every item, and PermissionRules turns it on for its last
    // case, so it must be switched off here or later tests would find all their items read-only.
    void TearDown() override { SetAllItemsReadOnly(false); }
    // Changes the shared process-user state that IsReadOnly and CanModifyLocation read; the
    // fixture's guard member puts it back after the test.
    static void SetUser(bool admin, bool elevated, bool allUsers) {
        WinProcessUser().OverrideForTesting(admin, elevated);
        WinProcessUser().SetAllUsersScope(allUsers);
    }

    // A list that counts the change reports of its items (the list's own reports from Add
    // carry no item and are counted apart).
    struct CountingList {
        // An owning list: items added to it get it as their Owner and are freed by it, as the
        // Ownership test shows.
        TStartupItems list{true};
        int itemChanges = 0;
        int listChanges = 0;
        TStartupItem* lastSender = nullptr;
        CountingList() {
            // A null sender tells a list-level report (one per Add) apart from an item's own
            // change report.
            list.OnChange = [this](TStartupItem* sender) {
                if (sender) {
                    ++itemChanges;
                    lastSender = sender;
                } else {
                    ++listChanges;
                }
            };
        }
        // The item is filled while it is not yet in the list, so none of these calls reaches the
        // counters. ClearModified at the end matters: a test's first setter call would otherwise
        // find the item already modified and, as EverySetterStoresMarksAndReportsOnce shows,
        // report nothing.
        TStartupItem* Add(const std::string& name, TStartupLocation location, int delay = 0,
                          bool managed = false) {
            auto* item = new TStartupItem;
            item->SetNameDirect(name);
            item->SetLocationDirect(location);
            item->SetOriginalLocation(location);
            item->SetDelay(delay);
            item->SetManaged(managed);
            item->ClearModified();
            // Adding takes ownership and sends one report with a null sender, which lands in
            // listChanges.
            list.Add(item);
            return item;
        }
    };

    // As a member, the guard is built before SetUp runs and destroyed after TearDown, so it spans
    // the whole test.
    ProcessUserGuard user_;
};

using Setter = std::function<void(TStartupItem&)>;

// Every setter that honours the read-only rule, each with a value that differs from the
// item's defaults.
const std::pair<const char*, Setter> guardedSetters[] = {
    {"Name", [](TStartupItem& i) { i.SetName("Other"); }},
    {"Location", [](TStartupItem& i) { i.SetLocation(slHKCURun); }},
    {"Delay", [](TStartupItem& i) { i.SetDelay(5000); }},
    {"Managed", [](TStartupItem& i) { i.SetManaged(true); }},
    {"WaitUntilActive", [](TStartupItem& i) { i.SetWaitUntilActive(true); }},
    {"PauseUntilClosed", [](TStartupItem& i) { i.SetPauseUntilClosed(true); }},
    {"WindowSize", [](TStartupItem& i) { i.SetWindowSize(swMaximized); }},
    {"Priority", [](TStartupItem& i) { i.SetPriority(spHigh); }},
    {"Skippable", [](TStartupItem& i) { i.SetSkippable(false); }},
    {"Enabled", [](TStartupItem& i) { i.SetEnabled(false); }},
    {"Deleted", [](TStartupItem& i) { i.MarkDeleted(); }},
    {"Params", [](TStartupItem& i) { i.SetParams("-new"); }},
    {"Program", [](TStartupItem& i) { i.SetProgram("C:\\other\\prog.exe"); }},
};

void ExpectDefaults(const TStartupItem& item, const char* what) {
    SCOPED_TRACE(what);
    EXPECT_EQ(item.Name(), "Item");
    EXPECT_EQ(item.Location(), slHKLMRun);
    EXPECT_EQ(item.Delay(), 0);
    EXPECT_FALSE(item.Managed());
    EXPECT_FALSE(item.WaitUntilActive());
    EXPECT_FALSE(item.PauseUntilClosed());
    EXPECT_EQ(item.WindowSize(), swNormal);
    EXPECT_EQ(item.Priority(), spNormal);
    EXPECT_TRUE(item.Skippable());
    EXPECT_TRUE(item.Enabled());
    EXPECT_FALSE(item.Deleted());
    // The command holds both program and parameters, so this one check catches the Params and
    // Program setters.
    EXPECT_EQ(item.GetCommand(), "C:\\app\\app.exe -x");
}

} // namespace

// The two answers are independent. For example, a non-elevated administrator at slHKLMRun64 gets
// readOnly false but canModify false, while the queue runner at slHKCURun gets readOnly true but
// canModify true.
TEST_F(StartupItemTest, PermissionRules) {
    struct {
        bool admin, elevated, allUsers, runnerReadOnly;
        TStartupLocation location;
        bool readOnly, canModify;
    } cases[] = {
        {true, true, true, false, slHKLMRun, false, true},
        {true, true, true, false, slCommonStartup, false, true},
        {true, true, true, false, slHKLMRun64, false, true},
        // an administrator working on his own entries: machine-wide items are read-only
        {true, true, false, false, slHKLMRun, true, true},
        // not elevated: may change the item, not its system entry
        {true, false, true, false, slHKLMRun64, false, false},
        {false, false, true, false, slCommonStartup, true, false},
        {false, false, true, false, slHKCURun, false, true},
        {false, false, true, false, slUserStartup, false, true},
        {false, false, true, false, slHKCURun64, false, true},
        {false, false, true, false, slNone, false, true},
        // the queue runner: everything is read-only
        {true, true, true, true, slHKCURun, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "admin " << c.admin << " elevated " << c.elevated
                                          << " allUsers " << c.allUsers << " runner "
                                          << c.runnerReadOnly << " location " << int(c.location));
        SetUser(c.admin, c.elevated, c.allUsers);
        SetAllItemsReadOnly(c.runnerReadOnly);
        // A fresh item per case, placed with SetLocationDirect so that the location is in place
        // before any permission check is made.
        TStartupItem item;
        item.SetLocationDirect(c.location);
        EXPECT_EQ(item.IsReadOnly(), c.readOnly);
        EXPECT_EQ(item.CanModifyLocation(c.location), c.canModify);
    }
}

// A non-administrator with the all-users scope on: under this user an item at slHKLMRun is
// read-only, so every guarded setter is expected to leave it untouched.
TEST_F(StartupItemTest, ReadOnlyItemIgnoresEverySetterButSetCommand) {
    SetUser(false, false, true);
    for (const auto& [what, set] : guardedSetters) {
        CountingList l;
        TStartupItem* item = l.Add("Item", slHKLMRun);
        // SetCommand still works on the read-only item, which is how the command is set up here.
        item->SetCommand("C:\\app\\app.exe -x");
        // Clearing the mark and the counter here means the checks below see only the effect of the
        // setter under test.
        item->ClearModified();
        l.itemChanges = 0;
        set(*item);
        ExpectDefaults(*item, what);
        EXPECT_FALSE(item->Modified()) << what;
        EXPECT_EQ(l.itemChanges, 0) << what;

        // SetCommand is the one setter the read-only guard does not stop: it stores the value,
        // marks the item and reports once.
        item->SetCommand("D:\\new.exe -y");
        EXPECT_EQ(item->GetCommand(), "D:\\new.exe -y");
        EXPECT_TRUE(item->Modified());
        EXPECT_EQ(l.itemChanges, 1);
    }
}

// Runs under the fixture's default elevated administrator, for whom an slHKLMRun item is writable
// (first PermissionRules case).
TEST_F(StartupItemTest, EverySetterStoresMarksAndReportsOnce) {
    for (const auto& [what, set] : guardedSetters) {
        SCOPED_TRACE(what);
        CountingList l;
        TStartupItem* item = l.Add("Item", slHKLMRun);
        item->SetCommand("C:\\app\\app.exe -x");
        item->ClearModified();
        l.itemChanges = 0;
        set(*item);
        EXPECT_TRUE(item->Modified());
        EXPECT_EQ(l.itemChanges, 1);
        EXPECT_EQ(l.lastSender, item);
        // a second change of a modified item reports nothing more
        item->SetWindowSize(swHidden);
        EXPECT_EQ(l.itemChanges, 1);
    }
}

// Every call below repeats the item's current value; for example SetParams("-x") equals the
// parameters already taken from the command.
TEST_F(StartupItemTest, EqualValueChangesNothing) {
    CountingList l;
    TStartupItem* item = l.Add("Item", slHKCURun, 1000);
    item->SetCommand("C:\\app\\app.exe -x");
    item->ClearModified();
    l.itemChanges = 0;
    item->SetName("Item");
    item->SetLocation(slHKCURun);
    item->SetDelay(1000);
    item->SetManaged(false);
    item->SetWindowSize(swNormal);
    item->SetSkippable(true);
    item->SetEnabled(true);
    item->SetDeleted(false);
    item->SetParams("-x");
    item->SetCommand("C:\\app\\app.exe -x");
    EXPECT_FALSE(item->Modified());
    EXPECT_EQ(l.itemChanges, 0);
    // the name is compared exactly
    item->SetName("ITEM");
    EXPECT_EQ(item->Name(), "ITEM");
    EXPECT_TRUE(item->Modified());
}

// SetProgram compares the new value with the resolved program (the full path a bare name is found
// at), not with the text stored in the command.
TEST_F(StartupItemTest, SetProgramComparesWithTheResolvedProgram) {
    TStartupItem item;
    item.SetCommand("notepad.exe -x");
    item.ClearModified();
    const std::string resolved = item.GetResolvedProgram();
    // If resolution left the bare name as it was, the check below would pass for the wrong reason,
    // so the test stops here.
    ASSERT_NE(resolved, "notepad.exe");
    item.SetProgram(resolved); // the file it already names
    EXPECT_FALSE(item.Modified());
    // Setting the resolved path counts as no change, so the command keeps its bare name.
    EXPECT_EQ(item.GetProgram(), "notepad.exe");
    item.SetProgram("C:\\tools\\ed.exe");
    EXPECT_TRUE(item.Modified());
    // Only the program part of the command is replaced; the parameters "-x" stay.
    EXPECT_EQ(item.GetCommand(), "C:\\tools\\ed.exe -x");
}

// Assign copies the locations, name, command, queue and window fields and flags. It leaves out
// StartIn, IconLocation, IconIndex, Description and the deleted mark, keeps the target's Owner,
// and marks the target modified with one report.
TEST_F(StartupItemTest, AssignCopiesTheEntryButNotTheShortcutFields) {
    TStartupItem source;
    source.SetLocationDirect(slUserStartup);
    source.SetOriginalLocation(slHKCURun);
    source.SetNameDirect("Src");
    source.SetCommand("\"C:\\a b\\s.exe\" -q");
    source.SetDelay(7000);
    source.SetManaged(true);
    source.SetWaitUntilActive(true);
    source.SetPauseUntilClosed(true);
    source.SetWindowSize(swMinimized);
    source.SetPriority(spIdle);
    source.SetSkippable(false);
    source.SetEnabled(false);
    source.SetStartIn("C:\\work");
    source.SetIconLocation("C:\\icons.dll");
    source.SetIconIndex(3);
    source.SetDescription("desc");
    source.MarkDeleted();

    CountingList l;
    // The target sits in a counting list so that its single change report can be counted.
    TStartupItem* target = l.Add("Target", slHKCURun);
    target->Assign(source);
    EXPECT_EQ(target->Location(), slUserStartup);
    EXPECT_EQ(target->OriginalLocation(), slHKCURun);
    EXPECT_EQ(target->Name(), "Src");
    EXPECT_EQ(target->GetCommand(), "\"C:\\a b\\s.exe\" -q");
    EXPECT_EQ(target->Delay(), 7000);
    EXPECT_TRUE(target->Managed());
    EXPECT_TRUE(target->WaitUntilActive());
    EXPECT_TRUE(target->PauseUntilClosed());
    EXPECT_EQ(target->WindowSize(), swMinimized);
    EXPECT_EQ(target->Priority(), spIdle);
    EXPECT_FALSE(target->Skippable());
    EXPECT_FALSE(target->Enabled());
    EXPECT_EQ(target->StartIn(), "");
    EXPECT_EQ(target->IconLocation(), "");
    EXPECT_EQ(target->IconIndex(), 0);
    EXPECT_EQ(target->Description(), "");
    // The source was marked deleted, yet the mark does not come across.
    EXPECT_FALSE(target->Deleted());
    EXPECT_EQ(target->Owner(), &l.list);
    EXPECT_TRUE(target->Modified());
    EXPECT_EQ(l.itemChanges, 1);

    // AssignAll also copies the shortcut fields, but still not the deleted mark.
    TStartupItem all;
    all.AssignAll(source);
    EXPECT_EQ(all.StartIn(), "C:\\work");
    EXPECT_EQ(all.IconLocation(), "C:\\icons.dll");
    EXPECT_EQ(all.IconIndex(), 3);
    EXPECT_EQ(all.Description(), "desc");
    EXPECT_FALSE(all.Deleted());
}

// Even on a read-only target, Assign copies Delay and Managed, and the target's modified mark
// follows the source's mark.
TEST_F(StartupItemTest, AssignToReadOnlyItemStillCopiesDelayAndQueueFlag) {
    TStartupItem source;
    source.SetLocationDirect(slHKLMRun64);
    source.SetCommand("C:\\x.exe");
    source.SetDelay(4000);
    source.SetManaged(true);
    // The source's mark is cleared, so the target is expected to end up unmodified.
    source.ClearModified();
    // The user is switched only after the source has been filled, so the source's own setters ran
    // under the default administrator.
    SetUser(false, false, true);

    TStartupItem target;
    target.Assign(source);
    // The target is read-only because slHKLMRun64 came across from the source under the
    // non-administrator user set above.
    ASSERT_TRUE(target.IsReadOnly());
    EXPECT_EQ(target.Delay(), 4000);
    EXPECT_TRUE(target.Managed());
    EXPECT_FALSE(target.Modified()); // the source was not modified
}

// Clone gives a copy with no owner that carries the source's modified mark in both states, copies
// the queue fields but not StartIn, and does not add the copy to the source's list.
TEST_F(StartupItemTest, CloneHasNoOwnerAndTheSourcesModifiedMark) {
    CountingList l;
    TStartupItem* item = l.Add("Item", slHKCURun, 3000, true);
    item->SetCommand("C:\\x.exe -a");
    item->SetStartIn("C:\\w");
    for (bool modified : {false, true}) {
        // SetModified sets the mark directly, so both states can be cloned from the same item.
        item->SetModified(modified);
        std::unique_ptr<TStartupItem> copy = item->Clone();
        EXPECT_EQ(copy->Owner(), nullptr);
        EXPECT_EQ(copy->Modified(), modified);
        EXPECT_EQ(copy->Name(), "Item");
        EXPECT_EQ(copy->GetCommand(), "C:\\x.exe -a");
        EXPECT_EQ(copy->Delay(), 3000);
        EXPECT_TRUE(copy->Managed());
        EXPECT_EQ(copy->StartIn(), "");
    }
    EXPECT_EQ(l.list.Count(), 1);
}

TEST_F(StartupItemTest, Ownership) {
    CountingList owning;
    TStartupItem* a = owning.Add("a", slHKCURun);
    TStartupItem* b = owning.Add("b", slHKCURun);
    // Two Add calls give two null-sender reports.
    EXPECT_EQ(owning.listChanges, 2);
    EXPECT_EQ(a->Owner(), &owning.list);

    // an owned item removes itself from its list when destroyed
    delete a;
    ASSERT_EQ(owning.list.Count(), 1);
    EXPECT_EQ(owning.list[0], b);

    // Extract gives the item back without an owner
    owning.list.Extract(b);
    EXPECT_EQ(owning.list.Count(), 0);
    EXPECT_EQ(b->Owner(), nullptr);
    std::unique_ptr<TStartupItem> keep(b);

    // a list that does not own its items neither sets the owner nor frees them
    TStartupItem x, y;
    {
        // A non-owning list holds items it neither frees nor claims, which is why stack objects
        // can be put in it.
        TStartupItems view(false);
        view.Add(&x);
        view.Add(&y);
        EXPECT_EQ(x.Owner(), nullptr);
        // Clear on a non-owning list only empties it; x and y remain valid stack objects.
        view.Clear();
        EXPECT_EQ(view.Count(), 0);
        view.Add(&x);
    } // destroyed with x in it
    // x is still usable after the view was destroyed with it inside, showing the view did not free
    // it.
    x.SetNameDirect("still alive");
    EXPECT_EQ(x.Name(), "still alive");
}

// PurgeDeleted takes out the marked items b and c and keeps the rest in their order.
TEST_F(StartupItemTest, PurgeDeletedRemovesMarkedItems) {
    CountingList l;
    for (const char* name : {"a", "b", "c", "d"})
        l.Add(name, slHKCURun);
    l.list[1]->MarkDeleted();
    l.list[2]->MarkDeleted();
    l.list.PurgeDeleted();
    ASSERT_EQ(l.list.Count(), 2);
    EXPECT_EQ(l.list[0]->Name(), "a");
    EXPECT_EQ(l.list[1]->Name(), "d");
}

// The list is modified as soon as any one item is; Add cleared every mark, so it starts
// unmodified.
TEST_F(StartupItemTest, IsModified) {
    CountingList l;
    l.Add("a", slHKCURun);
    TStartupItem* b = l.Add("b", slHKCURun);
    EXPECT_FALSE(l.list.IsModified());
    b->SetDelay(10);
    EXPECT_TRUE(l.list.IsModified());
}

// An item outside the queue comes before a queue item whatever the delays, giving -1 or 1. Between
// two queue items the result is the difference of delays: 3000 - 1000 = 2000.
TEST_F(StartupItemTest, CompareStartupItems) {
    TStartupItem a, b;
    auto set = [](TStartupItem& i, int delay, bool managed) {
        i.SetDelay(delay);
        i.SetManaged(managed);
    };
    set(a, 9000, false);
    set(b, 1000, true);
    EXPECT_EQ(CompareStartupItems(&a, &b), -1);
    EXPECT_EQ(CompareStartupItems(&b, &a), 1);
    set(a, 3000, true);
    EXPECT_EQ(CompareStartupItems(&a, &b), 2000);
    EXPECT_EQ(CompareStartupItems(&b, &a), -2000);
    set(a, INT_MIN, true);
    set(b, INT_MAX, true);
    EXPECT_LT(CompareStartupItems(&a, &b), 0);
    EXPECT_GT(CompareStartupItems(&b, &a), 0);
}

// Sorting puts items outside the queue first, then queue items by rising delay. Each change of
// Delay or Managed moves the item at once: q1 at 4000 passes q3 at 3000, and w joining the queue
// at 5000 goes last.
TEST_F(StartupItemTest, SortedListMovesItemsAtOnce) {
    CountingList l;
    l.Add("q3", slNone, 3000, true);
    TStartupItem* q1 = l.Add("q1", slNone, 1000, true);
    TStartupItem* w = l.Add("w", slHKCURun, 5000, false);
    auto names = [&] {
        std::string s;
        for (TStartupItem* i : l.list)
            s += i->Name() + " ";
        return s;
    };
    EXPECT_EQ(names(), "q3 q1 w ");
    l.list.SetSorted(true);
    EXPECT_EQ(names(), "w q1 q3 ");
    q1->SetDelay(4000);
    EXPECT_EQ(names(), "w q3 q1 ");
    w->SetManaged(true);
    EXPECT_EQ(names(), "q3 q1 w ");
    q1->SetManaged(false);
    EXPECT_EQ(names(), "q1 q3 w ");
    // While the list is sorted, a new item is placed in order: q0 at 500 comes after the non-queue
    // q1 but before q3.
    l.Add("q0", slNone, 500, true);
    EXPECT_EQ(names(), "q1 q0 q3 w ");
    // an unsorted list keeps its order
    l.list.SetSorted(false);
    q1->SetManaged(true);
    EXPECT_EQ(names(), "q1 q0 q3 w ");
}

// Names match whole and ignoring case. slNone matches any location, and the search begins at
// start. For example, "UPDATER" at slHKCURun skips index 0 (slHKLMRun) and finds index 2. A start
// equal to or past Count finds nothing, and the prefix "Upd" matches nothing.
TEST_F(StartupItemTest, FindByNameAndIndexOfName) {
    CountingList l;
    l.Add("Updater", slHKLMRun);
    l.Add("Other", slHKCURun);
    l.Add("updater", slHKCURun);
    struct {
        const char* name;
        TStartupLocation location;
        int start;
        int expected; // -1: not found
    } cases[] = {
        {"UPDATER", slNone, 0, 0},  {"UPDATER", slHKCURun, 0, 2},
        {"updater", slNone, 1, 2},  {"Updater", slUserStartup, 0, -1},
        {"Updater", slNone, 3, -1}, {"Updater", slNone, 99, -1},
        {"Upd", slNone, 0, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.name << " " << int(c.location) << " " << c.start);
        // The sentinel values are checked only on success, so a failed search may leave them as
        // they are.
        int index = -7;
        TStartupItem* item = nullptr;
        EXPECT_EQ(l.list.IndexOfName(c.name, c.location, c.start, index), c.expected >= 0);
        EXPECT_EQ(l.list.FindByName(c.name, c.location, c.start, item), c.expected >= 0);
        if (c.expected >= 0) {
            EXPECT_EQ(index, c.expected);
            EXPECT_EQ(item, l.list[c.expected]);
        }
    }
}

// FindDuplicate compares the commands ignoring case and quotes but not the location, skips the
// item itself, and begins at the given index. b has the same program as a and c but the parameters
// "-y", so it matches neither.
TEST_F(StartupItemTest, FindDuplicate) {
    CountingList l;
    TStartupItem* a = l.Add("a", slHKCURun);
    a->SetCommand("C:\\Tools\\App.exe -X");
    TStartupItem* b = l.Add("b", slHKCURun);
    b->SetCommand("C:\\tools\\app.exe -y");
    TStartupItem* c = l.Add("c", slUserStartup);
    c->SetCommand("\"c:\\TOOLS\\APP.EXE\" -x");

    int index = -1;
    EXPECT_TRUE(l.list.FindDuplicate(a, index, 0));
    EXPECT_EQ(index, 2);
    EXPECT_TRUE(l.list.FindDuplicate(c, index, 0));
    EXPECT_EQ(index, 0);
    // From index 1 only b and c remain; b's parameters differ and c is skipped as itself.
    EXPECT_FALSE(l.list.FindDuplicate(c, index, 1)); // only c itself from there on
    EXPECT_FALSE(l.list.FindDuplicate(b, index, 0));

    // the resolved program is compared: a bare name equals its full path
    TStartupItem* d = l.Add("d", slHKCURun);
    d->SetCommand("notepad.exe");
    TStartupItem* e = l.Add("e", slHKCURun);
    // e names d's program by its quoted full path, and d sits at index 3.
    e->SetCommand("\"" + d->GetResolvedProgram() + "\"");
    EXPECT_TRUE(l.list.FindDuplicate(e, index, 0));
    EXPECT_EQ(index, 3);
}

// An item outside any list has no data block. In a list, the block exists only once ItemDataSize
// is above zero, is created zero-filled on the first call, and the same pointer comes back on
// later calls.
TEST_F(StartupItemTest, DataBlock) {
    TStartupItem loose;
    EXPECT_EQ(loose.Data(), nullptr);

    CountingList l;
    TStartupItem* item = l.Add("a", slHKCURun);
    EXPECT_EQ(item->Data(), nullptr); // size 0
    l.list.ItemDataSize = 8;
    auto* data = static_cast<uint8_t*>(item->Data());
    ASSERT_NE(data, nullptr);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(data[i], 0);
    data[7] = 0x5A;
    EXPECT_EQ(item->Data(), data);
    EXPECT_TRUE(item->HasData());
}

// An empty StartIn gives the program's folder without a trailing backslash, except that a root
// folder keeps its backslash ("C:\\"). A StartIn that is set wins.
TEST_F(StartupItemTest, GetStartIn) {
    struct {
        const char* command;
        const char* startIn;
        const char* expected;
    } cases[] = {
        {"C:\\Tools\\x.exe", "", "C:\\Tools"},
        {"C:\\x.exe -a", "", "C:\\"},
        {"C:\\Tools\\x.exe", "D:\\work", "D:\\work"},
    };
    for (const auto& c : cases) {
        TStartupItem item;
        item.SetCommand(c.command);
        item.SetStartIn(c.startIn);
        EXPECT_EQ(item.GetStartIn(), c.expected) << c.command;
    }
    // For a bare name, the folder is taken from the resolved program.
    TStartupItem bare;
    bare.SetCommand("notepad.exe");
    EXPECT_EQ(bare.GetStartIn(),
              ExcludeTrailingBackslash(ExtractFilePath(bare.GetResolvedProgram())));
}
