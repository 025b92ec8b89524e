/*
 * print_aligned.cpp
 *    The drawn output formats: aligned (fixed-width columns), wrapped (the same, with
 *    columns narrowed to fit a target width) and the expanded form of both, one record of
 *    header/value lines per row; and the line styles they draw with.
 *
 * Widths are display widths (print_display.cpp): every header and cell is first measured,
 * then formatted into display lines in a per-column buffer sized from the measurements,
 * and printed line by line. A column never becomes narrower than its header, and a
 * display line always advances by at least one character, so every loop below ends.
 */
#include "qz_frontend.h"

#include <unistd.h>

#include <cmath>
#include <vector>

#include "client_support/print.h"

/* ----------------------------------------------------------------
 * Line styles
 * ----------------------------------------------------------------
 */

#define ASCII_RULES                                                                     \
    {                                                                                   \
        {"-", "+", "+", "+"}, {"-", "+", "+", "+"}, {"-", "+", "+", "+"}, {"", "|", "|", "|"} \
    }

const TextLineStyle text_line_style_ascii = {
    "ascii", ASCII_RULES, "|", "|", "|", " ", "+", " ", "+", ".", ".", true,
};

const TextLineStyle text_line_style_old_ascii = {
    "old-ascii", ASCII_RULES, ":", ";", " ", "+", " ", " ", " ", " ", " ", false,
};

/* Box-drawing glyphs; the index of each pair is a UnicodeLineKind. */
struct UnicodeBorderGlyphs
{
    const char *up_and_right, *vertical, *down_and_right, *horizontal, *down_and_left,
        *up_and_left;
};
struct UnicodeRowGlyphs
{
    const char *horizontal;
    const char *vertical_and_right[2]; /* by border kind */
    const char *vertical_and_left[2];  /* by border kind */
};
struct UnicodeColumnGlyphs
{
    const char *vertical;
    const char *vertical_and_horizontal[2]; /* by header kind */
    const char *up_and_horizontal[2];       /* by border kind */
    const char *down_and_horizontal[2];     /* by border kind */
};

static const UnicodeBorderGlyphs unicode_border_glyphs[2] = {
    {"\u2514", "\u2502", "\u250C", "\u2500", "\u2510", "\u2518"},
    {"\u255A", "\u2551", "\u2554", "\u2550", "\u2557", "\u255D"},
};
static const UnicodeRowGlyphs unicode_row_glyphs[2] = {
    {"\u2500", {"\u251C", "\u255F"}, {"\u2524", "\u2562"}},
    {"\u2550", {"\u255E", "\u2560"}, {"\u2561", "\u2563"}},
};
static const UnicodeColumnGlyphs unicode_column_glyphs[2] = {
    {"\u2502", {"\u253C", "\u256A"}, {"\u2534", "\u2567"}, {"\u252C", "\u2564"}},
    {"\u2551", {"\u256B", "\u256C"}, {"\u2568", "\u2569"}, {"\u2565", "\u2566"}},
};

static TextLineStyle
build_unicode_line_style(UnicodeLineKind border_kind, UnicodeLineKind column_kind,
                         UnicodeLineKind header_kind)
{
    const UnicodeBorderGlyphs &border = unicode_border_glyphs[border_kind];
    const UnicodeRowGlyphs &row = unicode_row_glyphs[header_kind];
    const UnicodeColumnGlyphs &column = unicode_column_glyphs[column_kind];
    TextLineStyle style;

    style.name = "unicode";
    style.rules[RULE_TOP] = {border.horizontal, border.down_and_right,
                             column.down_and_horizontal[border_kind], border.down_and_left};
    style.rules[RULE_MIDDLE] = {row.horizontal, row.vertical_and_right[border_kind],
                                column.vertical_and_horizontal[header_kind],
                                row.vertical_and_left[border_kind]};
    style.rules[RULE_BOTTOM] = {border.horizontal, border.up_and_right,
                                column.up_and_horizontal[border_kind], border.up_and_left};
    style.rules[RULE_DATA] = {"", border.vertical, column.vertical, border.vertical};
    style.middle_rule_at_newline = column.vertical;
    style.middle_rule_at_wrap = column.vertical;
    style.middle_rule_blank = column.vertical;
    style.header_newline_left = " ";
    style.header_newline_right = "\u21B5";
    style.newline_left = " ";
    style.newline_right = "\u21B5";
    style.wrap_left = "\u2026";
    style.wrap_right = "\u2026";
    style.wrap_right_border = true;
    return style;
}

