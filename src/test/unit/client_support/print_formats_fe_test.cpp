/*
 * print_formats_fe_test.cpp
 *    The undrawn formats printed whole: unaligned with text and NUL separators and in
 *    pieces, CSV quoting, and the escaping, records and footers of HTML, AsciiDoc, LaTeX,
 *    LaTeX longtable and troff-ms.
 */
#include <gtest/gtest.h>

#include "qz_frontend.h"

#include <string>

#include "print_test_support.h"

struct FormatPrintCase
{
    const char *name;
    PrintTableOptions options;
    PrintTestTable table;
    std::string expected;
};

static PrintTableOptions
formats_options(OutputFormat format, unsigned int border = 1, uint16_t expanded = EXPANDED_OFF)
{
    PrintTableOptions options = print_test_options(format, border);
    options.expanded = expanded;
    options.field_separator.text = (char *) "|";
    options.record_separator.text = (char *) "\n";
    return options;
}

static PrintTestTable
formats_table(std::vector<std::vector<std::string>> rows, std::string alignments = "ll",
              const char *title = nullptr)
{
    PrintTestTable table;
    table.headers = {"a", "b"};
    table.alignments = alignments;
    table.rows = std::move(rows);
    table.title = title;
    return table;
}

static void
formats_check(const FormatPrintCase *cases, size_t count)
{
    for (size_t i = 0; i < count; i++)
        EXPECT_EQ(print_test_render(cases[i].options, cases[i].table), cases[i].expected)
            << cases[i].name;
}

TEST(ClientPrintFormats, Unaligned)
{
    PrintTableOptions zero_separator = formats_options(PRINT_UNALIGNED);
    zero_separator.record_separator.zero_byte = true;
    PrintTableOptions tuples_only = formats_options(PRINT_UNALIGNED);
    tuples_only.tuples_only = true;
    PrintTestTable with_footer = formats_table({{"1", "2"}});
    with_footer.footers = {"note"};

    const FormatPrintCase cases[] = {
        {"headers, rows and the row count, ending in a newline",
         formats_options(PRINT_UNALIGNED), formats_table({{"1", "2"}}), "a|b\n1|2\n(1 row)\n"},
        {"the title comes first", formats_options(PRINT_UNALIGNED),
         formats_table({{"1", "2"}}, "ll", "T"), "T\na|b\n1|2\n(1 row)\n"},
        {"a NUL record separator also ends the output", zero_separator,
         formats_table({{"1", "2"}}), std::string("a|b\0" "1|2\0" "(1 row)\0", 16)},
        {"tuples only leaves just the rows", tuples_only, formats_table({{"1", "2"}, {"3", ""}}),
         "1|2\n3|\n"},
        {"expanded records are set apart by an empty line",
         formats_options(PRINT_UNALIGNED, 1, EXPANDED_ON), formats_table({{"1", "2"}, {"3", "4"}}),
         "a|1\nb|2\n\na|3\nb|4\n"},
        {"expanded shows only the table's own footers",
         formats_options(PRINT_UNALIGNED, 1, EXPANDED_ON), with_footer, "a|1\nb|2\n\nnote\n"},
    };
    formats_check(cases, lengthof(cases));
}

TEST(ClientPrintFormats, UnalignedPiecesJoinIntoOneTable)
{
    PrintTableOptions first = formats_options(PRINT_UNALIGNED);
    first.stop_table = false;
    PrintTableOptions second = formats_options(PRINT_UNALIGNED);
    second.start_table = false;
    second.prior_records = 1;

    std::string text = print_test_render(first, formats_table({{"1", "2"}})) +
                       print_test_render(second, formats_table({{"3", "4"}}));
    EXPECT_EQ(text, "a|b\n1|2\n3|4\n(2 rows)\n");
}

