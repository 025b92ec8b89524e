/*
 * common/string.h
 *    Small string utilities shared by the server and the client programs: printable-ASCII
 *    cleaning, ASCII and suffix tests, line-end stripping and 32-bit integer parsing.
 */
#ifndef COMMON_STRING_H
#define COMMON_STRING_H

/*
 * A new copy of str in which every byte below 0x20, 0x7F and every byte 0x80 and above is
 * written as "\x" and two lower-case hex digits. Allocated with palloc_extended and the
 * caller's flags; null only when those flags allow failure and the allocation failed.
 */
char *qz_clean_ascii(const char *str, int alloc_flags);

/* True when no byte of str has its high bit set. */
bool qz_is_ascii(const char *str);

/* True when str ends with end; an empty end always matches. */
bool qz_str_endswith(const char *str, const char *end);

/* Overwrites every trailing carriage return and line feed with zero; returns the new length. */
int qz_strip_crlf(char *str);

/*
 * strtol with the result limited to a signed 32-bit value: out of that range errno is ERANGE
 * and the nearest limit is returned.
 */
int strtoint(const char *str, char **endptr, int base);

#endif /* COMMON_STRING_H */
