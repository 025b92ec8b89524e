/*
 * exec_utils_test.cpp
 *    The executor state and its expression contexts (memory, shutdown callbacks on every
 *    path, an ERROR inside a callback), the set-up helpers of plan nodes, range-table and
 *    result-relation access, attributes of composite values and junk filters.
 */
#include <gtest/gtest.h>

#include "../utils/cache/catalog_test_support.h"
#include "norvex.h"

#include <memory>
#include <string>
#include <vector>

#include "../../../backend/utils/mmgr/aset_internal.h"
#include "../access/am_test_support.h"
#include "access/htup_details.h"
#include "access/parallel.h"
#include "access/table.h"
#include "access/tupconvert.h"
#include "catalog/qz_type.h"
#include "error_capture.h"
#include "executor/executor.h"
#include "mb/qz_wchar.h"
#include "miscadmin.h"
#include "nodes/bitmapset.h"
#include "nodes/makefuncs.h"
#include "nodes/memnodes.h"
#include "storage/lmgr.h"
#include "catalog/qz_collation.h"
#include "utils/builtins.h"
#include "utils/lsyscache.h"
#include "utils/memutils.h"
#include "utils/rel.h"
#include "utils/typcache.h"

namespace {

class ExecUtilsTest : public testing::Test
{
protected:
    void SetUp() override
    {
        locks_ = std::make_unique<LockSession>();
        context_ = AllocSetContextCreate(TopMemoryContext, "exec utils test", MEMCTX_SIZES_DEFAULT);
        saved_ = MemoryContextSwitchTo(context_);
        /* The column types that descriptors built from target lists look up. */
        const PlaceholderTypeRow types[] = {
            {.oid = INT4OID, .name = "integer", .typlen = 4, .typbyval = true, .typtype = 'b',
             .typisdefined = true, .typalign = 'i'},
            {.oid = INT8OID, .name = "bigint", .typlen = 8, .typbyval = true, .typtype = 'b',
             .typisdefined = true, .typalign = 'd'},
            {.oid = TEXTOID, .name = "text", .typlen = -1, .typbyval = false, .typtype = 'b',
             .typisdefined = true, .typcollation = DEFAULT_COLLATION_OID, .typalign = 'i',
             .typstorage = 'x'},
        };
        for (const PlaceholderTypeRow &row : types)
            placeholder_catalog_add_type(&row);
    }
    void TearDown() override
    {
        ParallelWorkerNumber = -1;
        placeholder_catalog_clear();
        placeholder_relcache_clear();
        MemoryContextSwitchTo(saved_);
        MemoryContextDelete(context_);
        locks_.reset();
    }

