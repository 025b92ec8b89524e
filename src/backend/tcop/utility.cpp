/*
 * utility.cpp
 *    Dispatch of utility statements: whether a statement may run in the current state
 *    (read-only transaction, parallel mode, recovery, security-restricted operation), the
 *    command it reaches, and the statement facts other code asks for: command tags, log
 *    classes, read-only plans and the rows utility statements return.
 *
 * Relies on: the transaction block machinery, the settings statements, the checkpointer's
 * request queue, the privilege checks, and the command code of each statement kind.
 *
 * Commands whose code is not part of this build are refused by the dispatcher with a
 * feature-not-supported error naming their command tag, after the state checks.
 */
#include "norvex.h"

#include "access/xact.h"
#include "access/xlog.h"
#include "catalog/qz_authid.h"
#include "commands/prepare.h"
#include "miscadmin.h"
#include "nodes/query_nodes.h"
#include "nodes/stmt_nodes.h"
#include "overhold/checkpointer.h"
#include "storage/lockdefs.h"
#include "tcop/pquery.h"
#include "tcop/utility.h"
#include "nodes/value.h"
#include "utils/acl.h"
#include "utils/builtins.h"
#include "utils/guc.h"
#include "utils/guc_vars.h"
#include "utils/lsyscache.h"

ProcessUtility_hook_type ProcessUtility_hook = nullptr;

/* ---- Checks -------------------------------------------------------------------------- */

void
PreventCommandIfReadOnly(const char *cmdname)
{
    if (XactReadOnly)
        ereport(ERROR, errcode(ERRCODE_READ_ONLY_SQL_TRANSACTION),
                errmsg("cannot execute %s in a read-only transaction", cmdname));
}

void
PreventCommandIfParallelMode(const char *cmdname)
{
    if (IsInParallelMode())
        ereport(ERROR, errcode(ERRCODE_INVALID_TRANSACTION_STATE),
                errmsg("cannot execute %s during a parallel operation", cmdname));
}

void
PreventCommandDuringRecovery(const char *cmdname)
{
    if (RecoveryInProgress())
        ereport(ERROR, errcode(ERRCODE_READ_ONLY_SQL_TRANSACTION),
                errmsg("cannot execute %s during recovery", cmdname));
}

static void
CheckRestrictedOperation(const char *cmdname)
{
    if (InSecurityRestrictedOperation())
        ereport(ERROR, errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                errmsg("cannot execute %s within security-restricted operation", cmdname));
}

bool
CommandIsReadOnly(PlannedStmt *pstmt)
{
    switch (pstmt->commandType) {
        case CMD_SELECT:
            return pstmt->rowMarks == NIL && !pstmt->hasModifyingCTE;
        case CMD_UPDATE:
        case CMD_INSERT:
        case CMD_DELETE:
        case CMD_MERGE:
        case CMD_UTILITY:
            return false;
        default:
            elog(WARNING, "unrecognized commandType: %d", (int) pstmt->commandType);
            return false;
    }
}

