// The PNG tool bar: the grid layout and its separators, the looks of a button (which picture,
// at which point), the disabled picture, Down and groups, and the tool bar as a window: mouse
// hover, press and click through its own window messages, the focus that stays where it was,
// one tool tip per button, and a real paint of a disabled button.
#include "TestSupport.h"
#include "VclTesting.h"
#include "base/Handles.h"
#include "gui/vPngButton.h"
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>
#include <memory>
#include <vector>

namespace {

HINSTANCE Self() {
    return ::GetModuleHandleA(nullptr);
}

// Packs client coordinates the way mouse messages carry them: x in the low word and y in the high
// word.
LPARAM Point(int x, int y) {
    return MAKELPARAM(x, y);
}

// Every test gets a shown-capable 640 by 300 form, an image list with three pictures and a
// 500-pixel-wide tool bar. That bar has 48 by 52 buttons, 12-pixel separators, no left margin and
// a top margin of 4. The expected coordinates in the tests below are derived from these numbers.
class PngToolBar : public vcltest::VclTest {
protected:
    void SetUp() override {
        VclTest::SetUp();
        form = vcl::Form::Create<vcl::Form>(nullptr);
        form->SetBounds(40, 40, 640, 300);
        images = new TPngImages(form.get());
        opaque = images->AddFromResource(Self(), "OpaquePng");   // 8 x 6
        palette = images->AddFromResource(Self(), "PalettePng"); // 8 x 6
        tango = images->AddFromResource(Self(), "RefreshIcoXL"); // 32 x 32
        bar = new TPngToolBar(form.get());
        bar->SetParent(form.get());
        // As the main window sets it up.
        bar->SetAlign(TAlign::alNone);
        bar->SetBounds(8, 0, 500, 56);
        bar->SetButtonHeight(52);
        bar->SetButtonWidth(48);
        bar->SetSeparatorWidth(12);
        bar->SetMarginLeft(0);
        bar->SetMarginTop(4);
        // The images are set after the sizes, and the tests take their index numbers from this
        // list.
        bar->SetImages(images);
    }
    void TearDown() override {
        // The form goes before the base teardown. The bar and the image list were created with the
        // form as owner, and the fixture deletes neither itself.
        form.reset();
        VclTest::TearDown();
    }
    // n buttons showing the Tango picture.
    std::vector<TPngToolButton*> AddButtons(int n) {
        std::vector<TPngToolButton*> added;
        for (int i = 0; i < n; ++i) {
            added.push_back(bar->AddButton());
            added.back()->SetImageIndex(tango);
        }
        return added;
    }
    // Right and bottom are one past the control, as in a Windows RECT, so the result can be
    // compared with tool tip rectangles by EqualRect.
    static RECT Bounds(const vcl::Control* c) {
        return RECT{c->Left(), c->Top(), c->Left() + c->Width(), c->Top() + c->Height()};
    }

