/*
 * Tests the byte format that startup items are read from and written to. Each record holds five
 * length-prefixed strings, an icon index, a location byte with three filler bytes, a delay, and an
 * eight-byte flag block. The tests build records by hand or write them with SaveToStream, then
 * load them back with LoadFromStream. They cover location filtering, the Modified flag, damaged
 * input, length limits and sorting. CountingList wraps a list and counts its OnChange calls, so a
 * test can check how many items a load added.
 */
#include "TestSupport.h"
#include "startup/StartupLib.h"
#include <gtest/gtest.h>
#include <functional>

namespace {

// Copies the characters of the string into a byte vector, so hand-made records can seed a
// TMemoryStream.
std::vector<uint8_t> Bytes(const std::string& s) {
    return {s.begin(), s.end()};
}
// Uses sizeof instead of strlen, so embedded zero bytes stay in the string; the trailing
// terminator is dropped by the minus one.
#define BYTES(literal) std::string(literal, sizeof(literal) - 1)

// One record written by hand: name "Ab", command "\"C:\P Q\a.exe\" -x" (17 bytes), start-in
// "C:\w", no icon, description "d", icon index -2, user Startup folder, filler AA BB CC,
// delay 1500, wait 1, pause 0, minimized, idle, not skippable, enabled, queued, spare 0.
const std::string recordA = BYTES("\x02\x00\x00\x00"
                                  "Ab"
                                  "\x11\x00\x00\x00"
                                  "\"C:\\P Q\\a.exe\" -x"
                                  "\x04\x00\x00\x00"
                                  "C:\\w"
                                  "\x00\x00\x00\x00"
                                  "\x01\x00\x00\x00"
                                  "d"
                                  "\xFE\xFF\xFF\xFF"
                                  "\x03\xAA\xBB\xCC"
                                  "\xDC\x05\x00\x00"
                                  "\x01\x00\x02\x01\x00\x01\x01\x00");
// The same record as this program writes it: the filler is zero.
const std::string recordAWritten = BYTES("\x02\x00\x00\x00"
                                         "Ab"
                                         "\x11\x00\x00\x00"
                                         "\"C:\\P Q\\a.exe\" -x"
                                         "\x04\x00\x00\x00"
                                         "C:\\w"
                                         "\x00\x00\x00\x00"
                                         "\x01\x00\x00\x00"
                                         "d"
                                         "\xFE\xFF\xFF\xFF"
                                         "\x03\x00\x00\x00"
                                         "\xDC\x05\x00\x00"
                                         "\x01\x00\x02\x01\x00\x01\x01\x00");
// An item with all defaults and location 1: five empty strings, icon index 0, the block.
const std::string recordEmptyMachine = BYTES("\x00\x00\x00\x00"
                                             "\x00\x00\x00\x00"
                                             "\x00\x00\x00\x00"
                                             "\x00\x00\x00\x00"
                                             "\x00\x00\x00\x00"
                                             "\x00\x00\x00\x00"
                                             "\x01\x00\x00\x00"
                                             "\x00\x00\x00\x00"
                                             "\x00\x00\x01\x00\x01\x01\x00\x00");

// Holds a list together with a count of its OnChange calls; the lambda captures this, so the
// object must not be copied or moved after construction.
struct CountingList {
    TStartupItems list{true};
    int changes = 0;
    CountingList() {
        list.OnChange = [this](TStartupItem*) { ++changes; };
    }
    // Uses the Direct setters and also sets the original location, so the added item describes a
    // stored state rather than a pending edit.
    TStartupItem* Add(const std::string& name, TStartupLocation location) {
        auto* item = new TStartupItem;
        item->SetNameDirect(name);
        item->SetLocationDirect(location);
        item->SetOriginalLocation(location);
        list.Add(item);
        return item;
    }
    // Joins the names with a trailing space after each, which is why the expected strings end in a
    // space.
    std::string Names() const {
        std::string s;
        for (TStartupItem* i : list)
            s += i->Name() + " ";
        return s;
    }
};

// Writes the list with clearModified set and returns the stream contents as a string, so they can
// be compared with the literals above.
std::string Saved(TStartupItems& list, TLocationSet locations = lsAll) {
    TMemoryStream stream;
    list.SaveToStream(stream, true, locations);
    return std::string(stream.Bytes().begin(), stream.Bytes().end());
}

} // namespace

