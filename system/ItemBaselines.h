#pragma once
// What each item of the managed list held when it last agreed with Windows and the saved
// lists: read from a list file, taken over from a scan, or saved and applied. An item that
// differs from it carries a change of the user's that is not saved yet, which a scan must
// neither overwrite nor mistake for something an application did.
#include "startup/StartupLib.h"
#include <string>
#include <unordered_map>

class TItemBaselines {
public:
    // Forgets every item, then takes what each item of the list holds now.
    void Reset(const TStartupItems& items);
    // Takes what the item holds now.
    void Take(const TStartupItem& item);
    void Forget(const TStartupItem& item) { baselines_.erase(&item); }
    // Forgets every item that is no longer in the list (it was freed).
    void Prune(const TStartupItems& items);
    void Clear() { baselines_.clear(); }

    // The item differs from its baseline, is deleted, or has none (added, or restored from a
    // backup, since the last save).
    bool Unsaved(const TStartupItem& item) const;
    // The item is queued, and was not when it was last saved: Windows keeps its entry until
    // the next save applies the queueing.
    bool QueuedSinceSaved(const TStartupItem& item) const;

private:
    struct TBaseline {
        std::string fields;
        bool queued = false;
    };
    static std::string Fields(const TStartupItem& item);
    std::unordered_map<const TStartupItem*, TBaseline> baselines_;
};