TextLineStyle text_line_style_unicode =
    build_unicode_line_style(UNICODE_LINE_SINGLE, UNICODE_LINE_SINGLE, UNICODE_LINE_SINGLE);

void
refresh_unicode_line_style(const PrintTableOptions *options)
{
    text_line_style_unicode = build_unicode_line_style(options->unicode_border_line_kind,
                                                       options->unicode_column_line_kind,
                                                       options->unicode_header_line_kind);
}

const TextLineStyle *
get_line_style(const PrintTableOptions *options)
{
    return options->line_style != nullptr ? options->line_style : &text_line_style_ascii;
}

/* ----------------------------------------------------------------
 * Shared pieces
 * ----------------------------------------------------------------
 */

static void
write_blanks(FILE *stream, int count)
{
    for (int i = 0; i < count; i++)
        fputc(' ', stream);
}

static void
write_repeated(FILE *stream, const char *text, int count)
{
    for (int i = 0; i < count; i++)
        fputs(text, stream);
}

/*
 * The width to fit: the user's target width, else the terminal's when we write to a
 * terminal or a pager; 0 means no limit.
 */
static int
output_width_for(const PrintTableOptions *options, FILE *stream, bool is_pager)
{
    if (options->columns > 0)
        return options->columns;
    if ((stream == stdout && isatty(fileno(stdout))) || is_pager)
        return options->environment_columns > 0 ? options->environment_columns : 0;
    return 0;
}

static unsigned int
clamped_border(const PrintTableOptions *options)
{
    return Min(options->border, (uint16_t) 2);
}

/* A text measured once and formatted into display lines as often as needed. */
struct MeasuredText
{
    int width = 0;
    int line_count = 1;
    int formatted_size = 1;
};

static MeasuredText
measure_text(const char *text, int encoding)
{
    MeasuredText measured;

    measure_display_text((const unsigned char *) text, (int) strlen(text), encoding,
                         &measured.width, &measured.line_count, &measured.formatted_size);
    return measured;
}

/*
 * Display lines of one text at a time, in storage sized for the largest text it will
 * hold, so that formatting a row allocates nothing.
 */
class DisplayLines
{
public:
    void reserve(int line_count, int formatted_size)
    {
        lines_.resize(line_count + 1);
        buffer_.resize(formatted_size);
    }

    void format(const char *text, int encoding)
    {
        lines_[0].text = buffer_.data();
        format_display_lines((const unsigned char *) text, (int) strlen(text), encoding,
                             lines_.data(), (int) lines_.size());
    }

    TextLine &operator[](size_t index) { return lines_[index]; }

private:
    std::vector<TextLine> lines_;
    std::vector<char> buffer_;
};

void
print_horizontal_rule(int column_count, const unsigned int *widths, unsigned int border,
                      RulePosition position, const TextLineStyle *style, FILE *stream)
{
    const TextLineRule *rule = &style->rules[position];

    if (border == 1)
        fputs(rule->horizontal, stream);
    else if (border == 2)
        qz_fprintf(stream, "%s%s", rule->left, rule->horizontal);

    for (int i = 0; i < column_count; i++) {
        write_repeated(stream, rule->horizontal, (int) widths[i]);
        if (i < column_count - 1) {
            if (border == 0)
                fputc(' ', stream);
            else
                qz_fprintf(stream, "%s%s%s", rule->horizontal, rule->middle, rule->horizontal);
        }
    }

    if (border == 2)
        qz_fprintf(stream, "%s%s", rule->horizontal, rule->right);
    else if (border == 1)
        fputs(rule->horizontal, stream);
    fputc('\n', stream);
}

