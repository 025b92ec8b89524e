/*
 * command_loop.cpp
 *    The per-connection command loop: start-up of a session's server process, the error
 *    recovery point, the reading and validation of client messages, the transaction
 *    command and timers around each message, and the dispatch by message type. Also the
 *    hooks the transport calls around socket reads and writes, and the loop's settings.
 *
 * Relies on: the transport (message framing, reset after errors); process start-up
 * (BaseInit, InitNorvex); the transaction machinery; the timeout service; the query paths
 * and the fast-path call that messages are dispatched to; interrupt servicing.
 *
 * Invariants:
 * - The recovery point is the outermost handler of the process for its whole life: every
 *   ERROR after start-up ends there, the transaction is aborted and the session goes on.
 * - A cancel never breaks into the middle of a message: cancels are held while a message
 *   is read, and one that arrived while idle is serviced with reading_command still set,
 *   so it is forgotten.
 * - After an error in an extended-protocol message every message but Sync, Terminate and
 *   end of input is discarded, and ReadyForQuery is withheld until Sync.
 * - An ERROR raised while a message is half read ends the connection: the next message
 *   boundary is lost.
 */
#include "norvex.h"

#include <unistd.h>

#include "access/xact.h"
#include "commands/event_trigger.h"
#include "commands/prepare.h"
#include "jit/jit.h"
#include "libzk/zkcomm.h"
#include "libzk/zkformat.h"
#include "libzk/zksignal.h"
#include "miscadmin.h"
#include "overhold/interrupt.h"
#include "port/process.h"
#include "qzstat.h"
#include "replication/slot.h"
#include "replication/walsender.h"
#include "storage/ipc.h"
#include "storage/latch.h"
#include "storage/procsignal.h"
#include "storage/sinval.h"
#include "tcop/backend_startup.h"
#include "tcop/fastpath.h"
#include "tcop/query_messages.h"
#include "tcop/statement_log.h"
#include "tcop/tcopprot.h"
#include "utils/backend_status.h"
#include "utils/guc.h"
#include "utils/guc_hooks.h"
#include "utils/guc_vars.h"
#include "utils/memutils.h"
#include "utils/portal.h"
#include "utils/ps_status.h"
#include "utils/snapmgr.h"
#include "utils/plancache.h"
#include "utils/timeout.h"
#include "utils/varlena.h"

#include "commands/async.h"

const char *debug_query_string = nullptr;
bool ClientAuthInProgress = false;

/* Set in a single-user session by the switches. */
bool EchoQuery = false;
bool UseSemiNewlineNewline = false;
const char *userDoption = nullptr;

static bool ready_pending = true;
static bool extended_message_in_progress = false;
static bool skip_until_sync = false;
static bool statement_transaction_open = false;
static bool idle_in_transaction_timer_armed = false;
static bool idle_session_timer_armed = false;
static bool idle_stats_timer_armed = false;

/* The bits of restrict_nonsystem_relation_kind that are on. */
int restrict_nonsystem_relation_kind = 0;

/* ---- The transport's hooks ----------------------------------------------------------- */

void
ProcessClientReadInterrupt(bool blocked)
{
    int saved_errno = errno;

    if (reading_command) {
        CHECK_FOR_INTERRUPTS();
        if (catchupInterruptPending)
            ProcessCatchupInterrupt();
        if (notifyInterruptPending)
            ProcessNotifyInterrupt(true);
    } else if (ProcDiePending) {
        if (blocked)
            CHECK_FOR_INTERRUPTS();
        else
            SetLatch(MyLatch);
    }
    errno = saved_errno;
}

void
ProcessClientWriteInterrupt(bool blocked)
{
    int saved_errno = errno;
    if (ProcDiePending) {
        if (!blocked) {
            SetLatch(MyLatch);
        } else if (InterruptHoldoffCount == 0 && CritSectionCount == 0) {
            /* The client may be what blocks us: tell it nothing more. */
            if (whereToSendOutput == dest_remote)
                whereToSendOutput = dest_none;
            CHECK_FOR_INTERRUPTS();
        }
    }
    errno = saved_errno;
}

/* ---- Reading a message --------------------------------------------------------------- */

