// A mutation run over the files the programs read: item lists, backups, language files and the
// settings file. Valid files are damaged in a deterministic sequence (byte changes, cuts,
// insertions, edited record lengths and fields) and read back in this process. A run fails on
// a crash, on a case that does not end (a watchdog names it), on a changed list accepted as
// valid although its digest no longer matches, on a list that once loaded does not come back
// the same from its own save, and on a failed restore that touched the list it was to replace.
//
// The seed and the number of cases are fixed, so every run reads the same files; the
// environment may ask for other ones when hunting (KAVREL_MUTATION_SEED, KAVREL_MUTATIONS:
// the number of item-list cases, the other kinds following in proportion).
#include "TestSupport.h"
#include "base/SysUtils.h"
#include "lang/vLangMan.h"
#include "system/ItemListFile.h"
#include "system/qvo_system.h"
#include <gtest/gtest.h>
#include <windows.h>
#include <atomic>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint64_t kDefaultSeed = 0x4B415652454C3031ull;
constexpr int kDefaultListCases = 1200;
// A case that takes longer than this has hung: every file here is a few kilobytes.
constexpr DWORD kCaseCeilingMs = 30000;

uint64_t EnvNumber(const char* name, uint64_t fallback) {
    char buffer[64] = {};
    DWORD n = ::GetEnvironmentVariableA(name, buffer, sizeof buffer);
    if (n == 0 || n >= sizeof buffer) return fallback;
    return std::strtoull(buffer, nullptr, 0);
}

// splitmix64: small, fast and the same on every build.
class Random {
public:
    explicit Random(uint64_t seed) : state_(seed) {}
    uint64_t Next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // A number from 0 to n - 1 (n > 0).
    size_t Below(size_t n) { return static_cast<size_t>(Next() % n); }
    uint8_t Byte() { return static_cast<uint8_t>(Next()); }
    bool Chance(unsigned percent) { return Below(100) < percent; }

private:
    uint64_t state_;
};

// ---------------------------------------------------------------------------------------
// The case in progress, for the watchdog and for a crash report.

std::atomic<unsigned> caseSerial{0};
char caseText[512] = "(none)";

void BeginCase(const std::string& text) {
    std::snprintf(caseText, sizeof caseText, "%s", text.c_str());
    caseSerial.fetch_add(1);
}

LONG WINAPI ReportCrash(EXCEPTION_POINTERS* info) {
    std::printf("\nCRASH (exception 0x%08lX) in mutation case: %s\n",
                static_cast<unsigned long>(info->ExceptionRecord->ExceptionCode), caseText);
    std::fflush(stdout);
    return EXCEPTION_CONTINUE_SEARCH;
}

