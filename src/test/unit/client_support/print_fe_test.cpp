/*
 * print_fe_test.cpp
 *    The table printer's content model and entry points: capacity errors, footers, the
 *    row count with earlier records, owned cells, the numeric locale, the cancel flag, and
 *    a whole query result from a scripted server printed with null display and grouping.
 */
#include <gtest/gtest.h>

#include "qz_frontend.h"

#include <algorithm>
#include <climits>
#include <clocale>
#include <string>

#include "print_test_support.h"
#include "script_server.h"

TEST(ClientPrintContent, CapacityErrorsEndTheProgram)
{
    PrintTableOptions options = print_test_options();
    TableContent content;

    EXPECT_EXIT(table_content_init(&content, &options, nullptr, INT_MAX, INT_MAX),
                testing::ExitedWithCode(1),
                "Cannot print table contents: number of cells 4611686014132420609 is equal to "
                "or exceeds maximum 2305843009213693951\\.");

    table_content_init(&content, &options, nullptr, 1, 1);
    table_content_add_header(&content, "a", false, 'l');
    EXPECT_EXIT(table_content_add_header(&content, "b", false, 'l'), testing::ExitedWithCode(1),
                "Cannot add header to table content: column count of 1 exceeded\\.");
    table_content_add_cell(&content, "1", false, false);
    EXPECT_EXIT(table_content_add_cell(&content, "2", false, false), testing::ExitedWithCode(1),
                "Cannot add cell to table content: total cell count of 1 exceeded\\.");

    options.format = (OutputFormat) 42;
    EXPECT_EXIT(print_table_content(&content, stdout, false, nullptr), testing::ExitedWithCode(1),
                "invalid output format \\(internal error\\): 42");
    table_content_cleanup(&content);
}

TEST(ClientPrintContent, FootersAndRowCounts)
{
    PrintTableOptions options = print_test_options(PRINT_UNALIGNED);
    options.field_separator.text = (char *) "|";
    options.record_separator.text = (char *) "\n";
    PrintTestTable table;
    table.headers = {"a"};
    table.rows = {{"1"}, {"2"}, {"3"}, {"4"}, {"5"}};

    /* Records printed earlier for the same result count in the footer. */
    options.prior_records = 10;
    EXPECT_EQ(print_test_render(options, table), "a\n1\n2\n3\n4\n5\n(15 rows)\n");
    options.prior_records = 0;

    TableContent content;
    table_content_init(&content, &options, nullptr, 1, 0);
    table_content_add_header(&content, "a", false, 'l');
    EXPECT_STREQ(effective_footers(&content)->text, "(0 rows)");
    options.default_footer = false;
    EXPECT_EQ(effective_footers(&content), nullptr);

    /* Setting replaces the last footer, or adds one to an empty list. */
    table_content_set_footer(&content, "only");
    table_content_add_footer(&content, "first");
    table_content_set_footer(&content, "second");
    std::string text = print_test_capture(
        [&](FILE *stream) { print_table_content(&content, stream, false, nullptr); });
    EXPECT_EQ(text, "a\nonly\nsecond\n");

    table_content_cleanup(&content);
    EXPECT_EQ(content.headers, nullptr);
    EXPECT_EQ(content.cells, nullptr);
    EXPECT_EQ(content.footers, nullptr);
    EXPECT_EQ(content.alignments, nullptr);
}

TEST(ClientPrintContent, OwnedCellsAreReleasedWithTheContent)
{
    PrintTableOptions options = print_test_options(PRINT_CSV);
    TableContent content;

    table_content_init(&content, &options, nullptr, 2, 1);
    table_content_add_header(&content, "a", false, 'l');
    table_content_add_header(&content, "b", false, 'l');
    table_content_add_cell(&content, "borrowed", false, false);
    EXPECT_EQ(content.cell_must_free, nullptr);
    table_content_add_cell(&content, fe_strdup("owned"), false, true);
    ASSERT_NE(content.cell_must_free, nullptr);
    EXPECT_FALSE(content.cell_must_free[0]);
    EXPECT_TRUE(content.cell_must_free[1]);

    /* The same content prints the same way twice. */
    for (int i = 0; i < 2; i++) {
        std::string text = print_test_capture(
            [&](FILE *stream) { print_table_content(&content, stream, false, nullptr); });
        EXPECT_EQ(text, "a,b\nborrowed,owned\n");
    }
    table_content_cleanup(&content);
    EXPECT_EQ(content.cell_must_free, nullptr);
}