/* The largest length word a message type may carry; 0 for a type that is not valid. */
static int
message_length_limit(int type, bool *extended)
{
    *extended = false;
    switch (type) {
        case 'Q':
        case 'F':
        case 'd':
            return ZK_LARGE_MESSAGE_LIMIT;
        case 'B':
        case 'P':
            *extended = true;
            return ZK_LARGE_MESSAGE_LIMIT;
        case 'C':
        case 'D':
        case 'E':
        case 'H':
            *extended = true;
            return ZK_SMALL_MESSAGE_LIMIT;
        case 'S':
        case 'X':
            skip_until_sync = false;
            return ZK_SMALL_MESSAGE_LIMIT;
        case 'c':
        case 'f':
            return ZK_SMALL_MESSAGE_LIMIT;
    }
    return 0;
}

int
SocketBackend(StringInfo inBuf)
{
    HOLD_CANCEL_INTERRUPTS();
    zk_startmsgread();
    int qtype = zk_getbyte();

    if (qtype == EOF) {
        if (IsTransactionOrTransactionBlock())
            ereport(COMMERROR, errcode(ERRCODE_CONNECTION_FAILURE),
                    errmsg("unexpected EOF on client connection with an open transaction"));
        else {
            /* Nobody is left to read anything we might say. */
            whereToSendOutput = dest_none;
            ereport(DEBUG1, errcode(ERRCODE_CONNECTION_DOES_NOT_EXIST),
                    errmsg_internal("unexpected EOF on client connection"));
        }
        return EOF;
    }

    /* The type byte is checked before the length word is trusted. */
    bool extended;
    int maxmsglen = message_length_limit(qtype, &extended);
    if (maxmsglen == 0)
        ereport(FATAL, errcode(ERRCODE_PROTOCOL_VIOLATION),
                errmsg("invalid frontend message type %d", qtype));
    extended_message_in_progress = extended;

    if (zk_getmessage(inBuf, maxmsglen) != 0)
        return EOF; /* already reported */

    RESUME_CANCEL_INTERRUPTS();
    return qtype;
}

int
read_console_char(void)
{
    CHECK_FOR_INTERRUPTS();
    int c = getc(stdin);
    ProcessClientReadInterrupt(false);
    return c;
}

int
read_interactive_command(StringInfo inBuf)
{
    qz_printf("backend> ");
    fflush(stdout);
    resetStringInfo(inBuf);

    int c;
    while ((c = read_console_char()) != EOF) {
        if (c == '\n') {
            if (UseSemiNewlineNewline) {
                /* A statement ends with a semicolon, a newline and an empty line. */
                if (inBuf->length > 1 && inBuf->data[inBuf->length - 1] == '\n' &&
                    inBuf->data[inBuf->length - 2] == ';')
                    break;
            } else {
                /* A backslash before the newline continues the statement. */
                if (inBuf->length > 0 && inBuf->data[inBuf->length - 1] == '\\') {
                    inBuf->data[--inBuf->length] = '\0';
                    continue;
                }
                appendStringInfoChar(inBuf, (char) c);
                break;
            }
        }
        appendStringInfoChar(inBuf, (char) c);
    }

    if (c == EOF && inBuf->length == 0)
        return EOF;

    /* The buffer now looks like the body of a Query message. */
    appendStringInfoChar(inBuf, '\0');
    if (EchoQuery)
        qz_printf("statement: %s\n", inBuf->data);
    fflush(stdout);
    return 'Q';
}

static int
read_command_message(StringInfo inBuf)
{
    if (whereToSendOutput == dest_remote)
        return SocketBackend(inBuf);
    return read_interactive_command(inBuf);
}

/* ---- The transaction command and timers of a message --------------------------------- */

void
arm_statement_timeout(void)
{
    if (StatementTimeout > 0 && (StatementTimeout < TransactionTimeout || TransactionTimeout == 0)) {
        /* A running timer keeps running across the messages of one pipeline step. */
        if (!get_timeout_active(TIMEOUT_STATEMENT))
            enable_timeout_after(TIMEOUT_STATEMENT, StatementTimeout);
    } else if (get_timeout_active(TIMEOUT_STATEMENT)) {
        disable_timeout(TIMEOUT_STATEMENT, false);
    }
}

void
disarm_statement_timeout(void)
{
    if (get_timeout_active(TIMEOUT_STATEMENT))
        disable_timeout(TIMEOUT_STATEMENT, false);
}

