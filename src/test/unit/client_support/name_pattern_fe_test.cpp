/*
 * name_pattern_fe_test.cpp
 *    Name patterns: the regular expressions of each dotted part (case folding, wildcards,
 *    quoting, characters escaped, multibyte characters kept whole, surplus dots), and the
 *    catalog conditions built from them against servers of different versions.
 */
#include <gtest/gtest.h>

#include "qz_frontend.h"

#include <string>

#include "client_support/name_pattern.h"
#include "mb/qz_wchar.h"
#include "scripted_connection.h"

namespace
{

/* Which buffers a conversion is given. */
enum class NamePatternParts { name, schema, database, literal_database };

struct NamePatternResult
{
    std::string database;
    std::string schema;
    std::string name;
    int dots;
};

NamePatternResult
name_pattern_convert(const char *pattern, NamePatternParts parts, bool force_escape = false,
                     int encoding = QZ_UTF8)
{
    ZkTextBuffer database, schema, name;
    ZKbufferInit(&database);
    ZKbufferInit(&schema);
    ZKbufferInit(&name);
    bool with_database = parts == NamePatternParts::database ||
                         parts == NamePatternParts::literal_database;
    bool with_schema = parts != NamePatternParts::name;
    NamePatternResult result;
    pattern_to_regex(encoding, with_database ? &database : nullptr,
                     with_schema ? &schema : nullptr, &name, pattern, force_escape,
                     parts == NamePatternParts::literal_database, &result.dots);
    result.database = database.data;
    result.schema = schema.data;
    result.name = name.data;
    ZKbufferTerm(&database);
    ZKbufferTerm(&schema);
    ZKbufferTerm(&name);
    return result;
}

} // namespace

TEST(ClientNamePattern, PatternsBecomeAnchoredExpressions)
{
    using P = NamePatternParts;
    struct Case
    {
        const char *pattern;
        P parts;
        bool force_escape;
        const char *database;
        const char *schema;
        const char *name;
        int dots;
    };
    const Case cases[] = {
        {"Public.T*", P::schema, false, "", "^(public)$", "^(t.*)$", 1},
        {"abc", P::schema, false, "", "", "^(abc)$", 0},
        {"", P::name, false, "", "", "^()$", 0},
        {"a?c", P::name, false, "", "", "^(a.c)$", 0},
        /* Without a part left, a dot stays a regular-expression character. */
        {"a.b.c", P::schema, false, "", "^(a)$", "^(b.c)$", 2},
        {"a.b", P::name, false, "", "", "^(a.b)$", 1},
        {"a.b.c.d", P::database, false, "^(a)$", "^(b)$", "^(c.d)$", 3},
        {"My*Db.s.T", P::database, false, "^(my.*db)$", "^(s)$", "^(t)$", 2},
        {"My*Db?$.s.T", P::literal_database, false, "my*db?$", "^(s)$", "^(t)$", 2},
        {"\"Q.d\".s.t", P::literal_database, false, "Q.d", "^(s)$", "^(t)$", 2},
        {"s.t", P::literal_database, false, "", "^(s)$", "^(t)$", 1},
        /* Inside double quotes everything is literal. */
        {"\"My.Table*\"", P::schema, false, "", "", "^(My\\.Table\\*)$", 0},
        {"\"a\"\"b\"", P::name, false, "", "", "^(a\"b)$", 0},
        {"x\"Y\"z", P::name, false, "", "", "^(xYz)$", 0},
        {"price$", P::name, false, "", "", "^(price\\$)$", 0},
        {"\"price$\"", P::name, false, "", "", "^(price\\$)$", 0},
        /* Outside quotes, regular-expression syntax passes unless escaping is forced. */
        {"a|b", P::name, false, "", "", "^(a|b)$", 0},
        {"a|b", P::name, true, "", "", "^(a\\|b)$", 0},
        {"(x)+", P::name, true, "", "", "^(\\(x\\)\\+)$", 0},
        {"t[]", P::name, false, "", "", "^(t\\[])$", 0},
        {"t[ab]", P::name, false, "", "", "^(t[ab])$", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pattern);
        NamePatternResult result = name_pattern_convert(c.pattern, c.parts, c.force_escape);
        EXPECT_EQ(result.database, c.database);
        EXPECT_EQ(result.schema, c.schema);
        EXPECT_EQ(result.name, c.name);
        EXPECT_EQ(result.dots, c.dots);
    }
}

TEST(ClientNamePattern, MultibyteCharactersAreCopiedWhole)
{
    /* In SJIS the second byte of this character is "|", of the next one "\\". */
    NamePatternResult pipe = name_pattern_convert("\x83\x7c", NamePatternParts::name, true,
                                                  QZ_SJIS);
    EXPECT_EQ(pipe.name, "^(\x83\x7c)$");
    NamePatternResult backslash = name_pattern_convert("\"\x83\x5c\"", NamePatternParts::name,
                                                       false, QZ_SJIS);
    EXPECT_EQ(backslash.name, "^(\x83\x5c)$");
    /* The same bytes in a single-byte encoding are two characters. */
    NamePatternResult latin = name_pattern_convert("\x83\x7c", NamePatternParts::name, true,
                                                   QZ_LATIN1);
    EXPECT_EQ(latin.name, "^(\x83\\|)$");
    /* A character cut off by the end of the pattern does not run past it. */
    NamePatternResult cut = name_pattern_convert("a\xe2\x82", NamePatternParts::name);
    EXPECT_EQ(cut.name, "^(a\xe2\x82)$");
}

