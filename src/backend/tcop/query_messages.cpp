/*
 * query_messages.cpp
 *    The simple Query message and the extended protocol's Parse, Bind, Execute and Describe:
 *    the path of a statement from its text to its rows, the stage entry points on the way
 *    (raw parsing, analysis and rewriting, planning), the unnamed prepared statement, bound
 *    parameters with their formats, result formats and row limits, the grouping of several
 *    statements of one Query in one transaction, and the statement and duration log lines.
 *
 * Relies on: the command loop (transaction command of a message, recovery point that skips
 * to Sync after an error), the plan cache and the prepared-statement store, portals and
 * their execution, utility dispatch for command tags, the destination receivers, and the
 * statement log.
 *
 * Invariants:
 * - In a failed transaction block only COMMIT, ROLLBACK, ROLLBACK TO SAVEPOINT and PREPARE
 *   TRANSACTION run; the test comes before any catalog access.
 * - A Query message sends exactly one CommandComplete per statement that completed, and
 *   the empty-query response when it held none.
 * - Bind copies the statement's text and name into the portal before the plan is fetched,
 *   and nothing that can fail comes between fetching the plan and defining the portal, so
 *   the plan's reference is never lost.
 */
#include "norvex.h"

#include "access/printtup.h"
#include "fmgr.h"
#include "access/xact.h"
#include "commands/prepare.h"
#include "libzk/protocol.h"
#include "libzk/zkcomm.h"
#include "libzk/zkformat.h"
#include "mb/qz_wchar.h"
#include "mb/stringinfo_mb.h"
#include "miscadmin.h"
#include "nodes/print.h"
#include "nodes/query_nodes.h"
#include "nodes/stmt_nodes.h"
#include "optimizer/planner.h"
#include "parser/analyze.h"
#include "parser/parser.h"
#include "rewrite/rewriteHandler.h"
#include "storage/proc.h"
#include "tcop/pquery.h"
#include "tcop/query_messages.h"
#include "tcop/statement_log.h"
#include "tcop/tcopprot.h"
#include "tcop/utility.h"
#include "utils/backend_status.h"
#include "utils/guc_vars.h"
#include "utils/lsyscache.h"
#include "utils/memutils.h"
#include "utils/plancache.h"
#include "utils/ps_status.h"
#include "utils/snapmgr.h"

/* Identifier of the pseudo-type unknown, which a parameter may not keep. */
#define UNKNOWN_TYPE_OID ((Oid) 705)

/* The unnamed prepared statement, or null. */
static CachedPlanSource *unnamed_statement = nullptr;

/* Reused by every RowDescription and ParameterDescription this process sends. */
static StringInfoData row_description_buffer;
static bool row_description_buffer_ready = false;

static StringInfo
row_description(void)
{
    if (!row_description_buffer_ready) {
        MemoryContext old = MemoryContextSwitchTo(TopMemoryContext);
        initStringInfo(&row_description_buffer);
        MemoryContextSwitchTo(old);
        row_description_buffer_ready = true;
    }
    return &row_description_buffer;
}

/* ---- Stage entry points -------------------------------------------------------------- */

List *
qz_parse_query(const char *query_string)
{
    if (log_parser_stats)
        ResetUsage();
    List *raw_parsetree_list = raw_parser(query_string, PARSE_MODE_DEFAULT);
    if (log_parser_stats)
        ShowUsage("PARSER STATISTICS");
    return raw_parsetree_list;
}

List *
qz_rewrite_query(Query *query)
{
    if (Debug_print_parse)
        elog_node_display(LOG, "parse tree", query, Debug_pretty_print);

    if (log_parser_stats)
        ResetUsage();
    List *querytree_list;
    if (query->commandType == CMD_UTILITY)
        querytree_list = list_make1(query);
    else
        querytree_list = QueryRewrite(query);
    if (log_parser_stats)
        ShowUsage("REWRITER STATISTICS");

    if (Debug_print_rewritten)
        elog_node_display(LOG, "rewritten parse tree", querytree_list, Debug_pretty_print);
    return querytree_list;
}

List *
qz_analyze_and_rewrite_fixedparams(RawStmt *parsetree, const char *query_string,
                                   const Oid *paramTypes, int numParams, QueryEnv *queryEnv)
{
    if (log_parser_stats)
        ResetUsage();
    Query *query = parse_analyze_fixedparams(parsetree, query_string, paramTypes, numParams,
                                             queryEnv);
    if (log_parser_stats)
        ShowUsage("PARSE ANALYSIS STATISTICS");
    return qz_rewrite_query(query);
}

