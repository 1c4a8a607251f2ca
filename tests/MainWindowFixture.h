#pragma once
// The main window in this process with entries of the test's own in the user's Run key and
// Startup folder, and the checks of the window's state that every step of a user must keep:
// each row shows a live item once, in the list its queued flag names; after a save, Windows
// and the list file hold what the window shows.
#include "StartupEntries.h"
#include "TestSupport.h"
#include "VclTesting.h"
#include "gui/Form_Main.h"
#include "gui/ItemView.h"
#include "system/ItemListFile.h"
#include "system/QvoStart.h"
#include "system/qvo_system.h"
#include "vcl/Actions.h"
#include "vcl/Grid.h"
#include "vcl/Vcl.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <initializer_list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace mainwindow {

using namespace entries;

// The programs the entries start: they exist, so the item editor takes them.
inline std::string ProgramPath(int i) {
    static const char* const programs[] = {"C:\\windows\\notepad.exe", "C:\\windows\\regedit.exe",
                                           "C:\\windows\\system32\\winver.exe"};
    return programs[i % 3];
}

// The texts of the shown items that Windows and the list file must agree with.
struct Shown {
    std::string name;
    unsigned location = 0;
    std::string command;
    bool queued = false;
    bool enabled = false;
    int32_t delay = 0;
    bool operator<(const Shown& o) const {
        return std::tie(name, location, command, queued, enabled, delay) <
               std::tie(o.name, o.location, o.command, o.queued, o.enabled, o.delay);
    }
    bool operator==(const Shown&) const = default;
};

inline std::string Describe(const std::vector<Shown>& shown) {
    std::string text;
    for (const Shown& s : shown)
        text += "\n  " + s.name + " @" + std::to_string(s.location) + " [" + s.command + "] " +
                (s.queued ? "queued " : "") + (s.enabled ? "enabled " : "disabled ") +
                std::to_string(s.delay);
    return text;
}

class MainWindowFixture : public vcltest::VclTest {
protected:
    static void SetUpTestSuite() { StartQvoSystem(); }
    static void TearDownTestSuite() { DestroyQvoSystem(); }

    void SetUp() override {
        vcltest::VclTest::SetUp();
        guard_ = std::make_unique<StartupEntriesGuard>();
        DeleteLists();
        TConfiguration& settings = QvoSystem().Settings();
        settings.AdminScope = 1; // the user's own entries
        settings.Warnings = 0;
        settings.ShowEditNewItem = false;
        settings.AlwaysNewItemToTheLast = false;
        settings.SetDelayInterval(5000);
        QvoSystem().LangManager().SetLangName("English");
    }
    void TearDown() override {
        CloseWindow();
        QvoSystem().OnCollision = nullptr;
        QvoSystem().Collisions().Clear();
        QvoSystem().Items().Clear();
        vcl::OpenDialog::SetStub(nullptr);
        DeleteLists();
        guard_.reset();
        vcltest::VclTest::TearDown();
    }
    static void DeleteLists() {
        for (const std::string& path : {UserItemListPath(), MachineItemListPath()})
            ::DeleteFileA(path.c_str());
    }

    // Opens the window and waits until it shows at least rows entries.
    void OpenWindow(size_t rows) {
        form_ = vcl::Form::Create<TKavroConfig>(nullptr);
        form_->Show();
        ASSERT_TRUE(vcl::App().PumpUntil([&] {
            return System().NodeCount() + Queue().NodeCount() >= rows;
        })) << "the lists were never loaded";
    }
    void CloseWindow() {
        if (!form_) return;
        form_->CloseWithoutAsking = true;
        form_.reset();
    }

    vcl::Grid& System() { return *form_->vtSystemItems; }
    vcl::Grid& Queue() { return *form_->vtOptimizedItems; }

