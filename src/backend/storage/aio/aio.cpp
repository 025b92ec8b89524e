/*
 * aio.cpp
 *    Asynchronous I/O handles: acquiring, staging, submitting, completing, waiting for and
 *    reclaiming them.
 *
 * A handle moves IDLE -> HANDED_OUT -> DEFINED -> STAGED -> SUBMITTED -> COMPLETED_IO ->
 * COMPLETED_SHARED -> COMPLETED_LOCAL -> IDLE (or HANDED_OUT -> IDLE when released unused).
 * Every state change goes through update_state, which issues a full barrier first, so that
 * a process that reads the new state also sees what was written before it. Only the owner
 * moves a handle to COMPLETED_LOCAL and IDLE; completion up to COMPLETED_SHARED may happen
 * in any process, which then broadcasts the handle's condition variable.
 *
 * Invariants:
 *  - a process has at most one handle HANDED_OUT (its backend state's handed_out);
 *  - an IDLE handle is on its owner's idle list; a SUBMITTED or completed-but-unreclaimed
 *    one on its owner's in-flight list; a STAGED one that is not synchronous in the staged
 *    array; a DEFINED or HANDED_OUT one on no list;
 *  - the generation changes only when the handle returns to IDLE, so a wait reference whose
 *    generation differs names a finished use.
 */
#include "norvex.h"

#include "common/file_utils.h"
#include "miscadmin.h"
#include "storage/aio_internal.h"
#include "storage/fd.h"
#include "storage/ipc.h"
#include "storage/proc.h"
#include "utils/guc_hooks.h"
#include "utils/guc_vars.h"
#include "utils/resowner.h"
#include "utils/wait_event.h"

AioCtl *qzaio_ctl = nullptr;
AioBackend *qzaio_my_backend = nullptr;
const IoMethodOps *qzaio_method_ops = &qzaio_worker_ops;

static const IoMethodOps *const io_method_table[] = {
    &qzaio_sync_ops,
    &qzaio_worker_ops,
};

static const char *const handle_state_names[] = {
    "IDLE",   "HANDED_OUT", "DEFINED",          "STAGED",
    "SUBMITTED", "COMPLETED_IO", "COMPLETED_SHARED", "COMPLETED_LOCAL",
};

static void reclaim(AioHandle *ioh);
static void wait_for_free_handle(void);
static void io_wait(AioHandle *ioh, uint64 ref_generation);

/* ----------------------------------------------------------------
 * Small accessors
 * ----------------------------------------------------------------
 */

int
qzaio_io_get_id(AioHandle *ioh)
{
    return (int) (ioh - qzaio_ctl->handles);
}

ProcNumber
qzaio_io_get_owner(AioHandle *ioh)
{
    return ioh->owner;
}

const char *
qzaio_io_get_state_name(AioHandle *ioh)
{
    return handle_state_names[ioh->state];
}

AioOp
qzaio_io_get_op(AioHandle *ioh)
{
    return (AioOp) ioh->op;
}

const char *
qzaio_io_get_op_name(AioHandle *ioh)
{
    switch ((AioOp) ioh->op) {
    case AIO_OP_READV:
        return "readv";
    case AIO_OP_WRITEV:
        return "writev";
    case AIO_OP_INVALID:
        break;
    }
    return "invalid";
}

AioOpData *
qzaio_io_get_op_data(AioHandle *ioh)
{
    return &ioh->op_data;
}

const char *
qzaio_result_status_string(AioResultStatus status)
{
    switch (status) {
    case AIO_RS_UNKNOWN:
        return "UNKNOWN";
    case AIO_RS_OK:
        return "OK";
    case AIO_RS_PARTIAL:
        return "PARTIAL";
    case AIO_RS_WARNING:
        return "WARNING";
    case AIO_RS_ERROR:
        return "ERROR";
    }
    return "UNKNOWN";
}

bool
qzaio_io_needs_synchronous_execution(AioHandle *ioh)
{
    if (ioh->flags & AIO_HF_SYNCHRONOUS)
        return true;
    return qzaio_method_ops->needs_synchronous_execution != nullptr &&
           qzaio_method_ops->needs_synchronous_execution(ioh);
}

/* The one place a state is stored: the barrier publishes everything written before. */
static inline void
update_state(AioHandle *ioh, AioHandleState new_state)
{
    qzaio_debug_io(DEBUG5, ioh, "updating state to %s", handle_state_names[new_state]);
    __atomic_thread_fence(__ATOMIC_SEQ_CST);
    __atomic_store_n(&ioh->state, (uint8) new_state, __ATOMIC_RELAXED);
}

