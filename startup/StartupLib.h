#pragma once
// The startup-entry model: one entry (TStartupItem), the ordered list of entries
// (TStartupItems), the split command line (TCommandStr), the readers of the system's Run keys
// and Startup folders, the writers back to them, the item record and the start of an item.
#include "WinInfo.h"
#include "base/Streams.h"
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class TStartupItems;

enum TStartupLocation : uint8_t {
    slNone = 0,
    slHKLMRun = 1,
    slHKCURun = 2,
    slUserStartup = 3,
    slCommonStartup = 4,
    slHKLMRun64 = 5,
    slHKCURun64 = 6,
};

// Window sizes and priorities are kept as raw bytes: a shortcut's show command (7 for
// "minimized, not activated") is stored unchanged.
enum TStartupWindowSize : uint8_t { swHidden = 0, swNormal = 1, swMinimized = 2, swMaximized = 3 };
enum TStartupPriority : uint8_t { spNormal = 0, spIdle = 1, spHigh = 2, spRealTime = 3 };
enum TExecutePhase : uint8_t {
    epStarting = 0,
    epWaitingIdle = 1,
    epWaitingExit = 2,
    epFinished = 3,
};

// A set of location kinds in one byte, bit n for kind n; the empty set means every kind.
using TLocationSet = uint8_t;
constexpr TLocationSet LocationBit(TStartupLocation l) {
    return static_cast<TLocationSet>(1u << l);
}
constexpr TLocationSet lsAll = 0;
constexpr TLocationSet lsMachineWide =
    LocationBit(slHKLMRun) | LocationBit(slCommonStartup) | LocationBit(slHKLMRun64);
constexpr TLocationSet lsUserWide =
    LocationBit(slHKCURun) | LocationBit(slUserStartup) | LocationBit(slHKCURun64);
constexpr TLocationSet lsRegistry = LocationBit(slHKLMRun) | LocationBit(slHKCURun) |
                                    LocationBit(slHKLMRun64) | LocationBit(slHKCURun64);
constexpr TLocationSet lsStartupDirs = LocationBit(slUserStartup) | LocationBit(slCommonStartup);
// Kinds above slHKCURun64 name none of the system's places (a record can carry any byte):
// bit 7 of a set stands for all of them.
constexpr TLocationSet lsUnknownKinds = 0x80;
inline bool IsKnownLocation(unsigned location) {
    return location <= slHKCURun64;
}
// A known kind is in a set when its bit is set, an unknown one when lsUnknownKinds is; the
// empty set holds everything.
bool InLocationSet(unsigned value, TLocationSet set);
inline bool IsMachineWide(unsigned location) {
    return InLocationSet(location, lsMachineWide) && location != 0;
}
inline bool IsRegistryLocation(unsigned location) {
    return location != 0 && InLocationSet(location, lsRegistry);
}

// Whether a name can be that of a shortcut in a Startup folder once ".lnk" is added: not empty,
// and none of the characters Windows forbids in file names (\ / : * ? " < > | and control
// characters), so that it names a file inside the folder and nothing else.
bool IsValidStartupLinkName(const std::string& name);

// Whether a file of that name (with any extension) would open a device rather than a file
// (CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9, in any case): no shortcut can be made under it.
bool IsReservedDeviceName(const std::string& name);

// Whether two locations address the same entry of one name: the user's Run key is shared by
// both registry views, and on 32-bit Windows the views do not exist at all.
bool SameSystemEntry(TStartupLocation a, TStartupLocation b);

// The registry view of a Run-key location: the 32-bit view for slHKLMRun and the 64-bit view
// for slHKLMRun64/slHKCURun64 on 64-bit Windows; no flag on 32-bit Windows.
REGSAM RegistryViewOf(TStartupLocation location);

extern const char* const RunKeyPath; // "Software\Microsoft\Windows\CurrentVersion\Run"

// The stored 16-byte block of an item, as the item record carries it.
#pragma pack(push, 1)
struct TStartupItemBlock {
    uint8_t Location = slNone;
    uint8_t Filler[3] = {0, 0, 0};
    int32_t Delay = 0;
    uint8_t WaitUntilActive = 0;
    uint8_t PauseUntilClosed = 0;
    uint8_t WindowSize = swNormal;
    uint8_t Priority = spNormal;
    uint8_t Skippable = 1;
    uint8_t Enabled = 1;
    uint8_t Managed = 0;
    uint8_t Spare = 0;
};
#pragma pack(pop)
static_assert(sizeof(TStartupItemBlock) == 16, "the item record stores the block as it lies");

