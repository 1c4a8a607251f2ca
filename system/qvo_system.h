#pragma once
// The product system of the configuration program: the one system object (TQvoSystem) with
// its managed item list, collisions, language manager, settings and logon-agent state.
#include "ItemBaselines.h"
#include "startup/StartupLib.h"
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TLangManager;
class TQvoSystem;

// Sets of 32 flags: bit n stands for flag n; only the low five bits of n count.
inline uint32_t FlagBit(unsigned n) noexcept {
    return uint32_t(1) << (n & 31);
}
inline int32_t SetFlag(int32_t set, unsigned n) noexcept {
    return static_cast<int32_t>(static_cast<uint32_t>(set) | FlagBit(n));
}
inline int32_t ClearFlag(int32_t set, unsigned n) noexcept {
    return static_cast<int32_t>(static_cast<uint32_t>(set) & ~FlagBit(n));
}
inline bool IsFlagSet(int32_t set, unsigned n) noexcept {
    return (static_cast<uint32_t>(set) & FlagBit(n)) != 0;
}

// The user's settings, kept in "kavrel.ini", section "General".
class TConfiguration {
public:
    TConfiguration();
    void SetOwner(TQvoSystem* owner) { owner_ = owner; }
    TQvoSystem* Owner() const { return owner_; }

    std::string GetLangName() const;
    void SetLangName(const std::string& name);
    int32_t GetDelayInterval();
    void SetDelayInterval(int32_t value);
    bool GetWarnCloseInactive() const { return IsFlagSet(Warnings, 0); }
    bool GetWarnDisablingSysItem() const { return IsFlagSet(Warnings, 1); }
    bool GetWarnDisablingQueueItem() const { return IsFlagSet(Warnings, 2); }
    void SetWarnCloseInactive(bool value) { SetWarningBit(0, value); }
    void SetWarnDisablingSysItem(bool value) { SetWarningBit(1, value); }
    void SetWarnDisablingQueueItem(bool value) { SetWarningBit(2, value); }

    static std::string GetIniPath(bool create);
    static std::string GetFormerIniPath();
    void Load();
    void Save();

    int32_t Warnings = -1;
    uint8_t AdminScope = 0;
    bool ShowDetLoc = true;
    bool ShowEditNewItem = true;
    bool AlwaysNewItemToTheLast = true;

private:
    void SetWarningBit(unsigned bit, bool value) {
        Warnings = value ? SetFlag(Warnings, bit) : ClearFlag(Warnings, bit);
    }
    TQvoSystem* owner_ = nullptr;
    std::string langName_;
    int32_t delayInterval_ = 5000;
};

class TQvoSystem {
public:
    TQvoSystem();
    ~TQvoSystem();
    TQvoSystem(const TQvoSystem&) = delete;
    TQvoSystem& operator=(const TQvoSystem&) = delete;

    TStartupItems& Items() { return *items_; }
    TStartupItems& Collisions() { return *collisions_; }
    TLangManager& LangManager() { return *langManager_; }
    TConfiguration& Settings() { return *settings_; }

    // Fired by the scan when collisions were found.
    std::function<void(TQvoSystem& sender)> OnCollision;

    // Load, scan and merge
    void Refresh();
    void LoadManagedItems();
    void ScanSystemItems();
    int CountManagedItems(bool includeDisabled) const;
    int GetLastManagedDelay();
    void SetAllUsersScope(bool value);
    bool IsAllUsersScope() const;
    bool HasFormerData() const;

    // Item-list files
    void SaveItemList(const std::string& path, uint8_t kind, TLocationSet locations);
    void LoadItemList(const std::string& path);

    // Saving and applying
    // Writes both list files and, with apply, brings into the system every changed item and
    // every queued item of the last scan's collisions. On a failure every item changed before
    // the call counts as changed again. When the machine-wide list cannot be written, the
    // user's own list is still written and applied (the machine-wide items are left as they
    // are), and the failure is raised afterwards. When the apply fails for an item, the list
    // files are written again with every item that was not applied as the system holds it.
    void SaveManagedItems(bool withApply);
    void ApplyToSystem();
    // Unqueued items are enabled exactly when their entry is in Windows; items with a change
    // the user has not saved are left alone.
    void CheckItemsPresent();
    // What the items held when they last agreed with Windows and the saved lists.
    TItemBaselines& Baselines() { return baselines_; }
    const TItemBaselines& Baselines() const { return baselines_; }
    // The collisions dialog's OK: the given collided items leave the queue (taken out of
    // Collisions and the list, and freed), then the list is saved and applied; the entry their
    // application put back stays where it is. Items the user may not change are left alone.
    // Answers whether any item was removed (nothing is saved otherwise).
    bool RemoveFromQueue(const std::vector<TStartupItem*>& collided);
    // An item that has just left the queue stands for its entry from now on: other unqueued
    // items of that entry that carry no change of the user's (the entry as the scan listed it
    // beside the queued item, after its application put it back) leave the list and are
    // freed, so each entry keeps one row. With joinEdited, an unqueued item of the entry that
    // the user has changed stays instead and is ticked, and the one given joins it: it leaves
    // the list and is freed. Nothing reaches Windows or the files before Save. dropping is
    // told of each item before it is freed. Answers the item that stands for the entry now.
    TStartupItem* TakeEntryFor(TStartupItem& unqueued, bool joinEdited,
                               const std::function<void(TStartupItem&)>& dropping);
    // Whether the list holds what its files do not: a changed item, or an item the collisions
    // dialog took out of the queue whose save failed (nothing is left to carry a mark).
    bool IsModified() const;

    // Logon agent and queue activation
    bool AgentInUserRun = false;
    bool AgentUserGui = false;
    bool AgentInMachineRun = false;
    bool AgentMachineGui = false;
    void ReadAgentState();
    void UninstallAgent();
    void InstallAgent(bool loaderHasGui, bool allUsers);

    // Backups and location texts
    std::string GetBackupFolder() const;
    void EnsureBackupFolder() const;
    void SaveBackup(const std::string& path);
    // Reads the backup, then puts its items in place of the list's.
    void RestoreBackup(const std::string& path);
    // The two halves of a restore: reading a backup in full (the list is not touched, so a
    // backup that cannot be read changes nothing), and putting what was read in place of the
    // list's items (restored is left empty).
    void ReadBackup(const std::string& path, TStartupItems& restored);
    void RestoreItems(TStartupItems& restored);
    std::string LocationText(unsigned kind) const;

private:
    std::unique_ptr<TStartupItems> items_;
    std::unique_ptr<TStartupItems> collisions_;
    std::unique_ptr<TLangManager> langManager_;
    std::unique_ptr<TConfiguration> settings_;
    // The earlier product's list that the last load could not read: it stays where it is.
    bool formerMachineKept_ = false;
    bool formerUserKept_ = false;
    // Takes the item out of the list and the collisions and frees it; Windows is left alone.
    void FreeItem(TStartupItem* item);
    bool removalsUnsaved_ = false;
    bool collisionsKept_ = false; // the last scan's collisions were shown and some kept
    unsigned applies_ = 0;        // saves that went through with their apply
    TItemBaselines baselines_;
};

// The program's one system object, made by CreateQvoSystem at start and freed (settings
// saved first) by DestroyQvoSystem at the end.
TQvoSystem& QvoSystem();
void CreateQvoSystem();
void DestroyQvoSystem();
