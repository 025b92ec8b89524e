/*
 * overhold.cpp
 *    The overhold, the supervising process of a cluster: its start, its server loop, and its
 *    state machine over the cluster's life (start-up, running, the three shutdown modes and
 *    the restart after a crash).
 *
 * Relies on the settings and the data-directory lock file (miscinit.cpp), the main segment
 * (ipci.cpp), the listen sockets (zkcomm.cpp), the child slots (pmchild.cpp) and the start
 * of children (launch_backend.cpp). Children report requests through shared flags and
 * SIGUSR1 (pmsignal.cpp); their exits arrive as SIGCHLD and are collected with waitpid.
 *
 * Invariants:
 *  - signal handlers only set a pending flag and the latch; all work happens in the loop,
 *    in the fixed order shutdown request, reload, child exits, child requests;
 *  - shutdown_mode only ever rises;
 *  - every live child has a record on ActiveChildList, and a singleton kind's reference is
 *    set exactly while its child lives;
 *  - while crash_reset_pending is set no new child is started but the startup process of
 *    the restart, and shared memory is rebuilt only once no child is left.
 */
#include "norvex.h"

#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include "access/xlog.h"
#include "access/xlogrecovery.h"
#include "common/qz_prng.h"
#include "libzk/hba.h"
#include "libzk/zk_be.h"
#include "libzk/zkcomm.h"
#include "libzk/zksignal.h"
#include "main/main.h"
#include "miscadmin.h"
#include "nodes/qz_list.h"
#include "overhold/autovacuum.h"
#include "overhold/bgworker.h"
#include "overhold/overhold.h"
#include "port/exec.h"
#include "port/path.h"
#include "port/process.h"
#include "port/net.h"
#include "port/qz_getopt.h"
#include "storage/aio.h"
#include "storage/fd.h"
#include "storage/ipc.h"
#include "storage/latch.h"
#include "storage/pmsignal.h"
#include "tcop/backend_startup.h"
#include "tcop/tcopprot.h"
#include "utils/datetime.h"
#include "utils/guc.h"
#include "utils/guc_vars.h"
#include "utils/memutils.h"
#include "utils/timestamp.h"
#include "utils/varlena.h"

/* The cluster's life, as the overhold sees it. */
typedef enum OHState
{
    OH_INIT = 0,
    OH_STARTUP,
    OH_RECOVERY,
    OH_HOT_STANDBY,
    OH_RUN,
    OH_STOP_BACKENDS,
    OH_WAIT_BACKENDS,
    OH_WAIT_XLOG_SHUTDOWN,
    OH_WAIT_XLOG_ARCHIVAL,
    OH_WAIT_IO_WORKERS,
    OH_WAIT_CHECKPOINTER,
    OH_WAIT_DEAD_END,
    OH_NO_CHILDREN,
} OHState;

static const char *const oh_state_names[] = {
    "OH_INIT",          "OH_STARTUP",           "OH_RECOVERY",           "OH_HOT_STANDBY",
    "OH_RUN",           "OH_STOP_BACKENDS",     "OH_WAIT_BACKENDS",      "OH_WAIT_XLOG_SHUTDOWN",
    "OH_WAIT_XLOG_ARCHIVAL", "OH_WAIT_IO_WORKERS", "OH_WAIT_CHECKPOINTER", "OH_WAIT_DEAD_END",
    "OH_NO_CHILDREN",
};

typedef enum ShutdownMode
{
    SHUTDOWN_NONE = 0,
    SHUTDOWN_SMART,
    SHUTDOWN_FAST,
    SHUTDOWN_IMMEDIATE,
} ShutdownMode;

typedef enum StartupStatus
{
    STARTUP_PROC_ABSENT = 0,
    STARTUP_PROC_RUNNING,
    STARTUP_PROC_SIGNALLED,
    STARTUP_PROC_FAILED,
} StartupStatus;

/* A set of child kinds: bit n for kind n. */
typedef uint32 ChildKindMask;
#define KIND_BIT(kind) ((ChildKindMask) 1 << (kind))
#define ALL_KINDS_MASK (((ChildKindMask) 1 << (B_LOGGER + 1)) - 1)
#define ALL_KINDS_BUT_LOGGER (ALL_KINDS_MASK & ~KIND_BIT(B_LOGGER))

#define MAX_IO_WORKERS 32
/* Seconds between a quit and the kill of children that did not obey it. */
#define SIGKILL_CHILDREN_AFTER_SECS 5
#define MAX_BGWORKERS_TO_LAUNCH 100

/* Listen sockets, TCP first, then local sockets. */
static int *listen_socket_list = nullptr;
static int listen_socket_count = 0;
static WaitEventSet *server_wait_set = nullptr;

/* Set only by the signal handlers, cleared by the loop. */
static volatile sig_atomic_t pending_shutdown_request = false;
static volatile sig_atomic_t pending_fast_shutdown = false;
static volatile sig_atomic_t pending_immediate_shutdown = false;
static volatile sig_atomic_t pending_reload_request = false;
static volatile sig_atomic_t pending_child_exit = false;
static volatile sig_atomic_t pending_child_request = false;

static OHState overhold_state = OH_INIT;
static ShutdownMode shutdown_mode = SHUTDOWN_NONE;
static bool crash_reset_pending = false;
/*
 * Set from a crash until shared memory is rebuilt: the children still alive are being stopped,
 * so their deaths are part of that crash. crash_reset_pending outlives it until recovery
 * starts; a child of the restart that dies in between is a crash of its own.
 */
static bool crash_stop_in_progress = false;
static StartupStatus startup_status = STARTUP_PROC_ABSENT;
static bool connections_allowed = true;
static bool worker_start_pending = false;
static bool worker_restart_waiting = false;
static time_t kill_clock_start = 0;
static bool autovacuum_launch_requested = false;
static bool log_receiver_requested = false;
static bool autovacuum_launcher_nudge = false;

static OHChild *startup_child = nullptr;
static OHChild *background_writer_child = nullptr;
static OHChild *checkpointer_child = nullptr;
static OHChild *log_writer_child = nullptr;
static OHChild *log_receiver_child = nullptr;
static OHChild *log_summariser_child = nullptr;
static OHChild *autovacuum_launcher_child = nullptr;
static OHChild *archiver_child = nullptr;
static OHChild *log_collector_child = nullptr;
static OHChild *slot_sync_child = nullptr;
static OHChild *io_worker_slots[MAX_IO_WORKERS];
static int io_workers_running = 0;

static void UpdateOHState(OHState new_state);
static void OverholdStateMachine(void);
static void launch_missing_children(void);
static void maybe_adjust_io_workers(void);
static void start_due_workers(void);
static OHChild *StartChildProcess(BackendType kind);
static void configure_wait_set(bool accept_connections);
qz_noreturn static void ServerLoop(void);
static void terminate_all_children(int signo);
static bool signal_children_of_kinds(int signo, ChildKindMask mask);

void
InitProcessGlobals(void)
{
    MyStartTimestamp = GetCurrentTimestamp();
    MyStartTime = (time_t) timestamptz_to_time_t(MyStartTimestamp);

    /*
     * Random numbers of every process differ; when the strong source fails, the start time
     * and the process id still set processes apart.
     */
    uint64 seed;
    if (!qz_strong_random(&seed, sizeof(seed))) {
        uint64 now = (uint64) MyStartTime * 1000000;
        seed = (now << 12) ^ (now >> 20) ^ (uint64) MyProcPid;
    }
    qz_prng_seed(&qz_global_prng_state, seed);
}

/* ----------------------------------------------------------------
 * Signal handlers: a flag and the latch, nothing else
 * ----------------------------------------------------------------
 */

static void
on_reload_signal(int signo)
{
    pending_reload_request = true;
    SetLatch(MyLatch);
}

static void
on_shutdown_signal(int signo)
{
    if (signo == SIGINT)
        pending_fast_shutdown = true;
    else if (signo == SIGQUIT)
        pending_immediate_shutdown = true;
    pending_shutdown_request = true;
    SetLatch(MyLatch);
}

static void
on_child_exit_signal(int signo)
{
    pending_child_exit = true;
    SetLatch(MyLatch);
}

static void
on_child_request_signal(int signo)
{
    pending_child_request = true;
    SetLatch(MyLatch);
}

static void
ignore_signal_handler(int signo)
{
}

