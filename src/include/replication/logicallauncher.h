/*
 * replication/logicallauncher.h
 *    The logical-replication launcher and its workers' slots.
 */
#ifndef REPLICATION_LOGICALLAUNCHER_H
#define REPLICATION_LOGICALLAUNCHER_H

/* Size and create-or-attach of the logical-replication worker slots in the main segment. */
Size ApplyLauncherShmemSize(void);
void ApplyLauncherShmemInit(void);

/* Wakes the launcher after a commit that changed subscriptions. */
void AtEOXact_ApplyLauncher(bool isCommit);

/* The launcher's entry (a background worker of library "norvex"). */
void ApplyLauncherMain(Datum main_arg);

#endif /* REPLICATION_LOGICALLAUNCHER_H */
