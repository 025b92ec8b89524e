/*
 * nodeModifyTable.cpp
 *    The row-modification node and the computation of generated columns.
 *
 * PLACEHOLDER until the row-modification node is built: a relation without generated
 * columns needs no set-up; one with them is refused, since no expression can be compiled
 * yet to compute them.
 */
#include "norvex.h"

#include "access/tupdesc.h"
#include "executor/nodeModifyTable.h"
#include "utils/rel.h"

void
ExecInitGenerated(ResultRelInfo *result_rel_info, ExecutorState *estate, CmdType cmdtype)
{
    TupleConstraints *constraints = RelationGetDescr(result_rel_info->relation)->constraints;
    if (constraints == nullptr ||
        (!constraints->has_generated_stored && !constraints->has_generated_virtual))
        return;
    ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
            errmsg("generated columns cannot be computed in this build yet"));
}
