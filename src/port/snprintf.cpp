/*
 * snprintf.cpp
 *    The system's own printf family: qz_snprintf and relatives, used by the server and by
 *    every client program instead of the C library's, so that every program accepts the same
 *    conversions: positional arguments ("%2$s"), "%m" for the text of the error number saved
 *    at entry, the 64-bit length modifiers, fixed texts for NaN and the infinities, and C99
 *    return values (the length the whole output needs, whether or not it fitted).
 *
 * Relies on: the C library's snprintf only for the digits of floating-point values (the sign,
 * special values, padding, precisions above 350 and exponent clean-up are done here), and
 * qz_strerror_r for "%m".
 *
 * Invariants: nothing is allocated and no state survives a call, so any thread may format;
 * all scratch space is on the stack. The string forms always store a terminating zero, also
 * on failure, and never write beyond count bytes. A failed stream target writes nothing more,
 * so the error number of the first failure survives. One routine parses a conversion
 * specification, for the positional pass and for the formatting alike, so the two never read
 * a format differently.
 */
#ifndef QZ_FRONTEND
#include "norvex.h"
#else
#include "qz_frontend.h"
#endif

#include <cmath>

/* Highest argument position of the positional form ("%31$d"). */
#define PRINTF_MAX_POSITION 31

/* Precision handed to the C library; the rest of a larger precision is written as zeros. */
#define FLOAT_MAX_LIBC_PRECISION 350

/* Where the output goes: a string buffer, or a staging buffer in front of a C stream. */
typedef struct PrintfTarget
{
    char *bufptr;   /* next byte to store */
    char *bufstart; /* first byte of the buffer */
    char *bufend;   /* one past the last byte that may hold output; null when unbounded */
    FILE *stream;   /* stream forms only */
    size_t nchars;  /* string forms: bytes dropped; stream forms: bytes already written */
    bool failed;    /* bad format, failed conversion or short write */
} PrintfTarget;

/* Kinds of the positional arguments; each position is fetched once, by its kind. */
typedef enum PrintfArgType
{
    ATYPE_NONE = 0,
    ATYPE_INT,
    ATYPE_LONG,
    ATYPE_INT64,
    ATYPE_DOUBLE,
    ATYPE_POINTER,
} PrintfArgType;

typedef union PrintfArgValue
{
    int i;
    long l;
    int64 ll;
    double d;
    void *ptr;
} PrintfArgValue;

/* Length modifier of an integer conversion. */
typedef enum IntLength
{
    LENGTH_INT = 0,
    LENGTH_LONG,
    LENGTH_INT64,
} IntLength;

/* What one conversion specification asked for. */
typedef struct FormatSpec
{
    bool leftjust;
    bool forcesign;
    bool zpad;
    bool pointflag; /* a precision was given */
    int fieldwidth;
    int precision;
    IntLength length;
    int position;    /* n of "n$", 0 for none */
    char conversion; /* the conversion letter, "%" or "m" */
} FormatSpec;

/* The outcome of parsing one conversion specification. */
typedef enum SpecParse
{
    SPEC_OK,
    SPEC_BAD_FORMAT,
    SPEC_OVERFLOW, /* a width, precision or position beyond INT_MAX */
} SpecParse;

/*
 * Supplies the value of a "*" of a specification: the argument at star_position ("*n$"), or
 * the next sequential one when star_position is 0. conversion_position is the specification's
 * own "n$" when it came before the "*" (0 otherwise). False makes the format bad.
 */
typedef bool (*StarValueFunc)(void *context, int star_position, int conversion_position,
                              int *value);

/* ----------------------------------------------------------------
 * Output to the target
 * ----------------------------------------------------------------
 */

/* Writes the staged bytes of a stream target; after a failure they are dropped. */
static void
flush_buffer(PrintfTarget *target)
{
    size_t staged = (size_t) (target->bufptr - target->bufstart);

    if (!target->failed && staged > 0) {
        size_t written = fwrite(target->bufstart, 1, staged, target->stream);

        target->nchars += written;
        if (written != staged)
            target->failed = true;
    }
    target->bufptr = target->bufstart;
}