    std::unique_ptr<vcl::Form> form;
    TPngImages* images = nullptr;
    TPngToolBar* bar = nullptr;
    // These stay -1 until SetUp stores the indices returned by AddFromResource.
    int opaque = -1, palette = -1, tango = -1;
};

void ExpectBounds(const vcl::Control* c, int left, int top, int width, int height) {
    EXPECT_EQ(c->Left(), left);
    EXPECT_EQ(c->Top(), top);
    EXPECT_EQ(c->Width(), width);
    EXPECT_EQ(c->Height(), height);
}

// This bar has no owner, yet each button's owner and parent is the bar. The button list does not
// own them.
TEST_F(PngToolBar, Defaults) {
    TPngToolBar fresh(nullptr);
    EXPECT_EQ(fresh.ButtonWidth(), 32);
    EXPECT_EQ(fresh.ButtonHeight(), 32);
    EXPECT_EQ(fresh.Height(), 32);
    EXPECT_EQ(fresh.MarginTop(), 3);
    EXPECT_EQ(fresh.MarginLeft(), 3);
    EXPECT_EQ(fresh.SeparatorWidth(), 8);
    EXPECT_EQ(fresh.Align(), TAlign::alTop);
    EXPECT_FALSE(fresh.Buttons().OwnsObjects);
    TPngToolButton* b = fresh.AddButton();
    EXPECT_EQ(b->ImageIndex(), 0);
    EXPECT_FALSE(b->IsSeparator());
    EXPECT_EQ(b->GroupIndex(), 0);
    EXPECT_TRUE(b->AllowAllUp());
    EXPECT_FALSE(b->Down());
    EXPECT_EQ(b->ButtonStyle(), bsDefault);
    EXPECT_EQ(b->PressState(), 0);
    EXPECT_EQ(b->ToolBar(), &fresh);
    EXPECT_EQ(b->Owner(), &fresh);
    EXPECT_EQ(b->Parent(), &fresh);
}

// Buttons advance by 48 from 0, and the top is the margin of 4. The eleventh entry would start at
// 11 * 48 = 528, past the width of 500. It moves to the second row at top 4 + 52 = 56 and left 528
// - 500 = 28. The next entry follows at 28 + 48 = 76.
TEST_F(PngToolBar, GridLayoutWrapsAtTheToolBarsWidth) {
    const auto buttons = AddButtons(13);
    struct Cell {
        int index, left, top;
    } const cells[] = {{0, 0, 4},    {1, 48, 4},   {9, 432, 4},
                       {10, 480, 4}, {11, 28, 56}, {12, 76, 56}};
    for (const auto& cell : cells) {
        SCOPED_TRACE(cell.index);
        ExpectBounds(buttons[size_t(cell.index)], cell.left, cell.top, 48, 52);
    }
    // Entry 10 straddles the right edge: 480 + 48 > 500.
    EXPECT_GT(buttons[10]->Left() + buttons[10]->Width(), bar->Width());
}

// A width of zero stops the wrap, so the twelfth button stays on row one at 528.
TEST_F(PngToolBar, ZeroWidthLaysOutOneRow) {
    bar->SetBounds(8, 0, 0, 56);
    const auto buttons = AddButtons(12);
    ExpectBounds(buttons[11], 11 * 48, 4, 48, 52);
}

// Five buttons end at 5 * 48 = 240. The separators are added at the end with their own width of
// 12, at 240 and 252. The next AddButton lays everything out again, giving each entry the button
// width, so the separators sit at 240 and 288 and the new button at 336.
TEST_F(PngToolBar, SeparatorSitsAfterTheLastEntryUntilTheNextLayout) {
    AddButtons(5);
    TPngToolButton* first = bar->AddSeparator();
    TPngToolButton* second = bar->AddSeparator();
    EXPECT_TRUE(first->IsSeparator());
    ExpectBounds(first, 240, 4, 12, 52);
    ExpectBounds(second, 252, 4, 12, 52);
    TPngToolButton* next = bar->AddButton();
    ExpectBounds(first, 240, 4, 48, 52);
    ExpectBounds(second, 288, 4, 48, 52);
    ExpectBounds(next, 336, 4, 48, 52);
    EXPECT_EQ(bar->Buttons().Count(), 8);
    EXPECT_EQ(bar->Buttons().Items(5), first);
}

// Changing a width or height only resizes entries where they stand. Items(1) keeps left 48 at
// width 40, and the margin change moves nothing. The next AddButton relays out at margin 5: 5 + 40
// = 45 for the second button, then 85 for the separator, which takes the button's 40 by 30.
TEST_F(PngToolBar, SizeChangesResizeButDoNotMove) {
    AddButtons(2);
    TPngToolButton* separator = bar->AddSeparator();
    bar->SetButtonWidth(40);
    ExpectBounds(bar->Buttons().Items(1), 48, 4, 40, 52);
    ExpectBounds(separator, 96, 4, 12, 52);
    bar->SetSeparatorWidth(10);
    ExpectBounds(separator, 96, 4, 10, 52);
    bar->SetButtonHeight(30);
    ExpectBounds(bar->Buttons().Items(0), 0, 4, 40, 30);
    bar->SetMarginLeft(5);
    ExpectBounds(bar->Buttons().Items(0), 0, 4, 40, 30);
    bar->AddButton();
    ExpectBounds(bar->Buttons().Items(1), 45, 4, 40, 30);
    ExpectBounds(separator, 85, 4, 40, 30);
}

TEST_F(PngToolBar, LooksAndTheirOffsets) {
    TPngToolButton* b = AddButtons(1)[0];
    // A fresh plan on each call, so every check sees the button's present state.
    auto plan = [&] { return b->PaintPlan(); };
    // A 32 by 32 picture in a 48 by 52 button: centred at (8, 10).
    EXPECT_EQ(plan().What, TPngPaint::Image);
    EXPECT_EQ(plan().Picture, images->Items(tango));
    EXPECT_EQ(plan().Left, 8);
    // The offsets are (48 - 32) / 2 = 8 and (52 - 32) / 2 = 10.
    EXPECT_EQ(plan().Top, 10);
    b->MouseEnter();
    EXPECT_EQ(plan().Left, 7) << "hot: one pixel up and left";
    EXPECT_EQ(plan().Top, 9);
    // A left press inside the button sets PressState to 1, and the pressed look moves the picture
    // to (9, 11).
    b->MouseDown(TMouseButton::mbLeft, 5, 5);
    EXPECT_EQ(b->PressState(), 1);
    EXPECT_EQ(plan().Left, 9) << "pressed: one pixel down and right";
    EXPECT_EQ(plan().Top, 11);
    b->MouseLeave();
    EXPECT_EQ(plan().Left, 8) << "pressed but the mouse is outside: the normal look";
    b->MouseEnter();
    // The mouse re-enters before the release, so the release is inside the button and the hot look
    // returns.
    b->MouseUp(TMouseButton::mbLeft, 5, 5);
    EXPECT_EQ(b->PressState(), 0);
    EXPECT_EQ(plan().Left, 7);
    // Down shows pressed, even with the mouse over it.
    b->SetGroupIndex(3);
    b->SetDown(true);
    ASSERT_TRUE(b->Down());
    EXPECT_EQ(plan().Left, 9);
    b->MouseLeave();
    EXPECT_EQ(plan().Left, 9);
    EXPECT_EQ(plan().Top, 11);
    // A caption counts four pixels more of height; nothing of it is drawn.
    b->SetDown(false);
    b->SetCaption("Refresh");
    // With a caption, the top becomes (52 - 4 - 32) / 2 = 8.
    EXPECT_EQ(plan().Top, 8);
}

// The disabled picture is built only when first needed: it is null until SetEnabled(false). Each
// alpha is divided by 3, so 255 becomes 85, the 0x55 in the expected pixels.
TEST_F(PngToolBar, DisabledLookFadesToAThirdAndIsKept) {
    const auto buttons = AddButtons(2);
    TPngToolButton* b = buttons[0];
    b->SetImageIndex(opaque);
    EXPECT_EQ(b->DisabledImage(), nullptr);
    b->SetEnabled(false);
    EXPECT_EQ(b->PressState(), 2);
    const TPngPaint disabled = b->PaintPlan();
    ASSERT_EQ(disabled.What, TPngPaint::Image);
    ASSERT_EQ(disabled.Picture, b->DisabledImage());
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x)
            ASSERT_EQ(disabled.Picture->Pixel(x, y), 0x55C08040u);
    EXPECT_EQ(images->Items(opaque)->Alpha(0, 0), 255) << "the normal picture stays";
    // The 8 by 6 picture is centred with no offset: (48 - 8) / 2 = 20 and (52 - 6) / 2 = 23.
    EXPECT_EQ(disabled.Left, 20) << "no offset";
    EXPECT_EQ(disabled.Top, 23);
    b->MouseEnter();
    EXPECT_EQ(b->PaintPlan().Picture, disabled.Picture) << "hot and disabled: disabled";
    EXPECT_EQ(b->PaintPlan().Left, 20);
    // Kept while disabled and enabled again, dropped when the picture changes.
    b->SetEnabled(true);
    EXPECT_EQ(b->PressState(), 0);
    b->SetEnabled(false);
    EXPECT_EQ(b->PaintPlan().Picture, disabled.Picture);
    b->SetImageIndex(tango);
    // A new image index drops the kept faded picture, and the next PaintPlan builds one from the
    // new picture.
    EXPECT_EQ(b->DisabledImage(), nullptr);
    const TPNGObject* fadedTango = b->PaintPlan().Picture;
    const TPNGObject* normalTango = images->Items(tango);
    ASSERT_NE(fadedTango, nullptr);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            ASSERT_EQ(fadedTango->Alpha(x, y), normalTango->Alpha(x, y) / 3) << x << "," << y;
    // A palette picture keeps its own transparency.
    TPngToolButton* p = buttons[1];
    p->SetImageIndex(palette);
    p->SetEnabled(false);
    const TPNGObject* faded = p->PaintPlan().Picture;
    ASSERT_NE(faded, nullptr);
    // For the palette picture the faded copy keeps its alphas of 0, 128 and 255 undivided.
    EXPECT_EQ(faded->Alpha(0, 0), 0);
    EXPECT_EQ(faded->Alpha(2, 0), 128);
    EXPECT_EQ(faded->Alpha(7, 0), 255);
}

