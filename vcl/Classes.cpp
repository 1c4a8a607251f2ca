/*
 * Implements the helpers every Strings gets on top of its virtual Count, Get, Insert and Clear. It
 * also implements StringList, which keeps its lines in a vector. StringList raises OnChange after
 * each edit, or once at the end of a BeginUpdate/EndUpdate bracket.
 */
#include "Classes.h"
#include <windows.h>
#include <stdexcept>

namespace vcl {

int Strings::IndexOf(std::string_view text) const {
    for (size_t i = 0; i < Count(); ++i) {
        std::string line = Get(i);
        // The comparison follows the user's locale rules, not a plain byte comparison.
        if (::CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE, line.data(), int(line.size()),
                             text.data(), int(text.size())) == CSTR_EQUAL)
            return int(i);
    }
    return -1;
}

void Strings::Assign(const std::vector<std::string>& lines) {
    // The bracket lets a batching list turn the Clear and every Add into one change notice.
    // EndUpdate also runs when an Add throws, so the update count never stays raised.
    BeginUpdate();
    try {
        Clear();
        for (const std::string& line : lines)
            Add(line);
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

std::vector<std::string> Strings::ToVector() const {
    std::vector<std::string> v;
    v.reserve(Count());
    for (size_t i = 0; i < Count(); ++i)
        v.push_back(Get(i));
    return v;
}

std::string Strings::Text() const {
    std::string s;
    for (size_t i = 0; i < Count(); ++i)
        s += Get(i) + "\r\n";
    return s;
}

void Strings::SetText(std::string_view text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) end = text.size();
        lines.emplace_back(text.substr(start, end - start));
        // A CR directly followed by LF ends one line, not two. "a\r\n\r\nb" gives "a", "", "b",
        // and a final line break adds no empty line, so SetText(Text()) gives back the same lines.
        if (end < text.size() && text[end] == '\r' && end + 1 < text.size() &&
            text[end + 1] == '\n')
            ++end;
        start = end + 1;
    }
    Assign(lines);
}

StringList::StringList(std::initializer_list<std::string> lines) {
    for (const std::string& line : lines)
        lines_.push_back({line, nullptr});
}

void StringList::Changed() {
    // Inside an update bracket the change is only recorded, and EndUpdate reports it.
    if (updating_)
        changedWhileUpdating_ = true;
    else if (OnChange)
        OnChange(this);
}

void StringList::Put(size_t index, const std::string& text) {
    lines_.at(index).text = text;
    Changed();
}

void StringList::Insert(size_t index, const std::string& text) {
    if (index > lines_.size()) throw std::out_of_range("StringList index out of range");
    lines_.insert(lines_.begin() + ptrdiff_t(index), Line{text, nullptr});
    Changed();
}

void StringList::Delete(size_t index) {
    if (index >= lines_.size()) throw std::out_of_range("StringList index out of range");
    lines_.erase(lines_.begin() + ptrdiff_t(index));
    Changed();
}

void StringList::Clear() {
    lines_.clear();
    Changed();
}

void StringList::EndUpdate() {
    // Only the outermost EndUpdate reports, and only if something changed. A call while the count
    // is zero does nothing.
    if (updating_ > 0 && --updating_ == 0 && changedWhileUpdating_) {
        changedWhileUpdating_ = false;
        if (OnChange) OnChange(this);
    }
}

} // namespace vcl
