/*
 * print_aligned_fe_test.cpp
 *    The drawn formats printed whole: headers and rules of each border, the line styles,
 *    multi-line and wide values, wrapping to a width, the expanded records and their
 *    header lines.
 */
#include <gtest/gtest.h>

#include "qz_frontend.h"

#include <string>

#include "print_test_support.h"

struct AlignedPrintCase
{
    const char *name;
    PrintTableOptions options;
    PrintTestTable table;
    const char *expected;
};

static PrintTableOptions
aligned_options(unsigned int border, const TextLineStyle *style = nullptr,
                OutputFormat format = PRINT_ALIGNED)
{
    PrintTableOptions options = print_test_options(format, border);
    options.line_style = style;
    return options;
}

static PrintTableOptions
aligned_options_with(unsigned int border, int columns, uint16_t expanded,
                     OutputFormat format = PRINT_ALIGNED)
{
    PrintTableOptions options = print_test_options(format, border);
    options.columns = columns;
    options.expanded = expanded;
    return options;
}

static PrintTestTable
aligned_two_columns(std::vector<std::vector<std::string>> rows, std::string alignments = "ll")
{
    PrintTestTable table;
    table.headers = {"a", "b"};
    table.alignments = alignments;
    table.rows = std::move(rows);
    return table;
}

TEST(ClientPrintAligned, WholeTablesMatch)
{
    PrintTestTable titled = aligned_two_columns({{"1", "22"}});
    titled.title = "T";
    PrintTestTable own_footers = aligned_two_columns({{"1", "2"}});
    own_footers.footers = {"first", "second"};
    PrintTestTable header_lines = aligned_two_columns({{"1", "2"}});
    header_lines.headers = {"x\ny", "z"};
    PrintTestTable wide;
    wide.headers = {"h"};
    wide.rows = {{"\u65E5\u672C"}};
    PrintTableOptions no_footer = aligned_options(1);
    no_footer.default_footer = false;
    PrintTableOptions tuples_only = aligned_options(1);
    tuples_only.tuples_only = true;

    const AlignedPrintCase cases[] = {
        {"border 1 pads the header of the last column but not its cells", aligned_options(1),
         aligned_two_columns({{"1", "22"}}), " a | b  \n---+----\n 1 | 22\n(1 row)\n\n"},
        {"no rows still shows the headers and the zero row count", aligned_options(1),
         aligned_two_columns({}), " a | b \n---+---\n(0 rows)\n\n"},
        {"without the default footer nothing follows the rows", no_footer,
         aligned_two_columns({{"1", "2"}}), " a | b \n---+---\n 1 | 2\n\n"},
        {"the table's own footers replace the row count", aligned_options(1), own_footers,
         " a | b \n---+---\n 1 | 2\nfirst\nsecond\n\n"},
        {"tuples only drops headers and footers", tuples_only, aligned_two_columns({{"1", "2"}}),
         " 1 | 2\n\n"},
        {"the title is centred over the full width", aligned_options(1), titled,
         "   T\n a | b  \n---+----\n 1 | 22\n(1 row)\n\n"},
        {"border 0 keeps a column for the header marks", aligned_options(0),
         aligned_two_columns({{"1", "22"}}), "a b  \n- --\n1 22\n(1 row)\n\n"},
        {"border 2 draws the frame", aligned_options(2), aligned_two_columns({{"1", "22"}}),
         "+---+----+\n| a | b  |\n+---+----+\n| 1 | 22 |\n+---+----+\n(1 row)\n\n"},
        {"right alignment pads before the value", aligned_options(1),
         aligned_two_columns({{"1", "x"}, {"333", "y"}}, "rl"),
         "  a  | b \n-----+---\n   1 | x\n 333 | y\n(2 rows)\n\n"},
        {"a newline in a value continues under its column with the newline mark",
         aligned_options(1), aligned_two_columns({{"x\ny", "z"}}),
         " a | b \n---+---\n x+| z\n y | \n(1 row)\n\n"},
        {"old-ascii marks a continued value in the divider before it",
         aligned_options(1, &text_line_style_old_ascii), aligned_two_columns({{"1", "x\ny"}}),
         " a | b \n---+---\n 1 | x \n   : y\n(1 row)\n\n"},
        {"a header with a newline takes two header lines", aligned_options(1), header_lines,
         " x+| z \n y |   \n---+---\n 1 | 2\n(1 row)\n\n"},
        {"a wide character counts two columns", aligned_options(1), wide,
         "  h   \n------\n \u65E5\u672C\n(1 row)\n\n"},
        {"unicode border 2 with single lines", aligned_options(2, &text_line_style_unicode),
         aligned_two_columns({{"1", "2"}}),
         "\u250C\u2500\u2500\u2500\u252C\u2500\u2500\u2500\u2510\n"
         "\u2502 a \u2502 b \u2502\n"
         "\u251C\u2500\u2500\u2500\u253C\u2500\u2500\u2500\u2524\n"
         "\u2502 1 \u2502 2 \u2502\n"
         "\u2514\u2500\u2500\u2500\u2534\u2500\u2500\u2500\u2518\n(1 row)\n\n"},
        {"unicode newline mark", aligned_options(1, &text_line_style_unicode),
         aligned_two_columns({{"x\ny", "z"}}),
         " a \u2502 b \n\u2500\u2500\u2500\u253C\u2500\u2500\u2500\n x\u21B5\u2502 z\n y \u2502 \n"
         "(1 row)\n\n"},
    };

    refresh_unicode_line_style(&cases[0].options);
    for (const AlignedPrintCase &c : cases)
        EXPECT_EQ(print_test_render(c.options, c.table), c.expected) << c.name;
}

