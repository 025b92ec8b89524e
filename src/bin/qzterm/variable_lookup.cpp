/*
 * variable_lookup.cpp
 *    Substitution of the terminal's variables into scanned text: plain, as an SQL literal
 *    or identifier quoted by the connection, or as one shell argument.
 *
 * Nothing is substituted inside an \if branch that is not taken, so a skipped branch can
 * neither fail on an unquotable value nor run anything it names.
 */
#include "qz_frontend.h"

#include <cstring>

#include "client_support/conditional.h"
#include "client_support/shell_quote.h"
#include "common/logging.h"
#include "settings.h"
#include "variables.h"

const SqlScanCallbacks terminal_scan_callbacks = {terminal_variable_lookup};

/* The value quoted as an SQL literal or identifier by the connection, or null (reported). */
static char *
quote_for_sql(const char *value, VariableQuoteKind quote_kind)
{
    ZkConn *connection = terminal_settings.connection;
    if (connection == nullptr) {
        fe_log_message(QZ_LOG_ERROR, QZ_LOG_PRIMARY, _("cannot escape without active connection"));
        return nullptr;
    }
    char *quoted = quote_kind == VAR_QUOTE_SQL_LITERAL
                       ? ZKquoteLiteral(connection, value, strlen(value))
                       : ZKquoteIdentifier(connection, value, strlen(value));
    if (quoted == nullptr) {
        fe_log_message(QZ_LOG_INFO, QZ_LOG_PRIMARY, "%s", ZKconnErrorText(connection));
        return nullptr;
    }
    char *copy = fe_strdup(quoted);
    ZKfreeMemory(quoted);
    return copy;
}

/* The value as one shell argument, or null (reported) when no shell could take it whole. */
static char *
quote_for_shell(const char *value)
{
    if (strpbrk(value, "\n\r") != nullptr) {
        fe_log_message(QZ_LOG_ERROR, QZ_LOG_PRIMARY,
                       _("shell command argument contains a newline or carriage return: \"%s\""),
                       value);
        return nullptr;
    }
    ZkTextBuffer *buffer = ZKbufferCreate();
    bool ok = append_shell_quoted_noerror(buffer, value) && !ZKbufferBroken(buffer);
    char *copy = ok ? fe_strdup(buffer->data) : nullptr;
    ZKbufferDestroy(buffer);
    return copy;
}

char *
terminal_variable_lookup(const char *name, VariableQuoteKind quote_kind, void *passthrough)
{
    const CondStack *stack = (const CondStack *) passthrough;
    if (stack != nullptr && !cond_stack_is_active(stack))
        return nullptr;

    const char *value = variable_value(terminal_settings.variables, name);
    if (value == nullptr)
        return nullptr;

    switch (quote_kind) {
    case VAR_QUOTE_PLAIN:
        return fe_strdup(value);
    case VAR_QUOTE_SQL_LITERAL:
    case VAR_QUOTE_SQL_IDENTIFIER:
        return quote_for_sql(value, quote_kind);
    case VAR_QUOTE_SHELL_ARG:
        return quote_for_shell(value);
    }
    return nullptr;
}
