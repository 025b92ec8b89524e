/*
 * textpad.cpp
 *    Padding, trimming and character translation of text, trimming of binary strings,
 *    character codes to and from characters, repetition, and the case-mapping functions
 *    under the call's collation. Lengths and positions are
 *    characters of the database encoding; every result is a new value in the current memory
 *    context.
 *
 * Relies on the encoding's length routines, which bound every character by the end of its
 * value (a character cut off by the end is reported as invalid text, never read past).
 *
 * Invariants:
 * - A result's worst-case size is computed once, before anything is written, and checked
 *   for 32-bit overflow and against the largest allocation; nothing is reallocated.
 * - Two characters are equal when they have the same byte length and the same bytes.
 */
#include "norvex.h"

#include "mb/qz_wchar.h"
#include "miscadmin.h"
#include "utils/fmgrprotos.h"
#include "utils/formatting.h"
#include "utils/memutils.h"
#include "utils/varlena.h"

/*
 * The bytes of a value of count units of at most unit_bytes each, header included; ERROR
 * when it cannot be allocated.
 */
static int32
worst_case_size(int32 count, int32 unit_bytes)
{
    int64 bytes = (int64) count * unit_bytes + VARHDRSZ;

    if (bytes > INT32_MAX || !MemoryContextAllocSizeIsValid((Size) bytes))
        ereport(ERROR, errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
                errmsg("requested length too large"));
    return (int32) bytes;
}

/* A new value of the given varlena kind holding len bytes. */
static struct varlena *
new_varlena(const char *data, int len)
{
    struct varlena *result = (struct varlena *) palloc((Size) len + VARHDRSZ);
    SET_VARSIZE(result, len + VARHDRSZ);
    memcpy(VARDATA(result), data, (size_t) len);
    return result;
}

/* The characters of a string: the byte offset and length of each, split once. */
typedef struct TextCharacters
{
    int count;
    int *offsets;
    int *lengths;
} TextCharacters;

static TextCharacters
split_characters(const char *str, int len)
{
    const char *end = str + len;
    TextCharacters result;

    result.count = 0;
    for (const char *p = str; p < end; p += qz_mblen_range(p, end))
        result.count++;
    result.offsets = (int *) palloc(sizeof(int) * (size_t) Max(result.count, 1));
    result.lengths = (int *) palloc(sizeof(int) * (size_t) Max(result.count, 1));
    int i = 0;
    for (const char *p = str; p < end; i++) {
        result.offsets[i] = (int) (p - str);
        result.lengths[i] = qz_mblen_range(p, end);
        p += result.lengths[i];
    }
    return result;
}

static void
free_characters(TextCharacters *characters)
{
    pfree(characters->offsets);
    pfree(characters->lengths);
}

/* ----------------------------------------------------------------
 * Padding
 * ----------------------------------------------------------------
 */

/*
 * The string cut to length characters and padded to it with the fill's characters in turn,
 * before the string (on the left) or after it.
 */
static text *
pad_text(text *string, int32 length, text *fill, bool pad_left)
{
    const char *data = VARDATA_ANY(string);
    int data_len = (int) VARSIZE_ANY_EXHDR(string);
    const char *data_end = data + data_len;
    const char *fill_data = VARDATA_ANY(fill);
    const char *fill_end = fill_data + VARSIZE_ANY_EXHDR(fill);

    if (length < 0)
        length = 0;

    /* The characters of the string that are kept, and their bytes. */
    int kept = 0;
    const char *kept_end = data;
    while (kept < length && kept_end < data_end) {
        kept_end += qz_mblen_range(kept_end, data_end);
        kept++;
    }
    if (fill_data == fill_end)
        length = kept;

    text *result = (text *) palloc(
        (Size) worst_case_size(length, qz_database_encoding_max_length()));
    char *out = VARDATA(result);

    if (!pad_left) {
        memcpy(out, data, (size_t) (kept_end - data));
        out += kept_end - data;
    }
    const char *fill_next = fill_data;
    for (int32 missing = length - kept; missing > 0; missing--) {
        int character_len = qz_mblen_range(fill_next, fill_end);
        memcpy(out, fill_next, (size_t) character_len);
        out += character_len;
        fill_next += character_len;
        if (fill_next == fill_end)
            fill_next = fill_data;
    }
    if (pad_left) {
        memcpy(out, data, (size_t) (kept_end - data));
        out += kept_end - data;
    }
    SET_VARSIZE(result, out - (char *) result);
    return result;
}

Datum
lpad(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_TEXT_P(pad_text(QZ_GETARG_TEXT_PP(0), QZ_GETARG_INT32(1), QZ_GETARG_TEXT_PP(2),
                              true));
}

