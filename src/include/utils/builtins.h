/*
 * utils/builtins.h
 *    Helpers of the built-in data types that other subsystems call: the integer parsers and
 *    formatters, the boolean word parser, name copying and comparison, the object-identifier
 *    and 16-bit integer vector builders, and the transaction-identifier sort comparators.
 *
 * PLACEHOLDER for four declarations only, until their subsystems exist: format_type_be and
 * format_type_extended (type names for messages), type_maximum_size and quote_identifier;
 * their source files say what they do now.
 */
#ifndef UTILS_BUILTINS_H
#define UTILS_BUILTINS_H

struct Node;
struct int2vector;
struct oidvector;

/* The SQL name of a type for messages, newly allocated. */
char *format_type_be(Oid type_id);

/* Flags of format_type_extended. */
#define FORMAT_TYPE_TYPEMOD_GIVEN 0x01 /* typemod is meant, even when -1 */
#define FORMAT_TYPE_ALLOW_INVALID 0x02 /* a missing type shows as "???", OID 0 as "-" */
#define FORMAT_TYPE_FORCE_QUALIFY 0x04 /* always schema-qualified */
#define FORMAT_TYPE_INVALID_AS_NULL 0x08 /* a missing type gives null */
/* The SQL name of a type with options, newly allocated. */
char *format_type_extended(Oid type_oid, int32 typemod, bits16 flags);
/* The most bytes a value of the type with that typmod can take, or -1 when unbounded. */
int32 type_maximum_size(Oid type_oid, int32 typemod);

/* The largest stored size of a variable-length type under the modifier; -1 when unbounded. */
int32 type_maximum_size(Oid type_id, int32 typmod);

/*
 * The text as it stands (the same pointer) when it is a plain lower-case identifier that is
 * no keyword outside the unreserved ones and quote_all_identifiers is off; else a new string
 * in double quotes with inner quotes doubled.
 */
const char *quote_identifier(const char *ident);

/* "qualifier.ident", each part quoted as needed; without a qualifier, the name alone. */
char *quote_qualified_identifier(const char *qualifier, const char *ident);

/*
 * A new zero-terminated SQL string literal of the string: in single quotes, with single
 * quotes and backslashes doubled, and an E before it when it holds a backslash.
 */
char *quote_literal_cstr(const char *rawstr);

/* ----------------------------------------------------------------
 * Integer text (numutils.cpp)
 *
 * The signed parsers accept blanks around the number, a sign, the prefixes 0x, 0o and 0b
 * and single underscores between digits. The _safe forms record a bad input in escontext
 * (an ErrorSaveArea) and return 0; without one, and in the other forms, it is an ERROR.
 * ----------------------------------------------------------------
 */
int16 qz_strtoint16(const char *s);
int16 qz_strtoint16_safe(const char *s, struct Node *escontext);
int32 qz_strtoint32(const char *s);
int32 qz_strtoint32_safe(const char *s, struct Node *escontext);
int64 qz_strtoint64(const char *s);
int64 qz_strtoint64_safe(const char *s, struct Node *escontext);

/*
 * Unsigned identifiers in the C library's automatic-base syntax; a minus sign negates
 * modulo the width. With endloc, the position after the number is stored and what follows
 * is not examined; without it only blanks may follow. typname names the type in messages.
 */
uint32 uint32in_subr(const char *s, char **endloc, const char *typname,
                     struct Node *escontext);
uint64 uint64in_subr(const char *s, char **endloc, const char *typname,
                     struct Node *escontext);

/*
 * The C library's unsigned conversion (as strtoul) at 32 bits whatever the width of long:
 * blanks and a sign may precede the digits, a minus sign negates modulo 2^32. Returns the
 * end of the number (s itself when nothing was converted); sets *out_of_range, with *value
 * 0, for a magnitude beyond 32 bits.
 */
char *qz_strtou32(const char *s, int base, uint32 *value, bool *out_of_range);

