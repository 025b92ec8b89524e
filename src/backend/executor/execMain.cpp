/*
 * execMain.cpp
 *    Executor entry: start, run and end of a query's plan.
 *
 * PLACEHOLDER until the executor exists: no plan node can be run yet, so a plan runs only
 * when a module's executor hooks take it over; without them every entry point refuses. A
 * plan run by the hooks is rewound by ending it and starting it again with the same flags.
 * The flag that marks the initialisation of a parallel plan stays off. A result-relation
 * record gets its relation, range-table index and root only: no trigger set, no foreign
 * wrapper routines and no in-place catalog update flag yet.
 */
#include "norvex.h"

#include "executor/executor.h"
#include "utils/rel.h"

bool InsideGatherInitPhase = false;

ExecutorStart_hook_type ExecutorStart_hook = nullptr;
ExecutorRun_hook_type ExecutorRun_hook = nullptr;
ExecutorFinish_hook_type ExecutorFinish_hook = nullptr;
ExecutorEnd_hook_type ExecutorEnd_hook = nullptr;

qz_noreturn static void
cannot_execute(void)
{
    ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
            errmsg("statements cannot be executed in this build yet"));
    qz_unreachable();
}

void
ExecutorStart(QueryDesc *queryDesc, int eflags)
{
    if (ExecutorStart_hook != nullptr)
        ExecutorStart_hook(queryDesc, eflags);
    else
        standard_ExecutorStart(queryDesc, eflags);
}

void
standard_ExecutorStart(QueryDesc *queryDesc, int eflags)
{
    cannot_execute();
}

void
ExecutorRun(QueryDesc *queryDesc, ScanDirection direction, uint64 count)
{
    if (ExecutorRun_hook != nullptr)
        ExecutorRun_hook(queryDesc, direction, count);
    else
        standard_ExecutorRun(queryDesc, direction, count);
}

void
standard_ExecutorRun(QueryDesc *queryDesc, ScanDirection direction, uint64 count)
{
    cannot_execute();
}

void
ExecutorFinish(QueryDesc *queryDesc)
{
    if (ExecutorFinish_hook != nullptr)
        ExecutorFinish_hook(queryDesc);
    else
        standard_ExecutorFinish(queryDesc);
}

void
standard_ExecutorFinish(QueryDesc *queryDesc)
{
    cannot_execute();
}

void
ExecutorEnd(QueryDesc *queryDesc)
{
    if (ExecutorEnd_hook != nullptr)
        ExecutorEnd_hook(queryDesc);
    else
        standard_ExecutorEnd(queryDesc);
}

void
standard_ExecutorEnd(QueryDesc *queryDesc)
{
    cannot_execute();
}

void
ExecutorRewind(QueryDesc *queryDesc)
{
    if (queryDesc->estate == nullptr)
        cannot_execute();
    int eflags = queryDesc->estate->top_eflags;
    ExecutorEnd(queryDesc);
    ExecutorStart(queryDesc, eflags);
}

void
InitResultRelInfo(ResultRelInfo *result_rel_info, Relation relation, Index range_table_index,
                  ResultRelInfo *partition_root_rel, int32 instrument_options)
{
    memset(result_rel_info, 0, sizeof(ResultRelInfo));
    result_rel_info->type = T_ResultRelInfo;
    result_rel_info->range_table_index = range_table_index;
    result_rel_info->relation = relation;
    result_rel_info->root_result_rel = partition_root_rel;
}
