/*
 * mb/qz_wchar.h
 *    Character encodings: identifiers and names, the per-encoding routine table (character
 *    length, validity, display width, wide characters), and the server's encoding state with
 *    its verification, conversion and character-boundary arithmetic.
 *
 * The encoding table and its routines (first half) are shared by the server and the client
 * programs and never raise errors; the server encoding, message encoding and client
 * conversion (second half) exist only in the server and report invalid or untranslatable
 * text with the two errors of report_invalid_encoding and report_untranslatable_char.
 */
#ifndef MB_QZ_WCHAR_H
#define MB_QZ_WCHAR_H

/*
 * A wide character: the code point for UTF8, the byte for single-byte encodings, the
 * character's bytes packed most significant first for the EUC encodings, and the packed
 * form of the MULE rules for MULE_INTERNAL. Client-only encodings have no wide form.
 */
typedef uint32 qz_wchar;

/*
 * Encoding identifiers; 0 to 34 may be server encodings, 35 to 41 only client encodings.
 * The enumerators QZ_SQL_ASCII, QZ_UTF8, ... come from src/include/mb/encodings.txt.
 */
typedef enum qz_enc
{
#include "mb/qz_enc_list.h"
    _QZ_LAST_ENCODING_
} qz_enc;

/* The last encoding that may be a server encoding. */
#define QZ_ENCODING_BE_LAST QZ_KOI8U

#define QZ_VALID_BE_ENCODING(encoding) ((encoding) >= 0 && (encoding) <= QZ_ENCODING_BE_LAST)
#define QZ_VALID_ENCODING(encoding) ((encoding) >= 0 && (encoding) < _QZ_LAST_ENCODING_)

/* Longest character of any encoding, in bytes. */
#define MAX_MULTIBYTE_CHAR_LEN 4

/* A conversion writes at most this many bytes per source byte (plus the terminator). */
#define MAX_CONVERSION_GROWTH 4

#define IS_HIGHBIT_SET(ch) ((unsigned char) (ch) & 0x80)

/* EUC single-shift bytes: half-width katakana (SS2) and the supplementary set (SS3). */
#define SS2 0x8e
#define SS3 0x8f

/* ------------------------------------------------------------------------------------
 * The encoding table (server and client programs)
 * ------------------------------------------------------------------------------------
 */

/* One row per identifier, in identifier order. */
typedef struct qz_enc2name
{
    const char *name;
    qz_enc encoding;
    uint32 codepage; /* Windows code page, 0 where none */
} qz_enc2name;

extern QZ_EXPORT const qz_enc2name qz_enc2name_tbl[];

/* Code-set names for the message-translation library; null for MULE_INTERNAL. */
extern QZ_EXPORT const char *const qz_enc2gettext_tbl[];

/* The per-encoding routines; see the slot comments of EncodingOpsRow. */
typedef int (*mb2wchar_with_len_converter)(const unsigned char *from, qz_wchar *to, int len);
typedef int (*wchar2mb_with_len_converter)(const qz_wchar *from, unsigned char *to, int len);
typedef int (*mblen_converter)(const unsigned char *mbstr);
typedef int (*mbdisplaylen_converter)(const unsigned char *mbstr);
typedef int (*mbchar_verifier)(const unsigned char *mbstr, int len);
typedef int (*mbstr_verifier)(const unsigned char *mbstr, int len);

/* Turns a character into the next greater one in place; false when there is none. */
typedef bool (*mbcharacter_incrementer)(unsigned char *mbstr, int len);

typedef struct EncodingOpsRow
{
    /* len bytes to wide characters, zero-terminated; returns the count (null: client-only) */
    mb2wchar_with_len_converter mb2wchar_with_len;
    /* len wide characters to bytes, zero-terminated; returns the byte count (null likewise) */
    wchar2mb_with_len_converter wchar2mb_with_len;
    /* byte length of the character that the lead byte starts */
    mblen_converter mblen;
    /* terminal columns of one character: 0, 1, 2, or -1 for a non-printing one */
    mbdisplaylen_converter dsplen;
    /* length of the one valid complete character at mbstr, else -1 */
    mbchar_verifier mbverifychar;
    /* byte length of the longest valid prefix (stops at a zero byte or a bad character) */
    mbstr_verifier mbverifystr;
    /* longest character in bytes */
    int maxmblen;
} EncodingOpsRow;

extern QZ_EXPORT const EncodingOpsRow qz_wchar_table[];

/* Names and identifiers. */
int qz_char_to_encoding_private(const char *name);
const char *qz_encoding_to_char_private(int encoding);
int qz_valid_client_encoding(const char *name);
int qz_valid_server_encoding_private(const char *name);
bool qz_valid_server_encoding_id_private(int encoding);
const char *get_encoding_name_for_icu(int encoding);
bool is_encoding_supported_by_icu(int encoding);

/* Per-encoding dispatch; an identifier outside 0 to 41 behaves as SQL_ASCII. */
int qz_encoding_mblen(int encoding, const char *mbstr);
int qz_encoding_mblen_bounded(int encoding, const char *mbstr);
int qz_encoding_mblen_or_incomplete(int encoding, const char *mbstr, size_t remaining);
int qz_encoding_dsplen(int encoding, const char *mbstr);
int qz_encoding_verifymbchar(int encoding, const char *mbstr, int len);
int qz_encoding_verifymbstr(int encoding, const char *mbstr, int len);
int qz_encoding_max_length(int encoding);
void qz_encoding_set_invalid(int encoding, char *dst);

/* Single-encoding length rules. */
int qz_mule_mblen(const unsigned char *mbstr);
int qz_utf_mblen_private(const unsigned char *mbstr);
bool qz_utf8_islegal(const unsigned char *source, int length);

