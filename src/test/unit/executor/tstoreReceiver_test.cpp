/*
 * tstoreReceiver_test.cpp
 *    The tuple-store receiver: plain rows, rows converted to a target row type by position
 *    (dropped columns skipped, a mismatch reported with the caller's text and the receiver
 *    usable again), and fetching of out-of-line values, which skips dropped columns.
 */
#include <gtest/gtest.h>

#include <string>

#include "norvex.h"

#include "access/tupdesc.h"
#include "error_capture.h"
#include "executor/tstoreReceiver.h"
#include "executor/tuptable.h"
#include "utils/builtins.h"
#include "utils/varlena.h"
#include "utils/memutils.h"
#include "utils/tuplestore.h"
#include "varatt.h"

namespace {

class TstoreReceiverTest : public testing::Test
{
protected:
    void SetUp() override
    {
        context_ = AllocSetContextCreate(CurrentMemoryContext, "receiver test",
                                         MEMCTX_SIZES_DEFAULT);
        saved_context_ = MemoryContextSwitchTo(context_);
        store_ = tuplestore_begin_heap(false, false, 1024);
        receiver_ = CreateDestReceiver(dest_tuplestore);
    }

    void TearDown() override
    {
        receiver_->destroy(receiver_);
        tuplestore_end(store_);
        MemoryContextSwitchTo(saved_context_);
        MemoryContextDelete(context_);
    }

    /* A descriptor of (int4, text) columns; dropped_text marks the text column dropped. */
    static TupleDesc make_row_type(bool dropped_text, bool extra_int = false)
    {
        TupleDesc desc = CreateTemplateTupleDesc(extra_int ? 3 : 2);
        TupleDescInitBuiltinEntry(desc, 1, "id", 23, -1, 0);
        TupleDescInitBuiltinEntry(desc, 2, "note", 25, -1, 0);
        if (extra_int)
            TupleDescInitBuiltinEntry(desc, 3, "more", 23, -1, 0);
        if (dropped_text) {
            TupleDescAttr(desc, 1)->attisdropped = true;
            populate_compact_attribute(desc, 1);
        }
        return desc;
    }

    /* Sends one virtual row through the receiver. */
    void send(TupleDesc desc, int id, Datum note)
    {
        TupleTableSlot *slot = MakeSingleTupleTableSlot(desc, &TTSOpsVirtual);
        for (int i = 0; i < desc->attribute_count; i++) {
            slot->values[i] = i == 1 ? note : Int32GetDatum(id + i);
            slot->isnull[i] = false;
        }
        ExecStoreVirtualTuple(slot);
        EXPECT_TRUE(receiver_->receive_slot(slot, receiver_));
        ExecDropSingleTupleTableSlot(slot);
    }

    MemoryContext context_ = nullptr;
    MemoryContext saved_context_ = nullptr;
    Tuplestorestate *store_ = nullptr;
    DestReceiver *receiver_ = nullptr;
};

TEST_F(TstoreReceiverTest, RowsAreConvertedByPositionOrRefusedWithTheCallersText)
{
    TupleDesc incoming = make_row_type(true, true); /* id, (dropped), more */
    TupleDesc target = CreateTemplateTupleDesc(2);
    TupleDescInitBuiltinEntry(target, 1, "a", 23, -1, 0);
    TupleDescInitBuiltinEntry(target, 2, "b", 23, -1, 0);

    SetTuplestoreDestReceiverParams(receiver_, store_, context_, false, target, "rows differ");
    receiver_->startup(receiver_, 1, incoming);
    send(incoming, 10, (Datum) 0);
    receiver_->shutdown(receiver_);

    TupleTableSlot *out = MakeSingleTupleTableSlot(target, &TTSOpsMinimalTuple);
    ASSERT_TRUE(tuplestore_gettupleslot(store_, true, false, out));
    slot_ensureallattrs(out);
    EXPECT_EQ(DatumGetInt32(out->values[0]), 10);
    EXPECT_EQ(DatumGetInt32(out->values[1]), 12) << "the dropped column was skipped";

    /* Another row type does not fit; the receiver starts again with a fitting one. */
    TupleDesc wrong = make_row_type(false);
    ErrorData *error = capture_error([&] { receiver_->startup(receiver_, 1, wrong); });
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->sqlstate, ERRCODE_DATATYPE_MISMATCH);
    EXPECT_STREQ(error->message, "rows differ");
    receiver_->shutdown(receiver_);
    receiver_->startup(receiver_, 1, incoming);
    send(incoming, 20, (Datum) 0);
    receiver_->shutdown(receiver_);
    ASSERT_TRUE(tuplestore_gettupleslot(store_, true, false, out));
    slot_ensureallattrs(out);
    EXPECT_EQ(DatumGetInt32(out->values[0]), 20);
    ExecDropSingleTupleTableSlot(out);
}

TEST_F(TstoreReceiverTest, OutOfLineValuesAreFetchedUnlessTheirColumnIsDropped)
{
    /* An indirect value: a pointer to a value elsewhere in memory. */
    text *target_value = cstring_to_text("kept apart");
    varatt_indirect pointer_data = {(struct varlena *) target_value};
    char *indirect = (char *) palloc(VARHDRSZ_EXTERNAL + sizeof(varatt_indirect));
    SET_VARTAG_1B_E(indirect, VARTAG_INDIRECT);
    memcpy(VARDATA_EXTERNAL(indirect), &pointer_data, sizeof(varatt_indirect));

    const struct
    {
        bool dropped;
        bool expect_inline;
    } cases[] = {{false, true}, {true, false}};
    for (const auto &test_case : cases) {
        TupleDesc desc = make_row_type(test_case.dropped);
        SetTuplestoreDestReceiverParams(receiver_, store_, context_, true, nullptr, nullptr);
        receiver_->startup(receiver_, 1, desc);
        send(desc, 1, PointerGetDatum(indirect));
        receiver_->shutdown(receiver_);

        TupleTableSlot *out = MakeSingleTupleTableSlot(desc, &TTSOpsMinimalTuple);
        ASSERT_TRUE(tuplestore_gettupleslot(store_, true, false, out));
        slot_ensureallattrs(out);
        char *stored = (char *) DatumGetPointer(out->values[1]);
        EXPECT_EQ(!VARATT_IS_EXTERNAL(stored), test_case.expect_inline)
            << (test_case.dropped ? "dropped" : "live");
        if (test_case.expect_inline)
            EXPECT_EQ(std::string(text_to_cstring((text *) stored)), "kept apart");
        ExecDropSingleTupleTableSlot(out);
    }
}

} // namespace
