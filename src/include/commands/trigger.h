/*
 * commands/trigger.h
 *    Triggers: the queue of after-row and deferred trigger events of a transaction.
 *
 * PLACEHOLDER until this area is built (see its source file).
 */
#ifndef COMMANDS_TRIGGER_H
#define COMMANDS_TRIGGER_H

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

#endif /* COMMANDS_TRIGGER_H */