TEST_F(PngToolBar, NoPictureMeansNothingPainted) {
    const auto buttons = AddButtons(1);
    TPngToolButton* b = buttons[0];
    // Indices below zero and at or past Count both count as no picture, enabled or disabled. So
    // does a bar with no image list.
    for (int index : {-1, -5, images->Count(), 99}) {
        SCOPED_TRACE(index);
        b->SetImageIndex(index);
        EXPECT_EQ(b->PaintPlan().What, TPngPaint::Nothing);
        b->SetEnabled(false);
        EXPECT_EQ(b->PaintPlan().What, TPngPaint::Nothing);
        b->SetEnabled(true);
    }
    b->SetImageIndex(tango);
    bar->SetImages(nullptr);
    EXPECT_EQ(b->PaintPlan().What, TPngPaint::Nothing);
}

// The edge is half the width less one on the left, with a sixth of the height kept free at top and
// bottom. For 12 by 52 that is left 5, top 8, right 12 and bottom 44. After a relayout gives the
// separator a width of 48, left is 48 / 2 - 1 = 23.
TEST_F(PngToolBar, SeparatorDrawsAnEtchedLineInTheMiddle) {
    AddButtons(1);
    TPngToolButton* s = bar->AddSeparator();
    TPngPaint plan = s->PaintPlan();
    EXPECT_EQ(plan.What, TPngPaint::Separator);
    EXPECT_EQ(plan.Edge.left, 12 / 2 - 1);
    EXPECT_EQ(plan.Edge.top, 52 / 6);
    EXPECT_EQ(plan.Edge.right, 12);
    EXPECT_EQ(plan.Edge.bottom, 52 - 52 / 6);
    bar->AddButton();
    plan = s->PaintPlan();
    EXPECT_EQ(plan.Edge.left, 23);
    EXPECT_EQ(plan.Edge.right, 48);
}

