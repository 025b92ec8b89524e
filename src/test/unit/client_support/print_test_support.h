/*
 * print_test_support.h
 *    Builds a small table for the table printer's tests and prints it into memory, so a
 *    test compares the whole output with the text it expects. Include after
 *    <gtest/gtest.h> and "qz_frontend.h".
 */
#ifndef TEST_PRINT_TEST_SUPPORT_H
#define TEST_PRINT_TEST_SUPPORT_H

#include <cstdio>
#include <string>
#include <vector>

#include "client_support/print.h"

/* The terminal's start-up options: aligned, border 1, both decorations, default footer. */
inline PrintTableOptions
print_test_options(OutputFormat format = PRINT_ALIGNED, unsigned int border = 1)
{
    PrintTableOptions options = {};
    options.format = format;
    options.border = (uint16_t) border;
    options.pager = PAGER_OFF;
    options.start_table = true;
    options.stop_table = true;
    options.default_footer = true;
    options.csv_field_separator[0] = ',';
    options.encoding = utf8_encoding_id();
    return options;
}

/* A table as the tests describe it; alignments default to left. */
struct PrintTestTable
{
    const char *title = nullptr;
    std::vector<std::string> headers;
    std::string alignments;
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> footers;
};

/* Calls print with a stream into memory and returns everything it wrote. */
template<typename Print>
std::string
print_test_capture(Print &&print)
{
    char *buffer = nullptr;
    size_t size = 0;
    FILE *stream = open_memstream(&buffer, &size);
    print(stream);
    fclose(stream);
    std::string text(buffer, size);
    free(buffer);
    return text;
}

/*
 * Fills a content from the table. The texts are copied into storage that outlives the
 * content, since the content only borrows them (and may strip invalid bytes in place).
 */
class PrintTestContent
{
public:
    PrintTestContent(const PrintTableOptions *options, const PrintTestTable &table)
        : texts_(), content_()
    {
        for (const std::string &header : table.headers)
            texts_.push_back(header);
        for (const auto &row : table.rows)
            for (const std::string &cell : row)
                texts_.push_back(cell);
        texts_.shrink_to_fit();

        table_content_init(&content_, options, table.title, (int) table.headers.size(),
                           (int) table.rows.size());
        size_t next = 0;
        for (size_t i = 0; i < table.headers.size(); i++) {
            char alignment = i < table.alignments.size() ? table.alignments[i] : 'l';
            table_content_add_header(&content_, texts_[next++].data(), false, alignment);
        }
        for (const auto &row : table.rows)
            for (size_t i = 0; i < row.size(); i++)
                table_content_add_cell(&content_, texts_[next++].data(), false, false);
        for (const std::string &footer : table.footers)
            table_content_add_footer(&content_, footer.c_str());
    }

    ~PrintTestContent() { table_content_cleanup(&content_); }

    TableContent *get() { return &content_; }

private:
    std::vector<std::string> texts_;
    TableContent content_;
};

/* Prints the table through the main entry point into memory. */
inline std::string
print_test_render(const PrintTableOptions &options, const PrintTestTable &table)
{
    PrintTestContent content(&options, table);
    return print_test_capture(
        [&](FILE *stream) { print_table_content(content.get(), stream, false, nullptr); });
}

#endif /* TEST_PRINT_TEST_SUPPORT_H */
