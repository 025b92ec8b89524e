/*
 * rewrite/rewriteSearchCycle.h
 *    SEARCH and CYCLE clauses of recursive WITH queries turned into plain query trees.
 */
#ifndef REWRITE_REWRITESEARCHCYCLE_H
#define REWRITE_REWRITESEARCHCYCLE_H

#include "nodes/query_nodes.h"

/* A rewritten deep copy of a WITH query that has a SEARCH clause, a CYCLE clause or both. */
CommonTableExpr *rewriteSearchAndCycle(CommonTableExpr *cte);

#endif /* REWRITE_REWRITESEARCHCYCLE_H */
