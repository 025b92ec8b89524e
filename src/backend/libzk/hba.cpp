/*
 * hba.cpp
 *    The host-based access file and the user-name map file: reading their lines (quoting,
 *    comments, continuations, included files), parsing access rules and map lines, keeping
 *    the active lists, and matching a connection against the rules and a user against a map.
 *
 * Relies on: the configuration-directory lister and path rules of the settings files, the
 * name resolver (common/ip.h), the interface list (libzk/ifaddr.h), role lookup and
 * membership (utils/acl.h) and the regular-expression engine.
 *
 * Invariants:
 *  - Every line the tokeniser keeps, and every token, lives in tokenize_context, which
 *    exists from the opening of a top-level file until free_auth_file at depth 0.
 *  - A parsed list (and every compiled expression of its tokens) lives in one context of its
 *    own; the active list changes only by replacing that context whole after a load in which
 *    every line parsed, so a failed load leaves the previous list in force.
 *  - Matching raises no error: failed lookups count as non-matches.
 */
#include "norvex.h"

#include <arpa/inet.h>
#include <ctype.h>
#include <initializer_list>
#include <netinet/in.h>
#include <sys/stat.h>
#include <unistd.h>

#include "catalog/qz_collation.h"
#include "common/ip.h"
#include "lib/stringinfo.h"
#include "libzk/hba.h"
#include "libzk/ifaddr.h"
#include "libzk/oauth.h"
#include "libzk/zk_be.h"
#include "mb/qz_wchar.h"
#include "miscadmin.h"
#include "port/qz_strings.h"
#include "regex/regex.h"
#include "replication/walsender.h"
#include "storage/fd.h"
#include "utils/acl.h"
#include "utils/builtins.h"
#include "utils/guc.h"
#include "utils/guc_vars.h"
#include "utils/memutils.h"
#include "utils/varlena.h"

/* The deepest chain of included files; the top-level file is depth 0. */
#define AUTH_FILE_MAX_DEPTH 10

/* Search the whole subtree: what LDAP searches use unless told otherwise. */
#define LDAP_SCOPE_SUBTREE 2

List *parsed_hba_lines = NIL;
List *parsed_ident_lines = NIL;
static MemoryContext parsed_hba_context = nullptr;
static MemoryContext parsed_ident_context = nullptr;

/* Holds the lines and tokens of one top-level file and everything it includes. */
static MemoryContext tokenize_context = nullptr;

static const char *const UserAuthName[] = {
    "reject", "implicit reject", "trust", "ident", "password", "md5", "scram-sha-256", "gss",
    "sspi",   "pam",             "bsd",   "ldap",  "cert",     "radius", "peer",       "oauth",
};
static_assert(lengthof(UserAuthName) == USER_AUTH_LAST + 1, "one name per method");

static List *tokenize_expand_file(List *tokens, const char *outer_filename,
                                  const char *inc_filename, int elevel, int depth,
                                  char **err_msg);

bool
qz_isblank(const char c)
{
    return c == ' ' || c == '\t' || c == '\r';
}

const char *
hba_authname(UserAuth method)
{
    if ((int) method < 0 || method > USER_AUTH_LAST)
        return "unknown";
    return UserAuthName[method];
}

/* ----------------------------------------------------------------
 * Tokens
 * ----------------------------------------------------------------
 */

static AuthFileToken *
make_auth_token(const char *token, bool quoted)
{
    size_t length = strlen(token);
    /* The text shares the token's allocation. */
    auto *auth_token = (AuthFileToken *) palloc0(sizeof(AuthFileToken) + length + 1);
    auth_token->text = (char *) auth_token + sizeof(AuthFileToken);
    auth_token->quoted = quoted;
    memcpy(auth_token->text, token, length + 1);
    return auth_token;
}

static bool
token_is_keyword(const AuthFileToken *token, const char *keyword)
{
    return !token->quoted && strcmp(token->text, keyword) == 0;
}

static bool
token_matches(const AuthFileToken *token, const char *name)
{
    return strcmp(token->text, name) == 0;
}

static void
free_compiled_regex(void *arg)
{
    qz_regfree((qz_regex_t *) arg);
}

/*
 * Compiles the expression of a token whose text begins with '/'. 0 on success (or no
 * expression); otherwise the error is reported and *err_msg set.
 */
static int
regcomp_auth_token(AuthFileToken *token, const char *filename, int line_num, char **err_msg,
                   int elevel)
{
    if (token->text[0] != '/')
        return 0;

    const char *pattern = token->text + 1;
    int pattern_length = (int) strlen(pattern);
    auto *wide = (qz_wchar *) palloc((pattern_length + 1) * sizeof(qz_wchar));
    int wide_length = qz_mb2wchar_with_len(pattern, wide, pattern_length);

    auto *regex = (qz_regex_t *) palloc0(sizeof(qz_regex_t));
    int rc = qz_regcomp(regex, wide, wide_length, REG_ADVANCED, C_COLLATION_OID);
    pfree(wide);
    if (rc != REG_OKAY) {
        char errstr[100];
        qz_regerror(rc, regex, errstr, sizeof(errstr));
        ereport(elevel, errcode(ERRCODE_INVALID_REGULAR_EXPRESSION),
                errmsg("invalid regular expression \"%s\": %s", pattern, errstr),
                errcontext("line %d of configuration file \"%s\"", line_num, filename));
        *err_msg = psprintf("invalid regular expression \"%s\": %s", pattern, errstr);
        pfree(regex);
        return rc;
    }

    /* The engine's state goes with the context that holds the token. */
    auto *callback = (MemoryContextResetCallback *) palloc0(sizeof(MemoryContextResetCallback));
    callback->func = free_compiled_regex;
    callback->arg = regex;
    MemoryContextRegisterResetCallback(CurrentMemoryContext, callback);
    token->regex = regex;
    return 0;
}

/* A copy of a token in the current context, its expression not compiled. */
static AuthFileToken *
copy_auth_token(const AuthFileToken *in)
{
    return make_auth_token(in->text, in->quoted);
}

/*
 * Runs a token's expression over the subject: REG_OKAY, REG_NOMATCH or an error code. The
 * groups asked for come back as byte ranges of subject.
 */
static int
regexec_auth_token(const char *subject, const AuthFileToken *token, size_t nmatch,
                   qz_regmatch_t pmatch[])
{
    Assert(token->text[0] == '/' && token->regex != nullptr);
    int subject_length = (int) strlen(subject);
    auto *wide = (qz_wchar *) palloc((subject_length + 1) * sizeof(qz_wchar));
    int wide_length = qz_mb2wchar_with_len(subject, wide, subject_length);

    int rc = qz_regexec(token->regex, wide, wide_length, 0, nullptr, nmatch, pmatch, 0);
    if (rc == REG_OKAY && nmatch > 0) {
        /* Positions count wide characters; the caller cuts bytes of the subject. */
        char *scratch = (char *) palloc(subject_length + MAX_MULTIBYTE_CHAR_LEN + 1);
        for (size_t i = 0; i < nmatch; i++) {
            if (pmatch[i].rm_so < 0)
                continue;
            pmatch[i].rm_so = qz_wchar2mb_with_len(wide, scratch, (int) pmatch[i].rm_so);
            pmatch[i].rm_eo = qz_wchar2mb_with_len(wide, scratch, (int) pmatch[i].rm_eo);
        }
        pfree(scratch);
    }
    pfree(wide);
    return rc;
}

/* Whether name matches the expression of the token (false on any failure). */
static bool
token_regex_matches(const AuthFileToken *token, const char *name)
{
    return regexec_auth_token(name, token, 0, nullptr) == REG_OKAY;
}

/* ----------------------------------------------------------------
 * Reading lines
 * ----------------------------------------------------------------
 */

