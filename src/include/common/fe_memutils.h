/*
 * common/fe_memutils.h
 *    The client memory family: allocation routines that never return null (they print
 *    "out of memory" and end the program) and the palloc names that shared code uses,
 *    mapped onto them in client builds.
 */
#ifndef COMMON_FE_MEMUTILS_H
#define COMMON_FE_MEMUTILS_H

void *fe_malloc(size_t size);
void *fe_malloc0(size_t size);
void *fe_malloc_extended(size_t size, int flags);
void *fe_realloc(void *pointer, size_t size);
char *fe_strdup(const char *in);
char *fe_strndup(const char *in, size_t size);
void fe_free(void *pointer);
void fe_usleep(long microsec);

#include "utils/palloc.h"

#endif /* COMMON_FE_MEMUTILS_H */
