/*
 * varlena_search.cpp
 *    Finding a substring in a text value under a collation, and the functions built on it:
 *    the position of a substring, the replacement of every occurrence, the n-th field of a
 *    delimited string and the splitting of a string into an array.
 *
 * Under a deterministic collation a search compares bytes, with a Horspool skip table for
 * needles longer than one byte. Under a nondeterministic collation it asks the collation
 * whether a stretch of the haystack equals the needle, so a match may differ from the needle
 * in bytes and in length; such stretches always start and end on character boundaries.
 *
 * Invariants of a search (TextSearchState):
 * - Matches never overlap: each scan starts after the end of the previous match.
 * - The reference point is a character boundary at or before the last match and only moves
 *   forward; the reference position counts the characters before it, so positions over a
 *   series of matches are counted once in all.
 * - In a multibyte encoding other than UTF-8 a needle's bytes can occur inside a character;
 *   such a false match is never reported: the walk of the reference point sees it and the
 *   scan resumes at the next character boundary.
 */
#include "norvex.h"

#include "catalog/qz_type.h"
#include "mb/qz_wchar.h"
#include "miscadmin.h"
#include "utils/array.h"
#include "utils/fmgrprotos.h"
#include "utils/qz_locale.h"
#include "utils/varlena.h"

/* One search of a needle in a haystack; lives on the caller's stack. */
typedef struct TextSearchState
{
    qz_locale_t locale;
    bool boundary_check; /* the needle's bytes may occur inside a longer character */
    bool greedy;         /* nondeterministic: prefer the longest equal stretch */

    const char *haystack;
    int haystack_length;
    const char *needle;
    int needle_length;

    int skip_mask;
    int skip_table[256];

    const char *last_match;   /* start of the accepted match, or null */
    int last_match_length;    /* its length in bytes */
    int candidate_length;     /* length of the match the scan found, before acceptance */

    const char *reference_point; /* character boundary at or before last_match */
    int reference_position;      /* characters before reference_point */
} TextSearchState;

/* The mask that sizes the skip table: short searches do not pay for 256 entries. */
static int
text_search_skip_mask(int search_length)
{
    if (search_length < 16)
        return 3;
    if (search_length < 64)
        return 7;
    if (search_length < 128)
        return 15;
    if (search_length < 512)
        return 31;
    if (search_length < 2048)
        return 63;
    if (search_length < 4096)
        return 127;
    return 255;
}

static void
text_search_begin(const text *haystack, const text *needle, Oid collid, TextSearchState *state)
{
    check_collation_set(collid);
    state->locale = string_collation_locale(collid);
    state->greedy = true;
    state->boundary_check = qz_database_encoding_max_length() > 1 &&
                            GetDatabaseEncoding() != QZ_UTF8;

    state->haystack = VARDATA_ANY(haystack);
    state->haystack_length = (int) VARSIZE_ANY_EXHDR(haystack);
    state->needle = VARDATA_ANY(needle);
    state->needle_length = (int) VARSIZE_ANY_EXHDR(needle);

    state->last_match = nullptr;
    state->last_match_length = 0;
    state->candidate_length = 0;
    state->reference_point = state->haystack;
    state->reference_position = 0;
    state->skip_mask = 0;

    if (state->haystack_length < state->needle_length || state->needle_length <= 1 ||
        !state->locale->deterministic)
        return;

    int mask = text_search_skip_mask(state->haystack_length - state->needle_length);
    state->skip_mask = mask;
    for (int i = 0; i <= mask; i++)
        state->skip_table[i] = state->needle_length;
    /* The last needle byte gets no entry: a probe equal to it is compared, not skipped. */
    for (int i = 0; i < state->needle_length - 1; i++)
        state->skip_table[(unsigned char) state->needle[i] & mask] =
            state->needle_length - 1 - i;
}