/* The read-only class; *known is false for a node that is no utility statement. */
static int
classify_read_only(Node *parsetree, bool *known)
{
    *known = true;
    switch (nodeTag(parsetree)) {
        case T_AlterSystemStmt:
        case T_CallStmt:
        case T_DoStmt:
        case T_CheckpointStmt:
        case T_ExplainStmt:
        case T_VariableShowStmt:
            return COMMAND_IS_STRICTLY_READ_ONLY;
        case T_CopyStmt:
            return ((CopyStmt *) parsetree)->is_from ? COMMAND_OK_IN_READ_ONLY_TXN
                                                     : COMMAND_IS_STRICTLY_READ_ONLY;
        case T_LockStmt:
            /* Modes up to ROW EXCLUSIVE conflict with nothing a standby replays. */
            return ((LockStmt *) parsetree)->mode <= RowExclusiveLock
                       ? COMMAND_IS_STRICTLY_READ_ONLY
                       : COMMAND_OK_IN_READ_ONLY_TXN;
        case T_TransactionStmt:
            switch (((TransactionStmt *) parsetree)->kind) {
                case TRANS_STMT_BEGIN:
                case TRANS_STMT_START:
                case TRANS_STMT_COMMIT:
                case TRANS_STMT_ROLLBACK:
                case TRANS_STMT_SAVEPOINT:
                case TRANS_STMT_RELEASE:
                case TRANS_STMT_ROLLBACK_TO:
                    return COMMAND_IS_STRICTLY_READ_ONLY;
                case TRANS_STMT_PREPARE:
                case TRANS_STMT_COMMIT_PREPARED:
                case TRANS_STMT_ROLLBACK_PREPARED:
                    return COMMAND_OK_IN_READ_ONLY_TXN;
            }
            elog(ERROR, "unrecognized TransactionStmtKind: %d",
                 (int) ((TransactionStmt *) parsetree)->kind);
            return 0;
        case T_ClosePortalStmt:
        case T_ConstraintsSetStmt:
        case T_DeallocateStmt:
        case T_DeclareCursorStmt:
        case T_DiscardStmt:
        case T_ExecuteStmt:
        case T_FetchStmt:
        case T_LoadStmt:
        case T_PrepareStmt:
        case T_UnlistenStmt:
        case T_VariableSetStmt:
            return COMMAND_OK_IN_READ_ONLY_TXN | COMMAND_OK_IN_RECOVERY;
        case T_ClusterStmt:
        case T_ReindexStmt:
        case T_VacuumStmt:
        case T_ListenStmt:
        case T_NotifyStmt:
            return COMMAND_OK_IN_READ_ONLY_TXN;
        case T_AlterCollationStmt:
        case T_AlterDatabaseRefreshCollStmt:
        case T_AlterDatabaseSetStmt:
        case T_AlterDatabaseStmt:
        case T_AlterDefaultPrivilegesStmt:
        case T_AlterDomainStmt:
        case T_AlterEnumStmt:
        case T_AlterEventTrigStmt:
        case T_AlterExtensionContentsStmt:
        case T_AlterExtensionStmt:
        case T_AlterFdwStmt:
        case T_AlterForeignServerStmt:
        case T_AlterFunctionStmt:
        case T_AlterObjectDependsStmt:
        case T_AlterObjectSchemaStmt:
        case T_AlterOpFamilyStmt:
        case T_AlterOperatorStmt:
        case T_AlterOwnerStmt:
        case T_AlterPolicyStmt:
        case T_AlterPublicationStmt:
        case T_AlterRoleSetStmt:
        case T_AlterRoleStmt:
        case T_AlterSeqStmt:
        case T_AlterStatsStmt:
        case T_AlterSubscriptionStmt:
        case T_AlterTSConfigurationStmt:
        case T_AlterTSDictionaryStmt:
        case T_AlterTableMoveAllStmt:
        case T_AlterTablespaceOptionsStmt:
        case T_AlterTableStmt:
        case T_AlterTypeStmt:
        case T_AlterUserMappingStmt:
        case T_CommentStmt:
        case T_CompositeTypeStmt:
        case T_CreateAmStmt:
        case T_CreateCastStmt:
        case T_CreateConversionStmt:
        case T_CreateDomainStmt:
        case T_CreateEnumStmt:
        case T_CreateEventTrigStmt:
        case T_CreateExtensionStmt:
        case T_CreateFdwStmt:
        case T_CreateForeignServerStmt:
        case T_CreateForeignTableStmt:
        case T_CreateFunctionStmt:
        case T_CreateOpClassStmt:
        case T_CreateOpFamilyStmt:
        case T_CreatePLangStmt:
        case T_CreatePolicyStmt:
        case T_CreatePublicationStmt:
        case T_CreateRangeStmt:
        case T_CreateRoleStmt:
        case T_CreateSchemaStmt:
        case T_CreateSeqStmt:
        case T_CreateStatsStmt:
        case T_CreateStmt:
        case T_CreateSubscriptionStmt:
        case T_CreateTableAsStmt:
        case T_CreateTablespaceStmt:
        case T_CreateTransformStmt:
        case T_CreateTrigStmt:
        case T_MkroleMappingStmt:
        case T_NewbaseStmt:
        case T_DefineStmt:
        case T_DropOwnedStmt:
        case T_DropRoleStmt:
        case T_DropStmt:
        case T_DropSubscriptionStmt:
        case T_DropTablespaceStmt:
        case T_RmroleMappingStmt:
        case T_RmbaseStmt:
        case T_GrantRoleStmt:
        case T_GrantStmt:
        case T_ImportForeignSchemaStmt:
        case T_IndexStmt:
        case T_ReassignOwnedStmt:
        case T_RefreshMatViewStmt:
        case T_RenameStmt:
        case T_RuleStmt:
        case T_SecLabelStmt:
        case T_TruncateStmt:
        case T_ViewStmt:
            return COMMAND_IS_NOT_READ_ONLY;
        default:
            *known = false;
            return 0;
    }
}

int
ClassifyUtilityCommandAsReadOnly(Node *parsetree)
{
    bool known;
    int flags = classify_read_only(parsetree, &known);
    if (!known)
        elog(ERROR, "unrecognized node type: %d", (int) nodeTag(parsetree));
    return flags;
}

/* ---- Dispatch ------------------------------------------------------------------------ */

void
ProcessUtility(PlannedStmt *pstmt, const char *queryString, bool readOnlyTree,
               ProcessUtilityContext context, ParamList *params, QueryEnv *queryEnv,
               DestReceiver *dest, QueryCompletion *qc)
{
    Assert(IsA(pstmt, PlannedStmt));
    Assert(pstmt->commandType == CMD_UTILITY);
    Assert(queryString != nullptr);

    if (ProcessUtility_hook != nullptr)
        ProcessUtility_hook(pstmt, queryString, readOnlyTree, context, params, queryEnv, dest,
                            qc);
    else
        standard_ProcessUtility(pstmt, queryString, readOnlyTree, context, params, queryEnv,
                                dest, qc);
}

/* BEGIN's options that are settings of the new transaction. */
static void
apply_begin_options(List *options)
{
    ListCell *cell;
    foreach (cell, options) {
        DefElem *item = (DefElem *) lfirst(cell);
        if (strcmp(item->defname, "transaction_isolation") == 0 ||
            strcmp(item->defname, "transaction_read_only") == 0 ||
            strcmp(item->defname, "transaction_deferrable") == 0)
            SetQZVariable(item->defname, list_make1(item->arg), true);
    }
}

qz_noreturn static void
command_not_available(Node *parsetree)
{
    ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
            errmsg("%s is not available in this build yet",
                   GetCommandTagName(CreateCommandTag(parsetree))));
    qz_unreachable();
}