// ---------------------------------------------------------------------------------------
// Command string

enum TCommandFlag : uint8_t { cfQuoted = 1, cfProgramFilesVar = 2, cfNoDirectory = 4 };

class TCommandStr {
public:
    explicit TCommandStr(const std::string& command = std::string());
    void SetCommand(const std::string& command);
    std::string GetCommand() const;
    void SetProgram(const std::string& program);
    std::string ResolvedProgram() const;

    const std::string& Command() const { return command_; }
    const std::string& Program() const { return program_; }
    const std::string& Params() const { return params_; }
    void SetParams(const std::string& params);
    uint8_t Flags() const { return flags_; }
    // Whether the program or the parameters were changed since the command was last set: only
    // then is the command built from them; else it is the text as given.
    bool Edited() const { return edited_; }

private:
    bool SplitAtExistingPrefix();

    std::string command_;
    std::string program_;
    std::string params_;
    uint8_t flags_ = 0;
    // The command wrote its parameters right against the program (prog --cfg="a b"):
    // GetCommand gives them back without a blank between.
    bool joined_ = false;
    bool edited_ = false;
};

// The text with its environment references expanded as the shell that starts the entries
// expands them: on 64-bit Windows with the 64-bit values (%ProgramFiles%, %CommonProgramFiles%),
// also in a 32-bit program. A reference to a variable that is not set stays as written.
std::string ExpandCommandReferences(const std::string& text);

// Folder, a backslash unless the folder is empty or ends in one, then the file-name part of name.
std::string CombinePath(const std::string& folder, const std::string& name);
std::string GetEnvVar(const std::string& name);
void LoadSearchPath(TStringList& list);

// Folders that program resolution needs, computed once at start (InitStartupPaths computes
// them again, for tests that change the environment).
struct TStartupPaths {
    std::string ComSpec;
    std::string ProgramFilesDir;    // with a final backslash
    std::string ProgramFilesX86Dir; // with a final backslash
    TStringList SearchPath;
    // Where a bare program name is looked for, in order: the System directory, the 16-bit
    // System folder, the Windows directory, then the folders of the search path.
    TStringList SearchFolders;
};
void InitStartupPaths();
const TStartupPaths& StartupPaths();

// ---------------------------------------------------------------------------------------
// Startup item

class EStartupItemError : public Exception {
public:
    using Exception::Exception;
};

class TStartupItem {
public:
    TStartupItem();
    ~TStartupItem();
    TStartupItem(const TStartupItem&) = delete;
    TStartupItem& operator=(const TStartupItem&) = delete;

    // Fields
    TStartupLocation OriginalLocation() const { return originalLocation_; }
    // The name under which the entry is in the system at OriginalLocation: the entry a removal
    // takes away and a rename moves. It follows Name until the user renames the item, and again
    // once an apply has placed the entry under the new name; a failed apply keeps it.
    const std::string& OriginalName() const { return originalName_ ? *originalName_ : name_; }
    TStartupLocation Location() const { return static_cast<TStartupLocation>(block_.Location); }
    int32_t Delay() const { return block_.Delay; }
    bool WaitUntilActive() const { return block_.WaitUntilActive != 0; }
    bool PauseUntilClosed() const { return block_.PauseUntilClosed != 0; }
    uint8_t WindowSize() const { return block_.WindowSize; }
    uint8_t Priority() const { return block_.Priority; }
    bool Skippable() const { return block_.Skippable != 0; }
    bool Enabled() const { return block_.Enabled != 0; }
    bool Managed() const { return block_.Managed != 0; }
    bool Modified() const { return modified_; }
    bool Deleted() const { return deleted_; }
    const std::string& Name() const { return name_; }
    const std::string& StartIn() const { return startIn_; }
    const std::string& IconLocation() const { return iconLocation_; }
    int32_t IconIndex() const { return iconIndex_; }
    const std::string& Description() const { return description_; }
    TStartupItems* Owner() const { return owner_; }
    const TCommandStr& Command() const { return command_; }
    const TStartupItemBlock& Block() const { return block_; }

    std::string GetCommand() const { return command_.GetCommand(); }
    std::string GetProgram() const { return command_.Program(); }
    std::string GetParams() const { return command_.Params(); }
    std::string GetResolvedProgram() const { return command_.ResolvedProgram(); }
    std::string GetStartIn() const;

