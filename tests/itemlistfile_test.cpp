// The item-list files: header, digest, earlier format, damaged files, atomic saves, paths and
// the protection of the machine-wide folder.
#include "FileSecurity.h"
#include "TestSupport.h"
#include "system/ItemListFile.h"
#include <gtest/gtest.h>
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Appends literal bytes, used here for the four-byte counts and numbers (low byte first, as the
// delay 5000 shows) and for the eight flag bytes.
void Append(Bytes& bytes, std::initializer_list<uint8_t> more) {
    bytes.insert(bytes.end(), more.begin(), more.end());
}
// Appends the characters of a C string without its terminating zero, because each record string
// takes its length from the four-byte count written just before it.
void Append(Bytes& bytes, const char* text) {
    bytes.insert(bytes.end(), text, text + std::strlen(text));
}

// Two records written out field by field.
Bytes FixtureRecords() {
    // Each string is a four-byte count followed by that many characters, so an all-zero count is
    // an empty string. After the five strings come the icon index, a location byte with three
    // filler bytes, the delay and eight flag bytes. The tests below rely on exact offsets: in
    // Fixture, Alpha's name count starts at byte 82 and "Alpha" fills bytes 86 to 90.
    Bytes r;
    // "Alpha", user Run key, queued at 5000 ms, waits until active, shown normally.
    Append(r, {0x05, 0, 0, 0});
    Append(r, "Alpha");
    Append(r, {0x17, 0, 0, 0});
    Append(r, "C:\\Tools\\alpha.exe /min");
    Append(r, {0x08, 0, 0, 0});
    Append(r, "C:\\Tools");
    Append(r, {0, 0, 0, 0});       // icon location
    Append(r, {0, 0, 0, 0});       // description
    Append(r, {0, 0, 0, 0});       // icon index 0
    Append(r, {2, 0, 0, 0});       // location 2, filler
    Append(r, {0x88, 0x13, 0, 0}); // delay 5000
    // wait, pause, window size, priority, skippable, enabled, queued, spare
    Append(r, {1, 0, 1, 0, 1, 1, 1, 0});
    // "Beta", common Startup folder, not queued, disabled, minimized, idle.
    Append(r, {0x04, 0, 0, 0});
    Append(r, "Beta");
    Append(r, {0x0D, 0, 0, 0});
    Append(r, "C:\\Beta\\b.exe");
    Append(r, {0, 0, 0, 0});
    Append(r, {0x0D, 0, 0, 0});
    Append(r, "C:\\Beta\\b.exe");
    Append(r, {0x09, 0, 0, 0});
    Append(r, "Beta tool");
    // Beta's icon index, which HandMadeFixtureLoads expects as 2.
    Append(r, {2, 0, 0, 0});
    // Location 4 with filler; it loads as slCommonStartup.
    Append(r, {4, 0, 0, 0});
    Append(r, {0, 0, 0, 0});
    // The asserts in HandMadeFixtureLoads fix how these flags are read: pause set, window size 2
    // read as swMinimized, priority 1 read as spIdle, not skippable, disabled and not queued.
    Append(r, {0, 1, 2, 1, 0, 0, 0, 0});
    return r;
}

// The header with the SHA-256 of the two records (computed with another tool).
Bytes Fixture() {
    // The header is 82 bytes: a 16-byte identifier, a kind byte at offset 16, a version byte at
    // 17, the 32-byte digest at 18 to 49, and reserved bytes at 50 to 81; the records follow from
    // offset 82.
    Bytes f;
    Append(f, {0x1E, 0x4C, 0xA7, 0x29, 0x6F, 0x80, 0x31, 0x47, 0x95, 0x96, 0x7B, 0x5B, 0xF4, 0x71,
               0xE0, 0xEA});
    // Kind 1 (a list, as the kind probe reports) and version 2, the version that a save writes.
    Append(f, {0x01, 0x02});
    Append(f, {0xc3, 0xb7, 0x66, 0x0b, 0x4e, 0xe5, 0x92, 0x8c, 0x5c, 0x37, 0x33,
               0x7b, 0xdf, 0x62, 0x3f, 0x35, 0x06, 0x19, 0xc0, 0xc5, 0xc6, 0xee,
               0x1a, 0x61, 0x68, 0x00, 0x75, 0xe1, 0xb7, 0xaa, 0x76, 0xcd});
    // Zero-fills the reserved bytes up to the end of the header. Loading ignores them and the
    // version byte, as VersionAndReservedBytesAreIgnored shows.
    f.resize(82, 0);
    Bytes records = FixtureRecords();
    f.insert(f.end(), records.begin(), records.end());
    return f;
}

// Creates the file anew in Create mode and writes every byte in one call, so each round of a test
// starts from exactly these bytes.
void WriteBytes(const std::string& path, const Bytes& bytes) {
    TFileStream file(path, TFileStream::Mode::Create);
    file.Write(bytes.data(), bytes.size());
}

// Writes two lowercase hex digits per byte, so a 32-byte digest becomes the 64 characters of the
// expected strings.
std::string Hex(const TSha256Digest& digest) {
    std::string text;
    for (uint8_t b : digest)
        text += Format("%02x", b);
    return text;
}

class ItemListFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Items of every location are made and changed below.
        WinProcessUser().SetAllUsersScope(true);
        // Each test gets a scratch folder named after itself, for example
        // "ilf-HandMadeFixtureLoads", so no two tests share their files.
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        folder_ = MakeScratchFolder(std::string("ilf-") + info->name());
    }
    // Builds a path inside the scratch folder; name is a bare file name.
    std::string Path(const char* name) const { return folder_ + "\\" + name; }

    // Gives every item the command "C:\Apps\<name>.exe -q", the same current and original
    // location, the given delay and queued as its Managed flag, and marks it modified so that a
    // save counts it as changed. The list takes ownership, so the returned pointer is valid only
    // while items lives.
    static TStartupItem* AddItem(TStartupItems& items, const std::string& name,
                                 TStartupLocation location, int32_t delay = 0,
                                 bool queued = false) {
        auto item = std::make_unique<TStartupItem>();
        item->SetNameDirect(name);
        item->SetCommand("C:\\Apps\\" + name + ".exe -q");
        item->SetLocationDirect(location);
        item->SetOriginalLocation(location);
        item->SetDelay(delay);
        item->SetManaged(queued);
        item->SetModified(true);
        // The raw pointer is taken before the unique_ptr is moved into the list.
        TStartupItem* raw = item.get();
        items.Add(std::move(item));
        return raw;
    }

    // Scratch folder for the current test, set in SetUp.
    std::string folder_;

private:
    // As a member it lives from the fixture's construction until its destruction, so it spans
    // SetUp and the test body, both of which change the process user's scope and overrides.
    ProcessUserGuard user_;
};

// ---------------------------------------------------------------------------------------

TEST(ItemListDigest, KnownVectorsFromTheStreamPosition) {
    struct Case {
        std::string input;
        const char* sha256;
    };
    // Every input is hashed twice, once from a positioned stream and once straight from memory,
    // and both must give the same expected digest.
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        // Exactly one block: the last read returns nothing.
        {std::string(16384, 'a'),
         "f3336bea752b5a28743033dd2c844a4a63fba08871aaee2586a2bf2d69be83a2"},
        // Many blocks and a short one.
        {std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case& c : cases) {
        // Bytes before the position are not hashed.
        const std::string prefixed = "xyz" + c.input;
        // The three-byte "xyz" prefix followed by SetPosition(3) checks that StreamDigest starts
        // at the current position and not at offset zero.
        TMemoryStream stream(Bytes(prefixed.begin(), prefixed.end()));
        stream.SetPosition(3);
        // On failure only the input size is printed, because the largest input is a million bytes
        // long.
        EXPECT_EQ(Hex(StreamDigest(stream)), c.sha256) << c.input.size();
        // The digest consumes the stream to its end, leaving the position equal to the size.
        EXPECT_EQ(stream.Position(), stream.Size());
        EXPECT_EQ(Hex(Sha256(c.input.data(), c.input.size())), c.sha256);
    }
}

