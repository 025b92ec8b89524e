/*
 * jsonapi.cpp
 *    The JSON lexer, the recursive-descent parser and the table-driven incremental parser.
 *
 * Relies on StringInfo and palloc (the client build's allocator ends the program on
 * failure, the server's raises), the encoding length routines for error positions, and in
 * the server the stack-depth guard and the conversion of code points to the server
 * encoding.
 *
 * Invariants:
 *   - the lexer never copies the input, except the beginning of a token cut by the end of
 *     a chunk, which waits in the partial-token buffer until the next chunk completes it;
 *   - token_start..token_end always lies within the current input or the partial-token
 *     buffer, so error messages quote only bytes that exist;
 *   - the incremental parser keeps all of its state (prediction stack, field names,
 *     captured scalar) in the context between chunks and never recurses; its depth is
 *     bounded by JSON_TD_MAX_STACK, not by the native stack;
 *   - the recursive parser is bounded by the stack-depth guard in the server and by
 *     JSON_TD_MAX_STACK levels in client programs, which have no guard.
 */
#ifndef QZ_FRONTEND
#include "norvex.h"

#include "miscadmin.h"
#else
#include "qz_frontend.h"
#endif

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <initializer_list>

#include "common/jsonapi.h"
#include "mb/qz_wchar.h"

/* Symbols of the incremental parser's prediction stack. */
enum JsonNonTerminal
{
    JSON_NT_JSON = 32,
    JSON_NT_ARRAY_ELEMENTS = 33,
    JSON_NT_MORE_ARRAY_ELEMENTS = 34,
    JSON_NT_KEY_PAIRS = 35,
    JSON_NT_MORE_KEY_PAIRS = 36,
};

enum JsonSemanticAction
{
    JSON_SEM_OSTART = 64,
    JSON_SEM_OEND = 65,
    JSON_SEM_ASTART = 66,
    JSON_SEM_AEND = 67,
    JSON_SEM_OFIELD_INIT = 68,
    JSON_SEM_OFIELD_START = 69,
    JSON_SEM_OFIELD_END = 70,
    JSON_SEM_AELEM_START = 71,
    JSON_SEM_AELEM_END = 72,
    JSON_SEM_SCALAR_INIT = 73,
    JSON_SEM_SCALAR_CALL = 74,
};

/* Where the parser stood when a token did not fit: chooses the error code. */
typedef enum JsonParseContext
{
    JSON_PARSE_VALUE,
    JSON_PARSE_STRING,
    JSON_PARSE_ARRAY_START,
    JSON_PARSE_ARRAY_NEXT,
    JSON_PARSE_OBJECT_START,
    JSON_PARSE_OBJECT_LABEL,
    JSON_PARSE_OBJECT_NEXT,
    JSON_PARSE_END,
} JsonParseContext;

/* Levels the incremental parser's stack grows by, and prediction symbols per level. */
#define JS_STACK_CHUNK_SIZE 64
#define JS_MAX_PROD_LEN 10

struct JsonParserStack
{
    int stack_size;
    char *prediction;       /* stack_size * JS_MAX_PROD_LEN symbols */
    size_t prediction_size; /* allocated symbols */
    size_t pred_index;      /* symbols in use */
    char **fnames;          /* field name per nesting level */
    bool *fnull;            /* value-is-null flag per nesting level */
    JsonTokenType scalar_tok;
    char *scalar_val;
};

struct JsonIncrementalState
{
    bool started;
    bool is_last_chunk;
    bool partial_completed;
    StringInfoData partial_token;
};

const JsonParseCallbacks nullSemAction = {};

/* Characters that may continue a keyword or a number: letters, digits, "_", high-bit bytes. */
static inline bool
json_alphanumeric_char(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '_' || c >= 0x80;
}

static inline JsonTokenType
lex_peek(JsonLexContext *lex)
{
    return lex->token_kind;
}

/* ----------------------------------------------------------------
 * Contexts
 * ----------------------------------------------------------------
 */

JsonLexContext *
makeJsonLexContextCstringLen(JsonLexContext *lex, const char *json, size_t length, int encoding,
                             bool want_strings)
{
    if (lex == nullptr) {
        lex = palloc0_object(JsonLexContext);
        lex->flags |= JSONLEX_FREE_STRUCT;
    } else {
        memset(lex, 0, sizeof(JsonLexContext));
    }

    lex->input = lex->token_end = lex->line_start = json;
    lex->line_number = 1;
    lex->input_length = length;
    lex->encoding = encoding;
    lex->want_strings = want_strings;
    if (want_strings) {
        lex->string_value = makeStringInfo();
        lex->flags |= JSONLEX_FREE_STRVAL;
    }
    return lex;
}

static void
allocate_incremental_state(JsonLexContext *lex)
{
    JsonIncrementalState *state = palloc0_object(JsonIncrementalState);
    JsonParserStack *stack = palloc0_object(JsonParserStack);

    initStringInfo(&state->partial_token);
    stack->stack_size = JS_STACK_CHUNK_SIZE;
    stack->prediction_size = JS_STACK_CHUNK_SIZE * JS_MAX_PROD_LEN;
    stack->prediction = (char *) palloc(stack->prediction_size);
    stack->pred_index = 0;
    stack->fnames = palloc0_array(char *, stack->stack_size);
    stack->fnull = palloc0_array(bool, stack->stack_size);

    lex->chunk_state = state;
    lex->parse_stack = stack;
}

JsonLexContext *
makeJsonLexContextIncremental(JsonLexContext *lex, int encoding, bool want_strings)
{
    lex = makeJsonLexContextCstringLen(lex, nullptr, 0, encoding, want_strings);
    allocate_incremental_state(lex);
    lex->incremental = true;
    return lex;
}

void
setJsonLexContextOwnsTokens(JsonLexContext *lex, bool owned_by_context)
{
    if (lex->incremental && lex->chunk_state->started)
        return; /* too late: copies already handed out belong to their callbacks */
    if (owned_by_context)
        lex->flags |= JSONLEX_CTX_OWNS_TOKENS;
    else
        lex->flags &= ~JSONLEX_CTX_OWNS_TOKENS;
}

