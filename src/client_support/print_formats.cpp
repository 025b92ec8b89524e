/*
 * print_formats.cpp
 *    The undrawn output formats: unaligned (separated text for scripts), CSV, and markup
 *    for HTML, AsciiDoc, LaTeX (tabular and longtable) and troff-ms (tbl), each in a
 *    normal form (one output row per table row) and an expanded form (one row per field,
 *    grouped in records).
 *
 * These formats measure nothing and write straight to the stream. Every text that lands
 * inside markup goes through that format's escaping, so a value can never end a cell or
 * a table early. A table may be printed in pieces: without start table the output
 * continues an earlier piece, without stop table a later piece continues it.
 */
#include "qz_frontend.h"

#include "client_support/print.h"

/* ----------------------------------------------------------------
 * Shared pieces
 * ----------------------------------------------------------------
 */

static bool
is_blank_text(const char *text)
{
    return text[strspn(text, " \t")] == '\0';
}

static unsigned long
first_record_number(const TableContent *content)
{
    return (unsigned long) content->options->prior_records + 1;
}

static bool
ends_row(const TableContent *content, uint64_t cell_index)
{
    return (cell_index + 1) % content->column_count == 0;
}

static bool
starts_row(const TableContent *content, uint64_t cell_index)
{
    return cell_index % content->column_count == 0;
}

static const char *
header_of_cell(const TableContent *content, uint64_t cell_index)
{
    return content->headers[cell_index % content->column_count];
}

static char
alignment_of_cell(const TableContent *content, uint64_t cell_index)
{
    return content->alignments[cell_index % content->column_count];
}

/* ----------------------------------------------------------------
 * Unaligned
 * ----------------------------------------------------------------
 */

static void
print_separator(const Separator &separator, FILE *stream)
{
    if (separator.zero_byte)
        fputc('\0', stream);
    else if (separator.text != nullptr)
        fputs(separator.text, stream);
}

/*
 * The output ends with the pending record separator only when it is a NUL byte; a text
 * separator gives way to a newline, so the last line is always complete.
 */
static void
finish_unaligned(const PrintTableOptions *options, bool record_separator_pending, FILE *stream)
{
    if (!record_separator_pending)
        return;
    if (options->record_separator.zero_byte)
        print_separator(options->record_separator, stream);
    else
        fputc('\n', stream);
}

void
print_unaligned_text(const TableContent *content, FILE *stream)
{
    const PrintTableOptions *options = content->options;
    bool record_separator_pending = !options->start_table;

    if (cancel_pressed)
        return;

    if (options->start_table && !options->tuples_only) {
        if (content->title != nullptr) {
            fputs(content->title, stream);
            print_separator(options->record_separator, stream);
        }
        for (int i = 0; i < content->column_count; i++) {
            if (i > 0)
                print_separator(options->field_separator, stream);
            fputs(content->headers[i], stream);
        }
        record_separator_pending = true;
    }

    uint64_t i = 0;
    for (const char *const *cell = content->cells; *cell != nullptr; cell++, i++) {
        if (record_separator_pending) {
            print_separator(options->record_separator, stream);
            record_separator_pending = false;
            if (cancel_pressed)
                break;
        }
        fputs(*cell, stream);
        if (ends_row(content, i))
            record_separator_pending = true;
        else
            print_separator(options->field_separator, stream);
    }

    if (options->stop_table) {
        const TableFooter *footers = effective_footers(content);

        if (!options->tuples_only && !cancel_pressed) {
            for (const TableFooter *footer = footers; footer != nullptr; footer = footer->next) {
                if (record_separator_pending)
                    print_separator(options->record_separator, stream);
                fputs(footer->text, stream);
                record_separator_pending = true;
            }
        }
        finish_unaligned(options, record_separator_pending, stream);
    }
}

