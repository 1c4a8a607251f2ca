// Window helper: reports how it was started, shows a window with the show command it was
// given and pumps messages (so a starter's wait for input idle ends), until the hold event is
// set or, without one, until its first idle moment has passed.
#include "ExecReport.h"

namespace {

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DESTROY) {
        ::PostQuitMessage(0);
        return 0;
    }
    return ::DefWindowProcA(window, message, wParam, lParam);
}

} // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int showCommand) {
    WriteExecReport("gui");

    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = WindowProc;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = "KavrelExecReportGui";
    ::RegisterClassA(&windowClass);
    HWND window = ::CreateWindowA(windowClass.lpszClassName, "Kavrel exec report",
                                  WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, 200, 100,
                                  nullptr, nullptr, instance, nullptr);
    if (window) ::ShowWindow(window, showCommand);

    HANDLE hold = OpenHoldEvent();
    DWORD started = ::GetTickCount();
    for (;;) {
        MSG message;
        while (::PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) return 0;
            ::TranslateMessage(&message);
            ::DispatchMessageA(&message);
        }
        DWORD elapsed = ::GetTickCount() - started;
        if (elapsed >= kHelperMaxHold) break;
        // Waiting here with an empty queue is the idle moment WaitForInputIdle waits for.
        DWORD wait = hold ? ::MsgWaitForMultipleObjects(1, &hold, FALSE, kHelperMaxHold - elapsed,
                                                        QS_ALLINPUT)
                          : ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 200, QS_ALLINPUT);
        if (hold ? wait == WAIT_OBJECT_0 : wait == WAIT_TIMEOUT) break;
    }
    if (hold) ::CloseHandle(hold);
    if (window) ::DestroyWindow(window);
    return 0;
}
