// Saves item lists in a loop until it is killed, so a test can end it at any instant of a save.
//   listsaver.exe <list A> <list B> <shared counter name> <target>...
// The named shared memory holds two counters: the first is set once the saver runs, the
// second counts its rounds. Both lists are read; then round n writes list B (n even) or list A
// (n odd) to every target in turn through the programs' own save. The test waits for one of
// the counters before it starts timing its kill, so it never ends a process that is still
// being set up. A saver left alone ends after ten minutes.
#include "system/ItemListFile.h"
#include <windows.h>
#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 5) return 2;
    try {
        HANDLE mapping = ::OpenFileMappingA(FILE_MAP_WRITE, FALSE, argv[3]);
        if (!mapping) return 3;
        auto* counters = static_cast<volatile LONG*>(
            ::MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 2 * sizeof(LONG)));
        if (!counters) return 3;
        ::InterlockedExchange(const_cast<LONG*>(&counters[0]), 1);
        TStartupItems a(true), b(true);
        LoadItemList(a, argv[1], false);
        LoadItemList(b, argv[2], false);
        std::vector<std::string> targets(argv + 4, argv + argc);
        const DWORD began = ::GetTickCount();
        for (LONG round = 0; ::GetTickCount() - began < 600000; ++round) {
            TStartupItems& list = round % 2 == 0 ? b : a;
            for (const std::string& target : targets)
                SaveItemList(list, target, ItemListKindList, lsAll);
            ::InterlockedExchange(const_cast<LONG*>(&counters[1]), round + 1);
        }
    } catch (const std::exception& e) {
        std::printf("listsaver: %s\n", e.what());
        return 1;
    }
    return 0;
}
