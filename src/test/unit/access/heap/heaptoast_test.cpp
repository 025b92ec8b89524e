/*
 * heaptoast_test.cpp
 *    Flattening rows that hold external values (in-memory indirect and expanded values
 *    here): the three forms of the result, what each keeps of the source row, the null
 *    bitmap of composite values, and an ERROR while a value is fetched.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include "../common/tuple_test_support.h"
#include "access/heaptoast.h"
#include "access/htup_details.h"
#include "access/toast_compression.h"
#include "error_capture.h"

namespace {

class FlattenTest : public testing::Test
{
protected:
    void SetUp() override
    {
        context_ = AllocSetContextCreate(TopMemoryContext, "flatten test", MEMCTX_SIZES_DEFAULT);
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

const std::vector<ColumnKind> kinds = {KIND_INT4, KIND_TEXT, KIND_TEXT, KIND_ARRAY8};

std::string
column_bytes(HeapTuple tuple, TupleDesc desc, int attnum)
{
    bool null;
    Datum value = heap_getattr(tuple, attnum, desc, &null);
    EXPECT_FALSE(null);
    return bytes_of(DatumGetPointer(value), VARSIZE_ANY(DatumGetPointer(value)));
}

/* Whether any stored value of the row is an external pointer, by looking at each. */
bool
holds_pointer(HeapTuple tuple, TupleDesc desc)
{
    for (int i = 1; i <= desc->attribute_count; i++) {
        bool null;
        Datum value = heap_getattr(tuple, i, desc, &null);
        if (!null && TupleDescAttr(desc, i - 1)->attlen == -1 &&
            VARATT_IS_EXTERNAL(DatumGetPointer(value)))
            return true;
    }
    return false;
}