void
freeJsonLexContext(JsonLexContext *lex)
{
    if (lex == nullptr)
        return;

    if (lex->flags & JSONLEX_FREE_STRVAL)
        destroyStringInfo(lex->string_value);
    if (lex->error_text != nullptr)
        destroyStringInfo(lex->error_text);

    if (lex->incremental) {
        JsonParserStack *stack = lex->parse_stack;

        pfree(lex->chunk_state->partial_token.data);
        pfree(lex->chunk_state);
        pfree(stack->prediction);
        if (lex->flags & JSONLEX_CTX_OWNS_TOKENS) {
            for (int level = 0; level <= lex->nesting_level && level < stack->stack_size; level++) {
                if (stack->fnames[level] != nullptr)
                    pfree(stack->fnames[level]);
            }
        }
        pfree(stack->fnames);
        pfree(stack->fnull);
        if (stack->scalar_val != nullptr)
            pfree(stack->scalar_val);
        pfree(stack);
    }

    if (lex->flags & JSONLEX_FREE_STRUCT)
        pfree(lex);
    else
        memset(lex, 0, sizeof(JsonLexContext));
}

/* ----------------------------------------------------------------
 * The lexer
 * ----------------------------------------------------------------
 */

static inline bool
incremental_not_last(JsonLexContext *lex)
{
    return lex->incremental && !lex->chunk_state->is_last_chunk;
}

/* Keeps token_start..end of the chunk as the beginning of a token; more input will follow. */
static JsonParseErrorType
store_partial_token(JsonLexContext *lex, const char *end)
{
    appendBinaryStringInfo(&lex->chunk_state->partial_token, lex->token_start,
                           (int) (end - lex->token_start));
    return JSON_INCOMPLETE;
}

/* Length of the character at s, never past end. */
static int
char_length(JsonLexContext *lex, const char *s, const char *end)
{
    int length = qz_encoding_mblen_or_incomplete(lex->encoding, s, end - s);

    return (int) Min((size_t) Max(length, 1), (size_t) (end - s));
}

/* Whether none of the 16 bytes at s needs attention inside a string. */
static inline bool
plain_string_bytes(const char *s)
{
#ifdef __SSE2__
    __m128i bytes = _mm_loadu_si128((const __m128i *) s);
    /* Bytes below 0x20: unsigned x < 0x20 exactly when max(x, 0x1F) == 0x1F. */
    __m128i control = _mm_cmpeq_epi8(_mm_max_epu8(bytes, _mm_set1_epi8(0x1F)), _mm_set1_epi8(0x1F));
    __m128i quote = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('"'));
    __m128i backslash = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\'));
    return _mm_movemask_epi8(_mm_or_si128(control, _mm_or_si128(quote, backslash))) == 0;
#else
    unsigned special = 0;
    for (int i = 0; i < 16; i++) {
        unsigned char c = (unsigned char) s[i];
        special |= (c < 0x20) | (c == '"') | (c == '\\');
    }
    return special == 0;
#endif
}

static int
hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

/* Appends a de-escaped code point (never a surrogate) to string_value. */
static JsonParseErrorType
append_code_point(JsonLexContext *lex, qz_wchar code)
{
    if (code == 0)
        return JSON_UNICODE_CODE_POINT_ZERO;

#ifndef QZ_FRONTEND
    unsigned char converted[MAX_MULTIBYTE_CHAR_LEN + 1];

    if (!qz_unicode_to_server_noerror(code, converted))
        return JSON_UNICODE_UNTRANSLATABLE;
    appendStringInfoString(lex->string_value, (const char *) converted);
#else
    if (lex->encoding == QZ_UTF8) {
        unsigned char utf8[4];

        unicode_to_utf8(code, utf8);
        appendBinaryStringInfo(lex->string_value, utf8, qz_utf_mblen_private(utf8));
    } else if (code < 0x80) {
        appendStringInfoChar(lex->string_value, (char) code);
    } else {
        return JSON_UNICODE_HIGH_ESCAPE;
    }
#endif
    return JSON_SUCCESS;
}

