/*
 * guc_commands_test.cpp
 *    SET, RESET and SHOW from their statement nodes (made by the grammar from SQL text), and
 *    the SQL-callable functions behind current_setting, set_config and the flag list.
 */
#include <gtest/gtest.h>

#include "../cache/catalog_test_support.h"
#include "norvex.h"

#include <string>
#include <vector>

#include "executor/tuptable.h"
#include "fmgr.h"
#include "nodes/stmt_nodes.h"
#include "parser/parser.h"
#include "tcop/dest.h"
#include "utils/array.h"
#include "utils/fmgrprotos.h"
#include "utils/varlena.h"

#include "guc_test_support.h"

namespace {

/* The statement node of one SQL statement. */
Node *
guc_cmd_parse(const char *sql)
{
    List *stmts = raw_parser(sql, PARSE_MODE_DEFAULT);
    return ((RawStmt *) linitial(stmts))->stmt;
}

void
guc_cmd_exec(const char *sql)
{
    ExecSetVariableStmt((VariableSetStmt *) guc_cmd_parse(sql), true);
}

/* A receiver that keeps the column names and the rows as texts ("<null>" for nulls). */
struct GucCmdReceiver
{
    DestReceiver base;
    std::vector<std::string> columns;
    std::vector<std::vector<std::string>> rows;
    bool shut_down = false;

    GucCmdReceiver()
    {
        base.receive_slot = [](TupleTableSlot *slot, DestReceiver *self) {
            GucCmdReceiver *me = (GucCmdReceiver *) self;
            std::vector<std::string> row;
            for (size_t i = 0; i < me->columns.size(); i++)
                row.push_back(slot->isnull[i]
                                  ? "<null>"
                                  : text_to_cstring((text *) DatumGetPointer(slot->values[i])));
            me->rows.push_back(row);
            return true;
        };
        base.startup = [](DestReceiver *self, int, TupleDescData *desc) {
            GucCmdReceiver *me = (GucCmdReceiver *) self;
            for (int i = 0; i < desc->attribute_count; i++)
                me->columns.push_back(NameStr(TupleDescAttr(desc, i)->attname));
        };
        base.shutdown = [](DestReceiver *self) { ((GucCmdReceiver *) self)->shut_down = true; };
        base.destroy = [](DestReceiver *) {};
        base.kind = dest_none;
    }
};

std::vector<std::vector<std::string>>
guc_cmd_show(const char *name, std::vector<std::string> *columns = nullptr)
{
    GucCmdReceiver receiver;
    GetQZVariable(name, &receiver.base);
    EXPECT_TRUE(receiver.shut_down);
    if (columns)
        *columns = receiver.columns;
    return receiver.rows;
}

} // namespace

TEST(SetCommand, ArgumentsBecomeTheValueText)
{
    fresh_settings();
    struct Case
    {
        const char *sql;
        const char *expected; /* null: an error with the message below */
        const char *message;
    } cases[] = {
        {"SET search_path = a, b", "a, b", nullptr},
        /* List settings that quote get identifier quoting where a name needs it. */
        {"SET search_path = 'My Schema', b", "\"My Schema\", b", nullptr},
        {"SET work_mem = 64", "64", nullptr},
        {"SET seq_page_cost = 1.50", "1.50", nullptr},
        {"SET work_mem = '8MB'", "8MB", nullptr},
        {"SET work_mem = 1, 2", nullptr, "SET work_mem takes only one argument"},
        /* An unknown name is not a list: more than one argument is refused the same way. */
        {"SET my.opt = 1, 2", nullptr, "SET my.opt takes only one argument"},
        {"SET work_mem TO DEFAULT", nullptr, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sql);
        VariableSetStmt *stmt = (VariableSetStmt *) guc_cmd_parse(c.sql);
        if (c.message) {
            ErrorData *edata = capture_error([&] { ExtractSetVariableArgs(stmt); });
            ASSERT_NE(edata, nullptr);
            EXPECT_STREQ(edata->message, c.message);
            EXPECT_EQ(edata->sqlstate, ERRCODE_INVALID_PARAMETER_VALUE);
            continue;
        }
        const char *text = ExtractSetVariableArgs(stmt);
        if (c.expected)
            EXPECT_STREQ(text, c.expected);
        else
            EXPECT_EQ(text, nullptr);
    }
}

TEST(SetCommand, SetResetAndFromCurrent)
{
    fresh_settings();
    guc_cmd_exec("SET work_mem = '2MB'");
    EXPECT_EQ(current_text("work_mem"), "2048");
    guc_cmd_exec("SET search_path = 'My Schema', b");
    EXPECT_EQ(current_text("search_path"), "\"My Schema\", b");

    /* FROM CURRENT stores the shown text, units included. */
    VariableSetStmt *from_current = (VariableSetStmt *) guc_cmd_parse("SET work_mem FROM CURRENT");
    EXPECT_STREQ(ExtractSetVariableArgs(from_current), "2MB");
    ExecSetVariableStmt(from_current, true);
    EXPECT_EQ(current_text("work_mem"), "2048");

    guc_cmd_exec("RESET work_mem");
    EXPECT_EQ(current_text("work_mem"), "4096");
    guc_cmd_exec("SET enable_seqscan = off");
    guc_cmd_exec("SET work_mem = '16MB'");
    guc_cmd_exec("RESET ALL");
    EXPECT_EQ(current_text("enable_seqscan"), "on");
    EXPECT_EQ(current_text("work_mem"), "4096");
    guc_cmd_exec("SET work_mem = '16MB'");
    guc_cmd_exec("SET work_mem TO DEFAULT");
    EXPECT_EQ(current_text("work_mem"), "4096");
}

