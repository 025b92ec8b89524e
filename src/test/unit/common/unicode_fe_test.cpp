/*
 * unicode_fe_test.cpp
 *    The client build of the Unicode services: client login prepares passwords with the
 *    same SASLprep as the server (whose working arrays come from the client allocator), and
 *    normalisation, case mapping and categories give the server's answers there.
 */
#include <gtest/gtest.h>

#include "qz_frontend.h"

#include "common/saslprep.h"
#include "common/unicode_case.h"
#include "common/unicode_category.h"
#include "common/unicode_norm.h"

#include <string>

namespace {

TEST(ClientUnicode, SaslprepAsTheServerDoesIt)
{
    char *output = nullptr;

    ASSERT_EQ(qz_saslprep("a\u00A0b\u2160", &output), SASLPREP_SUCCESS);
    EXPECT_STREQ(output, "a bI");
    pfree(output);

    EXPECT_EQ(qz_saslprep("\u05D0a", &output), SASLPREP_PROHIBITED);
    EXPECT_EQ(output, nullptr);
    EXPECT_EQ(qz_saslprep("\xC3\x28", &output), SASLPREP_INVALID_UTF8);
    EXPECT_EQ(output, nullptr);
}

TEST(ClientUnicode, NormalisationCaseAndCategories)
{
    const qz_wchar input[] = {0x1111, 0x1171, 0x11B6, 0x41, 0x301, 0};
    qz_wchar *nfc = unicode_normalize(UNICODE_NFC, input);

    ASSERT_NE(nfc, nullptr);
    EXPECT_EQ(nfc[0], 0xD4DBu);
    EXPECT_EQ(nfc[1], 0xC1u);
    EXPECT_EQ(nfc[2], 0u);
    pfree(nfc);
    EXPECT_EQ(unicode_is_normalized_quickcheck(UNICODE_NFKC, input), UNICODE_NORM_QC_MAYBE);

    char out[16];
    EXPECT_EQ(unicode_strupper(out, sizeof(out), "stra\u00DFe", -1, true), 7u);
    EXPECT_STREQ(out, "STRASSE");
    EXPECT_EQ(unicode_category(0x20AC), QZ_U_CURRENCY_SYMBOL);
    EXPECT_TRUE(qz_u_prop_white_space(0x3000));
}

} // namespace
