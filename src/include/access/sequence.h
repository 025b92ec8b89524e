/*
 * access/sequence.h
 *    Opening and closing sequences: relation opening with a check that the relation is one.
 */
#ifndef ACCESS_SEQUENCE_H
#define ACCESS_SEQUENCE_H

#include "access/relation.h"

/* Opens the sequence under the lock; ERROR for any other kind of relation. */
Relation sequence_open(Oid relation_id, LOCKMODE lock_mode);
void sequence_close(Relation relation, LOCKMODE lock_mode);

#endif /* ACCESS_SEQUENCE_H */