void
standard_ProcessUtility(PlannedStmt *pstmt, const char *queryString, bool readOnlyTree,
                        ProcessUtilityContext context, ParamList *params, QueryEnv *queryEnv,
                        DestReceiver *dest, QueryCompletion *qc)
{
    bool isTopLevel = context == PROCESS_UTILITY_TOPLEVEL;

    check_stack_depth();

    /* A cached plan's tree is shared: commands may scribble on theirs. */
    if (readOnlyTree)
        pstmt = copyObject(pstmt);
    Node *parsetree = pstmt->utilityStmt;

    int readonly_flags = ClassifyUtilityCommandAsReadOnly(parsetree);
    if (readonly_flags != COMMAND_IS_STRICTLY_READ_ONLY && (XactReadOnly || IsInParallelMode())) {
        const char *commandtag = GetCommandTagName(CreateCommandTag(parsetree));
        if ((readonly_flags & COMMAND_OK_IN_READ_ONLY_TXN) == 0)
            PreventCommandIfReadOnly(commandtag);
        if ((readonly_flags & COMMAND_OK_IN_PARALLEL_MODE) == 0)
            PreventCommandIfParallelMode(commandtag);
        if ((readonly_flags & COMMAND_OK_IN_RECOVERY) == 0)
            PreventCommandDuringRecovery(commandtag);
    }

    switch (nodeTag(parsetree)) {
        case T_TransactionStmt: {
            TransactionStmt *stmt = (TransactionStmt *) parsetree;
            switch (stmt->kind) {
                case TRANS_STMT_BEGIN:
                case TRANS_STMT_START:
                    BeginTransactionBlock();
                    apply_begin_options(stmt->options);
                    break;
                case TRANS_STMT_COMMIT:
                    if (!EndTransactionBlock(stmt->chain) && qc != nullptr)
                        SetQueryCompletion(qc, CMDTAG_ROLLBACK, 0);
                    break;
                case TRANS_STMT_PREPARE:
                    if (!PrepareTransactionBlock(stmt->gid) && qc != nullptr)
                        SetQueryCompletion(qc, CMDTAG_ROLLBACK, 0);
                    break;
                case TRANS_STMT_COMMIT_PREPARED:
                    PreventInTransactionBlock(isTopLevel, "COMMIT PREPARED");
                    command_not_available(parsetree);
                case TRANS_STMT_ROLLBACK_PREPARED:
                    PreventInTransactionBlock(isTopLevel, "ROLLBACK PREPARED");
                    command_not_available(parsetree);
                case TRANS_STMT_ROLLBACK:
                    UserAbortTransactionBlock(stmt->chain);
                    break;
                case TRANS_STMT_SAVEPOINT:
                    RequireTransactionBlock(isTopLevel, "SAVEPOINT");
                    command_not_available(parsetree);
                case TRANS_STMT_RELEASE:
                    RequireTransactionBlock(isTopLevel, "RELEASE SAVEPOINT");
                    command_not_available(parsetree);
                case TRANS_STMT_ROLLBACK_TO:
                    RequireTransactionBlock(isTopLevel, "ROLLBACK TO SAVEPOINT");
                    command_not_available(parsetree);
            }
            break;
        }
        case T_VariableSetStmt:
            ExecSetVariableStmt((VariableSetStmt *) parsetree, isTopLevel);
            break;
        case T_VariableShowStmt:
            GetQZVariable(((VariableShowStmt *) parsetree)->name, dest);
            break;
        case T_CheckpointStmt:
            if (!has_privs_of_role(GetUserId(), ROLE_QZ_CHECKPOINT))
                ereport(ERROR, errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                        errmsg("permission denied to execute %s command", "CHECKPOINT"),
                        errdetail("Only roles with privileges of the \"%s\" role may execute "
                                  "this command.",
                                  "qz_checkpoint"));
            RequestCheckpoint(CHECKPOINT_IMMEDIATE | CHECKPOINT_WAIT |
                              (RecoveryInProgress() ? 0 : CHECKPOINT_FORCE));
            break;
        case T_ClosePortalStmt:
            CheckRestrictedOperation("CLOSE");
            command_not_available(parsetree);
        case T_PrepareStmt:
            CheckRestrictedOperation("PREPARE");
            command_not_available(parsetree);
        case T_DeallocateStmt:
            CheckRestrictedOperation("DEALLOCATE");
            command_not_available(parsetree);
        case T_DiscardStmt:
            CheckRestrictedOperation("DISCARD");
            command_not_available(parsetree);
        case T_UnlistenStmt:
            CheckRestrictedOperation("UNLISTEN");
            command_not_available(parsetree);
        case T_ListenStmt:
            CheckRestrictedOperation("LISTEN");
            if (!AmRegularBackendProcess())
                ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("cannot execute %s within a background process", "LISTEN"));
            command_not_available(parsetree);
        case T_CreateTablespaceStmt:
            PreventInTransactionBlock(isTopLevel, "CREATE TABLESPACE");
            command_not_available(parsetree);
        case T_DropTablespaceStmt:
            PreventInTransactionBlock(isTopLevel, "DROP TABLESPACE");
            command_not_available(parsetree);
        case T_NewbaseStmt:
            PreventInTransactionBlock(isTopLevel, "CREATE DATABASE");
            command_not_available(parsetree);
        case T_RmbaseStmt:
            PreventInTransactionBlock(isTopLevel, "DROP DATABASE");
            command_not_available(parsetree);
        case T_AlterSystemStmt:
            PreventInTransactionBlock(isTopLevel, "ALTER SYSTEM");
            command_not_available(parsetree);
        case T_LockStmt:
            RequireTransactionBlock(isTopLevel, "LOCK TABLE");
            command_not_available(parsetree);
        case T_ConstraintsSetStmt:
            WarnNoTransactionBlock(isTopLevel, "SET CONSTRAINTS");
            command_not_available(parsetree);
        case T_DropStmt:
            if (((DropStmt *) parsetree)->concurrent &&
                ((DropStmt *) parsetree)->removeType == OBJECT_INDEX)
                PreventInTransactionBlock(isTopLevel, "DROP INDEX CONCURRENTLY");
            command_not_available(parsetree);
        default:
            command_not_available(parsetree);
    }

    CommandCounterIncrement();
}

