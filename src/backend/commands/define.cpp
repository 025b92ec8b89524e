/*
 * define.cpp
 *    The values of the options of definition statements.
 *
 * PLACEHOLDER until the object definition commands exist: only the integer value of an
 * option, which the grammar needs for the bounds of hash partitions.
 */
#include "norvex.h"

#include "commands/defrem.h"
#include "nodes/query_nodes.h"
#include "nodes/value.h"

int32
defGetInt32(DefElem *def)
{
    if (def->arg == nullptr)
        ereport(ERROR, errcode(ERRCODE_SYNTAX_ERROR),
                errmsg("%s requires a parameter", def->defname));
    if (!IsA(def->arg, Integer))
        ereport(ERROR, errcode(ERRCODE_SYNTAX_ERROR),
                errmsg("%s requires an integer value", def->defname));
    return ((Integer *) def->arg)->intval;
}
