// The windowless queue program, run for real: the tests write the saved queue into the real
// "machine.vy" and "user.vy" of this test's prefix, with queued items that start a recorder,
// run the built qivorun.exe and read back which items started, in which order and how shown.
#include "FileSecurity.h"
#include "StartupEntries.h"
#include "QueueRecorder.h"
#include "TestSupport.h"
#include "base/Handles.h"
#include "base/SysUtils.h"
#include "runner/RunnerSystem.h"
#include "system/ItemListFile.h"
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>
#include <windows.h>

#ifdef KAVREL_QIVORUN_EXE

namespace {

constexpr DWORD kGuard = 120000; // only against a hang; no test depends on timing
const char kQueuedRunName[] = "KavrelRunnerTestQueued";

std::string BuiltRunnerPath() {
    std::string path = KAVREL_QIVORUN_EXE;
    if (!path.empty() && path[0] == '/') path = "Z:" + path;
    for (char& c : path)
        if (c == '/') c = '\\';
    return path;
}

// Whether this session can show windows: a top-level window can be made only with a display.
bool HasDisplay() {
    HWND window = ::CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                    ::GetModuleHandleA(nullptr), nullptr);
    if (!window) return false;
    ::DestroyWindow(window);
    return true;
}

struct ItemSpec {
    const char* tag;
    TStartupLocation location;
    int32_t delay;
    bool managed = true;
    bool enabled = true;
    uint8_t windowSize = swNormal;
    bool pauseUntilClosed = false;
};

// The show command the recorder sees for a window size.
int ShowCommandFor(uint8_t windowSize) {
    switch (windowSize) {
    case swHidden:
        return SW_HIDE;
    case swMinimized:
        return SW_SHOWMINIMIZED;
    case swMaximized:
        return SW_SHOWMAXIMIZED;
    default:
        return SW_SHOWNORMAL;
    }
}

