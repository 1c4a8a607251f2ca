// The queue runner, run for real: its items start "runnerprobe.exe", which appends its tag and
// the tick at which it began to a log file. The runner's own state changes, recorded with the
// tick and the current item, give the order and the waits; timings are checked only as lower
// bounds (nothing may start before it is due) or through the states, never against a clock.
#include "TestSupport.h"
#include "base/SysUtils.h"
#include "runner/qvo_runner.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <climits>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>
#include <windows.h>

namespace {

// Generous ceilings: a run that needs them has failed anyway.
constexpr DWORD kRunCeilingMs = 30000;
// GetTickCount moves in steps of about 16 ms.
constexpr DWORD kTickSlackMs = 32;

struct StateRecord {
    uint8_t state;
    DWORD tick;
    int32_t index;
    std::string name; // the current item's name, empty when none
};

struct Started {
    std::string tag;
    DWORD tick;
};

class RunnerTest : public ::testing::Test {
protected:
    void SetUp() override {
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "-" + info->name();
        for (char& c : name)
            if (c == '/') c = '-';
        folder_ = MakeScratchFolder(name);
        log_ = folder_ + "\\starts.log";
    }

    std::string ProbeCommand(const std::string& tag, DWORD stayMs = 0) const {
        std::string command =
            "\"" + TestProgramFolder() + "runnerprobe.exe\" \"" + log_ + "\" " + tag;
        if (stayMs) command += " " + std::to_string(stayMs);
        return command;
    }

    // A queued, enabled probe item by default, added to the (owning) list.
    TStartupItem* AddItem(TStartupItems& list, const std::string& name, int32_t delay,
                          bool managed = true, bool enabled = true, DWORD stayMs = 0) {
        auto item = std::make_unique<TStartupItem>();
        item->SetName(name);
        item->SetCommand(ProbeCommand(name, stayMs));
        item->SetDelay(delay);
        item->SetManaged(managed);
        item->SetEnabled(enabled);
        item->SetWindowSize(swHidden);
        TStartupItem* raw = item.get();
        list.Add(std::move(item));
        return raw;
    }

    void Attach(TStartupItemsRunner& runner) {
        runner.OnStateChange = [this](TStartupItemsRunner& sender) {
            StateRecord record{sender.State(), ::GetTickCount(), sender.Index(), {}};
            if (TStartupItem* item = sender.Item()) record.name = item->Name();
            std::lock_guard<std::mutex> lock(mutex_);
            states_.push_back(record);
        };
        runner.OnMessage = [this](TStartupItemsRunner&, const std::string& text) {
            std::lock_guard<std::mutex> lock(mutex_);
            messages_.push_back(text);
        };
    }

    // Polls as a host would, delivering the queued messages on this thread.
    void RunToEnd(TStartupItemsRunner& runner) {
        const DWORD began = ::GetTickCount();
        while (runner.State() != rsFinished) {
            ASSERT_LT(::GetTickCount() - began, kRunCeilingMs) << "the run did not end";
            runner.ProcessMessages();
            ::Sleep(20);
        }
        runner.ProcessMessages();
    }

    void WaitUntilWaitingFor(TStartupItemsRunner& runner, const std::string& name) {
        const DWORD began = ::GetTickCount();
        for (;;) {
            TStartupItem* item = runner.Item();
            if (runner.State() == rsWaiting && item && item->Name() == name) return;
            ASSERT_NE(runner.State(), rsFinished) << "ended before waiting for " << name;
            ASSERT_LT(::GetTickCount() - began, kRunCeilingMs) << "never waited for " << name;
            ::Sleep(10);
        }
    }

    std::vector<Started> ReadLog() const {
        std::vector<Started> lines;
        std::ifstream in(log_);
        std::string tag;
        DWORD tick;
        while (in >> tag >> tick)
            lines.push_back({tag, tick});
        return lines;
    }

    // The probes of a run that does not wait for their end may still be starting after it.
    std::vector<Started> WaitForLog(size_t count) const {
        const DWORD began = ::GetTickCount();
        std::vector<Started> lines = ReadLog();
        while (lines.size() < count && ::GetTickCount() - began < kRunCeilingMs) {
            ::Sleep(20);
            lines = ReadLog();
        }
        return lines;
    }

