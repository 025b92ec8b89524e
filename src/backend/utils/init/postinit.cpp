/*
 * postinit.cpp
 *    Start-up of a server process that runs transactions: the process-local set-up of
 *    storage, files, statistics and locking (BaseInit), then attaching the process to its
 *    role and database (InitNorvex), which leaves it after a committed start-up transaction,
 *    ready for its main loop; the sizes computed before shared memory is laid out; and the
 *    handlers of the session's timeouts.
 *
 * Relies on: the shared process array, the invalidation queue and process signals; the
 * catalog caches and scans of the role, database and settings catalogs; client
 * authentication; the transaction machinery for the start-up transaction.
 *
 * Invariants:
 * - The database is locked before its row is read the last time, so a concurrent DROP
 *   DATABASE either finished before (and the row is gone) or waits for this session.
 * - session_exit_cleanup is registered before the first transaction starts, so a failure
 *   anywhere in start-up is cleaned up.
 * - The timeout handlers run inside the timer signal handler: they only signal the process
 *   or set a flag, InterruptPending and the latch.
 */
#include "norvex.h"

#include <cctype>
#include <clocale>
#include <unistd.h>

#include "access/genam.h"
#include "access/htup_details.h"
#include "access/session.h"
#include "access/table.h"
#include "access/heapam.h"
#include "access/xact.h"
#include "access/xlog.h"
#include "access/xloginsert.h"
#include "catalog/namespace.h"
#include "catalog/qz_authid.h"
#include "catalog/qz_database.h"
#include "catalog/qz_db_role_setting.h"
#include "commands/dbcommands.h"
#include "common/relpath.h"
#include "lib/stringinfo.h"
#include "libzk/auth.h"
#include "libzk/hba.h"
#include "libzk/zk_be.h"
#include "mb/qz_wchar.h"
#include "miscadmin.h"
#include "qzstat.h"
#include "replication/slot.h"
#include "replication/walsender.h"
#include "storage/aio.h"
#include "storage/bufmgr.h"
#include "storage/fd.h"
#include "storage/ipc.h"
#include "storage/latch.h"
#include "storage/lmgr.h"
#include "storage/lock.h"
#include "storage/proc.h"
#include "storage/procarray.h"
#include "storage/procsignal.h"
#include "storage/sinvaladt.h"
#include "storage/smgr.h"
#include "storage/sync.h"
#include "tcop/backend_startup.h"
#include "tcop/tcopprot.h"
#include "utils/acl.h"
#include "utils/backend_status.h"
#include "utils/builtins.h"
#include "utils/fmgroids.h"
#include "utils/guc.h"
#include "utils/memutils.h"
#include "utils/plancache.h"
#include "utils/portal.h"
#include "utils/ps_status.h"
#include "utils/qz_locale.h"
#include "utils/relcache.h"
#include "utils/snapmgr.h"
#include "utils/syscache.h"
#include "utils/timeout.h"
#include "utils/varlena.h"

static void CheckMyDatabase(const char *name, bool am_superuser, bool override_allow_connections);
static void PerformAuthentication(Port *port);
static void session_exit_cleanup(int code, Datum arg);
static bool any_role_exists(void);
static void apply_startup_packet_options(Port *port, bool am_superuser);
static HeapTuple fetch_database_row_by_oid(Oid dboid);

/* ----------------------------------------------------------------
 * Sizes computed before shared memory is laid out
 * ----------------------------------------------------------------
 */

void
InitializeMaxBackends(void)
{
    Assert(MaxBackends == 0);

    /* Two slots more: the launchers of autovacuum and of logical replication. */
    int64 total = (int64) MaxConnections + autovacuum_worker_slots + max_worker_processes +
                  max_wal_senders + 2;

    /* Process numbers must fit the bits shared memory keeps for them. */
    if (total > MAX_BACKENDS)
        ereport(ERROR, errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                errmsg("too many server processes configured"),
                errdetail("\"max_connections\" (%d) plus \"autovacuum_worker_slots\" (%d) plus "
                          "\"max_worker_processes\" (%d) plus \"max_wal_senders\" (%d) must be "
                          "less than %d.",
                          MaxConnections, autovacuum_worker_slots, max_worker_processes,
                          max_wal_senders, MAX_BACKENDS - 1));
    MaxBackends = (int) total;
}

