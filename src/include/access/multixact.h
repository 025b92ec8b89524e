/*
 * access/multixact.h
 *    Multixacts: sets of transactions that lock one row version, at most one of which
 *    updated it. Each set is stored in two status logs: the offsets log gives a multixact's
 *    first position in the member space, the members log holds the members.
 */
#ifndef ACCESS_MULTIXACT_H
#define ACCESS_MULTIXACT_H

#include "access/transam.h"
#include "storage/sync.h"

/* How a member holds the row; 4 and 5 are updates. */
typedef enum MultiXactStatus
{
    MultiXactStatusForKeyShare = 0x00,
    MultiXactStatusForShare = 0x01,
    MultiXactStatusForNoKeyUpdate = 0x02,
    MultiXactStatusForUpdate = 0x03,
    MultiXactStatusNoKeyUpdate = 0x04,
    MultiXactStatusUpdate = 0x05,
} MultiXactStatus;

#define MaxMultiXactStatus MultiXactStatusUpdate
#define ISUPDATE_from_mxstatus(status) ((status) > MultiXactStatusForUpdate)

typedef struct MultiXactMember
{
    TransactionId xid;
    MultiXactStatus status;
} MultiXactMember;

/* Log records of resource manager "MultiXact". */
#include "access/rmgr.h"
#define XLOG_MULTIXACT_ZERO_OFF_PAGE 0x00
#define XLOG_MULTIXACT_ZERO_MEM_PAGE 0x10
#define XLOG_MULTIXACT_CREATE_ID 0x20
#define XLOG_MULTIXACT_TRUNCATE_ID 0x30

typedef struct xl_multixact_create
{
    MultiXactId mid;
    MultiXactOffset moff;
    int32 nmembers;
    /* then nmembers MultiXactMember */
} xl_multixact_create;

#define SizeOfMultiXactCreate (sizeof(xl_multixact_create))

typedef struct xl_multixact_truncate
{
    Oid oldestMultiDB;
    MultiXactId startTruncOff; /* first truncated multixact */
    MultiXactId endTruncOff;   /* the new oldest multixact */
    MultiXactOffset startTruncMemb;
    MultiXactOffset endTruncMemb;
} xl_multixact_truncate;

#define SizeOfMultiXactTruncate (sizeof(xl_multixact_truncate))

/* Size and create-or-attach of the multixact buffers and state in the main segment. */
Size MultiXactShmemSize(void);
void MultiXactShmemInit(void);

MultiXactId MultiXactIdCreate(TransactionId xid1, MultiXactStatus status1, TransactionId xid2,
                              MultiXactStatus status2);
/* Sorts members in place. */
MultiXactId MultiXactIdCreateFromMembers(int nmembers, MultiXactMember *members);
MultiXactId MultiXactIdExpand(MultiXactId multi, TransactionId xid, MultiXactStatus status);
/* The member count with the members palloc'd in *members, or -1 when not available. */
int GetMultiXactIdMembers(MultiXactId multi, MultiXactMember **members, bool from_pgupgrade,
                          bool isLockOnly);
bool MultiXactIdIsRunning(MultiXactId multi, bool isLockOnly);
void MultiXactIdSetOldestMember(void);
MultiXactId GetOldestMultiXactId(void);

bool MultiXactIdPrecedes(MultiXactId multi1, MultiXactId multi2);
bool MultiXactIdPrecedesOrEquals(MultiXactId multi1, MultiXactId multi2);

/* The next id to assign (0 read as 1); the oldest that may exist and the next. */
MultiXactId ReadNextMultiXactId(void);
void ReadMultiXactIdRange(MultiXactId *oldest, MultiXactId *next);

/* "%u %d[%u (%s), ...]" in a buffer replaced by the next call. */
char *mxid_to_string(MultiXactId multi, int nmembers, MultiXactMember *members);

/* Transaction hooks and two-phase callbacks. */
void AtEOXact_MultiXact(void);
void AtPrepare_MultiXact(void);
void PostPrepare_MultiXact(TransactionId xid);
void multixact_twophase_recover(TransactionId xid, uint16 info, void *recdata, uint32 len);
void multixact_twophase_postcommit(TransactionId xid, uint16 info, void *recdata, uint32 len);
void multixact_twophase_postabort(TransactionId xid, uint16 info, void *recdata, uint32 len);

/* Limits, truncation and start-up. */
void SetMultiXactIdLimit(MultiXactId oldest_datminmxid, Oid oldest_datoid, bool is_startup);
void MultiXactAdvanceOldest(MultiXactId oldestMulti, Oid oldestMultiDB);
void MultiXactAdvanceNextMXact(MultiXactId minMulti, MultiXactOffset minMultiOffset);
void MultiXactSetNextMXact(MultiXactId nextMulti, MultiXactOffset nextMultiOffset);
int MultiXactMemberFreezeThreshold(void);
void MultiXactGetCheckptMulti(bool is_shutdown, MultiXactId *nextMulti,
                              MultiXactOffset *nextMultiOffset, MultiXactId *oldestMulti,
                              Oid *oldestMultiDB);
void BootStrapMultiXact(void);
void StartupMultiXact(void);
void TrimMultiXact(void);
void CheckPointMultiXact(void);
void TruncateMultiXact(MultiXactId newOldestMulti, Oid newOldestMultiDB);

/* Replays a record of multixacts: its info byte, main data, and the record's own xid. */
void multixact_redo_record(uint8 info, const char *data, TransactionId record_xid);
/* Replays a record of the multixact logs, as the resource-manager table calls it. */
void multixact_redo(struct XLogReaderState *record);

/* Syncs the segment the tag names, its path in path (1,024 bytes); 0, or -1 with errno. */
int multixactoffsetssyncfiletag(const FileTag *ftag, char *path);
int multixactmemberssyncfiletag(const FileTag *ftag, char *path);

#endif /* ACCESS_MULTIXACT_H */
