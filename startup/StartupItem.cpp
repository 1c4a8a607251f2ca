/*
 * Keeps the editable model of a startup entry and the list that holds entries. Each setter refuses
 * changes while the item is read-only, stores a new value and calls Changed, which marks the item
 * modified once and reports it to its owning list. An owning list sets each item's owner_, deletes
 * its items on Clear, PurgeDeleted and destruction, and re-sorts with CompareStartupItems while
 * sorted; an item destroyed elsewhere removes itself from its owner first. Assign, AssignAll,
 * Clone and AppliedCopy copy items, and MarkApplied snapshots the state last placed in the system.
 */
#include "StartupLib.h"
#include <algorithm>
#include <atomic>
#include <climits>

namespace {
// Shared by every item's IsReadOnly; atomic, so setting and reading it from different threads is
// defined.
std::atomic<bool> allItemsReadOnly{false};
} // namespace

void SetAllItemsReadOnly(bool value) {
    allItemsReadOnly = value;
}

int CompareStartupItems(const TStartupItem* item1, const TStartupItem* item2) {
    // Unmanaged items come first: item1 managed and item2 not gives 1. Equal flags and equal
    // delays give 0.
    if (item1->Managed() != item2->Managed()) return item1->Managed() ? 1 : -1;
    // The difference of two 32-bit delays may not fit an int: keep its sign.
    int64_t d = static_cast<int64_t>(item1->Delay()) - item2->Delay();
    // Example: delays 2147483647 and -1 differ by 2147483648, which clamps to INT_MAX and still
    // sorts item1 after.
    return static_cast<int>(std::clamp<int64_t>(d, INT_MIN, INT_MAX));
}

// ---------------------------------------------------------------------------------------
// TStartupItem

TStartupItem::TStartupItem() = default;

// Leaves the owner's vector without a pointer to freed memory; Clear and PurgeDeleted null owner_
// before deleting, so this search is skipped there.
TStartupItem::~TStartupItem() {
    if (owner_) owner_->Extract(this);
}

std::string TStartupItem::GetStartIn() const {
    if (!startIn_.empty()) return startIn_;
    // Without an explicit folder, the resolved program's folder is used: "C:\Tools\" becomes
    // "C:\Tools", while a lone "\" is kept because of the size test.
    std::string folder = ExtractFilePath(GetResolvedProgram());
    // "C:\" stays a root; every other folder loses its final backslash.
    bool driveRoot = folder.size() == 3 && folder[1] == ':';
    if (!driveRoot && folder.size() > 1 && folder.back() == '\\') folder.pop_back();
    return folder;
}

void* TStartupItem::Data() {
    if (!data_) {
        // ItemDataSize is read only here, on first use; a later change of the owner's size does
        // not resize an existing block.
        if (!owner_ || owner_->ItemDataSize == 0) return nullptr;
        data_.reset(new uint8_t[owner_->ItemDataSize]());
    }
    return data_.get();
}

bool TStartupItem::IsReadOnly() const {
    if (allItemsReadOnly) return true;
    // User-wide locations stay editable unless the global flag is set; CanModifyLocation asks
    // more, both IsAdmin and IsElevated.
    return IsMachineWide(block_.Location) && !WinProcessUser().HasAdminRights();
}

bool TStartupItem::CanModifyLocation(unsigned location) const {
    if (!IsMachineWide(location)) return true;
    const TWinProcessUser& user = WinProcessUser();
    return user.IsAdmin() && user.IsElevated();
}

void TStartupItem::ResortOwner() {
    // Only the setters that change a sort key (delay, managed flag) call this.
    if (owner_ && owner_->Sorted()) owner_->Sort();
}

void TStartupItem::SetName(const std::string& value) {
    if (IsReadOnly() || value == name_) return;
    // The entry keeps its name in the system until an apply renames it there.
    if (!originalName_) originalName_ = name_;
    name_ = value;
    Changed();
}

void TStartupItem::SetLocation(TStartupLocation value) {
    if (IsReadOnly() || value == block_.Location) return;
    block_.Location = value;
    Changed();
}

void TStartupItem::SetDelay(int32_t value) {
    if (IsReadOnly() || value == block_.Delay) return;
    block_.Delay = value;
    ResortOwner();
    Changed();
}

void TStartupItem::SetManaged(bool value) {
    if (IsReadOnly() || value == Managed()) return;
    block_.Managed = value;
    ResortOwner();
    Changed();
}

void TStartupItem::SetWaitUntilActive(bool value) {
    if (IsReadOnly() || value == WaitUntilActive()) return;
    block_.WaitUntilActive = value;
    Changed();
}

void TStartupItem::SetPauseUntilClosed(bool value) {
    if (IsReadOnly() || value == PauseUntilClosed()) return;
    block_.PauseUntilClosed = value;
    Changed();
}

