#pragma once
// The log of the queue recorder helper (helpers/queuerecgui.cpp): one line per start with its
// tag, the tick count, whether a show state was passed and which.
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

struct Start {
    std::string tag;
    unsigned long tick = 0;
    int showFlag = -1;
    int show = -1;
};

inline std::vector<Start> ReadRecordedStarts(const std::string& log) {
    std::vector<Start> starts;
    std::ifstream in(log);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        Start start;
        if (fields >> start.tag >> start.tick >> start.showFlag >> start.show)
            starts.push_back(start);
    }
    return starts;
}
