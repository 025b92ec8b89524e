/*
 * mbutils.cpp
 *    The server's encodings: the database (server) encoding, the client encoding with the
 *    conversion procedures between the two, and the message encoding; verification of
 *    multi-byte text with the exact error reports, the general conversion entry points, and
 *    character-length and clipping arithmetic over the server encoding.
 *
 * Relies on: the encoding table (src/common/wchar.cpp, encnames.cpp); conversion procedures
 * found through the conversion catalog and called through the function manager with the
 * six-argument convention (source encoding, destination encoding, source, destination,
 * source length, no-error flag; result: source bytes consumed).
 *
 * Invariants:
 * - The three current encodings point into qz_enc2name_tbl and start at SQL_ASCII; the
 *   database encoding never changes once the process is bound to its database.
 * - Client conversion works outside a transaction because the lookups of every prepared
 *   (server, client) pair stay in ConvProcList, newest first, in TopMemoryContext. Entries
 *   are only removed by SetClientEncoding, and never the one it makes active.
 * - A lookup is published (ToServerConvProc, Utf8ToServerConvProc, ...) only once complete,
 *   so an error while building one leaves the previous state intact.
 */
#include "norvex.h"

#include <iconv.h>

#include "access/xact.h"
#include "catalog/namespace.h"
#include "fmgr.h"
#include "mb/qz_wchar.h"
#include "nodes/qz_list.h"
#include "port/chklocale.h"
#include "utils/memutils.h"

/* The lookups of one prepared (server encoding, client encoding) pair. */
typedef struct ConvProcInfo
{
    int32 s_encoding;
    int32 c_encoding;
    FunctionLookup to_server_info;
    FunctionLookup to_client_info;
} ConvProcInfo;

static List *ConvProcList = nullptr; /* ConvProcInfo entries, newest first */

/* The active client conversion; null when none is needed. */
static FunctionLookup *ToServerConvProc = nullptr;
static FunctionLookup *ToClientConvProc = nullptr;

/* UTF-8 to the server encoding, for qz_unicode_to_server; null when unavailable. */
static FunctionLookup *Utf8ToServerConvProc = nullptr;

static const qz_enc2name *ClientEncoding = &qz_enc2name_tbl[QZ_SQL_ASCII];
static const qz_enc2name *DatabaseEncoding = &qz_enc2name_tbl[QZ_SQL_ASCII];
static const qz_enc2name *MessageEncoding = &qz_enc2name_tbl[QZ_SQL_ASCII];

/*
 * Until InitializeClientEncoding the catalogs cannot be read, so SetClientEncoding only
 * remembers what it was asked for.
 */
static bool backend_startup_complete = false;
static int pending_client_encoding = QZ_SQL_ASCII;

/* Above this input length a converted string is shrunk to its real size. */
#define CONVERSION_SHRINK_THRESHOLD 1000000

/* At most this many bytes of an offending character are shown in an error. */
#define MAX_BYTES_SHOWN 8

/* Neither side needs a conversion procedure. */
static bool
conversion_is_trivial(int server_encoding, int other_encoding)
{
    return server_encoding == other_encoding || server_encoding == QZ_SQL_ASCII ||
           other_encoding == QZ_SQL_ASCII;
}

/* ------------------------------------------------------------------------------------
 * Client encoding
 * ------------------------------------------------------------------------------------
 */

int
PrepareClientEncoding(int encoding)
{
    if (!QZ_VALID_ENCODING(encoding))
        return -1;
    if (!backend_startup_complete)
        return 0;

    int server_encoding = GetDatabaseEncoding();

    if (conversion_is_trivial(server_encoding, encoding))
        return 0;

    if (IsTransactionState()) {
        /*
         * Look the procedures up again even when the pair is cached, so that changes of the
         * conversion catalog take effect; older entries stay, they may still be in use.
         */
        Oid to_server_proc = FindDefaultConversionProc(encoding, server_encoding);

        if (!OidIsValid(to_server_proc))
            return -1;
        Oid to_client_proc = FindDefaultConversionProc(server_encoding, encoding);

        if (!OidIsValid(to_client_proc))
            return -1;

        /* Both lookups are complete before the entry is allocated and published. */
        ConvProcInfo built;

        built.s_encoding = server_encoding;
        built.c_encoding = encoding;
        fmgr_info_cxt(to_server_proc, &built.to_server_info, TopMemoryContext);
        fmgr_info_cxt(to_client_proc, &built.to_client_info, TopMemoryContext);

        MemoryContext old_context = MemoryContextSwitchTo(TopMemoryContext);
        ConvProcInfo *entry = (ConvProcInfo *) palloc(sizeof(ConvProcInfo));

        *entry = built;
        ConvProcList = lcons(entry, ConvProcList);
        MemoryContextSwitchTo(old_context);
        return 0;
    }

    /* Outside a transaction only a pair prepared earlier can be used. */
    for (int i = 0; i < list_length(ConvProcList); i++) {
        ConvProcInfo *entry = (ConvProcInfo *) list_nth(ConvProcList, i);

        if (entry->s_encoding == server_encoding && entry->c_encoding == encoding)
            return 0;
    }
    return -1;
}