class QueueRun : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = MakeScratchFolder("qivorun") + "\\";
        log_ = folder_ + "starts.log";
        userList_ = UserItemListPath();
        machineList_ = MachineItemListPath();
        CreateDir(ExcludeTrailingBackslash(ExtractFilePath(machineList_)));
        RemoveLists();
        ::RegDeleteKeyValueA(HKEY_CURRENT_USER, RunKeyPath, kQueuedRunName);
    }
    void TearDown() override {
        RemoveLists();
        ::RegDeleteKeyValueA(HKEY_CURRENT_USER, RunKeyPath, kQueuedRunName);
    }

    void RemoveLists() {
        for (const std::string& path : {userList_, machineList_}) {
            ::DeleteFileA(path.c_str());
            ::DeleteFileA(DamagedCopyPath(path).c_str());
        }
    }

    // The command of an item: the recorder logs the tag, then ends, or waits for the hold
    // event when one is named.
    std::string RecorderCommand(const std::string& tag, const std::string& hold = "") const {
        std::string command =
            Quoted(TestProgramFolder() + "queuerecgui.exe") + " " + Quoted(log_) + " " + tag;
        if (!hold.empty()) command += " " + hold;
        return command;
    }

    std::unique_ptr<TStartupItem> MakeItem(const ItemSpec& spec, const std::string& hold = "") {
        // The fields are set while the item is in no location: a machine-wide item would be
        // read-only to the setters.
        auto item = std::make_unique<TStartupItem>();
        item->SetNameDirect(std::string("KavrelRunnerTest") + spec.tag);
        item->SetCommand(RecorderCommand(spec.tag, hold));
        item->SetDelay(spec.delay);
        item->SetManaged(spec.managed);
        item->SetEnabled(spec.enabled);
        item->SetWindowSize(spec.windowSize);
        item->SetPauseUntilClosed(spec.pauseUntilClosed);
        item->SetLocationDirect(spec.location);
        item->SetOriginalLocation(spec.location);
        return item;
    }

    static void WriteItems(const std::string& path,
                           std::vector<std::unique_ptr<TStartupItem>> list) {
        TStartupItems items(true);
        for (auto& item : list)
            items.Add(std::move(item));
        SaveItemList(items, path, ItemListKindList, lsAll);
    }

    void WriteList(const std::string& path, const std::vector<ItemSpec>& specs) {
        std::vector<std::unique_ptr<TStartupItem>> list;
        for (const ItemSpec& spec : specs)
            list.push_back(MakeItem(spec));
        WriteItems(path, std::move(list));
    }

    std::vector<Start> ReadStarts() const { return ReadRecordedStarts(log_); }

    static std::vector<std::string> Tags(const std::vector<Start>& starts) {
        std::vector<std::string> tags;
        for (const Start& start : starts)
            tags.push_back(start.tag);
        return tags;
    }

    // Waits until the log holds at least count starts (or the guard runs out).
    void AwaitStarts(size_t count) const {
        for (DWORD waited = 0; ReadStarts().size() < count && waited < kGuard; waited += 50)
            ::Sleep(50);
    }

    // A runner started inside a job of its own, so the test can wait for everything it
    // started as well.
    struct Run {
        UniqueHandle job;
        UniqueHandle process;
        explicit operator bool() const { return static_cast<bool>(process); }
    };

    static Run Launch() {
        Run run;
        run.job.reset(::CreateJobObjectA(nullptr, nullptr));
        EXPECT_TRUE(run.job);
        std::string image = BuiltRunnerPath();
        std::string commandLine = Quoted(image);
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION info{};
        if (!::CreateProcessA(image.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                              CREATE_SUSPENDED, nullptr, nullptr, &startup, &info)) {
            ADD_FAILURE() << "qivorun not started: " << ::GetLastError() << " " << image;
            return run;
        }
        run.process.reset(info.hProcess);
        UniqueHandle thread(info.hThread);
        EXPECT_TRUE(::AssignProcessToJobObject(run.job.get(), run.process.get()));
        ::ResumeThread(thread.get());
        return run;
    }

    // An error message box of the given process, or null.
    static HWND FindErrorBox(DWORD processId) {
        for (HWND window = ::FindWindowA(nullptr, runner::RunnerErrorTitle); window;
             window = ::FindWindowExA(nullptr, window, nullptr, runner::RunnerErrorTitle)) {
            DWORD owner = 0;
            ::GetWindowThreadProcessId(window, &owner);
            if (owner == processId) return window;
        }
        return nullptr;
    }

    static DWORD ActiveProcesses(HANDLE job) {
        JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting{};
        if (!::QueryInformationJobObject(job, JobObjectBasicAccountingInformation, &accounting,
                                         sizeof accounting, nullptr))
            return 0;
        return accounting.ActiveProcesses;
    }

    // Waits until the runner and every program it started have ended. An error box the runner
    // shows is answered once the log holds closeAfterStarts starts, so a queue held up by its
    // own message could never end; its text is kept in boxText_. Answers whether all ended.
    bool AwaitEnd(Run& run, size_t closeAfterStarts = 0) {
        const DWORD processId = ::GetProcessId(run.process.get());
        bool ended = false;
        for (DWORD waited = 0; waited < kGuard; waited += 50) {
            if (!ended && ::WaitForSingleObject(run.process.get(), 0) == WAIT_OBJECT_0) {
                ended = true;
                DWORD exitCode = 1;
                ::GetExitCodeProcess(run.process.get(), &exitCode);
                EXPECT_EQ(exitCode, 0u);
            }
            if (ended && ActiveProcesses(run.job.get()) == 0) return true;
            if (HWND box = ended ? nullptr : FindErrorBox(processId)) {
                char text[1024] = {};
                ::GetDlgItemTextA(box, 0xFFFF, text, sizeof text);
                if (*text) boxText_ = text;
                if (ReadStarts().size() >= closeAfterStarts)
                    ::PostMessageA(box, WM_COMMAND, IDOK, 0);
            }
            ::Sleep(50);
        }
        ::TerminateJobObject(run.job.get(), 1);
        return false;
    }

    bool RunQueue(size_t closeAfterStarts = 0) {
        Run run = Launch();
        return run && AwaitEnd(run, closeAfterStarts);
    }

    std::string folder_;
    std::string log_;
    std::string userList_;
    std::string machineList_;
    std::string boxText_;
};

