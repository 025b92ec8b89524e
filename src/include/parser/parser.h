/*
 * parser/parser.h
 *    The raw parser: SQL text into raw parse trees.
 *
 * raw_parser cuts a query string into statements and builds the raw tree of each with the
 * grammar; it consults no catalog. The parse modes are a fixed interface: modules pass them
 * by number.
 */
#ifndef PARSER_PARSER_H
#define PARSER_PARSER_H

struct List;
struct TypeName;

/* What raw_parser accepts; the values never change. */
typedef enum ParseMode
{
    PARSE_MODE_DEFAULT = 0,       /* statements separated by semicolons: a list of RawStmt */
    PARSE_MODE_TYPE_NAME = 1,     /* one type name: a list of one TypeName */
    PARSE_MODE_PL_EXPRESSION = 2, /* a procedural-language expression: one RawStmt */
    PARSE_MODE_PL_ASSIGN1 = 3,    /* an assignment to a one-part name: one RawStmt */
    PARSE_MODE_PL_ASSIGN2 = 4,    /* the same, two-part name */
    PARSE_MODE_PL_ASSIGN3 = 5,    /* the same, three-part name */
} ParseMode;

/* Values of the setting backslash_quote. */
typedef enum BackslashQuoteKind
{
    BACKSLASH_QUOTE_OFF = 0,
    BACKSLASH_QUOTE_ON = 1,
    BACKSLASH_QUOTE_SAFE_ENCODING = 2,
} BackslashQuoteKind;

/*
 * The raw trees of str, allocated in the current memory context; null when the grammar
 * stops without reporting an error. str is not changed. A syntax error is an ERROR.
 */
struct List *raw_parser(const char *str, ParseMode mode);

/* The qualified name ("qz_catalog", name) of a built-in function. */
struct List *SystemFuncName(char *name);

/* A type name for the built-in type name, qualified with "qz_catalog". */
struct TypeName *SystemTypeName(char *name);

#endif /* PARSER_PARSER_H */