TEST(ClientPrintContent, InvalidUtf8IsRemovedFromHeadersAndCells)
{
    PrintTableOptions options = print_test_options(PRINT_CSV);
    PrintTestTable table;
    table.headers = {"h\xC0\x80"};
    table.rows = {{"a\xFF" "b"}};
    EXPECT_EQ(print_test_render(options, table), "h\nab\n");

    /* Another client encoding keeps every byte. */
    options.encoding = 0;
    EXPECT_EQ(print_test_render(options, table), "h\xC0\x80\na\xFF" "b\n");
}

TEST(ClientPrintContent, ColumnAlignmentFollowsNumericTypes)
{
    for (Oid type : {20u, 21u, 23u, 26u, 28u, 29u, 700u, 701u, 790u, 1700u, 5069u})
        EXPECT_EQ(column_align_for_type(type), 'r') << type;
    for (Oid type : {16u, 25u, 1043u, 1082u, 1114u, 0u})
        EXPECT_EQ(column_align_for_type(type), 'l') << type;
}

TEST(ClientPrintContent, NumericLocaleGroupsIntegerDigits)
{
    /* The C locale: "." as decimal point, "," between groups of three. */
    load_numeric_locale();
    const struct
    {
        const char *in;
        const char *out;
    } cases[] = {
        {"-1234567.5", "-1,234,567.5"},
        {"1234", "1,234"},
        {"123456", "123,456"},
        {"123", "123"},
        {"+1234567", "+1,234,567"},
        {"12e5", "12e5"},
        {"1234567e-3", "1,234,567e-3"},
        {"1.5x", "1.5x"},
        {"NaN", "NaN"},
        {"", ""},
        {".5", ".5"},
    };
    for (const auto &c : cases) {
        char *result = apply_numeric_locale(c.in);
        EXPECT_STREQ(result, c.out) << c.in;
        fe_free(result);
    }

    /* A locale with "," as decimal point and "." between groups. */
    if (setlocale(LC_NUMERIC, "tr_TR.utf8") != nullptr) {
        load_numeric_locale();
        char *result = apply_numeric_locale("-1234567.5");
        EXPECT_STREQ(result, "-1.234.567,5");
        fe_free(result);
        setlocale(LC_NUMERIC, "C");
        load_numeric_locale();
    }
}

TEST(ClientPrintContent, CancelPrintsNothingInAnyFormat)
{
    PrintTestTable table;
    table.headers = {"a", "b"};
    table.rows = {{"1", "2"}};

    cancel_pressed = 1;
    for (int format = PRINT_NOTHING; format <= PRINT_WRAPPED; format++) {
        for (uint16_t expanded : {EXPANDED_OFF, EXPANDED_ON}) {
            PrintTableOptions options = print_test_options((OutputFormat) format);
            options.expanded = expanded;
            EXPECT_EQ(print_test_render(options, table), "") << format << " " << expanded;
        }
    }
    cancel_pressed = 0;
}

/* A row description naming each column with its own type. */
static std::string
print_row_description(const std::vector<std::pair<std::string, uint32_t>> &columns)
{
    std::string body = be16((int) columns.size());
    for (const auto &[name, type] : columns)
        body += cstr(name) + be32(0) + be16(0) + be32((int32_t) type) + be16(-1) + be32(-1) +
                be16(0);
    return message('T', body);
}

TEST(ClientPrintContent, QueryResultWithNullsFootersAndGrouping)
{
    ScriptServer server;
    server.run([](ScriptServer &self) {
        ScriptPeer peer = self.accept();
        peer.read_startup();
        peer.accept_login();
        peer.expect_message('Q');
        peer.send(print_row_description({{"name", 25}, {"amount", 23}}) +
                  data_row({"apple", "1234567"}) + data_row({nullptr, nullptr}) +
                  command_complete("SELECT 2") + ready_for_query());
        peer.expect_message('X');
    });

    ZkConn *conn = ZKconnect(server.conninfo().c_str());
    ASSERT_EQ(ZKconnStatus(conn), ZK_CONNECTION_OK) << ZKconnErrorText(conn);
    ZkResult *result = ZKrunQuery(conn, "select");
    ASSERT_EQ(ZKresultStatus(result), ZKRES_TUPLES_OK);

    load_numeric_locale();
    char null_text[] = "(null)";
    char footer[] = "done";
    char *footers[] = {footer, nullptr};
    PrintQueryOptions options = {};
    options.table = print_test_options(PRINT_ALIGNED);
    options.table.numeric_locale = true;
    options.null_display = null_text;
    options.title = (char *) "Fruit";
    options.footers = footers;

    std::string text = print_test_capture(
        [&](FILE *stream) { print_query_result(result, &options, stream, false, nullptr); });
    EXPECT_EQ(text, "       Fruit\n"
                    "  name  |  amount   \n"
                    "--------+-----------\n"
                    " apple  | 1,234,567\n"
                    " (null) |    (null)\n"
                    "done\n\n");

    /* Without a null display text nulls are empty; without footers the row count shows. */
    options.null_display = nullptr;
    options.footers = nullptr;
    options.title = nullptr;
    options.table.numeric_locale = false;
    text = print_test_capture(
        [&](FILE *stream) { print_query_result(result, &options, stream, false, nullptr); });
    EXPECT_EQ(text, " name  | amount  \n"
                    "-------+---------\n"
                    " apple | 1234567\n"
                    "       |        \n"
                    "(2 rows)\n\n");

    ZKfreeResult(result);
    ZKcloseConnection(conn);
    EXPECT_EQ(server.finish(), "");
}

