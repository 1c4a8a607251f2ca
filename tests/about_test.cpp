// The About box: texts bound to the language, the version lines, the links.
#include "DialogTesting.h"
#include "gui/Form_About.h"
#include "lang/ProductInfo.h"
#include <gmock/gmock.h>

using namespace vcltest;
namespace ids = qvo_LangIDs;

namespace {

// Adds nothing to DialogTest; it only groups the About box tests under one fixture.
class About : public DialogTest {};

TEST_F(About, ShowsTheProductTheWindowsVersionAndItsTexts) {
    auto f = vcl::Form::Create<TfrmAbout>(nullptr);
    EXPECT_EQ(f->Text(), "About Kavrel");
    // The product's own name, not the earlier one.
    EXPECT_EQ(f->Label1->Text(), "Kavrel");
    EXPECT_EQ(f->Label3->Text(), Text(ids::VisitUsAt));
    EXPECT_EQ(f->BitBtn1->Text(), "Visit Home Page");
    EXPECT_EQ(f->BitBtn2->Text(), "Donate");
    EXPECT_EQ(f->BitBtn3->Text(), "Close");
    EXPECT_EQ(f->Memo1->Text(), Text(ids::QivoShortDesc));
    EXPECT_NE(f->Image1->Icon(), nullptr);
    // The test program has no version resource: the line keeps the Windows version.
    TWinVersion& version = WinSystem().Version();
    EXPECT_EQ(f->Label2->Text(), version.VersionText() + "; " + version.ServicePack());
    // The box ends 16 pixels below the bottom edge of BitBtn1, so its height follows that button's
    // position.
    EXPECT_EQ(f->ClientHeight(), f->BitBtn1->Top() + f->BitBtn1->Height() + 16);
    EXPECT_EQ(f->ClientWidth(), f->Memo1->Left() + f->Memo1->Width() + 16);
    ExpectTidyLayout(*f, f->ClientWidth(), f->ClientHeight());
}

TEST_F(About, TheVersionLineHasTheBuildInThreeDigits) {
    auto f = vcl::Form::Create<TfrmAbout>(nullptr);
    const std::string windowsLine = f->Label2->Text();
    // A program file that does not exist leaves the version line as it was, showing the Windows
    // version.
    f->ShowVersionOf(TestProgramFolder() + "kavrel-missing.exe");
    EXPECT_EQ(f->Label2->Text(), windowsLine);
    f->ShowVersionOf(TestProgramFolder() + "versioned.exe"); // 1.2.3.45
    // The fourth part, 45, is zero-padded to three digits as the build number, and the first three
    // parts form the version.
    EXPECT_EQ(f->Label2->Text(), "Version 1.2.3 build 045");
}

TEST_F(About, LinksOpenThePagesAndTheLinkLabelLightsUp) {
    std::vector<std::string> opened;
    // The stub records each shell start as verb plus file and reports success; the stub it
    // replaces is kept so it can be restored once the box has closed.
    auto previous = vcl::SetShellStub([&](const vcl::ShellStart& start) {
        opened.push_back(start.Verb + " " + start.File);
        EXPECT_EQ(start.Show, SW_SHOWNORMAL);
        vcl::ShellResult result;
        result.Succeeded = true;
        return result;
    });
    auto f = vcl::Form::Create<TfrmAbout>(nullptr);
    ExpectModal<TfrmAbout>([](TfrmAbout& f) {
        f.Label3->Click();
        f.Image1->Click();
        f.BitBtn1->Click();
        f.BitBtn2->Click();
        // Clicking the links opens pages but does not end the modal loop.
        EXPECT_EQ(f.GetModalResult(), vcl::mrNone);
        ::SendMessageA(f.Label3->Handle(), WM_MOUSEMOVE, 0, MAKELPARAM(2, 2));
        // Hovering over the link label changes its font colour, and leaving it sets a different
        // colour.
        EXPECT_EQ(f.Label3->FontColor(), 0xFFFF00);
        ::SendMessageA(f.Label3->Handle(), WM_MOUSELEAVE, 0, 0);
        EXPECT_EQ(f.Label3->FontColor(), 0xF0FBFF);
        f.BitBtn3->Click();
    });
    EXPECT_EQ(f->ShowModal(), vcl::mrOk);
    // This is restored only after ShowModal returns, because the clicks run while the box is
    // modal.
    vcl::SetShellStub(previous);
    const std::string home = std::string("open ") + KavrelHomePage;
    // Label3, Image1 and BitBtn1 each open the home page, giving three entries, and BitBtn2 opens
    // the donate page.
    EXPECT_EQ(opened, (std::vector<std::string>{home, home, home,
                                                std::string("open ") + KavrelDonatePage}));
}

// The focus started on "Visit Home Page", so Enter opened a web page.
TEST_F(About, EnterAndEscapeCloseTheBoxAndOpenNoPage) {
    std::vector<std::string> opened;
    auto previous = vcl::SetShellStub([&](const vcl::ShellStart& start) {
        opened.push_back(start.File);
        return vcl::ShellResult{};
    });
    // Each key gets a fresh box.
    for (WORD key : {WORD(VK_RETURN), WORD(VK_ESCAPE)}) {
        SCOPED_TRACE(key);
        auto f = vcl::Form::Create<TfrmAbout>(nullptr);
        ExpectModal<TfrmAbout>([key](TfrmAbout& f) {
            // Focus starts on Close, so Enter presses Close instead of a link button.
            EXPECT_TRUE(f.BitBtn3->Focused());
            PressKey(f, key);
        });
        EXPECT_EQ(f->ShowModal(), vcl::mrOk);
    }
    vcl::SetShellStub(previous);
    EXPECT_THAT(opened, ::testing::IsEmpty());
}

TEST_F(About, EscapeAndAClickOnTheFormClose) {
    auto f = vcl::Form::Create<TfrmAbout>(nullptr);
    ExpectModal<TfrmAbout>([](TfrmAbout& f) { PressKey(f, VK_ESCAPE); });
    // After Escape the test only requires that some modal result was set.
    EXPECT_NE(f->ShowModal(), vcl::mrNone);
    auto g = vcl::Form::Create<TfrmAbout>(nullptr);
    ExpectModal<TfrmAbout>([](TfrmAbout& f) {
        ::SendMessageA(f.Handle(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(300, 20));
        ::SendMessageA(f.Handle(), WM_LBUTTONUP, 0, MAKELPARAM(300, 20));
    });
    // A press and release with the left button at (300, 20), sent straight to the form's own
    // window, closes the box with mrOk.
    EXPECT_EQ(g->ShowModal(), vcl::mrOk);
}

} // namespace