TEST_F(FlattenTest, BuildingFromValues)
{
    TupleDesc desc = make_desc(kinds);
    struct varlena *squeezed = toast_compress_datum(varlena_of(std::string(800, 'c')), 'p');
    ASSERT_NE(squeezed, nullptr);
    Datum values[] = {Int32GetDatum(4), PointerGetDatum(make_indirect(varlena_of("pointed at"))),
                      PointerGetDatum(squeezed), make_expanded("expanded")};
    Datum original[4];
    memcpy(original, values, sizeof(values));
    bool isnull[] = {false, false, false, false};

    HeapTuple tuple = toast_build_flattened_tuple(desc, values, isnull);
    EXPECT_FALSE(HeapTupleHasExternal(tuple));
    EXPECT_FALSE(holds_pointer(tuple, desc));
    EXPECT_EQ(memcmp(values, original, sizeof(values)), 0);
    bool null;
    EXPECT_EQ(varlena_bytes(DatumGetPointer(heap_getattr(tuple, 2, desc, &null))), "pointed at");
    /* Compressed inline values stay compressed in a row. */
    EXPECT_EQ(column_bytes(tuple, desc, 3), bytes_of(squeezed, VARSIZE(squeezed)));
    EXPECT_EQ(varlena_bytes(DatumGetPointer(heap_getattr(tuple, 4, desc, &null))), "expanded");

    /* An ERROR while fetching leaves the caller's values alone; the next call works. */
    Datum failing[] = {Int32GetDatum(4), PointerGetDatum(make_indirect(varlena_of("fine"))),
                       PointerGetDatum(squeezed), make_expanded("x", false, true)};
    Datum failing_copy[4];
    memcpy(failing_copy, failing, sizeof(failing));
    ErrorData *error = capture_error([&] { toast_build_flattened_tuple(desc, failing, isnull); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "cannot flatten this object");
    EXPECT_EQ(memcmp(failing, failing_copy, sizeof(failing)), 0);
    tuple = toast_build_flattened_tuple(desc, values, isnull);
    EXPECT_FALSE(HeapTupleHasExternal(tuple));
}

TEST_F(FlattenTest, FlattenedRowIsTheSameRowVersion)
{
    TupleDesc desc = make_desc(kinds);
    struct varlena *squeezed = toast_compress_datum(varlena_of(std::string(800, 'd')), 'l');
    Datum values[] = {Int32GetDatum(4), PointerGetDatum(make_indirect(varlena_of("pointed at"))),
                      PointerGetDatum(squeezed), 0};
    bool isnull[] = {false, false, false, true};
    HeapTuple tuple = heap_form_tuple(desc, values, isnull);
    HeapTupleHeader header = tuple->data;
    ASSERT_TRUE(HeapTupleHasExternal(tuple));
    ItemPointerSet(&tuple->self, 12, 3);
    tuple->table_oid = 4321;
    header->xmin = 1000;
    header->xmax = 1001;
    header->cid = 5;
    ItemPointerSet(&header->ctid, 12, 4);
    header->infomask |= HEAP_XMIN_COMMITTED | HEAP_UPDATED;
    header->infomask2 |= HEAP_HOT_UPDATED;

    HeapTuple flat = toast_flatten_tuple(tuple, desc);
    HeapTupleHeader flat_header = flat->data;
    EXPECT_NE(flat, tuple);
    EXPECT_TRUE(ItemPointerEquals(&flat->self, &tuple->self));
    EXPECT_EQ(flat->table_oid, 4321u);
    EXPECT_EQ(flat_header->xmin, 1000u);
    EXPECT_EQ(flat_header->xmax, 1001u);
    EXPECT_EQ(flat_header->cid, 5u);
    EXPECT_TRUE(ItemPointerEquals(&flat_header->ctid, &header->ctid));
    /* Transaction bits carried over; the computed ones describe the new row. */
    EXPECT_EQ(flat_header->infomask, HEAP_XMIN_COMMITTED | HEAP_UPDATED | HEAP_HASNULL |
                                         HEAP_HASVARWIDTH);
    EXPECT_EQ(flat_header->infomask2, HEAP_HOT_UPDATED | 4);
    bool null;
    EXPECT_EQ(varlena_bytes(DatumGetPointer(heap_getattr(flat, 2, desc, &null))), "pointed at");
    EXPECT_EQ(column_bytes(flat, desc, 3), bytes_of(squeezed, VARSIZE(squeezed)));
    EXPECT_TRUE(heap_attisnull(flat, 4, desc));

    /* Without external values: a new copy with the same contents. */
    Datum inline_values[] = {Int32GetDatum(4), PointerGetDatum(varlena_of("inline")),
                             PointerGetDatum(squeezed), 0};
    HeapTuple plain = heap_form_tuple(desc, inline_values, isnull);
    HeapTuple copy = toast_flatten_tuple(plain, desc);
    EXPECT_NE(copy, plain);
    EXPECT_EQ(bytes_of(copy->data, copy->len), bytes_of(plain->data, plain->len));
}

TEST_F(FlattenTest, CompositeValuesDependOnNothingElse)
{
    TupleDesc desc = make_desc(kinds);
    desc->row_type = 80000;
    desc->row_typmod = 2;
    std::string long_text(900, 'e');
    struct varlena *squeezed = toast_compress_datum(varlena_of(long_text), 'p');
    Datum values[] = {Int32GetDatum(4), PointerGetDatum(make_indirect(varlena_of("pointed at"))),
                      PointerGetDatum(squeezed), 0};
    bool isnull[] = {false, false, false, true};
    HeapTuple tuple = heap_form_tuple(desc, values, isnull);

    HeapTupleHeader datum = (HeapTupleHeader) DatumGetPointer(
        toast_flatten_tuple_to_datum(tuple->data, tuple->len, desc));
    EXPECT_EQ(HeapTupleHeaderGetTypeId(datum), 80000u);
    EXPECT_EQ(HeapTupleHeaderGetTypMod(datum), 2);
    EXPECT_FALSE(HeapTupleHeaderHasExternal(datum));
    EXPECT_TRUE(datum->infomask & HEAP_HASNULL);
    EXPECT_EQ(datum->hoff, 24);
    HeapTupleData composite = {VARSIZE(datum), {}, InvalidOid, datum};
    bool null;
    /* Compressed values are expanded too. */
    Datum third = heap_getattr(&composite, 3, desc, &null);
    EXPECT_TRUE(VARATT_IS_4B_U(DatumGetPointer(third)));
    EXPECT_EQ(varlena_bytes(DatumGetPointer(third)), long_text);
    EXPECT_EQ(varlena_bytes(DatumGetPointer(heap_getattr(&composite, 2, desc, &null))),
              "pointed at");
    EXPECT_TRUE(heap_attisnull(&composite, 4, desc));

    /* A source with a bitmap but no null column in the descriptor: the value has none. */
    TupleDesc two = make_desc({KIND_INT4, KIND_INT4});
    Datum pair[] = {Int32GetDatum(5), 0};
    bool second_null[] = {false, true};
    HeapTuple source = heap_form_tuple(two, pair, second_null);
    HeapTupleHeaderSetNatts(source->data, 1);
    TupleDesc one = CreateTupleDescTruncatedCopy(two, 1);
    datum = (HeapTupleHeader) DatumGetPointer(
        toast_flatten_tuple_to_datum(source->data, source->len, one));
    EXPECT_FALSE(datum->infomask & HEAP_HASNULL);
    EXPECT_EQ(datum->hoff, 24);
    EXPECT_EQ(VARSIZE(datum), 28u);
    EXPECT_EQ(HeapTupleHeaderGetNatts(datum), 1);
}

} // namespace
