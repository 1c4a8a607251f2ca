#include "qvo_system.h"
#include "ItemListFile.h"
#include "SystemScan.h"
#include "lang/vLangMan.h"
#include <algorithm>
#include <exception>
#include <optional>
#include <unordered_set>
#include <vector>

namespace {
std::unique_ptr<TQvoSystem> g_system;
} // namespace

TQvoSystem& QvoSystem() {
    if (!g_system) throw Exception("The system object does not exist");
    return *g_system;
}

void CreateQvoSystem() {
    if (!g_system) g_system = std::make_unique<TQvoSystem>();
}

void DestroyQvoSystem() {
    if (!g_system) return;
    g_system->Settings().Save();
    g_system.reset();
}

TQvoSystem::TQvoSystem() {
    langManager_ = std::make_unique<TLangManager>();
    langManager_->AddDefaultLanguage("DefaultLang");
    langManager_->ScanLanguageFiles("", nullptr);
    items_ = std::make_unique<TStartupItems>(true);
    items_->SetSorted(true);
    collisions_ = std::make_unique<TStartupItems>(false);
    settings_ = std::make_unique<TConfiguration>();
    settings_->SetOwner(this);
    settings_->Load();
    ReadAgentState();
    EnsureBackupFolder();
}

TQvoSystem::~TQvoSystem() {
    settings_.reset();
    collisions_.reset();
    items_.reset();
    langManager_.reset();
}

namespace {

void CheckPresent(TStartupItems& items, const TStartupItems* scanned, TItemBaselines& baselines);

// The scan and merge. Answers the entries read, for the presence check that follows in a
// refresh, or nothing when the collision handler ran: it may have changed the system since.
std::unique_ptr<TStartupItems> ScanAndMerge(TQvoSystem& sys) {
    TStartupItems& items = sys.Items();
    TStartupItems& collisions = sys.Collisions();
    TItemBaselines& baselines = sys.Baselines();
    collisions.Clear();
    baselines.Prune(items);
    std::unique_ptr<TStartupItems> entries = ReadSystemEntries();
    bool wasSorted = items.Sorted();
    items.SetSorted(false);
    TMergeKnowledge knowledge;
    knowledge.Unsaved = [&](const TStartupItem& item) { return baselines.Unsaved(item); };
    knowledge.QueuedSinceSaved = [&](const TStartupItem& item) {
        return baselines.QueuedSinceSaved(item);
    };
    knowledge.Took = [&](TStartupItem& item) { baselines.Take(item); };
    knowledge.DuplicatesCollide = false;
    bool collided = false;
    try {
        collided = MergeSystemEntries(items, *entries, collisions, knowledge);
    } catch (...) {
        items.SetSorted(wasSorted);
        throw;
    }
    items.SetSorted(wasSorted);
    if (collided && collisions.Count() > 0 && sys.OnCollision) {
        // The dialog's OK saves the list: with what the scan found of every entry.
        CheckPresent(items, entries.get(), baselines);
        sys.OnCollision(sys);
        return nullptr;
    }
    return entries;
}

// Unqueued items are enabled exactly when their entry exists. Each Run location is looked at
// in its own registry view; the Run keys of a user without the right to write them are left
// alone. An entry that a scan has just read (scanned, when given) counts as there without
// asking the registry or the Startup folder again: a refresh would otherwise repeat a registry
// call for every entry it has just read. An item the user changed and has not saved is left
// as it is: its entry changes only at the save (a ticked or unqueued entry is written then, an
// unticked one removed). An item is looked for under the name and at the place its entry has
// in the system: a rename or a move not yet applied leaves the entry where it was.
void CheckPresent(TStartupItems& items, const TStartupItems* scanned, TItemBaselines& baselines) {
    baselines.Prune(items);
    auto setEnabled = [&](TStartupItem& item, bool present) {
        if (item.Enabled() == present) return;
        item.SetEnabled(present);
        baselines.Take(item);
    };
    auto looked = [&](const TStartupItem& item) {
        return !item.Managed() && !baselines.Unsaved(item);
    };
    auto key = [](TStartupLocation location, const std::string& name) {
        return static_cast<char>('0' + location) + name;
    };
    std::unordered_set<std::string> read;
    if (scanned)
        for (const TStartupItem* entry : *scanned)
            read.insert(key(entry->OriginalLocation(), entry->OriginalName()));
    auto wasRead = [&](const TStartupItem& item) {
        return read.count(key(item.OriginalLocation(), item.OriginalName())) != 0;
    };

    for (TStartupLocation kind : {slHKLMRun, slHKCURun, slHKLMRun64, slHKCURun64}) {
        TWinRegistry registry(RegistryViewOf(kind));
        registry.SetRootKey(kind == slHKLMRun || kind == slHKLMRun64 ? HKEY_LOCAL_MACHINE
                                                                     : HKEY_CURRENT_USER);
        if (!registry.OpenKey(RunKeyPath, false)) continue;
        for (TStartupItem* item : items)
            if (looked(*item) && item->OriginalLocation() == kind)
                setEnabled(*item, wasRead(*item) || registry.ValueExists(item->OriginalName()));
        registry.CloseKey();
    }
    // Each folder is asked for (a shell-folder lookup) only when a shortcut has to be looked for.
    std::optional<std::string> folders[2];
    for (TStartupItem* item : items) {
        const TStartupLocation kind = item->OriginalLocation();
        if (!looked(*item) || (kind != slUserStartup && kind != slCommonStartup)) continue;
        if (wasRead(*item)) {
            setEnabled(*item, true);
            continue;
        }
        std::optional<std::string>& folder = folders[kind == slUserStartup ? 0 : 1];
        if (!folder)
            folder = kind == slUserStartup ? WinSystem().SessionUser().StartupDir(false)
                                           : WinSystem().CommonStartupDir(false);
        setEnabled(*item,
                   FileExists(IncludeTrailingBackslash(*folder) + item->OriginalName() + ".lnk"));
    }
}

} // namespace

