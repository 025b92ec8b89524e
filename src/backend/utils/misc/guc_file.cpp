/*
 * guc_file.cpp
 *    The configuration files: the scanner and line parser that turn "norvexdb.conf", the
 *    files and directories it includes and "norvexdb.auto.conf" into a list of name/value
 *    items, and the pass that checks the names and applies the values.
 *
 * The scanner is hand-written and yields the token classes of the file format: the longest
 * match wins, and on equal length the earlier class of the token table. It reads the file
 * through a buffer that starts at 16 kB and grows for a token that does not fit. One line
 * counter serves the whole process; ParseConfigFp saves and restores it, so that an included
 * file numbers its own lines, and frees the buffers on every exit, an ERROR included. Scanner
 * failures (out of memory, a read error) end the file with an error entry, never the process.
 *
 * Invariants: no token holds a NUL byte (a NUL is a syntax error at its line); scanning takes
 * time linear in the file's length, because the rest of a line with a syntax error is skipped
 * without being scanned again.
 *
 * Items live in the caller's memory context (ProcessConfigFile uses a temporary one); only
 * assigned values and their source locations survive, in GUCMemoryContext.
 */
#include "norvex.h"

#include <sys/stat.h>

#include "miscadmin.h"
#include "mb/qz_wchar.h"
#include "port/qz_qsort.h"
#include "storage/fd.h"
#include "utils/guc_tables.h"
#include "utils/memutils.h"
#include "utils/timestamp.h"

/* Includes may nest this deep below the main file. */
#define CONF_FILE_MAX_DEPTH 10

/* A file is abandoned after this many syntax errors. */
#define MAX_SYNTAX_ERRORS 100

#define SCANNER_BUFFER_SIZE 16384

/* Token classes, in the order that breaks ties between matches of equal length. */
typedef enum ConfigToken
{
    TOKEN_EOF = 0,
    TOKEN_EOL,
    TOKEN_ID,
    TOKEN_QUALIFIED_ID,
    TOKEN_STRING,
    TOKEN_UNQUOTED_STRING,
    TOKEN_INTEGER,
    TOKEN_REAL,
    TOKEN_EQUALS,
    TOKEN_ERROR,
    TOKEN_FATAL, /* the scanner failed; its message says why */
} ConfigToken;

/* The scanner of one open file. */
typedef struct ConfigScanner
{
    FILE *fp;
    char *buffer;          /* bytes read and not yet consumed start at buffer + start */
    size_t size;
    size_t start;
    size_t end;
    bool at_eof;
    bool line_has_text;    /* something other than a newline since the last one */
    char *text;            /* the current token, terminated */
    size_t text_size;
    const char *fatal_message;
} ConfigScanner;

/* The line being read; saved and restored around each file. */
static unsigned int ConfigFileLineno;

/* ----------------------------------------------------------------
 * Scanner
 * ----------------------------------------------------------------
 */

static bool
scanner_init(ConfigScanner *scanner, FILE *fp)
{
    memset(scanner, 0, sizeof(*scanner));
    scanner->fp = fp;
    scanner->buffer = (char *) malloc(SCANNER_BUFFER_SIZE);
    scanner->text = (char *) malloc(SCANNER_BUFFER_SIZE);
    if (scanner->buffer == nullptr || scanner->text == nullptr) {
        scanner->fatal_message = "out of dynamic memory in yy_create_buffer()";
        return false;
    }
    scanner->size = SCANNER_BUFFER_SIZE;
    scanner->text_size = SCANNER_BUFFER_SIZE;
    return true;
}

static void
scanner_destroy(ConfigScanner *scanner)
{
    free(scanner->buffer);
    free(scanner->text);
}

/*
 * The byte at offset past the start of the current token, or -1 at the end of the file (or
 * after a failure, which sets fatal_message). Reads more of the file as needed.
 */
static int
peek(ConfigScanner *scanner, size_t offset)
{
    while (scanner->start + offset >= scanner->end) {
        if (scanner->at_eof || scanner->fatal_message != nullptr)
            return -1;
        /* Keep the current token at the front, and grow for a token longer than the buffer. */
        if (scanner->start > 0) {
            memmove(scanner->buffer, scanner->buffer + scanner->start,
                    scanner->end - scanner->start);
            scanner->end -= scanner->start;
            scanner->start = 0;
        }
        if (scanner->end == scanner->size) {
            char *larger = (char *) realloc(scanner->buffer, scanner->size * 2);
            if (larger == nullptr) {
                scanner->fatal_message = "out of dynamic memory in yy_get_next_buffer()";
                return -1;
            }
            scanner->buffer = larger;
            scanner->size *= 2;
        }
        size_t got = fread(scanner->buffer + scanner->end, 1, scanner->size - scanner->end,
                           scanner->fp);
        if (got == 0) {
            if (ferror(scanner->fp)) {
                scanner->fatal_message = "input in flex scanner failed";
                return -1;
            }
            scanner->at_eof = true;
        }
        scanner->end += got;
    }
    return (unsigned char) scanner->buffer[scanner->start + offset];
}

