// A start of the configuration program that fails before its window runs: qvo.exe as built,
// copied and given a damaged tool-bar picture, shows the error in a message box and, once the
// box is answered, ends with an error code instead of vanishing without a word.
#include "QvoDriver.h"
#include "TestSupport.h"
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include <windows.h>

#if defined(KAVREL_QVO_EXE)

namespace {

using namespace qvodrive;

BOOL CALLBACK TakeLanguage(HMODULE, LPCSTR, LPCSTR, WORD language, LONG_PTR found) {
    *reinterpret_cast<WORD*>(found) = language;
    return FALSE;
}

// Replaces the data of a picture resource of the program file in place, in the language it
// has there.
void ReplacePicture(const std::string& program, const char* name, const std::string& data) {
    WORD language = MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL);
    {
        UniqueLibrary image(::LoadLibraryExA(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE));
        ASSERT_TRUE(image) << ::GetLastError();
        ASSERT_TRUE(::FindResourceA(image.get(), name, MAKEINTRESOURCEA(10))) << name;
        ::EnumResourceLanguagesA(image.get(), MAKEINTRESOURCEA(10), name, &TakeLanguage,
                                 reinterpret_cast<LONG_PTR>(&language));
    }
    HANDLE update = ::BeginUpdateResourceA(program.c_str(), FALSE);
    ASSERT_TRUE(update) << ::GetLastError();
    ASSERT_TRUE(::UpdateResourceA(update, MAKEINTRESOURCEA(10), name, language,
                                  const_cast<char*>(data.data()), DWORD(data.size())));
    ASSERT_TRUE(::EndUpdateResourceA(update, FALSE)) << ::GetLastError();
}

class QvoStart : public ::testing::Test {
protected:
    void SetUp() override {
        qvo_ = MakeScratchFolder("qvo_start") + "\\qvo.exe";
        ASSERT_TRUE(::CopyFileA(HostPath(KAVREL_QVO_EXE).c_str(), qvo_.c_str(), FALSE));
    }
    void TearDown() override {
        if (process_.handle && ::WaitForSingleObject(process_.handle.get(), 0) == WAIT_TIMEOUT)
            ::TerminateProcess(process_.handle.get(), 255);
    }

    std::string qvo_;
    Process process_;
};

TEST_F(QvoStart, AToolBarPictureThatCannotBeReadIsShownAndTheProgramEndsWithAnError) {
    ReplacePicture(qvo_, "REFRESHICOXL", "these bytes are no picture");
    if (HasFatalFailure()) return;

    process_ = StartProgram(Quoted(qvo_));
    ASSERT_TRUE(process_.handle) << process_.error;
    // The program's own error dialog, since the failure comes after its system started.
    HWND box = nullptr;
    const bool shown = WaitFor([&] {
        return (box = FindProcessWindow("TMessageForm", process_.pid)) != nullptr ||
               ::WaitForSingleObject(process_.handle.get(), 0) == WAIT_OBJECT_0;
    });
    ASSERT_TRUE(shown && box) << "no error was shown" << DescribeWindows(process_.pid);
    EXPECT_NE(DescribeWindows(process_.pid).find("The data is not a valid PNG image"),
              std::string::npos)
        << DescribeWindows(process_.pid);
    EXPECT_FALSE(FindProcessWindow("TKavroConfig", process_.pid))
        << "a main window that failed to be made is not shown";

    // OK, as the button's click reaches the box.
    HWND ok = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (ok = ChildWithText(box, "Button", "OK")) != nullptr; }))
        << DescribeWindows(process_.pid);
    ::PostMessageA(box, WM_COMMAND, MAKEWPARAM(::GetDlgCtrlID(ok), BN_CLICKED),
                   reinterpret_cast<LPARAM>(ok));
    ASSERT_EQ(::WaitForSingleObject(process_.handle.get(), kGuard), WAIT_OBJECT_0)
        << "the program did not end" << DescribeWindows(process_.pid);
    DWORD code = 0;
    ASSERT_TRUE(::GetExitCodeProcess(process_.handle.get(), &code));
    EXPECT_EQ(code, 1u);
}

} // namespace

#endif