/*
 * Takes the next token of the line at *lineptr into buf. Leading blanks and commas are
 * skipped; an unquoted blank or the end of the line ends the token; an unquoted '#' ends
 * the line; an unquoted ',' ends the token and sets *terminating_comma. Inside quotes a
 * doubled double quote is one literal double quote. False when there is no token.
 */
static bool
next_token(const char **lineptr, StringInfo buf, bool *initial_quote, bool *terminating_comma)
{
    const char *p = *lineptr;
    bool in_quote = false;
    bool saw_quote = false;

    resetStringInfo(buf);
    *initial_quote = false;
    *terminating_comma = false;

    while (*p != '\0' && (qz_isblank(*p) || *p == ','))
        p++;

    while (*p != '\0') {
        char c = *p;
        if (!in_quote) {
            if (qz_isblank(c))
                break;
            if (c == '#') {
                p += strlen(p); /* the rest of the line is a comment */
                break;
            }
            if (c == ',') {
                p++;
                *terminating_comma = true;
                break;
            }
            if (c == '"') {
                in_quote = true;
                saw_quote = true;
                if (buf->length == 0)
                    *initial_quote = true;
                p++;
                continue;
            }
        } else if (c == '"') {
            if (p[1] == '"') {
                appendStringInfoChar(buf, '"');
                p += 2;
            } else {
                in_quote = false;
                p++;
            }
            continue;
        }
        appendStringInfoChar(buf, c);
        p++;
    }

    *lineptr = p;
    return saw_quote || buf->length > 0;
}

/*
 * Reads one field: its tokens, separated by commas, with '@' file references spliced in.
 * NIL when the line has no more tokens.
 */
static List *
next_field_expand(const char *filename, const char **lineptr, int elevel, int depth,
                  char **err_msg)
{
    StringInfoData buf;
    bool initial_quote;
    bool trailing_comma;
    List *tokens = NIL;

    initStringInfo(&buf);
    do {
        if (!next_token(lineptr, &buf, &initial_quote, &trailing_comma))
            break;
        if (!initial_quote && buf.length > 1 && buf.data[0] == '@')
            tokens = tokenize_expand_file(tokens, filename, buf.data + 1, elevel, depth + 1,
                                          err_msg);
        else
            tokens = lappend(tokens, make_auth_token(buf.data, initial_quote));
    } while (trailing_comma && *err_msg == nullptr);
    pfree(buf.data);
    return tokens;
}

/* An included file's name: relative names are taken from the including file's directory. */
static char *
included_file_path(const char *outer_filename, const char *inc_filename)
{
    return AbsoluteConfigLocation(inc_filename, outer_filename);
}

/*
 * Splices every token of every line and field of an '@' file into tokens. The first line
 * error of that file becomes *err_msg.
 */
static List *
tokenize_expand_file(List *tokens, const char *outer_filename, const char *inc_filename,
                     int elevel, int depth, char **err_msg)
{
    char *path = included_file_path(outer_filename, inc_filename);
    FILE *file = open_auth_file(path, elevel, depth, err_msg);
    if (file == nullptr) {
        pfree(path);
        return tokens;
    }

    List *inc_lines = NIL;
    tokenize_auth_file(path, file, &inc_lines, elevel, depth);
    free_auth_file(file, depth);

    ListCell *line_cell;
    foreach (line_cell, inc_lines) {
        auto *line = (TokenizedLine *) lfirst(line_cell);
        if (line->error != nullptr) {
            *err_msg = pstrdup(line->error);
            break;
        }
        ListCell *field_cell;
        foreach (field_cell, line->fields) {
            ListCell *token_cell;
            foreach (token_cell, (List *) lfirst(field_cell))
                tokens = lappend(tokens, lfirst(token_cell));
        }
    }
    pfree(path);
    return tokens;
}

static FILE *
open_auth_file_internal(const char *filename, int elevel, int depth, bool missing_ok,
                        char **err_msg)
{
    *err_msg = nullptr;
    if (depth > AUTH_FILE_MAX_DEPTH) {
        ereport(elevel, errcode_for_file_access(),
                errmsg("could not open file \"%s\": maximum nesting depth exceeded", filename));
        *err_msg = psprintf("could not open file \"%s\": maximum nesting depth exceeded",
                            filename);
        return nullptr;
    }

    FILE *file = AllocateFile(filename, "r");
    if (file == nullptr) {
        int saved_errno = errno;
        if (missing_ok && saved_errno == ENOENT) {
            ereport(elevel, errmsg("skipping missing authentication file \"%s\"", filename));
            errno = saved_errno;
            return nullptr;
        }
        ereport(elevel, errcode_for_file_access(),
                errmsg("could not open file \"%s\": %m", filename));
        *err_msg = psprintf("could not open file \"%s\": %s", filename, strerror(saved_errno));
        errno = saved_errno;
        return nullptr;
    }

    if (depth == 0) {
        /* A load that an ERROR cut short left its context behind. */
        if (tokenize_context != nullptr)
            MemoryContextDelete(tokenize_context);
        tokenize_context =
            AllocSetContextCreate(CurrentMemoryContext, "tokenize_context",
                                  MEMCTX_SIZES_START_SMALL);
    }
    return file;
}

FILE *
open_auth_file(const char *filename, int elevel, int depth, char **err_msg)
{
    return open_auth_file_internal(filename, elevel, depth, false, err_msg);
}

void
free_auth_file(FILE *file, int depth)
{
    FreeFile(file);
    if (depth == 0 && tokenize_context != nullptr) {
        MemoryContextDelete(tokenize_context);
        tokenize_context = nullptr;
    }
}

/* Reads one physical line into buf (without its newline); false at end of file. */
static bool
read_physical_line(FILE *file, StringInfo buf)
{
    char chunk[1024];
    bool got_any = false;

    while (fgets(chunk, sizeof(chunk), file) != nullptr) {
        got_any = true;
        size_t length = strlen(chunk);
        appendBinaryStringInfo(buf, chunk, (int) length);
        if (length > 0 && chunk[length - 1] == '\n')
            break;
    }
    while (buf->length > 0 && (buf->data[buf->length - 1] == '\n' || buf->data[buf->length - 1] == '\r'))
        buf->data[--buf->length] = '\0';
    return got_any;
}

typedef struct TokenizeErrorContext
{
    const char *filename;
    int line_number;
} TokenizeErrorContext;

static void
tokenize_error_callback(void *arg)
{
    auto *context = (TokenizeErrorContext *) arg;
    errcontext("line %d of configuration file \"%s\"", context->line_number, context->filename);
}

static TokenizedLine *
make_tokenized_line(List *fields, const char *filename, int line_number, const char *raw_line,
                    const char *err_msg)
{
    auto *line = (TokenizedLine *) palloc0(sizeof(TokenizedLine));
    line->fields = fields;
    line->file_name = pstrdup(filename);
    line->line_number = line_number;
    line->raw_line = pstrdup(raw_line);
    line->error = err_msg != nullptr ? pstrdup(err_msg) : nullptr;
    return line;
}

/* Reads the files of an "include_dir" directive; the joined errors, or null. */
static char *
tokenize_include_dir(const char *outer_filename, const char *dir_name, List **tok_lines,
                     int elevel, int depth)
{
    int num_filenames;
    char *err_msg = nullptr;
    char **filenames =
        GetConfFilesInDir(dir_name, outer_filename, elevel, &num_filenames, &err_msg);
    if (filenames == nullptr)
        return err_msg;

    StringInfoData errors;
    initStringInfo(&errors);
    for (int i = 0; i < num_filenames; i++) {
        char *file_error = nullptr;
        FILE *file = open_auth_file(filenames[i], elevel, depth, &file_error);
        if (file == nullptr) {
            if (errors.length > 0)
                appendStringInfoChar(&errors, '\n');
            appendStringInfoString(&errors, file_error);
            continue;
        }
        tokenize_auth_file(filenames[i], file, tok_lines, elevel, depth);
        free_auth_file(file, depth);
    }
    return errors.length > 0 ? errors.data : nullptr;
}

