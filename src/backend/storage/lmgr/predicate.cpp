/*
 * predicate.cpp
 *    Predicate locks of serializable transactions.
 *
 * PLACEHOLDER until the locking subsystem builds predicate locking: no transaction holds a
 * predicate lock yet, so there is nothing to release.
 * Its area of the main segment (the predicate-lock tables) takes no room and holds nothing
 * yet.
 */
#include "norvex.h"

#include "storage/predicate.h"

void
ReleasePredicateLocks(bool is_commit, bool is_read_only_safe)
{
}

Size
PredicateLockShmemSize(void)
{
    return 0;
}

void
PredicateLockShmemInit(void)
{
}