    std::unique_ptr<LockSession> locks_;
    MemoryContext context_;
    MemoryContext saved_;
};

/* What the recording callbacks saw, in order; a callback whose argument is 99 raises. */
std::vector<int> exec_utils_calls;

void
exec_utils_record(Datum arg)
{
    int value = (int) DatumGetInt32(arg);
    exec_utils_calls.push_back(value);
    if (value == 99)
        elog(ERROR, "callback failed");
}

void
exec_utils_other(Datum arg)
{
    exec_utils_calls.push_back(-(int) DatumGetInt32(arg));
}

int
exec_utils_child_count(MemoryContext context)
{
    int count = 0;
    for (MemoryContext child = context->first_child; child != nullptr;
         child = child->next_sibling)
        count++;
    return count;
}

/* ----------------------------------------------------------------
 * Executor state and expression contexts
 * ----------------------------------------------------------------
 */

TEST_F(ExecUtilsTest, ExecutorStateLivesInItsOwnContextAndFreeingReleasesAll)
{
    exec_utils_calls.clear();
    ExecutorState *estate = CreateExecutorState();

    EXPECT_EQ(CurrentMemoryContext, context_);
    EXPECT_STREQ(estate->query_context->name, "ExecutorState");
    EXPECT_EQ(estate->query_context->parent, context_);
    EXPECT_EQ(estate->direction, 1);
    EXPECT_EQ(estate->expr_contexts, nullptr);
    EXPECT_EQ(estate->per_tuple_context, nullptr);
    EXPECT_EQ(GetMemoryChunkContext(estate), estate->query_context);

    ExprContext *first = CreateExprContext(estate);
    ExprContext *second = CreateWorkExprContext(estate);
    ExprContext *per_tuple = MakePerTupleExprContext(estate);
    EXPECT_EQ(MakePerTupleExprContext(estate), per_tuple);
    RegisterExprContextCallback(first, exec_utils_record, Int32GetDatum(1));
    RegisterExprContextCallback(second, exec_utils_record, Int32GetDatum(2));
    MemoryContextAlloc(second->per_tuple_memory, 100000);
    EXPECT_EQ(list_length(estate->expr_contexts), 3);

    FreeExecutorState(estate);
    /* Every context shut down once; nothing of the query is left under the caller's context. */
    EXPECT_EQ(exec_utils_calls, (std::vector<int>{2, 1}));
    EXPECT_EQ(exec_utils_child_count(context_), 0);
    EXPECT_EQ(CurrentMemoryContext, context_);
}

TEST_F(ExecUtilsTest, ExprContextStartsEmptyWithTheStateParameters)
{
    ExecutorState *estate = CreateExecutorState();
    ParamExecValue *params = (ParamExecValue *) palloc0(2 * sizeof(ParamExecValue));
    estate->param_exec_values = params;

    ExprContext *older = CreateExprContext(estate);
    ExprContext *econtext = CreateExprContext(estate);

    EXPECT_EQ(econtext->type, T_ExprContext);
    EXPECT_EQ(econtext->per_query_memory, estate->query_context);
    EXPECT_STREQ(econtext->per_tuple_memory->name, "ExprContext");
    EXPECT_EQ(econtext->per_tuple_memory->parent, estate->query_context);
    EXPECT_EQ(econtext->param_exec_values, params);
    EXPECT_TRUE(econtext->case_is_null);
    EXPECT_TRUE(econtext->domain_is_null);
    EXPECT_EQ(econtext->scan_tuple, nullptr);
    EXPECT_EQ(econtext->executor_state, estate);
    /* Newest first. */
    EXPECT_EQ(linitial(estate->expr_contexts), econtext);
    EXPECT_EQ(list_nth(estate->expr_contexts, 1), older);

    FreeExprContext(econtext, true);
    EXPECT_EQ(list_length(estate->expr_contexts), 1);
    EXPECT_EQ(linitial(estate->expr_contexts), older);
    FreeExecutorState(estate);
}

TEST_F(ExecUtilsTest, CallbacksRunNewestFirstOnceAndUnregisterRemovesEveryCopy)
{
    exec_utils_calls.clear();
    ExecutorState *estate = CreateExecutorState();
    ExprContext *econtext = CreateExprContext(estate);

    RegisterExprContextCallback(econtext, exec_utils_record, Int32GetDatum(1));
    RegisterExprContextCallback(econtext, exec_utils_record, Int32GetDatum(2));
    RegisterExprContextCallback(econtext, exec_utils_record, Int32GetDatum(1));
    RegisterExprContextCallback(econtext, exec_utils_other, Int32GetDatum(1));
    RegisterExprContextCallback(econtext, exec_utils_record, Int32GetDatum(3));
    /* Only this function with this argument goes: both copies of it, nothing else. */
    UnregisterExprContextCallback(econtext, exec_utils_record, Int32GetDatum(1));

    void *row_memory = MemoryContextAlloc(econtext->per_tuple_memory, 64);
    EXPECT_NE(row_memory, nullptr);
    ReScanExprContext(econtext);
    EXPECT_EQ(exec_utils_calls, (std::vector<int>{3, -1, 2}));
    EXPECT_TRUE(MemoryContextIsEmpty(econtext->per_tuple_memory));

    /* They ran; a second rescan and the free call nothing more. */
    ReScanExprContext(econtext);
    FreeExprContext(econtext, true);
    EXPECT_EQ(exec_utils_calls.size(), 3u);
    FreeExecutorState(estate);
}

TEST_F(ExecUtilsTest, FreeingWithoutCommitDiscardsCallbacks)
{
    exec_utils_calls.clear();
    ExecutorState *estate = CreateExecutorState();
    ExprContext *aborted = CreateExprContext(estate);
    ExprContext *committed = CreateExprContext(estate);
    RegisterExprContextCallback(aborted, exec_utils_record, Int32GetDatum(1));
    RegisterExprContextCallback(committed, exec_utils_record, Int32GetDatum(2));

    FreeExprContext(aborted, false);
    EXPECT_TRUE(exec_utils_calls.empty());
    FreeExprContext(committed, true);
    EXPECT_EQ(exec_utils_calls, (std::vector<int>{2}));
    EXPECT_EQ(estate->expr_contexts, nullptr);
    /* Only the state's own context is left: both per-tuple contexts are gone. */
    EXPECT_EQ(exec_utils_child_count(estate->query_context), 0);
    FreeExecutorState(estate);
}

TEST_F(ExecUtilsTest, ErrorInCallbackLeavesTheRestForTheNextShutdown)
{
    exec_utils_calls.clear();
    ExecutorState *estate = CreateExecutorState();
    ExprContext *econtext = CreateExprContext(estate);
    RegisterExprContextCallback(econtext, exec_utils_record, Int32GetDatum(1));
    RegisterExprContextCallback(econtext, exec_utils_record, Int32GetDatum(99));
    RegisterExprContextCallback(econtext, exec_utils_record, Int32GetDatum(3));

    ErrorData *error = capture_error([&] { ReScanExprContext(econtext); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "callback failed");
    EXPECT_EQ(exec_utils_calls, (std::vector<int>{3, 99}));

    /* The failed callback never runs again; the one after it still does. */
    ReScanExprContext(econtext);
    EXPECT_EQ(exec_utils_calls, (std::vector<int>{3, 99, 1}));

    /* The same at the end of the query: the state can still be freed after the ERROR. */
    ExprContext *second = CreateExprContext(estate);
    RegisterExprContextCallback(second, exec_utils_record, Int32GetDatum(4));
    RegisterExprContextCallback(second, exec_utils_record, Int32GetDatum(99));
    exec_utils_calls.clear();
    error = capture_error([&] { FreeExecutorState(estate); });
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(exec_utils_calls, (std::vector<int>{99}));
    FreeExecutorState(estate);
    EXPECT_EQ(exec_utils_calls, (std::vector<int>{99, 4}));
    EXPECT_EQ(exec_utils_child_count(context_), 0);
}

TEST_F(ExecUtilsTest, WorkContextBlocksFollowWorkMem)
{
    struct Case
    {
        int work_mem_kb;
        uint32 max_block;
    };
    const Case cases[] = {
        {64, 8 * 1024},                 /* 4 kB raised to the 8 kB floor */
        {1000, 32 * 1024},              /* 62.5 kB down to a power of two */
        {4096, 256 * 1024},
        {1024 * 1024, 8 * 1024 * 1024}, /* 1 GB: capped at 8 MB */
    };
    int saved = work_mem;
    ExecutorState *estate = CreateExecutorState();
    for (const Case &c : cases) {
        work_mem = c.work_mem_kb;
        ExprContext *econtext = CreateWorkExprContext(estate);
        AllocSetContext *set = (AllocSetContext *) econtext->per_tuple_memory;
        EXPECT_EQ(set->max_block_size, c.max_block) << "work_mem " << c.work_mem_kb;
        EXPECT_EQ(set->init_block_size, 8u * 1024);
    }
    work_mem = saved;
    ExprContext *plain = CreateExprContext(estate);
    EXPECT_EQ(((AllocSetContext *) plain->per_tuple_memory)->max_block_size, 8u * 1024 * 1024);
    FreeExecutorState(estate);
}

TEST_F(ExecUtilsTest, StandaloneContextBelongsToTheCaller)
{
    exec_utils_calls.clear();
    ExprContext *econtext = CreateStandaloneExprContext();
    EXPECT_EQ(econtext->per_query_memory, context_);
    EXPECT_EQ(econtext->per_tuple_memory->parent, context_);
    EXPECT_EQ(econtext->executor_state, nullptr);
    EXPECT_EQ(econtext->param_list, nullptr);
    EXPECT_TRUE(econtext->case_is_null);

    RegisterExprContextCallback(econtext, exec_utils_record, Int32GetDatum(7));
    FreeExprContext(econtext, true);
    EXPECT_EQ(exec_utils_calls, (std::vector<int>{7}));
    EXPECT_EQ(exec_utils_child_count(context_), 0);
}

/* ----------------------------------------------------------------
 * Plan-node set-up
 * ----------------------------------------------------------------
 */

TEST_F(ExecUtilsTest, ResultSlotKinds)
{
    ExecutorState *estate = CreateExecutorState();
    TupleDesc desc = make_desc({KIND_INT4});
    TupleTableSlot *heap_slot = MakeTupleTableSlot(desc, &TTSOpsHeapTuple);
    TupleTableSlot *loose_slot = MakeTupleTableSlot(nullptr, &TTSOpsHeapTuple);
    /* The first got its descriptor at creation, the second never did. */
    heap_slot->flags |= SLOT_FIXED;
    loose_slot->flags &= (uint16) ~SLOT_FIXED;

    struct Case
    {
        const char *what;
        bool set;
        const TTSOps *ops;
        bool fixed;
        TupleTableSlot *slot;
        const TTSOps *expected;
        bool expected_fixed;
    };
    const Case cases[] = {
        {"decided kind", true, &TTSOpsHeapTuple, true, nullptr, &TTSOpsHeapTuple, true},
        {"decided, not fixed", true, &TTSOpsVirtual, false, heap_slot, &TTSOpsVirtual, false},
        {"decided without kind: the slot's", true, nullptr, false, heap_slot, &TTSOpsHeapTuple,
         false},
        {"undecided: the slot's", false, nullptr, true, heap_slot, &TTSOpsHeapTuple, true},
        {"undecided, slot without descriptor", false, nullptr, true, loose_slot,
         &TTSOpsHeapTuple, false},
        {"nothing: virtual", false, nullptr, true, nullptr, &TTSOpsVirtual, false},
    };
    for (const Case &c : cases) {
        PlanState node = {};
        node.result_ops_set = c.set;
        node.result_ops = c.ops;
        node.result_ops_fixed = c.fixed;
        node.result_slot = c.slot;
        bool fixed = !c.expected_fixed;
        EXPECT_EQ(ExecGetResultSlotOps(&node, &fixed), c.expected) << c.what;
        EXPECT_EQ(fixed, c.expected_fixed) << c.what;
        EXPECT_EQ(ExecGetResultSlotOps(&node, nullptr), c.expected) << c.what;
    }

    PlanState heap_a = {}, heap_b = {}, virtual_node = {}, loose = {};
    for (PlanState *node : {&heap_a, &heap_b}) {
        node->result_ops_set = node->result_ops_fixed = true;
        node->result_ops = &TTSOpsHeapTuple;
    }
    virtual_node.result_ops_set = virtual_node.result_ops_fixed = true;
    virtual_node.result_ops = &TTSOpsVirtual;
    loose.result_ops_set = true;
    loose.result_ops = &TTSOpsHeapTuple;

    PlanState *same[] = {&heap_a, &heap_b};
    PlanState *differ[] = {&heap_a, &virtual_node};
    PlanState *unfixed[] = {&heap_a, &loose};
    EXPECT_EQ(ExecGetCommonSlotOps(same, 2), &TTSOpsHeapTuple);
    EXPECT_EQ(ExecGetCommonSlotOps(differ, 2), nullptr);
    EXPECT_EQ(ExecGetCommonSlotOps(unfixed, 2), nullptr);
    EXPECT_EQ(ExecGetCommonSlotOps(same, 0), nullptr);

    PlanState join = {};
    join.lefttree = &heap_a;
    join.righttree = &heap_b;
    EXPECT_EQ(ExecGetCommonChildSlotOps(&join), &TTSOpsHeapTuple);
    join.righttree = &virtual_node;
    EXPECT_EQ(ExecGetCommonChildSlotOps(&join), nullptr);

    ExecDropSingleTupleTableSlot(heap_slot);
    ExecDropSingleTupleTableSlot(loose_slot);
    FreeExecutorState(estate);
}

/* A scan-like node over a descriptor, whose plan's target list the case gives. */
struct ExecUtilsProjectionNode
{
    Result plan;
    PlanState state;
};

TEST_F(ExecUtilsTest, ProjectionIsSkippedOnlyWhenTheTargetListReproducesTheInput)
{
    ExecutorState *estate = CreateExecutorState();
    TupleDesc input = make_desc({KIND_INT4, KIND_TEXT});
    TupleDesc dropped = make_desc({KIND_INT4, KIND_TEXT});
    TupleDescAttr(dropped, 1)->attisdropped = true;
    TupleDesc typmodded = make_desc({KIND_INT4, KIND_TEXT});
    TupleDescAttr(typmodded, 1)->atttypmod = 12;

    auto var = [](int varno, int attno, Oid type, int32 typmod = -1) {
        return (Node *) makeVar(varno, (int16) attno, type, typmod, InvalidOid, 0);
    };
    auto tlist = [](std::vector<Node *> exprs) {
        List *list = NIL;
        for (size_t i = 0; i < exprs.size(); i++)
            list = lappend(list, makeTargetEntry((Node *) exprs[i], (int16) (i + 1), nullptr,
                                                 false));
        return list;
    };

    struct Case
    {
        const char *what;
        TupleDesc desc;
        List *target_list;
        bool needs_projection;
    };
    const Case cases[] = {
        {"same columns", input, tlist({var(1, 1, INT4OID), var(1, 2, TEXTOID)}), false},
        {"typmod -1 accepts the column's", typmodded, tlist({var(1, 1, INT4OID), var(1, 2, TEXTOID)}),
         false},
        {"same typmod", typmodded, tlist({var(1, 1, INT4OID), var(1, 2, TEXTOID, 12)}), false},
        {"other typmod", typmodded, tlist({var(1, 1, INT4OID), var(1, 2, TEXTOID, 13)}), true},
        {"columns swapped", input, tlist({var(1, 2, TEXTOID), var(1, 1, INT4OID)}), true},
        {"other type", input, tlist({var(1, 1, INT8OID), var(1, 2, TEXTOID)}), true},
        {"fewer entries", input, tlist({var(1, 1, INT4OID)}), true},
        {"more entries", input,
         tlist({var(1, 1, INT4OID), var(1, 2, TEXTOID), var(1, 2, TEXTOID)}), true},
        {"not a column", input,
         tlist({(Node *) makeConst(INT4OID, -1, InvalidOid, 4, Int32GetDatum(1), false, true),
                var(1, 2, TEXTOID)}),
         true},
        {"another relation's columns", input, tlist({var(2, 1, INT4OID), var(2, 2, TEXTOID)}),
         true},
        {"dropped column", dropped, tlist({var(1, 1, INT4OID), var(1, 2, TEXTOID)}), true},
    };
    for (const Case &c : cases) {
        ExecUtilsProjectionNode node = {};
        node.plan.plan.type = T_Result;
        node.plan.plan.targetlist = c.target_list;
        node.state.plan = &node.plan.plan;
        node.state.executor_state = estate;
        node.state.result_desc = ExecTypeFromTL(c.target_list);
        node.state.scan_ops = &TTSOpsBufferHeapTuple;
        node.state.scan_ops_fixed = true;
        node.state.scan_ops_set = true;
        ExecAssignExprContext(estate, &node.state);

        /* Building the projection itself is the expression compiler's work, which may
         * refuse; the decision is what this shows. */
        capture_error([&] { ExecConditionalAssignProjectionInfo(&node.state, c.desc, 1); });
        if (c.needs_projection) {
            ASSERT_NE(node.state.result_slot, nullptr) << c.what;
            EXPECT_EQ(node.state.result_slot->ops, &TTSOpsVirtual) << c.what;
            EXPECT_EQ(node.state.result_ops, &TTSOpsVirtual) << c.what;
            EXPECT_TRUE(node.state.result_ops_fixed) << c.what;
        } else {
            EXPECT_EQ(node.state.projection, nullptr) << c.what;
            EXPECT_EQ(node.state.result_slot, nullptr) << c.what;
            EXPECT_EQ(node.state.result_ops, &TTSOpsBufferHeapTuple) << c.what;
            EXPECT_TRUE(node.state.result_ops_fixed) << c.what;
        }
        EXPECT_TRUE(node.state.result_ops_set) << c.what;
    }
    FreeExecutorState(estate);
}

TEST_F(ExecUtilsTest, ScanSlotFromOuterPlanAndScanType)
{
    ExecutorState *estate = CreateExecutorState();
    PlanState child = {};
    child.result_desc = make_desc({KIND_INT4, KIND_INT8});
    ScanNodeState scan = {};
    scan.ps.executor_state = estate;
    scan.ps.lefttree = &child;

    ExecCreateScanSlotFromOuterPlan(estate, &scan, &TTSOpsHeapTuple);
    ASSERT_NE(scan.scan_slot, nullptr);
    EXPECT_EQ(scan.scan_slot->tupdesc, child.result_desc);
    EXPECT_EQ(scan.ps.scan_ops, &TTSOpsHeapTuple);
    EXPECT_TRUE(scan.ps.scan_ops_fixed && scan.ps.scan_ops_set);
    EXPECT_EQ(llast(estate->tuple_table), scan.scan_slot);

    ScanNodeState loose = {};
    ExecInitScanTupleSlot(estate, &loose, nullptr, &TTSOpsVirtual);
    EXPECT_FALSE(loose.ps.scan_ops_fixed);
    TupleDesc later = make_desc({KIND_TEXT});
    ExecAssignScanType(&loose, later);
    EXPECT_EQ(loose.scan_slot->tupdesc, later);
    FreeExecutorState(estate);
}

TEST_F(ExecUtilsTest, TargetListLengthsAndChangedParameters)
{
    List *tlist = NIL;
    for (int i = 1; i <= 4; i++)
        tlist = lappend(tlist, makeTargetEntry((Node *) makeVar(1, (int16) i, INT4OID, -1,
                                                                 InvalidOid, 0),
                                               (int16) i, nullptr, i % 2 == 0));
    EXPECT_EQ(ExecTargetListLength(tlist), 4);
    EXPECT_EQ(ExecCleanTargetListLength(tlist), 2);
    EXPECT_EQ(ExecCleanTargetListLength(NIL), 0);

    Result plan = {};
    plan.plan.type = T_Result;
    plan.plan.allParam = bms_add_member(bms_make_singleton(1), 3);
    PlanState node = {};
    node.plan = &plan.plan;

    /* Only the parameters the node depends on mark it for a rescan. */
    UpdateChangedParamSet(&node, bms_make_singleton(5));
    EXPECT_EQ(node.changed_params, nullptr);
    UpdateChangedParamSet(&node, bms_add_member(bms_make_singleton(2), 3));
    EXPECT_TRUE(bms_equal(node.changed_params, bms_make_singleton(3)));
    UpdateChangedParamSet(&node, bms_make_singleton(1));
    EXPECT_TRUE(bms_equal(node.changed_params, bms_add_member(bms_make_singleton(1), 3)));
}

TEST_F(ExecUtilsTest, ErrorPositionCountsCharacters)
{
    int saved_encoding = GetDatabaseEncoding();
    SetDatabaseEncoding(QZ_UTF8);
    ExecutorState *estate = CreateExecutorState();
    estate->source_text = "\xc3\xa9 abc";

    struct Case
    {
        ExecutorState *state;
        int location;
        int expected;
    };
    const Case cases[] = {
        {estate, 5, 5}, /* the two-byte character counts once */
        {estate, 0, 1},
        {estate, -1, 0},
        {nullptr, 3, 0},
    };
    for (const Case &c : cases) {
        int returned = -1;
        ErrorData *error = capture_error([&] {
            ereport(ERROR, errmsg("positioned"),
                    (returned = executor_errposition(c.state, c.location)));
        });
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->cursor_position, c.expected) << c.location;
        EXPECT_EQ(returned, 0);
    }
    estate->source_text = nullptr;
    EXPECT_EQ(executor_errposition(estate, 3), 0);
    FreeExecutorState(estate);
    SetDatabaseEncoding(saved_encoding);
}

/* ----------------------------------------------------------------
 * Range table and result relations
 * ----------------------------------------------------------------
 */

class ExecUtilsRelationTest : public ExecUtilsTest
{
protected:
    void SetUp() override
    {
        ExecUtilsTest::SetUp();
        estate_ = CreateExecutorState();
        MemoryContextSwitchTo(estate_->query_context);
        planned_ = makeNode(PlannedStmt);
        estate_->planned_stmt = planned_;
    }
    void TearDown() override
    {
        for (uint32 i = 0; i < estate_->range_table_size; i++) {
            if (estate_->relations != nullptr && estate_->relations[i] != nullptr)
                table_close(estate_->relations[i], NoLock);
        }
        MemoryContextSwitchTo(context_);
        FreeExecutorState(estate_);
        ExecUtilsTest::TearDown();
    }

