/*
 * tid_xid_test.cpp
 *    Row identifiers (text input with its wrapping fields and refusals, output, binary
 *    form, order, hashes, and currtid_byrelname while no table can be opened) and the
 *    transaction and command identifier types (text and binary forms, ages, the two
 *    sort comparators, xid8 order and hashes).
 */
#include "../cache/catalog_test_support.h"
#include "adt_test_support.h"

#include "catalog/qz_type.h"
#include "common/hashfn.h"
#include "storage/itemptr.h"
#include "utils/builtins.h"
#include "utils/varlena.h"

namespace {

class TidTest : public AdtTest
{
};

Datum
tid_of(BlockNumber block, OffsetNumber offset)
{
    ItemPointer pointer = (ItemPointer) palloc(sizeof(ItemPointerData));
    ItemPointerSet(pointer, block, offset);
    return PointerGetDatum(pointer);
}

TEST_F(TidTest, TextForm)
{
    struct
    {
        const char *text;
        bool accepted;
        const char *output;
    } cases[] = {
        {"(0,1)", true, "(0,1)"},
        {"(4294967295,65535)", true, "(4294967295,65535)"},
        {"x(1,2)junk", true, "(1,2)"},
        {"(-1,1)", true, "(4294967295,1)"},
        {"( 7, 8)", true, "(7,8)"},
        {"(1,65536)", false, nullptr},
        {"(1)", false, nullptr},
        {"(1,2,", false, nullptr},
        {"(4294967296,1)", false, nullptr},
        {"(1,-1)", false, nullptr},
        {"(1 ,2)", false, nullptr},
        {"(1,2 )", false, nullptr},
        {"", false, nullptr},
    };
    for (const auto &c : cases) {
        InputResult r = read_input(tidin, c.text);
        EXPECT_EQ(r.ok, c.accepted) << c.text;
        if (r.ok) {
            EXPECT_EQ(output_text(tidout, r.value), c.output) << c.text;
        } else {
            EXPECT_EQ(r.sqlstate, "22P02");
            EXPECT_EQ(r.message, std::string("invalid input syntax for type tid: \"") + c.text + "\"");
        }
    }
    EXPECT_EQ(output_text(tidout, tid_of(65536, 3)), "(65536,3)");
}

TEST_F(TidTest, BinaryOrderAndHashes)
{
    EXPECT_EQ(send_bytes(tidsend, tid_of(0x01020304, 0x0506)),
              (std::vector<uint8>{1, 2, 3, 4, 5, 6}));
    Datum back = DirectFunctionCall1(tidrecv, PointerGetDatum(message_of({0xFF, 0xFF, 0, 1, 0, 9})));
    EXPECT_EQ(output_text(tidout, back), "(4294901761,9)");

    /* Block first, both unsigned. */
    Datum order[] = {tid_of(0, 1), tid_of(0, 65535), tid_of(1, 0), tid_of(65536, 0),
                     tid_of(4294967295u, 0)};
    for (int i = 0; i < 5; i++) {
        for (int j = 0; j < 5; j++) {
            int expected = (i > j) - (i < j);
            EXPECT_EQ(DatumGetInt32(DirectFunctionCall2(bttidcmp, order[i], order[j])), expected);
            EXPECT_EQ(DatumGetBool(DirectFunctionCall2(tidlt, order[i], order[j])), i < j);
            EXPECT_EQ(DatumGetBool(DirectFunctionCall2(tidle, order[i], order[j])), i <= j);
            EXPECT_EQ(DatumGetBool(DirectFunctionCall2(tidgt, order[i], order[j])), i > j);
            EXPECT_EQ(DatumGetBool(DirectFunctionCall2(tidge, order[i], order[j])), i >= j);
            EXPECT_EQ(DatumGetBool(DirectFunctionCall2(tideq, order[i], order[j])), i == j);
            EXPECT_EQ(DatumGetBool(DirectFunctionCall2(tidne, order[i], order[j])), i != j);
        }
    }

    /* On a tie the first argument is returned. */
    Datum a = tid_of(3, 3);
    Datum b = tid_of(3, 3);
    EXPECT_EQ(DirectFunctionCall2(tidlarger, a, b), a);
    EXPECT_EQ(DirectFunctionCall2(tidsmaller, a, b), a);
    EXPECT_EQ(DirectFunctionCall2(tidlarger, order[0], order[1]), order[1]);

    ItemPointerData key;
    ItemPointerSet(&key, 7, 9);
    EXPECT_EQ(DatumGetUInt32(DirectFunctionCall1(hashtid, tid_of(7, 9))),
              hash_bytes((const unsigned char *) &key, 6));
    EXPECT_EQ(DatumGetUInt64(DirectFunctionCall2(hashtidextended, tid_of(7, 9), Int64GetDatum(5))),
              hash_bytes_extended((const unsigned char *) &key, 6, 5));
}

TEST_F(TidTest, CurrtidOfAMissingRelation)
{
    CatalogSession catalog_session;
    NameLookupRows rows(catalog_session.catalogs(), {{2200, "public"}});
    auto [sqlstate, message] = error_of([] {
        DirectFunctionCall2(currtid_byrelname, CStringGetTextDatum("public.nosuch"), tid_of(0, 1));
    });
    EXPECT_EQ(sqlstate, "42P01");
    EXPECT_EQ(message, "relation \"public.nosuch\" does not exist");
    std::tie(sqlstate, message) = error_of([] {
        DirectFunctionCall2(currtid_byrelname, CStringGetTextDatum("a.b.c.d"), tid_of(0, 1));
    });
    EXPECT_EQ(message, "improper relation name (too many dotted names): a.b.c.d");
}

class XidTest : public AdtTest
{
};

TEST_F(XidTest, TextAndBinaryForms)
{
    EXPECT_EQ(DatumGetUInt32(read_input(xidin, "4294967295").value), 4294967295u);
    EXPECT_EQ(DatumGetUInt32(read_input(xidin, "-1").value), 4294967295u);
    EXPECT_EQ(read_input(xidin, "4294967296").message,
              "value \"4294967296\" is out of range for type xid");
    EXPECT_EQ(read_input(cidin, "z").message, "invalid input syntax for type cid: \"z\"");
    EXPECT_EQ(read_input(xid8in, "18446744073709551616").message,
              "value \"18446744073709551616\" is out of range for type xid8");
    EXPECT_EQ(DatumGetUInt64(read_input(xid8in, "4294967297").value), UINT64CONST(4294967297));

    EXPECT_EQ(output_text(xidout, UInt32GetDatum(4294967295u)), "4294967295");
    EXPECT_EQ(output_text(cidout, UInt32GetDatum(0)), "0");
    EXPECT_EQ(output_text(xid8out, UInt64GetDatum(QZ_UINT64_MAX)), "18446744073709551615");

    EXPECT_EQ(send_bytes(xidsend, UInt32GetDatum(0x01020304)), (std::vector<uint8>{1, 2, 3, 4}));
    EXPECT_EQ(send_bytes(cidsend, UInt32GetDatum(5)), (std::vector<uint8>{0, 0, 0, 5}));
    EXPECT_EQ(send_bytes(xid8send, UInt64GetDatum(UINT64CONST(0x0102030405060708))),
              (std::vector<uint8>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(DatumGetUInt64(DirectFunctionCall1(
                  xid8recv, PointerGetDatum(message_of(std::vector<uint8>(8, 0xFF))))),
              QZ_UINT64_MAX);
    EXPECT_EQ(DatumGetUInt32(DirectFunctionCall1(xidrecv,
                                                 PointerGetDatum(message_of({0xFF, 0, 0, 1})))),
              0xFF000001u);
    EXPECT_EQ(DatumGetUInt32(DirectFunctionCall1(cidrecv, PointerGetDatum(message_of({0, 0, 1, 0})))),
              256u);
}

TEST_F(XidTest, AgesAndComparators)
{
    /* Special identifiers are infinitely old. */
    for (uint32 special : {0u, 1u, 2u})
        EXPECT_EQ(DatumGetInt32(DirectFunctionCall1(xid_age, UInt32GetDatum(special))),
                  QZ_INT32_MAX);
    EXPECT_EQ(DatumGetInt32(DirectFunctionCall1(mxid_age, UInt32GetDatum(0))), QZ_INT32_MAX);

    TransactionId xids[] = {3, 4294967295u, 100};
    qsort(xids, 3, sizeof(TransactionId), xidComparator);
    EXPECT_EQ(xids[0], 3u);
    EXPECT_EQ(xids[2], 4294967295u);
    /* In the wraparound order 4294967295 comes just before 3. */
    TransactionId a = 4294967295u, b = 3;
    EXPECT_EQ(xidLogicalComparator(&a, &b), -1);
    EXPECT_EQ(xidLogicalComparator(&b, &a), 1);
    EXPECT_EQ(xidLogicalComparator(&a, &a), 0);

    EXPECT_TRUE(DatumGetBool(DirectFunctionCall2(xideq, UInt32GetDatum(5), UInt32GetDatum(5))));
    EXPECT_TRUE(DatumGetBool(DirectFunctionCall2(xidneq, UInt32GetDatum(5), UInt32GetDatum(6))));
    EXPECT_TRUE(DatumGetBool(DirectFunctionCall2(cideq, UInt32GetDatum(5), UInt32GetDatum(5))));
}

TEST_F(XidTest, FullIdentifiers)
{
    Datum epoch_one = UInt64GetDatum(UINT64CONST(4294967297));
    Datum big = UInt64GetDatum(UINT64CONST(0x8000000000000000));
    EXPECT_EQ(DatumGetUInt32(DirectFunctionCall1(xid8toxid, epoch_one)), 1u);

    /* Plain unsigned 64-bit order, also above 2^63. */
    EXPECT_TRUE(DatumGetBool(DirectFunctionCall2(xid8lt, epoch_one, big)));
    EXPECT_TRUE(DatumGetBool(DirectFunctionCall2(xid8ge, big, epoch_one)));
    EXPECT_EQ(DatumGetInt32(DirectFunctionCall2(xid8cmp, big, epoch_one)), 1);
    EXPECT_EQ(DatumGetUInt64(DirectFunctionCall2(xid8_larger, epoch_one, big)),
              UINT64CONST(0x8000000000000000));
    EXPECT_EQ(DatumGetUInt64(DirectFunctionCall2(xid8_smaller, epoch_one, big)),
              UINT64CONST(4294967297));

    /* The bigint hashes: a value that fits 32 bits hashes like that 32-bit value. */
    EXPECT_EQ(DatumGetUInt32(DirectFunctionCall1(hashxid8, UInt64GetDatum(7))),
              hash_bytes_uint32(7));
    EXPECT_EQ(DatumGetUInt32(DirectFunctionCall1(hashint8, Int64GetDatum(-1))),
              hash_bytes_uint32(0xFFFFFFFFu));
    EXPECT_EQ(DatumGetUInt64(DirectFunctionCall2(hashxid8extended, epoch_one, Int64GetDatum(3))),
              hash_bytes_uint32_extended(0, 3));
    EXPECT_EQ(DatumGetUInt32(DirectFunctionCall1(hashxid, UInt32GetDatum(9))), hash_bytes_uint32(9));
    EXPECT_EQ(DatumGetUInt64(DirectFunctionCall2(hashcidextended, UInt32GetDatum(9), Int64GetDatum(1))),
              hash_bytes_uint32_extended(9, 1));
}

} // namespace
