/*
 * shmem_child.h
 *    What the shared-memory tests and their child program (shmem_child.cpp) exchange in the
 *    segment, just after its header.
 *
 * The child is started as "shmem_child <mode> <descriptor> <segment address>
 * <protective region address>" with the segment's descriptors inherited; addresses in hex.
 * Modes:
 *   attach     maps the segment, answers parent_pattern in child_reply, sets
 *              segment_close_on_exec when the inherited segment descriptor is close-on-exec
 *              again, prints "attached", then keeps the segment until its standard input ends
 *   release    lets go of the segment without mapping it (as the log collector does),
 *              prints "released", then waits for the end of its standard input
 *   semaphore  maps the segment, sets ready, waits on semaphore 0 (SIGUSR1 sets
 *              handler_ran meanwhile), then sets acquired
 *   create     (no further arguments; the data directory in QZ_TEST_DATADIR) creates a
 *              segment there and prints "created"
 */
#ifndef SHMEM_CHILD_H
#define SHMEM_CHILD_H

typedef struct ChildExchange
{
    volatile uint32 parent_pattern;
    volatile uint32 child_reply;
    volatile uint32 ready;
    volatile uint32 handler_ran;
    volatile uint32 acquired;
    volatile uint32 segment_close_on_exec;
} ChildExchange;

#define CHILD_EXCHANGE_OFFSET 64

static inline ChildExchange *
child_exchange(void *segment)
{
    return (ChildExchange *) ((char *) segment + CHILD_EXCHANGE_OFFSET);
}

/* What the child answers to a pattern. */
static inline uint32
child_answer(uint32 pattern)
{
    return ~pattern;
}

#endif /* SHMEM_CHILD_H */