static inline void
dopr_outch(int ch, PrintfTarget *target)
{
    if (target->bufend != nullptr && target->bufptr >= target->bufend) {
        if (target->stream == nullptr) {
            target->nchars++;
            return;
        }
        flush_buffer(target);
    }
    *(target->bufptr++) = (char) ch;
}

/* Copies len bytes in as large blocks as fit; what does not fit a string is only counted. */
static void
dostr(const char *str, size_t len, PrintfTarget *target)
{
    if (target->bufend == nullptr) {
        memcpy(target->bufptr, str, len);
        target->bufptr += len;
        return;
    }
    while (len > 0) {
        size_t avail = (size_t) (target->bufend - target->bufptr);

        if (avail == 0) {
            if (target->stream == nullptr) {
                target->nchars += len;
                return;
            }
            flush_buffer(target);
            continue;
        }
        size_t piece = Min(avail, len);

        memcpy(target->bufptr, str, piece);
        target->bufptr += piece;
        str += piece;
        len -= piece;
    }
}

/* Writes count copies of one byte, in blocks. */
static void
dopr_outchmulti(int ch, size_t count, PrintfTarget *target)
{
    if (target->bufend == nullptr) {
        memset(target->bufptr, ch, count);
        target->bufptr += count;
        return;
    }
    while (count > 0) {
        size_t avail = (size_t) (target->bufend - target->bufptr);

        if (avail == 0) {
            if (target->stream == nullptr) {
                target->nchars += count;
                return;
            }
            flush_buffer(target);
            continue;
        }
        size_t piece = Min(avail, count);

        memset(target->bufptr, ch, piece);
        target->bufptr += piece;
        count -= piece;
    }
}

/* ----------------------------------------------------------------
 * Padding
 *
 * The pad is the width minus the body length (never below zero), negated for left
 * justification: a positive pad goes before the body, a negative one after it. The sign is
 * not part of the body and takes one position of the pad.
 * ----------------------------------------------------------------
 */

static int64
compute_padlen(int minlen, int64 vallen, bool leftjust)
{
    int64 padlen = (int64) minlen - vallen;

    if (padlen < 0)
        padlen = 0;
    if (leftjust)
        padlen = -padlen;
    return padlen;
}

static void
leading_pad(bool zpad, int signvalue, int64 *padlen, PrintfTarget *target)
{
    if (*padlen > 0 && zpad) {
        /* Zeros go between the sign and the digits. */
        if (signvalue != 0) {
            dopr_outch(signvalue, target);
            --(*padlen);
            signvalue = 0;
        }
        if (*padlen > 0) {
            dopr_outchmulti('0', (size_t) *padlen, target);
            *padlen = 0;
        }
    }

    int64 maxpad = (signvalue != 0);

    if (*padlen > maxpad) {
        dopr_outchmulti(' ', (size_t) (*padlen - maxpad), target);
        *padlen = maxpad;
    }
    if (signvalue != 0) {
        dopr_outch(signvalue, target);
        if (*padlen > 0)
            --(*padlen);
        else if (*padlen < 0)
            ++(*padlen);
    }
}

static void
trailing_pad(int64 padlen, PrintfTarget *target)
{
    if (padlen < 0)
        dopr_outchmulti(' ', (size_t) -padlen, target);
}

/* ----------------------------------------------------------------
 * Conversions
 * ----------------------------------------------------------------
 */

static void
fmtstr(const char *value, const FormatSpec *spec, PrintfTarget *target)
{
    /* With a precision, read no further than that many bytes: the text may not be
     * terminated. */
    size_t vallen = spec->pointflag ? strnlen(value, (size_t) spec->precision) : strlen(value);
    int64 padlen = compute_padlen(spec->fieldwidth, (int64) vallen, spec->leftjust);

    if (padlen > 0) {
        dopr_outchmulti(' ', (size_t) padlen, target);
        padlen = 0;
    }
    dostr(value, vallen, target);
    trailing_pad(padlen, target);
}

static void
fmtchar(int value, const FormatSpec *spec, PrintfTarget *target)
{
    int64 padlen = compute_padlen(spec->fieldwidth, 1, spec->leftjust);

    if (padlen > 0) {
        dopr_outchmulti(' ', (size_t) padlen, target);
        padlen = 0;
    }
    dopr_outch(value, target);
    trailing_pad(padlen, target);
}

