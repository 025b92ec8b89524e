/*
 * client_support/name_pattern.h
 *    Shell-style name patterns ("public.t*", "\"My Table\"") as the client programs accept
 *    them, turned into anchored regular expressions and into the WHERE clauses of catalog
 *    queries that use them.
 *
 * Outside double quotes a pattern folds upper-case letters to lower case, "*" matches any
 * text, "?" any one character and "." separates database, schema and object name; inside
 * double quotes every character stands for itself.
 */
#ifndef CLIENT_SUPPORT_NAME_PATTERN_H
#define CLIENT_SUPPORT_NAME_PATTERN_H

#include "qz_frontend.h"

#include "libzk-fe.h"

/*
 * Converts the pattern into one regular expression per part, each "^(...)$". With a
 * database buffer the pattern has up to three parts, with only a schema buffer two, else
 * one; the last part goes to name_buffer, the one before to schema_buffer, the first of
 * three to database_buffer (as typed, without regular-expression syntax, when
 * want_literal_database). force_escape makes regular-expression characters literal outside
 * quotes too. *dot_count receives the number of separating dots the pattern had.
 */
void pattern_to_regex(int encoding, ZkTextBuffer *database_buffer, ZkTextBuffer *schema_buffer,
                      ZkTextBuffer *name_buffer, const char *pattern, bool force_escape,
                      bool want_literal_database, int *dot_count);

/*
 * Appends the conditions that restrict a catalog query to the objects the pattern names
 * ("WHERE " for the first condition when have_where is false, "  AND " otherwise). With no
 * pattern, or a pattern without a schema part, the visibility rule (if any) applies
 * instead of a schema condition. Returns whether a condition was added.
 */
bool append_name_pattern_where_clause(ZkConn *conn, ZkTextBuffer *buffer, const char *pattern,
                                      bool have_where, bool force_escape,
                                      const char *schema_column, const char *name_column,
                                      const char *alternative_name_column,
                                      const char *visibility_rule,
                                      ZkTextBuffer *database_buffer, int *dot_count);

#endif /* CLIENT_SUPPORT_NAME_PATTERN_H */