/*
 * Handles an include directive (fields: the keyword, the path). True when the line was one;
 * *err_msg then holds the failure, if any.
 */
static bool
tokenize_directive(const char *filename, List *fields, List **tok_lines, int elevel, int depth,
                   char **err_msg)
{
    if (list_length(fields) != 2)
        return false;
    auto *keyword = (AuthFileToken *) linitial((List *) list_nth(fields, 0));
    auto *argument = (AuthFileToken *) linitial((List *) list_nth(fields, 1));
    bool is_include = strcmp(keyword->text, "include") == 0;
    bool is_include_if_exists = strcmp(keyword->text, "include_if_exists") == 0;
    bool is_include_dir = strcmp(keyword->text, "include_dir") == 0;
    if (!is_include && !is_include_if_exists && !is_include_dir)
        return false;

    if (is_include_dir) {
        *err_msg = tokenize_include_dir(filename, argument->text, tok_lines, elevel, depth + 1);
        return true;
    }

    char *path = included_file_path(filename, argument->text);
    FILE *file = open_auth_file_internal(path, elevel, depth + 1, is_include_if_exists, err_msg);
    if (file != nullptr) {
        tokenize_auth_file(path, file, tok_lines, elevel, depth + 1);
        free_auth_file(file, depth + 1);
    }
    pfree(path);
    return true;
}

void
tokenize_auth_file(const char *filename, FILE *file, List **tok_lines, int elevel, int depth)
{
    Assert(tokenize_context != nullptr);
    MemoryContext old_context = MemoryContextSwitchTo(tokenize_context);
    MemoryContext line_context =
        AllocSetContextCreate(tokenize_context, "tokenize_auth_file", MEMCTX_SIZES_DEFAULT);

    if (depth == 0)
        *tok_lines = NIL;

    TokenizeErrorContext callback_arg = {filename, 1};
    ErrorContextFrame frame = {error_context_stack, tokenize_error_callback, &callback_arg};
    error_context_stack = &frame;

    StringInfoData buf;
    int line_number = 1;
    for (;;) {
        MemoryContextReset(line_context);
        MemoryContextSwitchTo(line_context);
        initStringInfo(&buf);
        callback_arg.line_number = line_number;

        if (!read_physical_line(file, &buf)) {
            if (ferror(file)) {
                int saved_errno = errno;
                ereport(elevel, errcode_for_file_access(),
                        errmsg("could not read file \"%s\": %m", filename));
                MemoryContextSwitchTo(tokenize_context);
                char *err_msg =
                    psprintf("could not read file \"%s\": %s", filename, strerror(saved_errno));
                *tok_lines = lappend(*tok_lines, make_tokenized_line(NIL, filename, line_number,
                                                                      "", err_msg));
            }
            break;
        }

        /* A trailing backslash joins the next physical line. */
        int continuations = 0;
        int continuation_end = 0;
        while (buf.length > continuation_end && buf.data[buf.length - 1] == '\\') {
            buf.data[--buf.length] = '\0';
            continuation_end = buf.length;
            if (!read_physical_line(file, &buf))
                break;
            continuations++;
        }

        /* Tokens and lines outlive this line's scratch context. */
        MemoryContextSwitchTo(tokenize_context);
        char *err_msg = nullptr;
        List *fields = NIL;
        const char *lineptr = buf.data;
        while (*lineptr != '\0' && err_msg == nullptr) {
            List *field = next_field_expand(filename, &lineptr, elevel, depth, &err_msg);
            if (field != NIL)
                fields = lappend(fields, field);
        }

        if (fields != NIL || err_msg != nullptr) {
            bool directive =
                err_msg == nullptr &&
                tokenize_directive(filename, fields, tok_lines, elevel, depth, &err_msg);
            if (!directive || err_msg != nullptr)
                *tok_lines = lappend(*tok_lines, make_tokenized_line(fields, filename,
                                                                      line_number, buf.data,
                                                                      err_msg));
        }
        line_number += continuations + 1;
    }

    error_context_stack = frame.previous;
    MemoryContextSwitchTo(old_context);
    MemoryContextDelete(line_context);
}

/* ----------------------------------------------------------------
 * Parsing access rules
 * ----------------------------------------------------------------
 */

/*
 * Reports a fault of the line at elevel (configuration-file error, with the line context)
 * and stores its text as the line's error.
 */
static void hba_line_error(TokenizedLine *line, int elevel, const char *hint, const char *fmt,
                           ...) qz_attribute_printf(4, 5);

static void
hba_line_error(TokenizedLine *line, int elevel, const char *hint, const char *fmt, ...)
{
    StringInfoData text;
    initStringInfo(&text);
    for (;;) {
        va_list args;
        va_start(args, fmt);
        int needed = appendStringInfoVA(&text, fmt, args);
        va_end(args);
        if (needed == 0)
            break;
        enlargeStringInfo(&text, needed);
    }

    ereport(elevel, errcode(ERRCODE_CONFIG_FILE_ERROR), errmsg_internal("%s", text.data),
            hint != nullptr ? errhint_internal("%s", hint) : 0,
            errcontext("line %d of configuration file \"%s\"", line->line_number,
                       line->file_name));
    line->error = text.data;
}

/* The field at index of the line, or NIL past its end. */
static List *
field_at(const TokenizedLine *line, int index)
{
    if (index >= list_length(line->fields))
        return NIL;
    return (List *) list_nth(line->fields, index);
}

/* The one token of a field, or null (reported) when the field has several. */
static AuthFileToken *
single_token(TokenizedLine *line, List *field, int elevel, const char *message, const char *hint)
{
    if (list_length(field) > 1) {
        hba_line_error(line, elevel, hint, "%s", message);
        return nullptr;
    }
    return (AuthFileToken *) linitial(field);
}

/* Copies the tokens of a field and compiles their expressions; false (reported) on failure. */
static bool
copy_field_tokens(TokenizedLine *line, List *field, List **out, int elevel)
{
    *out = NIL;
    ListCell *cell;
    foreach (cell, field) {
        AuthFileToken *token = copy_auth_token((AuthFileToken *) lfirst(cell));
        if (regcomp_auth_token(token, line->file_name, line->line_number, &line->error, elevel) !=
            0)
            return false;
        *out = lappend(*out, token);
    }
    return true;
}

/* Resolves a numeric address of any family: 0, EAI_NONAME for a name, or another code. */
static int
resolve_numeric_address(const char *text, struct sockaddr_storage *address, int *length)
{
    struct addrinfo hints;
    struct addrinfo *result = nullptr;
    memset(&hints, 0, sizeof(hints));
    hints.ai_flags = AI_NUMERICHOST;
    hints.ai_family = AF_UNSPEC;

    int rc = qz_getaddrinfo_all(text, nullptr, &hints, &result);
    if (rc == 0 && result != nullptr) {
        memcpy(address, result->ai_addr, result->ai_addrlen);
        *length = (int) result->ai_addrlen;
    } else if (rc == 0) {
        rc = EAI_FAIL; /* success without an answer is no address either */
    }
    if (result != nullptr)
        qz_freeaddrinfo_all(hints.ai_family, result);
    return rc;
}

