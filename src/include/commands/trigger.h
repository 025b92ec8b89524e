/*
 * commands/trigger.h
 *    Triggers: their creation, and the queue of after-row and deferred trigger events of a
 *    transaction.
 *
 * PLACEHOLDER until this area is built (see its source file).
 */
#ifndef COMMANDS_TRIGGER_H
#define COMMANDS_TRIGGER_H

#include "catalog/objectaddress.h"

/* Starts the after-trigger state of a new transaction. */
void AfterTriggerBeginXact(void);

/* Fires the deferred triggers still queued, before commit. */
void AfterTriggerFireDeferred(void);

/* Forgets the after-trigger state at transaction end. */
void AfterTriggerEndXact(bool isCommit);

/* The after-trigger state of a subtransaction: started with it, kept or forgotten at its end. */
void AfterTriggerBeginSubXact(void);
void AfterTriggerEndSubXact(bool isCommit);

/* ---- The relation cache's trigger loader ---- */

struct RelationData;
struct TriggerDesc;
typedef struct TriggerDesc TriggerDesc;

/* Loads the relation's triggers into its entry's trigger_set (null when it has none). */
void RelationBuildTriggers(struct RelationData *relation);
/* Frees a trigger set; null is allowed. */
void FreeTriggerDesc(TriggerDesc *trigdesc);

/* Whether trigger events on the relation are queued and not yet fired. */
bool AfterTriggerPendingOnRel(Oid relid);

/* Type bits of a trigger: level, timing (AFTER has no bit) and the events it fires on. */
#define TGTYPE_ROW (1 << 0)
#define TGTYPE_BEFORE (1 << 1)
#define TGTYPE_INSERT (1 << 2)
#define TGTYPE_DELETE (1 << 3)
#define TGTYPE_UPDATE (1 << 4)
#define TGTYPE_TRUNCATE (1 << 5)
#define TGTYPE_INSTEAD (1 << 6)

struct CreateTrigStmt;
struct Node;
/*
 * Creates the trigger the statement describes on the table (relOid, or the statement's
 * relation when 0), with its row and dependencies; internal triggers are tied to the given
 * constraint and index. Returns its address.
 */
ObjectAddress CreateTrigger(struct CreateTrigStmt *stmt, const char *queryString, Oid relOid,
                            Oid refRelOid, Oid constraintOid, Oid indexOid, Oid funcoid,
                            Oid parentTriggerOid, struct Node *whenClause, bool isInternal,
                            bool in_partition);

/* The trigger's identifier; 0 for a missing trigger with missing_ok, else an ERROR. */
Oid get_trigger_oid(Oid relid, const char *trigname, bool missing_ok);

#endif /* COMMANDS_TRIGGER_H */