static void
install_overhold_signals(void)
{
    zkinitmask();
    zksigprocmask(SIG_SETMASK, &BlockSig, nullptr);

    zksignal_be(SIGHUP, on_reload_signal);
    zksignal_be(SIGINT, on_shutdown_signal);
    zksignal_be(SIGQUIT, on_shutdown_signal);
    zksignal_be(SIGTERM, on_shutdown_signal);
    zksignal_be(SIGALRM, SIG_IGN);
    zksignal_be(SIGPIPE, SIG_IGN);
    zksignal_be(SIGUSR1, on_child_request_signal);
    zksignal_be(SIGUSR2, ignore_signal_handler);
    zksignal_be(SIGCHLD, on_child_exit_signal);

    InitializeWaitEventSupport();
    InitProcessLocalLatch();

    zksigprocmask(SIG_SETMASK, &UnBlockSig, nullptr);
}

/* ----------------------------------------------------------------
 * Command line
 * ----------------------------------------------------------------
 */

/* Sets the setting that a switch stands for, as the command line's value. */
static void
set_switch(const char *name, const char *value)
{
    SetConfigOption(name, value, QZC_OVERHOLD, QZC_S_ARGV);
}

/* "-c name=value" and "--name=value" (the text after "-c " or "--"). */
static void
set_named_switch(const char *text, bool is_long)
{
    char *name;
    char *value;

    ParseLongOption(text, &name, &value);
    if (value == nullptr) {
        if (is_long)
            ereport(ERROR, errcode(ERRCODE_SYNTAX_ERROR),
                    errmsg("--%s requires a value", text));
        else
            ereport(ERROR, errcode(ERRCODE_SYNTAX_ERROR),
                    errmsg("-c %s requires a value", text));
    }
    set_switch(name, value);
    pfree(name);
    pfree(value);
}

qz_noreturn static void
exit_with_usage_hint(void)
{
    write_stderr("Try \"%s --help\" for more information.\n", progname);
    proc_exit(1);
}

/* The switches of the command line, each mapped to a setting with the command line's source. */
static void
parse_switches(int argc, char *argv[], char **userDoption, char **output_config_variable)
{
    int opt;

    qz_opterr = 1;
    while ((opt = qz_getopt(argc, argv, "B:bC:c:D:d:EeFf:h:ijk:lN:OPp:r:S:sTt:W:-:")) != -1) {
        switch (opt) {
            case 'B':
                set_switch("shared_buffers", qz_optarg);
                break;
            case 'b':
                IsBinaryUpgrade = true;
                break;
            case 'C':
                *output_config_variable = pstrdup(qz_optarg);
                break;
            case '-':
                /* A run mode is only recognised as the first argument. */
                if (parse_dispatch_option(qz_optarg) != DISPATCH_OVERHOLD)
                    ereport(ERROR, errcode(ERRCODE_SYNTAX_ERROR),
                            errmsg("--%s must be first argument", qz_optarg));
                set_named_switch(qz_optarg, true);
                break;
            case 'c':
                set_named_switch(qz_optarg, false);
                break;
            case 'D':
                *userDoption = pstrdup(qz_optarg);
                break;
            case 'd':
                set_debug_options(atoi(qz_optarg), QZC_OVERHOLD, QZC_S_ARGV);
                break;
            case 'E':
                set_switch("log_statement", "all");
                break;
            case 'e':
                set_switch("datestyle", "euro");
                break;
            case 'F':
                set_switch("fsync", "false");
                break;
            case 'f':
                if (!set_plan_disabling_options(qz_optarg, QZC_OVERHOLD, QZC_S_ARGV)) {
                    write_stderr("%s: invalid argument for option -f: \"%s\"\n", progname,
                                 qz_optarg);
                    proc_exit(1);
                }
                break;
            case 'h':
                set_switch("listen_addresses", qz_optarg);
                break;
            case 'i':
                set_switch("listen_addresses", "*");
                break;
            case 'j':
            case 'r':
                /* switches of the single-user server, accepted and ignored */
                break;
            case 'k':
                set_switch("unix_socket_directories", qz_optarg);
                break;
            case 'l':
                set_switch("ssl", "true");
                break;
            case 'N':
                set_switch("max_connections", qz_optarg);
                break;
            case 'O':
                set_switch("allow_system_table_mods", "true");
                break;
            case 'P':
                set_switch("ignore_system_indexes", "true");
                break;
            case 'p':
                set_switch("port", qz_optarg);
                break;
            case 'S':
                set_switch("work_mem", qz_optarg);
                break;
            case 's':
                set_switch("log_statement_stats", "true");
                break;
            case 'T':
                set_switch("send_abort_for_crash", "true");
                break;
            case 't': {
                const char *name = get_stats_option_name(qz_optarg);

                if (name == nullptr) {
                    write_stderr("%s: invalid argument for option -t: \"%s\"\n", progname,
                                 qz_optarg);
                    proc_exit(1);
                }
                set_switch(name, "true");
                break;
            }
            case 'W':
                /* The wait after authentication: the setting post_authpause. */
                set_switch("post_authpause", qz_optarg);
                break;
            default:
                exit_with_usage_hint();
        }
    }


    if (qz_optind < argc) {
        write_stderr("%s: invalid argument: \"%s\"\n", progname, argv[qz_optind]);
        exit_with_usage_hint();
    }
}

/* ----------------------------------------------------------------
 * Start-up
 * ----------------------------------------------------------------
 */

/* The program's own path, the matching server program beside it, and the module directory. */
static void
getInstallationPaths(const char *argv0)
{
    if (find_my_exec(argv0, my_exec_path) < 0)
        ereport(FATAL, errmsg("%s: could not locate my own executable path", argv0));
    if (find_other_exec(argv0, "norvex", "norvex (" QZ_PRODUCT_NAME ") " QZ_VERSION "\n",
                        norvex_exec_path) < 0)
        ereport(FATAL, errmsg("%s: could not locate matching norvex executable", argv0));

    get_pkglib_path(my_exec_path, pkglib_path);
    DIR *directory = opendir(pkglib_path);
    if (directory == nullptr)
        ereport(ERROR, errcode_for_file_access(),
                errmsg("could not open directory \"%s\": %m", pkglib_path),
                errhint("This may indicate an incomplete NorvexDB installation, or that the "
                        "file \"%s\" has been moved away from its proper location.",
                        my_exec_path));
    closedir(directory);
}

/* A data directory without a control file holds no cluster: status 2, like a missing one. */
static void
check_control_file_present(void)
{
    char path[MAXQZPATH];

    qz_snprintf(path, sizeof(path), "%s/global/qz_control", DataDir);
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        write_stderr("%s: could not find the database system\n"
                     "Expected to find it in the directory \"%s\",\n"
                     "but could not open file \"%s\": %s\n",
                     progname, DataDir, path, strerror(errno));
        proc_exit(2);
    }
    close(fd);
}

static void
check_setting_combinations(void)
{
    if (SuperuserReservedConnections + ReservedConnections >= MaxConnections) {
        write_stderr("%s: \"superuser_reserved_connections\" (%d) plus \"reserved_connections\" "
                     "(%d) must be less than \"max_connections\" (%d)\n",
                     progname, SuperuserReservedConnections, ReservedConnections, MaxConnections);
        proc_exit(1);
    }
    if (wal_level == WAL_LEVEL_MINIMAL) {
        if (XLogArchiveMode != ARCHIVE_MODE_OFF)
            ereport(ERROR, errmsg("WAL archival cannot be enabled when \"wal_level\" is \"minimal\""));
        if (max_wal_senders > 0)
            ereport(ERROR, errmsg("WAL streaming (\"max_wal_senders\" > 0) requires \"wal_level\" "
                                  "to be \"replica\" or \"logical\""));
        if (summarize_wal)
            ereport(ERROR, errmsg("WAL cannot be summarized when \"wal_level\" is \"minimal\""));
    }
    if (!CheckDateTokenTables()) {
        write_stderr("%s: invalid datetoken tables, please fix\n", progname);
        proc_exit(1);
    }
}

static void
dump_environment(void)
{
    extern char **environ;

    if (!message_level_is_interesting(DEBUG3))
        return;
    StringInfoData text;
    initStringInfo(&text);
    appendStringInfoString(&text, "initial environment dump:");
    for (char **entry = environ; *entry != nullptr; entry++)
        appendStringInfo(&text, "\n%s", *entry);
    ereport(DEBUG3, errmsg_internal("%s", text.data));
    pfree(text.data);
}

static void
print_setting_and_exit(const char *name)
{
    const char *value = GetConfigOption(name, false, false);

    puts(value != nullptr ? value : "");
    proc_exit(0);
}

static void
remove_stale_bookkeeping_files(void)
{
    if (unlink("current_logfiles") != 0 && errno != ENOENT)
        ereport(LOG, errcode_for_file_access(),
                errmsg("could not remove file \"%s\": %m", "current_logfiles"));
}

