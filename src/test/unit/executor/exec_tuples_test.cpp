/*
 * exec_tuples_test.cpp
 *    Tuple slots: every kind stores, deforms (lazily, resuming, with missing and dropped
 *    columns) and clears the same rows; a random workload checks the deformer and its cached
 *    offsets against the row format's own reader; materialising, copies between every pair
 *    of kinds, forced stores and composite values; the errors; the buffer pin a buffer-heap
 *    slot holds; tuple tables with their descriptor references; and the helpers around
 *    rows: descriptors from target and expression lists, rows from C strings, and rows
 *    sent to a receiver, also when the receiver fails.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "../access/common/tuple_test_support.h"
#include "../storage/buffer/buffer_pool_fixture.h"
#include "access/htup_details.h"
#include "catalog/qz_type.h"
#include "error_capture.h"
#include "executor/executor.h"
#include "executor/tuptable.h"
#include "funcapi.h"
#include "nodes/execnodes.h"
#include "nodes/makefuncs.h"
#include "nodes/plan_nodes.h"
#include "nodes/qz_list.h"
#include "nodes/value.h"
#include "storage/bufmgr.h"
#include "tcop/dest.h"
#include "utils/builtins.h"
#include "utils/fmgroids.h"
#include "utils/lsyscache.h"

namespace {

class ExecTuplesTest : public testing::Test
{
protected:
    void SetUp() override
    {
        context_ = AllocSetContextCreate(TopMemoryContext, "slot test", MEMCTX_SIZES_DEFAULT);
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

/* The kinds that hold rows in memory; the buffer-heap kind has its own fixture below. */
const TTSOps *const kMemoryKinds[] = {&TTSOpsVirtual, &TTSOpsHeapTuple, &TTSOpsMinimalTuple};

std::string
slot_kind_name(const TTSOps *ops)
{
    if (ops == &TTSOpsVirtual)
        return "virtual";
    if (ops == &TTSOpsHeapTuple)
        return "heap";
    if (ops == &TTSOpsMinimalTuple)
        return "minimal";
    return "buffer heap";
}

/* Stores the row in the slot the way its kind takes rows; the slot owns what it gets. */
void
slot_test_store(TupleTableSlot *slot, const Datum *values, const bool *isnull)
{
    TupleDesc desc = slot->tupdesc;
    if (slot->ops == &TTSOpsHeapTuple) {
        ExecStoreHeapTuple(heap_form_tuple(desc, values, isnull), slot, true);
    } else if (slot->ops == &TTSOpsMinimalTuple) {
        ExecStoreMinimalTuple(heap_form_minimal_tuple(desc, values, isnull, 0), slot, true);
    } else {
        slot_clear(slot);
        for (int i = 0; i < desc->attribute_count; i++) {
            slot->values[i] = values[i];
            slot->isnull[i] = isnull[i];
        }
        ExecStoreVirtualTuple(slot);
    }
}

/* Every column of the slot equals the row (the slot is deformed as far as needed). */
void
expect_slot_row(TupleTableSlot *slot, const std::vector<ColumnKind> &kinds, const Datum *values,
                const bool *isnull, const std::string &what)
{
    for (int i = (int) kinds.size(); i >= 1; i--) {
        bool column_isnull;
        Datum value = slot_fetchattr(slot, i, &column_isnull);
        ASSERT_EQ(column_isnull, isnull[i - 1]) << what << " column " << i;
        if (!column_isnull)
            EXPECT_TRUE(same_value(kinds[i - 1], value, values[i - 1])) << what << " column " << i;
    }
}

const std::vector<ColumnKind> kMixedRow = {KIND_INT4, KIND_TEXT,    KIND_INT8, KIND_CSTRING,
                                           KIND_INT2, KIND_NAME,    KIND_TEXT};

struct SlotTestRow
{
    Datum values[7];
    bool isnull[7];
};

SlotTestRow
mixed_row(bool with_null)
{
    NameData name;
    namestrcpy(&name, "a name");
    char *name_copy = (char *) palloc(NAMEDATALEN);
    memcpy(name_copy, &name, NAMEDATALEN);
    SlotTestRow row = {{Int32GetDatum(-7), PointerGetDatum(varlena_of("first text")),
                        Int64GetDatum(1234567890123LL), CStringGetDatum(pstrdup("a c string")),
                        Int16GetDatum(-3), PointerGetDatum(name_copy),
                        PointerGetDatum(short_varlena_of("short"))},
                       {false, false, false, false, false, false, false}};
    if (with_null)
        row.isnull[2] = true;
    return row;
}

/* ----------------------------------------------------------------
 * Storing, reading, clearing
 * ----------------------------------------------------------------
 */

TEST_F(ExecTuplesTest, EveryKindStoresReadsAndClearsTheSameRows)
{
    TupleDesc desc = make_desc(kMixedRow);
    for (const TTSOps *ops : kMemoryKinds) {
        std::string kind = slot_kind_name(ops);
        TupleTableSlot *slot = MakeSingleTupleTableSlot(desc, ops);
        EXPECT_TRUE(TTS_EMPTY(slot)) << kind;
        EXPECT_TRUE(TTS_FIXED(slot)) << kind;
        /* The arrays live inside the slot's own allocation. */
        EXPECT_GT((char *) slot->values, (char *) slot) << kind;
        EXPECT_EQ(GetMemoryChunkContext(slot), context_) << kind;

        for (bool with_null : {false, true}) {
            SlotTestRow row = mixed_row(with_null);
            slot_test_store(slot, row.values, row.isnull);
            EXPECT_FALSE(TTS_EMPTY(slot)) << kind;

            if (ops != &TTSOpsVirtual) {
                /* Deforming is lazy: only as far as asked, resuming where it stopped. */
                EXPECT_EQ(slot->nvalid, 0) << kind;
                slot_ensureattrs(slot, 2);
                EXPECT_EQ(slot->nvalid, 2) << kind;
                slot_ensureattrs(slot, 5);
                EXPECT_EQ(slot->nvalid, 5) << kind;
            }
            expect_slot_row(slot, kMixedRow, row.values, row.isnull,
                            kind + (with_null ? " with null" : ""));
            EXPECT_EQ(slot->nvalid, 7) << kind;

            slot_clear(slot);
            EXPECT_TRUE(TTS_EMPTY(slot)) << kind;
            EXPECT_FALSE(TTS_SHOULDFREE(slot)) << kind;
            EXPECT_EQ(slot->nvalid, 0) << kind;
            EXPECT_EQ(ItemPointerGetOffsetNumberNoCheck(&slot->tid), InvalidOffsetNumber) << kind;
        }
        ExecDropSingleTupleTableSlot(slot);
    }
}

