#include "StartupLib.h"
#include <cstring>
#include <iterator>
#include <string>

// The record is read and written field by field in little-endian order, which is the
// in-memory order of every target this program is built for.

namespace {

// Longest string a record may carry. Strings are written whole, so a command longer than a
// path is kept as it was queued instead of being cut into a different command.
constexpr int32_t MaxRecordString = 32767;

[[noreturn]] void InvalidContent() {
    throw Exception("Invalid content");
}

void WriteInt32(TStream& stream, int32_t value) {
    stream.Write(&value, sizeof value);
}

void WriteString(TStream& stream, const std::string& text) {
    WriteInt32(stream, static_cast<int32_t>(text.size()));
    stream.Write(text.data(), text.size());
}

int32_t ReadInt32(TStream& stream) {
    int32_t value = 0;
    if (!stream.ReadExact(&value, sizeof value)) InvalidContent();
    return value;
}

std::string ReadString(TStream& stream) {
    int32_t length = ReadInt32(stream);
    if (length < 0 || length > MaxRecordString) InvalidContent();
    std::string text(static_cast<size_t>(length), '\0');
    if (length > 0 && !stream.ReadExact(text.data(), text.size())) InvalidContent();
    // The text ends at its first zero byte, as a stored C string would.
    text.resize(std::strlen(text.c_str()));
    return text;
}

// The item's name as a message quotes it: an overlong name is cut, so that the message stays
// readable.
std::string QuotedItemName(const std::string& name) {
    constexpr size_t MaxShown = 60;
    if (name.size() <= MaxShown) return "\"" + name + "\"";
    return "\"" + name.substr(0, MaxShown) + "...\"";
}

} // namespace

void TStartupItem::WriteToStream(TStream& stream, bool clearModified) {
    const std::string command = GetCommand();
    const std::string* strings[] = {&name_, &command, &startIn_, &iconLocation_, &description_};
    static const char* const fieldNames[] = {"name", "command line", "start-in folder",
                                             "icon location", "description"};
    // A string the reader would refuse must not reach the file: that would lose the whole
    // file at the next load. Refuse before any byte of the record is written, naming what
    // the user has to shorten.
    for (size_t i = 0; i < std::size(strings); ++i)
        if (strings[i]->size() > static_cast<size_t>(MaxRecordString))
            throw EStartupItemError(
                "The " + std::string(fieldNames[i]) + " of the item " + QuotedItemName(name_) +
                " is too long to be saved: " + std::to_string(strings[i]->size()) +
                " bytes, at most " + std::to_string(MaxRecordString) + ".");
    if (clearModified) modified_ = false;
    for (const std::string* s : strings)
        WriteString(stream, *s);
    WriteInt32(stream, iconIndex_);
    TStartupItemBlock block = block_;
    std::memset(block.Filler, 0, sizeof block.Filler);
    stream.Write(&block, sizeof block);
}

void TStartupItem::ReadFromStream(TStream& stream, bool clearModified) {
    std::string name = ReadString(stream);
    std::string command = ReadString(stream);
    std::string startIn = ReadString(stream);
    std::string iconLocation = ReadString(stream);
    std::string description = ReadString(stream);
    int32_t iconIndex = ReadInt32(stream);
    TStartupItemBlock block;
    if (!stream.ReadExact(&block, sizeof block)) InvalidContent();

    name_ = std::move(name);
    SetCommand(command);
    startIn_ = std::move(startIn);
    iconLocation_ = std::move(iconLocation);
    description_ = std::move(description);
    iconIndex_ = iconIndex;
    block_ = block;
    originalLocation_ = static_cast<TStartupLocation>(block_.Location);
    originalName_.reset();
    MarkApplied();
    if (clearModified) modified_ = false;
}

void TStartupItems::SaveToStream(TStream& stream, bool clearModified, TLocationSet locations) {
    for (TStartupItem* item : list_) {
        if (item->Deleted() || !InLocationSet(item->Location(), locations)) continue;
        item->WriteToStream(stream, true);
        if (clearModified) item->ClearModified();
    }
}

void TStartupItems::LoadFromStream(TStream& stream, bool clearModified, TLocationSet locations) {
    // Every record is read before the first is added, so a damaged stream adds nothing.
    std::vector<std::unique_ptr<TStartupItem>> loaded;
    while (stream.Position() < stream.Size()) {
        auto item = std::make_unique<TStartupItem>();
        item->ReadFromStream(stream, clearModified);
        if (InLocationSet(item->Location(), locations)) loaded.push_back(std::move(item));
    }
    // Sorted once at the end, not after every item.
    const bool wasSorted = sorted_;
    sorted_ = false;
    try {
        for (auto& item : loaded)
            Add(std::move(item));
    } catch (...) {
        sorted_ = wasSorted;
        if (sorted_) Sort();
        throw;
    }
    SetSorted(wasSorted);
}
