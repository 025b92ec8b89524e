/*
 * restricted_token.cpp
 *    The start-up step that keeps administrators' rights out of the files a tool creates.
 *
 * A process here carries no groups or privileges that a copy of it could shed while still
 * running as the same user: the only administrator is the superuser account, and the
 * tools that create or change a data directory refuse to run as it (so do the server and
 * its control program). Re-running the tool would therefore change nothing, and this
 * step only records the marker that a re-run would have left (QZ_RESTRICT_EXEC, "1" in a
 * re-run child), so that callers can see how they were started; the tool always goes on
 * in this process.
 */
#include "qz_frontend.h"

#include "client_support/restricted_token.h"

const char *restricted_exec_marker = nullptr;

void
reexec_with_restricted_token(void)
{
    const char *marker = getenv("QZ_RESTRICT_EXEC");

    restricted_exec_marker = marker != nullptr ? fe_strdup(marker) : nullptr;
}
