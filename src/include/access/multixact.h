/*
 * access/multixact.h
 *    Multixacts: sets of transactions locking one row.
 *
 * PLACEHOLDER until multixacts exist: only the next identifier to be assigned.
 */
#ifndef ACCESS_MULTIXACT_H
#define ACCESS_MULTIXACT_H

#include "access/transam.h"

/* The multixact identifier the next new multixact will get. */
MultiXactId ReadNextMultiXactId(void);

#endif /* ACCESS_MULTIXACT_H */