TEST(ClientPrintAligned, UnicodeLineKindsChooseTheGlyphs)
{
    PrintTableOptions options = aligned_options(2, &text_line_style_unicode);
    options.unicode_border_line_kind = UNICODE_LINE_DOUBLE;
    refresh_unicode_line_style(&options);

    EXPECT_EQ(print_test_render(options, aligned_two_columns({{"1", "2"}})),
              "\u2554\u2550\u2550\u2550\u2564\u2550\u2550\u2550\u2557\n"
              "\u2551 a \u2502 b \u2551\n"
              "\u255F\u2500\u2500\u2500\u253C\u2500\u2500\u2500\u2562\n"
              "\u2551 1 \u2502 2 \u2551\n"
              "\u255A\u2550\u2550\u2550\u2567\u2550\u2550\u2550\u255D\n(1 row)\n\n");

    options.unicode_border_line_kind = UNICODE_LINE_SINGLE;
    options.unicode_column_line_kind = UNICODE_LINE_DOUBLE;
    options.unicode_header_line_kind = UNICODE_LINE_DOUBLE;
    refresh_unicode_line_style(&options);
    EXPECT_EQ(print_test_render(options, aligned_two_columns({{"1", "2"}})),
              "\u250C\u2500\u2500\u2500\u2565\u2500\u2500\u2500\u2510\n"
              "\u2502 a \u2551 b \u2502\n"
              "\u255E\u2550\u2550\u2550\u256C\u2550\u2550\u2550\u2561\n"
              "\u2502 1 \u2551 2 \u2502\n"
              "\u2514\u2500\u2500\u2500\u2568\u2500\u2500\u2500\u2518\n(1 row)\n\n");

    /* The shared style goes back to single lines for the other tests. */
    options.unicode_column_line_kind = UNICODE_LINE_SINGLE;
    options.unicode_header_line_kind = UNICODE_LINE_SINGLE;
    refresh_unicode_line_style(&options);
}

TEST(ClientPrintAligned, WrappedNarrowsTheWidestColumnToTheTargetWidth)
{
    PrintTestTable table;
    table.headers = {"t"};
    table.rows = {{"abcdefghijklmnopqrstuvwxyz"}};

    PrintTableOptions options = aligned_options_with(1, 20, EXPANDED_OFF, PRINT_WRAPPED);
    std::string blanks8(8, ' '), blanks9(9, ' ');
    EXPECT_EQ(print_test_render(options, table),
              " " + blanks8 + "t" + blanks9 + " \n" + std::string(20, '-') +
                  "\n abcdefghijklmnopqr.\n.stuvwxyz\n(1 row)\n\n");

    /* The aligned format ignores the width. */
    options.format = PRINT_ALIGNED;
    EXPECT_EQ(print_test_render(options, table),
              " " + std::string(12, ' ') + "t" + std::string(13, ' ') +
                  " \n" + std::string(28, '-') + "\n abcdefghijklmnopqrstuvwxyz\n(1 row)\n\n");
}

TEST(ClientPrintAligned, WrappedKeepsNarrowColumnsAndWrapsBesideThem)
{
    PrintTestTable table;
    table.headers = {"id", "text"};
    table.alignments = "rl";
    table.rows = {{"1", "aaaa bbbb cccc"}, {"22", "dd"}};

    PrintTableOptions options = aligned_options_with(1, 15, EXPANDED_OFF, PRINT_WRAPPED);
    EXPECT_EQ(print_test_render(options, table),
              " id |   text   \n"
              "----+----------\n"
              "  1 | aaaa bbb.\n"
              "    |.b cccc\n"
              " 22 | dd\n"
              "(2 rows)\n\n");
}