void
print_unaligned_expanded(const TableContent *content, FILE *stream)
{
    const PrintTableOptions *options = content->options;
    bool record_separator_pending = !options->start_table;

    if (cancel_pressed)
        return;

    if (options->start_table && !options->tuples_only && content->title != nullptr) {
        fputs(content->title, stream);
        record_separator_pending = true;
    }

    uint64_t i = 0;
    for (const char *const *cell = content->cells; *cell != nullptr; cell++, i++) {
        /* Records are set apart by an empty record. */
        if (record_separator_pending) {
            print_separator(options->record_separator, stream);
            print_separator(options->record_separator, stream);
            record_separator_pending = false;
            if (cancel_pressed)
                break;
        }
        fputs(header_of_cell(content, i), stream);
        print_separator(options->field_separator, stream);
        fputs(*cell, stream);
        if (ends_row(content, i))
            record_separator_pending = true;
        else
            print_separator(options->record_separator, stream);
    }

    if (options->stop_table) {
        if (!options->tuples_only && content->footers != nullptr && !cancel_pressed) {
            print_separator(options->record_separator, stream);
            for (const TableFooter *footer = content->footers; footer != nullptr;
                 footer = footer->next) {
                print_separator(options->record_separator, stream);
                fputs(footer->text, stream);
            }
        }
        finish_unaligned(options, record_separator_pending, stream);
    }
}

/* ----------------------------------------------------------------
 * CSV
 * ----------------------------------------------------------------
 */

/*
 * A field is quoted when it holds anything a reader would split on, or when it could be
 * read back as the end-of-data marker; a backslash or period as separator would make
 * even plain fields ambiguous, so then every field is quoted.
 */
void
write_csv_field(const char *text, FILE *stream, char separator)
{
    bool must_quote = (separator != '\0' && strchr(text, separator) != nullptr)
                      || text[strcspn(text, "\r\n\"")] != '\0' || strcmp(text, "\\.") == 0
                      || separator == '\\' || separator == '.';

    if (!must_quote) {
        fputs(text, stream);
        return;
    }
    fputc('"', stream);
    for (const char *p = text; *p != '\0'; p++) {
        if (*p == '"')
            fputc('"', stream);
        fputc(*p, stream);
    }
    fputc('"', stream);
}

void
print_csv_text(const TableContent *content, FILE *stream)
{
    const PrintTableOptions *options = content->options;
    char separator = options->csv_field_separator[0];

    if (cancel_pressed)
        return;

    if (options->start_table && !options->tuples_only) {
        for (int i = 0; i < content->column_count; i++) {
            if (i > 0)
                fputc(separator, stream);
            write_csv_field(content->headers[i], stream, separator);
        }
        fputc('\n', stream);
    }

    uint64_t i = 0;
    for (const char *const *cell = content->cells; *cell != nullptr; cell++, i++) {
        write_csv_field(*cell, stream, separator);
        fputc(ends_row(content, i) ? '\n' : separator, stream);
    }
}

void
print_csv_expanded(const TableContent *content, FILE *stream)
{
    char separator = content->options->csv_field_separator[0];

    uint64_t i = 0;
    for (const char *const *cell = content->cells; *cell != nullptr; cell++, i++) {
        if (cancel_pressed)
            break;
        write_csv_field(header_of_cell(content, i), stream, separator);
        fputc(separator, stream);
        write_csv_field(*cell, stream, separator);
        fputc('\n', stream);
    }
}

/* ----------------------------------------------------------------
 * HTML
 * ----------------------------------------------------------------
 */

void
print_html_escaped(const char *text, FILE *stream)
{
    bool leading_blanks = true;

    for (const char *p = text; *p != '\0'; p++) {
        switch (*p) {
        case '&':
            fputs("&amp;", stream);
            break;
        case '<':
            fputs("&lt;", stream);
            break;
        case '>':
            fputs("&gt;", stream);
            break;
        case '\n':
            fputs("<br />\n", stream);
            break;
        case '"':
            fputs("&quot;", stream);
            break;
        case ' ':
            /* Browsers would drop blanks that lead a cell. */
            fputs(leading_blanks ? "&nbsp;" : " ", stream);
            break;
        default:
            fputc(*p, stream);
        }
        if (*p != ' ')
            leading_blanks = false;
    }
}

static void
print_html_table_start(const TableContent *content, FILE *stream)
{
    const PrintTableOptions *options = content->options;

    qz_fprintf(stream, "<table border=\"%d\"", (int) options->border);
    if (options->table_attributes != nullptr)
        qz_fprintf(stream, " %s", options->table_attributes);
    fputs(">\n", stream);

    if (!options->tuples_only && content->title != nullptr) {
        fputs("  <caption>", stream);
        print_html_escaped(content->title, stream);
        fputs("</caption>\n", stream);
    }
}