/* As the C library writes "%p": "(nil)" for a null pointer, else 0x and lower-case hex. */
static void
fmtptr(const void *value, PrintfTarget *target)
{
    static const char hexdigits[] = "0123456789abcdef";
    char convert[2 + 2 * sizeof(void *)];
    uintptr_t bits = (uintptr_t) value;
    size_t pos = sizeof(convert);

    if (value == nullptr) {
        dostr("(nil)", 5, target);
        return;
    }
    do {
        convert[--pos] = hexdigits[bits & 0xF];
        bits >>= 4;
    } while (bits != 0);
    convert[--pos] = 'x';
    convert[--pos] = '0';
    dostr(convert + pos, sizeof(convert) - pos, target);
}

/*
 * Integer conversions. The value arrives as its magnitude and a sign; base 10, 8 or 16
 * (upper-case digits for "X").
 */
static void
fmtint(uint64 magnitude, bool negative, bool is_signed, int base, bool upper,
       const FormatSpec *spec, PrintfTarget *target)
{
    const char *digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    char convert[64];
    size_t pos = sizeof(convert);
    int signvalue = 0;

    if (is_signed) {
        if (negative)
            signvalue = '-';
        else if (spec->forcesign)
            signvalue = '+';
    }

    /* Zero with an explicit precision of 0 has no digits at all. */
    if (!(spec->pointflag && spec->precision == 0 && magnitude == 0)) {
        switch (base) {
            case 10:
                do {
                    convert[--pos] = (char) ('0' + magnitude % 10);
                    magnitude /= 10;
                } while (magnitude != 0);
                break;
            case 16:
                do {
                    convert[--pos] = digits[magnitude & 0xF];
                    magnitude >>= 4;
                } while (magnitude != 0);
                break;
            default:
                do {
                    convert[--pos] = (char) ('0' + (magnitude & 0x7));
                    magnitude >>= 3;
                } while (magnitude != 0);
                break;
        }
    }

    int64 vallen = (int64) (sizeof(convert) - pos);
    int64 zeropad = spec->pointflag ? Max((int64) spec->precision - vallen, (int64) 0) : 0;
    int64 padlen = compute_padlen(spec->fieldwidth, vallen + zeropad, spec->leftjust);

    leading_pad(spec->zpad, signvalue, &padlen, target);
    if (zeropad > 0)
        dopr_outchmulti('0', (size_t) zeropad, target);
    dostr(convert + pos, (size_t) vallen, target);
    trailing_pad(padlen, target);
}

/*
 * A three-digit exponent with a leading zero ("e+005") becomes two digits; an upper-case
 * "E" is left alone. Returns the new length.
 */
static int
cleanup_exponent(char *convert, int vallen)
{
    if (vallen >= 6 && convert[vallen - 5] == 'e' && convert[vallen - 3] == '0') {
        convert[vallen - 3] = convert[vallen - 2];
        convert[vallen - 2] = convert[vallen - 1];
        vallen--;
        convert[vallen] = '\0';
    }
    return vallen;
}

/*
 * The C library's digits of a non-negative finite value; -1 on failure. This and
 * qz_strfromd are the only places the C library formats.
 */
static int
libc_format_double(char *convert, size_t size, char type, bool pointflag, int precision,
                   double value)
{
    char format[5] = {'%', 0, 0, 0, 0};

    if (pointflag) {
        format[1] = '.';
        format[2] = '*';
        format[3] = type;
        return snprintf(convert, size, format, precision, value); /* libc-format-ok */
    }
    format[1] = type;
    return snprintf(convert, size, format, value); /* libc-format-ok */
}

