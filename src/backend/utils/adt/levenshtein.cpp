/*
 * levenshtein.cpp
 *    Edit distance between two strings of the server encoding, counted in characters, with
 *    separate costs for insertion, deletion and substitution; a bounded form that gives up
 *    once the distance must exceed a bound; and the closest-match search built on it that
 *    suggests an existing name in hints.
 *
 * The distance matrix has a column per source prefix (0 to m characters) and a row per
 * target prefix; only two rows are kept. The bounded form computes each row only between a
 * start and a stop column: cells outside that band cannot lead to a distance within the
 * bound, because reaching the final cell from column c of row j costs at least the net
 * insertions or deletions between c and that row's zero point j - (n - m).
 *
 * Invariants of the bounded form:
 * - The cell just right of the band in the previous row, and the cells left of the band in
 *   both rows, hold max_d + 1, so the band's edge cells read no stale value.
 * - The band never holds the zero point's column unless a cell in it can still reach the
 *   final cell within the bound; an empty band ends the computation at once.
 */
#include "norvex.h"

#include "mb/qz_wchar.h"
#include "utils/varlena.h"

/* Longest string, in characters, an untrusted caller may measure. */
#define MAX_LEVENSHTEIN_STRLEN 255

/* Whether two characters of the given byte lengths are equal; the last byte differs most. */
static inline bool
levenshtein_chars_equal(const char *x, int x_length, const char *y, int y_length)
{
    if (x[x_length - 1] != y[y_length - 1] || x_length != y_length)
        return false;
    return memcmp(x, y, x_length - 1) == 0;
}

/* The cost of reaching the zero point's diagonal from a column. */
static inline int
levenshtein_diagonal_cost(int column, int zero_point, int ins_c, int del_c)
{
    int net_inserts = column - zero_point;
    return net_inserts > 0 ? net_inserts * ins_c : -net_inserts * del_c;
}

