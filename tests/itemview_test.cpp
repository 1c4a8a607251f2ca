// The rules of the main window that need no window: delay texts, the orders of the two lists,
// the delay of a dropped entry, divided delays, and the single-instance switch and mutex.
#include "gui/ItemView.h"
#include "gui/QvoInstance.h"
#include "startup/StartupLib.h"
#include <gtest/gtest.h>
#include <memory>
#include <windows.h>

namespace {

TEST(DelayText, WholeSecondsAsHoursMinutesSeconds) {
    const struct {
        int32_t ms;
        const char* text;
    } cases[] = {{0, "00:00:00"},        {999, "00:00:00"},       {1000, "00:00:01"},
                 {61000, "00:01:01"},    {3599999, "00:59:59"},   {3600000, "01:00:00"},
                 {86399000, "23:59:59"}, {360000000, "100:00:00"}};
    for (const auto& c : cases)
        EXPECT_EQ(DelayText(c.ms), c.text) << c.ms;
}

std::unique_ptr<TStartupItem> Item(const char* name, const char* command, TStartupLocation kind,
                                   int32_t delay = 0) {
    auto item = std::make_unique<TStartupItem>();
    item->SetNameDirect(name);
    item->SetCommand(command);
    item->SetLocationDirect(kind);
    item->SetDelay(delay);
    return item;
}

int Sign(int v) {
    return (v > 0) - (v < 0);
}

TEST(CompareSystemItems, EachColumnWithItsTieBreakers) {
    auto a = Item("alpha", "c:\\b.exe", slHKCURun);
    auto A = Item("ALPHA", "c:\\a.exe", slHKCURun);
    auto aMachine = Item("alpha", "c:\\a.exe", slHKLMRun);
    auto b = Item("beta", "c:\\a.exe", slUserStartup);
    const struct {
        const TStartupItem* x;
        const TStartupItem* y;
        int column;
        int sign;
    } cases[] = {
        {a.get(), b.get(), 0, -1},        // names first
        {a.get(), A.get(), 0, 1},         // same name without case: the command decides
        {aMachine.get(), a.get(), 0, -1}, // same name: kind 1 before kind 2
        {a.get(), b.get(), 1, 1},         // commands first
        {A.get(), aMachine.get(), 1, 1},  // same command: the kind decides
        {b.get(), a.get(), 2, 1},         // kinds first
        {a.get(), A.get(), 2, 1},         // same kind, same name: the command
        {a.get(), nullptr, 0, 0},         // a missing item compares equal
    };
    for (const auto& c : cases)
        EXPECT_EQ(Sign(CompareSystemItems(c.x, c.y, c.column)), c.sign) << c.column;
}

TEST(CompareQueuedItems, ByDelayOnly) {
    auto early = Item("zeta", "z.exe", slHKCURun, 1000);
    auto late = Item("alpha", "a.exe", slHKCURun, 5000);
    EXPECT_LT(CompareQueuedItems(early.get(), late.get()), 0);
    EXPECT_GT(CompareQueuedItems(late.get(), early.get()), 0);
    EXPECT_EQ(CompareQueuedItems(early.get(), nullptr), 0);
}

TEST(CompareAsciiText, FoldsOnlyAsciiLetters) {
    EXPECT_EQ(CompareAsciiText("Name", "nAME"), 0);
    EXPECT_LT(CompareAsciiText("a", "ab"), 0);
    EXPECT_NE(CompareAsciiText("\xC4", "\xE4"), 0); // code-page letters keep their case
}

TEST(QueueDropDelay, LastPlusIntervalForNewOrUndelayedItems) {
    // An item with no delay goes last even when new items need not.
    EXPECT_EQ(QueueDropDelay(0, false, 20000, 5000), 25000);
    // An item with a delay keeps it...
    EXPECT_EQ(QueueDropDelay(7000, false, 20000, 5000), 7000);
    // ...unless every new item goes last.
    EXPECT_EQ(QueueDropDelay(7000, true, 20000, 5000), 25000);
    // An empty queue: the interval alone.
    EXPECT_EQ(QueueDropDelay(0, false, 0, 5000), 5000);
}

TEST(DividedDelay, WholeSecondStepsAndAtLeastOneSecond) {
    // Three items over ten minutes.
    EXPECT_EQ(DividedDelay(600000, 3, 1), 200000);
    EXPECT_EQ(DividedDelay(600000, 3, 2), 400000);
    EXPECT_EQ(DividedDelay(600000, 3, 3), 600000);
    // The step is truncated to whole seconds: 10 s over 3 items is 3 s.
    EXPECT_EQ(DividedDelay(10000, 3, 3), 9000);
    EXPECT_EQ(DividedDelay(10999, 3, 1), 3000);
    // A maximum below one second per item would give 0: such items get 1000 ms.
    for (int k = 1; k <= 4; ++k)
        EXPECT_EQ(DividedDelay(3000, 4, k), 1000) << k;
    EXPECT_EQ(DividedDelay(0, 2, 1), 1000);
}

TEST(ItemViewRecord, MadeOnFirstUseWithNoImage) {
    TStartupItems list(true);
    list.ItemDataSize = sizeof(TItemViewRecord);
    auto* item = new TStartupItem();
    list.Add(item);
    TItemViewRecord* record = ItemViewRecord(item);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->ImageIndex, -1);
    EXPECT_EQ(record->Node, nullptr);
    record->ImageIndex = 0;
    EXPECT_EQ(ItemViewRecord(item)->ImageIndex, 0) << "image 0 is not taken for a new record";
    TStartupItem loose;
    EXPECT_EQ(ItemViewRecord(&loose), nullptr);
}

