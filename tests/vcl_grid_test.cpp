// The grid: columns and header sort arrows, text and image callbacks, the check box's veto
// path, cell tool tips, selection events, keys, and drag and drop between two grids.
#include "VclTesting.h"
#include "vcl/Grid.h"
#include "vcl/ImgList.h"
#include <commctrl.h>
#include <gtest/gtest.h>
#include <memory>

using namespace vcltest;

namespace {

// The grid keeps only a pointer to each Row in Node::Data; the fixture's rows array owns them and
// the callbacks read them on each request.
struct Row {
    std::string name;
    int delay;
    // Rows marked readOnly are refused as drag sources by OnDragOver.
    bool readOnly;
};

// Two grids side by side, as a main window shows a list and a queue.
class TTwoGrids : public vcl::Form {
public:
    using Form::Form;
    // Both grids get the same columns and callbacks, so a node's data moved from one to the other
    // still shows.
    vcl::Grid* gridLeft = nullptr;
    vcl::Grid* gridRight = nullptr;
    // Each drop adds "drop on " plus the target grid's name, so the drag test sees which grid took
    // it.
    std::vector<std::string> events;

protected:
    void Build() override {
        SetClientSize(640, 300);
        gridLeft = Add<vcl::Grid>("gridLeft", this, 0, 0, 310, 300);
        gridRight = Add<vcl::Grid>("gridRight", this, 320, 0, 310, 300);
        // Each callback receives the grid it serves, so one lambda works for either.
        for (vcl::Grid* g : {gridLeft, gridRight}) {
            g->SetNodeHeight(20);
            g->AddColumn("Name", 160);
            g->AddColumn("Delay", 56, vcl::Alignment::Right);
            // Text is made from the Row on each request: column 0 gives the name, any other column
            // the delay.
            g->OnGetText = [](vcl::Grid&, vcl::Node& n, int column, std::string& text) {
                auto* r = static_cast<Row*>(n.Data);
                text = column == 0 ? r->name : std::to_string(r->delay);
            };
            // Negative, zero or positive; ties return 0, which Sort keeps in their earlier order.
            g->OnCompareNodes = [](vcl::Grid&, vcl::Node& a, vcl::Node& b, int column) {
                auto* ra = static_cast<Row*>(a.Data);
                auto* rb = static_cast<Row*>(b.Data);
                if (column == 0) return ra->name.compare(rb->name);
                return ra->delay - rb->delay;
            };
            // Accepted only from the other grid, only with a selected node, and only for a row not
            // readOnly; n is tested before its Data is read.
            g->OnDragOver = [this](vcl::Grid& sender, vcl::Grid& source, bool& accept) {
                vcl::Node* n = source.FirstSelected();
                accept = &source != &sender && n && !static_cast<Row*>(n->Data)->readOnly;
            };
            // The node is deleted from the source and a new one for the same Row pointer added to
            // the target, so the Row itself is never copied.
            g->OnDragDrop = [this](vcl::Grid& sender, vcl::Grid& source) {
                vcl::Node* n = source.FirstSelected();
                void* data = n->Data;
                source.DeleteNode(n);
                sender.AddNode(data);
                events.push_back("drop on " + sender.Name());
            };
        }
    }
};

class VclGrid : public VclTest {
protected:
    // The left grid fills in array order, so NodeAt(0) is delta and NodeAt(1) alpha until a sort.
    void SetUp() override {
        VclTest::SetUp();
        form = vcl::Form::Create<TTwoGrids>(nullptr);
        form->Show();
        for (Row& r : rows)
            form->gridLeft->AddNode(&r);
    }
    void TearDown() override {
        form.reset();
        VclTest::TearDown();
    }
    // Column 0 of every node in display order, the form the tests compare.
    std::vector<std::string> Names(vcl::Grid& g) {
        std::vector<std::string> v;
        for (vcl::Node* n : g.Nodes())
            v.push_back(g.CellText(n, 0));
        return v;
    }
    // alpha and charlie share delay 10, so a delay sort shows whether ties keep their order;
    // charlie is the read-only row.
    Row rows[4] = {
        {"delta", 30, false}, {"alpha", 10, false}, {"charlie", 10, true}, {"bravo", 20, false}};
    std::unique_ptr<TTwoGrids> form;
};

TEST_F(VclGrid, CellsComeFromTheTextCallback) {
    vcl::Grid& g = *form->gridLeft;
    ASSERT_EQ(g.NodeCount(), 4u);
    vcl::Node* first = g.NodeAt(0);
    EXPECT_EQ(g.CellText(first, 0), "delta");
    EXPECT_EQ(g.CellText(first, 1), "30");
    rows[0].delay = 45; // the grid keeps no copy
    EXPECT_EQ(g.CellText(first, 1), "45");
    EXPECT_EQ(g.Column(1).Width(), 56);
    // Reads the column format from the list view to confirm Alignment::Right reached the control.
    LVCOLUMNA col{};
    col.mask = LVCF_FMT;
    ::SendMessageA(g.Handle(), LVM_GETCOLUMNA, 1, reinterpret_cast<LPARAM>(&col));
    EXPECT_EQ(col.fmt & LVCFMT_JUSTIFYMASK, LVCFMT_RIGHT);
    // The tool tip of a cell is its text unless the form says otherwise.
    EXPECT_EQ(g.CellHint(first, 0), "delta");
    g.OnGetHint = [](vcl::Grid&, vcl::Node&, int column, std::string& hint) {
        hint = "hint " + std::to_string(column);
    };
    EXPECT_EQ(g.CellHint(first, 1), "hint 1");
}

// The list view asks the callback: only alpha, at row 1, gets image 0, every other cell -1.
TEST_F(VclGrid, ImagesComeFromTheImageCallback) {
    vcl::ImageList images(nullptr);
    images.AddIcon(::LoadIconA(nullptr, reinterpret_cast<LPCSTR>(IDI_WARNING)));
    vcl::Grid& g = *form->gridLeft;
    g.SetImages(&images);
    g.OnGetImageIndex = [](vcl::Grid&, vcl::Node& n, int column, int& image) {
        image = column == 0 && static_cast<Row*>(n.Data)->name == "alpha" ? 0 : -1;
    };
    LVITEMA item{};
    item.mask = LVIF_IMAGE;
    item.iItem = 1;
    ::SendMessageA(g.Handle(), LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item));
    EXPECT_EQ(item.iImage, 0);
    item.iItem = 0;
    ::SendMessageA(g.Handle(), LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item));
    EXPECT_EQ(item.iImage, -1);
    // The grid lets go of the local list before it goes out of scope.
    g.SetImages(nullptr);
}

