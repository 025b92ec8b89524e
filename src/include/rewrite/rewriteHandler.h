/*
 * rewrite/rewriteHandler.h
 *    The rewriter's entry points: rule rewriting and row security of analysed queries.
 *
 * PLACEHOLDER until the rewriter exists (see rewriteHandler.cpp).
 */
#ifndef REWRITE_REWRITEHANDLER_H
#define REWRITE_REWRITEHANDLER_H

struct List;
struct Query;

/* The queries an analysed query becomes under rules and row security. */
struct List *QueryRewrite(struct Query *parsetree);
/* Locks the relations the query references, before rewriting it. */
void AcquireRewriteLocks(struct Query *parsetree, bool forExecute, bool forUpdatePushedDown);

#endif /* REWRITE_REWRITEHANDLER_H */