void
CloseServerPorts(int status, Datum arg)
{
    for (int i = 0; i < listen_socket_count; i++) {
        if (close(listen_socket_list[i]) != 0)
            ereport(LOG, errcode_for_socket_access(), errmsg("could not close listen socket: %m"));
    }
    listen_socket_count = 0;
    RemoveSocketFiles();
}

void
CloseOverholdPorts(bool am_log_collector)
{
    /*
     * A child is a new program: the listen sockets and the overhold's wait set are
     * close-on-exec and never reach it, and no log collector pipe exists yet.
     */
    server_wait_set = nullptr;
    listen_socket_count = 0;
}

/* One list setting split into its elements; FATAL on a syntax error. */
static List *
split_listen_setting(const char *value, const char *name, bool directories)
{
    char *raw = pstrdup(value);
    List *elements = NIL;
    bool ok = directories ? SplitDirectoriesString(raw, ',', &elements)
                          : SplitGUCList(raw, ',', &elements);
    if (!ok)
        ereport(FATAL, errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                errmsg("invalid list syntax in parameter \"%s\"", name));
    return elements;
}

static void
open_listen_sockets(void)
{
    listen_socket_list = (int *) palloc(MAXLISTEN * sizeof(int));
    on_proc_exit(CloseServerPorts, (Datum) 0);

    bool tcp_listened = false;
    if (ListenAddresses != nullptr && ListenAddresses[0] != '\0') {
        List *addresses = split_listen_setting(ListenAddresses, "listen_addresses", false);
        ListCell *cell;

        foreach(cell, addresses) {
            char *address = (char *) lfirst(cell);
            const char *host = strcmp(address, "*") == 0 ? nullptr : address;
            int status = ListenServerPort(AF_UNSPEC, host, (unsigned short) OverholdPortNumber,
                                          nullptr, listen_socket_list, &listen_socket_count,
                                          MAXLISTEN);
            if (status != STATUS_OK) {
                ereport(WARNING, errmsg("could not create listen socket for \"%s\"", address));
                continue;
            }
            if (!tcp_listened)
                AddToDataDirLockFile(LOCK_FILE_LINE_LISTEN_ADDR, address);
            tcp_listened = true;
        }
        if (!tcp_listened && addresses != NIL)
            ereport(FATAL, errmsg("could not create any TCP/IP sockets"));
    }

    if (Unix_socket_directories != nullptr && Unix_socket_directories[0] != '\0') {
        List *directories =
            split_listen_setting(Unix_socket_directories, "unix_socket_directories", true);
        bool local_listened = false;
        ListCell *cell;

        foreach(cell, directories) {
            char *directory = (char *) lfirst(cell);
            int status = ListenServerPort(AF_UNIX, nullptr, (unsigned short) OverholdPortNumber,
                                          directory, listen_socket_list, &listen_socket_count,
                                          MAXLISTEN);
            if (status != STATUS_OK) {
                ereport(WARNING,
                        errmsg("could not create Unix-domain socket in directory \"%s\"", directory));
                continue;
            }
            if (!local_listened)
                AddToDataDirLockFile(LOCK_FILE_LINE_SOCKET_DIR, directory);
            local_listened = true;
        }
        if (!local_listened && directories != NIL)
            ereport(FATAL, errmsg("could not create any Unix-domain sockets"));
    }

    if (listen_socket_count == 0)
        ereport(FATAL, errmsg("no socket created for listening"));
    if (!tcp_listened)
        AddToDataDirLockFile(LOCK_FILE_LINE_LISTEN_ADDR, "");
}

/* The options file: the program and its arguments, each quoted, as this start got them. */
static bool
CreateOptsFile(int argc, char *argv[], const char *fullprogname)
{
    const char *path = OVERHOLD_OPTS_FILE;
    FILE *file = fopen(path, "w");

    if (file == nullptr) {
        ereport(LOG, errcode_for_file_access(), errmsg("could not create file \"%s\": %m", path));
        return false;
    }
    qz_fprintf(file, "%s", fullprogname);
    for (int i = 1; i < argc; i++)
        qz_fprintf(file, " \"%s\"", argv[i]);
    fputs("\n", file);
    if (fclose(file) != 0) {
        ereport(LOG, errcode_for_file_access(), errmsg("could not write file \"%s\": %m", path));
        return false;
    }
    return true;
}

static void
unlink_external_pid_file(int status, Datum arg)
{
    if (external_pid_file != nullptr)
        unlink(external_pid_file);
}

static void
write_external_pid_file(void)
{
    if (external_pid_file == nullptr || external_pid_file[0] == '\0')
        return;
    FILE *file = fopen(external_pid_file, "w");
    if (file == nullptr) {
        write_stderr("%s: could not write external PID file \"%s\": %s\n", progname,
                     external_pid_file, strerror(errno));
    } else {
        qz_fprintf(file, "%d\n", MyProcPid);
        fclose(file);
        if (chmod(external_pid_file, 0600) != 0)
            write_stderr("%s: could not change permissions of external PID file \"%s\": %s\n",
                         progname, external_pid_file, strerror(errno));
    }
    on_proc_exit(unlink_external_pid_file, (Datum) 0);
}

static void
load_access_files(void)
{
    if (!load_hba())
        ereport(FATAL, errmsg("could not load %s", HbaFileName));
    /* A broken map file is already reported; the server runs without it. */
    (void) load_ident();
}

void
OverholdMain(int argc, char *argv[])
{
    char *userDoption = nullptr;
    char *output_config_variable = nullptr;

    InitProcessGlobals();
    OverholdPid = MyProcPid;
    IsOverholdEnvironment = true;

    qzwin32_signal_initialize();

    /*
     * Files the server creates are for its owner only; on this platform the creation mask
     * keeps streams opened for writing (which ask for any access) from being readable or
     * writable by others.
     */
    umask(S_IRWXG | S_IRWXO);

    OverholdContext = AllocSetContextCreate(TopMemoryContext, "Overhold", MEMCTX_SIZES_DEFAULT);
    MemoryContextSwitchTo(OverholdContext);

    /*
     * The share and library directories are found from the program's own path before any
     * setting reads them, so that a moved installation reads its own files and not those
     * of the directory it was built for.
     */
    getInstallationPaths(argv[0]);

    install_overhold_signals();

    InitializeGUCOptions();
    parse_switches(argc, argv, &userDoption, &output_config_variable);

    /* Configuration files and data directory; the main file is read here. */
    if (!SelectConfigFiles(userDoption, progname))
        proc_exit(2);

    if (output_config_variable != nullptr) {
        /*
         * Values computed at start-up are not known yet; every other setting is printed now,
         * which is safe even while a server runs on the same data directory.
         */
        int flags = GetConfigOptionFlags(output_config_variable, true);

        if ((flags & GUC_RUNTIME_COMPUTED) == 0)
            print_setting_and_exit(output_config_variable);
        /* The rest of the start must not print anything but the value and fatal errors. */
        SetConfigOption("log_min_messages", "FATAL", QZC_SUSET, QZC_S_OVERRIDE);
    }

    checkDataDir();
    check_control_file_present();
    ChangeToDataDir();
    check_setting_combinations();

    /* Children parse their own command line again. */
    qz_optind = 1;
    dump_environment();

    /* From here on a second server on this directory is refused; exit removes the file. */
    CreateDataDirLockFile(true);

    LocalProcessControlFile(false);
    process_shared_preload_libraries();
    if (EnableSSL) {
        if (secure_initialize(true) == 0)
            LoadedSSL = true;
    }

    InitializeMaxBackends();
    InitOverholdChildSlots();
    InitializeFastPathLocks();
    process_shmem_requests();
    InitializeShmemGUCs();

    if (output_config_variable != nullptr)
        print_setting_and_exit(output_config_variable);

    CreateSharedMemoryAndSemaphores();
    set_max_safe_fds();

    InitOverholdDeathWatch();

    write_nondefault_variables(QZC_OVERHOLD);
    remove_stale_bookkeeping_files();
    RemoveQzTempFiles();

    if (!(Log_destination & LOG_DESTINATION_STDERR))
        ereport(LOG, errmsg("ending log output to stderr"),
                errhint("Future log output will go to log destination \"%s\".",
                        GetConfigOption("log_destination", false, false)));

    ereport(LOG, errmsg("starting %s", QZ_VERSION_STR));

    open_listen_sockets();
    if (!CreateOptsFile(argc, argv, my_exec_path))
        proc_exit(1);
    write_external_pid_file();

    load_access_files();

    QzStartTime = GetCurrentTimestamp();
    AddToDataDirLockFile(LOCK_FILE_LINE_OH_STATUS, OH_STATUS_STARTING);

    UpdateOHState(OH_STARTUP);
    maybe_adjust_io_workers();
    if (checkpointer_child == nullptr)
        checkpointer_child = StartChildProcess(B_CHECKPOINTER);
    if (background_writer_child == nullptr)
        background_writer_child = StartChildProcess(B_BG_WRITER);
    startup_child = StartChildProcess(B_STARTUP);
    startup_status = STARTUP_PROC_RUNNING;
    start_due_workers();

    ServerLoop();
}