/* Lexes the string starting at token_start (its opening quote). */
static JsonParseErrorType
json_lex_string(JsonLexContext *lex)
{
    const char *end = lex->input + lex->input_length;
    const char *s = lex->token_start + 1;
    qz_wchar high_surrogate = 0;
    bool want_strings = lex->want_strings;

    if (want_strings)
        resetStringInfo(lex->string_value);

/* The text ended inside the string: more may come, or the token is invalid. */
#define STRING_ENDED()                                                     \
    do {                                                                   \
        if (incremental_not_last(lex))                                     \
            return store_partial_token(lex, end);                          \
        lex->token_end = s;                                                \
        return JSON_INVALID_TOKEN;                                         \
    } while (0)
/* An error at the character at s: the token ends after it. */
#define STRING_ERROR_AT(code)                                              \
    do {                                                                   \
        lex->token_end = s + char_length(lex, s, end);                     \
        return (code);                                                     \
    } while (0)

    for (;;) {
        if (s >= end)
            STRING_ENDED();

        unsigned char c = (unsigned char) *s;
        if (c == '"')
            break;

        if (c == '\\') {
            s++;
            if (s >= end)
                STRING_ENDED();

            if (*s == 'u') {
                qz_wchar code = 0;
                for (int i = 0; i < 4; i++) {
                    s++;
                    if (s >= end)
                        STRING_ENDED();
                    int digit = hex_value(*s);
                    if (digit < 0)
                        STRING_ERROR_AT(JSON_UNICODE_ESCAPE_FORMAT);
                    code = code * 16 + (qz_wchar) digit;
                }

                if (want_strings) {
                    if (code >= 0xD800 && code <= 0xDBFF) {
                        if (high_surrogate != 0)
                            STRING_ERROR_AT(JSON_UNICODE_HIGH_SURROGATE);
                        high_surrogate = code;
                    } else if (code >= 0xDC00 && code <= 0xDFFF) {
                        if (high_surrogate == 0)
                            STRING_ERROR_AT(JSON_UNICODE_LOW_SURROGATE);
                        code = (((high_surrogate & 0x3FF) + 0x40) << 10) | (code & 0x3FF);
                        high_surrogate = 0;
                        JsonParseErrorType result = append_code_point(lex, code);
                        if (result != JSON_SUCCESS)
                            STRING_ERROR_AT(result);
                    } else {
                        if (high_surrogate != 0)
                            STRING_ERROR_AT(JSON_UNICODE_LOW_SURROGATE);
                        JsonParseErrorType result = append_code_point(lex, code);
                        if (result != JSON_SUCCESS)
                            STRING_ERROR_AT(result);
                    }
                }
                s++;
                continue;
            }

            char decoded;
            switch (*s) {
            case '"':
            case '\\':
            case '/':
                decoded = *s;
                break;
            case 'b':
                decoded = '\b';
                break;
            case 'f':
                decoded = '\f';
                break;
            case 'n':
                decoded = '\n';
                break;
            case 'r':
                decoded = '\r';
                break;
            case 't':
                decoded = '\t';
                break;
            default:
                /* Quote just the escaped character in the message. */
                lex->token_start = s;
                STRING_ERROR_AT(JSON_ESCAPING_INVALID);
            }
            if (want_strings) {
                if (high_surrogate != 0)
                    STRING_ERROR_AT(JSON_UNICODE_LOW_SURROGATE);
                appendStringInfoChar(lex->string_value, decoded);
            }
            s++;
            continue;
        }

        if (c < 0x20) {
            lex->token_end = s;
            return JSON_ESCAPING_REQUIRED;
        }
        if (want_strings && high_surrogate != 0)
            STRING_ERROR_AT(JSON_UNICODE_LOW_SURROGATE);

        /* A run of ordinary bytes: 16 at a time while they last, then one by one. */
        const char *run = s;
        while (end - s >= 16 && plain_string_bytes(s))
            s += 16;
        while (s < end) {
            c = (unsigned char) *s;
            if (c == '"' || c == '\\' || c < 0x20)
                break;
            s++;
        }
        if (want_strings)
            appendBinaryStringInfo(lex->string_value, run, (int) (s - run));
    }

    if (want_strings && high_surrogate != 0)
        STRING_ERROR_AT(JSON_UNICODE_LOW_SURROGATE);

    lex->token_end = s + 1;
    return JSON_SUCCESS;

#undef STRING_ENDED
#undef STRING_ERROR_AT
}

/*
 * Scans a number starting at s (after any leading minus sign) up to end. Returns the end of
 * the token, trailing alphanumeric characters included, and whether it is malformed.
 */
static const char *
scan_number(const char *s, const char *end, bool *malformed)
{
    bool error = false;

    if (s < end && *s == '0') {
        s++;
    } else if (s < end && *s >= '1' && *s <= '9') {
        do
            s++;
        while (s < end && *s >= '0' && *s <= '9');
    } else {
        error = true;
    }

    if (s < end && *s == '.') {
        s++;
        if (s >= end || *s < '0' || *s > '9') {
            error = true;
        } else {
            do
                s++;
            while (s < end && *s >= '0' && *s <= '9');
        }
    }

    if (s < end && (*s == 'e' || *s == 'E')) {
        s++;
        if (s < end && (*s == '+' || *s == '-'))
            s++;
        if (s >= end || *s < '0' || *s > '9') {
            error = true;
        } else {
            do
                s++;
            while (s < end && *s >= '0' && *s <= '9');
        }
    }

    /* Letters or digits right after belong to the (invalid) token. */
    for (; s < end && json_alphanumeric_char((unsigned char) *s); s++)
        error = true;

    *malformed = error;
    return s;
}

static JsonParseErrorType
json_lex_number(JsonLexContext *lex, const char *s)
{
    const char *end = lex->input + lex->input_length;
    bool malformed;
    const char *token_end = scan_number(s, end, &malformed);

    if (token_end >= end && incremental_not_last(lex))
        return store_partial_token(lex, end);

    lex->prev_token_end = lex->token_end;
    lex->token_end = token_end;
    if (malformed)
        return JSON_INVALID_TOKEN;
    lex->token_kind = JSON_TOKEN_NUMBER;
    return JSON_SUCCESS;
}

/*
 * Incremental lexing: extends the partial token from the new chunk. Returns JSON_INCOMPLETE
 * while it is still unfinished, otherwise the result of lexing it whole.
 */
static JsonParseErrorType
json_lex_partial_token(JsonLexContext *lex)
{
    StringInfo partial = &lex->chunk_state->partial_token;
    size_t added = 0;
    bool done = false;
    char first = partial->data[0];

    if (first == '"') {
        /* Up to a quote not escaped by an odd run of backslashes (some may be held already). */
        int escapes = 0;
        for (int i = partial->length - 1; i > 0 && partial->data[i] == '\\'; i--)
            escapes++;
        for (size_t i = 0; i < lex->input_length; i++) {
            char c = lex->input[i];

            appendStringInfoChar(partial, c);
            added++;
            if (c == '"' && escapes % 2 == 0) {
                done = true;
                break;
            }
            escapes = c == '\\' ? escapes + 1 : 0;
        }
    } else {
        if (first == '-' || (first >= '0' && first <= '9')) {
            /* What may continue a number across the cut, the decimal point included. */
            for (; added < lex->input_length; added++) {
                char c = lex->input[added];
                if (!((c >= '0' && c <= '9') || c == '.' || c == '+' || c == '-' || c == 'e' ||
                      c == 'E'))
                    break;
                appendStringInfoChar(partial, c);
            }
        }
        for (; added < lex->input_length; added++) {
            char c = lex->input[added];
            if (!json_alphanumeric_char((unsigned char) c)) {
                done = true;
                break;
            }
            appendStringInfoChar(partial, c);
        }
        if (added == lex->input_length && lex->chunk_state->is_last_chunk)
            done = true;
    }

    if (!done) {
        if (!lex->chunk_state->is_last_chunk)
            return JSON_INCOMPLETE;
        /* The text ends inside the token; the message quotes what there is. */
        lex->token_start = partial->data;
        lex->token_end = partial->data + partial->length;
        return JSON_INVALID_TOKEN;
    }

    lex->input += added;
    lex->input_length -= added;

    /* Lex the completed token on its own. */
    JsonLexContext whole;
    makeJsonLexContextCstringLen(&whole, partial->data, partial->length, lex->encoding, false);
    whole.want_strings = lex->want_strings;
    whole.string_value = lex->string_value;
    whole.line_number = lex->line_number;

    JsonParseErrorType result = json_lex(&whole);

    lex->token_kind = whole.token_kind;
    lex->line_number = whole.line_number;
    lex->token_start = whole.token_start;
    lex->token_end = whole.token_end;
    lex->prev_token_end = nullptr;
    lex->chunk_state->partial_completed = true;

    if (result == JSON_SUCCESS && whole.token_end != partial->data + partial->length) {
        /* Only part of the buffer formed a token: the rest cannot stand on its own. */
        lex->token_start = partial->data;
        lex->token_end = partial->data + partial->length;
        return JSON_INVALID_TOKEN;
    }
    return result;
}