/* Parses the address field (and the mask field when one follows); false when reported. */
static bool
parse_hba_address(TokenizedLine *line, HbaLine *rule, int *field_index, int elevel)
{
    AuthFileToken *token = single_token(line, field_at(line, *field_index), elevel,
                                        "multiple values specified for host address",
                                        "Specify one address range per line.");
    if (token == nullptr)
        return false;

    if (token_is_keyword(token, "all")) {
        rule->address_match = match_all;
        return true;
    }
    if (token_is_keyword(token, "samehost")) {
        rule->address_match = match_same_host;
        return true;
    }
    if (token_is_keyword(token, "samenet")) {
        rule->address_match = match_same_net;
        return true;
    }

    rule->address_match = match_mask;
    char *text = pstrdup(token->text);
    char *slash = strchr(text, '/');
    if (slash != nullptr)
        *slash = '\0';

    int rc = resolve_numeric_address(text, &rule->address, &rule->address_length);
    if (rc == EAI_NONAME) {
        rule->host_name = pstrdup(text);
        rule->address_length = 0;
    } else if (rc != 0) {
        hba_line_error(line, elevel, nullptr, "invalid IP address \"%s\": %s", text,
                       gai_strerror(rc));
        return false;
    }

    if (slash != nullptr) {
        if (rule->host_name != nullptr) {
            hba_line_error(line, elevel, nullptr,
                           "specifying both host name and CIDR mask is invalid: \"%s\"",
                           token->text);
            return false;
        }
        if (qz_sockaddr_cidr_mask(&rule->mask, slash + 1, rule->address.ss_family) < 0) {
            hba_line_error(line, elevel, nullptr, "invalid CIDR mask in address \"%s\"",
                           token->text);
            return false;
        }
        rule->mask_length = rule->address_length;
        return true;
    }
    if (rule->host_name != nullptr)
        return true;

    /* A bare address takes its mask from the next field. */
    ++*field_index;
    if (field_at(line, *field_index) == NIL) {
        hba_line_error(line, elevel,
                       "Specify an address range in CIDR notation, or provide a separate "
                       "netmask.",
                       "end-of-line before netmask specification");
        return false;
    }
    AuthFileToken *mask_token = single_token(line, field_at(line, *field_index), elevel,
                                             "multiple values specified for netmask", nullptr);
    if (mask_token == nullptr)
        return false;
    rc = resolve_numeric_address(mask_token->text, &rule->mask, &rule->mask_length);
    if (rc != 0) {
        hba_line_error(line, elevel, nullptr, "invalid IP mask \"%s\": %s", mask_token->text,
                       gai_strerror(rc));
        return false;
    }
    if (rule->mask.ss_family != rule->address.ss_family) {
        hba_line_error(line, elevel, nullptr, "IP address and mask do not match");
        return false;
    }
    return true;
}

/* The method named by a token; false (reported) for an unknown or unsupported name. */
static bool
parse_hba_method(TokenizedLine *line, HbaLine *rule, const char *name, int elevel)
{
    static const struct
    {
        const char *name;
        UserAuth method;
        bool supported;
    } methods[] = {
        {"trust", uaTrust, true},    {"ident", uaIdent, true},   {"peer", uaPeer, true},
        {"password", uaPassword, true}, {"gss", uaGSS, false},  {"sspi", uaSSPI, true},
        {"reject", uaReject, true},  {"md5", uaMD5, true},      {"scram-sha-256", uaSCRAM, true},
        {"pam", uaPAM, false},       {"bsd", uaBSD, false},     {"ldap", uaLDAP, true},
        {"cert", uaCert, true},      {"radius", uaRADIUS, true}, {"oauth", uaOAuth, true},
    };

    for (const auto &entry : methods) {
        if (strcmp(name, entry.name) != 0)
            continue;
        if (!entry.supported) {
            hba_line_error(line, elevel, nullptr,
                           "invalid authentication method \"%s\": not supported by this build",
                           name);
            return false;
        }
        rule->method = entry.method;
        /* A local connection's own identity comes from the socket. */
        if (rule->method == uaIdent && rule->connection_type == ctLocal)
            rule->method = uaPeer;
        return true;
    }
    hba_line_error(line, elevel, nullptr, "invalid authentication method \"%s\"", name);
    return false;
}

/* False (reported) unless the rule's method is one the option allows. */
static bool
option_allowed(TokenizedLine *line, const HbaLine *rule, const char *option,
               std::initializer_list<UserAuth> allowed, const char *allowed_text, int elevel)
{
    for (UserAuth method : allowed)
        if (rule->method == method)
            return true;
    ereport(elevel, errcode(ERRCODE_CONFIG_FILE_ERROR),
            errmsg("authentication option \"%s\" is only valid for authentication methods %s",
                   option, allowed_text),
            errcontext("line %d of configuration file \"%s\"", line->line_number,
                       line->file_name));
    line->error = psprintf("authentication option \"%s\" is only valid for authentication "
                           "methods %s",
                           option, allowed_text);
    return false;
}

/*
 * A boolean option: the usual spellings of true and false (on, off, yes, no, 1, 0 ...);
 * anything else fails the line rather than silently meaning false.
 */
static bool
parse_bool_option(TokenizedLine *line, const char *name, const char *value, bool *result,
                  int elevel)
{
    if (parse_bool(value, result))
        return true;
    hba_line_error(line, elevel, nullptr, "invalid value for %s: \"%s\"", name, value);
    return false;
}

/* A RADIUS list option: its parsed entries and the text as written. */
static bool
parse_radius_list(TokenizedLine *line, const char *value, List **list, char **text,
                  const char *message, int elevel)
{
    char *copy = pstrdup(value);
    List *parsed = NIL;
    if (!SplitGUCList(copy, ',', &parsed)) {
        hba_line_error(line, elevel, nullptr, message, value);
        return false;
    }
    *list = parsed;
    *text = pstrdup(value);
    return true;
}