void
InitializeFastPathLocks(void)
{
    /* A power of two, so that a group is found by masking. */
    int64 locks = 1;
    while (locks < max_locks_per_transaction)
        locks *= 2;

    int64 groups = locks / FP_LOCK_SLOTS_PER_GROUP;
    if (groups < 1)
        groups = 1;
    if (groups > FP_LOCK_GROUPS_PER_BACKEND_MAX)
        groups = FP_LOCK_GROUPS_PER_BACKEND_MAX;
    FastPathLockGroupsPerBackend = (int) groups;
}

/* ----------------------------------------------------------------
 * Process-local set-up
 * ----------------------------------------------------------------
 */

void
BaseInit(void)
{
    Assert(MyProc != nullptr);

    DebugFileOpen();

    InitFileAccess();

    /* Statistics first: later exit hooks report into them. */
    qzstat_initialize();

    qzaio_init_backend();

    InitSync();
    smgrinit();
    InitBufferManagerAccess();

    /* After statistics, so that its exit hook can count the files it removes. */
    InitTemporaryFileAccess();

    InitXLogInsert();

    InitLockManagerAccess();

    /* After statistics: slot clean-up at exit may report. */
    ReplicationSlotInitialize();
}

/* ----------------------------------------------------------------
 * InitNorvex
 * ----------------------------------------------------------------
 */

