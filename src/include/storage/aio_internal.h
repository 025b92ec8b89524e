/*
 * storage/aio_internal.h
 *    The shared layout of asynchronous-I/O handles and per-process states, and the routines
 *    that the I/O methods and the callback and target tables share with the core.
 *
 * Only the owning process changes its idle list, staged array, in-flight list and handed-out
 * handle, always with interrupts held off. Any process may complete a handle and wait on it.
 * A full barrier precedes every state store; readers check the generation before and after
 * reading other fields, so that a recycled handle is noticed.
 */
#ifndef STORAGE_AIO_INTERNAL_H
#define STORAGE_AIO_INTERNAL_H

#include <sys/uio.h>

#include "storage/aio.h"
#include "storage/condition_variable.h"

/* Operation data of readv and writev. */
typedef union AioOpData
{
    struct
    {
        int fd;
        uint16 iov_length;
        uint64 offset;
    } read, write;
} AioOpData;

struct AioHandle
{
    uint8 state;          /* an AioHandleState; stored after a full barrier */
    uint8 target;         /* an AioTargetId */
    uint8 op;             /* an AioOp */
    uint8 flags;          /* AIO_HF_* */
    uint8 callback_count;
    uint8 callback_ids[AIO_MAX_CALLBACKS];
    uint8 callback_data[AIO_MAX_CALLBACKS];
    uint8 data_count;     /* 64-bit words of handle data in use */
    int32 owner;          /* process number of the owning slot */
    int32 result;         /* raw: bytes transferred or minus the OS error code */
    dring_node node;      /* in the owner's idle or in-flight list */
    ResourceOwner resource_owner;
    dring_node resource_owner_node;
    uint64 generation;    /* incremented each time the handle returns to IDLE */
    ConditionVariable done_cv;
    AioResult distilled_result;
    uint32 vector_start;  /* first vector element and data word of this handle */
    AioReturn *return_slot;
    AioOpData op_data;
    AioTargetData target_data;
};

/* The per-process state of one process slot. */
typedef struct AioBackend
{
    uint32 first_handle;
    dring_counted_head idle;
    AioHandle *handed_out;
    bool batching;
    uint16 staged_count;
    AioHandle *staged[AIO_SUBMIT_BATCH_SIZE];
    dring_counted_head in_flight; /* oldest first */
} AioBackend;

typedef struct AioCtl
{
    int backend_count;
    AioBackend *backends;
    uint32 iovec_count;
    struct iovec *iovecs;
    uint64 *handle_data;
    uint32 handle_count;
    AioHandle *handles;
} AioCtl;

/* One I/O method. */
typedef struct IoMethodOps
{
    bool wait_on_fd_before_close;
    Size (*shmem_size)(void);
    void (*shmem_init)(bool first_time);
    void (*init_backend)(void);
    bool (*needs_synchronous_execution)(AioHandle *ioh);
    int (*submit)(uint16 num_staged, AioHandle **staged);
    void (*wait_one)(AioHandle *ioh, uint64 ref_generation);
} IoMethodOps;

/* One target kind. */
typedef struct AioTargetInfo
{
    void (*reopen)(AioHandle *ioh);
    char *(*describe_identity)(const AioTargetData *sd);
    const char *name;
} AioTargetInfo;

extern QZ_EXPORT AioCtl *qzaio_ctl;
extern QZ_EXPORT AioBackend *qzaio_my_backend;
extern QZ_EXPORT const IoMethodOps *qzaio_method_ops;

extern const IoMethodOps qzaio_sync_ops;
extern const IoMethodOps qzaio_worker_ops;

/* The core routines the methods use. */
bool qzaio_io_was_recycled(AioHandle *ioh, uint64 ref_generation, AioHandleState *state);
void qzaio_io_stage(AioHandle *ioh, AioOp op);
void qzaio_io_process_completion(AioHandle *ioh, int result);
void qzaio_io_prepare_submit(AioHandle *ioh);
bool qzaio_io_needs_synchronous_execution(AioHandle *ioh);
void qzaio_io_perform_synchronously(AioHandle *ioh);
int qzaio_io_get_iovec_length(AioHandle *ioh, struct iovec **iov);
AioOpData *qzaio_io_get_op_data(AioHandle *ioh);
bool qzaio_io_has_target(AioHandle *ioh, AioTargetId target);
bool qzaio_io_can_reopen(AioHandle *ioh);
void qzaio_io_reopen(AioHandle *ioh);
bool qzaio_io_uses_fd(AioHandle *ioh, int fd);

/* The callback table (aio_callback.cpp). */
void qzaio_io_call_stage(AioHandle *ioh);
void qzaio_io_call_complete_shared(AioHandle *ioh);
AioResult qzaio_io_call_complete_local(AioHandle *ioh);

/* Logging of one handle with the common prefix; debug levels only, no statement or context. */
#define qzaio_debug_io(elevel, ioh, fmt, ...)                                             \
    do {                                                                                 \
        if (message_level_is_interesting(elevel))                                       \
            ereport(elevel, errhidestmt(true), errhidecontext(true),                      \
                    errmsg_internal("io %-10d|op %-5s|target %-4s|state %-16s: " fmt,     \
                                    qzaio_io_get_id(ioh), qzaio_io_get_op_name(ioh),      \
                                    qzaio_io_get_target_name(ioh),                       \
                                    qzaio_io_get_state_name(ioh) __VA_OPT__(, ) __VA_ARGS__)); \
    } while (0)

#endif /* STORAGE_AIO_INTERNAL_H */
