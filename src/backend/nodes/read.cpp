/*
 * read.cpp
 *    The generic reader of the node text form: the tokenizer, the classification of one
 *    token, the reading of one item (null, value nodes, pointer and scalar lists,
 *    bitmapsets, braced nodes), the removal of protective backslashes and stringToNode.
 *
 * Relies on the list and bitmapset operations and on parseNodeString (readfuncs.cpp), which
 * reads a braced node's label and fields. Everything built is allocated in the current
 * memory context. Malformed text raises an internal ERROR; whatever was built stays in the
 * context until it is reset.
 *
 * State: one process-wide read position. stringToNode saves it, points it at its own text
 * and puts it back, so a per-label reader or a module's read callback may read another text
 * in the middle of a read. After an error it is left inside the abandoned text; the next
 * stringToNode sets it anew.
 *
 * Every item read checks the stack depth, so text nested deeper than the stack allows
 * (bare lists inside bare lists included) is an ERROR rather than a crash.
 */
#include "norvex.h"

#include "miscadmin.h"
#include "nodes/bitmapset.h"
#include "nodes/qz_list.h"
#include "nodes/readfuncs.h"
#include "nodes/value.h"
#include "read_scan.h"

/* The next unread character of the text being read. */
static const char *read_position = nullptr;

static inline bool
is_token_delimiter(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '(' || c == ')' || c == '{' || c == '}';
}

/* The digit test shared with the writer. */
static inline bool
is_decimal_digit(char c)
{
    return c >= '0' && c <= '9';
}

const char *
qz_strtok(int *length)
{
    const char *p = read_position;

    /* Only blanks, tabs and newlines separate tokens; a carriage return is a token character. */
    while (*p == ' ' || *p == '\t' || *p == '\n')
        p++;
    if (*p == '\0') {
        *length = 0;
        read_position = p;
        return nullptr;
    }

    const char *token = p;
    if (*p == '(' || *p == ')' || *p == '{' || *p == '}') {
        p++;
    } else {
        while (*p != '\0' && !is_token_delimiter(*p)) {
            /* A backslash protects the next character, unless the text ends there. */
            if (*p == '\\' && p[1] != '\0')
                p += 2;
            else
                p++;
        }
    }
    *length = (int) (p - token);
    if (*length == 2 && token[0] == '<' && token[1] == '>')
        *length = 0;
    read_position = p;
    return token;
}

char *
debackslash(const char *token, int length)
{
    char *result = (char *) palloc(length + 1);
    char *out = result;

    for (int i = 0; i < length; i++) {
        if (token[i] == '\\' && i + 1 < length)
            i++;
        *out++ = token[i];
    }
    *out = '\0';
    return result;
}

enum NodeTokenKind
{
    TOKEN_OTHER,
    TOKEN_INTEGER,
    TOKEN_FLOAT,
    TOKEN_BOOLEAN,
    TOKEN_STRING,
    TOKEN_BITSTRING,
    TOKEN_LEFT_PAREN,
    TOKEN_RIGHT_PAREN,
    TOKEN_LEFT_BRACE,
};

static NodeTokenKind
classify_token(const char *token, int length)
{
    /*
     * A number: an optional sign, then a digit, or a point and a digit. It is an integer when
     * what follows the sign is all digits within the 32-bit range, otherwise a float.
     */
    const char *number = token;
    int number_length = length;
    if (number_length > 0 && (*number == '+' || *number == '-')) {
        number++;
        number_length--;
    }
    if ((number_length > 0 && is_decimal_digit(number[0])) ||
        (number_length > 1 && number[0] == '.' && is_decimal_digit(number[1]))) {
        int32 value;
        bool overflow;
        if (read_scan_int32(number, number_length, &value, &overflow) && !overflow)
            return TOKEN_INTEGER;
        return TOKEN_FLOAT;
    }

    if (length == 1) {
        if (*token == '(')
            return TOKEN_LEFT_PAREN;
        if (*token == ')')
            return TOKEN_RIGHT_PAREN;
        if (*token == '{')
            return TOKEN_LEFT_BRACE;
    }
    if ((length == 4 && memcmp(token, "true", 4) == 0) ||
        (length == 5 && memcmp(token, "false", 5) == 0))
        return TOKEN_BOOLEAN;
    if (length > 1 && token[0] == '"' && token[length - 1] == '"')
        return TOKEN_STRING;
    if (length > 0 && (token[0] == 'b' || token[0] == 'x'))
        return TOKEN_BITSTRING;
    return TOKEN_OTHER;
}

