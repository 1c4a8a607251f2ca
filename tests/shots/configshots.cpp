// Saves a PNG picture of each dialog of the configuration program in the folder given as the
// first argument (scripts/screenshots.sh runs it). Each dialog is shown without its modal
// loop, painted, and copied from the screen.
#include "base/SysUtils.h"
#include "gui/Form_About.h"
#include "gui/Form_ChooseAgent.h"
#include "gui/Form_ChooseScope.h"
#include "gui/Form_Config.h"
#include "gui/Form_Collisions.h"
#include "gui/Form_InputDuration.h"
#include "gui/Form_Item.h"
#include "gui/Form_ItemMessage.h"
#include "lang/LangClients.h"
#include "system/qvo_system.h"
#include "vcl/Screenshot.h"
#include "vcl/Vcl.h"
#include <cstdio>
#include <memory>

namespace {

// Forms are made visible directly instead of running a modal loop, so their OnShow handler is
// called here by hand before showing and repainting every child.
void Shoot(vcl::Form& form, const std::string& folder, const char* name) {
    if (form.OnShow) form.OnShow(&form);
    form.SetVisible(true);
    ::SetForegroundWindow(form.Handle());
    ::RedrawWindow(form.Handle(), nullptr, nullptr,
                   RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    // Let the desktop show the window before it is copied.
    for (int i = 0; i < 20; ++i) {
        // Twenty rounds of 25 ms pump messages for about half a second, so pending paint messages
        // are handled.
        vcl::App().ProcessMessages();
        ::Sleep(25);
    }
    const std::string path = folder + "\\" + name + ".png";
    // The picture is taken from the screen, so the window must be foreground and painted by now.
    vcl::SaveScreenshotPng(path, form.Handle());
    std::printf("saved %s\n", path.c_str());
    form.SetVisible(false);
}

} // namespace

int main(int argc, char** argv) {
    // Exit code 2 means no folder was given, 1 means a dialog threw, 0 means every picture was
    // saved.
    if (argc < 2) {
        std::printf("usage: configshots <folder>\n");
        return 2;
    }
    const std::string folder = argv[1];
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    RegisterLangClients();
    CreateQvoSystem();
    vcl::App().Initialize();
    int rc = 0;
    try {
        auto duration = vcl::Form::Create<TfrmInputDuration>(nullptr);
        duration->SetText("Maximum Delay Time");
        duration->SetPrompt("Enter maximum delay time");
        // 3725000 ms is 1 h 2 min 5 s, so each of the three spinners shows a nonzero part.
        ShowDuration(*duration->udHours, *duration->udMins, *duration->udSecs, 3725000);
        Shoot(*duration, folder, "duration");
        Shoot(*vcl::Form::Create<TfrmChooseAgent>(nullptr), folder, "choose-agent");
        Shoot(*vcl::Form::Create<TfrmChooseScope>(nullptr), folder, "choose-scope");
        auto config = vcl::Form::Create<TfrmConfig>(nullptr);
        Shoot(*config, folder, "options-general");
        // The same form is shot again with its second tab active.
        config->PageControl1->SetActivePageIndex(1);
        Shoot(*config, folder, "options-warnings");

        // One item serves three dialogs: managed for the queued editor, then unmanaged for the
        // read-only editor and the delete confirmation.
        TStartupItem item;
        item.SetNameDirect("Notes");
        item.SetCommand("C:\\windows\\notepad.exe C:\\Users\\me\\notes.txt");
        item.SetLocationDirect(slHKCURun);
        item.SetManaged(true);
        item.SetDelay(3725000);
        auto editor = vcl::Form::Create<TfrmStartupItem>(nullptr);
        editor->SetItem(&item);
        Shoot(*editor, folder, "editor-queued");
        item.SetManaged(false);
        auto readOnly = vcl::Form::Create<TfrmStartupItem>(nullptr);
        readOnly->SetReadOnly(true);
        readOnly->SetItem(&item);
        Shoot(*readOnly, folder, "editor-readonly");
        auto confirm = vcl::Form::Create<TfrmDeleteItemWarn>(nullptr);
        confirm->BuildDialog(mtWarning, mbYesNo, mbNo, 0);
        confirm->SetItem(&item);
        Shoot(*confirm, folder, "delete-confirmation");
        Shoot(*vcl::Form::Create<TfrmAbout>(nullptr), folder, "about");

        // Two queued entries put back by their applications, one of them machine-wide.
        auto alpha = std::make_unique<TStartupItem>();
        alpha->SetNameDirect("Alpha Tray");
        alpha->SetCommand("\"C:\\Program Files\\Alpha\\alpha.exe\" /tray");
        alpha->SetLocationDirect(slHKCURun);
        alpha->SetManaged(true);
        auto beta = std::make_unique<TStartupItem>();
        beta->SetNameDirect("Beta Updater");
        beta->SetCommand("C:\\Windows\\notepad.exe /update");
        beta->SetLocationDirect(slHKLMRun);
        beta->SetManaged(true);
        // The collision list is given raw pointers; alpha and beta keep ownership, and Clear
        // empties the list before they are destroyed at the end of the try block.
        QvoSystem().Collisions().Add(alpha.get());
        QvoSystem().Collisions().Add(beta.get());
        Shoot(*vcl::Form::Create<TfrmCollisions>(nullptr), folder, "collisions");
        QvoSystem().Collisions().Clear();
    } catch (const std::exception& e) {
        // An exception skips the remaining dialogs; pictures already saved stay in the folder.
        std::printf("FAILED: %s\n", e.what());
        rc = 1;
    }
    // Every form was destroyed with the try block's scope, so the system object outlives all of
    // them.
    DestroyQvoSystem();
    ::CoUninitialize();
    return rc;
}
