#include "SystemScan.h"
#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

const char* const AgentRunValueName = "Kavrel";

std::unique_ptr<TStartupItems> ReadSystemEntries() {
    auto entries = std::make_unique<TStartupItems>(true);
    TStartupItemRegistryReader().Read(entries.get());
    TStartupStartupDirReader().Read(entries.get());
    for (TStartupLocation kind : {slHKLMRun, slHKLMRun64, slHKCURun, slHKCURun64}) {
        TStartupItem* agent = nullptr;
        if (entries->FindByName(AgentRunValueName, kind, 0, agent)) delete agent;
    }
    return entries;
}

namespace {

// Program resolution probes the file system, so the merge computes each item's comparison
// key once and keeps indexes by name and by key instead of searching the list again and
// again. The results are those of a plain search from the start of the list.
class TMergeIndex {
public:
    explicit TMergeIndex(TStartupItems& items) : items_(items) {
        for (int i = 0; i < items.Count(); ++i) Insert(i);
    }

    // First item at or after start with this name (ASCII case-insensitive) and location;
    // slNone matches every location.
    int FindByName(const std::string& name, TStartupLocation location, int start) const {
        auto it = byName_.find(LowerCase(name));
        if (it == byName_.end()) return -1;
        const std::vector<int>& indexes = it->second;
        for (auto at = std::lower_bound(indexes.begin(), indexes.end(), start); at != indexes.end(); ++at)
            if (location == slNone || items_[*at]->Location() == location) return *at;
        return -1;
    }
    // First item at or after start whose program and parameters equal the given key.
    int FindDuplicate(const std::string& key, int start) const {
        auto it = byKey_.find(key);
        return it == byKey_.end() ? -1 : FirstFrom(it->second, start);
    }
    // The item's command changed: file it under its new key.
    void Rekey(int index) {
        std::string& old = keys_[static_cast<size_t>(index)];
        auto& from = byKey_[old];
        from.erase(std::lower_bound(from.begin(), from.end(), index));
        old = CommandKey(*items_[index]);
        auto& to = byKey_[old];
        to.insert(std::lower_bound(to.begin(), to.end(), index), index);
    }
    // A new item was appended to the list.
    void Appended() { Insert(items_.Count() - 1); }

    static std::string CommandKey(const TStartupItem& item) {
        return LowerCase(item.GetResolvedProgram()) + '\n' + LowerCase(item.GetParams());
    }

private:
    static int FirstFrom(const std::vector<int>& indexes, int start) {
        auto it = std::lower_bound(indexes.begin(), indexes.end(), start);
        return it == indexes.end() ? -1 : *it;
    }
    void Insert(int index) {
        const TStartupItem& item = *items_[index];
        keys_.push_back(CommandKey(item));
        byName_[LowerCase(item.Name())].push_back(index);
        byKey_[keys_.back()].push_back(index);
    }

    TStartupItems& items_;
    std::vector<std::string> keys_;
    std::unordered_map<std::string, std::vector<int>> byName_;
    std::unordered_map<std::string, std::vector<int>> byKey_;
};

std::unique_ptr<TStartupItem> CopyOfEntry(const TStartupItem& entry) {
    auto copy = std::make_unique<TStartupItem>();
    copy->AssignAll(entry);
    copy->SetModified(entry.Modified());
    return copy;
}

} // namespace

bool MergeSystemEntries(TStartupItems& items, TStartupItems& entries, TStartupItems& collisions) {
    if (items.Count() == 0) {
        for (TStartupItem* entry : entries) items.Add(CopyOfEntry(*entry));
        return false;
    }
    bool collided = false;
    TMergeIndex index(items);
    for (TStartupItem* entry : entries) {
        const std::string entryKey = TMergeIndex::CommandKey(*entry);
        const std::string command = entry->GetCommand();
        bool found = false;
        bool byName = true;
        int at = index.FindByName(entry->Name(), entry->Location(), 0);
        while (at >= 0) {
            TStartupItem* match = items[at];
            if (!match->Managed()) {
                found = true;
                if (match->GetCommand() != command) {
                    match->SetCommand(command);
                    index.Rekey(at);
                }
            } else {
                if (byName && match->GetCommand() != command) {
                    match->SetCommand(command);
                    index.Rekey(at);
                }
                collisions.Add(match);
                collided = true;
            }
            byName = false;
            at = index.FindDuplicate(entryKey, at + 1);
        }
        if (!found) {
            items.Add(CopyOfEntry(*entry));
            index.Appended();
        }
    }
    return collided;
}
