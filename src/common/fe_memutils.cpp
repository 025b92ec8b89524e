/*
 * fe_memutils.cpp
 *    The client memory family. Every routine either succeeds or ends the program with
 *    status 1 after printing a fixed message; only fe_malloc_extended with
 *    MEMCTX_ALLOC_NO_OOM returns null. The palloc names of shared code map onto it, so the
 *    client build of a shared routine allocates from the C library.
 */
#ifdef QZ_FRONTEND

#include "qz_frontend.h"

#include <ctime>

static void
out_of_memory_exit(void)
{
    fputs(_("out of memory\n"), stderr);
    exit(1);
}

void *
fe_malloc_extended(size_t size, int flags)
{
    if (size == 0)
        size = 1;
    void *result = malloc(size);
    if (result == nullptr) {
        if (flags & MEMCTX_ALLOC_NO_OOM)
            return nullptr;
        out_of_memory_exit();
    }
    if (flags & MEMCTX_ALLOC_ZERO)
        memset(result, 0, size);
    return result;
}

void *
fe_malloc(size_t size)
{
    return fe_malloc_extended(size, 0);
}

void *
fe_malloc0(size_t size)
{
    return fe_malloc_extended(size, MEMCTX_ALLOC_ZERO);
}

void *
fe_realloc(void *pointer, size_t size)
{
    /*
     * The C library may free the block for size 0 and return null, which would read as
     * exhausted memory; a one-byte block keeps the promise of a usable result.
     */
    if (size == 0)
        size = 1;
    void *result = realloc(pointer, size);
    if (result == nullptr)
        out_of_memory_exit();
    return result;
}

char *
fe_strndup(const char *in, size_t size)
{
    if (in == nullptr) {
        fputs(_("cannot duplicate null pointer (internal error)\n"), stderr);
        exit(1);
    }
    size_t length = strnlen(in, size);
    char *result = (char *) fe_malloc(length + 1);
    memcpy(result, in, length);
    result[length] = '\0';
    return result;
}

char *
fe_strdup(const char *in)
{
    return fe_strndup(in, SIZE_MAX);
}

void
fe_free(void *pointer)
{
    free(pointer);
}

void
fe_usleep(long microsec)
{
    if (microsec <= 0)
        return;
    long millis = (microsec + 500) / 1000;
    if (millis < 1)
        millis = 1;
    struct timespec delay = {millis / 1000, (millis % 1000) * 1000000L};
    while (nanosleep(&delay, &delay) != 0 && errno == EINTR) {
    }
}

/* The names shared code allocates with. */
void *palloc(Size size) { return fe_malloc(size); }
void *palloc0(Size size) { return fe_malloc0(size); }
void *palloc_extended(Size size, int flags) { return fe_malloc_extended(size, flags); }
void *repalloc(void *pointer, Size size) { return fe_realloc(pointer, size); }
void pfree(void *pointer) { fe_free(pointer); }
char *pstrdup(const char *in) { return fe_strdup(in); }
char *pnstrdup(const char *in, Size size) { return fe_strndup(in, size); }

#endif /* QZ_FRONTEND */
