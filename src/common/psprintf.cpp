/*
 * psprintf.cpp
 *    Formatting into freshly allocated memory: psprintf returns a string of exactly the
 *    needed size, pvsnprintf makes one attempt into a caller's buffer and says how much room
 *    the whole text needs.
 *
 * Relies on qz_vsnprintf and on palloc of the current memory context (the client memory
 * family in the client build).
 *
 * Invariants: psprintf allocates once for results under 128 bytes and at most twice
 * otherwise, never copying the text; no result reaches the memory contexts' 1 GB limit. The
 * server build raises ERROR on failure; the client build prints the same texts to standard
 * error and ends the program with status 1.
 */
#ifndef QZ_FRONTEND
#include "norvex.h"

#include "utils/memutils.h"
#else
#include "qz_frontend.h"

/* The client build has no memory contexts, but keeps the same limit. */
#define MEMCTX_MAX_ALLOC_SIZE ((Size) 0x3fffffff)
#endif

/* The first result buffer psprintf tries. */
#define PSPRINTF_FIRST_SIZE 128

char *
psprintf(const char *fmt, ...)
{
    int save_errno = errno;
    size_t size = PSPRINTF_FIRST_SIZE;

    for (;;) {
        char *result = (char *) palloc(size);
        va_list args;

        /* "%m" must describe the caller's error, also on the second attempt. */
        errno = save_errno;
        va_start(args, fmt);
        size_t needed = pvsnprintf(result, size, fmt, args);
        va_end(args);

        if (needed < size)
            return result;

        /* needed is now the exact size, terminator included. */
        pfree(result);
        size = needed;
    }
}

/*
 * One attempt to format into buf of len bytes. Returns the text's length when it fitted,
 * else a value >= len: the buffer size, terminator included, that will fit it.
 */
size_t
pvsnprintf(char *buf, size_t len, const char *fmt, va_list args)
{
    int needed = qz_vsnprintf(buf, len, fmt, args);

    if (unlikely(needed < 0)) {
        /* A malformed format: errno tells what the formatter disliked. */
#ifndef QZ_FRONTEND
        elog(ERROR, "vsnprintf failed: %m with format string \"%s\"", fmt);
#else
        qz_fprintf(stderr, "vsnprintf failed: %m with format string \"%s\"\n", fmt);
        exit(1);
#endif
    }

    if ((size_t) needed < len)
        return (size_t) needed;

    if (unlikely((size_t) needed >= MEMCTX_MAX_ALLOC_SIZE)) {
#ifndef QZ_FRONTEND
        ereport(ERROR, errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED), errmsg("out of memory"));
#else
        fputs(_("out of memory\n"), stderr);
        exit(1);
#endif
    }
    return (size_t) needed + 1;
}
