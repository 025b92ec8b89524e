/*
 * query_messages.cpp
 *    The simple and extended query messages of the protocol.
 *
 * PLACEHOLDER until statements can run: every query message is refused with an ERROR, which
 * the command loop reports as for any failed message (and, for the extended messages, skips
 * the rest of the pipeline until Sync).
 */
#include "norvex.h"

#include "tcop/query_messages.h"

qz_noreturn static void
not_available(void)
{
    ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
            errmsg("statements cannot run in this build yet"));
    qz_unreachable();
}

void
exec_simple_query(const char *query_string)
{
    not_available();
}

void
exec_parse_message(const char *query_string, const char *stmt_name, Oid *paramTypes,
                   int numParams)
{
    not_available();
}

void
exec_bind_message(StringInfo input_message)
{
    not_available();
}

void
exec_execute_message(const char *portal_name, long max_rows)
{
    not_available();
}

void
exec_describe_statement_message(const char *stmt_name)
{
    not_available();
}

void
exec_describe_portal_message(const char *portal_name)
{
    not_available();
}
