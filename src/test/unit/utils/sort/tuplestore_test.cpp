/*
 * tuplestore_test.cpp
 *    Tuple stores: a random workload of appends, forward and backward reads, skips, pointer
 *    selection and copying, rescans, trimming and clearing, checked after every step against
 *    a simple model, in memory, spilled from the first row and spilling midway; the edge
 *    cases of the budget, of flags asked for too late, of trimming and of clearing; and an
 *    ERROR raised while the store writes its file.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "norvex.h"

#include "../../storage/storage_test_support.h"
#include "error_capture.h"
#include "access/htup_details.h"
#include "executor/executor.h"
#include "executor/tuptable.h"
#include "utils/builtins.h"
#include "utils/varlena.h"
#include "utils/memutils.h"
#include "utils/resowner.h"
#include "utils/tuplestore.h"

namespace {

/* What the store should answer: rows by number, and where each read pointer stands. */
struct TstoreModel
{
    struct Pointer
    {
        int next = 0; /* like the store's in-memory index: row next-1 was returned last */
        bool eof = false;
    };

    std::vector<int> rows;
    std::vector<Pointer> pointers{Pointer{}};
    int active = 0;
    int first_live = 0; /* rows before it were trimmed away */

    void append(int row)
    {
        for (size_t i = 0; i < pointers.size(); i++) {
            if (pointers[i].eof && (int) i != active) {
                pointers[i].eof = false;
                pointers[i].next = (int) rows.size();
            }
        }
        rows.push_back(row);
    }

    /* The row a read returns, or -1 for none. */
    int read(bool forward)
    {
        Pointer &pointer = pointers[active];
        int count = (int) rows.size();
        if (forward) {
            if (pointer.eof)
                return -1;
            if (pointer.next < count)
                return rows[pointer.next++];
            pointer.eof = true;
            return -1;
        }
        if (pointer.eof) {
            pointer.next = count;
            pointer.eof = false;
        } else {
            if (pointer.next <= first_live)
                return -1;
            pointer.next--;
        }
        if (pointer.next <= first_live)
            return -1;
        return rows[pointer.next - 1];
    }

    void trim()
    {
        int oldest = (int) rows.size();
        for (const Pointer &pointer : pointers)
            if (!pointer.eof)
                oldest = std::min(oldest, pointer.next);
        first_live = std::max(first_live, oldest - 1);
    }
};

class TuplestoreTest : public testing::Test
{
protected:
    void SetUp() override
    {
        init_storage_access_once();
        std::filesystem::create_directories("base");
        saved_owner_ = CurrentResourceOwner;
        owner_ = ResourceOwnerCreate(nullptr, "tuplestore test");
        CurrentResourceOwner = owner_;
        context_ = AllocSetContextCreate(CurrentMemoryContext, "tuplestore test",
                                         MEMCTX_SIZES_DEFAULT);
        saved_context_ = MemoryContextSwitchTo(context_);
        desc_ = CreateTemplateTupleDesc(2);
        TupleDescInitBuiltinEntry(desc_, 1, "id", 23, -1, 0);
        TupleDescInitBuiltinEntry(desc_, 2, "payload", 25, -1, 0);
        slot_ = MakeSingleTupleTableSlot(desc_, &TTSOpsMinimalTuple);
        saved_temp_file_limit_ = temp_file_limit;
    }

    void TearDown() override
    {
        file_system_calls = default_file_system_calls;
        temp_file_limit = saved_temp_file_limit_;
        ExecDropSingleTupleTableSlot(slot_);
        ResourceOwnerRelease(owner_, RESOURCE_RELEASE_BEFORE_LOCKS, false, true);
        ResourceOwnerRelease(owner_, RESOURCE_RELEASE_LOCKS, false, true);
        ResourceOwnerRelease(owner_, RESOURCE_RELEASE_AFTER_LOCKS, false, true);
        CurrentResourceOwner = saved_owner_;
        ResourceOwnerDelete(owner_);
        AtEOXact_Files(false);
        MemoryContextSwitchTo(saved_context_);
        MemoryContextDelete(context_);
    }

    /* Row id with a payload whose length depends on the id, so records differ in size. */
    void put(Tuplestorestate *store, int id)
    {
        std::string payload((size_t) (id * 37) % 301, (char) ('a' + id % 26));
        Datum values[2] = {Int32GetDatum(id), PointerGetDatum(cstring_to_text(payload.c_str()))};
        bool nulls[2] = {false, false};
        tuplestore_putvalues(store, desc_, values, nulls);
        pfree(DatumGetPointer(values[1]));
    }