/* ---- Rows from utility statements ---------------------------------------------------- */

bool
UtilityReturnsTuples(Node *parsetree)
{
    switch (nodeTag(parsetree)) {
        case T_FetchStmt: {
            FetchStmt *stmt = (FetchStmt *) parsetree;
            if (stmt->ismove)
                return false;
            Portal portal = GetPortalByName(stmt->portalname);
            return portal != nullptr && portal->result_desc != nullptr;
        }
        case T_ExecuteStmt: {
            PreparedStatement *entry =
                FetchPreparedStatement(((ExecuteStmt *) parsetree)->name, false);
            return entry != nullptr && entry->plansource->result_desc != nullptr;
        }
        case T_ExplainStmt:
        case T_VariableShowStmt:
            return true;
        default:
            /* CALL returns rows once procedures exist. */
            return false;
    }
}

TupleDesc
UtilityTupleDescriptor(Node *parsetree)
{
    switch (nodeTag(parsetree)) {
        case T_FetchStmt: {
            FetchStmt *stmt = (FetchStmt *) parsetree;
            if (stmt->ismove)
                return nullptr;
            Portal portal = GetPortalByName(stmt->portalname);
            if (portal == nullptr || portal->result_desc == nullptr)
                return nullptr;
            return CreateTupleDescCopy(portal->result_desc);
        }
        case T_ExecuteStmt: {
            PreparedStatement *entry =
                FetchPreparedStatement(((ExecuteStmt *) parsetree)->name, false);
            if (entry == nullptr || entry->plansource->result_desc == nullptr)
                return nullptr;
            return CreateTupleDescCopy(entry->plansource->result_desc);
        }
        case T_VariableShowStmt:
            return GetQZVariableResultDesc(((VariableShowStmt *) parsetree)->name);
        default:
            return nullptr;
    }
}

Query *
UtilityContainsQuery(Node *parsetree)
{
    Node *inner;
    switch (nodeTag(parsetree)) {
        case T_DeclareCursorStmt:
            inner = ((DeclareCursorStmt *) parsetree)->query;
            break;
        case T_ExplainStmt:
            inner = ((ExplainStmt *) parsetree)->query;
            break;
        case T_CreateTableAsStmt:
            inner = ((CreateTableAsStmt *) parsetree)->query;
            break;
        default:
            return nullptr;
    }
    if (inner == nullptr || !IsA(inner, Query))
        return nullptr;
    Query *query = (Query *) inner;
    if (query->commandType == CMD_UTILITY)
        return UtilityContainsQuery(query->utilityStmt);
    return query;
}

/* ---- Command tags -------------------------------------------------------------------- */

/* The words after ALTER, DROP or CREATE for an object kind; null when it has no tag. */
static const char *
object_kind_words(ObjectKind kind)
{
    switch (kind) {
        case OBJECT_ACCESS_METHOD:
            return "ACCESS METHOD";
        case OBJECT_AGGREGATE:
            return "AGGREGATE";
        case OBJECT_CAST:
            return "CAST";
        case OBJECT_COLLATION:
            return "COLLATION";
        case OBJECT_CONVERSION:
            return "CONVERSION";
        case OBJECT_DATABASE:
            return "DATABASE";
        case OBJECT_DOMAIN:
        case OBJECT_DOMCONSTRAINT:
            return "DOMAIN";
        case OBJECT_EVENT_TRIGGER:
            return "EVENT TRIGGER";
        case OBJECT_EXTENSION:
            return "EXTENSION";
        case OBJECT_FDW:
            return "FOREIGN DATA WRAPPER";
        case OBJECT_FOREIGN_SERVER:
            return "SERVER";
        case OBJECT_FOREIGN_TABLE:
            return "FOREIGN TABLE";
        case OBJECT_FUNCTION:
            return "FUNCTION";
        case OBJECT_INDEX:
            return "INDEX";
        case OBJECT_LANGUAGE:
            return "LANGUAGE";
        case OBJECT_LARGEOBJECT:
            return "LARGE OBJECT";
        case OBJECT_MATVIEW:
            return "MATERIALIZED VIEW";
        case OBJECT_OPCLASS:
            return "OPERATOR CLASS";
        case OBJECT_OPERATOR:
            return "OPERATOR";
        case OBJECT_OPFAMILY:
            return "OPERATOR FAMILY";
        case OBJECT_POLICY:
            return "POLICY";
        case OBJECT_PROCEDURE:
            return "PROCEDURE";
        case OBJECT_PUBLICATION:
            return "PUBLICATION";
        case OBJECT_ROLE:
            return "ROLE";
        case OBJECT_ROUTINE:
            return "ROUTINE";
        case OBJECT_RULE:
            return "RULE";
        case OBJECT_SCHEMA:
            return "SCHEMA";
        case OBJECT_SEQUENCE:
            return "SEQUENCE";
        case OBJECT_SUBSCRIPTION:
            return "SUBSCRIPTION";
        case OBJECT_STATISTIC_EXT:
            return "STATISTICS";
        case OBJECT_TABLE:
        case OBJECT_COLUMN:
        case OBJECT_TABCONSTRAINT:
            return "TABLE";
        case OBJECT_TABLESPACE:
            return "TABLESPACE";
        case OBJECT_TRANSFORM:
            return "TRANSFORM";
        case OBJECT_TRIGGER:
            return "TRIGGER";
        case OBJECT_TSCONFIGURATION:
            return "TEXT SEARCH CONFIGURATION";
        case OBJECT_TSDICTIONARY:
            return "TEXT SEARCH DICTIONARY";
        case OBJECT_TSPARSER:
            return "TEXT SEARCH PARSER";
        case OBJECT_TSTEMPLATE:
            return "TEXT SEARCH TEMPLATE";
        case OBJECT_TYPE:
        case OBJECT_ATTRIBUTE:
            return "TYPE";
        case OBJECT_VIEW:
            return "VIEW";
        default:
            return nullptr;
    }
}

