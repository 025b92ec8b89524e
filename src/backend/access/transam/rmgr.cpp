/*
 * rmgr.cpp
 *    The resource-manager table: the built-in rows made from access/rmgrlist.h, the
 *    registration of modules' managers, the one error for an id nobody registered, the
 *    start and clean-up calls around replay and the SQL listing of the table.
 *
 * Relies on: the routines each row names, declared here from the same list (their own
 * subsystems define them), and the flag that says the preloaded modules are loading.
 *
 * Invariants: a name is unique among registered entries without regard to case; ids
 * between the built-in ones and RM_MIN_CUSTOM_ID stay empty; a process changes its table
 * only while its preloaded modules load, so readers need no lock.
 */
#include "norvex.h"

#include "access/rmgr.h"
#include "access/xlogreader.h"
#include "fmgr.h"
#include "funcapi.h"
#include "lib/stringinfo.h"
#include "miscadmin.h"
#include "port/qz_strings.h"
#include "utils/builtins.h"
#include "utils/fmgrprotos.h"
#include "utils/tuplestore.h"
#include "utils/varlena.h"

/* Declarations of the routines every row has. */
#define DECLARE_REDO(fn) void fn(XLogReaderState *record);
#define DECLARE_DESC(fn) void fn(StringInfo buf, XLogReaderState *record);
#define DECLARE_IDENTIFY(fn) const char *fn(uint8 info);

/* NONE stands for "no routine": a null pointer in the table. */
#define NONE nullptr
#define ROUTINE(type, fn) ((type) (fn))

#define QZ_RMGR(symname, name, redo, desc, identify, startup, cleanup, mask, decode) \
    DECLARE_REDO(redo) DECLARE_DESC(desc) DECLARE_IDENTIFY(identify)
#include "access/rmgrlist.h"
#undef QZ_RMGR

/* The optional routines the list names. */
void btree_xlog_startup(void);
void btree_xlog_cleanup(void);
void gin_xlog_startup(void);
void gin_xlog_cleanup(void);
void gist_xlog_startup(void);
void gist_xlog_cleanup(void);
void spg_xlog_startup(void);
void spg_xlog_cleanup(void);
void heap_mask(char *pagedata, BlockNumber blkno);
void btree_mask(char *pagedata, BlockNumber blkno);
void hash_mask(char *pagedata, BlockNumber blkno);
void gin_mask(char *pagedata, BlockNumber blkno);
void gist_mask(char *pagedata, BlockNumber blkno);
void seq_mask(char *pagedata, BlockNumber blkno);
void spg_mask(char *pagedata, BlockNumber blkno);
void brin_mask(char *pagedata, BlockNumber blkno);
void generic_mask(char *pagedata, BlockNumber blkno);
void xlog_decode(LogicalDecodingContext *ctx, XLogRecordBuffer *buf);
void xact_decode(LogicalDecodingContext *ctx, XLogRecordBuffer *buf);
void standby_decode(LogicalDecodingContext *ctx, XLogRecordBuffer *buf);
void heap2_decode(LogicalDecodingContext *ctx, XLogRecordBuffer *buf);
void heap_decode(LogicalDecodingContext *ctx, XLogRecordBuffer *buf);
void logicalmsg_decode(LogicalDecodingContext *ctx, XLogRecordBuffer *buf);

#define QZ_RMGR(symname, name, redo, desc, identify, startup, cleanup, mask, decode) \
    {name,                                                                         \
     redo,                                                                         \
     desc,                                                                         \
     identify,                                                                     \
     ROUTINE(void (*)(void), startup),                                             \
     ROUTINE(void (*)(void), cleanup),                                             \
     ROUTINE(void (*)(char *, BlockNumber), mask),                                 \
     ROUTINE(void (*)(LogicalDecodingContext *, XLogRecordBuffer *), decode)},

RmgrData RmgrTable[RM_N_IDS] = {
#include "access/rmgrlist.h"
};
#undef QZ_RMGR

