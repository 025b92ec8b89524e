/*
 * stage_double.h
 *    A stand-in for the planner and the executor, installed through their hooks, so that the
 *    query messages and portals can be driven from real statement text before those stages
 *    exist. The raw parser is the real one; the analysis placeholder hands over the shell of
 *    each query, and the planner hook recognises a few fixed statements by their text:
 *
 *      select * from one      one int4 row (1)
 *      select * from three    three int4 rows (1, 2, 3)
 *      select * from series   twenty int4 rows (1 .. 20)
 *      select * from wide     one row of three int4 columns (1, 2, 3)
 *      select * from broken   fails when run: ERROR 22012 "division by zero"
 *      select $1              one row: the first parameter (an int4)
 *      insert into t values (1)   INSERT of one row, no rows returned
 *
 * Each plan costs stage_double_cost. The executor runs a plan as a cursor over its rows in
 * either direction; StageDoubleCounters counts starts (a rewind restarts) and rows sent.
 * Any other statement text fails at planning.
 */
#ifndef TEST_TCOP_STAGE_DOUBLE_H
#define TEST_TCOP_STAGE_DOUBLE_H

#include <cctype>
#include <string>

#include "norvex.h"

#include "access/tupdesc.h"
#include "catalog/qz_type.h"
#include "executor/executor.h"
#include "executor/tuptable.h"
#include "nodes/makefuncs.h"
#include "nodes/plan_nodes.h"
#include "nodes/query_nodes.h"
#include "optimizer/planner.h"
#include "utils/lsyscache.h"

struct StageDoubleCounters
{
    int starts = 0;
    int rows_sent = 0;
};

inline StageDoubleCounters stage_double_counters;
inline double stage_double_cost = 10.0;

enum StageDoubleFixture
{
    SD_ONE = 1,
    SD_THREE,
    SD_SERIES,
    SD_WIDE,
    SD_BROKEN,
    SD_PARAM,
    SD_INSERT,
};

struct StageDoubleState
{
    PlanState ps; /* the plan-state header the descriptor points at */
    int fixture;
    int cursor;   /* 0 before the first row, rows + 1 after the last */
    int rows;
    int columns;
};

/* The statement's own text, lower case, without surrounding blanks. */
inline std::string
stage_double_statement_text(const Query *query, const char *query_string)
{
    std::string all(query_string);
    size_t start = query->stmt_location > 0 ? (size_t) query->stmt_location : 0;
    size_t length = query->stmt_len > 0 ? (size_t) query->stmt_len : all.size() - start;
    std::string text = all.substr(start, length);
    std::string result;
    for (char c : text)
        result += (char) std::tolower((unsigned char) c);
    size_t first = result.find_first_not_of(" \t\n;");
    size_t last = result.find_last_not_of(" \t\n;");
    return first == std::string::npos ? "" : result.substr(first, last - first + 1);
}

inline int
stage_double_fixture_of(const std::string &text)
{
    if (text == "select * from one")
        return SD_ONE;
    if (text == "select * from three")
        return SD_THREE;
    if (text == "select * from series")
        return SD_SERIES;
    if (text == "select * from wide")
        return SD_WIDE;
    if (text == "select * from broken")
        return SD_BROKEN;
    if (text == "select $1")
        return SD_PARAM;
    if (text == "insert into t values (1)")
        return SD_INSERT;
    return 0;
}

inline int
stage_double_rows(int fixture)
{
    switch (fixture) {
        case SD_THREE:
            return 3;
        case SD_SERIES:
            return 20;
        case SD_INSERT:
            return 0;
        default:
            return 1;
    }
}

inline PlannedStmt *
stage_double_planner(Query *parse, const char *query_string, int cursorOptions,
                     ParamList *boundParams)
{
    int fixture = stage_double_fixture_of(stage_double_statement_text(parse, query_string));
    if (fixture == 0)
        ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                errmsg("the test double does not know this statement"));

    Result *result = makeNode(Result);
    result->plan.total_cost = stage_double_cost;
    int columns = fixture == SD_WIDE ? 3 : fixture == SD_INSERT ? 0 : 1;
    for (int i = 1; i <= columns; i++) {
        Const *value = makeConst(INT4OID, -1, InvalidOid, 4, Int32GetDatum(i), false, true);
        char name[8];
        snprintf(name, sizeof(name), "c%d", i);
        result->plan.targetlist = lappend(result->plan.targetlist,
                                          makeTargetEntry((Node *) value, (int16) i,
                                                          pstrdup(name), false));
    }

    PlannedStmt *stmt = makeNode(PlannedStmt);
    stmt->commandType = parse->commandType;
    stmt->canSetTag = parse->canSetTag;
    stmt->planTree = (Plan *) result;
    stmt->planId = fixture;
    stmt->stmt_location = parse->stmt_location;
    stmt->stmt_len = parse->stmt_len;
    return stmt;
}