// Ends the process, naming the case, when one case runs past the ceiling.
class Watchdog {
public:
    Watchdog()
        : thread_([this] {
              unsigned seen = caseSerial.load();
              DWORD since = ::GetTickCount();
              while (!stop_.load()) {
                  ::Sleep(100);
                  const unsigned now = caseSerial.load();
                  if (now != seen) {
                      seen = now;
                      since = ::GetTickCount();
                  } else if (::GetTickCount() - since > kCaseCeilingMs) {
                      std::printf("\nHANG: no end after %lu ms in mutation case: %s\n",
                                  static_cast<unsigned long>(kCaseCeilingMs), caseText);
                      std::fflush(stdout);
                      ::ExitProcess(3);
                  }
              }
          }) {}
    ~Watchdog() {
        stop_.store(true);
        thread_.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// ---------------------------------------------------------------------------------------
// Files

Bytes ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << path;
}

unsigned U(size_t value) {
    return static_cast<unsigned>(value);
}

std::string Hex(const Bytes& bytes, size_t from, size_t count) {
    std::string text;
    for (size_t i = from; i < bytes.size() && i < from + count; ++i)
        text += Format("%02X", bytes[i]);
    return text;
}

// ---------------------------------------------------------------------------------------
// Item lists

// Every stored field of every item, one line each, in list order.
// A command whose program is empty or blank (a record may hold '" " /x') names nothing to
// start; its parameters are dropped when it is written again (the command of an empty program
// is empty), so with programCommandsOnly such a command is left out.
std::vector<std::string> Describe(const TStartupItems& items, bool programCommandsOnly = false) {
    std::vector<std::string> lines;
    for (const TStartupItem* item : items) {
        const TStartupItemBlock& b = item->Block();
        const bool noProgram = Trim(item->GetProgram()).empty();
        const std::string command =
            programCommandsOnly && noProgram ? "(no program)" : item->GetCommand();
        lines.push_back(item->Name() + "|" + command + "|" + item->StartIn() + "|" +
                        item->IconLocation() + "|" + std::to_string(item->IconIndex()) + "|" +
                        item->Description() + "|" +
                        Format("%u %d %u %u %u %u %u %u %u", b.Location, b.Delay, b.WaitUntilActive,
                               b.PauseUntilClosed, b.WindowSize, b.Priority, b.Skippable, b.Enabled,
                               b.Managed));
    }
    return lines;
}

struct ItemSpec {
    std::string name, command, startIn, icon, description;
    TStartupLocation location;
    int32_t delay;
    uint8_t windowSize;
    bool managed, enabled, pause;
};

std::vector<ItemSpec> SeedItems(const std::string& folder) {
    const std::string tool = folder + "\\tools\\tool.exe";
    return {
        {"Updater", Quoted(tool) + " /quiet --check", folder, tool, "Checks for updates", slHKCURun,
         0, swNormal, true, true, false},
        {"Tray", "%ProgramFiles%\\Tray Vendor\\tray.exe -min", "", "", "", slHKLMRun, 1500,
         swMinimized, true, true, false},
        {"Cleaner", folder + "\\tools\\My Tool\\clean up.exe now please", "", "", "", slHKCURun64,
         2500, swHidden, true, false, true},
        {"Notes", Quoted(folder + "\\docs\\notes.txt"), folder + "\\docs", "", "A document",
         slUserStartup, 30000, swMaximized, false, true, false},
        {"Long", Quoted(tool) + " " + std::string(300, 'x'), "", "shell32.dll", "", slCommonStartup,
         45000, 7, true, true, false},
        {"Machine", "C:\\Windows\\system32\\cmd.exe /c exit", "C:\\", "", "", slHKLMRun64, 100,
         swNormal, true, true, false},
    };
}

void FillList(TStartupItems& items, const std::vector<ItemSpec>& specs) {
    for (const ItemSpec& s : specs) {
        auto item = std::make_unique<TStartupItem>();
        item->SetNameDirect(s.name);
        item->SetCommand(s.command);
        item->SetStartIn(s.startIn);
        item->SetIconLocation(s.icon);
        item->SetIconIndex(static_cast<int32_t>(s.name.size()));
        item->SetDescription(s.description);
        item->SetDelay(s.delay);
        item->SetWindowSize(s.windowSize);
        item->SetManaged(s.managed);
        item->SetEnabled(s.enabled);
        item->SetPauseUntilClosed(s.pause);
        item->SetLocationDirect(s.location);
        item->SetOriginalLocation(s.location);
        items.Add(std::move(item));
    }
}

// Where the fields of each record lie, for edits that keep the file's structure readable.
struct RecordLayout {
    std::vector<size_t> lengthFields; // the five string lengths of every record
    std::vector<size_t> blocks;       // the 16-byte block of every record
};

RecordLayout LayoutOf(const Bytes& file) {
    RecordLayout layout;
    size_t p = ItemListHeaderSize;
    while (p < file.size()) {
        for (int s = 0; s < 5; ++s) {
            int32_t length = 0;
            std::memcpy(&length, file.data() + p, sizeof length);
            layout.lengthFields.push_back(p);
            p += 4 + static_cast<size_t>(length);
        }
        p += 4; // the icon index
        layout.blocks.push_back(p);
        p += sizeof(TStartupItemBlock);
    }
    return layout;
}

void RecomputeDigest(Bytes& file) {
    const TSha256Digest digest =
        Sha256(file.data() + ItemListHeaderSize, file.size() - ItemListHeaderSize);
    std::memcpy(file.data() + ItemListDigestOffset, digest.data(), digest.size());
}

void PutInt32(Bytes& file, size_t at, int32_t value) {
    if (at + 4 <= file.size()) std::memcpy(file.data() + at, &value, sizeof value);
}

int32_t GetInt32(const Bytes& file, size_t at) {
    int32_t value = 0;
    if (at + 4 <= file.size()) std::memcpy(&value, file.data() + at, sizeof value);
    return value;
}

// Damages a copy of the file; the text says how. The header is hit now and then, the records
// mostly; when structured, the edit targets a length field or a block field.
Bytes MutateList(const Bytes& original, const RecordLayout& layout, Random& random,
                 std::string& how) {
    Bytes file = original;
    const size_t records = file.size() - ItemListHeaderSize;
    auto recordOffset = [&] { return ItemListHeaderSize + random.Below(records); };
    auto anyOffset = [&] {
        return random.Chance(10) ? random.Below(ItemListHeaderSize) : recordOffset();
    };
    switch (random.Below(8)) {
    case 0: { // one to four bytes changed
        const size_t count = 1 + random.Below(4);
        how = "bytes";
        for (size_t i = 0; i < count; ++i) {
            const size_t at = anyOffset();
            const uint8_t value = static_cast<uint8_t>(file[at] ^ (1 + random.Below(255)));
            how += Format(" @%u=%02X", U(at), value);
            file[at] = value;
        }
        break;
    }
    case 1: { // cut short, sometimes inside the header
        const size_t at = random.Chance(10) ? random.Below(ItemListHeaderSize) : recordOffset();
        how = Format("cut @%u", U(at));
        file.resize(at);
        break;
    }
    case 2: { // bytes inserted, random or copied from elsewhere in the file
        const size_t at = recordOffset();
        const size_t count = 1 + random.Below(random.Chance(20) ? 200 : 8);
        Bytes inserted;
        if (random.Chance(50)) {
            for (size_t i = 0; i < count; ++i)
                inserted.push_back(random.Byte());
        } else {
            const size_t from = random.Below(file.size());
            inserted.assign(file.begin() + static_cast<std::ptrdiff_t>(from),
                            file.begin() +
                                static_cast<std::ptrdiff_t>(std::min(file.size(), from + count)));
        }
        how = Format("insert @%u %s", U(at), Hex(inserted, 0, 16).c_str());
        file.insert(file.begin() + static_cast<std::ptrdiff_t>(at), inserted.begin(),
                    inserted.end());
        break;
    }
    case 3: { // bytes removed
        const size_t at = recordOffset();
        const size_t count = std::min(file.size() - at, 1 + random.Below(24));
        how = Format("remove @%u+%u", U(at), U(count));
        file.erase(file.begin() + static_cast<std::ptrdiff_t>(at),
                   file.begin() + static_cast<std::ptrdiff_t>(at + count));
        break;
    }
    case 4:
    case 5: { // a string length edited
        static const int32_t interesting[] = {0,      1,          -1,     32766,      32767,
                                              32768,  65535,      65536,  0x7FFFFFFF, INT32_MIN,
                                              -32768, 0x01000000, 1 << 30};
        const size_t at = layout.lengthFields[random.Below(layout.lengthFields.size())];
        const int32_t old = GetInt32(file, at);
        int32_t value;
        switch (random.Below(3)) {
        case 0:
            value = interesting[random.Below(std::size(interesting))];
            break;
        case 1:
            value = old + static_cast<int32_t>(random.Below(17)) - 8;
            break;
        default: // exactly to the end of the file, or one past it
            value = static_cast<int32_t>(file.size() - at - 4 + random.Below(2));
            break;
        }
        how = Format("length @%u %d->%d", U(at), old, value);
        PutInt32(file, at, value);
        break;
    }
    case 6: { // a string replaced by a crafted one, its length set to match
        const size_t field = random.Below(layout.lengthFields.size());
        const size_t at = layout.lengthFields[field];
        const size_t oldLength = static_cast<size_t>(GetInt32(file, at));
        static const char* const units[] = {" a", "x \\",   "\"",    "\" ", "%SystemRoot%",
                                            "%",  "\\..\\", ".exe ", "\t",  ":"};
        std::string text = random.Chance(50) ? "C:\\nofolder\\" : "";
        const char* unit = units[random.Below(std::size(units))];
        const size_t repeat = 1 + random.Below(random.Chance(10) ? 3000 : 40);
        for (size_t i = 0; i < repeat; ++i)
            text += random.Chance(5) ? std::string(1, static_cast<char>(random.Byte())) : unit;
        how = Format("string %u (field %u) of %u bytes", U(at), U(field % 5), U(text.size()));
        file.erase(file.begin() + static_cast<std::ptrdiff_t>(at + 4),
                   file.begin() + static_cast<std::ptrdiff_t>(at + 4 + oldLength));
        file.insert(file.begin() + static_cast<std::ptrdiff_t>(at + 4), text.begin(), text.end());
        PutInt32(file, at, static_cast<int32_t>(text.size()));
        break;
    }
    default: { // a block field or the icon index edited
        static const int32_t delays[] = {0, -1, INT32_MIN, INT32_MAX, 86400000};
        const size_t block = layout.blocks[random.Below(layout.blocks.size())];
        switch (random.Below(4)) {
        case 0:
            file[block] = random.Byte(); // location kind, 0 to 255
            how = Format("location @%u=%u", U(block), file[block]);
            break;
        case 1:
            PutInt32(file, block + 4, delays[random.Below(std::size(delays))]);
            how = Format("delay @%u=%d", U(block + 4), GetInt32(file, block + 4));
            break;
        case 2: {
            const size_t at = block + 8 + random.Below(8);
            file[at] = random.Byte();
            how = Format("flag @%u=%u", U(at), file[at]);
            break;
        }
        default:
            PutInt32(file, block - 4, static_cast<int32_t>(random.Next()));
            how = Format("icon index @%u=%d", U(block - 4), GetInt32(file, block - 4));
            break;
        }
        break;
    }
    }
    return file;
}

bool StartsWith(const std::string& text, const char* prefix) {
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

struct ListFigures {
    int cases = 0;
    int refusedUnchanged = 0; // digest not recomputed: refused
    int acceptedSame = 0;     // digest not recomputed, bytes it ignores changed: same items
    int acceptedRecomputed = 0;
    int refusedRecomputed = 0;
};

class MutationRun : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ::SetUnhandledExceptionFilter(&ReportCrash); }