void TQvoSystem::Refresh() {
    // A damaged list file must not hide the rest: the other file's queue and the system's
    // entries are still shown, and the failure is reported at the end.
    std::exception_ptr loadFailure;
    try {
        LoadManagedItems();
    } catch (...) {
        loadFailure = std::current_exception();
    }
    // The collisions dialog saves at its OK, which here would write a file without the
    // damaged one's queue over it before the user has heard of the damage. Its collisions wait
    // for the next scan (a save meanwhile takes their entries out again, as after Cancel).
    std::function<void(TQvoSystem&)> onCollision;
    if (loadFailure) std::swap(onCollision, OnCollision);
    std::unique_ptr<TStartupItems> entries;
    const unsigned applies = applies_; // the dialog's OK applies the list itself
    try {
        entries = ScanAndMerge(*this);
    } catch (...) {
        if (loadFailure) std::swap(onCollision, OnCollision);
        throw;
    }
    if (loadFailure) std::swap(onCollision, OnCollision);
    // Collisions the user kept in the queue (the dialog closed) are still to be taken out of
    // Windows; those a failed load held back wait for the next scan.
    collisionsKept_ =
        !loadFailure && OnCollision && collisions_->Count() > 0 && applies_ == applies;
    CheckPresent(*items_, entries.get(), baselines_);
    // After a failed load the list lacks what the damaged file held: saving it now would put
    // a file without that queue in place of the damaged one. Nothing is written until the
    // user decides; the damaged file stays where it is, beside its copy.
    if (loadFailure) std::rethrow_exception(loadFailure);
    if (items_->IsModified()) SaveManagedItems(false);
}