TEST(ClientPrintContent, LogStreamGetsTheAlignedTable)
{
    PrintTableOptions options = print_test_options(PRINT_CSV);
    PrintTestTable table;
    table.headers = {"a"};
    table.rows = {{"1"}};
    PrintTestContent content(&options, table);

    std::string logged;
    std::string printed = print_test_capture([&](FILE *stream) {
        logged = print_test_capture(
            [&](FILE *log) { print_table_content(content.get(), stream, false, log); });
    });
    EXPECT_EQ(printed, "a\n1\n");
    EXPECT_EQ(logged, " a \n---\n 1\n(1 row)\n\n");
}

/* Writes a message catalogue (.mo) holding these translations, sorted as readers expect. */
static void
print_write_catalogue(const std::string &path,
                      std::vector<std::pair<std::string, std::string>> entries)
{
    std::sort(entries.begin(), entries.end());
    uint32_t count = (uint32_t) entries.size();
    uint32_t originals = 28;
    uint32_t translations = originals + 8 * count;
    uint32_t strings = translations + 8 * count;

    std::string table, text;
    std::vector<uint32_t> words = {0x950412de, 0, count, originals, translations, 0, 0};
    for (int side = 0; side < 2; side++) {
        for (const auto &entry : entries) {
            const std::string &s = side == 0 ? entry.first : entry.second;
            words.push_back((uint32_t) s.size());
            words.push_back(strings + (uint32_t) text.size());
            text += s + std::string(1, '\0');
        }
    }
    std::string bytes((const char *) words.data(), words.size() * sizeof(uint32_t));
    FILE *file = fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    fwrite(bytes.data(), 1, bytes.size(), file);
    fwrite(text.data(), 1, text.size(), file);
    fclose(file);
}

TEST(ClientPrintContent, TranslatedHeadersAndCells)
{
    char pattern[] = "/tmp/print_catalogue_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    std::string directory = pattern;
    std::string messages = directory + "/en/LC_MESSAGES";
    ASSERT_EQ(system(("mkdir -p " + messages).c_str()), 0);
    print_write_catalogue(messages + "/printtest.mo",
                          {{"", "Content-Type: text/plain; charset=UTF-8\n"},
                           {"Name", "Nom"},
                           {"yes", "oui"}});

    EXPECT_EXIT(
        {
            if (setlocale(LC_ALL, "en_US.utf8") == nullptr)
                exit(3);
            bindtextdomain("printtest", directory.c_str());
            textdomain("printtest");

            PrintTableOptions options = print_test_options(PRINT_CSV);
            TableContent content;
            table_content_init(&content, &options, nullptr, 3, 1);
            table_content_add_header(&content, "Name", true, 'l');
            /* The empty text stays empty instead of showing the catalogue's header. */
            table_content_add_header(&content, "", true, 'l');
            table_content_add_header(&content, "yes", false, 'l');
            /* An owned text replaced by its translation is released at once. */
            table_content_add_cell(&content, fe_strdup("yes"), true, true);
            table_content_add_cell(&content, fe_strdup("no"), true, true);
            table_content_add_cell(&content, "", true, false);
            std::string text = print_test_capture(
                [&](FILE *stream) { print_table_content(&content, stream, false, nullptr); });
            table_content_cleanup(&content);
            exit(text == "Nom,,yes\noui,no,\n" ? 0 : 2);
        },
        testing::ExitedWithCode(0), "");

    ASSERT_EQ(system(("rm -rf " + directory).c_str()), 0);
}
