/*
 * port/chklocale.h
 *    Locales and character sets: the encoding a locale's character set corresponds to,
 *    the encoding of a code page number, setlocale with the repair of locale names that do
 *    not survive a round trip, and a thread-safe copy of the numeric and monetary
 *    conventions of given locales.
 */
#ifndef PORT_CHKLOCALE_H
#define PORT_CHKLOCALE_H

struct lconv;

/*
 * Encoding id of the locale named ctype (null: the current character-type locale), or -1.
 * With write_message an unknown character set is reported (WARNING in the server).
 */
int qz_get_encoding_from_locale(const char *ctype, bool write_message);

/* Encoding id of code page cp ("CP%u"), or -1 after a WARNING. */
int qz_codepage_to_encoding(unsigned int cp);

/* setlocale with locale names repaired on the way in and out. */
char *qzwin32_setlocale(int category, const char *locale);

/*
 * Fills output with the monetary conventions of lc_monetary and the numeric ones of
 * lc_numeric, as private copies; 0, or -1 with nothing left allocated. Safe while other
 * threads use the C library's locale. qz_localeconv_free frees the copies.
 */
int qz_localeconv_r(const char *lc_monetary, const char *lc_numeric, struct lconv *output);
void qz_localeconv_free(struct lconv *lconv);

#endif /* PORT_CHKLOCALE_H */
