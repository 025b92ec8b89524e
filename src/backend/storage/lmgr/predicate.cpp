/*
 * predicate.cpp
 *    Predicate locks of serializable transactions.
 *
 * PLACEHOLDER until the locking subsystem builds predicate locking: no transaction holds a
 * predicate lock yet, so there is nothing to release.
 */
#include "norvex.h"

#include "storage/predicate.h"

void
ReleasePredicateLocks(bool is_commit, bool is_read_only_safe)
{
}