    /* A table in the relation cache with named int4 columns, entered in the range table. */
    Relation add_table(Oid oid, std::vector<const char *> columns, char relkind = RELKIND_RELATION,
                       int lockmode = AccessShareLock)
    {
        std::vector<ColumnKind> kinds(columns.size(), KIND_INT4);
        Relation relation = make_relation(oid, ("t" + std::to_string(oid)).c_str(), relkind, kinds);
        for (size_t i = 0; i < columns.size(); i++)
            namestrcpy(&TupleDescAttr(relation->rd_att, (int) i)->attname, columns[i]);
        placeholder_relcache_add(relation);

        RangeTblEntry *rte = makeNode(RangeTblEntry);
        rte->rtekind = RTE_RELATION;
        rte->relid = oid;
        rte->relkind = relkind;
        rte->rellockmode = lockmode;
        range_table_ = lappend(range_table_, rte);
        return relation;
    }

    /* A permission record for range-table entry rti. */
    RTEPermissionInfo *add_permission(Index rti, Oid check_as_user)
    {
        RangeTblEntry *rte = (RangeTblEntry *) list_nth(range_table_, (int) rti - 1);
        RTEPermissionInfo *perminfo = makeNode(RTEPermissionInfo);
        perminfo->relid = rte->relid;
        perminfo->checkAsUser = check_as_user;
        perm_infos_ = lappend(perm_infos_, perminfo);
        rte->perminfoindex = (Index) list_length(perm_infos_);
        return perminfo;
    }

