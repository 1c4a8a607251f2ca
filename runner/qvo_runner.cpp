#include "qvo_runner.h"
#include "base/Exceptions.h"
#include "base/SysUtils.h"
#include <exception>

namespace {

// The worker whose run owns the calling OS thread: a start-phase callback reaches the thread
// that made the start, even when a newer run has since put its own callback on the list.
thread_local TRunnerThread* runningThread = nullptr;

// The list's start-phase callback. The owner only tells whose callback it is, so a thread that
// ends takes off its own callback and never a newer run's.
struct PhaseForwarder {
    const TRunnerThread* owner;
    void operator()(TStartupItems& list, TStartupItem& item, TExecutePhase phase) const {
        if (runningThread) runningThread->PhaseHandler(list, item, phase);
    }
};

HANDLE NewAutoResetEvent() {
    HANDLE event = ::CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (!event) RaiseLastOSError();
    return event;
}

} // namespace

// ---------------------------------------------------------------------------------------
// TRunnerThread

TRunnerThread::TRunnerThread(TStartupItemsRunner& runner, TStartupItems& items, unsigned generation)
    : runner_(runner), items_(items), generation_(generation) {
    skipEvent_.reset(NewAutoResetEvent());
    runNowEvent_.reset(NewAutoResetEvent());
    cancelEvent_.reset(NewAutoResetEvent());
    handles_[0] = skipEvent_.get();
    handles_[1] = runNowEvent_.get();
    handles_[2] = cancelEvent_.get();
}

UniqueHandle TRunnerThread::CreateSuspended() {
    auto self = std::make_unique<std::shared_ptr<TRunnerThread>>(shared_from_this());
    UniqueHandle thread(::CreateThread(nullptr, 0, &TRunnerThread::ThreadProc, self.get(),
                                       CREATE_SUSPENDED, nullptr));
    if (!thread) RaiseLastOSError();
    self.release(); // the thread owns its reference now
    return thread;
}

DWORD WINAPI TRunnerThread::ThreadProc(void* param) {
    std::shared_ptr<TRunnerThread> self;
    {
        std::unique_ptr<std::shared_ptr<TRunnerThread>> holder(
            static_cast<std::shared_ptr<TRunnerThread>*>(param));
        self = std::move(*holder);
    }
    runningThread = self.get();
    self->Run();
    runningThread = nullptr;
    return 0; // the last reference may go here, closing the events
}

void TRunnerThread::Run() {
    {
        // Items that are not programs start through the shell, which needs COM.
        ComInit com;
        try {
            Execute();
        } catch (const std::exception& e) {
            // The run ends here; the owner still sees rsFinished and learns why.
            try {
                Report(e.what());
            } catch (...) {
            }
        } catch (...) {
        }
    }
    Finished();
}

void TRunnerThread::Cancel() {
    terminated_.store(true);
    ::SetEvent(cancelEvent_.get());
}

void TRunnerThread::PhaseHandler(TStartupItems&, TStartupItem&, TExecutePhase phase) {
    switch (phase) {
    case epStarting:
        runner_.ThreadSetState(generation_, rsStarting);
        break;
    case epWaitingIdle:
        runner_.ThreadSetState(generation_, rsWaitingIdle);
        break;
    case epWaitingExit:
        runner_.ThreadSetState(generation_, rsWaitingExit);
        break;
    default:
        // The start is over: the state stays until the next wait or the end.
        break;
    }
}

void TRunnerThread::Execute() {
    NextItem();
    while (!Terminated() && item_) {
        if (skip_) {
            NextItem();
            skip_ = false;
            if (!item_) break;
        }
        WaitAndRun();
    }
}

void TRunnerThread::NextItem() {
    int32_t index = index_ + 1;
    TStartupItem* found = nullptr;
    for (; index < items_.Count(); ++index) {
        TStartupItem* item = items_.Items(index);
        if (item->Managed() && item->Enabled()) {
            found = item;
            break;
        }
    }
    if (found) index_ = index;
    item_ = found;
    runner_.ThreadSetPosition(generation_, index_, item_);
}

void TRunnerThread::WaitAndRun() {
    // A delay read from a file may be negative: it is due at once, never 49 days later.
    const uint32_t due = item_->Delay() < 0 ? 0u : static_cast<uint32_t>(item_->Delay());
    for (;;) {
        bool runNow = false;
        // Every wait is measured afresh against the start tick, so a wait that ends early or
        // late never carries its error into the next one. Unsigned arithmetic keeps the wrap
        // of the tick count harmless.
        const uint32_t elapsed = ::GetTickCount() - startTick_;
        if (elapsed < due) {
            runner_.ThreadSetState(generation_, rsWaiting);
            DWORD result = ::WaitForMultipleObjectsEx(3, handles_, FALSE, due - elapsed, FALSE);
            switch (result) {
            case WAIT_OBJECT_0:
                skip_ = true;
                break;
            case WAIT_OBJECT_0 + 1:
                runNow = true;
                break;
            case WAIT_OBJECT_0 + 2:
            case WAIT_TIMEOUT:
                skip_ = false;
                break;
            default:
                break;
            }
        }
        const bool isDue = runNow || ::GetTickCount() - startTick_ >= due;
        if (isDue && !skip_ && !Terminated()) RunItem();
        if (isDue || skip_ || Terminated()) return;
    }
}

