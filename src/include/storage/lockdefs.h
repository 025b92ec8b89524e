/*
 * storage/lockdefs.h
 *    The heavyweight lock modes, weakest first.
 */
#ifndef STORAGE_LOCKDEFS_H
#define STORAGE_LOCKDEFS_H

typedef int LOCKMODE;

/* A set of lock modes: bit n stands for mode n. */
typedef int LOCKMASK;

#define NoLock 0
#define AccessShareLock 1
#define RowShareLock 2
#define RowExclusiveLock 3
#define ShareUpdateExclusiveLock 4
#define ShareLock 5
#define ShareRowExclusiveLock 6
#define ExclusiveLock 7
#define AccessExclusiveLock 8
#define ApplicationShareLock 9      /* taken only by applications (LOCK ... IN APPLICATION SHARE MODE) */
#define ApplicationExclusiveLock 10 /* likewise, exclusive among the application modes */

#endif /* STORAGE_LOCKDEFS_H */