static void
print_html_data_cell(const char *text, char alignment, FILE *stream)
{
    qz_fprintf(stream, "    <td align=\"%s\">", alignment == 'r' ? "right" : "left");
    if (is_blank_text(text))
        fputs("&nbsp; ", stream);
    else
        print_html_escaped(text, stream);
    fputs("</td>\n", stream);
}

static void
print_html_footers(const TableFooter *footers, FILE *stream)
{
    if (footers == nullptr)
        return;
    fputs("<p>", stream);
    for (const TableFooter *footer = footers; footer != nullptr; footer = footer->next) {
        print_html_escaped(footer->text, stream);
        fputs("<br />\n", stream);
    }
    fputs("</p>", stream);
}

void
print_html_text(const TableContent *content, FILE *stream)
{
    const PrintTableOptions *options = content->options;

    if (cancel_pressed)
        return;

    if (options->start_table) {
        print_html_table_start(content, stream);
        if (!options->tuples_only) {
            fputs("  <tr>\n", stream);
            for (int i = 0; i < content->column_count; i++) {
                fputs("    <th align=\"center\">", stream);
                print_html_escaped(content->headers[i], stream);
                fputs("</th>\n", stream);
            }
            fputs("  </tr>\n", stream);
        }
    }

    uint64_t i = 0;
    for (const char *const *cell = content->cells; *cell != nullptr; cell++, i++) {
        if (starts_row(content, i)) {
            if (cancel_pressed)
                break;
            fputs("  <tr valign=\"top\">\n", stream);
        }
        print_html_data_cell(*cell, alignment_of_cell(content, i), stream);
        if (ends_row(content, i))
            fputs("  </tr>\n", stream);
    }

    if (options->stop_table) {
        const TableFooter *footers = effective_footers(content);

        fputs("</table>\n", stream);
        if (!options->tuples_only && !cancel_pressed)
            print_html_footers(footers, stream);
        fputc('\n', stream);
    }
}

void
print_html_expanded(const TableContent *content, FILE *stream)
{
    const PrintTableOptions *options = content->options;
    unsigned long record = first_record_number(content);

    if (cancel_pressed)
        return;

    if (options->start_table)
        print_html_table_start(content, stream);

    uint64_t i = 0;
    for (const char *const *cell = content->cells; *cell != nullptr; cell++, i++) {
        if (starts_row(content, i)) {
            if (cancel_pressed)
                break;
            if (!options->tuples_only)
                qz_fprintf(stream, "\n  <tr><td colspan=\"2\" align=\"center\">Record %lu</td></tr>\n",
                        record++);
            else
                fputs("\n  <tr><td colspan=\"2\">&nbsp;</td></tr>\n", stream);
        }
        fputs("  <tr valign=\"top\">\n    <th>", stream);
        print_html_escaped(header_of_cell(content, i), stream);
        fputs("</th>\n", stream);
        qz_fprintf(stream, "    <td align=\"%s\">",
                alignment_of_cell(content, i) == 'r' ? "right" : "left");
        if (is_blank_text(*cell))
            fputs("&nbsp; ", stream);
        else
            print_html_escaped(*cell, stream);
        fputs("</td>\n  </tr>\n", stream);
    }

    if (options->stop_table) {
        fputs("</table>\n", stream);
        if (!options->tuples_only && !cancel_pressed)
            print_html_footers(content->footers, stream);
        fputc('\n', stream);
    }
}

/* ----------------------------------------------------------------
 * AsciiDoc
 * ----------------------------------------------------------------
 */

static void
print_asciidoc_escaped(const char *text, FILE *stream)
{
    for (const char *p = text; *p != '\0'; p++) {
        if (*p == '|')
            fputc('\\', stream);
        fputc(*p, stream);
    }
}

static void
print_asciidoc_frame(const PrintTableOptions *options, FILE *stream)
{
    switch (Min(options->border, (uint16_t) 2)) {
    case 0:
        fputs(",frame=\"none\",grid=\"none\"", stream);
        break;
    case 1:
        fputs(",frame=\"none\"", stream);
        break;
    default:
        fputs(",frame=\"all\",grid=\"all\"", stream);
        break;
    }
}

static void
print_asciidoc_title(const TableContent *content, FILE *stream)
{
    fputc('\n', stream);
    if (!content->options->tuples_only && content->title != nullptr) {
        fputc('.', stream);
        fputs(content->title, stream);
        fputc('\n', stream);
    }
}