    void SetUp() override {
        folder_ = MakeScratchFolder("mutation");
        CreateDir(folder_ + "\\tools");
        CreateDir(folder_ + "\\tools\\My Tool");
        CreateDir(folder_ + "\\docs");
        WriteAll(folder_ + "\\tools\\tool.exe", Bytes{'M', 'Z'});
        seed_ = EnvNumber("KAVREL_MUTATION_SEED", kDefaultSeed);
        listCases_ = static_cast<int>(EnvNumber("KAVREL_MUTATIONS", kDefaultListCases));
    }

    // Saves the items as a file of the given kind and answers its bytes.
    Bytes SavedBytes(TStartupItems& items, uint8_t kind) {
        const std::string path = folder_ + "\\seed.vy";
        SaveItemList(items, path, kind, lsAll);
        return ReadAll(path);
    }

    // Loads a file into a fresh list; answers the error message, empty on success.
    static std::string TryLoad(const std::string& path, std::vector<std::string>& loaded,
                               bool keepCopy = false, bool programCommandsOnly = false) {
        TStartupItems items(true);
        try {
            LoadItemList(items, path, keepCopy);
        } catch (const Exception& e) {
            return e.Message().empty() ? "(empty message)" : e.Message();
        }
        loaded = Describe(items, programCommandsOnly);
        return {};
    }

