/*
 * access/table.h
 *    Opening and closing relations that hold rows: relation opening (access/relation.h) with
 *    a check that refuses indexes and composite types.
 */
#ifndef ACCESS_TABLE_H
#define ACCESS_TABLE_H

#include "access/relation.h"

struct RangeVar;

/* Opens the table under the lock (NoLock: none); ERROR when it does not exist. */
Relation table_open(Oid relation_id, LOCKMODE lock_mode);
/* The same for a table named by a range variable. */
Relation table_openrv(const struct RangeVar *relation, LOCKMODE lock_mode);
/* The same, but null for a missing table when missing_ok. */
Relation table_openrv_extended(const struct RangeVar *relation, LOCKMODE lock_mode,
                               bool missing_ok);
/* The same, but null (with no lock left behind) when there is no such relation. */
Relation try_table_open(Oid relation_id, LOCKMODE lock_mode);
/* Closes it and, unless lock_mode is NoLock, releases that lock. */
void table_close(Relation relation, LOCKMODE lock_mode);

#endif /* ACCESS_TABLE_H */