/* Reads state and generation; true (and nothing else valid) when the use was recycled. */
bool
qzaio_io_was_recycled(AioHandle *ioh, uint64 ref_generation, AioHandleState *state)
{
    *state = (AioHandleState) __atomic_load_n(&ioh->state, __ATOMIC_RELAXED);
    __atomic_thread_fence(__ATOMIC_ACQUIRE);
    return __atomic_load_n(&ioh->generation, __ATOMIC_RELAXED) != ref_generation;
}

/* ----------------------------------------------------------------
 * Acquire and release
 * ----------------------------------------------------------------
 */

AioHandle *
qzaio_io_acquire_nb(ResourceOwner resowner, AioReturn *ret)
{
    AioBackend *backend = qzaio_my_backend;

    if (backend->staged_count >= AIO_SUBMIT_BATCH_SIZE)
        qzaio_submit_staged();
    if (backend->handed_out != nullptr)
        elog(ERROR, "API violation: Only one IO can be handed out");

    HOLD_INTERRUPTS();
    if (dring_counted_is_empty(&backend->idle)) {
        RESUME_INTERRUPTS();
        return nullptr;
    }
    dring_node *node = dring_first(&backend->idle.ring);
    dring_counted_unlink(&backend->idle, node);
    AioHandle *ioh = dring_container(AioHandle, node, node);
    Assert(ioh->state == AIO_HS_IDLE && ioh->owner == MyProcNumber);
    update_state(ioh, AIO_HS_HANDED_OUT);
    backend->handed_out = ioh;
    if (resowner != nullptr) {
        ResourceOwnerRememberAioHandle(resowner, &ioh->resource_owner_node);
        ioh->resource_owner = resowner;
    }
    if (ret != nullptr) {
        ioh->return_slot = ret;
        ret->result.status = AIO_RS_UNKNOWN;
    }
    RESUME_INTERRUPTS();
    return ioh;
}

AioHandle *
qzaio_io_acquire(ResourceOwner resowner, AioReturn *ret)
{
    for (;;) {
        AioHandle *ioh = qzaio_io_acquire_nb(resowner, ret);

        if (ioh != nullptr)
            return ioh;
        wait_for_free_handle();
    }
}

void
qzaio_io_release(AioHandle *ioh)
{
    if (ioh != qzaio_my_backend->handed_out)
        elog(ERROR, "release in unexpected state");
    qzaio_my_backend->handed_out = nullptr;
    reclaim(ioh);
}

void
qzaio_io_release_resowner(dring_node *node, bool on_error)
{
    AioHandle *ioh = dring_container(AioHandle, resource_owner_node, node);

    HOLD_INTERRUPTS();
    ResourceOwnerForgetAioHandle(ioh->resource_owner, node);
    ioh->resource_owner = nullptr;

    switch ((AioHandleState) ioh->state) {
    case AIO_HS_IDLE:
        elog(ERROR, "unexpected");
        break;
    case AIO_HS_HANDED_OUT:
        if (ioh == qzaio_my_backend->handed_out) {
            qzaio_my_backend->handed_out = nullptr;
            if (!on_error)
                elog(WARNING, "leaked AIO handle");
        }
        reclaim(ioh);
        break;
    case AIO_HS_DEFINED:
    case AIO_HS_STAGED:
        if (!on_error)
            elog(WARNING, "AIO handle was not submitted");
        qzaio_submit_staged();
        break;
    case AIO_HS_SUBMITTED:
    case AIO_HS_COMPLETED_IO:
    case AIO_HS_COMPLETED_SHARED:
    case AIO_HS_COMPLETED_LOCAL:
        break;
    }
    /* The memory the return slot points to may be gone with the owner. */
    ioh->return_slot = nullptr;
    RESUME_INTERRUPTS();
}

/* ----------------------------------------------------------------
 * Defining an I/O
 * ----------------------------------------------------------------
 */

void
qzaio_io_get_wref(AioHandle *ioh, AioWaitRef *iow)
{
    iow->aio_index = (uint32) qzaio_io_get_id(ioh);
    iow->generation_upper = (uint32) (ioh->generation >> 32);
    iow->generation_lower = (uint32) ioh->generation;
}

void
qzaio_io_set_flag(AioHandle *ioh, uint8 flag)
{
    ioh->flags |= flag;
}

