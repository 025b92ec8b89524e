/*
 * access/relation.h
 *    Opening and closing relations of any kind.
 *
 * Every access to a relation starts here: the lock is taken first, then the relation-cache
 * entry is read, so the entry reflects the catalogs as committed when the lock was granted.
 * Lock mode NoLock takes (or releases) no lock: the caller already holds one.
 */
#ifndef ACCESS_RELATION_H
#define ACCESS_RELATION_H

#include "storage/lockdefs.h"
#include "utils/rel.h"

struct RangeVar;

/* The relation, locked in lock_mode; ERROR when it does not exist. */
Relation relation_open(Oid relation_id, LOCKMODE lock_mode);
/* The same, but null (with no lock left behind) when there is no such relation. */
Relation try_relation_open(Oid relation_id, LOCKMODE lock_mode);
/* The named relation; a missing relation is an error of the name lookup. */
Relation relation_openrv(const struct RangeVar *relation, LOCKMODE lock_mode);
/* The same, but null for a missing relation when missing_ok. */
Relation relation_openrv_extended(const struct RangeVar *relation, LOCKMODE lock_mode,
                                  bool missing_ok);
/* Drops the cache reference and, unless lock_mode is NoLock, releases that lock. */
void relation_close(Relation relation, LOCKMODE lock_mode);

#endif /* ACCESS_RELATION_H */