TEST(SetCommand, RefusedValuesCarryTheEngineMessages)
{
    fresh_settings();
    struct Case
    {
        const char *sql;
        const char *message;
        const char *hint;
    } cases[] = {
        {"SET work_mem = 10",
         "10 kB is outside the valid range for parameter \"work_mem\" (64 kB .. 2147483647 kB)",
         nullptr},
        {"SET work_mem = '5000 TB'", "invalid value for parameter \"work_mem\": \"5000 TB\"",
         "Value exceeds integer range."},
        {"SET work_mem = '1 parsec'", "invalid value for parameter \"work_mem\": \"1 parsec\"",
         "Valid units for this parameter are \"B\", \"kB\", \"MB\", \"GB\", and \"TB\"."},
        {"SET no_such_setting = 1", "unrecognized configuration parameter \"no_such_setting\"",
         nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sql);
        ErrorData *edata = capture_error([&] { guc_cmd_exec(c.sql); });
        ASSERT_NE(edata, nullptr);
        EXPECT_STREQ(edata->message, c.message);
        if (c.hint)
            EXPECT_STREQ(edata->hint, c.hint);
        else
            EXPECT_EQ(edata->hint, nullptr);
    }
    /* A refused SET changes nothing, and the next one works. */
    EXPECT_EQ(current_text("work_mem"), "4096");
    guc_cmd_exec("SET work_mem = 128");
    EXPECT_EQ(current_text("work_mem"), "128");
}

TEST(SetCommand, SetLocalIsUndoneAtTheEndOfTheBlock)
{
    TransactionSession session;
    fresh_settings();
    ASSERT_EQ(run_statement([] { BeginTransactionBlock(); }), nullptr);
    ASSERT_EQ(run_statement([] {
                  guc_cmd_exec("SET LOCAL work_mem = '1MB'");
                  guc_cmd_exec("SET enable_seqscan = off");
              }),
              nullptr);
    EXPECT_EQ(current_text("work_mem"), "1024");
    ASSERT_EQ(run_statement([] { EndTransactionBlock(false); }), nullptr);
    EXPECT_EQ(current_text("work_mem"), "4096");
    EXPECT_EQ(current_text("enable_seqscan"), "off");

    /* Outside a block SET LOCAL warns and lasts only for its own transaction. */
    LogCapture log;
    ASSERT_EQ(run_statement([] {
                  guc_cmd_exec("SET LOCAL work_mem = '1MB'");
                  EXPECT_EQ(current_text("work_mem"), "1024");
              }),
              nullptr);
    EXPECT_TRUE(log.has("SET LOCAL can only be used in transaction blocks"));
    EXPECT_EQ(current_text("work_mem"), "4096");
}

TEST(SetCommand, SpecialForms)
{
    TransactionSession session;
    fresh_settings();
    ASSERT_EQ(run_statement([] { BeginTransactionBlock(); }), nullptr);
    ASSERT_EQ(run_statement([] {
                  guc_cmd_exec("SET SESSION CHARACTERISTICS AS TRANSACTION READ ONLY");
              }),
              nullptr);
    EXPECT_EQ(current_text("default_transaction_read_only"), "on");
    ASSERT_EQ(run_statement([] { EndTransactionBlock(false); }), nullptr);

    ErrorData *edata = run_statement([] { guc_cmd_exec("SET LOCAL TRANSACTION SNAPSHOT 'x'"); });
    ASSERT_NE(edata, nullptr);
    EXPECT_STREQ(edata->message, "SET LOCAL TRANSACTION SNAPSHOT is not implemented");
    EXPECT_EQ(edata->sqlstate, ERRCODE_FEATURE_NOT_SUPPORTED);
}

