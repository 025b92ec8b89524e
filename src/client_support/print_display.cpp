/*
 * print_display.cpp
 *    The pager decision and the measuring of text into display lines for the table
 *    printer.
 *
 * A value is shown as one or more display lines: a newline starts a new line, a carriage
 * return is shown as "\r", a tab as blanks up to the next multiple of 8 columns, and a
 * control character as a visible escape ("\xNN" for one byte, "\uNNNN" for more). The
 * measuring walk and the formatting walk must agree byte for byte: callers size the
 * formatting buffer and the line array from measure_display_text, so both walks share
 * next_display_char and its classification.
 *
 * Character lengths and widths come from the client library for the client encoding.
 */
#include "qz_frontend.h"

#include <unistd.h>

#include "client_support/print.h"
#include "mb/qz_wchar.h"

/* ----------------------------------------------------------------
 * Broken pipes
 *
 * A pager may end before we have written everything to it. Writing then must fail with
 * an error on the stream instead of ending the process by SIGPIPE, so SIGPIPE is ignored
 * while a pager is open; afterwards it goes back to what the program asked for.
 * ----------------------------------------------------------------
 */

static bool always_ignore_broken_pipe = false;

void
set_broken_pipe_trap_state(bool trap)
{
    always_ignore_broken_pipe = trap;
    signal(SIGPIPE, trap ? SIG_IGN : SIG_DFL);
}

void
disable_broken_pipe_trap(void)
{
    signal(SIGPIPE, SIG_IGN);
}

void
restore_broken_pipe_trap(void)
{
    signal(SIGPIPE, always_ignore_broken_pipe ? SIG_IGN : SIG_DFL);
}

/* ----------------------------------------------------------------
 * Pager
 * ----------------------------------------------------------------
 */

static bool
is_only_whitespace(const char *text)
{
    return text[strspn(text, " \t\r\n")] == '\0';
}

/*
 * The terminal height is not consulted: once the user wants a pager and both ends are
 * terminals, all such output goes through it, whatever its length.
 */
FILE *
open_pager_if_needed([[maybe_unused]] int line_count, const PrintTableOptions *options)
{
    if (options == nullptr || options->pager == PAGER_OFF)
        return stdout;
    if (!isatty(fileno(stdin)) || !isatty(fileno(stdout)))
        return stdout;

    const char *command = getenv("QZTERM_PAGER");
    if (command == nullptr)
        command = getenv("PAGER");
    if (command == nullptr)
        command = "more";
    if (is_only_whitespace(command))
        return stdout;

    fflush(nullptr);
    disable_broken_pipe_trap();
    FILE *pager = qzwin32_popen(command, "w");
    if (pager != nullptr)
        return pager;

    /* A pager that cannot be started is no reason to lose the output. */
    restore_broken_pipe_trap();
    return stdout;
}

void
pager_needed_for_table(const TableContent *content, int extra_lines,
                       [[maybe_unused]] bool expanded, FILE **stream, bool *is_pager)
{
    if (*stream != stdout) {
        *is_pager = false;
        return;
    }
    *stream = open_pager_if_needed(extra_lines, content->options);
    *is_pager = (*stream != stdout);
}

void
close_pager(FILE *pager)
{
    if (pager == nullptr || pager == stdout)
        return;
    if (cancel_pressed)
        fputs(_("Interrupted\n"), pager);
    pclose(pager);
    restore_broken_pipe_trap();
}

/* ----------------------------------------------------------------
 * Display lines
 * ----------------------------------------------------------------
 */

enum DisplayCharKind
{
    DISPLAY_NEWLINE,
    DISPLAY_CARRIAGE_RETURN,    /* shown as "\r" */
    DISPLAY_TAB,                /* blanks to the next multiple of 8 */
    DISPLAY_BYTE_CONTROL,       /* shown as "\xNN" */
    DISPLAY_MULTIBYTE_CONTROL,  /* shown as "\uNNNN" */
    DISPLAY_PLAIN,              /* copied as it is */
};

struct DisplayChar
{
    DisplayCharKind kind;
    int byte_length;
    int width; /* display width of a plain character */
};

static constexpr int TAB_STOP = 8;

