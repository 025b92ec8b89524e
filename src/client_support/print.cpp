/*
 * print.cpp
 *    The table printer's content model and entry points: building a TableContent cell by
 *    cell or from a query result, choosing the output format and the pager, the footers,
 *    and the numeric locale applied to right-aligned values.
 *
 * A TableContent is filled in order: headers left to right, then cells row by row; the
 * capacity errors below are programming errors of the caller and end the program. The
 * header, cell and alignment arrays carry one zero entry past their last slot, so the
 * formats may walk them to a null pointer.
 */
#include "qz_frontend.h"

#include <clocale>
#include <cstdint>

#include "client_support/print.h"

volatile sig_atomic_t cancel_pressed = 0;

/* ----------------------------------------------------------------
 * Content model
 * ----------------------------------------------------------------
 */

/* The most pointers that fit the address space. */
static constexpr size_t MAX_TABLE_CELLS = SIZE_MAX / sizeof(const char *);

static uint64_t
table_capacity(const TableContent *content)
{
    return (uint64_t) content->column_count * (uint64_t) content->row_count;
}

void
table_content_init(TableContent *content, const PrintTableOptions *options, const char *title,
                   int column_count, int row_count)
{
    uint64_t total_cells = (uint64_t) column_count * (uint64_t) row_count;

    if (total_cells >= MAX_TABLE_CELLS) {
        qz_fprintf(stderr,
                _("Cannot print table contents: number of cells %llu is equal to or exceeds "
                  "maximum %zu.\n"),
                (unsigned long long) total_cells, MAX_TABLE_CELLS);
        exit(1);
    }

    content->options = options;
    content->title = title;
    content->column_count = column_count;
    content->row_count = row_count;
    content->headers = (const char **) fe_malloc0((column_count + 1) * sizeof(const char *));
    content->next_header = content->headers;
    content->cells = (const char **) fe_malloc0((total_cells + 1) * sizeof(const char *));
    content->next_cell = content->cells;
    content->cells_added = 0;
    content->cell_must_free = nullptr;
    content->footers = nullptr;
    content->last_footer = nullptr;
    content->alignments = (char *) fe_malloc0(column_count + 1);
    content->next_alignment = content->alignments;
}

/*
 * Invalid UTF-8 is removed in place; a valid text is left untouched. The empty text is
 * never looked up: the catalogue answers it with its own header entry.
 */
static const char *
validated_text(const TableContent *content, const char *text, bool translate)
{
    validate_client_text(const_cast<char *>(text), content->options->encoding);
    return (translate && text[0] != '\0') ? _(text) : text;
}

void
table_content_add_header(TableContent *content, const char *header, bool translate,
                         char alignment)
{
    if (content->next_header >= content->headers + content->column_count) {
        qz_fprintf(stderr, _("Cannot add header to table content: column count of %d exceeded.\n"),
                content->column_count);
        exit(1);
    }
    *content->next_header++ = validated_text(content, header, translate);
    *content->next_alignment++ = alignment;
}

void
table_content_add_cell(TableContent *content, const char *cell, bool translate, bool must_free)
{
    uint64_t total_cells = table_capacity(content);

    if (content->cells_added >= total_cells) {
        qz_fprintf(stderr, _("Cannot add cell to table content: total cell count of %llu exceeded.\n"),
                (unsigned long long) total_cells);
        exit(1);
    }

    const char *stored = validated_text(content, cell, translate);
    if (must_free) {
        /*
         * A translation lives in the message catalogue and must never be freed; the owned
         * text it replaces is then of no further use.
         */
        if (stored != cell) {
            fe_free(const_cast<char *>(cell));
        } else {
            if (content->cell_must_free == nullptr)
                content->cell_must_free = (bool *) fe_malloc0(total_cells + 1);
            content->cell_must_free[content->cells_added] = true;
        }
    }
    *content->next_cell++ = stored;
    content->cells_added++;
}

void
table_content_add_footer(TableContent *content, const char *footer)
{
    auto *entry = (TableFooter *) fe_malloc(sizeof(TableFooter));

    entry->text = fe_strdup(footer);
    entry->next = nullptr;
    if (content->last_footer == nullptr)
        content->footers = entry;
    else
        content->last_footer->next = entry;
    content->last_footer = entry;
}

