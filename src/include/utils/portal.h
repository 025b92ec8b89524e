/*
 * utils/portal.h
 *    Portals: the execution state of one query or cursor (its statements, how they run,
 *    where the rows go, the cursor position, and the memory and resources it owns), and the
 *    process's table of portals by name.
 *
 * Every statement of the client protocol runs in a portal and every SQL cursor is one. A
 * portal passes through the states new, defined, ready, active, done and failed, and always
 * ends through PortalDrop. Transaction end drops the portals of the transaction, except
 * holdable cursors, whose remaining rows are kept in a hold store so that they outlive it.
 * A pinned portal (a cursor a procedure iterates) cannot be dropped.
 */
#ifndef UTILS_PORTAL_H
#define UTILS_PORTAL_H

#include "access/tupdesc.h"
#include "access/xact.h"
#include "executor/execdesc.h"
#include "nodes/params.h"
#include "nodes/stmt_nodes.h"
#include "nodes/qz_list.h"
#include "tcop/cmdtag.h"
#include "utils/plancache.h"
#include "utils/queryenvironment.h"
#include "utils/resowner.h"
#include "utils/snapshot.h"
#include "utils/timestamp.h"
#include "utils/tuplestore.h"

/* How the portal runs its statements. */
typedef enum PortalStrategy
{
    PORTAL_ONE_SELECT = 0,    /* one SELECT, run incrementally */
    PORTAL_ONE_RETURNING = 1, /* one statement with RETURNING, rows kept in the hold store */
    PORTAL_ONE_MOD_WITH = 2,  /* one statement with a modifying WITH, likewise */
    PORTAL_UTIL_SELECT = 3,   /* a utility statement returning rows, likewise */
    PORTAL_MULTI_QUERY = 4,   /* anything else, run to completion */
} PortalStrategy;

typedef enum PortalStatus
{
    PORTAL_NEW = 0,     /* created */
    PORTAL_DEFINED = 1, /* PortalDefineQuery done */
    PORTAL_READY = 2,   /* started, may be run */
    PORTAL_ACTIVE = 3,  /* running */
    PORTAL_DONE = 4,    /* ran to the end */
    PORTAL_FAILED = 5,  /* an error ended it */
} PortalStatus;

/* The cursor option bits CURSOR_OPT_* are those of nodes/stmt_nodes.h. */

typedef struct PortalData *Portal;

typedef struct PortalData
{
    const char *name;                    /* the table entry's copy; "" is the unnamed portal */
    const char *prepared_statement_name; /* the prepared statement it came from, or null */
    MemoryContext portal_memory;         /* "PortalContext" */
    ResourceOwner owner;                 /* "Portal", or null once released */
    void (*cleanup_hook)(Portal portal); /* run once before the state is discarded */

    SubTransactionId create_subxact; /* creating subtransaction; 0 when held over */
    SubTransactionId active_subxact; /* last subtransaction it ran in; 0 when held over */
    int create_level;                /* nesting level of the creating subtransaction */

    const char *source_text;      /* the query text; never null once defined */
    CommandTag command_tag;       /* tag of the query as submitted */
    QueryCompletion completion;   /* completion of the executed query */
    List *statements;             /* planned statements to run */
    CachedPlan *cached_plan;      /* plan-cache entry of statements, a reference held */
    ParamList *parameters;        /* bound parameter values */
    QueryEnv *query_environment;  /* ephemeral relations visible to the query */

    PortalStrategy strategy;
    int cursor_options; /* CURSOR_OPT_* bits */
    PortalStatus status;
    bool pinned;   /* cannot be dropped while set */
    bool auto_held; /* pinned, and held at a transaction command inside a procedure */

    QueryDesc *query_desc; /* while the executor runs for the portal */
    TupleDesc result_desc; /* row shape, when the portal returns rows */
    int16 *formats;        /* format code of each result column */

    Snapshot portal_snapshot; /* outermost active snapshot pushed for execution */

    Tuplestorestate *hold_store; /* rows of a held cursor or a store-strategy portal */
    MemoryContext hold_memory;   /* "PortalHoldContext", holding hold_store */
    Snapshot hold_snapshot;      /* registered snapshot the hold store's rows were read under */

    bool at_start;   /* cursor position flags; both true at creation */
    bool at_end;
    uint64 position; /* rows fetched so far */

    TimestampTz creation_time; /* start time of the creating statement */
    bool visible;              /* listed by qz_cursor */
} PortalData;

void EnablePortalManager(void);
bool PreCommit_Portals(bool isPrepare);
void AtAbort_Portals(void);
void AtCleanup_Portals(void);
void PortalErrorCleanup(void);
void AtSubCommit_Portals(SubTransactionId mySubid, SubTransactionId parentSubid, int parentLevel,
                         ResourceOwner parentXactOwner);
void AtSubAbort_Portals(SubTransactionId mySubid, SubTransactionId parentSubid,
                        ResourceOwner myXactOwner, ResourceOwner parentXactOwner);
void AtSubCleanup_Portals(SubTransactionId mySubid);

Portal CreatePortal(const char *name, bool allowDup, bool dupSilent);
Portal CreateNewPortal(void);
void PinPortal(Portal portal);
void UnpinPortal(Portal portal);
void MarkPortalActive(Portal portal);
void MarkPortalDone(Portal portal);
void MarkPortalFailed(Portal portal);
void PortalDrop(Portal portal, bool isTopCommit);
Portal GetPortalByName(const char *name);
void PortalDefineQuery(Portal portal, const char *prepStmtName, const char *sourceText,
                       CommandTag commandTag, List *stmts, CachedPlan *cplan);
struct PlannedStmt *PortalGetPrimaryStmt(Portal portal);
void PortalCreateHoldStore(Portal portal);
void PortalHashTableDeleteAll(void);
bool ThereAreNoReadyPortals(void);
void HoldPinnedPortals(void);
void ForgetPortalSnapshots(void);

#endif /* UTILS_PORTAL_H */
