/*
 * utils/wait_event.h
 *    The wait event of the process: a 32-bit code (class in the top byte, event number in
 *    the low bits) stored while the process waits and cleared to 0 afterwards, so that
 *    others can see what it waits for.
 */
#ifndef UTILS_WAIT_EVENT_H
#define UTILS_WAIT_EVENT_H

/* Where the process stores its current wait event. */
extern QZ_EXPORT uint32 *my_wait_event_info;

/* Points the word into the process entry once the process has one, and back at exit. */
void qzstat_set_wait_event_storage(uint32 *wait_event_info);
void qzstat_reset_wait_event_storage(void);

/* A plain store each: others read the word without a lock and may see either value. */
static inline void
qzstat_report_wait_start(uint32 wait_event_info)
{
    *(volatile uint32 *) my_wait_event_info = wait_event_info;
}

static inline void
qzstat_report_wait_end(void)
{
    *(volatile uint32 *) my_wait_event_info = 0;
}

/* Size and create-or-attach of the custom wait events' area in the main segment. */
Size WaitEventCustomShmemSize(void);
void WaitEventCustomShmemInit(void);

/* Wait-event classes. */
#define QZ_WAIT_LWLOCK 0x01000000U
#define QZ_WAIT_LOCK 0x03000000U /* event number: the lock tag's type */
#define QZ_WAIT_BUFFERPIN 0x04000000U
#define QZ_WAIT_ACTIVITY 0x05000000U
#define QZ_WAIT_CLIENT 0x06000000U
#define QZ_WAIT_IPC 0x08000000U
#define QZ_WAIT_TIMEOUT 0x09000000U
#define QZ_WAIT_IO 0x0A000000U

/* Events of the Activity class, numbered by their place in the class's list. */
#define WAIT_EVENT_BGWRITER_HIBERNATE (QZ_WAIT_ACTIVITY | 2)     /* "BgwriterHibernate" */
#define WAIT_EVENT_BGWRITER_MAIN (QZ_WAIT_ACTIVITY | 3)          /* "BgwriterMain" */
#define WAIT_EVENT_CHECKPOINTER_MAIN (QZ_WAIT_ACTIVITY | 4)      /* "CheckpointerMain" */
#define WAIT_EVENT_CHECKPOINTER_SHUTDOWN (QZ_WAIT_ACTIVITY | 5)  /* "CheckpointerShutdown" */
#define WAIT_EVENT_RECOVERY_WAL_STREAM (QZ_WAIT_ACTIVITY | 10)   /* "RecoveryWalStream" */
#define WAIT_EVENT_WAL_WRITER_MAIN (QZ_WAIT_ACTIVITY | 17)       /* "WalWriterMain" */

/* The one event of the BufferPin class. */
#define WAIT_EVENT_BUFFER_PIN (QZ_WAIT_BUFFERPIN | 0)

/* Events of the IPC class, numbered by their place in the class's list. */
#define WAIT_EVENT_BGWORKER_SHUTDOWN (QZ_WAIT_IPC | 5) /* "BgworkerShutdown" */
#define WAIT_EVENT_BGWORKER_STARTUP (QZ_WAIT_IPC | 6)  /* "BgworkerStartup" */
#define WAIT_EVENT_BTREE_PAGE (QZ_WAIT_IPC | 7) /* "BtreePage" */
#define WAIT_EVENT_BUFFER_IO (QZ_WAIT_IPC | 8) /* "BufferIo" */
#define WAIT_EVENT_CHECKPOINT_DELAY_COMPLETE (QZ_WAIT_IPC | 9) /* "CheckpointDelayComplete" */
#define WAIT_EVENT_CHECKPOINT_DELAY_START (QZ_WAIT_IPC | 10)   /* "CheckpointDelayStart" */
#define WAIT_EVENT_CHECKPOINT_DONE (QZ_WAIT_IPC | 11)          /* "CheckpointDone" */
#define WAIT_EVENT_CHECKPOINT_START (QZ_WAIT_IPC | 12)         /* "CheckpointStart" */
#define WAIT_EVENT_RECOVERY_CONFLICT_SNAPSHOT (QZ_WAIT_IPC | 44)   /* "RecoveryConflictSnapshot" */
#define WAIT_EVENT_RECOVERY_CONFLICT_TABLESPACE (QZ_WAIT_IPC | 45) /* "RecoveryConflictTablespace" */
#define WAIT_EVENT_RECOVERY_PAUSE (QZ_WAIT_IPC | 47)           /* "RecoveryPause" */
/* Events of the IPC class, numbered by their place in the class's list. */
#define WAIT_EVENT_PROCARRAY_GROUP_UPDATE (QZ_WAIT_IPC | 41) /* "ProcarrayGroupUpdate" */
#define WAIT_EVENT_PROC_SIGNAL_BARRIER (QZ_WAIT_IPC | 42)    /* "ProcSignalBarrier" */

