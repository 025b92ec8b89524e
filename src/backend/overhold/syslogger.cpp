/*
 * syslogger.cpp
 *    The log collector.
 *
 * PLACEHOLDER until the log collector exists: no process's standard error is ever
 * redirected, and a collector that has no log files yet writes its own output to its
 * standard error.
 */
#include "norvex.h"

#include "overhold/syslogger.h"

bool redirection_done = false;

void
write_syslogger_file(const char *buffer, int count, int destination)
{
    ssize_t written = write(STDERR_FILENO, buffer, count);

    (void) written;
}
