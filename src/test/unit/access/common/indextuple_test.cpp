/*
 * indextuple_test.cpp
 *    The index entry format: exact bytes with and without nulls, the compression threshold
 *    by storage kind, external keys stored inline, the size and column limits, random
 *    entries read back through deform and index_getattr, and truncation.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <algorithm>
#include <numeric>

#include "access/itup.h"
#include "error_capture.h"
#include "tuple_test_support.h"

namespace {

class IndexTupleTest : public testing::Test
{
protected:
    void SetUp() override
    {
        context_ = AllocSetContextCreate(TopMemoryContext, "indextuple test", MEMCTX_SIZES_DEFAULT);
        saved_ = MemoryContextSwitchTo(context_);
    }
    void TearDown() override
    {
        MemoryContextSwitchTo(saved_);
        MemoryContextDelete(context_);
    }
    MemoryContext context_;
    MemoryContext saved_;
};

std::string
entry_bytes(IndexTuple entry)
{
    return bytes_of(entry, IndexTupleSize(entry));
}

/* The value stored for column 1 of an entry. */
const char *
first_value(IndexTuple entry)
{
    return (const char *) entry + IndexInfoFindDataOffset(entry->info);
}

std::string
random_bytes(Size length, unsigned seed)
{
    std::mt19937 random(seed);
    std::string bytes;
    for (Size i = 0; i < length; i++)
        bytes.push_back((char) random());
    return bytes;
}

TEST_F(IndexTupleTest, EntriesHaveTheirStoredBytes)
{
    TupleDesc desc = make_desc({KIND_INT4, KIND_TEXT});
    Datum values[] = {Int32GetDatum(5), PointerGetDatum(varlena_of("ab"))};
    bool no_nulls[] = {false, false};

    /* Zero tid, size 16 with has-varwidth, then 5 and "ab" packed, then padding. */
    IndexTuple entry = index_form_tuple(desc, values, no_nulls);
    EXPECT_EQ(entry_bytes(entry), std::string("\0\0\0\0\0\0\x10\x40\x05\0\0\0\x07" "ab\0", 16));

    /* A null anywhere: the 4-byte bitmap at 8 and every column's data from 16. */
    bool first_null[] = {true, false};
    entry = index_form_tuple(desc, values, first_null);
    EXPECT_EQ(entry_bytes(entry),
              std::string("\0\0\0\0\0\0\x18\xC0\x02\0\0\0\0\0\0\0\x07" "ab\0\0\0\0\0", 24));

    /* Fixed-length keys only: no has-varwidth. */
    TupleDesc fixed = make_desc({KIND_INT8});
    Datum number[] = {Int64GetDatum(-1)};
    entry = index_form_tuple(fixed, number, no_nulls);
    EXPECT_EQ(entry->info, 16);
}

TEST_F(IndexTupleTest, LargeKeysAreOfferedToCompressionByTheirStorage)
{
    ColumnKind external = KIND_TEXT;
    external.storage = 'e';
    ColumnKind main = KIND_TEXT;
    main.storage = 'm';
    struct Case
    {
        const char *what;
        ColumnKind kind;
        Size total;
        bool random_data;
        bool compressed;
    } cases[] = {
        {"510 bytes", KIND_TEXT, 510, false, false},
        {"511 bytes", KIND_TEXT, 511, false, true},
        {"511 incompressible bytes", KIND_TEXT, 511, true, false},
        {"main storage", main, 600, false, true},
        {"external storage", external, 600, false, false},
        {"plain storage", KIND_TEXT_PLAIN, 600, false, false},
    };
    for (const Case &c : cases) {
        TupleDesc desc = make_desc({c.kind});
        struct varlena *value = c.random_data ? varlena_of(random_bytes(c.total - 4, 5))
                                              : make_varlena(c.total, "abcabcabd");
        Datum values[] = {PointerGetDatum(value)};
        bool isnull[] = {false};
        IndexTuple entry = index_form_tuple(desc, values, isnull);
        const char *stored = first_value(entry);
        EXPECT_EQ((bool) VARATT_IS_COMPRESSED(stored), c.compressed) << c.what;
        if (!c.compressed) {
            EXPECT_EQ(bytes_of(stored, c.total), bytes_of(value, c.total)) << c.what;
        }
        EXPECT_EQ(IndexTupleSize(entry) % 8, 0u);
    }
}

TEST_F(IndexTupleTest, ExternalKeysAreStoredInline)
{
    TupleDesc desc = make_desc({KIND_TEXT, KIND_TEXT});
    struct varlena *long_target = make_varlena(700, "zzzy");
    Datum values[] = {PointerGetDatum(make_indirect(varlena_of("short key"))),
                      PointerGetDatum(make_indirect(long_target))};
    bool isnull[] = {false, false};

    IndexTuple entry = index_form_tuple(desc, values, isnull);
    Datum read[2];
    bool read_null[2];
    index_deform_tuple(entry, desc, read, read_null);
    EXPECT_TRUE(VARATT_IS_SHORT(DatumGetPointer(read[0])));
    EXPECT_EQ(varlena_bytes(DatumGetPointer(read[0])), "short key");
    /* The long one was fetched, then compressed. */
    EXPECT_TRUE(VARATT_IS_COMPRESSED(DatumGetPointer(read[1])));
    EXPECT_FALSE(VARATT_IS_EXTERNAL(DatumGetPointer(read[1])));
}