static bool
is_letter(int ch)
{
    return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || ch == '_' ||
           (ch >= 0x80 && ch <= 0xFF);
}

static bool
is_digit(int ch)
{
    return ch >= '0' && ch <= '9';
}

static bool
is_hex_digit(int ch)
{
    return is_digit(ch) || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F');
}

static bool
is_ascii_letter(int ch)
{
    return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z');
}

/* Length of letter (letter | digit)* at offset, 0 when none. */
static size_t
match_identifier(ConfigScanner *scanner, size_t offset)
{
    if (!is_letter(peek(scanner, offset)))
        return 0;
    size_t n = 1;
    while (is_letter(peek(scanner, offset + n)) || is_digit(peek(scanner, offset + n)))
        n++;
    return n;
}

static size_t
match_qualified_identifier(ConfigScanner *scanner, size_t id_length)
{
    if (id_length == 0 || peek(scanner, id_length) != '.')
        return 0;
    size_t second = match_identifier(scanner, id_length + 1);
    return second == 0 ? 0 : id_length + 1 + second;
}

/*
 * A quoted string: a quote, then characters other than quote, backslash and newline, a
 * backslash with any character but newline, or two quotes, then a quote. A quote followed by
 * another may close the string or be half of a doubled quote; the longest match wins.
 * No token holds a NUL byte: values are C strings, and a NUL would cut one short.
 */
static size_t
match_quoted_string(ConfigScanner *scanner)
{
    if (peek(scanner, 0) != '\'')
        return 0;

    size_t longest = 0;
    size_t i = 1;
    for (;;) {
        int ch = peek(scanner, i);

        if (ch == '\'') {
            longest = i + 1;
            if (peek(scanner, i + 1) != '\'')
                break;
            i += 2;
        } else if (ch == '\\') {
            int next = peek(scanner, i + 1);
            if (next < 0 || next == '\n' || next == '\0')
                break;
            i += 2;
        } else if (ch < 0 || ch == '\n' || ch == '\0') {
            break;
        } else {
            i++;
        }
    }
    return longest;
}

static size_t
match_unquoted_string(ConfigScanner *scanner)
{
    if (!is_letter(peek(scanner, 0)))
        return 0;
    size_t n = 1;
    for (;;) {
        int ch = peek(scanner, n);
        if (!is_letter(ch) && !is_digit(ch) && ch != '-' && ch != '.' && ch != '_' &&
            ch != ':' && ch != '/')
            break;
        n++;
    }
    return n;
}

/* An optional sign, decimal digits or "0x" and hexadecimal digits, then ASCII letters. */
static size_t
match_integer(ConfigScanner *scanner)
{
    size_t sign = (peek(scanner, 0) == '+' || peek(scanner, 0) == '-') ? 1 : 0;
    size_t longest = 0;

    size_t n = sign;
    while (is_digit(peek(scanner, n)))
        n++;
    if (n > sign) {
        while (is_ascii_letter(peek(scanner, n)))
            n++;
        longest = n;
    }

    if (peek(scanner, sign) == '0' && peek(scanner, sign + 1) == 'x' &&
        is_hex_digit(peek(scanner, sign + 2))) {
        n = sign + 2;
        while (is_hex_digit(peek(scanner, n)))
            n++;
        while (is_ascii_letter(peek(scanner, n)))
            n++;
        longest = Max(longest, n);
    }
    return longest;
}

/* An optional sign, digits, a point, digits, and an optional exponent with its digits. */
static size_t
match_real(ConfigScanner *scanner)
{
    size_t n = (peek(scanner, 0) == '+' || peek(scanner, 0) == '-') ? 1 : 0;

    while (is_digit(peek(scanner, n)))
        n++;
    if (peek(scanner, n) != '.')
        return 0;
    n++;
    while (is_digit(peek(scanner, n)))
        n++;
    if (peek(scanner, n) == 'e' || peek(scanner, n) == 'E') {
        size_t e = n + 1;
        if (peek(scanner, e) == '+' || peek(scanner, e) == '-')
            e++;
        if (is_digit(peek(scanner, e))) {
            while (is_digit(peek(scanner, e)))
                e++;
            n = e;
        }
    }
    return n;
}