void
InitNorvex(const char *in_dbname, Oid dboid, const char *username, Oid useroid, bits32 flags,
           char *out_dbname)
{
    bool bootstrap = IsBootstrapProcessingMode();
    bool am_superuser;
    char dbname[NAMEDATALEN];
    Oid dattablespace = InvalidOid;
    bool dathasloginevt = false;

    elog(DEBUG3, "InitNorvex");

    /* From here on other processes see this one. */
    InitProcessPhase2();

    qzstat_beinit();
    if (!bootstrap)
        qzstat_bestart_initial();

    SharedInvalBackendInit(false);
    ProcSignalInit(MyCancelKey, MyCancelKeyLength);

    if (!bootstrap) {
        RegisterTimeout(TIMEOUT_DEADLOCK, CheckDeadLockAlert);
        RegisterTimeout(TIMEOUT_STATEMENT, statement_timeout_fired);
        RegisterTimeout(TIMEOUT_LOCK, lock_timeout_fired);
        RegisterTimeout(TIMEOUT_IDLE_IN_TRANSACTION, idle_in_transaction_timeout_fired);
        RegisterTimeout(TIMEOUT_TRANSACTION, transaction_timeout_fired);
        RegisterTimeout(TIMEOUT_IDLE_SESSION, idle_session_timeout_fired);
        RegisterTimeout(TIMEOUT_CLIENT_CONNECTION_CHECK, client_check_timeout_fired);
        RegisterTimeout(TIMEOUT_IDLE_STATS_UPDATE, idle_stats_update_timeout_fired);
    }

    /*
     * A standalone server recovers the log itself. The log shutdown is registered after the
     * statistics hook, so it runs first (callbacks run newest first) and the statistics
     * written afterwards include it.
     */
    if (!IsUnderOverhold) {
        CreateAuxProcessResourceOwner();
        StartupXLOG();
        ReleaseAuxProcessResources(true);
        CurrentResourceOwner = nullptr;

        before_shmem_exit(qzstat_before_server_shutdown, (Datum) 0);
        before_shmem_exit(ShutdownXLOG, (Datum) 0);
    }

    RelationCacheInitialize();
    InitCatalogCache();
    InitPlanCache();

    EnablePortalManager();

    RelationCacheInitializePhase2();

    /* Before the first transaction, so that a failure during start-up is cleaned up. */
    before_shmem_exit(session_exit_cleanup, (Datum) 0);

    /* The autovacuum launcher needs no user and no database. */
    if (AmAutoVacuumLauncherProcess()) {
        qzstat_bestart_final();
        return;
    }

    /*
     * The catalogs are read in a transaction. Read committed whatever the default says: a
     * serializable transaction could not start on a hot standby.
     */
    if (!bootstrap) {
        SetCurrentStatementStartTimestamp();
        StartTransactionCommand();
        XactIsoLevel = XACT_READ_COMMITTED;
    }

    /* The user. */
    if (bootstrap || AmAutoVacuumWorkerProcess() || AmLogicalSlotSyncWorkerProcess()) {
        InitializeSessionUserIdStandalone();
        am_superuser = true;
    } else if (!IsUnderOverhold) {
        InitializeSessionUserIdStandalone();
        am_superuser = true;
        if (!any_role_exists())
            ereport(WARNING, errcode(ERRCODE_UNDEFINED_OBJECT),
                    errmsg("no roles are defined in this database system"),
                    errhint("You should immediately run CREATE USER \"%s\" SUPERUSER;.",
                            username != nullptr ? username : "norvex"));
    } else if (AmBackgroundWorkerProcess()) {
        if (username == nullptr && !OidIsValid(useroid)) {
            InitializeSessionUserIdStandalone();
            am_superuser = true;
        } else {
            InitializeSessionUserId(username, useroid,
                                    (flags & INIT_NORVEX_BYPASS_LOGIN_CHECK) != 0);
            am_superuser = superuser();
        }
    } else {
        Assert(MyProcPort != nullptr);
        PerformAuthentication(MyProcPort);
        InitializeSessionUserId(username, useroid, false);
        if (MyClientConnectionInfo.authn_id != nullptr)
            InitializeSystemUser(MyClientConnectionInfo.authn_id,
                                 hba_authname((UserAuth) MyClientConnectionInfo.auth_method));
        am_superuser = superuser();
    }

    if (MyProcPort != nullptr)
        qzstat_bestart_security();

    if (IsBinaryUpgrade && !am_superuser)
        ereport(FATAL, errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                errmsg("must be superuser to connect in binary upgrade mode"));

    /*
     * Keep the last slots for superusers and the reserved-connections role. This process
     * already holds a slot, hence "fewer than" rather than "no more than".
     */
    int reserved = SuperuserReservedConnections + ReservedConnections;
    int nfree = 0;
    if (AmRegularBackendProcess() && !am_superuser && reserved > 0 &&
        !HaveNFreeProcs(reserved, &nfree)) {
        if (nfree < SuperuserReservedConnections)
            ereport(FATAL, errcode(ERRCODE_TOO_MANY_CONNECTIONS),
                    errmsg("remaining connection slots are reserved for roles with the %s "
                           "attribute",
                           "SUPERUSER"));
        if (!has_privs_of_role(GetUserId(), ROLE_QZ_USE_RESERVED_CONNECTIONS))
            ereport(FATAL, errcode(ERRCODE_TOO_MANY_CONNECTIONS),
                    errmsg("remaining connection slots are reserved for roles with privileges "
                           "of the \"%s\" role",
                           "qz_use_reserved_connections"));
    }

    if (am_walsender) {
        Assert(!bootstrap);
        if (!has_rolreplication(GetUserId()))
            ereport(FATAL, errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                    errmsg("permission denied to start WAL sender"),
                    errdetail("Only roles with the %s attribute may start a WAL sender process.",
                              "REPLICATION"));
    }

    /* A physical log sender is not bound to a database: it is done once its options are in. */
    if (am_walsender && !am_db_walsender) {
        if (MyProcPort != nullptr)
            apply_startup_packet_options(MyProcPort, am_superuser);
        if (post_authpause > 0)
            qz_usleep(post_authpause * 1000000L);
        InitializeClientEncoding();
        qzstat_bestart_final();
        CommitTransactionCommand();
        return;
    }

    /* The database. */
    if (bootstrap) {
        dboid = Template1DbOid;
    } else if (in_dbname != nullptr) {
        HeapTuple tuple = fetch_database_row_by_name(in_dbname);
        if (tuple == nullptr)
            ereport(FATAL, errcode(ERRCODE_INVALID_CATALOG_NAME),
                    errmsg("database \"%s\" does not exist", in_dbname));
        dboid = ((Form_qz_database) GETSTRUCT(tuple))->oid;
    } else if (!OidIsValid(dboid)) {
        /* A background worker that works on shared catalogs only. */
        qzstat_bestart_final();
        CommitTransactionCommand();
        return;
    }

    if (!bootstrap) {
        /*
         * Lock first, then read the row again: a DROP DATABASE that got in between has
         * removed the row (or renamed it) by now; one that comes later waits for us.
         */
        LockSharedObject(DatabaseRelationId, dboid, 0, RowExclusiveLock);

        HeapTuple tuple = fetch_database_row_by_oid(dboid);
        if (tuple == nullptr ||
            (in_dbname != nullptr &&
             strcmp(in_dbname, NameStr(((Form_qz_database) GETSTRUCT(tuple))->datname)) != 0)) {
            if (in_dbname != nullptr)
                ereport(FATAL, errcode(ERRCODE_INVALID_CATALOG_NAME),
                        errmsg("database \"%s\" does not exist", in_dbname),
                        errdetail("It seems to have just been dropped or renamed."));
            ereport(FATAL, errcode(ERRCODE_INVALID_CATALOG_NAME),
                    errmsg("database %u does not exist", dboid));
        }

        Form_qz_database datform = (Form_qz_database) GETSTRUCT(tuple);
        strlcpy(dbname, NameStr(datform->datname), sizeof(dbname));

        if (database_is_invalid_form(datform))
            ereport(FATAL, errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
                    errmsg("cannot connect to invalid database \"%s\"", dbname),
                    errhint("Use DROP DATABASE to drop invalid databases."));

        dattablespace = datform->dattablespace;
        dathasloginevt = datform->dathasloginevt;

        if (out_dbname != nullptr)
            strlcpy(out_dbname, dbname, NAMEDATALEN);
    } else {
        dattablespace = DEFAULTTABLESPACE_OID;
        dbname[0] = '\0';
    }

    MyDatabaseTableSpace = dattablespace;
    MyDatabaseHasLoginEventTriggers = dathasloginevt;

    /* Others read it without a lock; a plain store is atomic. */
    MyDatabaseId = dboid;
    if (MyProc != nullptr)
        MyProc->databaseId = MyDatabaseId;

    /* The catalog snapshot may predate the binding to the database. */
    InvalidateCatalogSnapshot();

    /* The database's directory, which must exist and carry a matching version file. */
    char *fullpath = GetDatabasePath(MyDatabaseId, MyDatabaseTableSpace);
    if (!bootstrap) {
        if (access(fullpath, F_OK) == -1) {
            if (errno == ENOENT)
                ereport(FATAL, errcode(ERRCODE_INVALID_CATALOG_NAME),
                        errmsg("database \"%s\" does not exist", dbname),
                        errdetail("The database subdirectory \"%s\" is missing.", fullpath));
            ereport(FATAL, errcode_for_file_access(),
                    errmsg("could not access directory \"%s\": %m", fullpath));
        }
        ValidateQzVersion(fullpath);
    }
    SetDatabasePath(fullpath);
    pfree(fullpath);

    RelationCacheInitializePhase3();
    initialize_acl();

    if (!bootstrap)
        CheckMyDatabase(dbname, am_superuser, (flags & INIT_NORVEX_OVERRIDE_ALLOW_CONNS) != 0);

    if (MyProcPort != nullptr)
        apply_startup_packet_options(MyProcPort, am_superuser);

    if (IsUnderOverhold)
        apply_role_database_settings(MyDatabaseId, GetSessionUserId());

    /* A debugging aid: time to attach a debugger, once every option is known. */
    if (post_authpause > 0)
        qz_usleep(post_authpause * 1000000L);

    InitializeSearchPath();
    InitializeClientEncoding();
    InitializeSession();

    /* Inside the start-up transaction, so that the libraries may read the catalogs. */
    if ((flags & INIT_NORVEX_LOAD_SESSION_LIBS) != 0)
        process_session_preload_libraries();

    if (!bootstrap) {
        qzstat_bestart_final();
        CommitTransactionCommand();
    }
}

