/*
 * access/rmgr.h
 *    The resource-manager table: for the byte that every log record carries, the routines
 *    that replay it, describe it, name its kind, prepare and finish replay, mask a page for
 *    consistency checks and feed logical decoding.
 *
 * Ids 0 .. RM_MAX_BUILTIN_ID are the built-in managers of access/rmgrlist.h; ids from
 * RM_MIN_CUSTOM_ID up are filled by modules of shared_preload_libraries at each process's
 * start; the ids between stay empty. Each process writes its own table only while it loads
 * those modules and reads it without locks afterwards.
 */
#ifndef ACCESS_RMGR_H
#define ACCESS_RMGR_H

#include "access/xlogdefs.h"
#include "storage/block.h"

struct XLogReaderState;
struct StringInfoData;
struct LogicalDecodingContext;
struct XLogRecordBuffer;

/* Ids of the built-in managers, from the list. */
#define QZ_RMGR(symname, name, redo, desc, identify, startup, cleanup, mask, decode) symname,
typedef enum RmgrIds
{
#include "access/rmgrlist.h"
    RM_NEXT_ID
} RmgrIds;
#undef QZ_RMGR

#define RM_MAX_ID UINT8_MAX
#define RM_MAX_BUILTIN_ID (RM_NEXT_ID - 1)
#define RM_MIN_CUSTOM_ID 128
#define RM_MAX_CUSTOM_ID UINT8_MAX
#define RM_N_IDS (UINT8_MAX + 1)
#define RM_N_BUILTIN_IDS (RM_MAX_BUILTIN_ID + 1)
#define RM_N_CUSTOM_IDS (RM_MAX_CUSTOM_ID - RM_MIN_CUSTOM_ID + 1)

static inline bool
IsBuiltinRmgrId(int rmid)
{
    return rmid >= 0 && rmid <= RM_MAX_BUILTIN_ID;
}

static inline bool
IsCustomRmgrId(int rmid)
{
    return rmid >= RM_MIN_CUSTOM_ID && rmid <= RM_MAX_CUSTOM_ID;
}

/* One entry; an entry whose name is null is empty. */
typedef struct RmgrData
{
    const char *rm_name;
    void (*rm_redo)(struct XLogReaderState *record);
    void (*rm_desc)(struct StringInfoData *buf, struct XLogReaderState *record);
    const char *(*rm_identify)(uint8 info);
    void (*rm_startup)(void);
    void (*rm_cleanup)(void);
    void (*rm_mask)(char *pagedata, BlockNumber blkno);
    void (*rm_decode)(struct LogicalDecodingContext *ctx, struct XLogRecordBuffer *buf);
} RmgrData;

extern QZ_EXPORT RmgrData RmgrTable[RM_N_IDS];

static inline bool
RmgrIdIsRegistered(int rmid)
{
    return RmgrTable[rmid & UINT8_MAX].rm_name != nullptr;
}

/* Raises the error of a record whose manager is not registered; does not return. */
[[noreturn]] void RmgrNotFound(RmgrId rmid);

/* The entry of a registered manager; the not-registered error otherwise. */
static inline RmgrData
LookupRmgr(RmgrId rmid)
{
    if (!RmgrIdIsRegistered(rmid))
        RmgrNotFound(rmid);
    return RmgrTable[rmid];
}

/* For modules' _QZ_init while shared_preload_libraries load. */
QZ_EXPORT void RegisterCustomRmgr(RmgrId rmid, const RmgrData *rmgr);

/* Before the first and after the last replayed record: every registered startup, cleanup. */
void RmgrStartup(void);
void RmgrCleanup(void);

#endif /* ACCESS_RMGR_H */
