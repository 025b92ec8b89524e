/*
 * shmem_child.cpp
 *    The child program of the shared-memory and semaphore tests: attaches to the segment
 *    it inherited through exec, the way a server child does, and does what its mode says
 *    (see shmem_child.h).
 */
#include "norvex.h"

#include <fcntl.h>

#include "miscadmin.h"
#include "storage/ipc.h"
#include "storage/qz_sema.h"
#include "storage/qz_shmem.h"
#include "utils/guc.h"
#include "utils/memutils.h"

#include "shmem_child.h"

static void *
parse_address(const char *text)
{
    return (void *) (uintptr_t) strtoull(text, nullptr, 16);
}

static void
attach(char **argv)
{
    UsedShmemSegID = atoi(argv[2]);
    UsedShmemSegAddr = parse_address(argv[3]);
    ShmemProtectiveRegion = parse_address(argv[4]);
    if (!qzwin32_ReserveSharedMemoryRegion())
        exit(3);
    if (strcmp(argv[1], "release") == 0)
        QZSharedMemoryNoReAttach();
    else
        QZSharedMemoryReAttach();
}

/* Tells the parent where things stand, then waits for the end of standard input. */
static void
report_and_wait(const char *what)
{
    if (UsedShmemSegAddr != nullptr)
        printf("%s %p\n", what, UsedShmemSegAddr);
    else
        printf("%s\n", what);
    fflush(stdout);
    char buffer[64];
    while (read(STDIN_FILENO, buffer, sizeof(buffer)) > 0)
        ;
    proc_exit(0);
}

static void
note_signal(int signo)
{
    __atomic_store_n(&child_exchange(UsedShmemSegAddr)->handler_ran, 1, __ATOMIC_SEQ_CST);
}

int
main(int argc, char **argv)
{
    MyProcPid = getpid();
    MemoryContextInit();

    /* Before anything else is mapped, as a server child reserves its ranges. */
    if (argc == 5)
        attach(argv);

    qzwin32_signal_initialize();

    const char *mode = argc > 1 ? argv[1] : "";
    if (strcmp(mode, "attach") == 0 && argc == 5) {
        ChildExchange *exchange = child_exchange(UsedShmemSegAddr);
        exchange->child_reply = child_answer(exchange->parent_pattern);
        /* What it inherited is its own: commands it would run must not inherit it. */
        int flags = fcntl(UsedShmemSegID, F_GETFD);
        exchange->segment_close_on_exec = flags >= 0 && (flags & FD_CLOEXEC) != 0;
        report_and_wait("attached");
    }
    if (strcmp(mode, "release") == 0 && argc == 5) {
        bool let_go = UsedShmemSegAddr == nullptr && UsedShmemSegID == -1 &&
                      ShmemProtectiveRegion == nullptr;
        report_and_wait(let_go ? "released" : "still holding");
    }
    if (strcmp(mode, "semaphore") == 0 && argc == 5) {
        zksignal_be(SIGUSR1, note_signal);
        ChildExchange *exchange = child_exchange(UsedShmemSegAddr);
        __atomic_store_n(&exchange->ready, 1, __ATOMIC_SEQ_CST);
        QZSemaphoreLock(0);
        __atomic_store_n(&exchange->acquired, 1, __ATOMIC_SEQ_CST);
        proc_exit(0);
    }
    if (strcmp(mode, "create") == 0 && argc == 2) {
        InitializeGUCOptions();
        DataDir = getenv("QZ_TEST_DATADIR");
        QZSharedMemoryRetryDelay = 10000;
        QZShmemHeader *shim;
        QZSharedMemoryCreate(8192, &shim);
        printf("created\n");
        proc_exit(0);
    }
    fprintf(stderr, "usage: %s attach|release|semaphore|create ...\n", argv[0]);
    return 2;
}
