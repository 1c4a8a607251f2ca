// Walks the road of a queued entry the way the configuration program will: two programs are
// registered to start at logon, taken over into the queue with their delays, the queue is
// activated; after the simulated logon the queue started them, and deactivation undoes it.
#include "lang/vLangMan.h"
#include "system/qvo_system.h"
#include <cstdio>
#include <string>

namespace {
const char* const Entries[] = {"Kavrel demo: mail", "Kavrel demo: chat"};

void Say(const std::string& text) {
    std::printf("%s\n", text.c_str());
    std::fflush(stdout);
}

int Prepare(const std::string& folder) {
    TWinRegistry registry;
    registry.SetRootKey(HKEY_CURRENT_USER);
    if (!registry.OpenKey(RunKeyPath, true)) return 1;
    for (const char* name : Entries) {
        std::string command = "\"" + folder + "demoapp.exe\" " + (name + 13);
        registry.WriteString(name, command);
        Say(std::string("  Run value \"") + name + "\" = " + command);
    }
    return 0;
}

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
    return system.AgentInUserRun ? 0 : 1;
}

int Deactivate() {
    TQvoSystem system;
    system.UninstallAgent();
    system.Refresh();
    for (const char* name : Entries) {
        TStartupItem* item = nullptr;
        if (system.Items().FindByName(name, slHKCURun, 0, item)) item->MarkDeleted();
    }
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
        Say("usage: kavrel_demo prepare|queue|deactivate");
    } catch (const std::exception& e) {
        Say(std::string("  error: ") + e.what());
    }
    return 1;
}
