// Memory and string routines: exact extents at every alignment, and the
// comparison and copy rules.
#include <gtest/gtest.h>

#include <string.h>

#include "tests/host/runtime.h"

namespace {

// The destination starts 4 to 7 bytes into a word-aligned buffer and ends by byte 24 of 40, so
// guard bytes remain on both sides to show a stray write. Starting the source one byte in gives it
// an alignment of its own, mostly different from the destination's.
TEST(String, CopyAndFillTouchExactlyNBytesAtEveryAlignment)
{
    for (size_t offset = 0; offset < 4; offset++)
        for (size_t n : {0u, 1u, 3u, 4u, 5u, 7u, 8u, 9u, 17u}) {
            alignas(4) uint8_t area[40], source[40];
            for (size_t i = 0; i < sizeof source; i++)
                source[i] = static_cast<uint8_t>(i + 1);

            memset(area, 0xEE, sizeof area);
            EXPECT_EQ(vos_memcpy(area + 4 + offset, source + 1, n), area + 4 + offset);
            for (size_t i = 0; i < sizeof area; i++) {
                bool inside = i >= 4 + offset && i < 4 + offset + n;
                uint8_t expected = inside ? source[1 + i - 4 - offset] : 0xEE;
                ASSERT_EQ(area[i], expected) << "memcpy offset " << offset << " n " << n << " byte " << i;
            }

            memset(area, 0xEE, sizeof area);
            // Only the low byte of the fill value counts: 0x1A5 must store 0xA5.
            EXPECT_EQ(vos_memset(area + 4 + offset, 0x1A5, n), area + 4 + offset);
            for (size_t i = 0; i < sizeof area; i++) {
                bool inside = i >= 4 + offset && i < 4 + offset + n;
                ASSERT_EQ(area[i], inside ? 0xA5 : 0xEE) << "memset offset " << offset << " n " << n << " byte " << i;
            }
        }
}

TEST(String, StrncpyPadsShortSourcesAndLeavesLongOnesUnterminated)
{
    char buf[8];
    memset(buf, 'z', sizeof buf);
    // Two characters and three zeros make up the count of 5; the last three z show that nothing
    // past it is written.
    EXPECT_EQ(vos_strncpy(buf, "ab", 5), buf);
    EXPECT_EQ(0, memcmp(buf, "ab\0\0\0zzz", 8));

    memset(buf, 'z', sizeof buf);
    vos_strncpy(buf, "ab", 2);
    EXPECT_EQ(0, memcmp(buf, "abzzzzzz", 8));
}

TEST(String, StrcmpComparesSignedCharacters)
{
    EXPECT_LT(vos_strcmp("abc", "abd"), 0);
    // The result is the difference at the first mismatch, here the terminator against 'c': 0 - 99.
    EXPECT_EQ(vos_strcmp("ab", "abc"), -99);
    EXPECT_EQ(vos_strcmp("abc", "abc"), 0);
    EXPECT_GT(vos_strcmp("b", "a"), 0);
    EXPECT_LT(vos_strcmp("\x80", "a"), 0); // bytes of 0x80 and above sort below ASCII
    EXPECT_EQ(vos_strlen(""), 0u);
    EXPECT_EQ(vos_strlen("hello"), 5u);
}

} // namespace
