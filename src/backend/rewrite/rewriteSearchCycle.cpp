/*
 * rewriteSearchCycle.cpp
 *    SEARCH and CYCLE clauses of recursive WITH queries.
 *
 * PLACEHOLDER until SEARCH and CYCLE rewriting is built: a query that needs it is refused.
 */
#include "norvex.h"

#include "rewrite/rewriteSearchCycle.h"

#include "utils/elog.h"

/* Stand-in until SEARCH and CYCLE rewriting is built. */
CommonTableExpr *
rewriteSearchAndCycle(CommonTableExpr *cte)
{
    ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
            errmsg("SEARCH and CYCLE clauses are not supported yet"));
    return nullptr;
}
