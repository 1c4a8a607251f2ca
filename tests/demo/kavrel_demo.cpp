// The demonstration prefix of scripts/run.sh: "prepare" registers harmless programs to start
// at logon (two Run values and a Startup shortcut of demoapp.exe); "drive" takes two of them
// into the queue with the configuration program qvo.exe, as a user would with the mouse and
// keyboard, saves, takes a picture of the window and activates the queue; "queue" does the
// same without a window; "deactivate" undoes it all.
#include "../QvoDriver.h"
#include "vcl/Screenshot.h"
#include "lang/vLangMan.h"
#include "system/qvo_system.h"
#include <shlobj.h>
#include <cstdio>
#include <string>

namespace {
// The Run value names that Prepare writes, Drive and Queue move into the queue, and Deactivate
// deletes. Each name's text after its first 13 characters becomes demoapp's argument.
const char* const Entries[] = {"Kavrel demo: mail", "Kavrel demo: chat"};
// This name is both the shortcut's file name and the name Deactivate looks up among the user's
// Startup entries, so one value serves both.
const char* const ShortcutName = "Kavrel demo - notes";

// Joins the startup folder that StartupDir(true) gives for the session user with the shortcut name
// and ".lnk". Prepare saves the shortcut here.
std::string ShortcutPath() {
    return WinSystem().SessionUser().StartupDir(true) + "\\" + ShortcutName + ".lnk";
}

// Flushing after each line lets a script reading the output see every step as soon as it is
// reached.
void Say(const std::string& text) {
    std::printf("%s\n", text.c_str());
    std::fflush(stdout);
}

// The folder must end in a backslash, since "demoapp.exe" is appended to it directly. The step
// returns 1 at the first failure, and Run values already written stay.
int Prepare(const std::string& folder) {
    TWinRegistry registry;
    registry.SetRootKey(HKEY_CURRENT_USER);
    if (!registry.OpenKey(RunKeyPath, true)) return 1;
    for (const char* name : Entries) {
        // For "Kavrel demo: mail", the offset 13 skips "Kavrel demo: " and gives the command
        // "\"<folder>demoapp.exe\" mail", so demoapp logs "mail" as its name.
        std::string command = "\"" + folder + "demoapp.exe\" " + (name + 13);
        registry.WriteString(name, command);
        Say(std::string("  Run value \"") + name + "\" = " + command);
    }
    // Needs COM, which main initialises before any step runs.
    ComPtr<IShellLinkA> link;
    if (FAILED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                  link.PutVoid())))
        return 1;
    link->SetPath((folder + "demoapp.exe").c_str());
    link->SetArguments("notes");
    ComPtr<IPersistFile> persist;
    const std::string path = ShortcutPath();
    const std::wstring widePath(path.begin(), path.end());
    // A failed query for IPersistFile, or any Save result other than S_OK, ends the step with 1.
    if (FAILED(link.As(persist)) || persist->Save(widePath.c_str(), TRUE) != S_OK) return 1;
    Say("  Startup shortcut " + path);
    return 0;
}

// Takes the first entry of the system list into the queue by dragging it there; the editor
// that opens is answered with OK.
bool DragFirstIntoQueue(const qvodrive::Process& qvo, HWND main) {
    using namespace qvodrive;
    // lists[0] is the system list and lists[1] the queue. Drive calls this only after it has seen
    // exactly two lists.
    std::vector<HWND> lists = ItemLists(main);
    // The queue's size before the drag: a drop counts once the queue holds one more row.
    const int queued = ItemCount(lists[1]);
    HWND editor = nullptr;
    bool dropped = false;
    // Up to three drags are tried, and each gets 5000 ms to show either the item editor or the
    // grown queue.
    for (int attempt = 0; attempt < 3 && !dropped; ++attempt) {
        ::SetForegroundWindow(main);
        Drag(RowPoint(lists[0], 0), Center(lists[1]));
        dropped = WaitFor(
            [&] {
                editor = FindProcessWindow("TfrmStartupItem", qvo.pid);
                return editor || ItemCount(lists[1]) == queued + 1;
            },
            5000);
    }
    if (!dropped) return false;
    // With no editor, the queue has already grown and only the final check remains.
    if (editor) {
        HWND ok = nullptr;
        if (!WaitFor([&] { return (ok = ChildWithText(editor, "Button", "OK")); })) return false;
        ClickUntil(ok, [&] { return !::IsWindowVisible(editor); });
    }
    return WaitFor([&] { return ItemCount(lists[1]) == queued + 1; });
}