/* ----------------------------------------------------------------
 * Server loop
 * ----------------------------------------------------------------
 */

static void
configure_wait_set(bool accept_connections)
{
    if (server_wait_set != nullptr)
        FreeWaitEventSet(server_wait_set);
    server_wait_set = nullptr;

    int capacity = 1 + (accept_connections ? listen_socket_count : 0);
    server_wait_set = CreateWaitEventSet(nullptr, capacity);
    AddWaitEventToSet(server_wait_set, WAKE_LATCH_SET, QZINVALID_SOCKET, MyLatch, nullptr);
    if (!accept_connections)
        return;
    for (int i = 0; i < listen_socket_count; i++)
        AddWaitEventToSet(server_wait_set, WAKE_SOCKET_ACCEPT, listen_socket_list[i], nullptr,
                          nullptr);
}

/* Milliseconds the loop may sleep: until the next kill escalation or worker restart. */
static int
compute_sleep_time(void)
{
    if (shutdown_mode > SHUTDOWN_NONE || (!worker_start_pending && !worker_restart_waiting)) {
        if (kill_clock_start != 0) {
            long remaining = SIGKILL_CHILDREN_AFTER_SECS - (long) (time(nullptr) - kill_clock_start);
            return (int) Max(remaining * 1000, 0L);
        }
        return 60 * 1000;
    }
    if (worker_start_pending)
        return 0;

    /* Until the earliest restart of a worker that failed. */
    TimestampTz earliest = 0;
    dring_mutable_iter iter;
    dring_foreach_modify(iter, &BackgroundWorkerList)
    {
        RegisteredWorker *rw = dring_container(RegisteredWorker, link, iter.cur);
        if (rw->last_crash_time == 0)
            continue;
        if (rw->worker.restart_interval == RESTART_NEVER || rw->terminate) {
            ForgetBackgroundWorker(rw);
            continue;
        }
        TimestampTz due = TimestampTzPlusMilliseconds(rw->last_crash_time,
                                                      (int64) rw->worker.restart_interval * 1000);
        if (earliest == 0 || due < earliest)
            earliest = due;
    }
    if (earliest == 0)
        return 60 * 1000;
    int64 remaining_ms = (earliest - GetCurrentTimestamp()) / 1000;
    return (int) Min(Max(remaining_ms, (int64) 0), (int64) 60 * 1000);
}

/* Tells an unstarted connection's client why it gets no server process. */
static void
report_fork_failure(int error, ClientSocket *client)
{
    char buffer[1000];

    qz_snprintf(buffer, sizeof(buffer), "E%s%s\n",
                _("could not fork new process for connection: "), strerror(error));
    if (!qz_set_noblock(client->socket))
        return;
    ssize_t sent;
    do {
        sent = send(client->socket, buffer, strlen(buffer) + 1, 0);
    } while (sent < 0 && errno == EINTR);
}

/* Whether a child of kind may start now, as the cluster's state allows. */
static ConnectionAdmission
admission_state(BackendType kind)
{
    if (overhold_state == OH_RUN || overhold_state == OH_HOT_STANDBY) {
        if (!connections_allowed && kind == B_BACKEND)
            return admit_shutting_down;
        return admit_ok;
    }
    if (shutdown_mode > SHUTDOWN_NONE)
        return admit_shutting_down;
    if (crash_reset_pending)
        return admit_recovery;
    if (overhold_state == OH_STARTUP)
        return admit_starting;
    if (overhold_state == OH_RECOVERY)
        return admit_not_hot_standby;
    return admit_recovery;
}