/* Makes the next length bytes the current token's text and consumes them. */
static bool
take_token(ConfigScanner *scanner, size_t length)
{
    if (length + 1 > scanner->text_size) {
        char *larger = (char *) realloc(scanner->text, length + 1);
        if (larger == nullptr) {
            scanner->fatal_message = "out of dynamic memory in yy_get_next_buffer()";
            return false;
        }
        scanner->text = larger;
        scanner->text_size = length + 1;
    }
    memcpy(scanner->text, scanner->buffer + scanner->start, length);
    scanner->text[length] = '\0';
    scanner->start += length;
    return true;
}

static ConfigToken
next_token(ConfigScanner *scanner)
{
    for (;;) {
        int ch = peek(scanner, 0);

        if (ch < 0) {
            if (scanner->fatal_message != nullptr)
                return TOKEN_FATAL;
            /* The end of the file ends an unfinished last line, for numbering. */
            if (scanner->line_has_text) {
                ConfigFileLineno++;
                scanner->line_has_text = false;
            }
            scanner->text[0] = '\0';
            return TOKEN_EOF;
        }

        if (ch == '\n') {
            take_token(scanner, 1);
            ConfigFileLineno++;
            scanner->line_has_text = false;
            return TOKEN_EOL;
        }
        scanner->line_has_text = true;

        if (ch == ' ' || ch == '\t' || ch == '\r') {
            size_t n = 1;
            while (peek(scanner, n) == ' ' || peek(scanner, n) == '\t' || peek(scanner, n) == '\r')
                n++;
            scanner->start += n;
            continue;
        }
        if (ch == '#') {
            /* A NUL byte ends a comment too, and is then refused as a character. */
            size_t n = 1;
            int next;
            while ((next = peek(scanner, n)) >= 0 && next != '\n' && next != '\0')
                n++;
            scanner->start += n;
            continue;
        }

        /* Every other class; the longest match wins, the earlier class on a tie. */
        size_t id = match_identifier(scanner, 0);
        struct
        {
            ConfigToken token;
            size_t length;
        } candidates[] = {
            {TOKEN_ID, id},
            {TOKEN_QUALIFIED_ID, match_qualified_identifier(scanner, id)},
            {TOKEN_STRING, match_quoted_string(scanner)},
            {TOKEN_UNQUOTED_STRING, match_unquoted_string(scanner)},
            {TOKEN_INTEGER, match_integer(scanner)},
            {TOKEN_REAL, match_real(scanner)},
            {TOKEN_EQUALS, (size_t) (ch == '=' ? 1 : 0)},
            {TOKEN_ERROR, 1},
        };
        if (scanner->fatal_message != nullptr)
            return TOKEN_FATAL;

        ConfigToken best = TOKEN_ERROR;
        size_t best_length = 0;
        for (const auto &candidate : candidates) {
            if (candidate.length > best_length) {
                best = candidate.token;
                best_length = candidate.length;
            }
        }
        if (!take_token(scanner, best_length))
            return TOKEN_FATAL;
        return best;
    }
}

/*
 * Consumes the rest of the current line up to its newline, without making tokens of it:
 * after a syntax error nothing more of the line is used, and scanning it token by token
 * could take time quadratic in its length (a line of unclosed quotes is scanned to its
 * end from every quote).
 */
static void
skip_rest_of_line(ConfigScanner *scanner)
{
    int ch;

    while ((ch = peek(scanner, 0)) >= 0 && ch != '\n')
        scanner->start++;
}

/* ----------------------------------------------------------------
 * Items
 * ----------------------------------------------------------------
 */

static void
append_item(ConfigVariable *item, ConfigVariable **head_p, ConfigVariable **tail_p)
{
    item->next = nullptr;
    if (*head_p == nullptr)
        *head_p = item;
    else
        (*tail_p)->next = item;
    *tail_p = item;
}

void
record_config_file_error(const char *errmsg, const char *config_file, int lineno,
                         ConfigVariable **head_p, ConfigVariable **tail_p)
{
    ConfigVariable *item = (ConfigVariable *) palloc0(sizeof(ConfigVariable));

    item->errmsg = pstrdup(errmsg);
    item->filename = config_file ? pstrdup(config_file) : nullptr;
    item->sourceline = lineno;
    item->ignore = true;
    append_item(item, head_p, tail_p);
}

