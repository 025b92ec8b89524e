/*
 * tcop/pquery.h
 *    Running the statements of a portal: the strategy, start, result formats, runs to the end
 *    or for a number of rows, fetches in every direction for cursors, and the query
 *    descriptors of single statements.
 */
#ifndef TCOP_PQUERY_H
#define TCOP_PQUERY_H

#include "nodes/stmt_nodes.h"
#include "utils/portal.h"

struct PlannedStmt;

/* The portal being run, or null. */
extern QZ_EXPORT Portal ActivePortal;

/* How a portal runs a list of Query or PlannedStmt nodes. */
PortalStrategy ChoosePortalStrategy(List *stmts);

/* Starts a defined portal; snapshot null: a new transaction snapshot when one is needed. */
void PortalStart(Portal portal, ParamList *params, int eflags, Snapshot snapshot);
/* The format code of every result column: none (text), one for all, or one per column. */
void PortalSetResultFormat(Portal portal, int nFormats, int16 *formats);
/* Runs for count rows (FETCH_ALL: all); true when the portal is finished. */
bool PortalRun(Portal portal, long count, bool isTopLevel, DestReceiver *dest,
               DestReceiver *altdest, QueryCompletion *qc);
/* A cursor fetch in the direction; the rows processed. */
uint64 PortalRunFetch(Portal portal, FetchDirectionKind fdirection, long count,
                      DestReceiver *dest);

/* The target list of the portal's result-returning statement, or empty. */
List *FetchPortalTargetList(Portal portal);
List *FetchStatementTargetList(Node *stmt);

/* Whether running the planned statement needs a snapshot. */
bool PlannedStmtRequiresSnapshot(struct PlannedStmt *pstmt);
/* Pushes a snapshot for the active portal when none is active. */
void EnsurePortalSnapshotExists(void);

#endif /* TCOP_PQUERY_H */