/* ----------------------------------------------------------------
 * Aligned and wrapped tables
 * ----------------------------------------------------------------
 */

/* What a column's marks show about its next display line. */
enum LineWrapState
{
    WRAP_NONE,
    WRAP_WRAP,    /* the line continues a wrapped line */
    WRAP_NEWLINE, /* the line is a further line of a multi-line value */
};

/* Everything measured about the columns before anything is printed. */
struct AlignedColumns
{
    int count = 0;
    std::vector<unsigned int> header_width;
    std::vector<unsigned int> max_width;
    std::vector<unsigned int> wrap_width; /* the width the column is printed in */
    std::vector<unsigned int> average_width;
    std::vector<int> max_lines;
    std::vector<int> max_formatted_size;
    int full_width = 0;         /* with the borders */
    int header_width_total = 0; /* the same, counting only the headers */
};

static void
measure_aligned_columns(const TableContent *content, unsigned int border, AlignedColumns *columns)
{
    int count = content->column_count;
    int encoding = content->options->encoding;
    std::vector<uint64_t> width_sum(count, 0);

    columns->count = count;
    columns->header_width.assign(count, 0);
    columns->max_width.assign(count, 0);
    columns->average_width.assign(count, 0);
    columns->max_lines.assign(count, 1);
    columns->max_formatted_size.assign(count, 1);

    for (int i = 0; i < count; i++) {
        MeasuredText header = measure_text(content->headers[i], encoding);
        columns->header_width[i] = header.width;
        columns->max_width[i] = header.width;
        columns->max_lines[i] = header.line_count;
        columns->max_formatted_size[i] = header.formatted_size;
    }

    uint64_t cell_count = 0;
    for (const char *const *cell = content->cells; *cell != nullptr; cell++, cell_count++) {
        int column = (int) (cell_count % count);
        MeasuredText measured = measure_text(*cell, encoding);
        columns->max_width[column] = Max(columns->max_width[column], (unsigned int) measured.width);
        columns->max_lines[column] = Max(columns->max_lines[column], measured.line_count);
        columns->max_formatted_size[column] =
            Max(columns->max_formatted_size[column], measured.formatted_size);
        width_sum[column] += measured.width;
    }

    /* A partly filled table may hold fewer cells than one row. */
    uint64_t rows = count > 0 ? cell_count / count : 0;
    if (rows > 0) {
        for (int i = 0; i < count; i++)
            columns->average_width[i] = (unsigned int) (width_sum[i] / rows);
    }

    int overhead;
    if (border == 0)
        overhead = count;
    else if (border == 1)
        overhead = count > 0 ? 3 * count - 1 : 0;
    else
        overhead = 3 * count + 1;

    columns->full_width = overhead;
    columns->header_width_total = overhead;
    for (int i = 0; i < count; i++) {
        columns->full_width += columns->max_width[i];
        columns->header_width_total += columns->header_width[i];
    }
    columns->wrap_width = columns->max_width;
}

/*
 * Narrows one column at a time until the table fits: the column whose wrap width is
 * largest against its average value (with a slight preference for the widest column),
 * never below its header.
 */
static void
narrow_columns_to_fit(AlignedColumns *columns, int output_width)
{
    while (columns->full_width > output_width) {
        double worst_ratio = 0.0;
        int worst = -1;

        for (int i = 0; i < columns->count; i++) {
            if (columns->average_width[i] == 0
                || columns->wrap_width[i] <= columns->header_width[i])
                continue;
            double ratio = (double) columns->wrap_width[i] / columns->average_width[i]
                           + columns->max_width[i] * 0.01;
            if (ratio > worst_ratio) {
                worst_ratio = ratio;
                worst = i;
            }
        }
        if (worst < 0)
            break;
        columns->wrap_width[worst]--;
        columns->full_width--;
    }
}

