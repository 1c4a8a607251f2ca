// Pictures of the configuration program's main window for a person to look at
// (scripts/screenshots.sh): both lists filled, the pop-up menu of a row, and a drag from the
// system list to the queue in progress. The window is the real one, in this process, on
// entries made for the pictures (removed again at the end); the mouse is the real one.
//   mainshots.exe <folder>
#include "gui/Form_Main.h"
#include "vcl/Screenshot.h"
#include "vcl/Vcl.h"
#include "system/ItemListFile.h"
#include "system/QvoStart.h"
#include "system/qvo_system.h"
#include <windows.h>
#include <commctrl.h>
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>

namespace {

const struct {
    const char* name;
    const char* command;
} Entries[] = {
    {"Shots: Mail notifier", "\"C:\\windows\\notepad.exe\" /tray"},
    {"Shots: Chat", "C:\\windows\\system32\\winver.exe"},
    {"Shots: Cloud sync", "\"C:\\windows\\regedit.exe\" --background --profile=default"},
    {"Shots: Updater", "C:\\windows\\system32\\cmd.exe /c exit"},
    {"Shots: Printer helper", "C:\\windows\\system32\\wordpad.exe"},
    {"Shots: Music tray", "\"C:\\windows\\system32\\clock.exe\""},
    {"Shots: Backup", "C:\\windows\\system32\\taskmgr.exe /silent"},
};

void WriteRunValues(bool remove) {
    HKEY key = nullptr;
    if (::RegCreateKeyExA(HKEY_CURRENT_USER, RunKeyPath, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                          &key, nullptr) != ERROR_SUCCESS)
        return;
    for (const auto& e : Entries) {
        if (remove)
            ::RegDeleteValueA(key, e.name);
        else
            ::RegSetValueExA(key, e.name, 0, REG_SZ, reinterpret_cast<const BYTE*>(e.command),
                             static_cast<DWORD>(strlen(e.command) + 1));
    }
    ::RegCloseKey(key);
}

void Mouse(DWORD flags, POINT p = {}) {
    INPUT input{};
    input.type = INPUT_MOUSE;
    if (flags & MOUSEEVENTF_MOVE) {
        ::SetCursorPos(p.x, p.y);
        input.mi.dx = MulDiv(p.x, 65535, ::GetSystemMetrics(SM_CXSCREEN) - 1);
        input.mi.dy = MulDiv(p.y, 65535, ::GetSystemMetrics(SM_CYSCREEN) - 1);
        flags |= MOUSEEVENTF_ABSOLUTE;
    }
    input.mi.dwFlags = flags;
    ::SendInput(1, &input, sizeof input);
    ::Sleep(30);
}

void Key(WORD vk) {
    INPUT input[2]{};
    input[0].type = input[1].type = INPUT_KEYBOARD;
    input[0].ki.wVk = input[1].ki.wVk = vk;
    input[1].ki.dwFlags = KEYEVENTF_KEYUP;
    ::SendInput(2, input, sizeof input[0]);
}

POINT RowCenter(HWND list, int row) {
    RECT r{};
    r.left = LVIR_BOUNDS;
    ::SendMessageA(list, LVM_GETITEMRECT, row, reinterpret_cast<LPARAM>(&r));
    POINT p{r.left + 100, (r.top + r.bottom) / 2};
    ::ClientToScreen(list, &p);
    return p;
}

POINT WindowCenter(HWND hwnd) {
    RECT r{};
    ::GetWindowRect(hwnd, &r);
    return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::printf("usage: mainshots <folder>\n");
        return 2;
    }
    const std::string folder = argv[1];
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    WriteRunValues(false);
    StartQvoSystem();
    // Three of the entries are queued already, so both lists show something.
    TQvoSystem& system = QvoSystem();
    system.Settings().AdminScope = 1;
    system.Refresh();
    int delay = 5000;
    for (TStartupItem* item : system.Items())
        if (item->Name().rfind("Shots: ", 0) == 0 && delay <= 15000 &&
            item->Name() != "Shots: Chat") {
            item->SetManaged(true);
            item->SetDelay(delay);
            delay += 5000;
        }
    system.SaveManagedItems(true);
    system.Items().Clear();

    vcl::Application& app = vcl::App();
    app.SetTitle("Kavrel Config");
    auto* form = app.CreateForm<TKavroConfig>();
    form->Show();
    const bool filled = app.PumpUntil(
        [&] {
            return ::SendMessageA(form->vtSystemItems->Handle(), LVM_GETITEMCOUNT, 0, 0) > 0 &&
                   ::SendMessageA(form->vtOptimizedItems->Handle(), LVM_GETITEMCOUNT, 0, 0) > 0;
        },
        30000);
    int status = filled ? 0 : 1;
    if (filled) {
        app.ProcessMessages();
        ::Sleep(300);
        app.ProcessMessages();
        vcl::SaveScreenshotPng(folder + "\\main-window.png", form->Handle());

        HWND systemList = form->vtSystemItems->Handle();
        HWND queueList = form->vtOptimizedItems->Handle();
        std::atomic<int> step{0};
        std::thread input([&] {
            // The pop-up menu of the first system entry. The first move only brings the pointer
            // into Wine's desktop: until it is there, Wine does not move it.
            Mouse(MOUSEEVENTF_MOVE, RowCenter(systemList, 0));
            ::Sleep(200);
            Mouse(MOUSEEVENTF_MOVE, RowCenter(systemList, 0));
            Mouse(MOUSEEVENTF_RIGHTDOWN);
            Mouse(MOUSEEVENTF_RIGHTUP);
            ::Sleep(600);
            vcl::SaveScreenshotPng(folder + "\\popup-menu.png", form->Handle());
            Key(VK_ESCAPE);
            ::Sleep(300);
            // A drag half-way into the queue, then cancelled with Esc.
            const POINT from = RowCenter(systemList, 1), to = WindowCenter(queueList);
            Mouse(MOUSEEVENTF_MOVE, from);
            Mouse(MOUSEEVENTF_LEFTDOWN);
            for (int i = 1; i <= 10; ++i)
                Mouse(MOUSEEVENTF_MOVE,
                      {from.x + (to.x - from.x) * i / 10, from.y + (to.y - from.y) * i / 10});
            ::Sleep(400);
            vcl::SaveScreenshotPng(folder + "\\drag.png", form->Handle());
            Key(VK_ESCAPE);
            ::Sleep(100);
            Mouse(MOUSEEVENTF_LEFTUP);
            step = 1;
        });
        app.PumpUntil([&] { return step == 1; }, 60000);
        input.join();
    }
    form->CloseWithoutAsking = true;
    // Everything the pictures needed goes again.
    for (TStartupItem* item : system.Items())
        if (item->Name().rfind("Shots: ", 0) == 0) item->MarkDeleted();
    system.SaveManagedItems(true);
    WriteRunValues(true);
    for (const std::string& path : {UserItemListPath(), MachineItemListPath()})
        ::DeleteFileA(path.c_str());
    std::printf(filled ? "saved main-window.png, popup-menu.png, drag.png\n"
                       : "the lists were not filled\n");
    return status;
}