static void
print_asciidoc_footers(const TableFooter *footers, FILE *stream)
{
    if (footers == nullptr)
        return;
    fputs("\n....\n", stream);
    for (const TableFooter *footer = footers; footer != nullptr; footer = footer->next) {
        fputs(footer->text, stream);
        fputc('\n', stream);
    }
    fputs("....\n", stream);
}

void
print_asciidoc_text(const TableContent *content, FILE *stream)
{
    const PrintTableOptions *options = content->options;

    if (cancel_pressed)
        return;

    if (options->start_table) {
        print_asciidoc_title(content, stream);
        qz_fprintf(stream, "[%scols=\"", options->tuples_only ? "" : "options=\"header\",");
        for (int i = 0; i < content->column_count; i++) {
            if (i > 0)
                fputc(',', stream);
            fputs(content->alignments[i] == 'r' ? ">l" : "<l", stream);
        }
        fputc('"', stream);
        print_asciidoc_frame(options, stream);
        fputs("]\n|====\n", stream);

        if (!options->tuples_only) {
            for (int i = 0; i < content->column_count; i++) {
                if (i > 0)
                    fputc(' ', stream);
                fputs("^l|", stream);
                print_asciidoc_escaped(content->headers[i], stream);
            }
            fputc('\n', stream);
        }
    }

    uint64_t i = 0;
    for (const char *const *cell = content->cells; *cell != nullptr; cell++, i++) {
        if (starts_row(content, i)) {
            if (cancel_pressed)
                break;
        } else {
            fputc(' ', stream);
        }
        fputc('|', stream);
        if (!is_blank_text(*cell))
            print_asciidoc_escaped(*cell, stream);
        else if (!ends_row(content, i))
            fputc(' ', stream);
        if (ends_row(content, i))
            fputc('\n', stream);
    }

    fputs("|====\n", stream);

    if (options->stop_table) {
        const TableFooter *footers = effective_footers(content);
        if (!options->tuples_only && !cancel_pressed)
            print_asciidoc_footers(footers, stream);
    }
}

void
print_asciidoc_expanded(const TableContent *content, FILE *stream)
{
    const PrintTableOptions *options = content->options;
    unsigned long record = first_record_number(content);

    if (cancel_pressed)
        return;

    if (options->start_table) {
        print_asciidoc_title(content, stream);
        fputs("[cols=\"h,l\"", stream);
        print_asciidoc_frame(options, stream);
        fputs("]\n|====\n", stream);
    }

    uint64_t i = 0;
    for (const char *const *cell = content->cells; *cell != nullptr; cell++, i++) {
        if (starts_row(content, i)) {
            if (cancel_pressed)
                break;
            if (options->tuples_only)
                fputs("2+|\n", stream);
            else
                qz_fprintf(stream, "2+^|Record %lu\n", record++);
        }
        fputs("<l|", stream);
        print_asciidoc_escaped(header_of_cell(content, i), stream);
        qz_fprintf(stream, " %s|", alignment_of_cell(content, i) == 'r' ? ">l" : "<l");
        if (is_blank_text(*cell))
            fputc(' ', stream);
        else
            print_asciidoc_escaped(*cell, stream);
        fputc('\n', stream);
    }

    fputs("|====\n", stream);

    if (options->stop_table && !options->tuples_only && !cancel_pressed)
        print_asciidoc_footers(content->footers, stream);
}

/* ----------------------------------------------------------------
 * LaTeX
 * ----------------------------------------------------------------
 */

static void
print_latex_escaped(const char *text, FILE *stream)
{
    for (const char *p = text; *p != '\0'; p++) {
        switch (*p) {
        case '#':
        case '$':
        case '%':
        case '&':
        case '_':
        case '{':
        case '}':
            fputc('\\', stream);
            fputc(*p, stream);
            break;
        case '<':
            fputs("\\textless{}", stream);
            break;
        case '>':
            fputs("\\textgreater{}", stream);
            break;
        case '\\':
            fputs("\\textbackslash{}", stream);
            break;
        case '^':
            fputs("\\^{}", stream);
            break;
        case '|':
            fputs("\\textbar{}", stream);
            break;
        case '~':
            fputs("\\~{}", stream);
            break;
        case '\n':
            fputs("\\\\", stream);
            break;
        default:
            fputc(*p, stream);
        }
    }
}

