#pragma once
// The log of the queue recorder helper (helpers/queuerecgui.cpp): one line per start with its
// tag, the tick count, whether a show state was passed and which, and the process's creation
// time. The lines are in the order the recorders got going, which on a loaded machine need not
// be the order they were started in: that order is the one of the creation times.
#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

struct Start {
    std::string tag;
    unsigned long tick = 0;
    int showFlag = -1;
    int show = -1;
    unsigned long long created = 0;
};

inline std::vector<Start> ReadRecordedStarts(const std::string& log) {
    std::vector<Start> starts;
    std::ifstream in(log);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        Start start;
        if (fields >> start.tag >> start.tick >> start.showFlag >> start.show >> start.created)
            starts.push_back(start);
    }
    // Two starts are never created in the same instant: the starter waits for each creation.
    std::stable_sort(starts.begin(), starts.end(),
                     [](const Start& a, const Start& b) { return a.created < b.created; });
    return starts;
}