TEST(ClientPrintFormats, CsvQuotesOnlyWhatNeedsIt)
{
    const struct
    {
        const char *text;
        char separator;
        const char *written;
    } fields[] = {
        {"plain", ',', "plain"},
        {"a,b", ',', "\"a,b\""},
        {"say \"hi\"", ',', "\"say \"\"hi\"\"\""},
        {"two\nlines", ',', "\"two\nlines\""},
        {"cr\r", ',', "\"cr\r\""},
        {"\\.", ',', "\"\\.\""},
        {"\\.x", ',', "\\.x"},
        {"a;b", ',', "a;b"},
        {"a;b", ';', "\"a;b\""},
        {"plain", '.', "\"plain\""},
        {"plain", '\\', "\"plain\""},
        {"", ',', ""},
    };
    for (const auto &f : fields) {
        std::string written =
            print_test_capture([&](FILE *stream) { write_csv_field(f.text, stream, f.separator); });
        EXPECT_EQ(written, f.written) << f.text << " with " << f.separator;
    }

    PrintTableOptions tuples_only = formats_options(PRINT_CSV);
    tuples_only.tuples_only = true;
    const FormatPrintCase cases[] = {
        {"headers then rows, no title and no footer", formats_options(PRINT_CSV),
         formats_table({{"1", "x,y"}}, "ll", "T"), "a,b\n1,\"x,y\"\n"},
        {"tuples only drops the headers", tuples_only, formats_table({{"1", "2"}}), "1,2\n"},
        {"expanded writes one header and value per line",
         formats_options(PRINT_CSV, 1, EXPANDED_ON), formats_table({{"1", "2"}, {"3", "4"}}),
         "a,1\nb,2\na,3\nb,4\n"},
    };
    formats_check(cases, lengthof(cases));
}

TEST(ClientPrintFormats, Html)
{
    PrintTableOptions attributes = formats_options(PRINT_HTML);
    attributes.table_attributes = (char *) "class=\"x\"";
    PrintTableOptions expanded_tuples = formats_options(PRINT_HTML, 1, EXPANDED_ON);
    expanded_tuples.tuples_only = true;

    const FormatPrintCase cases[] = {
        {"escaped cells, alignments and the footer paragraph", formats_options(PRINT_HTML),
         formats_table({{"1", "<x> & \"y\""}, {"   z w", ""}}, "rl", "T"),
         "<table border=\"1\">\n"
         "  <caption>T</caption>\n"
         "  <tr>\n"
         "    <th align=\"center\">a</th>\n"
         "    <th align=\"center\">b</th>\n"
         "  </tr>\n"
         "  <tr valign=\"top\">\n"
         "    <td align=\"right\">1</td>\n"
         "    <td align=\"left\">&lt;x&gt; &amp; &quot;y&quot;</td>\n"
         "  </tr>\n"
         "  <tr valign=\"top\">\n"
         "    <td align=\"right\">&nbsp;&nbsp;&nbsp;z w</td>\n"
         "    <td align=\"left\">&nbsp; </td>\n"
         "  </tr>\n"
         "</table>\n"
         "<p>(2 rows)<br />\n"
         "</p>\n"},
        {"table attributes and line breaks", attributes, formats_table({{"x\ny", "\t"}}),
         "<table border=\"1\" class=\"x\">\n"
         "  <tr>\n"
         "    <th align=\"center\">a</th>\n"
         "    <th align=\"center\">b</th>\n"
         "  </tr>\n"
         "  <tr valign=\"top\">\n"
         "    <td align=\"left\">x<br />\ny</td>\n"
         "    <td align=\"left\">&nbsp; </td>\n"
         "  </tr>\n"
         "</table>\n"
         "<p>(1 row)<br />\n"
         "</p>\n"},
        {"expanded records", formats_options(PRINT_HTML, 1, EXPANDED_ON),
         formats_table({{"1", "2"}}, "rl"),
         "<table border=\"1\">\n"
         "\n  <tr><td colspan=\"2\" align=\"center\">Record 1</td></tr>\n"
         "  <tr valign=\"top\">\n    <th>a</th>\n    <td align=\"right\">1</td>\n  </tr>\n"
         "  <tr valign=\"top\">\n    <th>b</th>\n    <td align=\"left\">2</td>\n  </tr>\n"
         "</table>\n\n"},
        {"expanded tuples only", expanded_tuples, formats_table({{"1", "2"}}),
         "<table border=\"1\">\n"
         "\n  <tr><td colspan=\"2\">&nbsp;</td></tr>\n"
         "  <tr valign=\"top\">\n    <th>a</th>\n    <td align=\"left\">1</td>\n  </tr>\n"
         "  <tr valign=\"top\">\n    <th>b</th>\n    <td align=\"left\">2</td>\n  </tr>\n"
         "</table>\n\n"},
    };
    formats_check(cases, lengthof(cases));
}