    std::string folder_;
    uint64_t seed_ = kDefaultSeed;
    int listCases_ = kDefaultListCases;
};

TEST_F(MutationRun, ItemListsAndBackups) {
    TStartupItems seed(true);
    FillList(seed, SeedItems(folder_));
    const std::vector<std::string> expected = Describe(seed);
    Watchdog watchdog;
    Random random(seed_);
    ListFigures figures;
    const DWORD began = ::GetTickCount();

    const std::string path = folder_ + "\\user.vy";
    for (uint8_t kind : {ItemListKindList, ItemListKindBackup}) {
        const Bytes original = SavedBytes(seed, kind);
        const RecordLayout layout = LayoutOf(original);
        ASSERT_EQ(layout.blocks.size(), expected.size());
        {
            std::vector<std::string> loaded;
            WriteAll(path, original);
            ASSERT_EQ(TryLoad(path, loaded), "");
            ASSERT_EQ(loaded, expected) << "the seed file itself does not load";
        }
        const int cases = kind == ItemListKindList ? listCases_ : listCases_ / 4;
        for (int n = 0; n < cases; ++n) {
            std::string how;
            Bytes file = MutateList(original, layout, random, how);
            if (file == original) continue;
            const std::string label = Format("kind %u case %d: ", kind, n) + how;
            ++figures.cases;

            // As damaged: the digest no longer matches, unless only bytes that it does not
            // cover (the version, the reserved ones) changed, which must then change nothing.
            BeginCase(label + " (digest as it was)");
            WriteAll(path, file);
            std::vector<std::string> loaded;
            const std::string error = TryLoad(path, loaded);
            if (error.empty()) {
                ++figures.acceptedSame;
                // An empty file is an earlier-format list without items.
                if (!file.empty()) {
                    EXPECT_EQ(loaded, expected) << label << ": a changed list was accepted";
                }
            } else {
                ++figures.refusedUnchanged;
                EXPECT_TRUE(StartsWith(error, InvalidContentMessage)) << label << ": " << error;
                if (n % 8 == 0) {
                    // Read as a list file is: the damaged file stays as it is, and a copy of it
                    // is kept beside it and named.
                    const std::string copy = DamagedCopyPath(path);
                    const std::string kept = TryLoad(path, loaded, true);
                    EXPECT_NE(kept.find(copy), std::string::npos) << label << ": " << kept;
                    EXPECT_TRUE(ReadAll(copy) == file) << label << ": the copy differs";
                    EXPECT_TRUE(ReadAll(path) == file) << label << ": the file was changed";
                    ::DeleteFileA(copy.c_str());
                }
            }

            // With the digest made to match: whatever the records say is read or refused
            // cleanly, and what is read comes back the same from its own save.
            if (file.size() < ItemListHeaderSize || HasFailure()) continue;
            if (std::memcmp(file.data(), original.data(), 17) != 0) continue; // no header now
            RecomputeDigest(file);
            BeginCase(label + " (digest recomputed)");
            WriteAll(path, file);
            std::vector<std::string> first;
            const std::string refused = TryLoad(path, first, false, true);
            if (!refused.empty()) {
                ++figures.refusedRecomputed;
                EXPECT_TRUE(StartsWith(refused, InvalidContentMessage)) << label << ": " << refused;
                continue;
            }
            ++figures.acceptedRecomputed;
            BeginCase(label + " (saved again)");
            TStartupItems items(true);
            LoadItemList(items, path, false);
            const std::string again = folder_ + "\\again.vy";
            try {
                SaveItemList(items, again, kind, lsAll);
            } catch (const Exception& e) {
                ADD_FAILURE() << label << ": what was read cannot be saved: " << e.Message();
                continue;
            }
            std::vector<std::string> second;
            EXPECT_EQ(TryLoad(again, second, false, true), "") << label;
            EXPECT_EQ(second, first) << label << ": the list changed through its own save";
            if (HasFailure()) {
                WriteAll(folder_ + "\\failed.vy", file);
                break;
            }
        }
        if (HasFailure()) break;
    }
    BeginCase("(done)");
    const DWORD took = ::GetTickCount() - began;
    std::printf("item lists: %d mutations (seed 0x%llX) in %lu ms; digest as it was: %d refused, "
                "%d accepted unchanged; digest recomputed: %d read, %d refused\n",
                figures.cases, static_cast<unsigned long long>(seed_),
                static_cast<unsigned long>(took), figures.refusedUnchanged, figures.acceptedSame,
                figures.acceptedRecomputed, figures.refusedRecomputed);
    RecordProperty("mutations", figures.cases);
    RecordProperty("milliseconds", static_cast<int>(took));
}