void TQvoSystem::LoadManagedItems() {
    items_->SetSorted(false);
    collisions_->Clear();
    items_->Clear();
    formerMachineKept_ = formerUserKept_ = false;
    removalsUnsaved_ = collisionsKept_ = false;
    // An earlier product's queue is imported as changed, so that the next save writes it to
    // the new files; only then are the earlier files deleted. One that could not be read stays
    // where it is: deleting it would lose its queue. The earlier path is asked for only when
    // needed: each path costs a shell-folder lookup.
    // Both files are read even when one fails, so that a damaged machine-wide list never
    // makes a save write the user's list without the user's queue; the first failure is
    // raised once the list is whole again.
    // The paths are found inside too: a system that cannot say where one list lies still
    // loads the other.
    // A machine-wide list is read only when no standard user can have changed it, and only
    // its machine-wide records: any other record would move into the user's own list. A
    // per-user list is read without its machine-wide records: any program of the user can
    // write it.
    std::exception_ptr failure;
    auto loadOne = [&](std::string (*pathOf)(), std::string (*formerPath)(), bool machineWide) {
        auto load = [&](const std::string& path) {
            if (machineWide)
                LoadMachineItemList(*items_, path);
            else
                LoadUserItemList(*items_, path);
        };
        std::string former;
        int first = items_->Count();
        try {
            const std::string path = pathOf();
            if (FileExists(path)) {
                load(path);
                return;
            }
            if (machineWide) CheckMachineDataFolderKind();
            former = formerPath();
            if (FileExists(former)) {
                load(former);
                for (int i = first; i < items_->Count(); ++i)
                    items_->Items(i)->SetModified(true);
            }
        } catch (const Exception& e) {
            if (!former.empty() && items_->Count() == first) {
                (machineWide ? formerMachineKept_ : formerUserKept_) = true;
                if (!failure)
                    failure = std::make_exception_ptr(
                        Exception(e.Message() + ". It was not imported and stays where it is."));
                return;
            }
            // Records were left out of an earlier list: the rest is imported all the same.
            if (!former.empty())
                for (int i = first; i < items_->Count(); ++i)
                    items_->Items(i)->SetModified(true);
            if (!failure) failure = std::current_exception();
        } catch (...) {
            if (!failure) failure = std::current_exception();
        }
    };
    loadOne(MachineItemListPath, FormerMachineItemListPath, true);
    loadOne(UserItemListPath, FormerUserItemListPath, false);
    items_->SetSorted(true);
    baselines_.Reset(*items_);
    if (failure) std::rethrow_exception(failure);
}

void TQvoSystem::ScanSystemItems() {
    const unsigned applies = applies_; // the dialog's OK applies the list itself
    ScanAndMerge(*this);
    collisionsKept_ = OnCollision && collisions_->Count() > 0 && applies_ == applies;
}

int TQvoSystem::CountManagedItems(bool includeDisabled) const {
    int n = 0;
    for (TStartupItem* item : *items_)
        if (item->Managed() && !item->Deleted() && (item->Enabled() || includeDisabled)) ++n;
    return n;
}

int TQvoSystem::GetLastManagedDelay() {
    items_->SetSorted(true);
    if (items_->Count() == 0) return 0;
    TStartupItem* last = items_->Items(items_->Count() - 1);
    return last->Managed() ? last->Delay() : 0;
}

void TQvoSystem::SetAllUsersScope(bool value) {
    WinProcessUser().SetAllUsersScope(value);
}

bool TQvoSystem::IsAllUsersScope() const {
    return WinProcessUser().IsAllUsersScope();
}

bool TQvoSystem::HasFormerData() const {
    // A list that could not be read is nothing a save could take over.
    return (!formerMachineKept_ && FileExists(FormerMachineItemListPath())) ||
           (!formerUserKept_ && FileExists(FormerUserItemListPath())) ||
           FileExists(TConfiguration::GetFormerIniPath());
}

void TQvoSystem::SaveItemList(const std::string& path, uint8_t kind, TLocationSet locations) {
    ::SaveItemList(*items_, path, kind, locations);
}

void TQvoSystem::LoadItemList(const std::string& path) {
    ::LoadItemList(*items_, path);
}