    // The per-item block of the owner's ItemDataSize bytes, zeroed and made on first use;
    // nullptr when the item has no owner or the owner's size is 0.
    void* Data();
    bool HasData() const { return data_ != nullptr; }

    bool IsReadOnly() const;
    bool CanModifyLocation(unsigned location) const;

    // Setters: nothing while read-only; a new value is stored and marks the item changed.
    void SetName(const std::string& value);
    void SetLocation(TStartupLocation value);
    void SetDelay(int32_t value);
    void SetManaged(bool value);
    void SetWaitUntilActive(bool value);
    void SetPauseUntilClosed(bool value);
    void SetWindowSize(uint8_t value);
    void SetPriority(uint8_t value);
    void SetSkippable(bool value);
    void SetEnabled(bool value);
    void SetDeleted(bool value);
    void MarkDeleted() { SetDeleted(true); }
    void SetParams(const std::string& value);
    void SetProgram(const std::string& value);
    void SetCommand(const std::string& value); // no read-only test

    // Direct stores for readers, loaders and editors: no read-only test, no change mark.
    void SetOriginalLocation(TStartupLocation value) { originalLocation_ = value; }
    void SetOriginalName(const std::string& value) { originalName_ = value; }
    void SetLocationDirect(TStartupLocation value) { block_.Location = value; }
    void SetNameDirect(const std::string& value) { name_ = value; }
    void SetStartIn(const std::string& value) { startIn_ = value; }
    void SetIconLocation(const std::string& value) { iconLocation_ = value; }
    void SetIconIndex(int32_t value) { iconIndex_ = value; }
    void SetDescription(const std::string& value) { description_ = value; }
    void SetParamsDirect(const std::string& value) { command_.SetParams(value); }
    void SetProgramDirect(const std::string& value) { command_.SetProgram(value); }
    void SetModified(bool value) { modified_ = value; }
    void ClearModified() { modified_ = false; }
    // The deleted mark without the read-only test (the runner drops collisions through it).
    void SetDeletedDirect(bool value) { deleted_ = value; }

    // The item as the system and the list files last agreed on it: read by a scan or from a list
    // file, or placed by an apply. A save whose apply fails records this instead of what did not
    // reach the system. None for an item that was never read nor applied.
    struct TAppliedState {
        std::string Name;
        std::string Command;
        TStartupItemBlock Block;
    };
    const TAppliedState* AppliedState() const { return applied_ ? &*applied_ : nullptr; }
    void MarkApplied();
    void ForgetApplied() { applied_.reset(); }
    // A copy of the item as last applied (AppliedState, with the fields the state leaves out
    // taken from the item), not deleted; nullptr when there is no such state.
    std::unique_ptr<TStartupItem> AppliedCopy() const;

    void Changed();
    void Assign(const TStartupItem& source);
    std::unique_ptr<TStartupItem> Clone() const;
    // Assign plus the shortcut fields that Assign leaves out (start-in folder, icon,
    // description): a full copy of an entry as read from the system.
    void AssignAll(const TStartupItem& source);

    // Item record. Strings are written whole; one longer than the reader accepts (32767
    // bytes) raises EStartupItemError naming the item and the field before anything is
    // written.
    void WriteToStream(TStream& stream, bool clearModified);
    // Raises Exception("Invalid content") for a record that is cut off or has a bad length.
    void ReadFromStream(TStream& stream, bool clearModified);

    // Starting
    DWORD Execute();
    bool IsExecutable() const;

    // Writing to and removing from the system's startup locations
    void AddToSystem();
    void RemoveFromSystem();
    void RemoveFromFormerLocation();
    void WriteToRegistry();
    bool WriteStartupLink();
    void RemoveFromRegistry(TStartupLocation location = slNone);
    void RemoveFromStartupDir(TStartupLocation location = slNone);

private:
    friend class TStartupItems;
    DWORD ExecuteByCreateProcess();
    DWORD ExecuteByShell();
    void ResortOwner();
    void RemoveEntry(const std::string& name, TStartupLocation location);
    void Placed();

    TStartupLocation originalLocation_ = slNone;
    std::optional<std::string> originalName_;
    std::optional<TAppliedState> applied_;
    TStartupItemBlock block_;
    bool modified_ = false;
    bool deleted_ = false;
    std::string name_;
    TCommandStr command_;
    std::string startIn_;
    std::string iconLocation_;
    int32_t iconIndex_ = 0;
    std::string description_;
    TStartupItems* owner_ = nullptr;
    std::unique_ptr<uint8_t[]> data_;
};