void
begin_statement_transaction(void)
{
    if (!statement_transaction_open) {
        StartTransactionCommand();
        statement_transaction_open = true;
    } else if ((MyXactFlags & XACT_FLAGS_PIPELINING) != 0) {
        BeginImplicitTransactionBlock();
    }

    arm_statement_timeout();

    if (client_connection_check_interval > 0 && IsUnderOverhold && MyProcPort != nullptr &&
        !get_timeout_active(TIMEOUT_CLIENT_CONNECTION_CHECK))
        enable_timeout_after(TIMEOUT_CLIENT_CONNECTION_CHECK, client_connection_check_interval);
}

void
end_statement_transaction(void)
{
    disarm_statement_timeout();
    if (statement_transaction_open) {
        CommitTransactionCommand();
        statement_transaction_open = false;
    }
}

static void
forbidden_in_wal_sender(char firstchar)
{
    if (!am_walsender)
        return;
    if (firstchar == 'F')
        ereport(ERROR, errcode(ERRCODE_PROTOCOL_VIOLATION),
                errmsg("fastpath function calls not supported in a replication connection"));
    ereport(ERROR, errcode(ERRCODE_PROTOCOL_VIOLATION),
            errmsg("extended query protocol not supported in a replication connection"));
}

/* ---- Idle ---------------------------------------------------------------------------- */

/*
 * A shorter transaction timeout ends an idle transaction first, so the idle timer is left
 * off then; but only while the transaction timer runs: the abort of a failed block stops
 * it, and without the idle timer such a session would stay idle for good.
 */
static void
arm_idle_in_transaction_timer(void)
{
    if (IdleInTransactionSessionTimeout > 0 &&
        (IdleInTransactionSessionTimeout < TransactionTimeout || TransactionTimeout == 0 ||
         !get_timeout_active(TIMEOUT_TRANSACTION))) {
        idle_in_transaction_timer_armed = true;
        enable_timeout_after(TIMEOUT_IDLE_IN_TRANSACTION, IdleInTransactionSessionTimeout);
    }
}

static void
log_setup_durations(void)
{
    TimestampTz now = GetCurrentTimestamp();
    auto milliseconds = [](TimestampTz start, TimestampTz end) {
        return end > start ? (double) (end - start) / 1000.0 : 0.0;
    };
    conn_timing.ready_for_use = now;
    ereport(LOG, errmsg("connection ready: setup total=%.3f ms, fork=%.3f ms, "
                        "authentication=%.3f ms",
                        milliseconds(conn_timing.socket_create, now),
                        milliseconds(conn_timing.fork_start, conn_timing.fork_end),
                        milliseconds(conn_timing.auth_start, conn_timing.auth_end)));
}

/* The ReadyForQuery step: title, state, idle timers, reported settings, then 'Z'. */
static void
become_idle(void)
{
    if (IsAbortedTransactionBlockState()) {
        set_ps_display("idle in transaction (aborted)");
        qzstat_report_activity(STATE_IDLEINTRANSACTION_ABORTED, nullptr);
        arm_idle_in_transaction_timer();
    } else if (IsTransactionOrTransactionBlock()) {
        set_ps_display("idle in transaction");
        qzstat_report_activity(STATE_IDLEINTRANSACTION, nullptr);
        arm_idle_in_transaction_timer();
    } else {
        /* Notifications reach the client before it hears that we are ready. */
        ProcessNotifyInterrupt(false);

        long stats_wait = qzstat_report_stat(false);
        if (stats_wait > 0) {
            if (!idle_stats_timer_armed) {
                idle_stats_timer_armed = true;
                enable_timeout_after(TIMEOUT_IDLE_STATS_UPDATE, (int) stats_wait);
            }
        } else if (idle_stats_timer_armed) {
            idle_stats_timer_armed = false;
            disable_timeout(TIMEOUT_IDLE_STATS_UPDATE, false);
        }

        set_ps_display("idle");
        qzstat_report_activity(STATE_IDLE, nullptr);
        if (IdleSessionTimeout > 0) {
            idle_session_timer_armed = true;
            enable_timeout_after(TIMEOUT_IDLE_SESSION, IdleSessionTimeout);
        }
    }

    ReportChangedGUCOptions();

    if (conn_timing.ready_for_use == DT_NOBEGIN &&
        (log_connections & LOG_CONNECTION_SETUP_DURATIONS) != 0 &&
        (AmRegularBackendProcess() || AmWalSenderProcess()))
        log_setup_durations();

    ReadyForQuery(whereToSendOutput);
    ready_pending = false;
}