static int
BackendStartup(ClientSocket *client)
{
    ConnectionStartData start_data;

    memset(&start_data, 0, sizeof(start_data));
    start_data.accepted_at = GetCurrentTimestamp();

    ConnectionAdmission admission = admission_state(B_BACKEND);
    OHChild *child = nullptr;
    if (admission == admit_ok) {
        child = AssignOverholdChildSlot(B_BACKEND);
        if (child == nullptr)
            admission = admit_too_many;
    }
    if (child == nullptr) {
        child = AllocDeadEndChild();
        if (child == nullptr) {
            ereport(LOG, errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory"));
            return STATUS_ERROR;
        }
    }

    start_data.admission = admission;
    child->worker_registration = nullptr;
    child->notify_on_worker_change = false;
    int pid = overhold_child_launch(child->kind, child->slot_number, &start_data,
                                    sizeof(start_data), client);
    if (pid < 0) {
        int save_errno = errno;
        (void) ReleaseOverholdChildSlot(child);
        errno = save_errno;
        ereport(LOG, errmsg("could not fork new process for connection: %m"));
        report_fork_failure(save_errno, client);
        return STATUS_ERROR;
    }

    ereport(DEBUG2, errmsg_internal("forked new %s, pid=%d socket=%d",
                                    GetBackendTypeDesc(child->kind), pid, client->socket));
    child->pid = pid;
    return STATUS_OK;
}

static void
accept_one_connection(int listen_socket)
{
    ClientSocket client;

    memset(&client, 0, sizeof(client));
    client.socket = QZINVALID_SOCKET;
    if (AcceptConnection(listen_socket, &client) == STATUS_OK)
        (void) BackendStartup(&client);

    /* The child has its own copy; the overhold never talks to a client. */
    if (client.socket != QZINVALID_SOCKET && close(client.socket) != 0)
        ereport(LOG, errcode_for_socket_access(), errmsg("could not close client socket: %m"));
}

static void
process_oh_reload_request(void)
{
    pending_reload_request = false;
    ereport(DEBUG2, errmsg_internal("overhold received reload request signal"));

    /* A stop already under way is not disturbed by new settings. */
    if (shutdown_mode > SHUTDOWN_SMART)
        return;

    ereport(LOG, errmsg("received SIGHUP, reloading configuration files"));
    ProcessConfigFile(QZC_SIGHUP);
    signal_children_of_kinds(SIGHUP, ALL_KINDS_MASK & ~KIND_BIT(B_DEAD_END_BACKEND));

    if (!load_hba())
        ereport(LOG, errmsg("%s was not reloaded", HbaFileName));
    if (!load_ident())
        ereport(LOG, errmsg("%s was not reloaded", IdentFileName));
    if (EnableSSL) {
        if (secure_initialize(false) == 0)
            LoadedSSL = true;
        else
            ereport(LOG, errmsg("SSL configuration was not reloaded"));
    } else {
        LoadedSSL = false;
    }

    write_nondefault_variables(QZC_SIGHUP);
}

static void process_oh_shutdown_request(void);
static void process_oh_child_exit(void);
static void process_oh_ohsignal(void);

/* The last checks of a pass: children that ignore a quit, the lock file, the socket files. */
static void
run_periodic_checks(time_t *last_lock_file_check, time_t *last_touch)
{
    time_t now = time(nullptr);

    if ((shutdown_mode == SHUTDOWN_IMMEDIATE || crash_reset_pending) && kill_clock_start != 0 &&
        now - kill_clock_start >= SIGKILL_CHILDREN_AFTER_SECS) {
        ereport(LOG, errmsg("issuing %s to recalcitrant children",
                            send_abort_for_kill ? "SIGABRT" : "SIGKILL"));
        terminate_all_children(send_abort_for_kill ? SIGABRT : SIGKILL);
        kill_clock_start = 0;
    }

    if (now - *last_lock_file_check >= 60) {
        if (!RecheckDataDirLockFile()) {
            ereport(LOG, errmsg("performing immediate shutdown because data directory lock "
                                "file is invalid"));
            qzkill(MyProcPid, SIGQUIT);
        }
        *last_lock_file_check = now;
    }

    if (now - *last_touch >= 58 * 60) {
        TouchSocketFiles();
        TouchSocketLockFiles();
        *last_touch = now;
    }
}

qz_noreturn static void
ServerLoop(void)
{
    WaitEvent events[MAXLISTEN];

    configure_wait_set(true);
    time_t last_lock_file_check = time(nullptr);
    time_t last_touch = last_lock_file_check;

    for (;;) {
        int count = WaitEventSetWait(server_wait_set, compute_sleep_time(), events, MAXLISTEN, 0);

        for (int i = 0; i < count; i++) {
            if (events[i].events & WAKE_LATCH_SET)
                ResetLatch(MyLatch);

            if (pending_shutdown_request)
                process_oh_shutdown_request();
            if (pending_reload_request)
                process_oh_reload_request();
            if (pending_child_exit)
                process_oh_child_exit();
            if (pending_child_request)
                process_oh_ohsignal();

            if (events[i].events & WAKE_SOCKET_ACCEPT)
                accept_one_connection(events[i].fd);
        }

        launch_missing_children();

        if (autovacuum_launcher_nudge) {
            autovacuum_launcher_nudge = false;
            if (autovacuum_launcher_child != nullptr)
                qzkill(autovacuum_launcher_child->pid, SIGUSR2);
        }

        run_periodic_checks(&last_lock_file_check, &last_touch);
    }
}

/* ----------------------------------------------------------------
 * Children: signals, counts and starts
 * ----------------------------------------------------------------
 */

static void
UpdateOHState(OHState new_state)
{
    ereport(DEBUG1, errmsg_internal("updating OHState from %s to %s",
                                    oh_state_names[overhold_state], oh_state_names[new_state]));
    overhold_state = new_state;
}

static const char *
signal_name(int signo)
{
    switch (signo) {
        case SIGHUP: return "SIGHUP";
        case SIGINT: return "SIGINT";
        case SIGQUIT: return "SIGQUIT";
        case SIGKILL: return "SIGKILL";
        case SIGTERM: return "SIGTERM";
        case SIGCHLD: return "SIGCHLD";
        case SIGABRT: return "SIGABRT";
        case SIGUSR1: return "SIGUSR1";
        case SIGUSR2: return "SIGUSR2";
    }
    return "(unknown)";
}

static void
signal_child(OHChild *child, int signo)
{
    ereport(DEBUG3, errmsg_internal("sending signal %d/%s to %s process with pid %d", signo,
                                    signal_name(signo), GetBackendTypeDesc(child->kind),
                                    child->pid));
    if (qzkill(child->pid, signo) < 0)
        ereport(DEBUG3, errmsg_internal("kill(%ld,%d) failed: %m", (long) child->pid, signo));
}

/* Backends that announced themselves as log senders are counted as such from now on. */
static void
reclassify_log_senders(ChildKindMask mask)
{
    bool has_backend = (mask & KIND_BIT(B_BACKEND)) != 0;
    bool has_sender = (mask & KIND_BIT(B_WAL_SENDER)) != 0;
    if (has_backend == has_sender)
        return;

    dring_iter iter;
    dring_foreach(iter, &ActiveChildList) {
        OHChild *child = dring_container(OHChild, list_link, iter.cur);

        if (child->kind == B_BACKEND && IsOverholdChildWalSender(child->slot_number))
            child->kind = B_WAL_SENDER;
    }
}

static bool
signal_children_of_kinds(int signo, ChildKindMask mask)
{
    bool signalled = false;
    dring_iter iter;

    reclassify_log_senders(mask);
    dring_foreach(iter, &ActiveChildList) {
        OHChild *child = dring_container(OHChild, list_link, iter.cur);

        if (child->pid == 0 || (mask & KIND_BIT(child->kind)) == 0)
            continue;
        signal_child(child, signo);
        signalled = true;
    }
    return signalled;
}

static int
CountChildren(ChildKindMask mask)
{
    int count = 0;
    dring_iter iter;

    reclassify_log_senders(mask);
    dring_foreach(iter, &ActiveChildList) {
        OHChild *child = dring_container(OHChild, list_link, iter.cur);

        if (child->pid == 0 || (mask & KIND_BIT(child->kind)) == 0)
            continue;
        ereport(DEBUG4, errmsg_internal("%s process %d is still running",
                                        GetBackendTypeDesc(child->kind), child->pid));
        count++;
    }
    return count;
}

static void
terminate_all_children(int signo)
{
    signal_children_of_kinds(signo, ALL_KINDS_BUT_LOGGER);
    if (startup_child != nullptr && (signo == SIGQUIT || signo == SIGKILL || signo == SIGABRT))
        startup_status = STARTUP_PROC_SIGNALLED;
}

static OHChild *
StartChildProcess(BackendType kind)
{
    OHChild *child = AssignOverholdChildSlot(kind);
    if (child == nullptr) {
        if (kind == B_AUTOVAC_WORKER)
            ereport(LOG, errcode(ERRCODE_CONFIGURATION_LIMIT_EXCEEDED),
                    errmsg("no slot available for new autovacuum worker process"));
        else
            ereport(LOG, errmsg("no overhold child slot available for aux process"));
        return nullptr;
    }

    int pid = overhold_child_launch(kind, child->slot_number, nullptr, 0, nullptr);
    if (pid < 0) {
        int save_errno = errno;
        (void) ReleaseOverholdChildSlot(child);
        errno = save_errno;
        ereport(LOG, errmsg("could not fork \"%s\" process: %m", OverholdChildName(kind)));
        if (kind == B_STARTUP)
            proc_exit(1);
        return nullptr;
    }
    child->pid = pid;
    return child;
}

/* Starts a singleton child when its process exists in this build and none runs. */
static void
start_if_missing(OHChild **reference, BackendType kind)
{
    if (*reference == nullptr && ChildKindIsStartable(kind))
        *reference = StartChildProcess(kind);
}

static void
maybe_adjust_io_workers(void)
{
    if (io_method != IOMETHOD_WORKER)
        return;
    if (overhold_state >= OH_WAIT_IO_WORKERS || shutdown_mode == SHUTDOWN_IMMEDIATE)
        return;
    if (crash_reset_pending && overhold_state >= OH_STOP_BACKENDS)
        return;

    while (io_workers_running < io_workers) {
        int free_index = -1;
        for (int i = 0; i < MAX_IO_WORKERS; i++) {
            if (io_worker_slots[i] == nullptr) {
                free_index = i;
                break;
            }
        }
        if (free_index < 0)
            elog(ERROR, "could not find a free IO worker slot");
        OHChild *child = StartChildProcess(B_IO_WORKER);
        if (child == nullptr)
            return; /* tried again after the next pass */
        io_worker_slots[free_index] = child;
        io_workers_running++;
    }

    if (io_workers_running > io_workers) {
        for (int i = MAX_IO_WORKERS - 1; i >= 0; i--) {
            if (io_worker_slots[i] != nullptr) {
                qzkill(io_worker_slots[i]->pid, SIGUSR2);
                break;
            }
        }
    }
}

/* Whether a worker with that start time may run in the current state. */
static bool
worker_may_start_now(BgWorkerStartTime start_time)
{
    switch (overhold_state) {
        case OH_RUN:
            return true;
        case OH_HOT_STANDBY:
            return start_time == START_AT_OVERHOLD_START ||
                   start_time == START_AT_CONSISTENT_STATE;
        case OH_INIT:
        case OH_STARTUP:
        case OH_RECOVERY:
            return start_time == START_AT_OVERHOLD_START;
        default:
            return false;
    }
}

static bool
StartBackgroundWorker(RegisteredWorker *rw)
{
    OHChild *child = AssignOverholdChildSlot(B_BG_WORKER);
    if (child == nullptr) {
        ereport(LOG, errcode(ERRCODE_CONFIGURATION_LIMIT_EXCEEDED),
                errmsg("no slot available for new background worker process"));
        rw->last_crash_time = GetCurrentTimestamp();
        return false;
    }
    child->worker_registration = rw;
    child->notify_on_worker_change = false;

    ereport(DEBUG1, errmsg_internal("starting background worker process \"%s\"",
                                    rw->worker.worker_name));
    int pid = overhold_child_launch(B_BG_WORKER, child->slot_number, &rw->worker,
                                    sizeof(BackgroundWorker), nullptr);
    if (pid < 0) {
        int save_errno = errno;
        (void) ReleaseOverholdChildSlot(child);
        errno = save_errno;
        ereport(LOG, errmsg("could not fork background worker process: %m"));
        rw->last_crash_time = GetCurrentTimestamp();
        return false;
    }
    child->pid = pid;
    rw->pid = pid;
    ReportBackgroundWorkerPID(rw);
    return true;
}

/* Workers started in one pass at most; the rest start after the next one. */
#define MAX_WORKER_STARTS_PER_PASS 100

static void
start_due_workers(void)
{
    worker_start_pending = false;
    worker_restart_waiting = false;
    if (crash_reset_pending)
        return;

    TimestampTz now = 0;
    int started = 0;
    dring_mutable_iter iter;
    dring_foreach_modify(iter, &BackgroundWorkerList)
    {
        RegisteredWorker *rw = dring_container(RegisteredWorker, link, iter.cur);
        if (rw->pid != 0)
            continue;
        if (rw->terminate) {
            ForgetBackgroundWorker(rw);
            continue;
        }
        if (rw->last_crash_time != 0) {
            if (rw->worker.restart_interval == RESTART_NEVER) {
                int notify_pid = rw->worker.notify_pid;
                ForgetBackgroundWorker(rw);
                if (notify_pid != 0)
                    (void) qzkill(notify_pid, SIGUSR1);
                continue;
            }
            if (now == 0)
                now = GetCurrentTimestamp();
            if (now < TimestampTzPlusMilliseconds(rw->last_crash_time,
                                                  (int64) rw->worker.restart_interval * 1000)) {
                worker_restart_waiting = true;
                continue;
            }
        }
        if (!worker_may_start_now(rw->worker.start_time))
            continue;
        rw->last_crash_time = 0;
        if (!StartBackgroundWorker(rw)) {
            worker_start_pending = true;
            return;
        }
        if (++started >= MAX_WORKER_STARTS_PER_PASS) {
            worker_start_pending = true;
            return;
        }
    }
}

static void
launch_missing_children(void)
{
    if (log_collector_child == nullptr && Logging_collector)
        start_if_missing(&log_collector_child, B_LOGGER);

    /*
     * A crash in the startup state leaves that state until the startup process has gone: a
     * child started now would miss the quit signal and hold up the restart.
     */
    if (crash_stop_in_progress)
        return;

    maybe_adjust_io_workers();

    if (overhold_state == OH_STARTUP || overhold_state == OH_RECOVERY ||
        overhold_state == OH_HOT_STANDBY || overhold_state == OH_RUN) {
        start_if_missing(&checkpointer_child, B_CHECKPOINTER);
        start_if_missing(&background_writer_child, B_BG_WRITER);
    }
    if (overhold_state == OH_RUN)
        start_if_missing(&log_writer_child, B_WAL_WRITER);

    if (!IsBinaryUpgrade && overhold_state == OH_RUN && autovacuum_launcher_child == nullptr &&
        (AutoVacuumingActive() || autovacuum_launch_requested)) {
        start_if_missing(&autovacuum_launcher_child, B_AUTOVAC_LAUNCHER);
        if (autovacuum_launcher_child != nullptr)
            autovacuum_launch_requested = false;
    }

    bool archiver_wanted =
        (XLogArchiveMode != ARCHIVE_MODE_OFF && overhold_state == OH_RUN) ||
        (XLogArchiveMode == ARCHIVE_MODE_ALWAYS &&
         (overhold_state == OH_RECOVERY || overhold_state == OH_HOT_STANDBY));
    if (archiver_wanted)
        start_if_missing(&archiver_child, B_ARCHIVER);

    if (overhold_state == OH_HOT_STANDBY && shutdown_mode <= SHUTDOWN_SMART &&
        sync_replication_slots)
        start_if_missing(&slot_sync_child, B_SLOTSYNC_WORKER);

    if (log_receiver_requested && shutdown_mode <= SHUTDOWN_SMART &&
        (overhold_state == OH_STARTUP || overhold_state == OH_RECOVERY ||
         overhold_state == OH_HOT_STANDBY)) {
        start_if_missing(&log_receiver_child, B_WAL_RECEIVER);
        if (log_receiver_child != nullptr)
            log_receiver_requested = false;
    }

    if (summarize_wal && shutdown_mode <= SHUTDOWN_SMART &&
        (overhold_state == OH_RUN || overhold_state == OH_HOT_STANDBY))
        start_if_missing(&log_summariser_child, B_WAL_SUMMARIZER);

    if (worker_start_pending || worker_restart_waiting)
        start_due_workers();
}

/* ----------------------------------------------------------------
 * Child exits
 * ----------------------------------------------------------------
 */

/* A wait status that ended the process with exit code. */
static bool
exited_with(int status, int code)
{
    return WIFEXITED(status) && WEXITSTATUS(status) == code;
}

/*
 * An orderly end: exit code 0 or 1. Any other code is a crash, 128 included (a child that
 * failed very early still left shared memory in an unknown state), and so is an end by a
 * signal: nothing the child did on its way out can be trusted.
 */
bool
ChildExitIsNormal(int status)
{
    return exited_with(status, 0) || exited_with(status, 1);
}

static void
LogChildExit(int level, const char *name, int pid, int status)
{
    if (WIFEXITED(status))
        ereport(level, errmsg("%s (PID %d) exited with exit code %d", name, pid,
                              WEXITSTATUS(status)));
    else if (WIFSIGNALED(status))
        ereport(level, errmsg("%s (PID %d) was terminated by signal %d: %s", name, pid,
                              WTERMSIG(status), qz_strsignal(WTERMSIG(status))));
    else
        ereport(level, errmsg("%s (PID %d) exited with unrecognized status %d", name, pid,
                              status));
}

static void
enter_crash_state(QuitSignalReason reason, bool consider_abort)
{
    SetQuitSignalReason(reason);
    terminate_all_children(consider_abort && send_abort_for_crash ? SIGABRT : SIGQUIT);
    crash_reset_pending = true;
    crash_stop_in_progress = true;

    switch (overhold_state) {
        case OH_RECOVERY:
        case OH_HOT_STANDBY:
        case OH_RUN:
        case OH_STOP_BACKENDS:
            UpdateOHState(OH_WAIT_BACKENDS);
            break;
        case OH_WAIT_XLOG_SHUTDOWN:
        case OH_WAIT_XLOG_ARCHIVAL:
        case OH_WAIT_IO_WORKERS:
        case OH_WAIT_CHECKPOINTER:
            configure_wait_set(false);
            UpdateOHState(OH_WAIT_DEAD_END);
            break;
        default:
            break;
    }
    if (kill_clock_start == 0)
        kill_clock_start = time(nullptr);
}

static void
HandleChildCrash(int pid, int status, const char *name)
{
    /* Everything is being stopped already; one report of the first crash is enough. */
    if (crash_stop_in_progress || shutdown_mode == SHUTDOWN_IMMEDIATE)
        return;

    LogChildExit(LOG, name, pid, status);
    ereport(LOG, errmsg("terminating any other active server processes"));
    enter_crash_state(QUIT_REASON_CRASH, true);
}

static void
release_singleton(OHChild **reference)
{
    (void) ReleaseOverholdChildSlot(*reference);
    *reference = nullptr;
}

static void
startup_process_exited(int pid, int status)
{
    release_singleton(&startup_child);

    if (shutdown_mode > SHUTDOWN_NONE && ChildExitIsNormal(status)) {
        startup_status = STARTUP_PROC_ABSENT;
        UpdateOHState(OH_WAIT_BACKENDS);
        return;
    }
    if (exited_with(status, 3)) {
        ereport(LOG, errmsg("shutdown at recovery target"));
        startup_status = STARTUP_PROC_ABSENT;
        if (shutdown_mode < SHUTDOWN_SMART)
            shutdown_mode = SHUTDOWN_SMART;
        terminate_all_children(SIGTERM);
        UpdateOHState(OH_WAIT_BACKENDS);
        return;
    }
    if (overhold_state == OH_STARTUP && startup_status != STARTUP_PROC_SIGNALLED &&
        !exited_with(status, 0)) {
        LogChildExit(LOG, _("startup process"), pid, status);
        ereport(LOG, errmsg("aborting startup due to startup process failure"));
        proc_exit(1);
    }
    if (!exited_with(status, 0)) {
        if (startup_status == STARTUP_PROC_SIGNALLED) {
            startup_status = STARTUP_PROC_ABSENT;
            if (overhold_state == OH_STARTUP)
                UpdateOHState(OH_WAIT_BACKENDS);
        } else {
            startup_status = STARTUP_PROC_FAILED;
        }
        HandleChildCrash(pid, status, _("startup process"));
        return;
    }

    /* Recovery is over: the cluster opens. */
    startup_status = STARTUP_PROC_ABSENT;
    crash_reset_pending = false;
    kill_clock_start = 0;
    UpdateOHState(OH_RUN);
    connections_allowed = true;
    worker_start_pending = true;
    ereport(LOG, errmsg("database system is ready to accept connections"));
    AddToDataDirLockFile(LOCK_FILE_LINE_OH_STATUS, OH_STATUS_READY);
}

static void
checkpointer_exited(int pid, int status)
{
    release_singleton(&checkpointer_child);

    if (exited_with(status, 0) && overhold_state == OH_WAIT_CHECKPOINTER) {
        /* The shutdown checkpoint is written: everything left may go. */
        UpdateOHState(OH_WAIT_DEAD_END);
        configure_wait_set(false);
        signal_children_of_kinds(SIGTERM, ALL_KINDS_BUT_LOGGER);
        return;
    }
    /* At any other time, even with status 0, the checkpointer must not end. */
    HandleChildCrash(pid, status, _("checkpointer process"));
}

/* A singleton child whose listed exit codes are normal; anything else is a crash. */
static bool
singleton_exited(OHChild **reference, int pid, int status, bool one_is_normal, const char *name)
{
    if (*reference == nullptr || (*reference)->pid != pid)
        return false;
    release_singleton(reference);
    if (exited_with(status, 0) || (one_is_normal && exited_with(status, 1)))
        return true;
    HandleChildCrash(pid, status, name);
    return true;
}

static bool
log_collector_exited(int pid, int status)
{
    if (log_collector_child == nullptr || log_collector_child->pid != pid)
        return false;
    release_singleton(&log_collector_child);
    /* The log collector's end never stops the cluster: it is started again at once. */
    if (Logging_collector)
        start_if_missing(&log_collector_child, B_LOGGER);
    if (!exited_with(status, 0))
        LogChildExit(LOG, _("system logger process"), pid, status);
    return true;
}

static bool
io_worker_exited(int pid, int status)
{
    for (int i = 0; i < MAX_IO_WORKERS; i++) {
        if (io_worker_slots[i] == nullptr || io_worker_slots[i]->pid != pid)
            continue;
        (void) ReleaseOverholdChildSlot(io_worker_slots[i]);
        io_worker_slots[i] = nullptr;
        io_workers_running--;
        if (!ChildExitIsNormal(status))
            HandleChildCrash(pid, status, _("io worker"));
        maybe_adjust_io_workers();
        return true;
    }
    return false;
}

static void
cleanup_tracked_child(OHChild *child, int status)
{
    RegisteredWorker *rw = child->kind == B_BG_WORKER ? child->worker_registration : nullptr;
    char worker_name[BGW_MAXLEN + 32];
    const char *name = _(GetBackendTypeDesc(child->kind));
    if (rw != nullptr) {
        qz_snprintf(worker_name, sizeof(worker_name), _("background worker \"%s\""),
                    rw->worker.worker_type);
        name = worker_name;
    }
    bool crashed = !ChildExitIsNormal(status);
    int pid = child->pid;
    bool notify = child->notify_on_worker_change;

    if (!ReleaseOverholdChildSlot(child))
        crashed = true; /* it did not leave shared memory cleanly */
    if (crashed) {
        if (rw != nullptr) {
            /* Restarted after its interval once the cluster is back, or forgotten. */
            rw->last_crash_time = GetCurrentTimestamp();
            rw->pid = 0;
        }
        HandleChildCrash(pid, status, name);
        return;
    }
    if (notify)
        BackgroundWorkerStopNotifications(pid);
    if (rw != nullptr) {
        /* Exit code 0 asks to end for good; 1 is a failure, retried after its interval. */
        if (exited_with(status, 0)) {
            rw->last_crash_time = 0;
            rw->terminate = true;
        } else {
            rw->last_crash_time = GetCurrentTimestamp();
        }
        rw->pid = 0;
        ReportBackgroundWorkerExit(rw);
        LogChildExit(exited_with(status, 0) ? DEBUG1 : LOG, name, pid, status);
        worker_restart_waiting = true;
        return;
    }
    LogChildExit(DEBUG2, name, pid, status);
}

static void
process_oh_child_exit(void)
{
    pending_child_exit = false;
    ereport(DEBUG4, errmsg_internal("reaping dead processes"));

    int status;
    int pid;
    while ((pid = waitpid(-1, &status, WNOHANG)) > 0) {
        if (startup_child != nullptr && startup_child->pid == pid) {
            startup_process_exited(pid, status);
            continue;
        }
        if (checkpointer_child != nullptr && checkpointer_child->pid == pid) {
            checkpointer_exited(pid, status);
            continue;
        }
        if (singleton_exited(&background_writer_child, pid, status, false,
                             _("background writer process")) ||
            singleton_exited(&log_writer_child, pid, status, false, _("WAL writer process")) ||
            singleton_exited(&log_receiver_child, pid, status, true, _("WAL receiver process")) ||
            singleton_exited(&log_summariser_child, pid, status, false,
                             _("WAL summarizer process")) ||
            singleton_exited(&autovacuum_launcher_child, pid, status, false,
                             _("autovacuum launcher process")) ||
            singleton_exited(&archiver_child, pid, status, true, _("archiver process")) ||
            singleton_exited(&slot_sync_child, pid, status, true, _("slot sync worker process")) ||
            log_collector_exited(pid, status) || io_worker_exited(pid, status))
            continue;

        OHChild *child = FindOverholdChildByPid(pid);
        if (child != nullptr) {
            cleanup_tracked_child(child, status);
            continue;
        }

        if (ChildExitIsNormal(status))
            LogChildExit(LOG, _("untracked child process"), pid, status);
        else
            HandleChildCrash(pid, status, _("untracked child process"));
    }

    OverholdStateMachine();
}

/* ----------------------------------------------------------------
 * Shutdown requests and the state machine
 * ----------------------------------------------------------------
 */

static void
process_oh_shutdown_request(void)
{
    ereport(DEBUG2, errmsg_internal("overhold received shutdown request signal"));
    pending_shutdown_request = false;

    ShutdownMode mode;
    if (pending_immediate_shutdown) {
        pending_immediate_shutdown = false;
        pending_fast_shutdown = false;
        mode = SHUTDOWN_IMMEDIATE;
    } else if (pending_fast_shutdown) {
        pending_fast_shutdown = false;
        mode = SHUTDOWN_FAST;
    } else {
        mode = SHUTDOWN_SMART;
    }
    if (mode <= shutdown_mode)
        return;
    shutdown_mode = mode;

    switch (mode) {
        case SHUTDOWN_SMART:
            ereport(LOG, errmsg("received smart shutdown request"));
            AddToDataDirLockFile(LOCK_FILE_LINE_OH_STATUS, OH_STATUS_STOPPING);
            if (overhold_state == OH_RUN || overhold_state == OH_HOT_STANDBY)
                connections_allowed = false;
            else if (overhold_state == OH_STARTUP || overhold_state == OH_RECOVERY)
                UpdateOHState(OH_STOP_BACKENDS);
            break;
        case SHUTDOWN_FAST:
            ereport(LOG, errmsg("received fast shutdown request"));
            AddToDataDirLockFile(LOCK_FILE_LINE_OH_STATUS, OH_STATUS_STOPPING);
            if (overhold_state == OH_STARTUP || overhold_state == OH_RECOVERY) {
                UpdateOHState(OH_STOP_BACKENDS);
            } else if (overhold_state == OH_RUN || overhold_state == OH_HOT_STANDBY) {
                ereport(LOG, errmsg("aborting any active transactions"));
                UpdateOHState(OH_STOP_BACKENDS);
            }
            break;
        case SHUTDOWN_IMMEDIATE:
            ereport(LOG, errmsg("received immediate shutdown request"));
            AddToDataDirLockFile(LOCK_FILE_LINE_OH_STATUS, OH_STATUS_STOPPING);
            SetQuitSignalReason(QUIT_REASON_IMMEDIATE_STOP);
            terminate_all_children(SIGQUIT);
            UpdateOHState(OH_WAIT_BACKENDS);
            kill_clock_start = time(nullptr);
            break;
        case SHUTDOWN_NONE:
            break;
    }
    OverholdStateMachine();
}

/* The children a stop of the backends waits for. */
static ChildKindMask
backend_stop_mask(void)
{
    ChildKindMask mask = KIND_BIT(B_BACKEND) | KIND_BIT(B_AUTOVAC_LAUNCHER) |
                         KIND_BIT(B_AUTOVAC_WORKER) | KIND_BIT(B_BG_WORKER) |
                         KIND_BIT(B_WAL_WRITER) | KIND_BIT(B_BG_WRITER) |
                         KIND_BIT(B_SLOTSYNC_WORKER) | KIND_BIT(B_WAL_SUMMARIZER) |
                         KIND_BIT(B_STARTUP) | KIND_BIT(B_WAL_RECEIVER);

    if (crash_reset_pending || shutdown_mode == SHUTDOWN_IMMEDIATE)
        mask |= KIND_BIT(B_CHECKPOINTER) | KIND_BIT(B_ARCHIVER) | KIND_BIT(B_IO_WORKER) |
                KIND_BIT(B_WAL_SENDER);
    return mask;
}

static void
stop_backends_step(void)
{
    ChildKindMask mask = backend_stop_mask();

    if (overhold_state == OH_STOP_BACKENDS) {
        ForgetUnstartedBackgroundWorkers();
        signal_children_of_kinds(SIGTERM, mask);
        /*
         * While a crash reset is pending (a stop requested during the restart after a crash,
         * before recovery was reported started) the mask also holds the checkpointer, which
         * ignores SIGTERM: it is told to quit, as the crash told the processes before it, or
         * the stop would wait for it for ever. No shutdown checkpoint is written then; the
         * next start recovers again.
         */
        if (crash_reset_pending && shutdown_mode != SHUTDOWN_IMMEDIATE)
            signal_children_of_kinds(SIGQUIT, KIND_BIT(B_CHECKPOINTER) | KIND_BIT(B_ARCHIVER) |
                                                  KIND_BIT(B_IO_WORKER) | KIND_BIT(B_WAL_SENDER));
        UpdateOHState(OH_WAIT_BACKENDS);
    }
    if (CountChildren(mask) != 0)
        return;

    if (crash_reset_pending || shutdown_mode == SHUTDOWN_IMMEDIATE) {
        UpdateOHState(OH_WAIT_DEAD_END);
        configure_wait_set(false);
        signal_children_of_kinds(SIGQUIT, KIND_BIT(B_DEAD_END_BACKEND));
        return;
    }

    /* A normal stop: the checkpointer writes the shutdown checkpoint. */
    if (checkpointer_child == nullptr)
        checkpointer_child = StartChildProcess(B_CHECKPOINTER);
    if (checkpointer_child != nullptr) {
        signal_child(checkpointer_child, SIGINT);
        UpdateOHState(OH_WAIT_XLOG_SHUTDOWN);
    } else {
        enter_crash_state(QUIT_REASON_CRASH, false);
    }
}

/* Rebuilds shared memory after a crash, once every child is gone, and starts again. */
static void
reinitialize_after_crash(void)
{
    ereport(LOG, errmsg("all server processes terminated; reinitializing"));

    /* Workers start again as soon as the new state allows, not after their interval. */
    ResetBackgroundWorkerCrashTimes();

    /* What the crashed processes were writing may help to find the cause: kept on request. */
    if (remove_temp_files_after_crash)
        RemoveQzTempFiles();

    shmem_exit(1);
    LocalProcessControlFile(true);
    CreateSharedMemoryAndSemaphores();
    crash_stop_in_progress = false;

    UpdateOHState(OH_STARTUP);
    maybe_adjust_io_workers();
    startup_child = StartChildProcess(B_STARTUP);
    startup_status = STARTUP_PROC_RUNNING;
    kill_clock_start = 0;
    configure_wait_set(true);
}

static void
OverholdStateMachine(void)
{
    if ((overhold_state == OH_RUN || overhold_state == OH_HOT_STANDBY) && !connections_allowed) {
        /* A smart stop waits for the client sessions alone; log senders are not counted. */
        if (CountChildren(KIND_BIT(B_BACKEND)) == 0)
            UpdateOHState(OH_STOP_BACKENDS);
    }

    if (overhold_state == OH_STOP_BACKENDS || overhold_state == OH_WAIT_BACKENDS)
        stop_backends_step();

    if (overhold_state == OH_WAIT_XLOG_ARCHIVAL &&
        CountChildren(ALL_KINDS_MASK & ~(KIND_BIT(B_CHECKPOINTER) | KIND_BIT(B_IO_WORKER) |
                                         KIND_BIT(B_DEAD_END_BACKEND) | KIND_BIT(B_LOGGER))) == 0) {
        UpdateOHState(OH_WAIT_IO_WORKERS);
        signal_children_of_kinds(SIGUSR2, KIND_BIT(B_IO_WORKER));
    }

    if (overhold_state == OH_WAIT_IO_WORKERS && io_workers_running == 0) {
        UpdateOHState(OH_WAIT_CHECKPOINTER);
        if (checkpointer_child != nullptr)
            signal_child(checkpointer_child, SIGUSR2);
    }

    if (overhold_state == OH_WAIT_DEAD_END && CountChildren(ALL_KINDS_BUT_LOGGER) == 0)
        UpdateOHState(OH_NO_CHILDREN);

    if (shutdown_mode > SHUTDOWN_NONE && overhold_state == OH_NO_CHILDREN) {
        if (crash_reset_pending) {
            ereport(LOG, errmsg("abnormal database system shutdown"));
            proc_exit(1);
        }
        proc_exit(0);
    }

    if (overhold_state == OH_NO_CHILDREN) {
        if (startup_status == STARTUP_PROC_FAILED) {
            ereport(LOG, errmsg("shutting down due to startup process failure"));
            proc_exit(1);
        }
        if (!restart_after_crash) {
            ereport(LOG, errmsg("shutting down because \"restart_after_crash\" is off"));
            proc_exit(1);
        }
    }

    if (crash_reset_pending && overhold_state == OH_NO_CHILDREN)
        reinitialize_after_crash();
}

static void
process_oh_ohsignal(void)
{
    bool run_state_machine = false;

    pending_child_request = false;
    ereport(DEBUG2, errmsg_internal("overhold received ohsignal signal"));

    /* Sent before a crash whose stop is under way: that startup process is being stopped. */
    if (CheckOverholdSignal(OH_RECOVERY_STARTED) && overhold_state == OH_STARTUP &&
        shutdown_mode == SHUTDOWN_NONE && !crash_stop_in_progress) {
        crash_reset_pending = false;
        kill_clock_start = 0;
        reachedConsistency = false;
        if (XLogArchiveMode == ARCHIVE_MODE_ALWAYS)
            start_if_missing(&archiver_child, B_ARCHIVER);
        if (!EnableHotStandby)
            AddToDataDirLockFile(LOCK_FILE_LINE_OH_STATUS, OH_STATUS_STANDBY);
        UpdateOHState(OH_RECOVERY);
    }
    if (CheckOverholdSignal(OH_BEGIN_HOT_STANDBY) && overhold_state == OH_RECOVERY &&
        shutdown_mode == SHUTDOWN_NONE) {
        ereport(LOG, errmsg("database system is ready to accept read-only connections"));
        AddToDataDirLockFile(LOCK_FILE_LINE_OH_STATUS, OH_STATUS_READY);
        UpdateOHState(OH_HOT_STANDBY);
        connections_allowed = true;
        worker_start_pending = true;
    }
    if (CheckOverholdSignal(OH_RECOVERY_CONSISTENT) && overhold_state == OH_RECOVERY &&
        shutdown_mode == SHUTDOWN_NONE)
        reachedConsistency = true;
    if (CheckOverholdSignal(OH_BACKGROUND_WORKER_CHANGE)) {
        BackgroundWorkerStateChange(overhold_state < OH_STOP_BACKENDS);
        worker_start_pending = true;
    }
    if (CheckOverholdSignal(OH_ROTATE_LOGFILE) && log_collector_child != nullptr)
        signal_child(log_collector_child, SIGUSR1);
    if (CheckOverholdSignal(OH_START_AUTOVAC_LAUNCHER) && shutdown_mode <= SHUTDOWN_SMART &&
        overhold_state < OH_STOP_BACKENDS)
        autovacuum_launch_requested = true;
    (void) CheckOverholdSignal(OH_START_AUTOVAC_WORKER);
    if (CheckOverholdSignal(OH_START_LOG_RECEIVER))
        log_receiver_requested = true;

    if (CheckOverholdSignal(OH_LOG_IS_SHUT_DOWN)) {
        if (overhold_state == OH_WAIT_XLOG_SHUTDOWN) {
            if (archiver_child != nullptr)
                signal_child(archiver_child, SIGUSR2);
            signal_children_of_kinds(SIGUSR2, KIND_BIT(B_WAL_SENDER));
            UpdateOHState(OH_WAIT_XLOG_ARCHIVAL);
        } else if (!crash_reset_pending && shutdown_mode != SHUTDOWN_IMMEDIATE) {
            ereport(LOG, errmsg("WAL was shut down unexpectedly"));
            enter_crash_state(QUIT_REASON_CRASH, false);
        }
        run_state_machine = true;
    }
    if (CheckOverholdSignal(OH_ADVANCE_STATE_MACHINE))
        run_state_machine = true;
    if (run_state_machine)
        OverholdStateMachine();
}