namespace {
// The items changed since they were read or last applied.
std::vector<TStartupItem*> ChangedItems(const TStartupItems& items) {
    std::vector<TStartupItem*> changed;
    for (TStartupItem* item : items)
        if (item->Modified()) changed.push_back(item);
    return changed;
}

// What the apply step has to bring into the system, in list order: the changed items, and
// the queued items whose entry their application has put back (the last scan's collisions),
// changed or not, so that the entry is taken out again and the queue alone starts them.
// Entries nobody touched are left exactly as Windows has them, since a rewrite through the
// 8-bit, 260-character item could lose what it cannot carry.
std::vector<TStartupItem*> ItemsToApply(const TStartupItems& items,
                                        const TStartupItems& collisions) {
    std::unordered_set<const TStartupItem*> collided(collisions.begin(), collisions.end());
    std::vector<TStartupItem*> pending;
    for (TStartupItem* item : items)
        if (item->Modified() || (collided.count(item) && item->Managed() && !item->Deleted()))
            pending.push_back(item);
    return pending;
}

void DeleteFormerFile(const std::string& path) {
    if (FileExists(path) && !::DeleteFileA(path.c_str())) RaiseLastOSError();
}

bool WritesEntry(const TStartupItem& item) {
    return !item.Managed() && !item.Deleted() && item.Enabled();
}

void ApplyItem(TStartupItem& item) {
    if (WritesEntry(item))
        item.AddToSystem();
    else
        item.RemoveFromSystem();
}

bool SameEntry(const TStartupItem& a, const TStartupItem& b) {
    return &a != &b && a.Location() == b.Location() && SameText(a.Name(), b.Name());
}

// Whether taking leaving out of Windows takes the entry item stands for: the removal takes the
// entry under the name and at the place it had there, and none for an item that never had one.
bool TakesEntryOf(const TStartupItem& leaving, const TStartupItem& item) {
    return &leaving != &item && leaving.OriginalLocation() != slNone &&
           leaving.OriginalLocation() == item.Location() &&
           SameText(leaving.OriginalName(), item.Name());
}

// When two items stand for one entry (a queued item and the entry its application put back,
// as a restored list may hold them) and one of them took it out, the entry the system list
// shows enabled is written once more after the others: Windows keeps it.
void RewriteEntriesTakenOut(const std::vector<TStartupItem*>& applied,
                            const std::unordered_set<const TStartupItem*>& skipped = {}) {
    for (TStartupItem* item : applied) {
        if (!WritesEntry(*item) || skipped.count(item)) continue;
        for (const TStartupItem* other : applied)
            if (!WritesEntry(*other) && !skipped.count(other) && TakesEntryOf(*other, *item)) {
                item->AddToSystem();
                break;
            }
    }
}

void ApplyItems(const std::vector<TStartupItem*>& pending) {
    for (TStartupItem* item : pending)
        ApplyItem(*item);
    RewriteEntriesTakenOut(pending);
}

// Runs a save or apply step. When it fails, every item that was changed before it counts as
// changed again (writing a file clears the marks of what it wrote, even when a later step
// fails), so that the next save writes and applies them instead of leaving the system out of
// step with the list for good.
template <class Step>
void KeepingMarksOnFailure(const std::vector<TStartupItem*>& changed, Step step) {
    try {
        step();
    } catch (...) {
        for (TStartupItem* item : changed)
            item->Changed();
        throw;
    }
}

// An item the apply takes out of Windows takes its entry with it. Another unqueued item that
// stands for the same entry (the scan listed a re-added entry beside its queued item, or a
// restored list holds both) then no longer has it, and is shown unticked from the save on;
// one the user has just ticked or changed is written again after the removal instead.
void DisableEntriesGoingWith(TStartupItems& items, const std::vector<TStartupItem*>& pending) {
    for (const TStartupItem* leaving : pending) {
        if (WritesEntry(*leaving)) continue;
        for (TStartupItem* item : items)
            if (WritesEntry(*item) && !item->Modified() && TakesEntryOf(*leaving, *item))
                item->SetEnabled(false);
    }
}

// An item the user changed and the apply writes into Windows is what its entry holds from then
// on. Another unqueued item that stands for the same entry as the scan found it (listed beside
// a queued item of the entry, which has left the queue since) shows the command written. Only
// an item writing the entry it had there is followed: one new or renamed into that name is
// refused, and the other row would otherwise write its command over the entry itself.
void FollowEntriesWritten(TStartupItems& items, const std::vector<TStartupItem*>& pending,
                          const TItemBaselines& baselines) {
    for (const TStartupItem* writing : pending) {
        if (!WritesEntry(*writing) || !baselines.Unsaved(*writing)) continue;
        for (TStartupItem* item : items)
            if (WritesEntry(*item) && !baselines.Unsaved(*item) && SameEntry(*item, *writing) &&
                TakesEntryOf(*writing, *item))
                item->SetCommand(writing->GetCommand());
    }
}

// Frees the deleted items but those kept; the collisions must not keep pointing at them.
void PurgeDeleted(TStartupItems& items, TStartupItems& collisions,
                  const std::unordered_set<const TStartupItem*>& kept = {}) {
    std::vector<TStartupItem*> gone;
    for (TStartupItem* item : items)
        if (item->Deleted() && !kept.count(item)) gone.push_back(item);
    for (TStartupItem* item : gone) {
        while (collisions.IndexOf(item) >= 0)
            collisions.Extract(item);
        items.Extract(item);
        delete item;
    }
}
// The failure of the machine-wide list, told as what it left undone, with more after it.
[[noreturn]] void RaiseMachineListFailure(std::exception_ptr failure, const std::string& more) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        throw Exception(std::string("The list for all users was not saved, and the startup "
                                    "entries of all users were left as they are. ") +
                        e.what() + more);
    }
}
} // namespace