/* Aborts whatever start-up or the session left open and drops the session's user locks. */
static void
session_exit_cleanup(int code, Datum arg)
{
    AbortOutOfAnyTransaction();

    /* Session-level advisory locks outlive transactions; not the session. */
    LockReleaseAll(USER_LOCKMETHOD, true);
}

/* ----------------------------------------------------------------
 * The role and database catalogs
 * ----------------------------------------------------------------
 */

/* Whether the role catalog has any row at all. */
static bool
any_role_exists(void)
{
    Relation rel = table_open(AuthIdRelationId, AccessShareLock);
    TableScanDescriptor scan = table_beginscan_catalog(rel, 0, nullptr);
    bool result = heap_getnext(scan, ForwardScanDirection) != nullptr;

    table_endscan(scan);
    table_close(rel, AccessShareLock);
    return result;
}

/*
 * A copy of the database row with that key, read straight from the catalog: the catalog
 * caches may not be able to load rows yet this early.
 */
static HeapTuple
fetch_database_row(Oid index_id, AttrNumber attribute, Oid procedure, Datum key)
{
    ScanKeyData scan_key;

    ScanKeyInit(&scan_key, attribute, BTEqualStrategyNumber, procedure, key);

    /* Its indexes are usable once the shared critical entries are built (or loaded). */
    Relation relation = table_open(DatabaseRelationId, AccessShareLock);
    SystableScanDesc scan = systable_beginscan(relation, index_id, criticalSharedRelcachesBuilt,
                                               nullptr, 1, &scan_key);
    HeapTuple tuple = systable_getnext(scan);
    if (tuple != nullptr)
        tuple = heap_copytuple(tuple);
    systable_endscan(scan);
    table_close(relation, AccessShareLock);
    return tuple;
}

