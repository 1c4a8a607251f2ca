/*
 * Records, for each item address, a byte string of every stored field along with the item's queued
 * flag. Unsaved rebuilds that string and compares it with the stored one. Reset, Take and Prune
 * keep the map in step with the list, and because entries are keyed by address, Prune drops the
 * entries of items that were freed.
 */
#include "ItemBaselines.h"
#include <unordered_set>

std::string TItemBaselines::Fields(const TStartupItem& item) {
    // Every stored field: the block as the record carries it, and the texts, each ended by a
    // NUL (no text holds one).
    std::string fields(reinterpret_cast<const char*>(&item.Block()), sizeof(TStartupItemBlock));
    for (const std::string& text : {item.Name(), item.GetCommand(), item.StartIn(),
                                    item.IconLocation(), item.Description()}) {
        fields += text;
        fields += '\0';
    }
    // The NULs keep texts apart: name "ab" with command "c" differs from name "a" with command
    // "bc".
    fields += std::to_string(item.IconIndex());
    return fields;
}

void TItemBaselines::Reset(const TStartupItems& items) {
    baselines_.clear();
    for (const TStartupItem* item : items)
        Take(*item);
}

void TItemBaselines::Take(const TStartupItem& item) {
    baselines_[&item] = TBaseline{Fields(item), item.Managed()};
}

void TItemBaselines::Prune(const TStartupItems& items) {
    if (baselines_.empty()) return;
    std::unordered_set<const TStartupItem*> live(items.begin(), items.end());
    for (auto it = baselines_.begin(); it != baselines_.end();)
        it = live.count(it->first) ? std::next(it) : baselines_.erase(it);
}

bool TItemBaselines::Unsaved(const TStartupItem& item) const {
    if (item.Deleted()) return true;
    auto it = baselines_.find(&item);
    return it == baselines_.end() || it->second.fields != Fields(item);
}

bool TItemBaselines::QueuedSinceSaved(const TStartupItem& item) const {
    if (!item.Managed()) return false;
    auto it = baselines_.find(&item);
    // An item without a baseline counts as newly queued.
    return it == baselines_.end() || !it->second.queued;
}
