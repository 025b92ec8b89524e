/*
 * launch_backend.cpp
 *    The start of a child of the overhold: a fork and exec of the server program with
 *    "--forkchild=<kind>" and the number of an inherited memory file holding the parameter
 *    block, and the child's entry, which rebuilds the overhold's state from that block and
 *    calls the kind's main function.
 *
 * Relies on the main segment's descriptors being inheritable for exactly the server's own
 * children (qzwin32_inherit_child_descriptors), on the death pipe of pmsignal.cpp, and on the
 * settings snapshot that the overhold writes for its children.
 *
 * The segment holds raw pointers, so a child must map it at the overhold's address. Before
 * anything else of the child can land in that range, the child reserves it and reports the
 * outcome through a status pipe; the launcher waits for that report, as a suspended start
 * would. A child that finds the range taken exits with CHILD_EXIT_RESERVE_FAILED and the
 * launcher starts another (a new process gets another address-space layout), up to
 * MAX_RESERVE_ATTEMPTS in all.
 *
 * Invariants:
 *  - every descriptor the launcher opens for one attempt is closed when the attempt ends,
 *    whatever its outcome; a half-started child is killed and reaped before a retry;
 *  - the child inherits only the descriptors named in its parameter block (the segment, its
 *    in-use lock, the death pipe, the parameter file, the status pipe and the client socket):
 *    everything else the overhold holds is close-on-exec.
 */
#include "norvex.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include "access/xlog.h"
#include "libzk/zk_be.h"
#include "nodes/queryjumble.h"
#include "overhold/bgworker.h"
#include "overhold/bgwriter.h"
#include "overhold/checkpointer.h"
#include "overhold/overhold.h"
#include "overhold/startup.h"
#include "overhold/syslogger.h"
#include "overhold/walwriter.h"
#include "port/process.h"
#include "storage/fd.h"
#include "storage/io_worker.h"
#include "storage/latch.h"
#include "storage/lwlock.h"
#include "storage/proc.h"
#include "storage/procsignal.h"
#include "storage/pmsignal.h"
#include "storage/qz_shmem.h"
#include "storage/shmem.h"
#include "tcop/backend_startup.h"
#include "tcop/dest.h"
#include "utils/guc.h"
#include "utils/memutils.h"
#include "utils/timestamp.h"

char norvex_exec_path[MAXQZPATH] = "";

/* How a child tells its launcher that the shared-memory range was taken in it. */
#define CHILD_EXIT_RESERVE_FAILED 4
#define MAX_RESERVE_ATTEMPTS 100
#define MAX_COMMAND_LINE 2048

typedef void (*ChildMainFunction)(const void *start_data, size_t start_data_length);

typedef struct ChildProcessKind
{
    ChildMainFunction main_fn; /* null: no process of this kind is started yet */
    bool shmem_attach;
} ChildProcessKind;

/* By BackendType; the names are OverholdChildName's. */
static const ChildProcessKind child_process_kinds[B_LOGGER + 1] = {
    {nullptr, false},              /* invalid */
    {BackendMain, true},           /* backend */
    {BackendMain, true},           /* dead-end backend */
    {nullptr, true},               /* autovacuum launcher */
    {nullptr, true},               /* autovacuum worker */
    {BackgroundWorkerMain, true},  /* bgworker */
    {nullptr, true},               /* wal sender: starts as a backend */
    {nullptr, true},               /* slot sync worker */
    {nullptr, false},              /* standalone backend */
    {nullptr, true},               /* archiver */
    {BackgroundWriterMain, true},  /* bgwriter */
    {CheckpointerMain, true},      /* checkpointer */
    {IoWorkerMain, true},          /* io_worker */
    {StartupProcessMain, true},    /* startup */
    {nullptr, true},               /* wal_receiver */
    {nullptr, true},               /* wal_summarizer */
    {WalWriterMain, true},         /* wal_writer */
    {nullptr, false},              /* syslogger */
};