static void
print_aligned_title(const TableContent *content, int full_width, FILE *stream)
{
    int title_width = measure_text(content->title, content->options->encoding).width;

    if (title_width >= full_width)
        qz_fprintf(stream, "%s\n", content->title);
    else
        qz_fprintf(stream, "%-*s%s\n", (full_width - title_width) / 2, "", content->title);
}

static void
print_aligned_headers(const TableContent *content, const AlignedColumns &columns,
                      unsigned int border, const TextLineStyle *style,
                      std::vector<DisplayLines> &lines, FILE *stream)
{
    const TextLineRule *data_rule = &style->rules[RULE_DATA];
    int count = columns.count;
    std::vector<int> current_line(count, 0);
    std::vector<bool> done(count, false);
    int remaining = count;

    for (int i = 0; i < count; i++)
        lines[i].format(content->headers[i], content->options->encoding);

    while (remaining > 0) {
        if (border == 2)
            fputs(data_rule->left, stream);
        for (int i = 0; i < count; i++) {
            const TextLine &line = lines[i][current_line[i]];

            if (border != 0 || (!style->wrap_right_border && i > 0))
                fputs(current_line[i] > 0 ? style->header_newline_left : " ", stream);

            if (!done[i]) {
                int blanks = Max((int) columns.wrap_width[i] - line.width, 0);
                qz_fprintf(stream, "%-*s%s%-*s", blanks / 2, "", line.text, (blanks + 1) / 2, "");
                if (lines[i][current_line[i] + 1].text == nullptr) {
                    done[i] = true;
                    remaining--;
                } else {
                    current_line[i]++;
                }
            } else {
                qz_fprintf(stream, "%*s", (int) columns.wrap_width[i], "");
            }

            if (border != 0 || style->wrap_right_border)
                fputs(done[i] ? " " : style->header_newline_right, stream);
            if (border != 0 && i < count - 1)
                fputs(data_rule->middle, stream);
        }
        if (border == 2)
            fputs(data_rule->right, stream);
        fputc('\n', stream);
    }
}

/* Where each column stands while one row is printed; allocated once per table. */
struct AlignedRowState
{
    explicit AlignedRowState(int count) : current_line(count), bytes_written(count), state(count) {}

    std::vector<int> current_line;     /* the display line being printed */
    std::vector<int> bytes_written;    /* bytes of that line already printed */
    std::vector<LineWrapState> state;  /* what the marks show about the next line */
};