// The steps run in a fixed order: start qvo, answer the scope question, wait for the lists, drag
// twice, save, take the picture, activate and close. The first step that fails prints why and
// returns 1.
int Drive(const std::string& qvoPath, const std::string& picture) {
    using namespace qvodrive;
    Process qvo = StartProgram("\"" + qvoPath + "\"");
    HWND main = nullptr;
    if (!qvo.handle ||
        !WaitFor([&] { return (main = FindProcessWindow("TKavroConfig", qvo.pid)); })) {
        Say("  qvo did not start");
        return 1;
    }
    Say("  qvo.exe shows its window");
    HWND scope = nullptr;
    // The scope question is awaited for up to 20000 ms; if it never shows, the run goes on without
    // it.
    if (WaitFor([&] { return (scope = FindProcessWindow("TfrmChooseScope", qvo.pid)); }, 20000)) {
        std::vector<HWND> buttons;
        // The wait for three buttons may time out. Only an empty result skips the click, and the
        // first button is taken as the user's own scope.
        WaitFor([&] { return (buttons = Children(scope, "Button")).size() == 3; });
        if (!buttons.empty()) ClickUntil(buttons[0], [&] { return !::IsWindowVisible(scope); });
        Say("  scope of work: only the user's own entries");
    }
    if (!WaitFor([&] {
            std::vector<HWND> lists = ItemLists(main);
            // At least three rows: the two Run values and the shortcut from Prepare.
            return lists.size() == 2 && ItemCount(lists[0]) >= 3;
        })) {
        Say("  the lists were not filled");
        return 1;
    }
    // Each drag takes whichever entry is first in the system list at that moment.
    for (int i = 0; i < 2; ++i) {
        if (!DragFirstIntoQueue(qvo, main)) {
            Say("  the drag into the queue did not work");
            return 1;
        }
        Say("  dragged an entry into the queue");
    }
    // True once neither Run value is left under the user's Run key; Save is clicked again until
    // this holds.
    auto saved = [] {
        TWinRegistry registry;
        registry.SetRootKey(HKEY_CURRENT_USER);
        registry.OpenKeyReadOnly(RunKeyPath);
        return registry.ReadString(Entries[0]).empty() && registry.ReadString(Entries[1]).empty();
    };
    ::SetForegroundWindow(main);
    if (!ClickUntil(ToolButtonPoint(main, 3), saved)) {
        Say("  Save did not take the Run values out");
        return 1;
    }
    Say("  saved (the Save button): the two Run values are gone, the queue is in \"user.vy\"");
    ::Sleep(300);
    vcl::SaveScreenshotPng(picture, main);
    Say("  picture of the window: " + picture);
    HWND chooser = nullptr;
    // The click repeats until the loader choice window is found; a chooser still missing is caught
    // below.
    ClickUntil(ToolButtonPoint(main, 7), [&] {
        return (chooser = FindProcessWindow("TfrmChooseAgent", qvo.pid)) != nullptr;
    });
    HWND guiless = nullptr;
    if (!chooser ||
        !WaitFor([&] { return (guiless = ChildWithText(chooser, "Button", "GUI-less queue")); })) {
        Say("  the loader choice did not show");
        return 1;
    }
    ClickUntil(guiless, [&] { return !::IsWindowVisible(chooser); });
    TWinRegistry registry;
    registry.SetRootKey(HKEY_CURRENT_USER);
    // The wait's result is not checked, so a missing "Kavrel" value prints as empty.
    WaitFor([&] {
        registry.OpenKeyReadOnly(RunKeyPath);
        return !registry.ReadString("Kavrel").empty();
    });
    Say("  activated (the Activate button, GUI-less queue): Run value \"Kavrel\" = " +
        registry.ReadString("Kavrel"));
    ::PostMessageA(main, WM_CLOSE, 0, 0);
    ::WaitForSingleObject(qvo.handle.get(), kGuard);
    Say("  qvo closed");
    return 0;
}

// Reaches Drive's end without a window: both entries are queued with delays, the managed items are
// saved and the agent is installed.
int Queue() {
    TQvoSystem system;
    system.Refresh();
    Say("  the system list holds " + std::to_string(system.Items().Count()) + " entries");
    int delay = 2000;
    for (const char* name : Entries) {
        TStartupItem* item = nullptr;
        if (!system.Items().FindByName(name, slHKCURun, 0, item)) {
            Say(std::string("  entry not found: ") + name);
            return 1;
        }
        item->SetManaged(true);
        item->SetDelay(delay);
        // The first entry gets 2000 ms and a minimized window, the second 5000 ms and a normal
        // one.
        item->SetWindowSize(delay == 2000 ? swMinimized : swNormal);
        Say(std::string("  queued \"") + name + "\" with a delay of " + std::to_string(delay) +
            " ms");
        delay += 3000;
    }
    system.SaveManagedItems(true);
    Say("  saved: the Run values are gone, the queue is in \"user.vy\"");
    system.InstallAgent(false, false);
    TWinRegistry registry;
    registry.SetRootKey(HKEY_CURRENT_USER);
    registry.OpenKeyReadOnly(RunKeyPath);
    Say("  activated: Run value \"Kavrel\" = " + registry.ReadString("Kavrel"));
    // The exit code rests on AgentInUserRun, not on the value printed above.
    return system.AgentInUserRun ? 0 : 1;
}

// Entries already gone are not found and are skipped, so a second run deletes nothing and still
// saves.
int Deactivate() {
    TQvoSystem system;
    system.UninstallAgent();
    system.Refresh();
    for (const char* name : Entries) {
        TStartupItem* item = nullptr;
        // Marking only flags the item; SaveManagedItems below carries out the deletion.
        if (system.Items().FindByName(name, slHKCURun, 0, item)) item->MarkDeleted();
    }
    TStartupItem* shortcut = nullptr;
    if (system.Items().FindByName(ShortcutName, slUserStartup, 0, shortcut))
        shortcut->MarkDeleted();
    system.SaveManagedItems(true);
    Say(std::string("  deactivated: the agent is ") +
        (system.AgentInUserRun ? "still registered" : "no longer registered") +
        ", the demonstration entries are removed");
    return system.AgentInUserRun ? 1 : 0;
}
} // namespace

int main(int argc, char** argv) {
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    std::string step = argc > 1 ? argv[1] : "";
    try {
        if (step == "prepare") return Prepare(ProgramFolder());
        if (step == "queue") return Queue();
        if (step == "deactivate") return Deactivate();
        // "drive" needs both the qvo path and the picture path; with fewer arguments it falls to
        // the usage text and exits with 1.
        if (step == "drive" && argc > 3) return Drive(argv[2], argv[3]);
        Say("usage: kavrel_demo prepare|queue|deactivate|drive <qvo.exe> <picture.png>");
    } catch (const std::exception& e) {
        Say(std::string("  error: ") + e.what());
    }
    return 1;
}