// A plain button whose looks come from the test, to check the choice among them.
class LookButton : public TPngButton {
public:
    using TPngButton::TPngButton;
    TPNGObject *down = nullptr, *hot = nullptr, *normal = nullptr;
    TPNGObject* GetDownImage() override { return down; }
    TPNGObject* GetHotImage() override { return hot; }
    TPNGObject* GetNormalImage() override { return normal; }
};

// A pressed button falls back from the pressed picture to the hot one, then to the normal one. An
// empty picture counts as missing, and with no usable picture at all nothing is painted.
TEST_F(PngToolBar, ChoiceAmongThePressedHotAndNormalPictures) {
    TPNGObject down, hot, normal, empty;
    down.LoadFromResourceName(Self(), "AlphaPng");
    hot.LoadFromResourceName(Self(), "PalettePng");
    normal.LoadFromResourceName(Self(), "OpaquePng");
    LookButton b(nullptr);
    b.SetBounds(0, 0, 48, 52);
    b.normal = &normal;
    b.hot = &hot;
    b.down = &down;
    EXPECT_EQ(b.PaintPlan().Picture, &normal);
    b.MouseEnter();
    EXPECT_EQ(b.PaintPlan().Picture, &hot);
    b.MouseDown(TMouseButton::mbLeft, 1, 1);
    EXPECT_EQ(b.PaintPlan().Picture, &down);
    b.down = &empty;
    EXPECT_EQ(b.PaintPlan().Picture, &hot) << "an empty pressed picture: the hot one";
    b.hot = nullptr;
    EXPECT_EQ(b.PaintPlan().Picture, &normal);
    b.MouseUp(TMouseButton::mbLeft, 1, 1);
    b.normal = &empty;
    EXPECT_EQ(b.PaintPlan().What, TPngPaint::Nothing);
}

// OnClick runs on every click (three in all), but Down changes only once the group index is
// non-zero.
TEST_F(PngToolBar, PlainButtonTogglesOnlyInAGroup) {
    LookButton b(nullptr);
    b.SetBounds(0, 0, 10, 10);
    int clicks = 0;
    b.OnClick = [&](vcl::Object*) { ++clicks; };
    b.Click();
    EXPECT_FALSE(b.Down());
    b.SetGroupIndex(1);
    b.Click();
    EXPECT_TRUE(b.Down());
    b.Click();
    EXPECT_FALSE(b.Down()) << "a plain button may always go up";
    EXPECT_EQ(clicks, 3);
}