/* Prints one table row: as many display lines as its tallest or most wrapped cell needs. */
static void
print_aligned_row(const TableContent *content, const char *const *row,
                  const AlignedColumns &columns, unsigned int border, const TextLineStyle *style,
                  std::vector<DisplayLines> &lines, AlignedRowState &row_state, FILE *stream)
{
    const TextLineRule *data_rule = &style->rules[RULE_DATA];
    int encoding = content->options->encoding;
    int count = columns.count;
    std::vector<int> &current_line = row_state.current_line;
    std::vector<int> &bytes_written = row_state.bytes_written;
    std::vector<LineWrapState> &state = row_state.state;

    for (int j = 0; j < count; j++) {
        lines[j].format(row[j], encoding);
        current_line[j] = 0;
        bytes_written[j] = 0;
        state[j] = WRAP_NONE;
    }

    bool more_lines = true;
    while (more_lines) {
        more_lines = false;
        if (border == 2)
            fputs(data_rule->left, stream);

        for (int j = 0; j < count; j++) {
            const TextLine &line = lines[j][current_line[j]];
            int wrap_width = (int) columns.wrap_width[j];
            bool is_last = (j == count - 1);
            bool padded = (border == 2 || !is_last);
            int prefix_width = wrap_width;

            if (border != 0) {
                if (state[j] == WRAP_WRAP)
                    fputs(style->wrap_left, stream);
                else if (state[j] == WRAP_NEWLINE)
                    fputs(style->newline_left, stream);
                else
                    fputc(' ', stream);
            }

            if (line.text == nullptr) {
                if (padded)
                    write_blanks(stream, wrap_width);
            } else {
                const unsigned char *text = (const unsigned char *) line.text + bytes_written[j];
                prefix_width = wrap_width;
                int prefix_bytes = prefix_width_within(text, &prefix_width, encoding);
                /* One character wider than the column is shown as if it fitted. */
                prefix_width = Min(prefix_width, wrap_width);

                if (content->alignments[j] == 'r')
                    write_blanks(stream, wrap_width - prefix_width);
                fwrite(text, 1, prefix_bytes, stream);

                bytes_written[j] += prefix_bytes;
                if (text[prefix_bytes] != '\0') {
                    more_lines = true;
                } else {
                    current_line[j]++;
                    bytes_written[j] = 0;
                    if (lines[j][current_line[j]].text != nullptr)
                        more_lines = true;
                }
            }

            state[j] = WRAP_NONE;
            if (lines[j][current_line[j]].text != nullptr) {
                if (bytes_written[j] != 0)
                    state[j] = WRAP_WRAP;
                else if (current_line[j] != 0)
                    state[j] = WRAP_NEWLINE;
            }

            if (content->alignments[j] != 'r'
                && (padded || state[j] == WRAP_WRAP || state[j] == WRAP_NEWLINE))
                write_blanks(stream, wrap_width - prefix_width);

            if (state[j] == WRAP_WRAP)
                fputs(style->wrap_right, stream);
            else if (state[j] == WRAP_NEWLINE)
                fputs(style->newline_right, stream);
            else if (padded)
                fputc(' ', stream);

            if (border != 0 && !is_last) {
                if (state[j + 1] == WRAP_WRAP)
                    fputs(style->middle_rule_at_wrap, stream);
                else if (state[j + 1] == WRAP_NEWLINE)
                    fputs(style->middle_rule_at_newline, stream);
                else if (lines[j + 1][current_line[j + 1]].text == nullptr)
                    fputs(style->middle_rule_blank, stream);
                else
                    fputs(data_rule->middle, stream);
            }
        }
        if (border == 2)
            fputs(data_rule->right, stream);
        fputc('\n', stream);
    }
}

void
print_aligned_table(const TableContent *content, FILE *stream, bool is_pager)
{
    const PrintTableOptions *options = content->options;

    if (cancel_pressed)
        return;

    unsigned int border = clamped_border(options);
    const TextLineStyle *style = get_line_style(options);
    AlignedColumns columns;

    measure_aligned_columns(content, border, &columns);

    int output_width = output_width_for(options, stream, is_pager);

    if (options->format == PRINT_WRAPPED && output_width > 0
        && output_width >= columns.header_width_total)
        narrow_columns_to_fit(&columns, output_width);

    bool too_wide = output_width > 0 && (output_width < columns.header_width_total
                                         || output_width < columns.full_width);
    if (options->expanded == EXPANDED_AUTO && too_wide && columns.count >= 2) {
        print_aligned_expanded(content, stream, is_pager);
        return;
    }

    bool opened_pager = false;
    if (!is_pager && stream == stdout) {
        if (too_wide) {
            stream = open_pager_if_needed(INT_MAX, options);
            opened_pager = (stream != stdout);
        } else {
            pager_needed_for_table(content, 0, false, &stream, &opened_pager);
        }
    }

    std::vector<DisplayLines> lines(columns.count);
    for (int i = 0; i < columns.count; i++)
        lines[i].reserve(columns.max_lines[i], columns.max_formatted_size[i]);

    if (options->start_table && !options->tuples_only) {
        if (content->title != nullptr)
            print_aligned_title(content, columns.full_width, stream);
        if (border == 2)
            print_horizontal_rule(columns.count, columns.wrap_width.data(), border, RULE_TOP,
                                  style, stream);
        print_aligned_headers(content, columns, border, style, lines, stream);
        print_horizontal_rule(columns.count, columns.wrap_width.data(), border, RULE_MIDDLE,
                              style, stream);
    }

    if (columns.count > 0) {
        AlignedRowState row_state(columns.count);
        for (const char *const *row = content->cells; *row != nullptr; row += columns.count) {
            if (cancel_pressed)
                break;
            print_aligned_row(content, row, columns, border, style, lines, row_state, stream);
        }
    }

    if (options->stop_table) {
        const TableFooter *footers = effective_footers(content);

        if (border == 2 && !cancel_pressed)
            print_horizontal_rule(columns.count, columns.wrap_width.data(), border, RULE_BOTTOM,
                                  style, stream);
        if (!options->tuples_only && !cancel_pressed) {
            for (const TableFooter *footer = footers; footer != nullptr; footer = footer->next)
                qz_fprintf(stream, "%s\n", footer->text);
        }
        fputc('\n', stream);
    }

    if (opened_pager)
        close_pager(stream);
}