int
SetClientEncoding(int encoding)
{
    if (!QZ_VALID_ENCODING(encoding))
        return -1;
    if (!backend_startup_complete) {
        pending_client_encoding = encoding;
        return 0;
    }

    int server_encoding = GetDatabaseEncoding();

    if (conversion_is_trivial(server_encoding, encoding)) {
        ClientEncoding = &qz_enc2name_tbl[encoding];
        ToServerConvProc = nullptr;
        ToClientConvProc = nullptr;
        return 0;
    }

    /*
     * The newest entry for the pair becomes active; older ones for the same pair can no
     * longer be chosen and are freed, so repeated prepare-and-set cycles do not grow the
     * list.
     */
    bool found = false;
    int i = 0;

    while (i < list_length(ConvProcList)) {
        ConvProcInfo *entry = (ConvProcInfo *) list_nth(ConvProcList, i);

        if (entry->s_encoding != server_encoding || entry->c_encoding != encoding) {
            i++;
            continue;
        }
        if (!found) {
            ClientEncoding = &qz_enc2name_tbl[encoding];
            ToServerConvProc = &entry->to_server_info;
            ToClientConvProc = &entry->to_client_info;
            found = true;
            i++;
        } else {
            ConvProcList = list_delete_nth_cell(ConvProcList, i);
            pfree(entry);
        }
    }
    return found ? 0 : -1;
}

void
InitializeClientEncoding(void)
{
    Assert(!backend_startup_complete);
    backend_startup_complete = true;

    if (PrepareClientEncoding(pending_client_encoding) < 0 ||
        SetClientEncoding(pending_client_encoding) < 0) {
        ereport(FATAL, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                errmsg("conversion between %s and %s is not supported",
                       qz_enc2name_tbl[pending_client_encoding].name,
                       GetDatabaseEncodingName()));
    }

    /* The server encoding never changes within a process: this is done once. */
    int server_encoding = GetDatabaseEncoding();

    if (server_encoding == QZ_UTF8 || server_encoding == QZ_SQL_ASCII)
        return;

    Oid utf8_to_server_proc = FindDefaultConversionProc(QZ_UTF8, server_encoding);

    if (!OidIsValid(utf8_to_server_proc))
        return;

    FunctionLookup *lookup =
        (FunctionLookup *) MemoryContextAlloc(TopMemoryContext, sizeof(FunctionLookup));

    fmgr_info_cxt(utf8_to_server_proc, lookup, TopMemoryContext);
    /* Installed only now that it is complete. */
    Utf8ToServerConvProc = lookup;
}

int
qz_get_client_encoding(void)
{
    return ClientEncoding->encoding;
}

const char *
qz_get_client_encoding_name(void)
{
    return ClientEncoding->name;
}

/* ------------------------------------------------------------------------------------
 * Database and message encodings
 * ------------------------------------------------------------------------------------
 */

void
SetDatabaseEncoding(int encoding)
{
    if (!QZ_VALID_BE_ENCODING(encoding))
        elog(ERROR, "invalid database encoding: %d", encoding);
    DatabaseEncoding = &qz_enc2name_tbl[encoding];
    Assert(DatabaseEncoding->encoding == encoding);
}

void
SetMessageEncoding(int encoding)
{
    Assert(QZ_VALID_ENCODING(encoding));
    MessageEncoding = &qz_enc2name_tbl[encoding];
}

int
GetDatabaseEncoding(void)
{
    return DatabaseEncoding->encoding;
}

const char *
GetDatabaseEncodingName(void)
{
    return DatabaseEncoding->name;
}

int
GetMessageEncoding(void)
{
    return MessageEncoding->encoding;
}

/* ------------------------------------------------------------------------------------
 * Conversion
 * ------------------------------------------------------------------------------------
 */