TEST_F(ExecTuplesTest, MissingColumnsReadTheDescriptorsMissingValuesAndDroppedOnesNull)
{
    /* Rows stored with two columns; a dropped third and a fourth added with a default. */
    TupleDesc old_desc = make_desc({KIND_INT4, KIND_TEXT});
    TupleDesc desc = make_desc({KIND_INT4, KIND_TEXT, KIND_INT8, KIND_TEXT});
    TupleDescAttr(desc, 2)->attisdropped = true;
    populate_compact_attribute(desc, 2);

    Datum values[] = {Int32GetDatum(5), PointerGetDatum(varlena_of("kept"))};
    bool isnull[] = {false, false};

    struct MissingCase
    {
        const char *name;
        bool has_missing;
    } cases[] = {{"without missing values", false}, {"with a missing value", true}};

    for (const MissingCase &c : cases) {
        if (c.has_missing) {
            desc->constraints = (TupleConstraints *) palloc0(sizeof(TupleConstraints));
            desc->constraints->missing = (AttrMissing *) palloc0(4 * sizeof(AttrMissing));
            desc->constraints->missing[3] = {true, PointerGetDatum(varlena_of("default"))};
            TupleDescAttr(desc, 3)->atthasmissing = true;
            populate_compact_attribute(desc, 3);
        }
        for (const TTSOps *ops : {&TTSOpsHeapTuple, &TTSOpsMinimalTuple}) {
            std::string what = slot_kind_name(ops) + " " + c.name;
            TupleTableSlot *slot = MakeSingleTupleTableSlot(desc, ops);
            if (ops == &TTSOpsHeapTuple)
                ExecStoreHeapTuple(heap_form_tuple(old_desc, values, isnull), slot, true);
            else
                ExecStoreMinimalTuple(heap_form_minimal_tuple(old_desc, values, isnull, 0), slot,
                                      true);

            slot_ensureattrs(slot, 3);
            EXPECT_EQ(slot->nvalid, 3) << what;
            EXPECT_TRUE(slot->isnull[2]) << what;
            slot_ensureallattrs(slot);
            EXPECT_EQ(slot->nvalid, 4) << what;
            EXPECT_EQ(DatumGetInt32(slot->values[0]), 5) << what;
            EXPECT_EQ(varlena_bytes(DatumGetPointer(slot->values[1])), "kept") << what;
            ASSERT_EQ(slot->isnull[3], !c.has_missing) << what;
            if (c.has_missing)
                EXPECT_EQ(varlena_bytes(DatumGetPointer(slot->values[3])), "default") << what;

            ErrorData *error = capture_error([&] { slot_getsomeattrs_int(slot, 5); });
            ASSERT_NE(error, nullptr) << what;
            EXPECT_STREQ(error->message, "invalid attribute number 5");
            EXPECT_EQ(error->sqlstate, ERRCODE_INTERNAL_ERROR);
            ExecDropSingleTupleTableSlot(slot);
        }
    }
}

/* ----------------------------------------------------------------
 * The deformer and its cached offsets
 * ----------------------------------------------------------------
 */

TEST_F(ExecTuplesTest, ANullFirstColumnLeavesTheCachedOffsetsUnwritten)
{
    TupleDesc desc = make_desc({KIND_INT4, KIND_INT8, KIND_INT2, KIND_TEXT, KIND_INT4});
    TupleTableSlot *slot = MakeSingleTupleTableSlot(desc, &TTSOpsHeapTuple);
    Datum values[] = {Int32GetDatum(1), Int64GetDatum(2), Int16GetDatum(3),
                      PointerGetDatum(varlena_of("four")), Int32GetDatum(5)};
    bool first_null[] = {true, false, false, false, false};
    bool no_null[] = {false, false, false, false, false};

    slot_test_store(slot, values, first_null);
    slot_ensureallattrs(slot);
    EXPECT_TRUE(slot->isnull[0]);
    EXPECT_EQ(DatumGetInt64(slot->values[1]), 2);
    EXPECT_EQ(DatumGetInt16(slot->values[2]), 3);
    EXPECT_EQ(varlena_bytes(DatumGetPointer(slot->values[3])), "four");
    EXPECT_EQ(DatumGetInt32(slot->values[4]), 5);
    for (int i = 1; i < 5; i++)
        EXPECT_EQ(TupleDescCompactAttr(desc, i)->cached_offset, -1) << "column " << i + 1;

    /*
     * A row without nulls caches the positions every row shares: not the text's, which
     * starts unaligned at 18 (its short header is read in place), nor any after it.
     */
    slot_test_store(slot, values, no_null);
    slot_ensureallattrs(slot);
    EXPECT_EQ(TupleDescCompactAttr(desc, 0)->cached_offset, 0);
    EXPECT_EQ(TupleDescCompactAttr(desc, 1)->cached_offset, 8);
    EXPECT_EQ(TupleDescCompactAttr(desc, 2)->cached_offset, 16);
    EXPECT_EQ(TupleDescCompactAttr(desc, 3)->cached_offset, -1);
    EXPECT_EQ(TupleDescCompactAttr(desc, 4)->cached_offset, -1);
    EXPECT_EQ(varlena_bytes(DatumGetPointer(slot->values[3])), "four");
    EXPECT_EQ(DatumGetInt32(slot->values[4]), 5);
    ExecDropSingleTupleTableSlot(slot);

    /* A variable-length first column starts at 0 whatever its header. */
    TupleDesc text_first = make_desc({KIND_TEXT, KIND_INT4});
    slot = MakeSingleTupleTableSlot(text_first, &TTSOpsHeapTuple);
    Datum short_first[] = {PointerGetDatum(short_varlena_of("ab")), Int32GetDatum(9)};
    slot_test_store(slot, short_first, no_null);
    slot_ensureallattrs(slot);
    EXPECT_EQ(TupleDescCompactAttr(text_first, 0)->cached_offset, 0);
    EXPECT_EQ(TupleDescCompactAttr(text_first, 1)->cached_offset, -1);
    EXPECT_EQ(DatumGetInt32(slot->values[1]), 9);
    ExecDropSingleTupleTableSlot(slot);
}

TEST_F(ExecTuplesTest, UnalignedShortValuesAreReadInPlaceAndPaddedLongOnesAligned)
{
    /* After "ab" (3 bytes) and an int2 at 4, the third value starts at the unaligned 6. */
    for (bool short_third : {true, false}) {
        TupleDesc desc =
            make_desc({KIND_TEXT, KIND_INT2, short_third ? KIND_TEXT : KIND_TEXT_PLAIN});
        TupleTableSlot *slot = MakeSingleTupleTableSlot(desc, &TTSOpsHeapTuple);
        Datum values[] = {PointerGetDatum(short_varlena_of("ab")), Int16GetDatum(77),
                          PointerGetDatum(varlena_of("third"))};
        bool isnull[] = {false, false, false};
        slot_test_store(slot, values, isnull);
        HeapTuple tuple = ExecFetchSlotHeapTuple(slot, false, nullptr);
        const char *data = (const char *) tuple->data + tuple->data->hoff;

        slot_ensureallattrs(slot);
        EXPECT_EQ(DatumGetPointer(slot->values[2]), data + (short_third ? 6 : 8));
        EXPECT_EQ(varlena_bytes(DatumGetPointer(slot->values[2])), "third");
        EXPECT_EQ(DatumGetInt16(slot->values[1]), 77);
        ExecDropSingleTupleTableSlot(slot);
    }
}