JsonParseErrorType
json_lex(JsonLexContext *lex)
{
    if (lex->incremental) {
        JsonIncrementalState *state = lex->chunk_state;

        if (state->partial_completed) {
            resetStringInfo(&state->partial_token);
            lex->token_end = lex->input;
            state->partial_completed = false;
        }
        if (state->partial_token.length > 0)
            return json_lex_partial_token(lex);
    }

    const char *previous_end = lex->token_end;
    const char *s = previous_end;
    const char *end = lex->input + lex->input_length;

    while (s < end && (*s == ' ' || *s == '\t' || *s == '\n' || *s == '\r')) {
        if (*s++ == '\n') {
            lex->line_number++;
            lex->line_start = s;
        }
    }
    lex->token_start = s;

    if (s >= end) {
        lex->token_start = nullptr;
        lex->prev_token_end = lex->token_end;
        lex->token_end = s;
        lex->token_kind = JSON_TOKEN_END;
        return incremental_not_last(lex) ? JSON_INCOMPLETE : JSON_SUCCESS;
    }

    JsonTokenType single = JSON_TOKEN_INVALID;
    switch (*s) {
    case '{':
        single = JSON_TOKEN_OBJECT_START;
        break;
    case '}':
        single = JSON_TOKEN_OBJECT_END;
        break;
    case '[':
        single = JSON_TOKEN_ARRAY_START;
        break;
    case ']':
        single = JSON_TOKEN_ARRAY_END;
        break;
    case ',':
        single = JSON_TOKEN_COMMA;
        break;
    case ':':
        single = JSON_TOKEN_COLON;
        break;
    case '"': {
        JsonParseErrorType result = json_lex_string(lex);
        if (result != JSON_SUCCESS)
            return result;
        lex->prev_token_end = previous_end;
        lex->token_kind = JSON_TOKEN_STRING;
        return JSON_SUCCESS;
    }
    case '-':
        return json_lex_number(lex, s + 1);
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9':
        return json_lex_number(lex, s);
    default:
        break;
    }

    if (single != JSON_TOKEN_INVALID) {
        lex->prev_token_end = lex->token_end;
        lex->token_end = s + 1;
        lex->token_kind = single;
        return JSON_SUCCESS;
    }

    /* A keyword, or something invalid: the longest run of alphanumeric characters. */
    const char *p = s;
    while (p < end && json_alphanumeric_char((unsigned char) *p))
        p++;
    if (p == s) {
        lex->token_end = s + 1;
        return JSON_INVALID_TOKEN;
    }
    if (p >= end && incremental_not_last(lex))
        return store_partial_token(lex, end);

    lex->prev_token_end = lex->token_end;
    lex->token_end = p;
    size_t length = p - s;
    if (length == 4 && memcmp(s, "true", 4) == 0)
        lex->token_kind = JSON_TOKEN_TRUE;
    else if (length == 4 && memcmp(s, "null", 4) == 0)
        lex->token_kind = JSON_TOKEN_NULL;
    else if (length == 5 && memcmp(s, "false", 5) == 0)
        lex->token_kind = JSON_TOKEN_FALSE;
    else
        return JSON_INVALID_TOKEN;
    return JSON_SUCCESS;
}

bool
IsValidJsonNumber(const char *str, size_t len)
{
    if (len == 0)
        return false;

    const char *s = *str == '-' ? str + 1 : str;
    const char *end = str + len;
    bool malformed;
    const char *token_end = scan_number(s, end, &malformed);

    return !malformed && token_end == end;
}

/* ----------------------------------------------------------------
 * Parsing, shared by both parsers
 * ----------------------------------------------------------------
 */

/* The error for a token that does not fit where the parser stands. */
static JsonParseErrorType
report_parse_error(JsonParseContext context, JsonLexContext *lex)
{
    if (lex->token_start == nullptr || lex->token_kind == JSON_TOKEN_END)
        return JSON_EXPECTED_MORE;

    switch (context) {
    case JSON_PARSE_END:
        return JSON_EXPECTED_END;
    case JSON_PARSE_VALUE:
        return JSON_EXPECTED_JSON;
    case JSON_PARSE_STRING:
        return JSON_EXPECTED_STRING;
    case JSON_PARSE_ARRAY_START:
        return JSON_EXPECTED_ARRAY_FIRST;
    case JSON_PARSE_ARRAY_NEXT:
        return JSON_EXPECTED_ARRAY_NEXT;
    case JSON_PARSE_OBJECT_START:
        return JSON_EXPECTED_OBJECT_FIRST;
    case JSON_PARSE_OBJECT_LABEL:
        return JSON_EXPECTED_COLON;
    case JSON_PARSE_OBJECT_NEXT:
        return JSON_EXPECTED_OBJECT_NEXT;
    }
    return JSON_EXPECTED_JSON;
}

/* Consumes the current token if it is the expected one. */
static inline JsonParseErrorType
lex_expect(JsonParseContext context, JsonLexContext *lex, JsonTokenType token)
{
    if (lex_peek(lex) == token)
        return json_lex(lex);
    return report_parse_error(context, lex);
}

static inline bool
is_scalar_token(JsonTokenType token)
{
    return token == JSON_TOKEN_STRING || token == JSON_TOKEN_NUMBER ||
           token == JSON_TOKEN_TRUE || token == JSON_TOKEN_FALSE || token == JSON_TOKEN_NULL;
}