TEST(ClientPrintFormats, AsciiDoc)
{
    const FormatPrintCase cases[] = {
        {"header row, escaped bars, blank cells and the footer block",
         formats_options(PRINT_ASCIIDOC), formats_table({{"1", "x|y"}, {"", "z"}, {"3", " "}}, "rl", "T"),
         "\n.T\n"
         "[options=\"header\",cols=\">l,<l\",frame=\"none\"]\n"
         "|====\n"
         "^l|a ^l|b\n"
         "|1 |x\\|y\n"
         "|  |z\n"
         "|3 |\n"
         "|====\n"
         "\n....\n(3 rows)\n....\n"},
        {"border 2 frames all", formats_options(PRINT_ASCIIDOC, 2), formats_table({{"1", "2"}}),
         "\n[options=\"header\",cols=\"<l,<l\",frame=\"all\",grid=\"all\"]\n"
         "|====\n^l|a ^l|b\n|1 |2\n|====\n\n....\n(1 row)\n....\n"},
        {"expanded records", formats_options(PRINT_ASCIIDOC, 0, EXPANDED_ON),
         formats_table({{"1", "x|y"}, {"2", ""}}, "rl"),
         "\n[cols=\"h,l\",frame=\"none\",grid=\"none\"]\n"
         "|====\n"
         "2+^|Record 1\n"
         "<l|a >l|1\n"
         "<l|b <l|x\\|y\n"
         "2+^|Record 2\n"
         "<l|a >l|2\n"
         "<l|b <l| \n"
         "|====\n"},
    };
    formats_check(cases, lengthof(cases));
}

