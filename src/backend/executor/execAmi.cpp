/*
 * execAmi.cpp
 *    What plan nodes can do besides returning rows: rescans, marks, backward scans.
 *
 * PLACEHOLDER until the plan nodes exist: only the question the planner's rescan costs ask,
 * which plan node kinds keep their output.
 */
#include "norvex.h"

#include "executor/executor.h"

bool
ExecMaterializesOutput(NodeTag plantype)
{
    switch (plantype)
    {
    case T_Material:
    case T_FunctionScan:
    case T_RowsetsScan:
    case T_CteScan:
    case T_NamedTuplestoreScan:
    case T_WorkTableScan:
    case T_Sort:
        return true;
    default:
        return false;
    }
}
