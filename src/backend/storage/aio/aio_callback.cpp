/*
 * aio_callback.cpp
 *    The table of asynchronous-I/O callbacks, indexed by a small identifier so that any
 *    process can run the callbacks of an I/O that another process issued, and the routines
 *    that run them.
 *
 * Callbacks run newest registered first. Stage callbacks run in the issuer; shared
 * completions in whichever process completes the I/O and inside a critical section (an
 * error there is a PANIC); local completions only in the owner, when it reclaims the handle.
 */
#include "norvex.h"

#include "miscadmin.h"
#include "storage/aio_internal.h"
#include "storage/bufmgr.h"
#include "storage/fd.h"
#include "storage/md.h"

typedef struct AioCallbackEntry
{
    const AioHandleCallbacks *callbacks;
    const char *name;
} AioCallbackEntry;

static const AioHandleCallbacks aio_invalid_cb = {};

static const AioCallbackEntry callback_table[] = {
    {&aio_invalid_cb, "aio_invalid_cb"},
    {&aio_md_readv_cb, "aio_md_readv_cb"},
    {&aio_shared_buffer_readv_cb, "aio_shared_buffer_readv_cb"},
    {&aio_local_buffer_readv_cb, "aio_local_buffer_readv_cb"},
};

void
qzaio_io_register_callbacks(AioHandle *ioh, AioCallbackId cb_id, uint8 cb_data)
{
    if (cb_id > AIO_CB_MAX_ID)
        elog(ERROR, "callback %d is out of range", cb_id);
    const AioHandleCallbacks *callbacks = callback_table[cb_id].callbacks;
    if (callbacks->complete_shared == nullptr && callbacks->complete_local == nullptr)
        elog(ERROR, "callback %d does not have a completion callback", cb_id);
    if (ioh->callback_count >= AIO_MAX_CALLBACKS)
        elog(PANIC, "too many callbacks, the max is %d", AIO_MAX_CALLBACKS);

    ioh->callback_ids[ioh->callback_count] = (uint8) cb_id;
    ioh->callback_data[ioh->callback_count] = cb_data;
    qzaio_debug_io(DEBUG3, ioh, "adding cb #%d, id %d/%s", ioh->callback_count + 1, cb_id,
                   callback_table[cb_id].name);
    ioh->callback_count++;
}

void
qzaio_io_call_stage(AioHandle *ioh)
{
    for (int i = ioh->callback_count; i > 0; i--) {
        uint8 id = ioh->callback_ids[i - 1];
        const AioCallbackEntry *entry = &callback_table[id];

        if (entry->callbacks->stage == nullptr)
            continue;
        qzaio_debug_io(DEBUG3, ioh, "calling cb #%d %d/%s->stage(%u)", i, id, entry->name,
                       ioh->callback_data[i - 1]);
        entry->callbacks->stage(ioh, ioh->callback_data[i - 1]);
    }
}

void
qzaio_io_call_complete_shared(AioHandle *ioh)
{
    AioResult result;

    START_CRIT_SECTION();
    result.status = AIO_RS_OK;
    result.id = AIO_CB_INVALID;
    result.error_data = 0;
    result.result = ioh->result;

    for (int i = ioh->callback_count; i > 0; i--) {
        uint8 id = ioh->callback_ids[i - 1];
        const AioCallbackEntry *entry = &callback_table[id];

        if (entry->callbacks->complete_shared == nullptr)
            continue;
        qzaio_debug_io(DEBUG4, ioh,
                       "calling cb #%d, id %d/%s->complete_shared(%u) with distilled result: "
                       "(status %s, id %u, error_data %d, result %d)",
                       i, id, entry->name, ioh->callback_data[i - 1],
                       qzaio_result_status_string((AioResultStatus) result.status), result.id,
                       result.error_data, result.result);
        result = entry->callbacks->complete_shared(ioh, result, ioh->callback_data[i - 1]);
    }
    ioh->distilled_result = result;
    qzaio_debug_io(DEBUG3, ioh,
                   "after shared completion: distilled result: (status %s, id %u, error_data: "
                   "%d, result %d), raw_result: %d",
                   qzaio_result_status_string((AioResultStatus) result.status), result.id,
                   result.error_data, result.result, ioh->result);
    END_CRIT_SECTION();
}

AioResult
qzaio_io_call_complete_local(AioHandle *ioh)
{
    AioResult result;

    START_CRIT_SECTION();
    result = ioh->distilled_result;
    for (int i = ioh->callback_count; i > 0; i--) {
        uint8 id = ioh->callback_ids[i - 1];
        const AioCallbackEntry *entry = &callback_table[id];

        if (entry->callbacks->complete_local == nullptr)
            continue;
        qzaio_debug_io(DEBUG4, ioh,
                       "calling cb #%d, id %d/%s->complete_local(%u) with distilled result: "
                       "status %s, id %u, error_data %d, result %d",
                       i, id, entry->name, ioh->callback_data[i - 1],
                       qzaio_result_status_string((AioResultStatus) result.status), result.id,
                       result.error_data, result.result);
        result = entry->callbacks->complete_local(ioh, result, ioh->callback_data[i - 1]);
    }
    qzaio_debug_io(DEBUG3, ioh,
                   "after local completion: result: (status %s, id %u, error_data %d, result "
                   "%d), raw_result: %d",
                   qzaio_result_status_string((AioResultStatus) result.status), result.id,
                   result.error_data, result.result, ioh->result);
    END_CRIT_SECTION();
    return result;
}

void
qzaio_result_report(AioResult result, const AioTargetData *target_data, int elevel)
{
    const AioCallbackEntry *entry = &callback_table[result.id];

    if (entry->callbacks->report == nullptr)
        elog(ERROR, "callback %d/%s does not have report callback", result.id, entry->name);
    entry->callbacks->report(result, target_data, elevel);
}