Datum
rpad(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_TEXT_P(pad_text(QZ_GETARG_TEXT_PP(0), QZ_GETARG_INT32(1), QZ_GETARG_TEXT_PP(2),
                              false));
}

/* ----------------------------------------------------------------
 * Trimming
 * ----------------------------------------------------------------
 */

/* Which bytes a set holds, for trimming byte by byte. */
static void
byte_set(const char *set, int setlen, bool *members)
{
    memset(members, 0, 256 * sizeof(bool));
    for (int i = 0; i < setlen; i++)
        members[(unsigned char) set[i]] = true;
}

/* Trims bytes of the set from [*start, *start + *len), from the ends asked for. */
static void
trim_bytes(const char **start, int *len, const char *set, int setlen, bool from_start,
           bool from_end)
{
    bool members[256];

    byte_set(set, setlen, members);
    if (from_start) {
        while (*len > 0 && members[(unsigned char) **start]) {
            (*start)++;
            (*len)--;
        }
    }
    if (from_end) {
        while (*len > 0 && members[(unsigned char) (*start)[*len - 1]])
            (*len)--;
    }
}

static bool
character_in_set(const char *character, int character_len, const char *set,
                 const TextCharacters *set_characters)
{
    for (int i = 0; i < set_characters->count; i++) {
        if (set_characters->lengths[i] == character_len &&
            memcmp(set + set_characters->offsets[i], character, (size_t) character_len) == 0)
            return true;
    }
    return false;
}

/* Trims characters of the set from the string, from the ends asked for. */
static text *
trim_text_set(text *string, text *set, bool from_start, bool from_end)
{
    const char *data = VARDATA_ANY(string);
    int data_len = (int) VARSIZE_ANY_EXHDR(string);
    const char *set_data = VARDATA_ANY(set);
    int set_len = (int) VARSIZE_ANY_EXHDR(set);

    if (data_len == 0 || set_len == 0)
        return cstring_to_text_with_len(data, data_len);

    if (qz_database_encoding_max_length() == 1) {
        trim_bytes(&data, &data_len, set_data, set_len, from_start, from_end);
        return cstring_to_text_with_len(data, data_len);
    }

    TextCharacters characters = split_characters(data, data_len);
    TextCharacters set_characters = split_characters(set_data, set_len);
    /* The kept characters are [first, last). */
    int first = 0;
    int last = characters.count;
    if (from_start) {
        while (first < last && character_in_set(data + characters.offsets[first],
                                                characters.lengths[first], set_data,
                                                &set_characters))
            first++;
    }
    if (from_end) {
        while (last > first && character_in_set(data + characters.offsets[last - 1],
                                                characters.lengths[last - 1], set_data,
                                                &set_characters))
            last--;
    }

    int start_offset = first < last ? characters.offsets[first] : 0;
    int end_offset =
        first < last ? characters.offsets[last - 1] + characters.lengths[last - 1] : 0;
    free_characters(&characters);
    free_characters(&set_characters);
    return cstring_to_text_with_len(data + start_offset, end_offset - start_offset);
}

/* The set of the one-argument forms: one blank. */
static text *
blank_set(void)
{
    return cstring_to_text_with_len(" ", 1);
}

Datum
btrim(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_TEXT_P(trim_text_set(QZ_GETARG_TEXT_PP(0), QZ_GETARG_TEXT_PP(1), true, true));
}

Datum
ltrim(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_TEXT_P(trim_text_set(QZ_GETARG_TEXT_PP(0), QZ_GETARG_TEXT_PP(1), true, false));
}

Datum
rtrim(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_TEXT_P(trim_text_set(QZ_GETARG_TEXT_PP(0), QZ_GETARG_TEXT_PP(1), false, true));
}

Datum
btrim1(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_TEXT_P(trim_text_set(QZ_GETARG_TEXT_PP(0), blank_set(), true, true));
}

Datum
ltrim1(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_TEXT_P(trim_text_set(QZ_GETARG_TEXT_PP(0), blank_set(), true, false));
}

/* Also the conversion of blank-padded strings to text, which drops the padding. */
Datum
rtrim1(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_TEXT_P(trim_text_set(QZ_GETARG_TEXT_PP(0), blank_set(), false, true));
}

/* Trims bytes of the set; an empty string or set answers the string argument itself. */
static bytea *
trim_bytea_set(bytea *string, bytea *set, bool from_start, bool from_end)
{
    const char *data = VARDATA_ANY(string);
    int data_len = (int) VARSIZE_ANY_EXHDR(string);
    int set_len = (int) VARSIZE_ANY_EXHDR(set);

    if (data_len == 0 || set_len == 0)
        return string;
    trim_bytes(&data, &data_len, VARDATA_ANY(set), set_len, from_start, from_end);
    return (bytea *) new_varlena(data, data_len);
}