// The queue runner treats every item as read-only.
void SetAllItemsReadOnly(bool value);

// Queue order: items Windows starts first, then the queue by ascending delay.
int CompareStartupItems(const TStartupItem* item1, const TStartupItem* item2);

// ---------------------------------------------------------------------------------------
// Item list

class TStartupItems {
public:
    using TExecutePhaseEvent =
        std::function<void(TStartupItems& list, TStartupItem& item, TExecutePhase phase)>;
    // sender: the item that changed, or nullptr for the list itself
    using TChangeEvent = std::function<void(TStartupItem* sender)>;
    using TFilterEvent = std::function<bool(TStartupItem* item)>;

    explicit TStartupItems(bool ownsItems);
    ~TStartupItems();
    TStartupItems(const TStartupItems&) = delete;
    TStartupItems& operator=(const TStartupItems&) = delete;

    // An owning list takes the item over.
    void Add(TStartupItem* item);
    void Add(std::unique_ptr<TStartupItem> item) { Add(item.release()); }
    void Extract(TStartupItem* item);
    // Takes every item of source over, in source's order after the items already here, with
    // one sort and one change report. An owning source needs an owning list.
    void TakeAll(TStartupItems& source);
    void Clear();
    void PurgeDeleted();
    int Count() const { return static_cast<int>(list_.size()); }
    TStartupItem* Items(int index) const { return list_.at(static_cast<size_t>(index)); }
    TStartupItem* operator[](int index) const { return Items(index); }
    int IndexOf(const TStartupItem* item) const;
    bool IsModified() const;
    bool OwnsItems() const { return ownsItems_; }

    bool FindByName(const std::string& name, TStartupLocation location, int start,
                    TStartupItem*& item) const;
    bool IndexOfName(const std::string& name, TStartupLocation location, int start,
                     int& index) const;
    bool FindDuplicate(const TStartupItem* item, int& index, int start) const;

    bool Sorted() const { return sorted_; }
    void SetSorted(bool value);
    void Sort();

    void DoExecutePhase(TStartupItem* item, TExecutePhase phase);

    void SaveToStream(TStream& stream, bool clearModified, TLocationSet locations);
    // Reads records to the end of the stream. A damaged record raises "Invalid content" and
    // adds nothing of the stream to the list.
    void LoadFromStream(TStream& stream, bool clearModified, TLocationSet locations);

    std::vector<TStartupItem*>::const_iterator begin() const { return list_.begin(); }
    std::vector<TStartupItem*>::const_iterator end() const { return list_.end(); }

    TExecutePhaseEvent OnExecutePhase;
    TChangeEvent OnChange;
    TFilterEvent OnFilter;
    uint32_t ItemDataSize = 0;

private:
    void FireChange(TStartupItem* sender) {
        if (OnChange) OnChange(sender);
    }
    friend class TStartupItem;
    std::vector<TStartupItem*> list_;
    bool ownsItems_;
    bool sorted_ = false;
};

// ---------------------------------------------------------------------------------------
// Readers of the system's startup entries

class TStartupItemReader {
public:
    virtual ~TStartupItemReader() = default;
    virtual void Read(TStartupItems* items) = 0;
};

class TStartupItemRegistryReader : public TStartupItemReader {
public:
    void Read(TStartupItems* items) override;
    void ReadUserRun();
    void ReadMachineRun();

private:
    void ReadRunKey(TWinRegistry& registry, HKEY root, TStartupLocation location);
    TStartupItems* Items = nullptr;
    std::unique_ptr<TWinRegistry> Registry;
};

class TStartupStartupDirReader : public TStartupItemReader {
public:
    void Read(TStartupItems* items) override;
    void ReadFolder(const std::string& folder, TStartupLocation location);
    // One folder into the given list, outside a Read.
    void ReadFolder(TStartupItems* items, const std::string& folder, TStartupLocation location);

private:
    TStartupItems* Items = nullptr;
};

struct TShellLinkRecord {
    std::string FileName; // input
    std::string Path;
    std::string Arguments;
    std::string WorkingDirectory;
    std::string Description;
    std::string IconLocation;
    int32_t IconIndex = 0;
    int32_t ShowCmd = 0;
};
bool ReadShellLink(TShellLinkRecord& link);