List *
qz_analyze_and_rewrite_varparams(RawStmt *parsetree, const char *query_string, Oid **paramTypes,
                                 int *numParams, QueryEnv *queryEnv)
{
    if (log_parser_stats)
        ResetUsage();
    Query *query = parse_analyze_varparams(parsetree, query_string, paramTypes, numParams,
                                           queryEnv);
    /* Every parameter must have a type by now. */
    for (int i = 0; i < *numParams; i++) {
        Oid type = (*paramTypes)[i];
        if (type == InvalidOid || type == UNKNOWN_TYPE_OID)
            ereport(ERROR, errcode(ERRCODE_INDETERMINATE_DATATYPE),
                    errmsg("could not determine data type of parameter $%d", i + 1));
    }
    if (log_parser_stats)
        ShowUsage("PARSE ANALYSIS STATISTICS");
    return qz_rewrite_query(query);
}

List *
qz_analyze_and_rewrite_withcb(RawStmt *parsetree, const char *query_string,
                              ParserSetupHook parserSetup, void *parserSetupArg,
                              QueryEnv *queryEnv)
{
    if (log_parser_stats)
        ResetUsage();
    Query *query = parse_analyze_withcb(parsetree, query_string, parserSetup, parserSetupArg,
                                        queryEnv);
    if (log_parser_stats)
        ShowUsage("PARSE ANALYSIS STATISTICS");
    return qz_rewrite_query(query);
}

PlannedStmt *
qz_plan_query(Query *querytree, const char *query_string, int cursorOptions,
              ParamList *boundParams)
{
    if (querytree->commandType == CMD_UTILITY)
        return nullptr;
    if (log_planner_stats)
        ResetUsage();
    PlannedStmt *plan = planner(querytree, query_string, cursorOptions, boundParams);
    if (log_planner_stats)
        ShowUsage("PLANNER STATISTICS");
    if (Debug_print_plan)
        elog_node_display(LOG, "plan", plan, Debug_pretty_print);
    return plan;
}

List *
qz_plan_queries(List *querytrees, const char *query_string, int cursorOptions,
                ParamList *boundParams)
{
    List *stmt_list = NIL;
    ListCell *cell;
    foreach (cell, querytrees) {
        Query *query = (Query *) lfirst(cell);
        PlannedStmt *stmt;
        if (query->commandType == CMD_UTILITY) {
            stmt = makeNode(PlannedStmt);
            stmt->commandType = CMD_UTILITY;
            stmt->canSetTag = query->canSetTag;
            stmt->utilityStmt = query->utilityStmt;
            stmt->stmt_location = query->stmt_location;
            stmt->stmt_len = query->stmt_len;
            stmt->queryId = query->queryId;
        } else {
            stmt = qz_plan_query(query, query_string, cursorOptions, boundParams);
        }
        stmt_list = lappend(stmt_list, stmt);
    }
    return stmt_list;
}

/* ---- The failed-transaction rule ----------------------------------------------------- */

static bool
is_transaction_exit_kind(Node *stmt)
{
    if (stmt == nullptr || !IsA(stmt, TransactionStmt))
        return false;
    switch (((TransactionStmt *) stmt)->kind) {
        case TRANS_STMT_COMMIT:
        case TRANS_STMT_PREPARE:
        case TRANS_STMT_ROLLBACK:
        case TRANS_STMT_ROLLBACK_TO:
            return true;
        default:
            return false;
    }
}

static bool
is_transaction_exit_statement(RawStmt *parsetree)
{
    return parsetree != nullptr && is_transaction_exit_kind(parsetree->stmt);
}

static bool
is_transaction_exit_list(List *stmts)
{
    if (list_length(stmts) != 1)
        return false;
    PlannedStmt *pstmt = (PlannedStmt *) linitial(stmts);
    return pstmt->commandType == CMD_UTILITY && is_transaction_exit_kind(pstmt->utilityStmt);
}

static bool
is_transaction_control_list(List *stmts)
{
    if (list_length(stmts) != 1)
        return false;
    PlannedStmt *pstmt = (PlannedStmt *) linitial(stmts);
    return pstmt->commandType == CMD_UTILITY && pstmt->utilityStmt != nullptr &&
           IsA(pstmt->utilityStmt, TransactionStmt);
}

static int
add_abort_reason_detail(void)
{
    if (MyProc != nullptr && MyProc->conflictPending)
        return errdetail("Abort reason: recovery conflict");
    return 0;
}

