/*
 * qzsleep.cpp
 *    Sleeping for a short time.
 *
 * Relies on nanosleep, which a signal interrupts after its handler ran: a process that
 * sleeps is woken by the signals it handles, as the server's interrupt checks expect.
 */
#ifndef QZ_FRONTEND
#include "norvex.h"
#else
#include "qz_frontend.h"
#endif

#include <ctime>

void
qz_usleep(long microsec)
{
    if (microsec <= 0)
        return;

    long millisec = (microsec + 500) / 1000;
    if (millisec == 0)
        millisec = 1;

    struct timespec delay;
    delay.tv_sec = millisec / 1000;
    delay.tv_nsec = (millisec % 1000) * 1000000L;
    (void) nanosleep(&delay, nullptr);
}