TEST(ItemListDigest, SameDigestComparesEveryByte) {
    TSha256Digest a = Sha256("abc", 3);
    TSha256Digest b = a;
    EXPECT_TRUE(SameDigest(a, b));
    // One bit is flipped at the first, a middle and the last byte, so a compare that stopped early
    // or checked only part of the digest would fail one of the three.
    for (size_t index : {size_t(0), size_t(17), size_t(31)}) {
        TSha256Digest c = a;
        c[index] ^= 0x01;
        EXPECT_FALSE(SameDigest(a, c)) << index;
    }
}

TEST_F(ItemListFileTest, HandMadeFixtureLoads) {
    const std::string path = Path("user.vy");
    WriteBytes(path, Fixture());
    // The kind probe sees kind 1 from the header alone, before any load.
    EXPECT_EQ(ItemListFileKind(path), ItemListKindList);

    TStartupItems items(true);
    // Present is unmarked first, so that the final loop also shows loading leaves the items
    // already held unmarked.
    AddItem(items, "Present", slHKCURun)->ClearModified();
    LoadItemList(items, path);
    // Loading appends: Present stays at index 0 and the file's two records follow at 1 and 2.
    ASSERT_EQ(items.Count(), 3); // added to what the list held

    const TStartupItem& alpha = *items[1];
    EXPECT_EQ(alpha.Name(), "Alpha");
    EXPECT_EQ(alpha.GetCommand(), "C:\\Tools\\alpha.exe /min");
    // The stored command is split at the space into program and parameters ("/min").
    EXPECT_EQ(alpha.GetProgram(), "C:\\Tools\\alpha.exe");
    EXPECT_EQ(alpha.GetParams(), "/min");
    EXPECT_EQ(alpha.StartIn(), "C:\\Tools");
    EXPECT_EQ(alpha.Location(), slHKCURun);
    // On load the original location equals the stored location.
    EXPECT_EQ(alpha.OriginalLocation(), slHKCURun);
    EXPECT_EQ(alpha.Delay(), 5000);
    EXPECT_TRUE(alpha.WaitUntilActive());
    EXPECT_FALSE(alpha.PauseUntilClosed());
    EXPECT_EQ(alpha.WindowSize(), swNormal);
    EXPECT_EQ(alpha.Priority(), spNormal);
    EXPECT_TRUE(alpha.Skippable());
    EXPECT_TRUE(alpha.Enabled());
    // Managed reflects Alpha's queued flag byte.
    EXPECT_TRUE(alpha.Managed());

    const TStartupItem& beta = *items[2];
    EXPECT_EQ(beta.Name(), "Beta");
    EXPECT_EQ(beta.GetCommand(), "C:\\Beta\\b.exe");
    EXPECT_EQ(beta.IconLocation(), "C:\\Beta\\b.exe");
    EXPECT_EQ(beta.IconIndex(), 2);
    EXPECT_EQ(beta.Description(), "Beta tool");
    EXPECT_EQ(beta.Location(), slCommonStartup);
    EXPECT_EQ(beta.Delay(), 0);
    EXPECT_TRUE(beta.PauseUntilClosed());
    EXPECT_EQ(beta.WindowSize(), swMinimized);
    EXPECT_EQ(beta.Priority(), spIdle);
    EXPECT_FALSE(beta.Skippable());
    EXPECT_FALSE(beta.Enabled());
    EXPECT_FALSE(beta.Managed());

    // Neither the loaded items nor the item already in the list may be marked modified after a
    // load.
    for (const TStartupItem* item : items)
        EXPECT_FALSE(item->Modified()) << item->Name();
    // A file whose digest matches leaves no damaged copy beside it.
    EXPECT_FALSE(FileExists(DamagedCopyPath(path)));
}

TEST_F(ItemListFileTest, ChangedRecordByteIsRefusedAndKeptAsCopy) {
    const Bytes good = Fixture();
    // Offset 82 is the first byte of Alpha's name count, 90 is the last letter of "Alpha" and the
    // last offset is Beta's spare flag byte. XOR 0x20 at 90 turns 'a' into 'A', so the record
    // still parses and only the digest can reveal the change.
    for (size_t offset : {size_t(82), size_t(90), good.size() - 1}) {
        Bytes damaged = good;
        damaged[offset] ^= 0x20;
        const std::string path = Path("user.vy");
        // After writing, the previous round's copy is deleted, so the copy checked below must have
        // been made in this round.
        WriteBytes(path, damaged);
        ::DeleteFileA(DamagedCopyPath(path).c_str());

        TStartupItems items(true);
        AddItem(items, "Present", slHKCURun);
        // An EOSError would mean a file-system failure rather than refused content; only the plain
        // Exception whose message names the copy passes.
        try {
            LoadItemList(items, path);
            ADD_FAILURE() << "loaded with byte " << offset << " changed";
        } catch (const EOSError& e) {
            ADD_FAILURE() << e.what();
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), "Invalid content. A copy of the damaged file was kept as \"" +
                                       DamagedCopyPath(path) + "\"");
        }
        // A refused file adds nothing: the list keeps only the item it held before.
        ASSERT_EQ(items.Count(), 1) << offset;
        EXPECT_EQ(items[0]->Name(), "Present");
        // The copy holds exactly the damaged bytes, and the original file is left in place and
        // unchanged.
        EXPECT_EQ(ReadFileBytes(DamagedCopyPath(path)), damaged);
        EXPECT_EQ(ReadFileBytes(path), damaged);
        // Making the copy leaves no ".tmp" file beside it.
        EXPECT_FALSE(FileExists(DamagedCopyPath(path) + ".tmp"));
    }
}

// A second damaged file wrote its copy over the first one's, which may have been all that was
// left of an earlier queue. Each damaged content keeps a copy of its own; loading the same
// damaged file again names the copy it has.
TEST_F(ItemListFileTest, EveryDamagedContentKeepsACopyOfItsOwn) {
    const std::string path = Path("user.vy");
    // The first copy takes DamagedCopyPath's name, and the next different content takes
    // "user.vy.2.bad".
    const std::string first = DamagedCopyPath(path), second = path + ".2.bad";
    // Loads bytes written to the same path and answers the refusal message, or "loaded" if nothing
    // was thrown.
    auto load = [&](const Bytes& bytes) {
        WriteBytes(path, bytes);
        TStartupItems items(true);
        try {
            LoadItemList(items, path);
        } catch (const Exception& e) {
            return e.Message();
        }
        return std::string("loaded");
    };
    auto keptAs = [](const std::string& copy) {
        return "Invalid content. A copy of the damaged file was kept as \"" + copy + "\"";
    };
    Bytes one = Fixture(), two = Fixture();
    // Flipping different bytes (90 and 82) gives two damaged contents that differ from each other.
    one[90] ^= 0x20;
    two[82] ^= 0x20;
    EXPECT_EQ(load(one), keptAs(first));
    // Loading the same damaged bytes again reuses the copy that holds them instead of making
    // another.
    EXPECT_EQ(load(one), keptAs(first)) << "the same damage again";
    // Different damaged content must not overwrite the first copy, so it takes the next numbered
    // name.
    EXPECT_EQ(load(two), keptAs(second));
    EXPECT_EQ(ReadFileBytes(first), one);
    EXPECT_EQ(ReadFileBytes(second), two);
    // Going back to the first content finds its existing copy; the check below confirms no third
    // name was used.
    EXPECT_EQ(load(one), keptAs(first));
    EXPECT_FALSE(FileExists(path + ".3.bad"));
    ::DeleteFileA(first.c_str());
    ::DeleteFileA(second.c_str());
}

TEST_F(ItemListFileTest, DamagedBackupWithoutCopyFailsWithThePlainMessage) {
    Bytes damaged = Fixture();
    // Offset 100 lies inside Alpha's command string, so the records parse but the digest differs.
    damaged[100] ^= 0x01;
    const std::string path = Path("vy2401011200.vyk");
    WriteBytes(path, damaged);
    TStartupItems items(true);
    try {
        // The third argument false keeps no copy, and the message is the bare "Invalid content"
        // without the sentence naming a copy.
        LoadItemList(items, path, false);
        ADD_FAILURE() << "loaded";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Invalid content");
    }
    EXPECT_EQ(items.Count(), 0);
    // No copy is made for a load that was told to keep none.
    EXPECT_FALSE(FileExists(DamagedCopyPath(path)));
}