/* Applies one name=value option to the rule; false (reported) on failure. */
static bool
parse_hba_auth_opt(char *name, char *value, HbaLine *rule, TokenizedLine *line, int elevel)
{
    rule->ldapscope = LDAP_SCOPE_SUBTREE;

    if (strcmp(name, "map") == 0) {
        if (!option_allowed(line, rule, name,
                            {uaIdent, uaPeer, uaGSS, uaSSPI, uaCert, uaOAuth},
                            "ident, peer, gssapi, sspi, cert, and oauth", elevel))
            return false;
        rule->map = pstrdup(value);
    } else if (strcmp(name, "clientcert") == 0) {
        if (rule->connection_type != ctHostSSL) {
            hba_line_error(line, elevel, nullptr,
                           "clientcert can only be configured for \"hostssl\" rows");
            return false;
        }
        if (strcmp(value, "verify-full") == 0) {
            rule->clientcert = clientcert_full;
        } else if (strcmp(value, "verify-ca") == 0) {
            if (rule->method == uaCert) {
                ereport(elevel, errcode(ERRCODE_CONFIG_FILE_ERROR),
                        errmsg("clientcert only accepts \"verify-full\" when using \"cert\" "
                               "authentication"),
                        errcontext("line %d of configuration file \"%s\"", line->line_number,
                                   line->file_name));
                line->error = pstrdup("clientcert can only be set to \"verify-full\" when "
                                      "using \"cert\" authentication");
                return false;
            }
            rule->clientcert = clientcert_ca;
        } else {
            hba_line_error(line, elevel, nullptr, "invalid value for clientcert: \"%s\"", value);
            return false;
        }
    } else if (strcmp(name, "clientname") == 0) {
        if (rule->connection_type != ctHostSSL) {
            hba_line_error(line, elevel, nullptr,
                           "clientname can only be configured for \"hostssl\" rows");
            return false;
        }
        if (strcmp(value, "CN") == 0) {
            rule->clientname = clientname_cn;
        } else if (strcmp(value, "DN") == 0) {
            rule->clientname = clientname_dn;
        } else {
            hba_line_error(line, elevel, nullptr, "invalid value for clientname: \"%s\"", value);
            return false;
        }
    } else if (strcmp(name, "pamservice") == 0 || strcmp(name, "pam_use_hostname") == 0) {
        /* pam is never a rule's method here, so these always fail. */
        return option_allowed(line, rule, name, {uaPAM}, "pam", elevel);
    } else if (strcmp(name, "ldapurl") == 0) {
        if (!option_allowed(line, rule, name, {uaLDAP}, "ldap", elevel))
            return false;
        ereport(elevel, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                errmsg("LDAP URLs not supported on this platform"));
        line->error = pstrdup("LDAP URLs not supported on this platform");
    } else if (strcmp(name, "ldaptls") == 0) {
        if (!option_allowed(line, rule, name, {uaLDAP}, "ldap", elevel) ||
            !parse_bool_option(line, name, value, &rule->ldaptls, elevel))
            return false;
    } else if (strcmp(name, "ldapscheme") == 0) {
        if (!option_allowed(line, rule, name, {uaLDAP}, "ldap", elevel))
            return false;
        if (strcmp(value, "ldap") != 0 && strcmp(value, "ldaps") != 0)
            ereport(elevel, errcode(ERRCODE_CONFIG_FILE_ERROR),
                    errmsg("invalid ldapscheme value: \"%s\"", value),
                    errcontext("line %d of configuration file \"%s\"", line->line_number,
                               line->file_name));
        rule->ldapscheme = pstrdup(value);
    } else if (strcmp(name, "ldapport") == 0) {
        if (!option_allowed(line, rule, name, {uaLDAP}, "ldap", elevel))
            return false;
        rule->ldapport = atoi(value);
        if (rule->ldapport == 0) {
            hba_line_error(line, elevel, nullptr, "invalid LDAP port number: \"%s\"", value);
            return false;
        }
    } else if (strcmp(name, "ldapserver") == 0 || strcmp(name, "ldapbinddn") == 0 ||
               strcmp(name, "ldapbindpasswd") == 0 || strcmp(name, "ldapsearchattribute") == 0 ||
               strcmp(name, "ldapsearchfilter") == 0 || strcmp(name, "ldapbasedn") == 0 ||
               strcmp(name, "ldapprefix") == 0 || strcmp(name, "ldapsuffix") == 0) {
        if (!option_allowed(line, rule, name, {uaLDAP}, "ldap", elevel))
            return false;
        char *copy = pstrdup(value);
        if (strcmp(name, "ldapserver") == 0)
            rule->ldapserver = copy;
        else if (strcmp(name, "ldapbinddn") == 0)
            rule->ldapbinddn = copy;
        else if (strcmp(name, "ldapbindpasswd") == 0)
            rule->ldapbindpasswd = copy;
        else if (strcmp(name, "ldapsearchattribute") == 0)
            rule->ldapsearchattribute = copy;
        else if (strcmp(name, "ldapsearchfilter") == 0)
            rule->ldapsearchfilter = copy;
        else if (strcmp(name, "ldapbasedn") == 0)
            rule->ldapbasedn = copy;
        else if (strcmp(name, "ldapprefix") == 0)
            rule->ldapprefix = copy;
        else
            rule->ldapsuffix = copy;
    } else if (strcmp(name, "krb_realm") == 0) {
        if (!option_allowed(line, rule, name, {uaGSS, uaSSPI}, "gssapi and sspi", elevel))
            return false;
        rule->krb_realm = pstrdup(value);
    } else if (strcmp(name, "include_realm") == 0) {
        if (!option_allowed(line, rule, name, {uaGSS, uaSSPI}, "gssapi and sspi", elevel) ||
            !parse_bool_option(line, name, value, &rule->include_realm, elevel))
            return false;
    } else if (strcmp(name, "compat_realm") == 0) {
        if (!option_allowed(line, rule, name, {uaSSPI}, "sspi", elevel) ||
            !parse_bool_option(line, name, value, &rule->compat_realm, elevel))
            return false;
    } else if (strcmp(name, "upn_username") == 0) {
        if (!option_allowed(line, rule, name, {uaSSPI}, "sspi", elevel) ||
            !parse_bool_option(line, name, value, &rule->upn_username, elevel))
            return false;
    } else if (strcmp(name, "radiusservers") == 0) {
        if (!option_allowed(line, rule, name, {uaRADIUS}, "radius", elevel) ||
            !parse_radius_list(line, value, &rule->radiusservers, &rule->radiusservers_text,
                               "could not parse RADIUS server list \"%s\"", elevel))
            return false;
        ListCell *cell;
        foreach (cell, rule->radiusservers) {
            const char *server = (const char *) lfirst(cell);
            struct addrinfo hints;
            struct addrinfo *result = nullptr;
            memset(&hints, 0, sizeof(hints));
            hints.ai_socktype = SOCK_DGRAM;
            hints.ai_family = AF_UNSPEC;
            int rc = qz_getaddrinfo_all(server, nullptr, &hints, &result);
            if (result != nullptr)
                qz_freeaddrinfo_all(hints.ai_family, result);
            if (rc != 0 || result == nullptr) {
                hba_line_error(line, elevel, nullptr,
                               "could not translate RADIUS server name \"%s\" to address: %s",
                               server, gai_strerror(rc != 0 ? rc : EAI_FAIL));
                return false;
            }
        }
    } else if (strcmp(name, "radiusports") == 0) {
        if (!option_allowed(line, rule, name, {uaRADIUS}, "radius", elevel))
            return false;
        char *copy = pstrdup(value);
        List *ports = NIL;
        if (!SplitGUCList(copy, ',', &ports)) {
            ereport(elevel, errcode(ERRCODE_CONFIG_FILE_ERROR),
                    errmsg("could not parse RADIUS port list \"%s\"", value),
                    errcontext("line %d of configuration file \"%s\"", line->line_number,
                               line->file_name));
            line->error = psprintf("invalid RADIUS port number: \"%s\"", value);
            return false;
        }
        ListCell *cell;
        foreach (cell, ports) {
            if (atoi((const char *) lfirst(cell)) == 0) {
                hba_line_error(line, elevel, nullptr, "invalid RADIUS port number: \"%s\"",
                               value);
                return false;
            }
        }
        rule->radiusports = ports;
        rule->radiusports_text = pstrdup(value);
    } else if (strcmp(name, "radiussecrets") == 0) {
        if (!option_allowed(line, rule, name, {uaRADIUS}, "radius", elevel) ||
            !parse_radius_list(line, value, &rule->radiussecrets, &rule->radiussecrets_text,
                               "could not parse RADIUS secret list \"%s\"", elevel))
            return false;
    } else if (strcmp(name, "radiusidentifiers") == 0) {
        if (!option_allowed(line, rule, name, {uaRADIUS}, "radius", elevel) ||
            !parse_radius_list(line, value, &rule->radiusidentifiers,
                               &rule->radiusidentifiers_text,
                               "could not parse RADIUS identifiers list \"%s\"", elevel))
            return false;
    } else if (strcmp(name, "issuer") == 0 || strcmp(name, "scope") == 0 ||
               strcmp(name, "validator") == 0) {
        if (!option_allowed(line, rule, name, {uaOAuth}, "oauth", elevel))
            return false;
        char *copy = pstrdup(value);
        if (strcmp(name, "issuer") == 0)
            rule->issuer = copy;
        else if (strcmp(name, "scope") == 0)
            rule->scope = copy;
        else
            rule->validator = copy;
    } else if (strcmp(name, "delegate_ident_mapping") == 0) {
        if (!option_allowed(line, rule, name, {uaOAuth}, "oauth", elevel) ||
            !parse_bool_option(line, name, value, &rule->delegate_ident_mapping, elevel))
            return false;
    } else {
        hba_line_error(line, elevel, nullptr, "unrecognized authentication option name: \"%s\"",
                       name);
        return false;
    }
    return true;
}