/*
 * After a conversion into a buffer sized for the worst case: a long input's result is
 * shrunk to what it holds, which must fit an ordinary allocation.
 */
static unsigned char *
finish_conversion_result(unsigned char *result, int len)
{
    if (len <= CONVERSION_SHRINK_THRESHOLD)
        return result;

    Size result_length = strlen((const char *) result);

    if (result_length >= MEMCTX_MAX_ALLOC_SIZE) {
        ereport(ERROR, errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED), errmsg("out of memory"),
                errdetail("String of %d bytes is too long for encoding conversion.", len));
    }
    return (unsigned char *) repalloc(result, result_length + 1);
}

static unsigned char *
allocate_conversion_result(int len)
{
    if (len < 0) {
        ereport(ERROR, errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED), errmsg("out of memory"),
                errdetail("String of %d bytes is too long for encoding conversion.", len));
    }
    return (unsigned char *) MemoryContextAllocHuge(CurrentMemoryContext,
                                                    (Size) len * MAX_CONVERSION_GROWTH + 1);
}

unsigned char *
qz_do_encoding_conversion(unsigned char *src, int len, int src_encoding, int dest_encoding)
{
    if (len <= 0)
        return src;
    if (src_encoding == dest_encoding)
        return src;
    /* Every byte sequence is valid SQL_ASCII. */
    if (dest_encoding == QZ_SQL_ASCII)
        return src;
    if (src_encoding == QZ_SQL_ASCII) {
        (void) qz_verify_mbstr(dest_encoding, (const char *) src, len, false);
        return src;
    }

    if (!IsTransactionState())
        elog(ERROR, "cannot perform encoding conversion outside a transaction");

    Oid proc = FindDefaultConversionProc(src_encoding, dest_encoding);

    if (!OidIsValid(proc)) {
        ereport(ERROR, errcode(ERRCODE_UNDEFINED_FUNCTION),
                errmsg("default conversion function for encoding \"%s\" to \"%s\" does not exist",
                       qz_encoding_to_char_private(src_encoding),
                       qz_encoding_to_char_private(dest_encoding)));
    }

    unsigned char *result = allocate_conversion_result(len);

    (void) OidFunctionCall6Coll(proc, InvalidOid, Int32GetDatum(src_encoding),
                                Int32GetDatum(dest_encoding), PointerGetDatum(src),
                                PointerGetDatum(result), Int32GetDatum(len), BoolGetDatum(false));
    return finish_conversion_result(result, len);
}

int
qz_do_encoding_conversion_buf(Oid proc, int src_encoding, int dest_encoding, unsigned char *src,
                              int srclen, unsigned char *dest, int destlen, bool no_error)
{
    /* Convert no more than the worst case of the destination can take. */
    int worst_case_source = (destlen - 1) / MAX_CONVERSION_GROWTH;

    if (srclen >= worst_case_source)
        srclen = worst_case_source;

    Datum result = OidFunctionCall6Coll(proc, InvalidOid, Int32GetDatum(src_encoding),
                                        Int32GetDatum(dest_encoding), PointerGetDatum(src),
                                        PointerGetDatum(dest), Int32GetDatum(srclen),
                                        BoolGetDatum(no_error));

    return DatumGetInt32(result);
}

/* Through the active client conversion; the input itself when none is installed. */
static char *
perform_default_encoding_conversion(const char *src, int len, bool is_client_to_server)
{
    FunctionLookup *lookup;
    int src_encoding;
    int dest_encoding;

    if (is_client_to_server) {
        src_encoding = ClientEncoding->encoding;
        dest_encoding = DatabaseEncoding->encoding;
        lookup = ToServerConvProc;
    } else {
        src_encoding = DatabaseEncoding->encoding;
        dest_encoding = ClientEncoding->encoding;
        lookup = ToClientConvProc;
    }
    if (lookup == nullptr)
        return (char *) src;

    unsigned char *result = allocate_conversion_result(len);

    (void) FunctionCall6Coll(lookup, InvalidOid, Int32GetDatum(src_encoding),
                             Int32GetDatum(dest_encoding), PointerGetDatum(src),
                             PointerGetDatum(result), Int32GetDatum(len), BoolGetDatum(false));
    return (char *) finish_conversion_result(result, len);
}

char *
qz_client_to_server(const char *s, int len)
{
    return qz_any_to_server(s, len, ClientEncoding->encoding);
}

char *
qz_server_to_client(const char *s, int len)
{
    return qz_server_to_any(s, len, ClientEncoding->encoding);
}