    /* The id the slot holds, checking its payload matches; -1 for an empty slot. */
    int slot_id()
    {
        if (TTS_EMPTY(slot_))
            return -1;
        slot_ensureallattrs(slot_);
        int id = DatumGetInt32(slot_->values[0]);
        char *payload = text_to_cstring((text *) DatumGetPointer(slot_->values[1]));
        EXPECT_EQ(std::string(payload),
                  std::string((size_t) (id * 37) % 301, (char) ('a' + id % 26)));
        pfree(payload);
        return id;
    }

    int read(Tuplestorestate *store, bool forward, bool copy = false)
    {
        bool found = tuplestore_gettupleslot(store, forward, copy, slot_);
        int id = slot_id();
        EXPECT_EQ(found, id != -1);
        return id;
    }

    static size_t temp_file_count()
    {
        size_t count = 0;
        std::error_code error;
        for (auto iterator = std::filesystem::directory_iterator("base/qzsql_tmp", error);
             !error && iterator != std::filesystem::directory_iterator(); ++iterator)
            count++;
        return count;
    }

    ScratchWorkDir scratch_;
    ResourceOwner saved_owner_ = nullptr;
    ResourceOwner owner_ = nullptr;
    MemoryContext context_ = nullptr;
    MemoryContext saved_context_ = nullptr;
    TupleDesc desc_ = nullptr;
    TupleTableSlot *slot_ = nullptr;
    int saved_temp_file_limit_ = -1;
};

TEST_F(TuplestoreTest, RandomWorkloadsMatchTheModelInMemoryAndOnFile)
{
    const struct
    {
        const char *name;
        int budget_kb;
        bool trimming; /* no pointer may rewind, so trimming releases rows */
    } cases[] = {
        {"in memory", 64 * 1024, false},
        {"spilled from the first row", 1, false},
        {"spills midway", 48, false},
        {"trimmed in memory", 64 * 1024, true},
        {"trimmed, then spilled", 40, true},
    };
    for (const auto &test_case : cases) {
        SCOPED_TRACE(test_case.name);
        std::mt19937 random(2024);
        Tuplestorestate *store = tuplestore_begin_heap(true, false, test_case.budget_kb);
        int flags = test_case.trimming ? EXECF_BACKWARD
                                       : (EXECF_REWIND | EXECF_BACKWARD);
        tuplestore_set_eflags(store, flags);
        TstoreModel model;
        for (int i = 0; i < 3; i++) {
            EXPECT_EQ(tuplestore_alloc_read_pointer(store, flags), i + 1);
            model.pointers.push_back(TstoreModel::Pointer{});
        }

        int next_id = 0;
        bool was_in_memory = true;
        for (int step = 0; step < 6000; step++) {
            int action = (int) (random() % 100);
            if (action < 35) {
                put(store, next_id);
                model.append(next_id++);
            } else if (action < 65) {
                bool forward = random() % 3 != 0;
                int expected = model.read(forward);
                ASSERT_EQ(read(store, forward, random() % 2 == 0), expected)
                    << "step " << step << (forward ? " forward" : " backward");
            } else if (action < 72) {
                int pointer = (int) (random() % model.pointers.size());
                tuplestore_select_read_pointer(store, pointer);
                model.active = pointer;
            } else if (action < 76) {
                int source = (int) (random() % model.pointers.size());
                int destination = (int) (random() % model.pointers.size());
                tuplestore_copy_read_pointer(store, source, destination);
                model.pointers[destination] = model.pointers[source];
            } else if (action < 82) {
                bool forward = random() % 3 != 0;
                int count = (int) (random() % 6);
                bool all = true;
                for (int i = 0; i < count && all; i++)
                    all = model.read(forward) != -1;
                ASSERT_EQ(tuplestore_skiptuples(store, count, forward), all) << "step " << step;
            } else if (action < 86) {
                if (test_case.trimming) {
                    tuplestore_trim(store);
                    if (tuplestore_in_memory(store))
                        model.trim();
                } else {
                    tuplestore_rescan(store);
                    model.pointers[model.active] = TstoreModel::Pointer{};
                }
            } else if (action < 87 && step > 3000) {
                tuplestore_clear(store);
                model.rows.clear();
                model.first_live = 0;
                for (TstoreModel::Pointer &pointer : model.pointers)
                    pointer = TstoreModel::Pointer{};
            } else {
                ASSERT_EQ(tuplestore_ateof(store), model.pointers[model.active].eof);
            }
            if (!tuplestore_in_memory(store))
                was_in_memory = false;
        }
        EXPECT_EQ(was_in_memory, test_case.budget_kb > 1024);

        /* Every pointer reads the rest of the rows forward. */
        for (size_t pointer = 0; pointer < model.pointers.size(); pointer++) {
            tuplestore_select_read_pointer(store, (int) pointer);
            model.active = (int) pointer;
            int expected;
            do {
                expected = model.read(true);
                ASSERT_EQ(read(store, true), expected) << "pointer " << pointer;
            } while (expected != -1);
        }
        tuplestore_end(store);
    }
    EXPECT_EQ(temp_file_count(), 0u) << "every store removed its file";
}

