/*
 * elog_test.cpp
 *    Error reporting: routing and promotion, the report stack, handler blocks and
 *    re-throwing, copying and throwing reports, soft errors, context callbacks, the errno
 *    tables, the client's error/notice messages and the FATAL, PANIC and assertion exits.
 */
#include <gtest/gtest.h>

#include "elog_test_support.h"

#include <csignal>
#include <string>

#include "nodes/miscnodes.h"
#include "qzstat.h"
#include "storage/ipc.h"
#include "utils/guc_hooks.h"
#include "utils/memutils.h"

namespace {

class ElogTest : public testing::Test
{
protected:
    ElogStateGuard guard;
};

/* Opens a report at a level, returns a copy of it (or null when not wanted), flushes it. */
ErrorData *
open_and_copy(int level)
{
    ErrorData *copy = nullptr;

    QZ_TRY();
    {
        if (errstart(level, nullptr)) {
            copy = CopyErrorData();
            FlushErrorState();
        }
    }
    QZ_CATCH();
    {
        ADD_FAILURE() << "errstart raised an error";
        FlushErrorState();
    }
    QZ_END_TRY();
    return copy;
}

/* Runs body in a protected block and returns a copy of the ERROR it raises (or null). */
template <typename Body>
ErrorData *
catch_error(Body body)
{
    MemoryContext caller_context = CurrentMemoryContext;
    ErrorData *copy = nullptr;

    QZ_TRY();
    {
        body();
    }
    QZ_CATCH();
    {
        MemoryContextSwitchTo(caller_context);
        copy = CopyErrorData();
        FlushErrorState();
    }
    QZ_END_TRY();
    return copy;
}

/* ----------------------------------------------------------------
 * Routing and promotion
 * ----------------------------------------------------------------
 */

TEST_F(ElogTest, ServerLogRule)
{
    struct Case
    {
        int level;
        int threshold;
        bool logged;
    };
    const Case cases[] = {
        {LOG, WARNING, true},          {LOG, ERROR, true},
        {LOG, LOG, true},              {LOG, FATAL, false},
        {LOG_SERVER_ONLY, ERROR, true}, {LOG_SERVER_ONLY, PANIC, false},
        {WARNING_CLIENT_ONLY, DEBUG5, false},
        {WARNING, LOG, false},         {ERROR, LOG, false},
        {FATAL, LOG, true},            {PANIC, LOG, true},
        {WARNING, WARNING, true},      {NOTICE, WARNING, false},
        {DEBUG1, DEBUG5, true},        {DEBUG5, DEBUG1, false},
        {ERROR, FATAL, false},         {FATAL, FATAL, true},
    };

    for (const Case &c : cases)
        EXPECT_EQ(level_reaches_log(c.level, c.threshold), c.logged)
            << "level " << c.level << " threshold " << c.threshold;
}

TEST_F(ElogTest, ClientRule)
{
    struct Case
    {
        CommandDestKind dest;
        bool authenticating;
        int client_min;
        int level;
        bool sent;
    };
    const Case cases[] = {
        {dest_remote, false, NOTICE, NOTICE, true},
        {dest_remote, false, NOTICE, LOG, false},
        {dest_remote, false, LOG, LOG, true},
        {dest_remote, false, DEBUG5, LOG_SERVER_ONLY, false},
        {dest_remote, false, ERROR, INFO, true},
        {dest_remote, false, NOTICE, WARNING_CLIENT_ONLY, true},
        {dest_remote, false, ERROR, WARNING, false},
        {dest_remote, true, DEBUG5, NOTICE, false},
        {dest_remote, true, DEBUG5, INFO, false},
        {dest_remote, true, NOTICE, ERROR, true},
        {dest_debug, false, DEBUG5, ERROR, false},
        {dest_none, false, DEBUG5, PANIC, false},
    };

    for (const Case &c : cases) {
        whereToSendOutput = c.dest;
        ClientAuthInProgress = c.authenticating;
        client_min_messages = c.client_min;
        EXPECT_EQ(report_goes_to_client(c.level), c.sent)
            << "dest " << c.dest << " auth " << c.authenticating << " min " << c.client_min
            << " level " << c.level;
    }
}

TEST_F(ElogTest, RoutingDecidedWhenReportOpens)
{
    log_min_messages = WARNING;
    client_min_messages = NOTICE;
    whereToSendOutput = dest_remote;

    ErrorData *notice = open_and_copy(NOTICE);
    ASSERT_NE(notice, nullptr);
    EXPECT_FALSE(notice->to_server_log);
    EXPECT_TRUE(notice->to_client);
    EXPECT_EQ(notice->sqlstate, ERRCODE_SUCCESSFUL_COMPLETION);

    ErrorData *warning = open_and_copy(WARNING);
    ASSERT_NE(warning, nullptr);
    EXPECT_TRUE(warning->to_server_log);
    EXPECT_TRUE(warning->to_client);
    EXPECT_EQ(warning->sqlstate, ERRCODE_WARNING);

    ErrorData *server_only = open_and_copy(LOG_SERVER_ONLY);
    ASSERT_NE(server_only, nullptr);
    EXPECT_TRUE(server_only->to_server_log);
    EXPECT_FALSE(server_only->to_client);

    ErrorData *client_only = open_and_copy(WARNING_CLIENT_ONLY);
    ASSERT_NE(client_only, nullptr);
    EXPECT_FALSE(client_only->to_server_log);
    EXPECT_TRUE(client_only->to_client);
    EXPECT_EQ(client_only->sqlstate, ERRCODE_WARNING);

    EXPECT_TRUE(message_level_is_interesting(NOTICE));
    EXPECT_FALSE(message_level_is_interesting(DEBUG1));
    EXPECT_TRUE(message_level_is_interesting(ERROR));
}

static int formatted_arguments = 0;

static const char *
count_formatting(void)
{
    formatted_arguments++;
    return "text";
}

TEST_F(ElogTest, UnwantedReportCostsNothing)
{
    log_min_messages = WARNING;
    client_min_messages = NOTICE;
    whereToSendOutput = dest_remote;
    formatted_arguments = 0;

    EXPECT_FALSE(errstart(DEBUG1, nullptr));
    ereport(DEBUG1, errmsg("%s", count_formatting()));
    EXPECT_EQ(formatted_arguments, 0);
    EXPECT_FALSE(message_level_is_interesting(DEBUG1));

    /* Nothing was pushed: a reader of the top report finds an empty stack. */
    ErrorData *error = catch_error([] { (void) geterrcode(); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "errstart was not called");
}

TEST_F(ElogTest, LevelPromotion)
{
    /* With a handler: ERROR stays ERROR unless a rule promotes it. */
    struct Case
    {
        bool exit_on_error;
        bool exiting;
        int pending;   /* level of a report already on the stack, 0 for none */
        int level;
        int expected;
    };
    const Case cases[] = {
        {false, false, 0, ERROR, ERROR},
        {true, false, 0, ERROR, FATAL},
        {false, true, 0, ERROR, FATAL},
        {false, false, FATAL, ERROR, FATAL},
        {false, false, PANIC, ERROR, PANIC},
        {false, false, FATAL, WARNING, WARNING},
        {false, false, WARNING, ERROR, ERROR},
    };
    log_min_messages = DEBUG5;

    for (const Case &c : cases) {
        ExitOnAnyError = c.exit_on_error;
        proc_exit_inprogress = c.exiting;
        int level = 0;

        QZ_TRY();
        {
            if (c.pending != 0) {
                EXPECT_TRUE(errstart(c.pending, nullptr));
            }
            EXPECT_TRUE(errstart(c.level, nullptr));
            ErrorData *copy = CopyErrorData();
            level = copy->level;
            FreeErrorData(copy);
            FlushErrorState();
        }
        QZ_CATCH();
        {
            FlushErrorState();
        }
        QZ_END_TRY();

        proc_exit_inprogress = false;
        EXPECT_EQ(level, c.expected) << "level " << c.level << " pending " << c.pending;
    }
}

static void
raise_without_handler(void)
{
    become_test_child();
    ereport(ERROR, errcode(ERRCODE_DIVISION_BY_ZERO), errmsg("nobody catches this"));
}

TEST_F(ElogTest, ErrorWithoutHandlerIsFatal)
{
    EXPECT_EXIT(raise_without_handler(), testing::ExitedWithCode(1),
                "FATAL:  nobody catches this");
}

static void
raise_in_critical_section(void)
{
    become_test_child();
    QZ_TRY();
    {
        CritSectionCount = 1;
        ereport(ERROR, errmsg("inside a critical section"));
    }
    QZ_CATCH();
    {
        write_stderr("handler reached\n");
    }
    QZ_END_TRY();
}

TEST_F(ElogTest, ErrorInCriticalSectionIsPanic)
{
    EXPECT_EXIT(raise_in_critical_section(), testing::KilledBySignal(SIGABRT),
                "PANIC:  inside a critical section");
}

static void
open_six_reports(void)
{
    become_test_child();
    for (int i = 0; i < 6; i++)
        (void) errstart(WARNING, nullptr);
    write_stderr("survived\n");
}

TEST_F(ElogTest, SixNestedReportsPanic)
{
    EXPECT_EXIT(open_six_reports(), testing::KilledBySignal(SIGABRT),
                "PANIC:  ERRORDATA_STACK_SIZE exceeded");
}

static void
rethrow_without_outer_handler(void)
{
    become_test_child();
    QZ_TRY();
    {
        ereport(ERROR, errmsg("caught once"));
    }
    QZ_CATCH();
    {
        qz_re_throw();
    }
    QZ_END_TRY();
}

TEST_F(ElogTest, RethrowWithoutOuterHandlerIsFatal)
{
    EXPECT_EXIT(rethrow_without_outer_handler(), testing::ExitedWithCode(1),
                "FATAL:  caught once");
}

TEST_F(ElogTest, ReportBelowErrorReturnsToCaller)
{
    MemoryContext caller_context = AllocSetContextCreate(TopMemoryContext, "caller",
                                                         MEMCTX_SIZES_SMALL);
    MemoryContextSwitchTo(caller_context);
    log_min_messages = WARNING;

    StderrCapture capture;
    ereport(WARNING, errmsg("just a warning"));
    EXPECT_EQ(capture.finish(), "WARNING:  just a warning\n");
    EXPECT_EQ(CurrentMemoryContext, caller_context);

    /* The report was popped. */
    ErrorData *empty = catch_error([] { (void) geterrcode(); });
    ASSERT_NE(empty, nullptr);
    EXPECT_STREQ(empty->message, "errstart was not called");
    MemoryContextSwitchTo(TopMemoryContext);
    MemoryContextDelete(caller_context);
}

static void
record_exit(int code, Datum arg)
{
    write_stderr("exit code %d, output %d, end cause %d\n", code, (int) whereToSendOutput,
                 (int) qzStatSessionEndCause);
}

static void
report_fatal_to_client(void)
{
    become_test_child();
    whereToSendOutput = dest_remote;
    on_proc_exit(record_exit, 0);
    ereport(FATAL, errmsg("terminating"));
}

TEST_F(ElogTest, FatalExitsThroughCallbacks)
{
    /* The client got its message; afterwards the process sends it nothing more. */
    EXPECT_EXIT(report_fatal_to_client(), testing::ExitedWithCode(1),
        "FATAL:  terminating\n(.|\n)*exit code 1, output 0, end cause 3");
}

TEST_F(ElogTest, AssertionFailureTraps)
{
    EXPECT_EXIT(ExceptionalCondition("count > 0", "src/x/thing.cpp", 42),
                testing::KilledBySignal(SIGABRT),
                "TRAP: failed Assert\\(\"count > 0\"\\), File: \"src/x/thing.cpp\", Line: 42, "
                "PID: [0-9]+");
    EXPECT_EXIT(ExceptionalCondition(nullptr, "file.cpp", 1), testing::KilledBySignal(SIGABRT),
                "TRAP: ExceptionalCondition: bad arguments in PID [0-9]+");
}

/* ----------------------------------------------------------------
 * Handler blocks
 * ----------------------------------------------------------------
 */

static void
noop_callback(void *arg)
{
}

TEST_F(ElogTest, NestedHandlersAndRethrow)
{
    MemoryContext caller_context = CurrentMemoryContext;
    ErrorContextFrame outer_frame = {error_context_stack, noop_callback, nullptr};
    error_context_stack = &outer_frame;
    QzExceptionHandler *handler_before = QZ_exception_stack;

    std::string trace;
    ErrorData *caught = nullptr;

    QZ_TRY();
    {
        QzExceptionHandler *outer_handler = QZ_exception_stack;
        QZ_TRY();
        {
            ErrorContextFrame inner_frame = {error_context_stack, noop_callback, nullptr};
            error_context_stack = &inner_frame;
            trace += "inner-body ";
            ereport(ERROR, errcode(ERRCODE_UNDEFINED_TABLE), errmsg("relation missing"));
        }
        QZ_CATCH();
        {
            /* The handler restored both stacks to their values at its QZ_TRY. */
            EXPECT_EQ(error_context_stack, &outer_frame);
            EXPECT_EQ(QZ_exception_stack, outer_handler);
            trace += "inner-catch ";
            qz_re_throw();
        }
        QZ_END_TRY();
        trace += "not-reached ";
    }
    QZ_CATCH();
    {
        MemoryContextSwitchTo(caller_context);
        trace += "outer-catch";
        caught = CopyErrorData();
        FlushErrorState();
    }
    QZ_END_TRY();

    EXPECT_EQ(trace, "inner-body inner-catch outer-catch");
    ASSERT_NE(caught, nullptr);
    EXPECT_STREQ(caught->message, "relation missing");
    EXPECT_EQ(caught->sqlstate, ERRCODE_UNDEFINED_TABLE);
    EXPECT_EQ(QZ_exception_stack, handler_before);
    EXPECT_EQ(error_context_stack, &outer_frame);
    error_context_stack = outer_frame.previous;
}

TEST_F(ElogTest, NormalEndOfProtectedBlockRestoresContextStack)
{
    ErrorContextFrame *before = error_context_stack;
    ErrorContextFrame leaked = {error_context_stack, noop_callback, nullptr};
    bool handler_ran = false;

    QZ_TRY();
    {
        error_context_stack = &leaked;
    }
    QZ_CATCH();
    {
        handler_ran = true;
    }
    QZ_END_TRY();

    EXPECT_FALSE(handler_ran);
    EXPECT_EQ(error_context_stack, before);
}

TEST_F(ElogTest, FinallyRunsOnBothPathsAndRethrows)
{
    std::string trace;

    QZ_TRY();
    {
        trace += "body ";
    }
    QZ_FINALLY();
    {
        trace += "finally ";
    }
    QZ_END_TRY();
    EXPECT_EQ(trace, "body finally ");

    trace.clear();
    ErrorData *error = catch_error([&] {
        QZ_TRY();
        {
            trace += "body ";
            elog(ERROR, "failure inside");
        }
        QZ_FINALLY();
        {
            trace += "finally ";
        }
        QZ_END_TRY();
        trace += "after ";
    });
    EXPECT_EQ(trace, "body finally ");
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "failure inside");
}

/* ----------------------------------------------------------------
 * Report contents
 * ----------------------------------------------------------------
 */

TEST_F(ElogTest, ReportFieldsAndCallSite)
{
    ErrorData *error = catch_error([] {
        ereport(ERROR, errcode(ERRCODE_UNIQUE_VIOLATION),
                errmsg("duplicate key value %d", 7), errdetail("Key (id)=(%d) exists.", 7),
                errdetail_log("logged detail"), errhint("Try another."), errposition(12),
                internalerrposition(3), internalerrquery("SELECT 1"),
                err_generic_string(QZ_DIAG_SCHEMA_NAME, "public"),
                err_generic_string(QZ_DIAG_TABLE_NAME, "t"),
                err_generic_string(QZ_DIAG_COLUMN_NAME, "id"),
                err_generic_string(QZ_DIAG_DATATYPE_NAME, "int4"),
                err_generic_string(QZ_DIAG_CONSTRAINT_NAME, "t_pkey"));
    });

    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->level, ERROR);
    EXPECT_EQ(error->sqlstate, ERRCODE_UNIQUE_VIOLATION);
    EXPECT_STREQ(error->message, "duplicate key value 7");
    EXPECT_STREQ(error->message_format, "duplicate key value %d");
    EXPECT_STREQ(error->detail, "Key (id)=(7) exists.");
    EXPECT_STREQ(error->detail_for_log, "logged detail");
    EXPECT_STREQ(error->hint, "Try another.");
    EXPECT_EQ(error->cursor_position, 12);
    EXPECT_EQ(error->internal_position, 3);
    EXPECT_STREQ(error->internal_query, "SELECT 1");
    EXPECT_STREQ(error->schema_name, "public");
    EXPECT_STREQ(error->table_name, "t");
    EXPECT_STREQ(error->column_name, "id");
    EXPECT_STREQ(error->datatype_name, "int4");
    EXPECT_STREQ(error->constraint_name, "t_pkey");
    EXPECT_STREQ(error->file_name, "elog_test.cpp");
    EXPECT_GT(error->line_number, 0);
    EXPECT_STREQ(error->message_domain, QZ_SERVER_TEXTDOMAIN);
    EXPECT_EQ(error->memory_context, CurrentMemoryContext);
}