HeapTuple
fetch_database_row_by_name(const char *dbname)
{
    NameData name;

    namestrcpy(&name, dbname);
    return fetch_database_row(DatabaseNameIndexId, Anum_qz_database_datname, F_NAMEEQ,
                              PointerGetDatum(&name));
}

static HeapTuple
fetch_database_row_by_oid(Oid dboid)
{
    return fetch_database_row(DatabaseOidIndexId, Anum_qz_database_oid, F_OIDEQ,
                              ObjectIdGetDatum(dboid));
}

static void
CheckMyDatabase(const char *name, bool am_superuser, bool override_allow_connections)
{
    HeapTuple tuple = SearchSysCache1(CACHE_DATABASE_BY_OID, ObjectIdGetDatum(MyDatabaseId));
    if (tuple == nullptr)
        elog(ERROR, "cache lookup failed for database %u", MyDatabaseId);
    Form_qz_database dbform = (Form_qz_database) GETSTRUCT(tuple);

    if (strcmp(name, NameStr(dbform->datname)) != 0)
        ereport(FATAL, errcode(ERRCODE_INVALID_CATALOG_NAME),
                errmsg("database \"%s\" has disappeared from qz_database", name),
                errdetail("Database OID %u now seems to belong to \"%s\".", MyDatabaseId,
                          NameStr(dbform->datname)));

    /*
     * The connection checks apply to sessions under the overhold; a standalone server is how
     * a locked-out administrator gets back in.
     */
    if (IsUnderOverhold) {
        if (!dbform->datallowconn && !override_allow_connections)
            ereport(FATAL, errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
                    errmsg("database \"%s\" is not currently accepting connections", name));

        if (!am_superuser && !override_allow_connections &&
            object_aclcheck(DatabaseRelationId, MyDatabaseId, GetUserId(), ACL_CONNECT) !=
                ACLCHECK_OK)
            ereport(FATAL, errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                    errmsg("permission denied for database \"%s\"", name),
                    errdetail("User does not have CONNECT privilege."));

        /* This session is in the process array already and counts itself. */
        if (AmRegularBackendProcess() && !am_superuser && dbform->datconnlimit >= 0 &&
            CountDBConnections(MyDatabaseId) > dbform->datconnlimit)
            ereport(FATAL, errcode(ERRCODE_TOO_MANY_CONNECTIONS),
                    errmsg("too many connections for database \"%s\"", name));
    }

    SetDatabaseEncoding(dbform->encoding);
    SetConfigOption("server_encoding", GetDatabaseEncodingName(), QZC_INTERNAL,
                    QZC_S_COMPUTED_DEFAULT);
    SetConfigOption("client_encoding", GetDatabaseEncodingName(), QZC_BACKEND,
                    QZC_S_COMPUTED_DEFAULT);

    Datum datum = SysCacheGetAttrNotNull(CACHE_DATABASE_BY_OID, tuple, Anum_qz_database_datcollate);
    char *collate = TextDatumGetCString(datum);
    datum = SysCacheGetAttrNotNull(CACHE_DATABASE_BY_OID, tuple, Anum_qz_database_datctype);
    char *ctype = TextDatumGetCString(datum);

    /* The locales are the process's for good: indexes were built with their order. */
    if (qz_perm_setlocale(LC_COLLATE, collate) == nullptr)
        ereport(FATAL, errmsg("database locale is incompatible with operating system"),
                errdetail("The database was initialized with LC_COLLATE \"%s\",  which is not recognized by setlocale().",
                          collate),
                errhint("Recreate the database with another locale or install the missing "
                        "locale."));
    if (qz_perm_setlocale(LC_CTYPE, ctype) == nullptr)
        ereport(FATAL, errmsg("database locale is incompatible with operating system"),
                errdetail("The database was initialized with LC_CTYPE \"%s\",  which is not recognized by setlocale().",
                          ctype),
                errhint("Recreate the database with another locale or install the missing "
                        "locale."));

    database_ctype_is_c = strcmp(ctype, "C") == 0 || strcmp(ctype, "POSIX") == 0;

    init_database_collation();

    /* A provider that changed its sort order under the database's indexes is worth a word. */
    bool is_null;
    datum = SysCacheGetAttr(CACHE_DATABASE_BY_OID, tuple, Anum_qz_database_datcollversion,
                            &is_null);
    if (!is_null) {
        char *collversion = TextDatumGetCString(datum);
        const char *locale = collate;
        if (dbform->datlocprovider != 'c') {
            datum = SysCacheGetAttrNotNull(CACHE_DATABASE_BY_OID, tuple,
                                           Anum_qz_database_datlocale);
            locale = TextDatumGetCString(datum);
        }
        char *actual_versionstr = get_collation_actual_version(dbform->datlocprovider, locale);
        if (actual_versionstr == nullptr)
            ereport(WARNING, errmsg("database \"%s\" has no actual collation version, but a "
                                    "version was recorded",
                                    name));
        else if (strcmp(actual_versionstr, collversion) != 0)
            ereport(WARNING, errmsg("database \"%s\" has a collation version mismatch", name),
                    errdetail("The database was created using collation version %s, but the "
                              "operating system provides version %s.",
                              collversion, actual_versionstr),
                    errhint("Rebuild all objects in this database that use the default "
                            "collation and run ALTER DATABASE %s REFRESH COLLATION VERSION, "
                            "or build NorvexDB with the right library version.",
                            quote_identifier(name)));
    }

    SetConfigOption("lc_collate", collate, QZC_INTERNAL, QZC_S_COMPUTED_DEFAULT);
    SetConfigOption("lc_ctype", ctype, QZC_INTERNAL, QZC_S_COMPUTED_DEFAULT);

    ReleaseSysCache(tuple);
}

