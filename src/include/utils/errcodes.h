/*
 * utils/errcodes.h
 *    SQLSTATE condition codes, packed six bits a character, first character lowest.
 */
#ifndef UTILS_ERRCODES_H
#define UTILS_ERRCODES_H

#define QZ_SIXBIT(ch) (((ch) - '0') & 0x3F)
#define QZ_UNSIXBIT(val) (((val) & 0x3F) + '0')
#define MAKE_SQLSTATE(ch1, ch2, ch3, ch4, ch5)                                   \
    (QZ_SIXBIT(ch1) + (QZ_SIXBIT(ch2) << 6) + (QZ_SIXBIT(ch3) << 12) +           \
     (QZ_SIXBIT(ch4) << 18) + (QZ_SIXBIT(ch5) << 24))
#define ERRCODE_TO_CATEGORY(ec) ((ec) & ((1 << 12) - 1))
#define ERRCODE_IS_CATEGORY(ec) (((ec) & ~((1 << 12) - 1)) == 0)

#define ERRCODE_SUCCESSFUL_COMPLETION MAKE_SQLSTATE('0', '0', '0', '0', '0')
#define ERRCODE_WARNING MAKE_SQLSTATE('0', '1', '0', '0', '0')
#define ERRCODE_INVALID_PARAMETER_VALUE MAKE_SQLSTATE('2', '2', '0', '2', '3')
#define ERRCODE_OUT_OF_MEMORY MAKE_SQLSTATE('5', '3', '2', '0', '0')
#define ERRCODE_PROGRAM_LIMIT_EXCEEDED MAKE_SQLSTATE('5', '4', '0', '0', '0')
#define ERRCODE_STATEMENT_TOO_COMPLEX MAKE_SQLSTATE('5', '4', '0', '0', '1')
#define ERRCODE_FEATURE_NOT_SUPPORTED MAKE_SQLSTATE('0', 'A', '0', '0', '0')
#define ERRCODE_INTERNAL_ERROR MAKE_SQLSTATE('X', 'X', '0', '0', '0')

#endif /* UTILS_ERRCODES_H */
