/*
 * name_pattern.cpp
 *    Name patterns of the client programs turned into anchored regular expressions, one per
 *    dotted part, and into the conditions of catalog queries that match names against them.
 *
 * Relies on the client library for character lengths (a multibyte character is copied
 * whole, so that none of its bytes is taken for pattern syntax) and for literal quoting.
 *
 * Invariant: every regular expression produced is "^(" ... ")$", so a pattern matches whole
 * names only, and its alternatives ("a|b") cannot escape the anchors.
 */
#include "qz_frontend.h"

#include "client_support/name_pattern.h"

#include <cctype>

#include "client_support/string_utils.h"
#include "mb/qz_wchar.h"

/* At most database, schema and name. */
#define MAX_PATTERN_PARTS 3

/* Characters with a meaning in a regular expression, made literal when quoting asks. */
static const char regex_special_characters[] = "|*+?()[]{}.^$\\";

void
pattern_to_regex(int encoding, ZkTextBuffer *database_buffer, ZkTextBuffer *schema_buffer,
                 ZkTextBuffer *name_buffer, const char *pattern, bool force_escape,
                 bool want_literal_database, int *dot_count)
{
    ZkTextBuffer parts[MAX_PATTERN_PARTS];
    ZkTextBuffer literal_database;
    int part_limit = database_buffer != nullptr ? 3 : schema_buffer != nullptr ? 2 : 1;
    int part = 0;
    bool in_quotes = false;

    for (ZkTextBuffer &buffer : parts)
        ZKbufferInit(&buffer);
    ZKbufferInit(&literal_database);
    *dot_count = 0;

    /* The database part is also kept as typed, for callers that compare it by name. */
    bool keep_literal = want_literal_database && database_buffer != nullptr;
    auto literal = [&](const char *text, size_t length) {
        if (keep_literal && part == 0)
            ZKbufferAppendBytes(&literal_database, text, length);
    };

    ZKbufferAppendText(&parts[part], "^(");
    for (const char *p = pattern; *p != '\0';) {
        char c = *p;
        ZkTextBuffer *current = &parts[part];

        if (c == '"') {
            if (in_quotes && p[1] == '"') {
                /* Two double quotes inside quotes stand for one. */
                ZKbufferAppendChar(current, '"');
                literal("\"", 1);
                p++;
            } else {
                in_quotes = !in_quotes;
            }
            p++;
        } else if (!in_quotes && isupper((unsigned char) c) &&
                   (!IS_HIGHBIT_SET(c) || ZKcharLengthBounded(p, encoding) == 1)) {
            /* Only a whole character is folded, never a byte of a multibyte one. */
            char lower = (char) qz_tolower((unsigned char) c);
            ZKbufferAppendChar(current, lower);
            literal(&lower, 1);
            p++;
        } else if (!in_quotes && c == '*') {
            ZKbufferAppendText(current, ".*");
            literal("*", 1);
            p++;
        } else if (!in_quotes && c == '?') {
            ZKbufferAppendChar(current, '.');
            literal("?", 1);
            p++;
        } else if (!in_quotes && c == '.') {
            (*dot_count)++;
            if (part < part_limit - 1) {
                ZKbufferAppendText(current, ")$");
                part++;
                ZKbufferAppendText(&parts[part], "^(");
            } else {
                /* No part left to separate: the dot matches any character. */
                ZKbufferAppendChar(current, '.');
                literal(".", 1);
            }
            p++;
        } else if (c == '$') {
            /* "$" is literal everywhere: names such as "price$" are common. */
            ZKbufferAppendText(current, "\\$");
            literal("$", 1);
            p++;
        } else {
            size_t length = (size_t) ZKcharLengthBounded(p, encoding);
            if (length == 0)
                length = 1;
            if (((in_quotes || force_escape) && strchr(regex_special_characters, c) != nullptr) ||
                (c == '[' && p[1] == ']'))
                ZKbufferAppendChar(current, '\\');
            ZKbufferAppendBytes(current, p, length);
            literal(p, length);
            p += length;
        }
    }
    ZKbufferAppendText(&parts[part], ")$");

    /* The last part is the name, the one before the schema, the first of three the database. */
    ZKbufferAppendText(name_buffer, parts[part].data);
    if (part >= 1 && schema_buffer != nullptr)
        ZKbufferAppendText(schema_buffer, parts[part - 1].data);
    if (part == 2) {
        if (keep_literal)
            ZKbufferAppendText(database_buffer, literal_database.data);
        else
            ZKbufferAppendText(database_buffer, parts[0].data);
    }

    for (ZkTextBuffer &buffer : parts)
        ZKbufferTerm(&buffer);
    ZKbufferTerm(&literal_database);
}