/*
 * Classifies the character at text. False at the end of the walk: a NUL, no bytes left,
 * or a character whose bytes would run past the ones we were given.
 */
static bool
next_display_char(const unsigned char *text, int bytes_left, int encoding, DisplayChar *out)
{
    if (bytes_left <= 0 || *text == '\0')
        return false;
    int byte_length = ZKcharLength((const char *) text, encoding);
    if (byte_length > bytes_left)
        return false;
    int width = ZKcharDisplayWidth((const char *) text, encoding);

    out->byte_length = byte_length;
    out->width = width;
    if (byte_length == 1) {
        if (*text == '\n')
            out->kind = DISPLAY_NEWLINE;
        else if (*text == '\r')
            out->kind = DISPLAY_CARRIAGE_RETURN;
        else if (*text == '\t')
            out->kind = DISPLAY_TAB;
        else if (width < 0)
            out->kind = DISPLAY_BYTE_CONTROL;
        else
            out->kind = DISPLAY_PLAIN;
    } else {
        out->kind = width < 0 ? DISPLAY_MULTIBYTE_CONTROL : DISPLAY_PLAIN;
    }
    return true;
}

void
measure_display_text(const unsigned char *text, int length, int encoding, int *width,
                     int *line_count, int *formatted_size)
{
    int line_width = 0;
    int widest = 0;
    int lines = 1;
    int size = 0;
    DisplayChar ch;

    while (next_display_char(text, length, encoding, &ch)) {
        switch (ch.kind) {
        case DISPLAY_NEWLINE:
            widest = Max(widest, line_width);
            line_width = 0;
            lines++;
            size++;
            break;
        case DISPLAY_CARRIAGE_RETURN:
            line_width += 2;
            size += 2;
            break;
        case DISPLAY_TAB: {
            int blanks = TAB_STOP - line_width % TAB_STOP;
            line_width += blanks;
            size += blanks;
            break;
        }
        case DISPLAY_BYTE_CONTROL:
            line_width += 4;
            size += 4;
            break;
        case DISPLAY_MULTIBYTE_CONTROL:
            line_width += 6;
            size += 6;
            break;
        case DISPLAY_PLAIN:
            line_width += ch.width;
            size += ch.byte_length;
            break;
        }
        text += ch.byte_length;
        length -= ch.byte_length;
    }
    widest = Max(widest, line_width);
    size++; /* the terminating NUL */

    if (width != nullptr)
        *width = widest;
    if (line_count != nullptr)
        *line_count = lines;
    if (formatted_size != nullptr)
        *formatted_size = size;
}

/*
 * lines[0].text points to a buffer of at least the formatted size; line_count is the
 * number of entries of lines, which must be at least the measured line count plus one for
 * the null entry that ends the array.
 */
void
format_display_lines(const unsigned char *text, int length, int encoding, TextLine *lines,
                     int line_count)
{
    char *out = lines->text;
    int line_width = 0;
    int entries_left = line_count;
    DisplayChar ch;

    if (entries_left <= 0)
        exit(1);

    while (next_display_char(text, length, encoding, &ch)) {
        switch (ch.kind) {
        case DISPLAY_NEWLINE:
            *out++ = '\0';
            lines->width = line_width;
            lines++;
            if (--entries_left == 0)
                exit(1);
            lines->text = out;
            line_width = 0;
            break;
        case DISPLAY_CARRIAGE_RETURN:
            *out++ = '\\';
            *out++ = 'r';
            line_width += 2;
            break;
        case DISPLAY_TAB:
            do {
                *out++ = ' ';
                line_width++;
            } while (line_width % TAB_STOP != 0);
            break;
        case DISPLAY_BYTE_CONTROL:
            qz_snprintf(out, 5, "\\x%02X", *text);
            out += 4;
            line_width += 4;
            break;
        case DISPLAY_MULTIBYTE_CONTROL:
            if (encoding == utf8_encoding_id())
                qz_snprintf(out, 7, "\\u%04X", (unsigned int) utf8_to_unicode(text));
            else
                memcpy(out, "\\u????", 6);
            out += 6;
            line_width += 6;
            break;
        case DISPLAY_PLAIN:
            memcpy(out, text, ch.byte_length);
            out += ch.byte_length;
            line_width += ch.width;
            break;
        }
        text += ch.byte_length;
        length -= ch.byte_length;
    }
    *out = '\0';
    lines->width = line_width;
    if (--entries_left == 0)
        exit(1);
    lines[1].text = nullptr;
}