// Group 1 holds three buttons and group 2 one. Only group 1 has AllowAllUp cleared, so in group 1
// exactly one button stays down once one is.
TEST_F(PngToolBar, GroupWithoutAllUpKeepsOneButtonDown) {
    const auto b = AddButtons(4);
    for (int i = 0; i < 3; ++i)
        b[size_t(i)]->SetGroupIndex(1);
    b[3]->SetGroupIndex(2);
    // The setter spreads to the group, and a button joining a group takes the group's value.
    b[0]->SetAllowAllUp(false);
    EXPECT_FALSE(b[1]->AllowAllUp());
    EXPECT_FALSE(b[2]->AllowAllUp());
    EXPECT_TRUE(b[3]->AllowAllUp());
    TPngToolButton* late = bar->AddButton();
    late->SetGroupIndex(1);
    EXPECT_FALSE(late->AllowAllUp());

    b[0]->Click();
    EXPECT_TRUE(b[0]->Down());
    b[0]->Click();
    EXPECT_TRUE(b[0]->Down()) << "clicking the down button leaves it down";
    b[1]->Click();
    EXPECT_TRUE(b[1]->Down());
    EXPECT_FALSE(b[0]->Down());
    b[3]->Click();
    EXPECT_TRUE(b[3]->Down()) << "another group is not touched";
    EXPECT_TRUE(b[1]->Down());
    b[3]->Click();
    EXPECT_FALSE(b[3]->Down()) << "its group allows all up";
    // The only down button of a group that forbids all up refuses SetDown(false).
    b[1]->SetDown(false);
    EXPECT_TRUE(b[1]->Down());
    // Group 0: a click never leaves a button down.
    b[2]->SetGroupIndex(0);
    b[2]->Click();
    EXPECT_FALSE(b[2]->Down());
}

// Each style leaves the paint plan unchanged; only the getter reflects it.
TEST_F(PngToolBar, ButtonStyleIsStoredOnly) {
    TPngToolButton* b = AddButtons(1)[0];
    const TPngPaint before = b->PaintPlan();
    for (TButtonStyle style : {bsFlat, bsNoFrame, bsDefault}) {
        b->SetButtonStyle(style);
        EXPECT_EQ(b->ButtonStyle(), style);
        EXPECT_EQ(b->PaintPlan().Left, before.Left);
        EXPECT_EQ(b->PaintPlan().Picture, before.Picture);
    }
}

// Indices count up from 0 in load order, and a refused picture adds nothing. Items outside 0 to
// Count - 1 throws EListError.
TEST_F(PngToolBar, ImagesLoadInOrderAndRefuseBadData) {
    TPngImages list(nullptr);
    EXPECT_EQ(list.AddFromResource(Self(), "AddIcoXL"), 0);
    EXPECT_EQ(list.AddFromResource(Self(), "EditIcoXL"), 1);
    EXPECT_THROW(list.AddFromResource(Self(), "NoSuchImage"), EPngError);
    EXPECT_THROW(list.AddFromResource(Self(), "NotPng"), EPngError);
    EXPECT_EQ(list.Count(), 2);
    EXPECT_THROW(list.Items(2), EListError);
    EXPECT_THROW(list.Items(-1), EListError);
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
}

// The tool bar as a window.