TEST_F(QueueRun, StartsTheQueuedEnabledItemsOfBothFilesInOrderOfDelay) {
    WriteList(machineList_, {
                                {"M1500", slHKLMRun, 1500},
                                {"M300", slHKLMRun64, 300, true, true, swMinimized},
                                {"MOff", slCommonStartup, 100, true, false},
                            });
    WriteList(userList_, {
                             {"U900", slHKCURun, 900},
                             {"UOff", slHKCURun, 600, true, false},
                             {"U0", slUserStartup, 0, true, true, swHidden},
                             {"UNotQueued", slHKCURun, 200, false, true},
                             {"U2000", slHKCURun64, 2000, true, true, swMaximized},
                         });
    ASSERT_TRUE(RunQueue());

    const std::vector<Start> starts = ReadStarts();
    EXPECT_EQ(Tags(starts), (std::vector<std::string>{"U0", "M300", "U900", "M1500", "U2000"}));
    const std::vector<std::pair<std::string, uint8_t>> shown = {
        {"U0", swHidden}, {"M300", swMinimized}, {"U900", swNormal}, {"U2000", swMaximized}};
    for (const auto& [tag, size] : shown)
        for (const Start& start : starts)
            if (start.tag == tag) {
                SCOPED_TRACE(tag);
                EXPECT_EQ(start.showFlag, 1);
                EXPECT_EQ(start.show, ShowCommandFor(size));
            }
}

TEST_F(QueueRun, WithoutListFilesEndsAndStartsNothing) {
    ASSERT_TRUE(RunQueue());
    EXPECT_TRUE(ReadStarts().empty());
    EXPECT_FALSE(FileExists(log_));
}