/* The first byte match at or after start, or null. */
static const char *
text_search_scan_bytes(const char *start, TextSearchState *state)
{
    const char *haystack_end = state->haystack + state->haystack_length;
    int needle_length = state->needle_length;

    state->candidate_length = needle_length;
    if (needle_length == 1) {
        const void *found = memchr(start, state->needle[0], haystack_end - start);
        return (const char *) found;
    }
    if (haystack_end - start < needle_length)
        return nullptr;

    const char *needle_last = state->needle + needle_length - 1;
    for (const char *probe = start + needle_length - 1; probe < haystack_end;) {
        if (*probe == *needle_last) {
            const char *h = probe - 1;
            const char *n = needle_last - 1;
            while (n >= state->needle && *h == *n) {
                h--;
                n--;
            }
            if (n < state->needle)
                return h + 1;
        }
        probe += state->skip_table[(unsigned char) *probe & state->skip_mask];
    }
    return nullptr;
}

/*
 * The first position at or after start where a stretch of whole characters equals the
 * needle under the collation, or null; the stretch's length goes to candidate_length.
 */
static const char *
text_search_scan_collated(const char *start, TextSearchState *state)
{
    const char *haystack_end = state->haystack + state->haystack_length;
    int needle_length = state->needle_length;

    state->candidate_length = needle_length;
    for (const char *h = start; h < haystack_end; h += qz_mblen_range(h, haystack_end)) {
        if (!state->greedy && haystack_end - h >= needle_length &&
            qz_strncoll(h, needle_length, state->needle, needle_length, state->locale) == 0)
            return h;

        const char *match = nullptr;
        for (const char *stretch_end = h; stretch_end < haystack_end;) {
            stretch_end += qz_mblen_range(stretch_end, haystack_end);
            int stretch_length = (int) (stretch_end - h);
            if (qz_strncoll(h, stretch_length, state->needle, needle_length, state->locale) ==
                0) {
                match = h;
                state->candidate_length = stretch_length;
                if (!state->greedy)
                    break;
            }
        }
        if (match != nullptr)
            return match;
    }
    return nullptr;
}

static const char *
text_search_scan(const char *start, TextSearchState *state)
{
    if (state->locale->deterministic)
        return text_search_scan_bytes(start, state);
    return text_search_scan_collated(start, state);
}

/* Finds the next occurrence after the last one; false when there is none. */
static bool
text_search_next(TextSearchState *state)
{
    if (state->needle_length == 0)
        return false;

    const char *start = state->last_match != nullptr
                            ? state->last_match + state->last_match_length
                            : state->haystack;
    const char *haystack_end = state->haystack + state->haystack_length;
    for (;;) {
        const char *match = text_search_scan(start, state);
        if (match == nullptr)
            return false;
        if (state->boundary_check && state->locale->deterministic) {
            while (state->reference_point < match) {
                state->reference_point += qz_mblen_range(state->reference_point, haystack_end);
                state->reference_position++;
            }
            if (state->reference_point > match) {
                /* The match began inside a character: resume at the next boundary. */
                start = state->reference_point;
                continue;
            }
        }
        state->last_match = match;
        state->last_match_length = state->candidate_length;
        return true;
    }
}

static const char *
text_search_match_start(const TextSearchState *state)
{
    return state->last_match;
}

/* The 1-based character position of the last match. */
static int
text_search_match_position(TextSearchState *state)
{
    state->reference_position += qz_mbstrlen_with_len(
        state->reference_point, (int) (state->last_match - state->reference_point));
    state->reference_point = state->last_match;
    return state->reference_position + 1;
}

static void
text_search_rewind(TextSearchState *state)
{
    state->last_match = nullptr;
    state->last_match_length = 0;
    state->reference_point = state->haystack;
    state->reference_position = 0;
}

static void
text_search_end(TextSearchState *state)
{
    /* Nothing was allocated. */
    (void) state;
}

/* ----------------------------------------------------------------
 * Position and replacement
 * ----------------------------------------------------------------
 */