qz_noreturn static void
refuse_in_failed_transaction(void)
{
    ereport(ERROR, errcode(ERRCODE_IN_FAILED_SQL_TRANSACTION),
            errmsg("current transaction is aborted, commands ignored until end of "
                   "transaction block"),
            add_abort_reason_detail());
    qz_unreachable();
}

/* ---- Log details --------------------------------------------------------------------- */

/* "prepare: %s" with the text of the first EXECUTE whose prepared statement exists. */
static int
add_prepare_detail(List *raw_parsetree_list)
{
    ListCell *cell;
    foreach (cell, raw_parsetree_list) {
        RawStmt *raw = (RawStmt *) lfirst(cell);
        if (!IsA(raw->stmt, ExecuteStmt))
            continue;
        PreparedStatement *entry =
            FetchPreparedStatement(((ExecuteStmt *) raw->stmt)->name, false);
        if (entry != nullptr)
            return errdetail("prepare: %s", entry->plansource->query_text);
        break;
    }
    return 0;
}

static int
add_parameters_detail(ParamList *params)
{
    if (params == nullptr || params->count <= 0 || log_parameter_max_length == 0)
        return 0;
    char *text = BuildParamLogString(params, nullptr, log_parameter_max_length);
    if (text != nullptr && text[0] != '\0')
        return errdetail("Parameters: %s", text);
    return 0;
}

void
discard_unnamed_statement(void)
{
    if (unnamed_statement != nullptr) {
        CachedPlanSource *source = unnamed_statement;
        unnamed_statement = nullptr;
        DropCachedPlan(source);
    }
}

/* ---- Simple Query -------------------------------------------------------------------- */

/* Text, except for a FETCH from a cursor declared BINARY. */
static int16
simple_query_result_format(Node *stmt)
{
    if (stmt != nullptr && IsA(stmt, FetchStmt)) {
        FetchStmt *fetch = (FetchStmt *) stmt;
        if (!fetch->ismove) {
            Portal cursor = GetPortalByName(fetch->portalname);
            if (cursor != nullptr && (cursor->cursor_options & CURSOR_OPT_BINARY) != 0)
                return 1;
        }
    }
    return 0;
}

void
exec_simple_query(const char *query_string)
{
    CommandDestKind dest = whereToSendOutput;
    bool was_logged = false;

    debug_query_string = query_string;
    qzstat_report_activity(STATE_RUNNING, query_string);
    if (log_statement_stats)
        ResetUsage();

    begin_statement_transaction();
    discard_unnamed_statement();

    MemoryContext oldcontext = MemoryContextSwitchTo(MessageContext);
    List *parsetree_list = qz_parse_query(query_string);

    if (statement_log_wanted(parsetree_list)) {
        ereport(LOG, errmsg("statement: %s", query_string), errhidestmt(true),
                add_prepare_detail(parsetree_list));
        was_logged = true;
    }
    MemoryContextSwitchTo(oldcontext);

    bool use_implicit_block = list_length(parsetree_list) > 1;

    ListCell *cell;
    foreach (cell, parsetree_list) {
        RawStmt *parsetree = (RawStmt *) lfirst(cell);
        bool is_last = cell == list_last_cell(parsetree_list);

        CommandTag commandTag = CreateCommandTag(parsetree->stmt);
        set_ps_display(GetCommandTagName(commandTag));
        BeginCommand(commandTag, dest);

        if (IsAbortedTransactionBlockState() && !is_transaction_exit_statement(parsetree))
            refuse_in_failed_transaction();

        begin_statement_transaction();
        if (use_implicit_block)
            BeginImplicitTransactionBlock();

        CHECK_FOR_INTERRUPTS();

        bool snapshot_set = false;
        if (analyze_requires_snapshot(parsetree)) {
            PushActiveSnapshot(GetTransactionSnapshot());
            snapshot_set = true;
        }

        /* Each statement but the last frees its trees when it is done. */
        MemoryContext per_parsetree_context = nullptr;
        if (!is_last) {
            per_parsetree_context = AllocSetContextCreate(
                MessageContext, "per-parsetree message context", MEMCTX_SIZES_DEFAULT);
            oldcontext = MemoryContextSwitchTo(per_parsetree_context);
        } else {
            oldcontext = MemoryContextSwitchTo(MessageContext);
        }

        List *querytree_list =
            qz_analyze_and_rewrite_fixedparams(parsetree, query_string, nullptr, 0, nullptr);
        List *plantree_list = qz_plan_queries(querytree_list, query_string,
                                              CURSOR_OPT_PARALLEL_OK, nullptr);

        if (snapshot_set)
            PopActiveSnapshot();
        CHECK_FOR_INTERRUPTS();

        Portal portal = CreatePortal("", true, true);
        portal->visible = false;
        PortalDefineQuery(portal, nullptr, query_string, commandTag, plantree_list, nullptr);
        PortalStart(portal, nullptr, 0, nullptr);

        int16 format = simple_query_result_format(parsetree->stmt);
        PortalSetResultFormat(portal, 1, &format);

        DestReceiver *receiver = CreateDestReceiver(dest);
        if (dest == dest_remote)
            SetRemoteDestReceiverParams(receiver, portal);
        MemoryContextSwitchTo(oldcontext);

        QueryCompletion qc;
        (void) PortalRun(portal, FETCH_ALL, true, receiver, receiver, &qc);
        receiver->destroy(receiver);
        PortalDrop(portal, false);

        if (is_last) {
            /* Commit before CommandComplete, so that a failing commit is what is reported. */
            if (use_implicit_block)
                EndImplicitTransactionBlock();
            end_statement_transaction();
        } else if (IsA(parsetree->stmt, TransactionStmt)) {
            end_statement_transaction();
        } else {
            CommandCounterIncrement();
            disarm_statement_timeout();
        }

        EndCommand(&qc, dest, false);

        if (per_parsetree_context != nullptr)
            MemoryContextDelete(per_parsetree_context);
    }

    end_statement_transaction();

    if (parsetree_list == NIL)
        NullCommand(dest);

    char msec_str[32];
    switch (check_log_duration(msec_str, was_logged)) {
        case 1:
            ereport(LOG, errmsg("duration: %s ms", msec_str), errhidestmt(true));
            break;
        case 2:
            ereport(LOG, errmsg("duration: %s ms  statement: %s", msec_str, query_string),
                    errhidestmt(true), add_prepare_detail(parsetree_list));
            break;
    }

    if (log_statement_stats)
        ShowUsage("QUERY STATISTICS");
    debug_query_string = nullptr;
}

