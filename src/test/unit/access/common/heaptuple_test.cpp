/*
 * heaptuple_test.cpp
 *    The stored row format: exact bytes of formed rows (the format is stored on disk),
 *    placement of short, long, external and expanded values, a random workload of rows
 *    formed and read back through every reader while offsets are cached, missing values
 *    read alike by every reader and by expansion, the minimal form and its conversions,
 *    system columns, copies, modification and the errors.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <algorithm>
#include <numeric>

#include "access/heaptoast.h"
#include "access/htup_details.h"
#include "error_capture.h"
#include "tuple_test_support.h"

namespace {

class HeapTupleTest : public testing::Test
{
protected:
    void SetUp() override
    {
        context_ = AllocSetContextCreate(TopMemoryContext, "heaptuple test", MEMCTX_SIZES_DEFAULT);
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
header_and_data(HeapTuple tuple)
{
    return bytes_of(tuple->data, tuple->len);
}

std::string
hex(const std::string &bytes)
{
    std::string text;
    char buffer[4];
    for (unsigned char byte : bytes) {
        snprintf(buffer, sizeof(buffer), "%02X ", byte);
        text += buffer;
    }
    if (!text.empty())
        text.pop_back();
    return text;
}

/* Reads every column back through deform and through heap_getattr; all must agree. */
void
expect_row(HeapTuple tuple, TupleDesc desc, const std::vector<ColumnKind> &kinds,
           const std::vector<Datum> &values, const std::vector<bool> &isnull,
           const std::vector<int> &access_order)
{
    int count = desc->attribute_count;
    std::vector<Datum> read(count);
    bool read_null[MaxTupleAttributeNumber];
    heap_deform_tuple(tuple, desc, read.data(), read_null);
    for (int i = 0; i < count; i++) {
        ASSERT_EQ(read_null[i], (bool) isnull[i]) << "column " << i + 1;
        if (!isnull[i]) {
            ASSERT_TRUE(same_value(kinds[i], read[i], values[i])) << "column " << i + 1;
        }
    }
    for (int i : access_order) {
        bool null;
        Datum value = heap_getattr(tuple, i + 1, desc, &null);
        ASSERT_EQ(null, (bool) isnull[i]) << "column " << i + 1;
        ASSERT_EQ(heap_attisnull(tuple, i + 1, desc), (bool) isnull[i]);
        if (!isnull[i]) {
            ASSERT_TRUE(same_value(kinds[i], value, values[i])) << "column " << i + 1;
        }
    }
}

/* ----------------------------------------------------------------
 * Exact bytes
 * ----------------------------------------------------------------
 */

TEST_F(HeapTupleTest, FormedRowHasItsStoredBytes)
{
    TupleDesc desc = make_desc({KIND_INT4, KIND_TEXT, KIND_INT8});
    Datum values[] = {Int32GetDatum(-2), PointerGetDatum(varlena_of("abc")), 0};
    bool isnull[] = {false, false, true};

    HeapTuple tuple = heap_form_tuple(desc, values, isnull);
    EXPECT_EQ(tuple->len, 32u);
    EXPECT_EQ((char *) tuple->data, (char *) tuple + HEAPTUPLESIZE);
    EXPECT_EQ(ItemPointerGetBlockNumberNoCheck(&tuple->self), InvalidBlockNumber);
    EXPECT_EQ(tuple->table_oid, InvalidOid);
    /*
     * Length word, typmod -1, type 2249, invalid ctid, 3 columns, has-null and
     * has-varwidth, hoff 24, bitmap 011; then -2, and "abc" packed with a 1-byte header.
     */
    EXPECT_EQ(hex(header_and_data(tuple)),
              "80 00 00 00 FF FF FF FF C9 08 00 00 FF FF FF FF 00 00 03 00 03 00 18 03 "
              "FE FF FF FF 09 61 62 63");

    /* The minimal form carries the same bytes from infomask2 on. */
    MinimalTuple minimal = heap_form_minimal_tuple(desc, values, isnull, 0);
    EXPECT_EQ(minimal->len, 24u);
    EXPECT_EQ(minimal->hoff, 24);
    EXPECT_EQ(bytes_of(&minimal->infomask2, minimal->len - 10),
              bytes_of(&tuple->data->infomask2, tuple->len - 18));
}

