/*
 * raw_parser_test.cpp
 *    The raw parser entry and the token filter: statement lists and their locations, the
 *    parse modes, the look-ahead tokens, Unicode-escaped identifiers and strings, and what
 *    an ERROR in the middle of a parse leaves behind.
 */
#include <gtest/gtest.h>

#include <string>

#include "norvex.h"

#include "parser_test_support.h"
#include "token_test_support.h"

namespace {

class RawParserTest : public testing::Test
{
  protected:
    void SetUp() override
    {
        saved_encoding_ = GetDatabaseEncoding();
        SetDatabaseEncoding(QZ_UTF8);
    }
    void TearDown() override { SetDatabaseEncoding(saved_encoding_); }

  private:
    int saved_encoding_;
};

RawStmt *
nth_statement(List *trees, int n)
{
    return (RawStmt *) list_nth(trees, n);
}

TEST_F(RawParserTest, StatementListsAndTheirExtent)
{
    for (const char *empty : {"", "   ", " ; ;", ";", "-- nothing\n/* at all */;"}) {
        ParseOutcome outcome = parse_sql(empty);
        ASSERT_TRUE(outcome.ok) << empty;
        EXPECT_EQ(outcome.trees, NIL) << empty;
    }

    ParseOutcome two = parse_sql("select 1;; select 2");
    ASSERT_TRUE(two.ok);
    ASSERT_EQ(list_length(two.trees), 2);
    EXPECT_EQ(nth_statement(two.trees, 0)->stmt_location, 0);
    EXPECT_EQ(nth_statement(two.trees, 0)->stmt_len, 8);
    EXPECT_EQ(nth_statement(two.trees, 1)->stmt_location, 11);
    EXPECT_EQ(nth_statement(two.trees, 1)->stmt_len, 0);

    /* A final semicolon ends the last statement too; blanks before it count. */
    ParseOutcome closed = parse_sql("  show all ;");
    ASSERT_TRUE(closed.ok);
    ASSERT_EQ(list_length(closed.trees), 1);
    EXPECT_EQ(nth_statement(closed.trees, 0)->stmt_location, 2);
    EXPECT_EQ(nth_statement(closed.trees, 0)->stmt_len, 9);
    EXPECT_TRUE(IsA(nth_statement(closed.trees, 0)->stmt, VariableShowStmt));
}

TEST_F(RawParserTest, SyntaxErrorsPointAtTheToken)
{
    struct
    {
        const char *input;
        const char *message;
        int position;
    } cases[] = {
        {"select select", "syntax error at or near \"select\"", 8},
        {"select 1 +", "syntax error at end of input", 11},
        {"select 'abc", "unterminated quoted string at end of input", 12},
        /* the filter read "first" ahead, but the report is about "nulls" alone */
        {"select nulls first", "syntax error at or near \"nulls\"", 8},
        {"select 1; selec 2", "syntax error at or near \"selec\"", 11},
        {"select '\xc3\xa9\xc3\xa9' from", "syntax error at end of input", 17},
        {"select '\xc3\xa9\xc3\xa9' frm x", "syntax error at or near \"x\"", 17},
    };
    for (const auto &c : cases) {
        ParseOutcome outcome = parse_sql(c.input);
        ASSERT_FALSE(outcome.ok) << c.input;
        EXPECT_EQ(outcome.error.message, c.message) << c.input;
        EXPECT_EQ(outcome.error.sqlstate, ERRCODE_SYNTAX_ERROR) << c.input;
        EXPECT_EQ(outcome.error.position, c.position) << c.input;
    }
}

TEST_F(RawParserTest, ParseModes)
{
    ParseOutcome type_name = parse_sql("int4[]", PARSE_MODE_TYPE_NAME);
    ASSERT_TRUE(type_name.ok) << type_name.error.message;
    ASSERT_EQ(list_length(type_name.trees), 1);
    EXPECT_TRUE(IsA(linitial(type_name.trees), TypeName));
    EXPECT_EQ(type_name.text, "({TYPENAME :names (\"int4\") :typeOid 0 :setof false :pct_type false "
                              ":typmods <> :typemod -1 :arrayBounds (-1) :location -1})");
    EXPECT_EQ(parse_error("int4 1", PARSE_MODE_TYPE_NAME), "syntax error at or near \"1\"");
    EXPECT_EQ(parse_error("int4[]"), "syntax error at or near \"int4\"");

    ParseOutcome expression = parse_sql("a + 1 from t where b", PARSE_MODE_PL_EXPRESSION);
    ASSERT_TRUE(expression.ok) << expression.error.message;
    ASSERT_EQ(list_length(expression.trees), 1);
    RawStmt *raw = nth_statement(expression.trees, 0);
    ASSERT_TRUE(IsA(raw->stmt, SelectStmt));
    EXPECT_EQ(list_length(((SelectStmt *) raw->stmt)->fromClause), 1);
    EXPECT_EQ(parse_error("x fetch first 2 rows with ties", PARSE_MODE_PL_EXPRESSION),
              "WITH TIES cannot be specified without ORDER BY clause");

    struct
    {
        ParseMode mode;
        const char *input;
        const char *name;
        int indirection;
        int nnames;
    } assignments[] = {
        {PARSE_MODE_PL_ASSIGN1, "x := 1", "x", 0, 1},
        {PARSE_MODE_PL_ASSIGN2, "r.f = 2", "r", 1, 2},
        {PARSE_MODE_PL_ASSIGN3, "a.b.c[1] := 3", "a", 3, 3},
        {PARSE_MODE_PL_ASSIGN1, "$2 := 4", "$2", 0, 1},
    };
    for (const auto &a : assignments) {
        ParseOutcome outcome = parse_sql(a.input, a.mode);
        ASSERT_TRUE(outcome.ok) << a.input << ": " << outcome.error.message;
        ASSERT_EQ(list_length(outcome.trees), 1);
        PLAssignStmt *assign = (PLAssignStmt *) nth_statement(outcome.trees, 0)->stmt;
        ASSERT_TRUE(IsA(assign, PLAssignStmt));
        EXPECT_STREQ(assign->name, a.name);
        EXPECT_EQ(list_length(assign->indirection), a.indirection) << a.input;
        EXPECT_EQ(assign->nnames, a.nnames);
        EXPECT_TRUE(IsA(assign->val, SelectStmt));
    }
    EXPECT_EQ(parse_error("x.* := 1", PARSE_MODE_PL_ASSIGN1), "(no error)");
    EXPECT_EQ(parse_error("x.*.y := 1", PARSE_MODE_PL_ASSIGN1),
              "improper use of \"*\" at end of input");
}

TEST_F(RawParserTest, LookAheadTokens)
{
    static const struct
    {
        const char *input;
        const char *expected;
    } cases[] = {
        {"x NOT IN (1)", "id:x NOT_LOOKAHEAD kw:in ( int:1 )"},
        {"x not between", "id:x NOT_LOOKAHEAD kw:between"},
        {"x not like y not ilike z not similar", "id:x NOT_LOOKAHEAD kw:like id:y NOT_LOOKAHEAD kw:ilike id:z NOT_LOOKAHEAD kw:similar"},
        {"NOT x", "kw:not id:x"},
        {"NOT (x)", "kw:not ( id:x )"},
        {"not", "kw:not"},
        {"with ordinality with time zone", "WITH_LOOKAHEAD kw:ordinality WITH_LOOKAHEAD kw:time kw:zone"},
        {"with cte as", "kw:with id:cte kw:as"},
        {"nulls first nulls last nulls", "NULLS_LOOKAHEAD kw:first NULLS_LOOKAHEAD kw:last kw:nulls"},
        {"format json format", "FORMAT_LOOKAHEAD kw:json kw:format"},
        {"without time zone without", "WITHOUT_LOOKAHEAD kw:time kw:zone kw:without"},
        /* a keyword read ahead is itself looked at again */
        {"not not in", "kw:not NOT_LOOKAHEAD kw:in"},
        {"with with time", "kw:with WITH_LOOKAHEAD kw:time"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(filtered_scan(c.input), c.expected) << c.input;
}

TEST_F(RawParserTest, UnicodeEscapedIdentifiersAndStrings)
{
    static const struct
    {
        const char *input;
        const char *expected;
    } cases[] = {
        {"U&\"d\\0061t\\+000061\"", "id:data"},
        {"U&\"D\\0061T\\+000061\"", "id:DaTa"},
        {"U&\"d!0061t!+000061\" UESCAPE '!'", "id:data"},
        {"U&'d\\0061t\\+000061'", "str:data"},
        {"u&'d!0061t!+000061' uescape '!' x", "str:data id:x"},
        {"U&'a\\\\b'", "str:a\\b"},
        {"U&'a!!b' UESCAPE '!'", "str:a!b"},
        {"U&'\\D83D\\DE00'", "str:\xf0\x9f\x98\x80"},
        {"U&'\\00e9' 'x'", "str:\xc3\xa9 str:x"},
        {"U&'x' UESCAPE '+'", "ERROR: invalid Unicode escape character at or near \"'+'\""},
        {"U&'x' UESCAPE 'ab'", "ERROR: invalid Unicode escape character at or near \"'ab'\""},
        {"U&'x' UESCAPE ' '", "ERROR: invalid Unicode escape character at or near \"' '\""},
        {"U&'x' UESCAPE 'a'", "ERROR: invalid Unicode escape character at or near \"'a'\""},
        {"U&'x' UESCAPE '\"'", "ERROR: invalid Unicode escape character at or near \"'\"'\""},
        {"U&'x' UESCAPE x", "ERROR: UESCAPE must be followed by a simple string literal at or near \"x\""},
        {"U&'\\D83D'", "ERROR: invalid Unicode surrogate pair"},
        {"U&'\\DE00'", "ERROR: invalid Unicode surrogate pair"},
        {"U&'\\D83Dx'", "ERROR: invalid Unicode surrogate pair"},
        {"U&'\\D83D\\\\'", "ERROR: invalid Unicode surrogate pair"},
        {"U&'\\0000'", "ERROR: invalid Unicode escape value"},
        {"U&'\\+110000'", "ERROR: invalid Unicode escape value"},
        {"U&'\\00g'", "ERROR: invalid Unicode escape"},
        {"U&'\\'", "ERROR: invalid Unicode escape"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(filtered_scan(c.input), c.expected) << c.input;
}

TEST_F(RawParserTest, UnicodeEscapeErrorsPointAtTheEscape)
{
    struct
    {
        const char *input;
        const char *message;
        const char *hint;
        int position;
    } cases[] = {
        {"select U&'ab\\00g'", "invalid Unicode escape",
         "Unicode escapes must be \\XXXX or \\+XXXXXX.", 13},
        {"select U&'ab\\0000'", "invalid Unicode escape value", "", 13},
        {"select U&'\xc3\xa9\\DE00'", "invalid Unicode surrogate pair", "", 12},
        {"select U&'a\\D83D'", "invalid Unicode surrogate pair", "", 17},
        {"select U&'x' UESCAPE x", "UESCAPE must be followed by a simple string literal at or near \"x\"", "", 22},
    };
    for (const auto &c : cases) {
        ParseOutcome outcome = parse_sql(c.input);
        ASSERT_FALSE(outcome.ok) << c.input;
        EXPECT_EQ(outcome.error.message, c.message) << c.input;
        EXPECT_EQ(outcome.error.hint, c.hint) << c.input;
        EXPECT_EQ(outcome.error.sqlstate, ERRCODE_SYNTAX_ERROR) << c.input;
        EXPECT_EQ(outcome.error.position, c.position) << c.input;
    }
}

TEST_F(RawParserTest, UnicodeIdentifiersAreCutAfterTheirEscapes)
{
    /* 40 escapes of a two-byte letter: 80 bytes once resolved, cut at 62. */
    std::string body;
    for (int i = 0; i < 40; i++)
        body += "\\00e9";
    ParseOutcome outcome = parse_sql(("select U&\"" + body + "\"").c_str());
    ASSERT_TRUE(outcome.ok) << outcome.error.message;
    ASSERT_EQ(outcome.reports.size(), 1u);
    EXPECT_EQ(outcome.reports[0].sqlstate, ERRCODE_NAME_TOO_LONG);
    ColumnRef *column = (ColumnRef *) first_target_value(outcome.trees);
    std::string name = ((String *) linitial(column->fields))->strval;
    EXPECT_EQ(name.size(), 62u);
}

/*
 * An ERROR thrown from deep inside the scanner or the grammar unwinds through their
 * frames: nothing of the parse stays on the error-context stack, and the next parse works.
 */
TEST_F(RawParserTest, AnErrorMidwayLeavesNothingBehind)
{
    ErrorContextFrame *before = error_context_stack;
    MemoryContext parse_context = AllocSetContextCreate(CurrentMemoryContext, "parse test",
                                                        MEMCTX_SIZES_DEFAULT);
    MemoryContext caller = MemoryContextSwitchTo(parse_context);

    const char *failing[] = {
        "select E'\\xC3'",               /* encoding check after the literal */
        "select U&'\\D83D'",             /* inside the escape-position callback */
        "select E'\\uD83D\\u0041'",      /* inside the scanner's escape callback */
        "select 1 limit 1 limit 2 (",    /* grammar */
        "select (select 1 limit 1) limit 2 offset 1 offset 2",
    };
    for (const char *input : failing) {
        EXPECT_FALSE(parse_sql(input).ok) << input;
        EXPECT_EQ(error_context_stack, before) << input;
        ParseOutcome next = parse_sql("select U&'\\00e9', E'\\u00e9'");
        ASSERT_TRUE(next.ok) << next.error.message;
        EXPECT_EQ(error_context_stack, before);
    }

    MemoryContextSwitchTo(caller);
    MemoryContextDelete(parse_context);
}

TEST_F(RawParserTest, LargeInputsAreParsedAndTheirBuffersReturned)
{
    /* A literal and a statement beyond the buffers' 8 kB thresholds. */
    std::string literal(20000, 'z');
    std::string sql = "select '" + literal + "', $q$" + literal + "$q$";
    ParseOutcome outcome = parse_sql(sql.c_str());
    ASSERT_TRUE(outcome.ok) << outcome.error.message;
    EXPECT_EQ(first_target_string(outcome.trees), literal);
}

} // namespace