TEST(ClientNamePattern, WhereClausesForCatalogQueries)
{
    const char *visible = "qz_catalog.qz_table_is_visible(c.oid)";
    struct Case
    {
        const char *what;
        const char *server_version;
        const char *pattern;
        bool have_where;
        const char *schema_column;
        const char *alternative_column;
        const char *visibility;
        bool added;
        const char *expected;
    };
    const Case cases[] = {
        {"no pattern, no rule", "18.3", nullptr, false, "n.nspname", nullptr, nullptr, false,
         ""},
        {"no pattern: the visibility rule", "18.3", nullptr, false, "n.nspname", nullptr, visible,
         true, "WHERE qz_catalog.qz_table_is_visible(c.oid)\n"},
        {"a name: matched and limited to visible objects", "18.3", "Foo", false, "n.nspname",
         nullptr, visible, true,
         "WHERE c.relname OPERATOR(qz_catalog.~) '^(foo)$' COLLATE qz_catalog.default\n"
         "  AND qz_catalog.qz_table_is_visible(c.oid)\n"},
        {"a schema replaces the visibility rule", "18.3", "s.f*", true, "n.nspname", nullptr,
         visible, true,
         "  AND c.relname OPERATOR(qz_catalog.~) '^(f.*)$' COLLATE qz_catalog.default\n"
         "  AND n.nspname OPERATOR(qz_catalog.~) '^(s)$' COLLATE qz_catalog.default\n"},
        {"every schema", "18.3", "*.foo", false, "n.nspname", nullptr, visible, true,
         "WHERE c.relname OPERATOR(qz_catalog.~) '^(foo)$' COLLATE qz_catalog.default\n"},
        {"every name in a schema", "18.3", "s.*", false, "n.nspname", nullptr, visible, true,
         "WHERE n.nspname OPERATOR(qz_catalog.~) '^(s)$' COLLATE qz_catalog.default\n"},
        {"everything", "18.3", "*", false, "n.nspname", nullptr, nullptr, false, ""},
        {"no schema column: dots stay in the name", "18.3", "a.b", false, nullptr, nullptr,
         nullptr, true,
         "WHERE c.relname OPERATOR(qz_catalog.~) '^(a.b)$' COLLATE qz_catalog.default\n"},
        {"an alternative name column", "18.3", "x", false, nullptr, "c.altname", nullptr, true,
         "WHERE (c.relname OPERATOR(qz_catalog.~) '^(x)$' COLLATE qz_catalog.default\n"
         "        OR c.altname OPERATOR(qz_catalog.~) '^(x)$' COLLATE qz_catalog.default)\n"},
        {"an older server: no collation", "11.5", "s.t", false, "n.nspname", nullptr, visible,
         true,
         "WHERE c.relname OPERATOR(qz_catalog.~) '^(t)$'\n"
         "  AND n.nspname OPERATOR(qz_catalog.~) '^(s)$'\n"},
        {"a backslash makes an escape-string literal", "18.3", "a\\d", false, nullptr, nullptr,
         nullptr, true,
         "WHERE c.relname OPERATOR(qz_catalog.~) E'^(a\\\\d)$' COLLATE qz_catalog.default\n"},
        {"a quote in the pattern", "18.3", "\"it's\"", false, nullptr, nullptr, nullptr, true,
         "WHERE c.relname OPERATOR(qz_catalog.~) '^(it''s)$' COLLATE qz_catalog.default\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ScriptServer server;
        ZkConn *conn = scripted_connection(server, {{"server_version", c.server_version},
                                                    {"client_encoding", "UTF8"},
                                                    {"standard_conforming_strings", "on"}});
        ZkTextBuffer buffer;
        ZKbufferInit(&buffer);
        bool added = append_name_pattern_where_clause(conn, &buffer, c.pattern, c.have_where,
                                                      false, c.schema_column, "c.relname",
                                                      c.alternative_column, c.visibility,
                                                      nullptr, nullptr);
        EXPECT_EQ(added, c.added);
        EXPECT_STREQ(buffer.data, c.expected);
        ZKbufferTerm(&buffer);
        EXPECT_EQ(close_scripted_connection(server, conn), "");
    }
}

TEST(ClientNamePattern, WhereClauseReportsTheDatabasePartAndDots)
{
    ScriptServer server;
    ZkConn *conn = scripted_connection(server, {{"server_version", "18.3"},
                                                {"client_encoding", "UTF8"}});
    ZkTextBuffer buffer, database;
    ZKbufferInit(&buffer);
    ZKbufferInit(&database);
    int dots = -1;
    EXPECT_TRUE(append_name_pattern_where_clause(conn, &buffer, "Db.s.t", false, false,
                                                 "n.nspname", "c.relname", nullptr, nullptr,
                                                 &database, &dots));
    /* The database part is given back as typed (folded) for the caller to compare. */
    EXPECT_STREQ(database.data, "db");
    EXPECT_EQ(dots, 2);
    EXPECT_STREQ(buffer.data,
                 "WHERE c.relname OPERATOR(qz_catalog.~) '^(t)$' COLLATE qz_catalog.default\n"
                 "  AND n.nspname OPERATOR(qz_catalog.~) '^(s)$' COLLATE qz_catalog.default\n");
    ZKbufferTerm(&buffer);
    ZKbufferTerm(&database);
    EXPECT_EQ(close_scripted_connection(server, conn), "");
}
