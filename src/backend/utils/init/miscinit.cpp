/*
 * miscinit.cpp
 *    What makes a process a server process of one data directory: the data directory's
 *    checks and its lock files, the session's users and security context, the preloading of
 *    libraries, and the first steps of every overhold child or standalone server process.
 *
 * Relies on: the exit callbacks (storage/ipc.h), the file services of the port layer, the
 * settings engine (is_superuser, session_authorization, the preload lists), the module
 * loader, and the catalog caches for role rows.
 *
 * Invariants:
 * - A lock file this process created is in lock_files, newest first, and is removed when the
 *   process exits; the data-directory lock is always created first, so it goes last.
 * - A lock file is written with one write call, so a reader sees all of it or none; a lock
 *   file that could not be written whole is removed before the error is raised.
 * - The current user differs from the outer user only while the security context says so
 *   (a security-definer function or a maintenance operation runs).
 */
#include "norvex.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <utime.h>

#include "access/htup.h"
#include "access/parallel.h"
#include "catalog/qz_authid.h"
#include "common/file_perm.h"
#include "libzk/zkcomm.h"
#include "libzk/zksignal.h"
#include "mb/qz_wchar.h"
#include "miscadmin.h"
#include "nodes/qz_list.h"
#include "overhold/interrupt.h"
#include "overhold/overhold.h"
#include "storage/fd.h"
#include "storage/ipc.h"
#include "storage/latch.h"
#include "storage/proc.h"
#include "storage/procarray.h"
#include "storage/qz_shmem.h"
#include "storage/shmem.h"
#include "utils/acl.h"
#include "utils/builtins.h"
#include "utils/fmgrprotos.h"
#include "utils/guc.h"
#include "utils/inval.h"
#include "utils/memutils.h"
#include "utils/syscache.h"
#include "utils/varlena.h"
#include "utils/wait_event.h"

/* ----------------------------------------------------------------
 * Kinds of server process
 * ----------------------------------------------------------------
 */

BackendType MyBackendType = B_INVALID;

const char *
GetBackendTypeDesc(BackendType backend_type)
{
    switch (backend_type) {
        case B_INVALID: return "not initialized";
        case B_BACKEND: return "client backend";
        case B_DEAD_END_BACKEND: return "dead-end client backend";
        case B_AUTOVAC_LAUNCHER: return "autovacuum launcher";
        case B_AUTOVAC_WORKER: return "autovacuum worker";
        case B_BG_WORKER: return "background worker";
        case B_WAL_SENDER: return "walsender";
        case B_SLOTSYNC_WORKER: return "slotsync worker";
        case B_STANDALONE_BACKEND: return "standalone backend";
        case B_ARCHIVER: return "archiver";
        case B_BG_WRITER: return "background writer";
        case B_CHECKPOINTER: return "checkpointer";
        case B_IO_WORKER: return "io worker";
        case B_STARTUP: return "startup";
        case B_WAL_RECEIVER: return "walreceiver";
        case B_WAL_SUMMARIZER: return "walsummarizer";
        case B_WAL_WRITER: return "walwriter";
        case B_LOGGER: return "logger";
    }
    return "unknown process type";
}

/* ----------------------------------------------------------------
 * Process set-up
 * ----------------------------------------------------------------
 */

/* The latch of a process that has no shared entry, or before it has one. */
static Latch LocalLatchData;

void
InitOverholdChild(void)
{
    IsUnderOverhold = true;

    qzwin32_signal_initialize();

    InitProcessGlobals();

    /* The overhold's exit callbacks (its lock file, its sockets) are not the child's. */
    on_exit_reset();

    zkinitmask();

    InitializeWaitEventSupport();
    InitProcessLocalLatch();
    InitializeLatchWaitSet();

    /*
     * Every child dies at once when the overhold tells it to quit, whatever it is doing;
     * until a child installs its own handlers, only that signal gets through.
     */
    zksignal_be(SIGQUIT, SignalHandlerForCrashExit);
    BlockSig &= ~zksigmask(SIGQUIT);
    zksigprocmask(SIG_SETMASK, &BlockSig, nullptr);
}

void
InitStandaloneProcess(const char *argv0)
{
    Assert(!IsOverholdEnvironment);

    MyBackendType = B_STANDALONE_BACKEND;

    qzwin32_signal_initialize();

    InitProcessGlobals();

    InitializeWaitEventSupport();
    InitProcessLocalLatch();
    InitializeLatchWaitSet();

    /* The quit signal stays blocked: a standalone server has no overhold to obey. */
    zkinitmask();
    zksigprocmask(SIG_SETMASK, &BlockSig, nullptr);

    if (my_exec_path[0] == '\0' && find_my_exec(argv0, my_exec_path) < 0)
        elog(FATAL, "%s: could not locate my own executable path", argv0);
    if (pkglib_path[0] == '\0')
        get_pkglib_path(my_exec_path, pkglib_path);
}

void
InitProcessLocalLatch(void)
{
    MyLatch = &LocalLatchData;
    InitLatch(MyLatch);
}