void
FreeConfigVariables(ConfigVariable *list)
{
    while (list != nullptr) {
        ConfigVariable *next = list->next;

        if (list->name)
            pfree(list->name);
        if (list->value)
            pfree(list->value);
        if (list->errmsg)
            pfree(list->errmsg);
        if (list->filename)
            pfree(list->filename);
        pfree(list);
        list = next;
    }
}

char *
DeescapeQuotedString(const char *s)
{
    size_t len = strlen(s);
    Assert(len >= 2 && s[0] == '\'' && s[len - 1] == '\'');

    /* The text without its quotes can only shrink. */
    char *newStr = (char *) palloc(len);
    size_t j = 0;

    for (size_t i = 1; i < len - 1; i++) {
        if (s[i] == '\\') {
            i++;
            switch (s[i]) {
                case 'b':
                    newStr[j] = '\b';
                    break;
                case 'f':
                    newStr[j] = '\f';
                    break;
                case 'n':
                    newStr[j] = '\n';
                    break;
                case 'r':
                    newStr[j] = '\r';
                    break;
                case 't':
                    newStr[j] = '\t';
                    break;
                case '0':
                case '1':
                case '2':
                case '3':
                case '4':
                case '5':
                case '6':
                case '7': {
                    /* One to three octal digits give one byte. */
                    int octVal = 0;
                    int k;
                    for (k = 0; k < 3 && s[i + k] >= '0' && s[i + k] <= '7'; k++)
                        octVal = (octVal << 3) + (s[i + k] - '0');
                    i += (size_t) (k - 1);
                    newStr[j] = (char) (octVal & 0xFF);
                    break;
                }
                default:
                    newStr[j] = s[i];
                    break;
            }
        } else if (s[i] == '\'' && s[i + 1] == '\'') {
            /* A doubled quote stands for one. */
            newStr[j] = s[++i];
        } else {
            newStr[j] = s[i];
        }
        j++;
    }
    newStr[j] = '\0';
    return newStr;
}

/* ----------------------------------------------------------------
 * Files
 * ----------------------------------------------------------------
 */

static bool
is_blank_name(const char *name)
{
    return strspn(name, " \t\r\n") == strlen(name);
}

char *
AbsoluteConfigLocation(const char *location, const char *calling_file)
{
    char abs_path[MAXQZPATH];

    /* POSIX paths have no drive letters and no backslash separators. */
    if (location[0] == '/')
        return pstrdup(location);

    if (calling_file != nullptr) {
        strlcpy(abs_path, calling_file, sizeof(abs_path));
        get_parent_directory(abs_path);
        join_path_components(abs_path, abs_path, location);
    } else if (DataDir != nullptr) {
        join_path_components(abs_path, DataDir, location);
    } else {
        char *absolute = make_absolute_path(location);
        strlcpy(abs_path, absolute ? absolute : location, sizeof(abs_path));
        free(absolute);
    }
    canonicalize_path(abs_path);
    return pstrdup(abs_path);
}

bool
ParseConfigFile(const char *config_file, bool strict, const char *calling_file,
                int calling_lineno, int depth, int elevel, ConfigVariable **head_p,
                ConfigVariable **tail_p)
{
    if (is_blank_name(config_file)) {
        ereport(elevel, errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                errmsg("empty configuration file name: \"%s\"", config_file));
        record_config_file_error("empty configuration file name", calling_file, calling_lineno,
                                 head_p, tail_p);
        return false;
    }

    if (depth > CONF_FILE_MAX_DEPTH) {
        ereport(elevel, errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
                errmsg("could not open configuration file \"%s\": maximum nesting depth "
                       "exceeded",
                       config_file));
        record_config_file_error("nesting depth exceeded", calling_file, calling_lineno, head_p,
                                 tail_p);
        return false;
    }

    char *abs_path = AbsoluteConfigLocation(config_file, calling_file);

    /* Only a file that includes itself directly is caught; longer cycles hit the depth. */
    if (calling_file != nullptr && strcmp(abs_path, calling_file) == 0) {
        ereport(elevel, errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                errmsg("configuration file recursion in \"%s\"", calling_file));
        record_config_file_error("configuration file recursion", calling_file, calling_lineno,
                                 head_p, tail_p);
        pfree(abs_path);
        return false;
    }

    bool OK = true;
    FILE *fp = AllocateFile(abs_path, "r");
    if (fp == nullptr) {
        if (strict) {
            ereport(elevel, errcode_for_file_access(),
                    errmsg("could not open configuration file \"%s\": %m", abs_path));
            char *message = psprintf("could not open file \"%s\"", abs_path);
            record_config_file_error(message, calling_file, calling_lineno, head_p, tail_p);
            pfree(message);
            OK = false;
        } else {
            ereport(LOG, errmsg("skipping missing configuration file \"%s\"", abs_path));
        }
    } else {
        OK = ParseConfigFp(fp, abs_path, depth, elevel, head_p, tail_p);
        FreeFile(fp);
    }
    pfree(abs_path);
    return OK;
}

