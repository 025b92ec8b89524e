/*
 * prepare.cpp
 *    Prepared statements of a session.
 *
 * PLACEHOLDER until prepared statements exist: the protocol's named statements in a list
 * kept in the top memory context (PREPARE, EXECUTE and DEALLOCATE come with their commands).
 */
#include "norvex.h"

#include "access/xact.h"
#include "commands/prepare.h"
#include "nodes/qz_list.h"
#include "utils/memutils.h"

static List *prepared_statements = NIL;

static ListCell *
find_statement(const char *stmt_name)
{
    ListCell *cell;
    foreach (cell, prepared_statements) {
        if (strcmp(((PreparedStatement *) lfirst(cell))->stmt_name, stmt_name) == 0)
            return cell;
    }
    return nullptr;
}

void
StorePreparedStatement(const char *stmt_name, CachedPlanSource *plansource, bool from_sql)
{
    if (find_statement(stmt_name) != nullptr)
        ereport(ERROR, errcode(ERRCODE_DUPLICATE_PREPARED_STATEMENT),
                errmsg("prepared statement \"%s\" already exists", stmt_name));
    MemoryContext old = MemoryContextSwitchTo(TopMemoryContext);
    PreparedStatement *entry = (PreparedStatement *) palloc0(sizeof(PreparedStatement));
    strlcpy(entry->stmt_name, stmt_name, sizeof(entry->stmt_name));
    entry->plansource = plansource;
    entry->from_sql = from_sql;
    entry->prepare_time = GetCurrentStatementStartTimestamp();
    SaveCachedPlan(plansource);
    prepared_statements = lappend(prepared_statements, entry);
    MemoryContextSwitchTo(old);
}

PreparedStatement *
FetchPreparedStatement(const char *stmt_name, bool throwError)
{
    ListCell *cell = find_statement(stmt_name);
    if (cell != nullptr)
        return (PreparedStatement *) lfirst(cell);
    if (throwError)
        ereport(ERROR, errcode(ERRCODE_INVALID_SQL_STATEMENT_NAME),
                errmsg("prepared statement \"%s\" does not exist", stmt_name));
    return nullptr;
}

void
DropPreparedStatement(const char *stmt_name, bool showError)
{
    ListCell *cell = find_statement(stmt_name);
    if (cell == nullptr) {
        if (showError)
            ereport(ERROR, errcode(ERRCODE_INVALID_SQL_STATEMENT_NAME),
                    errmsg("prepared statement \"%s\" does not exist", stmt_name));
        return;
    }
    PreparedStatement *entry = (PreparedStatement *) lfirst(cell);
    prepared_statements = list_delete_cell(prepared_statements, cell);
    DropCachedPlan(entry->plansource);
    pfree(entry);
}