/* The overhold's state as a child receives it; the start data follows it in the file. */
typedef struct BackendParameters
{
    char DataDir[MAXQZPATH];
    void *ShmemProtectiveRegion;
    int64 UsedShmemSegID;
    void *UsedShmemSegAddr;
    /* Where the structures that a child uses before it attaches to the rest live. */
    slock_t *ShmemLock;
    int32 NamedLWLockTrancheRequests;
    NamedLWLockTranche *NamedLWLockTrancheArray;
    LWLockPadded *MainLWLockArray;
    slock_t *ProcStructLock;
    PROC_HDR *ProcGlobal;
    QZPROC *AuxiliaryProcs;
    QZPROC *PreparedXactProcs;
    PMSignalData *OHSignalState;
    ProcSignalHeader *ProcSignal;
    int32 OverholdPid;
    TimestampTz QzStartTime;
    TimestampTz QzReloadTime;
    bool redirection_done;
    bool IsBinaryUpgrade;
    bool query_id_enabled;
    int32 max_safe_fds;
    int32 MaxBackends;
    int32 num_ohchild_slots;
    int64 OverholdHandle;   /* read end of the death pipe */
    int64 launch_status_fd; /* write end of the pipe the child reports its reservation on */
    char my_exec_path[MAXQZPATH];
    char pkglib_path[MAXQZPATH];
    int32 MyOHChildSlot;
    bool has_client;
    ClientSocket client;
    uint64 start_data_length;
} BackendParameters;

bool
ChildKindIsStartable(BackendType kind)
{
    return (int) kind > 0 && (int) kind <= B_LOGGER && child_process_kinds[kind].main_fn != nullptr;
}

/* ----------------------------------------------------------------
 * Overhold side
 * ----------------------------------------------------------------
 */

static void
fill_parameters(BackendParameters *param, int slot_number, ClientSocket *client,
                size_t start_data_length, int status_fd)
{
    memset(param, 0, sizeof(*param));
    strlcpy(param->DataDir, DataDir, sizeof(param->DataDir));
    param->ShmemProtectiveRegion = ShmemProtectiveRegion;
    param->UsedShmemSegID = UsedShmemSegID;
    param->UsedShmemSegAddr = UsedShmemSegAddr;
    param->ShmemLock = ShmemLock;
    param->NamedLWLockTrancheRequests = NamedLWLockTrancheRequests;
    param->NamedLWLockTrancheArray = NamedLWLockTrancheArray;
    param->MainLWLockArray = MainLWLockArray;
    param->ProcStructLock = ProcStructLock;
    param->ProcGlobal = ProcGlobal;
    param->AuxiliaryProcs = AuxiliaryProcs;
    param->PreparedXactProcs = PreparedXactProcs;
    param->OHSignalState = PMSignalState;
    param->ProcSignal = ProcSignal;
    param->OverholdPid = OverholdPid;
    param->QzStartTime = QzStartTime;
    param->QzReloadTime = QzReloadTime;
    param->redirection_done = redirection_done;
    param->IsBinaryUpgrade = IsBinaryUpgrade;
    param->query_id_enabled = query_id_enabled;
    param->max_safe_fds = max_safe_fds;
    param->MaxBackends = MaxBackends;
    param->num_ohchild_slots = num_ohchild_slots;
    param->OverholdHandle = OverholdHandle;
    param->launch_status_fd = status_fd;
    strlcpy(param->my_exec_path, my_exec_path, sizeof(param->my_exec_path));
    strlcpy(param->pkglib_path, pkglib_path, sizeof(param->pkglib_path));
    param->MyOHChildSlot = slot_number;
    if (client != nullptr) {
        param->has_client = true;
        param->client = *client;
    } else {
        param->client.socket = QZINVALID_SOCKET;
    }
    param->start_data_length = start_data_length;
}

/* Writes all of buffer at offset; false with errno. */
static bool
write_all(int fd, const void *buffer, size_t length, off_t offset)
{
    const char *bytes = (const char *) buffer;

    while (length > 0) {
        ssize_t written = pwrite(fd, bytes, length, offset);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        bytes += written;
        length -= (size_t) written;
        offset += written;
    }
    return true;
}

/* The parameter file of one child: a memory file holding the block and the start data. */
static int
create_parameter_file(const BackendParameters *param, const void *start_data,
                      size_t start_data_length)
{
    int fd = memfd_create("norvex child parameters", MFD_CLOEXEC);
    if (fd < 0) {
        elog(LOG, "could not create backend parameter file mapping: error code %lu",
             (unsigned long) errno);
        return -1;
    }
    if (!write_all(fd, param, sizeof(*param), 0) ||
        (start_data_length > 0 &&
         !write_all(fd, start_data, start_data_length, (off_t) sizeof(*param)))) {
        elog(LOG, "could not map backend parameter memory: error code %lu", (unsigned long) errno);
        close(fd);
        return -1;
    }
    return fd;
}