/* Runs an include directive; false when the included file or directory fails. */
static bool
process_include(const char *directive, const char *value, const char *config_file,
                int lineno, int depth, int elevel, ConfigVariable **head_p,
                ConfigVariable **tail_p)
{
    if (guc_name_compare(directive, "include_dir") == 0)
        return ParseConfigDirectory(value, config_file, lineno, depth + 1, elevel, head_p,
                                    tail_p);
    if (guc_name_compare(directive, "include_if_exists") == 0)
        return ParseConfigFile(value, false, config_file, lineno, depth + 1, elevel, head_p,
                               tail_p);
    return ParseConfigFile(value, true, config_file, lineno, depth + 1, elevel, head_p, tail_p);
}

static bool
is_include_directive(const char *name)
{
    return guc_name_compare(name, "include_dir") == 0 ||
           guc_name_compare(name, "include_if_exists") == 0 ||
           guc_name_compare(name, "include") == 0;
}

/* The line grammar over one open file; ParseConfigFp owns the scanner's buffers. */
static bool
parse_config_lines(ConfigScanner *scanner, FILE *fp, const char *config_file, int depth,
                   int elevel, ConfigVariable **head_p, ConfigVariable **tail_p)
{
    bool OK = true;
    int errorcount = 0;

    if (!scanner_init(scanner, fp)) {
        ereport(elevel, errcode(ERRCODE_CONFIG_FILE_ERROR),
                errmsg("%s at file \"%s\" line %u", scanner->fatal_message, config_file,
                       ConfigFileLineno));
        record_config_file_error(scanner->fatal_message, config_file, (int) ConfigFileLineno,
                                 head_p, tail_p);
        return false;
    }

    ConfigToken token;
    while ((token = next_token(scanner)) != TOKEN_EOF) {
        char *opt_name = nullptr;
        char *opt_value = nullptr;

        if (token == TOKEN_FATAL)
            break;
        if (token == TOKEN_EOL)
            continue; /* empty or comment line */

        /* name [=] value end-of-line */
        if (token != TOKEN_ID && token != TOKEN_QUALIFIED_ID)
            goto parse_error;
        opt_name = pstrdup(scanner->text);

        token = next_token(scanner);
        if (token == TOKEN_EQUALS)
            token = next_token(scanner);
        if (token != TOKEN_ID && token != TOKEN_STRING && token != TOKEN_INTEGER &&
            token != TOKEN_REAL && token != TOKEN_UNQUOTED_STRING)
            goto parse_error;
        opt_value = token == TOKEN_STRING ? DeescapeQuotedString(scanner->text)
                                          : pstrdup(scanner->text);

        token = next_token(scanner);
        if (token != TOKEN_EOL && token != TOKEN_EOF)
            goto parse_error;

        if (is_include_directive(opt_name)) {
            if (!process_include(opt_name, opt_value, config_file, (int) ConfigFileLineno - 1,
                                 depth, elevel, head_p, tail_p))
                OK = false;
            pfree(opt_name);
            pfree(opt_value);
        } else {
            ConfigVariable *item = (ConfigVariable *) palloc0(sizeof(ConfigVariable));

            item->name = opt_name;
            item->value = opt_value;
            item->filename = pstrdup(config_file);
            item->sourceline = (int) ConfigFileLineno - 1;
            append_item(item, head_p, tail_p);
        }
        if (token == TOKEN_EOF)
            break;
        continue;

    parse_error:
        if (token == TOKEN_FATAL)
            break;
        if (opt_name)
            pfree(opt_name);
        if (opt_value)
            pfree(opt_value);

        if (token == TOKEN_EOL || token == TOKEN_EOF) {
            ereport(elevel, errcode(ERRCODE_SYNTAX_ERROR),
                    errmsg("syntax error in file \"%s\" line %u, near end of line", config_file,
                           ConfigFileLineno - 1));
            record_config_file_error("syntax error", config_file, (int) ConfigFileLineno - 1,
                                     head_p, tail_p);
        } else {
            ereport(elevel, errcode(ERRCODE_SYNTAX_ERROR),
                    errmsg("syntax error in file \"%s\" line %u, near token \"%s\"",
                           config_file, ConfigFileLineno, scanner->text));
            record_config_file_error("syntax error", config_file, (int) ConfigFileLineno,
                                     head_p, tail_p);
        }
        OK = false;
        errorcount++;

        /* A file that is not a configuration file at all would fill the log. */
        if (errorcount >= MAX_SYNTAX_ERRORS || elevel <= DEBUG1) {
            ereport(elevel, errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
                    errmsg("too many syntax errors found, abandoning file \"%s\"", config_file));
            break;
        }

        /* Go on after the end of the offending line. */
        if (token != TOKEN_EOL && token != TOKEN_EOF && token != TOKEN_FATAL) {
            skip_rest_of_line(scanner);
            token = next_token(scanner);
        }
        if (token != TOKEN_EOL)
            break;
    }

    if (scanner->fatal_message != nullptr) {
        ereport(elevel, errcode(ERRCODE_CONFIG_FILE_ERROR),
                errmsg("%s at file \"%s\" line %u", scanner->fatal_message, config_file,
                       ConfigFileLineno));
        record_config_file_error(scanner->fatal_message, config_file, (int) ConfigFileLineno,
                                 head_p, tail_p);
        OK = false;
    }
    return OK;
}

