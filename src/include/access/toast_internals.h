/*
 * access/toast_internals.h
 *    Saving and deleting out-of-line values: the chunk rows of a table's toast table and
 *    the index over them.
 */
#ifndef ACCESS_TOAST_INTERNALS_H
#define ACCESS_TOAST_INTERNALS_H

#include "storage/lockdefs.h"
#include "utils/snapshot.h"

typedef struct RelationData *Relation;

/* Data bytes of one chunk row: every chunk of a value but the last holds exactly this. */
#define TOAST_MAX_CHUNK_SIZE 1996

/*
 * Stores the value's data in the relation's toast table and returns a new 18-byte on-disk
 * pointer to it. old_external: the pointer the column held before (a rewrite may reuse its
 * value id), or null.
 */
Datum toast_save_datum(Relation relation, Datum value, struct varlena *old_external, int options);
/* Deletes the chunks of an on-disk value; any other value is left alone. */
void toast_delete_datum(Relation relation, Datum value, bool is_speculative);

/*
 * Opens every index of the toast table with the lock; returns the position of the valid
 * one. The array is allocated here and freed by toast_close_indexes.
 */
int toast_open_indexes(Relation toast_relation, LOCKMODE lock, Relation **indexes, int *count);
void toast_close_indexes(Relation *indexes, int count, LOCKMODE lock);
Oid toast_get_valid_index(Oid toast_oid, LOCKMODE lock);

/* Whether chunk rows of the value id exist in the toast table (dead ones included). */
bool toast_value_id_in_use(Relation toast_relation, Oid value_id);
bool toast_value_id_in_use_by_oid(Oid toast_oid, Oid value_id);

/* The snapshot chunk rows are read with; an error when no snapshot is registered or active. */
Snapshot get_toast_snapshot(void);

#endif /* ACCESS_TOAST_INTERNALS_H */