/* Between fork and exec: async-signal-safe calls only. */
static void
clear_close_on_exec(int fd)
{
    if (fd < 0)
        return;
    int flags = fcntl(fd, F_GETFD);
    if (flags >= 0)
        fcntl(fd, F_SETFD, flags & ~FD_CLOEXEC);
}

qz_noreturn static void
exec_child(char *const argv[], int param_fd, int status_fd, int client_fd)
{
    qzwin32_inherit_child_descriptors();
    clear_close_on_exec(param_fd);
    clear_close_on_exec(status_fd);
    clear_close_on_exec(client_fd);

    execv(argv[0], argv);

    static const char message[] = "could not execute server process\n";
    ssize_t written = write(STDERR_FILENO, message, sizeof(message) - 1);
    (void) written;
    _exit(1);
}

/* Reads the child's one-byte report: 1 when it reserved the range, 0 at end-of-file. */
static int
read_launch_report(int fd)
{
    char byte;

    for (;;) {
        ssize_t got = read(fd, &byte, 1);
        if (got < 0 && errno == EINTR)
            continue;
        return got == 1 ? 1 : 0;
    }
}

/* True when the child ended because the shared-memory range was taken (then reaped). */
static bool
child_lost_reservation(int pid)
{
    siginfo_t info;

    /* Looked at without reaping: any other end is for the overhold's reaper to see. */
    memset(&info, 0, sizeof(info));
    while (waitid(P_PID, (id_t) pid, &info, WEXITED | WNOWAIT) != 0) {
        if (errno != EINTR)
            return false;
    }
    if (info.si_code != CLD_EXITED || info.si_status != CHILD_EXIT_RESERVE_FAILED)
        return false;
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR)
        ;
    return true;
}

/*
 * One attempt: the child's process id; -1 when it failed (logged); 0 when the child lost
 * its reservation and another attempt may do better.
 */
static int
launch_attempt(BackendType kind, int slot_number, void *start_data, size_t start_data_length,
               ClientSocket *client)
{
    int status_pipe[2];
    if (pipe2(status_pipe, O_CLOEXEC) != 0) {
        elog(LOG, "could not create backend parameter file mapping: error code %lu",
             (unsigned long) errno);
        return -1;
    }

    BackendParameters param;
    fill_parameters(&param, slot_number, client, start_data_length, status_pipe[1]);
    int param_fd = create_parameter_file(&param, start_data, start_data_length);
    if (param_fd < 0) {
        close(status_pipe[0]);
        close(status_pipe[1]);
        return -1;
    }

    char kind_argument[64];
    char handle_argument[32];
    char command_line[MAX_COMMAND_LINE];
    qz_snprintf(kind_argument, sizeof(kind_argument), "--forkchild=%s", OverholdChildName(kind));
    qz_snprintf(handle_argument, sizeof(handle_argument), "%llu", (unsigned long long) param_fd);
    int length = qz_snprintf(command_line, sizeof(command_line), "\"%s\" --forkchild=\"%s\" %s",
                             norvex_exec_path, OverholdChildName(kind), handle_argument);
    if (length >= MAX_COMMAND_LINE) {
        elog(LOG, "subprocess command line too long");
        close(param_fd);
        close(status_pipe[0]);
        close(status_pipe[1]);
        return -1;
    }
    char *const argv[] = {norvex_exec_path, kind_argument, handle_argument, nullptr};

    /* Output buffered now would otherwise be written twice. */
    fflush(stdout);
    fflush(stderr);

    /*
     * The child starts with the signals of the emulation blocked: one that arrives before
     * the child has installed its catcher (a stop request right after the start) is kept
     * pending for it instead of ending the new process by its default action.
     */
    static const int emulated_signals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGPIPE, SIGALRM,
                                           SIGTERM, SIGCHLD, SIGUSR1, SIGUSR2, SIGURG};
    sigset_t blocked;
    sigset_t saved;
    sigemptyset(&blocked);
    for (int signo : emulated_signals)
        sigaddset(&blocked, signo);
    pthread_sigmask(SIG_BLOCK, &blocked, &saved);

    int pid = fork();
    if (pid == 0)
        exec_child(argv, param_fd, status_pipe[1], client != nullptr ? client->socket : -1);

    int fork_errno = errno;
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    close(param_fd);
    close(status_pipe[1]);
    if (pid < 0) {
        close(status_pipe[0]);
        errno = fork_errno;
        elog(LOG, "CreateProcess() call failed: %m (error code %lu)", (unsigned long) fork_errno);
        errno = fork_errno;
        return -1;
    }

    int reported = read_launch_report(status_pipe[0]);
    close(status_pipe[0]);
    if (reported == 1)
        return pid;
    if (child_lost_reservation(pid))
        return 0;
    /* It ended early on its own; the reaper sees its exit status like any other. */
    return pid;
}

