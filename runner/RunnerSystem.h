#pragma once
// The windowless queue's own system object: the managed list loaded from the item-list files
// and merged with a fresh scan of what Windows starts at logon, reduced to what a run needs
// (no settings, no agent state, no backups, no language texts).
#include "startup/StartupLib.h"
#include <memory>
#include <string>
#include <vector>

namespace runner {

// The queue runs once per logon session: with the queue activated both for all users and by
// the user, two agents start two runners, and only the first one may start the items.
inline constexpr char RunnerMutexName[] = "Local\\{2029B75D-FEFB-4624-9010-8E1227BC17CE}";
// The title of the runner's error messages (a damaged item-list file, a failed scan).
inline constexpr char RunnerErrorTitle[] = "Kavrel Queue - Error";

// An item-list file that could not be read, with the reason.
struct TLoadFailure {
    std::string Path;
    std::string Message;
};

class TQvoSystem {
public:
    TQvoSystem();
    ~TQvoSystem();
    TQvoSystem(const TQvoSystem&) = delete;
    TQvoSystem& operator=(const TQvoSystem&) = delete;

    // Owning, sorted: every item of the files and the scan.
    TStartupItems& Items() { return *items_; }
    // Not owning: queued items whose entry the scan found in its system location again.
    TStartupItems& Collisions() { return *collisions_; }

    // Reads "machine.vy" and then "user.vy" into the cleared list, each when it exists. A
    // file that cannot be read, or a machine-wide list that a standard user could have
    // changed, adds nothing and is answered; the other file still loads, so one damaged file
    // does not keep every queued program of the user off at logon.
    std::vector<TLoadFailure> LoadManagedItems();
    // Merges what Windows starts at logon into the list; queued items found again in their
    // system location are collected in Collisions.
    void ScanSystemItems();
    // Takes every collision out of the list and frees it: the application put its entry back
    // and Windows starts it, so the queue must not start it a second time.
    void DropCollisions();

private:
    std::unique_ptr<TStartupItems> items_;
    std::unique_ptr<TStartupItems> collisions_;
};

} // namespace runner
