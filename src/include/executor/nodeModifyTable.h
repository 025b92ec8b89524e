/*
 * executor/nodeModifyTable.h
 *    The row-modification node and the computation of generated columns.
 *
 * PLACEHOLDER until the row-modification node is built: only the set-up of generated
 * columns, for relations that have none.
 */
#ifndef EXECUTOR_NODEMODIFYTABLE_H
#define EXECUTOR_NODEMODIFYTABLE_H

#include "nodes/execnodes.h"
#include "nodes/plan_nodes.h"

/* Sets up generated-column computation and, for UPDATE, the extra updated columns. */
void ExecInitGenerated(ResultRelInfo *result_rel_info, ExecutorState *estate, CmdType cmdtype);

#endif /* EXECUTOR_NODEMODIFYTABLE_H */