/* The next token inside a list or set; its end is an error. */
static const char *
list_token(int *length, const char *what)
{
    const char *token = qz_strtok(length);

    if (token == nullptr)
        elog(ERROR, "unterminated %s structure", what);
    return token;
}

/* "(i ...)", "(o ...)" or "(x ...)" after its first two tokens. */
static List *
read_scalar_list(char kind)
{
    List *result = NIL;
    int length;

    for (;;) {
        const char *token = list_token(&length, "List");
        if (token[0] == ')')
            return result;
        if (kind == 'i') {
            int32 value;
            bool overflow;
            if (!read_scan_int32(token, length, &value, &overflow))
                elog(ERROR, "unrecognized integer: \"%.*s\"", length, token);
            result = lappend_int(result, value);
            continue;
        }
        uint32 value;
        if (!read_scan_uint32(token, length, &value)) {
            if (kind == 'o')
                elog(ERROR, "unrecognized OID: \"%.*s\"", length, token);
            elog(ERROR, "unrecognized Xid: \"%.*s\"", length, token);
        }
        result = kind == 'o' ? lappend_oid(result, value) : lappend_xid(result, value);
    }
}

/* "(b ...)" after its first two tokens. */
static Bitmapset *
read_bitmapset_items(void)
{
    Bitmapset *result = nullptr;
    int length;

    for (;;) {
        const char *token = list_token(&length, "Bitmapset");
        if (length == 1 && token[0] == ')')
            return result;
        int32 value;
        bool overflow;
        if (!read_scan_int32(token, length, &value, &overflow))
            elog(ERROR, "unrecognized integer: \"%.*s\"", length, token);
        result = bms_add_member(result, value);
    }
}

/* A parenthesised item after its "(": a scalar list, a bitmapset or a list of items. */
static void *
read_parenthesised(void)
{
    int length;
    const char *token = list_token(&length, "List");

    if (length == 1) {
        switch (token[0]) {
            case 'i':
            case 'o':
            case 'x':
                return read_scalar_list(token[0]);
            case 'b':
                return read_bitmapset_items();
            default:
                break;
        }
    }
    List *result = NIL;
    while (token[0] != ')') {
        result = lappend(result, nodeRead(token, length));
        token = list_token(&length, "List");
    }
    return result;
}

void *
nodeRead(const char *token, int tok_len)
{
    check_stack_depth();

    if (token == nullptr) {
        token = qz_strtok(&tok_len);
        if (token == nullptr)
            return nullptr; /* the end of the text */
    }

    switch (classify_token(token, tok_len)) {
        case TOKEN_LEFT_BRACE: {
            Node *result = parseNodeString();
            int length;
            const char *closing = qz_strtok(&length);
            if (closing == nullptr || closing[0] != '}')
                elog(ERROR, "did not find '}' at end of input node");
            return result;
        }
        case TOKEN_LEFT_PAREN:
            return read_parenthesised();
        case TOKEN_RIGHT_PAREN:
            elog(ERROR, "unexpected right parenthesis");
            break;
        case TOKEN_INTEGER: {
            int32 value = 0;
            bool overflow;
            read_scan_int32(token, tok_len, &value, &overflow);
            return makeInteger(value);
        }
        case TOKEN_FLOAT:
            return makeFloat(pnstrdup(token, tok_len));
        case TOKEN_BOOLEAN:
            return makeBoolean(token[0] == 't');
        case TOKEN_STRING:
            return makeString(debackslash(token + 1, tok_len - 2));
        case TOKEN_BITSTRING:
            return makeBitString(debackslash(token, tok_len));
        case TOKEN_OTHER:
            if (tok_len == 0)
                return nullptr;
            elog(ERROR, "unrecognized token: \"%.*s\"", tok_len, token);
            break;
    }
    qz_unreachable();
}

void *
stringToNode(const char *str)
{
    const char *saved_position = read_position;

    read_position = str;
    void *result = nodeRead(nullptr, 0);
    read_position = saved_position;
    return result;
}