int
overhold_child_launch(BackendType kind, int slot_number, void *start_data,
                      size_t start_data_length, ClientSocket *client)
{
    Assert(IsOverholdEnvironment && !IsUnderOverhold);

    if (kind == B_BACKEND || kind == B_WAL_SENDER) {
        Assert(start_data_length == sizeof(ConnectionStartData));
        ((ConnectionStartData *) start_data)->launch_started_at = GetCurrentTimestamp();
    }

    for (int attempt = 1; attempt <= MAX_RESERVE_ATTEMPTS; attempt++) {
        int pid = launch_attempt(kind, slot_number, start_data, start_data_length, client);
        if (pid != 0)
            return pid;
    }
    ereport(LOG, errmsg("giving up after too many tries to reserve shared memory"),
            errhint("This might be caused by ASLR or antivirus software."));
    errno = EAGAIN;
    return -1;
}

/* ----------------------------------------------------------------
 * Child side
 * ----------------------------------------------------------------
 */

qz_noreturn static void
exit_reading_parameters(const char *message)
{
    write_stderr(message, (unsigned long) errno);
    exit(1);
}

/* Reads exactly length bytes at offset; false with errno. */
static bool
read_all(int fd, void *buffer, size_t length, off_t offset)
{
    char *bytes = (char *) buffer;

    while (length > 0) {
        ssize_t got = pread(fd, bytes, length, offset);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            if (got == 0)
                errno = EINVAL;
            return false;
        }
        bytes += got;
        length -= (size_t) got;
        offset += got;
    }
    return true;
}

/* The fixed part of the block, read with no allocation: nothing may be mapped before the
 * shared-memory range is reserved. */
static int
read_fixed_parameters(const char *handle_text, BackendParameters *param)
{
    char *end;
    errno = 0;
    unsigned long long handle = strtoull(handle_text, &end, 10);
    if (errno != 0 || *end != '\0' || end == handle_text || handle > INT_MAX) {
        errno = EBADF;
        exit_reading_parameters("could not map view of backend variables: error code %lu\n");
    }
    int fd = (int) handle;
    if (!read_all(fd, param, sizeof(*param), 0))
        exit_reading_parameters("could not map view of backend variables: error code %lu\n");
    return fd;
}

/* Reserves the overhold's shared-memory range in this process and tells the launcher. */
static void
reserve_and_report(const BackendParameters *param)
{
    UsedShmemSegID = (int) param->UsedShmemSegID;
    UsedShmemSegAddr = param->UsedShmemSegAddr;
    ShmemProtectiveRegion = param->ShmemProtectiveRegion;

    if (UsedShmemSegAddr != nullptr && !qzwin32_ReserveSharedMemoryRegion())
        _exit(CHILD_EXIT_RESERVE_FAILED);

    int status_fd = (int) param->launch_status_fd;
    char byte = 1;
    ssize_t written = write(status_fd, &byte, 1);
    (void) written;
    close(status_fd);
}

static BackendType
find_child_kind(const char *name)
{
    for (int kind = 0; kind <= B_LOGGER; kind++) {
        if (strcmp(OverholdChildName((BackendType) kind), name) == 0)
            return (BackendType) kind;
    }
    ereport(ERROR, errmsg("unknown child kind %s", name));
    return B_INVALID;
}

