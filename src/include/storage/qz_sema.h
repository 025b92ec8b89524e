/*
 * storage/qz_sema.h
 *    Counting semaphores between the processes of a cluster, on which process sleeps and
 *    lightweight-lock waits block (src/backend/port/win32_sema.cpp).
 *
 * The semaphores are process-shared POSIX semaphores in an area of the main segment's
 * descriptor that lies after the segment itself, so they take no room in the segment. That
 * area is mapped at a different address in each process; a semaphore is therefore named by
 * its number, the same in every process.
 */
#ifndef STORAGE_QZ_SEMA_H
#define STORAGE_QZ_SEMA_H

typedef int QZSemaphore;

/* Room the semaphores take in the main segment: none. */
Size QZSemaphoreShmemSize(int maxSemas);

/*
 * Creator only, after the segment exists: makes room for maxSemas semaphores (PANIC "out of
 * memory" when there is none); forgotten at shared-memory exit.
 */
void QZReserveSemaphores(int maxSemas);

/* Creator only: a new semaphore with count 1; PANIC "too many semaphores created" past the
 * reserved number. */
QZSemaphore QZSemaphoreCreate(void);

/* Takes the count down to 0 without waiting; errno is EAGAIN afterwards. */
void QZSemaphoreReset(QZSemaphore sema);

/*
 * Waits until the count is positive and takes one. Queued signals are dispatched and the
 * interrupt check made before each wait, and a signal that the mask lets through ends a
 * wait so that its handler runs; the call always returns holding the semaphore (or an ERROR
 * from the interrupt check passes through, with the count as it was).
 */
void QZSemaphoreLock(QZSemaphore sema);

/* Adds one to the count, waking one waiter. */
void QZSemaphoreUnlock(QZSemaphore sema);

/* Takes one if the count is positive: true; else false with errno EAGAIN. */
bool QZSemaphoreTryLock(QZSemaphore sema);

/*
 * Semaphore handling for the process's own use: where the semaphores of an attached segment
 * live (QZSharedMemoryReAttach, QZSharedMemoryDetach), and the catcher's wake-up of a
 * semaphore wait (async-signal-safe).
 */
void qzwin32_attach_semaphores(void *area, Size area_size);
void qzwin32_detach_semaphores(void);
void qzwin32_wake_semaphore_waiter(void);

#endif /* STORAGE_QZ_SEMA_H */