TEST_F(MutationRun, RestoringADamagedBackupLeavesTheListAsItWas) {
    TQvoSystem system;
    TStartupItems seed(true);
    FillList(seed, SeedItems(folder_));
    const Bytes original = SavedBytes(seed, ItemListKindBackup);
    const RecordLayout layout = LayoutOf(original);
    const std::string path = folder_ + "\\backup.vyb";
    WriteAll(path, original);
    system.RestoreBackup(path);
    ASSERT_EQ(Describe(system.Items()).size(), layout.blocks.size());

    Watchdog watchdog;
    Random random(seed_ ^ 0xB4C6);
    int restored = 0, refused = 0, cases = 0;
    const DWORD began = ::GetTickCount();
    for (int n = 0; n < listCases_ / 8; ++n) {
        std::string how;
        Bytes file = MutateList(original, layout, random, how);
        if (file.size() >= ItemListHeaderSize && random.Chance(50)) {
            RecomputeDigest(file);
            how += " (digest recomputed)";
        }
        const std::string label = Format("backup case %d: ", n) + how;
        BeginCase(label);
        ++cases;
        WriteAll(path, file);
        const std::vector<std::string> before = Describe(system.Items());
        try {
            system.RestoreBackup(path);
            ++restored;
        } catch (const Exception& e) {
            ++refused;
            EXPECT_TRUE(StartsWith(e.Message(), InvalidContentMessage)) << label << e.Message();
            EXPECT_EQ(Describe(system.Items()), before) << label << ": the list was touched";
        }
        if (HasFailure()) break;
    }
    BeginCase("(done)");
    std::printf("backups: %d restores of mutated files in %lu ms: %d restored, %d refused\n", cases,
                static_cast<unsigned long>(::GetTickCount() - began), restored, refused);
}