/* The tag "<verb> <object words>", or the unknown tag when the pair has none. */
static CommandTag
object_tag(const char *verb, ObjectKind kind)
{
    const char *words = object_kind_words(kind);
    if (words == nullptr)
        return CMDTAG_UNKNOWN;
    char name[COMPLETION_TAG_BUFSIZE];
    qz_snprintf(name, sizeof(name), "%s %s", verb, words);
    return GetCommandTagEnum(name);
}

static CommandTag
transaction_tag(TransactionStmt *stmt)
{
    switch (stmt->kind) {
        case TRANS_STMT_BEGIN:
            return CMDTAG_BEGIN;
        case TRANS_STMT_START:
            return CMDTAG_START_TRANSACTION;
        case TRANS_STMT_COMMIT:
            return CMDTAG_COMMIT;
        case TRANS_STMT_ROLLBACK:
        case TRANS_STMT_ROLLBACK_TO:
            return CMDTAG_ROLLBACK;
        case TRANS_STMT_SAVEPOINT:
            return CMDTAG_SAVEPOINT;
        case TRANS_STMT_RELEASE:
            return CMDTAG_RELEASE;
        case TRANS_STMT_PREPARE:
            return CMDTAG_PREPARE_TRANSACTION;
        case TRANS_STMT_COMMIT_PREPARED:
            return CMDTAG_COMMIT_PREPARED;
        case TRANS_STMT_ROLLBACK_PREPARED:
            return CMDTAG_ROLLBACK_PREPARED;
    }
    return CMDTAG_UNKNOWN;
}

static CommandTag
select_tag(List *rowMarks, bool planned)
{
    if (rowMarks == NIL)
        return CMDTAG_SELECT;
    /* Only analysed queries know the strength of their first row mark here. */
    if (planned)
        return CMDTAG_SELECT;
    switch (((RowMarkClause *) linitial(rowMarks))->strength) {
        case LCS_FORKEYSHARE:
            return CMDTAG_SELECT_FOR_KEY_SHARE;
        case LCS_FORSHARE:
            return CMDTAG_SELECT_FOR_SHARE;
        case LCS_FORNOKEYUPDATE:
            return CMDTAG_SELECT_FOR_NO_KEY_UPDATE;
        case LCS_FORUPDATE:
            return CMDTAG_SELECT_FOR_UPDATE;
        default:
            return CMDTAG_SELECT;
    }
}

static CommandTag
command_type_tag(CmdType type, List *rowMarks, bool planned, Node *utility)
{
    switch (type) {
        case CMD_SELECT:
            return select_tag(rowMarks, planned);
        case CMD_UPDATE:
            return CMDTAG_UPDATE;
        case CMD_INSERT:
            return CMDTAG_INSERT;
        case CMD_DELETE:
            return CMDTAG_DELETE;
        case CMD_MERGE:
            return CMDTAG_MERGE;
        case CMD_UTILITY:
            return CreateCommandTag(utility);
        default:
            elog(WARNING, "unrecognized commandType: %d", (int) type);
            return CMDTAG_UNKNOWN;
    }
}

