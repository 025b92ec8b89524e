/*
 * print_test.cpp
 *    The debug display of node trees: where the flowed form breaks its lines, the layout of
 *    the indented form, the display as a log report and on standard output, the terse
 *    printers, and that neither form ever shows a password or a connection string while
 *    the stored text keeps them.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "norvex.h"

#include "lib/stringinfo.h"
#include "nodes/expr_nodes.h"
#include "nodes/makefuncs.h"
#include "nodes/planner_nodes.h"
#include "nodes/print.h"
#include "nodes/query_nodes.h"
#include "nodes/qz_list.h"
#include "nodes/stmt_nodes.h"
#include "nodes/value.h"
#include "utils/guc_vars.h"
#include "utils/lsyscache.h"
#include "node_test_support.h"

namespace {

constexpr Oid INT4_OID = 23;
constexpr Oid INT4_OUTPUT_FUNCTION = 43;

std::vector<std::string>
lines_of(const std::string &text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        EXPECT_NE(end, std::string::npos) << "every line ends in a newline";
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::string
flowed(const std::string &text)
{
    return format_node_dump(text.c_str());
}

std::string
indented(const std::string &text)
{
    return pretty_format_node_dump(text.c_str());
}

/* What body writes to standard output. */
template <typename Body>
std::string
stdout_of(Body body)
{
    fflush(stdout);
    FILE *file = tmpfile();
    int saved = dup(STDOUT_FILENO);
    dup2(fileno(file), STDOUT_FILENO);
    body();
    fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);

    std::string output;
    rewind(file);
    char buffer[4096];
    size_t count;
    while ((count = fread(buffer, 1, sizeof(buffer), file)) > 0)
        output.append(buffer, count);
    fclose(file);
    return output;
}

/* SELECT 7 AS seven: a query with a target entry over a constant and one relation entry. */
Query *
small_query(void)
{
    Query *query = makeNode(Query);
    query->commandType = CMD_SELECT;
    query->canSetTag = true;
    Const *seven = makeConst(INT4_OID, -1, 0, 4, Int32GetDatum(7), false, true);
    query->targetList = list_make1(makeTargetEntry((Node *) seven, 1, (char *) "seven", false));
    RangeTblEntry *rte = makeNode(RangeTblEntry);
    rte->rtekind = RTE_RELATION;
    rte->relid = 16384;
    rte->relkind = 'r';
    rte->eref = makeAlias("t", list_make1(makeString((char *) "a")));
    query->rtable = list_make1(rte);
    return query;
}

/* ----------------------------------------------------------------
 * The flowed form
 * ----------------------------------------------------------------
 */
TEST(NodeDisplay, FlowedFormBreaksAt78Columns)
{
    const std::string x70(70, 'x');
    struct Case
    {
        const char *what;
        std::string input;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {"empty", "", {}},
        {"exactly 78 characters", std::string(40, 'a') + " " + std::string(37, 'b'),
         {std::string(40, 'a') + " " + std::string(37, 'b')}},
        {"79 characters, the last a blank", std::string(78, 'c') + " ",
         {std::string(78, 'c')}},
        {"200 characters without a blank", std::string(200, 'd'),
         {std::string(78, 'd'), std::string(78, 'd'), std::string(44, 'd')}},
        {"cut at the last blank, which is dropped", x70 + " yy " + std::string(20, 'z'),
         {x70 + " yy", std::string(20, 'z')}},
        {"a blank right after 78 characters", std::string(78, 'e') + " f g",
         {std::string(78, 'e'), "f g"}},
        {"a blank only at the first position does not count", " " + std::string(90, 'h'),
         {" " + std::string(77, 'h'), std::string(13, 'h')}},
    };
    for (const Case &test_case : cases)
        EXPECT_EQ(lines_of(flowed(test_case.input)), test_case.lines) << test_case.what;
}

/*
 * Over a real tree: no line is longer than 78 characters, none starts with the blank it
 * broke at, and the text comes back by putting one blank back where a blank follows a line.
 */
TEST(NodeDisplay, FlowedFormOfATreeKeepsEveryCharacter)
{
    std::string text = nodeToStringWithLocations(small_query());
    ASSERT_GT(text.size(), 300u);
    std::vector<std::string> lines = lines_of(flowed(text));

    size_t position = 0;
    for (const std::string &line : lines) {
        EXPECT_LE(line.size(), 78u) << line;
        ASSERT_EQ(text.compare(position, line.size(), line), 0) << line;
        position += line.size();
        if (position < text.size() && text[position] == ' ')
            position++;
    }
    EXPECT_EQ(position, text.size());
}