bool
ParseConfigFp(FILE *fp, const char *config_file, int depth, int elevel,
              ConfigVariable **head_p, ConfigVariable **tail_p)
{
    unsigned int save_lineno = ConfigFileLineno;
    ConfigScanner scanner;
    bool OK = false;

    /*
     * The buffers come from malloc and the line counter is the whole process's: both are
     * put right on every exit, an ERROR raised at elevel or by a nested include included.
     */
    memset(&scanner, 0, sizeof(scanner));
    ConfigFileLineno = 1;
    QZ_TRY();
    {
        OK = parse_config_lines(&scanner, fp, config_file, depth, elevel, head_p, tail_p);
    }
    QZ_FINALLY();
    {
        scanner_destroy(&scanner);
        ConfigFileLineno = save_lineno;
    }
    QZ_END_TRY();
    return OK;
}

char **
GetConfFilesInDir(const char *includedir, const char *calling_file, int elevel,
                  int *num_filenames, char **err_msg)
{
    *num_filenames = 0;
    *err_msg = nullptr;

    if (is_blank_name(includedir)) {
        ereport(elevel, errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                errmsg("empty configuration directory name: \"%s\"", includedir));
        *err_msg = pstrdup("empty configuration directory name");
        return nullptr;
    }

    char *directory = AbsoluteConfigLocation(includedir, calling_file);
    DIR *d = AllocateDir(directory);
    if (d == nullptr) {
        ereport(elevel, errcode_for_file_access(),
                errmsg("could not open configuration directory \"%s\": %m", directory));
        *err_msg = psprintf("could not open directory \"%s\"", directory);
        pfree(directory);
        return nullptr;
    }

    int size_filenames = 32;
    char **filenames = (char **) palloc(size_filenames * sizeof(char *));
    struct dirent *de;

    while ((de = ReadDirExtended(d, directory, elevel)) != nullptr) {
        size_t len = strlen(de->d_name);

        /* Only visible files ending in ".conf" with something before it. */
        if (len < 6 || de->d_name[0] == '.' || strcmp(de->d_name + len - 5, ".conf") != 0)
            continue;

        char filename[MAXQZPATH];
        join_path_components(filename, directory, de->d_name);
        canonicalize_path(filename);

        struct stat st;
        if (stat(filename, &st) != 0) {
            /* Most likely removed since the listing. */
            ereport(elevel, errcode_for_file_access(),
                    errmsg("could not stat file \"%s\": %m", filename));
            *err_msg = psprintf("could not stat file \"%s\"", filename);
            for (int i = 0; i < *num_filenames; i++)
                pfree(filenames[i]);
            pfree(filenames);
            filenames = nullptr;
            *num_filenames = 0;
            break;
        }
        if (S_ISDIR(st.st_mode))
            continue;

        if (*num_filenames >= size_filenames) {
            size_filenames += 32;
            filenames = (char **) repalloc(filenames, size_filenames * sizeof(char *));
        }
        filenames[(*num_filenames)++] = pstrdup(filename);
    }
    FreeDir(d);
    pfree(directory);

    if (filenames != nullptr && *num_filenames > 0)
        qz_qsort(filenames, (size_t) *num_filenames, sizeof(char *), qz_qsort_strcmp);
    return filenames;
}

