#pragma once
// What the main window shows of an item and how its lists order items, apart from any
// window, so the rules can be checked on their own.
#include <cstdint>
#include <string>

class TStartupItem;
namespace vcl {
class Node;
}

// Every item of the managed list carries this record in its data block: the index of its
// icon in the window's icon list (-1 until one is added) and its node in the list that shows
// it. The block is zeroed when made, so Made tells a fresh record from one with image 0.
struct TItemViewRecord {
    int32_t ImageIndex;
    int32_t Made;
    vcl::Node* Node;
};
// The record of the item, made on first use; none when the item has no owning list with a
// data size.
TItemViewRecord* ItemViewRecord(TStartupItem* item);

// A delay as "hh:mm:ss" of its whole seconds; hours run past 99 as they must.
std::string DelayText(int32_t milliseconds);

// The system list's order for a sort column: 0 name, location kind, command; 1 command,
// location kind; 2 location kind, name, command. Texts without regard to ASCII case; a missing
// item compares equal.
int CompareSystemItems(const TStartupItem* a, const TStartupItem* b, int column);
// The queue's order, whatever the column: by delay.
int CompareQueuedItems(const TStartupItem* a, const TStartupItem* b);
// Texts compared byte by byte with ASCII letters folded to lower case.
int CompareAsciiText(const std::string& a, const std::string& b);

// The delay an item dropped into the queue gets: the last queued delay plus the interval when
// every new item goes last or the item has none; else its own.
int32_t QueueDropDelay(int32_t itemDelay, bool alwaysLast, int32_t lastQueuedDelay,
                       int32_t interval);

// The delay of the k-th (from 1) of count queued items spread over maxMilliseconds: k times a
// step of whole seconds (the maximum's seconds divided by count, truncated). A step that
// truncates to 0 would give delays the item editor refuses; such items get 1000 ms, the least
// delay an item may have.
int32_t DividedDelay(int32_t maxMilliseconds, int count, int k);
