/*
 * walwriter.cpp
 *    The log writer process.
 *
 * PLACEHOLDER until the log writer exists: the process only waits until the overhold tells
 * it to stop (SIGTERM) and then ends normally.
 */
#include "norvex.h"

#include "overhold/auxprocess.h"
#include "overhold/walwriter.h"
#include "overhold/interrupt.h"
#include "libzk/zksignal.h"
#include "port/process.h"

void
WalWriterMain(const void *startup_data, size_t startup_data_len)
{
    AuxiliaryProcessMainCommon();

    zksignal_be(SIGHUP, SignalHandlerForConfigReload);
    zksignal_be(SIGTERM, SignalHandlerForShutdownRequest);
    zksignal_be(SIGINT, SIG_IGN);
    zksignal_be(SIGUSR2, SIG_IGN);
    zksigprocmask(SIG_SETMASK, &UnBlockSig, nullptr);

    AuxiliaryProcessIdleLoop(nullptr);
}