static void
fmtfloat(double value, char type, const FormatSpec *spec, PrintfTarget *target)
{
    char convert[1024];
    int vallen;
    int signvalue = 0;
    int64 extra_zeros = 0;

    if (std::isnan(value)) {
        memcpy(convert, "NaN", 4);
        vallen = 3;
    } else {
        if (std::signbit(value)) {
            signvalue = '-';
            value = -value;
        } else if (spec->forcesign)
            signvalue = '+';

        if (std::isinf(value)) {
            memcpy(convert, "Infinity", 9);
            vallen = 8;
        } else {
            int precision = spec->precision;

            if (spec->pointflag && precision > FLOAT_MAX_LIBC_PRECISION) {
                extra_zeros = precision - FLOAT_MAX_LIBC_PRECISION;
                precision = FLOAT_MAX_LIBC_PRECISION;
            }
            vallen = libc_format_double(convert, sizeof(convert), type, spec->pointflag,
                                        precision, value);
            if (vallen < 0 || vallen >= (int) sizeof(convert)) {
                target->failed = true;
                return;
            }
            vallen = cleanup_exponent(convert, vallen);
        }
    }

    int64 padlen = compute_padlen(spec->fieldwidth, vallen + extra_zeros, spec->leftjust);

    leading_pad(spec->zpad, signvalue, &padlen, target);
    if (extra_zeros > 0) {
        /* The zeros belong to the fraction: before the exponent marker if there is one. */
        const char *epos = strrchr(convert, 'e');

        if (epos == nullptr)
            epos = strrchr(convert, 'E');
        if (epos != nullptr) {
            dostr(convert, (size_t) (epos - convert), target);
            dopr_outchmulti('0', (size_t) extra_zeros, target);
            dostr(epos, (size_t) (vallen - (epos - convert)), target);
        } else {
            dostr(convert, (size_t) vallen, target);
            dopr_outchmulti('0', (size_t) extra_zeros, target);
        }
    } else
        dostr(convert, (size_t) vallen, target);
    trailing_pad(padlen, target);
}

/* ----------------------------------------------------------------
 * Parsing helpers
 * ----------------------------------------------------------------
 */

/* Adds one digit to a width, precision or position; false when it would pass INT_MAX. */
static inline bool
accumulate_digit(int *accum, int ch)
{
    int digit = ch - '0';

    if (*accum > (INT_MAX - digit) / 10)
        return false;
    *accum = *accum * 10 + digit;
    return true;
}

/* After "I": "64" means 64-bit, "32" means int, nothing means 64-bit. */
static IntLength
parse_windows_length(const char **format)
{
    if ((*format)[0] == '6' && (*format)[1] == '4') {
        *format += 2;
        return LENGTH_INT64;
    }
    if ((*format)[0] == '3' && (*format)[1] == '2') {
        *format += 2;
        return LENGTH_INT;
    }
    return LENGTH_INT64;
}

/*
 * After "*": the digits and "$" of a positional star ("*2$"). Returns the position and
 * advances past the "$", or returns 0 and leaves the format alone.
 */
static int
parse_star_position(const char **format)
{
    const char *scan = *format;
    int position = 0;

    if (*scan < '1' || *scan > '9')
        return 0;
    while (*scan >= '0' && *scan <= '9') {
        if (!accumulate_digit(&position, *scan))
            return -1;
        scan++;
    }
    if (*scan != '$')
        return 0;
    *format = scan + 1;
    return position;
}

/* The kind of argument a conversion letter consumes; ATYPE_NONE for "%" and "m". */
static PrintfArgType
conversion_arg_type(char ch, IntLength length)
{
    switch (ch) {
        case 'd':
        case 'i':
        case 'o':
        case 'u':
        case 'x':
        case 'X':
            if (length == LENGTH_LONG)
                return ATYPE_LONG;
            return (length == LENGTH_INT64) ? ATYPE_INT64 : ATYPE_INT;
        case 'c':
            return ATYPE_INT;
        case 's':
        case 'p':
            return ATYPE_POINTER;
        case 'e':
        case 'E':
        case 'f':
        case 'g':
        case 'G':
            return ATYPE_DOUBLE;
        default:
            return ATYPE_NONE;
    }
}

/* A "*" value: a width (negative: left-justified) or a precision (negative: none). */
static void
apply_star_value(int starval, FormatSpec *spec)
{
    if (spec->pointflag) {
        /* A negative precision means no precision. */
        spec->precision = starval;
        if (starval < 0) {
            spec->precision = 0;
            spec->pointflag = false;
        }
        return;
    }
    /* A negative width means left justification with its magnitude. */
    if (starval < 0) {
        spec->leftjust = true;
        spec->fieldwidth = (starval == INT_MIN) ? INT_MAX : -starval;
    } else
        spec->fieldwidth = starval;
}