    static std::vector<std::string> Tags(const std::vector<Started>& lines) {
        std::vector<std::string> tags;
        for (const Started& s : lines)
            tags.push_back(s.tag);
        return tags;
    }
    // The probes that started, whatever order their processes got going in.
    static std::vector<std::string> SortedTags(const std::vector<Started>& lines) {
        std::vector<std::string> tags = Tags(lines);
        std::sort(tags.begin(), tags.end());
        return tags;
    }

    std::vector<StateRecord> States() {
        std::lock_guard<std::mutex> lock(mutex_);
        return states_;
    }
    std::vector<std::string> Messages() {
        std::lock_guard<std::mutex> lock(mutex_);
        return messages_;
    }
    std::vector<std::string> StartedNames() {
        std::vector<std::string> names;
        for (const StateRecord& r : States())
            if (r.state == rsStarting) names.push_back(r.name);
        return names;
    }
    DWORD StartingTick(const std::string& name) {
        for (const StateRecord& r : States())
            if (r.state == rsStarting && r.name == name) return r.tick;
        ADD_FAILURE() << name << " was not started";
        return 0;
    }
    // Whether the runner waited for an item depends on how fast the earlier starts went, so
    // it is checked against the ticks the runner itself recorded, never against a delay that
    // is assumed long enough: every record before the item's first one was made before the
    // runner looked at the item, so when one of them is already past the due time the item
    // starts without a wait; and a wait always ends in the item's start, once it is due.
    void CheckWaitFor(const std::string& name, DWORD startTick, DWORD due) {
        const std::vector<StateRecord> states = States();
        DWORD reached = 0; // time from the start tick the runner had reached at least
        for (size_t i = 0; i < states.size(); ++i) {
            const StateRecord& r = states[i];
            if (r.name != name) {
                reached = std::max<DWORD>(reached, r.tick - startTick);
                continue;
            }
            if (reached >= due + kTickSlackMs) {
                EXPECT_EQ(r.state, rsStarting)
                    << "waited although due " << reached - due << " ms before";
            }
            if (r.state == rsWaiting) {
                ASSERT_LT(i + 1, states.size());
                EXPECT_EQ(states[i + 1].state, rsStarting);
                EXPECT_EQ(states[i + 1].name, name);
                EXPECT_GE(states[i + 1].tick - startTick + kTickSlackMs, due);
            } else {
                EXPECT_EQ(r.state, rsStarting);
            }
            return;
        }
        ADD_FAILURE() << name << " was neither waited for nor started";
    }

    static std::string Success(const TStartupItem* item) {
        return "Success executing \"" + item->Name() + ": " + item->GetCommand() + "\"";
    }

