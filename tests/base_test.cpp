/*
 * Checks trimming, splitting paths into folder, name and extension, and reading back from a memory
 * stream.
 */
#include "base/Streams.h"
#include "base/SysUtils.h"
#include <gtest/gtest.h>

TEST(SysUtils, TrimTakesBlanksAndControlCharacters) {
    EXPECT_EQ(Trim(" \t a b \r\n"), "a b");
    EXPECT_EQ(Trim(""), "");
}

TEST(SysUtils, PathParts) {
    EXPECT_EQ(ExtractFilePath("C:\\a\\b.exe"), "C:\\a\\");
    EXPECT_EQ(ExtractFileName("C:\\a\\b.exe"), "b.exe");
    EXPECT_EQ(ExtractFileName("C:b.exe"), "b.exe");
    EXPECT_EQ(ExtractFileExt("C:\\a.d\\b"), "");
    EXPECT_EQ(ExtractFileExt("C:\\a\\b.tar.gz"), ".gz");
}

TEST(Streams, MemoryStreamReadsWhatWasWritten) {
    TMemoryStream s;
    s.Write("abcdef", 6);
    s.SetPosition(2);
    char buf[8] = {};
    // From position 2 only four bytes remain, so Read returns 4 of the 8 asked and ReadExact then
    // fails.
    EXPECT_EQ(s.Read(buf, 8), 4u);
    EXPECT_STREQ(buf, "cdef");
    EXPECT_FALSE(s.ReadExact(buf, 1));
}