/* ---- Parse --------------------------------------------------------------------------- */

void
exec_parse_message(const char *query_string, const char *stmt_name, Oid *paramTypes,
                   int numParams)
{
    bool is_named = stmt_name[0] != '\0';
    MemoryContext unnamed_stmt_context = nullptr;

    debug_query_string = query_string;
    qzstat_report_activity(STATE_RUNNING, query_string);
    set_ps_display("PARSE");
    if (log_statement_stats)
        ResetUsage();
    ereport(DEBUG2, errmsg_internal("parse %s: %s", is_named ? stmt_name : "<unnamed>",
                                    query_string));

    begin_statement_transaction();

    MemoryContext oldcontext;
    if (is_named) {
        oldcontext = MemoryContextSwitchTo(MessageContext);
    } else {
        discard_unnamed_statement();
        unnamed_stmt_context = AllocSetContextCreate(MessageContext,
                                                     "unnamed prepared statement",
                                                     MEMCTX_SIZES_DEFAULT);
        oldcontext = MemoryContextSwitchTo(unnamed_stmt_context);
    }

    List *parsetree_list = qz_parse_query(query_string);
    if (list_length(parsetree_list) > 1)
        ereport(ERROR, errcode(ERRCODE_SYNTAX_ERROR),
                errmsg("cannot insert multiple commands into a prepared statement"));

    CachedPlanSource *psrc;
    List *querytree_list;
    if (parsetree_list != NIL) {
        RawStmt *raw_parse_tree = (RawStmt *) linitial(parsetree_list);
        if (IsAbortedTransactionBlockState() && !is_transaction_exit_statement(raw_parse_tree))
            refuse_in_failed_transaction();

        psrc = CreateCachedPlan(raw_parse_tree, query_string,
                                CreateCommandTag(raw_parse_tree->stmt));

        bool snapshot_set = false;
        if (analyze_requires_snapshot(raw_parse_tree)) {
            PushActiveSnapshot(GetTransactionSnapshot());
            snapshot_set = true;
        }
        querytree_list = qz_analyze_and_rewrite_varparams(raw_parse_tree, query_string,
                                                          &paramTypes, &numParams, nullptr);
        if (snapshot_set)
            PopActiveSnapshot();
    } else {
        /* An empty text is a legal statement that does nothing. */
        psrc = CreateCachedPlan(nullptr, query_string, CMDTAG_UNKNOWN);
        querytree_list = NIL;
    }

    /* The plan source adopts the parse context, so its trees need no copy. */
    if (unnamed_stmt_context != nullptr)
        CachedPlanSetParentContext(psrc, MessageContext);

    CompleteCachedPlan(psrc, querytree_list, unnamed_stmt_context, paramTypes, numParams,
                       nullptr, nullptr, CURSOR_OPT_PARALLEL_OK, true);

    CHECK_FOR_INTERRUPTS();

    if (is_named) {
        StorePreparedStatement(stmt_name, psrc, false);
    } else {
        SaveCachedPlan(psrc);
        unnamed_statement = psrc;
    }

    MemoryContextSwitchTo(oldcontext);

    /* The transaction command stays open until Sync. */
    CommandCounterIncrement();

    if (whereToSendOutput == dest_remote)
        zk_putemptymessage(ZkMsg_ParseComplete);

    char msec_str[32];
    switch (check_log_duration(msec_str, false)) {
        case 1:
            ereport(LOG, errmsg("duration: %s ms", msec_str), errhidestmt(true));
            break;
        case 2:
            ereport(LOG,
                    errmsg("duration: %s ms  parse %s: %s", msec_str,
                           is_named ? stmt_name : "<unnamed>", query_string),
                    errhidestmt(true));
            break;
    }

    if (log_statement_stats)
        ShowUsage("PARSE MESSAGE STATISTICS");
    debug_query_string = nullptr;
}

