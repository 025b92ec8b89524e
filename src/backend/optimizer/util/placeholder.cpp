/*
 * placeholder.cpp
 *    Placeholders: expressions computed below an outer join that may go null above it.
 *
 * PLACEHOLDER until the placeholder records exist: only make_placeholder_expr; no
 * PlaceHolderInfo is made or looked up here yet.
 */
#include "norvex.h"

#include "optimizer/placeholder.h"

PlaceHolderVar *
make_placeholder_expr(PlannerInfo *root, Expr *expr, Bitmapset *phrels)
{
    PlaceHolderVar *phv = makeNode(PlaceHolderVar);

    phv->phexpr = (Node *) expr;
    phv->phrels = phrels;
    phv->phnullingrels = nullptr;
    /* Identifiers are unique over the whole planning run, sub-queries included. */
    phv->phid = ++(root->glob->lastPHId);
    phv->phlevelsup = 0;
    return phv;
}
