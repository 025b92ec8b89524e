/*
 * commands/tablecmds.h
 *    Table definition commands.
 *
 * PLACEHOLDER until this area is built (see its source file).
 */
#ifndef COMMANDS_TABLECMDS_H
#define COMMANDS_TABLECMDS_H

#include "storage/lockdefs.h"

/* Runs the ON COMMIT actions of temporary tables before commit. */
void PreCommit_on_commit_actions(void);

/* Forgets the ON COMMIT action of a relation being dropped. */
void remove_on_commit_action(Oid relid);

/* Forgets the ON COMMIT entries of the transaction. */
void AtEOXact_on_commit_actions(bool isCommit);

/* Hands a subtransaction's ON COMMIT entries to its parent, or forgets them at abort. */
void AtEOSubXact_on_commit_actions(bool isCommit, uint32 mySubid, uint32 parentSubid);

/*
 * Gives the relation a new owner; recursing: called for a table's dependent relation or from
 * REASSIGN OWNED, where indexes and owned sequences may be met before their table.
 */
void ATExecChangeOwner(Oid relationOid, Oid newOwnerId, bool recursing, LOCKMODE lockmode);

struct RelationData;
/*
 * Refuses (naming the statement) a relation that this process still uses: open elsewhere
 * or, for a table, with trigger events pending.
 */
void CheckTableNotInUse(struct RelationData *rel, const char *stmt);

/* Sets the relation's has-subclass flag (relhassubclass) in its qz_class row. */
void SetRelationHasSubclass(Oid relationId, bool relhassubclass);

#endif /* COMMANDS_TABLECMDS_H */
