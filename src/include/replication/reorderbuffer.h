/*
 * replication/reorderbuffer.h
 *    The reorder buffer of logical decoding.
 *
 * PLACEHOLDER until logical decoding exists: only the start-up clean-up.
 */
#ifndef REPLICATION_REORDERBUFFER_H
#define REPLICATION_REORDERBUFFER_H

/* At start-up: removes files that spilled transactions left behind. */
void StartupReorderBuffer(void);

#endif /* REPLICATION_REORDERBUFFER_H */