TEST_F(HeapTupleTest, HeaderLengthFollowsTheBitmap)
{
    struct Case
    {
        int columns;
        bool with_null;
        int hoff;
    } cases[] = {
        {8, true, 24}, {9, true, 32}, {9, false, 24}, {72, true, 32}, {73, true, 40}, {1, false, 24},
    };
    for (const Case &c : cases) {
        TupleDesc desc = make_desc(std::vector<ColumnKind>(c.columns, KIND_BOOL));
        std::vector<Datum> values(c.columns, BoolGetDatum(true));
        bool isnull[80] = {};
        isnull[c.columns - 1] = c.with_null;
        HeapTuple tuple = heap_form_tuple(desc, values.data(), isnull);
        EXPECT_EQ(tuple->data->hoff, c.hoff) << c.columns << " columns";
        EXPECT_EQ(HeapTupleHasNulls(tuple), c.with_null);
        /* Padding between the bitmap and the data is zero. */
        for (int i = SizeofHeapTupleHeader + (c.with_null ? BITMAPLEN(c.columns) : 0);
             i < c.hoff; i++)
            EXPECT_EQ(((char *) tuple->data)[i], 0);
    }
}

TEST_F(HeapTupleTest, ShortValuesArePackedAndLongOnesAligned)
{
    TupleDesc desc = make_desc({KIND_BOOL, KIND_TEXT});
    TupleDesc plain_desc = make_desc({KIND_BOOL, KIND_TEXT_PLAIN});
    bool isnull[] = {false, false};
    struct Case
    {
        TupleDesc desc;
        Size total;
        int value_offset; /* in the data area */
        Size stored;      /* bytes stored for the value */
        bool short_header;
    } cases[] = {
        {desc, 130, 1, 127, true},       /* packs to the largest 1-byte header */
        {desc, 131, 4, 131, false},      /* keeps its 4-byte header, aligned */
        {desc, 5, 1, 2, true},           /* one data byte */
        {plain_desc, 10, 4, 10, false},  /* plain storage never converts */
    };
    for (const Case &c : cases) {
        struct varlena *text = make_varlena(c.total, "pq");
        Datum values[] = {BoolGetDatum(true), PointerGetDatum(text)};
        HeapTuple tuple = heap_form_tuple(c.desc, values, isnull);
        const char *data = (const char *) tuple->data + tuple->data->hoff;
        SCOPED_TRACE(c.total);

        EXPECT_EQ(heap_compute_data_size(c.desc, values, isnull), c.value_offset + c.stored);
        EXPECT_EQ(tuple->len, tuple->data->hoff + c.value_offset + c.stored);
        for (int i = 1; i < c.value_offset; i++)
            EXPECT_EQ(data[i], 0) << "padding byte " << i;
        const char *stored = data + c.value_offset;
        EXPECT_EQ((bool) VARATT_IS_SHORT(stored), c.short_header);
        EXPECT_EQ(VARSIZE_ANY(stored), c.stored);
        EXPECT_EQ(varlena_bytes(stored), varlena_bytes(text));
        EXPECT_TRUE(tuple->data->infomask & HEAP_HASVARWIDTH);
        EXPECT_FALSE(tuple->data->infomask & HEAP_HASEXTERNAL);
    }
}