void TRunnerThread::RunItem() {
    TStartupItem& item = *item_;
    const bool waits = item.WaitUntilActive() || item.PauseUntilClosed();
    uint32_t paused = 0;
    if (waits) paused = ::GetTickCount() - startTick_;
    const DWORD code = item.Execute();
    if (waits) {
        // The time spent in this start does not count against the later delays.
        startTick_ = ::GetTickCount() - paused;
        runner_.ThreadSetStartTick(generation_, startTick_);
    }
    if (runner_.OnMessage) {
        if (code != 0)
            message_ = SysErrorMessage(code);
        else
            message_ = "Success executing \"" + item.Name() + ": " + item.GetCommand() + "\"";
        Report(message_);
    }
    NextItem();
}

void TRunnerThread::Report(const std::string& text) {
    if (runner_.OnMessage) runner_.ThreadMessage(text);
}

void TRunnerThread::Finished() noexcept {
    index_ = -1;
    runner_.ThreadFinished(*this);
    try {
        runner_.ThreadSetState(generation_, rsFinished);
    } catch (...) {
        // The state is stored before the callback runs; a failing callback cannot undo it.
    }
}

// ---------------------------------------------------------------------------------------
// TStartupItemsRunner

TStartupItemsRunner::~TStartupItemsRunner() {
    Stop();
    const DWORD self = ::GetCurrentThreadId();
    for (UniqueHandle& worker : workers_)
        if (::GetThreadId(worker.get()) != self) ::WaitForSingleObject(worker.get(), INFINITE);
}

void TStartupItemsRunner::SetItems(TStartupItems* items) {
    if (items == items_) return;
    Stop();
    items_ = items;
    lastDelay_ = 0;
    if (items_ && items_->Count() > 0) {
        items_->Sort();
        for (int i = items_->Count() - 1; i >= 0; --i) {
            const TStartupItem* item = items_->Items(i);
            if (item->Managed() && item->Enabled()) {
                lastDelay_ = item->Delay();
                break;
            }
        }
    }
}

void TStartupItemsRunner::Start() {
    if (!items_) throw Exception("The runner has no item list");
    Stop();
    // Workers that have ended need not be waited for any more.
    for (size_t i = workers_.size(); i-- > 0;)
        if (::WaitForSingleObject(workers_[i].get(), 0) == WAIT_OBJECT_0)
            workers_.erase(workers_.begin() + static_cast<std::ptrdiff_t>(i));

    std::shared_ptr<TRunnerThread> thread;
    UniqueHandle handle;
    bool restarted = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        thread = std::make_shared<TRunnerThread>(*this, *items_, generation_ + 1);
        handle = thread->CreateSuspended();
        ++generation_;
        // A second run of the same runner begins from rsIdle, so an owner waiting for
        // rsFinished does not take the end of the earlier run for this one's.
        restarted = state_.exchange(rsIdle) != rsIdle;
        items_->OnExecutePhase = PhaseForwarder{thread.get()};
        thread_ = thread;
        thread->startTick_ = ::GetTickCount();
        startTick_.store(thread->startTick_);
        index_.store(-1);
        item_.store(nullptr);
    }
    if (restarted && OnStateChange) OnStateChange(*this);
    ::ResumeThread(handle.get());
    workers_.push_back(std::move(handle));
}

void TStartupItemsRunner::Stop() {
    std::shared_ptr<TRunnerThread> thread;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        thread = std::move(thread_);
        thread_.reset();
    }
    if (thread) thread->Cancel();
}

void TStartupItemsRunner::Skip() {
    if (auto thread = Thread()) thread->Skip();
}

void TStartupItemsRunner::RunNow() {
    if (auto thread = Thread()) thread->RunNow();
}

void TStartupItemsRunner::Cancel() {
    if (auto thread = Thread()) thread->Cancel();
}

std::shared_ptr<TRunnerThread> TStartupItemsRunner::Thread() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return thread_;
}

void TStartupItemsRunner::SetState(uint8_t state) {
    state_.store(state);
    if (OnStateChange) OnStateChange(*this);
}

size_t TStartupItemsRunner::ProcessMessages() {
    std::deque<std::string> pending;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        pending.swap(messages_);
    }
    for (const std::string& text : pending)
        if (OnMessage) OnMessage(*this, text);
    return pending.size();
}

void TStartupItemsRunner::ThreadSetPosition(unsigned generation, int32_t index,
                                            TStartupItem* item) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (generation != generation_) return;
    index_.store(index);
    item_.store(item);
}

void TStartupItemsRunner::ThreadSetStartTick(unsigned generation, uint32_t tick) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (generation == generation_) startTick_.store(tick);
}

void TStartupItemsRunner::ThreadSetState(unsigned generation, uint8_t state) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (generation != generation_) return;
        state_.store(state);
    }
    if (OnStateChange) OnStateChange(*this);
}

void TStartupItemsRunner::ThreadMessage(const std::string& text) {
    if (!SynchronizedMessages) {
        if (OnMessage) OnMessage(*this, text);
        return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    messages_.push_back(text);
}

void TStartupItemsRunner::ThreadFinished(TRunnerThread& thread) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The start-phase callback goes with the thread, unless a newer run has put its own.
    if (const PhaseForwarder* forwarder = thread.items_.OnExecutePhase.target<PhaseForwarder>();
        forwarder && forwarder->owner == &thread)
        thread.items_.OnExecutePhase = nullptr;
    if (thread_.get() == &thread) thread_.reset();
    if (thread.generation_ == generation_) index_.store(-1);
}
