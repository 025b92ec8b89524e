/*
 * fe_assert.cpp
 *    The assertion-failure report of client programs, which have no server error
 *    reporting: the same TRAP line on standard error, then the process aborts.
 */
#ifdef QZ_FRONTEND

#include "qz_frontend.h"

void
ExceptionalCondition(const char *condition_text, const char *file_name, int line_number)
{
    if (condition_text == nullptr || file_name == nullptr)
        qz_fprintf(stderr, "TRAP: ExceptionalCondition: bad arguments in PID %d\n",
                   (int) getpid());
    else
        qz_fprintf(stderr, "TRAP: failed Assert(\"%s\"), File: \"%s\", Line: %d, PID: %d\n",
                   condition_text, file_name, line_number, (int) getpid());
    fflush(stderr);
    abort();
}

#endif /* QZ_FRONTEND */