/* ---- Dispatch ------------------------------------------------------------------------ */

static void
close_message(StringInfo input_message)
{
    int close_type = zk_getmsgbyte(input_message);
    const char *close_target = zk_getmsgstring(input_message);
    zk_getmsgend(input_message);

    switch (close_type) {
        case 'S':
            if (close_target[0] != '\0')
                DropPreparedStatement(close_target, false);
            else
                discard_unnamed_statement();
            break;
        case 'P': {
            Portal portal = GetPortalByName(close_target);
            if (portal != nullptr)
                PortalDrop(portal, false);
            break;
        }
        default:
            ereport(ERROR, errcode(ERRCODE_PROTOCOL_VIOLATION),
                    errmsg("invalid CLOSE message subtype %d", close_type));
    }

    if (whereToSendOutput == dest_remote)
        zk_putemptymessage(ZkMsg_CloseComplete);
}

static void
describe_message(StringInfo input_message)
{
    SetCurrentStatementStartTimestamp();
    int describe_type = zk_getmsgbyte(input_message);
    const char *describe_target = zk_getmsgstring(input_message);
    zk_getmsgend(input_message);

    switch (describe_type) {
        case 'S':
            exec_describe_statement_message(describe_target);
            break;
        case 'P':
            exec_describe_portal_message(describe_target);
            break;
        default:
            ereport(ERROR, errcode(ERRCODE_PROTOCOL_VIOLATION),
                    errmsg("invalid DESCRIBE message subtype %d", describe_type));
    }
}

qz_noreturn static void
end_of_session(void)
{
    qzStatSessionEndCause = DISCONNECT_CLIENT_EOF;
    /* Nothing more may be sent: the client is gone or said goodbye. */
    if (whereToSendOutput == dest_remote)
        whereToSendOutput = dest_none;
    proc_exit(0);
}

static void
dispatch_message(int firstchar, StringInfo input_message)
{
    switch (firstchar) {
        case 'Q': {
            SetCurrentStatementStartTimestamp();
            const char *query_string = zk_getmsgstring(input_message);
            zk_getmsgend(input_message);
            if (!am_walsender || !exec_replication_command(query_string))
                exec_simple_query(query_string);
            ready_pending = true;
            break;
        }
        case 'P': {
            forbidden_in_wal_sender((char) firstchar);
            SetCurrentStatementStartTimestamp();
            const char *stmt_name = zk_getmsgstring(input_message);
            const char *query_string = zk_getmsgstring(input_message);
            int numParams = (int16) zk_getmsgint(input_message, 2);
            Oid *paramTypes = nullptr;
            if (numParams > 0) {
                paramTypes = (Oid *) palloc(numParams * sizeof(Oid));
                for (int i = 0; i < numParams; i++)
                    paramTypes[i] = zk_getmsgint(input_message, 4);
            }
            zk_getmsgend(input_message);
            exec_parse_message(query_string, stmt_name, paramTypes, numParams);
            break;
        }
        case 'B':
            forbidden_in_wal_sender((char) firstchar);
            SetCurrentStatementStartTimestamp();
            exec_bind_message(input_message);
            break;
        case 'E': {
            forbidden_in_wal_sender((char) firstchar);
            SetCurrentStatementStartTimestamp();
            const char *portal_name = zk_getmsgstring(input_message);
            int max_rows = (int) zk_getmsgint(input_message, 4);
            zk_getmsgend(input_message);
            exec_execute_message(portal_name, max_rows);
            break;
        }
        case 'F':
            forbidden_in_wal_sender((char) firstchar);
            SetCurrentStatementStartTimestamp();
            qzstat_report_activity(STATE_FASTPATH, nullptr);
            set_ps_display("<FASTPATH>");
            begin_statement_transaction();
            MemoryContextSwitchTo(MessageContext);
            HandleFunctionRequest(input_message);
            end_statement_transaction();
            ready_pending = true;
            break;
        case 'C':
            forbidden_in_wal_sender((char) firstchar);
            close_message(input_message);
            break;
        case 'D':
            forbidden_in_wal_sender((char) firstchar);
            describe_message(input_message);
            break;
        case 'H':
            zk_getmsgend(input_message);
            if (whereToSendOutput == dest_remote)
                (void) ZkCommMethods->flush();
            break;
        case 'S':
            zk_getmsgend(input_message);
            EndImplicitTransactionBlock();
            end_statement_transaction();
            ready_pending = true;
            break;
        case 'X':
        case EOF:
            end_of_session();
        case 'd':
        case 'c':
        case 'f':
            /* Copy traffic that arrives after a failed COPY. */
            break;
        default:
            ereport(FATAL, errcode(ERRCODE_PROTOCOL_VIOLATION),
                    errmsg("invalid frontend message type %d", firstchar));
    }
}