    static std::string Cell(vcl::Grid& grid, vcl::Node* node, int column) {
        return grid.CellText(node, column);
    }
    static vcl::Node* NodeNamed(vcl::Grid& grid, const std::string& name) {
        for (vcl::Node* node : grid.Nodes())
            if (grid.CellText(node, 0) == name) return node;
        return nullptr;
    }
    static int RowsNamed(vcl::Grid& grid, const std::string& name) {
        int n = 0;
        for (vcl::Node* node : grid.Nodes())
            if (grid.CellText(node, 0) == name) ++n;
        return n;
    }
    // The undeleted item of that name and location, queued or not as asked.
    static TStartupItem* ItemNamed(const std::string& name, bool queued,
                                   TStartupLocation location = slHKCURun) {
        for (TStartupItem* item : QvoSystem().Items())
            if (item->Name() == name && item->Location() == location && item->Managed() == queued &&
                !item->Deleted())
                return item;
        return nullptr;
    }

    // A Run value of the user for each name, starting the programs in turn.
    static void PutEntries(std::initializer_list<const char*> names) {
        int i = 0;
        for (const char* name : names)
            PutRunValue(UserRun, name, ProgramPath(i++));
    }
    // The command of the user's Run value of that name, or "" when there is none.
    static std::string RunCommand(const std::string& name) {
        RawValue value;
        return FindRunValue(UserRun, name, &value) ? std::string(value.data.c_str()) : "";
    }
    // The message of what the action raised, or "" when it got through.
    static std::string Run(vcl::Action* action) {
        try {
            action->Execute();
        } catch (const std::exception& e) {
            return e.what();
        }
        vcl::App().ProcessMessages();
        return "";
    }

    // Drags the named entry of one list into the other, as the mouse does.
    void DragNamed(vcl::Grid& from, vcl::Grid& to, const std::string& name) {
        vcl::Node* node = NodeNamed(from, name);
        ASSERT_NE(node, nullptr) << name;
        from.SetFocus();
        from.Select(node);
        from.DragTo(to);
        vcl::App().ProcessMessages();
    }
    // Selects the named row of a list with the list focused, as a click does.
    void SelectNamed(vcl::Grid& grid, const std::string& name) {
        vcl::Node* node = NodeNamed(grid, name);
        ASSERT_NE(node, nullptr) << name;
        grid.SetFocus();
        grid.Select(node);
        vcl::App().ProcessMessages();
    }

    // Every row shows a live, undeleted item of the managed list, in the list its queued flag
    // names, and every such item has exactly one row.
    ::testing::AssertionResult RowsShowLiveItemsOnce() {
        TStartupItems& items = QvoSystem().Items();
        std::map<const TStartupItem*, int> rows;
        for (vcl::Grid* grid : {&System(), &Queue()}) {
            const bool queue = grid == &Queue();
            for (vcl::Node* node : grid->Nodes()) {
                const auto* item = static_cast<const TStartupItem*>(node->Data);
                // Only compared, never read, until it is known to be alive.
                if (!item || items.IndexOf(item) < 0)
                    return ::testing::AssertionFailure()
                           << "a row of the " << (queue ? "queue" : "system list")
                           << " shows an item that is not in the list";
                if (item->Deleted())
                    return ::testing::AssertionFailure()
                           << "the deleted item " << item->Name() << " is shown";
                if (item->Managed() != queue)
                    return ::testing::AssertionFailure()
                           << item->Name() << " is shown in the "
                           << (queue ? "queue" : "system list") << " but is "
                           << (item->Managed() ? "queued" : "not queued");
                if (node->GetCheckState() != TKavroConfig::CheckLookOf(*item))
                    return ::testing::AssertionFailure()
                           << "the box of " << item->Name() << " in the "
                           << (queue ? "queue" : "system list") << " shows "
                           << int(node->GetCheckState()) << " for an item "
                           << (item->Enabled() ? "enabled" : "disabled");
                ++rows[item];
            }
        }
        for (const TStartupItem* item : items) {
            if (item->Deleted()) continue;
            const int n = rows.count(item) ? rows[item] : 0;
            if (n != 1)
                return ::testing::AssertionFailure()
                       << item->Name() << " is shown " << n << " times";
        }
        return ::testing::AssertionSuccess();
    }

