/*
 * rewrite/rewriteHandler.h
 *    The rewriter's entry: an analysed query into the list of queries that rules and row
 *    security make of it.
 */
#ifndef REWRITE_REWRITEHANDLER_H
#define REWRITE_REWRITEHANDLER_H

#include "nodes/query_nodes.h"

List *QueryRewrite(Query *parsetree);

#endif /* REWRITE_REWRITEHANDLER_H */
