/*
 * interrupt.cpp
 *    Signal handlers shared by the overhold's children.
 *
 * Relies on nothing but _exit, which is safe in a signal handler.
 */
#include "norvex.h"

#include <unistd.h>

#include "overhold/interrupt.h"

void
SignalHandlerForCrashExit(int signo)
{
    _exit(2);
}
