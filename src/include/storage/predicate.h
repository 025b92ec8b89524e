/*
 * storage/predicate.h
 *    Predicate locks of serializable transactions.
 *
 * PLACEHOLDER until the locking subsystem builds predicate locking: no transaction takes
 * predicate locks yet.
 */
#ifndef STORAGE_PREDICATE_H
#define STORAGE_PREDICATE_H

/* Releases the predicate locks of the transaction that ends. */
void ReleasePredicateLocks(bool is_commit, bool is_read_only_safe);

/* Size and create-or-attach of the predicate-lock tables in the main segment. */
Size PredicateLockShmemSize(void);
void PredicateLockShmemInit(void);

#endif /* STORAGE_PREDICATE_H */