TEST_F(ExecTuplesTest, RandomRowsDeformLikeTheRowFormatsOwnReader)
{
    std::mt19937 random(20261218);
    for (int round = 0; round < 12; round++) {
        std::vector<ColumnKind> kinds;
        int column_count = 1 + (int) (random() % 12);
        for (int i = 0; i < column_count; i++)
            kinds.push_back(ALL_KINDS[random() % ALL_KINDS.size()]);
        TupleDesc desc = make_desc(kinds);
        TupleTableSlot *slots[] = {MakeSingleTupleTableSlot(desc, &TTSOpsHeapTuple),
                                   MakeSingleTupleTableSlot(desc, &TTSOpsMinimalTuple)};

        for (int row = 0; row < 40; row++) {
            std::vector<Datum> values(column_count);
            bool isnull[12];
            for (int i = 0; i < column_count; i++) {
                isnull[i] = random() % 4 == 0;
                values[i] = isnull[i] ? (Datum) 0 : random_value(kinds[i], random);
            }
            HeapTuple tuple = heap_form_tuple(desc, values.data(), isnull);
            for (TupleTableSlot *slot : slots) {
                if (slot->ops == &TTSOpsHeapTuple)
                    ExecStoreHeapTuple(tuple, slot, false);
                else
                    ExecStoreMinimalTuple(minimal_tuple_from_heap_tuple(tuple, 0), slot, true);
                /* Ask in random growing steps, so that deforming resumes mid-row. */
                int asked = 0;
                while (asked < column_count) {
                    asked += 1 + (int) (random() % 4);
                    slot_ensureattrs(slot, Min(asked, column_count));
                }
                std::string what = slot_kind_name(slot->ops) + " round " +
                                   std::to_string(round) + " row " + std::to_string(row);
                expect_slot_row(slot, kinds, values.data(), isnull, what);
                if (testing::Test::HasFailure())
                    return;
            }
        }
        for (TupleTableSlot *slot : slots)
            ExecDropSingleTupleTableSlot(slot);
    }
}

/* ----------------------------------------------------------------
 * Materialising and copying
 * ----------------------------------------------------------------
 */

TEST_F(ExecTuplesTest, MaterialisedRowsOutliveWhatTheyWereStoredFrom)
{
    TupleDesc desc = make_desc(kMixedRow);
    for (const TTSOps *ops : kMemoryKinds) {
        std::string kind = slot_kind_name(ops);
        TupleTableSlot *slot = MakeSingleTupleTableSlot(desc, ops);
        MemoryContext source = AllocSetContextCreate(context_, "source", MEMCTX_SIZES_SMALL);
        MemoryContext old_context = MemoryContextSwitchTo(source);
        SlotTestRow row = mixed_row(false);
        /* Stored without handing over ownership, then materialised. */
        if (ops == &TTSOpsHeapTuple)
            ExecStoreHeapTuple(heap_form_tuple(desc, row.values, row.isnull), slot, false);
        else if (ops == &TTSOpsMinimalTuple)
            ExecStoreMinimalTuple(heap_form_minimal_tuple(desc, row.values, row.isnull, 0), slot,
                                  false);
        else
            slot_test_store(slot, row.values, row.isnull);
        slot_ensureattrs(slot, 3);
        MemoryContextSwitchTo(old_context);

        slot_materialize(slot);
        EXPECT_TRUE(TTS_SHOULDFREE(slot)) << kind;
        slot_materialize(slot);

        SlotTestRow expected = mixed_row(false);
        MemoryContextDelete(source);
        expect_slot_row(slot, kMixedRow, expected.values, expected.isnull, kind);
        slot_clear(slot);
        ExecDropSingleTupleTableSlot(slot);
    }
}

