/*
 * client_support/print.h
 *    The table printer of the client programs: a rectangular table of texts (headers,
 *    cells in row order, footer lines, a title) written to a stream in one of nine output
 *    formats, optionally through a pager; and the display-width measurement that the
 *    drawn formats rely on.
 *
 * Ownership: a TableContent borrows its options, its title and the header and cell texts
 * (the caller keeps them alive until printing is over), except cells added with the
 * must-free flag and every footer, which the content owns and table_content_cleanup
 * releases. Printing never changes the content, so one content may be printed often.
 *
 * Output stops early, without an error, once cancel_pressed is set.
 */
#ifndef CLIENT_SUPPORT_PRINT_H
#define CLIENT_SUPPORT_PRINT_H

#include "qz_frontend.h"

#include <csignal>
#include <cstdint>
#include <cstdio>

#include "libzk-fe.h"

/*
 * Set by the program's cancel callback when the user presses the interrupt key; long
 * loops, the printer and the pager test it and stop quietly.
 */
extern volatile sig_atomic_t cancel_pressed;

/* ----------------------------------------------------------------
 * Content model and options
 * ----------------------------------------------------------------
 */

enum OutputFormat : int32_t
{
    PRINT_NOTHING = 0, /* print nothing at all */
    PRINT_ALIGNED = 1,
    PRINT_ASCIIDOC = 2,
    PRINT_CSV = 3,
    PRINT_HTML = 4,
    PRINT_LATEX = 5,
    PRINT_LATEX_LONGTABLE = 6,
    PRINT_TROFF_MS = 7,
    PRINT_UNALIGNED = 8,
    PRINT_WRAPPED = 9,
};

/* How wide the rule heading each record of expanded output is drawn. */
enum ExpandedHeaderWidth : int32_t
{
    EXPANDED_HEADER_FULL = 0,   /* as wide as the widest value */
    EXPANDED_HEADER_COLUMN = 1, /* ends with the header column */
    EXPANDED_HEADER_PAGE = 2,   /* at most the output width */
    EXPANDED_HEADER_EXACT = 3,  /* at most expanded_header_exact_width */
};

enum UnicodeLineKind : int32_t
{
    UNICODE_LINE_SINGLE = 0,
    UNICODE_LINE_DOUBLE = 1,
};

/* Values of PrintTableOptions::expanded and ::pager. */
enum : uint16_t
{
    EXPANDED_OFF = 0,
    EXPANDED_ON = 1,
    EXPANDED_AUTO = 2, /* expanded only when the table does not fit the width */
};
enum : uint16_t
{
    PAGER_OFF = 0,
    PAGER_ON = 1,
    PAGER_ALWAYS = 2,
};

/* A field or record separator: its text (null writes nothing), or one NUL byte. */
struct Separator
{
    char *text;
    bool zero_byte;
};

/* The strings of one horizontal rule, or of the vertical marks of a data line. */
struct TextLineRule
{
    const char *horizontal;
    const char *left;
    const char *middle;
    const char *right;
};

/* Index into TextLineStyle::rules. */
enum RulePosition : int32_t
{
    RULE_TOP = 0,
    RULE_MIDDLE = 1, /* under the headers */
    RULE_BOTTOM = 2,
    RULE_DATA = 3,   /* the vertical marks of header and data lines */
};

/* The strings with which the aligned and wrapped formats draw a table. */
struct TextLineStyle
{
    const char *name;
    TextLineRule rules[4]; /* by RulePosition */
    const char *middle_rule_at_newline; /* divider before a column continuing a value's line */
    const char *middle_rule_at_wrap;    /* divider before a column continuing a wrapped line */
    const char *middle_rule_blank;      /* divider before a column with nothing left */
    const char *header_newline_left;
    const char *header_newline_right;
    const char *newline_left;
    const char *newline_right;
    const char *wrap_left;
    const char *wrap_right;
    bool wrap_right_border; /* the right-hand marks get their own column even with border 0 */
};

extern const TextLineStyle text_line_style_ascii;
extern const TextLineStyle text_line_style_old_ascii;
/* Shared record named "unicode"; its glyphs follow refresh_unicode_line_style. */
extern TextLineStyle text_line_style_unicode;

struct PrintTableOptions
{
    OutputFormat format;
    uint16_t expanded;                         /* EXPANDED_OFF, _ON or _AUTO */
    ExpandedHeaderWidth expanded_header_width_kind;
    int expanded_header_exact_width;           /* with EXPANDED_HEADER_EXACT */
    uint16_t border;                           /* 0 to 2 (LaTeX also 3); clamped per format */
    uint16_t pager;                            /* PAGER_OFF, _ON or _ALWAYS */
    int pager_min_lines;                       /* kept for the settings; not consulted */
    bool tuples_only;                          /* no title, headers, footers, record headers */
    bool start_table;                          /* print the opening decoration */
    bool stop_table;                           /* print the closing decoration */
    bool default_footer;                       /* "(n rows)" when the table has no footers */
    uint32_t prior_records;                    /* records printed earlier for the same result */
    const TextLineStyle *line_style;           /* null means the ascii style */
    Separator field_separator;
    Separator record_separator;
    char csv_field_separator[2];               /* one character and a NUL */
    bool numeric_locale;                       /* group digits of right-aligned cells */
    char *table_attributes;                    /* HTML attributes; longtable column widths */
    int encoding;                              /* client encoding, for all width measurement */
    int environment_columns;                   /* terminal width from the environment, 0 unset */
    int columns;                               /* target width set by the user, 0 unset */
    UnicodeLineKind unicode_border_line_kind;
    UnicodeLineKind unicode_column_line_kind;
    UnicodeLineKind unicode_header_line_kind;
};

