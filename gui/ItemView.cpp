/*
 * Keeps the main window's item rules free of any window: each item's lazily set view record, the
 * delay text, and the orderings and delays the lists use. CompareSystemItems chains
 * CompareAsciiText keys with the difference of two location kinds. QueueDropDelay and DividedDelay
 * only do arithmetic on millisecond delays.
 */
#include "ItemView.h"
#include "startup/StartupLib.h"
#include <cstdio>

TItemViewRecord* ItemViewRecord(TStartupItem* item) {
    if (!item) return nullptr;
    auto* record = static_cast<TItemViewRecord*>(item->Data());
    // A null data block is answered as null. A record already made keeps the ImageIndex and Node
    // stored in it.
    if (record && !record->Made) {
        record->ImageIndex = -1;
        record->Node = nullptr;
        record->Made = 1;
    }
    return record;
}

std::string DelayText(int32_t milliseconds) {
    // Sub-second parts are dropped before formatting. Example: 3725000 ms is 3725 s, which gives
    // "01:02:05"; 999 ms gives "00:00:00".
    const int32_t seconds = milliseconds / 1000;
    char text[32];
    std::snprintf(text, sizeof text, "%.2d:%.2d:%.2d", seconds / 3600, seconds % 3600 / 60,
                  seconds % 60);
    return text;
}

int CompareAsciiText(const std::string& a, const std::string& b) {
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        unsigned char ca = static_cast<unsigned char>(a[i]);
        unsigned char cb = static_cast<unsigned char>(b[i]);
        // Only A to Z are folded, so bytes above 127 compare by their raw value.
        if (ca >= 'A' && ca <= 'Z') ca = static_cast<unsigned char>(ca + 32);
        if (cb >= 'A' && cb <= 'Z') cb = static_cast<unsigned char>(cb + 32);
        if (ca != cb) return int(ca) - int(cb);
    }
    // When one text is a prefix of the other, the shorter sorts first: "ab" against "abc" gives
    // -1.
    return static_cast<int>(a.size()) - static_cast<int>(b.size());
}

int CompareSystemItems(const TStartupItem* a, const TStartupItem* b, int column) {
    if (!a || !b) return 0;
    // The kind key is the difference of the two Location values. It is used as a tie-breaker, or
    // as the first key in column 2.
    const int kinds = int(a->Location()) - int(b->Location());
    int result = 0;
    switch (column) {
    case 0:
        result = CompareAsciiText(a->Name(), b->Name());
        if (result == 0) result = kinds;
        if (result == 0) result = CompareAsciiText(a->GetCommand(), b->GetCommand());
        break;
    case 1:
        result = CompareAsciiText(a->GetCommand(), b->GetCommand());
        if (result == 0) result = kinds;
        break;
    case 2:
        result = kinds;
        if (result == 0) result = CompareAsciiText(a->Name(), b->Name());
        if (result == 0) result = CompareAsciiText(a->GetCommand(), b->GetCommand());
        break;
    default:
        break;
    }
    return result;
}

int CompareQueuedItems(const TStartupItem* a, const TStartupItem* b) {
    if (!a || !b) return 0;
    // Delays are never negative as stored, but a difference of two could overflow.
    return a->Delay() < b->Delay() ? -1 : (a->Delay() > b->Delay() ? 1 : 0);
}

int32_t QueueDropDelay(int32_t itemDelay, bool alwaysLast, int32_t lastQueuedDelay,
                       int32_t interval) {
    // Example: alwaysLast false, itemDelay 0, last queued 30000 and interval 5000 give 35000. With
    // itemDelay 12000 the answer is 12000.
    if (alwaysLast || itemDelay == 0) return lastQueuedDelay + interval;
    return itemDelay;
}

int32_t DividedDelay(int32_t maxMilliseconds, int count, int k) {
    if (count <= 0) return 0;
    // Example: a maximum of 60000 over 4 items gives a step of 15 s, so k = 2 gets 30000. A
    // maximum of 3000 over 5 items gives a step of 3/5 = 0, so every k gets 1000.
    const int32_t step = maxMilliseconds / 1000 / count;
    if (step == 0) return 1000;
    return k * step * 1000;
}