/* Events of the Client class, numbered by their place in the class's list. */
#define WAIT_EVENT_CLIENT_READ (QZ_WAIT_CLIENT | 0)  /* "ClientRead" */
#define WAIT_EVENT_CLIENT_WRITE (QZ_WAIT_CLIENT | 1) /* "ClientWrite" */

/* Events of the Timeout class, numbered by their place in the class's list. */
#define WAIT_EVENT_CHECKPOINT_WRITE_DELAY (QZ_WAIT_TIMEOUT | 1) /* "CheckpointWriteDelay" */
#define WAIT_EVENT_RECOVERY_APPLY_DELAY (QZ_WAIT_TIMEOUT | 3)            /* "RecoveryApplyDelay" */
#define WAIT_EVENT_RECOVERY_RETRIEVE_RETRY_INTERVAL (QZ_WAIT_TIMEOUT | 4) /* "RecoveryRetrieveRetryInterval" */
#define WAIT_EVENT_REGISTER_SYNC_REQUEST (QZ_WAIT_TIMEOUT | 5)
#define WAIT_EVENT_SPIN_DELAY (QZ_WAIT_TIMEOUT | 6)

/* Events of the I/O class, numbered by their place in the class's list. */
#define WAIT_EVENT_AIO_IO_COMPLETION (QZ_WAIT_IO | 0)         /* "AioIoCompletion" */
#define WAIT_EVENT_BUFFILE_READ (QZ_WAIT_IO | 6)              /* "BuffileRead" */
#define WAIT_EVENT_BUFFILE_TRUNCATE (QZ_WAIT_IO | 7)          /* "BuffileTruncate" */
#define WAIT_EVENT_BUFFILE_WRITE (QZ_WAIT_IO | 8)             /* "BuffileWrite" */
#define WAIT_EVENT_CONTROL_FILE_READ (QZ_WAIT_IO | 9)         /* "ControlFileRead" */
#define WAIT_EVENT_CONTROL_FILE_SYNC (QZ_WAIT_IO | 10)        /* "ControlFileSync" */
#define WAIT_EVENT_CONTROL_FILE_SYNC_UPDATE (QZ_WAIT_IO | 11)
#define WAIT_EVENT_CONTROL_FILE_WRITE (QZ_WAIT_IO | 12)       /* "ControlFileWrite" */
#define WAIT_EVENT_CONTROL_FILE_WRITE_UPDATE (QZ_WAIT_IO | 13)
#define WAIT_EVENT_COPY_FILE_READ (QZ_WAIT_IO | 15)            /* "CopyFileRead" */
#define WAIT_EVENT_COPY_FILE_WRITE (QZ_WAIT_IO | 16)           /* "CopyFileWrite" */
#define WAIT_EVENT_DATA_FILE_EXTEND (QZ_WAIT_IO | 17)         /* "DataFileExtend" */
#define WAIT_EVENT_DATA_FILE_FLUSH (QZ_WAIT_IO | 18)          /* "DataFileFlush" */
#define WAIT_EVENT_DATA_FILE_IMMEDIATE_SYNC (QZ_WAIT_IO | 19) /* "DataFileImmediateSync" */
#define WAIT_EVENT_DATA_FILE_PREFETCH (QZ_WAIT_IO | 20)       /* "DataFilePrefetch" */
#define WAIT_EVENT_DATA_FILE_READ (QZ_WAIT_IO | 21)           /* "DataFileRead" */
#define WAIT_EVENT_DATA_FILE_SYNC (QZ_WAIT_IO | 22)           /* "DataFileSync" */
#define WAIT_EVENT_DATA_FILE_TRUNCATE (QZ_WAIT_IO | 23)       /* "DataFileTruncate" */
#define WAIT_EVENT_DATA_FILE_WRITE (QZ_WAIT_IO | 24)          /* "DataFileWrite" */
#define WAIT_EVENT_LOCK_FILE_ADDTODATADIR_READ (QZ_WAIT_IO | 27) /* "LockFileAddtodatadirRead" */
#define WAIT_EVENT_LOCK_FILE_ADDTODATADIR_SYNC (QZ_WAIT_IO | 28) /* "LockFileAddtodatadirSync" */
#define WAIT_EVENT_LOCK_FILE_ADDTODATADIR_WRITE (QZ_WAIT_IO | 29) /* "LockFileAddtodatadirWrite" */
#define WAIT_EVENT_LOCK_FILE_CREATE_READ (QZ_WAIT_IO | 30) /* "LockFileCreateRead" */
#define WAIT_EVENT_LOCK_FILE_CREATE_SYNC (QZ_WAIT_IO | 31) /* "LockFileCreateSync" */
#define WAIT_EVENT_LOCK_FILE_CREATE_WRITE (QZ_WAIT_IO | 32) /* "LockFileCreateWrite" */
#define WAIT_EVENT_LOCK_FILE_RECHECKDATADIR_READ (QZ_WAIT_IO | 33) /* "LockFileRecheckdatadirRead" */
#define WAIT_EVENT_SLRU_FLUSH_SYNC (QZ_WAIT_IO | 50) /* "SlruFlushSync" */
#define WAIT_EVENT_SLRU_READ (QZ_WAIT_IO | 51)       /* "SlruRead" */
#define WAIT_EVENT_SLRU_SYNC (QZ_WAIT_IO | 52)       /* "SlruSync" */
#define WAIT_EVENT_SLRU_WRITE (QZ_WAIT_IO | 53)      /* "SlruWrite" */