static void
restore_parameters(const BackendParameters *param)
{
    if (param->has_client) {
        MyClientSocket = (ClientSocket *) MemoryContextAlloc(TopMemoryContext, sizeof(ClientSocket));
        *MyClientSocket = param->client;
        /* Inherited under the same number; commands this process runs must not hold it. */
        if (fcntl(MyClientSocket->socket, F_SETFD, FD_CLOEXEC) != 0) {
            write_stderr("could not create inherited socket: error code %d\n", errno);
            exit(1);
        }
    }

    SetDataDir(param->DataDir);
    MyOHChildSlot = param->MyOHChildSlot;
    ShmemLock = param->ShmemLock;
    NamedLWLockTrancheRequests = param->NamedLWLockTrancheRequests;
    NamedLWLockTrancheArray = param->NamedLWLockTrancheArray;
    MainLWLockArray = param->MainLWLockArray;
    ProcStructLock = param->ProcStructLock;
    ProcGlobal = param->ProcGlobal;
    AuxiliaryProcs = param->AuxiliaryProcs;
    PreparedXactProcs = param->PreparedXactProcs;
    PMSignalState = param->OHSignalState;
    ProcSignal = param->ProcSignal;
    OverholdPid = param->OverholdPid;
    QzStartTime = param->QzStartTime;
    QzReloadTime = param->QzReloadTime;
    redirection_done = param->redirection_done;
    IsBinaryUpgrade = param->IsBinaryUpgrade;
    query_id_enabled = param->query_id_enabled;
    max_safe_fds = param->max_safe_fds;
    MaxBackends = param->MaxBackends;
    num_ohchild_slots = param->num_ohchild_slots;
    OverholdHandle = (int) param->OverholdHandle;
    /* The death pipe's read end is this process's own from now on. */
    if (OverholdHandle >= 0)
        (void) fcntl(OverholdHandle, F_SETFD, FD_CLOEXEC);
    strlcpy(my_exec_path, param->my_exec_path, sizeof(my_exec_path));
    strlcpy(pkglib_path, param->pkglib_path, sizeof(pkglib_path));
}

void
SubOverholdMain(int argc, char *argv[])
{
    static BackendParameters param;

    IsOverholdEnvironment = true;
    whereToSendOutput = dest_none;
    TimestampTz fork_end = GetCurrentTimestamp();

    if (argc != 3)
        elog(FATAL, "invalid suboverhold invocation");
    if (strncmp(argv[1], "--forkchild=", 12) != 0)
        elog(FATAL, "invalid suboverhold invocation (--forkchild argument missing)");

    BackendType kind = find_child_kind(argv[1] + 12);

    /* Then the range of shared memory, before anything else can be mapped into it. */
    int param_fd = read_fixed_parameters(argv[2], &param);
    reserve_and_report(&param);

    InitializeGUCOptions();

    void *start_data = nullptr;
    if (param.start_data_length > 0) {
        start_data = palloc(param.start_data_length);
        if (!read_all(param_fd, start_data, param.start_data_length, (off_t) sizeof(param)))
            exit_reading_parameters("could not map view of backend variables: error code %lu\n");
    }
    if (close(param_fd) != 0)
        exit_reading_parameters("could not close handle to backend parameter variables: error code %lu\n");

    restore_parameters(&param);
    MyBackendType = kind;

    CloseOverholdPorts(kind == B_LOGGER);
    InitOverholdChild();

    if (child_process_kinds[kind].shmem_attach && UsedShmemSegAddr != nullptr)
        QZSharedMemoryReAttach();
    else if (UsedShmemSegID >= 0)
        QZSharedMemoryNoReAttach();

    read_nondefault_variables();

    if (kind == B_BACKEND || kind == B_WAL_SENDER) {
        const ConnectionStartData *connection = (const ConnectionStartData *) start_data;

        conn_timing.socket_create = connection->accepted_at;
        conn_timing.fork_start = connection->launch_started_at;
        conn_timing.fork_end = fork_end;
    }

    checkDataDir();
    LocalProcessControlFile(false);
    process_shared_preload_libraries();
    if (UsedShmemSegAddr != nullptr)
        InitShmemAccess((QZShmemHeader *) UsedShmemSegAddr);

    if (child_process_kinds[kind].main_fn == nullptr)
        elog(FATAL, "processes of kind \"%s\" cannot be started", OverholdChildName(kind));
    child_process_kinds[kind].main_fn(start_data, param.start_data_length);
    qz_unreachable();
}