TEST_F(ElogTest, CallSiteLosesDirectoriesOfBothKinds)
{
    const char *names[][2] = {
        {"a/b/c.cpp", "c.cpp"},
        {"a\\b\\c.cpp", "c.cpp"},
        {"a\\b/c\\d.cpp", "d.cpp"},
        {"plain.cpp", "plain.cpp"},
    };

    for (auto &name : names) {
        ErrorData *error = catch_error([&] {
            if (errstart(ERROR, nullptr)) {
                errmsg_internal("x");
                errfinish(name[0], 1, "f");
            }
        });
        ASSERT_NE(error, nullptr);
        EXPECT_STREQ(error->file_name, name[1]);
    }
}

TEST_F(ElogTest, PluralFormsAndPercentM)
{
    ErrorData *one = catch_error(
        [] { ereport(ERROR, errmsg_plural("%lu row", "%lu rows", 1UL, 1UL)); });
    ErrorData *many = catch_error(
        [] { ereport(ERROR, errmsg_plural("%lu row", "%lu rows", 3UL, 3UL)); });
    ASSERT_NE(one, nullptr);
    ASSERT_NE(many, nullptr);
    EXPECT_STREQ(one->message, "1 row");
    EXPECT_STREQ(many->message, "3 rows");
    EXPECT_STREQ(many->message_format, "%lu row");

    /*
     * "%m" shows the error of the moment the report was opened, also when the text is too
     * long for the first attempt and is formatted again.
     */
    std::string filler(3000, 'x');
    ErrorData *error = catch_error([&] {
        errno = ENOENT;
        ereport(ERROR, errmsg("%s: %m", filler.c_str()), errdetail("again: %m"));
    });
    ASSERT_NE(error, nullptr);
    std::string expected = filler + ": " + strerror(ENOENT);
    EXPECT_EQ(std::string(error->message), expected);
    EXPECT_EQ(std::string(error->detail), std::string("again: ") + strerror(ENOENT));
}

