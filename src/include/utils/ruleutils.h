/*
 * utils/ruleutils.h
 *    Deparsing: SQL text of catalog objects for messages and dumps.
 *
 * PLACEHOLDER until the deparser exists (see ruleutils.cpp).
 */
#ifndef UTILS_RULEUTILS_H
#define UTILS_RULEUTILS_H

/* The operator class's name, schema-qualified when not visible on the search path. */
char *generate_opclass_name(Oid opclass_id);

/* The key-column definitions of an index, separated by ", " (pretty: minimal parentheses). */
char *qz_get_indexdef_columns(Oid index_id, bool pretty);

#endif /* UTILS_RULEUTILS_H */
