/*
 * replication/origin.h
 *    Replication origins: how far changes from other systems have been applied.
 */
#ifndef REPLICATION_ORIGIN_H
#define REPLICATION_ORIGIN_H

/* Size and create-or-attach of the replication-origin states in the main segment. */
Size ReplicationOriginShmemSize(void);
void ReplicationOriginShmemInit(void);

#endif /* REPLICATION_ORIGIN_H */
