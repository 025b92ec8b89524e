/*
 * help_fe_test.cpp
 *    The terminal's help texts: the columns every entry keeps, the current settings filled
 *    into the backslash help, the exact beginnings and ends of each text, and the line
 *    count handed to the pager.
 */
#include <gtest/gtest.h>

#include "qz_frontend.h"

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "help.h"

namespace {

const BackslashHelpSettings help_test_defaults = {false, false, EXPANDED_OFF, false,
                                                  "norvex"};

std::string
help_test_text(void (*build)(ZkTextBuffer *))
{
    ZkTextBuffer buf;
    ZKbufferInit(&buf);
    build(&buf);
    std::string text(buf.data, buf.len);
    ZKbufferTerm(&buf);
    return text;
}

std::string
help_test_backslash(const BackslashHelpSettings &settings)
{
    ZkTextBuffer buf;
    ZKbufferInit(&buf);
    build_backslash_help(&buf, &settings);
    std::string text(buf.data, buf.len);
    ZKbufferTerm(&buf);
    return text;
}

std::vector<std::string>
help_test_lines(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

bool
help_test_contains_line(const std::string &text, const std::string &line)
{
    std::vector<std::string> lines = help_test_lines(text);
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

/*
 * Checks that each entry line (one starting with one of entry_starts) puts its description
 * at column (1-based; wide_column for lines starting with one of wide_starts). A synopsis too long
 * for that is followed by one blank and its description, and a synopsis standing alone is
 * followed by its description indented to the column.
 */
void
help_test_check_columns(const std::string &what, const std::string &text, size_t column,
                        const std::vector<std::string> &entry_starts, size_t wide_column = 0,
                        const std::vector<std::string> &wide_starts = {})
{
    std::vector<std::string> lines = help_test_lines(text);
    for (size_t i = 0; i < lines.size(); i++) {
        const std::string &line = lines[i];
        bool is_entry = false;
        for (const std::string &start : entry_starts)
            is_entry = is_entry || line.rfind(start, 0) == 0;
        if (!is_entry)
            continue;

        size_t target = column;
        for (const std::string &start : wide_starts) {
            if (line.rfind(start, 0) == 0)
                target = wide_column;
        }
        bool at_column =
            line.size() >= target && line[target - 2] == ' ' && line[target - 1] != ' ';
        if (at_column)
            continue;
        bool alone = i + 1 < lines.size() && lines[i + 1].find_first_not_of(' ') == column - 1;
        /* Padding would show as a run of blanks before the column. */
        size_t padding = line.find("  ", 2);
        bool long_synopsis = padding == std::string::npos || padding >= target - 1;
        EXPECT_TRUE(alone || long_synopsis)
            << what << ": description not at column " << target << ": \"" << line << "\"";
    }
}

}  // namespace

TEST(QztermHelp, UsageTextLayoutAndEnds)
{
    std::string text = help_test_text(build_usage_help);
    EXPECT_EQ(text.rfind("qzterm is the NorvexDB interactive terminal.\n\nUsage:\n"
                         "  qzterm [OPTION]... [DBNAME [USERNAME]]\n\nGeneral options:\n"
                         "  -c, --command=COMMAND    run only single command (SQL or internal) "
                         "and exit\n",
                         0),
              0u)
        << text;

    const char *const exact_lines[] = {
        "  -v, --set=, --variable=NAME=VALUE",
        "                           set qzterm variable NAME to VALUE",
        "                           (e.g., -v ON_ERROR_STOP=1)",
        "  -1 (\"one\"), --single-transaction",
        "      --help=commands      list backslash commands, then exit",
        "      --csv                CSV (Comma-Separated Values) table output mode",
        "  -F, --field-separator=STRING",
        "                           field separator for unaligned output (default: \"|\")",
        "  -L, --log-file=FILENAME  send session log to file",
        "  -W, --password           force password prompt (should happen automatically)",
        "For more information, type \"\\?\" (for internal commands) or \"\\help\" (for SQL",
    };
    for (const char *line : exact_lines)
        EXPECT_TRUE(help_test_contains_line(text, line)) << line;

    std::string ending = "documentation.\n\nReport bugs to <" QZ_PACKAGE_BUGREPORT ">.\n"
                         "NorvexDB home page: <" QZ_PACKAGE_URL ">\n";
    ASSERT_GE(text.size(), ending.size());
    EXPECT_EQ(text.substr(text.size() - ending.size()), ending);

    help_test_check_columns("usage", text, 28, {"  -", "      --"});
}

TEST(QztermHelp, BackslashHelpLayoutAndGroups)
{
    std::string text = help_test_backslash(help_test_defaults);
    EXPECT_EQ(text.rfind("General\n  \\copyright             show NorvexDB usage and "
                         "distribution terms\n  \\crosstabview [COLUMNS] execute query",
                         0),
              0u)
        << text;
    /* No empty line after the last group; one between groups. */
    std::string ending = "  \\syncpipeline          add a synchronisation point to an ongoing "
                         "pipeline\n";
    ASSERT_GE(text.size(), ending.size());
    EXPECT_EQ(text.substr(text.size() - ending.size()), ending);
    EXPECT_EQ(text.find("\n\n\n"), std::string::npos);
    for (const char *title : {"Help", "Query Buffer", "Input/Output", "Conditional",
                              "Informational", "Large Objects", "Formatting", "Connection",
                              "Operating System", "Variables", "Extended Query Protocol"})
        EXPECT_NE(text.find(std::string("\n\n") + title + "\n"), std::string::npos) << title;

    const char *const exact_lines[] = {
        "  \\g [(OPTIONS)] [FILE]  execute query (and send result to file or |pipe);",
        "                         \\g with no arguments is equivalent to a semicolon",
        "  \\watch [[i=]SEC] [c=N] [m=MIN]",
        "                         execute query every SEC seconds, up to N times,",
        "  (options: S = show system objects, x = expanded mode, + = additional detail)",
        "  \\d[S+]   NAME          describe table, view, sequence, or index",
        "  \\dAc[x+] [AMPTRN [TYPEPTRN]]  list operator classes",
        "  \\dAo[x+] [AMPTRN [OPFPTRN]]   list operators of operator families",
        "  \\dconfig[x+] [PATTERN] list configuration parameters",
        "  \\getenv QZTERMVAR ENVVAR fetch environment variable",
        "  \\lo_export LOBOID FILE write large object to file",
        "                         (border|columns|csv_fieldsep|expanded|fieldsep|",
        "                         unicode_header_linestyle|xheader_width)",
        "  \\df[anptw][Sx+] [FUNCPTRN [TYPEPTRN ...]]",
        "                         list [only agg/normal/procedure/trigger/window] functions",
    };
    for (const char *line : exact_lines)
        EXPECT_TRUE(help_test_contains_line(text, line)) << line;

    help_test_check_columns("backslash", text, 26, {"  \\"}, 33,
                            {"  \\dAc", "  \\dAf", "  \\dAo", "  \\dAp"});
}

TEST(QztermHelp, BackslashHelpShowsTheCurrentSettings)
{
    struct Case
    {
        const char *what;
        BackslashHelpSettings settings;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {"all off, connected",
         help_test_defaults,
         {"  \\H                     toggle HTML output mode (currently off)",
          "  \\t [on|off]            show only rows (currently off)",
          "  \\x [on|off|auto]       toggle expanded output (currently off)",
          "  \\timing [on|off]       toggle timing of commands (currently off)",
          "                         connect to new database (currently \"norvex\")"}},
        {"html, tuples only, expanded auto, timing, not connected",
         {true, true, EXPANDED_AUTO, true, nullptr},
         {"  \\H                     toggle HTML output mode (currently on)",
          "  \\t [on|off]            show only rows (currently on)",
          "  \\x [on|off|auto]       toggle expanded output (currently auto)",
          "  \\timing [on|off]       toggle timing of commands (currently on)",
          "                         connect to new database (currently no connection)"}},
        {"expanded on, a database name with a quote and a percent sign",
         {false, false, EXPANDED_ON, false, "o'x%sdb"},
         {"  \\x [on|off|auto]       toggle expanded output (currently on)",
          "                         connect to new database (currently \"o'x%sdb\")"}},
    };
    for (const Case &c : cases) {
        std::string text = help_test_backslash(c.settings);
        for (const std::string &line : c.lines)
            EXPECT_TRUE(help_test_contains_line(text, line)) << c.what << ": " << line;
        EXPECT_EQ(text.find("(currently \"norvex\")") != std::string::npos,
                  c.settings.database != nullptr && strcmp(c.settings.database, "norvex") == 0)
            << c.what;
    }
}

TEST(QztermHelp, VariablesHelpLayoutAndEnds)
{
    std::string text = help_test_text(build_variables_help);
    EXPECT_EQ(text.rfind("List of specially treated variables\n\nqzterm variables:\nUsage:\n"
                         "  qzterm --set=NAME=VALUE\n  or \\set NAME VALUE inside qzterm\n\n"
                         "  AUTOCOMMIT\n    if set, successful SQL commands are automatically "
                         "committed\n",
                         0),
              0u)
        << text;
    const char *const exact_blocks[] = {
        "  LAST_ERROR_MESSAGE\n  LAST_ERROR_SQLSTATE\n    message and SQLSTATE of last error, "
        "or empty string and \"00000\" if none\n",
        "  WATCH_INTERVAL\n    number of seconds \\watch waits between executions (default 2)\n"
        "\nDisplay settings:\n",
        "  csv_fieldsep\n    field separator for CSV output format (default \",\")\n",
        "  fieldsep\n    field separator for unaligned output (default \"|\")\n",
        "  unicode_border_linestyle\n  unicode_column_linestyle\n  unicode_header_linestyle\n"
        "    set the style of Unicode line drawing [single, double]\n",
        "\nEnvironment variables:\nUsage:\n  set NAME=VALUE\n  qzterm ...\n"
        "  or \\setenv NAME [VALUE] inside qzterm\n\n  COLUMNS\n",
        "  QZTERM_EDITOR, EDITOR, VISUAL\n    editor used by the \\e, \\ef, and \\ev commands\n",
    };
    for (const char *block : exact_blocks)
        EXPECT_NE(text.find(block), std::string::npos) << block;
    std::string ending = "  TMPDIR\n    directory for temporary files\n";
    EXPECT_EQ(text.substr(text.size() - ending.size()), ending);

    /* Every line is a heading, a usage line, a name (two blanks) or a description (four). */
    for (const std::string &line : help_test_lines(text)) {
        if (line.empty() || line[0] != ' ')
            continue;
        size_t indent = line.find_first_not_of(' ');
        EXPECT_TRUE(indent == 2 || indent == 4) << line;
    }
}

TEST(QztermHelp, LineCountIsTheNumberOfLineBreaks)
{
    EXPECT_EQ(count_help_lines(""), 0);
    EXPECT_EQ(count_help_lines("no break"), 0);
    EXPECT_EQ(count_help_lines("\n\n"), 2);
    EXPECT_EQ(count_help_lines("a\n\nb\nc"), 3);

    /* Empty and continuation lines count; each text ends in a line break. */
    for (const std::string &text :
         {help_test_text(build_usage_help), help_test_backslash(help_test_defaults),
          help_test_text(build_variables_help)}) {
        ASSERT_FALSE(text.empty());
        EXPECT_EQ(text.back(), '\n');
        EXPECT_EQ(count_help_lines(text.c_str()), (int) std::count(text.begin(), text.end(), '\n'));
        EXPECT_EQ((size_t) count_help_lines(text.c_str()), help_test_lines(text).size());
    }
}
