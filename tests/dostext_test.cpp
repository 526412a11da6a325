// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>
#include "program/dos/dostext.h"
TEST(DosText, TurnsHungarianLettersIntoTheCodePage) {
    constexpr auto t = dos("Kiléphetek Á ö");
    // One byte per character, accented or not, terminator excluded; é falls at index 3, Á at 11.
    EXPECT_EQ(t.size(), 14u);
    EXPECT_EQ(static_cast<uint8_t>(t.c_str()[3]), 0x82);
    EXPECT_EQ(static_cast<uint8_t>(t.c_str()[11]), 0x8F);
    // 0xC1 is the Unicode code point of Á.
    EXPECT_EQ(codePointOf(0x8F), 0xC1u);
    EXPECT_EQ(codePageByte(0xF6), 0x94);
}