// The grids only borrow the image list they show: its owner frees it, once, and it stays
// valid after they are gone, also when one list is given to two grids, as the main window does.
TEST_F(VclGrid, AnImageListGivenToGridsOutlivesThem) {
    // One pass with one grid showing the list and one with two; each destroys the form while the
    // list lives, then checks its handle still answers and still takes icons.
    for (int grids : {1, 2}) {
        vcl::ImageList images(nullptr);
        images.AddIcon(::LoadIconA(nullptr, reinterpret_cast<LPCSTR>(IDI_WARNING)));
        const HIMAGELIST handle = images.Handle();
        form->gridLeft->SetImages(&images);
        if (grids == 2) form->gridRight->SetImages(&images);
        // Destroying the form destroys both grids but not the list they show.
        form.reset();
        int width = 0, height = 0;
        EXPECT_TRUE(::ImageList_GetIconSize(handle, &width, &height)) << grids;
        EXPECT_EQ(::ImageList_GetImageCount(handle), 1) << grids;
        // The new icon gets index 1, after the one added before the grids went away.
        EXPECT_EQ(images.AddIcon(::LoadIconA(nullptr, reinterpret_cast<LPCSTR>(IDI_ERROR))), 1)
            << grids;
        // A fresh form for the next pass and for TearDown.
        form = vcl::Form::Create<TTwoGrids>(nullptr);
        form->Show();
    }
}