/* The checks of option combinations once every option is read; false when reported. */
static bool
check_required_options(TokenizedLine *line, HbaLine *rule, int elevel)
{
    const char *missing_format = "authentication method \"%s\" requires argument \"%s\" to be set";

    if (rule->method == uaLDAP) {
        if (rule->ldapserver == nullptr) {
            hba_line_error(line, elevel, nullptr, missing_format, "ldap", "ldapserver");
            return false;
        }
        if (rule->ldapprefix != nullptr || rule->ldapsuffix != nullptr) {
            if (rule->ldapbasedn != nullptr || rule->ldapbinddn != nullptr ||
                rule->ldapbindpasswd != nullptr || rule->ldapsearchattribute != nullptr ||
                rule->ldapsearchfilter != nullptr) {
                hba_line_error(line, elevel, nullptr,
                               "cannot mix options for simple bind and search+bind modes");
                return false;
            }
        } else if (rule->ldapbasedn == nullptr) {
            hba_line_error(line, elevel, nullptr,
                           "authentication method \"ldap\" requires argument \"ldapbasedn\", "
                           "\"ldapprefix\", or \"ldapsuffix\" to be set");
            return false;
        }
        if (rule->ldapsearchattribute != nullptr && rule->ldapsearchfilter != nullptr) {
            hba_line_error(line, elevel, nullptr,
                           "cannot use ldapsearchattribute together with ldapsearchfilter");
            return false;
        }
    }

    if (rule->method == uaRADIUS) {
        if (rule->radiusservers == NIL) {
            hba_line_error(line, elevel, nullptr, missing_format, "radius", "radiusservers");
            return false;
        }
        if (rule->radiussecrets == NIL) {
            hba_line_error(line, elevel, nullptr, missing_format, "radius", "radiussecrets");
            return false;
        }
        int servers = list_length(rule->radiusservers);
        int secrets = list_length(rule->radiussecrets);
        int ports = list_length(rule->radiusports);
        int identifiers = list_length(rule->radiusidentifiers);
        if (secrets != 1 && secrets != servers) {
            hba_line_error(line, elevel, nullptr,
                           "the number of RADIUS secrets (%d) must be 1 or the same as the "
                           "number of RADIUS servers (%d)",
                           secrets, servers);
            return false;
        }
        if (ports > 1 && ports != servers) {
            hba_line_error(line, elevel, nullptr,
                           "the number of RADIUS ports (%d) must be 1 or the same as the number "
                           "of RADIUS servers (%d)",
                           ports, servers);
            return false;
        }
        if (identifiers > 1 && identifiers != servers) {
            hba_line_error(line, elevel, nullptr,
                           "the number of RADIUS identifiers (%d) must be 1 or the same as the "
                           "number of RADIUS servers (%d)",
                           identifiers, servers);
            return false;
        }
    }

    if (rule->method == uaCert)
        rule->clientcert = clientcert_full;

    if (rule->method == uaOAuth) {
        if (rule->scope == nullptr) {
            hba_line_error(line, elevel, nullptr, missing_format, "oauth", "scope");
            return false;
        }
        if (rule->issuer == nullptr) {
            hba_line_error(line, elevel, nullptr, missing_format, "oauth", "issuer");
            return false;
        }
        if (!check_oauth_validator(rule, elevel, &line->error))
            return false;
        if (rule->map != nullptr && rule->delegate_ident_mapping) {
            ereport(elevel, errcode(ERRCODE_CONFIG_FILE_ERROR),
                    errmsg("%s cannot be used in combination with %s", "map",
                           "delegate_ident_mapping"),
                    errcontext("line %d of configuration file \"%s\"", line->line_number,
                               line->file_name));
            line->error = pstrdup("map cannot be used in combination with delegate_ident_mapping");
            return false;
        }
    }
    return true;
}

HbaLine *
parse_hba_line(TokenizedLine *line, int elevel)
{
    auto *rule = (HbaLine *) palloc0(sizeof(HbaLine));
    rule->file_name = pstrdup(line->file_name);
    rule->line_number = line->line_number;
    rule->raw_line = pstrdup(line->raw_line);

    /* Connection type. */
    int field_index = 0;
    Assert(field_at(line, 0) != NIL);
    AuthFileToken *token =
        single_token(line, field_at(line, field_index), elevel,
                     "multiple values specified for connection type",
                     "Specify exactly one connection type per line.");
    if (token == nullptr)
        return nullptr;
    if (strcmp(token->text, "local") == 0) {
        rule->connection_type = ctLocal;
    } else if (strcmp(token->text, "host") == 0) {
        rule->connection_type = ctHost;
    } else if (strcmp(token->text, "hostssl") == 0) {
        rule->connection_type = ctHostSSL;
        if (!EnableSSL)
            hba_line_error(line, elevel, "Set \"ssl = on\" in norvexdb.conf.",
                           "hostssl record cannot match because SSL is disabled");
    } else if (strcmp(token->text, "hostnossl") == 0) {
        rule->connection_type = ctHostNoSSL;
    } else if (strcmp(token->text, "hostgssenc") == 0) {
        rule->connection_type = ctHostGSS;
        hba_line_error(line, elevel, nullptr,
                       "hostgssenc record cannot match because GSSAPI is not supported by this "
                       "build");
    } else if (strcmp(token->text, "hostnogssenc") == 0) {
        rule->connection_type = ctHostNoGSS;
    } else {
        hba_line_error(line, elevel, nullptr, "invalid connection type \"%s\"", token->text);
        return nullptr;
    }

    /* Databases and roles. */
    if (field_at(line, ++field_index) == NIL) {
        hba_line_error(line, elevel, nullptr, "end-of-line before database specification");
        return nullptr;
    }
    if (!copy_field_tokens(line, field_at(line, field_index), &rule->databases, elevel))
        return nullptr;

    if (field_at(line, ++field_index) == NIL) {
        hba_line_error(line, elevel, nullptr, "end-of-line before role specification");
        return nullptr;
    }
    if (!copy_field_tokens(line, field_at(line, field_index), &rule->roles, elevel))
        return nullptr;

    /* Address. */
    if (rule->connection_type != ctLocal) {
        if (field_at(line, ++field_index) == NIL) {
            hba_line_error(line, elevel, nullptr, "end-of-line before IP address specification");
            return nullptr;
        }
        if (!parse_hba_address(line, rule, &field_index, elevel))
            return nullptr;
    }

    /* Method. */
    if (field_at(line, ++field_index) == NIL) {
        hba_line_error(line, elevel, nullptr, "end-of-line before authentication method");
        return nullptr;
    }
    token = single_token(line, field_at(line, field_index), elevel,
                         "multiple values specified for authentication type",
                         "Specify exactly one authentication type per line.");
    if (token == nullptr || !parse_hba_method(line, rule, token->text, elevel))
        return nullptr;

    if (rule->method == uaPeer && rule->connection_type != ctLocal) {
        hba_line_error(line, elevel, nullptr,
                       "peer authentication is only supported on local sockets");
        return nullptr;
    }
    if (rule->method == uaCert && rule->connection_type != ctHostSSL) {
        hba_line_error(line, elevel, nullptr,
                       "cert authentication is only supported on hostssl connections");
        return nullptr;
    }
    if (rule->method == uaSSPI) {
        rule->include_realm = true;
        rule->compat_realm = true;
        rule->upn_username = false;
    }

    /* Options: every remaining token is name=value. */
    while (field_at(line, ++field_index) != NIL) {
        ListCell *token_cell;
        foreach (token_cell, field_at(line, field_index)) {
            auto *option = (AuthFileToken *) lfirst(token_cell);
            char *name = pstrdup(option->text);
            char *equals = strchr(name, '=');
            if (equals == nullptr) {
                hba_line_error(line, elevel, nullptr,
                               "authentication option not in name=value format: %s",
                               option->text);
                return nullptr;
            }
            *equals = '\0';
            if (!parse_hba_auth_opt(name, equals + 1, rule, line, elevel))
                return nullptr;
        }
    }

    if (!check_required_options(line, rule, elevel))
        return nullptr;
    return rule;
}