TEST(ItemRecord, ReadsHandMadeRecords) {
    TMemoryStream stream(Bytes(recordA + recordEmptyMachine));
    CountingList l;
    l.list.LoadFromStream(stream, true, lsAll);
    ASSERT_EQ(l.list.Count(), 2);
    // OnChange fires once per item the load adds, so two records give two changes.
    EXPECT_EQ(l.changes, 2);

    const TStartupItem& a = *l.list[0];
    EXPECT_EQ(a.Name(), "Ab");
    EXPECT_EQ(a.GetCommand(), "\"C:\\P Q\\a.exe\" -x");
    EXPECT_EQ(a.GetProgram(), "C:\\P Q\\a.exe"); // split again on reading
    EXPECT_EQ(a.GetParams(), "-x");
    EXPECT_EQ(a.StartIn(), "C:\\w");
    EXPECT_EQ(a.IconLocation(), "");
    EXPECT_EQ(a.Description(), "d");
    EXPECT_EQ(a.IconIndex(), -2);
    EXPECT_EQ(a.Location(), slUserStartup);
    EXPECT_EQ(a.OriginalLocation(), slUserStartup);
    EXPECT_EQ(a.Delay(), 1500);
    EXPECT_TRUE(a.WaitUntilActive());
    EXPECT_FALSE(a.PauseUntilClosed());
    EXPECT_EQ(a.WindowSize(), swMinimized);
    EXPECT_EQ(a.Priority(), spIdle);
    EXPECT_FALSE(a.Skippable());
    EXPECT_TRUE(a.Enabled());
    EXPECT_TRUE(a.Managed());
    // Loading with clearModified true leaves the item unmodified, even though the command went
    // through its setter.
    EXPECT_FALSE(a.Modified());
    EXPECT_FALSE(a.Deleted());

    const TStartupItem& b = *l.list[1];
    EXPECT_EQ(b.Name(), "");
    EXPECT_EQ(b.GetCommand(), "");
    EXPECT_EQ(b.Location(), slHKLMRun);
    EXPECT_EQ(b.WindowSize(), swNormal);
    EXPECT_TRUE(b.Skippable());
    EXPECT_TRUE(b.Enabled());
    EXPECT_FALSE(b.Managed());
}

// Only the filler changes from AA BB CC to zeros; everything else in the record is written back
// exactly as it was read.
TEST(ItemRecord, WritesTheRecordsBackByteForByteWithZeroFiller) {
    TMemoryStream stream(Bytes(recordA + recordEmptyMachine));
    TStartupItems list(true);
    list.LoadFromStream(stream, true, lsAll);
    EXPECT_EQ(Saved(list), recordAWritten + recordEmptyMachine);
}

// Five empty strings at 4 bytes each, plus 4 bytes each for the icon index, the location word and
// the delay, plus the 8-byte block: 20 + 12 + 8 = 40.
TEST(ItemRecord, EmptyItemTakes40Bytes) {
    TStartupItem item;
    item.SetLocationDirect(slHKLMRun);
    TMemoryStream stream;
    item.WriteToStream(stream, true);
    EXPECT_EQ(stream.Size(), 40);
    EXPECT_EQ(std::string(stream.Bytes().begin(), stream.Bytes().end()), recordEmptyMachine);
}

TEST(ItemRecord, LocationSetFiltersSavingAndLoading) {
    CountingList all;
    // Adds one item per location value, named "L" plus its number, so the names show which
    // locations passed the filter.
    for (int loc = slNone; loc <= slHKCURun64; ++loc)
        all.Add("L" + std::to_string(loc), static_cast<TStartupLocation>(loc));
    const std::string everything = Saved(all.list);

    // saving with the Startup folders writes only their items
    TMemoryStream folders(Bytes(Saved(all.list, lsStartupDirs)));
    CountingList fromFolders;
    fromFolders.list.LoadFromStream(folders, true, lsAll);
    // Only locations 3 and 4 belong to lsStartupDirs, so the saved stream holds just those two
    // records.
    EXPECT_EQ(fromFolders.Names(), "L3 L4 ");

    // loading with the machine-wide set keeps only machine-wide items
    TMemoryStream whole(Bytes(everything));
    CountingList machine;
    machine.list.LoadFromStream(whole, true, lsMachineWide);
    EXPECT_EQ(machine.Names(), "L1 L4 L5 ");
    // Items skipped by the filter raise no OnChange.
    EXPECT_EQ(machine.changes, 3);

    // a set of one kind: kind 0 included
    TMemoryStream again(Bytes(everything));
    CountingList none;
    // Location 0 can be selected through its own bit like any other location.
    none.list.LoadFromStream(again, true, LocationBit(slNone) | LocationBit(slHKCURun));
    EXPECT_EQ(none.Names(), "L0 L2 ");
}