TEST_F(ElogTest, ErrnoToSqlstateTables)
{
    struct Case
    {
        int errno_value;
        const char *file_state;
        const char *socket_state;
    };
    const Case cases[] = {
        {EPERM, "42501", "XX000"},     {EACCES, "42501", "XX000"},
        {EROFS, "42501", "XX000"},     {ENOENT, "58P01", "XX000"},
        {EIO, "58030", "XX000"},       {ENOMEM, "53200", "XX000"},
        {EEXIST, "58P02", "XX000"},    {ENOTDIR, "42809", "XX000"},
        {EISDIR, "42809", "XX000"},    {ENOTEMPTY, "42809", "XX000"},
        {ENFILE, "53000", "XX000"},    {EMFILE, "53000", "XX000"},
        {ENOSPC, "53100", "XX000"},    {ENAMETOOLONG, "58P03", "XX000"},
        {EPIPE, "XX000", "08006"},     {ECONNRESET, "XX000", "08006"},
        {ECONNABORTED, "XX000", "08006"}, {ENETDOWN, "XX000", "08006"},
        {ENETUNREACH, "XX000", "08006"}, {ENETRESET, "XX000", "08006"},
        {ETIMEDOUT, "XX000", "08006"}, {EHOSTDOWN, "XX000", "08006"},
        {EHOSTUNREACH, "XX000", "08006"}, {EINTR, "XX000", "XX000"},
    };

    for (const Case &c : cases) {
        std::string file_state;
        std::string socket_state;

        QZ_TRY();
        {
            errno = c.errno_value;
            if (errstart(WARNING, nullptr)) {
                /* The tables read the errno saved when the report opened. */
                errno = 0;
                errcode_for_file_access();
                file_state = unpack_sql_state(geterrcode());
                errcode_for_socket_access();
                socket_state = unpack_sql_state(geterrcode());
                FlushErrorState();
            }
        }
        QZ_CATCH();
        {
            FlushErrorState();
            ADD_FAILURE() << "errno " << c.errno_value;
        }
        QZ_END_TRY();

        EXPECT_EQ(file_state, c.file_state) << "errno " << c.errno_value;
        EXPECT_EQ(socket_state, c.socket_state) << "errno " << c.errno_value;
    }
}

