/*
 * parser_test_support.h
 *    Runs the raw parser for the parser tests and hands back what it did: the text form of
 *    the trees (without locations), or the ERROR it raised with its SQLSTATE and cursor
 *    position, and the NOTICE and WARNING reports it gave on the way.
 */
#ifndef PARSER_TEST_SUPPORT_H
#define PARSER_TEST_SUPPORT_H

#include <regex>
#include <string>
#include <vector>

#include "norvex.h"

#include "mb/qz_wchar.h"
#include "nodes/nodes.h"
#include "nodes/qz_list.h"
#include "nodes/query_nodes.h"
#include "nodes/stmt_nodes.h"
#include "parser/parser.h"
#include "utils/elog.h"
#include "utils/guc_vars.h"
#include "utils/memutils.h"

struct ParserReport
{
    int level = 0;
    int sqlstate = 0;
    std::string message;
    std::string hint;
    int position = 0;
};

struct ParseOutcome
{
    bool ok = false;
    List *trees = nullptr;     /* the result, in the test's context */
    std::string text;          /* nodeToString of the result */
    ParserReport error;        /* the ERROR when !ok */
    std::vector<ParserReport> reports; /* NOTICE and WARNING reports, in order */
};

namespace parser_test {

inline std::vector<ParserReport> *current_reports = nullptr;

inline ParserReport
report_of(const ErrorData *edata)
{
    ParserReport report;

    report.level = edata->level;
    report.sqlstate = edata->sqlstate;
    report.message = edata->message != nullptr ? edata->message : "";
    report.hint = edata->hint != nullptr ? edata->hint : "";
    report.position = edata->cursor_position;
    return report;
}

inline void
capture_report(ErrorData *edata)
{
    if (current_reports != nullptr && edata->level < ERROR) {
        current_reports->push_back(report_of(edata));
        edata->to_server_log = false;
    }
}

} // namespace parser_test

/* Parses sql in mode; the trees live in the current memory context. */
inline ParseOutcome
parse_sql(const char *sql, ParseMode mode = PARSE_MODE_DEFAULT)
{
    ParseOutcome outcome;
    MemoryContext caller_context = CurrentMemoryContext;
    emit_log_hook_type saved_hook = emit_log_hook;
    int saved_log_min_messages = log_min_messages;

    parser_test::current_reports = &outcome.reports;
    emit_log_hook = parser_test::capture_report;
    log_min_messages = NOTICE;

    QZ_TRY();
    {
        outcome.trees = raw_parser(sql, mode);
        outcome.ok = true;
    }
    QZ_CATCH();
    {
        MemoryContextSwitchTo(caller_context);
        ErrorData *edata = CopyErrorData();
        FlushErrorState();
        outcome.error = parser_test::report_of(edata);
    }
    QZ_END_TRY();

    emit_log_hook = saved_hook;
    log_min_messages = saved_log_min_messages;
    parser_test::current_reports = nullptr;
    if (outcome.ok)
        outcome.text = nodeToString(outcome.trees);
    return outcome;
}

/* The value of the first output column of a parsed "select ...". */
inline Node *
first_target_value(List *trees)
{
    RawStmt *raw = (RawStmt *) linitial(trees);
    SelectStmt *select = (SelectStmt *) raw->stmt;
    return ((ResTarget *) linitial(select->targetList))->val;
}

/* The text of the first output column of "select ...", when it is a string constant. */
inline std::string
first_target_string(List *trees)
{
    A_Const *constant = (A_Const *) first_target_value(trees);
    return constant->val.sval.strval;
}

/* The error text of a parse, or "(no error)". */
inline std::string
parse_error(const char *sql, ParseMode mode = PARSE_MODE_DEFAULT)
{
    ParseOutcome outcome = parse_sql(sql, mode);
    return outcome.ok ? std::string("(no error)") : outcome.error.message;
}

/*
 * A compact form of a tree's text: the fields that hold their empty value (null, false, 0,
 * and -1 for locations and typemod) are left out, so that an expected tree shows what the
 * statement sets. A constant's value is always shown.
 */
inline std::string
compact(const std::string &text)
{
    static const std::regex locations(
        " :(?:location|stmt_location|stmt_len|list_start|list_end|rexpr_list_start|"
        "rexpr_list_end|name_location|typemod) -1(?=[ })])");
    static const std::regex empty_fields(" :(?!val )[A-Za-z_.]+ (?:<>|false|0)(?=[ })])");
    return std::regex_replace(std::regex_replace(text, locations, ""), empty_fields, "");
}

/* The compact tree of the first statement of sql, or "ERROR: <message>". */
inline std::string
statement_tree(const std::string &sql)
{
    ParseOutcome outcome = parse_sql(sql.c_str());
    if (!outcome.ok)
        return "ERROR: " + outcome.error.message;
    return compact(nodeToString(((RawStmt *) linitial(outcome.trees))->stmt));
}

#endif /* PARSER_TEST_SUPPORT_H */
