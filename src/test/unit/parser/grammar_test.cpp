/*
 * grammar_test.cpp
 *    The raw trees of the grammar: expressions, type names, queries, data changes and the
 *    session, transaction and utility statements, compared through their text form; the
 *    errors of the grammar's actions with their SQLSTATEs and positions; the keyword
 *    categories where names stand; and the locations the grammar records.
 *
 * Expected trees are written in a compact form of the node text: the fields that hold
 * their empty value (null, false, 0, and -1 for locations and typemod) are left out, so
 * that a case shows what the statement sets. A constant's value is always shown.
 */
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "norvex.h"

#include "parser_test_support.h"

namespace {

/* The compact tree of the expression e, parsed as "select e". */
std::string
expression_tree(const std::string &e)
{
    ParseOutcome outcome = parse_sql(("select " + e).c_str());
    if (!outcome.ok)
        return "ERROR: " + outcome.error.message;
    return compact(nodeToString(first_target_value(outcome.trees)));
}

std::string
type_name_tree(const std::string &type_name)
{
    ParseOutcome outcome = parse_sql(type_name.c_str(), PARSE_MODE_TYPE_NAME);
    if (!outcome.ok)
        return "ERROR: " + outcome.error.message;
    return compact(nodeToString(linitial(outcome.trees)));
}

struct TreeCase
{
    const char *input;
    const char *expected;
};

class GrammarTest : public testing::Test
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

TEST_F(GrammarTest, ExpressionTrees)
{
    static const TreeCase cases[] = {
        {"-5",
         "{A_CONST :val -5}"},
        {"-2147483648",
         "{A_CONST :val -2147483648}"},
        {"-'1'",
         "{A_EXPR :name (\"-\") :rexpr {A_CONST :val \"\\1\"}}"},
        {"-1.5",
         "{A_CONST :val -1.5}"},
        {"- -5",
         "{A_CONST :val 5}"},
        {"a + b * c",
         "{A_EXPR :name (\"+\") :lexpr {COLUMNREF :fields (\"a\")} :rexpr {A_EXPR :name (\"*\") :lexpr {COLUMNREF :fields (\"b\")} :rexpr {COLUMNREF :fields (\"c\")}}}"},
        {"-2 ^ 2",
         "{A_EXPR :name (\"^\") :lexpr {A_CONST :val -2} :rexpr {A_CONST :val 2}}"},
        {"a ^ b ^ c",
         "{A_EXPR :name (\"^\") :lexpr {A_EXPR :name (\"^\") :lexpr {COLUMNREF :fields (\"a\")} :rexpr {COLUMNREF :fields (\"b\")}} :rexpr {COLUMNREF :fields (\"c\")}}"},
        {"not a = b",
         "{BOOLEXPR :boolop not :args ({A_EXPR :name (\"=\") :lexpr {COLUMNREF :fields (\"a\")} :rexpr {COLUMNREF :fields (\"b\")}})}"},
        {"a = b is null",
         "{NULLTEST :arg {A_EXPR :name (\"=\") :lexpr {COLUMNREF :fields (\"a\")} :rexpr {COLUMNREF :fields (\"b\")}}}"},
        {"a and b and c or d",
         "{BOOLEXPR :boolop or :args ({BOOLEXPR :boolop and :args ({COLUMNREF :fields (\"a\")} {COLUMNREF :fields (\"b\")} {COLUMNREF :fields (\"c\")})} {COLUMNREF :fields (\"d\")})}"},
        {"x not in (1, 2)",
         "{A_EXPR IN :name (\"\\<>\") :lexpr {COLUMNREF :fields (\"x\")} :rexpr ({A_CONST :val 1} {A_CONST :val 2})}"},
        {"x not in (select 1)",
         "{BOOLEXPR :boolop not :args ({SUBLINK :subLinkType 2 :testexpr {COLUMNREF :fields (\"x\")} :subselect {SELECTSTMT :targetList ({RESTARGET :val {A_CONST :val 1}})}})}"},
        {"x in (select 1)",
         "{SUBLINK :subLinkType 2 :testexpr {COLUMNREF :fields (\"x\")} :subselect {SELECTSTMT :targetList ({RESTARGET :val {A_CONST :val 1}})}}"},
        {"x like 'a%' escape '!'",
         "{A_EXPR LIKE :name (\"~~\") :lexpr {COLUMNREF :fields (\"x\")} :rexpr {FUNCCALL :funcname (\"like_escape\") :args ({A_CONST :val \"a%\"} {A_CONST :val \"!\"})}}"},
        {"x not ilike 'a%'",
         "{A_EXPR ILIKE :name (\"!~~*\") :lexpr {COLUMNREF :fields (\"x\")} :rexpr {A_CONST :val \"a%\"}}"},
        {"x similar to 'a'",
         "{A_EXPR SIMILAR :name (\"~\") :lexpr {COLUMNREF :fields (\"x\")} :rexpr {FUNCCALL :funcname (\"similar_to_escape\") :args ({A_CONST :val \"a\"})}}"},
        {"x not similar to 'a' escape 'b'",
         "{A_EXPR SIMILAR :name (\"!~\") :lexpr {COLUMNREF :fields (\"x\")} :rexpr {FUNCCALL :funcname (\"similar_to_escape\") :args ({A_CONST :val \"a\"} {A_CONST :val \"b\"})}}"},
        {"x between symmetric 1 and 2",
         "{A_EXPR BETWEEN_SYM :name (\"BETWEEN\\ SYMMETRIC\") :lexpr {COLUMNREF :fields (\"x\")} :rexpr ({A_CONST :val 1} {A_CONST :val 2})}"},
        {"x not between 1 and 2 + 3",
         "{A_EXPR NOT_BETWEEN :name (\"NOT\\ BETWEEN\") :lexpr {COLUMNREF :fields (\"x\")} :rexpr ({A_CONST :val 1} {A_EXPR :name (\"+\") :lexpr {A_CONST :val 2} :rexpr {A_CONST :val 3}})}"},
        {"position('b' in 'abc')",
         "{FUNCCALL :funcname (\"qz_catalog\" \"position\") :args ({A_CONST :val \"abc\"} {A_CONST :val \"b\"}) :funcformat 3}"},
        {"substring(s for 2)",
         "{FUNCCALL :funcname (\"qz_catalog\" \"substring\") :args ({COLUMNREF :fields (\"s\")} {A_CONST :val 1} {TYPECAST :arg {A_CONST :val 2} :typeName {TYPENAME :names (\"qz_catalog\" \"int4\")}}) :funcformat 3}"},
        {"substring(s for 3 from 2)",
         "{FUNCCALL :funcname (\"qz_catalog\" \"substring\") :args ({COLUMNREF :fields (\"s\")} {A_CONST :val 2} {A_CONST :val 3}) :funcformat 3}"},
        {"substring(s similar p escape x)",
         "{FUNCCALL :funcname (\"qz_catalog\" \"substring\") :args ({COLUMNREF :fields (\"s\")} {COLUMNREF :fields (\"p\")} {COLUMNREF :fields (\"x\")}) :funcformat 3}"},
        {"substring(s, 1)",
         "{FUNCCALL :funcname (\"substring\") :args ({COLUMNREF :fields (\"s\")} {A_CONST :val 1})}"},
        {"overlay(a placing b from 1 for 2)",
         "{FUNCCALL :funcname (\"qz_catalog\" \"overlay\") :args ({COLUMNREF :fields (\"a\")} {COLUMNREF :fields (\"b\")} {A_CONST :val 1} {A_CONST :val 2}) :funcformat 3}"},
        {"trim(both 'x' from s)",
         "{FUNCCALL :funcname (\"qz_catalog\" \"btrim\") :args ({COLUMNREF :fields (\"s\")} {A_CONST :val \"x\"}) :funcformat 3}"},
        {"trim(leading from s)",
         "{FUNCCALL :funcname (\"qz_catalog\" \"ltrim\") :args ({COLUMNREF :fields (\"s\")}) :funcformat 3}"},
        {"trim(s, 'x')",
         "{FUNCCALL :funcname (\"qz_catalog\" \"btrim\") :args ({COLUMNREF :fields (\"s\")} {A_CONST :val \"x\"}) :funcformat 3}"},
        {"extract(epoch from t)",
         "{FUNCCALL :funcname (\"qz_catalog\" \"extract\") :args ({A_CONST :val \"epoch\"} {COLUMNREF :fields (\"t\")}) :funcformat 3}"},
        {"extract(year from t)",
         "{FUNCCALL :funcname (\"qz_catalog\" \"extract\") :args ({A_CONST :val \"year\"} {COLUMNREF :fields (\"t\")}) :funcformat 3}"},
        {"normalize(x, nfkc)",
         "{FUNCCALL :funcname (\"qz_catalog\" \"normalize\") :args ({COLUMNREF :fields (\"x\")} {A_CONST :val \"NFKC\"}) :funcformat 3}"},
        {"current_timestamp(3)",
         "{SQLVALUEFUNCTION :op 4 :typmod 3}"},
        {"current_user",
         "{SQLVALUEFUNCTION :op 10 :typmod -1}"},
        {"system_user",
         "{FUNCCALL :funcname (\"qz_catalog\" \"system_user\") :funcformat 3}"},
        {"collation for (x)",
         "{FUNCCALL :funcname (\"qz_catalog\" \"qz_collation_for\") :args ({COLUMNREF :fields (\"x\")}) :funcformat 3}"},
        {"count(*) within group (order by x)",
         "{FUNCCALL :funcname (\"count\") :agg_order ({SORTBY :node {COLUMNREF :fields (\"x\")}}) :agg_within_group true :agg_star true}"},
        {"percentile_cont(0.5) within group (order by x)",
         "{FUNCCALL :funcname (\"percentile_cont\") :args ({A_CONST :val 0.5}) :agg_order ({SORTBY :node {COLUMNREF :fields (\"x\")}}) :agg_within_group true}"},
        {"f(distinct x order by y) filter (where z)",
         "{FUNCCALL :funcname (\"f\") :args ({COLUMNREF :fields (\"x\")}) :agg_order ({SORTBY :node {COLUMNREF :fields (\"y\")}}) :agg_filter {COLUMNREF :fields (\"z\")} :agg_distinct true}"},
        {"sum(x) over w",
         "{FUNCCALL :funcname (\"sum\") :args ({COLUMNREF :fields (\"x\")}) :over {WINDOWDEF :name w :frameOptions 1058}}"},
        {"sum(x) over (partition by a order by b rows between 1 preceding and unbounded following exclude ties)",
         "{FUNCCALL :funcname (\"sum\") :args ({COLUMNREF :fields (\"x\")}) :over {WINDOWDEF :partitionClause ({COLUMNREF :fields (\"a\")}) :orderClause ({SORTBY :node {COLUMNREF :fields (\"b\")}}) :frameOptions 133397 :startOffset {A_CONST :val 1}}}"},
        {"sum(x) over (groups current row)",
         "{FUNCCALL :funcname (\"sum\") :args ({COLUMNREF :fields (\"x\")}) :over {WINDOWDEF :frameOptions 1545}}"},
        {"sum(x) over (w range between unbounded preceding and 2 following)",
         "{FUNCCALL :funcname (\"sum\") :args ({COLUMNREF :fields (\"x\")}) :over {WINDOWDEF :refname w :frameOptions 16435 :endOffset {A_CONST :val 2}}}"},
        {"(1, 2) overlaps (3, 4)",
         "{FUNCCALL :funcname (\"qz_catalog\" \"overlaps\") :args ({A_CONST :val 1} {A_CONST :val 2} {A_CONST :val 3} {A_CONST :val 4}) :funcformat 3}"},
        {"json_object('a' : 1)",
         "{JSONOBJECTCONSTRUCTOR :exprs ({JSONKEYVALUE :key {A_CONST :val \"a\"} :value {JSONVALUEEXPR :raw_expr {A_CONST :val 1} :format {JSONFORMAT}}})}"},
        {"json_object('a', 1)",
         "{FUNCCALL :funcname (\"json_object\") :args ({A_CONST :val \"a\"} {A_CONST :val 1})}"},
        {"json_array()",
         "{JSONARRAYCONSTRUCTOR :absent_on_null true}"},
        {"json_object()",
         "{JSONOBJECTCONSTRUCTOR}"},
        {"json_array(1, 2 absent on null returning json)",
         "{JSONARRAYCONSTRUCTOR :exprs ({JSONVALUEEXPR :raw_expr {A_CONST :val 1} :format {JSONFORMAT}} {JSONVALUEEXPR :raw_expr {A_CONST :val 2} :format {JSONFORMAT}}) :output {JSONOUTPUT :typeName {TYPENAME :names (\"qz_catalog\" \"json\")} :returning {JSONRETURNING :format {JSONFORMAT}}} :absent_on_null true}"},
        {"json_array(select 1)",
         "{JSONARRAYQUERYCONSTRUCTOR :query {SELECTSTMT :targetList ({RESTARGET :val {A_CONST :val 1}})} :format {JSONFORMAT} :absent_on_null true}"},
        {"json(x format json encoding utf8 with unique keys)",
         "{JSONPARSEEXPR :expr {JSONVALUEEXPR :raw_expr {COLUMNREF :fields (\"x\")} :format {JSONFORMAT :format_type 1 :encoding 1}} :unique_keys true}"},
        {"json_value(j, '$.a' returning int default 1 on empty error on error)",
         "{JSONFUNCEXPR :op 2 :context_item {JSONVALUEEXPR :raw_expr {COLUMNREF :fields (\"j\")} :format {JSONFORMAT}} :pathspec {A_CONST :val \"$.a\"} :output {JSONOUTPUT :typeName {TYPENAME :names (\"qz_catalog\" \"int4\")} :returning {JSONRETURNING :format {JSONFORMAT}}} :on_empty {JSONBEHAVIOR :btype 8 :expr {A_CONST :val 1}} :on_error {JSONBEHAVIOR :btype 1}}"},
        {"json_query(j, '$' passing 1 as x with conditional wrapper omit quotes)",
         "{JSONFUNCEXPR :op 1 :context_item {JSONVALUEEXPR :raw_expr {COLUMNREF :fields (\"j\")} :format {JSONFORMAT}} :pathspec {A_CONST :val \"$\"} :passing ({JSONARGUMENT :val {JSONVALUEEXPR :raw_expr {A_CONST :val 1} :format {JSONFORMAT}} :name x}) :wrapper 2 :quotes 2}"},
        {"json_exists(j, '$' false on error)",
         "{JSONFUNCEXPR :context_item {JSONVALUEEXPR :raw_expr {COLUMNREF :fields (\"j\")} :format {JSONFORMAT}} :pathspec {A_CONST :val \"$\"} :on_error {JSONBEHAVIOR :btype 4}}"},
        {"json_objectagg(k value v absent on null returning text) filter (where x) over w",
         "{JSONOBJECTAGG :constructor {JSONAGGCONSTRUCTOR :output {JSONOUTPUT :typeName {TYPENAME :names (\"text\")} :returning {JSONRETURNING :format {JSONFORMAT}}} :agg_filter {COLUMNREF :fields (\"x\")} :over {WINDOWDEF :name w :frameOptions 1058}} :arg {JSONKEYVALUE :key {COLUMNREF :fields (\"k\")} :value {JSONVALUEEXPR :raw_expr {COLUMNREF :fields (\"v\")} :format {JSONFORMAT}}} :absent_on_null true}"},
        {"json_arrayagg(v order by v null on null)",
         "{JSONARRAYAGG :constructor {JSONAGGCONSTRUCTOR :agg_order ({SORTBY :node {COLUMNREF :fields (\"v\")}})} :arg {JSONVALUEEXPR :raw_expr {COLUMNREF :fields (\"v\")} :format {JSONFORMAT}}}"},
        {"x is json object with unique keys",
         "{JSONISPREDICATE :expr {COLUMNREF :fields (\"x\")} :format {JSONFORMAT} :item_type 1 :unique_keys true}"},
        {"x is not json",
         "{BOOLEXPR :boolop not :args ({JSONISPREDICATE :expr {COLUMNREF :fields (\"x\")} :format {JSONFORMAT}})}"},
        {"x is nfc normalized",
         "{FUNCCALL :funcname (\"qz_catalog\" \"is_normalized\") :args ({COLUMNREF :fields (\"x\")} {A_CONST :val \"NFC\"}) :funcformat 3}"},
        {"x is not normalized",
         "{BOOLEXPR :boolop not :args ({FUNCCALL :funcname (\"qz_catalog\" \"is_normalized\") :args ({COLUMNREF :fields (\"x\")}) :funcformat 3})}"},
        {"x is document",
         "{XMLEXPR :op 7 :args ({COLUMNREF :fields (\"x\")})}"},
        {"x is distinct from y",
         "{A_EXPR DISTINCT :name (\"=\") :lexpr {COLUMNREF :fields (\"x\")} :rexpr {COLUMNREF :fields (\"y\")}}"},
        {"x is not true",
         "{BOOLEANTEST :arg {COLUMNREF :fields (\"x\")} :booltesttype 1}"},
        {"x isnull",
         "{NULLTEST :arg {COLUMNREF :fields (\"x\")}}"},
        {"x notnull",
         "{NULLTEST :arg {COLUMNREF :fields (\"x\")} :nulltesttype 1}"},
        {"a[1:]",
         "{A_INDIRECTION :arg {COLUMNREF :fields (\"a\")} :indirection ({A_INDICES :is_slice true :lidx {A_CONST :val 1}})}"},
        {"a[:2][3]",
         "{A_INDIRECTION :arg {COLUMNREF :fields (\"a\")} :indirection ({A_INDICES :is_slice true :uidx {A_CONST :val 2}} {A_INDICES :uidx {A_CONST :val 3}})}"},
        {"(f(x)).y",
         "{A_INDIRECTION :arg {FUNCCALL :funcname (\"f\") :args ({COLUMNREF :fields (\"x\")})} :indirection (\"y\")}"},
        {"(select 1).x",
         "{A_INDIRECTION :arg {SUBLINK :subLinkType 4 :subselect {SELECTSTMT :targetList ({RESTARGET :val {A_CONST :val 1}})}} :indirection (\"x\")}"},
        {"$1[2].f",
         "{A_INDIRECTION :arg {PARAMREF :number 1} :indirection ({A_INDICES :uidx {A_CONST :val 2}} \"f\")}"},
        {"x at time zone 'utc'",
         "{FUNCCALL :funcname (\"qz_catalog\" \"timezone\") :args ({A_CONST :val \"utc\"} {COLUMNREF :fields (\"x\")}) :funcformat 3}"},
        {"x at local",
         "{FUNCCALL :funcname (\"qz_catalog\" \"timezone\") :args ({COLUMNREF :fields (\"x\")}) :funcformat 3}"},
        {"case x when 1 then 'a' end",
         "{CASEEXPR :arg {COLUMNREF :fields (\"x\")} :args ({CASEWHEN :expr {A_CONST :val 1} :result {A_CONST :val \"a\"}})}"},
        {"array[[1, 2], []]",
         "{A_ARRAYEXPR :elements ({A_ARRAYEXPR :elements ({A_CONST :val 1} {A_CONST :val 2})} {A_ARRAYEXPR})}"},
        {"array(select 1)",
         "{SUBLINK :subLinkType 6 :subselect {SELECTSTMT :targetList ({RESTARGET :val {A_CONST :val 1}})}}"},
        {"exists(select 1)",
         "{SUBLINK :subselect {SELECTSTMT :targetList ({RESTARGET :val {A_CONST :val 1}})}}"},
        {"row(1, 2)",
         "{ROWEXPR :args ({A_CONST :val 1} {A_CONST :val 2})}"},
        {"(1, 2, 3)",
         "{ROWEXPR :args ({A_CONST :val 1} {A_CONST :val 2} {A_CONST :val 3}) :row_format 2}"},
        {"row()",
         "{ROWEXPR}"},
        {"grouping(a, b)",
         "{GROUPINGFUNC :args ({COLUMNREF :fields (\"a\")} {COLUMNREF :fields (\"b\")})}"},
        {"coalesce(a, b)",
         "{COALESCEEXPR :args ({COLUMNREF :fields (\"a\")} {COLUMNREF :fields (\"b\")})}"},
        {"greatest(a, b)",
         "{MINMAXEXPR :args ({COLUMNREF :fields (\"a\")} {COLUMNREF :fields (\"b\")})}"},
        {"least(a)",
         "{MINMAXEXPR :op 1 :args ({COLUMNREF :fields (\"a\")})}"},
        {"nullif(a, b)",
         "{A_EXPR NULLIF :name (\"=\") :lexpr {COLUMNREF :fields (\"a\")} :rexpr {COLUMNREF :fields (\"b\")}}"},
        {"cast(x as int)",
         "{TYPECAST :arg {COLUMNREF :fields (\"x\")} :typeName {TYPENAME :names (\"qz_catalog\" \"int4\")}}"},
        {"x::int[]",
         "{TYPECAST :arg {COLUMNREF :fields (\"x\")} :typeName {TYPENAME :names (\"qz_catalog\" \"int4\") :arrayBounds (-1)}}"},
        {"treat(x as public.mytype)",
         "{FUNCCALL :funcname (\"qz_catalog\" \"mytype\") :args ({COLUMNREF :fields (\"x\")})}"},
        {"a <> any (select 1)",
         "{SUBLINK :subLinkType 2 :testexpr {COLUMNREF :fields (\"a\")} :operName (\"\\<>\") :subselect {SELECTSTMT :targetList ({RESTARGET :val {A_CONST :val 1}})}}"},
        {"a = all (array[1])",
         "{A_EXPR ALL :name (\"=\") :lexpr {COLUMNREF :fields (\"a\")} :rexpr {A_ARRAYEXPR :elements ({A_CONST :val 1})}}"},
        {"a like any (array['x'])",
         "{A_EXPR ANY :name (\"~~\") :lexpr {COLUMNREF :fields (\"a\")} :rexpr {A_ARRAYEXPR :elements ({A_CONST :val \"x\"})}}"},
        {"a operator(s.+) b",
         "{A_EXPR :name (\"s\" \"+\") :lexpr {COLUMNREF :fields (\"a\")} :rexpr {COLUMNREF :fields (\"b\")}}"},
        {"~ a + b",
         "{A_EXPR :name (\"~\") :rexpr {A_EXPR :name (\"+\") :lexpr {COLUMNREF :fields (\"a\")} :rexpr {COLUMNREF :fields (\"b\")}}}"},
        {"'abc'::text collate \"C\"",
         "{COLLATECLAUSE :arg {TYPECAST :arg {A_CONST :val \"abc\"} :typeName {TYPENAME :names (\"text\")}} :collname (\"C\")}"},
        {"date '2020-01-01'",
         "{TYPECAST :arg {A_CONST :val \"\\2020-01-01\"} :typeName {TYPENAME :names (\"date\")}}"},
        {"public.mytype(1, 2) '5'",
         "{TYPECAST :arg {A_CONST :val \"\\5\"} :typeName {TYPENAME :names (\"public\" \"mytype\") :typmods ({A_CONST :val 1} {A_CONST :val 2})}}"},
        {"interval '1' day to second(3)",
         "{TYPECAST :arg {A_CONST :val \"\\1\"} :typeName {TYPENAME :names (\"qz_catalog\" \"interval\") :typmods ({A_CONST :val 7176} {A_CONST :val 3})}}"},
        {"interval(2) '1'",
         "{TYPECAST :arg {A_CONST :val \"\\1\"} :typeName {TYPENAME :names (\"qz_catalog\" \"interval\") :typmods ({A_CONST :val 32767} {A_CONST :val 2})}}"},
        {"timestamp(3) with time zone 'now'",
         "{TYPECAST :arg {A_CONST :val \"now\"} :typeName {TYPENAME :names (\"qz_catalog\" \"timestamptz\") :typmods ({A_CONST :val 3})}}"},
        {"bit '101'",
         "{TYPECAST :arg {A_CONST :val \"\\101\"} :typeName {TYPENAME :names (\"qz_catalog\" \"bit\")}}"},
        {"char 'x'",
         "{TYPECAST :arg {A_CONST :val \"x\"} :typeName {TYPENAME :names (\"qz_catalog\" \"bpchar\")}}"},
        {"f(a => 1, precision := 2)",
         "{FUNCCALL :funcname (\"f\") :args ({NAMEDARGEXPR :arg {A_CONST :val 1} :name a :argnumber -1} {NAMEDARGEXPR :arg {A_CONST :val 2} :name precision :argnumber -1})}"},
        {"f(a, variadic b order by c)",
         "{FUNCCALL :funcname (\"f\") :args ({COLUMNREF :fields (\"a\")} {COLUMNREF :fields (\"b\")}) :agg_order ({SORTBY :node {COLUMNREF :fields (\"c\")}}) :func_variadic true}"},
        {"f(*)",
         "{FUNCCALL :funcname (\"f\") :agg_star true}"},
        {"b'101'",
         "{A_CONST :val b101}"},
        {"x'1F'",
         "{A_CONST :val x1F}"},
        {"true",
         "{A_CONST :val true}"},
        {"null",
         "{A_CONST NULL}"},
        {"default",
         "{SETTODEFAULT}"},
        {"xmlelement(name foo, xmlattributes(1 as a, b), 2)",
         "{XMLEXPR :op 1 :name foo :named_args ({RESTARGET :name a :val {A_CONST :val 1}} {RESTARGET :val {COLUMNREF :fields (\"b\")}}) :args ({A_CONST :val 2})}"},
        {"xmlforest(a, b as c)",
         "{XMLEXPR :op 2 :named_args ({RESTARGET :val {COLUMNREF :fields (\"a\")}} {RESTARGET :name c :val {COLUMNREF :fields (\"b\")}})}"},
        {"xmlroot(x, version no value, standalone yes)",
         "{XMLEXPR :op 5 :args ({COLUMNREF :fields (\"x\")} {A_CONST NULL} {A_CONST :val 0})}"},
        {"xmlparse(document x preserve whitespace)",
         "{XMLEXPR :op 3 :args ({COLUMNREF :fields (\"x\")} {A_CONST :val true})}"},
        {"xmlpi(name p, 'x')",
         "{XMLEXPR :op 4 :name p :args ({A_CONST :val \"x\"})}"},
        {"xmlserialize(content x as text indent)",
         "{XMLSERIALIZE :xmloption 1 :expr {COLUMNREF :fields (\"x\")} :typeName {TYPENAME :names (\"text\")} :indent true}"},
        {"xmlexists('/a' passing by value x)",
         "{FUNCCALL :funcname (\"qz_catalog\" \"xmlexists\") :args ({A_CONST :val \"/a\"} {COLUMNREF :fields (\"x\")}) :funcformat 3}"},
        {"merge_action()",
         "{MERGESUPPORTFUNC :msftype 25}"},
    };
    for (const TreeCase &c : cases)
        EXPECT_EQ(expression_tree(c.input), c.expected) << "select " << c.input;
}

TEST_F(GrammarTest, StatementTrees)
{
    static const TreeCase cases[] = {
        {"select",
         "{SELECTSTMT}"},
        {"select all from t",
         "{SELECTSTMT :fromClause ({RANGEVAR :relname t :inh true :relpersistence p})}"},
        {"select distinct on (a) a from t",
         "{SELECTSTMT :distinctClause ({COLUMNREF :fields (\"a\")}) :targetList ({RESTARGET :val {COLUMNREF :fields (\"a\")}}) :fromClause ({RANGEVAR :relname t :inh true :relpersistence p})}"},
        {"select distinct a",
         "{SELECTSTMT :distinctClause (<>) :targetList ({RESTARGET :val {COLUMNREF :fields (\"a\")}})}"},
        {"select 1 zone, 2 select, 3 as from, 4 as year, 5 \"Year\"",
         "{SELECTSTMT :targetList ({RESTARGET :name zone :val {A_CONST :val 1}} {RESTARGET :name select :val {A_CONST :val 2}} {RESTARGET :name from :val {A_CONST :val 3}} {RESTARGET :name year :val {A_CONST :val 4}} {RESTARGET :name Year :val {A_CONST :val 5}})}"},
        {"select 1 union select 2 order by 1 limit 1",
         "{SELECTSTMT :sortClause ({SORTBY :node {A_CONST :val 1}}) :limitCount {A_CONST :val 1} :op 1 :larg {SELECTSTMT :targetList ({RESTARGET :val {A_CONST :val 1}})} :rarg {SELECTSTMT :targetList ({RESTARGET :val {A_CONST :val 2}})}}"},
        {"select 1 union all select 2 intersect select 3",
         "{SELECTSTMT :op 1 :all true :larg {SELECTSTMT :targetList ({RESTARGET :val {A_CONST :val 1}})} :rarg {SELECTSTMT :op 2 :larg {SELECTSTMT :targetList ({RESTARGET :val {A_CONST :val 2}})} :rarg {SELECTSTMT :targetList ({RESTARGET :val {A_CONST :val 3}})}}}"},
        {"select 1 except select 2 union select 3",
         "{SELECTSTMT :op 1 :larg {SELECTSTMT :op 3 :larg {SELECTSTMT :targetList ({RESTARGET :val {A_CONST :val 1}})} :rarg {SELECTSTMT :targetList ({RESTARGET :val {A_CONST :val 2}})}} :rarg {SELECTSTMT :targetList ({RESTARGET :val {A_CONST :val 3}})}}"},
        {"(select 1 for update) for share",
         "{SELECTSTMT :targetList ({RESTARGET :val {A_CONST :val 1}}) :lockingClause ({LOCKINGCLAUSE :strength 4} {LOCKINGCLAUSE :strength 2})}"},
        {"select 1 fetch first row only",
         "{SELECTSTMT :targetList ({RESTARGET :val {A_CONST :val 1}}) :limitCount {A_CONST :val 1}}"},
        {"select 1 order by 1 fetch next 5 rows with ties",
         "{SELECTSTMT :targetList ({RESTARGET :val {A_CONST :val 1}}) :sortClause ({SORTBY :node {A_CONST :val 1}}) :limitCount {A_CONST :val 5} :limitOption 1}"},
        {"select 1 limit all offset 2",
         "{SELECTSTMT :targetList ({RESTARGET :val {A_CONST :val 1}}) :limitOffset {A_CONST :val 2} :limitCount {A_CONST NULL}}"},
        {"select 1 fetch first -3 rows only",
         "{SELECTSTMT :targetList ({RESTARGET :val {A_CONST :val 1}}) :limitCount {A_CONST :val -3}}"},
        {"select 1 for no key update of t nowait for key share skip locked",
         "{SELECTSTMT :targetList ({RESTARGET :val {A_CONST :val 1}}) :lockingClause ({LOCKINGCLAUSE :lockedRels ({RANGEVAR :relname t :inh true :relpersistence p}) :strength 3 :waitPolicy 2} {LOCKINGCLAUSE :strength 1 :waitPolicy 1})}"},
        {"select 1 for read only",
         "{SELECTSTMT :targetList ({RESTARGET :val {A_CONST :val 1}})}"},
        {"table t",
         "{SELECTSTMT :targetList ({RESTARGET :val {COLUMNREF :fields ({A_STAR})}}) :fromClause ({RANGEVAR :relname t :inh true :relpersistence p})}"},
        {"values (1, 2), (3, 4)",
         "{SELECTSTMT :valuesLists (({A_CONST :val 1} {A_CONST :val 2}) ({A_CONST :val 3} {A_CONST :val 4}))}"},
        {"select * from only (t)",
         "{SELECTSTMT :targetList ({RESTARGET :val {COLUMNREF :fields ({A_STAR})}}) :fromClause ({RANGEVAR :relname t :relpersistence p})}"},
        {"select * from t * as x (a, b)",
         "{SELECTSTMT :targetList ({RESTARGET :val {COLUMNREF :fields ({A_STAR})}}) :fromClause ({RANGEVAR :relname t :inh true :relpersistence p :alias {ALIAS :aliasname x :colnames (\"a\" \"b\")}})}"},
        {"select * from a join b using (x) as j",
         "{SELECTSTMT :targetList ({RESTARGET :val {COLUMNREF :fields ({A_STAR})}}) :fromClause ({JOINEXPR :larg {RANGEVAR :relname a :inh true :relpersistence p} :rarg {RANGEVAR :relname b :inh true :relpersistence p} :usingClause (\"x\") :join_using_alias {ALIAS :aliasname j}})}"},
        {"select * from (a join b on true) as j",
         "{SELECTSTMT :targetList ({RESTARGET :val {COLUMNREF :fields ({A_STAR})}}) :fromClause ({JOINEXPR :larg {RANGEVAR :relname a :inh true :relpersistence p} :rarg {RANGEVAR :relname b :inh true :relpersistence p} :quals {A_CONST :val true} :alias {ALIAS :aliasname j}})}"},
        {"select * from a natural left join b cross join c",
         "{SELECTSTMT :targetList ({RESTARGET :val {COLUMNREF :fields ({A_STAR})}}) :fromClause ({JOINEXPR :larg {JOINEXPR :jointype 1 :isNatural true :larg {RANGEVAR :relname a :inh true :relpersistence p} :rarg {RANGEVAR :relname b :inh true :relpersistence p}} :rarg {RANGEVAR :relname c :inh true :relpersistence p}})}"},
        {"select * from a full outer join b on x right join c using (y)",
         "{SELECTSTMT :targetList ({RESTARGET :val {COLUMNREF :fields ({A_STAR})}}) :fromClause ({JOINEXPR :jointype 3 :larg {JOINEXPR :jointype 2 :larg {RANGEVAR :relname a :inh true :relpersistence p} :rarg {RANGEVAR :relname b :inh true :relpersistence p} :quals {COLUMNREF :fields (\"x\")}} :rarg {RANGEVAR :relname c :inh true :relpersistence p} :usingClause (\"y\")})}"},
        {"select * from a, b join c on x",
         "{SELECTSTMT :targetList ({RESTARGET :val {COLUMNREF :fields ({A_STAR})}}) :fromClause ({RANGEVAR :relname a :inh true :relpersistence p} {JOINEXPR :larg {RANGEVAR :relname b :inh true :relpersistence p} :rarg {RANGEVAR :relname c :inh true :relpersistence p} :quals {COLUMNREF :fields (\"x\")}})}"},
        {"select * from generate_series(1, 3) with ordinality as g(n, o)",
         "{SELECTSTMT :targetList ({RESTARGET :val {COLUMNREF :fields ({A_STAR})}}) :fromClause ({RANGEFUNCTION :ordinality true :functions (({FUNCCALL :funcname (\"generate_series\") :args ({A_CONST :val 1} {A_CONST :val 3})} <>)) :alias {ALIAS :aliasname g :colnames (\"n\" \"o\")}})}"},
        {"select * from rows from (f(1), g(2) as (a int))",
         "{SELECTSTMT :targetList ({RESTARGET :val {COLUMNREF :fields ({A_STAR})}}) :fromClause ({RANGEFUNCTION :is_rowsfrom true :functions (({FUNCCALL :funcname (\"f\") :args ({A_CONST :val 1})} <>) ({FUNCCALL :funcname (\"g\") :args ({A_CONST :val 2})} ({COLUMNDEF :colname a :typeName {TYPENAME :names (\"qz_catalog\" \"int4\")} :is_local true})))})}"},
        {"select * from f() as (a int, b text collate \"C\")",
         "{SELECTSTMT :targetList ({RESTARGET :val {COLUMNREF :fields ({A_STAR})}}) :fromClause ({RANGEFUNCTION :functions (({FUNCCALL :funcname (\"f\")} <>)) :coldeflist ({COLUMNDEF :colname a :typeName {TYPENAME :names (\"qz_catalog\" \"int4\")} :is_local true} {COLUMNDEF :colname b :typeName {TYPENAME :names (\"text\")} :is_local true :collClause {COLLATECLAUSE :collname (\"C\")}})})}"},
        {"select * from lateral (select 1) s",
         "{SELECTSTMT :targetList ({RESTARGET :val {COLUMNREF :fields ({A_STAR})}}) :fromClause ({RANGESUBSELECT :lateral true :subquery {SELECTSTMT :targetList ({RESTARGET :val {A_CONST :val 1}})} :alias {ALIAS :aliasname s}})}"},
        {"select * from t tablesample bernoulli (10) repeatable (1)",
         "{SELECTSTMT :targetList ({RESTARGET :val {COLUMNREF :fields ({A_STAR})}}) :fromClause ({RANGETABLESAMPLE :relation {RANGEVAR :relname t :inh true :relpersistence p} :method (\"bernoulli\") :args ({A_CONST :val 10}) :repeatable {A_CONST :val 1}})}"},
        {"select * from xmltable('/r' passing x columns a int path 'a' default 0 not null, b for ordinality)",
         "{SELECTSTMT :targetList ({RESTARGET :val {COLUMNREF :fields ({A_STAR})}}) :fromClause ({RANGEROWSETS :docexpr {COLUMNREF :fields (\"x\")} :rowexpr {A_CONST :val \"/r\"} :columns ({RANGEROWSETSCOL :colname a :typeName {TYPENAME :names (\"qz_catalog\" \"int4\")} :is_not_null true :colexpr {A_CONST :val \"a\"} :coldefexpr {A_CONST :val 0}} {RANGEROWSETSCOL :colname b :for_ordinality true})})}"},
        {"select * from xmltable(xmlnamespaces('u' as n, default 'd'), '/r' passing x columns a text)",
         "{SELECTSTMT :targetList ({RESTARGET :val {COLUMNREF :fields ({A_STAR})}}) :fromClause ({RANGEROWSETS :docexpr {COLUMNREF :fields (\"x\")} :rowexpr {A_CONST :val \"/r\"} :namespaces ({RESTARGET :name n :val {A_CONST :val \"u\"}} {RESTARGET :val {A_CONST :val \"d\"}}) :columns ({RANGEROWSETSCOL :colname a :typeName {TYPENAME :names (\"text\")}})})}"},
        {"select * from json_table(j, '$' as p columns (a int path '$.a', c int exists, nested path '$.n' columns (d int)))",
         "{SELECTSTMT :targetList ({RESTARGET :val {COLUMNREF :fields ({A_STAR})}}) :fromClause ({JSONTABLE :context_item {JSONVALUEEXPR :raw_expr {COLUMNREF :fields (\"j\")} :format {JSONFORMAT}} :pathspec {JSONTABLEPATHSPEC :string {A_CONST :val \"$\"} :name p} :columns ({JSONTABLECOLUMN :coltype 1 :name a :typeName {TYPENAME :names (\"qz_catalog\" \"int4\")} :pathspec {JSONTABLEPATHSPEC :string {A_CONST :val \"$.a\"}} :format {JSONFORMAT}} {JSONTABLECOLUMN :coltype 2 :name c :typeName {TYPENAME :names (\"qz_catalog\" \"int4\")} :format {JSONFORMAT} :wrapper 1} {JSONTABLECOLUMN :coltype 4 :pathspec {JSONTABLEPATHSPEC :string {A_CONST :val \"$.n\"}} :columns ({JSONTABLECOLUMN :coltype 1 :name d :typeName {TYPENAME :names (\"qz_catalog\" \"int4\")} :format {JSONFORMAT}})})})}"},
        {"with recursive w(a) as materialized (select 1) search breadth first by a set s cycle a set c using p select 1",
         "{SELECTSTMT :targetList ({RESTARGET :val {A_CONST :val 1}}) :withClause {WITHCLAUSE :ctes ({COMMONTABLEEXPR :ctename w :aliascolnames (\"a\") :ctematerialized 1 :ctequery {SELECTSTMT :targetList ({RESTARGET :val {A_CONST :val 1}})} :search_clause {CTESEARCHCLAUSE :search_col_list (\"a\") :search_breadth_first true :search_seq_column s} :cycle_clause {CTECYCLECLAUSE :cycle_col_list (\"a\") :cycle_mark_column c :cycle_mark_value {A_CONST :val true} :cycle_mark_default {A_CONST :val false} :cycle_path_column p}}) :recursive true}}"},
        {"with w as not materialized (select 1) cycle a set c to 1 default 0 using p select 1",
         "{SELECTSTMT :targetList ({RESTARGET :val {A_CONST :val 1}}) :withClause {WITHCLAUSE :ctes ({COMMONTABLEEXPR :ctename w :ctematerialized 2 :ctequery {SELECTSTMT :targetList ({RESTARGET :val {A_CONST :val 1}})} :cycle_clause {CTECYCLECLAUSE :cycle_col_list (\"a\") :cycle_mark_column c :cycle_mark_value {A_CONST :val 1} :cycle_mark_default {A_CONST :val 0} :cycle_path_column p}})}}"},
        {"with time as (select 1) select 1",
         "{SELECTSTMT :targetList ({RESTARGET :val {A_CONST :val 1}}) :withClause {WITHCLAUSE :ctes ({COMMONTABLEEXPR :ctename time :ctequery {SELECTSTMT :targetList ({RESTARGET :val {A_CONST :val 1}})}})}}"},
        {"select 1 into temp t",
         "{SELECTSTMT :intoClause {INTOCLAUSE :rel {RANGEVAR :relname t :inh true :relpersistence t}} :targetList ({RESTARGET :val {A_CONST :val 1}})}"},
        {"select 1 into unlogged table s.t",
         "{SELECTSTMT :intoClause {INTOCLAUSE :rel {RANGEVAR :schemaname s :relname t :inh true :relpersistence u}} :targetList ({RESTARGET :val {A_CONST :val 1}})}"},
        {"select a from t group by distinct rollup (a, b), cube (c), grouping sets ((a), ())",
         "{SELECTSTMT :targetList ({RESTARGET :val {COLUMNREF :fields (\"a\")}}) :fromClause ({RANGEVAR :relname t :inh true :relpersistence p}) :groupClause ({GROUPINGSET :kind 2 :content ({COLUMNREF :fields (\"a\")} {COLUMNREF :fields (\"b\")})} {GROUPINGSET :kind 3 :content ({COLUMNREF :fields (\"c\")})} {GROUPINGSET :kind 4 :content ({COLUMNREF :fields (\"a\")} {GROUPINGSET})}) :groupDistinct true}"},
        {"select a from t group by cube(a)",
         "{SELECTSTMT :targetList ({RESTARGET :val {COLUMNREF :fields (\"a\")}}) :fromClause ({RANGEVAR :relname t :inh true :relpersistence p}) :groupClause ({GROUPINGSET :kind 3 :content ({COLUMNREF :fields (\"a\")})})}"},
        {"select count(*) from t group by all a having count(*) > 1",
         "{SELECTSTMT :targetList ({RESTARGET :val {FUNCCALL :funcname (\"count\") :agg_star true}}) :fromClause ({RANGEVAR :relname t :inh true :relpersistence p}) :groupClause ({COLUMNREF :fields (\"a\")}) :havingClause {A_EXPR :name (\">\") :lexpr {FUNCCALL :funcname (\"count\") :agg_star true} :rexpr {A_CONST :val 1}}}"},
        {"select a from t window w as (partition by a), v as (w order by b)",
         "{SELECTSTMT :targetList ({RESTARGET :val {COLUMNREF :fields (\"a\")}}) :fromClause ({RANGEVAR :relname t :inh true :relpersistence p}) :windowClause ({WINDOWDEF :name w :partitionClause ({COLUMNREF :fields (\"a\")}) :frameOptions 1058} {WINDOWDEF :name v :refname w :orderClause ({SORTBY :node {COLUMNREF :fields (\"b\")}}) :frameOptions 1058})}"},
        {"select a from t order by a using <, b desc nulls first, c nulls last",
         "{SELECTSTMT :targetList ({RESTARGET :val {COLUMNREF :fields (\"a\")}}) :fromClause ({RANGEVAR :relname t :inh true :relpersistence p}) :sortClause ({SORTBY :node {COLUMNREF :fields (\"a\")} :sortby_dir 3 :useOp (\"\\<\")} {SORTBY :node {COLUMNREF :fields (\"b\")} :sortby_dir 2 :sortby_nulls 1} {SORTBY :node {COLUMNREF :fields (\"c\")} :sortby_nulls 2})}"},
        {"insert into t default values",
         "{INSERTSTMT :relation {RANGEVAR :relname t :inh true :relpersistence p}}"},
        {"insert into t as x values (1)",
         "{INSERTSTMT :relation {RANGEVAR :relname t :inh true :relpersistence p :alias {ALIAS :aliasname x}} :selectStmt {SELECTSTMT :valuesLists (({A_CONST :val 1}))}}"},
        {"insert into t (a[1], b.c) values (1, 2)",
         "{INSERTSTMT :relation {RANGEVAR :relname t :inh true :relpersistence p} :cols ({RESTARGET :name a :indirection ({A_INDICES :uidx {A_CONST :val 1}}) :val <>} {RESTARGET :name b :indirection (\"c\") :val <>}) :selectStmt {SELECTSTMT :valuesLists (({A_CONST :val 1} {A_CONST :val 2}))}}"},
        {"insert into t overriding system value select 1",
         "{INSERTSTMT :relation {RANGEVAR :relname t :inh true :relpersistence p} :selectStmt {SELECTSTMT :targetList ({RESTARGET :val {A_CONST :val 1}})} :override 2}"},
        {"insert into t values (1) on conflict do nothing",
         "{INSERTSTMT :relation {RANGEVAR :relname t :inh true :relpersistence p} :selectStmt {SELECTSTMT :valuesLists (({A_CONST :val 1}))} :onConflictClause {ONCONFLICTCLAUSE :action 1}}"},
        {"insert into t select 1 on conflict (a collate \"C\" text_ops desc) where a > 0 do update set a = 1 where b returning *",
         "{INSERTSTMT :relation {RANGEVAR :relname t :inh true :relpersistence p} :selectStmt {SELECTSTMT :targetList ({RESTARGET :val {A_CONST :val 1}})} :onConflictClause {ONCONFLICTCLAUSE :action 2 :infer {INFERCLAUSE :indexElems ({INDEXELEM :name a :collation (\"C\") :opclass (\"text_ops\") :ordering 2}) :whereClause {A_EXPR :name (\">\") :lexpr {COLUMNREF :fields (\"a\")} :rexpr {A_CONST :val 0}}} :targetList ({RESTARGET :name a :val {A_CONST :val 1}}) :whereClause {COLUMNREF :fields (\"b\")}} :returningClause {RETURNINGCLAUSE :exprs ({RESTARGET :val {COLUMNREF :fields ({A_STAR})}})}}"},
        {"insert into t select 1 on conflict on constraint c do nothing",
         "{INSERTSTMT :relation {RANGEVAR :relname t :inh true :relpersistence p} :selectStmt {SELECTSTMT :targetList ({RESTARGET :val {A_CONST :val 1}})} :onConflictClause {ONCONFLICTCLAUSE :action 1 :infer {INFERCLAUSE :conname c}}}"},
        {"with x as (select 1) insert into t table x",
         "{INSERTSTMT :relation {RANGEVAR :relname t :inh true :relpersistence p} :selectStmt {SELECTSTMT :targetList ({RESTARGET :val {COLUMNREF :fields ({A_STAR})}}) :fromClause ({RANGEVAR :relname x :inh true :relpersistence p})} :withClause {WITHCLAUSE :ctes ({COMMONTABLEEXPR :ctename x :ctequery {SELECTSTMT :targetList ({RESTARGET :val {A_CONST :val 1}})}})}}"},
        {"update t set (a, b) = (select 1, 2), c = 3",
         "{UPDATESTMT :relation {RANGEVAR :relname t :inh true :relpersistence p} :targetList ({RESTARGET :name a :val {MULTIASSIGNREF :source {SUBLINK :subLinkType 4 :subselect {SELECTSTMT :targetList ({RESTARGET :val {A_CONST :val 1}} {RESTARGET :val {A_CONST :val 2}})}} :colno 1 :ncolumns 2}} {RESTARGET :name b :val {MULTIASSIGNREF :source {SUBLINK :subLinkType 4 :subselect {SELECTSTMT :targetList ({RESTARGET :val {A_CONST :val 1}} {RESTARGET :val {A_CONST :val 2}})}} :colno 2 :ncolumns 2}} {RESTARGET :name c :val {A_CONST :val 3}})}"},
        {"update only t as u set a = default, b[1] = 2 from s where current of c1",
         "{UPDATESTMT :relation {RANGEVAR :relname t :relpersistence p :alias {ALIAS :aliasname u}} :targetList ({RESTARGET :name a :val {SETTODEFAULT}} {RESTARGET :name b :indirection ({A_INDICES :uidx {A_CONST :val 1}}) :val {A_CONST :val 2}}) :whereClause {CURRENTOFEXPR :cursor_name c1} :fromClause ({RANGEVAR :relname s :inh true :relpersistence p})}"},
        {"update t set a = 1 returning with (old as o, new as n) o.a, n.a",
         "{UPDATESTMT :relation {RANGEVAR :relname t :inh true :relpersistence p} :targetList ({RESTARGET :name a :val {A_CONST :val 1}}) :returningClause {RETURNINGCLAUSE :options ({RETURNINGOPTION :value o} {RETURNINGOPTION :option 1 :value n}) :exprs ({RESTARGET :val {COLUMNREF :fields (\"o\" \"a\")}} {RESTARGET :val {COLUMNREF :fields (\"n\" \"a\")}})}}"},
        {"delete from t where current of c1",
         "{DELETESTMT :relation {RANGEVAR :relname t :inh true :relpersistence p} :whereClause {CURRENTOFEXPR :cursor_name c1}}"},
        {"delete from t x using s where x.a = s.a",
         "{DELETESTMT :relation {RANGEVAR :relname t :inh true :relpersistence p :alias {ALIAS :aliasname x}} :usingClause ({RANGEVAR :relname s :inh true :relpersistence p}) :whereClause {A_EXPR :name (\"=\") :lexpr {COLUMNREF :fields (\"x\" \"a\")} :rexpr {COLUMNREF :fields (\"s\" \"a\")}}}"},
        {"merge into t using s on t.id = s.id when not matched then insert default values",
         "{MERGESTMT :relation {RANGEVAR :relname t :inh true :relpersistence p} :sourceRelation {RANGEVAR :relname s :inh true :relpersistence p} :joinCondition {A_EXPR :name (\"=\") :lexpr {COLUMNREF :fields (\"t\" \"id\")} :rexpr {COLUMNREF :fields (\"s\" \"id\")}} :mergeWhenClauses ({MERGEWHENCLAUSE :matchKind 2 :commandType 3})}"},
        {"merge into t using s on true when matched and x then update set a = 1 when not matched by source then delete when not matched by target then insert (a) overriding user value values (1) when matched then do nothing",
         "{MERGESTMT :relation {RANGEVAR :relname t :inh true :relpersistence p} :sourceRelation {RANGEVAR :relname s :inh true :relpersistence p} :joinCondition {A_CONST :val true} :mergeWhenClauses ({MERGEWHENCLAUSE :commandType 2 :condition {COLUMNREF :fields (\"x\")} :targetList ({RESTARGET :name a :val {A_CONST :val 1}})} {MERGEWHENCLAUSE :matchKind 1 :commandType 4} {MERGEWHENCLAUSE :matchKind 2 :commandType 3 :override 1 :targetList ({RESTARGET :name a :val <>}) :values ({A_CONST :val 1})} {MERGEWHENCLAUSE :commandType 7})}"},
        {"begin isolation level serializable read only",
         "{TRANSACTIONSTMT :options ({DEFELEM :defname transaction_isolation :arg {A_CONST :val \"serializable\"}} {DEFELEM :defname transaction_read_only :arg {A_CONST :val 1}})}"},
        {"begin transaction read write, not deferrable",
         "{TRANSACTIONSTMT :options ({DEFELEM :defname transaction_read_only :arg {A_CONST :val 0}} {DEFELEM :defname transaction_deferrable :arg {A_CONST :val 0}})}"},
        {"end work",
         "{TRANSACTIONSTMT :kind 2}"},
        {"start transaction deferrable",
         "{TRANSACTIONSTMT :kind 1 :options ({DEFELEM :defname transaction_deferrable :arg {A_CONST :val 1}})}"},
        {"commit and chain",
         "{TRANSACTIONSTMT :kind 2 :chain true}"},
        {"abort and no chain",
         "{TRANSACTIONSTMT :kind 3}"},
        {"rollback to savepoint a",
         "{TRANSACTIONSTMT :kind 6 :savepoint_name a}"},
        {"savepoint s",
         "{TRANSACTIONSTMT :kind 4 :savepoint_name s}"},
        {"release s",
         "{TRANSACTIONSTMT :kind 5 :savepoint_name s}"},
        {"prepare transaction 'g'",
         "{TRANSACTIONSTMT :kind 7 :gid g}"},
        {"commit prepared 'g'",
         "{TRANSACTIONSTMT :kind 8 :gid g}"},
        {"rollback prepared 'g'",
         "{TRANSACTIONSTMT :kind 9 :gid g}"},
        {"set transaction isolation level read committed, read only",
         "{VARIABLESETSTMT :kind 3 :name TRANSACTION :args ({DEFELEM :defname transaction_isolation :arg {A_CONST :val \"read\\ committed\"}} {DEFELEM :defname transaction_read_only :arg {A_CONST :val 1}})}"},
        {"set session characteristics as transaction isolation level repeatable read",
         "{VARIABLESETSTMT :kind 3 :name SESSION\\ CHARACTERISTICS :args ({DEFELEM :defname transaction_isolation :arg {A_CONST :val \"repeatable\\ read\"}})}"},
        {"set transaction snapshot '0001'",
         "{VARIABLESETSTMT :kind 3 :name TRANSACTION\\ SNAPSHOT :args ({A_CONST :val \"\\0001\"})}"},
        {"set local a.b.c = 1",
         "{VARIABLESETSTMT :name a.b.c :args ({A_CONST :val 1}) :is_local true}"},
        {"set a = on, 'x', 1.5, -2, b",
         "{VARIABLESETSTMT :name a :args ({A_CONST :val \"on\"} {A_CONST :val \"x\"} {A_CONST :val 1.5} {A_CONST :val -2} {A_CONST :val \"b\"})}"},
        {"set a to default",
         "{VARIABLESETSTMT :kind 1 :name a}"},
        {"set a from current",
         "{VARIABLESETSTMT :kind 2 :name a}"},
        {"set time zone 'utc'",
         "{VARIABLESETSTMT :name timezone :args ({A_CONST :val \"utc\"}) :jumble_args true}"},
        {"set time zone interval '+02:00' hour to minute",
         "{VARIABLESETSTMT :name timezone :args ({TYPECAST :arg {A_CONST :val \"\\+02:00\"} :typeName {TYPENAME :names (\"qz_catalog\" \"interval\") :typmods ({A_CONST :val 3072})}}) :jumble_args true}"},
        {"set time zone local",
         "{VARIABLESETSTMT :kind 1 :name timezone :jumble_args true}"},
        {"set schema 's'",
         "{VARIABLESETSTMT :name search_path :args ({A_CONST :val \"s\"})}"},
        {"set names 'utf8'",
         "{VARIABLESETSTMT :name client_encoding :args ({A_CONST :val \"utf8\"})}"},
        {"set names",
         "{VARIABLESETSTMT :kind 1 :name client_encoding}"},
        {"set role r",
         "{VARIABLESETSTMT :name role :args ({A_CONST :val \"r\"})}"},
        {"set session authorization default",
         "{VARIABLESETSTMT :kind 1 :name session_authorization}"},
        {"set xml option content",
         "{VARIABLESETSTMT :name xmloption :args ({A_CONST :val \"CONTENT\"}) :jumble_args true}"},
        {"set constraints all deferred",
         "{CONSTRAINTSSETSTMT :deferred true}"},
        {"set constraints a, s.b immediate",
         "{CONSTRAINTSSETSTMT :constraints ({RANGEVAR :relname a :inh true :relpersistence p} {RANGEVAR :schemaname s :relname b :inh true :relpersistence p})}"},
        {"reset a",
         "{VARIABLESETSTMT :kind 4 :name a}"},
        {"reset time zone",
         "{VARIABLESETSTMT :kind 4 :name timezone}"},
        {"reset transaction isolation level",
         "{VARIABLESETSTMT :kind 4 :name transaction_isolation}"},
        {"reset session authorization",
         "{VARIABLESETSTMT :kind 4 :name session_authorization}"},
        {"reset all",
         "{VARIABLESETSTMT :kind 5}"},
        {"show a.b",
         "{VARIABLESHOWSTMT :name a.b}"},
        {"show time zone",
         "{VARIABLESHOWSTMT :name timezone}"},
        {"show transaction isolation level",
         "{VARIABLESHOWSTMT :name transaction_isolation}"},
        {"show session authorization",
         "{VARIABLESHOWSTMT :name session_authorization}"},
        {"show all",
         "{VARIABLESHOWSTMT :name all}"},
        {"alter system set a = 1",
         "{ALTERSYSTEMSTMT :setstmt {VARIABLESETSTMT :name a :args ({A_CONST :val 1})}}"},
        {"alter system reset all",
         "{ALTERSYSTEMSTMT :setstmt {VARIABLESETSTMT :kind 5}}"},
        {"discard temp",
         "{DISCARDSTMT :target 3}"},
        {"discard plans",
         "{DISCARDSTMT :target 1}"},
        {"checkpoint",
         "{CHECKPOINTSTMT}"},
        {"load 'lib'",
         "{LOADSTMT :filename lib}"},
        {"listen c",
         "{LISTENSTMT :conditionname c}"},
        {"notify c, 'p'",
         "{NOTIFYSTMT :conditionname c :payload p}"},
        {"unlisten *",
         "{UNLISTENSTMT}"},
        {"copy t from stdin (format csv, force_null *)",
         "{COPYSTMT :relation {RANGEVAR :relname t :inh true :relpersistence p} :is_from true :options ({DEFELEM :defname format :arg \"csv\"} {DEFELEM :defname force_null :arg {A_STAR}})}"},
        {"copy binary t (a) from 'f' using delimiters ',' with csv header null as 'n' force not null a",
         "{COPYSTMT :relation {RANGEVAR :relname t :inh true :relpersistence p} :attlist (\"a\") :is_from true :filename f :options ({DEFELEM :defname format :arg \"binary\"} {DEFELEM :defname delimiter :arg \",\"} {DEFELEM :defname format :arg \"csv\"} {DEFELEM :defname header :arg true} {DEFELEM :defname null :arg \"n\"} {DEFELEM :defname force_not_null :arg (\"a\")})}"},
        {"copy t from stdin where a > 1",
         "{COPYSTMT :relation {RANGEVAR :relname t :inh true :relpersistence p} :is_from true :whereClause {A_EXPR :name (\">\") :lexpr {COLUMNREF :fields (\"a\")} :rexpr {A_CONST :val 1}}}"},
        {"copy (select 1) to program 'cmd' (format text, x (a, b), y default)",
         "{COPYSTMT :query {SELECTSTMT :targetList ({RESTARGET :val {A_CONST :val 1}})} :is_program true :filename cmd :options ({DEFELEM :defname format :arg \"text\"} {DEFELEM :defname x :arg (\"a\" \"b\")} {DEFELEM :defname y :arg \"default\"})}"},
        {"explain analyse select 1",
         "{EXPLAINSTMT :query {SELECTSTMT :targetList ({RESTARGET :val {A_CONST :val 1}})} :options ({DEFELEM :defname analyze})}"},
        {"explain analyze verbose select 1",
         "{EXPLAINSTMT :query {SELECTSTMT :targetList ({RESTARGET :val {A_CONST :val 1}})} :options ({DEFELEM :defname analyze} {DEFELEM :defname verbose})}"},
        {"explain (analyze, format json, costs off) select 1",
         "{EXPLAINSTMT :query {SELECTSTMT :targetList ({RESTARGET :val {A_CONST :val 1}})} :options ({DEFELEM :defname analyze} {DEFELEM :defname format :arg \"json\"} {DEFELEM :defname costs :arg \"off\"})}"},
        {"explain execute p(1)",
         "{EXPLAINSTMT :query {EXECUTESTMT :name p :params ({A_CONST :val 1})}}"},
        {"vacuum full verbose t",
         "{VACUUMSTMT :options ({DEFELEM :defname full} {DEFELEM :defname verbose}) :rels ({VACUUMRELATION :relation {RANGEVAR :relname t :inh true :relpersistence p}}) :is_vacuumcmd true}"},
        {"vacuum full freeze verbose analyze t",
         "{VACUUMSTMT :options ({DEFELEM :defname full} {DEFELEM :defname freeze} {DEFELEM :defname verbose} {DEFELEM :defname analyze}) :rels ({VACUUMRELATION :relation {RANGEVAR :relname t :inh true :relpersistence p}}) :is_vacuumcmd true}"},
        {"vacuum (analyze) t (a, b), u",
         "{VACUUMSTMT :options ({DEFELEM :defname analyze}) :rels ({VACUUMRELATION :relation {RANGEVAR :relname t :inh true :relpersistence p} :va_cols (\"a\" \"b\")} {VACUUMRELATION :relation {RANGEVAR :relname u :inh true :relpersistence p}}) :is_vacuumcmd true}"},
        {"analyze",
         "{VACUUMSTMT}"},
        {"cluster verbose i on t",
         "{CLUSTERSTMT :relation {RANGEVAR :relname t :inh true :relpersistence p} :indexname i :params ({DEFELEM :defname verbose})}"},
        {"cluster t using i",
         "{CLUSTERSTMT :relation {RANGEVAR :relname t :inh true :relpersistence p} :indexname i}"},
        {"reindex (verbose) index concurrently i",
         "{REINDEXSTMT :relation {RANGEVAR :relname i :inh true :relpersistence p} :params ({DEFELEM :defname verbose} {DEFELEM :defname concurrently})}"},
        {"reindex schema s",
         "{REINDEXSTMT :kind 2 :name s}"},
        {"reindex system",
         "{REINDEXSTMT :kind 3}"},
        {"lock t in application exclusive mode nowait",
         "{LOCKSTMT :relations ({RANGEVAR :relname t :inh true :relpersistence p}) :mode 10 :nowait true}"},
        {"lock table t, u",
         "{LOCKSTMT :relations ({RANGEVAR :relname t :inh true :relpersistence p} {RANGEVAR :relname u :inh true :relpersistence p}) :mode 8}"},
        {"declare c binary insensitive no scroll cursor with hold for select 1",
         "{DECLARECURSORSTMT :portalname c :options 301 :query {SELECTSTMT :targetList ({RESTARGET :val {A_CONST :val 1}})}}"},
        {"declare c scroll cursor for select 1",
         "{DECLARECURSORSTMT :portalname c :options 258 :query {SELECTSTMT :targetList ({RESTARGET :val {A_CONST :val 1}})}}"},
        {"fetch last from c",
         "{FETCHSTMT :direction 2 :howMany -1 :portalname c}"},
        {"fetch last",
         "{FETCHSTMT :howMany 1 :portalname last}"},
        {"move backward all in c",
         "{FETCHSTMT :direction 1 :howMany 2147483647 :portalname c :ismove true}"},
        {"fetch -5 from c",
         "{FETCHSTMT :howMany -5 :portalname c}"},
        {"fetch absolute 3 c",
         "{FETCHSTMT :direction 2 :howMany 3 :portalname c}"},
        {"fetch relative -1 in c",
         "{FETCHSTMT :direction 3 :howMany -1 :portalname c}"},
        {"fetch prior c",
         "{FETCHSTMT :direction 1 :howMany 1 :portalname c}"},
        {"close c",
         "{CLOSEPORTALSTMT :portalname c}"},
        {"close all",
         "{CLOSEPORTALSTMT}"},
        {"prepare p (int) as values ($1)",
         "{PREPARESTMT :name p :argtypes ({TYPENAME :names (\"qz_catalog\" \"int4\")}) :query {SELECTSTMT :valuesLists (({PARAMREF :number 1}))}}"},
        {"execute p(1)",
         "{EXECUTESTMT :name p :params ({A_CONST :val 1})}"},
        {"deallocate p",
         "{DEALLOCATESTMT :name p}"},
        {"deallocate all",
         "{DEALLOCATESTMT :isall true}"},
        {"truncate t restart identity cascade",
         "{TRUNCATESTMT :relations ({RANGEVAR :relname t :inh true :relpersistence p}) :restart_seqs true :behavior 1}"},
        {"comment on table s.t is 'x'",
         "{COMMENTSTMT :objtype 41 :object (\"s\" \"t\") :comment x}"},
        {"comment on column t.a is null",
         "{COMMENTSTMT :objtype 6 :object (\"t\" \"a\")}"},
        {"comment on schema s is 'x'",
         "{COMMENTSTMT :objtype 36 :object \"s\" :comment x}"},
        {"comment on function f(in a int, out text) is 'x'",
         "{COMMENTSTMT :objtype 19 :object {OBJECTWITHARGS :objname (\"f\") :objargs ({TYPENAME :names (\"qz_catalog\" \"int4\")}) :objfuncargs ({FUNCTIONPARAMETER :name a :argType {TYPENAME :names (\"qz_catalog\" \"int4\")} :mode 105} {FUNCTIONPARAMETER :argType {TYPENAME :names (\"text\")} :mode 111})} :comment x}"},
        {"comment on function f is 'x'",
         "{COMMENTSTMT :objtype 19 :object {OBJECTWITHARGS :objname (\"f\") :args_unspecified true} :comment x}"},
        {"comment on aggregate a(*) is 'x'",
         "{COMMENTSTMT :objtype 1 :object {OBJECTWITHARGS :objname (\"a\")} :comment x}"},
        {"comment on aggregate a(variadic int order by variadic int) is 'x'",
         "{COMMENTSTMT :objtype 1 :object {OBJECTWITHARGS :objname (\"a\") :objargs ({TYPENAME :names (\"qz_catalog\" \"int4\")}) :objfuncargs ({FUNCTIONPARAMETER :argType {TYPENAME :names (\"qz_catalog\" \"int4\")} :mode 118})} :comment x}"},
        {"comment on operator -(none, int) is 'x'",
         "{COMMENTSTMT :objtype 25 :object {OBJECTWITHARGS :objname (\"-\") :objargs (<> {TYPENAME :names (\"qz_catalog\" \"int4\")})} :comment x}"},
        {"comment on operator class c using btree is 'x'",
         "{COMMENTSTMT :objtype 24 :object (\"btree\" \"c\") :comment x}"},
        {"comment on constraint c on t is 'x'",
         "{COMMENTSTMT :objtype 40 :object (\"t\" \"c\") :comment x}"},
        {"comment on constraint c on domain d is 'x'",
         "{COMMENTSTMT :objtype 13 :object ({TYPENAME :names (\"d\")} \"c\") :comment x}"},
        {"comment on trigger tr on t is 'x'",
         "{COMMENTSTMT :objtype 44 :object (\"t\" \"tr\") :comment x}"},
        {"comment on cast (int as text) is 'x'",
         "{COMMENTSTMT :objtype 5 :object ({TYPENAME :names (\"qz_catalog\" \"int4\")} {TYPENAME :names (\"text\")}) :comment x}"},
        {"comment on transform for int language pl is 'x'",
         "{COMMENTSTMT :objtype 43 :object ({TYPENAME :names (\"qz_catalog\" \"int4\")} \"pl\") :comment x}"},
        {"comment on large object 5 is 'x'",
         "{COMMENTSTMT :objtype 22 :object 5 :comment x}"},
        {"comment on type int is 'x'",
         "{COMMENTSTMT :objtype 49 :object {TYPENAME :names (\"qz_catalog\" \"int4\")} :comment x}"},
        {"security label for p on table t is 'l'",
         "{SECLABELSTMT :objtype 41 :object (\"t\") :provider p :label l}"},
        {"security label on role r is null",
         "{SECLABELSTMT :objtype 33 :object \"r\"}"},
        {"do language plx 'code'",
         "{DOSTMT :args ({DEFELEM :defname language :arg \"plx\"} {DEFELEM :defname as :arg \"code\"})}"},
        {"call p(1, a => 2)",
         "{CALLSTMT :funccall {FUNCCALL :funcname (\"p\") :args ({A_CONST :val 1} {NAMEDARGEXPR :arg {A_CONST :val 2} :name a :argnumber -1})}}"},
    };
    for (const TreeCase &c : cases)
        EXPECT_EQ(statement_tree(c.input), c.expected) << c.input;
}

TEST_F(GrammarTest, TypeNames)
{
    static const TreeCase cases[] = {
        {"int4[]", "{TYPENAME :names (\"int4\") :arrayBounds (-1)}"},
        {"integer[3][]", "{TYPENAME :names (\"qz_catalog\" \"int4\") :arrayBounds (3 -1)}"},
        {"int array[5]", "{TYPENAME :names (\"qz_catalog\" \"int4\") :arrayBounds (5)}"},
        {"int array", "{TYPENAME :names (\"qz_catalog\" \"int4\") :arrayBounds (-1)}"},
        {"smallint", "{TYPENAME :names (\"qz_catalog\" \"int2\")}"},
        {"bigint", "{TYPENAME :names (\"qz_catalog\" \"int8\")}"},
        {"real", "{TYPENAME :names (\"qz_catalog\" \"float4\")}"},
        {"float", "{TYPENAME :names (\"qz_catalog\" \"float8\")}"},
        {"float(24)", "{TYPENAME :names (\"qz_catalog\" \"float4\")}"},
        {"float(25)", "{TYPENAME :names (\"qz_catalog\" \"float8\")}"},
        {"float(53)", "{TYPENAME :names (\"qz_catalog\" \"float8\")}"},
        {"float(0)", "ERROR: precision for type float must be at least 1 bit"},
        {"float(54)", "ERROR: precision for type float must be less than 54 bits"},
        {"double precision", "{TYPENAME :names (\"qz_catalog\" \"float8\")}"},
        {"decimal(10, 2)",
         "{TYPENAME :names (\"qz_catalog\" \"numeric\") :typmods ({A_CONST :val 10} {A_CONST :val 2})}"},
        {"boolean", "{TYPENAME :names (\"qz_catalog\" \"bool\")}"},
        {"bit", "{TYPENAME :names (\"qz_catalog\" \"bit\") :typmods ({A_CONST :val 1})}"},
        {"bit varying", "{TYPENAME :names (\"qz_catalog\" \"varbit\")}"},
        {"bit varying(8)", "{TYPENAME :names (\"qz_catalog\" \"varbit\") :typmods ({A_CONST :val 8})}"},
        {"char", "{TYPENAME :names (\"qz_catalog\" \"bpchar\") :typmods ({A_CONST :val 1})}"},
        {"char varying", "{TYPENAME :names (\"qz_catalog\" \"varchar\")}"},
        {"national char(10)", "{TYPENAME :names (\"qz_catalog\" \"bpchar\") :typmods ({A_CONST :val 10})}"},
        {"nchar varying(3)", "{TYPENAME :names (\"qz_catalog\" \"varchar\") :typmods ({A_CONST :val 3})}"},
        {"varchar(20)", "{TYPENAME :names (\"qz_catalog\" \"varchar\") :typmods ({A_CONST :val 20})}"},
        {"timestamp(3) with time zone",
         "{TYPENAME :names (\"qz_catalog\" \"timestamptz\") :typmods ({A_CONST :val 3})}"},
        {"timestamp without time zone", "{TYPENAME :names (\"qz_catalog\" \"timestamp\")}"},
        {"time without time zone", "{TYPENAME :names (\"qz_catalog\" \"time\")}"},
        {"time with time zone", "{TYPENAME :names (\"qz_catalog\" \"timetz\")}"},
        {"interval", "{TYPENAME :names (\"qz_catalog\" \"interval\")}"},
        {"interval day to second(3)",
         "{TYPENAME :names (\"qz_catalog\" \"interval\") :typmods ({A_CONST :val 7176} {A_CONST :val 3})}"},
        {"interval(2)",
         "{TYPENAME :names (\"qz_catalog\" \"interval\") :typmods ({A_CONST :val 32767} {A_CONST :val 2})}"},
        {"interval year to month", "{TYPENAME :names (\"qz_catalog\" \"interval\") :typmods ({A_CONST :val 6})}"},
        {"interval hour to minute", "{TYPENAME :names (\"qz_catalog\" \"interval\") :typmods ({A_CONST :val 3072})}"},
        {"interval minute to second", "{TYPENAME :names (\"qz_catalog\" \"interval\") :typmods ({A_CONST :val 6144})}"},
        {"json", "{TYPENAME :names (\"qz_catalog\" \"json\")}"},
        {"setof int", "{TYPENAME :names (\"qz_catalog\" \"int4\") :setof true}"},
        {"public.mytype(1, 2)",
         "{TYPENAME :names (\"public\" \"mytype\") :typmods ({A_CONST :val 1} {A_CONST :val 2})}"},
        {"numeric(p => 1)", "ERROR: type modifier cannot have parameter name"},
        {"mytype(1 order by 2)", "ERROR: type modifier cannot have ORDER BY"},
    };
    for (const TreeCase &c : cases)
        EXPECT_EQ(type_name_tree(c.input), c.expected) << c.input;
}

/* An output label without AS must be a name or a keyword with the bare-label flag. */
TEST_F(GrammarTest, OutputLabels)
{
    static const struct
    {
        const char *input;
        const char *label;
    } cases[] = {
        {"select 1 zone", "zone"},
        {"select 1 select", "select"},
        {"select 1 as from", "from"},
        {"select 1 as year", "year"},
        {"select 1 \"Year\"", "Year"},
        {"select 1 x", "x"},
        {"select a is", "is"},
        {"select a and", "and"},
        {"select 1 not", "not"},
        {"select 1 year", nullptr},
        {"select 1 from", nullptr},
        {"select 1 over", nullptr},
        {"select 1 isnull", nullptr}, /* the postfix test, not a label */
    };
    for (const auto &c : cases) {
        ParseOutcome outcome = parse_sql(c.input);
        if (c.label == nullptr) {
            if (outcome.ok) {
                SelectStmt *select = (SelectStmt *) ((RawStmt *) linitial(outcome.trees))->stmt;
                EXPECT_EQ(((ResTarget *) linitial(select->targetList))->name, nullptr) << c.input;
            }
            continue;
        }
        ASSERT_TRUE(outcome.ok) << c.input << ": " << outcome.error.message;
        SelectStmt *select = (SelectStmt *) ((RawStmt *) linitial(outcome.trees))->stmt;
        const char *name = ((ResTarget *) linitial(select->targetList))->name;
        ASSERT_NE(name, nullptr) << c.input;
        EXPECT_STREQ(name, c.label) << c.input;
    }
    EXPECT_EQ(parse_error("select 1 year"), "syntax error at or near \"year\"");
    EXPECT_EQ(parse_error("select 1 from"), "syntax error at end of input");
}

/* Where each keyword category may stand as a name. */
TEST_F(GrammarTest, KeywordCategoriesAsNames)
{
    static const struct
    {
        const char *input;
        bool accepted;
    } cases[] = {
        {"select between from int", true},       /* column-name keywords: columns, tables */
        {"select between(1)", false},            /* ... but not functions */
        {"select 1::between", false},            /* ... nor types */
        {"select left(a, 1) from t", true},      /* type/function-name keywords: functions */
        {"select similar from t", false},        /* ... but not columns */
        {"select t.similar, t.from from t", true}, /* any keyword after a dot */
        {"select * from left", false},
        {"select x::left", true},
        {"select abort from abort", true},       /* unreserved: anywhere */
        {"select abort(1)", true},
        {"select 1::abort", true},
        {"select from from t", false},           /* reserved: only as a label */
        {"select 1 as select", true},
        {"select \"from\" from \"select\"", true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(parse_sql(c.input).ok, c.accepted) << c.input;
}

TEST_F(GrammarTest, ActionErrorsWithTheirPositions)
{
    static const struct
    {
        const char *input;
        const char *message;
        int sqlstate;
        int position;
    } cases[] = {
        {"select a = b = c", "syntax error at or near \"=\"", ERRCODE_SYNTAX_ERROR, 14},
        {"select a < b < c", "syntax error at or near \"<\"", ERRCODE_SYNTAX_ERROR, 14},
        {"select a like b like c", "syntax error at or near \"like\"", ERRCODE_SYNTAX_ERROR, 17},
        {"select a between b and c like d", "syntax error at or near \"like\"", ERRCODE_SYNTAX_ERROR, 26},
        {"select distinct from t", "syntax error at or near \"from\"", ERRCODE_SYNTAX_ERROR, 17},
        {"select 1 limit 1 limit 2", "syntax error at or near \"limit\"", ERRCODE_SYNTAX_ERROR, 18},
        {"(select 1 limit 1) limit 2", "multiple LIMIT clauses not allowed", ERRCODE_SYNTAX_ERROR, 20},
        {"(select 1 offset 1) offset 2", "multiple OFFSET clauses not allowed", ERRCODE_SYNTAX_ERROR, 21},
        {"(select 1 order by 1) order by 2", "multiple ORDER BY clauses not allowed", ERRCODE_SYNTAX_ERROR, 32},
        {"with a as (select 1) (with b as (select 2) select 3)", "multiple WITH clauses not allowed",
         ERRCODE_SYNTAX_ERROR, 1},
        {"select 1 for update limit 1 for share", "syntax error at or near \"for\"", ERRCODE_SYNTAX_ERROR, 29},
        {"select 1 fetch first 5 rows with ties",
         "WITH TIES cannot be specified without ORDER BY clause", ERRCODE_SYNTAX_ERROR, 29},
        {"select 1 order by 1 for update skip locked fetch first 2 rows with ties",
         "SKIP LOCKED and WITH TIES options cannot be used together", ERRCODE_SYNTAX_ERROR, 63},
        {"select 1 limit 1, 2", "LIMIT #,# syntax is not supported", ERRCODE_SYNTAX_ERROR, 10},
        {"select f(x order by y) within group (order by y)",
         "cannot use multiple ORDER BY clauses with WITHIN GROUP", ERRCODE_SYNTAX_ERROR, 24},
        {"select f(distinct x) within group (order by y)",
         "cannot use DISTINCT with WITHIN GROUP", ERRCODE_SYNTAX_ERROR, 22},
        {"select f(variadic x) within group (order by y)",
         "cannot use VARIADIC with WITHIN GROUP", ERRCODE_SYNTAX_ERROR, 22},
        {"select sum(x) over (rows unbounded following)",
         "frame start cannot be UNBOUNDED FOLLOWING", ERRCODE_WINDOWING_ERROR, 26},
        {"select sum(x) over (rows 1 following)",
         "frame starting from following row cannot end with current row", ERRCODE_WINDOWING_ERROR, 26},
        {"select sum(x) over (range between unbounded following and current row)",
         "frame start cannot be UNBOUNDED FOLLOWING", ERRCODE_WINDOWING_ERROR, 35},
        {"select sum(x) over (rows between current row and unbounded preceding)",
         "frame end cannot be UNBOUNDED PRECEDING", ERRCODE_WINDOWING_ERROR, 50},
        {"select sum(x) over (rows between current row and 1 preceding)",
         "frame starting from current row cannot have preceding rows", ERRCODE_WINDOWING_ERROR, 50},
        {"select sum(x) over (rows between 1 following and current row)",
         "frame starting from following row cannot have preceding rows", ERRCODE_WINDOWING_ERROR, 50},
        {"select (1, 2, 3) overlaps (3, 4)",
         "wrong number of parameters on left side of OVERLAPS expression", ERRCODE_SYNTAX_ERROR, 8},
        {"select (1, 2) overlaps (3, 4, 5)",
         "wrong number of parameters on right side of OVERLAPS expression", ERRCODE_SYNTAX_ERROR, 24},
        {"select unique (select 1)", "UNIQUE predicate is not yet implemented",
         ERRCODE_FEATURE_NOT_SUPPORTED, 8},
        {"select t.*.x", "improper use of \"*\" at end of input", ERRCODE_SYNTAX_ERROR, 13},
        {"select * from a.b.c.d", "improper qualified name (too many dotted names): a.b.c.d",
         ERRCODE_SYNTAX_ERROR, 15},
        {"select f.(x)", "syntax error at or near \"(\"", ERRCODE_SYNTAX_ERROR, 10},
        {"select a.b[1](x)", "syntax error at or near \"(\"", ERRCODE_SYNTAX_ERROR, 14},
        {"select numeric(precision => 5) '1'", "type modifier cannot have parameter name",
         ERRCODE_SYNTAX_ERROR, 16},
        {"select numeric(5 order by x) '1'", "type modifier cannot have ORDER BY",
         ERRCODE_SYNTAX_ERROR, 18},
        {"select float(0) '1'", "precision for type float must be at least 1 bit",
         ERRCODE_INVALID_PARAMETER_VALUE, 14},
        {"select json(x format json encoding utf64)", "unrecognized JSON encoding: utf64",
         ERRCODE_INVALID_PARAMETER_VALUE, 36},
        {"select * from json_table(j, 1 columns (a int))",
         "only string constants are supported in JSON_TABLE path specification",
         ERRCODE_FEATURE_NOT_SUPPORTED, 29},
        {"select * from xmltable('/r' passing x columns a int null not null)",
         "conflicting or redundant NULL / NOT NULL declarations for column \"a\"",
         ERRCODE_SYNTAX_ERROR, 58},
        {"select * from xmltable('/r' passing x columns a int default 1 default 2)",
         "only one DEFAULT value is allowed", ERRCODE_SYNTAX_ERROR, 63},
        {"select * from xmltable('/r' passing x columns a int path 'a' path 'b')",
         "only one PATH value per column is allowed", ERRCODE_SYNTAX_ERROR, 62},
        {"select * from xmltable('/r' passing x columns a int foo 'x')",
         "unrecognized column option \"foo\"", ERRCODE_SYNTAX_ERROR, 53},
        {"select * from xmltable('/r' passing x columns a int __qz__is_not_null 1)",
         "option name \"__qz__is_not_null\" cannot be used in XMLTABLE", ERRCODE_SYNTAX_ERROR, 53},
        {"insert into t x values (1)", "syntax error at or near \"x\"", ERRCODE_SYNTAX_ERROR, 15},
        {"set time zone interval '1' day", "time zone interval must be HOUR or HOUR TO MINUTE",
         ERRCODE_SYNTAX_ERROR, 28},
        {"set catalog 'x'", "current database cannot be changed", ERRCODE_FEATURE_NOT_SUPPORTED, 13},
        {"copy t to program 'x' where a > 0", "WHERE clause not allowed with COPY TO",
         ERRCODE_SYNTAX_ERROR, 23},
        {"copy t from program stdin", "STDIN/STDOUT not allowed with PROGRAM", ERRCODE_SYNTAX_ERROR, 21},
        {"copy (select 1) to program stdout", "STDIN/STDOUT not allowed with PROGRAM",
         ERRCODE_SYNTAX_ERROR, 28},
        {"vacuum verbose full t", "syntax error at or near \"full\"", ERRCODE_SYNTAX_ERROR, 16},
        {"comment on aggregate a(out int) is 'x'", "aggregates cannot have output arguments",
         ERRCODE_FEATURE_NOT_SUPPORTED, 24},
        {"comment on aggregate a(variadic int order by text) is 'x'",
         "an ordered-set aggregate with a VARIADIC direct argument must have one VARIADIC "
         "aggregated argument of the same data type",
         ERRCODE_FEATURE_NOT_SUPPORTED, 46},
        {"comment on operator +(int) is 'x'", "missing argument", ERRCODE_SYNTAX_ERROR, 26},
    };
    for (const auto &c : cases) {
        ParseOutcome outcome = parse_sql(c.input);
        ASSERT_FALSE(outcome.ok) << c.input;
        EXPECT_EQ(outcome.error.message, c.message) << c.input;
        EXPECT_EQ(outcome.error.sqlstate, c.sqlstate) << c.input;
        EXPECT_EQ(outcome.error.position, c.position) << c.input;
    }
    ParseOutcome limit = parse_sql("select 1 limit 1, 2");
    EXPECT_EQ(limit.error.hint, "Use separate LIMIT and OFFSET clauses.");
    ParseOutcome missing = parse_sql("comment on operator +(int) is 'x'");
    EXPECT_EQ(missing.error.hint, "Use NONE to denote the missing argument of a unary operator.");
}

/* Different spellings of one statement give equal trees (locations aside). */
TEST_F(GrammarTest, EquivalentSpellings)
{
    static const struct
    {
        const char *first;
        const char *second;
    } cases[] = {
        {"rollback to a", "rollback to savepoint a"},
        {"rollback to a", "rollback work to savepoint a"},
        {"begin", "begin transaction"},
        {"table t", "select * from t"},
        {"select 1 limit 1 offset 2", "select 1 offset 2 limit 1"},
        {"select 1 offset 2 rows fetch next 1 row only", "select 1 limit 1 offset 2"},
        {"explain analyse select 1", "explain analyze select 1"},
        {"select json_object('a' : 1)", "select json_object('a' value 1)"},
        {"fetch next from c", "fetch c"},
        {"fetch forward all c", "fetch all c"},
        {"set a to 1", "set a = 1"},
        {"set session a = 1", "set a = 1"},
        {"select a from t where x != 1", "select a from t where x <> 1"},
        {"select x is not distinct from y", "select x is not distinct from y"},
        {"select * from t as x", "select * from t x"},
        {"select * from a inner join b on true", "select * from a join b on true"},
        {"select * from a left outer join b on true", "select * from a left join b on true"},
        {"select a from t group by all a", "select a from t group by a"},
        {"select 1 union distinct select 2", "select 1 union select 2"},
        {"select x similar to 'a'", "select x similar to 'a'"},
        {"select cast(x as int)", "select x::int"},
        {"select substring(s from 2 for 3)", "select substring(s for 3 from 2)"},
        {"select trim(both from s)", "select trim(s)"},
        {"discard temp", "discard temporary"},
        {"do 'x' language l", "do language l 'x'"},
    };
    for (const auto &c : cases) {
        ParseOutcome first = parse_sql(c.first);
        ParseOutcome second = parse_sql(c.second);
        ASSERT_TRUE(first.ok && second.ok) << c.first << " / " << c.second;
        Node *a = ((RawStmt *) linitial(first.trees))->stmt;
        Node *b = ((RawStmt *) linitial(second.trees))->stmt;
        if (strcmp(c.first, "do 'x' language l") == 0) {
            /* the options keep the order written */
            EXPECT_FALSE(equal(a, b));
            continue;
        }
        EXPECT_TRUE(equal(a, b)) << c.first << " / " << c.second << "\n"
                                 << nodeToString(a) << "\n"
                                 << nodeToString(b);
    }
}

/* The locations the grammar records, as byte offsets into the string. */
TEST_F(GrammarTest, Locations)
{
    ParseOutcome negative = parse_sql("select  -5, - '1'");
    ASSERT_TRUE(negative.ok);
    SelectStmt *select = (SelectStmt *) ((RawStmt *) linitial(negative.trees))->stmt;
    EXPECT_EQ(((A_Const *) ((ResTarget *) linitial(select->targetList))->val)->location, 8);
    EXPECT_EQ(((ResTarget *) linitial(select->targetList))->location, 8);
    A_Expr *minus = (A_Expr *) ((ResTarget *) list_nth(select->targetList, 1))->val;
    EXPECT_EQ(minus->location, 12);
    EXPECT_EQ(((A_Const *) minus->rexpr)->location, 14);

    ParseOutcome not_in = parse_sql("select x not in (1, 2), y in (3)");
    ASSERT_TRUE(not_in.ok);
    select = (SelectStmt *) ((RawStmt *) linitial(not_in.trees))->stmt;
    A_Expr *list = (A_Expr *) ((ResTarget *) linitial(select->targetList))->val;
    EXPECT_EQ(list->location, 9);
    EXPECT_EQ(list->rexpr_list_start, 16);
    EXPECT_EQ(list->rexpr_list_end, 21);
    list = (A_Expr *) ((ResTarget *) list_nth(select->targetList, 1))->val;
    EXPECT_EQ(list->location, 26);
    EXPECT_EQ(list->rexpr_list_start, 29);

    /* Other operators carry no list positions. */
    ParseOutcome plus = parse_sql("select a + b");
    A_Expr *sum = (A_Expr *) first_target_value(plus.trees);
    EXPECT_EQ(sum->location, 9);
    EXPECT_EQ(sum->rexpr_list_start, -1);
    EXPECT_EQ(sum->rexpr_list_end, -1);

    /* ARRAY[...] is located at ARRAY, its list at the brackets. */
    ParseOutcome array = parse_sql("select array[1, 2]");
    A_ArrayExpr *elements = (A_ArrayExpr *) first_target_value(array.trees);
    EXPECT_EQ(elements->location, 7);
    EXPECT_EQ(elements->list_start, 12);
    EXPECT_EQ(elements->list_end, 17);

    /* A typed literal: the string at its own place, the cast nowhere. */
    ParseOutcome typed = parse_sql("select date '2020-01-01'");
    TypeCast *cast = (TypeCast *) first_target_value(typed.trees);
    EXPECT_EQ(cast->location, -1);
    EXPECT_EQ(((A_Const *) cast->arg)->location, 12);
    EXPECT_EQ(cast->typeName->location, 7);

    ParseOutcome savepoint = parse_sql("savepoint  s");
    EXPECT_EQ(((TransactionStmt *) ((RawStmt *) linitial(savepoint.trees))->stmt)->location, 11);
    ParseOutcome setting = parse_sql("set a = 1, 2");
    EXPECT_EQ(((VariableSetStmt *) ((RawStmt *) linitial(setting.trees))->stmt)->location, 8);
}

/* A negated number is one constant; the smallest 32-bit integer arrives as a float. */
TEST_F(GrammarTest, NegatedNumbersKeepTheirKind)
{
    ParseOutcome outcome = parse_sql("select -5, -2147483648, -2147483647, -1.5e3, -(-7)");
    ASSERT_TRUE(outcome.ok);
    List *targets = ((SelectStmt *) ((RawStmt *) linitial(outcome.trees))->stmt)->targetList;
    auto constant = [&](int n) { return (A_Const *) ((ResTarget *) list_nth(targets, n))->val; };

    EXPECT_EQ(constant(0)->val.node.type, T_Integer);
    EXPECT_EQ(constant(0)->val.ival.intval, -5);
    EXPECT_EQ(constant(1)->val.node.type, T_Float);
    EXPECT_STREQ(constant(1)->val.fval.floatstr, "-2147483648");
    EXPECT_EQ(constant(2)->val.node.type, T_Integer);
    EXPECT_EQ(constant(2)->val.ival.intval, -2147483647);
    EXPECT_STREQ(constant(3)->val.fval.floatstr, "-1.5e3");
    EXPECT_EQ(constant(4)->val.ival.intval, 7);
}

TEST_F(GrammarTest, GlobalTemporaryTablesWarn)
{
    ParseOutcome outcome = parse_sql("select 1 into global temporary t");
    ASSERT_TRUE(outcome.ok) << outcome.error.message;
    ASSERT_EQ(outcome.reports.size(), 1u);
    EXPECT_EQ(outcome.reports[0].level, WARNING);
    EXPECT_EQ(outcome.reports[0].message, "GLOBAL is deprecated in temporary table creation");
    EXPECT_EQ(outcome.reports[0].position, 15);
    SelectStmt *select = (SelectStmt *) ((RawStmt *) linitial(outcome.trees))->stmt;
    EXPECT_EQ(select->intoClause->rel->relpersistence, 't');
}

} // namespace
