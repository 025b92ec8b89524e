/*
 * overhold/bgworker.h
 *    Background workers: processes that modules and the server register to run their own
 *    code under the overhold.
 *
 * PLACEHOLDER until background workers exist: the registration record's two names and the
 * process's own entry.
 */
#ifndef OVERHOLD_BGWORKER_H
#define OVERHOLD_BGWORKER_H

#define BGW_MAXLEN 96

typedef struct BackgroundWorker
{
    char bgw_name[BGW_MAXLEN]; /* the worker's own name */
    char bgw_type[BGW_MAXLEN]; /* the kind of worker, shown as the process type in logs */
} BackgroundWorker;

/* The entry of this process when it is a background worker, else null. */
extern QZ_EXPORT BackgroundWorker *MyBgworkerEntry;

/* Size and create-or-attach of the background-worker slots in the main segment. */
Size BackgroundWorkerShmemSize(void);
void BackgroundWorkerShmemInit(void);

#endif /* OVERHOLD_BGWORKER_H */