TEST(ClientPrintFormats, Latex)
{
    PrintTableOptions longtable = formats_options(PRINT_LATEX_LONGTABLE);
    longtable.table_attributes = (char *) "0.2 0.3";
    PrintTestTable three_columns;
    three_columns.headers = {"a", "b", "c"};
    three_columns.rows = {{"1", "2", "3"}};

    const FormatPrintCase cases[] = {
        {"tabular with an escaped title, cells and footer", formats_options(PRINT_LATEX),
         formats_table({{"1", "50% & $x_1$ \\ ^~|<>#{}"}}, "rl", "T_1"),
         "\\begin{center}\nT\\_1\n\\end{center}\n\n"
         "\\begin{tabular}{r | l}\n"
         "\\textit{a} & \\textit{b} \\\\\n"
         "\\hline\n"
         "1 & 50\\% \\& \\$x\\_1\\$ \\textbackslash{} \\^{}\\~{}\\textbar{}\\textless{}"
         "\\textgreater{}\\#\\{\\} \\\\\n"
         "\\end{tabular}\n\n\\noindent (1 row) \\\\\n\n"},
        {"border 3 rules every row", formats_options(PRINT_LATEX, 3),
         formats_table({{"1", "x\ny"}}),
         "\\begin{tabular}{| l | l |}\n"
         "\\hline\n"
         "\\textit{a} & \\textit{b} \\\\\n"
         "\\hline\n"
         "1 & x\\\\y \\\\\n"
         "\\hline\n"
         "\\end{tabular}\n\n\\noindent (1 row) \\\\\n\n"},
        {"expanded with border 2", formats_options(PRINT_LATEX, 2, EXPANDED_ON),
         formats_table({{"1", "2"}}),
         "\\begin{tabular}{|c|l|}\n"
         "\\hline\n"
         "\\multicolumn{2}{|c|}{\\textit{Record 1}} \\\\\n"
         "\\hline\n"
         "a & 1 \\\\\n"
         "b & 2 \\\\\n"
         "\\hline\n"
         "\\end{tabular}\n\n\\noindent \n"},
        {"longtable repeats the last column width", longtable, three_columns,
         "\\begin{longtable}{p{0.2\\textwidth} | p{0.3\\textwidth} | p{0.3\\textwidth}}\n"
         "\\small\\textbf{\\textit{a}} & \\small\\textbf{\\textit{b}} & "
         "\\small\\textbf{\\textit{c}} \\\\\n"
         "\\midrule\n\\endfirsthead\n"
         "\\small\\textbf{\\textit{a}} & \\small\\textbf{\\textit{b}} & "
         "\\small\\textbf{\\textit{c}} \\\\\n"
         "\\midrule\n\\endhead\n"
         "\\raggedright{1}\n&\n\\raggedright{2}\n&\n\\raggedright{3} \\tabularnewline\n"
         "\\end{longtable}\n"},
        {"longtable with a title and border 2", formats_options(PRINT_LATEX_LONGTABLE, 2),
         formats_table({{"x", "1"}}, "lr", "T"),
         "\\begin{longtable}{| l | r |}\n"
         "\\toprule\n\\small\\textbf{\\textit{a}} & \\small\\textbf{\\textit{b}} \\\\\n"
         "\\midrule\n\\endfirsthead\n"
         "\\toprule\n\\small\\textbf{\\textit{a}} & \\small\\textbf{\\textit{b}} \\\\\n"
         "\\midrule\n\\endhead\n"
         "\\bottomrule\n\\caption[T (Continued)]{T}\n\\endfoot\n"
         "\\bottomrule\n\\caption[T]{T}\n\\endlastfoot\n"
         "\\raggedright{x}\n&\n\\raggedright{1} \\tabularnewline\n"
         "\\end{longtable}\n"},
    };
    formats_check(cases, lengthof(cases));
}

TEST(ClientPrintFormats, TroffMs)
{
    const FormatPrintCase cases[] = {
        {"table with a title, escaped backslashes and the footer",
         formats_options(PRINT_TROFF_MS), formats_table({{"x\\y", "1"}}, "lr", "T"),
         ".LP\n.DS C\nT\n.DE\n"
         ".LP\n.TS\ncenter;\n"
         "l | r.\n"
         "\\fIa\\fP\t\\fIb\\fP\n_\n"
         "x\\(rsy\t1\n"
         ".TE\n.DS L\n(1 row)\n.DE\n"},
        {"expanded records switch layouts", formats_options(PRINT_TROFF_MS, 1, EXPANDED_ON),
         formats_table({{"1", "2"}, {"3", "4"}}),
         ".LP\n.TS\ncenter;\n"
         "c s.\n\\fIRecord 1\\fP\n_\n"
         ".T&\nc | l.\na\t1\nb\t2\n"
         ".T&\nc s.\n\\fIRecord 2\\fP\n_\n"
         ".T&\nc | l.\na\t3\nb\t4\n"
         ".TE\n.DS L\n.DE\n"},
        {"expanded with border 2 rules between records",
         formats_options(PRINT_TROFF_MS, 2, EXPANDED_ON), formats_table({{"1", "2"}, {"3", "4"}}),
         ".LP\n.TS\ncenter box;\n"
         "c s.\n\\fIRecord 1\\fP\n_\n"
         ".T&\nc l.\na\t1\nb\t2\n"
         "_\n.T&\nc s.\n\\fIRecord 2\\fP\n_\n"
         ".T&\nc l.\na\t3\nb\t4\n"
         ".TE\n.DS L\n.DE\n"},
    };
    formats_check(cases, lengthof(cases));
}