/*
 * Moves the process onto the latch of its shared entry, so that other processes can wake it;
 * a wake-up that arrived on the local latch meanwhile is passed on by setting the new one.
 */
void
SwitchToSharedLatch(void)
{
    Assert(MyLatch == &LocalLatchData);
    Assert(MyProc != nullptr);

    MyLatch = &MyProc->latch;
    if (FeBeWaitSet != nullptr)
        ModifyWaitEvent(FeBeWaitSet, FeBeWaitSetLatchPos, WAKE_LATCH_SET, MyLatch);
    SetLatch(MyLatch);
}

void
SwitchBackToLocalLatch(void)
{
    Assert(MyLatch != &LocalLatchData);
    Assert(MyProc != nullptr && MyLatch == &MyProc->latch);

    MyLatch = &LocalLatchData;
    if (FeBeWaitSet != nullptr)
        ModifyWaitEvent(FeBeWaitSet, FeBeWaitSetLatchPos, WAKE_LATCH_SET, MyLatch);
    SetLatch(MyLatch);
}

/* ----------------------------------------------------------------
 * The session's users and security context
 * ----------------------------------------------------------------
 */

static Oid AuthenticatedUserId = InvalidOid;
static Oid SessionUserId = InvalidOid;
static bool SessionUserIsSuperuser = false;
static Oid OuterUserId = InvalidOid;
static Oid CurrentUserId = InvalidOid;
static const char *SystemUser = nullptr;

static int SecurityRestrictionContext = 0;

/* Whether SET ROLE named a role other than "none". */
static bool SetRoleIsActive = false;

ClientConnectionInfo MyClientConnectionInfo;

/* 0 until the session has a user (while the settings get their first values). */
Oid
GetUserId(void)
{
    return CurrentUserId;
}

Oid
GetOuterUserId(void)
{
    Assert(OidIsValid(OuterUserId));
    return OuterUserId;
}

/* Outer and current user are the given role, outside any security context. */
static void
SetOuterUserId(Oid user_id, bool is_superuser)
{
    Assert(SecurityRestrictionContext == 0);
    Assert(OidIsValid(user_id));
    OuterUserId = user_id;
    CurrentUserId = user_id;

    SetConfigOption("is_superuser", is_superuser ? "on" : "off", QZC_INTERNAL,
                    QZC_S_COMPUTED_DEFAULT);
}

Oid
GetSessionUserId(void)
{
    Assert(OidIsValid(SessionUserId));
    return SessionUserId;
}

bool
GetSessionUserIsSuperuser(void)
{
    Assert(OidIsValid(SessionUserId));
    return SessionUserIsSuperuser;
}

void
SetSessionAuthorization(Oid user_id, bool is_superuser)
{
    SessionUserId = user_id;
    SessionUserIsSuperuser = is_superuser;

    /* With SET ROLE active the role stays the outer and current user. */
    if (!SetRoleIsActive)
        SetOuterUserId(user_id, is_superuser);
}

Oid
GetAuthenticatedUserId(void)
{
    Assert(OidIsValid(AuthenticatedUserId));
    return AuthenticatedUserId;
}

void
SetAuthenticatedUserId(Oid user_id)
{
    Assert(OidIsValid(user_id));
    AuthenticatedUserId = user_id;

    /* Others count the connections of a role through the shared entry. */
    if (MyProc != nullptr)
        MyProc->roleId = user_id;
}

const char *
GetSystemUser(void)
{
    return SystemUser;
}

Oid
GetCurrentRoleId(void)
{
    if (SetRoleIsActive)
        return OuterUserId;
    return InvalidOid;
}

void
SetCurrentRoleId(Oid role_id, bool is_superuser)
{
    /*
     * "none" goes back to the session user. Before the session user is known (while the
     * settings get their first values) only the flag changes.
     */
    if (role_id == InvalidOid) {
        SetRoleIsActive = false;
        role_id = SessionUserId;
        is_superuser = SessionUserIsSuperuser;
    } else {
        SetRoleIsActive = true;
    }

    if (!OidIsValid(role_id))
        return;
    SetOuterUserId(role_id, is_superuser);
}

void
GetUserIdAndSecContext(Oid *user_id, int *sec_context)
{
    *user_id = CurrentUserId;
    *sec_context = SecurityRestrictionContext;
}

/* Never fails, so that error clean-up can restore a saved pair. */
void
SetUserIdAndSecContext(Oid user_id, int sec_context)
{
    CurrentUserId = user_id;
    SecurityRestrictionContext = sec_context;
}

void
GetUserIdAndContext(Oid *user_id, bool *sec_def_context)
{
    *user_id = CurrentUserId;
    *sec_def_context = InLocalUserIdChange();
}

