/*
 * rmgr_pending.cpp
 *    The routines of the resource managers whose subsystems are not built yet, so that the
 *    table has every built-in row.
 *
 * PLACEHOLDER for the replay, description, masking, start, clean-up and decoding routines
 * of the built-in managers not built yet: replaying or masking one of their records PANICs
 * naming the manager (no such record can be written yet, so meeting one means the log is
 * not ours); a description is empty and no kind has a name; start and clean-up do nothing;
 * decoding raises an error. Each subsystem that brings its routines removes its lines here.
 */
#include "norvex.h"

#include "access/rmgr.h"
#include "access/xlogreader.h"
#include "lib/stringinfo.h"

#define PENDING_REDO(prefix, name)                                                        \
    void prefix##_redo(XLogReaderState *record)                                           \
    {                                                                                     \
        elog(PANIC, "replay of resource manager \"%s\" is not available in this build yet", \
             name);                                                                       \
    }                                                                                     \
    void prefix##_desc(StringInfo buf, XLogReaderState *record) {}                        \
    const char *prefix##_identify(uint8 info) { return nullptr; }

/* Description only, for managers whose replay exists already. */
#define PENDING_DESC(prefix)                                                              \
    void prefix##_desc(StringInfo buf, XLogReaderState *record) {}                        \
    const char *prefix##_identify(uint8 info) { return nullptr; }

#define PENDING_MASK(prefix, name)                                                         \
    void prefix##_mask(char *pagedata, BlockNumber blkno)                                  \
    {                                                                                      \
        elog(PANIC, "page masking of resource manager \"%s\" is not available in this build yet", \
             name);                                                                        \
    }

#define PENDING_STARTUP(prefix) \
    void prefix##_xlog_startup(void) {} \
    void prefix##_xlog_cleanup(void) {}

#define PENDING_DECODE(prefix)                                                      \
    void prefix##_decode(LogicalDecodingContext *ctx, XLogRecordBuffer *buf)        \
    {                                                                               \
        elog(ERROR, "logical decoding is not available in this build yet");        \
    }


PENDING_DESC(xact)
PENDING_DESC(heap2)
PENDING_DESC(heap)
PENDING_DESC(smgr)
PENDING_DESC(clog)
PENDING_REDO(dbase, "Database")
PENDING_REDO(tblspc, "Tablespace")
PENDING_DESC(multixact)
PENDING_DESC(btree)
PENDING_REDO(hash, "Hash")
PENDING_REDO(gin, "Gin")
PENDING_REDO(gist, "Gist")
PENDING_REDO(seq, "Sequence")
PENDING_REDO(spg, "SPGist")
PENDING_REDO(brin, "BRIN")
PENDING_DESC(commit_ts)
PENDING_REDO(replorigin, "ReplicationOrigin")
PENDING_REDO(generic, "Generic")
PENDING_REDO(logicalmsg, "LogicalMessage")

PENDING_MASK(hash, "Hash")
PENDING_MASK(gin, "Gin")
PENDING_MASK(gist, "Gist")
PENDING_MASK(seq, "Sequence")
PENDING_MASK(spg, "SPGist")
PENDING_MASK(brin, "BRIN")
PENDING_MASK(generic, "Generic")

PENDING_STARTUP(gin)
PENDING_STARTUP(gist)
PENDING_STARTUP(spg)

PENDING_DECODE(xlog)
PENDING_DECODE(xact)
PENDING_DECODE(standby)
PENDING_DECODE(heap2)
PENDING_DECODE(heap)
PENDING_DECODE(logicalmsg)
