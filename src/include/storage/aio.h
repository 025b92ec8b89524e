/*
 * storage/aio.h
 *    Asynchronous I/O: handles in shared memory through which a process starts a vectored
 *    read or write of relation blocks, goes on working, and later waits for or checks the
 *    result, while completion work runs in whichever process learns of the completion first.
 *
 * A process owns io_max_concurrency handles. It acquires one (at most one is handed out at a
 * time), registers callbacks by small numeric identifier (so any process can run them),
 * attaches data and a target, and starts the I/O; the method chosen by io_method executes
 * it. Other processes wait on a handle through a wait reference, which names one use of the
 * handle (its generation), so a reference to a recycled handle reads as done.
 */
#ifndef STORAGE_AIO_H
#define STORAGE_AIO_H

#include "lib/ilist.h"
#include "storage/block.h"
#include "storage/relfilelocator.h"

struct SMgrRelationData;
typedef struct ResourceOwnerData *ResourceOwner;

typedef struct AioHandle AioHandle;

/* The I/O methods (values of io_method). */
typedef enum IoMethod
{
    IOMETHOD_SYNC = 0,
    IOMETHOD_WORKER = 1,
} IoMethod;

#define DEFAULT_IO_METHOD IOMETHOD_WORKER

/* Operations. */
typedef enum AioOp
{
    AIO_OP_INVALID = 0,
    AIO_OP_READV = 1,
    AIO_OP_WRITEV = 2,
} AioOp;

/* Targets: what the file descriptor of an operation stands for. */
typedef enum AioTargetId
{
    AIO_TARGET_NONE = 0,
    AIO_TARGET_SMGR = 1,
} AioTargetId;

#define AIO_TARGET_COUNT 2

/* Handle flags. */
#define AIO_HF_SYNCHRONOUS 0x01       /* must run synchronously */
#define AIO_HF_REFERENCES_LOCAL 0x02  /* points into process-local memory */
#define AIO_HF_BUFFERED 0x04          /* not direct I/O */

/* Callback identifiers. */
typedef enum AioCallbackId
{
    AIO_CB_INVALID = 0,
    AIO_CB_MD_READV = 1,
    AIO_CB_SHARED_BUFFER_READV = 2,
    AIO_CB_LOCAL_BUFFER_READV = 3,
} AioCallbackId;

#define AIO_CB_MAX_ID AIO_CB_LOCAL_BUFFER_READV
#define AIO_MAX_CALLBACKS 4

/* Most handles a process stages before they are submitted. */
#define AIO_SUBMIT_BATCH_SIZE 32

/* Result status of an I/O; values are stored in 3 bits. */
typedef enum AioResultStatus
{
    AIO_RS_UNKNOWN = 0,
    AIO_RS_OK = 1,
    AIO_RS_PARTIAL = 2,
    AIO_RS_WARNING = 3,
    AIO_RS_ERROR = 4,
} AioResultStatus;

#define AIO_RESULT_ERROR_BITS 23

/* The result of an I/O after its completion callbacks: 64 bits. */
typedef struct AioResult
{
    uint32 id : 6;                            /* callback that shaped the result */
    uint32 status : 3;                        /* an AioResultStatus */
    uint32 error_data : AIO_RESULT_ERROR_BITS; /* meaning up to the callback */
    int32 result;                             /* e.g. blocks transferred */
} AioResult;

static_assert(sizeof(AioResult) == 8, "AioResult is 64 bits");

/* The storage-manager target of an I/O. */
typedef union AioTargetData
{
    struct
    {
        RelFileLocator rlocator;
        BlockNumber block;
        BlockNumber nblocks;
        uint32 fork : 8;
        uint32 is_temp : 1;
        uint32 skip_fsync : 1;
    } smgr;
} AioTargetData;

/* Where the issuer wants the final result (in its own memory). */
typedef struct AioReturn
{
    AioResult result;
    AioTargetData target_data;
} AioReturn;

/* A reference to one use of a handle; copyable into shared structures. 12 bytes. */
typedef struct AioWaitRef
{
    uint32 aio_index;        /* 0xFFFFFFFF: invalid */
    uint32 generation_upper;
    uint32 generation_lower;
} AioWaitRef;

static_assert(sizeof(AioWaitRef) == 12, "AioWaitRef is 12 bytes");