Datum
byteatrim(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BYTEA_P(trim_bytea_set(QZ_GETARG_BYTEA_PP(0), QZ_GETARG_BYTEA_PP(1), true, true));
}

Datum
bytealtrim(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BYTEA_P(trim_bytea_set(QZ_GETARG_BYTEA_PP(0), QZ_GETARG_BYTEA_PP(1), true, false));
}

Datum
byteartrim(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BYTEA_P(trim_bytea_set(QZ_GETARG_BYTEA_PP(0), QZ_GETARG_BYTEA_PP(1), false, true));
}

/* ----------------------------------------------------------------
 * Translation
 * ----------------------------------------------------------------
 */

/* Single-byte encodings: what each byte becomes, looked up once per byte. */
#define TRANSLATE_KEEP (-1)
#define TRANSLATE_DELETE (-2)

static int
translate_bytes(const char *data, int data_len, const char *from, int from_len, const char *to,
                int to_len, char *out)
{
    int16 replacement[256];

    for (int i = 0; i < 256; i++)
        replacement[i] = TRANSLATE_KEEP;
    /* The first occurrence in from decides, so later ones are skipped. */
    for (int i = 0; i < from_len; i++) {
        unsigned char byte = (unsigned char) from[i];
        if (replacement[byte] == TRANSLATE_KEEP)
            replacement[byte] = i < to_len ? (int16) (unsigned char) to[i] : TRANSLATE_DELETE;
    }

    char *start = out;
    for (int i = 0; i < data_len; i++) {
        int16 becomes = replacement[(unsigned char) data[i]];
        if (becomes == TRANSLATE_KEEP)
            *out++ = data[i];
        else if (becomes != TRANSLATE_DELETE)
            *out++ = (char) becomes;
    }
    return (int) (out - start);
}

static int
translate_characters(const char *data, int data_len, const char *from, int from_len,
                     const char *to, int to_len, char *out)
{
    TextCharacters from_characters = split_characters(from, from_len);
    TextCharacters to_characters = split_characters(to, to_len);
    const char *end = data + data_len;
    char *start = out;

    for (const char *p = data; p < end;) {
        int character_len = qz_mblen_range(p, end);
        int position = -1;
        for (int i = 0; i < from_characters.count; i++) {
            if (from_characters.lengths[i] == character_len &&
                memcmp(from + from_characters.offsets[i], p, (size_t) character_len) == 0) {
                position = i;
                break;
            }
        }
        if (position < 0) {
            memcpy(out, p, (size_t) character_len);
            out += character_len;
        } else if (position < to_characters.count) {
            int to_character_len = to_characters.lengths[position];
            memcpy(out, to + to_characters.offsets[position], (size_t) to_character_len);
            out += to_character_len;
        }
        p += character_len;
    }
    free_characters(&from_characters);
    free_characters(&to_characters);
    return (int) (out - start);
}

Datum
translate(QZ_FUNCTION_ARGS)
{
    text *string = QZ_GETARG_TEXT_PP(0);
    text *from = QZ_GETARG_TEXT_PP(1);
    text *to = QZ_GETARG_TEXT_PP(2);
    int data_len = (int) VARSIZE_ANY_EXHDR(string);

    if (data_len == 0)
        QZ_RETURN_TEXT_P(string);

    /* Each byte may become a character of the longest kind. */
    text *result = (text *) palloc(
        (Size) worst_case_size(data_len, qz_database_encoding_max_length()));
    int result_len;
    if (qz_database_encoding_max_length() == 1)
        result_len = translate_bytes(VARDATA_ANY(string), data_len, VARDATA_ANY(from),
                                     (int) VARSIZE_ANY_EXHDR(from), VARDATA_ANY(to),
                                     (int) VARSIZE_ANY_EXHDR(to), VARDATA(result));
    else
        result_len = translate_characters(VARDATA_ANY(string), data_len, VARDATA_ANY(from),
                                          (int) VARSIZE_ANY_EXHDR(from), VARDATA_ANY(to),
                                          (int) VARSIZE_ANY_EXHDR(to), VARDATA(result));
    SET_VARSIZE(result, result_len + VARHDRSZ);
    QZ_RETURN_TEXT_P(result);
}

/* ----------------------------------------------------------------
 * Character codes
 * ----------------------------------------------------------------
 */

