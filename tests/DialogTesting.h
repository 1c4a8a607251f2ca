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
    // The layout checks of the window layer's tests (VclTesting.h).
    static void ExpectTidyLayout(const vcl::WinControl& parent, int clientWidth, int clientHeight) {
        vcltest::ExpectTidyLayout(parent, clientWidth, clientHeight);
    }
    static bool Overlap(const vcl::Control& a, const vcl::Control& b) {
        return vcltest::Overlap(a, b);
    }
};