// Runs with clearModified both true and false; in both runs the written item ends unmodified. The
// deleted item and the item outside the location set are not written and keep their flag.
TEST(ItemRecord, DeletedItemsAreNeverWrittenAndWrittenOnesEndUnmodified) {
    for (bool clearModified : {true, false}) {
        CountingList l;
        TStartupItem* kept = l.Add("kept", slHKCURun);
        TStartupItem* gone = l.Add("gone", slHKCURun);
        TStartupItem* other = l.Add("other", slUserStartup);
        kept->SetModified(true);
        gone->SetDeletedDirect(true);
        gone->SetModified(true);
        other->SetModified(true);
        TMemoryStream stream;
        l.list.SaveToStream(stream, clearModified, LocationBit(slHKCURun));
        EXPECT_FALSE(kept->Modified());
        EXPECT_TRUE(gone->Modified());
        EXPECT_TRUE(other->Modified()); // not written
        stream.SetPosition(0);
        CountingList back;
        back.list.LoadFromStream(stream, true, lsAll);
        EXPECT_EQ(back.Names(), "kept ");
    }
}

// With clearModified false, the mark left by the command setter during reading stays set.
TEST(ItemRecord, ClearModifiedOnReading) {
    for (bool clearModified : {true, false}) {
        TMemoryStream stream(Bytes(recordA));
        TStartupItem item;
        item.ReadFromStream(stream, clearModified);
        // the command goes through the command setter, which marks the item
        EXPECT_EQ(item.Modified(), !clearModified);
    }
}

// Each case adds two good records before the damage. The checks after the load show that none of
// them are added, no OnChange fires and the sorted flag survives. The length 00 80 00 00 is 32768,
// one past the largest accepted length. The last case cuts after four empty strings and two bytes
// of the icon index.
TEST(ItemRecord, DamagedStreamAddsNothing) {
    const std::string goodName = BYTES("\x01\x00\x00\x00"
                                       "n");
    struct {
        const char* what;
        std::string damaged;
    } cases[] = {
        {"negative length", BYTES("\xFF\xFF\xFF\xFF")},
        {"length beyond 32767", BYTES("\x00\x80\x00\x00")},
        {"cut inside a length", BYTES("\x01\x00")},
        {"cut inside a string", BYTES("\x05\x00\x00\x00"
                                      "ab")},
        {"negative command length", goodName + BYTES("\xF0\xFF\xFF\xFF")},
        {"cut inside the block", recordA.substr(0, recordA.size() - 3)},
        {"cut before the icon index", goodName + std::string(16, '\0') + BYTES("\x01\x00")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CountingList l;
        l.Add("existing", slHKCURun);
        l.list.SetSorted(true);
        // Resets the count after the setup Add, so only changes made by the failed load would
        // show.
        l.changes = 0;
        TMemoryStream stream(Bytes(recordA + recordEmptyMachine + c.damaged));
        try {
            l.list.LoadFromStream(stream, true, lsAll);
            ADD_FAILURE() << "no exception";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), "Invalid content");
        }
        EXPECT_EQ(l.Names(), "existing ");
        EXPECT_EQ(l.changes, 0);
        EXPECT_TRUE(l.list.Sorted());
    }
}

// 32767 is the longest string the reader accepts, so a name of that length must survive a round
// trip whole.
TEST(ItemRecord, LongStringsRoundTripWhole) {
    const std::string longCommand = "C:\\" + std::string(290, 'a') + ".exe -x"; // 300 bytes
    ASSERT_EQ(longCommand.size(), 300u);
    const std::string longestName(32767, 'n');
    TStartupItems list(true);
    auto* item = new TStartupItem;
    item->SetLocationDirect(slHKCURun);
    item->SetNameDirect(longestName);
    item->SetCommand(longCommand);
    item->SetDescription(std::string(1000, 'd'));
    list.Add(item);

    TMemoryStream stream(Bytes(Saved(list)));
    TStartupItems back(true);
    back.LoadFromStream(stream, true, lsAll);
    ASSERT_EQ(back.Count(), 1);
    EXPECT_EQ(back[0]->GetCommand(), longCommand);
    EXPECT_EQ(back[0]->GetParams(), "-x");
    EXPECT_EQ(back[0]->Name(), longestName);
    EXPECT_EQ(back[0]->Description(), std::string(1000, 'd'));
}