// A repeated column flips the direction; a new column keeps it, so after a descending Delay sort,
// clicking Name sorts names descending.
TEST_F(VclGrid, SortIsStableAndTheHeaderShowsTheDirection) {
    vcl::Grid& g = *form->gridLeft;
    g.OnHeaderClick = [](vcl::Grid& grid, int column) {
        if (column == grid.SortColumn())
            grid.SetSortDirection(grid.GetSortDirection() == vcl::SortDirection::Ascending
                                      ? vcl::SortDirection::Descending
                                      : vcl::SortDirection::Ascending);
        else
            grid.SetSortColumn(column);
        grid.Sort();
    };
    // Ascending by delay: 10, 10, 20, 30.
    g.ClickHeader(1);
    // Equal delays keep their order (alpha before charlie).
    EXPECT_EQ(Names(g), (std::vector<std::string>{"alpha", "charlie", "bravo", "delta"}));
    g.ClickHeader(1);
    EXPECT_EQ(g.GetSortDirection(), vcl::SortDirection::Descending);
    // Descending gives 30, 20, 10, 10, with alpha still ahead of charlie among the equal delays.
    EXPECT_EQ(Names(g), (std::vector<std::string>{"delta", "bravo", "alpha", "charlie"}));
    // The arrows are read from the list view's header control: column 1 shows down, column 0 none
    // until it becomes the sort column.
    HWND header = reinterpret_cast<HWND>(::SendMessageA(g.Handle(), LVM_GETHEADER, 0, 0));
    HDITEMA item{};
    item.mask = HDI_FORMAT;
    ::SendMessageA(header, HDM_GETITEMA, 1, reinterpret_cast<LPARAM>(&item));
    EXPECT_TRUE(item.fmt & HDF_SORTDOWN);
    ::SendMessageA(header, HDM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item));
    EXPECT_FALSE(item.fmt & (HDF_SORTDOWN | HDF_SORTUP));
    g.ClickHeader(0);
    EXPECT_EQ(Names(g), (std::vector<std::string>{"delta", "charlie", "bravo", "alpha"}));
    ::SendMessageA(header, HDM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item));
    EXPECT_TRUE(item.fmt & HDF_SORTDOWN);
}

// A user's change goes through OnChecking; a refusal leaves the state, and the window may apply it
// later with SetCheckState, which asks nothing.
TEST_F(VclGrid, CheckChangesGoThroughTheVetoAndTheWindowRedoesThem) {
    vcl::Grid& g = *form->gridLeft;
    vcl::Node* node = g.NodeAt(1);
    g.SetCheckState(node, vcl::CheckState::Checked);
    // The state image index is held in bits 12 to 15 of the item state: Checked shows 2,
    // UncheckedPressed 3, CheckedPressed 4.
    auto stateImage = [&](vcl::Node* n) {
        UINT state = UINT(
            ::SendMessageA(g.Handle(), LVM_GETITEMSTATE, WPARAM(g.RowOf(n)), LVIS_STATEIMAGEMASK));
        return int(state >> 12);
    };
    EXPECT_EQ(stateImage(node), 2);
    std::vector<vcl::Node*> asked;
    // A click on the box and Space each ask once, wanting Unchecked because the node is Checked.
    g.OnChecking = [&](vcl::Grid&, vcl::Node& n, vcl::CheckState& wanted, bool& allowed) {
        EXPECT_EQ(wanted, vcl::CheckState::Unchecked);
        asked.push_back(&n);
        allowed = false; // refused here, redone later by the window
        ::PostMessageA(form->Handle(), WM_USER + 127, reinterpret_cast<WPARAM>(&n), 0);
    };
    g.ClickCheck(node);
    g.PressSpace(node);
    EXPECT_EQ(asked, (std::vector<vcl::Node*>{node, node}));
    EXPECT_EQ(node->GetCheckState(), vcl::CheckState::Checked);
    EXPECT_EQ(stateImage(node), 2);
    // The window sets the state itself; no question is asked.
    g.SetCheckState(node, vcl::CheckState::UncheckedPressed);
    EXPECT_EQ(stateImage(node), 3);
    g.SetCheckState(g.NodeAt(2), vcl::CheckState::CheckedPressed);
    MaybeScreenshot("grid_checks", form->Handle());
    // Neither SetCheckState call raised OnChecking: the count is still 2.
    EXPECT_EQ(asked.size(), 2u);
    // Allowed changes happen at once.
    g.OnChecking = nullptr;
    // With no handler every change is allowed; from UncheckedPressed a click goes to
    // CheckedPressed, image 4.
    g.ClickCheck(node);
    EXPECT_EQ(node->GetCheckState(), vcl::CheckState::CheckedPressed);
    EXPECT_EQ(stateImage(node), 4);
    vcl::App().ProcessMessages(); // the posted messages go nowhere
}