void TQvoSystem::SaveManagedItems(bool withApply) {
    std::vector<TStartupItem*> pending =
        withApply ? ItemsToApply(*items_, *collisions_) : std::vector<TStartupItem*>();
    DisableEntriesGoingWith(*items_, pending);
    FollowEntriesWritten(*items_, pending, baselines_);
    const std::vector<TStartupItem*> changed = ChangedItems(*items_);

    // The machine-wide list first; a failure there (a folder a standard user made and holds)
    // must not stop the user's own list.
    std::exception_ptr machineFailure;
    bool machineWritten = false;
    try {
        machineWritten = SaveMachineItemList(*items_);
        if (machineWritten && !formerMachineKept_) DeleteFormerFile(FormerMachineItemListPath());
    } catch (...) {
        machineFailure = std::current_exception();
        machineWritten = false;
        for (TStartupItem* item : changed)
            if (IsMachineWide(item->Location())) item->Changed();
    }
    KeepingMarksOnFailure(changed, [&] {
        SaveUserItemList(*items_);
        if (!formerUserKept_) DeleteFormerFile(FormerUserItemListPath());
    });

    // Without the machine-wide list nothing of it is applied either: a queued entry taken out of
    // the machine's Run key would then be in no list at all.
    std::unordered_set<const TStartupItem*> skipped;
    if (machineFailure)
        for (TStartupItem* item : pending)
            if (IsMachineWide(item->Location()) || IsMachineWide(item->OriginalLocation()))
                skipped.insert(item);
    size_t done = 0;
    try {
        for (; done < pending.size(); ++done)
            if (!skipped.count(pending[done])) ApplyItem(*pending[done]);
        RewriteEntriesTakenOut(pending, skipped);
    } catch (...) {
        for (TStartupItem* item : changed)
            item->Changed();
        // The files were written for a system that holds every change: the items not applied
        // are written again as the system holds them, so that no list describes an entry that
        // is not there (it would stand beside the real one at the next start).
        std::unordered_set<const TStartupItem*> notApplied(pending.begin() + done, pending.end());
        notApplied.insert(skipped.begin(), skipped.end());
        try {
            TStartupItems copies(true);
            for (TStartupItem* item : *items_) {
                if (notApplied.count(item)) {
                    if (auto copy = item->AppliedCopy()) copies.Add(std::move(copy));
                } else if (!item->Deleted()) {
                    auto copy = std::make_unique<TStartupItem>();
                    copy->AssignAll(*item);
                    copies.Add(std::move(copy));
                }
            }
            if (machineWritten) SaveMachineItemList(copies);
            SaveUserItemList(copies);
        } catch (...) {
            // The failure of the apply is the one to report.
        }
        if (!machineFailure) throw;
        std::string applyMessage;
        try {
            throw;
        } catch (const std::exception& e) {
            applyMessage = e.what();
        }
        RaiseMachineListFailure(machineFailure, "\n\n" + applyMessage);
    }
    // What was not applied stays to be saved and applied, deleted items too.
    for (TStartupItem* item : pending)
        if (skipped.count(item)) item->Changed();
    if (!machineFailure) removalsUnsaved_ = false;
    // Applied, a kept collision's entry is out of Windows again: nothing more to do for it.
    if (withApply && !machineFailure) {
        collisionsKept_ = false;
        ++applies_;
    }
    PurgeDeleted(*items_, *collisions_, skipped);
    // Saved and applied, the items agree with Windows and the files (those of the machine-wide
    // list that could not be saved excepted); saved alone, they agree with the files only, and
    // what was queued meanwhile is still to be applied.
    baselines_.Prune(*items_);
    if (withApply)
        for (TStartupItem* item : *items_)
            if (!skipped.count(item)) baselines_.Take(*item);
    if (machineFailure)
        RaiseMachineListFailure(machineFailure, withApply
                                                    ? "\n\nYour own list was saved and applied."
                                                    : "\n\nYour own list was saved.");
}