bool
ParseConfigDirectory(const char *includedir, const char *calling_file, int calling_lineno,
                     int depth, int elevel, ConfigVariable **head_p, ConfigVariable **tail_p)
{
    char *err_msg;
    int num_filenames;
    char **filenames =
        GetConfFilesInDir(includedir, calling_file, elevel, &num_filenames, &err_msg);

    if (filenames == nullptr) {
        record_config_file_error(err_msg, calling_file, calling_lineno, head_p, tail_p);
        return false;
    }

    bool status = true;
    for (int i = 0; i < num_filenames; i++) {
        if (!ParseConfigFile(filenames[i], true, calling_file, calling_lineno, depth, elevel,
                             head_p, tail_p)) {
            status = false;
            break;
        }
    }
    for (int i = 0; i < num_filenames; i++)
        pfree(filenames[i]);
    pfree(filenames);
    return status;
}

/* ----------------------------------------------------------------
 * Reading and applying the files
 * ----------------------------------------------------------------
 */

void
ProcessConfigFile(GucContext context)
{
    Assert((context == QZC_OVERHOLD && !IsUnderOverhold) || context == QZC_SIGHUP);

    /* The overhold reports file problems; its children would only repeat them. */
    int elevel = IsUnderOverhold ? DEBUG2 : LOG;

    MemoryContext config_cxt = AllocSetContextCreate(CurrentMemoryContext,
                                                     "config file processing",
                                                     MEMCTX_SIZES_DEFAULT);
    MemoryContext caller_cxt = MemoryContextSwitchTo(config_cxt);

    (void) ProcessConfigFileInternal(context, true, elevel);

    MemoryContextSwitchTo(caller_cxt);
    MemoryContextDelete(config_cxt);
}

static bool
holds_secret(const char *name)
{
    ConfigSettingRecord *record = find_option(name, false, true, DEBUG5);

    return record != nullptr && (record->flags & GUC_SECRET_VALUE) != 0;
}