/*
 * Parses one conversion specification, *format pointing just after its "%", into spec and
 * leaves *format after its conversion letter. Both the positional pass and the formatting
 * read specifications through here, so they cannot disagree on one. A "*" gets its value
 * from star_value at once: a negative precision makes the digits that follow it a width.
 * Inlined into both, so that the formatting's parse keeps its state in registers.
 */
static qz_attribute_always_inline SpecParse
parse_conversion(const char **format, FormatSpec *spec, StarValueFunc star_value,
                 void *context)
{
    const char *p = *format; /* kept local, so that the scan runs in a register */
    int accum = 0;
    bool have_accum = false;

    *spec = {};
    for (;;) {
        char ch = *p++;

        switch (ch) {
            case '-':
                spec->leftjust = true;
                continue;
            case '+':
                spec->forcesign = true;
                continue;
            case '\'':
            case 'h':
                continue;
            case '0':
                /* A flag only before any other width digit and before ".". */
                if (!have_accum && !spec->pointflag)
                    spec->zpad = true;
                [[fallthrough]];
            case '1':
            case '2':
            case '3':
            case '4':
            case '5':
            case '6':
            case '7':
            case '8':
            case '9':
                if (!accumulate_digit(&accum, ch))
                    return SPEC_OVERFLOW;
                have_accum = true;
                continue;
            case '.':
                if (have_accum)
                    spec->fieldwidth = accum;
                spec->pointflag = true;
                accum = 0;
                have_accum = false;
                continue;
            case '*': {
                int position = parse_star_position(&p);
                int starval;

                if (position < 0 || position > PRINTF_MAX_POSITION)
                    return SPEC_BAD_FORMAT;
                if (!star_value(context, position, spec->position, &starval))
                    return SPEC_BAD_FORMAT;
                apply_star_value(starval, spec);
                accum = 0;
                have_accum = false;
                continue;
            }
            case '$':
                if (!have_accum || accum < 1 || accum > PRINTF_MAX_POSITION)
                    return SPEC_BAD_FORMAT;
                spec->position = accum;
                accum = 0;
                have_accum = false;
                continue;
            case 'l':
                spec->length = (spec->length == LENGTH_INT) ? LENGTH_LONG : LENGTH_INT64;
                continue;
            case 'z':
                spec->length = LENGTH_INT64;
                continue;
            case 'I':
                spec->length = parse_windows_length(&p);
                continue;
            case 'd':
            case 'i':
            case 'o':
            case 'u':
            case 'x':
            case 'X':
            case 'c':
            case 's':
            case 'p':
            case 'e':
            case 'E':
            case 'f':
            case 'g':
            case 'G':
            case '%':
            case 'm':
                if (have_accum) {
                    if (spec->pointflag)
                        spec->precision = accum;
                    else
                        spec->fieldwidth = accum;
                }
                spec->conversion = ch;
                *format = p;
                return SPEC_OK;
            default:
                /* Among them the blank and "#" flags and the end of the format. */
                return SPEC_BAD_FORMAT;
        }
    }
}

/* The kinds of the positional arguments, as the positional pass finds them. */
typedef struct PositionTable
{
    PrintfArgType argtypes[PRINTF_MAX_POSITION + 1];
    int last_position;
} PositionTable;

static bool
record_position(PositionTable *table, int position, PrintfArgType kind)
{
    if (position < 1 || position > PRINTF_MAX_POSITION)
        return false;
    if (table->argtypes[position] != ATYPE_NONE && table->argtypes[position] != kind)
        return false;
    table->argtypes[position] = kind;
    table->last_position = Max(table->last_position, position);
    return true;
}

/* The positional pass's "*": an int at its own position, which it must have. */
static bool
record_star_position(void *context, int star_position, int conversion_position, int *value)
{
    (void) conversion_position;
    *value = 0;
    return record_position((PositionTable *) context, star_position, ATYPE_INT);
}