CommandTag
CreateCommandTag(Node *parsetree)
{
    switch (nodeTag(parsetree)) {
        case T_RawStmt:
            return CreateCommandTag(((RawStmt *) parsetree)->stmt);
        case T_InsertStmt:
            return CMDTAG_INSERT;
        case T_DeleteStmt:
            return CMDTAG_DELETE;
        case T_UpdateStmt:
            return CMDTAG_UPDATE;
        case T_MergeStmt:
            return CMDTAG_MERGE;
        case T_SelectStmt:
        case T_PLAssignStmt:
            return CMDTAG_SELECT;
        case T_Query: {
            Query *query = (Query *) parsetree;
            return command_type_tag(query->commandType, query->rowMarks, false,
                                    query->utilityStmt);
        }
        case T_PlannedStmt: {
            PlannedStmt *pstmt = (PlannedStmt *) parsetree;
            return command_type_tag(pstmt->commandType, pstmt->rowMarks, true,
                                    pstmt->utilityStmt);
        }
        case T_TransactionStmt:
            return transaction_tag((TransactionStmt *) parsetree);
        case T_DeclareCursorStmt:
            return CMDTAG_DECLARE_CURSOR;
        case T_ClosePortalStmt:
            return ((ClosePortalStmt *) parsetree)->portalname == nullptr
                       ? CMDTAG_CLOSE_CURSOR_ALL
                       : CMDTAG_CLOSE_CURSOR;
        case T_FetchStmt:
            return ((FetchStmt *) parsetree)->ismove ? CMDTAG_MOVE : CMDTAG_FETCH;
        case T_CreateDomainStmt:
            return CMDTAG_CREATE_DOMAIN;
        case T_CreateSchemaStmt:
            return CMDTAG_CREATE_SCHEMA;
        case T_CreateStmt:
            return CMDTAG_CREATE_TABLE;
        case T_CreateTablespaceStmt:
            return CMDTAG_CREATE_TABLESPACE;
        case T_DropTablespaceStmt:
            return CMDTAG_DROP_TABLESPACE;
        case T_AlterTablespaceOptionsStmt:
            return CMDTAG_ALTER_TABLESPACE;
        case T_CreateExtensionStmt:
            return CMDTAG_CREATE_EXTENSION;
        case T_AlterExtensionStmt:
        case T_AlterExtensionContentsStmt:
            return CMDTAG_ALTER_EXTENSION;
        case T_CreateFdwStmt:
            return CMDTAG_CREATE_FOREIGN_DATA_WRAPPER;
        case T_AlterFdwStmt:
            return CMDTAG_ALTER_FOREIGN_DATA_WRAPPER;
        case T_CreateForeignServerStmt:
            return CMDTAG_CREATE_SERVER;
        case T_AlterForeignServerStmt:
            return CMDTAG_ALTER_SERVER;
        case T_MkroleMappingStmt:
            return CMDTAG_CREATE_USER_MAPPING;
        case T_AlterUserMappingStmt:
            return CMDTAG_ALTER_USER_MAPPING;
        case T_RmroleMappingStmt:
            return CMDTAG_DROP_USER_MAPPING;
        case T_CreateForeignTableStmt:
            return CMDTAG_CREATE_FOREIGN_TABLE;
        case T_ImportForeignSchemaStmt:
            return CMDTAG_IMPORT_FOREIGN_SCHEMA;
        case T_DropStmt:
            return object_tag("DROP", ((DropStmt *) parsetree)->removeType);
        case T_TruncateStmt:
            return CMDTAG_TRUNCATE_TABLE;
        case T_CommentStmt:
            return CMDTAG_COMMENT;
        case T_SecLabelStmt:
            return CMDTAG_SECURITY_LABEL;
        case T_CopyStmt:
            return CMDTAG_COPY;
        case T_RenameStmt: {
            RenameStmt *stmt = (RenameStmt *) parsetree;
            /* A column or attribute is renamed through its relation's kind. */
            ObjectKind kind = stmt->renameType == OBJECT_COLUMN ||
                                      stmt->renameType == OBJECT_ATTRIBUTE
                                  ? stmt->relationType
                                  : stmt->renameType;
            return object_tag("ALTER", kind);
        }
        case T_AlterObjectDependsStmt:
            return object_tag("ALTER", ((AlterObjectDependsStmt *) parsetree)->objectType);
        case T_AlterObjectSchemaStmt:
            return object_tag("ALTER", ((AlterObjectSchemaStmt *) parsetree)->objectType);
        case T_AlterOwnerStmt:
            return object_tag("ALTER", ((AlterOwnerStmt *) parsetree)->objectType);
        case T_AlterTableMoveAllStmt:
            return object_tag("ALTER", ((AlterTableMoveAllStmt *) parsetree)->objtype);
        case T_AlterTableStmt:
            return object_tag("ALTER", ((AlterTableStmt *) parsetree)->objtype);
        case T_AlterDomainStmt:
            return CMDTAG_ALTER_DOMAIN;
        case T_AlterFunctionStmt:
            switch (((AlterFunctionStmt *) parsetree)->objtype) {
                case OBJECT_FUNCTION:
                    return CMDTAG_ALTER_FUNCTION;
                case OBJECT_PROCEDURE:
                    return CMDTAG_ALTER_PROCEDURE;
                case OBJECT_ROUTINE:
                    return CMDTAG_ALTER_ROUTINE;
                default:
                    return CMDTAG_UNKNOWN;
            }
        case T_GrantStmt:
            return ((GrantStmt *) parsetree)->is_grant ? CMDTAG_GRANT : CMDTAG_REVOKE;
        case T_GrantRoleStmt:
            return ((GrantRoleStmt *) parsetree)->is_grant ? CMDTAG_GRANT_ROLE
                                                            : CMDTAG_REVOKE_ROLE;
        case T_AlterDefaultPrivilegesStmt:
            return CMDTAG_ALTER_DEFAULT_PRIVILEGES;
        case T_DefineStmt:
            return object_tag("CREATE", ((DefineStmt *) parsetree)->kind);
        case T_CompositeTypeStmt:
        case T_CreateEnumStmt:
        case T_CreateRangeStmt:
            return CMDTAG_CREATE_TYPE;
        case T_AlterEnumStmt:
        case T_AlterTypeStmt:
            return CMDTAG_ALTER_TYPE;
        case T_ViewStmt:
            return CMDTAG_CREATE_VIEW;
        case T_CreateFunctionStmt:
            return ((CreateFunctionStmt *) parsetree)->is_procedure ? CMDTAG_CREATE_PROCEDURE
                                                                    : CMDTAG_CREATE_FUNCTION;
        case T_IndexStmt:
            return CMDTAG_CREATE_INDEX;
        case T_RuleStmt:
            return CMDTAG_CREATE_RULE;
        case T_CreateSeqStmt:
            return CMDTAG_CREATE_SEQUENCE;
        case T_AlterSeqStmt:
            return CMDTAG_ALTER_SEQUENCE;
        case T_DoStmt:
            return CMDTAG_DO;
        case T_NewbaseStmt:
            return CMDTAG_CREATE_DATABASE;
        case T_AlterDatabaseStmt:
        case T_AlterDatabaseRefreshCollStmt:
        case T_AlterDatabaseSetStmt:
            return CMDTAG_ALTER_DATABASE;
        case T_RmbaseStmt:
            return CMDTAG_DROP_DATABASE;
        case T_NotifyStmt:
            return CMDTAG_NOTIFY;
        case T_ListenStmt:
            return CMDTAG_LISTEN;
        case T_UnlistenStmt:
            return CMDTAG_UNLISTEN;
        case T_LoadStmt:
            return CMDTAG_LOAD;
        case T_CallStmt:
            return CMDTAG_CALL;
        case T_ClusterStmt:
            return CMDTAG_CLUSTER;
        case T_VacuumStmt:
            return ((VacuumStmt *) parsetree)->is_vacuumcmd ? CMDTAG_VACUUM : CMDTAG_ANALYZE;
        case T_ExplainStmt:
            return CMDTAG_EXPLAIN;
        case T_CreateTableAsStmt: {
            CreateTableAsStmt *stmt = (CreateTableAsStmt *) parsetree;
            if (stmt->objtype == OBJECT_MATVIEW)
                return CMDTAG_CREATE_MATERIALIZED_VIEW;
            if (stmt->objtype == OBJECT_TABLE)
                return stmt->is_select_into ? CMDTAG_SELECT_INTO : CMDTAG_CREATE_TABLE_AS;
            return CMDTAG_UNKNOWN;
        }
        case T_RefreshMatViewStmt:
            return CMDTAG_REFRESH_MATERIALIZED_VIEW;
        case T_AlterSystemStmt:
            return CMDTAG_ALTER_SYSTEM;
        case T_VariableSetStmt:
            switch (((VariableSetStmt *) parsetree)->kind) {
                case VAR_RESET:
                case VAR_RESET_ALL:
                    return CMDTAG_RESET;
                default:
                    return CMDTAG_SET;
            }
        case T_VariableShowStmt:
            return CMDTAG_SHOW;
        case T_DiscardStmt:
            switch (((DiscardStmt *) parsetree)->target) {
                case DISCARD_ALL:
                    return CMDTAG_DISCARD_ALL;
                case DISCARD_PLANS:
                    return CMDTAG_DISCARD_PLANS;
                case DISCARD_TEMP:
                    return CMDTAG_DISCARD_TEMP;
                case DISCARD_SEQUENCES:
                    return CMDTAG_DISCARD_SEQUENCES;
            }
            return CMDTAG_UNKNOWN;
        case T_CreateTransformStmt:
            return CMDTAG_CREATE_TRANSFORM;
        case T_CreateTrigStmt:
            return CMDTAG_CREATE_TRIGGER;
        case T_CreateEventTrigStmt:
            return CMDTAG_CREATE_EVENT_TRIGGER;
        case T_AlterEventTrigStmt:
            return CMDTAG_ALTER_EVENT_TRIGGER;
        case T_CreatePLangStmt:
            return CMDTAG_CREATE_LANGUAGE;
        case T_CreateRoleStmt:
            return CMDTAG_CREATE_ROLE;
        case T_AlterRoleStmt:
        case T_AlterRoleSetStmt:
            return CMDTAG_ALTER_ROLE;
        case T_DropRoleStmt:
            return CMDTAG_DROP_ROLE;
        case T_DropOwnedStmt:
            return CMDTAG_DROP_OWNED;
        case T_ReassignOwnedStmt:
            return CMDTAG_REASSIGN_OWNED;
        case T_LockStmt:
            return CMDTAG_LOCK_TABLE;
        case T_ConstraintsSetStmt:
            return CMDTAG_SET_CONSTRAINTS;
        case T_CheckpointStmt:
            return CMDTAG_CHECKPOINT;
        case T_ReindexStmt:
            return CMDTAG_REINDEX;
        case T_CreateConversionStmt:
            return CMDTAG_CREATE_CONVERSION;
        case T_CreateCastStmt:
            return CMDTAG_CREATE_CAST;
        case T_CreateOpClassStmt:
            return CMDTAG_CREATE_OPERATOR_CLASS;
        case T_CreateOpFamilyStmt:
            return CMDTAG_CREATE_OPERATOR_FAMILY;
        case T_AlterOpFamilyStmt:
            return CMDTAG_ALTER_OPERATOR_FAMILY;
        case T_AlterOperatorStmt:
            return CMDTAG_ALTER_OPERATOR;
        case T_AlterTSDictionaryStmt:
            return CMDTAG_ALTER_TEXT_SEARCH_DICTIONARY;
        case T_AlterTSConfigurationStmt:
            return CMDTAG_ALTER_TEXT_SEARCH_CONFIGURATION;
        case T_CreatePolicyStmt:
            return CMDTAG_CREATE_POLICY;
        case T_AlterPolicyStmt:
            return CMDTAG_ALTER_POLICY;
        case T_CreateAmStmt:
            return CMDTAG_CREATE_ACCESS_METHOD;
        case T_CreatePublicationStmt:
            return CMDTAG_CREATE_PUBLICATION;
        case T_AlterPublicationStmt:
            return CMDTAG_ALTER_PUBLICATION;
        case T_CreateSubscriptionStmt:
            return CMDTAG_CREATE_SUBSCRIPTION;
        case T_AlterSubscriptionStmt:
            return CMDTAG_ALTER_SUBSCRIPTION;
        case T_DropSubscriptionStmt:
            return CMDTAG_DROP_SUBSCRIPTION;
        case T_AlterCollationStmt:
            return CMDTAG_ALTER_COLLATION;
        case T_PrepareStmt:
            return CMDTAG_PREPARE;
        case T_ExecuteStmt:
            return CMDTAG_EXECUTE;
        case T_CreateStatsStmt:
            return CMDTAG_CREATE_STATISTICS;
        case T_AlterStatsStmt:
            return CMDTAG_ALTER_STATISTICS;
        case T_DeallocateStmt:
            return ((DeallocateStmt *) parsetree)->name == nullptr ? CMDTAG_DEALLOCATE_ALL
                                                                   : CMDTAG_DEALLOCATE;
        default:
            elog(WARNING, "unrecognized node type: %d", (int) nodeTag(parsetree));
            return CMDTAG_UNKNOWN;
    }
}

