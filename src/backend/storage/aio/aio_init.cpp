/*
 * aio_init.cpp
 *    Asynchronous I/O's place in the main segment: the control block, one state per process
 *    slot, the handles, their vector elements and their data words.
 *
 * Process slot p owns handles p * io_max_concurrency .. (p + 1) * io_max_concurrency - 1;
 * handle h owns vector elements and data words h * io_max_combine_limit onwards. Sizing runs
 * before the segment exists and turns io_max_concurrency = -1 into a value derived from the
 * pool size.
 */
#include "norvex.h"

#include "miscadmin.h"
#include "storage/aio_internal.h"
#include "storage/proc.h"
#include "storage/shmem.h"
#include "utils/guc.h"
#include "utils/guc_vars.h"

/* Every server process and every auxiliary process slot. */
static int
process_slot_count(void)
{
    return MaxBackends + NUM_AUXILIARY_PROCS;
}

static uint32
handle_count(void)
{
    return (uint32) process_slot_count() * (uint32) io_max_concurrency;
}

static uint32
vector_count(void)
{
    return handle_count() * (uint32) io_max_combine_limit;
}

/* -1 derives the value from the pool: buffers per process slot, between 1 and 64. */
static void
derive_io_max_concurrency(void)
{
    if (io_max_concurrency != -1)
        return;
    int derived = NBuffers / process_slot_count();
    derived = Max(derived, 1);
    derived = Min(derived, 64);

    char text[16];
    qz_snprintf(text, sizeof(text), "%d", derived);
    SetConfigOption("io_max_concurrency", text, QZC_OVERHOLD, QZC_S_COMPUTED_DEFAULT);
    /* An explicit -1 from a stronger source keeps it; override that too. */
    if (io_max_concurrency == -1)
        SetConfigOption("io_max_concurrency", text, QZC_OVERHOLD, QZC_S_OVERRIDE);
}

Size
AioShmemSize(void)
{
    derive_io_max_concurrency();

    Size size = MAXALIGN(sizeof(AioCtl));
    size = add_size(size, mul_size(process_slot_count(), sizeof(AioBackend)));
    size = add_size(size, mul_size(handle_count(), sizeof(AioHandle)));
    size = add_size(size, mul_size(vector_count(), sizeof(struct iovec)));
    size = add_size(size, mul_size(vector_count(), sizeof(uint64)));
    if (qzaio_method_ops->shmem_size != nullptr)
        size = add_size(size, qzaio_method_ops->shmem_size());
    return size;
}

void
AioShmemInit(void)
{
    bool found;
    qzaio_ctl = (AioCtl *) ShmemInitStruct("AioCtl", sizeof(AioCtl), &found);

    if (!found) {
        memset(qzaio_ctl, 0, sizeof(AioCtl));
        qzaio_ctl->backend_count = process_slot_count();
        qzaio_ctl->handle_count = handle_count();
        qzaio_ctl->iovec_count = vector_count();

        bool inner_found;
        qzaio_ctl->backends = (AioBackend *) ShmemInitStruct(
            "AioBackend", mul_size(qzaio_ctl->backend_count, sizeof(AioBackend)), &inner_found);
        qzaio_ctl->handles = (AioHandle *) ShmemInitStruct(
            "AioHandle", mul_size(qzaio_ctl->handle_count, sizeof(AioHandle)), &inner_found);
        qzaio_ctl->iovecs = (struct iovec *) ShmemInitStruct(
            "AioHandleIOV", mul_size(qzaio_ctl->iovec_count, sizeof(struct iovec)), &inner_found);
        qzaio_ctl->handle_data = (uint64 *) ShmemInitStruct(
            "AioHandleData", mul_size(qzaio_ctl->iovec_count, sizeof(uint64)), &inner_found);

        for (int slot = 0; slot < qzaio_ctl->backend_count; slot++) {
            AioBackend *backend = &qzaio_ctl->backends[slot];

            memset(backend, 0, sizeof(AioBackend));
            backend->first_handle = (uint32) (slot * io_max_concurrency);
            dring_counted_init(&backend->idle);
            dring_counted_init(&backend->in_flight);
            for (int i = 0; i < io_max_concurrency; i++) {
                AioHandle *ioh = &qzaio_ctl->handles[backend->first_handle + i];

                memset(ioh, 0, sizeof(AioHandle));
                ioh->state = AIO_HS_IDLE;
                ioh->distilled_result.status = AIO_RS_UNKNOWN;
                ioh->generation = 1;
                ioh->owner = slot;
                ioh->vector_start = (backend->first_handle + i) * (uint32) io_max_combine_limit;
                ConditionVariableInit(&ioh->done_cv);
                dring_counted_insert_last(&backend->idle, &ioh->node);
            }
        }
    }
    if (qzaio_method_ops->shmem_init != nullptr)
        qzaio_method_ops->shmem_init(!found);
}