/*
 * The positional pass: checks the whole format from its first conversion on, gives every
 * position a kind, then fetches the arguments in position order. False on a bad format:
 * a conversion or "*" without a position (so also "**"), a position outside 1 to 31 or used
 * with two kinds, a gap in the positions, or a character that is not part of a
 * specification.
 */
static bool
find_arguments(const char *format, va_list args, PrintfArgValue *argvalues)
{
    PositionTable table = {};

    while (*format != '\0') {
        if (*format != '%') {
            format = strchrnul(format, '%');
            continue;
        }
        format++;

        FormatSpec spec;
        if (parse_conversion(&format, &spec, record_star_position, &table) != SPEC_OK)
            return false;
        PrintfArgType kind = conversion_arg_type(spec.conversion, spec.length);
        if (kind != ATYPE_NONE && !record_position(&table, spec.position, kind))
            return false;
    }

    for (int i = 1; i <= table.last_position; i++) {
        if (table.argtypes[i] == ATYPE_NONE)
            return false;
    }
    for (int i = 1; i <= table.last_position; i++) {
        switch (table.argtypes[i]) {
            case ATYPE_INT:
                argvalues[i].i = va_arg(args, int);
                break;
            case ATYPE_LONG:
                argvalues[i].l = va_arg(args, long);
                break;
            case ATYPE_INT64:
                argvalues[i].ll = va_arg(args, int64);
                break;
            case ATYPE_DOUBLE:
                argvalues[i].d = va_arg(args, double);
                break;
            case ATYPE_POINTER:
                argvalues[i].ptr = va_arg(args, void *);
                break;
            case ATYPE_NONE:
                break;
        }
    }
    return true;
}

/* ----------------------------------------------------------------
 * The engine
 * ----------------------------------------------------------------
 */

/*
 * An integer argument as magnitude and sign, from its slot, by length and signedness. The
 * slot of a sequential argument is filled the same way as the positional table.
 */
static void
int_magnitude(const PrintfArgValue *slot, IntLength length, bool is_signed, uint64 *magnitude,
              bool *negative)
{
    int64 svalue;

    if (!is_signed) {
        *negative = false;
        switch (length) {
            case LENGTH_LONG:
                *magnitude = (unsigned long) slot->l;
                break;
            case LENGTH_INT64:
                *magnitude = (uint64) slot->ll;
                break;
            default:
                *magnitude = (unsigned int) slot->i;
                break;
        }
        return;
    }

    switch (length) {
        case LENGTH_LONG:
            svalue = slot->l;
            break;
        case LENGTH_INT64:
            svalue = slot->ll;
            break;
        default:
            svalue = slot->i;
            break;
    }
    *negative = svalue < 0;
    /* Two's complement negation in unsigned arithmetic also covers the minimum. */
    *magnitude = *negative ? (uint64) 0 - (uint64) svalue : (uint64) svalue;
}

/* Writes one conversion that consumes an argument, given the argument's slot. */
static void
format_conversion(char ch, const FormatSpec *spec, const PrintfArgValue *slot,
                  PrintfTarget *target)
{
    switch (ch) {
        case 'd':
        case 'i':
        case 'o':
        case 'u':
        case 'x':
        case 'X': {
            bool is_signed = (ch == 'd' || ch == 'i');
            int base = (ch == 'o') ? 8 : (ch == 'x' || ch == 'X') ? 16 : 10;
            uint64 magnitude;
            bool negative;

            int_magnitude(slot, spec->length, is_signed, &magnitude, &negative);
            fmtint(magnitude, negative, is_signed, base, ch == 'X', spec, target);
            break;
        }
        case 'c':
            fmtchar(slot->i, spec, target);
            break;
        case 's':
            fmtstr(slot->ptr != nullptr ? (const char *) slot->ptr : "(null)", spec, target);
            break;
        case 'p':
            fmtptr(slot->ptr, target);
            break;
        default:
            fmtfloat(slot->d, ch, spec, target);
            break;
    }
}


/*
 * Where the arguments of one call come from: read from args as they come, until the first
 * "$" runs the positional pass, which reads them all into argvalues; args is not used again.
 */