/* ---- Log classes --------------------------------------------------------------------- */

/* A boolean option's value: no value is true; an unreadable one counts as false here. */
static bool
option_is_true(DefElem *option)
{
    if (option->arg == nullptr)
        return true;
    switch (nodeTag(option->arg)) {
        case T_Integer:
            return ((Integer *) option->arg)->intval != 0;
        case T_Boolean:
            return ((Boolean *) option->arg)->boolval;
        case T_String: {
            bool result = false;
            return parse_bool(((String *) option->arg)->strval, &result) && result;
        }
        default:
            return false;
    }
}

/* EXPLAIN is logged as its query only with ANALYZE (the last such option counts). */
static bool
explain_analyzes(ExplainStmt *stmt)
{
    bool analyze = false;
    ListCell *cell;
    foreach (cell, stmt->options) {
        DefElem *option = (DefElem *) lfirst(cell);
        if (strcmp(option->defname, "analyze") == 0)
            analyze = option_is_true(option);
    }
    return analyze;
}

static LogStmtLevel
command_type_log_level(CmdType type, Node *utility)
{
    switch (type) {
        case CMD_SELECT:
            return LOGSTMT_ALL;
        case CMD_UPDATE:
        case CMD_INSERT:
        case CMD_DELETE:
        case CMD_MERGE:
            return LOGSTMT_MOD;
        case CMD_UTILITY:
            return GetCommandLogLevel(utility);
        default:
            elog(WARNING, "unrecognized commandType: %d", (int) type);
            return LOGSTMT_ALL;
    }
}

