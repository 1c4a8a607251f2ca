#pragma once
// The queue runner: starts the queued, enabled items of a list one after another on one worker
// thread, each when its delay (milliseconds since the run began) has passed. A host with a
// window can skip the current item, start it at once or cancel the rest; the windowless queue
// only starts the runner and waits for the end of the run.
#include "base/Handles.h"
#include "startup/StartupLib.h"
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// The runner's states; no state has the code 3.
enum TRunnerState : uint8_t {
    rsIdle = 0,        // not started
    rsWaiting = 1,     // waiting for the current item's delay
    rsStarting = 2,    // the item is being started
    rsWaitingIdle = 4, // waiting until the started program is ready for input
    rsWaitingExit = 5, // waiting until the started program has ended
    rsFinished = 6,    // out of items or cancelled; the last state a run stores
};

class TStartupItemsRunner;

// The worker of one run. It keeps itself alive while its OS thread runs (and the runner keeps
// it while the run is current), so the events stay valid for a host that signals them while
// the thread ends; the events are closed when the last owner lets go.
class TRunnerThread : public std::enable_shared_from_this<TRunnerThread> {
public:
    // The three auto-reset events, unsignalled; the OS thread is made by CreateSuspended.
    TRunnerThread(TStartupItemsRunner& runner, TStartupItems& items, unsigned generation);
    TRunnerThread(const TRunnerThread&) = delete;
    TRunnerThread& operator=(const TRunnerThread&) = delete;

    // Creates the OS thread suspended; the caller resumes it through the handle.
    UniqueHandle CreateSuspended();

    // Marks the thread terminated, then wakes its wait.
    void Cancel();
    void Skip() { ::SetEvent(skipEvent_.get()); }
    void RunNow() { ::SetEvent(runNowEvent_.get()); }
    bool Terminated() const { return terminated_.load(); }

    // The list's start-phase callback while this thread runs: phases become runner states.
    void PhaseHandler(TStartupItems& list, TStartupItem& item, TExecutePhase phase);

private:
    friend class TStartupItemsRunner;
    static DWORD WINAPI ThreadProc(void* param);
    void Run();
    void Execute();
    void NextItem();
    void WaitAndRun();
    void RunItem();
    void Report(const std::string& text);
    void Finished() noexcept;

    std::string message_; // the result text of the last start
    HANDLE handles_[3];   // skip, run now, cancel: the order of the wait
    TStartupItemsRunner& runner_;
    TStartupItems& items_;
    const unsigned generation_;
    UniqueHandle skipEvent_;
    UniqueHandle runNowEvent_;
    UniqueHandle cancelEvent_;
    bool skip_ = false;
    std::atomic<bool> terminated_{false};
    // The thread's own view of the run; published to the runner while the run is current.
    int32_t index_ = -1;
    TStartupItem* item_ = nullptr;
    uint32_t startTick_ = 0;
};

class TStartupItemsRunner {
public:
    using TStateChangeEvent = std::function<void(TStartupItemsRunner& sender)>;
    using TMessageEvent = std::function<void(TStartupItemsRunner& sender, const std::string& text)>;

    TStartupItemsRunner() = default;
    // Cancels a run still going and waits until every worker this runner started has ended,
    // so neither the runner nor the list is touched afterwards. A start under way (a wait for
    // a started program's end, say) is finished first; after rsFinished this is at once.
    // Must not be called from the runner's own callbacks on the worker.
    ~TStartupItemsRunner();
    TStartupItemsRunner(const TStartupItemsRunner&) = delete;
    TStartupItemsRunner& operator=(const TStartupItemsRunner&) = delete;

    // Takes the list to run (not owned) and sorts it in queue order; LastDelay becomes the
    // delay of the last queued, enabled item. A different list stops a running thread first.
    void SetItems(TStartupItems* items);
    // Begins the run on a new worker and returns at once. Raises Exception without a list.
    // A run still going is stopped first.
    void Start();
    // Cancels the running thread and forgets it, without waiting for it.
    void Stop();
    // Signals for a host: skip the current item, start it at once, cancel the rest.
    void Skip();
    void RunNow();
    void Cancel();

    // Stores the state, then calls OnStateChange on the calling thread.
    void SetState(uint8_t state);

    uint8_t State() const { return state_.load(); }
    int32_t LastDelay() const { return lastDelay_; }
    int32_t Index() const { return index_.load(); }
    TStartupItem* Item() const { return item_.load(); }
    uint32_t StartTick() const { return startTick_.load(); }
    TStartupItems* Items() const { return items_; }
    std::shared_ptr<TRunnerThread> Thread() const;

    // Result texts of the starts wait in a queue until the owner's thread calls
    // ProcessMessages, which hands them to OnMessage there, in order, and answers how many it
    // delivered. With SynchronizedMessages false the worker calls OnMessage itself.
    size_t ProcessMessages();

    // Called on the worker thread after every state store.
    TStateChangeEvent OnStateChange;
    TMessageEvent OnMessage;
    bool SynchronizedMessages = true;

private:
    friend class TRunnerThread;
    // The worker's stores reach the runner only while its run is the current one, so a
    // stopped thread that is still finishing a start cannot disturb a newer run.
    void ThreadSetPosition(unsigned generation, int32_t index, TStartupItem* item);
    void ThreadSetStartTick(unsigned generation, uint32_t tick);
    void ThreadSetState(unsigned generation, uint8_t state);
    void ThreadMessage(const std::string& text);
    void ThreadFinished(TRunnerThread& thread);

    std::atomic<int32_t> index_{-1};
    std::atomic<TStartupItem*> item_{nullptr};
    int32_t lastDelay_ = 0;
    std::shared_ptr<TRunnerThread> thread_;
    std::atomic<uint8_t> state_{rsIdle};
    TStartupItems* items_ = nullptr;
    std::atomic<uint32_t> startTick_{0};

    mutable std::mutex mutex_; // guards thread_, generation_, messages_ and the list's callback
    unsigned generation_ = 0;
    std::deque<std::string> messages_;
    std::vector<UniqueHandle> workers_; // the OS threads started, to wait for on destruction
};
