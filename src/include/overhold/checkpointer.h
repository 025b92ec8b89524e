/*
 * overhold/checkpointer.h
 *    The checkpointer process.
 */
#ifndef OVERHOLD_CHECKPOINTER_H
#define OVERHOLD_CHECKPOINTER_H

/* Size and create-or-attach of the checkpointer's request queue in the main segment. */
Size CheckpointerShmemSize(void);
void CheckpointerShmemInit(void);

#endif /* OVERHOLD_CHECKPOINTER_H */