/* The text a scalar callback receives: the de-escaped string (or null), or the raw token. */
static char *
copy_scalar_text(JsonLexContext *lex)
{
    if (lex->token_kind == JSON_TOKEN_STRING)
        return lex->want_strings ? pstrdup(lex->string_value->data) : nullptr;
    return pnstrdup(lex->token_start, lex->token_end - lex->token_start);
}

static inline bool
owns_tokens(JsonLexContext *lex)
{
    return (lex->flags & JSONLEX_CTX_OWNS_TOKENS) != 0;
}

/* ----------------------------------------------------------------
 * The recursive-descent parser
 * ----------------------------------------------------------------
 */

static JsonParseErrorType parse_object(JsonLexContext *lex, const JsonParseCallbacks *sem);
static JsonParseErrorType parse_array(JsonLexContext *lex, const JsonParseCallbacks *sem);

/*
 * Every level of nesting is a level of native recursion: the server's guard turns a
 * too-deep text into an ERROR; client programs, which have no guard, stop at the
 * incremental parser's depth limit instead of overflowing the stack.
 */
static inline JsonParseErrorType
check_recursion_depth(JsonLexContext *lex)
{
#ifndef QZ_FRONTEND
    check_stack_depth();
#else
    if (lex->nesting_level >= JSON_TD_MAX_STACK)
        return JSON_NESTING_TOO_DEEP;
#endif
    return JSON_SUCCESS;
}

static JsonParseErrorType
parse_scalar(JsonLexContext *lex, const JsonParseCallbacks *sem)
{
    JsonTokenType token = lex_peek(lex);

    if (!is_scalar_token(token))
        return report_parse_error(JSON_PARSE_VALUE, lex);

    if (sem->scalar == nullptr)
        return json_lex(lex);

    char *value = copy_scalar_text(lex);
    JsonParseErrorType result = json_lex(lex);
    if (result == JSON_SUCCESS)
        result = sem->scalar(sem->semstate, value, token);
    if (owns_tokens(lex) && value != nullptr)
        pfree(value);
    return result;
}

static JsonParseErrorType
parse_value(JsonLexContext *lex, const JsonParseCallbacks *sem)
{
    switch (lex_peek(lex)) {
    case JSON_TOKEN_OBJECT_START:
        return parse_object(lex, sem);
    case JSON_TOKEN_ARRAY_START:
        return parse_array(lex, sem);
    default:
        return parse_scalar(lex, sem);
    }
}

static JsonParseErrorType
parse_object_field(JsonLexContext *lex, const JsonParseCallbacks *sem)
{
    char *fname = nullptr;
    JsonParseErrorType result;

    if (lex_peek(lex) != JSON_TOKEN_STRING)
        return report_parse_error(JSON_PARSE_STRING, lex);
    if ((sem->object_field_start != nullptr || sem->object_field_end != nullptr) &&
        lex->want_strings)
        fname = pstrdup(lex->string_value->data);

    result = json_lex(lex);
    if (result == JSON_SUCCESS)
        result = lex_expect(JSON_PARSE_OBJECT_LABEL, lex, JSON_TOKEN_COLON);
    if (result == JSON_SUCCESS) {
        bool isnull = lex_peek(lex) == JSON_TOKEN_NULL;

        if (sem->object_field_start != nullptr)
            result = sem->object_field_start(sem->semstate, fname, isnull);
        if (result == JSON_SUCCESS)
            result = parse_value(lex, sem);
        if (result == JSON_SUCCESS && sem->object_field_end != nullptr)
            result = sem->object_field_end(sem->semstate, fname, isnull);
    }
    if (owns_tokens(lex) && fname != nullptr)
        pfree(fname);
    return result;
}

static JsonParseErrorType
parse_object(JsonLexContext *lex, const JsonParseCallbacks *sem)
{
    JsonParseErrorType result = check_recursion_depth(lex);

    if (result == JSON_SUCCESS && sem->object_start != nullptr)
        result = sem->object_start(sem->semstate);
    if (result != JSON_SUCCESS)
        return result;

    lex->nesting_level++;
    result = json_lex(lex); /* the "{" */
    if (result != JSON_SUCCESS)
        return result;

    switch (lex_peek(lex)) {
    case JSON_TOKEN_STRING:
        result = parse_object_field(lex, sem);
        while (result == JSON_SUCCESS && lex_peek(lex) == JSON_TOKEN_COMMA) {
            result = json_lex(lex);
            if (result == JSON_SUCCESS)
                result = parse_object_field(lex, sem);
        }
        break;
    case JSON_TOKEN_OBJECT_END:
        break;
    default:
        result = report_parse_error(JSON_PARSE_OBJECT_START, lex);
        break;
    }
    if (result != JSON_SUCCESS)
        return result;

    result = lex_expect(JSON_PARSE_OBJECT_NEXT, lex, JSON_TOKEN_OBJECT_END);
    if (result != JSON_SUCCESS)
        return result;
    lex->nesting_level--;

    if (sem->object_end != nullptr)
        return sem->object_end(sem->semstate);
    return JSON_SUCCESS;
}

static JsonParseErrorType
parse_array_element(JsonLexContext *lex, const JsonParseCallbacks *sem)
{
    bool isnull = lex_peek(lex) == JSON_TOKEN_NULL;
    JsonParseErrorType result = JSON_SUCCESS;

    if (sem->array_element_start != nullptr)
        result = sem->array_element_start(sem->semstate, isnull);
    if (result == JSON_SUCCESS)
        result = parse_value(lex, sem);
    if (result == JSON_SUCCESS && sem->array_element_end != nullptr)
        result = sem->array_element_end(sem->semstate, isnull);
    return result;
}