    // What the two lists show, sorted.
    std::vector<Shown> ShownItems() {
        std::vector<Shown> shown;
        for (vcl::Grid* grid : {&System(), &Queue()})
            for (vcl::Node* node : grid->Nodes()) {
                const auto* item = static_cast<const TStartupItem*>(node->Data);
                shown.push_back({item->Name(), item->Location(), item->GetCommand(),
                                 item->Managed(), item->Enabled(), item->Delay()});
            }
        std::sort(shown.begin(), shown.end());
        return shown;
    }

    // The user's list file holds exactly what the lists show of the user's locations.
    ::testing::AssertionResult ListFileHoldsWhatIsShown() {
        std::vector<Shown> expected;
        for (const Shown& s : ShownItems())
            if (InLocationSet(s.location, lsUserWide | lsUnknownKinds)) expected.push_back(s);
        std::vector<Shown> saved;
        if (FileExists(UserItemListPath())) {
            TStartupItems items(true);
            try {
                LoadItemList(items, UserItemListPath(), false);
            } catch (const std::exception& e) {
                return ::testing::AssertionFailure()
                       << "the list file cannot be read: " << e.what();
            }
            for (const TStartupItem* item : items)
                saved.push_back({item->Name(), item->Location(), item->GetCommand(),
                                 item->Managed(), item->Enabled(), item->Delay()});
        }
        std::sort(saved.begin(), saved.end());
        if (saved == expected) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the list file holds" << Describe(saved)
                                             << "\nthe window shows" << Describe(expected);
    }

    // Windows holds an entry of the user's Run key or Startup folder exactly for every enabled
    // row of the system list, with the row's command for a Run value; names in unseen (changed
    // behind the window's back since its last scan) are left out.
    ::testing::AssertionResult WindowsHoldsWhatIsShown(const std::set<std::string>& unseen = {}) {
        std::map<std::string, std::string> expected; // "run|name" or "lnk|name" -> command
        std::set<std::string> absent;
        for (const Shown& s : ShownItems()) {
            if (unseen.count(LowerCase(s.name))) continue;
            std::string key;
            if (s.location == slHKCURun)
                key = "run|" + LowerCase(s.name);
            else if (s.location == slUserStartup)
                key = "lnk|" + LowerCase(s.name);
            else
                continue;
            if (!s.queued && s.enabled)
                expected[key] = s.location == slHKCURun ? s.command : "";
            else
                absent.insert(key);
        }
        std::map<std::string, std::string> actual;
        for (const RawValue& value : RunValues(UserRun)) {
            if (unseen.count(LowerCase(value.name))) continue;
            actual["run|" + LowerCase(value.name)] = value.data.c_str();
        }
        for (const std::string& file : FolderEntries(UserStartup())) {
            if (!SameText(ExtractFileExt(file), ".lnk")) continue;
            const std::string name = file.substr(0, file.size() - 4);
            if (unseen.count(LowerCase(name))) continue;
            actual["lnk|" + LowerCase(name)] = "";
        }
        std::string differences;
        for (const auto& [key, command] : expected) {
            auto it = actual.find(key);
            if (it == actual.end())
                differences += "\n  " + key + " is shown enabled but Windows lacks it";
            else if (it->second != command)
                differences += "\n  " + key + " holds [" + it->second + "], the window shows [" +
                               command + "]";
        }
        for (const auto& [key, command] : actual)
            if (!expected.count(key))
                differences += "\n  Windows holds " + key +
                               (absent.count(key) ? ", shown queued or disabled"
                                                  : ", which the window does not show");
        if (differences.empty()) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << differences;
    }

    std::unique_ptr<StartupEntriesGuard> guard_;
    std::unique_ptr<TKavroConfig> form_;
};

} // namespace mainwindow
