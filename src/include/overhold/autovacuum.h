/*
 * overhold/autovacuum.h
 *    The autovacuum launcher and workers.
 */
#ifndef OVERHOLD_AUTOVACUUM_H
#define OVERHOLD_AUTOVACUUM_H

/* Size and create-or-attach of the autovacuum worker slots in the main segment. */
Size AutoVacuumShmemSize(void);
void AutoVacuumShmemInit(void);

/* Whether the autovacuum launcher should run. */
bool AutoVacuumingActive(void);

#endif /* OVERHOLD_AUTOVACUUM_H */