void TStartupItem::SetWindowSize(uint8_t value) {
    if (IsReadOnly() || value == block_.WindowSize) return;
    block_.WindowSize = value;
    Changed();
}

void TStartupItem::SetPriority(uint8_t value) {
    if (IsReadOnly() || value == block_.Priority) return;
    block_.Priority = value;
    Changed();
}

void TStartupItem::SetSkippable(bool value) {
    if (IsReadOnly() || value == Skippable()) return;
    block_.Skippable = value;
    Changed();
}

void TStartupItem::SetEnabled(bool value) {
    if (IsReadOnly() || value == Enabled()) return;
    block_.Enabled = value;
    Changed();
}

void TStartupItem::SetDeleted(bool value) {
    if (IsReadOnly() || value == deleted_) return;
    deleted_ = value;
    Changed();
}

void TStartupItem::SetParams(const std::string& value) {
    if (IsReadOnly() || value == GetParams()) return;
    command_.SetParams(value);
    Changed();
}

void TStartupItem::SetProgram(const std::string& value) {
    // Compared with the resolved path: choosing the file that the stored text already names
    // is no change.
    if (IsReadOnly() || value == GetResolvedProgram()) return;
    command_.SetProgram(value);
    Changed();
}

void TStartupItem::SetCommand(const std::string& value) {
    if (value == GetCommand()) return;
    command_.SetCommand(value);
    Changed();
}

void TStartupItem::Changed() {
    // Reports once until the mark is cleared: three edits in a row fire one change event.
    if (modified_) return;
    modified_ = true;
    if (owner_) owner_->FireChange(this);
}

void TStartupItem::Assign(const TStartupItem& source) {
    if (&source == this) return;
    // Needed because the delay and flag setters below may already call Changed; the final test
    // then reports only a modification taken from the source.
    const bool wasModified = modified_;
    block_.Location = source.block_.Location;
    name_ = source.name_;
    // The command travels as text and is split again by the receiving TCommandStr; the deleted
    // mark and the start-in, icon and description fields are not copied.
    command_.SetCommand(source.GetCommand());
    // Judged after the location was copied: a read-only item takes delay and queue flag
    // as they are, without the setters' refusal.
    if (IsReadOnly()) {
        block_.Delay = source.block_.Delay;
        block_.Managed = source.block_.Managed;
    } else {
        // Through the setters, a differing delay or queue flag marks this item changed and
        // re-sorts its owner.
        SetDelay(source.Delay());
        SetManaged(source.Managed());
    }
    block_.WaitUntilActive = source.block_.WaitUntilActive;
    block_.PauseUntilClosed = source.block_.PauseUntilClosed;
    block_.WindowSize = source.block_.WindowSize;
    block_.Priority = source.block_.Priority;
    block_.Skippable = source.block_.Skippable;
    block_.Enabled = source.block_.Enabled;
    originalLocation_ = source.originalLocation_;
    originalName_ = source.originalName_;
    applied_ = source.applied_;
    if (!wasModified && source.modified_) Changed();
}

void TStartupItem::MarkApplied() {
    // Name, command text and the whole block, location included, are kept together.
    applied_ = TAppliedState{name_, GetCommand(), block_};
}

std::unique_ptr<TStartupItem> TStartupItem::AppliedCopy() const {
    if (!applied_) return nullptr;
    auto copy = std::make_unique<TStartupItem>();
    // Fields the snapshot lacks come from the current item; deleted_ stays false because Assign
    // never copies it.
    copy->AssignAll(*this);
    copy->name_ = applied_->Name;
    copy->command_.SetCommand(applied_->Command);
    copy->block_ = applied_->Block;
    copy->originalLocation_ = static_cast<TStartupLocation>(applied_->Block.Location);
    // Cleared so that OriginalName follows the applied name.
    copy->originalName_.reset();
    copy->modified_ = modified_;
    return copy;
}

std::unique_ptr<TStartupItem> TStartupItem::Clone() const {
    auto copy = std::make_unique<TStartupItem>();
    copy->Assign(*this);
    // Set after Assign, so the copy's mark matches the source whatever the setters did; the copy
    // has no owner, so nothing is reported.
    copy->modified_ = modified_;
    return copy;
}

void TStartupItem::AssignAll(const TStartupItem& source) {
    Assign(source);
    startIn_ = source.startIn_;
    iconLocation_ = source.iconLocation_;
    iconIndex_ = source.iconIndex_;
    description_ = source.description_;
}

// ---------------------------------------------------------------------------------------
// TStartupItems

TStartupItems::TStartupItems(bool ownsItems) : ownsItems_(ownsItems) {}

TStartupItems::~TStartupItems() {
    Clear();
}