void
SetUserIdAndContext(Oid user_id, bool sec_def_context)
{
    /* Code under a restriction must not escape it by changing the user. */
    if (InSecurityRestrictedOperation())
        ereport(ERROR, errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                errmsg("cannot set parameter \"%s\" within security-restricted operation",
                       "role"));
    CurrentUserId = user_id;
    if (sec_def_context)
        SecurityRestrictionContext |= SECURITY_LOCAL_USERID_CHANGE;
    else
        SecurityRestrictionContext &= ~SECURITY_LOCAL_USERID_CHANGE;
}

bool
InLocalUserIdChange(void)
{
    return (SecurityRestrictionContext & SECURITY_LOCAL_USERID_CHANGE) != 0;
}

bool
InSecurityRestrictedOperation(void)
{
    return (SecurityRestrictionContext & SECURITY_RESTRICTED_OPERATION) != 0;
}

bool
InNoForceRLSOperation(void)
{
    return (SecurityRestrictionContext & SECURITY_NOFORCE_RLS) != 0;
}

void
InitializeSessionUserId(const char *role_name, Oid role_id, bool bypass_login_check)
{
    /* A parallel worker already has its leader's identity. */
    if (InitializingParallelWorker)
        return;

    Assert(!OidIsValid(AuthenticatedUserId));

    /* Roles created while the client authenticated must be found. */
    AcceptInvalidationMessages();

    HeapTuple role_tuple;
    if (role_name != nullptr) {
        role_tuple = SearchSysCache1(CACHE_ROLE_BY_NAME, CStringGetDatum(role_name));
        if (role_tuple == nullptr)
            ereport(FATAL, errcode(ERRCODE_INVALID_AUTHORIZATION_SPECIFICATION),
                    errmsg("role \"%s\" does not exist", role_name));
    } else {
        role_tuple = SearchSysCache1(CACHE_ROLE_BY_OID, ObjectIdGetDatum(role_id));
        if (role_tuple == nullptr)
            ereport(FATAL, errcode(ERRCODE_INVALID_AUTHORIZATION_SPECIFICATION),
                    errmsg("role with OID %u does not exist", role_id));
    }

    Form_qz_authid role = (Form_qz_authid) GETSTRUCT(role_tuple);
    role_id = role->oid;
    const char *name = NameStr(role->rolname);
    bool is_superuser = role->rolsuper;

    SetAuthenticatedUserId(role_id);

    /* Its assignment installs the session user with its superuser flag. */
    SetConfigOption("session_authorization", name, QZC_BACKEND, QZC_S_OVERRIDE);

    /*
     * The single-user server skips both checks, so that an installation whose roles are all
     * locked out can still be repaired.
     */
    if (IsUnderOverhold) {
        if (!bypass_login_check && !role->rolcanlogin)
            ereport(FATAL, errcode(ERRCODE_INVALID_AUTHORIZATION_SPECIFICATION),
                    errmsg("role \"%s\" is not permitted to log in", name));

        /*
         * This process is already in the process array, so the count includes it; two
         * sessions racing in can both pass or both fail, which the limit tolerates.
         */
        if (AmRegularBackendProcess() && !is_superuser && role->rolconnlimit >= 0 &&
            CountUserBackends(role_id) > role->rolconnlimit)
            ereport(FATAL, errcode(ERRCODE_TOO_MANY_CONNECTIONS),
                    errmsg("too many connections for role \"%s\"", name));
    }

    ReleaseSysCache(role_tuple);
}

void
InitializeSessionUserIdStandalone(void)
{
    /* Only processes that never authenticate a client run as the bootstrap superuser. */
    Assert(!IsUnderOverhold || AmAutoVacuumWorkerProcess() || AmLogicalSlotSyncWorkerProcess() ||
           AmBackgroundWorkerProcess());
    Assert(!OidIsValid(AuthenticatedUserId));

    AuthenticatedUserId = BOOTSTRAP_SUPERUSERID;
    SetSessionAuthorization(BOOTSTRAP_SUPERUSERID, true);
    SetCurrentRoleId(InvalidOid, false);
}

void
InitializeSystemUser(const char *authn_id, const char *auth_method)
{
    Assert(authn_id != nullptr && auth_method != nullptr);

    char *system_user = psprintf("%s:%s", auth_method, authn_id);
    SystemUser = MemoryContextStrdup(TopMemoryContext, system_user);
    pfree(system_user);
}

Datum
system_user(QZ_FUNCTION_ARGS)
{
    const char *user = GetSystemUser();

    if (user == nullptr)
        QZ_RETURN_NULL();
    QZ_RETURN_DATUM(CStringGetTextDatum(user));
}

char *
GetUserNameFromId(Oid role_id, bool noerr)
{
    HeapTuple tuple = SearchSysCache1(CACHE_ROLE_BY_OID, ObjectIdGetDatum(role_id));

    if (tuple == nullptr) {
        if (noerr)
            return nullptr;
        ereport(ERROR, errcode(ERRCODE_UNDEFINED_OBJECT),
                errmsg("invalid role OID: %u", role_id));
    }
    char *result = pstrdup(NameStr(((Form_qz_authid) GETSTRUCT(tuple))->rolname));
    ReleaseSysCache(tuple);
    return result;
}

