/*
 * assert.cpp
 *    The report of a failed assertion.
 *
 * An assertion failure means the process's own state can no longer be trusted, so the
 * report bypasses the error machinery (which may itself be what failed): one line on
 * standard error, then abort.
 */
#include "norvex.h"

void
ExceptionalCondition(const char *condition_text, const char *file_name, int line_number)
{
    if (condition_text == nullptr || file_name == nullptr)
        write_stderr("TRAP: ExceptionalCondition: bad arguments in PID %d\n", (int) getpid());
    else
        write_stderr("TRAP: failed Assert(\"%s\"), File: \"%s\", Line: %d, PID: %d\n",
                     condition_text, file_name, line_number, (int) getpid());

    fflush(stderr);
    abort();
}