void
table_content_set_footer(TableContent *content, const char *footer)
{
    if (content->last_footer == nullptr) {
        table_content_add_footer(content, footer);
        return;
    }
    fe_free(content->last_footer->text);
    content->last_footer->text = fe_strdup(footer);
}

void
table_content_cleanup(TableContent *content)
{
    if (content->cell_must_free != nullptr) {
        for (uint64_t i = 0; i < content->cells_added; i++) {
            if (content->cell_must_free[i])
                fe_free(const_cast<char *>(content->cells[i]));
        }
        fe_free(content->cell_must_free);
    }
    fe_free(content->headers);
    fe_free(content->cells);
    fe_free(content->alignments);

    TableFooter *footer = content->footers;
    while (footer != nullptr) {
        TableFooter *next = footer->next;
        fe_free(footer->text);
        fe_free(footer);
        footer = next;
    }

    content->options = nullptr;
    content->title = nullptr;
    content->headers = nullptr;
    content->next_header = nullptr;
    content->cells = nullptr;
    content->next_cell = nullptr;
    content->cell_must_free = nullptr;
    content->footers = nullptr;
    content->last_footer = nullptr;
    content->alignments = nullptr;
    content->next_alignment = nullptr;
}

/*
 * The default row-count footer lives in static storage: it is valid until the next call
 * and belongs to no content.
 */
const TableFooter *
effective_footers(const TableContent *content)
{
    static char row_count_text[100];
    static TableFooter row_count_footer;

    if (content->footers != nullptr)
        return content->footers;
    if (!content->options->default_footer)
        return nullptr;

    unsigned long total_rows =
        (unsigned long) content->options->prior_records + (unsigned long) content->row_count;
    qz_snprintf(row_count_text, sizeof(row_count_text),
             ngettext("(%lu row)", "(%lu rows)", total_rows), total_rows);
    row_count_footer.text = row_count_text;
    row_count_footer.next = nullptr;
    return &row_count_footer;
}

char
column_align_for_type(Oid type)
{
    switch (type) {
    case 20:   /* int8 */
    case 21:   /* int2 */
    case 23:   /* int4 */
    case 26:   /* oid */
    case 28:   /* xid */
    case 29:   /* cid */
    case 700:  /* float4 */
    case 701:  /* float8 */
    case 790:  /* money */
    case 1700: /* numeric */
    case 5069: /* xid8 */
        return 'r';
    default:
        return 'l';
    }
}

/* ----------------------------------------------------------------
 * Numeric locale
 * ----------------------------------------------------------------
 */

static char *locale_decimal_point;
static char *locale_thousands_separator;
static int locale_grouping;

void
load_numeric_locale(void)
{
    const struct lconv *conventions = localeconv();

    fe_free(locale_decimal_point);
    fe_free(locale_thousands_separator);

    locale_decimal_point =
        fe_strdup(conventions->decimal_point[0] != '\0' ? conventions->decimal_point : ".");

    locale_grouping = conventions->grouping[0];
    if (locale_grouping < 1 || locale_grouping > 6)
        locale_grouping = 3;

    if (conventions->thousands_sep[0] != '\0')
        locale_thousands_separator = fe_strdup(conventions->thousands_sep);
    else
        locale_thousands_separator = fe_strdup(strcmp(locale_decimal_point, ",") == 0 ? "." : ",");
}

char *
apply_numeric_locale(const char *text)
{
    size_t text_length = strlen(text);

    if (strspn(text, "0123456789+-.eE") != text_length)
        return fe_strdup(text);
    /* Values can reach us before the program loaded the locale. */
    if (locale_decimal_point == nullptr)
        load_numeric_locale();

    const char *in = text;
    int sign_length = (*in == '+' || *in == '-') ? 1 : 0;
    int digits = (int) strspn(in + sign_length, "0123456789");
    size_t separator_length = strlen(locale_thousands_separator);
    size_t decimal_length = strlen(locale_decimal_point);

    size_t size = text_length + 1;
    if (digits > locale_grouping)
        size += (digits - 1) / locale_grouping * separator_length;
    if (strchr(text, '.') != nullptr)
        size += decimal_length - 1;

    char *result = (char *) fe_malloc(size);
    char *out = result;

    memcpy(out, in, sign_length);
    out += sign_length;
    in += sign_length;

    /* The first group holds what is left over; every later group is a full one. */
    for (int i = 0; i < digits; i++) {
        if (i > 0 && (digits - i) % locale_grouping == 0) {
            memcpy(out, locale_thousands_separator, separator_length);
            out += separator_length;
        }
        *out++ = *in++;
    }
    if (*in == '.') {
        memcpy(out, locale_decimal_point, decimal_length);
        out += decimal_length;
        in++;
    }
    strcpy(out, in);
    return result;
}