static JsonParseErrorType
parse_array(JsonLexContext *lex, const JsonParseCallbacks *sem)
{
    JsonParseErrorType result = check_recursion_depth(lex);

    if (result == JSON_SUCCESS && sem->array_start != nullptr)
        result = sem->array_start(sem->semstate);
    if (result != JSON_SUCCESS)
        return result;

    lex->nesting_level++;
    result = json_lex(lex); /* the "[" */
    if (result != JSON_SUCCESS)
        return result;

    if (lex_peek(lex) != JSON_TOKEN_ARRAY_END) {
        result = parse_array_element(lex, sem);
        while (result == JSON_SUCCESS && lex_peek(lex) == JSON_TOKEN_COMMA) {
            result = json_lex(lex);
            if (result == JSON_SUCCESS)
                result = parse_array_element(lex, sem);
        }
        if (result != JSON_SUCCESS)
            return result;
    }

    result = lex_expect(JSON_PARSE_ARRAY_NEXT, lex, JSON_TOKEN_ARRAY_END);
    if (result != JSON_SUCCESS)
        return result;
    lex->nesting_level--;

    if (sem->array_end != nullptr)
        return sem->array_end(sem->semstate);
    return JSON_SUCCESS;
}

JsonParseErrorType
qz_parse_json(JsonLexContext *lex, const JsonParseCallbacks *sem)
{
    if (lex->incremental)
        return JSON_INVALID_LEXER_TYPE;

    JsonParseErrorType result = json_lex(lex);
    if (result != JSON_SUCCESS)
        return result;

    result = parse_value(lex, sem);
    if (result == JSON_SUCCESS)
        result = lex_expect(JSON_PARSE_END, lex, JSON_TOKEN_END);
    return result;
}

JsonParseErrorType
json_count_array_elements(JsonLexContext *lex, int *elements)
{
    if (lex->incremental)
        return JSON_INVALID_LEXER_TYPE;

    /* A copy, so that the caller's lexer stays on the array start; nothing de-escaped. */
    JsonLexContext copy = *lex;
    copy.want_strings = false;
    copy.string_value = nullptr;
    copy.error_text = nullptr;
    copy.nesting_level++;

    int count = 0;
    JsonParseErrorType result = lex_expect(JSON_PARSE_ARRAY_START, &copy, JSON_TOKEN_ARRAY_START);
    if (result != JSON_SUCCESS)
        return result;
    if (lex_peek(&copy) != JSON_TOKEN_ARRAY_END) {
        for (;;) {
            result = parse_array_element(&copy, &nullSemAction);
            if (result != JSON_SUCCESS)
                return result;
            count++;
            if (lex_peek(&copy) != JSON_TOKEN_COMMA)
                break;
            result = json_lex(&copy);
            if (result != JSON_SUCCESS)
                return result;
        }
    }
    result = lex_expect(JSON_PARSE_ARRAY_NEXT, &copy, JSON_TOKEN_ARRAY_END);
    if (result != JSON_SUCCESS)
        return result;

    *elements = count;
    return JSON_SUCCESS;
}

/* ----------------------------------------------------------------
 * The incremental parser
 *
 * An LL(1) parser: the prediction stack holds terminals (token kinds), non-terminals and
 * action markers; productions are pushed right to left so that the next expected symbol
 * is on top. The marker for a callback sits where the recursive parser would call it.
 * ----------------------------------------------------------------
 */

static void
push_symbols(JsonParserStack *stack, std::initializer_list<char> symbols)
{
    if (stack->pred_index + symbols.size() > stack->prediction_size) {
        stack->prediction_size = Max(stack->prediction_size * 2, stack->pred_index + symbols.size());
        stack->prediction = (char *) repalloc(stack->prediction, stack->prediction_size);
    }
    for (char symbol : symbols)
        stack->prediction[stack->pred_index++] = symbol;
}

/* Pushes the production of non-terminal for token; false when there is none. */
static bool
push_production(JsonParserStack *stack, char nonterminal, JsonTokenType token)
{
    bool value_start = is_scalar_token(token) || token == JSON_TOKEN_OBJECT_START ||
                       token == JSON_TOKEN_ARRAY_START;

    switch (nonterminal) {
    case JSON_NT_JSON:
        if (is_scalar_token(token))
            push_symbols(stack, {JSON_SEM_SCALAR_CALL, (char) token, JSON_SEM_SCALAR_INIT});
        else if (token == JSON_TOKEN_OBJECT_START)
            push_symbols(stack, {JSON_SEM_OEND, JSON_TOKEN_OBJECT_END, JSON_NT_KEY_PAIRS,
                                           JSON_TOKEN_OBJECT_START, JSON_SEM_OSTART});
        else if (token == JSON_TOKEN_ARRAY_START)
            push_symbols(stack, {JSON_SEM_AEND, JSON_TOKEN_ARRAY_END,
                                           JSON_NT_ARRAY_ELEMENTS, JSON_TOKEN_ARRAY_START,
                                           JSON_SEM_ASTART});
        else
            return false;
        return true;
    case JSON_NT_ARRAY_ELEMENTS:
        if (value_start)
            push_symbols(stack, {JSON_NT_MORE_ARRAY_ELEMENTS, JSON_SEM_AELEM_END,
                                           JSON_NT_JSON, JSON_SEM_AELEM_START});
        else if (token != JSON_TOKEN_ARRAY_END)
            return false;
        return true;
    case JSON_NT_MORE_ARRAY_ELEMENTS:
        if (token == JSON_TOKEN_COMMA)
            push_symbols(stack, {JSON_NT_MORE_ARRAY_ELEMENTS, JSON_SEM_AELEM_END,
                                           JSON_NT_JSON, JSON_SEM_AELEM_START, JSON_TOKEN_COMMA});
        else if (token != JSON_TOKEN_ARRAY_END)
            return false;
        return true;
    case JSON_NT_KEY_PAIRS:
        if (token == JSON_TOKEN_STRING)
            push_symbols(stack, {JSON_NT_MORE_KEY_PAIRS, JSON_SEM_OFIELD_END,
                                           JSON_NT_JSON, JSON_SEM_OFIELD_START, JSON_TOKEN_COLON,
                                           JSON_TOKEN_STRING, JSON_SEM_OFIELD_INIT});
        else if (token != JSON_TOKEN_OBJECT_END)
            return false;
        return true;
    case JSON_NT_MORE_KEY_PAIRS:
        if (token == JSON_TOKEN_COMMA)
            push_symbols(stack, {JSON_NT_MORE_KEY_PAIRS, JSON_SEM_OFIELD_END,
                                           JSON_NT_JSON, JSON_SEM_OFIELD_START, JSON_TOKEN_COLON,
                                           JSON_TOKEN_STRING, JSON_SEM_OFIELD_INIT,
                                           JSON_TOKEN_COMMA});
        else if (token != JSON_TOKEN_OBJECT_END)
            return false;
        return true;
    default:
        return false;
    }
}

