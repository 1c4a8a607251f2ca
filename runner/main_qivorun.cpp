// The windowless queue: started by the logon agent, it loads the saved queue, rescans what
// Windows starts at logon and starts the queued, enabled items in order of their delays, then
// ends. No window, no arguments, no settings.
#include "RunnerSystem.h"
#include "base/Handles.h"
#include "qvo_runner.h"
#include <exception>
#include <string>
#include <vector>
#include <windows.h>

namespace {

constexpr DWORD kPollInterval = 100;

void ShowError(const std::string& text) {
    ::MessageBoxA(nullptr, text.c_str(), runner::RunnerErrorTitle,
                  MB_OK | MB_ICONERROR | MB_SETFOREGROUND | MB_TOPMOST);
}

int RunQueue() {
    // A second runner of this logon session ends at once, so no item starts twice.
    UniqueHandle mutex(::CreateMutexA(nullptr, TRUE, runner::RunnerMutexName));
    if (!mutex || ::GetLastError() == ERROR_ALREADY_EXISTS) return 0;

    // The readers of the Startup folders go through shell links.
    ComInit com;

    runner::TQvoSystem system;
    std::vector<runner::TLoadFailure> failures = system.LoadManagedItems();
    system.ScanSystemItems();
    system.DropCollisions();
    // Only from here on: the scan has to give the entries of the Startup folders their
    // locations, which a read-only item would refuse, or they could not be matched with the
    // queued items they stand for.
    SetAllItemsReadOnly(true);

    TStartupItemsRunner queue;
    queue.SetItems(&system.Items());
    queue.Start();
    // The queue is already under way: a damaged file is reported without holding up the
    // items of the file that loaded.
    for (const runner::TLoadFailure& failure : failures)
        ShowError(failure.Path + "\r\n\r\n" + failure.Message);
    while (queue.State() != rsFinished)
        ::Sleep(kPollInterval);
    return 0;
}

} // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    try {
        return RunQueue();
    } catch (const std::exception& e) {
        // Nothing has been started: the scan failed before the queue began.
        ShowError(e.what());
    } catch (...) {
        ShowError("Unknown error");
    }
    return 1;
}