/* ---- Bind ---------------------------------------------------------------------------- */

/* What the error context of a parameter conversion shows. */
struct BindParamContext
{
    const char *portal_name;
    int param_number; /* 1-based; 0 before the first parameter */
    const char *text_value; /* the text being converted, or null */
};

static void
bind_parameter_context(void *arg)
{
    BindParamContext *context = (BindParamContext *) arg;
    if (context->param_number == 0)
        return;

    StringInfoData quoted;
    initStringInfo(&quoted);
    if (context->text_value != nullptr)
        appendStringInfoStringQuoted(&quoted, context->text_value,
                                     log_parameter_max_length_on_error);

    if (context->portal_name[0] != '\0') {
        if (context->text_value != nullptr)
            errcontext("portal \"%s\" parameter $%d = %s", context->portal_name,
                       context->param_number, quoted.data);
        else
            errcontext("portal \"%s\" parameter $%d", context->portal_name,
                       context->param_number);
    } else {
        if (context->text_value != nullptr)
            errcontext("unnamed portal parameter $%d = %s", context->param_number,
                       quoted.data);
        else
            errcontext("unnamed portal parameter $%d", context->param_number);
    }
    pfree(quoted.data);
}

/*
 * Reads the p parameter values of the message and converts them by their format codes. The
 * values are decoded in place: the byte after a value is replaced by a terminator for the
 * conversion and put back afterwards.
 */
static ParamList *
read_bind_parameters(StringInfo input_message, CachedPlanSource *psrc, const char *portal_name,
                     int numPFormats, const int16 *pformats, int numParams)
{
    BindParamContext context = {portal_name, 0, nullptr};
    ErrorContextFrame callback;
    callback.callback = bind_parameter_context;
    callback.arg = &context;
    callback.previous = error_context_stack;
    error_context_stack = &callback;

    char **known_text_values = nullptr;
    if (log_parameter_max_length_on_error != 0)
        known_text_values = (char **) palloc0(numParams * sizeof(char *));

    ParamList *params = makeParamList(numParams);
    for (int i = 0; i < numParams; i++) {
        Oid ptype = psrc->parameter_types[i];
        context.param_number = i + 1;
        context.text_value = nullptr;

        int32 plength = (int32) zk_getmsgint(input_message, 4);
        bool isNull = plength == -1;
        StringInfoData pbuf;
        char csave = 0;
        if (!isNull) {
            const char *pvalue = zk_getmsgbytes(input_message, plength);
            /* Borrow the message's bytes: a terminator goes where the next field starts. */
            pbuf.data = (char *) pvalue;
            pbuf.capacity = plength + 1;
            pbuf.length = plength;
            pbuf.cursor = 0;
            csave = pbuf.data[plength];
            pbuf.data[plength] = '\0';
        }

        int16 pformat = numPFormats > 1 ? pformats[i] : (numPFormats == 1 ? pformats[0] : 0);

        Datum value;
        if (pformat == 0) {
            Oid typinput, typioparam;
            getTypeInputInfo(ptype, &typinput, &typioparam);
            char *pstring = isNull ? nullptr : qz_client_to_server(pbuf.data, plength);
            context.text_value = pstring;
            value = OidInputFunctionCall(typinput, pstring, typioparam, -1);
            context.text_value = nullptr;
            if (pstring != nullptr) {
                if (known_text_values != nullptr) {
                    MemoryContext old = MemoryContextSwitchTo(MessageContext);
                    if (log_parameter_max_length_on_error > 0)
                        known_text_values[i] =
                            pnstrdup(pstring, log_parameter_max_length_on_error + 8);
                    else
                        known_text_values[i] = pstrdup(pstring);
                    MemoryContextSwitchTo(old);
                }
                if (pstring != pbuf.data)
                    pfree(pstring);
            }
        } else if (pformat == 1) {
            Oid typreceive, typioparam;
            getTypeBinaryInputInfo(ptype, &typreceive, &typioparam);
            value = OidReceiveFunctionCall(typreceive, isNull ? nullptr : &pbuf, typioparam, -1);
            if (!isNull && pbuf.cursor != pbuf.length)
                ereport(ERROR, errcode(ERRCODE_INVALID_BINARY_REPRESENTATION),
                        errmsg("incorrect binary data format in bind parameter %d", i + 1));
        } else {
            ereport(ERROR, errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                    errmsg("unsupported format code: %d", pformat));
            value = 0;
        }

        if (!isNull)
            pbuf.data[plength] = csave;

        params->entries[i].value = value;
        params->entries[i].isnull = isNull;
        params->entries[i].flags = PARAM_FLAG_CONST;
        params->entries[i].type = ptype;
    }

    if (known_text_values != nullptr) {
        MemoryContext old = MemoryContextSwitchTo(MessageContext);
        params->valuesText =
            BuildParamLogString(params, known_text_values, log_parameter_max_length_on_error);
        MemoryContextSwitchTo(old);
    }

    error_context_stack = callback.previous;
    return params;
}