char *
qz_any_to_server(const char *s, int len, int encoding)
{
    if (len <= 0)
        return (char *) s;

    int server_encoding = DatabaseEncoding->encoding;

    if (encoding == server_encoding || encoding == QZ_SQL_ASCII) {
        (void) qz_verify_mbstr(server_encoding, s, len, false);
        return (char *) s;
    }

    if (server_encoding == QZ_SQL_ASCII) {
        if (QZ_VALID_BE_ENCODING(encoding)) {
            (void) qz_verify_mbstr(encoding, s, len, false);
            return (char *) s;
        }
        /*
         * A client-only encoding may hide ASCII bytes inside its multi-byte characters,
         * which a SQL_ASCII database would take for ASCII: accept plain ASCII only.
         */
        for (int i = 0; i < len; i++) {
            if (s[i] == '\0' || IS_HIGHBIT_SET(s[i])) {
                ereport(ERROR, errcode(ERRCODE_CHARACTER_NOT_IN_REPERTOIRE),
                        errmsg("invalid byte value for encoding \"%s\": 0x%02x",
                               qz_enc2name_tbl[QZ_SQL_ASCII].name, (unsigned char) s[i]));
            }
        }
        return (char *) s;
    }

    if (encoding == ClientEncoding->encoding)
        return perform_default_encoding_conversion(s, len, true);
    return (char *) qz_do_encoding_conversion((unsigned char *) s, len, encoding,
                                              server_encoding);
}

char *
qz_server_to_any(const char *s, int len, int encoding)
{
    if (len <= 0)
        return (char *) s;

    int server_encoding = DatabaseEncoding->encoding;

    if (encoding == server_encoding || encoding == QZ_SQL_ASCII)
        return (char *) s;

    if (server_encoding == QZ_SQL_ASCII) {
        (void) qz_verify_mbstr(encoding, s, len, false);
        return (char *) s;
    }

    if (encoding == ClientEncoding->encoding)
        return perform_default_encoding_conversion(s, len, false);
    return (char *) qz_do_encoding_conversion((unsigned char *) s, len, server_encoding,
                                              encoding);
}

/* Writes the UTF-8 form of c, terminated; returns its length. */
static int
code_point_as_utf8(qz_wchar c, unsigned char *out)
{
    unicode_to_utf8(c, out);
    int length = qz_utf_mblen_private(out);

    out[length] = '\0';
    return length;
}

void
qz_unicode_to_server(qz_wchar c, unsigned char *out)
{
    if (c == 0 || c > 0x10ffff)
        ereport(ERROR, errcode(ERRCODE_SYNTAX_ERROR), errmsg("invalid Unicode code point"));

    /* ASCII is the same in every server encoding. */
    if (c < 0x80) {
        out[0] = (unsigned char) c;
        out[1] = '\0';
        return;
    }

    int server_encoding = GetDatabaseEncoding();

    if (server_encoding == QZ_UTF8) {
        (void) code_point_as_utf8(c, out);
        return;
    }

    if (Utf8ToServerConvProc == nullptr) {
        ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                errmsg("conversion between %s and %s is not supported",
                       qz_enc2name_tbl[QZ_UTF8].name, GetDatabaseEncodingName()));
    }

    unsigned char c_as_utf8[MAX_MULTIBYTE_CHAR_LEN + 1];
    int length = code_point_as_utf8(c, c_as_utf8);

    (void) FunctionCall6Coll(Utf8ToServerConvProc, InvalidOid, Int32GetDatum(QZ_UTF8),
                             Int32GetDatum(server_encoding), PointerGetDatum(c_as_utf8),
                             PointerGetDatum(out), Int32GetDatum(length), BoolGetDatum(false));
}

bool
qz_unicode_to_server_noerror(qz_wchar c, unsigned char *out)
{
    if (c == 0 || c > 0x10ffff)
        return false;

    if (c < 0x80) {
        out[0] = (unsigned char) c;
        out[1] = '\0';
        return true;
    }

    int server_encoding = GetDatabaseEncoding();

    if (server_encoding == QZ_UTF8) {
        (void) code_point_as_utf8(c, out);
        return true;
    }

    if (Utf8ToServerConvProc == nullptr)
        return false;

    unsigned char c_as_utf8[MAX_MULTIBYTE_CHAR_LEN + 1];
    int length = code_point_as_utf8(c, c_as_utf8);
    Datum converted = FunctionCall6Coll(Utf8ToServerConvProc, InvalidOid, Int32GetDatum(QZ_UTF8),
                                        Int32GetDatum(server_encoding),
                                        PointerGetDatum(c_as_utf8), PointerGetDatum(out),
                                        Int32GetDatum(length), BoolGetDatum(true));

    return DatumGetInt32(converted) == length;
}