/*
 * The code point of the UTF-8 character at c; 0xFFFFFFFF when c[0] cannot start a
 * character. Continuation bytes are not checked: verify the text first.
 */
qz_wchar utf8_to_unicode(const unsigned char *c);

/* Writes the UTF-8 form of code point c (1 to 4 bytes, not terminated); returns utf8string. */
unsigned char *unicode_to_utf8(qz_wchar c, unsigned char *utf8string);

/* The number of bytes unicode_to_utf8 writes for code point c. */
static inline int
unicode_utf8len(qz_wchar c)
{
    if (c <= 0x7F)
        return 1;
    if (c <= 0x7FF)
        return 2;
    if (c <= 0xFFFF)
        return 3;
    return 4;
}

/* ------------------------------------------------------------------------------------
 * The server's encodings and client conversion (server only)
 * ------------------------------------------------------------------------------------
 */
#ifndef QZ_FRONTEND

struct StringInfoData;

void SetDatabaseEncoding(int encoding);
void SetMessageEncoding(int encoding);
int GetDatabaseEncoding(void);
const char *GetDatabaseEncodingName(void);
int GetMessageEncoding(void);
int qz_get_client_encoding(void);
const char *qz_get_client_encoding_name(void);

/* 0 on success, -1 on failure; never raise (the client_encoding setting's hooks call them). */
int PrepareClientEncoding(int encoding);
int SetClientEncoding(int encoding);
void InitializeClientEncoding(void);

/* Conversion; each returns src itself when nothing changes. */
unsigned char *qz_do_encoding_conversion(unsigned char *src, int len, int src_encoding,
                                         int dest_encoding);
int qz_do_encoding_conversion_buf(Oid proc, int src_encoding, int dest_encoding,
                                  unsigned char *src, int srclen, unsigned char *dest,
                                  int destlen, bool no_error);
char *qz_client_to_server(const char *s, int len);
char *qz_server_to_client(const char *s, int len);
char *qz_any_to_server(const char *s, int len, int encoding);
char *qz_server_to_any(const char *s, int len, int encoding);

/* out must hold at least MAX_MULTIBYTE_CHAR_LEN + 1 bytes. */
void qz_unicode_to_server(qz_wchar c, unsigned char *out);
bool qz_unicode_to_server_noerror(qz_wchar c, unsigned char *out);

/* For conversion procedures: an expected encoding below 0 means "any". */
void check_encoding_conversion_args(int src_encoding, int dest_encoding, int len,
                                    int expected_src_encoding, int expected_dest_encoding);

/* Verification (server encoding unless one is passed). */
bool qz_verifymbstr(const char *mbstr, int len, bool no_error);
bool qz_verify_mbstr(int encoding, const char *mbstr, int len, bool no_error);
int qz_verify_mbstr_len(int encoding, const char *mbstr, int len, bool no_error);

/* Lengths over the server encoding. */
int qz_mblen(const char *mbstr);
int qz_mblen_unbounded(const char *mbstr);
int qz_mblen_cstr(const char *mbstr);
int qz_mblen_range(const char *mbstr, const char *end);
int qz_mblen_with_len(const char *mbstr, int limit);
int qz_dsplen(const char *mbstr);
int qz_mbstrlen(const char *mbstr);
int qz_mbstrlen_with_len(const char *mbstr, int limit);

/* Byte length of the longest whole-character prefix of at most limit bytes. */
int qz_mbcliplen(const char *mbstr, int len, int limit);
int qz_encoding_mbcliplen(int encoding, const char *mbstr, int len, int limit);
/* Byte length of the prefix of at most limit characters. */
int qz_mbcharcliplen(const char *mbstr, int len, int limit);

/* Wide characters over the server encoding or the given one. */
int qz_mb2wchar(const char *from, qz_wchar *to);
int qz_mb2wchar_with_len(const char *from, qz_wchar *to, int len);
int qz_encoding_mb2wchar_with_len(int encoding, const char *from, qz_wchar *to, int len);
int qz_wchar2mb(const qz_wchar *from, char *to);
int qz_wchar2mb_with_len(const qz_wchar *from, char *to, int len);
int qz_encoding_wchar2mb_with_len(int encoding, const qz_wchar *from, char *to, int len);

int qz_database_encoding_max_length(void);
mbcharacter_incrementer qz_database_encoding_character_incrementer(void);

/* The two error reports of the encoding machinery. */
qz_noreturn void report_invalid_encoding(int encoding, const char *mbstr, int len);
qz_noreturn void report_untranslatable_char(int src_encoding, int dest_encoding,
                                            const char *mbstr, int len);

/* Message catalogues: the encoding in which the domain's messages will arrive. */
int qz_bind_textdomain_codeset(const char *domainname);
bool raw_qz_bind_textdomain_codeset(const char *domainname, int encoding);

/*
 * str (len bytes, message encoding) as a zero-terminated UTF-16 string, palloc'd; null when
 * no conversion is possible or nothing came out. *utf16len, when given, receives its length.
 */
char16_t *qzwin32_message_to_UTF16(const char *str, int len, int *utf16len);

/* Comparisons and length over wide characters (used with ASCII names). */
int qz_char_and_wchar_strcmp(const char *s1, const qz_wchar *s2);
int qz_char_and_wchar_strncmp(const char *s1, const qz_wchar *s2, size_t n);
int qz_wchar_strncmp(const qz_wchar *s1, const qz_wchar *s2, size_t n);
size_t qz_wchar_strlen(const qz_wchar *str);

#endif /* QZ_FRONTEND */

#endif /* MB_QZ_WCHAR_H */