TEST_F(PngToolBar, MouseThroughTheWindow) {
    // The buttons sit at 0, 48 and 96, from y 4 to 56. So (10, 10) is b0, (60, 10) is b1 and (110,
    // 20) is the disabled b2. The expected list shows a press on b1 released over b0 gives no
    // click. A press and release at (20, 20) and (21, 21) is the only click. b2 is entered and
    // left but never captures the mouse.
    form->Show();
    const auto b = AddButtons(3);
    b[2]->SetEnabled(false);
    HWND h = bar->Handle();
    ASSERT_NE(h, nullptr);
    std::vector<std::string> events;
    for (int i = 0; i < 3; ++i) {
        const std::string name = "b" + std::to_string(i);
        b[size_t(i)]->OnMouseEnter = [&events, name](vcl::Object*) {
            events.push_back("enter " + name);
        };
        b[size_t(i)]->OnMouseExit = [&events, name](vcl::Object*) {
            events.push_back("leave " + name);
        };
        b[size_t(i)]->OnClick = [&events, name](vcl::Object*) {
            events.push_back("click " + name);
        };
    }
    ::SendMessageA(h, WM_MOUSEMOVE, 0, Point(10, 10));
    EXPECT_TRUE(b[0]->MouseInside());
    ::SendMessageA(h, WM_MOUSEMOVE, 0, Point(60, 10));
    EXPECT_FALSE(b[0]->MouseInside());
    EXPECT_TRUE(b[1]->MouseInside());
    // Pressed, the tool bar holds the mouse; a release outside the button is no click.
    ::SendMessageA(h, WM_LBUTTONDOWN, MK_LBUTTON, Point(60, 10));
    EXPECT_EQ(::GetCapture(), h);
    EXPECT_EQ(b[1]->PressState(), 1);
    ::SendMessageA(h, WM_MOUSEMOVE, MK_LBUTTON, Point(10, 10));
    EXPECT_FALSE(b[0]->MouseInside()) << "the pressed button alone is hot";
    EXPECT_FALSE(b[1]->MouseInside());
    ::SendMessageA(h, WM_LBUTTONUP, 0, Point(10, 10));
    EXPECT_EQ(::GetCapture(), nullptr);
    EXPECT_EQ(b[1]->PressState(), 0);
    // A press and release on the button is one click.
    ::SendMessageA(h, WM_LBUTTONDOWN, MK_LBUTTON, Point(20, 20));
    ::SendMessageA(h, WM_LBUTTONUP, 0, Point(21, 21));
    // A disabled button shows hot but takes no press.
    ::SendMessageA(h, WM_LBUTTONDOWN, MK_LBUTTON, Point(110, 20));
    EXPECT_EQ(::GetCapture(), nullptr);
    ::SendMessageA(h, WM_LBUTTONUP, 0, Point(110, 20));
    ::SendMessageA(h, WM_MOUSELEAVE, 0, 0);
    const std::vector<std::string> expected = {"enter b0", "leave b0", "enter b1",
                                               "leave b1", "enter b0", "click b0",
                                               "leave b0", "enter b2", "leave b2"};
    EXPECT_EQ(events, expected);
}

TEST_F(PngToolBar, ClickingAButtonLeavesTheFocusWhereItWas) {
    auto* edit = new vcl::Edit(form.get());
    edit->SetParent(form.get());
    edit->SetBounds(10, 100, 200, 24);
    form->Show();
    TPngToolButton* b = AddButtons(1)[0];
    int clicks = 0;
    b->OnClick = [&](vcl::Object*) { ++clicks; };
    edit->SetFocus();
    // Pending focus messages are handled first, so the edit is known to hold the focus before the
    // click.
    vcl::App().ProcessMessages();
    ASSERT_EQ(::GetFocus(), edit->Handle());
    ::SendMessageA(bar->Handle(), WM_LBUTTONDOWN, MK_LBUTTON, Point(20, 20));
    ::SendMessageA(bar->Handle(), WM_LBUTTONUP, 0, Point(20, 20));
    vcl::App().ProcessMessages();
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(::GetFocus(), edit->Handle());
    // Without WS_TABSTOP the bar is not a tab stop, and the checks above show a click leaves the
    // focus where it was.
    EXPECT_FALSE(::GetWindowLongA(bar->Handle(), GWL_STYLE) & WS_TABSTOP);
}

// Separators get a tool too, so two buttons and a separator give three tools. Tool ids are the
// entry's index plus one. After a fourth entry the relayout moves each tool rectangle to its
// entry's new bounds, and the separator to 2 * 48 = 96.
TEST_F(PngToolBar, OneToolTipPerEntryFollowsItsBounds) {
    form->Show();
    const auto b = AddButtons(2);
    b[0]->SetHint("Refresh the list");
    b[0]->ShowHint = true;
    TPngToolButton* s = bar->AddSeparator();
    HWND tips = bar->ToolTips();
    ASSERT_NE(tips, nullptr);
    EXPECT_EQ(::SendMessageA(tips, TTM_GETTOOLCOUNT, 0, 0), 3);
    bar->AddButton();
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        TTTOOLINFOA ti{};
        // The first-version size of the structure, which is enough for hwnd, uId and rect.
        ti.cbSize = TTTOOLINFOA_V1_SIZE;
        ti.hwnd = bar->Handle();
        ti.uId = UINT_PTR(i) + 1;
        ASSERT_TRUE(::SendMessageA(tips, TTM_GETTOOLINFOA, 0, reinterpret_cast<LPARAM>(&ti)));
        const RECT expected = Bounds(bar->Buttons().Items(i));
        EXPECT_TRUE(::EqualRect(&ti.rect, &expected));
    }
    EXPECT_EQ(s->Left(), 96);
    // The text comes from the button when the tip shows.
    NMTTDISPINFOA info{};
    info.hdr.hwndFrom = tips;
    // Id 1 is b[0], whose hint is returned. Id 2 is b[1], which has no hint and returns an empty
    // string.
    info.hdr.idFrom = 1;
    info.hdr.code = TTN_GETDISPINFOA;
    ::SendMessageA(bar->Handle(), WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&info));
    ASSERT_NE(info.lpszText, nullptr);
    EXPECT_STREQ(info.lpszText, "Refresh the list");
    info.hdr.idFrom = 2;
    ::SendMessageA(bar->Handle(), WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&info));
    EXPECT_STREQ(info.lpszText, "");
}