TEST_F(ItemListFileTest, VersionAndReservedBytesAreIgnored) {
    // Offset 17 is the version byte; 50, 65 and 81 are the first, a middle and the last reserved
    // byte. Overwriting any of them still loads both records.
    for (size_t offset : {size_t(17), size_t(50), size_t(65), size_t(81)}) {
        Bytes bytes = Fixture();
        bytes[offset] = 0xA5;
        const std::string path = Path("user.vy");
        WriteBytes(path, bytes);
        TStartupItems items(true);
        LoadItemList(items, path);
        EXPECT_EQ(items.Count(), 2) << offset;
    }
}

TEST_F(ItemListFileTest, KindProbe) {
    const Bytes fixture = Fixture();
    struct Case {
        const char* what;
        Bytes bytes;
        uint8_t kind;
    };
    Bytes backup = fixture, kind0 = fixture, kind3 = fixture, foreign = fixture, short81;
    // Kind 2 is a backup; kinds 0 and 3 are not known kinds; flipping bit 0 of identifier byte 15
    // breaks the identifier; 81 bytes is one byte short of a full header.
    backup[16] = 2;
    kind0[16] = 0;
    kind3[16] = 3;
    foreign[15] ^= 0x01;
    short81.assign(fixture.begin(), fixture.begin() + 81);
    const Case cases[] = {
        {"list", fixture, 1},  {"backup", backup, 2},    {"kind 0", kind0, 0},
        {"kind 3", kind3, 0},  {"other id", foreign, 0}, {"81 bytes", short81, 0},
        {"empty", Bytes(), 0},
    };
    for (const Case& c : cases) {
        const std::string path = Path("probe.vy");
        WriteBytes(path, c.bytes);
        EXPECT_EQ(ItemListFileKind(path), c.kind) << c.what;
        // HasItemListHeader is true exactly when the probe reports a nonzero kind.
        EXPECT_EQ(HasItemListHeader(path), c.kind != 0) << c.what;
    }
    // A missing file answers kind 0 rather than throwing.
    EXPECT_EQ(ItemListFileKind(Path("missing.vy")), 0);
    // The probe lets others write meanwhile.
    const std::string path = Path("open.vy");
    WriteBytes(path, fixture);
    // Another handle holds write access while sharing read and write, and the probe must still
    // read kind 1 through it.
    UniqueFileHandle writer(::CreateFileA(path.c_str(), GENERIC_WRITE,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                          OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(writer);
    EXPECT_EQ(ItemListFileKind(path), 1);
}

TEST_F(ItemListFileTest, EarlierFormatIsReadFromOffsetZero) {
    // The two records alone: an earlier product's file.
    const std::string path = Path("user.qvo");
    WriteBytes(path, FixtureRecords());
    // Without a header the kind is 0, yet LoadItemList still reads the file as records starting at
    // offset 0.
    EXPECT_EQ(ItemListFileKind(path), 0);
    TStartupItems items(true);
    LoadItemList(items, path);
    ASSERT_EQ(items.Count(), 2);
    EXPECT_EQ(items[0]->Name(), "Alpha");
    EXPECT_EQ(items[1]->Description(), "Beta tool");
    // Records read in the earlier format are unmarked too.
    EXPECT_FALSE(items[0]->Modified());

    // Shorter than a header: one record of empty strings (40 bytes), or nothing at all.
    Bytes empty(40, 0);
    empty[24] = slHKCURun;
    WriteBytes(path, empty);
    TStartupItems one(true);
    LoadItemList(one, path);
    ASSERT_EQ(one.Count(), 1);
    EXPECT_EQ(one[0]->Name(), "");
    EXPECT_EQ(one[0]->Location(), slHKCURun);
    // A file of zero bytes loads as an empty list without an error.
    WriteBytes(path, Bytes());
    TStartupItems none(true);
    LoadItemList(none, path);
    EXPECT_EQ(none.Count(), 0);

    // The identifier with another kind byte is no header: read from offset 0, its first four
    // bytes are an impossible name length.
    for (uint8_t kind : {uint8_t(0), uint8_t(3)}) {
        // With kind 0 or 3 the file is treated as having no header, so it is read from 0, and the
        // failure is handled like any damaged file: nothing is added and a copy is kept.
        Bytes bytes = Fixture();
        bytes[16] = kind;
        WriteBytes(path, bytes);
        ::DeleteFileA(DamagedCopyPath(path).c_str());
        TStartupItems items2(true);
        EXPECT_THROW(LoadItemList(items2, path), Exception) << int(kind);
        EXPECT_EQ(items2.Count(), 0);
        EXPECT_EQ(ReadFileBytes(DamagedCopyPath(path)), bytes);
    }
}

TEST_F(ItemListFileTest, MissingFileFailsWithTheOpenError) {
    TStartupItems items(true);
    // Failing to open throws EOSError, not the content Exception, and no copy is kept because
    // nothing was read.
    EXPECT_THROW(LoadItemList(items, Path("missing.vy")), EOSError);
    EXPECT_FALSE(FileExists(DamagedCopyPath(Path("missing.vy"))));
}

TEST_F(ItemListFileTest, EmptyListIsABareHeaderWithTheDigestOfNothing) {
    const std::string path = Path("user.vy");
    TStartupItems items(true);
    // The deleted item is never written, and the HKLM item lies outside lsUserWide, so nothing at
    // all is written.
    AddItem(items, "Gone", slHKCURun)->SetDeleted(true);
    AddItem(items, "Machine", slHKLMRun);
    SaveItemList(items, path, ItemListKindList, lsUserWide);
    const Bytes bytes = ReadFileBytes(path);
    // A list with no records is the 82-byte header alone.
    ASSERT_EQ(bytes.size(), 82u);
    Bytes expected = Fixture();
    // The save writes the same identifier, kind 1, version 2 and zero reserved bytes as the
    // fixture; only the digest differs, being that of zero bytes.
    expected.resize(82);
    const TSha256Digest empty = Sha256("", 0);
    std::memcpy(expected.data() + 18, empty.data(), 32);
    EXPECT_EQ(bytes, expected);
    TStartupItems loaded(true);
    LoadItemList(loaded, path);
    EXPECT_EQ(loaded.Count(), 0);
}

TEST_F(ItemListFileTest, SaveWritesTheChosenLocationsAndClearsTheirMarks) {
    TStartupItems items(true);
    TStartupItem* user = AddItem(items, "UserRun", slHKCURun, 3000, true);
    user->SetStartIn("C:\\Work");
    user->SetIconLocation("C:\\Icons\\u.ico");
    user->SetIconIndex(-3);
    user->SetDescription("user entry");
    user->SetWindowSize(swMaximized);
    user->SetPriority(spHigh);
    // A disabled user-wide link checks that the Enabled flag survives a save and load.
    AddItem(items, "UserLink", slUserStartup, 0, false)->SetEnabled(false);
    AddItem(items, "User64", slHKCURun64, 7000, true);
    TStartupItem* machine = AddItem(items, "MachineRun", slHKLMRun, 1000, true);
    AddItem(items, "Deleted", slHKCURun)->SetDeleted(true);
    // slNone is part of lsAll only, so Nowhere is written just in the backup case.
    AddItem(items, "Nowhere", slNone);

    struct Case {
        uint8_t kind;
        TLocationSet locations;
        std::vector<std::string> names;
    };
    // Each list gives the names written, in the order the items were added.
    const Case cases[] = {
        {ItemListKindList, lsUserWide, {"UserRun", "UserLink", "User64"}},
        {ItemListKindList, lsMachineWide, {"MachineRun"}},
        {ItemListKindBackup, lsAll, {"UserRun", "UserLink", "User64", "MachineRun", "Nowhere"}},
    };
    for (const Case& c : cases) {
        // Every item is marked again at the start of each round, because the previous save cleared
        // the marks of what it wrote.
        for (TStartupItem* item : items)
            item->SetModified(true);
        const std::string path = Path("list.vy");
        SaveItemList(items, path, c.kind, c.locations);
        for (const TStartupItem* item : items) {
            bool written = false;
            for (const std::string& name : c.names)
                written = written || name == item->Name();
            // Only items that were written lose their mark; deleted items and those outside the
            // chosen set keep theirs.
            EXPECT_EQ(item->Modified(), !written) << item->Name();
        }
        const Bytes bytes = ReadFileBytes(path);
        ASSERT_GE(bytes.size(), 82u);
        EXPECT_EQ(ItemListFileKind(path), c.kind);
        // Byte 17 is the version, and a save writes 2.
        EXPECT_EQ(bytes[17], 2);
        // The stored digest covers every byte from 82 to the end of the file.
        const TSha256Digest digest = Sha256(bytes.data() + 82, bytes.size() - 82);
        EXPECT_EQ(0, std::memcmp(bytes.data() + 18, digest.data(), 32));
        // The save goes through a temporary file that must be gone once it has succeeded.
        EXPECT_FALSE(FileExists(path + ".tmp"));

        TStartupItems loaded(true);
        LoadItemList(loaded, path);
        ASSERT_EQ(loaded.Count(), static_cast<int>(c.names.size()));
        // Loading preserves the order in which the items were saved.
        for (int i = 0; i < loaded.Count(); ++i)
            EXPECT_EQ(loaded[i]->Name(), c.names[i]);
    }

    // After the loop, list.vy holds the last case's backup of all locations, so index 0 is
    // UserRun, 1 is UserLink and 3 is MachineRun.
    TStartupItems loaded(true);
    LoadItemList(loaded, Path("list.vy"));
    const TStartupItem& u = *loaded[0];
    EXPECT_EQ(u.GetCommand(), user->GetCommand());
    EXPECT_EQ(u.StartIn(), "C:\\Work");
    EXPECT_EQ(u.IconLocation(), "C:\\Icons\\u.ico");
    // A negative icon index is stored and read back unchanged.
    EXPECT_EQ(u.IconIndex(), -3);
    EXPECT_EQ(u.Description(), "user entry");
    EXPECT_EQ(u.Delay(), 3000);
    EXPECT_EQ(u.WindowSize(), swMaximized);
    EXPECT_EQ(u.Priority(), spHigh);
    EXPECT_TRUE(u.Managed());
    EXPECT_FALSE(loaded[1]->Enabled());
    EXPECT_EQ(loaded[3]->Location(), machine->Location());
}

TEST_F(ItemListFileTest, FailedSaveLeavesTheOldFileAndTheMarks) {
    const std::string path = Path("user.vy");
    const Bytes old = Fixture();
    enum Blocker { TempHeldOpen, TempIsAFolder, TargetHeldOpen };
    for (Blocker blocker : {TempHeldOpen, TempIsAFolder, TargetHeldOpen}) {
        WriteBytes(path, old);
        UniqueFileHandle held;
        if (blocker == TempHeldOpen) {
            // Opened with no sharing, so the save cannot open its temporary file.
            held.reset(::CreateFileA((path + ".tmp").c_str(), GENERIC_WRITE, 0, nullptr,
                                     CREATE_ALWAYS, 0, nullptr));
            ASSERT_TRUE(held);
        } else if (blocker == TempIsAFolder) {
            // A folder in the temporary file's place blocks creating it as a file.
            ASSERT_TRUE(CreateDir(path + ".tmp"));
        } else {
            // Readers share reading only: the old file may not be replaced under them.
            held.reset(::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                     OPEN_EXISTING, 0, nullptr));
            ASSERT_TRUE(held);
        }

        TStartupItems items(true);
        AddItem(items, "New", slHKCURun, 2000, true);
        // Every blocker must surface as EOSError, and the item stays marked because nothing was
        // saved.
        EXPECT_THROW(SaveItemList(items, path, ItemListKindList, lsUserWide), EOSError) << blocker;
        EXPECT_TRUE(items[0]->Modified()) << blocker;

        // The blocking handle is closed and the folder removed before the old file is read back.
        held.reset();
        ::RemoveDirectoryA((path + ".tmp").c_str());
        // A failed save leaves the old file byte for byte as it was, and it still loads both
        // records.
        EXPECT_EQ(ReadFileBytes(path), old) << blocker;
        TStartupItems loaded(true);
        LoadItemList(loaded, path);
        EXPECT_EQ(loaded.Count(), 2) << blocker;
        // Only the blocker's own leftovers remain.
        if (blocker != TempHeldOpen) {
            EXPECT_FALSE(FileExists(path + ".tmp")) << blocker;
        }
        ::DeleteFileA((path + ".tmp").c_str());
    }
}

TEST_F(ItemListFileTest, LeftoverTemporaryFileIsReplaced) {
    const std::string path = Path("user.vy");
    // 500 stale bytes of 0xEE take the temporary name before the save.
    WriteBytes(path + ".tmp", Bytes(500, 0xEE));
    TStartupItems items(true);
    AddItem(items, "New", slHKCURun, 2000, true);
    SaveItemList(items, path, ItemListKindList, lsUserWide);
    // The save overwrites and removes the stale file, and loading gets the new item, not the stale
    // bytes.
    EXPECT_FALSE(FileExists(path + ".tmp"));
    TStartupItems loaded(true);
    LoadItemList(loaded, path);
    ASSERT_EQ(loaded.Count(), 1);
    EXPECT_EQ(loaded[0]->Name(), "New");
}

TEST(ItemListSecurity, WhichDescriptorsProtect) {
    struct Case {
        const char* sddl;
        bool protects;
    };
    // Only the first two descriptors protect: one is owned by the administrators and one by
    // SYSTEM, and in both other accounts are at most granted read access or denied. Every other
    // case is owned by a user, grants users more than that, or holds an inherit-only entry for the
    // creator owner.
    const Case cases[] = {
        // What the machine-wide folder is given.
        {"O:BAD:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)", true},
        {"O:SYD:(A;;FA;;;SY)(A;;FR;;;WD)(D;;FA;;;AN)", true},
        // Owned by a user, who may always change the access list.
        {"O:BUD:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)", false},
        {"O:S-1-5-21-1-2-3-1000D:PAI(A;OICI;FA;;;BA)", false},
        // Users may add files, or write through an entry meant for what is created inside.
        {"O:BAD:PAI(A;OICI;FA;;;BA)(A;OICI;0x1201bf;;;BU)", false},
        {"O:BAD:PAI(A;OICI;FA;;;BA)(A;;0x4;;;BU)", false},
        {"O:BAD:PAI(A;OICI;FA;;;BA)(A;OICIIO;GA;;;CO)", false},
        {"O:BAD:PAI(A;OICI;FA;;;BA)(A;;WD;;;AU)", false},
    };
    for (const Case& c : cases) {
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        // The SDDL text is turned into a self-relative descriptor; this fails only on malformed
        // text.
        ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorA(c.sddl, SDDL_REVISION_1,
                                                                           &descriptor, nullptr))
            << c.sddl;
        // The descriptor is freed through UniqueLocalMem at the end of each round.
        UniqueLocalMem owner(descriptor);
        EXPECT_EQ(IsProtectedDescriptor(descriptor), c.protects) << c.sddl;
    }
    // A null descriptor never counts as protected.
    EXPECT_FALSE(IsProtectedDescriptor(nullptr));

    // No access list at all: everyone may do everything.
    SECURITY_DESCRIPTOR open{};
    BYTE admins[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof admins;
    ASSERT_TRUE(::CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, admins, &size));
    ASSERT_TRUE(::InitializeSecurityDescriptor(&open, SECURITY_DESCRIPTOR_REVISION));
    ASSERT_TRUE(::SetSecurityDescriptorOwner(&open, admins, FALSE));
    // A present but null DACL grants everyone full access, so an administrators owner alone is not
    // enough to protect.
    ASSERT_TRUE(::SetSecurityDescriptorDacl(&open, TRUE, nullptr, FALSE));
    EXPECT_FALSE(IsProtectedDescriptor(&open));
}