TEST_F(HeapTupleTest, ExternalPointersAreCopiedUnalignedAndExpandedObjectsFlattened)
{
    TupleDesc desc = make_desc({KIND_BOOL, KIND_TEXT, KIND_BOOL, KIND_ARRAY8});
    struct varlena *ondisk = make_ondisk(2000, 900);
    struct varlena *target = varlena_of("indirect target");
    struct varlena *indirect = make_indirect(target);
    Datum expanded = make_expanded("flat form bytes");
    bool isnull[] = {false, false, false, false};

    /* An on-disk pointer is stored as its 18 bytes right after the first column. */
    Datum values[] = {BoolGetDatum(true), PointerGetDatum(ondisk), BoolGetDatum(false),
                      expanded};
    HeapTuple tuple = heap_form_tuple(desc, values, isnull);
    const char *data = (const char *) tuple->data + tuple->data->hoff;
    EXPECT_EQ(bytes_of(data + 1, 18), bytes_of(ondisk, 18));
    /* The expanded object: its flat form at the next 8-byte boundary after byte 19. */
    EXPECT_EQ(data[20], 0);
    EXPECT_EQ(varlena_bytes(data + 24), "flat form bytes");
    EXPECT_EQ(VARSIZE_4B(data + 24), 19u);
    EXPECT_EQ(tuple->len, tuple->data->hoff + 24u + 19u);
    EXPECT_EQ(tuple->data->infomask & (HEAP_HASVARWIDTH | HEAP_HASEXTERNAL),
              HEAP_HASVARWIDTH | HEAP_HASEXTERNAL);

    Datum read[4];
    bool read_null[4];
    heap_deform_tuple(tuple, desc, read, read_null);
    EXPECT_EQ(bytes_of(DatumGetPointer(read[1]), 18), bytes_of(ondisk, 18));
    EXPECT_EQ(varlena_bytes(DatumGetPointer(read[3])), "flat form bytes");

    /* Only the expanded object: it is stored flat and the row points nowhere. */
    Datum only_expanded[] = {BoolGetDatum(true), PointerGetDatum(varlena_of("t")),
                             BoolGetDatum(true), make_expanded("x", true)};
    tuple = heap_form_tuple(desc, only_expanded, isnull);
    EXPECT_FALSE(tuple->data->infomask & HEAP_HASEXTERNAL);

    /* An indirect pointer is stored as its 10 bytes and marks the row. */
    Datum with_indirect[] = {BoolGetDatum(true), PointerGetDatum(indirect), BoolGetDatum(true),
                             PointerGetDatum(varlena_of("y"))};
    tuple = heap_form_tuple(desc, with_indirect, isnull);
    data = (const char *) tuple->data + tuple->data->hoff;
    EXPECT_EQ(bytes_of(data + 1, 10), bytes_of(indirect, 10));
    EXPECT_TRUE(tuple->data->infomask & HEAP_HASEXTERNAL);
}

