/*
 * interrupt.cpp
 *    Signal handlers shared by the overhold's children.
 *
 * The handlers run at the signal emulation's dispatch points, never inside a real signal
 * handler, but keep to setting flags and the latch so that the loop that reads the flags
 * decides what happens, and when.
 */
#include "norvex.h"

#include <csignal>
#include <unistd.h>

#include "miscadmin.h"
#include "overhold/interrupt.h"
#include "storage/ipc.h"
#include "storage/latch.h"
#include "storage/procsignal.h"
#include "utils/guc.h"
#include "utils/memutils.h"

volatile sig_atomic_t ConfigReloadPending = false;
volatile sig_atomic_t ShutdownRequestPending = false;

void
SignalHandlerForCrashExit(int signo)
{
    _exit(2);
}

void
SignalHandlerForConfigReload(int signo)
{
    ConfigReloadPending = true;
    SetLatch(MyLatch);
}

void
SignalHandlerForShutdownRequest(int signo)
{
    ShutdownRequestPending = true;
    SetLatch(MyLatch);
}

void
ProcessMainLoopInterrupts(void)
{
    if (ProcSignalBarrierPending)
        ProcessProcSignalBarrier();
    if (ConfigReloadPending) {
        ConfigReloadPending = false;
        ProcessConfigFile(QZC_SIGHUP);
    }
    if (ShutdownRequestPending)
        proc_exit(0);
    if (LogMemoryContextPending)
        ProcessLogMemoryContextInterrupt();
}