/* ---- Error recovery and the loop ----------------------------------------------------- */

/* Brings the session back to idle after an ERROR reached the recovery point. */
static void
recover_from_error(void)
{
    HOLD_INTERRUPTS();
    error_context_stack = nullptr;

    /* Timers first: a timer that fires now must not leave a cancel behind. */
    disable_all_timeouts(false);
    QueryCancelPending = false;
    idle_in_transaction_timer_armed = false;
    idle_session_timer_armed = false;
    idle_stats_timer_armed = false;
    reading_command = false;

    ZkCommMethods->reset();
    EmitErrorReport();
    debug_query_string = nullptr;

    AbortCurrentTransaction();
    if (am_walsender)
        WalSndErrorCleanup();
    PortalErrorCleanup();
    if (MyReplicationSlot != nullptr)
        ReplicationSlotRelease();
    ReplicationSlotCleanup(false);
    jit_reset_after_error();

    MemoryContextSwitchTo(MessageContext);
    FlushErrorState();

    if (extended_message_in_progress)
        skip_until_sync = true;
    statement_transaction_open = false;

    if (zk_is_reading_msg())
        ereport(FATAL, errcode(ERRCODE_PROTOCOL_VIOLATION),
                errmsg("terminating connection because protocol synchronization was lost"));

    RESUME_INTERRUPTS();
}

/* One iteration: become idle when owed, read one message, dispatch it. */
static void
command_loop_iteration(StringInfo input_message)
{
    MemoryContextSwitchTo(MessageContext);
    extended_message_in_progress = false;
    MemoryContextReset(MessageContext);
    initStringInfo(input_message);
    InvalidateCatalogSnapshotConditionally();

    if (ready_pending)
        become_idle();

    reading_command = true;
    int firstchar = read_command_message(input_message);

    if (idle_in_transaction_timer_armed) {
        disable_timeout(TIMEOUT_IDLE_IN_TRANSACTION, false);
        idle_in_transaction_timer_armed = false;
    }
    if (idle_session_timer_armed) {
        disable_timeout(TIMEOUT_IDLE_SESSION, false);
        idle_session_timer_armed = false;
    }

    /* A cancel that came while idle is serviced (and dropped) while still reading. */
    CHECK_FOR_INTERRUPTS();
    reading_command = false;

    if (ConfigReloadPending) {
        ConfigReloadPending = false;
        ProcessConfigFile(QZC_SIGHUP);
    }

    if (skip_until_sync && firstchar != EOF)
        return;

    dispatch_message(firstchar, input_message);
}

void
command_loop(void)
{
    if (MessageContext == nullptr)
        MessageContext = AllocSetContextCreate(TopMemoryContext, "MessageContext",
                                               MEMCTX_SIZES_DEFAULT);

    StringInfoData input_message;
    for (;;) {
        QZ_TRY();
        {
            for (;;)
                command_loop_iteration(&input_message);
        }
        QZ_CATCH();
        {
            recover_from_error();
            if (!skip_until_sync)
                ready_pending = true;
        }
        QZ_END_TRY();
    }
}

/* ---- Start of a session -------------------------------------------------------------- */

void
generate_cancel_key(void)
{
    uint32 version = MyProcPort != nullptr ? MyProcPort->protocol_version : QZ_PROTOCOL(3, 2);
    int length = version < QZ_PROTOCOL(3, 2) ? 4 : MAX_CANCEL_KEY_LENGTH;
    if (!qz_strong_random(MyCancelKey, length))
        ereport(ERROR, errcode(ERRCODE_INTERNAL_ERROR), errmsg("could not generate random cancel key"));
    MyCancelKeyLength = length;
}

void
send_backend_key_data(void)
{
    StringInfoData buf;
    zk_beginmessage(&buf, ZkMsg_BackendKeyData);
    zk_sendint32(&buf, (uint32) MyProcPid);
    zk_sendbytes(&buf, MyCancelKey, MyCancelKeyLength);
    zk_endmessage(&buf);
    /* Not flushed: ReadyForQuery does. */
}

