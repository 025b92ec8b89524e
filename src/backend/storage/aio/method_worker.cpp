/*
 * method_worker.cpp
 *    The "worker" I/O method, whose I/O worker processes execute the I/Os that processes
 *    submit.
 *
 * PLACEHOLDER until the I/O worker processes exist: there is no submission queue and no
 * worker, so submission performs each I/O synchronously in the issuing process (what the
 * method does with the surplus of a full queue). An I/O that must run synchronously (it
 * points into process-local memory, or its target cannot be reopened elsewhere) is never
 * submitted. An I/O worker process only waits until the overhold tells it to stop.
 */
#include "norvex.h"

#include "libzk/zksignal.h"
#include "overhold/auxprocess.h"
#include "overhold/interrupt.h"
#include "port/process.h"
#include "storage/aio_internal.h"
#include "storage/io_worker.h"

static bool
worker_needs_synchronous_execution(AioHandle *ioh)
{
    return (ioh->flags & AIO_HF_REFERENCES_LOCAL) != 0 || !qzaio_io_can_reopen(ioh);
}

static int
worker_submit(uint16 num_staged, AioHandle **staged)
{
    for (int i = 0; i < num_staged; i++)
        qzaio_io_prepare_submit(staged[i]);
    for (int i = 0; i < num_staged; i++)
        qzaio_io_perform_synchronously(staged[i]);
    return num_staged;
}

const IoMethodOps qzaio_worker_ops = {
    false, nullptr, nullptr, nullptr, worker_needs_synchronous_execution, worker_submit, nullptr,
};

void
IoWorkerMain(const void *startup_data, size_t startup_data_len)
{
    AuxiliaryProcessMainCommon();

    /* The overhold ends its I/O workers with SIGUSR2, after the shutdown checkpoint. */
    zksignal_be(SIGHUP, SignalHandlerForConfigReload);
    zksignal_be(SIGINT, SIG_IGN);
    zksignal_be(SIGTERM, SignalHandlerForShutdownRequest);
    zksignal_be(SIGUSR2, SignalHandlerForShutdownRequest);
    zksigprocmask(SIG_SETMASK, &UnBlockSig, nullptr);

    AuxiliaryProcessIdleLoop(nullptr);
}
