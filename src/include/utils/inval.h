/*
 * utils/inval.h
 *    Invalidation of the process's caches when other sessions change the catalogs.
 *
 * PLACEHOLDER until the catalog caches exist: only the processing of pending messages.
 */
#ifndef UTILS_INVAL_H
#define UTILS_INVAL_H

/* Processes pending invalidation messages, so that caches reflect committed changes. */
void AcceptInvalidationMessages(void);

#endif /* UTILS_INVAL_H */
