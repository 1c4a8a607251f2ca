#pragma once
// String lists: Strings is the interface every list of texts offers (a combo box's items, a
// plain StringList), so one client can fill any of them.
#include "Types.h"
#include <string>
#include <string_view>
#include <vector>

namespace vcl {

class Strings : public Object {
public:
    virtual size_t Count() const = 0;
    virtual std::string Get(size_t index) const = 0;
    // Replaces one line; the owner keeps its selection where it has one.
    virtual void Put(size_t index, const std::string& text) = 0;
    virtual void Insert(size_t index, const std::string& text) = 0;
    virtual void Delete(size_t index) = 0;
    virtual void Clear() = 0;
    virtual void BeginUpdate() {}
    virtual void EndUpdate() {}

    std::string operator[](size_t index) const { return Get(index); }
    size_t Add(const std::string& text) {
        Insert(Count(), text);
        return Count() - 1;
    }
    // The index of the first line equal to text without regard to case; -1 when none.
    int IndexOf(std::string_view text) const;
    void Assign(const std::vector<std::string>& lines);
    std::vector<std::string> ToVector() const;
    // The lines joined by CR LF; SetText splits at CR LF, LF or CR.
    std::string Text() const;
    void SetText(std::string_view text);
};

// A list of texts held in memory, each with an optional object pointer.
class StringList : public Strings {
public:
    StringList() = default;
    StringList(std::initializer_list<std::string> lines);

    size_t Count() const override { return lines_.size(); }
    std::string Get(size_t index) const override { return lines_.at(index).text; }
    void Put(size_t index, const std::string& text) override;
    void Insert(size_t index, const std::string& text) override;
    void Delete(size_t index) override;
    void Clear() override;
    void BeginUpdate() override { ++updating_; }
    void EndUpdate() override;

    void* Objects(size_t index) const { return lines_.at(index).object; }
    void SetObjects(size_t index, void* object) { lines_.at(index).object = object; }

    NotifyEvent OnChange;

private:
    void Changed();
    struct Line {
        std::string text;
        void* object = nullptr;
    };
    std::vector<Line> lines_;
    int updating_ = 0;
    bool changedWhileUpdating_ = false;
};

} // namespace vcl