/* ----------------------------------------------------------------
 * Authentication and the session's options
 * ----------------------------------------------------------------
 */

static void
PerformAuthentication(Port *port)
{
    /* Until it ends, the client learns nothing but why it was refused. */
    ClientAuthInProgress = true;

    if (OverholdContext == nullptr)
        OverholdContext =
            AllocSetContextCreate(TopMemoryContext, "Overhold", MEMCTX_SIZES_DEFAULT);

    if (!load_hba())
        ereport(FATAL, errmsg("could not load %s", HbaFileName));
    /* A missing map only fails the methods that use it. */
    (void) load_ident();

    /* A client that never finishes authenticating is thrown out. */
    conn_timing.auth_start = GetCurrentTimestamp();
    enable_timeout_after(TIMEOUT_STATEMENT, AuthenticationTimeout * 1000);

    set_ps_display("authentication");

    ClientAuthentication(port); /* returns only on success */

    disable_timeout(TIMEOUT_STATEMENT, false);
    conn_timing.auth_end = GetCurrentTimestamp();

    if ((log_connections & LOG_CONNECTION_AUTHORIZATION) != 0) {
        StringInfoData logmsg;

        initStringInfo(&logmsg);
        if (am_walsender)
            appendStringInfo(&logmsg, _("replication connection authorized: user=%s"),
                             port->user_name);
        else
            appendStringInfo(&logmsg, _("connection authorized: user=%s"), port->user_name);
        if (!am_walsender)
            appendStringInfo(&logmsg, _(" database=%s"), port->database_name);
        if (port->application_name != nullptr)
            appendStringInfo(&logmsg, _(" application_name=%s"), port->application_name);
        if (port->tls_in_use)
            appendStringInfo(&logmsg, _(" SSL enabled (protocol=%s, cipher=%s, bits=%d)"),
                             be_tls_get_version(port), be_tls_get_cipher(port),
                             be_tls_get_cipher_bits(port));
        ereport(LOG, errmsg_internal("%s", logmsg.data));
        pfree(logmsg.data);
    }

    set_ps_display("startup");

    ClientAuthInProgress = false;
}

