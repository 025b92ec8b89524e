/*
 * tcop/query_messages.h
 *    The simple and extended query messages of the protocol.
 */
#ifndef TCOP_QUERY_MESSAGES_H
#define TCOP_QUERY_MESSAGES_H

#include "lib/stringinfo.h"

void exec_simple_query(const char *query_string);
void exec_parse_message(const char *query_string, const char *stmt_name, Oid *paramTypes,
                        int numParams);
void exec_bind_message(StringInfo input_message);
void exec_execute_message(const char *portal_name, long max_rows);
void exec_describe_statement_message(const char *stmt_name);
void exec_describe_portal_message(const char *portal_name);

/* Drops the unnamed prepared statement, if there is one (Close of the empty name). */
void discard_unnamed_statement(void);

#endif /* TCOP_QUERY_MESSAGES_H */