inline void
stage_double_executor_start(QueryDesc *qd, int eflags)
{
    stage_double_counters.starts++;
    int fixture = (int) qd->plannedstmt->planId;
    int columns = list_length(qd->plannedstmt->planTree->targetlist);

    ExecutorState *estate = (ExecutorState *) palloc0(sizeof(ExecutorState));
    estate->type = T_ExecutorState;
    estate->top_eflags = eflags;
    qd->estate = estate;

    /* The row type outlives restarts: the portal keeps it. */
    if (qd->tupDesc == nullptr) {
        TupleDesc desc = CreateTemplateTupleDesc(columns);
        for (int i = 1; i <= columns; i++) {
            char name[8];
            snprintf(name, sizeof(name), "c%d", i);
            TupleDescInitBuiltinEntry(desc, (AttrNumber) i, name, INT4OID, -1, 0);
        }
        qd->tupDesc = desc;
    }

    StageDoubleState *state = (StageDoubleState *) palloc0(sizeof(StageDoubleState));
    state->fixture = fixture;
    state->rows = stage_double_rows(fixture);
    state->columns = columns;
    qd->planstate = &state->ps;
}

inline void
stage_double_executor_run(QueryDesc *qd, ScanDirection direction, uint64 count)
{
    StageDoubleState *state = (StageDoubleState *) qd->planstate;
    qd->estate->processed = 0;
    if (state->fixture == SD_BROKEN)
        ereport(ERROR, errcode(ERRCODE_DIVISION_BY_ZERO), errmsg("division by zero"));
    if (state->fixture == SD_INSERT) {
        qd->estate->processed = 1;
        return;
    }

    DestReceiver *dest = qd->dest;
    dest->startup(dest, (int) qd->operation, qd->tupDesc);
    TupleTableSlot *slot = MakeSingleTupleTableSlot(qd->tupDesc, &TTSOpsVirtual);
    uint64 sent = 0;
    while (direction != NoMovementScanDirection && (count == 0 || sent < count)) {
        int next = state->cursor + (direction == ForwardScanDirection ? 1 : -1);
        if (next < 1 || next > state->rows) {
            state->cursor = next < 1 ? 0 : state->rows + 1;
            break;
        }
        state->cursor = next;
        slot_clear(slot);
        for (int i = 0; i < state->columns; i++) {
            int32 value = state->fixture == SD_WIDE ? i + 1 : next;
            if (state->fixture == SD_PARAM)
                value = DatumGetInt32(qd->params->entries[0].value);
            slot->values[i] = Int32GetDatum(value);
            slot->isnull[i] = false;
        }
        ExecStoreVirtualTuple(slot);
        sent++;
        stage_double_counters.rows_sent++;
        if (!dest->receive_slot(slot, dest))
            break;
    }
    ExecDropSingleTupleTableSlot(slot);
    dest->shutdown(dest);
    qd->estate->processed = sent;
}

inline void
stage_double_executor_finish(QueryDesc *qd)
{
}

inline void
stage_double_executor_end(QueryDesc *qd)
{
    pfree(qd->planstate);
    qd->planstate = nullptr;
    pfree(qd->estate);
    qd->estate = nullptr;
}

/* The int4 type row the row output looks up. */
inline void
stage_double_register_types(void)
{
    PlaceholderTypeRow int4_row = {.oid = INT4OID, .name = "integer", .typlen = 4,
                                   .typbyval = true, .typtype = 'b', .typisdefined = true,
                                   .typinput = 42, .typoutput = 43};
    placeholder_catalog_add_type(&int4_row);
}

/* Installs the double; the previous hooks come back with stage_double_uninstall. */
inline void
stage_double_install(void)
{
    stage_double_register_types();
    planner_hook = stage_double_planner;
    ExecutorStart_hook = stage_double_executor_start;
    ExecutorRun_hook = stage_double_executor_run;
    ExecutorFinish_hook = stage_double_executor_finish;
    ExecutorEnd_hook = stage_double_executor_end;
    stage_double_counters = {};
}

inline void
stage_double_uninstall(void)
{
    planner_hook = nullptr;
    ExecutorStart_hook = nullptr;
    ExecutorRun_hook = nullptr;
    ExecutorFinish_hook = nullptr;
    ExecutorEnd_hook = nullptr;
    placeholder_catalog_clear();
}

#endif /* TEST_TCOP_STAGE_DOUBLE_H */