typedef struct ArgumentSource
{
    va_list args;
    const char *first_pct; /* the first conversion: where the positional pass starts */
    bool have_dollar;      /* the positional pass has run */
    PrintfArgValue argvalues[PRINTF_MAX_POSITION + 1];
} ArgumentSource;

static bool
ensure_positional(ArgumentSource *source)
{
    if (source->have_dollar)
        return true;
    if (!find_arguments(source->first_pct, source->args, source->argvalues))
        return false;
    source->have_dollar = true;
    return true;
}

/* The formatting's "*": positional in a positional format, else the next int argument. */
static bool
fetch_star_value(void *context, int star_position, int conversion_position, int *value)
{
    ArgumentSource *source = (ArgumentSource *) context;

    if (star_position > 0 || conversion_position > 0) {
        if (!ensure_positional(source) || star_position == 0)
            return false;
        *value = source->argvalues[star_position].i;
        return true;
    }
    if (source->have_dollar)
        return false;
    *value = va_arg(source->args, int);
    return true;
}

/* The argument of a conversion that consumes one. */
static bool
fetch_argument(ArgumentSource *source, const FormatSpec *spec, PrintfArgValue *slot)
{
    if (source->have_dollar) {
        if (spec->position == 0)
            return false;
        *slot = source->argvalues[spec->position];
        return true;
    }
    /* Read by the same kinds as the positional table: an unsigned argument by the signed
     * type of its width, reinterpreted by int_magnitude. */
    switch (conversion_arg_type(spec->conversion, spec->length)) {
        case ATYPE_LONG:
            slot->l = va_arg(source->args, long);
            break;
        case ATYPE_INT64:
            slot->ll = va_arg(source->args, int64);
            break;
        case ATYPE_DOUBLE:
            slot->d = va_arg(source->args, double);
            break;
        case ATYPE_POINTER:
            slot->ptr = va_arg(source->args, void *);
            break;
        default:
            slot->i = va_arg(source->args, int);
            break;
    }
    return true;
}

/* Formats into the target; a bad format or an overflow fails it with errno set. */
static void
dopr(PrintfTarget *target, const char *format, va_list args)
{
    int save_errno = errno;
    ArgumentSource source;

    va_copy(source.args, args);
    source.first_pct = nullptr;
    source.have_dollar = false;

    while (*format != '\0' && !target->failed) {
        if (*format != '%') {
            const char *next = strchrnul(format + 1, '%');

            dostr(format, (size_t) (next - format), target);
            format = next;
            continue;
        }
        if (source.first_pct == nullptr)
            source.first_pct = format;

        /* The commonest conversion skips parsing a specification. */
        if (format[1] == 's' && !source.have_dollar) {
            const char *value = va_arg(source.args, const char *);

            if (value == nullptr)
                value = "(null)";
            dostr(value, strlen(value), target);
            format += 2;
            continue;
        }
        format++;

        FormatSpec spec;
        SpecParse parsed = parse_conversion(&format, &spec, fetch_star_value, &source);
        if (parsed != SPEC_OK) {
            errno = parsed == SPEC_OVERFLOW ? EOVERFLOW : EINVAL;
            target->failed = true;
            break;
        }
        if (spec.position > 0 && !ensure_positional(&source)) {
            errno = EINVAL;
            target->failed = true;
            break;
        }

        if (spec.conversion == '%') {
            dopr_outch('%', target);
        } else if (spec.conversion == 'm') {
            char errbuf[256];
            const char *text = qz_strerror_r(save_errno, errbuf, sizeof(errbuf));

            dostr(text, strlen(text), target);
        } else {
            PrintfArgValue slot;

            if (!fetch_argument(&source, &spec, &slot)) {
                errno = EINVAL;
                target->failed = true;
                break;
            }
            format_conversion(spec.conversion, &spec, &slot, target);
        }
    }
    va_end(source.args);
}

/* The C99 result of a finished target, or -1; a length beyond int is an overflow. */
static int
target_result(const PrintfTarget *target, size_t length)
{
    if (target->failed)
        return -1;
    if (length > (size_t) INT_MAX) {
        errno = EOVERFLOW;
        return -1;
    }
    return (int) length;
}

/* ----------------------------------------------------------------
 * Entry points
 * ----------------------------------------------------------------
 */