/* ----------------------------------------------------------------
 * Expanded output
 * ----------------------------------------------------------------
 */

void
print_expanded_header_line(const PrintTableOptions *options, unsigned long record,
                           unsigned int header_width, unsigned int data_width, int output_width,
                           RulePosition position, FILE *stream)
{
    unsigned int border = clamped_border(options);
    const TextLineRule *rule = &get_line_style(options)->rules[position];
    const char *fill = border > 0 ? rule->horizontal : " ";
    bool column_kind = options->expanded_header_width_kind == EXPANDED_HEADER_COLUMN;

    if (border == 2)
        qz_fprintf(stream, "%s%s", rule->left, rule->horizontal);
    else if (border == 1)
        fputs(rule->horizontal, stream);

    /* n counts what the record label has already covered of the line. */
    int n = 0;
    if (record != 0)
        n = qz_fprintf(stream, border == 0 ? "* Record %lu" : "[ RECORD %lu ]", record);
    if (border != 2)
        n++;
    n = Max(n, 0);

    for (int i = n; i < (int) header_width; i++)
        fputs(fill, stream);
    n -= (int) header_width;

    if (border > 0) {
        if (n-- <= 0)
            fputs(rule->horizontal, stream);
        if (n-- <= 0)
            fputs(column_kind ? rule->right : rule->middle, stream);
        if (n-- <= 0 && !column_kind)
            fputs(rule->horizontal, stream);
    } else {
        if (n-- <= 0)
            fputc(' ', stream);
    }

    if (!column_kind) {
        int limit = 0;
        if (options->expanded_header_width_kind == EXPANDED_HEADER_PAGE)
            limit = output_width;
        else if (options->expanded_header_width_kind == EXPANDED_HEADER_EXACT)
            limit = options->expanded_header_exact_width;
        if (limit > 0) {
            static const int border_overhead[3] = {0, 3, 7};
            int available = Max(0, limit - (int) header_width - border_overhead[border]);
            data_width = Min(data_width, (unsigned int) available);
        }
        write_repeated(stream, fill, (int) data_width - Max(n, 0));
        if (border == 2)
            qz_fprintf(stream, "%s%s", rule->horizontal, rule->right);
    }
    fputc('\n', stream);
}

/* What the expanded form measured: the header column and the value column. */
struct ExpandedWidths
{
    int header_width = 0;
    int header_lines = 1;
    int header_formatted_size = 1;
    bool header_multiline = false;
    int data_width = 0;
    int data_lines = 1;
    int data_formatted_size = 1;
    bool data_multiline = false;
};

static void
measure_expanded(const TableContent *content, ExpandedWidths *widths)
{
    int encoding = content->options->encoding;

    for (int i = 0; i < content->column_count; i++) {
        MeasuredText header = measure_text(content->headers[i], encoding);
        widths->header_width = Max(widths->header_width, header.width);
        widths->header_lines = Max(widths->header_lines, header.line_count);
        widths->header_formatted_size = Max(widths->header_formatted_size, header.formatted_size);
        if (header.line_count > 1)
            widths->header_multiline = true;
    }
    for (const char *const *cell = content->cells; *cell != nullptr; cell++) {
        MeasuredText value = measure_text(*cell, encoding);
        widths->data_width = Max(widths->data_width, value.width);
        widths->data_lines = Max(widths->data_lines, value.line_count);
        widths->data_formatted_size = Max(widths->data_formatted_size, value.formatted_size);
        if (value.line_count > 1)
            widths->data_multiline = true;
    }
}