int
qzaio_io_get_iovec(AioHandle *ioh, struct iovec **iov)
{
    *iov = &qzaio_ctl->iovecs[ioh->vector_start];
    return QZ_IOV_MAX;
}

int
qzaio_io_get_iovec_length(AioHandle *ioh, struct iovec **iov)
{
    *iov = &qzaio_ctl->iovecs[ioh->vector_start];
    return ioh->op_data.read.iov_length;
}

void
qzaio_io_set_handle_data_32(AioHandle *ioh, const uint32 *data, uint8 len)
{
    for (int i = 0; i < len; i++)
        qzaio_ctl->handle_data[ioh->vector_start + i] = data[i];
    ioh->data_count = len;
}

void
qzaio_io_set_handle_data_64(AioHandle *ioh, const uint64 *data, uint8 len)
{
    for (int i = 0; i < len; i++)
        qzaio_ctl->handle_data[ioh->vector_start + i] = data[i];
    ioh->data_count = len;
}

uint64 *
qzaio_io_get_handle_data(AioHandle *ioh, uint8 *len)
{
    *len = ioh->data_count;
    return &qzaio_ctl->handle_data[ioh->vector_start];
}

static void
start_io(AioHandle *ioh, AioOp op, int fd, int iovcnt, uint64 offset)
{
    Assert(ioh->state == AIO_HS_HANDED_OUT);
    ioh->op_data.read.fd = fd;
    ioh->op_data.read.iov_length = (uint16) iovcnt;
    ioh->op_data.read.offset = offset;
    qzaio_io_stage(ioh, op);
}

void
qzaio_io_start_readv(AioHandle *ioh, int fd, int iovcnt, uint64 offset)
{
    start_io(ioh, AIO_OP_READV, fd, iovcnt, offset);
}

void
qzaio_io_start_writev(AioHandle *ioh, int fd, int iovcnt, uint64 offset)
{
    start_io(ioh, AIO_OP_WRITEV, fd, iovcnt, offset);
}

/* ----------------------------------------------------------------
 * Staging, submission, execution and completion
 * ----------------------------------------------------------------
 */

void
qzaio_io_stage(AioHandle *ioh, AioOp op)
{
    AioBackend *backend = qzaio_my_backend;

    HOLD_INTERRUPTS();
    ioh->op = (uint8) op;
    ioh->result = 0;
    update_state(ioh, AIO_HS_DEFINED);
    backend->handed_out = nullptr;

    qzaio_io_call_stage(ioh);
    update_state(ioh, AIO_HS_STAGED);

    bool synchronous = qzaio_io_needs_synchronous_execution(ioh);
    qzaio_debug_io(DEBUG3, ioh, "staged (synchronous: %d, in_batch: %d)", synchronous,
                   backend->batching);
    if (synchronous) {
        qzaio_io_prepare_submit(ioh);
        qzaio_io_perform_synchronously(ioh);
    } else {
        backend->staged[backend->staged_count++] = ioh;
        if (!backend->batching)
            qzaio_submit_staged();
    }
    RESUME_INTERRUPTS();
}

void
qzaio_io_prepare_submit(AioHandle *ioh)
{
    update_state(ioh, AIO_HS_SUBMITTED);
    dring_counted_insert_last(&qzaio_my_backend->in_flight, &ioh->node);
}

bool
qzaio_have_staged(void)
{
    return qzaio_my_backend != nullptr && qzaio_my_backend->staged_count > 0;
}

void
qzaio_submit_staged(void)
{
    AioBackend *backend = qzaio_my_backend;

    if (backend == nullptr || backend->staged_count == 0)
        return;
    int count = backend->staged_count;

    START_CRIT_SECTION();
    qzaio_method_ops->submit(backend->staged_count, backend->staged);
    backend->staged_count = 0;
    END_CRIT_SECTION();
    ereport(DEBUG4, errhidestmt(true), errhidecontext(true),
            errmsg_internal("aio: submitted %d IOs", count));
}