void
exec_bind_message(StringInfo input_message)
{
    const char *portal_name = zk_getmsgstring(input_message);
    const char *stmt_name = zk_getmsgstring(input_message);

    ereport(DEBUG2, errmsg_internal("bind %s to %s", portal_name[0] ? portal_name : "<unnamed>",
                                    stmt_name[0] ? stmt_name : "<unnamed>"));

    CachedPlanSource *psrc;
    if (stmt_name[0] != '\0') {
        psrc = FetchPreparedStatement(stmt_name, true)->plansource;
    } else {
        psrc = unnamed_statement;
        if (psrc == nullptr)
            ereport(ERROR, errcode(ERRCODE_INVALID_SQL_STATEMENT_NAME),
                    errmsg("unnamed prepared statement does not exist"));
    }

    debug_query_string = psrc->query_text;
    qzstat_report_activity(STATE_RUNNING, psrc->query_text);
    set_ps_display("BIND");
    if (log_statement_stats)
        ResetUsage();

    begin_statement_transaction();
    MemoryContextSwitchTo(MessageContext);

    int numPFormats = (int16) zk_getmsgint(input_message, 2);
    int16 *pformats = nullptr;
    if (numPFormats > 0) {
        pformats = (int16 *) palloc(numPFormats * sizeof(int16));
        for (int i = 0; i < numPFormats; i++)
            pformats[i] = (int16) zk_getmsgint(input_message, 2);
    }
    int numParams = (int16) zk_getmsgint(input_message, 2);
    if (numPFormats > 1 && numPFormats != numParams)
        ereport(ERROR, errcode(ERRCODE_PROTOCOL_VIOLATION),
                errmsg("bind message has %d parameter formats but %d parameters", numPFormats,
                       numParams));
    if (numParams != psrc->parameter_count)
        ereport(ERROR, errcode(ERRCODE_PROTOCOL_VIOLATION),
                errmsg("bind message supplies %d parameters, but prepared statement \"%s\" "
                       "requires %d",
                       numParams, stmt_name, psrc->parameter_count));

    if (IsAbortedTransactionBlockState() &&
        (!(psrc->raw_statement != nullptr && is_transaction_exit_statement(psrc->raw_statement)) ||
         numParams != 0))
        refuse_in_failed_transaction();

    Portal portal;
    if (portal_name[0] == '\0')
        portal = CreatePortal(portal_name, true, true);
    else
        portal = CreatePortal(portal_name, false, false);

    /* Copied before the plan is fetched: nothing may fail between the two. */
    MemoryContext oldcontext = MemoryContextSwitchTo(portal->portal_memory);
    const char *query_string = pstrdup(psrc->query_text);
    const char *saved_stmt_name = stmt_name[0] != '\0' ? pstrdup(stmt_name) : nullptr;
    MemoryContextSwitchTo(oldcontext);

    bool snapshot_set = false;
    if (numParams > 0 ||
        (psrc->raw_statement != nullptr && analyze_requires_snapshot(psrc->raw_statement))) {
        PushActiveSnapshot(GetTransactionSnapshot());
        snapshot_set = true;
    }

    /* The values must live as long as the portal: later Executes read them. */
    ParamList *params = nullptr;
    if (numParams > 0) {
        MemoryContextSwitchTo(portal->portal_memory);
        params = read_bind_parameters(input_message, psrc, portal->name, numPFormats, pformats,
                                      numParams);
    }

    MemoryContextSwitchTo(MessageContext);

    ParamsErrorContext params_data = {portal->name, params};
    ErrorContextFrame params_callback;
    params_callback.callback = ParamsErrorCallback;
    params_callback.arg = &params_data;
    params_callback.previous = error_context_stack;
    error_context_stack = &params_callback;

    int numRFormats = (int16) zk_getmsgint(input_message, 2);
    int16 *rformats = nullptr;
    if (numRFormats > 0) {
        rformats = (int16 *) palloc(numRFormats * sizeof(int16));
        for (int i = 0; i < numRFormats; i++)
            rformats[i] = (int16) zk_getmsgint(input_message, 2);
    }
    zk_getmsgend(input_message);

    CachedPlan *cplan = GetCachedPlan(psrc, params, nullptr, nullptr);
    /* The portal takes over the plan's reference. */
    PortalDefineQuery(portal, saved_stmt_name, query_string, psrc->command_tag,
                      cplan->statements, cplan);

    if (snapshot_set)
        PopActiveSnapshot();

    PortalStart(portal, params, 0, nullptr);
    PortalSetResultFormat(portal, numRFormats, rformats);

    error_context_stack = params_callback.previous;

    if (whereToSendOutput == dest_remote)
        zk_putemptymessage(ZkMsg_BindComplete);

    char msec_str[32];
    switch (check_log_duration(msec_str, false)) {
        case 1:
            ereport(LOG, errmsg("duration: %s ms", msec_str), errhidestmt(true));
            break;
        case 2:
            ereport(LOG,
                    errmsg("duration: %s ms  bind %s%s%s: %s", msec_str,
                           stmt_name[0] ? stmt_name : "<unnamed>", portal_name[0] ? "/" : "",
                           portal_name[0] ? portal_name : "", psrc->query_text),
                    errhidestmt(true), add_parameters_detail(params));
            break;
    }

    if (log_statement_stats)
        ShowUsage("BIND MESSAGE STATISTICS");
    debug_query_string = nullptr;
}