// WM_PRINTCLIENT makes the bar paint its client area into a top-down 32-bit DIB of the same size,
// so pixels can be read directly.
TEST_F(PngToolBar, DisabledButtonPaintsWithAThirdOfItsAlpha) {
    form->Show();
    const auto b = AddButtons(2);
    b[0]->SetImageIndex(opaque);
    b[1]->SetImageIndex(opaque);
    b[1]->SetEnabled(false);
    RECT client{};
    ::GetClientRect(bar->Handle(), &client);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = client.right;
    info.bmiHeader.biHeight = -client.bottom;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HDC screen = ::GetDC(nullptr);
    UniqueGdiObject bitmap(::CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    UniqueMemoryDc dc(::CreateCompatibleDC(screen));
    ::ReleaseDC(nullptr, screen);
    HGDIOBJ old = ::SelectObject(dc.get(), bitmap.get());
    ::SendMessageA(bar->Handle(), WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc.get()), PRF_CLIENT);
    ::GdiFlush();
    auto at = [&](int x, int y) {
        return static_cast<const uint32_t*>(bits)[y * client.right + x] & 0xFFFFFF;
    };
    // (2, 2) lies above the buttons, which start at the top margin of 4, so it shows the bar's own
    // background.
    const uint32_t background = at(2, 2);
    // The 8 by 6 picture sits at (20, 23) inside a button whose top is 4. The point (24, 30) is
    // therefore inside it, and (72, 30) is the same point in the second button.
    EXPECT_EQ(at(48 / 2, 52 / 2 + 4), 0xC08040u) << "the enabled picture, opaque";
    const uint32_t faded = at(48 + 48 / 2, 52 / 2 + 4);
    for (int shift : {0, 8, 16}) {
        const int source = (0xC08040 >> shift) & 0xFF;
        const int behind = int(background >> shift) & 0xFF;
        // Alpha 255 / 3 = 85 over the background. For red that is (192 * 85 + behind * 170) / 255,
        // with a tolerance of 2 for rounding.
        const int expected = (source * 85 + behind * (255 - 85)) / 255;
        EXPECT_NEAR(int(faded >> shift) & 0xFF, expected, 2) << shift;
    }
    ::SelectObject(dc.get(), old);
}

// Action links.

TEST_F(PngToolBar, ButtonShowsAndRunsItsAction) {
    // The action's caption, hint, image index and enabled, visible and checked states reach the
    // linked button, both on SetAction and on later changes. A click runs OnExecute unless the
    // button has its own OnClick.
    auto* action = new vcl::Action(form.get());
    action->SetCaption("Refresh");
    action->SetHint("Refresh the list");
    action->SetImageIndex(tango);
    int runs = 0;
    action->OnExecute = [&](vcl::Object*) { ++runs; };
    TPngToolButton* b = bar->AddButton();
    b->SetAction(action);
    EXPECT_EQ(b->Action(), action);
    EXPECT_EQ(b->Caption(), "Refresh");
    EXPECT_EQ(b->Hint(), "Refresh the list");
    EXPECT_TRUE(b->ShowHint);
    EXPECT_EQ(b->ImageIndex(), tango);
    b->Click();
    EXPECT_EQ(runs, 1);
    // Changes of the action reach the button.
    action->SetEnabled(false);
    EXPECT_FALSE(b->Enabled());
    EXPECT_EQ(b->PressState(), 2);
    // A disabled button refuses Click with EInvalidOperation and does not run the action.
    EXPECT_THROW(b->Click(), vcl::EInvalidOperation);
    EXPECT_EQ(runs, 1);
    action->SetEnabled(true);
    action->SetImageIndex(opaque);
    EXPECT_EQ(b->ImageIndex(), opaque);
    action->SetHint("Another hint");
    EXPECT_EQ(b->Hint(), "Another hint");
    action->SetVisible(false);
    EXPECT_FALSE(b->Visible());
    action->SetVisible(true);
    // An own click handler runs instead of the action.
    int own = 0;
    b->OnClick = [&](vcl::Object*) { ++own; };
    b->Click();
    EXPECT_EQ(own, 1);
    EXPECT_EQ(runs, 1);
}