TEST(HasAllSwitch, AnyCaseAnywhere) {
    EXPECT_FALSE(HasAllSwitch({}));
    EXPECT_TRUE(HasAllSwitch({"-all"}));
    EXPECT_TRUE(HasAllSwitch({"x", "-ALL"}));
    EXPECT_TRUE(HasAllSwitch({"-All", "y"}));
    EXPECT_FALSE(HasAllSwitch({"/all", "all", "-all2"}));
}

TEST(InstanceMutex, TheHolderIsSeenAndReleasing) {
    ASSERT_FALSE(IsAlreadyRunning()) << "another configuration program runs in this prefix";
    EXPECT_FALSE(IsAlreadyRunning()) << "the probe keeps no mutex";
    ASSERT_TRUE(CreateInstanceMutex());
    EXPECT_TRUE(InstanceMutexHeld());
    EXPECT_TRUE(IsAlreadyRunning());
    ReleaseInstanceMutex();
    EXPECT_FALSE(InstanceMutexHeld());
    EXPECT_FALSE(IsAlreadyRunning());
}

// An instance that runs elevated holds a mutex a second start without elevation may not open:
// Windows answers access denied, and a second window opened. Made here with a security that
// grants nobody anything.
TEST(InstanceMutex, AMutexThatCannotBeOpenedCountsAsRunning) {
    ACL acl;
    ASSERT_TRUE(::InitializeAcl(&acl, sizeof acl, ACL_REVISION));
    SECURITY_DESCRIPTOR sd;
    ASSERT_TRUE(::InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION));
    ASSERT_TRUE(::SetSecurityDescriptorDacl(&sd, TRUE, &acl, FALSE));
    SECURITY_ATTRIBUTES sa{sizeof sa, &sd, FALSE};
    HANDLE elevated = ::CreateMutexA(&sa, TRUE, InstanceMutexName);
    ASSERT_NE(elevated, nullptr);
    ASSERT_EQ(::GetLastError(), DWORD(ERROR_SUCCESS));
    HANDLE again = ::CreateMutexA(nullptr, TRUE, InstanceMutexName);
    const DWORD error = ::GetLastError();
    if (again) ::CloseHandle(again);
    if (again || error != ERROR_ACCESS_DENIED) {
        ::CloseHandle(elevated);
        GTEST_SKIP() << "this Windows opens the mutex all the same (" << error << ")";
    }
    EXPECT_TRUE(IsAlreadyRunning());
    EXPECT_FALSE(CreateInstanceMutex());
    EXPECT_FALSE(InstanceMutexHeld());
    EXPECT_FALSE(ClaimInstance());
    ::CloseHandle(elevated);
    EXPECT_FALSE(IsAlreadyRunning());
}

// Two starts at one moment both find no mutex; the one that creates it second must give way.
TEST(InstanceMutex, CreatingAMutexThatExistsAlreadyKeepsNothing) {
    HANDLE first = ::CreateMutexA(nullptr, TRUE, InstanceMutexName);
    ASSERT_NE(first, nullptr);
    EXPECT_FALSE(CreateInstanceMutex());
    EXPECT_FALSE(InstanceMutexHeld());
    EXPECT_FALSE(ClaimInstance());
    ::CloseHandle(first);
    EXPECT_TRUE(ClaimInstance());
    EXPECT_TRUE(InstanceMutexHeld());
    ReleaseInstanceMutex();
}

TEST(ActivateOtherInstance, FindsNothingWithoutTheMainWindow) {
    EXPECT_FALSE(ActivateOtherInstance());
}

} // namespace
