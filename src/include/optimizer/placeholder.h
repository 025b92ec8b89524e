/*
 * optimizer/placeholder.h
 *    Placeholders: expressions computed below an outer join that may go null above it.
 *
 * PLACEHOLDER until the placeholder records exist: only the making of a new placeholder
 * (see util/placeholder.cpp).
 */
#ifndef OPTIMIZER_PLACEHOLDER_H
#define OPTIMIZER_PLACEHOLDER_H

#include "nodes/nodedefs_all.h"

struct Expr;

/*
 * A new placeholder over expr whose syntactic scope is phrels, of level 0, nulled by
 * nothing, with the next identifier of the planning run.
 */
PlaceHolderVar *make_placeholder_expr(PlannerInfo *root, Expr *expr, Bitmapset *phrels);

#endif /* OPTIMIZER_PLACEHOLDER_H */
