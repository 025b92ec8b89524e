/*
 * catalog/storage_xlog.h
 *    The log records of relation storage: creation of a fork file and truncation.
 */
#ifndef CATALOG_STORAGE_XLOG_H
#define CATALOG_STORAGE_XLOG_H

#include "common/relpath.h"
#include "storage/block.h"
#include "storage/relfilelocator.h"

/* Kinds, in the high four bits of the info byte. */
#define XLOG_SMGR_CREATE 0x10
#define XLOG_SMGR_TRUNCATE 0x20

typedef struct xl_smgr_create
{
    RelFileLocator rlocator;
    ForkNumber forkNum;
} xl_smgr_create;

/* Forks a truncate record shrinks. */
#define SMGR_TRUNCATE_HEAP 0x0001
#define SMGR_TRUNCATE_VM 0x0002
#define SMGR_TRUNCATE_FSM 0x0004
#define SMGR_TRUNCATE_ALL (SMGR_TRUNCATE_HEAP | SMGR_TRUNCATE_VM | SMGR_TRUNCATE_FSM)

typedef struct xl_smgr_truncate
{
    BlockNumber blkno;
    RelFileLocator rlocator;
    int flags;
} xl_smgr_truncate;

StaticAssertDecl(sizeof(xl_smgr_create) == 16, "a create record's payload is 16 bytes");
StaticAssertDecl(sizeof(xl_smgr_truncate) == 20, "a truncate record's payload is 20 bytes");

#endif /* CATALOG_STORAGE_XLOG_H */
