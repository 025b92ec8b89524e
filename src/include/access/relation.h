/*
 * access/relation.h
 *    Opening and closing relations of any kind.
 *
 * PLACEHOLDER until the access-method interface exists: no relation exists to be opened.
 */
#ifndef ACCESS_RELATION_H
#define ACCESS_RELATION_H

#include "storage/lockdefs.h"
#include "utils/rel.h"

struct RangeVar;

/* Opens the named relation under the lock; raises when it does not exist. */
Relation relation_openrv(const struct RangeVar *relation, LOCKMODE lock_mode);
/* Closes it and releases that lock. */
void relation_close(Relation relation, LOCKMODE lock_mode);

#endif /* ACCESS_RELATION_H */