void TQvoSystem::ApplyToSystem() {
    const std::vector<TStartupItem*> pending = ItemsToApply(*items_, *collisions_);
    KeepingMarksOnFailure(ChangedItems(*items_), [&] { ApplyItems(pending); });
}

bool TQvoSystem::RemoveFromQueue(const std::vector<TStartupItem*>& collided) {
    // Taken out of the list (deleted and freed) before the save, so the apply never touches
    // them: the entry their application put back stays, and is what Windows starts from now
    // on. An item the user may not change stays queued.
    // The answer is saved and applied at once only when it is all there is to save: a change
    // the user has not saved yet reaches Windows only through Save, which then writes the
    // answer with it. Meanwhile the runner leaves these items to Windows, whose entries are back.
    const bool othersUnsaved =
        removalsUnsaved_ || std::any_of(items_->begin(), items_->end(), [&](TStartupItem* item) {
            return baselines_.Unsaved(*item);
        });
    std::vector<TStartupItem*> removed;
    for (TStartupItem* item : collided)
        if (!item->IsReadOnly() && items_->IndexOf(item) >= 0 &&
            std::find(removed.begin(), removed.end(), item) == removed.end())
            removed.push_back(item);
    if (removed.empty()) return false;
    // Only these are freed here: any other item marked deleted still has its removal from the
    // system to come, which the save applies before it purges it.
    for (TStartupItem* item : removed)
        FreeItem(item);
    // Until a save gets through, the files still hold them queued.
    removalsUnsaved_ = true;
    if (!othersUnsaved) SaveManagedItems(true);
    return true;
}

TStartupItem* TQvoSystem::TakeEntryFor(TStartupItem& unqueued, bool joinEdited,
                                       const std::function<void(TStartupItem&)>& dropping) {
    if (unqueued.Managed() || unqueued.Deleted()) return &unqueued;
    std::vector<TStartupItem*> twins;
    TStartupItem* edited = nullptr;
    for (TStartupItem* item : *items_) {
        if (item->Managed() || item->Deleted() || !TakesEntryOf(unqueued, *item)) continue;
        if (!baselines_.Unsaved(*item))
            twins.push_back(item);
        else if (!edited)
            edited = item;
    }
    auto drop = [&](TStartupItem* item) {
        if (dropping) dropping(*item);
        FreeItem(item);
    };
    for (TStartupItem* twin : twins)
        drop(twin);
    if (!joinEdited || !edited) return &unqueued;
    // The user's own change of the entry's row stands; the item leaving the queue had only its
    // queueing to give, and the files still hold it queued until a save.
    if (!edited->Enabled()) edited->SetEnabled(true);
    drop(&unqueued);
    removalsUnsaved_ = true;
    return edited;
}

void TQvoSystem::FreeItem(TStartupItem* item) {
    while (collisions_->IndexOf(item) >= 0)
        collisions_->Extract(item);
    baselines_.Forget(*item);
    items_->Extract(item);
    delete item;
}

bool TQvoSystem::IsModified() const {
    if (removalsUnsaved_ || items_->IsModified()) return true;
    if (!collisionsKept_) return false;
    // A collision kept in the queue: its application put the entry back, and until a save
    // takes it out again Windows and the queue both start the program.
    for (const TStartupItem* item : *collisions_)
        if (!item->IsReadOnly() && !item->Deleted()) return true;
    return false;
}

void TQvoSystem::CheckItemsPresent() {
    CheckPresent(*items_, nullptr, baselines_);
}
