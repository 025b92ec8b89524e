/*
 * access/nbtree.h
 *    B-tree utilities.
 */
#ifndef ACCESS_NBTREE_H
#define ACCESS_NBTREE_H

/* Size and create-or-attach of the B-tree vacuum cycles in the main segment. */
Size BTreeShmemSize(void);
void BTreeShmemInit(void);

#endif /* ACCESS_NBTREE_H */