struct PrintQueryOptions
{
    PrintTableOptions table;
    char *null_display;            /* shown for SQL nulls; null means the empty text */
    char *title;
    char **footers;                /* null-terminated, or null */
    bool translate_header;         /* headers go through the message catalogue */
    const bool *translate_columns; /* per column, or null: cells go through the catalogue */
    int translate_columns_count;
};

struct TableFooter
{
    char *text; /* owned */
    TableFooter *next;
};

struct TableContent
{
    const PrintTableOptions *options;
    const char *title;
    int column_count;
    int row_count;
    const char **headers;     /* column_count + 1 entries, null-terminated */
    const char **next_header;
    const char **cells;       /* column_count * row_count + 1 entries, row-major */
    const char **next_cell;
    uint64_t cells_added;
    bool *cell_must_free;     /* one per cell (+ 1), created with the first owned cell */
    TableFooter *footers;
    TableFooter *last_footer;
    char *alignments;         /* 'l' or 'r' per column (+ 1), zero-filled */
    char *next_alignment;
};

void table_content_init(TableContent *content, const PrintTableOptions *options,
                        const char *title, int column_count, int row_count);
/*
 * Header and cell texts are validated in place (invalid UTF-8 removed in a UTF-8 client
 * encoding); a text that is already valid is never written to.
 */
void table_content_add_header(TableContent *content, const char *header, bool translate,
                              char alignment);
void table_content_add_cell(TableContent *content, const char *cell, bool translate,
                            bool must_free);
void table_content_add_footer(TableContent *content, const char *footer);
void table_content_set_footer(TableContent *content, const char *footer);
void table_content_cleanup(TableContent *content);

/* is_pager: the stream already is a pager pipe opened by the caller. */
void print_table_content(const TableContent *content, FILE *stream, bool is_pager, FILE *log);
void print_query_result(const ZkResult *result, const PrintQueryOptions *options, FILE *stream,
                        bool is_pager, FILE *log);

char column_align_for_type(Oid type);
const TableFooter *effective_footers(const TableContent *content);

void load_numeric_locale(void);
char *apply_numeric_locale(const char *text);

void set_broken_pipe_trap_state(bool trap);
void disable_broken_pipe_trap(void);
void restore_broken_pipe_trap(void);

/* ----------------------------------------------------------------
 * Aligned and wrapped formats
 * ----------------------------------------------------------------
 */

const TextLineStyle *get_line_style(const PrintTableOptions *options);
void refresh_unicode_line_style(const PrintTableOptions *options);

void print_aligned_table(const TableContent *content, FILE *stream, bool is_pager);
void print_aligned_expanded(const TableContent *content, FILE *stream, bool is_pager);
void print_horizontal_rule(int column_count, const unsigned int *widths, unsigned int border,
                           RulePosition position, const TextLineStyle *style, FILE *stream);
void print_expanded_header_line(const PrintTableOptions *options, unsigned long record,
                                unsigned int header_width, unsigned int data_width,
                                int output_width, RulePosition position, FILE *stream);

/* ----------------------------------------------------------------
 * Unaligned, CSV, HTML, AsciiDoc, LaTeX and troff-ms formats
 * ----------------------------------------------------------------
 */

void print_unaligned_text(const TableContent *content, FILE *stream);
void print_unaligned_expanded(const TableContent *content, FILE *stream);
void print_csv_text(const TableContent *content, FILE *stream);
void print_csv_expanded(const TableContent *content, FILE *stream);
void print_html_text(const TableContent *content, FILE *stream);
void print_html_expanded(const TableContent *content, FILE *stream);
void print_asciidoc_text(const TableContent *content, FILE *stream);
void print_asciidoc_expanded(const TableContent *content, FILE *stream);
void print_latex_text(const TableContent *content, FILE *stream);
void print_latex_expanded(const TableContent *content, FILE *stream);
void print_latex_longtable_text(const TableContent *content, FILE *stream);
void print_troff_ms_text(const TableContent *content, FILE *stream);
void print_troff_ms_expanded(const TableContent *content, FILE *stream);

void write_csv_field(const char *text, FILE *stream, char separator);
void print_html_escaped(const char *text, FILE *stream);

/* ----------------------------------------------------------------
 * Pager and display-width measurement
 * ----------------------------------------------------------------
 */

/* One display line inside a formatting buffer; an array of them ends with a null text. */
struct TextLine
{
    char *text;
    int width;
};

FILE *open_pager_if_needed(int line_count, const PrintTableOptions *options);
void pager_needed_for_table(const TableContent *content, int extra_lines, bool expanded,
                            FILE **stream, bool *is_pager);
void close_pager(FILE *pager);

void measure_display_text(const unsigned char *text, int length, int encoding, int *width,
                          int *line_count, int *formatted_size);
void format_display_lines(const unsigned char *text, int length, int encoding,
                          TextLine *lines, int line_count);
int string_display_width(const unsigned char *text, int length, int encoding);
int prefix_width_within(const unsigned char *text, int *width, int encoding);

char *validate_client_text(char *text, int encoding);
int utf8_sequence_length(const unsigned char *bytes);
void utf8_strip_invalid(char *text);
int utf8_encoding_id(void);

#endif /* CLIENT_SUPPORT_PRINT_H */
