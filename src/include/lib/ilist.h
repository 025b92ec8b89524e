/*
 * lib/ilist.h
 *    Intrusive linked lists: the link fields live inside the caller's records, so a record
 *    can sit on several lists at once and the lists never allocate.
 *
 * Two shapes:
 *   - slist: singly linked, the head holds a pointer to the first node; zero-filled memory
 *     is an empty list. Removing an arbitrary node (slist_delete) walks the list.
 *   - dring: a doubly linked ring with the head as sentinel; the first element is the
 *     sentinel's next and the last its prev. A head whose next is null (zero-filled, never
 *     initialised) also counts as empty and becomes a self-linked ring on the first
 *     insertion. The dring_counted_ forms keep an element count beside the ring.
 * The list code only rewires pointers; it never checks that a node is (or is not) on the
 * list it is given, and a caller unlinks a record before freeing it. Nothing here is
 * thread-safe: a list in shared memory is guarded by the lock of the structure holding it.
 * To get from a node to the record containing it, use slist_container / dring_container.
 */
#ifndef LIB_ILIST_H
#define LIB_ILIST_H

/* ----------------------------------------------------------------
 * Singly linked lists
 * ----------------------------------------------------------------
 */
struct slist_node
{
    slist_node *next;
};

struct slist_head
{
    slist_node head; /* head.next is the first node, null when empty */
};

/* Read-only iteration: cur visits each node in order. */
struct slist_iter
{
    slist_node *cur;
};

/*
 * Iteration that allows the body to remove the current node: next is read before the body
 * runs, and prev is the link that points at the current node.
 */
struct slist_mutable_iter
{
    slist_node *cur;
    slist_node *next;
    slist_node *prev;
};

static inline void
slist_init(slist_head *head)
{
    head->head.next = nullptr;
}

static inline bool
slist_is_empty(const slist_head *head)
{
    return head->head.next == nullptr;
}

static inline void
slist_insert_first(slist_head *head, slist_node *node)
{
    node->next = head->head.next;
    head->head.next = node;
}

static inline slist_node *
slist_remove_first(slist_head *head)
{
    slist_node *node = head->head.next;

    Assert(node != nullptr);
    head->head.next = node->next;
    return node;
}

/* Unlinks node, finding it by walking from the head; a node not on the list changes nothing. */
void slist_delete(slist_head *head, const slist_node *node);

/*
 * Within slist_foreach_modify: removes the current node by pointing the link that leads to it
 * past it; the iteration goes on with the next node.
 */
static inline void
slist_delete_current(slist_mutable_iter *iter)
{
    iter->prev->next = iter->next;
    iter->cur = iter->prev; /* so that the step keeps prev on the same link */
}

#define slist_foreach(iter, lhead)                                                  \
    for ((iter).cur = (lhead)->head.next; (iter).cur != nullptr; (iter).cur = (iter).cur->next)

#define slist_foreach_modify(iter, lhead)                                           \
    for ((iter).prev = &(lhead)->head, (iter).cur = (iter).prev->next,              \
        (iter).next = (iter).cur ? (iter).cur->next : nullptr;                      \
         (iter).cur != nullptr;                                                     \
         (iter).prev = (iter).cur, (iter).cur = (iter).next,                        \
        (iter).next = (iter).cur ? (iter).cur->next : nullptr)

/* ----------------------------------------------------------------
 * Doubly linked rings
 * ----------------------------------------------------------------
 */
struct dring_node
{
    dring_node *prev;
    dring_node *next;
};

struct dring_head
{
    dring_node head; /* the sentinel */
};

struct dring_counted_head
{
    dring_head ring;
    uint32 count;
};

struct dring_iter
{
    dring_node *cur;
    dring_node *end;
};

/* Iteration that allows the body to unlink the current node: next is read beforehand. */
struct dring_mutable_iter
{
    dring_node *cur;
    dring_node *next;
    dring_node *end;
};

static inline void
dring_init(dring_head *head)
{
    head->head.next = head->head.prev = &head->head;
}

static inline bool
dring_is_empty(const dring_head *head)
{
    return head->head.next == nullptr || head->head.next == &head->head;
}

/* A zero-filled head becomes a self-linked empty ring before its first insertion. */
static inline void
dring_check_initialized(dring_head *head)
{
    if (head->head.next == nullptr)
        dring_init(head);
}

static inline void
dring_insert_after(dring_node *existing, dring_node *node)
{
    node->prev = existing;
    node->next = existing->next;
    existing->next->prev = node;
    existing->next = node;
}

static inline void
dring_insert_before(dring_node *existing, dring_node *node)
{
    node->next = existing;
    node->prev = existing->prev;
    existing->prev->next = node;
    existing->prev = node;
}

static inline void
dring_insert_first(dring_head *head, dring_node *node)
{
    dring_check_initialized(head);
    dring_insert_after(&head->head, node);
}

static inline void
dring_insert_last(dring_head *head, dring_node *node)
{
    dring_check_initialized(head);
    dring_insert_before(&head->head, node);
}

/* Takes node out of its ring; node's own pointers are left as they were. */
static inline void
dring_unlink(dring_node *node)
{
    node->prev->next = node->next;
    node->next->prev = node->prev;
}