LogStmtLevel
GetCommandLogLevel(Node *parsetree)
{
    switch (nodeTag(parsetree)) {
        case T_RawStmt:
            return GetCommandLogLevel(((RawStmt *) parsetree)->stmt);
        case T_InsertStmt:
        case T_DeleteStmt:
        case T_UpdateStmt:
        case T_MergeStmt:
        case T_TruncateStmt:
            return LOGSTMT_MOD;
        case T_SelectStmt:
            return ((SelectStmt *) parsetree)->intoClause != nullptr ? LOGSTMT_DDL
                                                                      : LOGSTMT_ALL;
        case T_PLAssignStmt:
        case T_TransactionStmt:
        case T_DeclareCursorStmt:
        case T_ClosePortalStmt:
        case T_FetchStmt:
        case T_NotifyStmt:
        case T_ListenStmt:
        case T_UnlistenStmt:
        case T_DoStmt:
        case T_CallStmt:
        case T_LoadStmt:
        case T_VacuumStmt:
        case T_VariableSetStmt:
        case T_VariableShowStmt:
        case T_DiscardStmt:
        case T_LockStmt:
        case T_ConstraintsSetStmt:
        case T_CheckpointStmt:
        case T_ReindexStmt:
        case T_DeallocateStmt:
            return LOGSTMT_ALL;
        case T_CopyStmt:
            return ((CopyStmt *) parsetree)->is_from ? LOGSTMT_MOD : LOGSTMT_ALL;
        case T_PrepareStmt:
            return GetCommandLogLevel(((PrepareStmt *) parsetree)->query);
        case T_ExecuteStmt: {
            PreparedStatement *entry =
                FetchPreparedStatement(((ExecuteStmt *) parsetree)->name, false);
            if (entry != nullptr && entry->plansource->raw_statement != nullptr)
                return GetCommandLogLevel(entry->plansource->raw_statement->stmt);
            return LOGSTMT_ALL;
        }
        case T_ExplainStmt: {
            ExplainStmt *stmt = (ExplainStmt *) parsetree;
            if (explain_analyzes(stmt))
                return GetCommandLogLevel(stmt->query);
            return LOGSTMT_ALL;
        }
        case T_Query: {
            Query *query = (Query *) parsetree;
            return command_type_log_level(query->commandType, query->utilityStmt);
        }
        case T_PlannedStmt: {
            PlannedStmt *pstmt = (PlannedStmt *) parsetree;
            return command_type_log_level(pstmt->commandType, pstmt->utilityStmt);
        }
        default: {
            /* Every other statement defines or changes objects. */
            bool known;
            (void) classify_read_only(parsetree, &known);
            if (known)
                return LOGSTMT_DDL;
            elog(WARNING, "unrecognized node type: %d", (int) nodeTag(parsetree));
            return LOGSTMT_ALL;
        }
    }
}