TEST_F(ElogTest, PackedSqlstate)
{
    EXPECT_EQ(ERRCODE_SUCCESSFUL_COMPLETION, 0);
    EXPECT_EQ(ERRCODE_WARNING, 64);
    EXPECT_EQ(ERRCODE_INTERNAL_ERROR & 0xFFF, ERRCODE_TO_CATEGORY(ERRCODE_INTERNAL_ERROR));
    EXPECT_EQ(MAKE_SQLSTATE('X', 'X', '0', '0', '0'), 2600);

    struct Case
    {
        int code;
        const char *text;
    };
    const Case cases[] = {
        {ERRCODE_STATEMENT_TOO_COMPLEX, "54001"},
        {ERRCODE_NULL_VALUE_NOT_ALLOWED, "22004"},
        {ERRCODE_E_R_I_E_NULL_VALUE_NOT_ALLOWED, "39004"},
        {ERRCODE_FDW_INVALID_STRING_LENGTH_OR_BUFFER_LENGTH, "HV090"},
        {ERRCODE_WARNING_DEPRECATED_FEATURE, "01P01"},
        {ERRCODE_INDEX_CORRUPTED, "XX002"},
    };
    for (const Case &c : cases)
        EXPECT_STREQ(unpack_sql_state(c.code), c.text);

    EXPECT_TRUE(ERRCODE_IS_CATEGORY(ERRCODE_DATA_EXCEPTION));
    EXPECT_FALSE(ERRCODE_IS_CATEGORY(ERRCODE_DIVISION_BY_ZERO));
    EXPECT_EQ(ERRCODE_TO_CATEGORY(ERRCODE_DIVISION_BY_ZERO), ERRCODE_DATA_EXCEPTION);

    EXPECT_STREQ(error_severity(DEBUG3), "DEBUG");
    EXPECT_STREQ(error_severity(LOG_SERVER_ONLY), "LOG");
    EXPECT_STREQ(error_severity(WARNING_CLIENT_ONLY), "WARNING");
    EXPECT_STREQ(error_severity(9), "???");
    EXPECT_STREQ(error_severity(24), "???");
}

