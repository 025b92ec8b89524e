/*
 * qzsleep.cpp
 *    Sleeping for a short time.
 *
 * A server process whose signal emulation has started sleeps in poll on the emulation's
 * wake-up descriptor, so a signal queued before or during the sleep ends it; the sleep is
 * then a dispatch point. Before that, the server sleeps the whole time. Client programs use
 * nanosleep, which a signal handler interrupts.
 */
#ifndef QZ_FRONTEND
#include "norvex.h"

#include <poll.h>
#else
#include "qz_frontend.h"
#endif

#include <ctime>

static long
sleep_milliseconds(long microsec)
{
    long millisec = (microsec + 500) / 1000;

    return millisec == 0 ? 1 : millisec;
}

static struct timespec
timespec_of(long millisec)
{
    struct timespec delay;

    delay.tv_sec = millisec / 1000;
    delay.tv_nsec = (millisec % 1000) * 1000000L;
    return delay;
}

void
qz_usleep(long microsec)
{
    if (microsec <= 0)
        return;

    long millisec = sleep_milliseconds(microsec);
    struct timespec delay = timespec_of(millisec);

#ifndef QZ_FRONTEND
    if (qzwin32_signal_event < 0) {
        /* Too early for signals to matter: the whole time. */
        while (nanosleep(&delay, &delay) != 0 && errno == EINTR)
            ;
        return;
    }

    struct pollfd wake_up = {qzwin32_signal_event, POLLIN, 0};
    int ready = poll(&wake_up, 1, millisec > INT_MAX ? INT_MAX : (int) millisec);
    if (ready != 0 && (ready > 0 || errno == EINTR)) {
        qzwin32_dispatch_queued_signals();
        errno = EINTR;
    }
#else
    (void) nanosleep(&delay, nullptr);
#endif
}
