#pragma once
// Driving the configuration program's dialogs in-process: the window layer's test fixture
// plus the process's system object (language manager, settings, lists) and the language
// clients, as the program has them when its windows open.
#include "TestSupport.h"
#include "VclTesting.h"
#include "lang/LangClients.h"
#include "lang/qvo_LangIDs.h"
#include "lang/vLangMan.h"
#include "system/qvo_system.h"
#include <string>

class DialogTest : public vcltest::VclTest {
protected:
    static void SetUpTestSuite() {
        RegisterLangClients();
        CreateQvoSystem();
    }
    static void TearDownTestSuite() { DestroyQvoSystem(); }

    // The built-in language's text of a key.
    static std::string Text(const char* key) { return QvoSystem().LangManager().GetText(key); }
    // The bounds of a control as a rectangle, for overlap checks.
    static RECT BoundsOf(const vcl::Control& c) {
        return RECT{c.Left(), c.Top(), c.Left() + c.Width(), c.Top() + c.Height()};
    }
    static bool Overlap(const vcl::Control& a, const vcl::Control& b) {
        RECT ra = BoundsOf(a), rb = BoundsOf(b), out;
        return ::IntersectRect(&out, &ra, &rb) != FALSE;
    }
    // Every visible control of the form lies inside its client area and overlaps no other
    // visible control on the same parent (labels and their boxes stand side by side).
    static void ExpectTidyLayout(const vcl::WinControl& parent, int clientWidth, int clientHeight) {
        const auto& controls = parent.Controls();
        for (size_t i = 0; i < controls.size(); ++i) {
            const vcl::Control& a = *controls[i];
            if (!a.Visible()) {
                continue;
            }
            EXPECT_GE(a.Left(), 0) << a.Name();
            EXPECT_GE(a.Top(), 0) << a.Name();
            EXPECT_LE(a.Left() + a.Width(), clientWidth) << a.Name() << " is cut on the right";
            EXPECT_LE(a.Top() + a.Height(), clientHeight) << a.Name() << " is cut at the bottom";
            for (size_t j = i + 1; j < controls.size(); ++j) {
                const vcl::Control& b = *controls[j];
                if (b.Visible() && !IsBuddyPair(a, b)) {
                    EXPECT_FALSE(Overlap(a, b)) << a.Name() << " overlaps " << b.Name();
                }
            }
        }
    }

private:
    // An up-down sits against its edit: the two may touch.
    static bool IsBuddyPair(const vcl::Control& a, const vcl::Control& b);
};

inline bool DialogTest::IsBuddyPair(const vcl::Control& a, const vcl::Control& b) {
    auto pair = [](const vcl::Control& x, const vcl::Control& y) {
        const auto* ud = dynamic_cast<const vcl::UpDown*>(&x);
        return ud && ud->Associate() == &y;
    };
    return pair(a, b) || pair(b, a);
}