/* ----------------------------------------------------------------
 * Parsing map lines
 * ----------------------------------------------------------------
 */

IdentLine *
parse_ident_line(TokenizedLine *line, int elevel)
{
    auto *ident = (IdentLine *) palloc0(sizeof(IdentLine));
    ident->line_number = line->line_number;

    AuthFileToken *tokens[3];
    for (int i = 0; i < 3; i++) {
        if (field_at(line, i) == NIL) {
            hba_line_error(line, elevel, nullptr, "missing entry at end of line");
            return nullptr;
        }
        tokens[i] = single_token(line, field_at(line, i), elevel,
                                 "multiple values in ident field", nullptr);
        if (tokens[i] == nullptr)
            return nullptr;
    }

    ident->map_name = pstrdup(tokens[0]->text);
    ident->system_user = copy_auth_token(tokens[1]);
    ident->database_user = copy_auth_token(tokens[2]);
    if (regcomp_auth_token(ident->system_user, line->file_name, line->line_number, &line->error,
                           elevel) != 0 ||
        regcomp_auth_token(ident->database_user, line->file_name, line->line_number,
                           &line->error, elevel) != 0)
        return nullptr;
    return ident;
}

/* ----------------------------------------------------------------
 * Loading
 * ----------------------------------------------------------------
 */

typedef void *(*ParseLineFunction)(TokenizedLine *line, int elevel);

static void *
parse_hba_line_generic(TokenizedLine *line, int elevel)
{
    return parse_hba_line(line, elevel);
}

static void *
parse_ident_line_generic(TokenizedLine *line, int elevel)
{
    return parse_ident_line(line, elevel);
}

/*
 * Reads and parses one file into a new context (a child of the overhold's context); on
 * success replaces *active_context and *active_lines with it. allow_empty: a file without
 * lines is valid.
 */
static bool
load_auth_file(const char *filename, const char *context_name, ParseLineFunction parse,
               bool allow_empty, MemoryContext *active_context, List **active_lines)
{
    char *err_msg = nullptr;
    FILE *file = open_auth_file(filename, LOG, 0, &err_msg);
    if (file == nullptr)
        return false;

    List *tok_lines = NIL;
    tokenize_auth_file(filename, file, &tok_lines, LOG, 0);

    MemoryContext parent = OverholdContext != nullptr ? OverholdContext : TopMemoryContext;
    MemoryContext new_context = AllocSetContextCreate(parent, context_name, MEMCTX_SIZES_SMALL);
    MemoryContext old_context = MemoryContextSwitchTo(new_context);
    List *new_lines = NIL;
    bool ok = true;
    ListCell *cell;
    foreach (cell, tok_lines) {
        auto *line = (TokenizedLine *) lfirst(cell);
        /* Tokenising errors were reported already; every bad line is reported once. */
        if (line->error != nullptr) {
            ok = false;
            continue;
        }
        void *parsed = parse(line, LOG);
        if (parsed == nullptr) {
            ok = false;
            continue;
        }
        new_lines = lappend(new_lines, parsed);
    }
    MemoryContextSwitchTo(old_context);
    free_auth_file(file, 0);

    if (!ok) {
        MemoryContextDelete(new_context);
        return false;
    }
    if (!allow_empty && new_lines == NIL) {
        ereport(LOG, errcode(ERRCODE_CONFIG_FILE_ERROR),
                errmsg("configuration file \"%s\" contains no entries", filename));
        MemoryContextDelete(new_context);
        return false;
    }

    if (*active_context != nullptr)
        MemoryContextDelete(*active_context);
    *active_context = new_context;
    *active_lines = new_lines;
    return true;
}

bool
load_hba(void)
{
    return load_auth_file(HbaFileName, "hba parser context", parse_hba_line_generic, false,
                          &parsed_hba_context, &parsed_hba_lines);
}

bool
load_ident(void)
{
    return load_auth_file(IdentFileName, "ident parser context", parse_ident_line_generic, true,
                          &parsed_ident_context, &parsed_ident_lines);
}

/* ----------------------------------------------------------------
 * Matching a connection
 * ----------------------------------------------------------------
 */

/* Whether the user is (directly or indirectly) a member of the named role. */
static bool
is_member(Oid user_id, const char *role_name)
{
    if (!OidIsValid(user_id))
        return false;
    Oid role_id = get_role_oid(role_name, true);
    if (!OidIsValid(role_id))
        return false;
    return is_member_of_role_nosuper(user_id, role_id);
}

static bool
match_role_token(const AuthFileToken *token, const char *role, Oid role_id,
                 bool case_insensitive)
{
    if (!token->quoted && token->text[0] == '+')
        return is_member(role_id, token->text + 1);
    if (token_is_keyword(token, "all"))
        return true;
    if (token->regex != nullptr)
        return token_regex_matches(token, role);
    if (case_insensitive)
        return qz_strcasecmp(token->text, role) == 0;
    return token_matches(token, role);
}

static bool
match_role(const char *role, Oid role_id, List *tokens, bool case_insensitive)
{
    ListCell *cell;
    foreach (cell, tokens)
        if (match_role_token((const AuthFileToken *) lfirst(cell), role, role_id,
                             case_insensitive))
            return true;
    return false;
}

static bool
match_database(const char *database, const char *role, Oid role_id, List *tokens)
{
    ListCell *cell;
    foreach (cell, tokens) {
        auto *token = (const AuthFileToken *) lfirst(cell);
        if (am_walsender && !am_db_walsender) {
            /* A log sender without a database matches only "replication". */
            if (token_is_keyword(token, "replication"))
                return true;
            continue;
        }
        if (token_is_keyword(token, "all"))
            return true;
        if (token_is_keyword(token, "sameuser")) {
            if (strcmp(database, role) == 0)
                return true;
        } else if (token_is_keyword(token, "samegroup") || token_is_keyword(token, "samerole")) {
            if (is_member(role_id, database))
                return true;
        } else if (token_is_keyword(token, "replication")) {
            continue;
        } else if (token->regex != nullptr) {
            if (token_regex_matches(token, database))
                return true;
        } else if (token_matches(token, database)) {
            return true;
        }
    }
    return false;
}

/* Whether the client address is the rule's under its mask (same family required). */
static bool
check_ip(const SocketAddress *client, const HbaLine *rule)
{
    if (client->address.ss_family != rule->address.ss_family)
        return false;
    return qz_range_sockaddr(&client->address, &rule->address, &rule->mask);
}

/* A host-name rule: reverse-resolve the client once, compare, then forward-check once. */
static bool
check_hostname(Port *port, const char *name)
{
    if (port->remote_host_name_state < 0)
        return false;

    if (port->remote_host_name == nullptr) {
        char host[NI_MAXHOST];
        int rc = qz_getnameinfo_all(&port->remote_address.address, port->remote_address.length,
                                    host, sizeof(host), nullptr, 0, NI_NAMEREQD);
        if (rc != 0) {
            port->remote_host_name_state = -2;
            port->remote_host_name_error = rc;
            return false;
        }
        port->remote_host_name = MemoryContextStrdup(TopMemoryContext, host);
    }

    const char *host_name = port->remote_host_name;
    if (name[0] == '.') {
        size_t host_length = strlen(host_name);
        size_t suffix_length = strlen(name);
        if (host_length < suffix_length ||
            qz_strcasecmp(host_name + host_length - suffix_length, name) != 0)
            return false;
    } else if (qz_strcasecmp(name, host_name) != 0) {
        return false;
    }

    if (port->remote_host_name_state == 1)
        return true;

    struct addrinfo *result = nullptr;
    int rc = getaddrinfo(host_name, nullptr, nullptr, &result);
    if (rc != 0) {
        port->remote_host_name_state = -2;
        port->remote_host_name_error = rc;
        return false;
    }

    bool found = false;
    const struct sockaddr_storage *client = &port->remote_address.address;
    for (struct addrinfo *entry = result; entry != nullptr && !found; entry = entry->ai_next) {
        if (entry->ai_addr->sa_family != client->ss_family)
            continue;
        if (client->ss_family == AF_INET) {
            found = memcmp(&((const struct sockaddr_in *) entry->ai_addr)->sin_addr,
                           &((const struct sockaddr_in *) client)->sin_addr,
                           sizeof(struct in_addr)) == 0;
        } else if (client->ss_family == AF_INET6) {
            found = memcmp(&((const struct sockaddr_in6 *) entry->ai_addr)->sin6_addr,
                           &((const struct sockaddr_in6 *) client)->sin6_addr,
                           sizeof(struct in6_addr)) == 0;
        }
    }
    freeaddrinfo(result);

    if (!found)
        ereport(DEBUG2,
                errmsg_internal("qz_hba.conf host name \"%s\" rejected because address "
                                "resolution did not return a match with IP address of client",
                                name));
    port->remote_host_name_state = found ? 1 : -1;
    return found;
}