TEST_F(ElogTest, MisuseOfTheAuxiliaryCalls)
{
    ErrorData *no_report = catch_error([] { errhint("lonely hint"); });
    ASSERT_NE(no_report, nullptr);
    EXPECT_STREQ(no_report->message, "errstart was not called");

    ErrorData *bad_field = catch_error(
        [] { ereport(ERROR, errmsg("x"), err_generic_string('z', "value")); });
    ASSERT_NE(bad_field, nullptr);
    EXPECT_STREQ(bad_field->message, "unsupported ErrorData field id: 122");
}

/* ----------------------------------------------------------------
 * Context callbacks
 * ----------------------------------------------------------------
 */

static void
context_line(void *arg)
{
    errcontext("%s", (const char *) arg);
}

TEST_F(ElogTest, ContextCallbacksInnermostFirst)
{
    ErrorContextFrame outer = {error_context_stack, context_line, (void *) "outer line"};
    ErrorContextFrame inner = {&outer, context_line, (void *) "inner line"};
    error_context_stack = &inner;

    ErrorData *error = catch_error([] { ereport(ERROR, errmsg("with context")); });
    char *stack_text = GetErrorContextStack();
    error_context_stack = outer.previous;

    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->context, "inner line\nouter line");
    ASSERT_NE(stack_text, nullptr);
    EXPECT_STREQ(stack_text, "inner line\nouter line");

    /* No frame adds a line: no context text at all. */
    ErrorContextFrame silent = {error_context_stack, noop_callback, nullptr};
    error_context_stack = &silent;
    EXPECT_EQ(GetErrorContextStack(), nullptr);
    error_context_stack = silent.previous;
}