void
check_encoding_conversion_args(int src_encoding, int dest_encoding, int len,
                               int expected_src_encoding, int expected_dest_encoding)
{
    if (!QZ_VALID_ENCODING(src_encoding))
        elog(ERROR, "invalid source encoding ID: %d", src_encoding);
    if (src_encoding != expected_src_encoding && expected_src_encoding >= 0) {
        elog(ERROR, "expected source encoding \"%s\", but got \"%s\"",
             qz_enc2name_tbl[expected_src_encoding].name, qz_enc2name_tbl[src_encoding].name);
    }
    if (!QZ_VALID_ENCODING(dest_encoding))
        elog(ERROR, "invalid destination encoding ID: %d", dest_encoding);
    if (dest_encoding != expected_dest_encoding && expected_dest_encoding >= 0) {
        elog(ERROR, "expected destination encoding \"%s\", but got \"%s\"",
             qz_enc2name_tbl[expected_dest_encoding].name, qz_enc2name_tbl[dest_encoding].name);
    }
    if (len < 0)
        elog(ERROR, "encoding conversion length must not be negative");
}

/* ------------------------------------------------------------------------------------
 * Error reports
 * ------------------------------------------------------------------------------------
 */

/*
 * Formats the bytes of an offending character as "0x%02x" separated by blanks: character_length
 * bytes, but no more than available and never more than MAX_BYTES_SHOWN.
 */
static void
format_offending_bytes(char *buffer, size_t size, const char *mbstr, int character_length,
                       int available)
{
    int shown = Min(character_length, available);
    char *out = buffer;

    shown = Min(shown, MAX_BYTES_SHOWN);
    *out = '\0';
    for (int i = 0; i < shown; i++) {
        out += qz_snprintf(out, size - (size_t) (out - buffer), i == 0 ? "0x%02x" : " 0x%02x",
                           (unsigned char) mbstr[i]);
    }
}

/* Room for MAX_BYTES_SHOWN bytes as " 0x%02x" and the terminator. */
#define OFFENDING_BYTES_BUFFER_SIZE (MAX_BYTES_SHOWN * 5 + 1)

qz_noreturn static void
report_invalid_encoding_int(int encoding, const char *mbstr, int character_length,
                            int available)
{
    char bytes[OFFENDING_BYTES_BUFFER_SIZE];

    format_offending_bytes(bytes, sizeof(bytes), mbstr, character_length, available);
    ereport(ERROR, errcode(ERRCODE_CHARACTER_NOT_IN_REPERTOIRE),
            errmsg("invalid byte sequence for encoding \"%s\": %s",
                   qz_encoding_to_char_private(encoding), bytes));
    qz_unreachable();
}

/* For the bounded length routines, which know both lengths; server encoding. */
qz_noreturn static void
report_invalid_encoding_db(const char *mbstr, int character_length, int available)
{
    report_invalid_encoding_int(GetDatabaseEncoding(), mbstr, character_length, available);
}

void
report_invalid_encoding(int encoding, const char *mbstr, int len)
{
    int character_length = qz_encoding_mblen_or_incomplete(encoding, mbstr, (size_t) len);

    report_invalid_encoding_int(encoding, mbstr, character_length, len);
}

void
report_untranslatable_char(int src_encoding, int dest_encoding, const char *mbstr, int len)
{
    int character_length = qz_encoding_mblen_or_incomplete(src_encoding, mbstr, (size_t) len);
    char bytes[OFFENDING_BYTES_BUFFER_SIZE];

    format_offending_bytes(bytes, sizeof(bytes), mbstr, character_length, len);
    ereport(ERROR, errcode(ERRCODE_UNTRANSLATABLE_CHARACTER),
            errmsg("character with byte sequence %s in encoding \"%s\" has no equivalent in encoding \"%s\"",
                   bytes, qz_encoding_to_char_private(src_encoding),
                   qz_encoding_to_char_private(dest_encoding)));
    qz_unreachable();
}

/* ------------------------------------------------------------------------------------
 * Verification
 * ------------------------------------------------------------------------------------
 */

bool
qz_verifymbstr(const char *mbstr, int len, bool no_error)
{
    return qz_verify_mbstr(GetDatabaseEncoding(), mbstr, len, no_error);
}

