/*
 * rewriteHandler.cpp
 *    The rewriter's entry.
 *
 * PLACEHOLDER until the rewriter exists: no rule or policy can be defined yet, so a query
 * rewrites to itself.
 */
#include "norvex.h"

#include "nodes/qz_list.h"
#include "rewrite/rewriteHandler.h"

List *
QueryRewrite(Query *parsetree)
{
    return list_make1(parsetree);
}
