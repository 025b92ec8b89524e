/*
 * access/table.h
 *    Opening and closing tables.
 *
 * PLACEHOLDER until the access-method interface exists: no table exists to be opened.
 */
#ifndef ACCESS_TABLE_H
#define ACCESS_TABLE_H

#include "storage/lockdefs.h"
#include "utils/rel.h"

/* Opens the table under the lock (NoLock: none); raises when it does not exist. */
Relation table_open(Oid relationId, LOCKMODE lockmode);
/* Closes it, releasing that lock. */
void table_close(Relation relation, LOCKMODE lockmode);

#endif /* ACCESS_TABLE_H */