TEST_F(ExecTuplesTest, VirtualMaterialiseCopiesOnlyWhatIsByReference)
{
    TupleDesc desc = make_desc({KIND_INT4, KIND_TEXT, KIND_ARRAY8, KIND_INT8});
    TupleTableSlot *slot = MakeSingleTupleTableSlot(desc, &TTSOpsVirtual);
    VirtualSlot *virtual_slot = (VirtualSlot *) slot;

    /* Only by-value values and nulls: nothing to copy, nothing owned. */
    Datum by_value[] = {Int32GetDatum(1), (Datum) 0, (Datum) 0, Int64GetDatum(4)};
    bool nulls[] = {false, true, true, false};
    slot_test_store(slot, by_value, nulls);
    slot_materialize(slot);
    EXPECT_FALSE(TTS_SHOULDFREE(slot));
    EXPECT_EQ(virtual_slot->data, nullptr);

    /* An expanded object is stored in its flat form. */
    Datum with_expanded[] = {Int32GetDatum(1), PointerGetDatum(varlena_of("text")),
                             make_expanded("flattened bytes", true), Int64GetDatum(4)};
    bool present[] = {false, false, false, false};
    slot_test_store(slot, with_expanded, present);
    slot_materialize(slot);
    EXPECT_TRUE(TTS_SHOULDFREE(slot));
    const void *flat = DatumGetPointer(slot->values[2]);
    EXPECT_FALSE(VARATT_IS_EXTERNAL(flat));
    EXPECT_EQ(varlena_bytes(flat), "flattened bytes");
    EXPECT_EQ((char *) flat - virtual_slot->data, 8) << "aligned after the 8-byte text";
    EXPECT_EQ(varlena_bytes(DatumGetPointer(slot->values[1])), "text");

    /* A failed flattening owns nothing, keeps every value readable and lets clear work. */
    Datum failing[] = {Int32GetDatum(1), PointerGetDatum(varlena_of("text")),
                       make_expanded("bad", true, true), Int64GetDatum(4)};
    slot_test_store(slot, failing, present);
    ErrorData *error = capture_error([&] { slot_materialize(slot); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "cannot flatten this object");
    EXPECT_FALSE(TTS_SHOULDFREE(slot));
    EXPECT_EQ(varlena_bytes(DatumGetPointer(slot->values[1])), "text");
    slot_clear(slot);
    slot_test_store(slot, with_expanded, present);
    slot_materialize(slot);
    EXPECT_EQ(varlena_bytes(DatumGetPointer(slot->values[2])), "flattened bytes");
    ExecDropSingleTupleTableSlot(slot);
}

TEST_F(ExecTuplesTest, CopiesBetweenEveryPairOfKindsAreIndependentOfTheSource)
{
    TupleDesc desc = make_desc(kMixedRow);
    for (const TTSOps *source_ops : kMemoryKinds) {
        for (const TTSOps *destination_ops : kMemoryKinds) {
            std::string what =
                slot_kind_name(source_ops) + " to " + slot_kind_name(destination_ops);
            TupleTableSlot *destination = MakeSingleTupleTableSlot(desc, destination_ops);
            MemoryContext source_context =
                AllocSetContextCreate(context_, "source", MEMCTX_SIZES_SMALL);
            MemoryContext old_context = MemoryContextSwitchTo(source_context);
            TupleTableSlot *source = MakeSingleTupleTableSlot(desc, source_ops);
            SlotTestRow row = mixed_row(true);
            slot_test_store(source, row.values, row.isnull);
            MemoryContextSwitchTo(old_context);

            EXPECT_EQ(slot_copy(destination, source), destination);
            MemoryContextDelete(source_context);

            SlotTestRow expected = mixed_row(true);
            expect_slot_row(destination, kMixedRow, expected.values, expected.isnull, what);
            /* The copy is in the destination's context and owned by it. */
            if (destination_ops != &TTSOpsVirtual)
                EXPECT_TRUE(TTS_SHOULDFREE(destination)) << what;
            ExecDropSingleTupleTableSlot(destination);
        }
    }
}

TEST_F(ExecTuplesTest, FetchingTuplesCopiesOnlyWhenTheKindHasNone)
{
    TupleDesc desc = make_desc({KIND_INT4, KIND_TEXT});
    Datum values[] = {Int32GetDatum(3), PointerGetDatum(varlena_of("row"))};
    bool isnull[] = {false, false};

    struct FetchCase
    {
        const TTSOps *ops;
        bool heap_is_copy;
        bool minimal_is_copy;
    } cases[] = {
        {&TTSOpsVirtual, true, true},
        {&TTSOpsHeapTuple, false, true},
        {&TTSOpsMinimalTuple, true, false},
    };
    for (const FetchCase &c : cases) {
        std::string kind = slot_kind_name(c.ops);
        TupleTableSlot *slot = MakeSingleTupleTableSlot(desc, c.ops);
        slot_test_store(slot, values, isnull);

        bool should_free;
        HeapTuple tuple = ExecFetchSlotHeapTuple(slot, false, &should_free);
        EXPECT_EQ(should_free, c.heap_is_copy) << kind;
        EXPECT_EQ(ExecFetchSlotHeapTuple(slot, false, nullptr) == tuple, !c.heap_is_copy) << kind;
        bool tuple_isnull;
        EXPECT_EQ(DatumGetInt32(heap_getattr(tuple, 1, desc, &tuple_isnull)), 3) << kind;

        MinimalTuple mtuple = ExecFetchSlotMinimalTuple(slot, &should_free);
        EXPECT_EQ(should_free, c.minimal_is_copy) << kind;
        EXPECT_EQ(mtuple->len, tuple->len - MINIMAL_TUPLE_OFFSET) << kind;

        /* A composite value of the row, read back into a virtual slot. */
        Datum composite = ExecFetchSlotHeapTupleDatum(slot);
        HeapTupleHeader header = (HeapTupleHeader) DatumGetPointer(composite);
        EXPECT_EQ(HeapTupleHeaderGetTypeId(header), desc->row_type) << kind;
        EXPECT_EQ(HeapTupleHeaderGetTypMod(header), desc->row_typmod) << kind;
        TupleTableSlot *reader = MakeSingleTupleTableSlot(desc, &TTSOpsVirtual);
        ExecStoreHeapTupleDatum(composite, reader);
        expect_slot_row(reader, {KIND_INT4, KIND_TEXT}, values, isnull, kind + " composite");
        ExecDropSingleTupleTableSlot(reader);
        ExecDropSingleTupleTableSlot(slot);
    }

    /* A heap slot holding a virtual row forms its tuple once, in its own context. */
    TupleTableSlot *slot = MakeSingleTupleTableSlot(desc, &TTSOpsHeapTuple);
    slot->values[0] = values[0];
    slot->values[1] = values[1];
    slot->isnull[0] = slot->isnull[1] = false;
    ExecStoreVirtualTuple(slot);
    HeapTuple formed = ExecFetchSlotHeapTuple(slot, false, nullptr);
    EXPECT_TRUE(TTS_SHOULDFREE(slot));
    EXPECT_EQ(GetMemoryChunkContext(formed), context_);
    EXPECT_EQ(ExecFetchSlotHeapTuple(slot, false, nullptr), formed);
    ExecDropSingleTupleTableSlot(slot);
}

TEST_F(ExecTuplesTest, ForcedStoresPutAnyTupleIntoAnyKind)
{
    TupleDesc desc = make_desc(kMixedRow);
    for (const TTSOps *ops : {&TTSOpsVirtual, &TTSOpsHeapTuple, &TTSOpsMinimalTuple,
                              &TTSOpsBufferHeapTuple}) {
        for (bool minimal : {false, true}) {
            std::string what = slot_kind_name(ops) + (minimal ? " from minimal" : " from heap");
            TupleTableSlot *slot = MakeSingleTupleTableSlot(desc, ops);
            SlotTestRow row = mixed_row(true);
            /* Handed over: the tuple is freed by the store or with the slot's row. */
            if (minimal)
                ExecForceStoreMinimalTuple(heap_form_minimal_tuple(desc, row.values, row.isnull, 0),
                                           slot, true);
            else
                ExecForceStoreHeapTuple(heap_form_tuple(desc, row.values, row.isnull), slot, true);
            expect_slot_row(slot, kMixedRow, row.values, row.isnull, what);
            ExecDropSingleTupleTableSlot(slot);
        }
    }
}

/* ----------------------------------------------------------------
 * Errors
 * ----------------------------------------------------------------
 */

TEST_F(ExecTuplesTest, MisuseIsReportedWithItsMessageAndCode)
{
    TupleDesc desc = make_desc({KIND_INT4});
    TupleTableSlot *virtual_slot = MakeSingleTupleTableSlot(desc, &TTSOpsVirtual);
    TupleTableSlot *heap_slot = MakeSingleTupleTableSlot(desc, &TTSOpsHeapTuple);
    TupleTableSlot *minimal_slot = MakeSingleTupleTableSlot(desc, &TTSOpsMinimalTuple);
    TupleTableSlot *buffer_slot = MakeSingleTupleTableSlot(desc, &TTSOpsBufferHeapTuple);
    Datum value = Int32GetDatum(1);
    bool isnull = false;
    HeapTuple tuple = heap_form_tuple(desc, &value, &isnull);
    MinimalTuple mtuple = heap_form_minimal_tuple(desc, &value, &isnull, 0);
    bool column_isnull;

    /* A heap slot holding a virtual row has no stored tuple. */
    heap_slot->values[0] = value;
    heap_slot->isnull[0] = false;
    ExecStoreVirtualTuple(heap_slot);
    slot_test_store(minimal_slot, &value, &isnull);

    struct ErrorCase
    {
        const char *name;
        std::function<void()> body;
        const char *message;
        int sqlstate;
    } cases[] = {
        {"deform a virtual slot", [&] { virtual_slot->ops->getsomeattrs(virtual_slot, 1); },
         "getsomeattrs is not required to be called on a virtual tuple table slot",
         ERRCODE_INTERNAL_ERROR},
        {"system column of a virtual slot",
         [&] { slot_fetchsysattr(virtual_slot, MinTransactionIdAttributeNumber, &column_isnull); },
         "cannot retrieve a system column in this context", ERRCODE_FEATURE_NOT_SUPPORTED},
        {"system column of a minimal slot",
         [&] { slot_fetchsysattr(minimal_slot, MinTransactionIdAttributeNumber, &column_isnull); },
         "cannot retrieve a system column in this context", ERRCODE_FEATURE_NOT_SUPPORTED},
        {"system column without a stored tuple",
         [&] { slot_fetchsysattr(heap_slot, MaxTransactionIdAttributeNumber, &column_isnull); },
         "cannot retrieve a system column in this context", ERRCODE_FEATURE_NOT_SUPPORTED},
        {"transaction of a virtual row",
         [&] { virtual_slot->ops->is_current_xact_tuple(virtual_slot); },
         "don't have transaction information for this type of tuple",
         ERRCODE_FEATURE_NOT_SUPPORTED},
        {"transaction of a minimal row",
         [&] { minimal_slot->ops->is_current_xact_tuple(minimal_slot); },
         "don't have transaction information for this type of tuple",
         ERRCODE_FEATURE_NOT_SUPPORTED},
        {"transaction without a stored tuple",
         [&] { heap_slot->ops->is_current_xact_tuple(heap_slot); },
         "don't have a storage tuple in this context", ERRCODE_FEATURE_NOT_SUPPORTED},
        {"heap tuple into a buffer slot", [&] { ExecStoreHeapTuple(tuple, buffer_slot, false); },
         "trying to store a heap tuple into wrong type of slot", ERRCODE_INTERNAL_ERROR},
        {"on-disk tuple into a heap slot",
         [&] { ExecStoreBufferHeapTuple(tuple, heap_slot, 1); },
         "trying to store an on-disk heap tuple into wrong type of slot", ERRCODE_INTERNAL_ERROR},
        {"pinned on-disk tuple into a virtual slot",
         [&] { ExecStorePinnedBufferHeapTuple(tuple, virtual_slot, 1); },
         "trying to store an on-disk heap tuple into wrong type of slot", ERRCODE_INTERNAL_ERROR},
        {"minimal tuple into a heap slot", [&] { ExecStoreMinimalTuple(mtuple, heap_slot, false); },
         "trying to store a minimal tuple into wrong type of slot", ERRCODE_INTERNAL_ERROR},
        {"minimal copy into a virtual slot",
         [&] { TTSOpsMinimalTuple.copyslot(virtual_slot, minimal_slot); },
         "trying to store a minimal tuple into wrong type of slot", ERRCODE_INTERNAL_ERROR},
        {"column beyond the descriptor", [&] { slot_getsomeattrs_int(minimal_slot, 2); },
         "invalid attribute number 2", ERRCODE_INTERNAL_ERROR},
    };
    for (const ErrorCase &c : cases) {
        ErrorData *error = capture_error(c.body);
        ASSERT_NE(error, nullptr) << c.name;
        EXPECT_STREQ(error->message, c.message) << c.name;
        EXPECT_EQ(error->sqlstate, c.sqlstate) << c.name;
    }

    /* The table-OID and row-address columns come from the slot itself. */
    minimal_slot->tableoid = 4242;
    EXPECT_EQ(DatumGetObjectId(slot_fetchsysattr(minimal_slot, TableOidAttributeNumber,
                                                 &column_isnull)),
              4242u);
    EXPECT_FALSE(column_isnull);
    EXPECT_EQ(DatumGetPointer(slot_fetchsysattr(minimal_slot, SelfItemPointerAttributeNumber,
                                                &column_isnull)),
              (void *) &minimal_slot->tid);

    /* A by-value column of a length no Datum read supports. */
    TupleDesc odd = make_desc({KIND_INT4});
    TupleDescAttr(odd, 0)->attlen = 3;
    populate_compact_attribute(odd, 0);
    TupleTableSlot *odd_slot = MakeSingleTupleTableSlot(odd, &TTSOpsHeapTuple);
    ExecStoreHeapTuple(tuple, odd_slot, false);
    ErrorData *error = capture_error([&] { slot_ensureallattrs(odd_slot); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "unsupported byval length: 3");
}

/* ----------------------------------------------------------------
 * Tuple tables and descriptors
 * ----------------------------------------------------------------
 */

TEST_F(ExecTuplesTest, TupleTablesHoldAndReleaseDescriptorReferences)
{
    ResourceOwner owner = ResourceOwnerCreate(nullptr, "slot test");
    ResourceOwner saved_owner = CurrentResourceOwner;
    CurrentResourceOwner = owner;

    /*
     * The test keeps one reference of its own to each descriptor, so that the last release
     * by the slots does not free what the test goes on reading.
     */
    TupleDesc counted = make_desc({KIND_INT4, KIND_TEXT});
    counted->reference_count = 1;
    TupleDesc other = make_desc({KIND_INT8});
    other->reference_count = 1;

    List *table = NIL;
    TupleTableSlot *fixed = ExecAllocTableSlot(&table, counted, &TTSOpsHeapTuple);
    TupleTableSlot *loose = ExecAllocTableSlot(&table, nullptr, &TTSOpsVirtual);
    EXPECT_EQ(list_length(table), 2);
    EXPECT_EQ(counted->reference_count, 2);
    EXPECT_FALSE(TTS_FIXED(loose));
    EXPECT_EQ(loose->values, nullptr);

    /* A slot without a descriptor gets one, and may change it. */
    ExecSetSlotDescriptor(loose, counted);
    EXPECT_EQ(counted->reference_count, 3);
    ExecStoreAllNullTuple(loose);
    EXPECT_EQ(loose->nvalid, 2);
    EXPECT_TRUE(loose->isnull[0] && loose->isnull[1]);
    ExecSetSlotDescriptor(loose, other);
    EXPECT_EQ(counted->reference_count, 2);
    EXPECT_EQ(other->reference_count, 2);
    EXPECT_TRUE(TTS_EMPTY(loose));

    Datum values[] = {Int32GetDatum(1), PointerGetDatum(varlena_of("x"))};
    bool isnull[] = {false, false};
    ExecStoreHeapTuple(heap_form_tuple(counted, values, isnull), fixed, true);

    ExecResetTupleTable(table, false);
    EXPECT_EQ(counted->reference_count, 1);
    EXPECT_EQ(other->reference_count, 1);
    EXPECT_TRUE(TTS_EMPTY(fixed));
    EXPECT_EQ(fixed->tupdesc, nullptr);

    TupleTableSlot *single = MakeSingleTupleTableSlot(counted, &TTSOpsMinimalTuple);
    EXPECT_EQ(counted->reference_count, 2);
    ExecDropSingleTupleTableSlot(single);
    EXPECT_EQ(counted->reference_count, 1);

    CurrentResourceOwner = saved_owner;
    ResourceOwnerRelease(owner, RESOURCE_RELEASE_BEFORE_LOCKS, true, true);
    ResourceOwnerRelease(owner, RESOURCE_RELEASE_LOCKS, true, true);
    ResourceOwnerRelease(owner, RESOURCE_RELEASE_AFTER_LOCKS, true, true);
    ResourceOwnerDelete(owner);
}

/* ----------------------------------------------------------------
 * Buffer-heap slots and their pin
 * ----------------------------------------------------------------
 */

class ExecTuplesBufferTest : public BufferPool
{
protected:
    void SetUp() override
    {
        BufferPool::SetUp();
        context_ = AllocSetContextCreate(TopMemoryContext, "buffer slot test",
                                         MEMCTX_SIZES_DEFAULT);
        saved_ = MemoryContextSwitchTo(context_);
        desc_ = make_desc({KIND_INT4, KIND_TEXT});
        make_relation(kRelation, 2);
    }
    void TearDown() override
    {
        MemoryContextSwitchTo(saved_);
        MemoryContextDelete(context_);
        BufferPool::TearDown();
    }

    /* Pins this process holds on the buffer. */
    static int own_pins(Buffer buffer)
    {
        std::string description = DebugPrintBufferRefcount(buffer);
        size_t end = description.rfind(')');
        size_t start = description.rfind(' ', end);
        return std::stoi(description.substr(start + 1, end - start - 1));
    }

    /* A row of (id, text) written onto the pinned page at a fixed place, as its record. */
    HeapTupleData put_row(Buffer buffer, int32 id, const std::string &text, int place = 0)
    {
        Datum values[] = {Int32GetDatum(id), PointerGetDatum(varlena_of(text))};
        bool isnull[] = {false, false};
        HeapTuple formed = heap_form_tuple(desc_, values, isnull);
        char *target = BufferGetPage(buffer) + 1024 + place * 256;
        LockBuffer(buffer, BUF_LOCK_EXCLUSIVE);
        memcpy(target, formed->data, formed->len);
        LockBuffer(buffer, BUF_LOCK_UNLOCK);

        HeapTupleData tuple;
        tuple.len = formed->len;
        BlockNumber block;
        RelFileLocator rlocator;
        ForkNumber fork;
        BufferGetTag(buffer, &rlocator, &fork, &block);
        ItemPointerSet(&tuple.self, block, (OffsetNumber) (place + 1));
        tuple.table_oid = 16384;
        tuple.data = (HeapTupleHeader) target;
        return tuple;
    }

    void expect_row(TupleTableSlot *slot, int32 id, const std::string &text)
    {
        bool isnull;
        EXPECT_EQ(DatumGetInt32(slot_fetchattr(slot, 1, &isnull)), id);
        EXPECT_EQ(varlena_bytes(DatumGetPointer(slot_fetchattr(slot, 2, &isnull))), text);
    }

    static constexpr RelFileNumber kRelation = 801;
    MemoryContext context_ = nullptr;
    MemoryContext saved_ = nullptr;
    TupleDesc desc_ = nullptr;
};

TEST_F(ExecTuplesBufferTest, OnePinIsHeldAcrossRowsOfAPageAndMovesWithTheRow)
{
    Buffer first = read(kRelation, 0);
    Buffer second = read(kRelation, 1);
    TupleTableSlot *slot = MakeSingleTupleTableSlot(desc_, &TTSOpsBufferHeapTuple);

    {
        /* The caller's record may die as soon as the store returns. */
        HeapTupleData row = put_row(first, 1, "one");
        ExecStoreBufferHeapTuple(&row, slot, first);
    }
    EXPECT_EQ(own_pins(first), 2);
    EXPECT_EQ(slot->tableoid, 16384u);
    EXPECT_EQ(ItemPointerGetOffsetNumberNoCheck(&slot->tid), 1);
    expect_row(slot, 1, "one");

    HeapTupleData row2 = put_row(first, 2, "two", 1);
    ExecStoreBufferHeapTuple(&row2, slot, first);
    EXPECT_EQ(own_pins(first), 2) << "the same page keeps the one pin";
    expect_row(slot, 2, "two");

    HeapTupleData row3 = put_row(second, 3, "three");
    ExecStoreBufferHeapTuple(&row3, slot, second);
    EXPECT_EQ(own_pins(first), 1);
    EXPECT_EQ(own_pins(second), 2);

    /* Handing over a pin of the buffer the slot already holds leaves exactly one. */
    IncrBufferRefCount(second);
    HeapTupleData row4 = put_row(second, 4, "four", 1);
    ExecStorePinnedBufferHeapTuple(&row4, slot, second);
    EXPECT_EQ(own_pins(second), 2);
    /* Handing over a pin of another buffer moves it into the slot. */
    IncrBufferRefCount(first);
    ExecStorePinnedBufferHeapTuple(&row2, slot, first);
    EXPECT_EQ(own_pins(first), 2);
    EXPECT_EQ(own_pins(second), 1);

    /* Materialising copies the row and gives the pin back. */
    slot_materialize(slot);
    EXPECT_EQ(own_pins(first), 1);
    EXPECT_EQ(((BufferHeapSlot *) slot)->buffer, InvalidBuffer);
    expect_row(slot, 2, "two");
    ExecStoreBufferHeapTuple(&row3, slot, second);
    EXPECT_EQ(own_pins(second), 2);
    EXPECT_FALSE(TTS_SHOULDFREE(slot));

    /* Clearing and dropping release it. */
    slot_clear(slot);
    EXPECT_EQ(own_pins(second), 1);
    ExecStoreBufferHeapTuple(&row3, slot, second);
    ExecDropSingleTupleTableSlot(slot);
    EXPECT_EQ(own_pins(second), 1);
    ReleaseBuffer(first);
    ReleaseBuffer(second);
}

TEST_F(ExecTuplesBufferTest, CopiesShareThePageOrCopyTheRow)
{
    Buffer buffer = read(kRelation, 0);
    TupleTableSlot *source = MakeSingleTupleTableSlot(desc_, &TTSOpsBufferHeapTuple);
    TupleTableSlot *destination = MakeSingleTupleTableSlot(desc_, &TTSOpsBufferHeapTuple);
    HeapTupleData row = put_row(buffer, 7, "seven");
    ExecStoreBufferHeapTuple(&row, source, buffer);

    /* A referenced row is shared: a second pin, and a record of the destination's own. */
    slot_copy(destination, source);
    EXPECT_EQ(own_pins(buffer), 3);
    EXPECT_EQ(((HeapSlot *) destination)->tuple, &((HeapSlot *) destination)->tupdata);
    EXPECT_EQ(((HeapSlot *) destination)->tuple->data, row.data);
    slot_clear(source);
    expect_row(destination, 7, "seven");
    EXPECT_EQ(own_pins(buffer), 2);

    /* An owned row is copied, and the destination gives up its pin. */
    ExecStoreBufferHeapTuple(&row, source, buffer);
    slot_materialize(source);
    slot_copy(destination, source);
    EXPECT_TRUE(TTS_SHOULDFREE(destination));
    EXPECT_EQ(((BufferHeapSlot *) destination)->buffer, InvalidBuffer);
    EXPECT_EQ(own_pins(buffer), 1);
    expect_row(destination, 7, "seven");

    /* Rows of other kinds are copied too; buffer rows copy into the other kinds. */
    ExecStoreBufferHeapTuple(&row, source, buffer);
    for (const TTSOps *ops : kMemoryKinds) {
        TupleTableSlot *other = MakeSingleTupleTableSlot(desc_, ops);
        slot_copy(other, source);
        expect_row(other, 7, "seven");
        slot_copy(destination, other);
        expect_row(destination, 7, "seven");
        EXPECT_EQ(own_pins(buffer), 2) << slot_kind_name(ops);
        ExecDropSingleTupleTableSlot(other);
    }

    /* A stored buffer row has system columns from its header. */
    bool isnull;
    slot_fetchsysattr(source, MinTransactionIdAttributeNumber, &isnull);
    EXPECT_FALSE(isnull);

    ExecDropSingleTupleTableSlot(source);
    ExecDropSingleTupleTableSlot(destination);
    EXPECT_EQ(own_pins(buffer), 1);
    ReleaseBuffer(buffer);
}

/* ----------------------------------------------------------------
 * Descriptors, rows from text, rows to a receiver
 * ----------------------------------------------------------------
 */

class ExecTuplesHelpersTest : public ExecTuplesTest
{
protected:
    void SetUp() override
    {
        ExecTuplesTest::SetUp();
        const PlaceholderTypeRow rows[] = {
            {.oid = INT4OID, .name = "integer", .typlen = 4, .typbyval = true,
             .typtype = TYPTYPE_BASE, .typisdefined = true, .typinput = F_INT4IN,
             .typalign = 'i', .typstorage = 'p'},
            {.oid = TEXTOID, .name = "text", .typlen = -1, .typbyval = false,
             .typtype = TYPTYPE_BASE, .typisdefined = true, .typcollation = 100,
             .typinput = F_TEXTIN, .typalign = 'i', .typstorage = 'x'},
        };
        for (const PlaceholderTypeRow &row : rows)
            placeholder_catalog_add_type(&row);
    }
    void TearDown() override
    {
        placeholder_catalog_clear();
        ExecTuplesTest::TearDown();
    }

    static TargetEntry *entry(Oid type, const char *name, int number, bool junk)
    {
        Const *value = makeConst(type, -1, type == TEXTOID ? 100 : InvalidOid,
                                 type == TEXTOID ? -1 : 4, (Datum) 0, true, type != TEXTOID);
        return makeTargetEntry((Node *) value, (AttrNumber) number, pstrdup(name), junk);
    }
};

TEST_F(ExecTuplesHelpersTest, DescriptorsFromTargetListsKeepOrDropJunkEntries)
{
    List *targets = list_make4(entry(INT4OID, "id", 1, false), entry(TEXTOID, "label", 2, false),
                               entry(INT4OID, "ctid", 3, true), entry(TEXTOID, "sort", 4, true));

    TupleDesc all = ExecTypeFromTL(targets);
    ASSERT_EQ(all->attribute_count, 4);
    EXPECT_STREQ(NameStr(TupleDescAttr(all, 3)->attname), "sort");

    TupleDesc clean = ExecCleanTypeFromTL(targets);
    ASSERT_EQ(clean->attribute_count, 2);
    EXPECT_STREQ(NameStr(TupleDescAttr(clean, 0)->attname), "id");
    EXPECT_EQ(TupleDescAttr(clean, 0)->atttypid, INT4OID);
    EXPECT_STREQ(NameStr(TupleDescAttr(clean, 1)->attname), "label");
    EXPECT_EQ(TupleDescAttr(clean, 1)->atttypid, TEXTOID);
    EXPECT_EQ(TupleDescAttr(clean, 1)->attcollation, 100u);
    EXPECT_EQ(TupleDescAttr(clean, 1)->attnum, 2);

    /* Row constructors: unnamed columns, renamed before the descriptor is blessed. */
    List *expressions = list_make3(entry(INT4OID, "", 1, false)->expr,
                                   entry(TEXTOID, "", 2, false)->expr,
                                   entry(INT4OID, "", 3, false)->expr);
    TupleDesc row = ExecTypeFromExprList(expressions);
    ASSERT_EQ(row->attribute_count, 3);
    EXPECT_EQ(TupleDescAttr(row, 1)->atttypid, TEXTOID);
    std::string before = NameStr(TupleDescAttr(row, 1)->attname);
    TupleDescAttr(row, 2)->attisdropped = true;
    std::string dropped_before = NameStr(TupleDescAttr(row, 2)->attname);
    ExecTypeSetColNames(row, list_make4(makeString(pstrdup("a")), makeString(pstrdup("")),
                                        makeString(pstrdup("c")), makeString(pstrdup("surplus"))));
    EXPECT_STREQ(NameStr(TupleDescAttr(row, 0)->attname), "a");
    EXPECT_EQ(NameStr(TupleDescAttr(row, 1)->attname), before) << "an empty name keeps it";
    EXPECT_EQ(NameStr(TupleDescAttr(row, 2)->attname), dropped_before);

    /* Blessing registers an anonymous record shape once; other descriptors stay. */
    EXPECT_EQ(row->row_type, RECORDOID);
    EXPECT_LT(row->row_typmod, 0);
    EXPECT_EQ(BlessTupleDesc(row), row);
    int32 typmod = row->row_typmod;
    EXPECT_GE(typmod, 0);
    BlessTupleDesc(row);
    EXPECT_EQ(row->row_typmod, typmod);
    TupleDesc named = make_desc({KIND_INT4});
    named->row_type = 90001;
    BlessTupleDesc(named);
    EXPECT_EQ(named->row_typmod, -1);
}

TEST_F(ExecTuplesHelpersTest, RowsFromCStringsGoThroughTheInputFunctions)
{
    TupleDesc desc = CreateTemplateTupleDesc(3);
    TupleDescInitEntry(desc, 1, "id", INT4OID, -1, 0);
    TupleDescInitEntry(desc, 2, "gone", INT4OID, -1, 0);
    TupleDescInitEntry(desc, 3, "label", TEXTOID, -1, 0);
    TupleDescAttr(desc, 1)->attisdropped = true;
    populate_compact_attribute(desc, 1);

    AttInMetadata *attinmeta = TupleDescGetAttInMetadata(desc);
    EXPECT_GE(attinmeta->tupdesc->row_typmod, 0) << "an anonymous record is blessed";
    EXPECT_EQ(attinmeta->infuncs[0].function_id, F_INT4IN);
    EXPECT_EQ(attinmeta->infuncs[1].function_id, InvalidOid) << "dropped columns stay zeroed";
    EXPECT_EQ(attinmeta->typmods[2], -1);

    char id[] = "42";
    char label[] = "forty-two";
    char *values[] = {id, nullptr, label};
    HeapTuple tuple = BuildTupleFromCStrings(attinmeta, values);
    bool isnull;
    EXPECT_EQ(DatumGetInt32(heap_getattr(tuple, 1, desc, &isnull)), 42);
    heap_getattr(tuple, 2, desc, &isnull);
    EXPECT_TRUE(isnull);
    EXPECT_EQ(varlena_bytes(DatumGetPointer(heap_getattr(tuple, 3, desc, &isnull))), "forty-two");

    char *nulls[] = {nullptr, id, nullptr};
    tuple = BuildTupleFromCStrings(attinmeta, nulls);
    EXPECT_TRUE(heap_attisnull(tuple, 1, desc));
    EXPECT_TRUE(heap_attisnull(tuple, 2, desc)) << "a dropped column is null whatever its text";
    EXPECT_TRUE(heap_attisnull(tuple, 3, desc));

    /* The input function's error comes through unchanged. */
    char bad[] = "forty";
    char *bad_values[] = {bad, nullptr, label};
    ErrorData *error = capture_error([&] { BuildTupleFromCStrings(attinmeta, bad_values); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "invalid input syntax for type integer: \"forty\"");
    EXPECT_EQ(error->sqlstate, ERRCODE_INVALID_TEXT_REPRESENTATION);
}

TEST_F(ExecTuplesHelpersTest, PlanNodeSlotsGoIntoTheQuerysTupleTable)
{
    ExecutorState *estate = makeNode(ExecutorState);
    Result *plan = makeNode(Result);
    plan->plan.targetlist = list_make2(entry(INT4OID, "n", 1, false), entry(TEXTOID, "t", 2, true));
    PlanState planstate = {};
    planstate.type = T_ResultState;
    planstate.plan = (Plan *) plan;
    planstate.executor_state = estate;

    ExecInitResultTupleSlotTL(&planstate, &TTSOpsVirtual);
    ASSERT_NE(planstate.result_desc, nullptr);
    EXPECT_EQ(planstate.result_desc->attribute_count, 2) << "junk columns included";
    EXPECT_EQ(planstate.result_slot->tupdesc, planstate.result_desc);
    EXPECT_EQ(planstate.result_ops, &TTSOpsVirtual);
    EXPECT_TRUE(planstate.result_ops_fixed && planstate.result_ops_set);

    ScanNodeState scan = {};
    scan.ps.executor_state = estate;
    TupleDesc scanned = make_desc({KIND_INT4, KIND_TEXT});
    ExecInitScanTupleSlot(estate, &scan, scanned, &TTSOpsBufferHeapTuple);
    EXPECT_EQ(scan.scan_slot->ops, &TTSOpsBufferHeapTuple);
    EXPECT_EQ(scan.ps.scan_desc, scanned);
    EXPECT_TRUE(scan.ps.scan_ops_fixed && scan.ps.scan_ops_set);
    ExecInitScanTupleSlot(estate, &scan, nullptr, &TTSOpsVirtual);
    EXPECT_FALSE(scan.ps.scan_ops_fixed);

    TupleTableSlot *nulls = ExecInitNullTupleSlot(estate, scanned, &TTSOpsMinimalTuple);
    EXPECT_FALSE(TTS_EMPTY(nulls));
    EXPECT_TRUE(nulls->isnull[0] && nulls->isnull[1]);
    ExecInitExtraTupleSlot(estate, scanned, &TTSOpsHeapTuple);
    EXPECT_EQ(list_length(estate->tuple_table), 5);

    ExecResetTupleTable(estate->tuple_table, true);
    estate->tuple_table = NIL;
}

/* A receiver that keeps the rows it gets as text, and can be told to fail on one. */
struct TextRowsReceiver
{
    DestReceiver base;
    std::vector<std::string> rows;
    int startups = 0;
    int startup_operation = -1;
    int shutdowns = 0;
    int destroys = 0;
    int fail_on_row = -1;
    int rows_seen = 0;
};

bool
text_rows_receive(TupleTableSlot *slot, DestReceiver *self)
{
    TextRowsReceiver *receiver = (TextRowsReceiver *) self;
    int row = receiver->rows_seen++;
    if (row == receiver->fail_on_row)
        elog(ERROR, "receiver refuses row %d", row);
    std::string text;
    for (int i = 0; i < slot->tupdesc->attribute_count; i++) {
        bool isnull;
        Datum value = slot_fetchattr(slot, i + 1, &isnull);
        if (i > 0)
            text += "|";
        if (isnull)
            text += "NULL";
        else if (TupleDescAttr(slot->tupdesc, i)->atttypid == TEXTOID)
            text += varlena_bytes(DatumGetPointer(value));
        else
            text += std::to_string(DatumGetInt32(value));
    }
    receiver->rows.push_back(text);
    return true;
}

void
text_rows_startup(DestReceiver *self, int operation, TupleDesc typeinfo)
{
    ((TextRowsReceiver *) self)->startups++;
    ((TextRowsReceiver *) self)->startup_operation = operation;
}

void
text_rows_shutdown(DestReceiver *self)
{
    ((TextRowsReceiver *) self)->shutdowns++;
}

void
text_rows_destroy(DestReceiver *self)
{
    ((TextRowsReceiver *) self)->destroys++;
}

TEST_F(ExecTuplesHelpersTest, OutputRowsReachTheReceiverBetweenStartupAndShutdown)
{
    TextRowsReceiver receiver;
    receiver.base = {text_rows_receive, text_rows_startup, text_rows_shutdown, text_rows_destroy,
                     dest_none};

    TupleDesc pair = CreateTemplateTupleDesc(2);
    TupleDescInitEntry(pair, 1, "n", INT4OID, -1, 0);
    TupleDescInitEntry(pair, 2, "t", TEXTOID, -1, 0);
    TupleOutputState *tstate = begin_tup_output_tupdesc(&receiver.base, pair, &TTSOpsVirtual);
    EXPECT_EQ(receiver.startups, 1);
    EXPECT_EQ(receiver.startup_operation, 1);

    Datum values[] = {Int32GetDatum(1), PointerGetDatum(varlena_of("one"))};
    bool isnull[] = {false, false};
    do_tup_output(tstate, values, isnull);
    EXPECT_TRUE(TTS_EMPTY(tstate->slot));

    /* A failing receiver leaves the state able to send the next row. */
    receiver.fail_on_row = 1;
    bool second_isnull[] = {false, true};
    ErrorData *error = capture_error([&] { do_tup_output(tstate, values, second_isnull); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "receiver refuses row 1");
    do_tup_output(tstate, values, second_isnull);
    end_tup_output(tstate);
    EXPECT_EQ(receiver.rows, (std::vector<std::string>{"1|one", "1|NULL"}));
    EXPECT_EQ(receiver.shutdowns, 1);
    EXPECT_EQ(receiver.destroys, 0) << "the receiver belongs to the caller";

    /* Text split at newlines: an empty line is a row, a final newline is not. */
    struct LinesCase
    {
        const char *text;
        std::vector<std::string> rows;
    } cases[] = {
        {"first\n\nthird\n", {"first", "", "third"}},
        {"no newline", {"no newline"}},
        {"", {}},
        {"\n", {""}},
    };
    TupleDesc line = CreateTemplateTupleDesc(1);
    TupleDescInitEntry(line, 1, "QUERY PLAN", TEXTOID, -1, 0);
    for (const LinesCase &c : cases) {
        TextRowsReceiver lines;
        lines.base = receiver.base;
        tstate = begin_tup_output_tupdesc(&lines.base, line, &TTSOpsVirtual);
        do_text_output_multiline(tstate, c.text);
        end_tup_output(tstate);
        EXPECT_EQ(lines.rows, c.rows) << "text \"" << c.text << "\"";
        EXPECT_EQ(lines.shutdowns, 1);
    }
}

} /* namespace */