Datum
ascii(QZ_FUNCTION_ARGS)
{
    text *string = QZ_GETARG_TEXT_PP(0);
    const unsigned char *data = (const unsigned char *) VARDATA_ANY(string);
    int len = (int) VARSIZE_ANY_EXHDR(string);

    if (len == 0)
        QZ_RETURN_INT32(0);

    if (GetDatabaseEncoding() == QZ_UTF8 && data[0] > 127) {
        int continuation_bytes;
        int32 code;
        if (data[0] >= 0xF0) {
            code = data[0] & 0x07;
            continuation_bytes = 3;
        } else if (data[0] >= 0xE0) {
            code = data[0] & 0x0F;
            continuation_bytes = 2;
        } else {
            code = data[0] & 0x1F;
            continuation_bytes = 1;
        }
        /* A character cut off by the end of the value is never read past it. */
        if (continuation_bytes >= len)
            report_invalid_encoding(QZ_UTF8, (const char *) data, len);
        for (int i = 1; i <= continuation_bytes; i++)
            code = (code << 6) + (data[i] & 0x3F);
        QZ_RETURN_INT32(code);
    }

    if (qz_database_encoding_max_length() > 1 && data[0] > 127)
        ereport(ERROR, errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
                errmsg("requested character too large"));
    QZ_RETURN_INT32((int32) data[0]);
}

Datum
chr(QZ_FUNCTION_ARGS)
{
    int32 arg = QZ_GETARG_INT32(0);

    if (arg < 0)
        ereport(ERROR, errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                errmsg("character number must be positive"));
    if (arg == 0)
        ereport(ERROR, errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
                errmsg("null character not permitted"));

    uint32 code = (uint32) arg;
    if (GetDatabaseEncoding() == QZ_UTF8 && code > 127) {
        if (code > 0x10FFFF)
            ereport(ERROR, errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
                    errmsg("requested character too large for encoding: %u", code));
        unsigned char bytes[4];
        int length = unicode_utf8len(code);
        unicode_to_utf8(code, bytes);
        /* Code points of the surrogate range are no characters. */
        if (!qz_utf8_islegal(bytes, length))
            ereport(ERROR, errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
                    errmsg("requested character not valid for encoding: %u", code));
        QZ_RETURN_TEXT_P(cstring_to_text_with_len((const char *) bytes, length));
    }

    bool is_multibyte = qz_database_encoding_max_length() > 1;
    if ((is_multibyte && code > 127) || (!is_multibyte && code > 255))
        ereport(ERROR, errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
                errmsg("requested character too large for encoding: %u", code));
    char byte = (char) code;
    QZ_RETURN_TEXT_P(cstring_to_text_with_len(&byte, 1));
}

/* ----------------------------------------------------------------
 * Repetition
 * ----------------------------------------------------------------
 */

Datum
repeat(QZ_FUNCTION_ARGS)
{
    text *string = QZ_GETARG_TEXT_PP(0);
    int32 count = QZ_GETARG_INT32(1);
    const char *data = VARDATA_ANY(string);
    int32 data_len = (int32) VARSIZE_ANY_EXHDR(string);

    if (count < 0)
        count = 0;
    int32 size = worst_case_size(count, data_len);
    int32 total = size - VARHDRSZ;
    text *result = (text *) palloc((Size) size);
    SET_VARSIZE(result, size);
    if (total == 0)
        QZ_RETURN_TEXT_P(result);

    /*
     * After the first copy, each copy doubles what is written, so a long repetition takes
     * few copies; a cancel request is still served after every one.
     */
    char *out = VARDATA(result);
    memcpy(out, data, (size_t) data_len);
    CHECK_FOR_INTERRUPTS();
    int32 written = data_len;
    while (written < total) {
        int32 chunk = Min(written, total - written);
        memcpy(out + written, out, (size_t) chunk);
        written += chunk;
        CHECK_FOR_INTERRUPTS();
    }
    QZ_RETURN_TEXT_P(result);
}

/* ----------------------------------------------------------------
 * Case mapping under the call's collation
 * ----------------------------------------------------------------
 */

typedef char *(*TextCaseFunction)(const char *buff, size_t nbytes, Oid collid);

/* The mapped text; the intermediate string goes at once, so a long scan does not pile up. */
static text *
map_text_case(TextCaseFunction map, const text *string, Oid collid)
{
    char *mapped = map(VARDATA_ANY(string), VARSIZE_ANY_EXHDR(string), collid);
    text *result = cstring_to_text(mapped);
    pfree(mapped);
    return result;
}

Datum
lower(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_TEXT_P(map_text_case(str_tolower, QZ_GETARG_TEXT_PP(0), QZ_GET_COLLATION()));
}

Datum
upper(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_TEXT_P(map_text_case(str_toupper, QZ_GETARG_TEXT_PP(0), QZ_GET_COLLATION()));
}

Datum
initcap(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_TEXT_P(map_text_case(str_initcap, QZ_GETARG_TEXT_PP(0), QZ_GET_COLLATION()));
}

Datum
casefold(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_TEXT_P(map_text_case(str_casefold, QZ_GETARG_TEXT_PP(0), QZ_GET_COLLATION()));
}