    void init_range_table(Bitmapset *unpruned)
    {
        ExecInitRangeTable(estate_, range_table_, perm_infos_, unpruned);
    }

    static Bitmapset *columns(std::vector<int> attnums)
    {
        Bitmapset *set = nullptr;
        for (int attnum : attnums)
            set = bms_add_member(set, attnum - FirstLowInvalidHeapAttributeNumber);
        return set;
    }

    ExecutorState *estate_ = nullptr;
    PlannedStmt *planned_ = nullptr;
    List *range_table_ = NIL;
    List *perm_infos_ = NIL;
};

TEST_F(ExecUtilsRelationTest, RangeTableRelationsOpenOnceWithoutALock)
{
    Relation first = add_table(71001, {"a"});
    Relation pruned = add_table(71002, {"a"});
    init_range_table(bms_make_singleton(1));
    EXPECT_EQ(estate_->range_table_size, 2u);
    EXPECT_EQ(estate_->result_relations, nullptr);
    EXPECT_EQ(estate_->row_marks, nullptr);

    EXPECT_EQ(ExecGetRangeTableRelation(estate_, 1, false), first);
    EXPECT_EQ(ExecGetRangeTableRelation(estate_, 1, false), first);
    EXPECT_EQ(first->ref_count, 1);
    /* The statement's locks are the caller's: opening takes none of its own. */
    EXPECT_FALSE(CheckRelationOidLockedByMe(71001, AccessShareLock, true));

    ErrorData *error = capture_error([&] { ExecGetRangeTableRelation(estate_, 2, false); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "trying to open a pruned relation");
    EXPECT_EQ(pruned->ref_count, 0);
    /* A result relation may be opened whatever pruning said. */
    EXPECT_EQ(ExecGetRangeTableRelation(estate_, 2, true), pruned);
}

TEST_F(ExecUtilsRelationTest, ParallelWorkerTakesTheEntryLock)
{
    add_table(71001, {"a"}, RELKIND_RELATION, RowShareLock);
    init_range_table(bms_make_singleton(1));
    ParallelWorkerNumber = 0;
    ExecGetRangeTableRelation(estate_, 1, false);
    EXPECT_TRUE(CheckRelationOidLockedByMe(71001, RowShareLock, false));
}

TEST_F(ExecUtilsRelationTest, UnpopulatedMaterializedViewIsScannedOnlyWithoutData)
{
    Relation view = add_table(71001, {"a"}, RELKIND_MATVIEW);
    init_range_table(bms_make_singleton(1));

    ErrorData *error = capture_error([&] { ExecOpenScanRelation(estate_, 1, 0); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "materialized view \"t71001\" has not been populated");
    EXPECT_STREQ(error->hint, "Use the REFRESH MATERIALIZED VIEW command.");
    EXPECT_EQ(error->sqlstate, ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE);

    EXPECT_EQ(ExecOpenScanRelation(estate_, 1, EXECF_EXPLAIN_ONLY), view);
    EXPECT_EQ(ExecOpenScanRelation(estate_, 1, EXECF_WITH_NO_DATA), view);
    view->class_row->relispopulated = true;
    EXPECT_EQ(ExecOpenScanRelation(estate_, 1, 0), view);
}

TEST_F(ExecUtilsRelationTest, ResultRelationsAreRecordedInCreationOrder)
{
    Relation first = add_table(71001, {"a"});
    add_table(71002, {"a"});
    Relation third = add_table(71003, {"a"});
    init_range_table(nullptr);
    planned_->resultRelations = list_make2_int(3, 1);
    estate_->instrument_options = 0;

    ResultRelInfo *late = makeNode(ResultRelInfo);
    ResultRelInfo *early = makeNode(ResultRelInfo);
    ExecInitResultRelation(estate_, late, 3);
    ExecInitResultRelation(estate_, early, 1);

    EXPECT_EQ(late->relation, third);
    EXPECT_EQ(late->range_table_index, 3u);
    EXPECT_EQ(early->relation, first);
    EXPECT_EQ(estate_->result_relations[2], late);
    EXPECT_EQ(estate_->result_relations[0], early);
    EXPECT_EQ(estate_->result_relations[1], nullptr);
    ASSERT_EQ(list_length(estate_->opened_result_relations), 2);
    EXPECT_EQ(linitial(estate_->opened_result_relations), late);
    EXPECT_EQ(llast(estate_->opened_result_relations), early);

    EXPECT_TRUE(ExecRelationIsTargetRelation(estate_, 1));
    EXPECT_FALSE(ExecRelationIsTargetRelation(estate_, 2));
    EXPECT_TRUE(ExecRelationIsTargetRelation(estate_, 3));
}

TEST_F(ExecUtilsRelationTest, ColumnSetsAndCheckingUser)
{
    add_table(71001, {"a", "b"});
    RTEPermissionInfo *perminfo = add_permission(1, 0);
    perminfo->insertedCols = columns({1});
    perminfo->updatedCols = columns({2});
    init_range_table(bms_make_singleton(1));

    ResultRelInfo *target = makeNode(ResultRelInfo);
    ExecInitResultRelation(estate_, target, 1);
    EXPECT_TRUE(bms_equal(ExecGetInsertedCols(target, estate_), columns({1})));
    EXPECT_TRUE(bms_equal(ExecGetUpdatedCols(target, estate_), columns({2})));
    Oid saved_user;
    int saved_security;
    GetUserIdAndSecContext(&saved_user, &saved_security);
    SetUserIdAndSecContext(4100, 0);
    EXPECT_EQ(ExecGetResultRelCheckAsUser(target, estate_), 4100u);
    perminfo->checkAsUser = 4242;
    EXPECT_EQ(ExecGetResultRelCheckAsUser(target, estate_), 4242u);
    SetUserIdAndSecContext(saved_user, saved_security);

    /* Without generated columns all updated columns are the updated ones, in per-row memory. */
    Bitmapset *all = ExecGetAllUpdatedCols(target, estate_);
    EXPECT_TRUE(bms_equal(all, columns({2})));
    ASSERT_NE(estate_->per_tuple_context, nullptr);
    EXPECT_EQ(GetMemoryChunkContext(all), estate_->per_tuple_context->per_tuple_memory);

    /* A record made only to fire triggers has no permission record. */
    Relation other = make_relation(71009, "trigger_only", RELKIND_RELATION, {KIND_INT4});
    ResultRelInfo *trigger_only = makeNode(ResultRelInfo);
    InitResultRelInfo(trigger_only, other, 0, nullptr, 0);
    EXPECT_EQ(ExecGetInsertedCols(trigger_only, estate_), nullptr);
    EXPECT_EQ(ExecGetUpdatedCols(trigger_only, estate_), nullptr);
    ErrorData *error = capture_error([&] { ExecGetResultRelCheckAsUser(trigger_only, estate_); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "no RTEPermissionInfo found for result relation with OID 71009");
}

TEST_F(ExecUtilsRelationTest, ChildRecordsTranslateTheRootsColumns)
{
    Relation root_relation = add_table(71001, {"a", "b"});
    RTEPermissionInfo *perminfo = add_permission(1, 0);
    perminfo->insertedCols = columns({1, FirstLowInvalidHeapAttributeNumber + 1});
    perminfo->updatedCols = columns({2});
    init_range_table(bms_make_singleton(1));
    ResultRelInfo *root = makeNode(ResultRelInfo);
    ExecInitResultRelation(estate_, root, 1);

    /* An inheritance child with its columns in another order and one of its own. */
    Relation child_relation = make_relation(71002, "child", RELKIND_RELATION,
                                            {KIND_INT4, KIND_INT4, KIND_INT4});
    namestrcpy(&TupleDescAttr(child_relation->rd_att, 0)->attname, "extra");
    namestrcpy(&TupleDescAttr(child_relation->rd_att, 1)->attname, "b");
    namestrcpy(&TupleDescAttr(child_relation->rd_att, 2)->attname, "a");
    ResultRelInfo *child = makeNode(ResultRelInfo);
    InitResultRelInfo(child, child_relation, 0, root, 0);

    /* The system column stays; a becomes column 3 and b column 2 of the child. */
    EXPECT_TRUE(bms_equal(ExecGetInsertedCols(child, estate_),
                          columns({3, FirstLowInvalidHeapAttributeNumber + 1})));
    EXPECT_TRUE(bms_equal(ExecGetUpdatedCols(child, estate_), columns({2})));
    ConversionMap *map = ExecGetRootToChildMap(child, estate_);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map, ExecGetRootToChildMap(child, estate_));
    EXPECT_EQ(GetMemoryChunkContext(map), estate_->query_context);
    EXPECT_EQ(map->attrMap->attnums[0], 0);
    EXPECT_EQ(map->attrMap->attnums[1], 2);
    EXPECT_EQ(map->attrMap->attnums[2], 1);
    EXPECT_EQ(ExecGetResultRelCheckAsUser(child, estate_), GetUserId());

    ConversionMap *back = ExecGetChildToRootMap(child);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->attrMap->attnums[0], 3);
    EXPECT_EQ(back->attrMap->attnums[1], 2);

    /* The same layout needs no map, and the answer is kept. */
    Relation twin_relation = make_relation(71003, "twin", RELKIND_RELATION, {KIND_INT4, KIND_INT4});
    namestrcpy(&TupleDescAttr(twin_relation->rd_att, 0)->attname, "a");
    namestrcpy(&TupleDescAttr(twin_relation->rd_att, 1)->attname, "b");
    ResultRelInfo *twin = makeNode(ResultRelInfo);
    InitResultRelInfo(twin, twin_relation, 0, root, 0);
    EXPECT_EQ(ExecGetRootToChildMap(twin, estate_), nullptr);
    EXPECT_TRUE(twin->root_to_child_map_valid);
    EXPECT_EQ(ExecGetChildToRootMap(twin), nullptr);
    EXPECT_TRUE(twin->child_to_root_map_valid);
    EXPECT_TRUE(bms_equal(ExecGetUpdatedCols(twin, estate_), columns({2})));

    /* A partition may not have columns its root lacks. */
    child_relation->class_row->relispartition = true;
    child->root_to_child_map_valid = false;
    ErrorData *error = capture_error([&] { ExecGetRootToChildMap(child, estate_); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "could not convert row type");
    EXPECT_EQ(root_relation->ref_count, 1);
}

TEST_F(ExecUtilsRelationTest, OnDemandSlotsAreMadeOnce)
{
    Relation relation = add_table(71001, {"a", "b"});
    init_range_table(bms_make_singleton(1));
    ResultRelInfo *target = makeNode(ResultRelInfo);
    ExecInitResultRelation(estate_, target, 1);
    MemoryContextSwitchTo(context_);

    using Getter = TupleTableSlot *(*) (ExecutorState *, ResultRelInfo *);
    for (Getter getter : {ExecGetReturningSlot, ExecGetTriggerOldSlot, ExecGetTriggerNewSlot,
                          ExecGetAllNullSlot}) {
        int before = list_length(estate_->tuple_table);
        TupleTableSlot *slot = getter(estate_, target);
        EXPECT_EQ(getter(estate_, target), slot);
        EXPECT_EQ(list_length(estate_->tuple_table), before + 1);
        EXPECT_EQ(slot->tupdesc, RelationGetDescr(relation));
        EXPECT_EQ(slot->ops, table_slot_callbacks(relation));
        EXPECT_EQ(GetMemoryChunkContext(slot), estate_->query_context);
    }
    EXPECT_NE(target->returning_slot, target->trigger_old_slot);

    TupleTableSlot *nulls = ExecGetAllNullSlot(estate_, target);
    EXPECT_FALSE(TTS_EMPTY(nulls));
    slot_ensureallattrs(nulls);
    EXPECT_TRUE(nulls->isnull[0] && nulls->isnull[1]);
}

/* ----------------------------------------------------------------
 * Composite values
 * ----------------------------------------------------------------
 */

TEST_F(ExecUtilsTest, AttributesOfACompositeValue)
{
    TupleDesc desc = make_desc({KIND_INT4, KIND_TEXT, KIND_INT8});
    namestrcpy(&TupleDescAttr(desc, 0)->attname, "id");
    namestrcpy(&TupleDescAttr(desc, 1)->attname, "note");
    namestrcpy(&TupleDescAttr(desc, 2)->attname, "id");
    desc->row_type = RECORDOID;
    desc->row_typmod = -1;
    BlessTupleDesc(desc);

    Datum values[3] = {Int32GetDatum(17), (Datum) 0, Int64GetDatum(5)};
    bool nulls[3] = {false, true, false};
    HeapTuple tuple = heap_form_tuple(desc, values, nulls);
    HeapTupleHeader header = tuple->data;
    HeapTupleHeaderSetDatumLength(header, tuple->len);
    HeapTupleHeaderSetTypeId(header, desc->row_type);
    HeapTupleHeaderSetTypMod(header, desc->row_typmod);

    bool is_null = true;
    /* The first column of that name. */
    EXPECT_EQ(DatumGetInt32(GetAttributeByName(header, "id", &is_null)), 17);
    EXPECT_FALSE(is_null);
    GetAttributeByName(header, "note", &is_null);
    EXPECT_TRUE(is_null);
    EXPECT_EQ(DatumGetInt64(GetAttributeByNum(header, 3, &is_null)), 5);
    EXPECT_FALSE(is_null);
    is_null = false;
    EXPECT_EQ(GetAttributeByName(nullptr, "id", &is_null), (Datum) 0);
    EXPECT_TRUE(is_null);
    is_null = false;
    GetAttributeByNum(nullptr, 1, &is_null);
    EXPECT_TRUE(is_null);

    struct Case
    {
        std::function<void()> call;
        const char *message;
    };
    const Case cases[] = {
        {[&] { GetAttributeByName(header, "missing", &is_null); },
         "attribute \"missing\" does not exist"},
        {[&] { GetAttributeByName(header, nullptr, &is_null); }, "invalid attribute name"},
        {[&] { GetAttributeByName(header, "id", nullptr); }, "a NULL isNull pointer was passed"},
        {[&] { GetAttributeByNum(header, 0, &is_null); }, "invalid attribute number 0"},
        {[&] { GetAttributeByNum(header, 1, nullptr); }, "a NULL isNull pointer was passed"},
    };
    for (const Case &c : cases) {
        ErrorData *error = capture_error(c.call);
        ASSERT_NE(error, nullptr) << c.message;
        EXPECT_STREQ(error->message, c.message);
    }
}

/* ----------------------------------------------------------------
 * Junk filters
 * ----------------------------------------------------------------
 */

/* A target list of int4 columns; names starting with "junk" are junk entries. */
List *
exec_utils_junk_tlist(std::vector<const char *> names)
{
    List *tlist = NIL;
    for (size_t i = 0; i < names.size(); i++) {
        bool junk = strncmp(names[i], "junk", 4) == 0;
        tlist = lappend(tlist, makeTargetEntry((Node *) makeVar(1, (int16) (i + 1), INT4OID, -1,
                                                                 InvalidOid, 0),
                                               (int16) (i + 1), pstrdup(names[i]), junk));
    }
    return tlist;
}

/* A virtual row of int4 values 1..count (column i holds i * 10). */
TupleTableSlot *
exec_utils_row(int count)
{
    TupleTableSlot *slot = MakeSingleTupleTableSlot(make_desc(std::vector<ColumnKind>(
                                                        (size_t) count, KIND_INT4)),
                                                    &TTSOpsVirtual);
    for (int i = 0; i < count; i++) {
        slot->values[i] = Int32GetDatum((i + 1) * 10);
        slot->isnull[i] = false;
    }
    return ExecStoreVirtualTuple(slot);
}

TEST_F(ExecUtilsTest, JunkFilterDropsJunkColumns)
{
    List *tlist = exec_utils_junk_tlist({"a", "junk_ctid", "b", "junk_wholerow"});
    JunkFilter *filter = ExecInitJunkFilter(tlist, nullptr);

    ASSERT_EQ(filter->clean_desc->attribute_count, 2);
    EXPECT_STREQ(NameStr(TupleDescAttr(filter->clean_desc, 1)->attname), "b");
    EXPECT_EQ(filter->clean_map[0], 1);
    EXPECT_EQ(filter->clean_map[1], 3);
    EXPECT_EQ(filter->result_slot->ops, &TTSOpsVirtual);

    EXPECT_EQ(ExecFindJunkAttribute(filter, "junk_ctid"), 2);
    EXPECT_EQ(ExecFindJunkAttributeInTlist(tlist, "junk_wholerow"), 4);
    EXPECT_EQ(ExecFindJunkAttribute(filter, "a"), 0); /* not junk */
    EXPECT_EQ(ExecFindJunkAttribute(filter, "junk_none"), 0);

    TupleTableSlot *row = exec_utils_row(4);
    row->isnull[2] = true;
    TupleTableSlot *clean = ExecFilterJunk(filter, row);
    EXPECT_EQ(clean, filter->result_slot);
    EXPECT_EQ(DatumGetInt32(clean->values[0]), 10);
    EXPECT_FALSE(clean->isnull[0]);
    EXPECT_TRUE(clean->isnull[1]);
    bool is_null = true;
    EXPECT_EQ(DatumGetInt32(ExecGetJunkAttribute(row, 2, &is_null)), 20);
    EXPECT_FALSE(is_null);

    /* Without junk the row is still copied, into the filter's own (given) slot. */
    List *plain = exec_utils_junk_tlist({"a", "b"});
    TupleTableSlot *given = MakeTupleTableSlot(nullptr, &TTSOpsVirtual);
    JunkFilter *copier = ExecInitJunkFilter(plain, given);
    EXPECT_EQ(copier->result_slot, given);
    EXPECT_EQ(given->tupdesc, copier->clean_desc);
    TupleTableSlot *pair = exec_utils_row(2);
    TupleTableSlot *copied = ExecFilterJunk(copier, pair);
    EXPECT_NE(copied, pair);
    EXPECT_EQ(DatumGetInt32(copied->values[1]), 20);

    /* A target list of junk only gives empty rows. */
    JunkFilter *empty = ExecInitJunkFilter(exec_utils_junk_tlist({"junk_x"}), nullptr);
    EXPECT_EQ(empty->clean_desc->attribute_count, 0);
    EXPECT_FALSE(TTS_EMPTY(ExecFilterJunk(empty, exec_utils_row(1))));
}

TEST_F(ExecUtilsTest, JunkFilterConversionNullsDroppedColumns)
{
    TupleDesc clean = make_desc({KIND_INT4, KIND_INT4, KIND_INT4});
    TupleDescAttr(clean, 1)->attisdropped = true;
    populate_compact_attribute(clean, 1);
    List *tlist = exec_utils_junk_tlist({"junk_first", "a", "junk_mid", "b"});

    JunkFilter *filter = ExecInitJunkFilterConversion(tlist, clean, nullptr);
    EXPECT_EQ(filter->clean_desc, clean);
    EXPECT_EQ(filter->clean_map[0], 2);
    EXPECT_EQ(filter->clean_map[1], 0);
    EXPECT_EQ(filter->clean_map[2], 4);

    TupleTableSlot *result = ExecFilterJunk(filter, exec_utils_row(4));
    EXPECT_EQ(DatumGetInt32(result->values[0]), 20);
    EXPECT_TRUE(result->isnull[1]);
    EXPECT_EQ(DatumGetInt32(result->values[2]), 40);
    EXPECT_FALSE(result->isnull[2]);
}

} // namespace