void
qzaio_io_perform_synchronously(AioHandle *ioh)
{
    struct iovec *vector = &qzaio_ctl->iovecs[ioh->vector_start];
    int count = ioh->op_data.read.iov_length;
    off_t offset = (off_t) ioh->op_data.read.offset;
    int fd = ioh->op_data.read.fd;
    ssize_t moved = 0;

    START_CRIT_SECTION();
    bool reading = ioh->op == AIO_OP_READV;
    if (!reading && ioh->op != AIO_OP_WRITEV)
        elog(ERROR, "trying to execute invalid IO operation");
    qzstat_report_wait_start(reading ? WAIT_EVENT_DATA_FILE_READ : WAIT_EVENT_DATA_FILE_WRITE);

    /* No vectored positional call here: one transfer per element, stopping when short. */
    int error = 0;
    for (int i = 0; i < count; i++) {
        ssize_t got;
        do {
            got = reading ? file_system_calls.preadv(fd, &vector[i], 1, offset)
                          : file_system_calls.pwritev(fd, &vector[i], 1, offset);
        } while (got < 0 && errno == EINTR);
        if (got < 0) {
            error = errno;
            break;
        }
        moved += got;
        offset += got;
        if ((size_t) got < vector[i].iov_len)
            break;
    }
    qzstat_report_wait_end();

    int result = moved > 0 ? (int) moved : (error != 0 ? -error : 0);
    qzaio_io_process_completion(ioh, result);
    END_CRIT_SECTION();
}

void
qzaio_io_process_completion(AioHandle *ioh, int result)
{
    START_CRIT_SECTION();
    ioh->result = result;
    update_state(ioh, AIO_HS_COMPLETED_IO);
    qzaio_io_call_complete_shared(ioh);
    update_state(ioh, AIO_HS_COMPLETED_SHARED);
    ConditionVariableBroadcast(&ioh->done_cv);
    END_CRIT_SECTION();

    if (ioh->owner == MyProcNumber && qzaio_my_backend != nullptr)
        reclaim(ioh);
}

/* ----------------------------------------------------------------
 * Reclaiming
 * ----------------------------------------------------------------
 */

static void
reclaim(AioHandle *ioh)
{
    HOLD_INTERRUPTS();
    Assert(ioh->owner == MyProcNumber);

    if (ioh->state == AIO_HS_COMPLETED_SHARED) {
        AioResult local_result = qzaio_io_call_complete_local(ioh);

        update_state(ioh, AIO_HS_COMPLETED_LOCAL);
        if (ioh->return_slot != nullptr) {
            ioh->return_slot->result = local_result;
            ioh->return_slot->target_data = ioh->target_data;
        }
    }
    qzaio_debug_io(DEBUG4, ioh, "reclaiming: distilled_result: (status %s, id %u, error_data %d), "
                   "raw_result: %d",
                   qzaio_result_status_string((AioResultStatus) ioh->distilled_result.status),
                   ioh->distilled_result.id, ioh->distilled_result.error_data, ioh->result);

    if (ioh->state != AIO_HS_HANDED_OUT)
        dring_counted_unlink(&qzaio_my_backend->in_flight, &ioh->node);
    if (ioh->resource_owner != nullptr) {
        ResourceOwnerForgetAioHandle(ioh->resource_owner, &ioh->resource_owner_node);
        ioh->resource_owner = nullptr;
    }

    ioh->generation++;
    update_state(ioh, AIO_HS_IDLE);
    __atomic_thread_fence(__ATOMIC_RELEASE);
    ioh->op = AIO_OP_INVALID;
    ioh->target = AIO_TARGET_NONE;
    ioh->flags = 0;
    ioh->callback_count = 0;
    ioh->data_count = 0;
    ioh->return_slot = nullptr;
    ioh->result = 0;
    ioh->distilled_result.status = AIO_RS_UNKNOWN;

    /* The most recently used handle is reused first. */
    dring_counted_insert_first(&qzaio_my_backend->idle, &ioh->node);
    RESUME_INTERRUPTS();
}

