/*
 * storage/proclist_types.h
 *    Lists of process entries linked by process number, which stay valid in shared memory
 *    whatever address a process maps it at: the wait queues of lightweight locks and
 *    condition variables (operations in storage/proclist.h).
 */
#ifndef STORAGE_PROCLIST_TYPES_H
#define STORAGE_PROCLIST_TYPES_H

/* Head and tail process numbers; both -1 when the list is empty. */
typedef struct ProcList
{
    int32 head;
    int32 tail;
} ProcList;

/*
 * One entry's place in one kind of list. (0, 0) is on no list; a sole member has
 * next = prev = -1. No member of a list of distinct entries can have 0 both before and
 * after it, so (0, 0) is never a real place.
 */
typedef struct ProcListLink
{
    int32 next;
    int32 prev;
} ProcListLink;

#endif /* STORAGE_PROCLIST_TYPES_H */