TEST(ClientPrintAligned, WrappedCountsWideCharactersByDisplayWidth)
{
    PrintTestTable table;
    table.headers = {"h"};
    table.rows = {{"\u65E5\u672C\u8A9E\u30C6\u30AD\u30B9\u30C8"}};

    /* Five columns hold two wide characters; the sixth stays blank before the mark. */
    PrintTableOptions options = aligned_options_with(1, 7, EXPANDED_OFF, PRINT_WRAPPED);
    EXPECT_EQ(print_test_render(options, table),
              "   h   \n-------\n"
              " \u65E5\u672C .\n"
              ".\u8A9E\u30C6 .\n"
              ".\u30AD\u30B9 .\n"
              ".\u30C8\n"
              "(1 row)\n\n");
}

TEST(ClientPrintAligned, ExpandedRecords)
{
    PrintTestTable long_header = aligned_two_columns({{"1", "2"}});
    long_header.headers = {"abcdefghijklmnopq", "b"};
    PrintTableOptions column_kind = aligned_options_with(1, 0, EXPANDED_ON);
    column_kind.expanded_header_width_kind = EXPANDED_HEADER_COLUMN;
    PrintTableOptions prior = aligned_options_with(1, 0, EXPANDED_ON);
    prior.prior_records = 10;
    PrintTestTable multi = aligned_two_columns({{"x\ny", "2"}});
    PrintTestTable wide_header = aligned_two_columns({{"x", "1"}});
    wide_header.headers = {"\u540D\u524D", "id"};

    const AlignedPrintCase cases[] = {
        {"auto switches to records when the table is wider than the target",
         aligned_options_with(1, 10, EXPANDED_AUTO), aligned_two_columns({{"1", "2222222222"}}),
         "-[ RECORD 1 ]-\na | 1\nb | 2222222222\n\n"},
        {"auto keeps the table when it fits", aligned_options_with(1, 80, EXPANDED_AUTO),
         aligned_two_columns({{"1", "2"}}), " a | b \n---+---\n 1 | 2\n(1 row)\n\n"},
        {"border 0 heads records with a star", aligned_options_with(0, 0, EXPANDED_ON),
         aligned_two_columns({{"1", "2"}, {"3", "4"}}),
         "* Record 1\na 1\nb 2\n* Record 2\na 3\nb 4\n\n"},
        {"border 2 frames every record", aligned_options_with(2, 0, EXPANDED_ON),
         aligned_two_columns({{"1", "2"}}),
         "+-[ RECORD 1 ]-+\n| a | 1 |\n| b | 2 |\n+---+---+\n\n"},
        {"the column width kind ends the rule after the header column", column_kind,
         long_header,
         "-[ RECORD 1 ]-----+\nabcdefghijklmnopq | 1\nb                 | 2\n\n"},
        {"record numbers continue after earlier records", prior,
         aligned_two_columns({{"1", "2"}, {"3", "4"}}),
         "-[ RECORD 11 ]\na | 1\nb | 2\n-[ RECORD 12 ]\na | 3\nb | 4\n\n"},
        {"a multi-line value continues under the value column",
         aligned_options_with(1, 0, EXPANDED_ON), multi,
         "-[ RECORD 1 ]\na | x+\n  | y\nb | 2\n\n"},
        {"an empty table prints only its footer", aligned_options_with(1, 0, EXPANDED_ON),
         aligned_two_columns({}), "(0 rows)\n\n"},
        {"headers are padded by display width", aligned_options_with(1, 0, EXPANDED_ON),
         wide_header, "-[ RECORD 1 ]\n\u540D\u524D | x\nid   | 1\n\n"},
    };

    for (const AlignedPrintCase &c : cases)
        EXPECT_EQ(print_test_render(c.options, c.table), c.expected) << c.name;
}

TEST(ClientPrintAligned, WrappedExpandedFitsValuesToTheWidth)
{
    PrintTestTable table;
    table.headers = {"name"};
    table.rows = {{"abcdefghijklmnopqrstuvwxyz"}};

    PrintTableOptions options = aligned_options_with(1, 20, EXPANDED_ON, PRINT_WRAPPED);
    EXPECT_EQ(print_test_render(options, table),
              "-[ RECORD 1 ]------\n"
              "name | abcdefghijkl.\n"
              "     |.mnopqrstuvwx.\n"
              "     |.yz\n\n");
}

TEST(ClientPrintAligned, CancelStopsBeforeAnythingIsPrinted)
{
    cancel_pressed = 1;
    std::string with_cancel = print_test_render(aligned_options(1), aligned_two_columns({{"1", "2"}}));
    PrintTableOptions expanded = aligned_options_with(1, 0, EXPANDED_ON);
    std::string expanded_with_cancel = print_test_render(expanded, aligned_two_columns({{"1", "2"}}));
    cancel_pressed = 0;

    EXPECT_EQ(with_cancel, "");
    EXPECT_EQ(expanded_with_cancel, "");
}
