/*
 * aio_target.cpp
 *    The targets of asynchronous I/O: what an operation's file descriptor stands for, so that
 *    another process can reopen it (descriptors are per process) and so that reports can name
 *    it. The only target is a block range of a relation fork (the storage manager).
 */
#include "norvex.h"

#include "miscadmin.h"
#include "storage/aio_internal.h"
#include "storage/proc.h"
#include "storage/smgr.h"

static void smgr_reopen(AioHandle *ioh);
static char *smgr_describe(const AioTargetData *target);

static const AioTargetInfo target_table[AIO_TARGET_COUNT] = {
    {nullptr, nullptr, "invalid"},
    {smgr_reopen, smgr_describe, "smgr"},
};

void
qzaio_io_set_target(AioHandle *ioh, AioTargetId target)
{
    ioh->target = (uint8) target;
}

bool
qzaio_io_has_target(AioHandle *ioh, AioTargetId target)
{
    return ioh->target == target;
}

AioTargetData *
qzaio_io_get_target_data(AioHandle *ioh)
{
    return &ioh->target_data;
}

const char *
qzaio_io_get_target_name(AioHandle *ioh)
{
    return target_table[ioh->target].name;
}

char *
qzaio_io_get_target_description(AioHandle *ioh)
{
    Assert(target_table[ioh->target].describe_identity != nullptr);
    return target_table[ioh->target].describe_identity(&ioh->target_data);
}

bool
qzaio_io_can_reopen(AioHandle *ioh)
{
    return target_table[ioh->target].reopen != nullptr;
}

void
qzaio_io_reopen(AioHandle *ioh)
{
    Assert(qzaio_io_can_reopen(ioh));
    target_table[ioh->target].reopen(ioh);
}

void
qzaio_io_set_target_smgr(AioHandle *ioh, SMgrRelation smgr, ForkNumber fork, BlockNumber block,
                         int nblocks, bool skip_fsync)
{
    bool is_temp = SmgrIsTemp(smgr);

    ioh->target = AIO_TARGET_SMGR;
    ioh->target_data.smgr.rlocator = smgr->locator.locator;
    ioh->target_data.smgr.fork = (uint32) fork;
    ioh->target_data.smgr.block = block;
    ioh->target_data.smgr.nblocks = (BlockNumber) nblocks;
    ioh->target_data.smgr.is_temp = is_temp;
    ioh->target_data.smgr.skip_fsync = skip_fsync && !is_temp;
}

/* In a process other than the issuer: the descriptor of the target's segment. */
static void
smgr_reopen(AioHandle *ioh)
{
    AioTargetData *target = &ioh->target_data;
    ProcNumber backend = target->smgr.is_temp ? ioh->owner : INVALID_PROC_NUMBER;

    HOLD_INTERRUPTS();
    SMgrRelation reln = smgropen(target->smgr.rlocator, backend);
    if (ioh->op == AIO_OP_READV || ioh->op == AIO_OP_WRITEV) {
        uint32 offset;
        ioh->op_data.read.fd =
            smgrgetfd(reln, (ForkNumber) target->smgr.fork, target->smgr.block, &offset);
    }
    RESUME_INTERRUPTS();
}

static char *
smgr_describe(const AioTargetData *target)
{
    ProcNumber backend = target->smgr.is_temp ? MyProcNumber : INVALID_PROC_NUMBER;
    RelPathStr path = relpathbackend(target->smgr.rlocator, backend,
                                     (ForkNumber) target->smgr.fork);

    if (target->smgr.nblocks == 0)
        return psprintf(_("file \"%s\""), path.str);
    if (target->smgr.nblocks == 1)
        return psprintf(_("block %u in file \"%s\""), target->smgr.block, path.str);
    return psprintf(_("blocks %u..%u in file \"%s\""), target->smgr.block,
                    target->smgr.block + target->smgr.nblocks - 1, path.str);
}
