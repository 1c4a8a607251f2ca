// A save killed at any instant leaves every list file whole: the helper "listsaver" saves two
// lists in turn into two files, over and over, and is ended with TerminateProcess after waits
// of varied length, round after round. After each kill both files must be exactly one of the
// two lists as saved (so their header and digest are valid), never a torn mixture or a cut.
#include "TestSupport.h"
#include "base/Handles.h"
#include "base/SysUtils.h"
#include "system/ItemListFile.h"
#include <gtest/gtest.h>
#include <windows.h>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

constexpr int kRounds = 40;
constexpr DWORD kGuardMs = 60000; // only against a hang

Bytes ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// A list of a few items; the two lists differ in size, so a cut or a mixture of the two cannot
// pass for either.
Bytes SavedList(const std::string& path, int items, const std::string& tag) {
    TStartupItems list(true);
    for (int i = 0; i < items; ++i) {
        auto item = std::make_unique<TStartupItem>();
        item->SetNameDirect(tag + " item " + std::to_string(i));
        item->SetCommand("C:\\Tools\\" + tag + ".exe /n " + std::to_string(i) + " " +
                         std::string(static_cast<size_t>(40 * i), tag[0]));
        item->SetDelay(1000 * i);
        item->SetManaged(true);
        item->SetLocationDirect(slHKCURun);
        item->SetOriginalLocation(slHKCURun);
        list.Add(std::move(item));
    }
    SaveItemList(list, path, ItemListKindList, lsAll);
    return ReadAll(path);
}

// Which of the two lists the file holds: "A", "B", or what is wrong with it.
std::string Verdict(const std::string& path, const Bytes& a, const Bytes& b) {
    const Bytes bytes = ReadAll(path);
    if (bytes != a && bytes != b)
        return "torn: " + std::to_string(bytes.size()) + " bytes, neither list";
    TStartupItems items(true);
    try {
        LoadItemList(items, path, false);
    } catch (const Exception& e) {
        return "unreadable: " + e.Message();
    }
    return bytes == a ? "A" : "B";
}

TEST(KilledSave, EveryListFileIsTheOldOrTheNewOne) {
    const std::string folder = MakeScratchFolder("killsave");
    const Bytes a = SavedList(folder + "\\a.vy", 3, "Alpha");
    const Bytes b = SavedList(folder + "\\b.vy", 9, "Bravo");
    ASSERT_NE(a.size(), b.size());
    const std::vector<std::string> targets = {folder + "\\user.vy", folder + "\\machine.vy"};

    // The check itself can fail: a list cut short, or the start of one with the end of the
    // other, is neither.
    {
        Bytes cut(a.begin(), a.end() - 1);
        WriteAll(targets[0], cut);
        EXPECT_EQ(Verdict(targets[0], a, b).substr(0, 5), "torn:");
        Bytes mixed(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(a.size()));
        std::copy(a.begin() + 100, a.end(), mixed.begin() + 100);
        WriteAll(targets[0], mixed);
        EXPECT_EQ(Verdict(targets[0], a, b).substr(0, 5), "torn:");
    }
    for (const std::string& target : targets)
        WriteAll(target, a);

    const std::string counterName = Format("KavrelListSaverCounter%lu", ::GetCurrentProcessId());
    UniqueHandle mapping(::CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                              2 * sizeof(LONG), counterName.c_str()));
    ASSERT_TRUE(mapping);
    auto* counters =
        static_cast<volatile LONG*>(::MapViewOfFile(mapping.get(), FILE_MAP_WRITE, 0, 0, 0));
    ASSERT_TRUE(counters);
    volatile LONG& running = counters[0];
    volatile LONG& rounds = counters[1];

    std::string commandLine = Quoted(TestProgramFolder() + "listsaver.exe") + " " +
                              Quoted(folder + "\\a.vy") + " " + Quoted(folder + "\\b.vy") + " " +
                              counterName;
    for (const std::string& target : targets)
        commandLine += " " + Quoted(target);

    // Waits of 0 to 24 ms, in a fixed order, after the saver's first round or (now and then)
    // as soon as it runs, so some kills come before its first round has ended. A process is
    // never ended while Wine still sets it up: one killed then may linger.
    uint32_t state = 0x6B696C6C;
    int saves = 0, seenA = 0, seenB = 0;
    const DWORD began = ::GetTickCount();
    for (int round = 0; round < kRounds; ++round) {
        state = state * 1664525u + 1013904223u;
        const DWORD wait = (state >> 8) % 25;
        const bool early = (state >> 20) % 6 == 0;
        SCOPED_TRACE(Format("round %d, %s wait %lu ms", round, early ? "early" : "late",
                            static_cast<unsigned long>(wait)));
        running = 0;
        rounds = 0;

        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION info{};
        std::string line = commandLine;
        ASSERT_TRUE(::CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE,
                                     CREATE_NO_WINDOW, nullptr, nullptr, &startup, &info))
            << ::GetLastError();
        UniqueHandle process(info.hProcess), thread(info.hThread);
        volatile LONG& awaited = early ? running : rounds;
        const DWORD start = ::GetTickCount();
        while (awaited == 0 && ::GetTickCount() - start < kGuardMs) {
            DWORD code = STILL_ACTIVE;
            ::GetExitCodeProcess(process.get(), &code);
            ASSERT_EQ(code, static_cast<DWORD>(STILL_ACTIVE)) << "the saver ended";
            ::Sleep(1);
        }
        if (awaited == 0) ::TerminateProcess(process.get(), 9);
        ASSERT_NE(awaited, 0) << "the saver did not get going";
        ::Sleep(wait);
        ASSERT_TRUE(::TerminateProcess(process.get(), 9));
        ASSERT_EQ(::WaitForSingleObject(process.get(), kGuardMs),
                  static_cast<DWORD>(WAIT_OBJECT_0));
        saves += rounds * static_cast<int>(targets.size());

        for (const std::string& target : targets) {
            const std::string verdict = Verdict(target, a, b);
            ASSERT_TRUE(verdict == "A" || verdict == "B") << target << ": " << verdict;
            (verdict == "A" ? seenA : seenB) += 1;
        }
    }
    std::printf("%d kill rounds in %lu ms; at least %d whole saves; files found as list A %d, "
                "as list B %d times\n",
                kRounds, static_cast<unsigned long>(::GetTickCount() - began), saves, seenA, seenB);
    RecordProperty("rounds", kRounds);
    ::UnmapViewOfFile(const_cast<LONG*>(counters));
}

} // namespace