bool
has_rolreplication(Oid role_id)
{
    if (superuser_arg(role_id))
        return true;

    HeapTuple tuple = SearchSysCache1(CACHE_ROLE_BY_OID, ObjectIdGetDatum(role_id));
    if (tuple == nullptr)
        return false;
    bool result = ((Form_qz_authid) GETSTRUCT(tuple))->rolreplication;
    ReleaseSysCache(tuple);
    return result;
}

/* ----------------------------------------------------------------
 * The client's authenticated identity, handed to parallel workers
 * ----------------------------------------------------------------
 */

/* The fixed part of the serialised form; the identity bytes follow. */
typedef struct SerializedClientConnectionInfo
{
    int32 authn_id_len; /* without the terminator; -1 for no identity */
    int32 auth_method;
} SerializedClientConnectionInfo;

Size
EstimateClientConnectionInfoSpace(void)
{
    Size size = sizeof(SerializedClientConnectionInfo);

    if (MyClientConnectionInfo.authn_id != nullptr)
        size = add_size(size, strlen(MyClientConnectionInfo.authn_id) + 1);
    return size;
}

void
SerializeClientConnectionInfo(Size maxsize, char *start_address)
{
    SerializedClientConnectionInfo serialized = {0, 0};

    serialized.authn_id_len = -1;
    if (MyClientConnectionInfo.authn_id != nullptr)
        serialized.authn_id_len = (int32) strlen(MyClientConnectionInfo.authn_id);
    serialized.auth_method = MyClientConnectionInfo.auth_method;

    Assert(maxsize >= sizeof(serialized));
    memcpy(start_address, &serialized, sizeof(serialized));
    maxsize -= sizeof(serialized);
    start_address += sizeof(serialized);

    if (serialized.authn_id_len != -1) {
        Assert(maxsize >= (Size) serialized.authn_id_len + 1);
        memcpy(start_address, MyClientConnectionInfo.authn_id,
               (Size) serialized.authn_id_len + 1);
    }
}

void
RestoreClientConnectionInfo(char *conninfo)
{
    SerializedClientConnectionInfo serialized;

    memcpy(&serialized, conninfo, sizeof(serialized));
    conninfo += sizeof(serialized);

    if (serialized.authn_id_len >= 0)
        MyClientConnectionInfo.authn_id = MemoryContextStrdup(TopMemoryContext, conninfo);
    else
        MyClientConnectionInfo.authn_id = nullptr;
    MyClientConnectionInfo.auth_method = serialized.auth_method;
}

/* ----------------------------------------------------------------
 * The data directory
 * ----------------------------------------------------------------
 */

