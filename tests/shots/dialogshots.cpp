// Saves pictures of the program's dialogs as PNG files, for a person to look at:
//   dialogshots.exe <folder>
// Each dialog is shown for real; when its modal loop has started it is painted, copied from
// the screen and closed. scripts/screenshots.sh runs it.
#include "base/Handles.h"
#include "vcl/Screenshot.h"
#include "vcl/Vcl.h"
#include "system/Form_Warning.h"
#include "system/LangMessage.h"
#include "system/qvo_system.h"
#include <cstdio>
#include <string>

namespace {

// Paints the form and copies it, frame included, from the screen.
void Capture(vcl::Form& form, const std::string& path) {
    ::RedrawWindow(form.Handle(), nullptr, nullptr,
                   RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
    vcl::App().ProcessMessages();
    vcl::SaveScreenshotPng(path, form.Handle());
    std::printf("%s\n", path.c_str());
}

} // namespace

int main(int argc, char** argv) {
    std::string folder = argc > 1 ? argv[1] : ".";
    if (!folder.empty() && folder.back() != '\\' && folder.back() != '/') folder += '\\';
    try {
        ComInit com;
        vcl::App().Initialize();
        vcl::App().SetTitle("Kavrel");
        CreateQvoSystem();
        QvoSystem().Settings().Warnings = -1;

        std::string file;
        vcl::App().SetModalHook([&](vcl::Form& form) {
            Capture(form, folder + file);
            form.SetModalResult(vcl::mrCancel);
        });
        file = "warning.png";
        ShowWarningDialog(wkDisablingSysItem);
        file = "warning-close.png";
        ShowWarningDialog(wkCloseInactive);
        file = "message-yesno.png";
        ShowLangMessage("You have modified the startup items. Do you want to save before close?",
                        mtConfirmation, mbYesNo, mbNo);
        file = "message-all.png";
        ShowLangMessage("Every button of the standard dialog, for a look at the row", mtError,
                        0x7FF, mbOK, 0, "Kavrel");
        vcl::App().SetModalHook(nullptr);
        DestroyQvoSystem();
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "dialogshots: %s\n", e.what());
        return 1;
    }
}