/* ----------------------------------------------------------------
 * The indented form
 * ----------------------------------------------------------------
 */
TEST(NodeDisplay, IndentedFormLayout)
{
    struct Case
    {
        const char *what;
        std::string input;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {"a nested node: fields and braces on lines of their own",
         "{A :x 1 :y {B :z 2}}",
         {"   {A ", "   :x 1 ", "   :y ", "      {B ", "      :z 2", "      }", "   }"}},
        {"a run of closing parentheses stays on one line",
         "{A :x (1 (2 3)) :y 4}",
         {"   {A ", "   :x (1 (2 3))", "   :y 4", "   }"}},
        {"a single closing parenthesis ends the line", "{A :x (1) (2) :y 3}",
         {"   {A ", "   :x (1)", "   (2)", "   :y 3", "   }"}},
        {"a line reaching 78 characters goes on at the same indentation",
         "{A :x " + std::string(80, 'q') + "}",
         {"   {A ", "   :x " + std::string(72, 'q'), "   " + std::string(8, 'q'), "   }"}},
    };
    for (const Case &test_case : cases)
        EXPECT_EQ(lines_of(indented(test_case.input)), test_case.lines) << test_case.what;
}

TEST(NodeDisplay, IndentationStopsAt60Blanks)
{
    std::string text;
    for (int level = 0; level < 25; level++)
        text += "{N :f ";
    text += "<>" + std::string(25, '}');

    size_t widest = 0;
    for (const std::string &line : lines_of(indented(text))) {
        size_t blanks = line.find_first_not_of(' ');
        widest = std::max(widest, blanks);
    }
    EXPECT_EQ(widest, 60u);
    /* Level 21 and deeper share the limit; level 20 reaches it. */
    std::string deep = lines_of(indented(text))[2 * 24];
    EXPECT_EQ(deep, std::string(60, ' ') + "{N ");
}

TEST(NodeDisplay, IndentedFormOfASmallQuery)
{
    std::string text = nodeToStringWithLocations(small_query());
    std::string output = indented(text);
    ASSERT_EQ(output.rfind("   {QUERY", 0), 0u) << output;

    /* Every field starts a line of its own: each ':' of the text opens a line. */
    size_t colons = std::count(text.begin(), text.end(), ':');
    size_t field_lines = 0;
    for (const std::string &line : lines_of(output)) {
        size_t first = line.find_first_not_of(' ');
        ASSERT_NE(first, std::string::npos) << "no line is only blanks";
        EXPECT_EQ(line.find(':', first + 1), std::string::npos) << line;
        EXPECT_LE(line.size(), 78u);
        if (line[first] == ':')
            field_lines++;
    }
    EXPECT_EQ(field_lines, colons);
}

/* ----------------------------------------------------------------
 * Display in the log and on standard output
 * ----------------------------------------------------------------
 */
struct CapturedReport
{
    int count = 0;
    int level = 0;
    std::string message;
    std::string detail;
};
CapturedReport captured;

void
capture_report(ErrorData *report)
{
    captured.count++;
    captured.level = report->level;
    captured.message = report->message != nullptr ? report->message : "";
    captured.detail = report->detail != nullptr ? report->detail : "";
    /* The displays are not written to the test's output; anything graver still is. */
    if (report->level < ERROR)
        report->to_server_log = false;
}

class NodeDisplayReports : public testing::Test
{
  protected:
    void SetUp() override
    {
        saved_hook_ = emit_log_hook;
        saved_log_min_messages_ = log_min_messages;
        saved_pretty_ = Debug_pretty_print;
        emit_log_hook = capture_report;
        captured = CapturedReport{};
        placeholder_catalog_clear();
        PlaceholderTypeRow int4 = {INT4_OID, "integer", 4,    true, 'b', true, 0,
                                   0,        false,     0,    0,    42,  INT4_OUTPUT_FUNCTION};
        placeholder_catalog_add_type(&int4);
    }
    void TearDown() override
    {
        emit_log_hook = saved_hook_;
        log_min_messages = saved_log_min_messages_;
        Debug_pretty_print = saved_pretty_;
        placeholder_catalog_clear();
    }

  private:
    emit_log_hook_type saved_hook_;
    int saved_log_min_messages_;
    bool saved_pretty_;
};