// A click on another cell of a row asked to change its check box: the list view's hit test
// under Wine names the state image for a point in any column of a full-row list. Only a click
// on the box itself asks.
TEST_F(VclGrid, OnlyAClickOnTheBoxAsksToChangeIt) {
    vcl::Grid& g = *form->gridLeft;
    vcl::Node* node = g.NodeAt(1);
    int asked = 0;
    g.OnChecking = [&](vcl::Grid&, vcl::Node&, vcl::CheckState&, bool& allowed) {
        ++asked;
        allowed = false;
    };
    // Every synthetic click below targets this one row.
    const int row = g.RowOf(node);
    // Builds an NM_CLICK the way the list view would and sends it to the grid's parent, reaching
    // the same handler as a real click.
    auto clickAt = [&](POINT pt) {
        NMITEMACTIVATE nm{};
        nm.hdr = {g.Handle(), UINT_PTR(::GetDlgCtrlID(g.Handle())), UINT(NM_CLICK)};
        nm.iItem = row;
        nm.ptAction = pt;
        ::SendMessageA(::GetParent(g.Handle()), WM_NOTIFY, nm.hdr.idFrom,
                       reinterpret_cast<LPARAM>(&nm));
    };
    // Starts at column 1, skipping column 0 where the box is, and clicks near each cell's left
    // edge and at its middle.
    for (int column = 1; column < int(g.ColumnCount()); ++column) {
        RECT cell{};
        // LVM_GETSUBITEMRECT reads the sub-item index from top and the rectangle kind from left,
        // then overwrites both with the result.
        cell.top = column;
        cell.left = LVIR_BOUNDS;
        ::SendMessageA(g.Handle(), LVM_GETSUBITEMRECT, WPARAM(row), reinterpret_cast<LPARAM>(&cell));
        for (int x : {cell.left + 4, (cell.left + cell.right) / 2}) {
            clickAt({x, (cell.top + cell.bottom) / 2});
            EXPECT_EQ(asked, 0) << "column " << column << " at " << x;
        }
    }
    // A click on the box itself is the only one that asks.
    g.ClickCheck(node);
    EXPECT_EQ(asked, 1);
}

// Select raises OnChange with the node or null; OnKeyPress sees Enter as '\r' and clearing it to 0
// marks the key handled.
TEST_F(VclGrid, SelectionDoubleClickAndEnter) {
    vcl::Grid& g = *form->gridLeft;
    std::vector<std::string> changes;
    g.OnChange = [&](vcl::Grid& grid, vcl::Node* n) {
        changes.push_back(n ? grid.CellText(n, 0) : "none");
    };
    int doubleClicks = 0;
    g.OnDblClick = [&](vcl::Grid&) { ++doubleClicks; };
    std::string keys;
    g.OnKeyPress = [&](vcl::Grid&, char& key) {
        keys += key;
        if (key == '\r') key = 0;
    };
    g.Select(g.NodeAt(2));
    EXPECT_EQ(g.FirstSelected(), g.NodeAt(2));
    g.Select(nullptr);
    EXPECT_EQ(g.FirstSelected(), nullptr);
    EXPECT_EQ(changes, (std::vector<std::string>{"charlie", "none"}));
    g.DoubleClick(g.NodeAt(0));
    EXPECT_EQ(doubleClicks, 1);
    // Enter reaches the grid, not the dialog manager.
    g.SetFocus();
    PressKey(*form, VK_RETURN);
    EXPECT_EQ(keys, "\r");
    // WM_GETDLGCODE must include DLGC_WANTARROWS so the dialog manager leaves arrow keys to the
    // grid.
    EXPECT_EQ(::SendMessageA(g.Handle(), WM_GETDLGCODE, 0, 0) & DLGC_WANTARROWS, DLGC_WANTARROWS);
}

