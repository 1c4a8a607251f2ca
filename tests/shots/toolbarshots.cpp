// Saves screenshots (PNG) of the tool bar, for looking at them:
//     toolbarshots <folder> [name...]
// Each shot builds its window, shows it, and copies what the screen shows of it. Without
// names every shot is taken. scripts/screenshots.sh runs it under Wine.
#include "base/Handles.h"
#include "gui/vPngButton.h"
#include "vcl/Screenshot.h"
#include "vcl/Vcl.h"
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

// Shows the form, lets it paint, saves it, closes it.
void Shoot(vcl::Form& form, const std::string& file) {
    form.Show();
    ::SetForegroundWindow(form.Handle());
    ::RedrawWindow(form.Handle(), nullptr, nullptr,
                   RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    const DWORD until = ::GetTickCount() + 500;
    vcl::App().PumpUntil([&] { return ::GetTickCount() >= until; }, 2000);
    vcl::SaveScreenshotPng(file, form.Handle());
    std::printf("saved %s\n", file.c_str());
    form.Hide();
}

// The main window's tool bar as the main window builds it, with Edit disabled (no entry
// selected) and the mouse resting on nothing.
void ToolBar(const std::string& file) {
    auto form = vcl::Form::Create<vcl::Form>(nullptr);
    form->SetText("Kavrel Config - tool bar");
    form->SetPosition(vcl::Position::ScreenCenter);
    form->SetClientSize(15 * 48 + 16, 64);
    auto* images = new TPngImages(form.get());
    for (const char* name : {"RefreshIcoXL", "AddIcoXL", "EditIcoXL", "DeleteIcoXL", "SaveIcoXL",
                             "UndoIcoXL", "ConfigIcoXL", "HomeIcoXL", "DonateIcoXL", "AboutIcoXL",
                             "HelpIcoXL", "QuitIcoXL", "ActivateIcoXL", "DeactivateIcoXL"})
        images->AddFromResource(::GetModuleHandleA(nullptr), name);
    auto* bar = new TPngToolBar(form.get());
    bar->SetParent(form.get());
    bar->SetAlign(TAlign::alNone);
    bar->SetBounds(8, 0, form->ClientWidth() - 16, 56);
    bar->SetAnchors(vcl::akLeft | vcl::akTop | vcl::akRight);
    bar->SetButtonHeight(52);
    bar->SetButtonWidth(48);
    bar->SetSeparatorWidth(12);
    bar->SetMarginLeft(0);
    bar->SetMarginTop(4);
    bar->SetImages(images);
    // Add, Edit, Delete, Save, Undo | Configure, Activate | Home page, Donation, About, Help | Quit
    const int order[] = {1, 2, 3, 4, 5, -1, 6, 12, -1, 7, 8, 9, 10, -1, 11};
    for (int image : order) {
        if (image < 0) {
            bar->AddSeparator();
            continue;
        }
        TPngToolButton* b = bar->AddButton();
        b->SetImageIndex(image);
        if (image == 2) b->SetEnabled(false);
    }
    Shoot(*form, file);
}

const std::map<std::string, std::function<void(const std::string&)>>& Shots() {
    static const std::map<std::string, std::function<void(const std::string&)>> shots = {
        {"toolbar", ToolBar},
    };
    return shots;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::printf("usage: toolbarshots <folder> [name...]\n");
        return 2;
    }
    ComInit com;
    vcl::App().Initialize();
    const std::string folder = argv[1];
    std::vector<std::string> names;
    for (int i = 2; i < argc; ++i)
        names.push_back(argv[i]);
    if (names.empty())
        for (const auto& shot : Shots())
            names.push_back(shot.first);
    int failed = 0;
    for (const auto& name : names) {
        auto shot = Shots().find(name);
        if (shot == Shots().end()) {
            std::printf("no shot named %s\n", name.c_str());
            ++failed;
            continue;
        }
        try {
            shot->second(folder + "\\" + name + ".png");
        } catch (const std::exception& e) {
            std::printf("FAILED %s: %s\n", name.c_str(), e.what());
            ++failed;
        }
    }
    return failed ? 1 : 0;
}
