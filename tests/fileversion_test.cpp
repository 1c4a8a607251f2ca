// Reading the version numbers of an executable from its version resource.
#include "TestSupport.h"
#include "base/SysUtils.h"
#include "gui/rsFileVersion.h"
#include <gtest/gtest.h>
#include <fstream>

namespace {

// Checks that every field is back to its empty or zero value; the tests use it after each failed
// read and on a fresh object, so a failure is shown to leave nothing of an earlier read.
void ExpectCleared(const TrsFileVersion& v) {
    EXPECT_EQ(v.VersionText, "");
    EXPECT_EQ(v.Major, 0u);
    EXPECT_EQ(v.Minor, 0u);
    EXPECT_EQ(v.Release, 0u);
    EXPECT_EQ(v.Build, 0u);
}

TEST(FileVersion, ReadsTheFourNumbersOfTheFixedInformation) {
    TrsFileVersion v;
    ASSERT_TRUE(v.ReadVersion(TestProgramFolder() + "versioned.exe"));
    EXPECT_EQ(v.Major, 1u);
    EXPECT_EQ(v.Minor, 2u);
    EXPECT_EQ(v.Release, 3u);
    EXPECT_EQ(v.Build, 45u);
    EXPECT_EQ(v.VersionText, "1.2.3");
}

TEST(FileVersion, AFileWithoutVersionFailsAndClearsTheFields) {
    TrsFileVersion v;
    // A successful read comes first so that the later failed reads have values to clear; without
    // it, a failure that touched nothing would pass too.
    ASSERT_TRUE(v.ReadVersion(TestProgramFolder() + "versioned.exe"));
    // The test program itself carries no version resource.
    EXPECT_FALSE(v.ReadVersion(ProgramPath()));
    ExpectCleared(v);
    const std::string text = MakeScratchFolder("fileversion") + "\\plain.txt";
    std::ofstream(text) << "no resources here";
    EXPECT_FALSE(v.ReadVersion(text));
    ExpectCleared(v);
    // A path that does not exist fails in the same way as a file without a version.
    EXPECT_FALSE(v.ReadVersion("C:\\nowhere\\missing.exe"));
    ExpectCleared(v);
    ExpectCleared(TrsFileVersion());
}

} // namespace