TEST_F(TuplestoreTest, ABudgetSpentByTheFirstRowSpillsAtOnce)
{
    Tuplestorestate *store = tuplestore_begin_heap(false, false, 1);
    EXPECT_TRUE(tuplestore_in_memory(store));
    put(store, 1);
    EXPECT_FALSE(tuplestore_in_memory(store));
    const char *kind;
    int64 space;
    tuplestore_get_stats(store, &kind, &space);
    EXPECT_STREQ(kind, "Disk");
    EXPECT_EQ(temp_file_count(), 1u);

    /* Reading at the end touches nothing; appending wakes the pointers that are not active. */
    int other = tuplestore_alloc_read_pointer(store, EXECF_REWIND);
    EXPECT_EQ(read(store, true), 1);
    EXPECT_EQ(read(store, true), -1);
    tuplestore_select_read_pointer(store, other);
    EXPECT_EQ(read(store, true), 1);
    EXPECT_EQ(read(store, true), -1);
    tuplestore_select_read_pointer(store, 0);
    put(store, 2);
    EXPECT_EQ(read(store, true), -1) << "the active pointer stays at the end";
    tuplestore_select_read_pointer(store, other);
    EXPECT_EQ(read(store, true), 2) << "the other one sees the new row";
    tuplestore_rescan(store);
    EXPECT_EQ(read(store, true), 1);
    EXPECT_EQ(read(store, true), 2);
    tuplestore_end(store);
    EXPECT_EQ(temp_file_count(), 0u);
}