/* Opens a nesting level, growing the per-level arrays in steps of JS_STACK_CHUNK_SIZE. */
static void
push_level(JsonLexContext *lex)
{
    JsonParserStack *stack = lex->parse_stack;

    if (lex->nesting_level + 1 >= stack->stack_size) {
        int new_size = stack->stack_size + JS_STACK_CHUNK_SIZE;

        stack->fnames = repalloc_array(stack->fnames, char *, new_size);
        stack->fnull = repalloc_array(stack->fnull, bool, new_size);
        if (stack->prediction_size < (size_t) new_size * JS_MAX_PROD_LEN) {
            stack->prediction_size = (size_t) new_size * JS_MAX_PROD_LEN;
            stack->prediction = (char *) repalloc(stack->prediction, stack->prediction_size);
        }
        stack->stack_size = new_size;
    }
    lex->nesting_level++;
    stack->fnames[lex->nesting_level] = nullptr;
    stack->fnull[lex->nesting_level] = false;
}

/* Forgets the current level's field name (freeing it when the context owns tokens). */
static void
release_field_name(JsonLexContext *lex)
{
    char **fname = &lex->parse_stack->fnames[lex->nesting_level];

    if (owns_tokens(lex) && *fname != nullptr)
        pfree(*fname);
    *fname = nullptr;
}

/* Runs one action marker. */
static JsonParseErrorType
run_action(JsonLexContext *lex, const JsonParseCallbacks *sem, char action)
{
    JsonParserStack *stack = lex->parse_stack;
    JsonTokenType token = lex_peek(lex);

    switch (action) {
    case JSON_SEM_OSTART:
    case JSON_SEM_ASTART: {
        if (lex->nesting_level >= JSON_TD_MAX_STACK)
            return JSON_NESTING_TOO_DEEP;
        json_struct_action start = action == JSON_SEM_OSTART ? sem->object_start : sem->array_start;
        if (start != nullptr) {
            JsonParseErrorType result = start(sem->semstate);
            if (result != JSON_SUCCESS)
                return result;
        }
        push_level(lex);
        return JSON_SUCCESS;
    }
    case JSON_SEM_OEND:
    case JSON_SEM_AEND: {
        release_field_name(lex);
        lex->nesting_level--;
        json_struct_action end = action == JSON_SEM_OEND ? sem->object_end : sem->array_end;
        return end != nullptr ? end(sem->semstate) : JSON_SUCCESS;
    }
    case JSON_SEM_OFIELD_INIT:
        release_field_name(lex);
        if ((sem->object_field_start != nullptr || sem->object_field_end != nullptr) &&
            lex->want_strings)
            stack->fnames[lex->nesting_level] = pstrdup(lex->string_value->data);
        return JSON_SUCCESS;
    case JSON_SEM_OFIELD_START:
        stack->fnull[lex->nesting_level] = token == JSON_TOKEN_NULL;
        if (sem->object_field_start != nullptr)
            return sem->object_field_start(sem->semstate, stack->fnames[lex->nesting_level],
                                           stack->fnull[lex->nesting_level]);
        return JSON_SUCCESS;
    case JSON_SEM_OFIELD_END:
        if (sem->object_field_end != nullptr)
            return sem->object_field_end(sem->semstate, stack->fnames[lex->nesting_level],
                                         stack->fnull[lex->nesting_level]);
        return JSON_SUCCESS;
    case JSON_SEM_AELEM_START:
        stack->fnull[lex->nesting_level] = token == JSON_TOKEN_NULL;
        if (sem->array_element_start != nullptr)
            return sem->array_element_start(sem->semstate, stack->fnull[lex->nesting_level]);
        return JSON_SUCCESS;
    case JSON_SEM_AELEM_END:
        if (sem->array_element_end != nullptr)
            return sem->array_element_end(sem->semstate, stack->fnull[lex->nesting_level]);
        return JSON_SUCCESS;
    case JSON_SEM_SCALAR_INIT:
        if (sem->scalar != nullptr) {
            stack->scalar_val = copy_scalar_text(lex);
            stack->scalar_tok = token;
        }
        return JSON_SUCCESS;
    case JSON_SEM_SCALAR_CALL:
        if (sem->scalar != nullptr) {
            char *value = stack->scalar_val;

            stack->scalar_val = nullptr;
            JsonParseErrorType result = sem->scalar(sem->semstate, value, stack->scalar_tok);
            if (owns_tokens(lex) && value != nullptr)
                pfree(value);
            return result;
        }
        return JSON_SUCCESS;
    default:
        return JSON_SUCCESS;
    }
}

/* The error for a popped symbol that does not fit the current token. */
static JsonParseErrorType
prediction_error(JsonLexContext *lex, char popped)
{
    JsonParserStack *stack = lex->parse_stack;
    char next = stack->pred_index > 0 ? stack->prediction[stack->pred_index - 1] : 0;

    switch (popped) {
    case JSON_TOKEN_STRING:
        return report_parse_error(next == JSON_TOKEN_COLON ? JSON_PARSE_STRING : JSON_PARSE_VALUE,
                                  lex);
    case JSON_TOKEN_COLON:
        return report_parse_error(JSON_PARSE_OBJECT_LABEL, lex);
    case JSON_TOKEN_END:
        return report_parse_error(JSON_PARSE_END, lex);
    case JSON_NT_MORE_ARRAY_ELEMENTS:
    case JSON_TOKEN_ARRAY_END:
        return report_parse_error(JSON_PARSE_ARRAY_NEXT, lex);
    case JSON_NT_ARRAY_ELEMENTS:
        return report_parse_error(JSON_PARSE_ARRAY_START, lex);
    case JSON_NT_MORE_KEY_PAIRS:
    case JSON_TOKEN_OBJECT_END:
        return report_parse_error(JSON_PARSE_OBJECT_NEXT, lex);
    case JSON_NT_KEY_PAIRS:
        return report_parse_error(JSON_PARSE_OBJECT_START, lex);
    case JSON_TOKEN_COMMA:
        return report_parse_error(next == JSON_TOKEN_STRING ? JSON_PARSE_OBJECT_NEXT
                                                            : JSON_PARSE_ARRAY_NEXT,
                                  lex);
    default:
        return report_parse_error(JSON_PARSE_VALUE, lex);
    }
}