// ---------------------------------------------------------------------------------------
// Language files

// Text edits of the sort a damaged or crafted language file holds.
std::string MutateText(const std::string& original, Random& random, std::string& how) {
    static const char* const tokens[] = {"%s%n%x%p%d",
                                         "[NewLine]",
                                         "[newline][NEWLINE]",
                                         "=",
                                         "==",
                                         "\r",
                                         "\n",
                                         "\r\n\r\n",
                                         "LanguageName=",
                                         "LanguageId=-2147483649",
                                         "LanguageId=7",
                                         "\x00\x00",
                                         "[General]",
                                         "\xFF\xFE",
                                         "\x81\x40",
                                         ";"};
    std::string text = original;
    const size_t at = text.empty() ? 0 : random.Below(text.size() + 1);
    switch (random.Below(6)) {
    case 0: {
        const size_t count = 1 + random.Below(4);
        how = "bytes";
        for (size_t i = 0; i < count && !text.empty(); ++i) {
            const size_t p = random.Below(text.size());
            text[p] = static_cast<char>(random.Byte());
            how += Format(" @%u", U(p));
        }
        break;
    }
    case 1:
        how = Format("cut @%u", U(at));
        text.resize(at);
        break;
    case 2: {
        const char* token = tokens[random.Below(std::size(tokens))];
        const size_t length = token[0] ? std::strlen(token) : 2; // "\x00\x00" is two zeros
        how = Format("insert @%u token", U(at));
        text.insert(at, token, length);
        break;
    }
    case 3: { // a long run: a huge key or value
        const size_t count = 1 + random.Below(70000);
        const char c = "A=\r %"[random.Below(5)];
        how = Format("run @%u of %u '%c'", U(at), U(count), c == '\r' ? 'r' : c);
        text.insert(at, count, c);
        break;
    }
    case 4: {
        const size_t count =
            std::min(text.size() - std::min(at, text.size()), 1 + random.Below(40));
        how = Format("remove @%u+%u", U(at), U(count));
        text.erase(std::min(at, text.size()), count);
        break;
    }
    default: { // a line repeated, so keys occur twice
        const size_t start = text.rfind('\n', at == 0 ? 0 : at - 1);
        const size_t from = start == std::string::npos ? 0 : start + 1;
        const size_t end = text.find('\n', from);
        const std::string line =
            text.substr(from, end == std::string::npos ? std::string::npos : end - from + 1);
        how = Format("repeat line @%u", U(from));
        text.insert(from, line);
        break;
    }
    }
    return text;
}

