// What loading an item-list file costs against reading it and hashing it.
//
// An item-list file of 10,000 records (the commands of bench::Command; a fifth of the items
// shortcuts with a start-in folder, an icon and a description; a third queued) is loaded and
// verified by LoadItemList (read, SHA-256 of the records compared with the header, every record
// made an item) and timed against the floor: reading the same file and hashing all of it with
// BCrypt's SHA-256, nothing else. Rounds alternate the two; it prints the best and the median
// times and their ratios. Prints figures only; nothing here passes or fails.
//
// Most commands name program files that exist (made for the run); with "--stale" every program
// is missing, the costliest case for splitting the commands.
//
// Then files of about 1 MB crafted to make splitting expensive (commands of one hostile shape,
// 32 of 32,000 bytes or 256 of 4,000, in a list that also names a missing folder) are loaded
// beside plain files of the same sizes; it prints each load's time and its time per megabyte.
#include "StartupBench.h"
#include "base/Handles.h"
#include "base/BCryptHandles.h"
#include "base/Streams.h"
#include "system/ItemListFile.h"
#include <windows.h>
#include <bcrypt.h>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int RecordCount = 10000;
constexpr int Rounds = 21;

std::unique_ptr<TStartupItem> MakeItem(int number) {
    auto item = std::make_unique<TStartupItem>();
    const std::string n = std::to_string(number);
    item->SetNameDirect("Bench Item " + n);
    if (number % 5 == 4) {
        const std::string target = bench::LinkTarget(number);
        item->SetLocationDirect(number % 10 == 9 ? slCommonStartup : slUserStartup);
        item->SetCommand(target + " /start /id=" + n);
        item->SetStartIn(ExcludeTrailingBackslash(ExtractFilePath(target)));
        item->SetIconLocation(target);
        item->SetIconIndex(number % 4);
        item->SetDescription("Link app number " + n);
    } else {
        item->SetLocationDirect(number % 3 == 0 ? slHKLMRun : slHKCURun);
        item->SetCommand(bench::Command(number));
    }
    item->SetOriginalLocation(item->Location());
    if (number % 3 == 1) {
        item->SetManaged(true);
        item->SetDelay(1000 + 250 * number);
        item->SetWaitUntilActive(number % 2 == 0);
    }
    return item;
}

// The floor's hash: BCrypt's SHA-256 of the whole buffer, on objects of its own.
bool HashWithBCrypt(const std::vector<uint8_t>& bytes, uint8_t (&digest)[32]) {
    UniqueBCryptAlgorithm algorithm;
    if (!BCRYPT_SUCCESS(
            ::BCryptOpenAlgorithmProvider(algorithm.put(), BCRYPT_SHA256_ALGORITHM, nullptr, 0)))
        return false;
    UniqueBCryptHash hash;
    return BCRYPT_SUCCESS(
               ::BCryptCreateHash(algorithm.get(), hash.put(), nullptr, 0, nullptr, 0, 0)) &&
           BCRYPT_SUCCESS(::BCryptHashData(hash.get(), const_cast<PUCHAR>(bytes.data()),
                                           static_cast<ULONG>(bytes.size()), 0)) &&
           BCRYPT_SUCCESS(::BCryptFinishHash(hash.get(), digest, sizeof digest, 0));
}

std::string ScratchFile() {
    char temp[MAX_PATH];
    ::GetTempPathA(MAX_PATH, temp);
    return IncludeTrailingBackslash(temp) + "kavrel-itemlist-bench.vy";
}

constexpr int CraftedRecords = 32;
constexpr size_t CraftedLength = 32000; // a record string holds at most 32767 bytes
constexpr int CraftedRounds = 5;

std::string Repeated(const std::string& head, const std::string& piece, size_t length) {
    std::string text = head;
    while (text.size() + piece.size() <= length)
        text += piece;
    return text;
}

// A list file whose records carry the given commands, one after the other; the first record
// names a program in a missing folder, so the probe cache knows a missing folder.
long long WriteList(const std::string& path, const std::vector<std::string>& commands) {
    TStartupItems items(true);
    auto add = [&](const std::string& command) {
        auto item = std::make_unique<TStartupItem>();
        item->SetNameDirect("Crafted " + std::to_string(items.Count()));
        item->SetLocationDirect(slHKCURun);
        item->SetCommand(command);
        item->SetOriginalLocation(slHKCURun);
        items.Add(std::move(item));
    };
    add("C:\\kavrel-bench-missing\\app.exe /x C:\\data\\file.txt");
    for (const std::string& command : commands)
        add(command);
    SaveItemList(items, path, ItemListKindList, lsAll);
    return static_cast<long long>(ReadFileBytes(path).size());
}