/* A context callback that raises an error of its own on its first two calls. */
static int failing_context_calls = 0;

static void
failing_context(void *arg)
{
    failing_context_calls++;
    if (failing_context_calls <= 2)
        ereport(ERROR, errmsg("context failure %d caf\xc3\xa9", failing_context_calls));
}

TEST_F(ElogTest, ErrorsWhileReportingGetPlainerReports)
{
    ClientCapture client;
    whereToSendOutput = dest_remote;
    log_min_messages = PANIC;
    debug_query_string = "SELECT broken";
    failing_context_calls = 0;
    ErrorContextFrame frame = {error_context_stack, failing_context, nullptr};
    error_context_stack = &frame;

    bool debug_query_dropped = false;
    QZ_TRY();
    {
        ereport(ERROR, errmsg("first failure"));
    }
    QZ_CATCH();
    {
        /* The third nested error dropped the context callbacks and the statement text. */
        debug_query_dropped = (debug_query_string == nullptr);
        EmitErrorReport();
        FlushErrorState();
    }
    QZ_END_TRY();
    error_context_stack = frame.previous;

    EXPECT_EQ(failing_context_calls, 2);
    EXPECT_TRUE(debug_query_dropped);
    std::vector<ClientMessage> messages = parse_client_messages(client.output());
    ASSERT_EQ(messages.size(), 1u);
    /* Deep in trouble the text goes untranslated and as plain ASCII. */
    bool found = false;
    for (auto &field : messages[0].fields) {
        if (field.first == 'M') {
            EXPECT_EQ(field.second, "context failure 2 caf??");
            found = true;
        }
    }
    EXPECT_TRUE(found);
    EXPECT_FALSE(in_error_recursion_trouble());
}

/* ----------------------------------------------------------------
 * Copying and throwing reports
 * ----------------------------------------------------------------
 */

TEST_F(ElogTest, CopyThenRethrowKeepsTheReport)
{
    MemoryContext caller_context = CurrentMemoryContext;
    ErrorData *rethrown = catch_error([&] {
        QZ_TRY();
        {
            ereport(ERROR, errcode(ERRCODE_DISK_FULL), errmsg("no space"),
                    errdetail("device full"), errcontext_msg("while writing"));
        }
        QZ_CATCH();
        {
            MemoryContextSwitchTo(caller_context);
            ErrorData *copy = CopyErrorData();
            FlushErrorState();
            ReThrowError(copy);
        }
        QZ_END_TRY();
    });

    ASSERT_NE(rethrown, nullptr);
    EXPECT_EQ(rethrown->level, ERROR);
    EXPECT_EQ(rethrown->sqlstate, ERRCODE_DISK_FULL);
    EXPECT_STREQ(rethrown->message, "no space");
    EXPECT_STREQ(rethrown->detail, "device full");
    EXPECT_STREQ(rethrown->context, "while writing");
    EXPECT_STREQ(rethrown->file_name, "elog_test.cpp");
}

TEST_F(ElogTest, ThrowErrorData)
{
    ErrorData record = {};
    record.level = ERROR;
    record.sqlstate = ERRCODE_QUERY_CANCELED;
    record.message = (char *) "worker failed";
    record.message_format = "not copied";
    record.hint = (char *) "worker hint";
    record.context = (char *) "parallel worker";
    record.cursor_position = 4;
    record.file_name = "worker.cpp";
    record.line_number = 77;
    record.func_name = "worker_main";

    ErrorData *error = catch_error([&] { ThrowErrorData(&record); });
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->sqlstate, ERRCODE_QUERY_CANCELED);
    EXPECT_STREQ(error->message, "worker failed");
    EXPECT_NE(error->message, record.message);
    EXPECT_EQ(error->message_format, nullptr);
    EXPECT_STREQ(error->hint, "worker hint");
    EXPECT_STREQ(error->context, "parallel worker");
    EXPECT_EQ(error->cursor_position, 4);
    EXPECT_STREQ(error->file_name, "worker.cpp");
    EXPECT_EQ(error->line_number, 77);
    EXPECT_STREQ(error->func_name, "worker_main");

    /* A record below ERROR is reported and control comes back; an unwanted one is dropped. */
    record.level = WARNING;
    record.sqlstate = 0;
    log_min_messages = WARNING;
    StderrCapture capture;
    ThrowErrorData(&record);
    record.level = DEBUG2;
    ThrowErrorData(&record);
    std::string logged = capture.finish();
    EXPECT_EQ(logged,
              "WARNING:  worker failed at character 4\nHINT:  worker hint\n"
              "CONTEXT:  parallel worker\n");
}

