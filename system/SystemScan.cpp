#include "SystemScan.h"
#include "base/FileProbe.h"
#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

const char* const AgentRunValueName = "Kavrel";

std::unique_ptr<TStartupItems> ReadSystemEntries() {
    // Splitting each command read asks whether program files exist: list each folder once.
    TFileProbeScope probes;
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

// The file name of the program that resolution gives, in lower case, found without probing
// the file system where that is sure: resolution leaves a program with a folder as it is, puts
// a folder in front of a bare name, and replaces a leading "%ProgramFiles%" or
// "%ProgramFiles(x86)%" by a folder; all of these keep the file name the command carries, the
// last as long as a folder follows the variable. Anything else is resolved.
std::string ResolvedFileName(const TStartupItem& item) {
    const std::string program = LowerCase(item.GetProgram());
    std::string_view rest = program;
    for (std::string_view variable : {"%programfiles%", "%programfiles(x86)%"}) {
        if (rest.starts_with(variable)) {
            rest.remove_prefix(variable.size());
            if (ExtractFilePath(rest).empty())
                return LowerCase(ExtractFileName(item.GetResolvedProgram()));
            break;
        }
    }
    if (rest.find('%') != std::string_view::npos)
        return LowerCase(ExtractFileName(item.GetResolvedProgram()));
    return ExtractFileName(program);
}

// Items that can be duplicates of each other: the same parameters and the same file name of
// the resolved program (both in lower case).
struct TDuplicateKey {
    std::string params;
    std::string fileName;
    bool operator==(const TDuplicateKey&) const = default;
};
struct TDuplicateKeyHash {
    size_t operator()(const TDuplicateKey& key) const {
        return std::hash<std::string>()(key.params) * 31 + std::hash<std::string>()(key.fileName);
    }
};

TDuplicateKey DuplicateKey(const TStartupItem& item) {
    return {LowerCase(item.GetParams()), ResolvedFileName(item)};
}

// The entry's side of the comparison for duplicates, its program resolved only when an item
// of the same key asks for it.
class TEntryKey {
public:
    explicit TEntryKey(const TStartupItem& entry) : entry_(entry), key_(DuplicateKey(entry)) {}
    const TDuplicateKey& Key() const { return key_; }
    const std::string& Program() {
        if (!program_) program_ = LowerCase(entry_.GetResolvedProgram());
        return *program_;
    }

private:
    const TStartupItem& entry_;
    TDuplicateKey key_;
    std::optional<std::string> program_;
};

// Program resolution probes the file system, so the merge keeps indexes by name and by
// parameters and file name instead of searching the list again and again. Programs are
// resolved only in a group of such items that an entry of the same key has to search (most
// entries find no item there after their own), then once per item, and the group is indexed
// by program. The results are those of a plain search from the start of the list.
class TMergeIndex {
public:
    TMergeIndex(TStartupItems& items, int entries) : items_(items) {
        const size_t most = static_cast<size_t>(items.Count() + entries);
        keys_.reserve(most);
        programs_.reserve(most);
        byName_.reserve(most);
        groups_.reserve(most);
        for (int i = 0; i < items.Count(); ++i)
            Insert(i);
    }

    // First item at or after start whose entry in the system has this name (ASCII
    // case-insensitive) and location (a rename or move not yet applied leaves the entry where
    // it was); slNone matches every location.
    int FindByName(const std::string& name, TStartupLocation location, int start) const {
        auto it = byName_.find(LowerCase(name));
        if (it == byName_.end()) return -1;
        const std::vector<int>& indexes = it->second;
        auto at = std::lower_bound(indexes.begin(), indexes.end(), start);
        for (; at != indexes.end(); ++at)
            if (location == slNone || items_[*at]->OriginalLocation() == location) return *at;
        return -1;
    }
    // First item at or after start whose resolved program and parameters equal the entry's,
    // compared in lower case.
    int FindDuplicate(TEntryKey& entry, int start) {
        auto it = groups_.find(entry.Key());
        if (it == groups_.end() || FirstFrom(it->second.indexes, start) < 0) return -1;
        TGroup& group = it->second;
        if (!group.resolved) {
            for (int index : group.indexes)
                AddProgram(group, index);
            group.resolved = true;
        }
        auto found = group.byProgram.find(entry.Program());
        return found == group.byProgram.end() ? -1 : FirstFrom(found->second, start);
    }
    // The item's command changed: file it under its new key and program.
    void Rekey(int index) {
        const size_t i = static_cast<size_t>(index);
        TGroup& from = groups_[keys_[i]];
        Erase(from.indexes, index);
        if (from.resolved) Erase(from.byProgram[programs_[i]], index);
        keys_[i] = DuplicateKey(*items_[index]);
        TGroup& to = groups_[keys_[i]];
        to.indexes.insert(std::lower_bound(to.indexes.begin(), to.indexes.end(), index), index);
        if (to.resolved) AddProgram(to, index);
    }
    // A new item was appended to the list.
    void Appended() { Insert(items_.Count() - 1); }

private:
    // Items of one key; once resolved, also by resolved program. Every list of indexes is in
    // ascending order.
    struct TGroup {
        std::vector<int> indexes;
        bool resolved = false;
        std::unordered_map<std::string, std::vector<int>> byProgram;
    };

    static int FirstFrom(const std::vector<int>& indexes, int start) {
        auto it = std::lower_bound(indexes.begin(), indexes.end(), start);
        return it == indexes.end() ? -1 : *it;
    }
    static void Erase(std::vector<int>& indexes, int index) {
        auto it = std::lower_bound(indexes.begin(), indexes.end(), index);
        if (it != indexes.end() && *it == index) indexes.erase(it);
    }
    void AddProgram(TGroup& group, int index) {
        std::string& program = programs_[static_cast<size_t>(index)];
        program = LowerCase(items_[index]->GetResolvedProgram());
        std::vector<int>& indexes = group.byProgram[program];
        indexes.insert(std::lower_bound(indexes.begin(), indexes.end(), index), index);
    }
    void Insert(int index) {
        const TStartupItem& item = *items_[index];
        keys_.push_back(DuplicateKey(item));
        programs_.emplace_back();
        byName_[LowerCase(item.OriginalName())].push_back(index);
        TGroup& group = groups_[keys_.back()];
        group.indexes.push_back(index);
        if (group.resolved) AddProgram(group, index);
    }

    TStartupItems& items_;
    std::vector<TDuplicateKey> keys_;
    std::vector<std::string> programs_; // lower-case resolved program, once its group resolved
    std::unordered_map<std::string, std::vector<int>> byName_;
    std::unordered_map<TDuplicateKey, TGroup, TDuplicateKeyHash> groups_;
};

std::unique_ptr<TStartupItem> CopyOfEntry(const TStartupItem& entry) {
    auto copy = std::make_unique<TStartupItem>();
    copy->AssignAll(entry);
    copy->SetModified(entry.Modified());
    return copy;
}

} // namespace