/* The callbacks of one identifier; any of them may be absent. */
typedef void (*AioStageCallback)(AioHandle *ioh, uint8 cb_data);
typedef AioResult (*AioCompleteCallback)(AioHandle *ioh, AioResult prior_result, uint8 cb_data);
typedef void (*AioReportCallback)(AioResult result, const AioTargetData *target_data, int elevel);

typedef struct AioHandleCallbacks
{
    AioStageCallback stage;
    AioCompleteCallback complete_shared;
    AioCompleteCallback complete_local;
    AioReportCallback report;
} AioHandleCallbacks;

/* The state names of handles, indexed by state. */
typedef enum AioHandleState
{
    AIO_HS_IDLE = 0,
    AIO_HS_HANDED_OUT = 1,
    AIO_HS_DEFINED = 2,
    AIO_HS_STAGED = 3,
    AIO_HS_SUBMITTED = 4,
    AIO_HS_COMPLETED_IO = 5,
    AIO_HS_COMPLETED_SHARED = 6,
    AIO_HS_COMPLETED_LOCAL = 7,
} AioHandleState;

/* Issuing (owner side). */
AioHandle *qzaio_io_acquire(ResourceOwner resowner, AioReturn *ret);
AioHandle *qzaio_io_acquire_nb(ResourceOwner resowner, AioReturn *ret);
void qzaio_io_release(AioHandle *ioh);
void qzaio_io_get_wref(AioHandle *ioh, AioWaitRef *iow);
void qzaio_io_register_callbacks(AioHandle *ioh, AioCallbackId cb_id, uint8 cb_data);
void qzaio_io_set_handle_data_32(AioHandle *ioh, const uint32 *data, uint8 len);
void qzaio_io_set_handle_data_64(AioHandle *ioh, const uint64 *data, uint8 len);
uint64 *qzaio_io_get_handle_data(AioHandle *ioh, uint8 *len);
void qzaio_io_set_flag(AioHandle *ioh, uint8 flag);
int qzaio_io_get_iovec(AioHandle *ioh, struct iovec **iov);
void qzaio_io_set_target(AioHandle *ioh, AioTargetId target);
void qzaio_io_set_target_smgr(AioHandle *ioh, struct SMgrRelationData *smgr, ForkNumber fork,
                              BlockNumber block, int nblocks, bool skip_fsync);
void qzaio_io_start_readv(AioHandle *ioh, int fd, int iovcnt, uint64 offset);
void qzaio_io_start_writev(AioHandle *ioh, int fd, int iovcnt, uint64 offset);
void qzaio_enter_batchmode(void);
void qzaio_exit_batchmode(void);
void qzaio_submit_staged(void);
bool qzaio_have_staged(void);
void qzaio_closing_fd(int fd);

/* Waiting (any process). */
void qzaio_wref_wait(AioWaitRef *iow);
bool qzaio_wref_check_done(AioWaitRef *iow);
void qzaio_wref_clear(AioWaitRef *iow);
bool qzaio_wref_valid(AioWaitRef *iow);
int qzaio_wref_get_id(AioWaitRef *iow);

/* Completion and inspection. */
void qzaio_result_report(AioResult result, const AioTargetData *target_data, int elevel);
int qzaio_io_get_id(AioHandle *ioh);
ProcNumber qzaio_io_get_owner(AioHandle *ioh);
const char *qzaio_io_get_state_name(AioHandle *ioh);
AioOp qzaio_io_get_op(AioHandle *ioh);
const char *qzaio_io_get_op_name(AioHandle *ioh);
AioTargetData *qzaio_io_get_target_data(AioHandle *ioh);
const char *qzaio_io_get_target_name(AioHandle *ioh);
char *qzaio_io_get_target_description(AioHandle *ioh);
const char *qzaio_result_status_string(AioResultStatus status);

/*
 * Releases the handle whose resource-owner list node is given (the owner being released is
 * CurrentResourceOwner); unlinks the node from the owner's list before anything else.
 */
void qzaio_io_release_resowner(dring_node *node, bool on_error);

/* Process and transaction hooks. */
void qzaio_init_backend(void);
void AtEOXact_Aio(bool is_commit);
void qzaio_error_cleanup(void);
bool qzaio_workers_enabled(void);

/* Size and create-or-attach of the asynchronous-I/O handles in the main segment. */
Size AioShmemSize(void);
void AioShmemInit(void);

#endif /* STORAGE_AIO_H */