static bool suppress_log = false;

static void
logging_hook(ErrorData *edata)
{
    if (suppress_log)
        edata->to_server_log = false;
    else
        edata->message = MemoryContextStrdup(edata->memory_context, "rewritten by hook");
}

TEST_F(ElogTest, EmitLogHookSeesAndMaySuppressReports)
{
    log_min_messages = WARNING;
    emit_log_hook = logging_hook;

    suppress_log = false;
    StderrCapture rewritten;
    ereport(WARNING, errmsg("original"));
    EXPECT_EQ(rewritten.finish(), "WARNING:  rewritten by hook\n");

    suppress_log = true;
    StderrCapture suppressed;
    ereport(WARNING, errmsg("original"));
    EXPECT_EQ(suppressed.finish(), "");
}

/* ----------------------------------------------------------------
 * Soft errors
 * ----------------------------------------------------------------
 */

static int soft_error_arguments = 0;

static int
parse_digit(const char *text, Node *escontext)
{
    if (text[0] < '0' || text[0] > '9')
        ereturn(escontext, -1,
                errcode(ERRCODE_INVALID_TEXT_REPRESENTATION),
                errmsg("invalid digit: \"%s\"", (soft_error_arguments++, text)));
    return text[0] - '0';
}

TEST_F(ElogTest, SoftErrors)
{
    ErrorContextFrame frame = {error_context_stack, context_line, (void *) "not for soft errors"};
    error_context_stack = &frame;

    /* Without details: only the flag; nothing pushed, the message never formatted. */
    ErrorSaveArea quiet = {T_ErrorSaveArea, false, false, nullptr};
    soft_error_arguments = 0;
    EXPECT_EQ(parse_digit("x", (Node *) &quiet), -1);
    EXPECT_TRUE(quiet.failed);
    EXPECT_EQ(quiet.report, nullptr);
    EXPECT_EQ(soft_error_arguments, 0);
    ErrorData *empty = catch_error([] { (void) geterrcode(); });
    ASSERT_NE(empty, nullptr);
    EXPECT_STREQ(empty->message, "errstart was not called");

    /* With details: a report of level ERROR, no context callbacks. */
    ErrorSaveArea detailed = {T_ErrorSaveArea, false, true, nullptr};
    EXPECT_EQ(parse_digit("y", (Node *) &detailed), -1);
    EXPECT_TRUE(detailed.failed);
    ASSERT_NE(detailed.report, nullptr);
    EXPECT_EQ(detailed.report->level, ERROR);
    EXPECT_EQ(detailed.report->sqlstate, ERRCODE_INVALID_TEXT_REPRESENTATION);
    EXPECT_STREQ(detailed.report->message, "invalid digit: \"y\"");
    EXPECT_EQ(detailed.report->context, nullptr);
    EXPECT_STREQ(detailed.report->file_name, "elog_test.cpp");
    EXPECT_STREQ(detailed.report->func_name, "parse_digit");

    /* Without a save area the error is thrown as usual, with its context. */
    ErrorData *thrown = catch_error([] { (void) parse_digit("z", nullptr); });
    error_context_stack = frame.previous;
    ASSERT_NE(thrown, nullptr);
    EXPECT_STREQ(thrown->message, "invalid digit: \"z\"");
    EXPECT_STREQ(thrown->context, "not for soft errors");
    EXPECT_EQ(parse_digit("5", (Node *) &detailed), 5);
}

/* ----------------------------------------------------------------
 * The client's error and notice messages
 * ----------------------------------------------------------------
 */

TEST_F(ElogTest, ClientMessageFieldOrder)
{
    ClientCapture client;
    whereToSendOutput = dest_remote;
    client_min_messages = NOTICE;
    log_min_messages = PANIC;
    FrontendProtocol = QZ_PROTOCOL(3, 0);

    ereport(NOTICE, errcode(ERRCODE_WARNING_DEPRECATED_FEATURE), errmsg("old syntax"),
            errdetail("client detail"), errdetail_log("log detail"), errhint("a hint"),
            errcontext_msg("ctx"), errhidecontext(true), errposition(5),
            internalerrposition(2), internalerrquery("SELECT inner"),
            err_generic_string(QZ_DIAG_SCHEMA_NAME, "s1"),
            err_generic_string(QZ_DIAG_TABLE_NAME, "t1"),
            err_generic_string(QZ_DIAG_COLUMN_NAME, "c1"),
            err_generic_string(QZ_DIAG_DATATYPE_NAME, "d1"),
            err_generic_string(QZ_DIAG_CONSTRAINT_NAME, "n1"));

    std::vector<ClientMessage> messages = parse_client_messages(client.output());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].type, 'N');
    std::string codes;
    for (auto &field : messages[0].fields)
        codes += field.first;
    EXPECT_EQ(codes, "SVCMDHWstcdnPpqFLR");

    auto value = [&](char code) {
        for (auto &field : messages[0].fields)
            if (field.first == code)
                return field.second;
        return std::string("<absent>");
    };
    EXPECT_EQ(value('S'), "NOTICE");
    EXPECT_EQ(value('V'), "NOTICE");
    EXPECT_EQ(value('C'), "01P01");
    EXPECT_EQ(value('M'), "old syntax");
    EXPECT_EQ(value('D'), "client detail");
    EXPECT_EQ(value('W'), "ctx");
    EXPECT_EQ(value('P'), "5");
    EXPECT_EQ(value('p'), "2");
    EXPECT_EQ(value('q'), "SELECT inner");
    EXPECT_EQ(value('F'), "elog_test.cpp");
    EXPECT_EQ(value('R'), "TestBody");
    EXPECT_GE(ClientCapture::flushes, 1);
}