int
qz_vsnprintf(char *str, size_t count, const char *fmt, va_list args)
{
    PrintfTarget target;
    char onebyte[1];

    /* With count 0 nothing is stored; a scratch byte receives the terminator. */
    if (count == 0) {
        str = onebyte;
        count = 1;
    }
    target.bufstart = target.bufptr = str;
    target.bufend = str + count - 1;
    target.stream = nullptr;
    target.nchars = 0;
    target.failed = false;
    dopr(&target, fmt, args);
    *(target.bufptr) = '\0';
    return target_result(&target, (size_t) (target.bufptr - target.bufstart) + target.nchars);
}

int
qz_snprintf(char *str, size_t count, const char *fmt, ...)
{
    va_list args;

    va_start(args, fmt);
    int result = qz_vsnprintf(str, count, fmt, args);
    va_end(args);
    return result;
}

int
qz_vsprintf(char *str, const char *fmt, va_list args)
{
    PrintfTarget target;

    target.bufstart = target.bufptr = str;
    target.bufend = nullptr;
    target.stream = nullptr;
    target.nchars = 0;
    target.failed = false;
    dopr(&target, fmt, args);
    *(target.bufptr) = '\0';
    return target_result(&target, (size_t) (target.bufptr - target.bufstart));
}

int
qz_sprintf(char *str, const char *fmt, ...)
{
    va_list args;

    va_start(args, fmt);
    int result = qz_vsprintf(str, fmt, args);
    va_end(args);
    return result;
}

int
qz_vfprintf(FILE *stream, const char *fmt, va_list args)
{
    PrintfTarget target;
    char buffer[1024];

    if (stream == nullptr) {
        errno = EINVAL;
        return -1;
    }
    target.bufstart = target.bufptr = buffer;
    target.bufend = buffer + sizeof(buffer);
    target.stream = stream;
    target.nchars = 0;
    target.failed = false;
    dopr(&target, fmt, args);
    flush_buffer(&target);
    return target_result(&target, target.nchars);
}

int
qz_fprintf(FILE *stream, const char *fmt, ...)
{
    va_list args;

    va_start(args, fmt);
    int result = qz_vfprintf(stream, fmt, args);
    va_end(args);
    return result;
}

int
qz_vprintf(const char *fmt, va_list args)
{
    return qz_vfprintf(stdout, fmt, args);
}

int
qz_printf(const char *fmt, ...)
{
    va_list args;

    va_start(args, fmt);
    int result = qz_vfprintf(stdout, fmt, args);
    va_end(args);
    return result;
}

/*
 * One double in "%g" style with 1 to 32 significant digits, for the floating-point output
 * functions. Callers give count >= 1; with 0, as with qz_snprintf, nothing is stored.
 */
int
qz_strfromd(char *str, size_t count, int precision, double value)
{
    PrintfTarget target;
    char convert[64];
    int vallen;
    int signvalue = 0;
    char onebyte[1];

    if (count == 0) {
        str = onebyte;
        count = 1;
    }
    target.bufstart = target.bufptr = str;
    target.bufend = str + count - 1;
    target.stream = nullptr;
    target.nchars = 0;
    target.failed = false;

    precision = Max(precision, 1);
    precision = Min(precision, 32);

    if (std::isnan(value)) {
        memcpy(convert, "NaN", 4);
        vallen = 3;
    } else {
        if (std::signbit(value)) {
            signvalue = '-';
            value = -value;
        }
        if (std::isinf(value)) {
            memcpy(convert, "Infinity", 9);
            vallen = 8;
        } else {
            vallen = snprintf(convert, sizeof(convert), "%.*g", precision, value); /* libc-format-ok */
            if (vallen < 0 || vallen >= (int) sizeof(convert)) {
                target.failed = true;
                *(target.bufptr) = '\0';
                return -1;
            }
            vallen = cleanup_exponent(convert, vallen);
        }
    }

    if (signvalue != 0)
        dopr_outch(signvalue, &target);
    dostr(convert, (size_t) vallen, &target);
    *(target.bufptr) = '\0';
    return target_result(&target, (size_t) (target.bufptr - target.bufstart) + target.nchars);
}
