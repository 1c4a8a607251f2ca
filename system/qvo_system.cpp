#include "qvo_system.h"
#include "ItemListFile.h"
#include "SystemScan.h"
#include "lang/vLangMan.h"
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

void TQvoSystem::Refresh() {
    LoadManagedItems();
    ScanSystemItems();
    CheckItemsPresent();
    if (items_->IsModified()) SaveManagedItems(false);
}

void TQvoSystem::LoadManagedItems() {
    items_->SetSorted(false);
    collisions_->Clear();
    items_->Clear();
    // An earlier product's queue is imported as changed, so that the next save writes it to
    // the new files; only then are the earlier files deleted.
    auto loadOne = [this](const std::string& path, const std::string& formerPath) {
        if (FileExists(path)) {
            LoadItemList(path);
        } else if (FileExists(formerPath)) {
            int first = items_->Count();
            LoadItemList(formerPath);
            for (int i = first; i < items_->Count(); ++i) items_->Items(i)->SetModified(true);
        }
    };
    loadOne(MachineItemListPath(), FormerMachineItemListPath());
    loadOne(UserItemListPath(), FormerUserItemListPath());
    items_->SetSorted(true);
}

void TQvoSystem::ScanSystemItems() {
    collisions_->Clear();
    std::unique_ptr<TStartupItems> entries = ReadSystemEntries();
    bool wasSorted = items_->Sorted();
    items_->SetSorted(false);
    bool collided = MergeSystemEntries(*items_, *entries, *collisions_);
    items_->SetSorted(wasSorted);
    if (collided && collisions_->Count() > 0 && OnCollision) OnCollision(*this);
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

void TQvoSystem::SetAllUsersScope(bool value) { WinProcessUser().SetAllUsersScope(value); }

bool TQvoSystem::IsAllUsersScope() const { return WinProcessUser().IsAllUsersScope(); }

bool TQvoSystem::HasFormerData() const {
    return FileExists(FormerMachineItemListPath()) || FileExists(FormerUserItemListPath()) ||
           FileExists(TConfiguration::GetFormerIniPath());
}

void TQvoSystem::SaveItemList(const std::string& path, uint8_t kind, TLocationSet locations) {
    ::SaveItemList(*items_, path, kind, locations);
}

void TQvoSystem::LoadItemList(const std::string& path) { ::LoadItemList(*items_, path); }

namespace {
// What the apply step has to bring into the system: the items changed since they were read
// or last applied. Entries nobody touched are left exactly as Windows has them, since a
// rewrite through the 8-bit, 260-character item could lose what it cannot carry.
std::unordered_set<const TStartupItem*> ChangedItems(const TStartupItems& items) {
    std::unordered_set<const TStartupItem*> changed;
    for (const TStartupItem* item : items)
        if (item->Modified()) changed.insert(item);
    return changed;
}

void DeleteFormerFile(const std::string& path) {
    if (FileExists(path) && !::DeleteFileA(path.c_str())) RaiseLastOSError();
}

void ApplyItem(TStartupItem& item) {
    if (!item.Managed() && !item.Deleted() && item.Enabled()) item.AddToSystem();
    else item.RemoveFromSystem();
}

// Applies the changed items in list order. When one fails, it and every one not yet applied
// keep counting as changed (writing the files has cleared their marks), so that the next save
// brings them into the system instead of leaving it out of step with the list for good.
void ApplyChanged(const TStartupItems& items,
                  const std::unordered_set<const TStartupItem*>& changed) {
    std::vector<TStartupItem*> pending;
    for (TStartupItem* item : items)
        if (changed.count(item)) pending.push_back(item);
    for (size_t i = 0; i < pending.size(); ++i) {
        try {
            ApplyItem(*pending[i]);
        } catch (...) {
            for (size_t j = i; j < pending.size(); ++j) pending[j]->Changed();
            throw;
        }
    }
}
} // namespace

void TQvoSystem::SaveManagedItems(bool withApply) {
    const auto changed = ChangedItems(*items_);
    if (SaveMachineItemList(*items_)) DeleteFormerFile(FormerMachineItemListPath());
    SaveUserItemList(*items_);
    DeleteFormerFile(FormerUserItemListPath());
    if (withApply) ApplyChanged(*items_, changed);
    items_->PurgeDeleted();
}

void TQvoSystem::ApplyToSystem() { ApplyChanged(*items_, ChangedItems(*items_)); }

void TQvoSystem::CheckItemsPresent() {
    // Each Run location is looked at in its own registry view; the Run keys of a user
    // without the right to write them are left alone.
    for (TStartupLocation kind : {slHKLMRun, slHKCURun, slHKLMRun64, slHKCURun64}) {
        TWinRegistry registry(RegistryViewOf(kind));
        registry.SetRootKey(kind == slHKLMRun || kind == slHKLMRun64 ? HKEY_LOCAL_MACHINE
                                                                     : HKEY_CURRENT_USER);
        if (!registry.OpenKey(RunKeyPath, false)) continue;
        for (TStartupItem* item : *items_)
            if (!item->Managed() && item->Location() == kind)
                item->SetEnabled(registry.ValueExists(item->Name()));
        registry.CloseKey();
    }
    const std::string userStartup = WinSystem().SessionUser().StartupDir(false);
    const std::string commonStartup = WinSystem().CommonStartupDir(false);
    for (TStartupItem* item : *items_) {
        if (item->Managed()) continue;
        if (item->Location() == slUserStartup)
            item->SetEnabled(FileExists(IncludeTrailingBackslash(userStartup) + item->Name() + ".lnk"));
        else if (item->Location() == slCommonStartup)
            item->SetEnabled(FileExists(IncludeTrailingBackslash(commonStartup) + item->Name() + ".lnk"));
    }
}
