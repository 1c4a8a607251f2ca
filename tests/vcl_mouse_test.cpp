// The window layer under the real mouse (on a display of its own): tool tips show for the
// control the mouse rests on, a disabled one too.
#include "VclTesting.h"
#include <gtest/gtest.h>
#include <commctrl.h>
#include <windows.h>

namespace {

using namespace vcltest;

class TTwoButtons : public vcl::Form {
public:
    using Form::Form;
    vcl::Button* btnOn = nullptr;
    vcl::Button* btnOff = nullptr;

protected:
    void Build() override {
        SetClientSize(300, 100);
        btnOn = Add<vcl::Button>("btnOn", this, 8, 8, 100, 25);
        btnOn->SetText("On");
        btnOn->SetHint("Takes a click");
        btnOff = Add<vcl::Button>("btnOff", this, 120, 8, 100, 25);
        btnOff->SetText("Off");
        btnOff->SetHint("Not available");
        btnOff->SetEnabled(false);
    }
};

class VclMouse : public VclTest {};

// The tool the tool tips show now; none while they show nothing.
HWND ShownTool(HWND tips) {
    if (!::IsWindowVisible(tips)) return nullptr;
    TOOLINFOA ti{};
    ti.cbSize = TTTOOLINFOA_V1_SIZE;
    if (!::SendMessageA(tips, TTM_GETCURRENTTOOLA, 0, reinterpret_cast<LPARAM>(&ti)))
        return nullptr;
    return reinterpret_cast<HWND>(ti.uId);
}

void RestMouseOn(const vcl::Control& c) {
    RECT r{};
    ::GetWindowRect(c.Handle(), &r);
    ::SetCursorPos((r.left + r.right) / 2 - 1, (r.top + r.bottom) / 2);
    INPUT in{};
    in.type = INPUT_MOUSE;
    in.mi.dwFlags = MOUSEEVENTF_MOVE;
    in.mi.dx = 1;
    ::SendInput(1, &in, sizeof in);
}

// A disabled control gets no mouse input: its tip never showed, so a choice shown disabled
// could not say why.
TEST_F(VclMouse, TheTipOfTheControlUnderTheMouseShowsADisabledOnesToo) {
    auto form = vcl::Form::Create<TTwoButtons>(nullptr);
    form->Show();
    HWND tips = form->ToolTips();
    for (vcl::Button* b : {form->btnOn, form->btnOff}) {
        SCOPED_TRACE(b->Name());
        RestMouseOn(*b);
        EXPECT_TRUE(vcl::App().PumpUntil([&] { return ShownTool(tips) == b->Handle(); }))
            << "the tip of " << b->Name() << " never showed";
        ::SetCursorPos(1, 1000);
        vcl::App().PumpUntil([&] { return !::IsWindowVisible(tips); });
    }
}

} // namespace