StaticAssertDecl(RM_N_BUILTIN_IDS == 22, "22 built-in resource managers");
StaticAssertDecl(RM_MAX_BUILTIN_ID < RM_MIN_CUSTOM_ID, "built-in ids below the custom ones");

void
RmgrNotFound(RmgrId rmid)
{
    ereport(ERROR, errmsg("resource manager with ID %d not registered", rmid),
            errhint("Include the extension module that implements this resource manager in "
                    "\"shared_preload_libraries\"."));
    qz_unreachable();
}

void
RegisterCustomRmgr(RmgrId rmid, const RmgrData *rmgr)
{
    if (rmgr->rm_name == nullptr || rmgr->rm_name[0] == '\0')
        ereport(ERROR, errmsg("custom resource manager name is invalid"),
                errhint("Provide a non-empty name for the custom resource manager."));
    if (!IsCustomRmgrId(rmid))
        ereport(ERROR, errmsg("custom resource manager ID %d is out of range", rmid),
                errhint("Provide a custom resource manager ID between %d and %d.",
                        RM_MIN_CUSTOM_ID, RM_MAX_CUSTOM_ID));
    if (!process_shared_preload_libraries_in_progress)
        ereport(ERROR,
                errmsg("failed to register custom resource manager \"%s\" with ID %d",
                       rmgr->rm_name, rmid),
                errdetail("Custom resource manager must be registered while initializing "
                          "modules in \"shared_preload_libraries\"."));
    if (RmgrTable[rmid].rm_name != nullptr)
        ereport(ERROR,
                errmsg("failed to register custom resource manager \"%s\" with ID %d",
                       rmgr->rm_name, rmid),
                errdetail("Custom resource manager \"%s\" already registered with the same ID.",
                          RmgrTable[rmid].rm_name));

    for (int existing = 0; existing <= RM_MAX_ID; existing++) {
        if (!RmgrIdIsRegistered(existing))
            continue;
        if (qz_strcasecmp(RmgrTable[existing].rm_name, rmgr->rm_name) == 0)
            ereport(ERROR,
                    errmsg("failed to register custom resource manager \"%s\" with ID %d",
                           rmgr->rm_name, rmid),
                    errdetail("Existing resource manager with ID %d has the same name.",
                              existing));
    }

    RmgrTable[rmid] = *rmgr;
    ereport(LOG, errmsg("registered custom resource manager \"%s\" with ID %d", rmgr->rm_name,
                        rmid));
}

void
RmgrStartup(void)
{
    for (int rmid = 0; rmid <= RM_MAX_ID; rmid++) {
        if (RmgrIdIsRegistered(rmid) && RmgrTable[rmid].rm_startup != nullptr)
            RmgrTable[rmid].rm_startup();
    }
}

void
RmgrCleanup(void)
{
    for (int rmid = 0; rmid <= RM_MAX_ID; rmid++) {
        if (RmgrIdIsRegistered(rmid) && RmgrTable[rmid].rm_cleanup != nullptr)
            RmgrTable[rmid].rm_cleanup();
    }
}

/* One row per registered manager: id, name, built-in. */
Datum
qz_get_wal_resource_managers(QZ_FUNCTION_ARGS)
{
    InitMaterializedSRF(fcinfo, 0);
    SetResultInfo *result_info = (SetResultInfo *) fcinfo->result_info;

    for (int rmid = 0; rmid <= RM_MAX_ID; rmid++) {
        if (!RmgrIdIsRegistered(rmid))
            continue;
        Datum values[3];
        bool nulls[3] = {false, false, false};
        values[0] = Int32GetDatum(rmid);
        values[1] = CStringGetTextDatum(RmgrTable[rmid].rm_name);
        values[2] = BoolGetDatum(IsBuiltinRmgrId(rmid));
        tuplestore_putvalues(result_info->set_result, result_info->set_desc, values, nulls);
    }
    return (Datum) 0;
}