JsonParseErrorType
qz_parse_json_incremental(JsonLexContext *lex, const JsonParseCallbacks *sem, const char *json,
                          size_t length, bool is_last)
{
    if (!lex->incremental)
        return JSON_INVALID_LEXER_TYPE;

    JsonParserStack *stack = lex->parse_stack;

    lex->input = lex->token_end = lex->line_start = json;
    lex->input_length = length;
    lex->chunk_state->is_last_chunk = is_last;
    lex->chunk_state->started = true;

    JsonParseErrorType result = json_lex(lex);
    if (result != JSON_SUCCESS)
        return result;

    if (stack->pred_index == 0) {
        /* First call: the goal is one value, then the end of the input. */
        push_symbols(stack, {JSON_TOKEN_END, JSON_NT_JSON});
    }

    while (stack->pred_index > 0) {
        char top = stack->prediction[--stack->pred_index];
        JsonTokenType token = lex_peek(lex);

        if (top == (char) token) {
            if (token != JSON_TOKEN_END) {
                result = json_lex(lex);
                if (result != JSON_SUCCESS)
                    return result;
            }
        } else if (top >= JSON_NT_JSON && top <= JSON_NT_MORE_KEY_PAIRS) {
            if (!push_production(stack, top, token))
                return prediction_error(lex, top);
        } else if (top >= JSON_SEM_OSTART && top <= JSON_SEM_SCALAR_CALL) {
            result = run_action(lex, sem, top);
            if (result != JSON_SUCCESS)
                return result;
        } else {
            return prediction_error(lex, top);
        }
    }
    return JSON_SUCCESS;
}

/* ----------------------------------------------------------------
 * Messages
 * ----------------------------------------------------------------
 */

char *
json_errdetail(JsonParseErrorType error, JsonLexContext *lex)
{
    if (error == JSON_OUT_OF_MEMORY)
        return _("out of memory");

    if (lex->error_text == nullptr)
        lex->error_text = makeStringInfo();
    else
        resetStringInfo(lex->error_text);

    StringInfo text = lex->error_text;
    int token_length = lex->token_start != nullptr ? (int) (lex->token_end - lex->token_start) : 0;
    const char *token = lex->token_start != nullptr ? lex->token_start : "";

#define token_error(format) appendStringInfo(text, _(format), token_length, token)

    switch (error) {
    case JSON_INVALID_LEXER_TYPE:
        if (lex->incremental)
            appendStringInfoString(text, _("Recursive descent parser cannot use incremental lexer."));
        else
            appendStringInfoString(text, _("Incremental parser requires incremental lexer."));
        break;
    case JSON_NESTING_TOO_DEEP:
        appendStringInfo(text, _("JSON nested too deep, maximum permitted depth is %d."),
                         JSON_TD_MAX_STACK);
        break;
    case JSON_ESCAPING_INVALID:
        token_error("Escape sequence \"\\%.*s\" is invalid.");
        break;
    case JSON_ESCAPING_REQUIRED:
        appendStringInfo(text, _("Character with value 0x%02x must be escaped."),
                         (unsigned char) *lex->token_end);
        break;
    case JSON_EXPECTED_ARRAY_FIRST:
        token_error("Expected array element or \"]\", but found \"%.*s\".");
        break;
    case JSON_EXPECTED_ARRAY_NEXT:
        token_error("Expected \",\" or \"]\", but found \"%.*s\".");
        break;
    case JSON_EXPECTED_COLON:
        token_error("Expected \":\", but found \"%.*s\".");
        break;
    case JSON_EXPECTED_END:
        token_error("Expected end of input, but found \"%.*s\".");
        break;
    case JSON_EXPECTED_JSON:
        token_error("Expected JSON value, but found \"%.*s\".");
        break;
    case JSON_EXPECTED_MORE:
        appendStringInfoString(text, _("The input string ended unexpectedly."));
        break;
    case JSON_EXPECTED_OBJECT_FIRST:
        token_error("Expected string or \"}\", but found \"%.*s\".");
        break;
    case JSON_EXPECTED_OBJECT_NEXT:
        token_error("Expected \",\" or \"}\", but found \"%.*s\".");
        break;
    case JSON_EXPECTED_STRING:
        token_error("Expected string, but found \"%.*s\".");
        break;
    case JSON_INVALID_TOKEN:
        token_error("Token \"%.*s\" is invalid.");
        break;
    case JSON_UNICODE_CODE_POINT_ZERO:
        appendStringInfoString(text, _("\\u0000 cannot be converted to text."));
        break;
    case JSON_UNICODE_ESCAPE_FORMAT:
        appendStringInfoString(text, _("\"\\u\" must be followed by four hexadecimal digits."));
        break;
    case JSON_UNICODE_HIGH_ESCAPE:
        appendStringInfoString(text, _("Unicode escape values cannot be used for code point values above 007F when the encoding is not UTF8."));
        break;
    case JSON_UNICODE_UNTRANSLATABLE:
#ifndef QZ_FRONTEND
        /* Only the server converts escapes to its encoding. */
        return psprintf(_("Unicode escape value could not be translated to the server's encoding %s."),
                        GetDatabaseEncodingName());
#else
        break;
#endif
    case JSON_UNICODE_HIGH_SURROGATE:
        appendStringInfoString(text, _("Unicode high surrogate must not follow a high surrogate."));
        break;
    case JSON_UNICODE_LOW_SURROGATE:
        appendStringInfoString(text, _("Unicode low surrogate must follow a high surrogate."));
        break;
    default:
        break;
    }
#undef token_error

    if (text->length == 0)
        appendStringInfo(text, "unexpected json parse error type: %d", (int) error);
    return text->data;
}