/* ---- Execute ------------------------------------------------------------------------- */

void
exec_execute_message(const char *portal_name, long max_rows)
{
    CommandDestKind dest = whereToSendOutput;
    if (dest == dest_remote)
        dest = dest_remote_execute;

    Portal portal = GetPortalByName(portal_name);
    if (portal == nullptr)
        ereport(ERROR, errcode(ERRCODE_INVALID_CURSOR_NAME),
                errmsg("portal \"%s\" does not exist", portal_name));

    /* A Parse of the empty text. */
    if (portal->command_tag == CMDTAG_UNKNOWN) {
        Assert(portal->statements == NIL);
        NullCommand(dest);
        return;
    }

    bool is_xact_command = is_transaction_control_list(portal->statements);

    /* The portal may be gone after a commit below: keep what the log lines need. */
    const char *sourceText = MemoryContextStrdup(MessageContext, portal->source_text);
    const char *prepStmtName =
        portal->prepared_statement_name != nullptr
            ? MemoryContextStrdup(MessageContext, portal->prepared_statement_name)
            : "<unnamed>";
    ParamList *portalParams = portal->parameters;

    debug_query_string = sourceText;
    qzstat_report_activity(STATE_RUNNING, sourceText);
    set_ps_display(GetCommandTagName(portal->command_tag));
    if (log_statement_stats)
        ResetUsage();

    BeginCommand(portal->command_tag, dest);

    MemoryContext old = MemoryContextSwitchTo(MessageContext);
    DestReceiver *receiver = CreateDestReceiver(dest);
    MemoryContextSwitchTo(old);
    if (dest == dest_remote_execute)
        SetRemoteDestReceiverParams(receiver, portal);

    begin_statement_transaction();

    bool execute_is_fetch = !portal->at_start;
    bool was_logged = false;
    const char *verb = execute_is_fetch ? _("execute fetch from") : _("execute");

    if (statement_log_wanted(portal->statements)) {
        ereport(LOG,
                errmsg("%s %s%s%s: %s", verb, prepStmtName, portal_name[0] ? "/" : "",
                       portal_name[0] ? portal_name : "", sourceText),
                errhidestmt(true), add_parameters_detail(portalParams));
        was_logged = true;
    }

    if (IsAbortedTransactionBlockState() && !is_transaction_exit_list(portal->statements))
        refuse_in_failed_transaction();

    CHECK_FOR_INTERRUPTS();

    ParamsErrorContext params_data = {portal->name, portalParams};
    ErrorContextFrame params_callback;
    params_callback.callback = ParamsErrorCallback;
    params_callback.arg = &params_data;
    params_callback.previous = error_context_stack;
    error_context_stack = &params_callback;

    if (max_rows <= 0)
        max_rows = FETCH_ALL;

    QueryCompletion qc;
    bool completed = PortalRun(portal, max_rows, true, receiver, receiver, &qc);
    receiver->destroy(receiver);

    error_context_stack = params_callback.previous;

    if (completed) {
        if (is_xact_command || (MyXactFlags & XACT_FLAGS_NEEDIMMEDIATECOMMIT) != 0) {
            end_statement_transaction();
            /* The parameters went with the portal. */
            portalParams = nullptr;
        } else {
            CommandCounterIncrement();
            MyXactFlags |= XACT_FLAGS_PIPELINING;
            disarm_statement_timeout();
        }
        EndCommand(&qc, dest, false);
    } else {
        if (whereToSendOutput == dest_remote)
            zk_putemptymessage(ZkMsg_PortalSuspended);
        MyXactFlags |= XACT_FLAGS_PIPELINING;
    }

    char msec_str[32];
    switch (check_log_duration(msec_str, was_logged)) {
        case 1:
            ereport(LOG, errmsg("duration: %s ms", msec_str), errhidestmt(true));
            break;
        case 2:
            ereport(LOG,
                    errmsg("duration: %s ms  %s %s%s%s: %s", msec_str, verb, prepStmtName,
                           portal_name[0] ? "/" : "", portal_name[0] ? portal_name : "",
                           sourceText),
                    errhidestmt(true), add_parameters_detail(portalParams));
            break;
    }

    if (log_statement_stats)
        ShowUsage("EXECUTE MESSAGE STATISTICS");
    debug_query_string = nullptr;
}