TEST_F(QueueRun, ADamagedListIsReportedAndTheOtherListStillRuns) {
    WriteList(machineList_, {{"M0", slHKLMRun, 0}, {"M200", slHKLMRun, 200}});
    WriteList(userList_, {{"U100", slHKCURun, 100}});
    {
        // One byte of the records changed: the digest no longer matches.
        std::fstream file(userList_, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(static_cast<std::streamoff>(ItemListHeaderSize) + 8);
        file.put('\x7f');
    }
    // A message box shown while the queue waited would keep the log short of two starts, and
    // the box open, until the guard ran out.
    ASSERT_TRUE(RunQueue(2));
    EXPECT_EQ(Tags(ReadStarts()), (std::vector<std::string>{"M0", "M200"}));
    // Without a display the message cannot be shown; with one (the test command always has
    // one) it must have been, naming the file and the fault.
    if (HasDisplay()) {
        EXPECT_FALSE(boxText_.empty()) << "no message was shown";
        EXPECT_NE(boxText_.find(userList_), std::string::npos) << boxText_;
        EXPECT_NE(boxText_.find(InvalidContentMessage), std::string::npos) << boxText_;
    }
}

TEST_F(QueueRun, AQueuedItemWhoseRunValueIsBackIsLeftToWindows) {
    // The application re-created its Run value: Windows starts it, the queue must not.
    std::vector<std::unique_ptr<TStartupItem>> list;
    list.push_back(MakeItem({"Q", slHKCURun, 0}));
    list.back()->SetNameDirect(kQueuedRunName);
    list.push_back(MakeItem({"R", slHKCURun, 100}));
    WriteItems(userList_, std::move(list));

    const std::string command = RecorderCommand("Windows");
    UniqueRegKey key;
    ASSERT_EQ(::RegOpenKeyExA(HKEY_CURRENT_USER, RunKeyPath, 0, KEY_SET_VALUE, key.put()),
              ERROR_SUCCESS);
    ASSERT_EQ(::RegSetValueExA(key.get(), kQueuedRunName, 0, REG_SZ,
                               reinterpret_cast<const BYTE*>(command.c_str()),
                               static_cast<DWORD>(command.size() + 1)),
              ERROR_SUCCESS);

    ASSERT_TRUE(RunQueue());
    EXPECT_EQ(Tags(ReadStarts()), (std::vector<std::string>{"R"}));
}

TEST_F(QueueRun, AQueuedItemWhoseShortcutIsBackIsLeftToWindows) {
    // The same for a shortcut the application put back into the user's Startup folder: the
    // scan must give it its location to match it with the queued item.
    std::vector<std::unique_ptr<TStartupItem>> list;
    list.push_back(MakeItem({"L", slUserStartup, 0}));
    list.push_back(MakeItem({"R", slHKCURun, 100}));
    const std::string linkName = list.front()->Name();
    WriteItems(userList_, std::move(list));

    const std::string link = entries::UserStartup() + "\\" + linkName + ".lnk";
    entries::LinkData data;
    data.path = TestProgramFolder() + "queuerecgui.exe";
    data.arguments = Quoted(log_) + " Windows";
    entries::SaveLink(link, data);

    const bool ended = RunQueue();
    ::DeleteFileA(link.c_str());
    ASSERT_TRUE(ended);
    EXPECT_EQ(Tags(ReadStarts()), (std::vector<std::string>{"R"}));
}

TEST_F(QueueRun, ASecondRunnerOfTheSessionEndsAtOnce) {
    // The first item holds the first runner until the test lets it go, so the second runner
    // is started while the first one certainly still runs.
    const std::string holdName = "KavrelRunnerTestHold";
    UniqueHandle hold(::CreateEventA(nullptr, TRUE, FALSE, holdName.c_str()));
    ASSERT_TRUE(hold);
    std::vector<std::unique_ptr<TStartupItem>> list;
    list.push_back(MakeItem({"A", slHKCURun, 0, true, true, swNormal, true}, holdName));
    list.push_back(MakeItem({"B", slHKCURun, 100}));
    WriteItems(userList_, std::move(list));

    Run first = Launch();
    ASSERT_TRUE(first);
    AwaitStarts(1);
    ASSERT_EQ(Tags(ReadStarts()), (std::vector<std::string>{"A"}));

    // The second runner ends while the first one still waits for A, and starts nothing.
    Run second = Launch();
    ASSERT_TRUE(second);
    EXPECT_TRUE(AwaitEnd(second));
    EXPECT_EQ(::WaitForSingleObject(first.process.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_EQ(Tags(ReadStarts()), (std::vector<std::string>{"A"}));

    ::SetEvent(hold.get());
    ASSERT_TRUE(AwaitEnd(first));
    EXPECT_EQ(Tags(ReadStarts()), (std::vector<std::string>{"A", "B"}));
}

TEST_F(QueueRun, AMachineListThatUsersCouldChangeIsReportedAndTheUsersListStillRuns) {
    // Everyone may write the list, or its folder: made so for real (under Wine through the
    // Unix modes, the one part of file security Wine keeps).
    const std::string folder = ExcludeTrailingBackslash(ExtractFilePath(machineList_));
    for (const bool openFolder : {false, true}) {
        SCOPED_TRACE(openFolder ? "folder open to everyone" : "list open to everyone");
        WriteList(machineList_, {{"M0", slHKLMRun, 0}});
        WriteList(userList_, {{"U100", slHKCURun, 100}});
        ASSERT_EQ(filesecurity::OpenToEveryone(openFolder ? folder : machineList_),
                  DWORD(ERROR_SUCCESS));
        boxText_.clear();
        const bool ended = RunQueue(1);
        const std::vector<std::string> started = Tags(ReadStarts());
        // A new folder and log for what follows.
        RemoveLists();
        ::DeleteFileA(log_.c_str());
        ::RemoveDirectoryA(folder.c_str());
        CreateDir(folder);
        ASSERT_TRUE(ended);
        EXPECT_EQ(started, (std::vector<std::string>{"U100"}));
        if (!boxText_.empty()) {
            EXPECT_NE(boxText_.find(machineList_), std::string::npos) << boxText_;
            EXPECT_NE(boxText_.find(UntrustedListMessage), std::string::npos) << boxText_;
        }
    }
}

TEST_F(QueueRun, OnlyTheMachineWideRecordsOfTheMachineListRun) {
    // A record of a user's location can only have been planted into the machine-wide list.
    WriteList(machineList_, {
                                {"M100", slHKLMRun, 100},
                                {"Planted", slHKCURun, 0},
                                {"PlantedLink", slUserStartup, 50},
                                {"M200", slCommonStartup, 200},
                            });
    ASSERT_TRUE(RunQueue());
    EXPECT_EQ(Tags(ReadStarts()), (std::vector<std::string>{"M100", "M200"}));
}

} // namespace

#else

TEST(QueueRun, NeedsTheBuiltRunner) {
    GTEST_SKIP() << "qivorun is not part of this build";
}

#endif