/* As dring_unlink, then clears node's pointers so that it reads as being on no list. */
static inline void
dring_unlink_and_clear(dring_node *node)
{
    dring_unlink(node);
    node->prev = node->next = nullptr;
}

/* Is the node off every list (cleared by dring_unlink_and_clear or never linked)? */
static inline bool
dring_node_is_detached(const dring_node *node)
{
    return node->next == nullptr;
}

static inline dring_node *
dring_first(const dring_head *head)
{
    Assert(!dring_is_empty(head));
    return head->head.next;
}

static inline dring_node *
dring_last(const dring_head *head)
{
    Assert(!dring_is_empty(head));
    return head->head.prev;
}

static inline dring_node *
dring_remove_first(dring_head *head)
{
    dring_node *node = dring_first(head);

    dring_unlink(node);
    return node;
}

static inline void
dring_move_to_front(dring_head *head, dring_node *node)
{
    if (head->head.next == node)
        return;
    dring_unlink(node);
    dring_insert_first(head, node);
}

static inline void
dring_move_to_back(dring_head *head, dring_node *node)
{
    if (head->head.prev == node)
        return;
    dring_unlink(node);
    dring_insert_last(head, node);
}

static inline bool
dring_has_next(const dring_head *head, const dring_node *node)
{
    return node->next != &head->head;
}

static inline bool
dring_has_prev(const dring_head *head, const dring_node *node)
{
    return node->prev != &head->head;
}

/* Forward and backward iteration; a head never initialised holds no elements. */
#define dring_foreach(iter, lhead)                                                   \
    for ((iter).end = &(lhead)->head,                                                \
        (iter).cur = (iter).end->next ? (iter).end->next : (iter).end;               \
         (iter).cur != (iter).end; (iter).cur = (iter).cur->next)

#define dring_reverse_foreach(iter, lhead)                                           \
    for ((iter).end = &(lhead)->head,                                                \
        (iter).cur = (iter).end->prev ? (iter).end->prev : (iter).end;               \
         (iter).cur != (iter).end; (iter).cur = (iter).cur->prev)

#define dring_foreach_modify(iter, lhead)                                            \
    for ((iter).end = &(lhead)->head,                                                \
        (iter).cur = (iter).end->next ? (iter).end->next : (iter).end,               \
        (iter).next = (iter).cur->next;                                              \
         (iter).cur != (iter).end; (iter).cur = (iter).next, (iter).next = (iter).cur->next)

/* ----------------------------------------------------------------
 * Counted rings: the same operations, keeping count up to date
 * ----------------------------------------------------------------
 */
static inline void
dring_counted_init(dring_counted_head *head)
{
    dring_init(&head->ring);
    head->count = 0;
}

static inline bool
dring_counted_is_empty(const dring_counted_head *head)
{
    Assert(dring_is_empty(&head->ring) == (head->count == 0));
    return head->count == 0;
}

static inline uint32
dring_counted_count(const dring_counted_head *head)
{
    return head->count;
}

static inline void
dring_counted_insert_first(dring_counted_head *head, dring_node *node)
{
    dring_insert_first(&head->ring, node);
    head->count++;
}

static inline void
dring_counted_insert_last(dring_counted_head *head, dring_node *node)
{
    dring_insert_last(&head->ring, node);
    head->count++;
}

static inline void
dring_counted_insert_after(dring_counted_head *head, dring_node *existing, dring_node *node)
{
    dring_insert_after(existing, node);
    head->count++;
}

static inline void
dring_counted_insert_before(dring_counted_head *head, dring_node *existing, dring_node *node)
{
    dring_insert_before(existing, node);
    head->count++;
}

static inline void
dring_counted_unlink(dring_counted_head *head, dring_node *node)
{
    Assert(head->count > 0);
    dring_unlink(node);
    head->count--;
}

static inline void
dring_counted_unlink_and_clear(dring_counted_head *head, dring_node *node)
{
    Assert(head->count > 0);
    dring_unlink_and_clear(node);
    head->count--;
}

static inline dring_node *
dring_counted_remove_first(dring_counted_head *head)
{
    Assert(head->count > 0);
    head->count--;
    return dring_remove_first(&head->ring);
}

static inline dring_node *
dring_counted_first(const dring_counted_head *head)
{
    return dring_first(&head->ring);
}

static inline dring_node *
dring_counted_last(const dring_counted_head *head)
{
    return dring_last(&head->ring);
}

static inline void
dring_counted_move_to_front(dring_counted_head *head, dring_node *node)
{
    dring_move_to_front(&head->ring, node);
}

static inline void
dring_counted_move_to_back(dring_counted_head *head, dring_node *node)
{
    dring_move_to_back(&head->ring, node);
}

#define dring_counted_foreach(iter, lhead) dring_foreach(iter, &(lhead)->ring)
#define dring_counted_foreach_modify(iter, lhead) dring_foreach_modify(iter, &(lhead)->ring)

/* ----------------------------------------------------------------
 * From a node to the record that contains it
 * ----------------------------------------------------------------
 */
#define slist_container(type, membername, ptr) \
    ((type *) ((char *) (ptr) - offsetof(type, membername)))
#define dring_container(type, membername, ptr) \
    ((type *) ((char *) (ptr) - offsetof(type, membername)))

#endif /* LIB_ILIST_H */