TEST_F(HeapTupleTest, FailingFlattenLeavesTheDescriptorUsable)
{
    TupleDesc desc = make_desc({KIND_INT4, KIND_ARRAY8, KIND_INT4});
    bool isnull[] = {false, false, false};
    Datum failing[] = {Int32GetDatum(1), make_expanded("bad", false, true), Int32GetDatum(3)};
    ErrorData *error = capture_error([&] { heap_form_tuple(desc, failing, isnull); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "cannot flatten this object");

    Datum values[] = {Int32GetDatum(1), make_expanded("good"), Int32GetDatum(3)};
    HeapTuple tuple = heap_form_tuple(desc, values, isnull);
    expect_row(tuple, desc, {KIND_INT4, KIND_ARRAY8, KIND_INT4},
               {Int32GetDatum(1), PointerGetDatum(varlena_of("good")), Int32GetDatum(3)},
               {false, false, false}, {2, 1, 0});
}

/* ----------------------------------------------------------------
 * Reading back
 * ----------------------------------------------------------------
 */

/*
 * Random descriptors and rows, read back through deform, heap_getattr in random order,
 * heap_attisnull and the minimal form. Rows with and without nulls and variable-length
 * values share each descriptor, so a cached offset recorded under the wrong condition
 * shows as a wrong value in a later row.
 */
TEST_F(HeapTupleTest, RandomRowsReadBackThroughEveryReader)
{
    std::mt19937 random(22);
    MemoryContext row_context = AllocSetContextCreate(CurrentMemoryContext, "rows",
                                                      MEMCTX_SIZES_DEFAULT);

    for (int round = 0; round < 150; round++) {
        int count = 1 + (int) (random() % 40);
        std::vector<ColumnKind> kinds;
        for (int i = 0; i < count; i++)
            kinds.push_back(ALL_KINDS[random() % ALL_KINDS.size()]);
        TupleDesc desc = make_desc(kinds);

        for (int row = 0; row < 12; row++) {
            MemoryContext saved = MemoryContextSwitchTo(row_context);
            int null_percent = row % 3 == 0 ? 0 : 25;
            std::vector<Datum> values(count);
            std::vector<bool> isnull(count);
            bool nulls[64];
            for (int i = 0; i < count; i++) {
                isnull[i] = nulls[i] = (int) (random() % 100) < null_percent;
                values[i] = isnull[i] ? 0 : random_value(kinds[i], random);
            }
            std::vector<int> order(count);
            std::iota(order.begin(), order.end(), 0);
            std::shuffle(order.begin(), order.end(), random);

            HeapTuple tuple = heap_form_tuple(desc, values.data(), nulls);
            ASSERT_EQ(tuple->len,
                      tuple->data->hoff + heap_compute_data_size(desc, values.data(), nulls));
            ASSERT_EQ(HeapTupleHeaderGetNatts(tuple->data), count);
            expect_row(tuple, desc, kinds, values, isnull, order);

            MinimalTuple minimal = heap_form_minimal_tuple(desc, values.data(), nulls, 8);
            ASSERT_EQ(bytes_of(&minimal->infomask2, minimal->len - 10),
                      bytes_of(&tuple->data->infomask2, tuple->len - 18));
            HeapTuple converted = heap_tuple_from_minimal_tuple(minimal);
            expect_row(converted, desc, kinds, values, isnull, order);

            MemoryContextSwitchTo(saved);
            MemoryContextReset(row_context);
        }
    }
}

TEST_F(HeapTupleTest, OffsetsOfFixedColumnsAreCachedOnce)
{
    std::vector<ColumnKind> kinds(100, KIND_INT4);
    kinds[10] = KIND_INT8;
    TupleDesc desc = make_desc(kinds);
    std::vector<Datum> values(100);
    for (int i = 0; i < 100; i++)
        values[i] = Int64GetDatum(i * 1000);
    bool isnull[100] = {};
    HeapTuple tuple = heap_form_tuple(desc, values.data(), isnull);

    bool null;
    EXPECT_EQ(DatumGetInt32(heap_getattr(tuple, 100, desc, &null)), 99000);
    /* One access computed every offset: the int8 is aligned to 8, the rest follow it. */
    EXPECT_EQ(TupleDescCompactAttr(desc, 9)->cached_offset, 36);
    EXPECT_EQ(TupleDescCompactAttr(desc, 10)->cached_offset, 40);
    EXPECT_EQ(TupleDescCompactAttr(desc, 11)->cached_offset, 48);
    EXPECT_EQ(TupleDescCompactAttr(desc, 99)->cached_offset, 400);

    /* Deforming a row that stores a variable-length value caches only up to it. */
    TupleDesc mixed = make_desc({KIND_INT4, KIND_INT8, KIND_TEXT, KIND_INT4});
    Datum mixed_values[] = {Int32GetDatum(1), Int64GetDatum(2),
                            PointerGetDatum(varlena_of("seven!!")), Int32GetDatum(4)};
    bool mixed_null[4] = {};
    Datum read[4];
    bool read_null[4];
    heap_deform_tuple(heap_form_tuple(mixed, mixed_values, mixed_null), mixed, read, read_null);
    EXPECT_EQ(TupleDescCompactAttr(mixed, 0)->cached_offset, 0);
    EXPECT_EQ(TupleDescCompactAttr(mixed, 1)->cached_offset, 8);
    EXPECT_EQ(TupleDescCompactAttr(mixed, 2)->cached_offset, 16);
    EXPECT_EQ(TupleDescCompactAttr(mixed, 3)->cached_offset, -1);
}

TEST_F(HeapTupleTest, ByValueColumnsAreSignExtended)
{
    TupleDesc desc = make_desc({KIND_BOOL, KIND_INT2, KIND_INT4, KIND_INT8});
    Datum values[] = {BoolGetDatum(true), Int16GetDatum(-3), Int32GetDatum(-5), Int64GetDatum(-7)};
    bool isnull[4] = {};
    HeapTuple tuple = heap_form_tuple(desc, values, isnull);
    Datum read[4];
    bool read_null[4];
    heap_deform_tuple(tuple, desc, read, read_null);
    EXPECT_EQ(read[1], (Datum) (int64) -3);
    EXPECT_EQ(read[2], (Datum) (int64) -5);
    EXPECT_EQ(read[3], (Datum) (int64) -7);
}

/* ----------------------------------------------------------------
 * Missing values
 * ----------------------------------------------------------------
 */

/*
 * A descriptor of six columns whose rows stored before the last four were added have
 * two: column 3 reads as 42, column 4 as a text, columns 5 (no missing value) and 6
 * (marked as having one, but none present) as null.
 */
TupleDesc
desc_with_added_columns(const char *text)
{
    TupleDesc desc = make_desc({KIND_INT4, KIND_TEXT, KIND_INT4, KIND_TEXT, KIND_INT8, KIND_INT4});
    TupleConstraints *constraints = (TupleConstraints *) palloc0(sizeof(TupleConstraints));
    constraints->missing = (AttrMissing *) palloc0(6 * sizeof(AttrMissing));
    constraints->missing[2] = {true, Int32GetDatum(42)};
    constraints->missing[3] = {true, PointerGetDatum(varlena_of(text))};
    desc->constraints = constraints;
    for (int i : {2, 3, 5}) {
        TupleDescAttr(desc, i)->atthasmissing = true;
        populate_compact_attribute(desc, i);
    }
    return desc;
}

HeapTuple
old_row(TupleDesc desc, bool with_null)
{
    TupleDesc old_desc = CreateTupleDescTruncatedCopy(desc, 2);
    Datum values[] = {Int32GetDatum(7), PointerGetDatum(varlena_of("stored"))};
    bool isnull[] = {false, with_null};
    return heap_form_tuple(old_desc, values, isnull);
}

TEST_F(HeapTupleTest, MissingValuesReadAlikeThroughEveryReader)
{
    TupleDesc desc = desc_with_added_columns("added later");
    HeapTuple tuple = old_row(desc, false);
    const std::vector<ColumnKind> kinds = {KIND_INT4, KIND_TEXT, KIND_INT4,
                                           KIND_TEXT, KIND_INT8, KIND_INT4};
    std::vector<Datum> expected = {Int32GetDatum(7), PointerGetDatum(varlena_of("stored")),
                                   Int32GetDatum(42), PointerGetDatum(varlena_of("added later")),
                                   0, 0};
    std::vector<bool> expected_null = {false, false, false, false, true, true};
    expect_row(tuple, desc, kinds, expected, expected_null, {5, 4, 3, 2, 1, 0});

    /* Without a descriptor every column the row does not store is null. */
    EXPECT_TRUE(heap_attisnull(tuple, 3, nullptr));
    EXPECT_FALSE(heap_attisnull(tuple, 2, nullptr));

    /* A by-reference missing value is one process-wide copy that outlives the descriptor. */
    bool null;
    Datum first = heap_getattr(tuple, 4, desc, &null);
    TupleDesc other = desc_with_added_columns("added later");
    EXPECT_EQ(heap_getattr(tuple, 4, other, &null), first);
    FreeTupleDesc(other);
    EXPECT_NE(DatumGetPointer(first), DatumGetPointer(desc->constraints->missing[3].value));
    EXPECT_EQ(varlena_bytes(DatumGetPointer(first)), "added later");
}

TEST_F(HeapTupleTest, ExpansionStoresTheMissingValues)
{
    TupleDesc desc = desc_with_added_columns("missing");
    const std::vector<ColumnKind> kinds = {KIND_INT4, KIND_TEXT, KIND_INT4,
                                           KIND_TEXT, KIND_INT8, KIND_INT4};
    for (bool with_null : {false, true}) {
        HeapTuple tuple = old_row(desc, with_null);
        tuple->table_oid = 321;
        ItemPointerSet(&tuple->self, 3, 4);
        std::vector<Datum> expected = {Int32GetDatum(7), PointerGetDatum(varlena_of("stored")),
                                       Int32GetDatum(42), PointerGetDatum(varlena_of("missing")),
                                       0, 0};
        std::vector<bool> expected_null = {false, with_null, false, false, true, true};

        HeapTuple expanded = heap_expand_tuple(tuple, desc);
        EXPECT_EQ(HeapTupleHeaderGetNatts(expanded->data), 6);
        EXPECT_EQ(expanded->table_oid, 321u);
        EXPECT_TRUE(ItemPointerEquals(&expanded->self, &tuple->self));
        /* Columns 1, 3, 4 present (and 2 unless null): no stored column loses its bit. */
        EXPECT_EQ(expanded->data->null_bitmap[0], with_null ? 0x0D : 0x0F);
        /* 7, "stored" packed (7 bytes), 42 aligned to 4, "missing" packed (8 bytes). */
        EXPECT_EQ(expanded->len, expanded->data->hoff + (with_null ? 16u : 24u));
        expect_row(expanded, desc, kinds, expected, expected_null, {0, 1, 2, 3, 4, 5});

        MinimalTuple minimal = minimal_expand_tuple(tuple, desc);
        EXPECT_EQ(bytes_of(&minimal->infomask2, minimal->len - 10),
                  bytes_of(&expanded->data->infomask2, expanded->len - 18));
    }

    /* All added columns present and no nulls: no bitmap at all. */
    TupleDesc full = make_desc({KIND_INT4, KIND_TEXT, KIND_INT4});
    full->constraints = (TupleConstraints *) palloc0(sizeof(TupleConstraints));
    full->constraints->missing = (AttrMissing *) palloc0(3 * sizeof(AttrMissing));
    full->constraints->missing[2] = {true, Int32GetDatum(9)};
    TupleDescAttr(full, 2)->atthasmissing = true;
    populate_compact_attribute(full, 2);
    HeapTuple expanded = heap_expand_tuple(old_row(full, false), full);
    EXPECT_FALSE(HeapTupleHasNulls(expanded));
    EXPECT_EQ(expanded->data->hoff, 24);
    bool null;
    EXPECT_EQ(DatumGetInt32(heap_getattr(expanded, 3, full, &null)), 9);
}

/* ----------------------------------------------------------------
 * The minimal form, copies, modification, system columns
 * ----------------------------------------------------------------
 */

TEST_F(HeapTupleTest, MinimalConversionsKeepTheBytes)
{
    TupleDesc desc = make_desc({KIND_INT8, KIND_TEXT, KIND_INT2});
    Datum values[] = {Int64GetDatum(1), PointerGetDatum(make_varlena(300, "m")), 0};
    bool isnull[] = {false, false, true};

    MinimalTuple minimal = heap_form_minimal_tuple(desc, values, isnull, 16);
    /* The extra bytes before the minimal row are zero. */
    EXPECT_EQ(bytes_of((char *) minimal - 16, 16), std::string(16, '\0'));

    HeapTuple tuple = heap_tuple_from_minimal_tuple(minimal);
    EXPECT_EQ(tuple->len, minimal->len + 8);
    EXPECT_EQ(bytes_of(tuple->data, 18), std::string(18, '\0'));
    /* The same data offset: hoff counts from where a full header would start. */
    EXPECT_EQ(tuple->data->hoff, minimal->hoff);

    MinimalTuple back = minimal_tuple_from_heap_tuple(tuple, 0);
    EXPECT_EQ(back->len, minimal->len);
    EXPECT_EQ(bytes_of(&back->infomask2, back->len - 10),
              bytes_of(&minimal->infomask2, minimal->len - 10));
    MinimalTuple copy = heap_copy_minimal_tuple(back, 8);
    EXPECT_EQ(bytes_of(copy, copy->len), bytes_of(back, back->len));
    EXPECT_EQ(bytes_of((char *) copy - 8, 8), std::string(8, '\0'));
}

TEST_F(HeapTupleTest, CopiesAndCompositeValues)
{
    TupleDesc desc = make_desc({KIND_INT4, KIND_TEXT});
    desc->row_type = 54321;
    desc->row_typmod = 7;
    Datum values[] = {Int32GetDatum(1), PointerGetDatum(varlena_of("copy me"))};
    bool isnull[] = {false, false};
    HeapTuple tuple = heap_form_tuple(desc, values, isnull);
    tuple->table_oid = 99;

    HeapTuple copy = heap_copytuple(tuple);
    EXPECT_EQ(header_and_data(copy), header_and_data(tuple));
    EXPECT_EQ(copy->table_oid, 99u);
    EXPECT_EQ(heap_copytuple(nullptr), nullptr);

    HeapTupleData handle;
    heap_copytuple_with_tuple(tuple, &handle);
    EXPECT_EQ(header_and_data(&handle), header_and_data(tuple));
    HeapTupleData empty = {};
    heap_copytuple_with_tuple(&empty, &handle);
    EXPECT_EQ(handle.data, nullptr);

    HeapTupleHeader datum = (HeapTupleHeader) DatumGetPointer(heap_copy_tuple_as_datum(tuple, desc));
    EXPECT_EQ(VARSIZE(datum), tuple->len);
    EXPECT_EQ(HeapTupleHeaderGetTypeId(datum), 54321u);
    EXPECT_EQ(HeapTupleHeaderGetTypMod(datum), 7);

    /* A row pointing at an external value becomes a self-contained composite value. */
    Datum external[] = {Int32GetDatum(2), PointerGetDatum(make_indirect(varlena_of("inline")))};
    HeapTuple pointing = heap_form_tuple(desc, external, isnull);
    datum = (HeapTupleHeader) DatumGetPointer(heap_copy_tuple_as_datum(pointing, desc));
    EXPECT_FALSE(HeapTupleHeaderHasExternal(datum));
    HeapTupleData composite = {VARSIZE(datum), {}, InvalidOid, datum};
    bool null;
    EXPECT_EQ(varlena_bytes(DatumGetPointer(heap_getattr(&composite, 2, desc, &null))), "inline");
}

TEST_F(HeapTupleTest, ModifiedRowsKeepTheirAddress)
{
    TupleDesc desc = make_desc({KIND_INT4, KIND_TEXT, KIND_INT4});
    Datum values[] = {Int32GetDatum(1), PointerGetDatum(varlena_of("old")), Int32GetDatum(3)};
    bool isnull[3] = {};
    HeapTuple tuple = heap_form_tuple(desc, values, isnull);
    ItemPointerSet(&tuple->self, 5, 3);
    ItemPointerSet(&tuple->data->ctid, 9, 2);
    tuple->table_oid = 77;
    tuple->data->infomask |= HEAP_XMIN_COMMITTED;

    Datum replace[] = {0, PointerGetDatum(varlena_of("new")), 0};
    bool replace_null[] = {false, false, true};
    bool do_replace[] = {false, true, true};
    HeapTuple modified = heap_modify_tuple(tuple, desc, replace, replace_null, do_replace);
    expect_row(modified, desc, {KIND_INT4, KIND_TEXT, KIND_INT4},
               {Int32GetDatum(1), PointerGetDatum(varlena_of("new")), 0}, {false, false, true},
               {0, 1, 2});
    EXPECT_TRUE(ItemPointerEquals(&modified->self, &tuple->self));
    EXPECT_TRUE(ItemPointerEquals(&modified->data->ctid, &tuple->data->ctid));
    EXPECT_EQ(modified->table_oid, 77u);
    /* The transaction part is that of a new row. */
    EXPECT_FALSE(modified->data->infomask & HEAP_XMIN_COMMITTED);

    int columns[] = {3};
    Datum by_column[] = {Int32GetDatum(30)};
    bool by_column_null[] = {false};
    modified = heap_modify_tuple_by_cols(tuple, desc, 1, columns, by_column, by_column_null);
    bool null;
    EXPECT_EQ(DatumGetInt32(heap_getattr(modified, 3, desc, &null)), 30);
    EXPECT_EQ(varlena_bytes(DatumGetPointer(heap_getattr(modified, 2, desc, &null))), "old");

    for (int bad : {0, 4, -1}) {
        ErrorData *error = capture_error([&] {
            heap_modify_tuple_by_cols(tuple, desc, 1, &bad, by_column, by_column_null);
        });
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(std::string(error->message), "invalid column number " + std::to_string(bad));
    }
}

TEST_F(HeapTupleTest, SystemColumnsAsStored)
{
    TupleDesc desc = make_desc({KIND_INT4});
    Datum values[] = {Int32GetDatum(1)};
    bool isnull[] = {false};
    HeapTuple tuple = heap_form_tuple(desc, values, isnull);
    tuple->data->xmin = 100;
    tuple->data->xmax = 200;
    tuple->data->cid = 7;
    tuple->table_oid = 1234;

    struct Case
    {
        int attnum;
        Datum expected;
    } cases[] = {
        {MinTransactionIdAttributeNumber, 100}, {MaxTransactionIdAttributeNumber, 200},
        {MinCommandIdAttributeNumber, 7},       {MaxCommandIdAttributeNumber, 7},
        {TableOidAttributeNumber, 1234},        {SelfItemPointerAttributeNumber, PointerGetDatum(&tuple->self)},
    };
    for (const Case &c : cases) {
        bool null = true;
        EXPECT_EQ(heap_getsysattr(tuple, c.attnum, desc, &null), c.expected) << c.attnum;
        EXPECT_FALSE(null);
        EXPECT_FALSE(heap_attisnull(tuple, c.attnum, desc));
    }
    for (int bad : {-7, 0}) {
        bool null;
        ErrorData *error = capture_error([&] { heap_getsysattr(tuple, bad, desc, &null); });
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(std::string(error->message), "invalid attnum: " + std::to_string(bad));
    }
    ErrorData *error = capture_error([&] { heap_attisnull(tuple, -7, desc); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "invalid attnum: -7");
}

TEST_F(HeapTupleTest, Limits)
{
    for (bool minimal : {false, true}) {
        TupleDesc desc = make_desc(std::vector<ColumnKind>(1665, KIND_BOOL));
        std::vector<Datum> values(1665, 0);
        std::vector<char> isnull(1665, 0);
        ErrorData *error = capture_error([&] {
            if (minimal)
                heap_form_minimal_tuple(desc, values.data(), (bool *) isnull.data(), 0);
            else
                heap_form_tuple(desc, values.data(), (bool *) isnull.data());
        });
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->sqlstate, ERRCODE_TOO_MANY_COLUMNS);
        EXPECT_STREQ(error->message, "number of columns (1665) exceeds limit (1664)");

        TupleDesc widest = CreateTupleDescTruncatedCopy(desc, 1664);
        HeapTuple tuple = heap_form_tuple(widest, values.data(), (bool *) isnull.data());
        EXPECT_EQ(HeapTupleHeaderGetNatts(tuple->data), 1664);
    }

    /* A by-value column of a length the format cannot hold. */
    ColumnKind three = {"three", 90001, 3, true, 'c', 'p'};
    TupleDesc desc = make_desc({three});
    Datum values[] = {1};
    bool isnull[] = {false};
    ErrorData *error = capture_error([&] { heap_form_tuple(desc, values, isnull); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "unsupported byval length: 3");
}

} // namespace
