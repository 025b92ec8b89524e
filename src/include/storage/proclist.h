/*
 * storage/proclist.h
 *    Operations on lists of process entries linked by process number (types in
 *    storage/proclist_types.h). Each entry has one ProcListLink per kind of list it can be
 *    on; the operations take the link's offset in QZPROC, so one entry can be on a lock
 *    queue and a condition variable's list at once.
 *
 * The caller holds whatever lock guards the list and the links of its members.
 */
#ifndef STORAGE_PROCLIST_H
#define STORAGE_PROCLIST_H

#include "storage/proc.h"
#include "storage/proclist_types.h"

static inline void
proclist_init(ProcList *list)
{
    list->head = list->tail = INVALID_PROC_NUMBER;
}

static inline bool
proclist_is_empty(const ProcList *list)
{
    return list->head == INVALID_PROC_NUMBER;
}

static inline ProcListLink *
proclist_link(ProcNumber procno, size_t link_offset)
{
    return (ProcListLink *) ((char *) GetQZProcByNumber(procno) + link_offset);
}

static inline void
proclist_push_head_offset(ProcList *list, ProcNumber procno, size_t link_offset)
{
    ProcListLink *link = proclist_link(procno, link_offset);

    Assert(link->next == 0 && link->prev == 0);
    if (list->head == INVALID_PROC_NUMBER) {
        link->next = link->prev = INVALID_PROC_NUMBER;
        list->head = list->tail = procno;
    } else {
        proclist_link(list->head, link_offset)->prev = procno;
        link->prev = INVALID_PROC_NUMBER;
        link->next = list->head;
        list->head = procno;
    }
}

static inline void
proclist_push_tail_offset(ProcList *list, ProcNumber procno, size_t link_offset)
{
    ProcListLink *link = proclist_link(procno, link_offset);

    Assert(link->next == 0 && link->prev == 0);
    if (list->tail == INVALID_PROC_NUMBER) {
        link->next = link->prev = INVALID_PROC_NUMBER;
        list->head = list->tail = procno;
    } else {
        proclist_link(list->tail, link_offset)->next = procno;
        link->prev = list->tail;
        link->next = INVALID_PROC_NUMBER;
        list->tail = procno;
    }
}

/* Unlinks procno, which must be on the list, and resets its link to (0, 0). */
static inline void
proclist_delete_offset(ProcList *list, ProcNumber procno, size_t link_offset)
{
    ProcListLink *link = proclist_link(procno, link_offset);

    Assert(link->next != 0 || link->prev != 0);
    if (link->prev == INVALID_PROC_NUMBER)
        list->head = link->next;
    else
        proclist_link(link->prev, link_offset)->next = link->next;
    if (link->next == INVALID_PROC_NUMBER)
        list->tail = link->prev;
    else
        proclist_link(link->next, link_offset)->prev = link->prev;
    link->next = link->prev = 0;
}

/* Whether procno is on a list of this kind (the caller knows which one it could be). */
static inline bool
proclist_contains_offset(ProcNumber procno, size_t link_offset)
{
    const ProcListLink *link = proclist_link(procno, link_offset);

    return !(link->next == 0 && link->prev == 0);
}

/* Takes the head off a non-empty list and returns it. */
static inline ProcNumber
proclist_pop_head_offset(ProcList *list, size_t link_offset)
{
    ProcNumber head = list->head;

    Assert(head != INVALID_PROC_NUMBER);
    proclist_delete_offset(list, head, link_offset);
    return head;
}

#define proclist_push_head(list, procno, link_member)                            \
    proclist_push_head_offset((list), (procno), offsetof(QZPROC, link_member))
#define proclist_push_tail(list, procno, link_member)                            \
    proclist_push_tail_offset((list), (procno), offsetof(QZPROC, link_member))
#define proclist_delete(list, procno, link_member)                               \
    proclist_delete_offset((list), (procno), offsetof(QZPROC, link_member))
#define proclist_contains(procno, link_member)                                   \
    proclist_contains_offset((procno), offsetof(QZPROC, link_member))
#define proclist_pop_head(list, link_member)                                     \
    proclist_pop_head_offset((list), offsetof(QZPROC, link_member))

/*
 * Walks a list with a ProcNumber variable; the body may delete the current member (the
 * next one is read beforehand).
 */
#define proclist_foreach_modify(procno, next_procno, list, link_member)          \
    for ((procno) = (list)->head,                                                \
        (next_procno) = (procno) == INVALID_PROC_NUMBER                          \
                            ? INVALID_PROC_NUMBER                                \
                            : GetQZProcByNumber(procno)->link_member.next;       \
         (procno) != INVALID_PROC_NUMBER;                                        \
         (procno) = (next_procno),                                               \
        (next_procno) = (procno) == INVALID_PROC_NUMBER                          \
                            ? INVALID_PROC_NUMBER                                \
                            : GetQZProcByNumber(procno)->link_member.next)

#endif /* STORAGE_PROCLIST_H */