// The best of a few loads, in milliseconds; negative when a load failed.
double BestLoad(const std::string& path, int expected) {
    std::vector<double> times;
    for (int round = 0; round < CraftedRounds; ++round) {
        const double t0 = bench::NowMilliseconds();
        TStartupItems items(true);
        LoadItemList(items, path);
        times.push_back(bench::NowMilliseconds() - t0);
        if (items.Count() != expected) return -1;
    }
    return bench::Best(times);
}

int CraftedFiles(const std::string& path) {
    const struct {
        const char* shape;
        std::string head, piece, tail; // empty piece: plain commands
    } shapes[] = {
        {"plain commands of the same size", "", "", ""},
        {"a blank before every backslash", "C:\\nofolder", " \\a", ""},
        {"C:\\nofolder\\ then \" a\" repeated", "C:\\nofolder\\", " a", ""},
        {"bare words before a backslash", "", "a ", "\\x"},
        {"references to set variables", "%TEMP%\\", " %TEMP%", ""},
    };
    std::printf("\nLoading files of about 1 MB crafted against the splitting of commands, with "
                "long and short commands\n");
    std::printf("%-36s | %7s %7s %9s %9s %9s\n", "commands", "length", "records", "bytes",
                "load ms", "ms per MB");
    for (const auto& shape : shapes) {
        for (const size_t length : {CraftedLength, CraftedLength / 8}) {
            const int records = static_cast<int>(CraftedRecords * (CraftedLength / length));
            std::vector<std::string> commands;
            for (int number = 0; number < records; ++number) {
                if (!shape.piece.empty()) {
                    commands.push_back(
                        Repeated(shape.head, shape.piece, length - shape.tail.size()) + shape.tail);
                    continue;
                }
                // Plain lines padded to the same length with parameters.
                std::string command = bench::Command(number) + " ";
                while (command.size() + 8 <= length)
                    command += "/opt=" + std::to_string(command.size() % 97) + " ";
                commands.push_back(command);
            }
            const long long size = WriteList(path, commands);
            const double best = BestLoad(path, records + 1);
            if (best < 0) {
                std::printf("itemlist_bench: a crafted file did not load whole\n");
                return 1;
            }
            std::printf("%-36s | %7zu %7d %9lld %9.2f %9.2f\n", shape.shape, length, records, size,
                        best, best / (static_cast<double>(size) / (1024.0 * 1024.0)));
        }
    }
    std::printf("target: linear, the time per megabyte no higher for the long commands; within "
                "a few times the plain file's\n");
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const bool stale = bench::WantsStale(argc, argv);
    bench::Programs programs(RecordCount, stale);
    const std::string path = ScratchFile();
    {
        TStartupItems items(true);
        for (int number = 0; number < RecordCount; ++number)
            items.Add(MakeItem(number));
        SaveItemList(items, path, ItemListKindList, lsAll);
    }
    const long long size = static_cast<long long>(ReadFileBytes(path).size());

    std::vector<double> floor, load;
    int rc = 0;
    for (int round = 0; round <= Rounds; ++round) {
        const double t0 = bench::NowMilliseconds();
        const std::vector<uint8_t> bytes = ReadFileBytes(path);
        uint8_t digest[32];
        const bool hashed = HashWithBCrypt(bytes, digest);
        const double t1 = bench::NowMilliseconds();
        TStartupItems items(true);
        LoadItemList(items, path);
        const double t2 = bench::NowMilliseconds();
        if (!hashed || items.Count() != RecordCount) {
            std::printf("itemlist_bench: hashed %d, loaded %d items\n", hashed, items.Count());
            rc = 1;
            break;
        }
        if (round == 0) continue; // warm-up
        floor.push_back(t1 - t0);
        load.push_back(t2 - t1);
    }
    ::DeleteFileA(path.c_str());
    if (rc != 0) return rc;

    std::printf("Loading an item-list file of %d records (%lld bytes) against reading and "
                "hashing it (%s; %d rounds)\n",
                RecordCount, size,
                stale ? "every program missing" : "a tenth of the programs missing", Rounds);
    std::printf("%8s | %9s %9s %6s\n", "", "floor ms", "load ms", "ratio");
    std::printf("%8s | %9.2f %9.2f %6.2f\n", "best", bench::Best(floor), bench::Best(load),
                bench::Best(load) / bench::Best(floor));
    std::printf("%8s | %9.2f %9.2f %6.2f\n", "median", bench::Median(floor), bench::Median(load),
                bench::Median(load) / bench::Median(floor));
    std::printf("target: load at most 2 x the floor\n");
    rc = CraftedFiles(path);
    ::DeleteFileA(path.c_str());
    return rc;
}