/* ---- Describe ------------------------------------------------------------------------ */

void
exec_describe_statement_message(const char *stmt_name)
{
    begin_statement_transaction();
    MemoryContextSwitchTo(MessageContext);

    CachedPlanSource *psrc;
    if (stmt_name[0] != '\0') {
        psrc = FetchPreparedStatement(stmt_name, true)->plansource;
    } else {
        psrc = unnamed_statement;
        if (psrc == nullptr)
            ereport(ERROR, errcode(ERRCODE_INVALID_SQL_STATEMENT_NAME),
                    errmsg("unnamed prepared statement does not exist"));
    }

    /* Describing rows needs the catalogs, which a failed transaction cannot read. */
    if (IsAbortedTransactionBlockState() && psrc->result_desc != nullptr)
        refuse_in_failed_transaction();

    if (whereToSendOutput != dest_remote)
        return;

    StringInfo buf = row_description();
    zk_beginmessage_reuse(buf, ZkMsg_ParameterDescription);
    zk_sendint16(buf, psrc->parameter_count);
    for (int i = 0; i < psrc->parameter_count; i++)
        zk_sendint32(buf, (int32) psrc->parameter_types[i]);
    zk_endmessage_reuse(buf);

    if (psrc->result_desc != nullptr) {
        List *tlist = CachedPlanGetTargetList(psrc, nullptr);
        SendRowDescriptionMessage(buf, psrc->result_desc, tlist, nullptr);
    } else {
        zk_putemptymessage(ZkMsg_NoData);
    }
}

void
exec_describe_portal_message(const char *portal_name)
{
    begin_statement_transaction();
    MemoryContextSwitchTo(MessageContext);

    Portal portal = GetPortalByName(portal_name);
    if (portal == nullptr)
        ereport(ERROR, errcode(ERRCODE_INVALID_CURSOR_NAME),
                errmsg("portal \"%s\" does not exist", portal_name));

    if (IsAbortedTransactionBlockState() && portal->result_desc != nullptr)
        refuse_in_failed_transaction();

    if (whereToSendOutput != dest_remote)
        return;

    if (portal->result_desc != nullptr)
        SendRowDescriptionMessage(row_description(), portal->result_desc,
                                  FetchPortalTargetList(portal), portal->formats);
    else
        zk_putemptymessage(ZkMsg_NoData);
}