int
string_display_width(const unsigned char *text, int length, int encoding)
{
    int width = 0;

    while (length > 0) {
        int byte_length = ZKcharLength((const char *) text, encoding);
        if (byte_length > length)
            break;
        int char_width = ZKcharDisplayWidth((const char *) text, encoding);
        if (char_width > 0)
            width += char_width;
        text += byte_length;
        length -= byte_length;
    }
    return width;
}

/*
 * Used on formatted display lines. The first character is always taken, so that a
 * column narrower than one wide character still makes progress.
 */
int
prefix_width_within(const unsigned char *text, int *width, int encoding)
{
    const unsigned char *start = text;
    const unsigned char *end = text + strlen((const char *) text);
    int used = 0;

    while (*text != '\0') {
        int char_width = ZKcharDisplayWidth((const char *) text, encoding);
        if (text > start && used + char_width > *width)
            break;
        used += char_width;
        text += ZKcharLength((const char *) text, encoding);
        /* A broken multibyte character at the end must not carry us past it. */
        if (text > end)
            text = end;
    }
    *width = used;
    return (int) (text - start);
}

/* ----------------------------------------------------------------
 * UTF-8 validation
 * ----------------------------------------------------------------
 */

static inline bool
is_continuation_byte(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

/*
 * Overlong forms, surrogates, code points beyond U+10FFFF and the noncharacters
 * U+nFFFE/U+nFFFF of the supplementary planes are refused. The tests stop at the first
 * byte that is not a continuation byte, so they never read past a terminating NUL.
 */
int
utf8_sequence_length(const unsigned char *bytes)
{
    unsigned char c0 = bytes[0];

    if (c0 < 0x80)
        return 1;

    if ((c0 & 0xE0) == 0xC0) {
        if (is_continuation_byte(bytes[1]) && (c0 & 0x1F) > 1)
            return 2;
        return -1;
    }

    if ((c0 & 0xF0) == 0xE0) {
        if (!is_continuation_byte(bytes[1]) || ((c0 & 0x0F) == 0 && (bytes[1] & 0x20) == 0)
            || !is_continuation_byte(bytes[2]))
            return -1;
        /* ED A0..ED BF start the surrogates U+D800..U+DFFF. */
        if ((c0 & 0x0F) == 0x0D && (bytes[1] & 0x20) != 0)
            return -1;
        return 3;
    }

    if ((c0 & 0xF8) == 0xF0) {
        if (!is_continuation_byte(bytes[1]) || !is_continuation_byte(bytes[2])
            || !is_continuation_byte(bytes[3]))
            return -1;
        int plane = ((c0 & 0x07) << 2) | ((bytes[1] & 0x30) >> 4);
        if (plane < 1 || plane > 16)
            return -1;
        if ((bytes[1] & 0x0F) == 0x0F && (bytes[2] & 0x3F) == 0x3F && (bytes[3] & 0x3E) == 0x3E)
            return -1;
        return 4;
    }

    return -1;
}

/*
 * Drops every byte that does not start a valid character. Nothing is written to a text
 * that is valid already, so valid texts may live in read-only memory.
 */
void
utf8_strip_invalid(char *text)
{
    unsigned char *in = (unsigned char *) text;
    unsigned char *out = in;

    while (*in != '\0') {
        int length = utf8_sequence_length(in);
        if (length < 0) {
            in++;
            continue;
        }
        if (out != in)
            memmove(out, in, length);
        in += length;
        out += length;
    }
    if (out != in)
        *out = '\0';
}

int
utf8_encoding_id(void)
{
    static int utf8_id = -1;

    if (utf8_id < 0)
        utf8_id = ZKencodingFromName("utf8");
    return utf8_id;
}

char *
validate_client_text(char *text, int encoding)
{
    if (encoding == utf8_encoding_id())
        utf8_strip_invalid(text);
    return text;
}