void
SetDataDir(const char *dir)
{
    Assert(dir != nullptr);

    char *absolute = make_absolute_path(dir);
    if (absolute == nullptr)
        ereport(FATAL, errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory"));
    free(DataDir);
    DataDir = absolute;
}

void
SetDatabasePath(const char *path)
{
    /* A process attaches to one database; the path never changes afterwards. */
    Assert(DatabasePath == nullptr);
    DatabasePath = MemoryContextStrdup(TopMemoryContext, path);
}

/* Permission bits a data directory must not have: group write, any access by others. */
#define DATA_DIR_FORBIDDEN_MODE (S_IWGRP | S_IRWXO)

void
checkDataDir(void)
{
    struct stat stat_buf;

    Assert(DataDir != nullptr);

    if (_qzstat64(DataDir, &stat_buf) != 0) {
        if (errno == ENOENT)
            ereport(FATAL, errcode_for_file_access(),
                    errmsg("data directory \"%s\" does not exist", DataDir));
        ereport(FATAL, errcode_for_file_access(),
                errmsg("could not read permissions of directory \"%s\": %m", DataDir));
    }

    if (!S_ISDIR(stat_buf.st_mode))
        ereport(FATAL, errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
                errmsg("specified data directory \"%s\" is not a directory", DataDir));

    /*
     * The files of the cluster hold every database's data and the password verifiers: a
     * directory that belongs to someone else, or that others may read or change, would hand
     * them to other accounts of the machine.
     */
    if (stat_buf.st_uid != geteuid())
        ereport(FATAL, errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
                errmsg("data directory \"%s\" has wrong ownership", DataDir),
                errhint("The server must be started by the user that owns the data "
                        "directory."));

    if ((stat_buf.st_mode & DATA_DIR_FORBIDDEN_MODE) != 0)
        ereport(FATAL, errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
                errmsg("data directory \"%s\" has invalid permissions", DataDir),
                errdetail("Permissions should be u=rwx (0700) or u=rwx,g=rx (0750)."));

    /*
     * data_directory_mode shows whether the cluster grants its group read access; what the
     * server creates stays for the owner alone either way.
     */
    SetDataDirectoryCreatePerm((int) stat_buf.st_mode);
    /* Streams opened for writing ask for any access; the mask keeps them the owner's. */
    umask(qz_mode_mask | S_IRWXG | S_IRWXO);
    char mode_text[16];
    qz_snprintf(mode_text, sizeof(mode_text), "%d",
                (stat_buf.st_mode & S_IRWXG) != 0 ? 0750 : 0700);
    SetConfigOption("data_directory_mode", mode_text, QZC_INTERNAL, QZC_S_COMPUTED_DEFAULT);

    ValidateQzVersion(DataDir);
}

void
ChangeToDataDir(void)
{
    Assert(DataDir != nullptr);

    if (chdir(DataDir) < 0)
        ereport(FATAL, errcode_for_file_access(),
                errmsg("could not change directory to \"%s\": %m", DataDir));
}

void
ValidateQzVersion(const char *path)
{
    char full_path[MAXQZPATH];
    char file_version_string[64];
    char *endptr;

    /* Only the major version must match: 18.1 files are fine for 18.3. */
    long my_major = strtol(QZ_VERSION, &endptr, 10);

    qz_snprintf(full_path, sizeof(full_path), "%s/QZ_VERSION", path);

    FILE *file = AllocateFile(full_path, "r");
    if (file == nullptr) {
        if (errno == ENOENT)
            ereport(FATAL, errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                    errmsg("\"%s\" is not a valid data directory", path),
                    errdetail("File \"%s\" is missing.", full_path));
        ereport(FATAL, errcode_for_file_access(),
                errmsg("could not open file \"%s\": %m", full_path));
    }

    file_version_string[0] = '\0';
    int fields = fscanf(file, "%63s", file_version_string);
    long file_major = strtol(file_version_string, &endptr, 10);
    if (fields != 1 || endptr == file_version_string)
        ereport(FATAL, errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                errmsg("\"%s\" is not a valid data directory", path),
                errdetail("File \"%s\" does not contain valid data.", full_path),
                errhint("You might need to mkcluster."));

    FreeFile(file);

    if (my_major != file_major)
        ereport(FATAL, errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                errmsg("database files are incompatible with server"),
                errdetail("The data directory was initialized by NorvexDB version %s, "
                          "which is not compatible with this version %s.",
                          file_version_string, QZ_VERSION));
}

/* ----------------------------------------------------------------
 * Lock files
 * ----------------------------------------------------------------
 */

/* Lock files are read and rewritten as a whole, at most this many bytes of them. */
#define LOCK_FILE_BUFFER_SIZE 8192

/* Names of the lock files this process created, newest first (TopMemoryContext). */
static List *lock_files = NIL;

/*
 * The process id on line 1 of a lock file: the leading decimal number, held to 32 bits as
 * the lock file's writers hold it (a longer number saturates).
 */
static int32
parse_lock_file_pid(const char *text)
{
    long long value = strtoll(text, nullptr, 10);

    if (value > INT32_MAX)
        return INT32_MAX;
    if (value < INT32_MIN)
        return INT32_MIN;
    return (int32) value;
}

/* Removes every lock file of the process at exit; the last word of the server. */
static void
UnlinkLockFiles(int status, Datum arg)
{
    ListCell *cell;
    foreach(cell, lock_files) {
        char *name = (char *) lfirst(cell);

        (void) qzunlink(name);
    }
    list_free_deep(lock_files);
    lock_files = NIL;

    /*
     * Nothing the process does after this is visible, so this is where a clean stop is
     * reported; under the overhold it goes to the log, a standalone server tells its user.
     */
    ereport(IsOverholdEnvironment ? LOG : NOTICE, errmsg("database system is shut down"));
}

/* Reads a lock file that another process created; FATAL when it cannot be read. */
static int
read_other_lock_file(const char *filename, char *buffer, size_t size)
{
    int fd = qzwin32_open(filename, O_RDONLY | O_BINARY, qz_file_create_mode);
    if (fd < 0)
        return -1; /* the caller looks at errno */

    *my_wait_event_info = WAIT_EVENT_LOCK_FILE_CREATE_READ;
    ssize_t len = read(fd, buffer, size - 1);
    *my_wait_event_info = 0;
    if (len < 0)
        ereport(FATAL, errcode_for_file_access(),
                errmsg("could not read lock file \"%s\": %m", filename));
    close(fd);
    buffer[len] = '\0';
    return (int) len;
}

/*
 * Whether an old data-directory lock names a shared-memory segment that some process still
 * has attached; line 7 holds its key and identifier when the old server wrote them.
 */
static void
check_old_shared_memory(const char *buffer)
{
    const char *line = buffer;

    for (int lineno = 1; lineno < LOCK_FILE_LINE_SHMEM_KEY; lineno++) {
        const char *eol = strchr(line, '\n');
        if (eol == nullptr)
            return;
        line = eol + 1;
    }

    unsigned long id1;
    unsigned long id2;
    if (sscanf(line, "%lu %lu", &id1, &id2) == 2 && QZSharedMemoryIsInUse(id1, id2))
        ereport(FATAL, errcode(ERRCODE_LOCK_FILE_EXISTS),
                errmsg("pre-existing shared memory block (key %lu, ID %lu) is still in use",
                       id1, id2),
                errhint("Terminate any old server processes associated with data directory "
                        "\"%s\".",
                        DataDir));
}

/* Removes a file that was partly written, then raises the write error with its errno. */
qz_noreturn static void
fail_lock_file_write(const char *filename, int fd, int save_errno)
{
    if (fd >= 0)
        close(fd);
    (void) qzunlink(filename);
    errno = save_errno != 0 ? save_errno : ENOSPC;
    ereport(FATAL, errcode_for_file_access(),
            errmsg("could not write lock file \"%s\": %m", filename));
    qz_unreachable();
}

static void
CreateLockFile(const char *filename, bool amOverhold, const char *socketDir, bool isDDLock,
               const char *refName)
{
    char buffer[MAXQZPATH * 2 + 256];
    int fd;

    int my_pid = getpid();

    /* The server-control program that started us names itself here; it is not a rival. */
    const char *envvar = getenv("QZ_GRANDPARENT_PID");
    int my_gp_pid = envvar != nullptr ? (int) parse_lock_file_pid(envvar) : 0;

    /*
     * The exclusive create serialises two servers that start at once: the loser reads the
     * winner's file. A stale file is removed and the create tried again, a bounded number of
     * times in case another process keeps recreating it.
     */
    for (int ntries = 0;; ntries++) {
        fd = qzwin32_open(filename, O_RDWR | O_CREAT | O_EXCL, qz_file_create_mode);
        if (fd >= 0)
            break;

        if ((errno != EEXIST && errno != EACCES) || ntries > 100)
            ereport(FATAL, errcode_for_file_access(),
                    errmsg("could not create lock file \"%s\": %m", filename));

        int len = read_other_lock_file(filename, buffer, sizeof(buffer));
        if (len < 0) {
            if (errno == ENOENT)
                continue; /* removed meanwhile: race for it again */
            ereport(FATAL, errcode_for_file_access(),
                    errmsg("could not open lock file \"%s\": %m", filename));
        }

        /* Another server may be between its create and its write: say so, do not wait. */
        if (len == 0)
            ereport(FATAL, errcode(ERRCODE_LOCK_FILE_EXISTS),
                    errmsg("lock file \"%s\" is empty", filename),
                    errhint("Either another server is starting, or the lock file is the "
                            "remnant of a previous server startup crash."));

        int32 encoded_pid = parse_lock_file_pid(buffer);
        bool other_is_standalone = encoded_pid < 0;
        /* INT32_MIN has no positive counterpart; it is no process id either. */
        int32 other_pid = encoded_pid == INT32_MIN ? 0 : (encoded_pid < 0 ? -encoded_pid
                                                                          : encoded_pid);
        if (other_pid <= 0)
            elog(FATAL, "bogus data in lock file \"%s\": \"%s\"", filename, buffer);

        /*
         * A lock naming this process or the program that started it is left over from an
         * earlier server whose process id was recycled. A process we may not signal belongs to
         * another account, so it cannot be a server of this (owned) directory.
         */
        if (other_pid != my_pid && other_pid != my_gp_pid) {
            if (qzkill(other_pid, 0) == 0 || (errno != ESRCH && errno != EPERM)) {
                if (isDDLock)
                    ereport(FATAL, errcode(ERRCODE_LOCK_FILE_EXISTS),
                            errmsg("lock file \"%s\" already exists", filename),
                            other_is_standalone
                                ? errhint("Is another norvex (PID %d) running in data "
                                          "directory \"%s\"?",
                                          (int) other_pid, refName)
                                : errhint("Is another overhold (PID %d) running in data "
                                          "directory \"%s\"?",
                                          (int) other_pid, refName));
                else
                    ereport(FATAL, errcode(ERRCODE_LOCK_FILE_EXISTS),
                            errmsg("lock file \"%s\" already exists", filename),
                            other_is_standalone
                                ? errhint("Is another norvex (PID %d) using socket file "
                                          "\"%s\"?",
                                          (int) other_pid, refName)
                                : errhint("Is another overhold (PID %d) using socket file "
                                          "\"%s\"?",
                                          (int) other_pid, refName));
            }
        }

        /* A dead server's children may still have its shared memory attached. */
        if (isDDLock)
            check_old_shared_memory(buffer);

        if (qzunlink(filename) < 0)
            ereport(FATAL, errcode_for_file_access(),
                    errmsg("could not remove old lock file \"%s\": %m", filename),
                    errhint("The file seems accidentally left over, but it could not be "
                            "removed. Please remove the file by hand and try again."));
    }

    qz_snprintf(buffer, sizeof(buffer), "%d\n%s\n%lld\n%d\n%s\n", amOverhold ? my_pid : -my_pid,
                DataDir, (long long) MyStartTime, OverholdPortNumber, socketDir);

    /* Line 6 exists, empty, for a standalone server, which never listens on TCP. */
    if (isDDLock && !amOverhold)
        strlcat(buffer, "\n", sizeof(buffer));

    size_t len = strlen(buffer);
    errno = 0;
    *my_wait_event_info = WAIT_EVENT_LOCK_FILE_CREATE_WRITE;
    if (write(fd, buffer, len) != (ssize_t) len)
        fail_lock_file_write(filename, fd, errno);
    *my_wait_event_info = 0;

    *my_wait_event_info = WAIT_EVENT_LOCK_FILE_CREATE_SYNC;
    if (qz_fsync(fd) != 0)
        fail_lock_file_write(filename, fd, errno);
    *my_wait_event_info = 0;

    if (close(fd) != 0)
        fail_lock_file_write(filename, -1, errno);

    /* The first lock file arranges the removal of all of them. */
    if (lock_files == NIL)
        on_proc_exit(UnlinkLockFiles, (Datum) 0);

    MemoryContext old_context = MemoryContextSwitchTo(TopMemoryContext);
    lock_files = lcons(pstrdup(filename), lock_files);
    MemoryContextSwitchTo(old_context);
}

void
CreateDataDirLockFile(bool amOverhold)
{
    CreateLockFile(DIRECTORY_LOCK_FILE, amOverhold, "", true, DataDir);
}

void
CreateSocketLockFile(const char *socketfile, bool amOverhold, const char *socketDir)
{
    char lockfile[MAXQZPATH];

    qz_snprintf(lockfile, sizeof(lockfile), "%s.lock", socketfile);
    CreateLockFile(lockfile, amOverhold, socketDir, false, socketfile);
}

/*
 * Keeps the socket lock files young, so that programs that clean old files out of the
 * socket directory leave them alone. Failures are of no consequence.
 */
void
TouchSocketLockFiles(void)
{
    ListCell *cell;
    foreach(cell, lock_files) {
        const char *name = (const char *) lfirst(cell);

        if (strcmp(name, DIRECTORY_LOCK_FILE) == 0)
            continue;
        (void) utime(name, nullptr);
    }
}

void
AddToDataDirLockFile(int target_line, const char *str)
{
    char srcbuffer[LOCK_FILE_BUFFER_SIZE];
    char destbuffer[LOCK_FILE_BUFFER_SIZE];
    const char *const destend = destbuffer + sizeof(destbuffer);

    Assert(target_line >= 1);

    int fd = qzwin32_open(DIRECTORY_LOCK_FILE, O_RDWR | O_BINARY, 0);
    if (fd < 0) {
        ereport(LOG, errcode_for_file_access(),
                errmsg("could not open file \"%s\": %m", DIRECTORY_LOCK_FILE));
        return;
    }

    *my_wait_event_info = WAIT_EVENT_LOCK_FILE_ADDTODATADIR_READ;
    ssize_t len = read(fd, srcbuffer, sizeof(srcbuffer) - 1);
    *my_wait_event_info = 0;
    if (len < 0) {
        ereport(LOG, errcode_for_file_access(),
                errmsg("could not read from file \"%s\": %m", DIRECTORY_LOCK_FILE));
        close(fd);
        return;
    }
    srcbuffer[len] = '\0';

    /* The lines before the target, as they are. */
    char *srcptr = srcbuffer;
    int lineno;
    for (lineno = 1; lineno < target_line; lineno++) {
        char *eol = strchr(srcptr, '\n');
        if (eol == nullptr)
            break;
        srcptr = eol + 1;
    }
    char *destptr = destbuffer;
    memcpy(destptr, srcbuffer, srcptr - srcbuffer);
    destptr += srcptr - srcbuffer;

    /* A last line that lost its newline is still a line: keep it, completed. */
    if (lineno < target_line && *srcptr != '\0') {
        size_t rest = strlen(srcptr);
        memcpy(destptr, srcptr, rest);
        destptr += rest;
        srcptr += rest;
        if (destptr < destend)
            *destptr++ = '\n';
        lineno++;
    }

    /* Empty lines in place of missing ones, so that lines may be added in any order. */
    for (; lineno < target_line; lineno++) {
        if (destptr < destend)
            *destptr++ = '\n';
    }

    /* The new line, then whatever followed the old one. */
    if (destptr < destend) {
        qz_snprintf(destptr, destend - destptr, "%s\n", str);
        destptr += strlen(destptr);
    }
    srcptr = strchr(srcptr, '\n');
    if (srcptr != nullptr && destptr < destend) {
        qz_snprintf(destptr, destend - destptr, "%s", srcptr + 1);
        destptr += strlen(destptr);
    }

    /*
     * One positioned write replaces the text in place; callers change a line only for text
     * of the same length, so the file needs no truncation.
     */
    len = destptr - destbuffer;
    errno = 0;
    *my_wait_event_info = WAIT_EVENT_LOCK_FILE_ADDTODATADIR_WRITE;
    if (qz_pwrite(fd, destbuffer, len, 0) != len) {
        *my_wait_event_info = 0;
        if (errno == 0)
            errno = ENOSPC;
        ereport(LOG, errcode_for_file_access(),
                errmsg("could not write to file \"%s\": %m", DIRECTORY_LOCK_FILE));
        close(fd);
        return;
    }
    *my_wait_event_info = 0;

    *my_wait_event_info = WAIT_EVENT_LOCK_FILE_ADDTODATADIR_SYNC;
    if (qz_fsync(fd) != 0)
        ereport(LOG, errcode_for_file_access(),
                errmsg("could not write to file \"%s\": %m", DIRECTORY_LOCK_FILE));
    *my_wait_event_info = 0;

    if (close(fd) != 0)
        ereport(LOG, errcode_for_file_access(),
                errmsg("could not write to file \"%s\": %m", DIRECTORY_LOCK_FILE));
}

bool
RecheckDataDirLockFile(void)
{
    char buffer[LOCK_FILE_BUFFER_SIZE];

    int fd = qzwin32_open(DIRECTORY_LOCK_FILE, O_RDWR | O_BINARY, 0);
    if (fd < 0) {
        /*
         * Gone (removed by hand, or the whole directory is): this server must stop. Any other
         * failure, a permission change for instance, is no reason to shut down.
         */
        if (errno == ENOENT || errno == ENOTDIR) {
            ereport(LOG, errcode_for_file_access(),
                    errmsg("could not open file \"%s\": %m", DIRECTORY_LOCK_FILE));
            return false;
        }
        ereport(LOG, errcode_for_file_access(),
                errmsg("could not open file \"%s\": %m; continuing anyway",
                       DIRECTORY_LOCK_FILE));
        return true;
    }

    *my_wait_event_info = WAIT_EVENT_LOCK_FILE_RECHECKDATADIR_READ;
    ssize_t len = read(fd, buffer, sizeof(buffer) - 1);
    *my_wait_event_info = 0;
    if (len < 0) {
        ereport(LOG, errcode_for_file_access(),
                errmsg("could not read from file \"%s\": %m", DIRECTORY_LOCK_FILE));
        close(fd);
        return true;
    }
    buffer[len] = '\0';
    close(fd);

    /* Only the overhold re-checks, so the id is never negated. */
    int32 file_pid = parse_lock_file_pid(buffer);
    if (file_pid == getpid())
        return true;

    ereport(LOG, errmsg("lock file \"%s\" contains wrong PID: %ld instead of %ld",
                        DIRECTORY_LOCK_FILE, (long) file_pid, (long) getpid()));
    return false;
}

/* ----------------------------------------------------------------
 * Preloaded libraries
 * ----------------------------------------------------------------
 */

bool process_shared_preload_libraries_in_progress = false;
bool process_shared_preload_libraries_done = false;
bool process_shmem_requests_in_progress = false;
shmem_request_hook_type shmem_request_hook = nullptr;

/*
 * Loads every library of a comma-separated list in order. Restricted loads (lists that
 * ordinary users may set) take bare names from "$libdir/plugins" only.
 */
static void
load_libraries(const char *libraries, const char *gucname, bool restricted)
{
    if (libraries == nullptr || libraries[0] == '\0')
        return;

    char *rawstring = pstrdup(libraries);
    List *elemlist;
    if (!SplitDirectoriesString(rawstring, ',', &elemlist)) {
        list_free_deep(elemlist);
        pfree(rawstring);
        ereport(LOG, errcode(ERRCODE_SYNTAX_ERROR),
                errmsg("invalid list syntax in parameter \"%s\"", gucname));
        return;
    }

    ListCell *cell;
    foreach(cell, elemlist) {
        char *filename = (char *) lfirst(cell);
        char *expanded = nullptr;

        if (restricted && first_dir_separator(filename) == nullptr) {
            expanded = psprintf("$libdir/plugins/%s", filename);
            filename = expanded;
        }
        load_file(filename, restricted);
        ereport(DEBUG1, errmsg_internal("loaded library \"%s\"", filename));
        if (expanded != nullptr)
            pfree(expanded);
    }

    list_free_deep(elemlist);
    pfree(rawstring);
}

void
process_shared_preload_libraries(void)
{
    process_shared_preload_libraries_in_progress = true;
    load_libraries(shared_preload_libraries_string, "shared_preload_libraries", false);
    process_shared_preload_libraries_in_progress = false;
    process_shared_preload_libraries_done = true;
}

void
process_session_preload_libraries(void)
{
    load_libraries(session_preload_libraries_string, "session_preload_libraries", false);
    load_libraries(local_preload_libraries_string, "local_preload_libraries", true);
}

void
process_shmem_requests(void)
{
    process_shmem_requests_in_progress = true;
    if (shmem_request_hook != nullptr)
        shmem_request_hook();
    process_shmem_requests_in_progress = false;
}

void
qz_bindtextdomain(const char *domain)
{
    if (my_exec_path[0] == '\0')
        return;

    char locale_path[MAXQZPATH];
    get_locale_path(my_exec_path, locale_path);
    bindtextdomain(domain, locale_path);
    qz_bind_textdomain_codeset(domain);
}