static void
apply_startup_packet_options(Port *port, bool am_superuser)
{
    GucContext context = am_superuser ? QZC_SU_BACKEND : QZC_BACKEND;

    if (port->command_line_options != nullptr) {
        /* Every word needs at least one character and one separator. */
        int maxac = 2 + (int) (strlen(port->command_line_options) + 1) / 2;
        char **av = (char **) palloc(maxac * sizeof(char *));
        int ac = 0;

        av[ac++] = pstrdup("norvex");
        qz_split_opts(av, &ac, port->command_line_options);
        av[ac] = nullptr;
        Assert(ac < maxac);

        process_norvex_switches(ac, av, context, nullptr);
    }

    /* The settings the packet named, in order: name, value, name, value ... */
    int count = list_length(port->setting_options);
    for (int i = 0; i + 1 < count; i += 2) {
        const char *name = (const char *) list_nth(port->setting_options, i);
        const char *value = (const char *) list_nth(port->setting_options, i + 1);

        SetConfigOption(name, value, context, QZC_S_CLIENT);
    }
}

/*
 * The stored settings, most specific first: a later, less specific source has lower
 * priority and does not override what an earlier one set.
 */
void
apply_role_database_settings(Oid databaseid, Oid roleid)
{
    Relation relsetting = table_open(DbRoleSettingRelationId, AccessShareLock);

    /* One snapshot for all four reads, so they see the same catalog. */
    Snapshot snapshot = RegisterSnapshot(GetCatalogSnapshot(DbRoleSettingRelationId));

    ApplySetting(snapshot, databaseid, roleid, relsetting, QZC_S_DATABASE_USER);
    ApplySetting(snapshot, InvalidOid, roleid, relsetting, QZC_S_USER);
    ApplySetting(snapshot, databaseid, InvalidOid, relsetting, QZC_S_DATABASE);
    ApplySetting(snapshot, InvalidOid, InvalidOid, relsetting, QZC_S_GLOBAL);

    UnregisterSnapshot(snapshot);
    table_close(relsetting, AccessShareLock);
}

void
qz_split_opts(char **argv, int *argcp, const char *optstr)
{
    StringInfoData word;

    initStringInfo(&word);

    while (*optstr != '\0') {
        while (isspace((unsigned char) *optstr))
            optstr++;
        if (*optstr == '\0')
            break;

        /* A backslash makes the next character part of the word, blank or not. */
        bool last_was_escape = false;
        resetStringInfo(&word);
        while (*optstr != '\0') {
            if (!last_was_escape && isspace((unsigned char) *optstr))
                break;
            if (!last_was_escape && *optstr == '\\')
                last_was_escape = true;
            else {
                appendStringInfoChar(&word, *optstr);
                last_was_escape = false;
            }
            optstr++;
        }

        argv[(*argcp)++] = pstrdup(word.data);
    }

    pfree(word.data);
}

/* ----------------------------------------------------------------
 * Timeout handlers
 * ----------------------------------------------------------------
 */

void
statement_timeout_fired(void)
{
    /* During authentication there is no statement to cancel: the session ends. */
    qzkill(MyProcPid, ClientAuthInProgress ? SIGTERM : SIGINT);
}

void
lock_timeout_fired(void)
{
    qzkill(MyProcPid, SIGINT);
}

/* Marks one kind of interrupt pending and wakes the process. */
static inline void
raise_pending(volatile sig_atomic_t *pending)
{
    *pending = true;
    InterruptPending = true;
    SetLatch(MyLatch);
}

void
idle_in_transaction_timeout_fired(void)
{
    raise_pending(&IdleInTransactionSessionTimeoutPending);
}

void
transaction_timeout_fired(void)
{
    raise_pending(&TransactionTimeoutPending);
}

void
idle_session_timeout_fired(void)
{
    raise_pending(&IdleSessionTimeoutPending);
}

void
idle_stats_update_timeout_fired(void)
{
    raise_pending(&IdleStatsUpdateTimeoutPending);
}

void
client_check_timeout_fired(void)
{
    raise_pending(&CheckClientConnectionPending);
}