/* Starts the next condition: "WHERE " for the first, "  AND " for the others. */
static void
begin_condition(ZkTextBuffer *buffer, bool *have_where, bool *added)
{
    ZKbufferAppendText(buffer, *have_where ? "  AND " : "WHERE ");
    *have_where = true;
    *added = true;
}

/* "column OPERATOR(qz_catalog.~) 'regex'" with the collation that makes it deterministic. */
static void
append_regex_match(ZkConn *conn, ZkTextBuffer *buffer, const char *column, const char *regex)
{
    ZKbufferAppendPrintf(buffer, "%s OPERATOR(qz_catalog.~) ", column);
    append_quoted_literal_conn(buffer, regex, conn);
    if (ZKserverVersionNumber(conn) >= 120000)
        ZKbufferAppendText(buffer, " COLLATE qz_catalog.default");
}

/* True when a part's expression restricts anything: it exists and is not "match all". */
static bool
is_restricting_regex(const ZkTextBuffer &regex)
{
    return regex.len > 2 && strcmp(regex.data, "^(.*)$") != 0;
}

bool
append_name_pattern_where_clause(ZkConn *conn, ZkTextBuffer *buffer, const char *pattern,
                                 bool have_where, bool force_escape,
                                 const char *schema_column, const char *name_column,
                                 const char *alternative_name_column,
                                 const char *visibility_rule,
                                 ZkTextBuffer *database_buffer, int *dot_count)
{
    bool added = false;

    if (pattern == nullptr) {
        if (visibility_rule != nullptr) {
            begin_condition(buffer, &have_where, &added);
            ZKbufferAppendPrintf(buffer, "%s\n", visibility_rule);
        }
        return added;
    }

    ZkTextBuffer schema_regex;
    ZkTextBuffer name_regex;
    int local_dot_count;
    ZKbufferInit(&schema_regex);
    ZKbufferInit(&name_regex);
    if (dot_count == nullptr)
        dot_count = &local_dot_count;

    pattern_to_regex(ZKconnClientEncoding(conn),
                     schema_column != nullptr ? database_buffer : nullptr,
                     schema_column != nullptr ? &schema_regex : nullptr, &name_regex, pattern,
                     force_escape, true, dot_count);

    if (name_column != nullptr && is_restricting_regex(name_regex)) {
        begin_condition(buffer, &have_where, &added);
        if (alternative_name_column != nullptr) {
            ZKbufferAppendChar(buffer, '(');
            append_regex_match(conn, buffer, name_column, name_regex.data);
            ZKbufferAppendText(buffer, "\n        OR ");
            append_regex_match(conn, buffer, alternative_name_column, name_regex.data);
            ZKbufferAppendText(buffer, ")\n");
        } else {
            append_regex_match(conn, buffer, name_column, name_regex.data);
            ZKbufferAppendChar(buffer, '\n');
        }
    }

    /* A schema named by the pattern replaces the visibility rule; "*." means every schema. */
    if (schema_column != nullptr && schema_regex.len > 2) {
        if (is_restricting_regex(schema_regex)) {
            begin_condition(buffer, &have_where, &added);
            append_regex_match(conn, buffer, schema_column, schema_regex.data);
            ZKbufferAppendChar(buffer, '\n');
        }
    } else if (visibility_rule != nullptr) {
        begin_condition(buffer, &have_where, &added);
        ZKbufferAppendPrintf(buffer, "%s\n", visibility_rule);
    }

    ZKbufferTerm(&schema_regex);
    ZKbufferTerm(&name_regex);
    return added;
}