TEST_F(TuplestoreTest, FlagsCannotBeRaisedOnceRowsExist)
{
    Tuplestorestate *store = tuplestore_begin_heap(false, false, 1024);
    tuplestore_set_eflags(store, EXECF_REWIND);
    put(store, 1);
    EXPECT_EQ(tuplestore_alloc_read_pointer(store, EXECF_REWIND), 1) << "already had";
    EXPECT_EQ(tuplestore_alloc_read_pointer(store, 0), 2);

    ErrorData *error =
        capture_error([&] { tuplestore_alloc_read_pointer(store, EXECF_BACKWARD); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "too late to require new tuplestore eflags");
    error = capture_error([&] { tuplestore_set_eflags(store, 0); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "too late to call tuplestore_set_eflags");

    /* The store is unharmed by the refusals. */
    EXPECT_EQ(read(store, true), 1);
    tuplestore_end(store);
}

TEST_F(TuplestoreTest, TrimmingKeepsTheLastReadRowAndNothingWithRewind)
{
    Tuplestorestate *store = tuplestore_begin_heap(false, false, 1024);
    tuplestore_set_eflags(store, EXECF_BACKWARD);
    for (int id = 0; id < 100; id++)
        put(store, id);
    EXPECT_TRUE(tuplestore_skiptuples(store, 100, true));
    EXPECT_FALSE(tuplestore_advance(store, true));
    EXPECT_TRUE(tuplestore_ateof(store));

    /* Every pointer at the end: only the last row survives. */
    tuplestore_trim(store);
    EXPECT_EQ(read(store, false), 99);
    EXPECT_EQ(read(store, false), -1) << "everything before it is gone";
    EXPECT_EQ(read(store, true), 99);
    EXPECT_EQ(tuplestore_tuple_count(store), 100) << "trimmed rows still count";
    put(store, 100);
    EXPECT_EQ(read(store, true), 100);
    EXPECT_EQ(tuplestore_skiptuples(store, 0, true), true);
    EXPECT_FALSE(tuplestore_skiptuples(store, 5, true));
    tuplestore_end(store);

    /* A rewindable pointer anywhere keeps every row. */
    store = tuplestore_begin_heap(false, false, 1024);
    for (int id = 0; id < 10; id++)
        put(store, id);
    int reader = tuplestore_alloc_read_pointer(store, EXECF_REWIND);
    tuplestore_select_read_pointer(store, reader);
    EXPECT_TRUE(tuplestore_skiptuples(store, 10, true));
    tuplestore_trim(store);
    tuplestore_rescan(store);
    EXPECT_EQ(read(store, true), 0);
    tuplestore_end(store);
}

TEST_F(TuplestoreTest, ClearingASpilledStoreReturnsItToMemoryAndKeepsItsHistory)
{
    Tuplestorestate *store = tuplestore_begin_heap(true, false, 32);
    int second = tuplestore_alloc_read_pointer(store, EXECF_REWIND | EXECF_BACKWARD);
    for (int id = 0; id < 500; id++)
        put(store, id);
    ASSERT_FALSE(tuplestore_in_memory(store));
    EXPECT_EQ(read(store, true), 0);
    const char *kind;
    int64 peak;
    tuplestore_get_stats(store, &kind, &peak);
    EXPECT_STREQ(kind, "Disk");

    tuplestore_clear(store);
    EXPECT_TRUE(tuplestore_in_memory(store));
    EXPECT_EQ(tuplestore_tuple_count(store), 0);
    EXPECT_EQ(temp_file_count(), 0u) << "the file went with the rows";
    const char *kind_after;
    int64 peak_after;
    tuplestore_get_stats(store, &kind_after, &peak_after);
    EXPECT_STREQ(kind_after, "Disk");
    EXPECT_EQ(peak_after, peak);

    put(store, 7);
    EXPECT_EQ(read(store, true), 7);
    tuplestore_select_read_pointer(store, second);
    EXPECT_EQ(read(store, true), 7) << "every pointer starts over";
    EXPECT_EQ(read(store, false), -1);
    tuplestore_end(store);
}

TEST_F(TuplestoreTest, RowsReadWithoutCopyStayTheStoresAndCopiesAreTheCallers)
{
    Tuplestorestate *store = tuplestore_begin_heap(false, false, 1024);
    HeapTuple tuple;
    {
        Datum values[2] = {Int32GetDatum(5),
                           PointerGetDatum(cstring_to_text(std::string(185, 'f').c_str()))};
        bool nulls[2] = {false, false};
        tuple = heap_form_tuple(desc_, values, nulls);
    }
    tuplestore_puttuple(store, tuple);
    TupleTableSlot *virtual_slot = MakeSingleTupleTableSlot(desc_, &TTSOpsVirtual);
    virtual_slot->values[0] = Int32GetDatum(6);
    virtual_slot->values[1] = PointerGetDatum(cstring_to_text(std::string(222, 'g').c_str()));
    virtual_slot->isnull[0] = virtual_slot->isnull[1] = false;
    ExecStoreVirtualTuple(virtual_slot);
    tuplestore_puttupleslot(store, virtual_slot);
    ExecDropSingleTupleTableSlot(virtual_slot);

    EXPECT_EQ(read(store, true, false), 5);
    EXPECT_EQ(((MinimalSlot *) slot_)->base.flags & SLOT_SHOULDFREE, 0) << "the store's row";
    EXPECT_EQ(read(store, true, true), 6);
    EXPECT_NE(((MinimalSlot *) slot_)->base.flags & SLOT_SHOULDFREE, 0) << "a copy";
    tuplestore_end(store);
}

TEST_F(TuplestoreTest, AnErrorWhileSpillingLeavesNothingBehind)
{
    /* The file may not grow past one block: the spill fails while writing the rows. */
    temp_file_limit = 8;
    Tuplestorestate *store = tuplestore_begin_heap(false, false, 32);
    ErrorData *error = capture_error([&] {
        for (int id = 0; id < 2000; id++)
            put(store, id);
    });
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->sqlstate, ERRCODE_CONFIGURATION_LIMIT_EXCEEDED);

    /* Ending the failed store removes its file, and the next store works. */
    tuplestore_end(store);
    EXPECT_EQ(temp_file_count(), 0u);
    temp_file_limit = -1;
    store = tuplestore_begin_heap(false, false, 32);
    for (int id = 0; id < 2000; id++)
        put(store, id);
    EXPECT_FALSE(tuplestore_in_memory(store));
    for (int id = 0; id < 2000; id++)
        ASSERT_EQ(read(store, true), id);
    tuplestore_end(store);

    /* A store dropped with its memory context leaves its file to the resource owner. */
    temp_file_limit = 8;
    store = tuplestore_begin_heap(false, false, 32);
    error = capture_error([&] {
        for (int id = 0; id < 2000; id++)
            put(store, id);
    });
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(temp_file_count(), 1u);
    ResourceOwnerRelease(owner_, RESOURCE_RELEASE_AFTER_LOCKS, false, true);
    EXPECT_EQ(temp_file_count(), 0u);
}

} // namespace