/*
 * Decimal text. qz_itoa, qz_ltoa and qz_lltoa write a terminated string into buffers of at
 * least 7, 12 and 21 bytes and return its length. qz_ultoa_n and qz_ulltoa_n write digits
 * only (at most 10 and 20) and return their number; qz_ultostr and qz_ultostr_zeropad write
 * digits only and return the position after them.
 */
int qz_itoa(int16 i, char *a);
int qz_ltoa(int32 value, char *a);
int qz_lltoa(int64 value, char *a);
int qz_ultoa_n(uint32 value, char *a);
int qz_ulltoa_n(uint64 value, char *a);
char *qz_ultostr(char *str, uint32 value);
char *qz_ultostr_zeropad(char *str, uint32 value, int32 minwidth);

/* ----------------------------------------------------------------
 * Blank-padded strings (varchar.cpp)
 * ----------------------------------------------------------------
 */

/* The byte length of s[0, len) without its trailing blanks (only 0x20 counts). */
int bpchartruelen(const char *s, int len);

/* ----------------------------------------------------------------
 * Hexadecimal text of bytes (encode.cpp)
 * ----------------------------------------------------------------
 */

/* Writes two lower-case hex digits per byte of src into dst, no terminator; returns 2 * len. */
uint64 hex_encode(const char *src, size_t len, char *dst);
/*
 * Decodes pairs of hex digits (either case) into dst, skipping blanks, tabs, newlines and
 * carriage returns between pairs; returns the bytes written, at most len / 2. A bad digit
 * or an odd count is reported into escontext and gives 0; hex_decode throws it.
 */
uint64 hex_decode(const char *src, size_t len, char *dst);
uint64 hex_decode_safe(const char *src, size_t len, char *dst, struct Node *escontext);

/* ----------------------------------------------------------------
 * Booleans (bool.cpp)
 * ----------------------------------------------------------------
 */

/*
 * A text that is, case-insensitively, a non-empty prefix of "true", "false", "yes" or "no",
 * or "on", "off" (at least two characters), "1" or "0"; no blanks. False when it is none,
 * with *result (when result is not null) set to false.
 */
bool parse_bool(const char *value, bool *result);
bool parse_bool_with_len(const char *value, size_t len, bool *result);

/*
 * A zeroed state of the moving AND and OR aggregates in the aggregate's memory; an ERROR
 * outside an aggregate call.
 */
struct BoolAggState;
struct FunctionCallRecord;
struct BoolAggState *makeBoolAggState(struct FunctionCallRecord *fcinfo);

/* ----------------------------------------------------------------
 * Names (name.cpp)
 * ----------------------------------------------------------------
 */

/* Copies at most NAMEDATALEN - 1 bytes of string into name, zero-padded (not cut at a
 * character boundary). */
void namestrcpy(Name name, const char *string);
/* strncmp over NAMEDATALEN bytes; a null name sorts before a null string and both first. */
int namestrcmp(Name name, const char *string);

/* ----------------------------------------------------------------
 * Object identifiers and vectors (oid.cpp, int.cpp)
 * ----------------------------------------------------------------
 */

/* A new oidvector of n elements, copied from oids when given, else zero. */
struct oidvector *buildoidvector(const Oid *oids, int n);
/* Raises "array is not a valid oidvector" unless it is one-dimensional, null-free oid. */
void check_valid_oidvector(const struct oidvector *oidArray);
/* The identifier an Integer or Float constant node denotes. */
Oid oidparse(struct Node *node);
/* Sort comparator of Oid arrays, ascending unsigned. */
int oid_cmp(const void *p1, const void *p2);

/* A new int2vector of n elements, copied from int2s when given, else zero. */
struct int2vector *buildint2vector(const int16 *int2s, int n);

/* ----------------------------------------------------------------
 * Transaction identifiers (xid.cpp)
 * ----------------------------------------------------------------
 */

/* Sort comparators over arrays of 32-bit transaction identifiers: plain unsigned order,
 * and the wraparound-aware order of identifiers within half the space of each other. */
int xidComparator(const void *arg1, const void *arg2);
int xidLogicalComparator(const void *arg1, const void *arg2);

#endif /* UTILS_BUILTINS_H */