// DragTo runs a whole drag of the selected node and returns whether it dropped; afterwards no drag
// is in progress and capture is released.
TEST_F(VclGrid, DragAndDropMovesANodeToTheOtherGrid) {
    vcl::Grid& left = *form->gridLeft;
    vcl::Grid& right = *form->gridRight;
    left.Select(left.NodeAt(0)); // delta
    EXPECT_TRUE(left.DragTo(right));
    EXPECT_FALSE(left.Dragging());
    EXPECT_EQ(::GetCapture(), nullptr);
    EXPECT_EQ(form->events, std::vector<std::string>{"drop on gridRight"});
    // delta is now only in the right grid, and the left keeps the others in their order.
    EXPECT_EQ(Names(right), std::vector<std::string>{"delta"});
    EXPECT_EQ(Names(left), (std::vector<std::string>{"alpha", "charlie", "bravo"}));

    // A read-only row is refused; nothing moves.
    left.Select(left.NodeAt(1)); // charlie
    // charlie is readOnly, so OnDragOver refuses and DragTo returns false.
    EXPECT_FALSE(left.DragTo(right));
    // Dropping on its own grid is refused too.
    left.Select(left.NodeAt(0));
    EXPECT_FALSE(left.DragTo(left));
    // Esc cancels an accepted drag.
    EXPECT_FALSE(left.DragTo(right, true));
    // Cancelling with Esc ends the drag too: events holds only the first drop and the left grid
    // keeps three nodes.
    EXPECT_FALSE(left.Dragging());
    EXPECT_EQ(form->events.size(), 1u);
    EXPECT_EQ(left.NodeCount(), 3u);
}

// NodeHeight reads back what was set, and turning grid lines off leaves it unchanged.
TEST_F(VclGrid, RowsTakeTheNodeHeight) {
    vcl::Grid& g = *form->gridLeft;
    g.SetNodeHeight(20);
    EXPECT_EQ(g.NodeHeight(), 20);
    g.SetNodeHeight(26);
    EXPECT_EQ(g.NodeHeight(), 26);
    g.SetGridLines(false);
    EXPECT_EQ(g.NodeHeight(), 26);
}

// Updates nest: the deletion shows at once in Contains and NodeCount while one BeginUpdate is
// still open.
TEST_F(VclGrid, NodesComeAndGoAndUpdatesBatch) {
    vcl::Grid& g = *form->gridLeft;
    vcl::Node* gone = g.NodeAt(3);
    g.BeginUpdate();
    g.BeginUpdate();
    g.DeleteNode(gone);
    g.EndUpdate();
    EXPECT_FALSE(g.Contains(gone));
    EXPECT_EQ(g.NodeCount(), 3u);
    g.EndUpdate();
    g.RepaintNode(g.NodeAt(0));
    // Clear empties both the grid and the list view's own item count.
    g.Clear();
    EXPECT_EQ(g.NodeCount(), 0u);
    EXPECT_EQ(::SendMessageA(g.Handle(), LVM_GETITEMCOUNT, 0, 0), 0);
}

// An exception from OnHeaderClick is caught and passed to the error handler instead of leaving
// ClickHeader.
TEST_F(VclGrid, ARaiseInAGridEventReachesTheHandler) {
    vcl::Grid& g = *form->gridLeft;
    g.OnHeaderClick = [](vcl::Grid&, int) { throw Exception("header failed"); };
    g.ClickHeader(0);
    EXPECT_EQ(TakeErrors(), std::vector<std::string>{"header failed"});
}

} // namespace