bool
qz_verify_mbstr(int encoding, const char *mbstr, int len, bool no_error)
{
    Assert(QZ_VALID_ENCODING(encoding));

    int valid = qz_wchar_table[encoding].mbverifystr((const unsigned char *) mbstr, len);

    if (valid == len)
        return true;
    if (no_error)
        return false;
    report_invalid_encoding(encoding, mbstr + valid, len - valid);
}

int
qz_verify_mbstr_len(int encoding, const char *mbstr, int len, bool no_error)
{
    Assert(QZ_VALID_ENCODING(encoding));

    /* In a one-byte encoding the only invalid byte is zero. */
    if (qz_encoding_max_length(encoding) == 1) {
        const char *zero = (const char *) memchr(mbstr, 0, (size_t) len);

        if (zero == nullptr)
            return len;
        if (no_error)
            return -1;
        report_invalid_encoding(encoding, zero, 1);
    }

    mbchar_verifier verifychar = qz_wchar_table[encoding].mbverifychar;
    int characters = 0;

    while (len > 0) {
        int length;

        if (!IS_HIGHBIT_SET(*mbstr)) {
            if (*mbstr == '\0')
                length = -1;
            else
                length = 1;
        } else {
            length = verifychar((const unsigned char *) mbstr, len);
        }
        if (length < 0) {
            if (no_error)
                return -1;
            report_invalid_encoding(encoding, mbstr, len);
        }
        mbstr += length;
        len -= length;
        characters++;
    }
    return characters;
}

/* ------------------------------------------------------------------------------------
 * Lengths over the server encoding
 * ------------------------------------------------------------------------------------
 */

int
qz_mblen(const char *mbstr)
{
    return qz_mblen_unbounded(mbstr);
}

int
qz_mblen_unbounded(const char *mbstr)
{
    return qz_wchar_table[DatabaseEncoding->encoding].mblen((const unsigned char *) mbstr);
}

int
qz_mblen_cstr(const char *mbstr)
{
    int length = qz_mblen_unbounded(mbstr);

    /* Every byte of the character must come before the terminator. */
    for (int i = 1; i < length; i++) {
        if (mbstr[i] == '\0')
            report_invalid_encoding_db(mbstr, length, i);
    }
    return length;
}

int
qz_mblen_range(const char *mbstr, const char *end)
{
    int length = qz_mblen_unbounded(mbstr);

    if (length > end - mbstr)
        report_invalid_encoding_db(mbstr, length, (int) (end - mbstr));
    return length;
}

int
qz_mblen_with_len(const char *mbstr, int limit)
{
    int length = qz_mblen_unbounded(mbstr);

    if (length > limit)
        report_invalid_encoding_db(mbstr, length, limit);
    return length;
}

int
qz_dsplen(const char *mbstr)
{
    return qz_wchar_table[DatabaseEncoding->encoding].dsplen((const unsigned char *) mbstr);
}

int
qz_mbstrlen(const char *mbstr)
{
    if (qz_database_encoding_max_length() == 1)
        return (int) strlen(mbstr);

    int characters = 0;

    while (*mbstr != '\0') {
        mbstr += qz_mblen_cstr(mbstr);
        characters++;
    }
    return characters;
}

int
qz_mbstrlen_with_len(const char *mbstr, int limit)
{
    if (qz_database_encoding_max_length() == 1)
        return limit;

    int characters = 0;

    while (limit > 0 && *mbstr != '\0') {
        int length = qz_mblen_with_len(mbstr, limit);

        limit -= length;
        mbstr += length;
        characters++;
    }
    return characters;
}

/* One-byte encodings: the leading non-zero bytes within both len and limit. */
static int
clip_single_byte(const char *str, int len, int limit)
{
    int length = 0;

    len = Min(len, limit);
    while (length < len && str[length] != '\0')
        length++;
    return length;
}

int
qz_mbcliplen(const char *mbstr, int len, int limit)
{
    return qz_encoding_mbcliplen(DatabaseEncoding->encoding, mbstr, len, limit);
}

int
qz_encoding_mbcliplen(int encoding, const char *mbstr, int len, int limit)
{
    if (qz_encoding_max_length(encoding) == 1)
        return clip_single_byte(mbstr, len, limit);

    mblen_converter mblen = qz_wchar_table[encoding].mblen;
    int clipped = 0;

    len = Min(len, limit);
    while (len > 0 && *mbstr != '\0') {
        int length = mblen((const unsigned char *) mbstr);

        if (clipped + length > limit)
            break; /* the character would pass the limit */
        clipped += length;
        if (clipped == limit)
            break;
        len -= length;
        mbstr += length;
    }
    return clipped;
}