void TStartupItems::Add(TStartupItem* item) {
    try {
        list_.push_back(item);
    } catch (...) {
        if (ownsItems_) delete item;
        throw;
    }
    // A non-owning list leaves owner_ alone: the item keeps reporting changes to and re-sorting
    // only its owning list.
    if (ownsItems_) item->owner_ = this;
    if (sorted_) Sort();
    // nullptr tells listeners the list itself changed.
    FireChange(nullptr);
}

void TStartupItems::Extract(TStartupItem* item) {
    // Removes without deleting; an item not in the list only has its owner link checked.
    auto it = std::find(list_.begin(), list_.end(), item);
    if (it != list_.end()) list_.erase(it);
    if (item->owner_ == this) item->owner_ = nullptr;
}

void TStartupItems::TakeAll(TStartupItems& source) {
    if (&source == this || source.list_.empty()) return;
    // Raised before anything moves, so both lists stay unchanged.
    if (source.ownsItems_ && !ownsItems_)
        throw Exception("A list that does not own its items cannot take over owned ones.");
    // Moved whole: one by one, each item would be searched for in the source and reported.
    list_.reserve(list_.size() + source.list_.size());
    std::vector<TStartupItem*> moved;
    moved.swap(source.list_);
    for (TStartupItem* item : moved) {
        list_.push_back(item);
        // Items owned by some other list keep that owner.
        if (item->owner_ == &source) item->owner_ = ownsItems_ ? this : nullptr;
    }
    if (sorted_) Sort();
    FireChange(nullptr);
}

void TStartupItems::Clear() {
    std::vector<TStartupItem*> items;
    // Swapped out first: the list is already empty while items are deleted; no change is reported.
    items.swap(list_);
    if (!ownsItems_) return;
    for (TStartupItem* item : items) {
        if (item->owner_ == this) item->owner_ = nullptr;
        delete item;
    }
}

void TStartupItems::PurgeDeleted() {
    size_t i = 0;
    while (i < list_.size()) {
        TStartupItem* item = list_[i];
        if (!item->Deleted()) {
            ++i;
            continue;
        }
        // i is not advanced: the next item shifts into slot i. Example: deleted items at 1 and 2
        // are both removed while i stays 1.
        list_.erase(list_.begin() + static_cast<std::ptrdiff_t>(i));
        if (ownsItems_) {
            if (item->owner_ == this) item->owner_ = nullptr;
            delete item;
        }
    }
}

int TStartupItems::IndexOf(const TStartupItem* item) const {
    auto it = std::find(list_.begin(), list_.end(), item);
    return it == list_.end() ? -1 : static_cast<int>(it - list_.begin());
}

bool TStartupItems::IsModified() const {
    return std::any_of(list_.begin(), list_.end(), [](TStartupItem* i) { return i->Modified(); });
}

bool TStartupItems::FindByName(const std::string& name, TStartupLocation location, int start,
                               TStartupItem*& item) const {
    int index = -1;
    if (!IndexOfName(name, location, start, index)) return false;
    item = list_[static_cast<size_t>(index)];
    return true;
}

bool TStartupItems::IndexOfName(const std::string& name, TStartupLocation location, int start,
                                int& index) const {
    // A negative start counts as 0; slNone matches items in any location.
    for (int i = std::max(start, 0); i < Count(); ++i) {
        const TStartupItem* item = list_[static_cast<size_t>(i)];
        if (SameText(item->Name(), name) && (location == slNone || item->Location() == location)) {
            index = i;
            return true;
        }
    }
    return false;
}

bool TStartupItems::FindDuplicate(const TStartupItem* item, int& index, int start) const {
    // Both sides are lowered; the item itself is skipped, so searching its own list finds only
    // other entries.
    const std::string program = LowerCase(item->GetResolvedProgram());
    const std::string params = LowerCase(item->GetParams());
    for (int i = std::max(start, 0); i < Count(); ++i) {
        const TStartupItem* other = list_[static_cast<size_t>(i)];
        if (other == item) continue;
        if (LowerCase(other->GetResolvedProgram()) == program &&
            LowerCase(other->GetParams()) == params) {
            index = i;
            return true;
        }
    }
    return false;
}

void TStartupItems::SetSorted(bool value) {
    if (value == sorted_) return;
    sorted_ = value;
    if (sorted_) Sort();
}

void TStartupItems::Sort() {
    // Stable, so items that compare equal, such as two unmanaged ones with delay 0, keep their
    // order of addition.
    std::stable_sort(list_.begin(), list_.end(), [](const TStartupItem* a, const TStartupItem* b) {
        return CompareStartupItems(a, b) < 0;
    });
}

void TStartupItems::DoExecutePhase(TStartupItem* item, TExecutePhase phase) {
    // Without a handler the phase is ignored.
    if (OnExecutePhase) OnExecutePhase(*this, *item, phase);
}
