/*
 * replication/origin.h
 *    Replication origins: how far changes from other systems have been applied.
 */
#ifndef REPLICATION_ORIGIN_H
#define REPLICATION_ORIGIN_H

#include "access/xlogdefs.h"

/* The origin this session replays changes of; records may carry it. */
extern QZ_EXPORT RepOriginId replorigin_session_origin;

/* Size and create-or-attach of the replication-origin states in the main segment. */
Size ReplicationOriginShmemSize(void);
void ReplicationOriginShmemInit(void);

/* Loads the origins' progress at start-up; saves it at a checkpoint. */
void StartupReplicationOrigin(void);
void CheckPointReplicationOrigin(void);

#endif /* REPLICATION_ORIGIN_H */