int
qz_mbcharcliplen(const char *mbstr, int len, int limit)
{
    if (qz_database_encoding_max_length() == 1)
        return clip_single_byte(mbstr, len, limit);

    int clipped = 0;
    int characters = 0;

    while (len > 0 && *mbstr != '\0') {
        int length = qz_mblen_with_len(mbstr, len);

        characters++;
        if (characters > limit)
            break;
        clipped += length;
        len -= length;
        mbstr += length;
    }
    return clipped;
}

/* ------------------------------------------------------------------------------------
 * Wide characters
 * ------------------------------------------------------------------------------------
 */

int
qz_mb2wchar(const char *from, qz_wchar *to)
{
    return qz_mb2wchar_with_len(from, to, (int) strlen(from));
}

int
qz_mb2wchar_with_len(const char *from, qz_wchar *to, int len)
{
    return qz_encoding_mb2wchar_with_len(DatabaseEncoding->encoding, from, to, len);
}

int
qz_encoding_mb2wchar_with_len(int encoding, const char *from, qz_wchar *to, int len)
{
    /* Only server encodings have a wide form. */
    Assert(QZ_VALID_BE_ENCODING(encoding));
    return qz_wchar_table[encoding].mb2wchar_with_len((const unsigned char *) from, to, len);
}

int
qz_wchar2mb(const qz_wchar *from, char *to)
{
    return qz_wchar2mb_with_len(from, to, (int) qz_wchar_strlen(from));
}

int
qz_wchar2mb_with_len(const qz_wchar *from, char *to, int len)
{
    return qz_encoding_wchar2mb_with_len(DatabaseEncoding->encoding, from, to, len);
}

int
qz_encoding_wchar2mb_with_len(int encoding, const qz_wchar *from, char *to, int len)
{
    Assert(QZ_VALID_BE_ENCODING(encoding));
    return qz_wchar_table[encoding].wchar2mb_with_len(from, (unsigned char *) to, len);
}

int
qz_database_encoding_max_length(void)
{
    return qz_wchar_table[DatabaseEncoding->encoding].maxmblen;
}

/* ------------------------------------------------------------------------------------
 * Character incrementers (for the ranges of pattern-matching optimisation)
 * ------------------------------------------------------------------------------------
 */

/* Lower bytes are not reset: the result is greater, not necessarily the next character. */
static bool
qz_utf8_increment(unsigned char *character, int length)
{
    unsigned char limit;

    switch (length) {
        default:
            return false;
        case 4:
            if (character[3] < 0xbf) {
                character[3]++;
                return true;
            }
            [[fallthrough]];
        case 3:
            if (character[2] < 0xbf) {
                character[2]++;
                return true;
            }
            [[fallthrough]];
        case 2:
            switch (character[0]) {
                case 0xed:
                    limit = 0x9f; /* no surrogates */
                    break;
                case 0xf4:
                    limit = 0x8f; /* nothing above U+10FFFF */
                    break;
                default:
                    limit = 0xbf;
                    break;
            }
            if (character[1] < limit) {
                character[1]++;
                return true;
            }
            [[fallthrough]];
        case 1:
            if (character[0] == 0x7f || character[0] == 0xdf || character[0] == 0xef ||
                character[0] == 0xf4)
                return false;
            character[0]++;
            return true;
    }
}

/* Moves the two-byte EUC code at bytes first..last (walked last to first) up by one. */
static bool
euc_increment_trail(unsigned char *character, int first, int last)
{
    for (int i = last; i >= first; i--) {
        if (character[i] < 0xa1) {
            character[i] = 0xa1;
            return true;
        }
        if (character[i] < 0xfe) {
            character[i]++;
            return true;
        }
    }
    return false;
}

static bool
qz_eucjp_increment(unsigned char *character, int length)
{
    unsigned char lead = character[0];

    if (lead == SS2) {
        if (length != 2)
            return false;
        if (character[1] >= 0xdf)
            character[0] = character[1] = 0xa1;
        else if (character[1] < 0xa1)
            character[1] = 0xa1;
        else
            character[1]++;
        return true;
    }
    if (lead == SS3) {
        if (length != 3)
            return false;
        return euc_increment_trail(character, 1, 2);
    }
    if (IS_HIGHBIT_SET(lead)) {
        if (length != 2)
            return false;
        return euc_increment_trail(character, 0, 1);
    }
    if (lead > 0x7e)
        return false;
    character[0]++;
    return true;
}

