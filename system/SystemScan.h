#pragma once
// The scan shared by the configuration program and the queue runner: what Windows starts at
// logon, merged into the managed list.
#include "startup/StartupLib.h"
#include <functional>
#include <memory>

// The Run value name under which the logon agent is registered.
extern const char* const AgentRunValueName; // "Kavrel"

// Every entry of the Run keys and the Startup folders, in the readers' order, without the
// product's own agent entries (one per Run location kind).
std::unique_ptr<TStartupItems> ReadSystemEntries();

// Merges the entries into items, which must not be sorted meanwhile:
// - an unqueued item of the same name and location is the same entry: it takes the entry's
//   command line;
// - a queued item of the same name and location, and every further item whose program and
//   parameters equal the entry's, is a collision (queued) or the same entry (unqueued);
// - an entry without an unqueued match is added to items as a new unqueued item carrying
//   every field of the entry.
// A queued collision also takes the entry's command (unless the user may not change it): the
// application re-added itself with the command that now works, and the queue must start that
// one, not the old one.
// What the configuration program knows of its items beyond their fields (the queue runner
// knows none of it: every question answers false and nothing is told).
struct TMergeKnowledge {
    // The user changed the item and has not saved it: the merge leaves its fields alone.
    std::function<bool(const TStartupItem&)> Unsaved;
    // The item was queued after it was last saved: its entry stays in Windows until the next
    // save, so finding it there is no collision, nor a new entry.
    std::function<bool(const TStartupItem&)> QueuedSinceSaved;
    // The merge added the item or changed it: it now holds what Windows holds.
    std::function<void(TStartupItem&)> Took;
    // A queued item that starts what another entry of Windows starts (another name or place,
    // the same program and parameters) is a collision too. The runner leaves such an item to
    // Windows, so the program does not start twice; the window asks only about an item whose
    // own entry is back, since another entry the user keeps in Windows was not put back. An
    // unqueued item of another entry is never taken for this one.
    bool DuplicatesCollide = true;
};

// A deleted item is never a collision; its entry, which the next save removes, is no new one.
// Answers whether anything was added to collisions.
bool MergeSystemEntries(TStartupItems& items, TStartupItems& entries, TStartupItems& collisions,
                        const TMergeKnowledge& knowledge = {});
