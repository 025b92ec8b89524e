/*
 * win32_sema.cpp
 *    Counting semaphores between the processes of a cluster: process-shared POSIX
 *    semaphores in an area after the main segment (qzwin32_shmem_extend), named by number.
 *
 * Relies on the main segment's descriptor (win32_shmem.cpp), which maps the area in every
 * attached process, and on the signal emulation, whose catcher ends a semaphore wait.
 *
 * A semaphore wait must end when a signal that the mask lets through arrives, even one that
 * arrives just before the wait starts, and no system call waits for a semaphore and a
 * descriptor at once. So the waiter publishes the semaphore it is about to wait for
 * (waiting_semaphore) before its last look at the signal queue; the catcher, taking that
 * pointer with an atomic exchange, posts the semaphore once. A waiter that finds the pointer
 * taken knows that one count in the semaphore is the catcher's: it consumes that count (or
 * has consumed one in its place) before anything else, and does not count it as acquired.
 * Only the semaphore's owner waits on it, so nobody else can take the catcher's count.
 *
 * Invariant: whenever QZSemaphoreLock returns or raises, waiting_semaphore is null and the
 * semaphore holds exactly the counts that other processes posted and nobody took.
 */
#include "norvex.h"

#include <semaphore.h>

#include "miscadmin.h"
#include "storage/ipc.h"
#include "storage/qz_sema.h"
#include "storage/qz_shmem.h"

typedef struct SemaphoreArea
{
    int32 capacity;
    int32 created;
    sem_t semaphores[];
} SemaphoreArea;

/* Where the area is mapped in this process; null when none. */
static SemaphoreArea *semaphore_area = nullptr;

/* The semaphore this process is about to wait for, taken by the catcher (see above). */
static sem_t *volatile waiting_semaphore = nullptr;

static sem_t *
semaphore_of(QZSemaphore sema)
{
    Assert(semaphore_area != nullptr);
    Assert(sema >= 0 && sema < semaphore_area->created);
    return &semaphore_area->semaphores[sema];
}

Size
QZSemaphoreShmemSize(int maxSemas)
{
    return 0;
}

static void
release_semaphores(int code, Datum arg)
{
    /* The area goes with the segment's descriptor; only this process's view is dropped. */
    semaphore_area = nullptr;
}

void
QZReserveSemaphores(int maxSemas)
{
    Size bytes = offsetof(SemaphoreArea, semaphores) + (Size) maxSemas * sizeof(sem_t);
    void *area = qzwin32_shmem_extend(bytes);

    if (area == nullptr)
        elog(PANIC, "out of memory");
    semaphore_area = (SemaphoreArea *) area;
    semaphore_area->capacity = maxSemas;
    semaphore_area->created = 0;
    on_shmem_exit(release_semaphores, (Datum) 0);
}

QZSemaphore
QZSemaphoreCreate(void)
{
    Assert(semaphore_area != nullptr);
    Assert(!IsUnderOverhold);

    if (semaphore_area->created >= semaphore_area->capacity)
        elog(PANIC, "too many semaphores created");

    int number = semaphore_area->created;
    if (sem_init(&semaphore_area->semaphores[number], 1, 1) != 0)
        elog(PANIC, "could not create semaphore: error code %lu", (unsigned long) errno);
    semaphore_area->created = number + 1;
    return number;
}

void
QZSemaphoreReset(QZSemaphore sema)
{
    sem_t *semaphore = semaphore_of(sema);

    while (sem_trywait(semaphore) == 0)
        ;
    if (errno != EAGAIN)
        elog(FATAL, "could not try-lock semaphore: error code %lu", (unsigned long) errno);
}

void
qzwin32_wake_semaphore_waiter(void)
{
    sem_t *semaphore = __atomic_exchange_n(&waiting_semaphore, nullptr, __ATOMIC_SEQ_CST);

    if (semaphore != nullptr)
        sem_post(semaphore);
}

/* Takes back the count the catcher posted; signals meanwhile stay queued. */
static void
consume_wake_up(sem_t *semaphore)
{
    while (sem_wait(semaphore) != 0) {
        if (errno != EINTR)
            elog(FATAL, "could not lock semaphore: error code %lu", (unsigned long) errno);
    }
}

void
QZSemaphoreLock(QZSemaphore sema)
{
    sem_t *semaphore = semaphore_of(sema);

    for (;;) {
        CHECK_FOR_INTERRUPTS();

        __atomic_store_n(&waiting_semaphore, semaphore, __ATOMIC_SEQ_CST);
        int result;
        if (UNBLOCKED_SIGNAL_QUEUE() != 0) {
            /* Arrived after the check above: served before the wait. */
            result = -1;
            errno = EINTR;
        } else {
            result = sem_wait(semaphore);
        }
        int wait_errno = errno;
        bool woken_by_catcher =
            __atomic_exchange_n(&waiting_semaphore, nullptr, __ATOMIC_SEQ_CST) == nullptr;

        if (woken_by_catcher) {
            /* A count we took stands for the catcher's; else take the catcher's now. */
            if (result != 0)
                consume_wake_up(semaphore);
            continue;
        }
        if (result == 0)
            return;
        if (wait_errno != EINTR)
            elog(FATAL, "could not lock semaphore: error code %lu", (unsigned long) wait_errno);
    }
}

void
QZSemaphoreUnlock(QZSemaphore sema)
{
    if (sem_post(semaphore_of(sema)) != 0)
        elog(FATAL, "could not unlock semaphore: error code %lu", (unsigned long) errno);
}

bool
QZSemaphoreTryLock(QZSemaphore sema)
{
    if (sem_trywait(semaphore_of(sema)) == 0)
        return true;
    if (errno != EAGAIN)
        elog(FATAL, "could not try-lock semaphore: error code %lu", (unsigned long) errno);
    return false;
}

void
qzwin32_attach_semaphores(void *area, Size area_size)
{
    Assert(area_size >= offsetof(SemaphoreArea, semaphores));
    semaphore_area = (SemaphoreArea *) area;
}

void
qzwin32_detach_semaphores(void)
{
    semaphore_area = nullptr;
}