static void
install_session_signals(void)
{
    if (am_walsender) {
        WalSndSignals();
        return;
    }
    zksignal_be(SIGHUP, SignalHandlerForConfigReload);
    zksignal_be(SIGINT, StatementCancelHandler);
    zksignal_be(SIGTERM, die);
    zksignal_be(SIGQUIT, IsUnderOverhold ? quickdie : die);
    InitializeTimeouts();
    zksignal_be(SIGPIPE, SIG_IGN);
    zksignal_be(SIGUSR1, procsignal_sigusr1_handler);
    zksignal_be(SIGUSR2, SIG_IGN);
    zksignal_be(SIGFPE, FloatExceptionHandler);
    zksignal_be(SIGCHLD, SIG_DFL);
}

void
NorvexMain(const char *dbname, const char *username)
{
    ready_pending = true;
    idle_in_transaction_timer_armed = false;
    idle_session_timer_armed = false;

    install_session_signals();
    BaseInit();
    (void) zksigprocmask(SIG_SETMASK, &UnBlockSig, nullptr);

    if (whereToSendOutput == dest_remote)
        generate_cancel_key();

    InitNorvex(dbname, InvalidOid, username, InvalidOid,
               am_walsender ? 0 : INIT_NORVEX_LOAD_SESSION_LIBS, nullptr);

    if (OverholdContext != nullptr) {
        MemoryContextDelete(OverholdContext);
        OverholdContext = nullptr;
    }
    SetProcessingMode(NormalProcessing);
    BeginReportingGUCOptions();

    if (IsUnderOverhold && Log_disconnections)
        on_proc_exit(log_disconnections, 0);

    qzstat_report_connect(MyDatabaseId);
    if (am_walsender)
        InitWalSender();

    if (whereToSendOutput == dest_remote)
        send_backend_key_data();

    if (whereToSendOutput == dest_debug)
        qz_printf("\nNorvexDB stand-alone backend %s\n", QZ_VERSION);

    EventTriggerOnLogin();

    command_loop();
}

/* ---- Settings ------------------------------------------------------------------------ */

bool
check_client_connection_check_interval(int *newval, void **extra, GucSource source)
{
    if (!WaitEventSetCanReportClosed() && *newval != 0) {
        GUC_check_errdetail("\"client_connection_check_interval\" must be set to 0 on this "
                            "platform.");
        return false;
    }
    return true;
}

void
assign_transaction_timeout(int newval, void *extra)
{
    if (!IsTransactionState())
        return;
    /* A running timer is not restarted. */
    if (newval <= 0) {
        if (get_timeout_active(TIMEOUT_TRANSACTION))
            disable_timeout(TIMEOUT_TRANSACTION, false);
    } else if (!get_timeout_active(TIMEOUT_TRANSACTION)) {
        enable_timeout_after(TIMEOUT_TRANSACTION, newval);
    }
}

bool
check_restrict_nonsystem_relation_kind(char **newval, void **extra, GucSource source)
{
    char *rawstring = pstrdup(*newval);
    List *elemlist;
    if (!SplitIdentifierString(rawstring, ',', &elemlist)) {
        GUC_check_errdetail("List syntax is invalid.");
        pfree(rawstring);
        list_free(elemlist);
        return false;
    }

    int flags = 0;
    ListCell *cell;
    foreach (cell, elemlist) {
        const char *word = (const char *) lfirst(cell);
        if (qz_strcasecmp(word, "view") == 0)
            flags |= RESTRICT_RELKIND_VIEW;
        else if (qz_strcasecmp(word, "foreign-table") == 0)
            flags |= RESTRICT_RELKIND_FOREIGN_TABLE;
        else {
            GUC_check_errdetail("Unrecognized key word: \"%s\".", word);
            pfree(rawstring);
            list_free(elemlist);
            return false;
        }
    }
    pfree(rawstring);
    list_free(elemlist);

    int *extra_flags = (int *) guc_malloc(LOG, sizeof(int));
    if (extra_flags == nullptr)
        return false;
    *extra_flags = flags;
    *extra = extra_flags;
    return true;
}

void
assign_restrict_nonsystem_relation_kind(const char *newval, void *extra)
{
    restrict_nonsystem_relation_kind = *(int *) extra;
}
