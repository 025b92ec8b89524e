/*
 * qz_lsn_test.cpp
 *    The log-position type: its strict text form, binary form, unsigned ordering and
 *    numeric byte-count arithmetic over the whole 64-bit range.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <string>
#include <vector>

#include "utils/fmgrprotos.h"
#include "utils/numeric.h"
#include "utils/qz_lsn.h"

#include "adt_test_support.h"

namespace {

class LogPositionType : public AdtTest
{
};

Datum
lsntest_value(const char *text)
{
    return DirectFunctionCall1(qz_lsn_in, CStringGetDatum(text));
}

Datum
lsntest_numeric(const char *text)
{
    return DirectFunctionCall3(numeric_in, CStringGetDatum(text), ObjectIdGetDatum(InvalidOid),
                               Int32GetDatum(-1));
}

TEST_F(LogPositionType, TextForm)
{
    struct
    {
        const char *text;
        const char *output; /* nullptr: refused */
    } cases[] = {
        {"0/0", "0/0"},
        {"FFFFFFFF/FFFFFFFF", "FFFFFFFF/FFFFFFFF"},
        {"16/B374D848", "16/B374D848"},
        {"0016/B374D84", "16/B374D84"},
        {"1a/ff", "1A/FF"},
        {"0016/0B374D848", nullptr},
        {"123456789/0", nullptr},
        {" 1/2", nullptr},
        {"1/2 ", nullptr},
        {"1 /2", nullptr},
        {"/2", nullptr},
        {"1/", nullptr},
        {"12", nullptr},
        {"1/2/3", nullptr},
        {"0x1/2", nullptr},
        {"+1/2", nullptr},
        {"", nullptr},
    };
    for (const auto &c : cases) {
        InputResult result = read_input(qz_lsn_in, c.text);
        if (c.output == nullptr) {
            EXPECT_FALSE(result.ok) << c.text;
            EXPECT_EQ(result.sqlstate, "22P02") << c.text;
            EXPECT_EQ(result.message,
                      std::string("invalid input syntax for type qz_lsn: \"") + c.text + "\"");
            bool have_error = false;
            EXPECT_EQ(qz_lsn_in_internal(c.text, &have_error), InvalidXLogRecPtr);
            EXPECT_TRUE(have_error) << c.text;
        } else {
            ASSERT_TRUE(result.ok) << c.text;
            EXPECT_EQ(output_text(qz_lsn_out, result.value), c.output);
        }
    }
}