/*
 * The wrapped format narrows the value column so that a record fits the output width,
 * keeping at least three columns for values and room for the record header.
 */
static void
fit_expanded_to_width(const TableContent *content, const TextLineStyle *style, unsigned int border,
                      int output_width, ExpandedWidths *widths)
{
    bool old_ascii = (style == &text_line_style_old_ascii);
    int spacer;

    if (border == 0)
        spacer = widths->header_multiline ? 2 : 1;
    else if (border == 1)
        spacer = (widths->header_multiline && old_ascii) ? 4 : 3;
    else
        spacer = 7;
    if (widths->data_multiline && border < 2 && !old_ascii)
        spacer++;

    int record_header_width = 0;
    if (!content->options->tuples_only) {
        static const int label_width[3] = {9, 12, 15};
        int digits = content->row_count > 0 ? 1 + (int) floor(log10((double) content->row_count))
                                            : 0;
        record_header_width = digits + label_width[border];
    }

    int new_data_width;
    for (;;) {
        int width = Max(widths->header_width + spacer + widths->data_width, record_header_width);
        if (output_width > 0 && output_width < width) {
            width = Max(widths->header_width + spacer + 3, record_header_width);
            if (output_width >= width)
                width = output_width;
        }
        new_data_width = width - widths->header_width - spacer;

        /* Wrapping a value makes it multi-line, which needs the column for its marks. */
        if (new_data_width < widths->data_width && !widths->data_multiline && border < 2
            && !old_ascii) {
            widths->data_multiline = true;
            spacer++;
            continue;
        }
        break;
    }
    widths->data_width = new_data_width;
}

/* Prints one field of a record: its header beside its value, over as many lines as needed. */
static void
print_expanded_field(const PrintTableOptions *options, const TextLineStyle *style,
                     unsigned int border, const ExpandedWidths &widths, DisplayLines &header,
                     DisplayLines &value, FILE *stream)
{
    const TextLineRule *data_rule = &style->rules[RULE_DATA];
    bool old_ascii = (style == &text_line_style_old_ascii);
    int header_width = widths.header_width;
    int data_width = widths.data_width;
    int header_line = 0;
    int data_line = 0;
    int data_offset = 0; /* bytes of the current value line already printed */
    bool header_done = false;
    bool data_done = false;

    while (!header_done || !data_done) {
        if (border == 2)
            fputs(data_rule->left, stream);

        if (!header_done) {
            const TextLine &line = header[header_line];
            if (border == 2 || (widths.header_multiline && old_ascii))
                fputs(header_line > 0 ? style->header_newline_left : " ", stream);
            fputs(line.text, stream);
            write_blanks(stream, header_width - line.width);
            header_line++;
            bool more_header = header[header_line].text != nullptr;
            if (border > 0 || (widths.header_multiline && !old_ascii))
                fputs(more_header ? style->header_newline_right : " ", stream);
            header_done = !more_header;
        } else {
            int blanks = header_width + (int) border;
            if (border < 2 && widths.header_multiline && old_ascii)
                blanks++;
            if (border == 0 && widths.header_multiline && !old_ascii)
                blanks++;
            write_blanks(stream, blanks);
        }

        if (border > 0) {
            if (data_offset != 0)
                fputs(style->middle_rule_at_wrap, stream);
            else if (data_line == 0)
                fputs(data_rule->middle, stream);
            else
                fputs(style->middle_rule_at_newline, stream);
        }

        if (data_done) {
            if (border < 2)
                fputc('\n', stream);
            else
                qz_fprintf(stream, "%*s  %s\n", data_width, "", data_rule->right);
            continue;
        }

        fputs(data_offset != 0 ? style->wrap_left : " ", stream);
        const unsigned char *text = (const unsigned char *) value[data_line].text + data_offset;
        int prefix_width = data_width;
        int prefix_bytes = prefix_width_within(text, &prefix_width, options->encoding);
        fwrite(text, 1, prefix_bytes, stream);
        int padding = Max(data_width - prefix_width, 0);
        bool show_marks = border > 1 || (widths.data_multiline && !old_ascii);

        if (text[prefix_bytes] != '\0') {
            data_offset += prefix_bytes;
            if (show_marks) {
                write_blanks(stream, padding);
                fputs(style->wrap_right, stream);
            }
        } else if (value[data_line + 1].text != nullptr) {
            if (show_marks) {
                write_blanks(stream, padding);
                fputs(style->newline_right, stream);
            }
            data_line++;
            data_offset = 0;
        } else {
            if (border > 1) {
                write_blanks(stream, padding);
                fputc(' ', stream);
            }
            data_done = true;
        }
        if (border == 2)
            fputs(data_rule->right, stream);
        fputc('\n', stream);
    }
}