/* Any encoding: the last byte goes up until the encoding accepts the character. */
static bool
qz_generic_charinc(unsigned char *character, int length)
{
    unsigned char *last_byte = character + length - 1;
    mbchar_verifier verifychar = qz_wchar_table[GetDatabaseEncoding()].mbverifychar;

    while (*last_byte < 255) {
        (*last_byte)++;
        if (verifychar(character, length) == length)
            return true;
    }
    return false;
}

mbcharacter_incrementer
qz_database_encoding_character_incrementer(void)
{
    switch (GetDatabaseEncoding()) {
        case QZ_UTF8:
            return qz_utf8_increment;
        case QZ_EUC_JP:
            return qz_eucjp_increment;
        default:
            return qz_generic_charinc;
    }
}

/* ------------------------------------------------------------------------------------
 * Message catalogues
 * ------------------------------------------------------------------------------------
 */

bool
raw_qz_bind_textdomain_codeset(const char *domainname, int encoding)
{
    if (!QZ_VALID_ENCODING(encoding) || qz_enc2gettext_tbl[encoding] == nullptr)
        return false;
    if (bind_textdomain_codeset(domainname, qz_enc2gettext_tbl[encoding]) != nullptr)
        return true;

    if (CurrentMemoryContext != nullptr)
        elog(LOG, "bind_textdomain_codeset failed");
    else
        write_stderr("bind_textdomain_codeset failed");
    return false;
}

int
qz_bind_textdomain_codeset(const char *domainname)
{
    int encoding = GetDatabaseEncoding();

    if (encoding != QZ_SQL_ASCII && raw_qz_bind_textdomain_codeset(domainname, encoding))
        return encoding;

    /* Otherwise messages come in the character set of the process's locale. */
    int locale_encoding = qz_get_encoding_from_locale(nullptr, false);

    if (locale_encoding < 0)
        locale_encoding = QZ_SQL_ASCII;
    if (raw_qz_bind_textdomain_codeset(domainname, locale_encoding))
        return locale_encoding;
    return GetMessageEncoding();
}

/*
 * The platform's multi-byte to UTF-16 conversion: len bytes in the character set named
 * codeset into a new zero-terminated buffer; null when the character set is unknown or the
 * text does not convert. *utf16len receives the number of 16-bit units.
 */
static char16_t *
multibyte_to_utf16(const char *codeset, const char *str, int len, int *utf16len)
{
    iconv_t converter = iconv_open("UTF-16LE", codeset);

    if (converter == (iconv_t) -1)
        return nullptr;

    /* A UTF-16 unit per input byte always suffices, plus the terminator. */
    char16_t *result = (char16_t *) palloc(((Size) len + 1) * sizeof(char16_t));
    char *in = (char *) str;
    size_t in_left = (size_t) len;
    char *out = (char *) result;
    size_t out_left = (size_t) len * sizeof(char16_t);
    size_t converted = iconv(converter, &in, &in_left, &out, &out_left);

    iconv_close(converter);
    if (converted == (size_t) -1) {
        pfree(result);
        return nullptr;
    }
    *utf16len = (int) (((size_t) len * sizeof(char16_t) - out_left) / sizeof(char16_t));
    result[*utf16len] = 0;
    return result;
}

char16_t *
qzwin32_message_to_UTF16(const char *str, int len, int *utf16len)
{
    int message_encoding = GetMessageEncoding();
    char16_t *result;
    int length = 0;

    /* Nothing is known about the bytes of SQL_ASCII text. */
    if (message_encoding == QZ_SQL_ASCII)
        return nullptr;

    if (MessageEncoding->codepage != 0) {
        result = multibyte_to_utf16(qz_enc2gettext_tbl[message_encoding], str, len, &length);
    } else {
        /* No code page of its own: through UTF-8, which a transaction can convert to. */
        const char *utf8 = str;

        if (IsTransactionState()) {
            utf8 = (const char *) qz_do_encoding_conversion((unsigned char *) str, len,
                                                            message_encoding, QZ_UTF8);
            if (utf8 != str)
                len = (int) strlen(utf8);
        }
        result = multibyte_to_utf16("UTF-8", utf8, len, &length);
        if (utf8 != str)
            pfree((void *) utf8);
    }

    if (result != nullptr && length == 0 && len > 0) {
        pfree(result);
        return nullptr;
    }
    if (result != nullptr && utf16len != nullptr)
        *utf16len = length;
    return result;
}