TEST_F(NodeDisplayReports, ElogNodeDisplayFollowsDebugPrettyPrint)
{
    Query *query = small_query();
    std::string text = nodeToStringWithLocations(query);
    log_min_messages = LOG;

    Debug_pretty_print = true;
    elog_node_display(LOG, "parse tree", query, Debug_pretty_print);
    EXPECT_EQ(captured.count, 1);
    EXPECT_EQ(captured.level, LOG);
    EXPECT_EQ(captured.message, "parse tree:");
    EXPECT_EQ(captured.detail, indented(text));
    EXPECT_EQ(captured.detail.rfind("   {QUERY", 0), 0u);

    Debug_pretty_print = false;
    elog_node_display(LOG, "plan", query, Debug_pretty_print);
    EXPECT_EQ(captured.count, 2);
    EXPECT_EQ(captured.message, "plan:");
    EXPECT_EQ(captured.detail, flowed(text));

    /* A report that would go nowhere is not made. */
    log_min_messages = WARNING;
    elog_node_display(DEBUG1, "rewritten", query, true);
    EXPECT_EQ(captured.count, 2);
}

TEST_F(NodeDisplayReports, PrintAndPprintWriteToStandardOutput)
{
    Query *query = small_query();
    std::string text = nodeToStringWithLocations(query);
    EXPECT_EQ(stdout_of([&] { print(query); }), flowed(text) + "\n");
    EXPECT_EQ(stdout_of([&] { pprint(query); }), indented(text) + "\n");
}

/* ----------------------------------------------------------------
 * Terse printers
 * ----------------------------------------------------------------
 */
RangeTblEntry *
range_entry(RTEKind kind, const char *name, bool inh, bool in_from_clause)
{
    RangeTblEntry *rte = makeNode(RangeTblEntry);
    rte->rtekind = kind;
    rte->eref = makeAlias(name, list_make2(makeString((char *) "a"), makeString((char *) "b")));
    rte->inh = inh;
    rte->inFromCl = in_from_clause;
    return rte;
}

TEST_F(NodeDisplayReports, PrintRtShowsEveryKindOfEntry)
{
    const std::string header = "resno\trefname  \trelid\tinFromCl\n"
                               "-----\t---------\t-----\t--------\n";
    EXPECT_EQ(stdout_of([] { print_rt(NIL); }), header);

    struct Case
    {
        int kind;
        const char *line;
    };
    const Case cases[] = {
        {RTE_SUBQUERY, "2\tt2\t[subquery]"},     {RTE_JOIN, "3\tt3\t[join]"},
        {RTE_FUNCTION, "4\tt4\t[rangefunction]"}, {RTE_ROWSETS, "5\tt5\t[table function]"},
        {RTE_VALUES, "6\tt6\t[values list]"},     {RTE_CTE, "7\tt7\t[cte]"},
        {RTE_NAMEDTUPLESTORE, "8\tt8\t[tuplestore]"}, {RTE_RESULT, "9\tt9\t[result]"},
        {RTE_GROUP, "10\tt10\t[group]"},          {42, "11\tt11\t[unknown rtekind]"},
    };
    List *rtable = NIL;
    RangeTblEntry *relation = range_entry(RTE_RELATION, "t1", true, true);
    relation->relid = 16384;
    relation->relkind = 'r';
    rtable = lappend(rtable, relation);
    std::string expected = header + "1\tt1\t16384\tr\tinh\tinFromCl\n";
    int number = 2;
    for (const Case &test_case : cases) {
        std::string name = "t" + std::to_string(number++);
        rtable = lappend(rtable, range_entry((RTEKind) test_case.kind,
                                             pstrdup(name.c_str()), false, false));
        expected += std::string(test_case.line) + "\t\t\n";
    }
    EXPECT_EQ(stdout_of([&] { print_rt(rtable); }), expected);
}

