/*
 * replication/origin.h
 *    Replication origins: how far changes from other systems have been applied.
 */
#ifndef REPLICATION_ORIGIN_H
#define REPLICATION_ORIGIN_H

#include "utils/timestamp.h"

#include "access/xlogdefs.h"

/* The origin this session replays changes of; records may carry it. */
extern QZ_EXPORT RepOriginId replorigin_session_origin;

/* Size and create-or-attach of the replication-origin states in the main segment. */
Size ReplicationOriginShmemSize(void);
void ReplicationOriginShmemInit(void);

/* Loads the origins' progress at start-up; saves it at a checkpoint. */
void StartupReplicationOrigin(void);
void CheckPointReplicationOrigin(void);
/* Do not replicate changes of this origin; and the session's replayed position and time. */
#define DoNotReplicateId ((RepOriginId) 65535)
extern QZ_EXPORT XLogRecPtr replorigin_session_origin_lsn;
extern QZ_EXPORT TimestampTz replorigin_session_origin_timestamp;

/* Moves the progress of the session's origin, and of an origin during replay. */
void replorigin_session_advance(XLogRecPtr remote_commit, XLogRecPtr local_commit);
void replorigin_advance(RepOriginId node, XLogRecPtr remote_commit, XLogRecPtr local_commit,
                        bool go_backward, bool wal_log);

#endif /* REPLICATION_ORIGIN_H */