/* ----------------------------------------------------------------
 * Entry points
 * ----------------------------------------------------------------
 */

static bool
is_drawn_format(OutputFormat format)
{
    return format == PRINT_ALIGNED || format == PRINT_WRAPPED;
}

void
print_table_content(const TableContent *content, FILE *stream, bool is_pager, FILE *log)
{
    const PrintTableOptions *options = content->options;

    if (cancel_pressed || options->format == PRINT_NOTHING)
        return;

    bool opened_pager = false;
    if (!is_drawn_format(options->format) && !is_pager) {
        pager_needed_for_table(content, 0, options->expanded == EXPANDED_ON, &stream,
                               &opened_pager);
        is_pager = opened_pager;
    }

    /* The caller tests the stream's error indication after the call. */
    clearerr(stream);

    if (log != nullptr)
        print_aligned_table(content, log, false);

    bool expanded = options->expanded == EXPANDED_ON;
    switch (options->format) {
    case PRINT_UNALIGNED:
        expanded ? print_unaligned_expanded(content, stream) : print_unaligned_text(content, stream);
        break;
    case PRINT_CSV:
        expanded ? print_csv_expanded(content, stream) : print_csv_text(content, stream);
        break;
    case PRINT_HTML:
        expanded ? print_html_expanded(content, stream) : print_html_text(content, stream);
        break;
    case PRINT_ASCIIDOC:
        expanded ? print_asciidoc_expanded(content, stream) : print_asciidoc_text(content, stream);
        break;
    case PRINT_LATEX:
        expanded ? print_latex_expanded(content, stream) : print_latex_text(content, stream);
        break;
    case PRINT_LATEX_LONGTABLE:
        expanded ? print_latex_expanded(content, stream)
                 : print_latex_longtable_text(content, stream);
        break;
    case PRINT_TROFF_MS:
        expanded ? print_troff_ms_expanded(content, stream) : print_troff_ms_text(content, stream);
        break;
    case PRINT_ALIGNED:
    case PRINT_WRAPPED:
        /* In a pager the auto mode has no width to test, so it goes expanded. */
        if (expanded || (options->expanded == EXPANDED_AUTO && is_pager))
            print_aligned_expanded(content, stream, is_pager);
        else
            print_aligned_table(content, stream, is_pager);
        break;
    default:
        qz_fprintf(stderr, _("invalid output format (internal error): %d"), (int) options->format);
        fputc('\n', stderr);
        exit(1);
    }

    if (opened_pager)
        close_pager(stream);
}

void
print_query_result(const ZkResult *result, const PrintQueryOptions *options, FILE *stream,
                   bool is_pager, FILE *log)
{
    if (cancel_pressed)
        return;

    int column_count = ZKcolumnCount(result);
    int row_count = ZKrowCount(result);
    TableContent content;

    table_content_init(&content, &options->table, options->title, column_count, row_count);

    for (int column = 0; column < column_count; column++)
        table_content_add_header(&content, ZKcolumnName(result, column), options->translate_header,
                                 column_align_for_type(ZKcolumnType(result, column)));

    for (int row = 0; row < row_count; row++) {
        for (int column = 0; column < column_count; column++) {
            const char *cell;
            bool must_free = false;

            if (ZKcellIsNull(result, row, column)) {
                cell = options->null_display != nullptr ? options->null_display : "";
            } else {
                cell = ZKcellText(result, row, column);
                if (content.alignments[column] == 'r' && options->table.numeric_locale) {
                    cell = apply_numeric_locale(cell);
                    must_free = true;
                }
            }

            bool translate = options->translate_columns != nullptr
                             && column < options->translate_columns_count
                             && options->translate_columns[column];
            table_content_add_cell(&content, cell, translate, must_free);
        }
    }

    for (char **footer = options->footers; footer != nullptr && *footer != nullptr; footer++)
        table_content_add_footer(&content, *footer);

    print_table_content(&content, stream, is_pager, log);
    table_content_cleanup(&content);
}