ConfigVariable *
ProcessConfigFileInternal(GucContext context, bool applySettings, int elevel)
{
    bool error = false;
    bool applying = false;
    const char *ConfFileWithError = ConfigFileName;
    ConfigVariable *head = nullptr;
    ConfigVariable *tail = nullptr;
    ConfigVariable *item;

    Assert(ConfigFileName != nullptr);

    if (!ParseConfigFile(ConfigFileName, true, nullptr, 0, 0, elevel, &head, &tail)) {
        error = true;
        goto bail_out;
    }

    if (DataDir == nullptr) {
        /*
         * The first read at start: where the data directory is decides which automatic file
         * to read, so only the last data_directory line counts now.
         */
        ConfigVariable *last = nullptr;

        for (item = head; item; item = item->next) {
            if (!item->ignore && strcmp(item->name, "data_directory") == 0)
                last = item;
        }
        if (last != nullptr)
            last->next = nullptr;
        head = tail = last;
        if (head == nullptr)
            return nullptr;
    } else if (!ParseConfigFile(QZ_AUTOCONF_FILENAME, false, nullptr, 0, 0, elevel, &head,
                                &tail)) {
        error = true;
        ConfFileWithError = QZ_AUTOCONF_FILENAME;
        goto bail_out;
    }

    {
        int num_vars;
        ConfigSettingRecord **vars = get_guc_variables(&num_vars);

        for (int i = 0; i < num_vars; i++)
            vars[i]->status &= ~IN_FILE;

        /* Check the names; only the last occurrence of a spelling applies. */
        for (item = head; item; item = item->next) {
            if (item->ignore)
                continue;

            ConfigSettingRecord *record = find_option(item->name, false, true, elevel);
            if (record != nullptr) {
                if (record->status & IN_FILE) {
                    for (ConfigVariable *pitem = head; pitem != item; pitem = pitem->next) {
                        if (!pitem->ignore && strcmp(pitem->name, item->name) == 0)
                            pitem->ignore = true;
                    }
                }
                record->status |= IN_FILE;
            } else if (!valid_custom_variable_name(item->name)) {
                /* Unknown module settings pass, so that every process decides alike. */
                ereport(elevel, errcode(ERRCODE_UNDEFINED_OBJECT),
                        errmsg("unrecognized configuration parameter \"%s\" in file \"%s\" "
                               "line %d",
                               item->name, item->filename, item->sourceline));
                item->errmsg = pstrdup("unrecognized configuration parameter");
                error = true;
                ConfFileWithError = item->filename;
            }
        }

        if (error) {
            pfree(vars);
            goto bail_out;
        }

        /* Settings removed from the files go back to their defaults. */
        for (int i = 0; i < num_vars; i++) {
            ConfigSettingRecord *gconf = vars[i];

            if (gconf->reset_source != QZC_S_FILE || (gconf->status & IN_FILE))
                continue;
            if (gconf->context < QZC_SIGHUP) {
                gconf->status |= RESTART_PENDING;
                ereport(elevel, errcode(ERRCODE_CANT_CHANGE_RUNTIME_PARAM),
                        errmsg("parameter \"%s\" cannot be changed without restarting the "
                               "server",
                               gconf->name));
                char *message = psprintf(_("parameter \"%s\" cannot be changed without "
                                           "restarting the server"),
                                         gconf->name);
                record_config_file_error(message, nullptr, 0, &head, &tail);
                pfree(message);
                error = true;
                continue;
            }

            if (!applySettings)
                continue;

            /* The file's source no longer holds; defaults may now take over. */
            if (gconf->reset_source == QZC_S_FILE)
                gconf->reset_source = QZC_S_DEFAULT;
            if (gconf->source == QZC_S_FILE)
                set_setting_source(gconf, QZC_S_DEFAULT);
            for (SettingStackEntry *stack = gconf->stack; stack; stack = stack->prev) {
                if (stack->source == QZC_S_FILE)
                    stack->source = QZC_S_DEFAULT;
            }
            if (set_config_option(gconf->name, nullptr, context, QZC_S_DEFAULT, ACTION_SET,
                                  true, 0, false) > 0 &&
                context == QZC_SIGHUP)
                ereport(elevel, errmsg("parameter \"%s\" removed from configuration file, "
                                       "reset to default",
                                       gconf->name));
        }
        pfree(vars);
    }

    if (context == QZC_SIGHUP && applySettings) {
        apply_environment_defaults();
        apply_default_abbreviations();
        /* SQL_ASCII in processes not connected to a database. */
        SetConfigOption("client_encoding", GetDatabaseEncodingName(), QZC_BACKEND,
                        QZC_S_COMPUTED_DEFAULT);
    }

    applying = true;
    for (item = head; item; item = item->next) {
        char *pre_value = nullptr;

        if (item->ignore)
            continue;

        /* The overhold logs what a reload changed. */
        if (context == QZC_SIGHUP && applySettings && !IsUnderOverhold) {
            const char *preval = GetConfigOption(item->name, true, false);
            pre_value = pstrdup(preval ? preval : "");
        }

        int scres = set_config_option(item->name, item->value, context, QZC_S_FILE, ACTION_SET,
                                      applySettings, 0, false);
        if (scres > 0) {
            if (pre_value != nullptr) {
                const char *post_value = GetConfigOption(item->name, true, false);

                if (strcmp(pre_value, post_value ? post_value : "") != 0) {
                    /* A secret is never written to the log, only the fact of the change. */
                    if (holds_secret(item->name))
                        ereport(elevel, errmsg("parameter \"%s\" changed", item->name));
                    else
                        ereport(elevel, errmsg("parameter \"%s\" changed to \"%s\"",
                                               item->name, item->value));
                }
            }
            item->applied = true;
        } else if (scres == 0) {
            error = true;
            item->errmsg = pstrdup("setting could not be applied");
            ConfFileWithError = item->filename;
        } else {
            item->applied = true;
        }

        if (scres != 0 && applySettings) {
            ConfigSettingRecord *record =
                find_option(item->name, true, false, IsUnderOverhold ? DEBUG3 : LOG);
            if (record != nullptr)
                remember_source_location(record, item->filename, item->sourceline);
        }
        if (pre_value != nullptr)
            pfree(pre_value);
    }

    if (applySettings)
        QzReloadTime = GetCurrentTimestamp();

bail_out:
    if (error && applySettings) {
        if (context == QZC_OVERHOLD)
            ereport(ERROR, errcode(ERRCODE_CONFIG_FILE_ERROR),
                    errmsg("configuration file \"%s\" contains errors", ConfFileWithError));
        else if (applying)
            ereport(elevel, errcode(ERRCODE_CONFIG_FILE_ERROR),
                    errmsg("configuration file \"%s\" contains errors; unaffected changes were "
                           "applied",
                           ConfFileWithError));
        else
            ereport(elevel, errcode(ERRCODE_CONFIG_FILE_ERROR),
                    errmsg("configuration file \"%s\" contains errors; no changes were applied",
                           ConfFileWithError));
    }
    return head;
}