// Both actions join group 4. Checking the second unchecks the first, and the linked buttons
// follow, with b2 showing the pressed offset 9.
TEST_F(PngToolBar, CheckedActionsOfAGroupPutTheirButtonsDown) {
    auto* first = new vcl::Action(form.get());
    auto* second = new vcl::Action(form.get());
    for (vcl::Action* a : {first, second}) {
        a->SetGroupIndex(4);
        a->SetImageIndex(tango);
    }
    first->SetChecked(true);
    TPngToolButton* b1 = bar->AddButton();
    TPngToolButton* b2 = bar->AddButton();
    b1->SetAction(first);
    b2->SetAction(second);
    EXPECT_EQ(b1->GroupIndex(), 4);
    EXPECT_TRUE(b1->Down());
    EXPECT_FALSE(b2->Down());
    second->SetChecked(true);
    EXPECT_TRUE(b2->Down());
    EXPECT_FALSE(first->Checked());
    EXPECT_FALSE(b1->Down());
    EXPECT_TRUE(b2->PaintPlan().Left == 9) << "down: one pixel down and right";
}

// A fresh action's image index of -1 is copied to the button. Deleting the action clears the
// button's link, and a click then runs nothing. The second part ends the button first and then
// changes the action it was linked to.
TEST_F(PngToolBar, ActionAndButtonMayGoInEitherOrder) {
    auto* action = new vcl::Action(nullptr);
    TPngToolButton* b = bar->AddButton();
    b->SetAction(action);
    EXPECT_EQ(b->ImageIndex(), -1) << "the action's image index";
    delete action;
    EXPECT_EQ(b->Action(), nullptr);
    b->Click(); // nothing to run
    vcl::Action kept(nullptr);
    {
        TPngToolBar other(nullptr);
        other.AddButton()->SetAction(&kept);
    }
    kept.SetCaption("no button left to tell");
}

} // namespace

namespace {

// A button whose paint fails, as one does when Windows refuses the bitmap of its picture.
class FailingPaintButton : public TPngToolButton {
public:
    using TPngToolButton::TPngToolButton;
    // While set, every paint of this button throws.
    bool fail = true;
    TPngPaint PaintPlan() override {
        // This message is what the test expects in the reported errors.
        if (fail) throw Exception("The picture could not be drawn");
        return TPngToolButton::PaintPlan();
    }
};

// Gets and at once releases the window's DC, returning only the handle value for comparison; it is
// not to be drawn on.
HDC WindowDcNow(HWND hwnd) {
    HDC dc = ::GetDC(hwnd);
    ::ReleaseDC(hwnd, dc);
    return dc;
}

} // namespace

// A paint that raises is reported once and still ends: the window gets its device context
// back. Windows hands a window the context it gave back last; a paint left open keeps its
// context, and every later one takes another. Once the button paints again, so does the bar.
TEST_F(PngToolBar, APaintThatFailsIsReportedAndStillEnds) {
    // The failing button is put together by hand rather than by AddButton, in the second cell.
    // Messages are processed and errors taken so the first shown paint's report is not counted.
    // Each of the three paints must report exactly one error, hand back the same DC and leave no
    // update region. Once fail is cleared, a paint reports nothing.
    form->Show();
    AddButtons(1);
    auto* failing = new FailingPaintButton(bar);
    failing->SetToolBar(bar);
    failing->SetParent(bar);
    failing->SetVisible(true);
    failing->SetBounds(48, 4, 48, 52);
    vcl::App().ProcessMessages();
    TakeErrors();
    const HWND hwnd = bar->Handle();
    const HDC before = WindowDcNow(hwnd);
    for (int paint = 1; paint <= 3; ++paint) {
        ::InvalidateRect(hwnd, nullptr, TRUE);
        ::UpdateWindow(hwnd);
        EXPECT_EQ(TakeErrors(), std::vector<std::string>{"The picture could not be drawn"})
            << paint;
        EXPECT_EQ(WindowDcNow(hwnd), before) << "paint " << paint << " was never ended";
        RECT update{};
        EXPECT_FALSE(::GetUpdateRect(hwnd, &update, FALSE)) << paint;
    }
    failing->fail = false;
    ::InvalidateRect(hwnd, nullptr, TRUE);
    ::UpdateWindow(hwnd);
    EXPECT_TRUE(TakeErrors().empty());
    EXPECT_EQ(WindowDcNow(hwnd), before);
}