int
varstr_levenshtein_less_equal(const char *source, int slen, const char *target, int tlen,
                              int ins_c, int del_c, int sub_c, int max_d, bool trusted)
{
    int m = qz_mbstrlen_with_len(source, slen);
    int n = qz_mbstrlen_with_len(target, tlen);

    if (m == 0)
        return n * ins_c;
    if (n == 0)
        return m * del_c;
    if (!trusted && (m > MAX_LEVENSHTEIN_STRLEN || n > MAX_LEVENSHTEIN_STRLEN))
        ereport(ERROR, errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                errmsg("levenshtein argument exceeds maximum length of %d characters",
                       MAX_LEVENSHTEIN_STRLEN));

    int start_column = 0;
    int stop_column = m + 1;
    if (max_d >= 0) {
        int net_inserts = n - m;
        int min_theo_d = net_inserts < 0 ? -net_inserts * del_c : net_inserts * ins_c;
        if (min_theo_d > max_d)
            return max_d + 1;
        if (ins_c + del_c < sub_c)
            sub_c = ins_c + del_c;
        int max_theo_d = min_theo_d + sub_c * Min(m, n);
        if (max_d >= max_theo_d) {
            max_d = -1;
        } else if (ins_c + del_c > 0) {
            int slack_d = max_d - min_theo_d;
            int best_column = net_inserts < 0 ? -net_inserts : 0;
            stop_column = best_column + slack_d / (ins_c + del_c) + 1;
            if (stop_column > m)
                stop_column = m + 1;
        }
    }

    /* Byte lengths of the source's characters, only when some character is multibyte. */
    int *source_char_lengths = nullptr;
    if (m != slen || n != tlen) {
        source_char_lengths = (int *) palloc((m + 1) * sizeof(int));
        const char *cursor = source;
        const char *source_end = source + slen;
        for (int i = 0; i < m; i++) {
            source_char_lengths[i] = qz_mblen_range(cursor, source_end);
            cursor += source_char_lengths[i];
        }
    }

    int *previous = (int *) palloc(2 * (m + 1) * sizeof(int));
    int *current = previous + m + 1;
    for (int i = 0; i < stop_column; i++)
        previous[i] = i * del_c;

    /* The source character of the band's first computed column (column start, or 1). */
    const char *band_source = source;
    int band_source_index = 0;
    const char *y = target;
    const char *target_end = target + tlen;
    for (int j = 1; j <= n; j++) {
        int y_length = n != tlen ? qz_mblen_range(y, target_end) : 1;
        int i;

        if (max_d >= 0) {
            if (stop_column < m + 1) {
                previous[stop_column] = max_d + 1;
                stop_column++;
            }
            if (start_column == 0) {
                current[0] = j * ins_c;
                i = 1;
            } else {
                i = start_column;
            }
        } else {
            current[0] = j * ins_c;
            i = 1;
        }

        const char *x = band_source;
        int x_index = band_source_index;
        for (; i < stop_column; i++) {
            int insertion = previous[i] + ins_c;
            int deletion = current[i - 1] + del_c;
            int substitution;
            if (source_char_lengths != nullptr) {
                int x_length = source_char_lengths[x_index++];
                substitution = previous[i - 1] +
                               (levenshtein_chars_equal(x, x_length, y, y_length) ? 0 : sub_c);
                x += x_length;
            } else {
                substitution = previous[i - 1] + (*x == *y ? 0 : sub_c);
                x++;
            }
            current[i] = Min(insertion, Min(deletion, substitution));
        }

        int *swap = previous;
        previous = current;
        current = swap;
        y += y_length;

        if (max_d >= 0) {
            int zero_point = j - (n - m);
            while (stop_column > 0 &&
                   previous[stop_column - 1] +
                           levenshtein_diagonal_cost(stop_column - 1, zero_point, ins_c, del_c) >
                       max_d)
                stop_column--;
            while (start_column < stop_column &&
                   previous[start_column] +
                           levenshtein_diagonal_cost(start_column, zero_point, ins_c, del_c) >
                       max_d) {
                previous[start_column] = max_d + 1;
                current[start_column] = max_d + 1;
                if (start_column != 0) {
                    /* Column start + 1 compares the next source character. */
                    band_source += source_char_lengths != nullptr
                                       ? source_char_lengths[band_source_index]
                                       : 1;
                    band_source_index++;
                }
                start_column++;
            }
            if (start_column >= stop_column) {
                pfree(Min(previous, current));
                if (source_char_lengths != nullptr)
                    pfree(source_char_lengths);
                return max_d + 1;
            }
        }
    }

    int result = previous[m];
    pfree(Min(previous, current));
    if (source_char_lengths != nullptr)
        pfree(source_char_lengths);
    return result;
}

int
varstr_levenshtein(const char *source, int slen, const char *target, int tlen, int ins_c,
                   int del_c, int sub_c, bool trusted)
{
    return varstr_levenshtein_less_equal(source, slen, target, tlen, ins_c, del_c, sub_c, -1,
                                         trusted);
}

/* ----------------------------------------------------------------
 * Closest match
 * ----------------------------------------------------------------
 */

void
initClosestMatch(ClosestMatch *state, const char *source, int max_d)
{
    state->source = source;
    state->min_d = -1;
    state->max_d = max_d;
    state->match = nullptr;
}

void
updateClosestMatch(ClosestMatch *state, const char *candidate)
{
    if (state->source == nullptr || state->source[0] == '\0' || candidate == nullptr ||
        candidate[0] == '\0')
        return;

    /* Checked here so that the distance routine never raises its length error. */
    size_t source_length = strlen(state->source);
    size_t candidate_length = strlen(candidate);
    if (source_length > MAX_LEVENSHTEIN_STRLEN || candidate_length > MAX_LEVENSHTEIN_STRLEN)
        return;

    int distance = varstr_levenshtein_less_equal(state->source, (int) source_length, candidate,
                                                 (int) candidate_length, 1, 1, 1, state->max_d,
                                                 true);
    if (distance <= state->max_d && distance <= (int) source_length / 2 &&
        (state->min_d == -1 || distance < state->min_d)) {
        state->min_d = distance;
        state->match = candidate;
    }
}

const char *
getClosestMatch(const ClosestMatch *state)
{
    return state->match;
}