TEST_F(ItemListFileTest, ProtectedFolder) {
    // A new folder is made protected.
    const std::string made = Path("made");
    EnsureProtectedFolder(made);
    EXPECT_TRUE(DirectoryExists(made));
    EXPECT_TRUE(IsProtectedPath(made));
    // A freshly made folder leaves nothing moved aside.
    EXPECT_TRUE(filesecurity::FoldersMovedAside(made).empty());
    // One that is protected already stays as it is, with what it holds.
    WriteBytes(made + "\\kept.txt", Bytes(3, 1));
    // Calling again on an already protected folder keeps the folder and what it holds.
    EnsureProtectedFolder(made);
    EXPECT_TRUE(FileExists(made + "\\kept.txt"));
    EXPECT_TRUE(filesecurity::FoldersMovedAside(made).empty());

    // A file in the folder's place (any user can create one) goes aside like a planted folder,
    // kept under a name of its own, and the protected folder is made.
    WriteBytes(Path("file"), Bytes(3, 1));
    EnsureProtectedFolder(Path("file"));
    EXPECT_TRUE(DirectoryExists(Path("file")));
    EXPECT_TRUE(IsProtectedPath(Path("file")));
    WIN32_FIND_DATAA found{};
    // The file moved aside takes a name beginning with the folder's name followed by
    // ".untrusted-".
    UniqueFindHandle aside(::FindFirstFileA((Path("file") + ".untrusted-*").c_str(), &found));
    ASSERT_TRUE(aside);
    // What went aside is still a file, not a folder, and its three bytes are intact.
    EXPECT_FALSE(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(ReadFileBytes(ExtractFilePath(Path("file")) + found.cFileName), Bytes(3, 1));

    // Held open by its maker, it cannot go aside: the error names it and says what to do.
    WriteBytes(Path("held"), Bytes(3, 1));
    {
        // Held open sharing read only, so the file can be neither moved nor deleted while the
        // handle lives.
        UniqueFileHandle held(::CreateFileA(Path("held").c_str(), GENERIC_READ, FILE_SHARE_READ,
                                            nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(held);
        try {
            EnsureProtectedFolder(Path("held"));
            ADD_FAILURE() << "a file that could not go aside was taken for a folder";
        } catch (const EOSError& e) {
            EXPECT_NE(e.Message().find("\"" + Path("held") + "\" is a file, not a folder"),
                      std::string::npos)
                << e.Message();
            EXPECT_NE(e.Message().find("An administrator can move or delete that file"),
                      std::string::npos)
                << e.Message();
        }
    }
    // A file that could not go aside is left where it was.
    EXPECT_TRUE(FileExists(Path("held")));
}

TEST_F(ItemListFileTest, AnUnprotectedFolderIsMovedAsideWithEverythingInIt) {
    // A folder that everyone may write (made so for real), and one that a standard user made
    // (its facts injected: Wine keeps no owners). Either may hold a list with an access list of
    // its own and a DLL that a program started from it would load.
    struct Case {
        const char* what;
        bool injected;
    };
    for (const Case& c : {Case{"open to everyone", false}, Case{"made by a user", true}}) {
        SCOPED_TRACE(c.what);
        // The same folder name is used in both cases, so each case removes everything at the end.
        const std::string folder = Path("Kavrel");
        ASSERT_TRUE(CreateDir(folder));
        WriteBytes(folder + "\\bcrypt.dll", Bytes(10, 0x4D));
        WriteBytes(folder + "\\machine.vy", Fixture());
        if (!c.injected) {
            // In the real case the folder's access list is actually opened to everyone.
            ASSERT_EQ(filesecurity::OpenToEveryone(folder), DWORD(ERROR_SUCCESS));
        }
        const std::string planted = folder + "\\bcrypt.dll";
        // The planted folder carries the user's facts; a new one its own.
        filesecurity::Override facts([&](HANDLE handle, const std::string& path) {
            if (c.injected && SameText(path, folder) && FileExists(planted))
                return filesecurity::Facts(handle, filesecurity::UserOwned);
            return ReadFileSecurityFacts(handle);
        });
        EXPECT_FALSE(IsProtectedPath(folder));
        // A list inside an unprotected folder is not trusted, whatever its own access list.
        EXPECT_FALSE(IsTrustedMachineItemList(folder + "\\machine.vy"));

        EnsureProtectedFolder(folder);

        EXPECT_TRUE(DirectoryExists(folder));
        EXPECT_TRUE(IsProtectedPath(folder));
        EXPECT_FALSE(FileExists(planted));
        EXPECT_FALSE(FileExists(folder + "\\machine.vy"));
        // Nothing is lost: the old folder lies beside the new one under a name of its own.
        const std::vector<std::string> aside = filesecurity::FoldersMovedAside(folder);
        // Exactly one folder is moved aside, and it holds both the DLL and the list.
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_TRUE(FileExists(aside[0] + "\\bcrypt.dll"));
        EXPECT_TRUE(FileExists(aside[0] + "\\machine.vy"));
        // Both folders are removed so that the next case starts with no folder at that path.
        filesecurity::RemoveTree(aside[0]);
        filesecurity::RemoveTree(folder);
    }
}

TEST_F(ItemListFileTest, WhoMayWriteTheMachineWideList) {
    struct Case {
        bool admin, elevated, allUsers, may;
    };
    // Only an elevated administrator working for all users may write; dropping any one of the
    // three conditions refuses.
    const Case cases[] = {{true, true, true, true},
                          {true, true, false, false},
                          {true, false, true, false},
                          {false, true, true, false},
                          {false, false, false, false}};
    for (const Case& c : cases) {
        WinProcessUser().OverrideForTesting(c.admin, c.elevated);
        WinProcessUser().SetAllUsersScope(c.allUsers);
        EXPECT_EQ(MayWriteMachineItemList(), c.may) << c.admin << c.elevated << c.allUsers;
    }
}

// The real folders of the test's own prefix.
TEST_F(ItemListFileTest, RealPathsAndTheMachineWideSave) {
    const std::string local = WinSystem().SessionUser().LocalAppDataDir(false);
    const std::string common = WinSystem().CommonAppDataDir(false);
    ASSERT_FALSE(local.empty());
    ASSERT_FALSE(common.empty());
    const std::string machineFolder = common + "\\Kavrel";
    // A machine-wide folder from an earlier run would decide the save and trust checks below
    // before they begin.
    ASSERT_FALSE(DirectoryExists(machineFolder)) << "left over by an earlier test";

    EXPECT_EQ(UserItemListPath(), local + "\\Kavrel\\user.vy");
    // Asking for the user's path creates its folder; the three asked for next do not create
    // theirs.
    EXPECT_TRUE(DirectoryExists(local + "\\Kavrel"));
    EXPECT_EQ(MachineItemListPath(), machineFolder + "\\machine.vy");
    EXPECT_EQ(MachineDataFolder(), machineFolder);
    EXPECT_EQ(FormerUserItemListPath(), local + "\\Pelorin\\user.qvo");
    EXPECT_EQ(FormerMachineItemListPath(), common + "\\Pelorin\\machine.qvo");
    // Reading creates none of these folders.
    EXPECT_FALSE(DirectoryExists(machineFolder));
    EXPECT_FALSE(DirectoryExists(local + "\\Pelorin"));
    EXPECT_FALSE(DirectoryExists(common + "\\Pelorin"));
    // With no machine-wide folder or file, the machine-wide list is not trusted.
    EXPECT_FALSE(IsTrustedMachineItemList());

    TStartupItems items(true);
    AddItem(items, "MachineRun", slHKLMRun, 1000, true);
    AddItem(items, "CommonLink", slCommonStartup);
    AddItem(items, "UserRun", slHKCURun, 2000, true);

    // Without the right to change machine-wide entries nothing is written, and the marks of
    // the machine-wide items go: nothing of theirs could be saved.
    WinProcessUser().OverrideForTesting(true, false);
    // A non-elevated administrator writes nothing and no folder is made; the marks of the two
    // machine-wide items are cleared, while the user item keeps its mark.
    EXPECT_FALSE(SaveMachineItemList(items));
    EXPECT_FALSE(DirectoryExists(machineFolder));
    EXPECT_FALSE(items[0]->Modified());
    EXPECT_FALSE(items[1]->Modified());
    EXPECT_TRUE(items[2]->Modified());

    // An elevated administrator for all users creates the protected folder and the file.
    WinProcessUser().OverrideForTesting(true, true);
    for (TStartupItem* item : items)
        item->SetModified(true);
    // Every mark is set again, and the elevated save creates the folder protected and writes the
    // file.
    EXPECT_TRUE(SaveMachineItemList(items));
    EXPECT_TRUE(DirectoryExists(machineFolder));
    EXPECT_TRUE(IsProtectedPath(machineFolder));
    EXPECT_TRUE(IsTrustedMachineItemList());
    TStartupItems machine(true);
    // LoadMachineItemList reads the two machine-wide items in order; the user item stays marked
    // because the machine-wide save did not write it.
    LoadMachineItemList(machine, MachineItemListPath());
    ASSERT_EQ(machine.Count(), 2);
    EXPECT_EQ(machine[0]->Name(), "MachineRun");
    EXPECT_EQ(machine[1]->Name(), "CommonLink");
    EXPECT_TRUE(items[2]->Modified());

    // SaveUserItemList writes only the user item and clears its mark.
    SaveUserItemList(items);
    EXPECT_FALSE(items[2]->Modified());
    TStartupItems user(true);
    LoadItemList(user, UserItemListPath());
    ASSERT_EQ(user.Count(), 1);
    EXPECT_EQ(user[0]->Name(), "UserRun");

    // A user's later save leaves the machine-wide file as it is.
    const Bytes before = ReadFileBytes(MachineItemListPath());
    items[0]->SetModified(true);
    WinProcessUser().SetAllUsersScope(false);
    // With all-users scope turned off, even the elevated override cannot write, and the file stays
    // byte for byte the same.
    EXPECT_FALSE(SaveMachineItemList(items));
    EXPECT_EQ(ReadFileBytes(MachineItemListPath()), before);

    ::DeleteFileA(MachineItemListPath().c_str());
    ::DeleteFileA(UserItemListPath().c_str());
    ::RemoveDirectoryA(machineFolder.c_str());
}

// ---------------------------------------------------------------------------------------
// Reading the machine-wide list

class MachineListTrust : public ItemListFileTest {
protected:
    // Each test starts with a protected "Kavrel" folder in the scratch folder, holding a
    // machine.vy with two machine-wide items.
    void SetUp() override {
        ItemListFileTest::SetUp();
        kavrel_ = Path("Kavrel");
        EnsureProtectedFolder(kavrel_);
        list_ = kavrel_ + "\\machine.vy";
        TStartupItems items(true);
        AddItem(items, "Machine", slHKLMRun, 1000, true);
        AddItem(items, "Common", slCommonStartup, 2000, true);
        SaveItemList(items, list_, ItemListKindList, lsMachineWide);
    }

    // Loads the list into a list that holds one item already; answers the message of the
    // refusal, or "" when it was read.
    std::string Load(std::vector<std::string>* names = nullptr) const {
        // Holds one item ("Before") before loading, so that a refusal can be seen to add nothing.
        TStartupItems items(true);
        AddItem(items, "Before", slHKCURun);
        try {
            LoadMachineItemList(items, list_);
        } catch (const Exception& e) {
            // A refused list must leave the item count at 1.
            EXPECT_EQ(items.Count(), 1);
            return e.Message();
        }
        // Names are collected from index 1, skipping the item held before the load.
        if (names)
            for (int i = 1; i < items.Count(); ++i)
                names->push_back(items[i]->Name());
        return "";
    }

    std::string kavrel_, list_;
};

TEST_F(MachineListTrust, TheFactsOfTheFolderAndTheFileDecideWhetherItIsRead) {
    using namespace filesecurity;
    // Pieces of the expected refusal messages, put together in the cases below.
    const std::string folderName = "its folder \"" + kavrel_ + "\"";
    const std::string unreadable =
        " could not be read (" + SysErrorMessage(ERROR_ACCESS_DENIED) + ")";
    const std::string users = "users who are not administrators may change ";
    struct Case {
        const char* what;
        const char* folderSddl;
        DWORD folderExtra;
        const char* fileSddl;
        DWORD fileExtra;
        // Empty means the list is read; otherwise it is the text after "was not read: ".
        std::string reason; // empty: the list is read
    };
    // Each case describes the folder and the file by an SDDL string and extra attributes; a null
    // SDDL makes reading that security fail with ERROR_ACCESS_DENIED, as the expected message
    // shows.
    const Case cases[] = {
        {"both protected", Protected, 0, Protected, 0, ""},
        {"owned by SYSTEM, read by everyone", "O:SYD:P(A;;FA;;;SY)(A;;FR;;;WD)", 0, Protected, 0,
         ""},
        {"folder made by a user", UserOwned, 0, Protected, 0, users + folderName},
        {"users may add files to the folder", UsersMayWrite, 0, Protected, 0, users + folderName},
        {"file made by a user", Protected, 0, UserOwned, 0, users + "it"},
        {"users may write the file", Protected, 0, UsersMayWrite, 0, users + "it"},
        {"everyone may take the file over", Protected, 0, "O:BAD:P(A;;FA;;;BA)(A;;WO;;;WD)", 0,
         users + "it"},
        {"folder is a link", Protected, FILE_ATTRIBUTE_REPARSE_POINT, Protected, 0,
         folderName + " is a link to another place"},
        {"file is a link", Protected, 0, Protected, FILE_ATTRIBUTE_REPARSE_POINT,
         "it is a link to another place"},
        {"file is a folder", Protected, 0, Protected, FILE_ATTRIBUTE_DIRECTORY, "it is a folder"},
        {"folder security unreadable", nullptr, 0, Protected, 0,
         "the security of " + folderName + unreadable},
        {"file security unreadable", Protected, 0, nullptr, 0,
         "the security of the file" + unreadable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int asked = 0;
        // The override answers the folder's path with the folder facts; every other path asked
        // about must be the list file.
        Override facts([&](HANDLE handle, const std::string& path) {
            ++asked;
            if (SameText(path, kavrel_)) return Facts(handle, c.folderSddl, c.folderExtra);
            EXPECT_TRUE(SameText(path, list_)) << path;
            return Facts(handle, c.fileSddl, c.fileExtra);
        });
        // IsTrustedMachineItemList and the actual load must agree case by case.
        EXPECT_EQ(IsTrustedMachineItemList(list_), c.reason.empty());
        std::vector<std::string> names;
        const std::string message = Load(&names);
        if (c.reason.empty()) {
            EXPECT_EQ(message, "");
            EXPECT_EQ(names, (std::vector<std::string>{"Machine", "Common"}));
        } else {
            // A refusal throws one message naming the file and the reason.
            EXPECT_EQ(message, "Not trusted: \"" + list_ + "\" was not read: " + c.reason);
        }
        // The override must have been consulted, so the result came from this case's facts.
        EXPECT_GT(asked, 0);
        // A refused list is no damaged one: there is nothing to keep a copy of.
        EXPECT_FALSE(FileExists(DamagedCopyPath(list_)));
    }
}

TEST_F(MachineListTrust, OnlyItsMachineWideRecordsAreRead) {
    // Only a planted record can be of another kind; it would move into the user's list.
    TStartupItems items(true);
    // All seven kinds, slNone to slHKCURun64, are written into the trusted machine-wide file.
    for (int kind = slNone; kind <= slHKCURun64; ++kind)
        AddItem(items, "Kind" + std::to_string(kind), static_cast<TStartupLocation>(kind), 100,
                true);
    SaveItemList(items, list_, ItemListKindList, lsAll);
    std::vector<std::string> names;
    EXPECT_EQ(Load(&names), "");
    // Only kinds 1, 4 and 5 are read from the machine-wide list; the other records are skipped
    // even though the file is trusted.
    EXPECT_EQ(names, (std::vector<std::string>{"Kind1", "Kind4", "Kind5"}));
    // The same list read as any list file holds them all.
    TStartupItems all(true);
    LoadItemList(all, list_);
    // LoadItemList does not filter by kind, so all seven come back.
    EXPECT_EQ(all.Count(), 7);
}

TEST_F(MachineListTrust, TheBytesReadAreThoseOfTheCheckedFileInTheCheckedFolder) {
    // While the file's facts are read, neither the file nor its folder can be replaced.
    TStartupItems other(true);
    AddItem(other, "Planted", slHKLMRun, 0, true);
    TMemoryStream replacement;
    // The replacement content is a list holding a single "Planted" item.
    other.SaveToStream(replacement, false, lsAll);
    bool fileReplaced = false, folderMoved = false;
    {
        // When the list's facts are read, the loader has the file and folder open; the override
        // tries to replace the file and rename the folder at that moment.
        filesecurity::Override facts([&](HANDLE handle, const std::string& path) {
            if (SameText(path, list_)) {
                try {
                    ReplaceFileContent(list_, replacement.Bytes().data(),
                                       replacement.Bytes().size());
                    // Reached only if the replacement was written despite the loader's open
                    // handle.
                    fileReplaced = true;
                } catch (const EOSError&) {
                }
                const std::string moved = kavrel_ + "-moved";
                folderMoved = ::MoveFileExA(kavrel_.c_str(), moved.c_str(), 0) != FALSE;
                // A successful rename is undone so the load can go on at the original path.
                if (folderMoved) ::MoveFileExA(moved.c_str(), kavrel_.c_str(), 0);
            }
            return ReadFileSecurityFacts(handle);
        });
        std::vector<std::string> names;
        // The load reads the original two items, never the planted one.
        EXPECT_EQ(Load(&names), "");
        EXPECT_EQ(names, (std::vector<std::string>{"Machine", "Common"}));
    }
    EXPECT_FALSE(fileReplaced);
    // Wine lets a folder be renamed while a handle that shares no delete access is open on it.
    if (!RunningOnWine()) {
        EXPECT_FALSE(folderMoved);
    }
    // Afterwards the file can be replaced.
    ReplaceFileContent(list_, replacement.Bytes().data(), replacement.Bytes().size());
}

TEST_F(MachineListTrust, TheSystemsOwnFactsOfAProtectedAndAnOpenFolder) {
    // Real descriptors on Windows; under Wine the ones it makes up from the Unix modes (see
    // IsTrustedSid): on both, what is open to everyone is refused.
    if (!RunningOnWine() && !(IsUserAdmin() && IsProcessElevated()))
        GTEST_SKIP() << "needs an elevated administrator";
    std::vector<std::string> names;
    // Before any change the real facts trust the list.
    EXPECT_EQ(Load(&names), "");
    EXPECT_EQ(names, (std::vector<std::string>{"Machine", "Common"}));

    // Opening the file's access list to everyone gets it refused.
    ASSERT_EQ(filesecurity::OpenToEveryone(list_), DWORD(ERROR_SUCCESS));
    EXPECT_FALSE(IsTrustedMachineItemList(list_));
    EXPECT_EQ(Load(), "Not trusted: \"" + list_ +
                          "\" was not read: users who are not administrators may change it");

    // A new list in a folder that everyone may write.
    ReplaceFileContent(list_, nullptr, 0);
    // An empty new file written in the protected folder is trusted again.
    EXPECT_TRUE(IsTrustedMachineItemList(list_));
    ASSERT_EQ(filesecurity::OpenToEveryone(kavrel_), DWORD(ERROR_SUCCESS));
    // Opening the folder to everyone makes it unprotected, and the refusal then names the folder
    // instead of the file.
    EXPECT_FALSE(IsProtectedPath(kavrel_));
    EXPECT_EQ(Load(), "Not trusted: \"" + list_ +
                          "\" was not read: users who are not administrators may change its "
                          "folder \"" +
                          kavrel_ + "\"");
}

TEST_F(MachineListTrust, UnderWineOnlyTheAccountRunningWineStandsBesideTheAdministrators) {
    if (!RunningOnWine()) GTEST_SKIP() << "Wine's own descriptors";
    // Opened with READ_CONTROL so that the descriptor Wine reports can be read.
    UniqueFileHandle file(::CreateFileA(list_.c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES,
                                        FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(file);
    const TFileSecurityFacts facts = ReadFileSecurityFacts(file.get());
    ASSERT_TRUE(facts.Descriptor);
    PSID owner = nullptr;
    BOOL defaulted = FALSE;
    ASSERT_TRUE(::GetSecurityDescriptorOwner(facts.Descriptor.get(), &owner, &defaulted));
    ASSERT_TRUE(owner);
    char* ownerText = nullptr;
    ASSERT_TRUE(::ConvertSidToStringSidA(owner, &ownerText));
    UniqueLocalMem ownerTextMem(ownerText);
    // Wine names the account it runs under as the owner of everything.
    EXPECT_FALSE(::IsWellKnownSid(owner, WinBuiltinAdministratorsSid));
    // Wine's descriptor is protected even though its owner is not the administrators group.
    EXPECT_TRUE(IsProtectedDescriptor(facts.Descriptor.get()));
    // The owner's SID string, built into the SDDL cases below.
    const std::string account = ownerText;
    // Every other account, and everyone, still counts as untrusted.
    for (const std::string& sddl : std::vector<std::string>{
             "O:S-1-5-21-1-2-3-1000D:P(A;;FA;;;BA)", "O:BUD:P(A;;FA;;;BA)",
             "O:" + account + "D:P(A;;FA;;;" + account + ")(A;;0x1301ff;;;WD)",
             "O:BAD:P(A;;FA;;;" + account + ")(A;;FA;;;S-1-5-21-1-2-3-1000)"}) {
        // Refused: an ordinary account as owner, the users group as owner, the Wine account as
        // owner but with access granted to everyone, and a descriptor granting full access to
        // another account.
        EXPECT_FALSE(IsProtectedDescriptor(filesecurity::Descriptor(sddl.c_str()).get())) << sddl;
    }
    // Owned by and granting access only to the Wine account: protected.
    EXPECT_TRUE(IsProtectedDescriptor(
        filesecurity::Descriptor(("O:" + account + "D:P(A;;FA;;;" + account + ")").c_str()).get()));
}

TEST_F(MachineListTrust, OnWindowsTheRealDescriptorsDecide) {
    // Wine keeps no descriptors of its own: this runs on Windows only.
    if (RunningOnWine()) GTEST_SKIP() << "Wine keeps no file security";
    if (!(IsUserAdmin() && IsProcessElevated())) GTEST_SKIP() << "needs an elevated administrator";
    // The protected folder belongs to the administrators, and so does what is written in it.
    {
        // FILE_FLAG_BACKUP_SEMANTICS is needed to open a folder, and FILE_FLAG_OPEN_REPARSE_POINT
        // keeps a link from being followed.
        UniqueFileHandle folder(
            ::CreateFileA(kavrel_.c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES,
                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                          FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        ASSERT_TRUE(folder);
        const TFileSecurityFacts facts = ReadFileSecurityFacts(folder.get());
        ASSERT_TRUE(facts.Descriptor);
        PSID owner = nullptr;
        BOOL defaulted = FALSE;
        ASSERT_TRUE(::GetSecurityDescriptorOwner(facts.Descriptor.get(), &owner, &defaulted));
        // The protected folder's owner is the administrators group.
        EXPECT_TRUE(owner && ::IsWellKnownSid(owner, WinBuiltinAdministratorsSid));
    }
    EXPECT_TRUE(IsProtectedPath(kavrel_));
    EXPECT_TRUE(IsTrustedMachineItemList(list_));
    EXPECT_EQ(Load(), "");

    // A folder made in the user's temporary folder inherits the user's own full access.
    const std::string inherited = Path("inherited");
    ASSERT_TRUE(CreateDir(inherited));
    // A plain folder made here inherits the user's full access, so it is not protected.
    EXPECT_FALSE(IsProtectedPath(inherited));

    // The users may write the file: refused.
    {
        // The UsersMayWrite DACL is set on the list file with inheritance blocked, so only that
        // DACL applies.
        UniqueLocalMem open = filesecurity::Descriptor(filesecurity::UsersMayWrite);
        BOOL present = FALSE, defaulted = FALSE;
        PACL dacl = nullptr;
        ASSERT_TRUE(::GetSecurityDescriptorDacl(open.get(), &present, &dacl, &defaulted));
        std::string name = list_;
        ASSERT_EQ(
            ::SetNamedSecurityInfoA(name.data(), SE_FILE_OBJECT,
                                    DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                    nullptr, nullptr, dacl, nullptr),
            DWORD(ERROR_SUCCESS));
        EXPECT_EQ(Load(), "Not trusted: \"" + list_ +
                              "\" was not read: users who are not administrators may change it");
        ReplaceFileContent(list_, nullptr, 0); // a new file takes the folder's protection
        // After the content is replaced, the new file loads again.
        EXPECT_EQ(Load(), "");
    }

    // The folder owned by the user the test runs as, an administrator but no well-known one.
    {
        UniqueHandle token;
        ASSERT_TRUE(::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, token.put()));
        DWORD size = 0;
        ::GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
        std::vector<unsigned char> user(size);
        ASSERT_TRUE(::GetTokenInformation(token.get(), TokenUser, user.data(), size, &size));
        PSID sid = reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
        std::string name = kavrel_;
        // The folder's owner becomes the test's own account, which is not a well-known group.
        ASSERT_EQ(::SetNamedSecurityInfoA(name.data(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION,
                                          sid, nullptr, nullptr, nullptr),
                  DWORD(ERROR_SUCCESS));
        EXPECT_FALSE(IsProtectedPath(kavrel_));
        EXPECT_FALSE(IsTrustedMachineItemList(list_));
        // An administrator's next save puts it aside and makes a fresh one.
        EnsureProtectedFolder(kavrel_);
        // The folder is made protected again; the old one, holding the list, is moved aside, so no
        // list remains at that path.
        EXPECT_TRUE(IsProtectedPath(kavrel_));
        EXPECT_FALSE(FileExists(list_));
        const std::vector<std::string> aside = filesecurity::FoldersMovedAside(kavrel_);
        ASSERT_EQ(aside.size(), 1u);
        filesecurity::RemoveTree(aside[0]);
    }

    // A link in the folder's place, to a protected folder: refused, not followed.
    const std::string target = Path("target");
    EnsureProtectedFolder(target);
    ReplaceFileContent(target + "\\machine.vy", nullptr, 0);
    const std::string link = Path("link");
    // Making a symbolic link can fail without the needed privilege; the failure is reported with
    // the error code rather than ignored.
    if (::CreateSymbolicLinkA(link.c_str(), target.c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY)) {
        EXPECT_FALSE(IsProtectedPath(link));
        // The target folder and file are protected, but the same file reached through the link is
        // refused.
        EXPECT_TRUE(IsTrustedMachineItemList(target + "\\machine.vy"));
        EXPECT_FALSE(IsTrustedMachineItemList(link + "\\machine.vy"));
        ::RemoveDirectoryA(link.c_str());
    } else {
        ADD_FAILURE() << "no symbolic link made: " << ::GetLastError();
    }
}

TEST_F(ItemListFileTest, OnWindowsTheSavedListBelongsToTheAdministratorsWhateverTheDefaultOwner) {
    // Wine keeps no owners: this runs on Windows only, on the real machine-wide folder.
    if (RunningOnWine()) GTEST_SKIP() << "Wine keeps no file security";
    if (!(IsUserAdmin() && IsProcessElevated())) GTEST_SKIP() << "needs an elevated administrator";
    const std::string folder = MachineDataFolder();
    // The real folder is deleted at the end, so a folder already there is left alone.
    if (DirectoryExists(folder)) GTEST_SKIP() << "the machine-wide folder is in use";
    WinProcessUser().OverrideForTesting(true, true);

    // The creating user as the default owner of new objects, as on Windows XP.
    UniqueHandle token;
    ASSERT_TRUE(
        ::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY | TOKEN_ADJUST_DEFAULT, token.put()));
    // Queries the size first, then fetches the token information block of that size.
    auto information = [&](TOKEN_INFORMATION_CLASS which) {
        DWORD size = 0;
        ::GetTokenInformation(token.get(), which, nullptr, 0, &size);
        std::vector<unsigned char> block(size);
        EXPECT_TRUE(::GetTokenInformation(token.get(), which, block.data(), size, &size));
        return block;
    };
    std::vector<unsigned char> previous = information(TokenOwner);
    std::vector<unsigned char> user = information(TokenUser);
    ASSERT_FALSE(previous.empty() || user.empty());
    TOKEN_OWNER userOwner{reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid};
    // New objects would now be owned by the user account rather than by the token's previous
    // default owner.
    ASSERT_TRUE(::SetTokenInformation(token.get(), TokenOwner, &userOwner, sizeof userOwner));

    TStartupItems items(true);
    AddItem(items, "MachineRun", slHKLMRun, 1000, true);
    bool saved = false;
    // Any exception is caught so that the token's default owner is always restored before the
    // checks.
    try {
        saved = SaveMachineItemList(items);
    } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
    }
    ::SetTokenInformation(token.get(), TokenOwner, previous.data(),
                          static_cast<DWORD>(previous.size()));
    // The save succeeds, and the file's owner is the administrators group despite the user being
    // the default owner.
    EXPECT_TRUE(saved);
    EXPECT_TRUE(IsProtectedPath(folder));
    EXPECT_TRUE(IsTrustedMachineItemList());
    UniqueFileHandle file(::CreateFileA(MachineItemListPath().c_str(), READ_CONTROL,
                                        FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(file);
    const TFileSecurityFacts facts = ReadFileSecurityFacts(file.get());
    PSID owner = nullptr;
    BOOL defaulted = FALSE;
    ASSERT_TRUE(facts.Descriptor &&
                ::GetSecurityDescriptorOwner(facts.Descriptor.get(), &owner, &defaulted));
    EXPECT_TRUE(owner && ::IsWellKnownSid(owner, WinBuiltinAdministratorsSid));
    // The handle is closed before the file is deleted and the folder removed.
    file.reset();
    ::DeleteFileA(MachineItemListPath().c_str());
    ::RemoveDirectoryA(folder.c_str());
}

// Kinds above 6 name no place of the system, but an item of such a kind read from the user's
// list stays in it: a save must not drop what it cannot place. The machine-wide list holds
// machine-wide kinds only.
TEST_F(ItemListFileTest, ItemsOfUnknownKindsStayInTheUsersList) {
    TStartupItems items(true);
    AddItem(items, "Known", slHKCURun);
    // Kinds 7, 8, 200 and 255 name no system location.
    for (unsigned kind : {7u, 8u, 200u, 255u})
        AddItem(items, "Kind" + std::to_string(kind), static_cast<TStartupLocation>(kind), 5000,
                true);
    AddItem(items, "Nowhere", slNone);
    AddItem(items, "Machine", slHKLMRun);
    // SaveUserItemList writes the user's list, keeping unknown kinds and slNone along with the
    // user-wide item.
    SaveUserItemList(items);
    TStartupItems user(true);
    LoadItemList(user, UserItemListPath());
    std::vector<std::string> names;
    for (const TStartupItem* item : user)
        names.push_back(item->Name() + ":" + std::to_string(item->Location()));
    // Records in no system location are the user's as well, and stay.
    EXPECT_EQ(names, (std::vector<std::string>{"Known:2", "Kind7:7", "Kind8:8", "Kind200:200",
                                               "Kind255:255", "Nowhere:0"}));
    // Every item except Machine loses its mark, so the unknown kinds counted as saved.
    for (const TStartupItem* item : items)
        EXPECT_EQ(item->Modified(), item->Name() == "Machine") << item->Name();
    ::DeleteFileA(UserItemListPath().c_str());

    // lsUnknownKinds covers kinds 7 to 255 but not 6; the user-wide and machine-wide sets do not
    // include 7, and lsAll includes 255.
    EXPECT_TRUE(InLocationSet(7, lsUnknownKinds));
    EXPECT_TRUE(InLocationSet(255, lsUnknownKinds));
    EXPECT_FALSE(InLocationSet(6, lsUnknownKinds));
    EXPECT_FALSE(InLocationSet(7, lsUserWide | lsMachineWide));
    EXPECT_FALSE(InLocationSet(255, lsMachineWide));
    EXPECT_TRUE(InLocationSet(255, lsAll));
}

} // namespace
