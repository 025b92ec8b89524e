/*
 * common/jsonapi.h
 *    The JSON lexer and its two parsers: a recursive-descent parser over a whole text and a
 *    table-driven parser fed in chunks of any size. Neither builds a tree: both call the
 *    caller's callbacks as they recognise objects, arrays, fields, elements and scalars.
 *
 * Shared by the server (json types, JSON functions, backup manifests) and the client
 * programs (backup manifests). Failures are result codes; json_errdetail turns one into a
 * message. Nothing is raised except by the allocator and, in the server, by the stack-depth
 * guard of the recursive parser.
 */
#ifndef COMMON_JSONAPI_H
#define COMMON_JSONAPI_H

#include "lib/stringinfo.h"

typedef enum JsonTokenType
{
    JSON_TOKEN_INVALID = 0,
    JSON_TOKEN_STRING = 1,
    JSON_TOKEN_NUMBER = 2,
    JSON_TOKEN_OBJECT_START = 3,
    JSON_TOKEN_OBJECT_END = 4,
    JSON_TOKEN_ARRAY_START = 5,
    JSON_TOKEN_ARRAY_END = 6,
    JSON_TOKEN_COMMA = 7,
    JSON_TOKEN_COLON = 8,
    JSON_TOKEN_TRUE = 9,
    JSON_TOKEN_FALSE = 10,
    JSON_TOKEN_NULL = 11,
    JSON_TOKEN_END = 12,
} JsonTokenType;

/* Result codes of the lexer, the parsers and the callbacks; the numbers are stable. */
typedef enum JsonParseErrorType
{
    JSON_SUCCESS = 0,
    JSON_INCOMPLETE = 1,
    JSON_INVALID_LEXER_TYPE = 2,
    JSON_NESTING_TOO_DEEP = 3,
    JSON_ESCAPING_INVALID = 4,
    JSON_ESCAPING_REQUIRED = 5,
    JSON_EXPECTED_ARRAY_FIRST = 6,
    JSON_EXPECTED_ARRAY_NEXT = 7,
    JSON_EXPECTED_COLON = 8,
    JSON_EXPECTED_END = 9,
    JSON_EXPECTED_JSON = 10,
    JSON_EXPECTED_MORE = 11,
    JSON_EXPECTED_OBJECT_FIRST = 12,
    JSON_EXPECTED_OBJECT_NEXT = 13,
    JSON_EXPECTED_STRING = 14,
    JSON_INVALID_TOKEN = 15,
    JSON_OUT_OF_MEMORY = 16,
    JSON_UNICODE_CODE_POINT_ZERO = 17,
    JSON_UNICODE_ESCAPE_FORMAT = 18,
    JSON_UNICODE_HIGH_ESCAPE = 19,
    JSON_UNICODE_UNTRANSLATABLE = 20,
    JSON_UNICODE_HIGH_SURROGATE = 21,
    JSON_UNICODE_LOW_SURROGATE = 22,
    JSON_SEM_ACTION_FAILED = 23,
} JsonParseErrorType;

/* Deepest nesting of objects and arrays the incremental parser accepts. */
#define JSON_TD_MAX_STACK 6400

/* JsonLexContext.flags */
#define JSONLEX_FREE_STRUCT (1 << 0) /* freeJsonLexContext frees the record */
#define JSONLEX_FREE_STRVAL (1 << 1) /* ... and string_value */
#define JSONLEX_CTX_OWNS_TOKENS (1 << 2) /* the parser frees token copies after callbacks */

typedef struct JsonParserStack JsonParserStack;
typedef struct JsonIncrementalState JsonIncrementalState;

typedef struct JsonLexContext
{
    const char *input;      /* the text, or the current chunk */
    size_t input_length;    /* its length; the text need not be zero-terminated */
    int encoding;           /* encoding identifier of the text */
    const char *token_start; /* null at end of input */
    const char *token_end;
    const char *prev_token_end; /* null after a token completed across chunks */
    bool incremental;
    JsonTokenType token_kind;
    int nesting_level;
    bits32 flags;
    int line_number; /* from 1 */
    const char *line_start;
    JsonParserStack *parse_stack;      /* incremental parser only */
    JsonIncrementalState *chunk_state; /* incremental parser only */
    bool want_strings;                 /* de-escape strings into string_value */
    StringInfo string_value;
    StringInfo error_text; /* json_errdetail's buffer, made on first use */
} JsonLexContext;

typedef JsonParseErrorType (*json_struct_action)(void *state);
typedef JsonParseErrorType (*json_ofield_action)(void *state, char *fname, bool isnull);
typedef JsonParseErrorType (*json_aelem_action)(void *state, bool isnull);
typedef JsonParseErrorType (*json_scalar_action)(void *state, char *token,
                                                 JsonTokenType tokentype);

/*
 * The caller's callbacks, any of which may be null. Field names and scalar texts are fresh
 * copies (field names and strings only with want_strings; null otherwise); the callback
 * owns them unless JSONLEX_CTX_OWNS_TOKENS is set, when the parser frees them afterwards.
 * A result other than JSON_SUCCESS stops the parse and becomes its result.
 */
typedef struct JsonParseCallbacks
{
    void *semstate;
    json_struct_action object_start;
    json_struct_action object_end;
    json_struct_action array_start;
    json_struct_action array_end;
    json_ofield_action object_field_start;
    json_ofield_action object_field_end;
    json_aelem_action array_element_start;
    json_aelem_action array_element_end;
    json_scalar_action scalar;
} JsonParseCallbacks;

/* Callbacks that do nothing: for validating only. */
extern QZ_EXPORT const JsonParseCallbacks nullSemAction;

/* A context over a whole text (lex null: allocated, and freed by freeJsonLexContext). */
JsonLexContext *makeJsonLexContextCstringLen(JsonLexContext *lex, const char *json,
                                             size_t length, int encoding, bool want_strings);
/* A context for qz_parse_json_incremental. */
JsonLexContext *makeJsonLexContextIncremental(JsonLexContext *lex, int encoding,
                                              bool want_strings);
void setJsonLexContextOwnsTokens(JsonLexContext *lex, bool owned_by_context);
void freeJsonLexContext(JsonLexContext *lex);

JsonParseErrorType json_lex(JsonLexContext *lex);
JsonParseErrorType qz_parse_json(JsonLexContext *lex, const JsonParseCallbacks *sem);
/* JSON_INCOMPLETE while more input is expected; JSON_SUCCESS after the last chunk. */
JsonParseErrorType qz_parse_json_incremental(JsonLexContext *lex, const JsonParseCallbacks *sem,
                                             const char *json, size_t length, bool is_last);
/* Counts the elements of the array the lexer is on, without moving the lexer. */
JsonParseErrorType json_count_array_elements(JsonLexContext *lex, int *elements);
bool IsValidJsonNumber(const char *str, size_t len);
/* The message of a result code; valid until the next call for this context. */
char *json_errdetail(JsonParseErrorType error, JsonLexContext *lex);

#endif /* COMMON_JSONAPI_H */
