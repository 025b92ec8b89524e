/*
 * keywords_test.cpp
 *    The SQL keyword list against its published lists, and every keyword's category and
 *    bare-label flag against where the grammar lets it stand as a name.
 */
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "norvex.h"

#include "common/keywords.h"
#include "parser_test_support.h"
#include "token_test_support.h"

namespace {

/* The published lists, one string each, in their own order. */
const char *const unreserved_list =
    "abort absent absolute access action add admin after aggregate also alter always "
    "application asensitive assertion assignment at atomic attach attribute backward before "
    "begin breadth by cache call called cascade cascaded catalog chain characteristics "
    "checkpoint class close cluster columns comment comments commit committed compression "
    "conditional configuration conflict connection constraints content continue conversion "
    "copy cost csv cube current cursor cycle data database day deallocate declare defaults "
    "deferred definer delete delimiter delimiters depends depth detach dictionary disable "
    "discard document domain double drop each empty enable encoding encrypted enforced enum "
    "error escape event exclude excluding exclusive execute explain expression extension "
    "external family filter finalize first following force format forward function functions "
    "generated global granted groups handler header hold hour identity if immediate immutable "
    "implicit import include including increment indent index indexes inherit inherits inline "
    "input insensitive insert instead invoker isolation keep key keys label language large "
    "last leakproof level listen load local location lock locked logged mapping match matched "
    "materialized maxvalue merge method minute minvalue mode month move name names nested new "
    "next nfc nfd nfkc nfkd no normalized nothing notify nowait nulls object objects of off "
    "oids old omit operator option options ordinality others over overriding owned owner "
    "parallel parameter parser partial partition passing password path period plan plans "
    "policy preceding prepare prepared preserve prior privileges procedural procedure "
    "procedures program publication quote quotes range read reassign recursive ref referencing "
    "refresh reindex relative release rename repeatable replace replica reset restart restrict "
    "return returns revoke role rollback rollup routine routines rows rule savepoint scalar "
    "schema schemas scroll search second security sequence sequences serializable server "
    "session set sets share show simple skip snapshot source sql stable standalone start "
    "statement statistics stdin stdout storage stored strict string strip subscription support "
    "sysid system tables tablespace target temp template temporary text ties transaction "
    "transform trigger truncate trusted type types uescape unbounded uncommitted unconditional "
    "unencrypted unknown unlisten unlogged until update vacuum valid validate validator value "
    "varying version view views virtual volatile whitespace within without work wrapper write "
    "xml year yes zone";
const char *const col_name_list =
    "between bigint bit boolean char character coalesce dec decimal exists extract float "
    "greatest grouping inout int integer interval json json_array json_arrayagg json_exists "
    "json_object json_objectagg json_query json_scalar json_serialize json_table json_value "
    "least merge_action national nchar none normalize nullif numeric out overlay position "
    "precision real row setof smallint substring time timestamp treat trim values varchar "
    "xmlattributes xmlconcat xmlelement xmlexists xmlforest xmlnamespaces xmlparse xmlpi "
    "xmlroot xmlserialize xmltable";
const char *const type_func_name_list =
    "authorization binary collation concurrently cross current_schema freeze full ilike inner "
    "is isnull join left like natural notnull outer overlaps right similar tablesample verbose";
const char *const reserved_list =
    "all analyse analyze and any array as asc asymmetric both case cast check collate column "
    "constraint create current_catalog current_date current_role current_time "
    "current_timestamp current_user default deferrable desc distinct do else end except false "
    "fetch for foreign from grant group having in initially intersect into lateral leading "
    "limit localtime localtimestamp not null offset on only or order placing primary "
    "references returning select session_user some symmetric system_user table then to "
    "trailing true union unique user using variadic when where window with";
const char *const requires_as_list =
    "array as char character create day except fetch filter for from grant group having hour "
    "intersect into isnull limit minute month notnull offset on order over overlaps precision "
    "returning second to union varying where window with within without year";

std::set<std::string>
words(const char *list)
{
    std::set<std::string> result;
    std::istringstream in(list);
    std::string word;
    while (in >> word)
        result.insert(word);
    return result;
}

TEST(Keywords, TheListAgreesWithThePublishedLists)
{
    const std::set<std::string> lists[] = {words(unreserved_list), words(col_name_list),
                                           words(type_func_name_list), words(reserved_list)};
    const size_t sizes[] = {331, 63, 23, 78};
    const std::set<std::string> requires_as = words(requires_as_list);
    for (int category = 0; category < 4; category++)
        EXPECT_EQ(lists[category].size(), sizes[category]);
    EXPECT_EQ(requires_as.size(), 39u);

    ASSERT_EQ(ScanKeywords.num_keywords, 495);
    EXPECT_EQ(ScanKeywords.max_kw_len, 17);
    size_t counted[4] = {0, 0, 0, 0};
    size_t bare = 0;
    std::string previous;
    for (int i = 0; i < ScanKeywords.num_keywords; i++) {
        std::string keyword = GetScanKeyword(i, &ScanKeywords);
        int category = ScanKeywordCategories[i];
        ASSERT_GE(category, UNRESERVED_KEYWORD);
        ASSERT_LE(category, RESERVED_KEYWORD);
        EXPECT_EQ(lists[category].count(keyword), 1u) << keyword << " in category " << category;
        EXPECT_EQ(ScanKeywordBareLabel[i], requires_as.count(keyword) == 0) << keyword;
        EXPECT_LT(previous, keyword) << "byte order";
        EXPECT_EQ(ScanKeywordLookup(keyword.c_str(), &ScanKeywords), i);
        counted[category]++;
        bare += ScanKeywordBareLabel[i] ? 1 : 0;
        previous = keyword;
    }
    for (int category = 0; category < 4; category++)
        EXPECT_EQ(counted[category], sizes[category]);
    EXPECT_EQ(bare, 456u);
}

/* Every keyword reaches the grammar as its own token and carries its text as the value. */
TEST(Keywords, TheScannerReturnsEachKeywordToken)
{
    for (int i = 0; i < ScanKeywords.num_keywords; i++) {
        std::string keyword = GetScanKeyword(i, &ScanKeywords);
        std::string upper;
        for (char ch : keyword)
            upper += (char) toupper((unsigned char) ch);
        EXPECT_EQ(scan(upper.c_str()), "kw:" + keyword);
    }
    /* the grammar's token numbers are those the scanner hands out */
    EXPECT_EQ(ScanKeywordTokens[ScanKeywordLookup("select", &ScanKeywords)], SELECT);
    EXPECT_EQ(ScanKeywordTokens[ScanKeywordLookup("null", &ScanKeywords)], NULL_P);
}

/* The statement of a "select ..." parse, or null when the parse made something else. */
SelectStmt *
select_of(List *trees)
{
    Node *stmt = ((RawStmt *) linitial(trees))->stmt;
    return IsA(stmt, SelectStmt) ? (SelectStmt *) stmt : nullptr;
}

bool
is_call_of(List *trees, const std::string &name)
{
    SelectStmt *select = select_of(trees);
    if (select == nullptr || select->targetList == NIL)
        return false;
    Node *value = ((ResTarget *) linitial(select->targetList))->val;
    if (!IsA(value, FuncCall))
        return false;
    List *funcname = ((FuncCall *) value)->funcname;
    return list_length(funcname) == 1 && ((String *) linitial(funcname))->strval == name;
}

/* Whether the FROM item of "select ... from item" is the relation called name. */
bool
is_relation(List *trees, const std::string &name)
{
    SelectStmt *select = select_of(trees);
    if (select == nullptr || select->fromClause == NIL)
        return false;
    Node *item = (Node *) linitial(select->fromClause);
    return IsA(item, RangeVar) && ((RangeVar *) item)->relname == name;
}

const char *
output_label(List *trees)
{
    SelectStmt *select = select_of(trees);
    if (select == nullptr || select->targetList == NIL)
        return nullptr;
    return ((ResTarget *) linitial(select->targetList))->name;
}

/*
 * Each category, tried in the grammar: a table name (unreserved and column-name keywords),
 * a function name (unreserved and type/function-name keywords), a label after AS (all),
 * and a label without AS (the keywords with the bare-label flag).
 */
TEST(Keywords, CategoriesDecideWhereAKeywordMayBeAName)
{
    for (int i = 0; i < ScanKeywords.num_keywords; i++) {
        const std::string keyword = GetScanKeyword(i, &ScanKeywords);
        const int category = ScanKeywordCategories[i];
        const bool bare = ScanKeywordBareLabel[i];

        ParseOutcome table = parse_sql(("select 1 from " + keyword + " x").c_str());
        EXPECT_EQ(table.ok && is_relation(table.trees, keyword),
                  category == UNRESERVED_KEYWORD || category == COL_NAME_KEYWORD)
            << keyword << " as a table name";

        ParseOutcome call = parse_sql(("select " + keyword + "(1)").c_str());
        bool called = call.ok && is_call_of(call.trees, keyword);
        bool callable = category == UNRESERVED_KEYWORD || category == TYPE_FUNC_NAME_KEYWORD;
        /*
         * Special forms that fall back to an ordinary call of their own name when the
         * arguments are not in their SQL syntax; OPERATOR( starts a qualified operator.
         */
        if (keyword == "json_object" || keyword == "overlay" || keyword == "substring")
            callable = true;
        if (keyword == "operator")
            callable = false;
        EXPECT_EQ(called, callable) << keyword << " as a function name";

        ParseOutcome labelled = parse_sql(("select 1 as " + keyword).c_str());
        ASSERT_TRUE(labelled.ok) << keyword << " after AS";
        EXPECT_EQ(output_label(labelled.trees), keyword);

        ParseOutcome bare_label = parse_sql(("select 1 " + keyword).c_str());
        bool labelled_bare = bare_label.ok && output_label(bare_label.trees) != nullptr &&
                             output_label(bare_label.trees) == keyword;
        EXPECT_EQ(labelled_bare, bare) << keyword << " as a label without AS";
    }
}

} // namespace