TEST_F(IndexTupleTest, Limits)
{
    TupleDesc wide = make_desc(std::vector<ColumnKind>(33, KIND_INT4));
    std::vector<Datum> values(33, 0);
    bool isnull[33] = {};
    ErrorData *error = capture_error([&] { index_form_tuple(wide, values.data(), isnull); });
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->sqlstate, ERRCODE_TOO_MANY_COLUMNS);
    EXPECT_STREQ(error->message, "number of index columns (33) exceeds limit (32)");
    IndexTuple entry = index_form_tuple(CreateTupleDescTruncatedCopy(wide, 32), values.data(), isnull);
    EXPECT_EQ(IndexTupleSize(entry), 8u + 128u);

    /* Still too large after compression: the size in the message is the entry's. */
    TupleDesc desc = make_desc({KIND_TEXT});
    Datum key[] = {PointerGetDatum(varlena_of(random_bytes(9000, 6)))};
    error = capture_error([&] { index_form_tuple_context(desc, key, isnull, context_); });
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->sqlstate, ERRCODE_PROGRAM_LIMIT_EXCEEDED);
    EXPECT_STREQ(error->message, "index row requires 9016 bytes, maximum size is 8191");

    /* The largest entry that fits. */
    Datum largest[] = {PointerGetDatum(varlena_of(random_bytes(8191 - 7 - 8 - 4, 7)))};
    entry = index_form_tuple(desc, largest, isnull);
    EXPECT_EQ(IndexTupleSize(entry), 8184u);
}

TEST_F(IndexTupleTest, RandomEntriesReadBackAndTruncate)
{
    std::mt19937 random(23);
    for (int round = 0; round < 300; round++) {
        int count = 1 + (int) (random() % 12);
        std::vector<ColumnKind> kinds;
        for (int i = 0; i < count; i++)
            kinds.push_back(ALL_KINDS[random() % ALL_KINDS.size()]);
        TupleDesc desc = make_desc(kinds);

        for (int row = 0; row < 6; row++) {
            Datum values[INDEX_MAX_KEYS];
            bool isnull[INDEX_MAX_KEYS];
            for (int i = 0; i < count; i++) {
                isnull[i] = row % 2 == 1 && random() % 4 == 0;
                values[i] = isnull[i] ? 0 : random_value(kinds[i], random);
            }
            IndexTuple entry = index_form_tuple(desc, values, isnull);
            ItemPointerSet(&entry->tid, 1000 + round, (OffsetNumber) (row + 1));
            ASSERT_EQ(IndexTupleSize(entry) % 8, 0u);
            ASSERT_EQ(IndexTupleHasNulls(entry),
                      std::any_of(isnull, isnull + count, [](bool b) { return b; }));

            Datum read[INDEX_MAX_KEYS];
            bool read_null[INDEX_MAX_KEYS];
            index_deform_tuple(entry, desc, read, read_null);
            std::vector<int> order(count);
            std::iota(order.begin(), order.end(), 0);
            std::shuffle(order.begin(), order.end(), random);
            for (int i : order) {
                bool null;
                Datum value = index_getattr(entry, i + 1, desc, &null);
                ASSERT_EQ(null, isnull[i]);
                ASSERT_EQ(read_null[i], isnull[i]);
                if (!isnull[i]) {
                    ASSERT_TRUE(same_value(kinds[i], value, values[i])) << "column " << i + 1;
                    ASSERT_TRUE(same_value(kinds[i], read[i], values[i])) << "column " << i + 1;
                }
            }

            int keep = 1 + (int) (random() % count);
            IndexTuple truncated = index_truncate_tuple(desc, entry, keep);
            ASSERT_TRUE(ItemPointerEquals(&truncated->tid, &entry->tid));
            ASSERT_LE(IndexTupleSize(truncated), IndexTupleSize(entry));
            if (keep == count) {
                ASSERT_EQ(entry_bytes(truncated), entry_bytes(entry));
            }
            TupleDesc prefix = CreateTupleDescTruncatedCopy(desc, keep);
            index_deform_tuple(truncated, prefix, read, read_null);
            for (int i = 0; i < keep; i++) {
                ASSERT_EQ(read_null[i], isnull[i]);
                if (!isnull[i]) {
                    ASSERT_TRUE(same_value(kinds[i], read[i], values[i]));
                }
            }
        }
    }
}

TEST_F(IndexTupleTest, CopyIsExact)
{
    TupleDesc desc = make_desc({KIND_TEXT, KIND_INT2});
    Datum values[] = {PointerGetDatum(varlena_of("copy")), Int16GetDatum(3)};
    bool isnull[] = {false, true};
    IndexTuple entry = index_form_tuple(desc, values, isnull);
    ItemPointerSet(&entry->tid, 7, 8);
    IndexTuple copy = CopyIndexTuple(entry);
    EXPECT_NE(copy, entry);
    EXPECT_EQ(entry_bytes(copy), entry_bytes(entry));
}

} // namespace
