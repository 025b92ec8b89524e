/*
 * access/table.h
 *    Opening and closing tables by identifier or by name.
 *
 * PLACEHOLDER until the access-method interface exists: no relation exists to be opened.
 */
#ifndef ACCESS_TABLE_H
#define ACCESS_TABLE_H

#include "storage/lockdefs.h"
#include "utils/rel.h"

/* Opens the table under the lock (NoLock: none); raises when it does not exist. */
Relation table_open(Oid relation_id, LOCKMODE lock_mode);
/* The same for a relation named by a range variable; raises when there is no such table. */
struct RangeVar;
Relation table_openrv(const struct RangeVar *relation, LOCKMODE lock_mode);
/* Closes it and releases that lock. */
void table_close(Relation relation, LOCKMODE lock_mode);

#endif /* ACCESS_TABLE_H */