TEST_F(MutationRun, LanguageFiles) {
    const std::string original = LoadResourceText(::GetModuleHandleA(nullptr), "DefaultLang");
    ASSERT_FALSE(original.empty());
    // Keys to look up after each load, taken from the valid text.
    std::vector<std::string> keys;
    {
        TLanguage language;
        language.LoadFromText(original);
        for (const std::string& line : language.Items())
            if (TSortedStrings::HasName(line) && keys.size() < 40)
                keys.emplace_back(TSortedStrings::NameOf(line));
    }
    ASSERT_FALSE(keys.empty());

    Watchdog watchdog;
    Random random(seed_ ^ 0x1A96);
    const std::string path = folder_ + "\\Mutated.lgg";
    const int cases = listCases_ / 2;
    const DWORD began = ::GetTickCount();
    for (int n = 0; n < cases; ++n) {
        std::string how;
        const std::string text = MutateText(original, random, how);
        const std::string label = Format("language case %d: ", n) + how;
        BeginCase(label);
        { std::ofstream(path, std::ios::binary | std::ios::trunc) << text; }
        // The probe reads no more than 256 bytes, so the name it finds is shorter.
        const std::string name = TLangManager::GetLanguageNameOf(path);
        EXPECT_LT(name.size(), 256u) << label;
        TLanguage language;
        language.Load(path);
        // Every text is data: looked up, expanded and copied, never used as a format.
        size_t total = 0;
        for (const std::string& key : keys)
            total += language.Translate(key, "default").size();
        // A value can grow only by "[NewLine]" turning into two characters: nothing read can be
        // longer than the file.
        EXPECT_LE(total, keys.size() * (text.size() + 7)) << label;
        if (HasFailure()) break;
    }
    BeginCase("(done)");
    std::printf("language files: %d mutations in %lu ms\n", cases,
                static_cast<unsigned long>(::GetTickCount() - began));
}

// ---------------------------------------------------------------------------------------
// The settings file

TEST_F(MutationRun, SettingsFile) {
    const std::string ini = TConfiguration::GetIniPath(true);
    {
        TConfiguration settings;
        settings.ShowDetLoc = true;
        settings.SetDelayInterval(2500);
        settings.Warnings = 5;
        settings.AdminScope = 1;
        settings.SetLangName("English");
        settings.Save();
    }
    ::WritePrivateProfileStringA(nullptr, nullptr, nullptr, ini.c_str());
    const Bytes bytes = ReadAll(ini);
    const std::string original(bytes.begin(), bytes.end());
    ASSERT_NE(original.find("DelayInterval=2500"), std::string::npos) << original;

    Watchdog watchdog;
    Random random(seed_ ^ 0x5E77);
    const int cases = listCases_ / 4;
    const DWORD began = ::GetTickCount();
    for (int n = 0; n < cases; ++n) {
        std::string how;
        std::string text = MutateText(original, random, how);
        if (random.Chance(20)) {
            static const char* const values[] = {"-1",          "99999999999", "0x10", " 7 ", "",
                                                 "-2147483648", "2147483648",  "1e9",  "+3"};
            const char* value = values[random.Below(std::size(values))];
            text = "[General]\r\nDelayInterval=" + std::string(value) + "\r\nWarnings=" + value +
                   "\r\nAdminScope=" + value + "\r\n";
            how = Format("values '%s'", value);
        }
        const std::string label = Format("settings case %d: ", n) + how;
        BeginCase(label);
        { std::ofstream(ini, std::ios::binary | std::ios::trunc) << text; }
        // The profile functions keep files in a cache; it is emptied so each case is read.
        ::WritePrivateProfileStringA(nullptr, nullptr, nullptr, ini.c_str());
        TConfiguration settings;
        try {
            settings.Load();
        } catch (const std::exception& e) {
            ADD_FAILURE() << label << ": the settings could not be read: " << e.what();
        }
        EXPECT_GE(settings.GetDelayInterval(), 1000) << label;
        if (HasFailure()) break;
    }
    BeginCase("(done)");
    ::DeleteFileA(ini.c_str());
    std::printf("settings files: %d mutations in %lu ms\n", cases,
                static_cast<unsigned long>(::GetTickCount() - began));
}

} // namespace
