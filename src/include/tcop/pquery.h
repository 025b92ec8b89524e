/*
 * tcop/pquery.h
 *    Running the statements of a portal.
 *
 * PLACEHOLDER until connection handling runs portals: only the result target list and the
 * choice of strategy.
 */
#ifndef TCOP_PQUERY_H
#define TCOP_PQUERY_H

#include "utils/portal.h"

/* The target list of the portal's result-returning statement, or null. */
List *FetchPortalTargetList(Portal portal);

/* How a portal runs a list of Query or PlannedStmt nodes. */
PortalStrategy ChoosePortalStrategy(List *stmts);

#endif /* TCOP_PQUERY_H */