Datum
textpos(QZ_FUNCTION_ARGS)
{
    text *haystack = QZ_GETARG_TEXT_PP(0);
    text *needle = QZ_GETARG_TEXT_PP(1);
    Oid collid = QZ_GET_COLLATION();

    check_collation_set(collid);
    if (VARSIZE_ANY_EXHDR(needle) == 0)
        QZ_RETURN_INT32(1);
    if (VARSIZE_ANY_EXHDR(haystack) < VARSIZE_ANY_EXHDR(needle) &&
        string_collation_locale(collid)->deterministic)
        QZ_RETURN_INT32(0);

    TextSearchState state;
    text_search_begin(haystack, needle, collid, &state);
    /* Any equal stretch gives the position; the longest one is not needed. */
    state.greedy = false;
    int position = text_search_next(&state) ? text_search_match_position(&state) : 0;
    text_search_end(&state);
    QZ_RETURN_INT32(position);
}

Datum
replace_text(QZ_FUNCTION_ARGS)
{
    text *string = QZ_GETARG_TEXT_PP(0);
    text *from = QZ_GETARG_TEXT_PP(1);
    text *to = QZ_GETARG_TEXT_PP(2);

    if (VARSIZE_ANY_EXHDR(string) == 0 || VARSIZE_ANY_EXHDR(from) == 0)
        QZ_RETURN_TEXT_P(string);

    TextSearchState state;
    text_search_begin(string, from, QZ_GET_COLLATION(), &state);
    if (!text_search_next(&state)) {
        text_search_end(&state);
        QZ_RETURN_TEXT_P(string);
    }

    /* The result is built in place: the buffer starts with room for the header. */
    StringInfoData buffer;
    initStringInfo(&buffer);
    appendStringInfoSpaces(&buffer, VARHDRSZ);
    const char *point = VARDATA_ANY(string);
    do {
        CHECK_FOR_INTERRUPTS();
        const char *match = text_search_match_start(&state);
        appendBinaryStringInfo(&buffer, point, (int) (match - point));
        append_text_bytes(&buffer, to);
        point = match + state.last_match_length;
    } while (text_search_next(&state));
    const char *end = VARDATA_ANY(string) + VARSIZE_ANY_EXHDR(string);
    appendBinaryStringInfo(&buffer, point, (int) (end - point));
    text_search_end(&state);

    SET_VARSIZE(buffer.data, buffer.length);
    QZ_RETURN_TEXT_P((text *) buffer.data);
}

/* ----------------------------------------------------------------
 * Fields
 * ----------------------------------------------------------------
 */

Datum
split_part(QZ_FUNCTION_ARGS)
{
    text *string = QZ_GETARG_TEXT_PP(0);
    text *delimiter = QZ_GETARG_TEXT_PP(1);
    int32 field_number = QZ_GETARG_INT32(2);

    if (field_number == 0)
        ereport(ERROR, errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                errmsg("field position must not be zero"));
    if (VARSIZE_ANY_EXHDR(string) == 0)
        QZ_RETURN_TEXT_P(cstring_to_text(""));

    TextSearchState state;
    text_search_begin(string, delimiter, QZ_GET_COLLATION(), &state);
    const char *string_end = VARDATA_ANY(string) + VARSIZE_ANY_EXHDR(string);

    if (!text_search_next(&state)) {
        /* No delimiter in it (or an empty one): the string is its one field. */
        text_search_end(&state);
        if (field_number == 1 || field_number == -1)
            QZ_RETURN_TEXT_P(string);
        QZ_RETURN_TEXT_P(cstring_to_text(""));
    }

    int64 field = field_number;
    if (field < 0) {
        int64 fields = 2;
        while (text_search_next(&state))
            fields++;
        if (field == -1) {
            const char *after_last = text_search_match_start(&state) + state.last_match_length;
            text_search_end(&state);
            QZ_RETURN_TEXT_P(cstring_to_text_with_len(after_last, (int) (string_end - after_last)));
        }
        field += fields + 1;
        if (field <= 0) {
            text_search_end(&state);
            QZ_RETURN_TEXT_P(cstring_to_text(""));
        }
        text_search_rewind(&state);
        text_search_next(&state);
    }

    /* [field_start, field_end) is field number current, ended by the last match. */
    const char *field_start = VARDATA_ANY(string);
    const char *field_end = text_search_match_start(&state);
    for (int64 current = 1; current < field; current++) {
        field_start = text_search_match_start(&state) + state.last_match_length;
        if (!text_search_next(&state)) {
            /* The field after the last delimiter runs to the end of the string. */
            text_search_end(&state);
            if (current + 1 == field)
                QZ_RETURN_TEXT_P(
                    cstring_to_text_with_len(field_start, (int) (string_end - field_start)));
            QZ_RETURN_TEXT_P(cstring_to_text(""));
        }
        field_end = text_search_match_start(&state);
    }
    text_search_end(&state);
    QZ_RETURN_TEXT_P(cstring_to_text_with_len(field_start, (int) (field_end - field_start)));
}