    std::string folder_;
    std::string log_;
    std::mutex mutex_;
    std::vector<StateRecord> states_;
    std::vector<std::string> messages_;
};

TEST_F(RunnerTest, StartsQueuedEnabledItemsInOrderOfDelay) {
    TStartupItems list(true);
    // Added out of order; the runner sorts the list itself.
    TStartupItem* c = AddItem(list, "C", 600);
    AddItem(list, "Disabled", 200, true, false);
    TStartupItem* a = AddItem(list, "A", 300);
    AddItem(list, "Windows", 0, false);
    TStartupItem* b = AddItem(list, "B", 450);
    AddItem(list, "LateDisabled", 900, true, false);
    // A program that cannot be found is reported and the run goes on.
    TStartupItem* missing = AddItem(list, "Missing", 500);
    missing->SetCommand("\"" + folder_ + "\\missing.exe\"");

    HRESULT comOnWorker = E_FAIL;
    TStartupItemsRunner runner;
    Attach(runner);
    auto record = runner.OnStateChange;
    runner.OnStateChange = [&](TStartupItemsRunner& sender) {
        record(sender);
        if (sender.State() == rsStarting && comOnWorker == E_FAIL) {
            // Already initialised on this thread: S_FALSE, balanced by the uninitialise.
            comOnWorker = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
            if (SUCCEEDED(comOnWorker)) ::CoUninitialize();
        }
    };
    runner.SetItems(&list);
    EXPECT_EQ(runner.LastDelay(), 600);
    EXPECT_EQ(runner.State(), rsIdle);
    runner.Start();
    RunToEnd(runner);

    // The order is the one the runner recorded: the probes log when their processes get
    // going, which on a loaded machine need not be the order they were started in.
    EXPECT_EQ(StartedNames(), (std::vector<std::string>{"A", "B", "Missing", "C"}));
    EXPECT_EQ(Messages(),
              (std::vector<std::string>{Success(a), Success(b),
                                        SysErrorMessage(ERROR_FILE_NOT_FOUND), Success(c)}));
    EXPECT_EQ(SortedTags(WaitForLog(3)), (std::vector<std::string>{"A", "B", "C"}));

    // Nothing starts before it is due; an item the runner reached when it was already due
    // starts without a wait, and a wait ends in the item's start; all by the runner's ticks.
    const DWORD startTick = runner.StartTick();
    for (const TStartupItem* item : {a, b, missing, c}) {
        SCOPED_TRACE(item->Name());
        const DWORD due = static_cast<DWORD>(item->Delay());
        EXPECT_GE(StartingTick(item->Name()) - startTick + kTickSlackMs, due);
        CheckWaitFor(item->Name(), startTick, due);
    }
    // Every probe began after the runner had found it due (the same system tick).
    for (const Started& s : ReadLog()) {
        SCOPED_TRACE(s.tag);
        EXPECT_GE(static_cast<int32_t>(s.tick - StartingTick(s.tag)),
                  -static_cast<int32_t>(kTickSlackMs));
    }
    EXPECT_EQ(comOnWorker, S_FALSE);

    EXPECT_EQ(States().back().state, rsFinished);
    EXPECT_EQ(runner.Index(), -1);
    EXPECT_FALSE(runner.Thread());
    EXPECT_FALSE(list.OnExecutePhase) << "the phase callback stays on the list";
    ::Sleep(300); // a disabled or unqueued probe, had it been started, would have logged by now
    EXPECT_EQ(ReadLog().size(), 3u);
}

TEST_F(RunnerTest, ItemsAlreadyDueStartAtOnceWithoutWaiting) {
    TStartupItems list(true);
    // Negative delays from a damaged file count as 0; compared unsigned they would wait for
    // weeks and the run would not end.
    AddItem(list, "Zero", 0);
    AddItem(list, "MinusOne", -1);
    AddItem(list, "Lowest", INT32_MIN);
    TStartupItemsRunner runner;
    Attach(runner);
    // Here the worker reports itself, without the owner's message processing.
    runner.SynchronizedMessages = false;
    runner.SetItems(&list);
    runner.Start();
    const DWORD began = ::GetTickCount();
    while (runner.State() != rsFinished) {
        ASSERT_LT(::GetTickCount() - began, kRunCeilingMs) << "the run did not end";
        ::Sleep(5);
    }
    EXPECT_EQ(runner.ProcessMessages(), 0u);

    EXPECT_EQ(StartedNames(), (std::vector<std::string>{"Lowest", "MinusOne", "Zero"}));
    EXPECT_EQ(Messages().size(), 3u);
    for (const StateRecord& r : States())
        EXPECT_NE(r.state, rsWaiting) << r.name;
    EXPECT_EQ(WaitForLog(3).size(), 3u);
}

struct NothingCase {
    const char* what;
    bool add;
    bool managed;
    bool enabled;
};

class RunnerNothingTest : public RunnerTest, public ::testing::WithParamInterface<NothingCase> {};

TEST_P(RunnerNothingTest, EndsAtOnceWithFinished) {
    const NothingCase& c = GetParam();
    TStartupItems list(true);
    if (c.add) {
        AddItem(list, "First", 100, c.managed, c.enabled);
        AddItem(list, "Second", 0, c.managed, c.enabled);
    }
    TStartupItemsRunner runner;
    Attach(runner);
    runner.SetItems(&list);
    EXPECT_EQ(runner.LastDelay(), 0);
    runner.Start();
    RunToEnd(runner);

    std::vector<StateRecord> states = States();
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(states[0].state, rsFinished);
    EXPECT_EQ(runner.Index(), -1);
    EXPECT_EQ(runner.Item(), nullptr);
    EXPECT_TRUE(Messages().empty());
    EXPECT_FALSE(list.OnExecutePhase);
    ::Sleep(300);
    EXPECT_TRUE(ReadLog().empty());
}

INSTANTIATE_TEST_SUITE_P(, RunnerNothingTest,
                         ::testing::Values(NothingCase{"empty", false, true, true},
                                           NothingCase{"not queued", true, false, true},
                                           NothingCase{"disabled", true, true, false}),
                         [](const auto& info) {
                             std::string name = info.param.what;
                             for (char& ch : name)
                                 if (ch == ' ') ch = '_';
                             return name;
                         });

TEST_F(RunnerTest, WaitingForTheEndShiftsLaterStarts) {
    constexpr DWORD kStay = 800;
    TStartupItems list(true);
    AddItem(list, "Long", 100, true, true, kStay)->SetPauseUntilClosed(true);
    TStartupItem* next = AddItem(list, "Next", 400);
    TStartupItem* last = AddItem(list, "Last", 600);
    TStartupItemsRunner runner;
    Attach(runner);
    runner.SetItems(&list);
    runner.Start();
    const DWORD firstTick = runner.StartTick();
    RunToEnd(runner);

    EXPECT_EQ(StartedNames(), (std::vector<std::string>{"Long", "Next", "Last"}));
    bool waitedForExit = false;
    for (const StateRecord& r : States())
        waitedForExit |= r.state == rsWaitingExit && r.name == "Long";
    EXPECT_TRUE(waitedForExit);

    // The time the long program ran was taken out: the start tick moved by at least that, and
    // the later items kept their delays from the moved tick.
    const DWORD shiftedTick = runner.StartTick();
    EXPECT_GE(shiftedTick - firstTick + kTickSlackMs, kStay);
    for (const TStartupItem* item : {next, last}) {
        SCOPED_TRACE(item->Name());
        EXPECT_GE(StartingTick(item->Name()) - shiftedTick + kTickSlackMs,
                  static_cast<DWORD>(item->Delay()));
    }
    // "Long" logged before it began its stay, and "Next" was started only after its end; how
    // fast the processes of "Next" and "Last" got going decides their order in the log.
    std::vector<Started> log = WaitForLog(3);
    ASSERT_EQ(SortedTags(log), (std::vector<std::string>{"Last", "Long", "Next"}));
    ASSERT_EQ(log[0].tag, "Long");
    for (size_t i = 1; i < log.size(); ++i)
        EXPECT_GE(log[i].tick - log[0].tick + kTickSlackMs, kStay) << log[i].tag;
}

enum class CancelBy { Cancel, Stop, SetOtherList };

class RunnerCancelTest : public RunnerTest, public ::testing::WithParamInterface<CancelBy> {};

TEST_P(RunnerCancelTest, CancelDuringAWaitStartsNothingMore) {
    TStartupItems list(true);
    TStartupItems other(true);
    TStartupItem* first = AddItem(list, "First", 0);
    AddItem(list, "Far", 60000);
    AddItem(list, "Farther", 61000);
    TStartupItemsRunner runner;
    Attach(runner);
    runner.SetItems(&list);
    runner.Start();
    WaitUntilWaitingFor(runner, "Far");
    switch (GetParam()) {
    case CancelBy::Cancel:
        runner.Cancel();
        break;
    case CancelBy::Stop:
        runner.Stop();
        break;
    case CancelBy::SetOtherList:
        runner.SetItems(&other);
        break;
    }
    // A wait that were not left would outlast the ceiling.
    RunToEnd(runner);

    EXPECT_EQ(States().back().state, rsFinished);
    EXPECT_EQ(StartedNames(), std::vector<std::string>{"First"});
    EXPECT_EQ(Messages(), std::vector<std::string>{Success(first)});
    EXPECT_FALSE(list.OnExecutePhase);
    // The run may end before the probe it started has got going.
    EXPECT_EQ(Tags(WaitForLog(1)), std::vector<std::string>{"First"});
}

INSTANTIATE_TEST_SUITE_P(, RunnerCancelTest,
                         ::testing::Values(CancelBy::Cancel, CancelBy::Stop,
                                           CancelBy::SetOtherList),
                         [](const auto& info) {
                             switch (info.param) {
                             case CancelBy::Cancel:
                                 return std::string("Cancel");
                             case CancelBy::Stop:
                                 return std::string("Stop");
                             default:
                                 return std::string("SetOtherList");
                             }
                         });

TEST_F(RunnerTest, RunNowStartsTheItemAtOnceAndTheNextKeepsItsTime) {
    TStartupItems list(true);
    TStartupItem* now = AddItem(list, "Now", 20000);
    AddItem(list, "Later", 25000);
    TStartupItemsRunner runner;
    Attach(runner);
    runner.SetItems(&list);
    runner.Start();
    const DWORD startTick = runner.StartTick();
    WaitUntilWaitingFor(runner, "Now");
    runner.RunNow();
    // Had the start tick moved to the early start, "Later" would be due and start at once.
    WaitUntilWaitingFor(runner, "Later");
    EXPECT_EQ(runner.StartTick(), startTick);
    runner.Cancel();
    RunToEnd(runner);

    EXPECT_EQ(StartedNames(), std::vector<std::string>{"Now"});
    EXPECT_EQ(Messages(), std::vector<std::string>{Success(now)});
    EXPECT_EQ(Tags(WaitForLog(1)), std::vector<std::string>{"Now"});
}

TEST_F(RunnerTest, SkipPassesTheCurrentItemOver) {
    TStartupItems list(true);
    AddItem(list, "Skipped", 20000)->SetSkippable(false); // the host's affair, not the runner's
    TStartupItem* taken = AddItem(list, "Taken", 25000);
    TStartupItemsRunner runner;
    Attach(runner);
    runner.SetItems(&list);
    runner.Start();
    WaitUntilWaitingFor(runner, "Skipped");
    runner.Skip();
    WaitUntilWaitingFor(runner, "Taken");
    runner.RunNow();
    RunToEnd(runner);

    EXPECT_EQ(StartedNames(), std::vector<std::string>{"Taken"});
    EXPECT_EQ(Messages(), std::vector<std::string>{Success(taken)});
    EXPECT_EQ(Tags(WaitForLog(1)), std::vector<std::string>{"Taken"});
}

class RunnerFailureTest : public RunnerTest, public ::testing::WithParamInterface<uint8_t> {};

TEST_P(RunnerFailureTest, AnExceptionInTheRunStillEndsWithFinished) {
    const uint8_t failAt = GetParam();
    TStartupItems list(true);
    AddItem(list, "First", 100);
    AddItem(list, "Second", 200);
    TStartupItemsRunner runner;
    Attach(runner);
    auto record = runner.OnStateChange;
    runner.OnStateChange = [&, failAt](TStartupItemsRunner& sender) {
        record(sender);
        if (sender.State() == failAt) throw std::runtime_error("broken host");
    };
    runner.SetItems(&list);
    runner.Start();
    RunToEnd(runner);

    EXPECT_EQ(States().back().state, rsFinished);
    EXPECT_EQ(Messages(), std::vector<std::string>{"broken host"});
    EXPECT_FALSE(list.OnExecutePhase);
    EXPECT_FALSE(runner.Thread());
    ::Sleep(300);
    EXPECT_TRUE(ReadLog().empty()); // the failure came before the program was started
}

INSTANTIATE_TEST_SUITE_P(, RunnerFailureTest,
                         ::testing::Values(uint8_t{rsWaiting}, uint8_t{rsStarting}),
                         [](const auto& info) {
                             return info.param == rsWaiting ? std::string("Waiting")
                                                            : std::string("Starting");
                         });

TEST_F(RunnerTest, DestroyingTheRunnerDuringAWaitEndsTheRun) {
    TStartupItems list(true);
    AddItem(list, "Far", 60000);
    {
        TStartupItemsRunner runner;
        Attach(runner);
        runner.SetItems(&list);
        runner.Start();
        WaitUntilWaitingFor(runner, "Far");
    }
    // The worker has ended: its callback is off the list and it started nothing.
    EXPECT_FALSE(list.OnExecutePhase);
    EXPECT_EQ(States().back().state, rsFinished);
    EXPECT_TRUE(StartedNames().empty());
}

TEST_F(RunnerTest, ASecondRunIsNotEndedByTheFirst) {
    TStartupItems first(true);
    TStartupItems second(true);
    AddItem(first, "Old", 60000);
    AddItem(second, "New", 300);
    {
        TStartupItemsRunner runner;
        Attach(runner);
        runner.SetItems(&first);
        runner.Start();
        WaitUntilWaitingFor(runner, "Old");
        runner.SetItems(&second);
        runner.Start();
        RunToEnd(runner);
    } // waits for the stopped worker as well

    // The run ended only with the second list's item started.
    EXPECT_EQ(StartedNames(), std::vector<std::string>{"New"});
    EXPECT_EQ(Tags(WaitForLog(1)), std::vector<std::string>{"New"});
    EXPECT_FALSE(first.OnExecutePhase);
    EXPECT_FALSE(second.OnExecutePhase);
}

TEST_F(RunnerTest, StartWithoutAListRaises) {
    TStartupItemsRunner runner;
    EXPECT_THROW(runner.Start(), Exception);
    EXPECT_EQ(runner.State(), rsIdle);
}

} // namespace
