/*
 * wchar_fe_test.cpp
 *    The client build of the encoding table: client programs name, check and measure text
 *    with the same routines as the server, and the fast UTF-8 check agrees with it there.
 */
#include <gtest/gtest.h>

#include "qz_frontend.h"

#include <string>

#include "mb/qz_wchar.h"

namespace {

TEST(ClientEncodingTable, NamesChecksAndWidths)
{
    EXPECT_EQ(qz_char_to_encoding_private("Shift_JIS"), QZ_SJIS);
    EXPECT_EQ(qz_valid_server_encoding_private("sjis"), -1);
    EXPECT_STREQ(qz_encoding_to_char_private(QZ_GB18030), "GB18030");

    std::string text = std::string(64, 'a') + "\xe6\x97\xa5\xe6\x9c" + std::string(8, 'b');
    EXPECT_EQ(qz_encoding_verifymbstr(QZ_UTF8, text.data(), (int) text.size()), 67);
    EXPECT_EQ(qz_encoding_verifymbstr(QZ_SJIS, "\x82\xa0\x82", 3), 2);
    EXPECT_EQ(qz_encoding_dsplen(QZ_UTF8, "\xe6\x97\xa5"), 2);
    EXPECT_EQ(qz_encoding_dsplen(QZ_SJIS, "\xb1"), 1);
    EXPECT_EQ(qz_encoding_mblen_or_incomplete(QZ_GB18030, "\x81", 1), INT_MAX);
}

} // namespace