static void
print_latex_title(const TableContent *content, FILE *stream)
{
    if (content->options->tuples_only || content->title == nullptr)
        return;
    fputs("\\begin{center}\n", stream);
    print_latex_escaped(content->title, stream);
    fputs("\n\\end{center}\n\n", stream);
}

static void
print_latex_footer_lines(const TableFooter *footers, FILE *stream)
{
    for (const TableFooter *footer = footers; footer != nullptr; footer = footer->next) {
        print_latex_escaped(footer->text, stream);
        fputs(" \\\\\n", stream);
    }
}

void
print_latex_text(const TableContent *content, FILE *stream)
{
    const PrintTableOptions *options = content->options;
    unsigned int border = Min(options->border, (uint16_t) 3);
    int column_count = content->column_count;

    if (cancel_pressed)
        return;

    if (options->start_table) {
        print_latex_title(content, stream);

        fputs("\\begin{tabular}{", stream);
        if (border >= 2)
            fputs("| ", stream);
        for (int i = 0; i < column_count; i++) {
            fputc(content->alignments[i], stream);
            if (border != 0 && i < column_count - 1)
                fputs(" | ", stream);
        }
        if (border >= 2)
            fputs(" |", stream);
        fputs("}\n", stream);

        if (!options->tuples_only) {
            if (border >= 2)
                fputs("\\hline\n", stream);
            for (int i = 0; i < column_count; i++) {
                if (i > 0)
                    fputs(" & ", stream);
                fputs("\\textit{", stream);
                print_latex_escaped(content->headers[i], stream);
                fputc('}', stream);
            }
            fputs(" \\\\\n", stream);
            fputs("\\hline\n", stream);
        }
    }

    uint64_t i = 0;
    for (const char *const *cell = content->cells; *cell != nullptr; cell++, i++) {
        print_latex_escaped(*cell, stream);
        if (!ends_row(content, i)) {
            fputs(" & ", stream);
            continue;
        }
        fputs(" \\\\\n", stream);
        if (border == 3)
            fputs("\\hline\n", stream);
        if (cancel_pressed)
            break;
    }

    if (options->stop_table) {
        const TableFooter *footers = effective_footers(content);

        if (border == 2)
            fputs("\\hline\n", stream);
        fputs("\\end{tabular}\n\n\\noindent ", stream);
        if (!options->tuples_only && !cancel_pressed)
            print_latex_footer_lines(footers, stream);
        fputc('\n', stream);
    }
}

void
print_latex_expanded(const TableContent *content, FILE *stream)
{
    const PrintTableOptions *options = content->options;
    unsigned int border = Min(options->border, (uint16_t) 2);
    unsigned long record = first_record_number(content);

    if (cancel_pressed)
        return;

    if (options->start_table) {
        static const char *const column_specs[3] = {"cl", "c|l", "|c|l|"};

        print_latex_title(content, stream);
        qz_fprintf(stream, "\\begin{tabular}{%s}\n", column_specs[border]);
    }

    uint64_t i = 0;
    for (const char *const *cell = content->cells; *cell != nullptr; cell++, i++) {
        if (starts_row(content, i)) {
            if (cancel_pressed)
                break;
            if (options->tuples_only) {
                if (border > 0)
                    fputs("\\hline\n", stream);
            } else if (border == 2) {
                fputs("\\hline\n", stream);
                qz_fprintf(stream, "\\multicolumn{2}{|c|}{\\textit{Record %lu}} \\\\\n", record++);
                fputs("\\hline\n", stream);
            } else {
                qz_fprintf(stream, "\\multicolumn{2}{c}{\\textit{Record %lu}} \\\\\n", record++);
                if (border == 1)
                    fputs("\\hline\n", stream);
            }
        }
        print_latex_escaped(header_of_cell(content, i), stream);
        fputs(" & ", stream);
        print_latex_escaped(*cell, stream);
        fputs(" \\\\\n", stream);
    }

    if (options->stop_table) {
        if (border == 2)
            fputs("\\hline\n", stream);
        fputs("\\end{tabular}\n\n\\noindent ", stream);
        if (!options->tuples_only && !cancel_pressed)
            print_latex_footer_lines(content->footers, stream);
        fputc('\n', stream);
    }
}

/*
 * Walks the whitespace-separated width tokens of the table attributes, one per
 * left-aligned column; once they run out the last one stays in force.
 */