// The message is not the damaged-file one: it names the item and the field to shorten.
TEST(ItemRecord, WriterRefusesAStringTheReaderWouldRefuseNamingItemAndField) {
    // One byte longer than the reader accepts, so the writer must refuse it before any bytes reach
    // the stream.
    const std::string tooLong(32768, 'x');
    struct Case {
        const char* field;
        std::function<void(TStartupItem&)> set;
        const char* quotedName;
    };
    // The name case has no fixed quote: the message shows the first 60 characters of the too-long
    // name followed by "...".
    const Case cases[] = {
        {"name", [&](TStartupItem& i) { i.SetNameDirect(tooLong); },
         nullptr}, // the name is quoted cut, ending in "..."
        {"command line", [&](TStartupItem& i) { i.SetCommand("C:\\a.exe " + tooLong); },
         "\"Tool\""},
        {"start-in folder", [&](TStartupItem& i) { i.SetStartIn(tooLong); }, "\"Tool\""},
        {"icon location", [&](TStartupItem& i) { i.SetIconLocation(tooLong); }, "\"Tool\""},
        {"description", [&](TStartupItem& i) { i.SetDescription(tooLong); }, "\"Tool\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        TStartupItem item;
        item.SetNameDirect("Tool");
        item.SetCommand("C:\\a.exe");
        c.set(item);
        item.SetModified(true);
        TMemoryStream stream;
        try {
            item.WriteToStream(stream, true);
            ADD_FAILURE() << "no exception";
        } catch (const EStartupItemError& e) {
            const std::string message = e.Message();
            EXPECT_EQ(message.find("Invalid content"), std::string::npos) << message;
            EXPECT_NE(message.find(std::string("The ") + c.field + " of the item "),
                      std::string::npos)
                << message;
            const std::string quoted =
                c.quotedName ? c.quotedName : "\"" + std::string(60, 'x') + "...\"";
            EXPECT_NE(message.find(quoted), std::string::npos) << message;
            // The cut name keeps the message short even though the name is 32768 bytes long.
            EXPECT_LT(message.size(), 200u);
        }
        // Nothing is written and the item stays modified, so a refused write leaves no partial
        // record behind.
        EXPECT_EQ(stream.Size(), 0);
        EXPECT_TRUE(item.Modified());
    }
}

// The name's length field says 4 ("ab", a zero byte, "c"), but the name ends at the zero byte. The
// record's location is 2.
TEST(ItemRecord, StringWithZeroByteIsCutThere) {
    const std::string record = BYTES("\x04\x00\x00\x00"
                                     "ab\x00"
                                     "c"
                                     "\x00\x00\x00\x00"
                                     "\x00\x00\x00\x00"
                                     "\x00\x00\x00\x00"
                                     "\x00\x00\x00\x00"
                                     "\x00\x00\x00\x00"
                                     "\x02\x00\x00\x00"
                                     "\x00\x00\x00\x00"
                                     "\x00\x00\x01\x00\x01\x01\x00\x00");
    TMemoryStream stream(Bytes(record));
    TStartupItems list(true);
    list.LoadFromStream(stream, true, lsAll);
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list[0]->Name(), "ab");
    // All four bytes are consumed anyway, so the following fields still line up.
    EXPECT_EQ(stream.Position(), stream.Size());
}

// The delays are 9000, 5000, 1000 and -3000 in the source order q9, q5, w, q1; only the q items
// are managed.
TEST(ItemRecord, SortedListIsSortedAfterLoading) {
    CountingList source;
    int delay = 9000;
    for (const char* name : {"q9", "q5", "w", "q1"}) {
        TStartupItem* item = source.Add(name, slHKCURun);
        item->SetManaged(name[0] == 'q');
        item->SetDelay(delay);
        delay -= 4000;
    }
    TMemoryStream stream(Bytes(Saved(source.list)));
    CountingList target;
    target.list.SetSorted(true);
    target.list.LoadFromStream(stream, true, lsAll);
    EXPECT_TRUE(target.list.Sorted());
    // The unmanaged item comes first. The managed ones follow with rising delay, the reverse of
    // the source order, and that order also runs by name.
    EXPECT_EQ(target.Names(), "w q1 q5 q9 ");
    EXPECT_EQ(target.changes, 4);
}