typedef struct SameHostOrNetState
{
    const struct sockaddr_storage *client;
    IPCompareMethod method;
    bool matched;
} SameHostOrNetState;

static void
check_network_callback(struct sockaddr *address, struct sockaddr *netmask, void *arg)
{
    auto *state = (SameHostOrNetState *) arg;
    if (state->matched || address->sa_family != state->client->ss_family)
        return;

    struct sockaddr_storage full_mask;
    const struct sockaddr_storage *mask = (const struct sockaddr_storage *) netmask;
    if (state->method == match_same_host) {
        qz_sockaddr_cidr_mask(&full_mask, nullptr, address->sa_family);
        mask = &full_mask;
    }
    state->matched = qz_range_sockaddr(state->client, (const struct sockaddr_storage *) address,
                                       mask);
}

static bool
check_same_host_or_net(const SocketAddress *client, IPCompareMethod method)
{
    SameHostOrNetState state = {&client->address, method, false};
    if (qz_foreach_ifaddr(check_network_callback, &state) < 0) {
        ereport(LOG, errmsg("error enumerating network interfaces: %m"));
        return false;
    }
    return state.matched;
}

static bool
rule_matches_connection_type(const Port *port, const HbaLine *rule)
{
    if (rule->connection_type == ctLocal)
        return port_is_local(port);
    if (port_is_local(port))
        return false;
    switch (rule->connection_type) {
    case ctHostSSL:
        return port->tls_in_use;
    case ctHostNoSSL:
        return !port->tls_in_use;
    case ctHostGSS:
        return false; /* no connection is GSSAPI-encrypted */
    default:
        return true;
    }
}

static bool
rule_matches_address(Port *port, const HbaLine *rule)
{
    switch (rule->address_match) {
    case match_all:
        return true;
    case match_mask:
        if (rule->host_name != nullptr)
            return check_hostname(port, rule->host_name);
        return check_ip(&port->remote_address, rule);
    case match_same_host:
    case match_same_net:
        return check_same_host_or_net(&port->remote_address, rule->address_match);
    }
    return false;
}

void
hba_getauthmethod(Port *port)
{
    Oid role_id = get_role_oid(port->user_name, true);

    ListCell *cell;
    foreach (cell, parsed_hba_lines) {
        auto *rule = (HbaLine *) lfirst(cell);
        if (!rule_matches_connection_type(port, rule))
            continue;
        if (rule->connection_type != ctLocal && !rule_matches_address(port, rule))
            continue;
        if (!match_database(port->database_name, port->user_name, role_id, rule->databases))
            continue;
        if (!match_role(port->user_name, role_id, rule->roles, false))
            continue;
        port->access_rule = rule;
        return;
    }

    /* No rule: a rule of its own that rejects. */
    auto *reject = (HbaLine *) MemoryContextAllocZero(TopMemoryContext, sizeof(HbaLine));
    reject->method = uaImplicitReject;
    port->access_rule = reject;
}

/* ----------------------------------------------------------------
 * User-name maps
 * ----------------------------------------------------------------
 */

/*
 * Checks one map line: *found when it lets system_user be database_user, *error when the
 * line could not be checked (reported).
 */
static void
check_ident_usermap(const IdentLine *ident, const char *usermap_name, const char *database_user,
                    const char *system_user, bool case_insensitive, bool *found, bool *error)
{
    *found = false;
    *error = false;
    if (strcmp(ident->map_name, usermap_name) != 0)
        return;

    const AuthFileToken *target = ident->database_user;
    AuthFileToken *replaced = nullptr;

    if (ident->system_user->regex != nullptr) {
        qz_regmatch_t matches[2];
        int rc = regexec_auth_token(system_user, ident->system_user, 2, matches);
        if (rc == REG_NOMATCH)
            return;
        if (rc != REG_OKAY) {
            char errstr[100];
            qz_regerror(rc, ident->system_user->regex, errstr, sizeof(errstr));
            ereport(LOG, errcode(ERRCODE_INVALID_REGULAR_EXPRESSION),
                    errmsg("regular expression match for \"%s\" failed: %s",
                           ident->system_user->text + 1, errstr));
            *error = true;
            return;
        }

        /* "\1" in a plain database user takes the first group of the system user. */
        const char *backref = strstr(target->text, "\\1");
        bool is_group = !target->quoted && target->text[0] == '+';
        if (!is_group && target->regex == nullptr && backref != nullptr) {
            if (matches[1].rm_so < 0) {
                ereport(LOG, errcode(ERRCODE_INVALID_REGULAR_EXPRESSION),
                        errmsg("regular expression \"%s\" has no subexpressions as requested "
                               "by backreference in \"%s\"",
                               ident->system_user->text + 1, target->text));
                *error = true;
                return;
            }
            StringInfoData text;
            initStringInfo(&text);
            appendBinaryStringInfo(&text, target->text, (int) (backref - target->text));
            appendBinaryStringInfo(&text, system_user + matches[1].rm_so,
                                   (int) (matches[1].rm_eo - matches[1].rm_so));
            appendStringInfoString(&text, backref + 2);
            /* The result is a literal name, never a keyword or a group. */
            replaced = make_auth_token(text.data, true);
            pfree(text.data);
            target = replaced;
        }
    } else {
        bool same = case_insensitive ? qz_strcasecmp(ident->system_user->text, system_user) == 0
                                     : strcmp(ident->system_user->text, system_user) == 0;
        if (!same)
            return;
    }

    List *one = list_make1((void *) target);
    *found = match_role(database_user, get_role_oid(database_user, true), one, case_insensitive);
    list_free(one);
    if (replaced != nullptr)
        pfree(replaced);
}

int
check_usermap(const char *usermap_name, const char *database_user, const char *system_user,
              bool case_insensitive)
{
    if (usermap_name == nullptr || usermap_name[0] == '\0') {
        bool same = case_insensitive ? qz_strcasecmp(database_user, system_user) == 0
                                     : strcmp(database_user, system_user) == 0;
        if (same)
            return STATUS_OK;
        ereport(LOG, errmsg("provided user name (%s) and authenticated user name (%s) do not "
                            "match",
                            database_user, system_user));
        return STATUS_ERROR;
    }

    bool found = false;
    bool error = false;
    ListCell *cell;
    foreach (cell, parsed_ident_lines) {
        check_ident_usermap((const IdentLine *) lfirst(cell), usermap_name, database_user,
                            system_user, case_insensitive, &found, &error);
        if (found || error)
            break;
    }
    if (found)
        return STATUS_OK;
    if (!error)
        ereport(LOG, errmsg("no match in usermap \"%s\" for user \"%s\" authenticated as \"%s\"",
                            usermap_name, database_user, system_user));
    return STATUS_ERROR;
}