TEST_F(NodeDisplayReports, PrintExprShowsEachKindOfExpression)
{
    placeholder_catalog_add_operator(96, "=", 65);
    placeholder_catalog_add_function(1317, "length");
    /* A sub-query entry names its columns itself; a relation entry would ask the catalog. */
    List *rtable = list_make1(range_entry(RTE_SUBQUERY, "emp", false, true));
    Node *column = (Node *) makeVar(1, 2, INT4_OID, -1, 0, 0);
    /*
     * Constants are shown as NULL here: the text of a value comes from its type's output
     * function, and the server has no built-in output function yet.
     */
    Node *null_value = (Node *) makeNullConst(INT4_OID, -1, 0);

    auto op = [](Oid opno, List *args) {
        OpExpr *expr = makeNode(OpExpr);
        expr->opno = opno;
        expr->args = args;
        return (Node *) expr;
    };
    struct Case
    {
        const char *what;
        Node *expr;
        const char *shown;
    };
    const Case cases[] = {
        {"nothing", nullptr, "<>"},
        {"inner column", (Node *) makeVar(INNER_VAR, 1, INT4_OID, -1, 0, 0), "INNER.?"},
        {"outer column", (Node *) makeVar(OUTER_VAR, 1, INT4_OID, -1, 0, 0), "OUTER.?"},
        {"index column", (Node *) makeVar(INDEX_VAR, 1, INT4_OID, -1, 0, 0), "INDEX.?"},
        {"column of a range-table entry", column, "emp.b"},
        {"whole row", (Node *) makeVar(1, 0, INT4_OID, -1, 0, 0), "emp.*"},
        {"null constant", null_value, "NULL"},
        {"operator", op(96, list_make2(column, null_value)), "emp.b = NULL"},
        {"operator that no longer exists", op(4242, list_make2(column, null_value)),
         "emp.b (invalid operator) NULL"},
        {"prefix operator", op(96, list_make1(column)), "= emp.b"},
        {"operator without arguments", op(96, NIL), "= <>"},
        {"function", (Node *) makeFuncExpr(1317, INT4_OID, list_make2(column, null_value), 0,
                                           0, COERCE_EXPLICIT_CALL),
         "length(emp.b,NULL)"},
        {"unknown function", (Node *) makeFuncExpr(4243, INT4_OID, NIL, 0, 0,
                                                   COERCE_EXPLICIT_CALL),
         "(invalid function)()"},
        {"other node", (Node *) makeNode(Param), "unknown expr"},
    };
    for (const Case &test_case : cases)
        EXPECT_EQ(stdout_of([&] { print_expr(test_case.expr, rtable); }), test_case.shown)
            << test_case.what;

    /* A column the entry cannot name is the lookup's error. */
    RaisedError error = catch_error([&] {
        print_expr((Node *) makeVar(1, 9, INT4_OID, -1, 0, 0), rtable);
    });
    fflush(stdout);
    EXPECT_EQ(error.message, "invalid attnum 9 for rangetable entry emp");
}

TEST_F(NodeDisplayReports, PrintTlAndPrintPathkeys)
{
    /* A sub-query entry names its columns itself; a relation entry would ask the catalog. */
    List *rtable = list_make1(range_entry(RTE_SUBQUERY, "emp", false, true));
    Node *column = (Node *) makeVar(1, 1, INT4_OID, -1, 0, 0);
    Node *null_value = (Node *) makeNullConst(INT4_OID, -1, 0);

    TargetEntry *unnamed = makeTargetEntry(column, 1, nullptr, false);
    TargetEntry *sorted = makeTargetEntry(null_value, 2, (char *) "nothing", false);
    sorted->ressortgroupref = 3;
    EXPECT_EQ(stdout_of([&] { print_tl(list_make2(unnamed, sorted), rtable); }),
              "(\n\t1 <null>\t    :\temp.a\n\t2 nothing\t(3):\tNULL\n)\n");

    /* The first key's class was merged into another: its members are shown. */
    auto member = [](Node *expr) {
        EquivalenceMember *em = makeNode(EquivalenceMember);
        em->em_expr = expr;
        return em;
    };
    EquivalenceClass *absorbing = makeNode(EquivalenceClass);
    absorbing->ec_members = list_make2(member(column), member(null_value));
    EquivalenceClass *merged = makeNode(EquivalenceClass);
    merged->ec_members = list_make1(member(null_value));
    merged->ec_merged_into = absorbing;
    EquivalenceClass *single = makeNode(EquivalenceClass);
    single->ec_members = list_make1(member(column));
    PathKey *first = makeNode(PathKey);
    first->pk_eclass = merged;
    PathKey *second = makeNode(PathKey);
    second->pk_eclass = single;

    EXPECT_EQ(stdout_of([&] { print_pathkeys(list_make2(first, second), rtable); }),
              "((emp.a, NULL), (emp.a))\n");
    EXPECT_EQ(stdout_of([&] { print_pathkeys(NIL, rtable); }), "()\n");
}

/* ----------------------------------------------------------------
 * Secrets
 * ----------------------------------------------------------------
 */
const char *const password = "s3cret-pw";
const char *const connection = "host=primary user=rep password=s3cret-pw";

List *
role_options(void)
{
    return list_make2(makeDefElem((char *) "password", (Node *) makeString((char *) password), 12),
                      makeDefElem((char *) "canlogin", (Node *) makeBoolean(true), 30));
}