TEST_F(ElogTest, ClientErrorMessageMinimalAndOldProtocol)
{
    ClientCapture client;
    whereToSendOutput = dest_remote;
    log_min_messages = PANIC;

    /* Not negotiated yet: the current form, without optional fields. */
    FrontendProtocol = 0;
    QZ_TRY();
    {
        if (errstart(ERROR, nullptr))
            errfinish(nullptr, 0, nullptr);
    }
    QZ_CATCH();
    {
        EmitErrorReport();
        FlushErrorState();
    }
    QZ_END_TRY();
    std::vector<ClientMessage> messages = parse_client_messages(client.output());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].type, 'E');
    ASSERT_EQ(messages[0].fields.size(), 4u);
    EXPECT_EQ(messages[0].fields[2], std::make_pair('C', std::string("XX000")));
    EXPECT_EQ(messages[0].fields[3], std::make_pair('M', std::string("missing error text")));

    /* Before protocol 3: type byte, one line of text and its zero byte, no length word. */
    (void) client.output();
    FrontendProtocol = QZ_PROTOCOL(2, 0);
    QZ_TRY();
    {
        ereport(ERROR, errmsg("old client"), errdetail("not sent"));
    }
    QZ_CATCH();
    {
        EmitErrorReport();
        FlushErrorState();
    }
    QZ_END_TRY();
    EXPECT_EQ(client.output(), std::string("EERROR:  old client\n", 20) + std::string(1, '\0'));
}

/* ----------------------------------------------------------------
 * backtrace_functions and formatting outside a report
 * ----------------------------------------------------------------
 */

static void
named_reporter(void)
{
    ereport(WARNING, errmsg("from named_reporter"));
}

TEST_F(ElogTest, BacktraceFunctions)
{
    struct Case
    {
        const char *value;
        bool accepted;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {"", true, {}},
        {"alpha", true, {"alpha"}},
        {"alpha, beta\tgamma", true, {"alpha", "betagamma"}},
        {",alpha,,beta,", true, {"alpha", "beta"}},
        {"alpha;drop", false, {}},
        {"caf\xc3\xa9", false, {}},
    };

    for (const Case &c : cases) {
        char *value = (char *) c.value;
        void *extra = nullptr;
        GUC_check_errdetail_string = nullptr;
        EXPECT_EQ(check_backtrace_functions(&value, &extra, QZC_S_DEFAULT), c.accepted)
            << c.value;
        if (!c.accepted) {
            ASSERT_NE(GUC_check_errdetail_string, nullptr);
            EXPECT_STREQ(GUC_check_errdetail_string, "Invalid character.");
            continue;
        }
        std::vector<std::string> names;
        for (const char *p = (const char *) extra; p != nullptr && *p != '\0';
             p += strlen(p) + 1)
            names.emplace_back(p);
        EXPECT_EQ(names, c.names) << c.value;
    }

    /* A report from a listed function carries the backtrace section. */
    char *value = (char *) "other,named_reporter";
    void *extra = nullptr;
    ASSERT_TRUE(check_backtrace_functions(&value, &extra, QZC_S_DEFAULT));
    assign_backtrace_functions(value, extra);
    log_min_messages = WARNING;
    StderrCapture capture;
    named_reporter();
    ereport(WARNING, errmsg("from elsewhere"));
    assign_backtrace_functions("", nullptr);
    EXPECT_EQ(capture.finish(),
              "WARNING:  from named_reporter\n"
              "BACKTRACE:  backtrace generation is not supported by this installation\n"
              "WARNING:  from elsewhere\n");
}

TEST_F(ElogTest, FormatOutsideAReport)
{
    pre_format_elog_string(EACCES, nullptr);
    errno = 0;
    char *text = format_elog_string("cannot open \"%s\": %m", "f");
    EXPECT_EQ(std::string(text), std::string("cannot open \"f\": ") + strerror(EACCES));
}

} // namespace