bool MergeSystemEntries(TStartupItems& items, TStartupItems& entries, TStartupItems& collisions,
                        const TMergeKnowledge& knowledge) {
    auto unsaved = [&](const TStartupItem& item) {
        return knowledge.Unsaved && knowledge.Unsaved(item);
    };
    auto queuedSinceSaved = [&](const TStartupItem& item) {
        return knowledge.QueuedSinceSaved && knowledge.QueuedSinceSaved(item);
    };
    auto took = [&](TStartupItem& item) {
        if (knowledge.Took) knowledge.Took(item);
    };
    // Commands taken over are split again and programs resolved: list each folder once.
    TFileProbeScope probes;
    if (items.Count() == 0) {
        for (TStartupItem* entry : entries) {
            items.Add(CopyOfEntry(*entry));
            took(*items[items.Count() - 1]);
        }
        return false;
    }
    bool collided = false;
    TMergeIndex index(items, entries.Count());
    for (TStartupItem* entry : entries) {
        TEntryKey entryKey(*entry);
        const std::string command = entry->GetCommand();
        bool found = false;
        // Every item whose entry in the system is this one stands for it: an unqueued one
        // shows what Windows holds, a queued one finds its entry back. There may be more than
        // one: a queued item kept beside the entry its application put back, then that entry
        // queued as well or taken out of the queue, or a restored list holding both.
        int first = -1;
        for (int at = index.FindByName(entry->Name(), entry->Location(), 0); at >= 0;
             at = index.FindByName(entry->Name(), entry->Location(), at + 1)) {
            if (first < 0) first = at;
            TStartupItem* match = items[at];
            if (!match->Managed()) {
                found = true;
                if (!unsaved(*match) && match->GetCommand() != command) {
                    match->SetCommand(command);
                    index.Rekey(at);
                    took(*match);
                }
            } else if (match->Deleted() || queuedSinceSaved(*match)) {
                // Its own entry is there until the save removes it.
                found = true;
            } else {
                // A queued item the user may not change keeps its command: the list it is
                // stored in is not the user's to write, so it would take the command again
                // and count as changed at every refresh.
                if (!match->IsReadOnly() && !unsaved(*match) && match->GetCommand() != command) {
                    match->SetCommand(command);
                    index.Rekey(at);
                    took(*match);
                }
                collisions.Add(match);
                collided = true;
            }
        }
        // A queued item of another name or place that starts the same program and parameters
        // stands for another entry; it is a collision only where the caller says so, and, as
        // the list always had it, only after an item of the entry's own.
        if (first >= 0 && knowledge.DuplicatesCollide) {
            for (int at = index.FindDuplicate(entryKey, first + 1); at >= 0;
                 at = index.FindDuplicate(entryKey, at + 1)) {
                TStartupItem* match = items[at];
                if (!match->Managed() || match->Deleted() || queuedSinceSaved(*match) ||
                    (SameText(match->OriginalName(), entry->Name()) &&
                     match->OriginalLocation() == entry->Location()))
                    continue;
                collisions.Add(match);
                collided = true;
            }
        }
        if (!found) {
            items.Add(CopyOfEntry(*entry));
            index.Appended();
            took(*items[items.Count() - 1]);
        }
    }
    return collided;
}