/* The statements that carry a secret, each as it would come from the grammar. */
std::vector<Node *>
statements_with_secrets(void)
{
    CreateRoleStmt *create_role = makeNode(CreateRoleStmt);
    create_role->stmt_type = ROLESTMT_USER;
    create_role->role = (char *) "alice";
    create_role->options = role_options();

    AlterRoleStmt *alter_role = makeNode(AlterRoleStmt);
    alter_role->role = makeNode(RoleSpec);
    alter_role->role->rolename = (char *) "alice";
    alter_role->options = role_options();
    alter_role->action = 1;

    CreateSubscriptionStmt *create_subscription = makeNode(CreateSubscriptionStmt);
    create_subscription->subname = (char *) "sub";
    create_subscription->conninfo = (char *) connection;
    create_subscription->publication = list_make1(makeString((char *) "pub"));

    AlterSubscriptionStmt *alter_subscription = makeNode(AlterSubscriptionStmt);
    alter_subscription->subname = (char *) "sub";
    alter_subscription->conninfo = (char *) connection;

    /* The same statement as the utility statement of an analysed query. */
    Query *query = makeNode(Query);
    query->commandType = CMD_UTILITY;
    query->utilityStmt = (Node *) copyObjectImpl(create_role);

    return {(Node *) create_role, (Node *) alter_role, (Node *) create_subscription,
            (Node *) alter_subscription, (Node *) query};
}

bool
contains(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

TEST_F(NodeDisplayReports, DisplayMasksPasswordsAndConnectionStrings)
{
    log_min_messages = LOG;
    for (Node *statement : statements_with_secrets()) {
        std::string stored = nodeToString(statement);
        std::string label = stored.substr(0, stored.find(' '));

        /* The stored text keeps the secret and reads back to an equal tree. */
        EXPECT_TRUE(contains(stored, "s3cret-pw")) << label;
        EXPECT_TRUE(equal(stringToNode(stored.c_str()), statement)) << label;

        for (bool pretty : {false, true}) {
            elog_node_display(LOG, "parse tree", statement, pretty);
            EXPECT_FALSE(contains(captured.detail, "s3cret")) << label << "\n" << captured.detail;
            EXPECT_TRUE(contains(captured.detail, "********")) << label;
        }
        std::string printed = stdout_of([&] {
            print(statement);
            pprint(statement);
        });
        EXPECT_FALSE(contains(printed, "s3cret")) << label;

        /* Everything but the secret is shown, and the tree itself is untouched. */
        std::string displayed = nodeToStringForDisplay(statement);
        EXPECT_TRUE(contains(displayed, ":defname canlogin") || contains(displayed, ":subname sub"))
            << label;
        EXPECT_EQ(std::string(nodeToString(statement)), stored) << label;
    }
}

TEST_F(NodeDisplayReports, OnlySecretsAreMasked)
{
    /* A null connection string and a null password are shown as null. */
    AlterSubscriptionStmt *refresh = makeNode(AlterSubscriptionStmt);
    refresh->subname = (char *) "sub";
    EXPECT_TRUE(contains(nodeToStringForDisplay(refresh), ":conninfo <>"));

    CreateRoleStmt *no_password = makeNode(CreateRoleStmt);
    no_password->role = (char *) "bob";
    no_password->options = list_make1(makeDefElem((char *) "password", nullptr, 5));
    EXPECT_TRUE(contains(nodeToStringForDisplay(no_password), ":arg <>"));

    /* An option named password outside a role statement is no role's password. */
    DefElem *other = makeDefElem((char *) "password", (Node *) makeString((char *) "shown"), 1);
    EXPECT_TRUE(contains(nodeToStringForDisplay(other), "\"shown\""));
}

/*
 * An ERROR in the middle of a masked role statement leaves the writer as it was: a module's
 * write callback that calls outNode afterwards writes the stored form, secret included.
 */
TEST_F(NodeDisplayReports, ErrorWhileMaskingLeavesTheWriterAsBefore)
{
    if (!stack_guard_is_active())
        GTEST_SKIP() << "the stack-depth guard is not active in this build";
    Node *deep = (Node *) makeString((char *) "leaf");
    for (int level = 0; level < 200000; level++)
        deep = (Node *) list_make1(deep);
    CreateRoleStmt *role = makeNode(CreateRoleStmt);
    role->role = (char *) "carol";
    role->options = lcons(makeDefElem((char *) "rolemembers", deep, 1), role_options());

    RaisedError error = catch_error([&] { nodeToStringForDisplay(role); });
    EXPECT_TRUE(error.raised);

    role->options = role_options();
    StringInfoData direct;
    initStringInfo(&direct);
    outNode(&direct, role);
    EXPECT_TRUE(contains(direct.data, "s3cret-pw")) << direct.data;
    EXPECT_TRUE(contains(nodeToStringForDisplay(role), "********"));
}

} // namespace