TEST_F(LogPositionType, BinaryFormOrderingAndHashing)
{
    Datum value = lsntest_value("16/B374D848");
    EXPECT_EQ(send_bytes(qz_lsn_send, value),
              (std::vector<uint8>{0x00, 0x00, 0x00, 0x16, 0xB3, 0x74, 0xD8, 0x48}));
    EXPECT_EQ(DatumGetLSN(DirectFunctionCall1(qz_lsn_recv, PointerGetDatum(message_of(
                                                  {0x00, 0x00, 0x00, 0x16, 0xB3, 0x74, 0xD8,
                                                   0x48})))),
              DatumGetLSN(value));

    /* Unsigned: a position past the signed range still sorts after every smaller one. */
    const char *ordered[] = {"0/0", "0/FFFFFFFF", "1/0", "7FFFFFFF/FFFFFFFF", "80000000/0",
                             "FFFFFFFF/FFFFFFFF"};
    for (const char *left_text : ordered) {
        for (const char *right_text : ordered) {
            Datum l = lsntest_value(left_text);
            Datum r = lsntest_value(right_text);
            uint64 lv = DatumGetLSN(l);
            uint64 rv = DatumGetLSN(r);
            int cmp = lv < rv ? -1 : (lv > rv ? 1 : 0);
            EXPECT_EQ(DatumGetInt32(DirectFunctionCall2(qz_lsn_cmp, l, r)), cmp);
            EXPECT_EQ(DatumGetBool(DirectFunctionCall2(qz_lsn_lt, l, r)), cmp < 0);
            EXPECT_EQ(DatumGetBool(DirectFunctionCall2(qz_lsn_le, l, r)), cmp <= 0);
            EXPECT_EQ(DatumGetBool(DirectFunctionCall2(qz_lsn_eq, l, r)), cmp == 0);
            EXPECT_EQ(DatumGetBool(DirectFunctionCall2(qz_lsn_ne, l, r)), cmp != 0);
            EXPECT_EQ(DatumGetBool(DirectFunctionCall2(qz_lsn_ge, l, r)), cmp >= 0);
            EXPECT_EQ(DatumGetBool(DirectFunctionCall2(qz_lsn_gt, l, r)), cmp > 0);
            EXPECT_EQ(DatumGetLSN(DirectFunctionCall2(qz_lsn_larger, l, r)), cmp >= 0 ? lv : rv);
            EXPECT_EQ(DatumGetLSN(DirectFunctionCall2(qz_lsn_smaller, l, r)), cmp <= 0 ? lv : rv);
        }
    }
    EXPECT_LT(DatumGetInt32(DirectFunctionCall2(qz_lsn_cmp, lsntest_value("7FFFFFFF/FFFFFFFF"),
                                                lsntest_value("80000000/0"))),
              0);

    /* Hashes agree with those of the same 8-byte integer. */
    Datum high = lsntest_value("FFFFFFFF/FFFFFFFE");
    EXPECT_EQ(DatumGetUInt32(DirectFunctionCall1(qz_lsn_hash, high)),
              DatumGetUInt32(DirectFunctionCall1(hashint8, Int64GetDatum(-2))));
    EXPECT_EQ(DatumGetUInt64(DirectFunctionCall2(qz_lsn_hash_extended, high, Int64GetDatum(7))),
              DatumGetUInt64(DirectFunctionCall2(hashint8extended, Int64GetDatum(-2),
                                                 Int64GetDatum(7))));
}

TEST_F(LogPositionType, ByteCountArithmetic)
{
    auto numeric_text = [](Datum d) { return output_text(numeric_out, d); };
    EXPECT_EQ(numeric_text(DirectFunctionCall2(qz_lsn_mi, lsntest_value("0/0"),
                                               lsntest_value("FFFFFFFF/FFFFFFFF"))),
              "-18446744073709551615");
    EXPECT_EQ(numeric_text(DirectFunctionCall2(qz_lsn_mi, lsntest_value("FFFFFFFF/FFFFFFFF"),
                                               lsntest_value("0/0"))),
              "18446744073709551615");
    EXPECT_EQ(numeric_text(DirectFunctionCall2(qz_lsn_mi, lsntest_value("1/0"),
                                               lsntest_value("0/FFFFFFFF"))),
              "1");

    EXPECT_EQ(output_text(qz_lsn_out, DirectFunctionCall2(qz_lsn_pli, lsntest_value("0/FFFFFFFF"),
                                                          lsntest_numeric("1"))),
              "1/0");
    EXPECT_EQ(output_text(qz_lsn_out, DirectFunctionCall2(qz_lsn_mii, lsntest_value("1/0"),
                                                          lsntest_numeric("16.4"))),
              "0/FFFFFFF0");

    struct
    {
        QzFunction function;
        const char *position;
        const char *bytes;
        const char *sqlstate;
        const char *message;
    } errors[] = {
        {qz_lsn_pli, "FFFFFFFF/FFFFFFFF", "1", "22023", "qz_lsn out of range"},
        {qz_lsn_mii, "0/0", "1", "22023", "qz_lsn out of range"},
        {qz_lsn_pli, "0/0", "NaN", "0A000", "cannot add NaN to qz_lsn"},
        {qz_lsn_mii, "0/0", "NaN", "0A000", "cannot subtract NaN from qz_lsn"},
        {qz_lsn_pli, "0/0", "Infinity", "0A000", "cannot convert infinity to qz_lsn"},
    };
    for (const auto &e : errors) {
        auto [sqlstate, message] = error_of([&] {
            DirectFunctionCall2(e.function, lsntest_value(e.position), lsntest_numeric(e.bytes));
        });
        EXPECT_EQ(sqlstate, e.sqlstate) << e.message;
        EXPECT_EQ(message, e.message);
    }
}

} // namespace