static void
wait_for_free_handle(void)
{
    AioBackend *backend = qzaio_my_backend;

    ereport(DEBUG2, errhidestmt(true), errhidecontext(true),
            errmsg_internal("waiting for free IO with %d pending, %u in-flight, %u idle IOs",
                            backend->staged_count, dring_counted_count(&backend->in_flight),
                            dring_counted_count(&backend->idle)));

    /* Whatever has completed in the meantime is reclaimed first. */
    bool reclaimed = false;
    dring_mutable_iter iter;
    dring_foreach_modify(iter, &backend->in_flight.ring)
    {
        AioHandle *ioh = dring_container(AioHandle, node, iter.cur);
        uint8 state = __atomic_load_n(&ioh->state, __ATOMIC_RELAXED);

        __atomic_thread_fence(__ATOMIC_ACQUIRE);
        if (state == AIO_HS_COMPLETED_SHARED) {
            reclaim(ioh);
            reclaimed = true;
        }
    }
    if (reclaimed)
        return;

    if (backend->staged_count > 0) {
        qzaio_submit_staged();
        if (!dring_counted_is_empty(&backend->idle))
            return;
    }
    if (dring_counted_is_empty(&backend->in_flight))
        ereport(ERROR, errmsg_internal("no free IOs despite no in-flight IOs"),
                errdetail_internal("%d pending, %u in-flight, %u idle IOs",
                                   backend->staged_count,
                                   dring_counted_count(&backend->in_flight),
                                   dring_counted_count(&backend->idle)));

    AioHandle *oldest = dring_container(AioHandle, node, dring_first(&backend->in_flight.ring));
    uint64 generation = oldest->generation;
    switch ((AioHandleState) oldest->state) {
    case AIO_HS_COMPLETED_SHARED:
        reclaim(oldest);
        break;
    case AIO_HS_SUBMITTED:
    case AIO_HS_COMPLETED_IO:
        qzaio_debug_io(DEBUG2, oldest, "waiting for free io with %u in flight",
                       dring_counted_count(&backend->in_flight));
        io_wait(oldest, generation);
        break;
    default:
        elog(ERROR, "shouldn't get here with io:%d in state %d", qzaio_io_get_id(oldest),
             oldest->state);
    }
    if (dring_counted_is_empty(&backend->idle))
        elog(PANIC, "no idle IO after waiting for IO to terminate");
}

/* ----------------------------------------------------------------
 * Waiting
 * ----------------------------------------------------------------
 */

static void
io_wait(AioHandle *ioh, uint64 ref_generation)
{
    AioHandleState state;
    bool am_owner = ioh->owner == MyProcNumber;

    if (qzaio_io_was_recycled(ioh, ref_generation, &state))
        return;
    if (am_owner && state != AIO_HS_SUBMITTED && state != AIO_HS_COMPLETED_IO &&
        state != AIO_HS_COMPLETED_SHARED && state != AIO_HS_COMPLETED_LOCAL)
        elog(PANIC, "waiting for own IO %d in wrong state: %s", qzaio_io_get_id(ioh),
             handle_state_names[state]);

    for (;;) {
        if (qzaio_io_was_recycled(ioh, ref_generation, &state))
            return;
        switch (state) {
        case AIO_HS_IDLE:
        case AIO_HS_HANDED_OUT:
            elog(ERROR, "IO in wrong state: %d", state);
            break;
        case AIO_HS_SUBMITTED:
            if (qzaio_method_ops->wait_one != nullptr && !(ioh->flags & AIO_HF_SYNCHRONOUS)) {
                qzaio_method_ops->wait_one(ioh, ref_generation);
                continue;
            }
            [[fallthrough]];
        case AIO_HS_DEFINED:
        case AIO_HS_STAGED:
        case AIO_HS_COMPLETED_IO:
            ConditionVariablePrepareToSleep(&ioh->done_cv);
            for (;;) {
                if (qzaio_io_was_recycled(ioh, ref_generation, &state) ||
                    state == AIO_HS_COMPLETED_SHARED || state == AIO_HS_COMPLETED_LOCAL)
                    break;
                ConditionVariableSleep(&ioh->done_cv, WAIT_EVENT_AIO_IO_COMPLETION);
            }
            ConditionVariableCancelSleep();
            break;
        case AIO_HS_COMPLETED_SHARED:
        case AIO_HS_COMPLETED_LOCAL:
            if (am_owner)
                reclaim(ioh);
            return;
        }
    }
}

static AioHandle *
wref_handle(AioWaitRef *iow, uint64 *generation)
{
    Assert(qzaio_wref_valid(iow));
    *generation = ((uint64) iow->generation_upper << 32) | iow->generation_lower;
    return &qzaio_ctl->handles[iow->aio_index];
}

void
qzaio_wref_wait(AioWaitRef *iow)
{
    uint64 generation;
    AioHandle *ioh = wref_handle(iow, &generation);

    io_wait(ioh, generation);
}

bool
qzaio_wref_check_done(AioWaitRef *iow)
{
    uint64 generation;
    AioHandle *ioh = wref_handle(iow, &generation);
    AioHandleState state;

    if (qzaio_io_was_recycled(ioh, generation, &state) || state == AIO_HS_IDLE)
        return true;
    if (state == AIO_HS_COMPLETED_SHARED || state == AIO_HS_COMPLETED_LOCAL) {
        if (ioh->owner == MyProcNumber)
            reclaim(ioh);
        return true;
    }
    return false;
}

void
qzaio_wref_clear(AioWaitRef *iow)
{
    iow->aio_index = UINT32_MAX;
}