void
print_aligned_expanded(const TableContent *content, FILE *stream, bool is_pager)
{
    const PrintTableOptions *options = content->options;

    if (cancel_pressed)
        return;

    unsigned int border = clamped_border(options);
    const TextLineStyle *style = get_line_style(options);
    bool old_ascii = (style == &text_line_style_old_ascii);

    /* An empty table shows only what its footers say. */
    if (content->cells[0] == nullptr && options->start_table && options->stop_table) {
        if (!options->tuples_only && !cancel_pressed) {
            for (const TableFooter *footer = effective_footers(content); footer != nullptr;
                 footer = footer->next)
                qz_fprintf(stream, "%s\n", footer->text);
        }
        fputc('\n', stream);
        return;
    }

    bool opened_pager = false;
    if (!is_pager) {
        pager_needed_for_table(content, 0, true, &stream, &opened_pager);
        is_pager = opened_pager;
    }

    ExpandedWidths widths;
    measure_expanded(content, &widths);

    if (options->start_table && !options->tuples_only && content->title != nullptr)
        qz_fprintf(stream, "%s\n", content->title);

    int output_width = output_width_for(options, stream, is_pager);
    if (options->format == PRINT_WRAPPED)
        fit_expanded_to_width(content, style, border, output_width, &widths);

    DisplayLines header;
    DisplayLines value;
    header.reserve(widths.header_lines, widths.header_formatted_size);
    value.reserve(widths.data_lines, widths.data_formatted_size);

    unsigned int record_header_width = widths.header_width;
    if (border < 2 && widths.header_multiline && old_ascii)
        record_header_width++;

    int column_count = content->column_count;
    unsigned long record = (unsigned long) options->prior_records + 1;
    uint64_t i = 0;
    for (const char *const *cell = content->cells; *cell != nullptr; cell++, i++) {
        if (cancel_pressed)
            break;

        if (i % column_count == 0) {
            RulePosition position = (i == 0) ? RULE_TOP : RULE_MIDDLE;
            if (!options->tuples_only)
                print_expanded_header_line(options, record++, record_header_width,
                                           widths.data_width, output_width, position, stream);
            else if (i != 0 || !options->start_table || border == 2)
                print_expanded_header_line(options, 0, record_header_width, widths.data_width,
                                           output_width, position, stream);
        }

        header.format(content->headers[i % column_count], options->encoding);
        value.format(*cell, options->encoding);
        print_expanded_field(options, style, border, widths, header, value, stream);
    }

    if (options->stop_table) {
        if (border == 2 && !cancel_pressed)
            print_expanded_header_line(options, 0, widths.header_width, widths.data_width,
                                       output_width, RULE_BOTTOM, stream);
        if (!options->tuples_only && content->footers != nullptr && !cancel_pressed) {
            if (border < 2)
                fputc('\n', stream);
            for (const TableFooter *footer = content->footers; footer != nullptr;
                 footer = footer->next)
                qz_fprintf(stream, "%s\n", footer->text);
        }
        fputc('\n', stream);
    }

    if (opened_pager)
        close_pager(stream);
}