TEST(ShowCommand, OneSettingAllAndUnknown)
{
    CatalogSession catalog_session;
    fresh_settings();
    std::vector<std::string> columns;

    /* The column is named by the setting's own spelling, whatever the statement wrote. */
    auto rows = guc_cmd_show("Work_Mem", &columns);
    EXPECT_EQ(columns, std::vector<std::string>{"work_mem"});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0], "4MB");
    TupleDesc desc = GetQZVariableResultDesc("Work_Mem");
    EXPECT_STREQ(NameStr(TupleDescAttr(desc, 0)->attname), "work_mem");

    ErrorData *edata = capture_error([] { guc_cmd_show("no_such_setting"); });
    ASSERT_NE(edata, nullptr);
    EXPECT_STREQ(edata->message, "unrecognized configuration parameter \"no_such_setting\"");
    EXPECT_EQ(edata->sqlstate, ERRCODE_UNDEFINED_OBJECT);

    rows = guc_cmd_show("ALL", &columns);
    EXPECT_EQ(columns, (std::vector<std::string>{"name", "setting", "description"}));
    bool sorted = true;
    bool saw_privileged = false;
    for (size_t i = 0; i < rows.size(); i++) {
        if (i > 0 && guc_name_compare(rows[i - 1][0].c_str(), rows[i][0].c_str()) >= 0)
            sorted = false;
        if (rows[i][0] == "dynamic_library_path")
            saw_privileged = true;
        if (rows[i][0] == "work_mem") {
            EXPECT_EQ(rows[i][1], "4MB");
            EXPECT_EQ(rows[i][2], "Sets the maximum memory to be used for query workspaces.");
        }
    }
    EXPECT_TRUE(sorted);
    EXPECT_TRUE(saw_privileged);
    size_t privileged_count = rows.size();

    /* A role without the right to read every setting does not see the privileged ones. */
    SetUserIdAndSecContext(16384, 0);
    rows = guc_cmd_show("all");
    SetUserIdAndSecContext(BOOTSTRAP_SUPERUSERID, 0);
    EXPECT_LT(rows.size(), privileged_count);
    for (const auto &row : rows)
        EXPECT_NE(row[0], "dynamic_library_path");
}

namespace {

Datum
guc_cmd_call(QzFunction function, std::vector<Datum> args, std::vector<bool> nulls, bool *isnull)
{
    FunctionLookup lookup;
    memset(&lookup, 0, sizeof(lookup));
    lookup.entry = function;
    lookup.arg_count = (int) args.size();
    LOCAL_FCINFO(fcinfo, 3);
    InitFunctionCallRecord(*fcinfo, &lookup, (int) args.size(), InvalidOid, nullptr, nullptr);
    for (size_t i = 0; i < args.size(); i++) {
        fcinfo->args[i].value = args[i];
        fcinfo->args[i].is_null = nulls[i];
    }
    Datum result = FunctionCallInvoke(fcinfo);
    *isnull = fcinfo->is_null;
    return result;
}

std::string
guc_cmd_text(Datum value)
{
    return text_to_cstring((text *) DatumGetPointer(value));
}

} // namespace

TEST(SettingsFunctions, CurrentSettingSetConfigAndFlags)
{
    fresh_settings();
    bool isnull;

    Datum value = guc_cmd_call(show_config_by_name, {CStringGetTextDatum("work_mem")}, {false},
                               &isnull);
    EXPECT_FALSE(isnull);
    EXPECT_EQ(guc_cmd_text(value), "4MB");
    value = guc_cmd_call(show_config_by_name_missing_ok,
                         {CStringGetTextDatum("no.such"), BoolGetDatum(true)}, {false, false},
                         &isnull);
    EXPECT_TRUE(isnull);
    EXPECT_NE(capture_error([&] {
                  guc_cmd_call(show_config_by_name_missing_ok,
                               {CStringGetTextDatum("no.such"), BoolGetDatum(false)},
                               {false, false}, &isnull);
              }),
              nullptr);

    /* set_config: a null value resets, a null local flag means a session-wide change. */
    value = guc_cmd_call(set_config_by_name,
                         {CStringGetTextDatum("work_mem"), CStringGetTextDatum("2MB"), 0},
                         {false, false, true}, &isnull);
    EXPECT_EQ(guc_cmd_text(value), "2MB");
    value = guc_cmd_call(set_config_by_name, {CStringGetTextDatum("work_mem"), 0, 0},
                         {false, true, true}, &isnull);
    EXPECT_EQ(guc_cmd_text(value), "4MB");
    ErrorData *edata = capture_error([&] {
        guc_cmd_call(set_config_by_name, {0, CStringGetTextDatum("1"), 0}, {true, false, true},
                     &isnull);
    });
    ASSERT_NE(edata, nullptr);
    EXPECT_STREQ(edata->message, "SET requires parameter name");

    value = guc_cmd_call(qz_settings_get_flags, {CStringGetTextDatum("transaction_isolation")},
                         {false}, &isnull);
    ASSERT_FALSE(isnull);
    Datum *elements;
    bool *element_nulls;
    int count;
    deconstruct_array_builtin((ArrayType *) DatumGetPointer(value), TEXTOID, &elements,
                              &element_nulls, &count);
    std::string joined;
    for (int i = 0; i < count; i++)
        joined += (i ? "," : "") + guc_cmd_text(elements[i]);
    EXPECT_EQ(joined, "NO_RESET,NO_RESET_ALL,NOT_IN_SAMPLE");

    value = guc_cmd_call(qz_settings_get_flags, {CStringGetTextDatum("log_checkpoints")}, {false},
                         &isnull);
    ASSERT_FALSE(isnull);
    deconstruct_array_builtin((ArrayType *) DatumGetPointer(value), TEXTOID, &elements,
                              &element_nulls, &count);
    EXPECT_EQ(count, 0);
    guc_cmd_call(qz_settings_get_flags, {CStringGetTextDatum("no_such")}, {false}, &isnull);
    EXPECT_TRUE(isnull);
}
