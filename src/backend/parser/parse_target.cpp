/*
 * parse_target.cpp
 *    Target lists: output columns, assignment targets and record expansion.
 *
 * PLACEHOLDER until target-list analysis is built: the row type of a RECORD variable is
 * only known when its own type says it (a registered record type); anything that needs
 * looking through to the referenced sub-select or function is refused.
 */
#include "norvex.h"

#include "nodes/nodeFuncs.h"
#include "parser/parse_target.h"
#include "utils/typcache.h"

TupleDesc
expandRecordVariable(ParseState *pstate, Var *var, int levelsup)
{
    (void) levelsup;
    TupleDesc descriptor = lookup_rowtype_tupdesc_noerror(var->vartype, var->vartypmod, true);
    if (descriptor != nullptr) {
        TupleDesc copy = CreateTupleDescCopy(descriptor);
        ReleaseTupleDesc(descriptor);
        return copy;
    }
    ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
            errmsg("record variables cannot be expanded yet"),
            parser_errposition(pstate, var->location));
    return nullptr;
}