bool
qzaio_wref_valid(AioWaitRef *iow)
{
    return iow->aio_index != UINT32_MAX;
}

int
qzaio_wref_get_id(AioWaitRef *iow)
{
    Assert(qzaio_wref_valid(iow));
    return (int) iow->aio_index;
}

/* ----------------------------------------------------------------
 * Batch mode, closing descriptors, transaction end
 * ----------------------------------------------------------------
 */

void
qzaio_enter_batchmode(void)
{
    if (qzaio_my_backend->batching)
        elog(ERROR, "starting batch while batch already in progress");
    qzaio_my_backend->batching = true;
}

void
qzaio_exit_batchmode(void)
{
    Assert(qzaio_my_backend->batching);
    qzaio_submit_staged();
    qzaio_my_backend->batching = false;
}

bool
qzaio_io_uses_fd(AioHandle *ioh, int fd)
{
    return (ioh->op == AIO_OP_READV || ioh->op == AIO_OP_WRITEV) && ioh->op_data.read.fd == fd;
}

void
qzaio_closing_fd(int fd)
{
    AioBackend *backend = qzaio_my_backend;

    if (backend == nullptr)
        return;
    if (backend->staged_count > 0) {
        ereport(DEBUG2, errhidestmt(true), errhidecontext(true),
                errmsg_internal("submitting %d IOs before FD %d gets closed",
                                backend->staged_count, fd));
        qzaio_submit_staged();
    }
    if (!qzaio_method_ops->wait_on_fd_before_close)
        return;
    for (;;) {
        AioHandle *found = nullptr;
        dring_iter iter;
        dring_foreach(iter, &backend->in_flight.ring)
        {
            AioHandle *ioh = dring_container(AioHandle, node, iter.cur);
            if (qzaio_io_uses_fd(ioh, fd)) {
                found = ioh;
                break;
            }
        }
        if (found == nullptr)
            return;
        qzaio_debug_io(DEBUG2, found, "waiting for IO before FD %d gets closed, %u in-flight IOs",
                       fd, dring_counted_count(&backend->in_flight));
        io_wait(found, found->generation);
    }
}

void
AtEOXact_Aio(bool is_commit)
{
    if (qzaio_my_backend == nullptr || !qzaio_my_backend->batching)
        return;
    qzaio_exit_batchmode();
    elog(WARNING, "open AIO batch at end of (sub-)transaction");
}

void
qzaio_error_cleanup(void)
{
    if (qzaio_my_backend == nullptr || !qzaio_my_backend->batching)
        return;
    qzaio_submit_staged();
    qzaio_my_backend->batching = false;
}

/* ----------------------------------------------------------------
 * Process start and shutdown
 * ----------------------------------------------------------------
 */

static void
shutdown_aio(int code, Datum arg)
{
    AioBackend *backend = qzaio_my_backend;

    if (backend->batching)
        qzaio_exit_batchmode();
    while (!dring_counted_is_empty(&backend->in_flight)) {
        AioHandle *ioh = dring_container(AioHandle, node, dring_first(&backend->in_flight.ring));
        qzaio_debug_io(DEBUG2, ioh,
                       "waiting for IO to complete during shutdown, %u in-flight IOs",
                       dring_counted_count(&backend->in_flight));
        io_wait(ioh, ioh->generation);
    }
    qzaio_my_backend = nullptr;
}

void
qzaio_init_backend(void)
{
    if (MyBackendType == B_IO_WORKER)
        return;
    if (MyProc == nullptr || MyProcNumber < 0 || MyProcNumber >= qzaio_ctl->backend_count)
        elog(ERROR, "aio requires a normal QZPROC");

    qzaio_my_backend = &qzaio_ctl->backends[MyProcNumber];
    if (qzaio_method_ops->init_backend != nullptr)
        qzaio_method_ops->init_backend();
    before_shmem_exit(shutdown_aio, 0);
}

bool
qzaio_workers_enabled(void)
{
    return io_method == IOMETHOD_WORKER;
}

/* ----------------------------------------------------------------
 * Setting hooks
 * ----------------------------------------------------------------
 */

bool
check_io_max_concurrency(int *newval, void **extra, GucSource source)
{
    if (*newval == 0) {
        GUC_check_errdetail("Only -1 or values bigger than 0 are valid.");
        return false;
    }
    return true;
}

void
assign_io_method(int newval, void *extra)
{
    qzaio_method_ops = io_method_table[newval];
}