/* ----------------------------------------------------------------
 * Splitting into an array
 * ----------------------------------------------------------------
 */

/* Where split fields go, and the rule that turns some of them into NULL. */
typedef struct SplitTextOutput
{
    ArrayAccumState *array_state; /* created with the first field */
    text *null_string;            /* fields equal to it become NULL; null for none */
    Oid collation;
} SplitTextOutput;

static void
split_text_emit(SplitTextOutput *output, const char *field, int length)
{
    text *value = cstring_to_text_with_len(field, length);
    bool is_null = output->null_string != nullptr &&
                   DatumGetBool(DirectFunctionCall2Coll(texteq, output->collation,
                                                        PointerGetDatum(value),
                                                        PointerGetDatum(output->null_string)));

    output->array_state = accumArrayResult(output->array_state, PointerGetDatum(value),
                                           is_null, TEXTOID, CurrentMemoryContext);
    /* The build state keeps its own copy. */
    pfree(value);
}

/*
 * Splits argument 0 at the delimiter of argument 1 into output: a NULL delimiter makes each
 * character a field, an empty one gives the whole string as one field. False for a NULL
 * string, whose result is NULL.
 */
static bool
split_text_elements(FunctionCallRecord *fcinfo, SplitTextOutput *output)
{
    if (QZ_ARGISNULL(0))
        return false;

    text *string = QZ_GETARG_TEXT_PP(0);
    const char *data = VARDATA_ANY(string);
    const char *end = data + VARSIZE_ANY_EXHDR(string);

    output->array_state = nullptr;
    output->collation = QZ_GET_COLLATION();
    output->null_string =
        QZ_NARGS() > 2 && !QZ_ARGISNULL(2) ? QZ_GETARG_TEXT_PP(2) : nullptr;

    if (QZ_ARGISNULL(1)) {
        for (const char *point = data; point < end;) {
            CHECK_FOR_INTERRUPTS();
            int length = qz_mblen_range(point, end);
            split_text_emit(output, point, length);
            point += length;
        }
        return true;
    }

    text *delimiter = QZ_GETARG_TEXT_PP(1);
    if (data == end)
        return true;
    if (VARSIZE_ANY_EXHDR(delimiter) == 0) {
        split_text_emit(output, data, (int) (end - data));
        return true;
    }

    TextSearchState state;
    text_search_begin(string, delimiter, output->collation, &state);
    const char *point = data;
    for (;;) {
        CHECK_FOR_INTERRUPTS();
        if (!text_search_next(&state)) {
            split_text_emit(output, point, (int) (end - point));
            break;
        }
        const char *match = text_search_match_start(&state);
        split_text_emit(output, point, (int) (match - point));
        point = match + state.last_match_length;
    }
    text_search_end(&state);
    return true;
}

static Datum
split_text_to_array(FunctionCallRecord *fcinfo)
{
    SplitTextOutput output;

    if (!split_text_elements(fcinfo, &output))
        QZ_RETURN_NULL();
    if (output.array_state == nullptr)
        QZ_RETURN_ARRAYTYPE_P(construct_empty_array(TEXTOID));
    QZ_RETURN_DATUM(makeArrayResult(output.array_state, CurrentMemoryContext));
}

Datum
text_to_array(QZ_FUNCTION_ARGS)
{
    return split_text_to_array(fcinfo);
}

Datum
text_to_array_null(QZ_FUNCTION_ARGS)
{
    return split_text_to_array(fcinfo);
}