class LongtableWidths
{
public:
    explicit LongtableWidths(const char *attributes) : next_(attributes) {}

    void print_next(FILE *stream)
    {
        static const char *const separators = " \t\n";

        if (next_ != nullptr) {
            next_ += strspn(next_, separators);
            if (*next_ != '\0') {
                last_ = next_;
                last_length_ = strcspn(next_, separators);
                next_ += last_length_;
            }
        }
        if (last_ == nullptr)
            fputc('l', stream);
        else
            qz_fprintf(stream, "p{%.*s\\textwidth}", (int) last_length_, last_);
    }

private:
    const char *next_;
    const char *last_ = nullptr;
    size_t last_length_ = 0;
};

static void
print_longtable_header_row(const TableContent *content, unsigned int border, FILE *stream)
{
    if (border >= 2)
        fputs("\\toprule\n", stream);
    for (int i = 0; i < content->column_count; i++) {
        if (i > 0)
            fputs(" & ", stream);
        fputs("\\small\\textbf{\\textit{", stream);
        print_latex_escaped(content->headers[i], stream);
        fputs("}}", stream);
    }
    fputs(" \\\\\n", stream);
}

static void
print_longtable_caption(const char *title, const char *suffix, FILE *stream)
{
    fputs("\\caption[", stream);
    print_latex_escaped(title, stream);
    fputs(suffix, stream);
    fputs("]{", stream);
    print_latex_escaped(title, stream);
    fputs("}\n", stream);
}

void
print_latex_longtable_text(const TableContent *content, FILE *stream)
{
    const PrintTableOptions *options = content->options;
    unsigned int border = Min(options->border, (uint16_t) 3);
    int column_count = content->column_count;

    if (cancel_pressed)
        return;

    if (options->start_table) {
        LongtableWidths widths(options->table_attributes);

        fputs("\\begin{longtable}{", stream);
        if (border >= 2)
            fputs("| ", stream);
        for (int i = 0; i < column_count; i++) {
            if (content->alignments[i] == 'l' && options->table_attributes != nullptr)
                widths.print_next(stream);
            else
                fputc(content->alignments[i], stream);
            if (border != 0 && i < column_count - 1)
                fputs(" | ", stream);
        }
        if (border >= 2)
            fputs(" |", stream);
        fputs("}\n", stream);

        if (!options->tuples_only) {
            print_longtable_header_row(content, border, stream);
            fputs("\\midrule\n\\endfirsthead\n", stream);
            print_longtable_header_row(content, border, stream);
            if (border != 3)
                fputs("\\midrule\n", stream);
            fputs("\\endhead\n", stream);

            if (content->title != nullptr) {
                if (border == 2)
                    fputs("\\bottomrule\n", stream);
                print_longtable_caption(content->title, " (Continued)", stream);
                fputs("\\endfoot\n", stream);
                if (border == 2)
                    fputs("\\bottomrule\n", stream);
                print_longtable_caption(content->title, "", stream);
                fputs("\\endlastfoot\n", stream);
            } else if (border >= 2) {
                fputs("\\bottomrule\n\\endfoot\n", stream);
                fputs("\\bottomrule\n\\endlastfoot\n", stream);
            }
        }
    }

    uint64_t i = 0;
    for (const char *const *cell = content->cells; *cell != nullptr; cell++, i++) {
        if (!starts_row(content, i))
            fputs("\n&\n", stream);
        fputs("\\raggedright{", stream);
        print_latex_escaped(*cell, stream);
        fputc('}', stream);
        if (ends_row(content, i)) {
            fputs(" \\tabularnewline\n", stream);
            if (border == 3)
                fputs(" \\hline\n", stream);
        }
        if (cancel_pressed)
            break;
    }

    if (options->stop_table)
        fputs("\\end{longtable}\n", stream);
}

/* ----------------------------------------------------------------
 * troff-ms
 * ----------------------------------------------------------------
 */

static void
print_troff_ms_escaped(const char *text, FILE *stream)
{
    for (const char *p = text; *p != '\0'; p++) {
        if (*p == '\\')
            fputs("\\(rs", stream);
        else
            fputc(*p, stream);
    }
}

