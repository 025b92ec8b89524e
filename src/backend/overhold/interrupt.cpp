/*
 * interrupt.cpp
 *    Signal handlers shared by the overhold's children.
 *
 * Relies on nothing but _exit and the process latch, which are safe in a signal handler.
 */
#include "norvex.h"

#include <unistd.h>

#include "miscadmin.h"
#include "overhold/interrupt.h"
#include "storage/latch.h"

volatile sig_atomic_t ConfigReloadPending = false;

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