/* Events of the IPC class, numbered by their place in the class's list. */
#define WAIT_EVENT_XACT_GROUP_UPDATE (QZ_WAIT_IPC | 56) /* "XactGroupUpdate" */
#define WAIT_EVENT_WAL_BOOTSTRAP_SYNC (QZ_WAIT_IO | 68)     /* "WalBootstrapSync" */
#define WAIT_EVENT_WAL_BOOTSTRAP_WRITE (QZ_WAIT_IO | 69)    /* "WalBootstrapWrite" */
#define WAIT_EVENT_WAL_COPY_READ (QZ_WAIT_IO | 70)          /* "WalCopyRead" */
#define WAIT_EVENT_WAL_COPY_SYNC (QZ_WAIT_IO | 71)          /* "WalCopySync" */
#define WAIT_EVENT_WAL_COPY_WRITE (QZ_WAIT_IO | 72)         /* "WalCopyWrite" */
#define WAIT_EVENT_WAL_INIT_SYNC (QZ_WAIT_IO | 73)          /* "WalInitSync" */
#define WAIT_EVENT_WAL_INIT_WRITE (QZ_WAIT_IO | 74)         /* "WalInitWrite" */
#define WAIT_EVENT_WAL_READ (QZ_WAIT_IO | 75)               /* "WalRead" */
#define WAIT_EVENT_WAL_SYNC (QZ_WAIT_IO | 78)               /* "WalSync" */
#define WAIT_EVENT_WAL_SYNC_METHOD_ASSIGN (QZ_WAIT_IO | 79) /* "WalSyncMethodAssign" */
#define WAIT_EVENT_WAL_WRITE (QZ_WAIT_IO | 80)              /* "WalWrite" */

#endif /* UTILS_WAIT_EVENT_H */
