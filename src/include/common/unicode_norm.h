/*
 * common/unicode_norm.h
 *    The four Unicode normalisation forms of code-point strings, and the quick check that
 *    confirms already-normalised text without building it again. Shared by the server and
 *    the client programs.
 */
#ifndef COMMON_UNICODE_NORM_H
#define COMMON_UNICODE_NORM_H

#include "mb/qz_wchar.h"

typedef enum UnicodeNormalizationForm
{
    UNICODE_NFC = 0,
    UNICODE_NFD = 1,
    UNICODE_NFKC = 2,
    UNICODE_NFKD = 3,
} UnicodeNormalizationForm;

typedef enum UnicodeNormalizationQC
{
    UNICODE_NORM_QC_NO = 0,
    UNICODE_NORM_QC_YES = 1,
    UNICODE_NORM_QC_MAYBE = -1,
} UnicodeNormalizationQC;

/*
 * A newly allocated, zero-terminated string of code points: input (zero-terminated) in the
 * requested form. In the server an allocation failure raises an error; in the client
 * programs it returns null.
 */
qz_wchar *unicode_normalize(UnicodeNormalizationForm form, const qz_wchar *input);

/*
 * Yes, No or Maybe (then normalise and compare) for whether input is in the form. Answers
 * Maybe at once for NFD and NFKD.
 */
UnicodeNormalizationQC unicode_is_normalized_quickcheck(UnicodeNormalizationForm form,
                                                        const qz_wchar *input);

#endif /* COMMON_UNICODE_NORM_H */