static void
print_troff_ms_table_start(const TableContent *content, unsigned int border, FILE *stream)
{
    if (!content->options->tuples_only && content->title != nullptr) {
        fputs(".LP\n.DS C\n", stream);
        print_troff_ms_escaped(content->title, stream);
        fputs("\n.DE\n", stream);
    }
    fputs(".LP\n.TS\n", stream);
    fputs(border == 2 ? "center box;\n" : "center;\n", stream);
}

static void
print_troff_ms_footers(const TableFooter *footers, FILE *stream)
{
    for (const TableFooter *footer = footers; footer != nullptr; footer = footer->next) {
        print_troff_ms_escaped(footer->text, stream);
        fputc('\n', stream);
    }
}

void
print_troff_ms_text(const TableContent *content, FILE *stream)
{
    const PrintTableOptions *options = content->options;
    unsigned int border = Min(options->border, (uint16_t) 2);
    int column_count = content->column_count;

    if (cancel_pressed)
        return;

    if (options->start_table) {
        print_troff_ms_table_start(content, border, stream);
        for (int i = 0; i < column_count; i++) {
            fputc(content->alignments[i], stream);
            if (border > 0 && i < column_count - 1)
                fputs(" | ", stream);
        }
        fputs(".\n", stream);

        if (!options->tuples_only) {
            for (int i = 0; i < column_count; i++) {
                if (i > 0)
                    fputc('\t', stream);
                fputs("\\fI", stream);
                print_troff_ms_escaped(content->headers[i], stream);
                fputs("\\fP", stream);
            }
            fputs("\n_\n", stream);
        }
    }

    uint64_t i = 0;
    for (const char *const *cell = content->cells; *cell != nullptr; cell++, i++) {
        print_troff_ms_escaped(*cell, stream);
        if (!ends_row(content, i)) {
            fputc('\t', stream);
            continue;
        }
        fputc('\n', stream);
        if (cancel_pressed)
            break;
    }

    if (options->stop_table) {
        const TableFooter *footers = effective_footers(content);

        fputs(".TE\n.DS L\n", stream);
        if (!options->tuples_only && !cancel_pressed)
            print_troff_ms_footers(footers, stream);
        fputs(".DE\n", stream);
    }
}

/* Which table layout the tbl input last declared. */
enum TroffLayout
{
    TROFF_LAYOUT_NONE,
    TROFF_LAYOUT_BODY,
    TROFF_LAYOUT_RECORD_HEADER,
};

void
print_troff_ms_expanded(const TableContent *content, FILE *stream)
{
    const PrintTableOptions *options = content->options;
    unsigned int border = Min(options->border, (uint16_t) 2);
    unsigned long record = first_record_number(content);
    TroffLayout layout = TROFF_LAYOUT_BODY;

    if (cancel_pressed)
        return;

    if (options->start_table) {
        print_troff_ms_table_start(content, border, stream);
        if (options->tuples_only)
            fputs("c l;\n", stream);
        layout = TROFF_LAYOUT_NONE;
    }

    uint64_t i = 0;
    for (const char *const *cell = content->cells; *cell != nullptr; cell++, i++) {
        if (starts_row(content, i)) {
            if (cancel_pressed)
                break;
            if (!options->tuples_only) {
                if (layout != TROFF_LAYOUT_RECORD_HEADER) {
                    if (border == 2 && i > 0)
                        fputs("_\n", stream);
                    if (layout != TROFF_LAYOUT_NONE)
                        fputs(".T&\n", stream);
                    fputs("c s.\n", stream);
                    layout = TROFF_LAYOUT_RECORD_HEADER;
                }
                qz_fprintf(stream, "\\fIRecord %lu\\fP\n", record++);
            }
            if (border > 0)
                fputs("_\n", stream);
        }

        if (!options->tuples_only && layout != TROFF_LAYOUT_BODY) {
            if (layout != TROFF_LAYOUT_NONE)
                fputs(".T&\n", stream);
            fputs(border == 1 ? "c | l.\n" : "c l.\n", stream);
            layout = TROFF_LAYOUT_BODY;
        }
        print_troff_ms_escaped(header_of_cell(content, i), stream);
        fputc('\t', stream);
        print_troff_ms_escaped(*cell, stream);
        fputc('\n', stream);
    }

    if (options->stop_table) {
        fputs(".TE\n.DS L\n", stream);
        if (!options->tuples_only && !cancel_pressed)
            print_troff_ms_footers(content->footers, stream);
        fputs(".DE\n", stream);
    }
}
