#include "RunnerSystem.h"
#include "base/SysUtils.h"
#include "system/ItemListFile.h"
#include "system/SystemScan.h"
#include <exception>
#include <unordered_set>

namespace runner {

TQvoSystem::TQvoSystem()
    : items_(std::make_unique<TStartupItems>(true)),
      collisions_(std::make_unique<TStartupItems>(false)) {
    items_->SetSorted(true);
}

TQvoSystem::~TQvoSystem() {
    // The collisions point into the managed list: forget them before the items go.
    collisions_.reset();
    items_.reset();
}

std::vector<TLoadFailure> TQvoSystem::LoadManagedItems() {
    std::vector<TLoadFailure> failures;
    items_->SetSorted(false);
    items_->Clear();
    // The earlier product's files belong to the configuration program's import alone.
    // The machine-wide list is read only when no standard user can have changed it, and only
    // its machine-wide records.
    for (const bool machineWide : {true, false}) {
        std::string path;
        try {
            path = machineWide ? MachineItemListPath() : UserItemListPath();
            if (!FileExists(path)) continue;
            if (machineWide)
                LoadMachineItemList(*items_, path);
            else
                LoadUserItemList(*items_, path);
        } catch (const std::exception& e) {
            failures.push_back({path, e.what()});
        }
    }
    items_->SetSorted(true);
    return failures;
}

void TQvoSystem::ScanSystemItems() {
    collisions_->Clear();
    std::unique_ptr<TStartupItems> entries = ReadSystemEntries();
    // The merge works by index positions, which a sorted list would move under it.
    items_->SetSorted(false);
    try {
        MergeSystemEntries(*items_, *entries, *collisions_);
    } catch (...) {
        items_->SetSorted(true);
        throw;
    }
    items_->SetSorted(true);
}

void TQvoSystem::DropCollisions() {
    // An item may collide with more than one entry and then stands on the list more than once.
    std::unordered_set<TStartupItem*> dropped;
    for (TStartupItem* item : *collisions_)
        dropped.insert(item);
    collisions_->Clear();
    for (TStartupItem* item : dropped) {
        items_->Extract(item);
        delete item;
    }
}

} // namespace runner
