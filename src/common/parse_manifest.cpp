/*
 * parse_manifest.cpp
 *    Backup manifest reader: semantic callbacks for the JSON parser that enforce the
 *    manifest's structure, conversion of field values, and verification of the manifest's
 *    SHA-256 checksum.
 *
 * Relies on the JSON parser, the digest contexts and the manifest checksum kinds. The
 * manifest checksum covers every byte up to and including the second-to-last newline,
 * that is all but the last line, which holds "Manifest-Checksum" and the closing brace.
 *
 * Invariants: the parser moves through the states in the order the manifest's grammar
 * allows and nowhere else; every text it keeps (field values of the current file or range,
 * the version, the checksum) is freed or handed to the caller exactly once; a digest
 * context is freed before any checksum error is reported, so reporting never leaks it.
 */
#ifndef QZ_FRONTEND
#include "norvex.h"
#else
#include "qz_frontend.h"
#endif

#include "common/jsonapi.h"
#include "common/parse_manifest.h"
#include "mb/qz_wchar.h"

typedef enum JsonManifestSemanticState
{
    JM_EXPECT_TOPLEVEL_START,
    JM_EXPECT_TOPLEVEL_END,
    JM_EXPECT_TOPLEVEL_FIELD,
    JM_EXPECT_VERSION_VALUE,
    JM_EXPECT_SYSTEM_IDENTIFIER_VALUE,
    JM_EXPECT_FILES_START,
    JM_EXPECT_FILES_NEXT,
    JM_EXPECT_THIS_FILE_FIELD,
    JM_EXPECT_THIS_FILE_VALUE,
    JM_EXPECT_WAL_RANGES_START,
    JM_EXPECT_WAL_RANGES_NEXT,
    JM_EXPECT_THIS_WAL_RANGE_FIELD,
    JM_EXPECT_THIS_WAL_RANGE_VALUE,
    JM_EXPECT_MANIFEST_CHECKSUM_VALUE,
    JM_EXPECT_EOF,
} JsonManifestSemanticState;

typedef enum JsonManifestFileField
{
    JMFF_PATH,
    JMFF_ENCODED_PATH,
    JMFF_SIZE,
    JMFF_LAST_MODIFIED,
    JMFF_CHECKSUM_ALGORITHM,
    JMFF_CHECKSUM,
} JsonManifestFileField;

typedef enum JsonManifestWALRangeField
{
    JMWRF_TIMELINE,
    JMWRF_START_LSN,
    JMWRF_END_LSN,
} JsonManifestWALRangeField;

typedef struct JsonManifestParseState
{
    JsonManifestParseContext *context;
    JsonManifestSemanticState state;

    /* The current file. */
    JsonManifestFileField file_field;
    char *pathname;
    char *encoded_pathname;
    char *size;
    char *algorithm;
    char *checksum;

    /* The current WAL range. */
    JsonManifestWALRangeField wal_range_field;
    char *timeline;
    char *start_lsn;
    char *end_lsn;

    char *manifest_version;
    char *manifest_system_identifier;
    char *manifest_checksum;
    bool saw_version_field;
} JsonManifestParseState;

struct JsonManifestParseIncrementalState
{
    JsonLexContext lex;
    JsonParseCallbacks sem;
    JsonManifestParseState state;
    CryptoHashContext *manifest_ctx; /* the digest of every chunk but the last */
};

qz_noreturn static void
error_callback_returned(void)
{
    /* The callback must not return: going on would accept a bad manifest. */
    Assert(false);
    abort();
}

/* Reports a structural or value problem; does not return. */
qz_noreturn static void
json_manifest_parse_failure(JsonManifestParseContext *context, const char *message)
{
    context->error_cb(context, _("could not parse backup manifest: %s"), message);
    error_callback_returned();
}

#define manifest_error(context, ...)                                     \
    do {                                                                 \
        (context)->error_cb((context), __VA_ARGS__);                     \
        error_callback_returned();                                       \
    } while (0)

/* Replaces *slot with value, freeing what it held (a key may repeat). */
static void
replace_text(char **slot, char *value)
{
    if (*slot != nullptr)
        pfree(*slot);
    *slot = value;
}

static void
free_text(char **slot)
{
    replace_text(slot, nullptr);
}

/*
 * An unsigned decimal integer with nothing else in the text; false for signs, blanks,
 * other characters and values beyond 64 bits.
 */
static bool
parse_unsigned_decimal(const char *text, uint64 *value)
{
    uint64 result = 0;

    if (*text == '\0')
        return false;
    for (const char *s = text; *s != '\0'; s++) {
        if (*s < '0' || *s > '9')
            return false;
        uint64 digit = (uint64) (*s - '0');
        if (result > (UINT64_MAX - digit) / 10)
            return false;
        result = result * 10 + digit;
    }
    *value = result;
    return true;
}

static int
hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

/* Decodes 2 * nbytes hexadecimal digits (either case) into result. */
static bool
hexdecode_string(uint8 *result, const char *input, size_t nbytes)
{
    for (size_t i = 0; i < nbytes; i++) {
        int high = hex_digit(input[2 * i]);
        int low = hex_digit(input[2 * i + 1]);

        if (high < 0 || low < 0)
            return false;
        result[i] = (uint8) (high * 16 + low);
    }
    return true;
}

/* ----------------------------------------------------------------
 * Semantic callbacks
 * ----------------------------------------------------------------
 */

static JsonParseErrorType
json_manifest_object_start(void *state)
{
    JsonManifestParseState *parse = (JsonManifestParseState *) state;

    switch (parse->state) {
    case JM_EXPECT_TOPLEVEL_START:
        parse->state = JM_EXPECT_TOPLEVEL_FIELD;
        break;
    case JM_EXPECT_FILES_NEXT:
        parse->state = JM_EXPECT_THIS_FILE_FIELD;
        free_text(&parse->pathname);
        free_text(&parse->encoded_pathname);
        free_text(&parse->size);
        free_text(&parse->algorithm);
        free_text(&parse->checksum);
        break;
    case JM_EXPECT_WAL_RANGES_NEXT:
        parse->state = JM_EXPECT_THIS_WAL_RANGE_FIELD;
        free_text(&parse->timeline);
        free_text(&parse->start_lsn);
        free_text(&parse->end_lsn);
        break;
    default:
        json_manifest_parse_failure(parse->context, "unexpected object start");
    }
    return JSON_SUCCESS;
}

static void json_manifest_finalize_file(JsonManifestParseState *parse);
static void json_manifest_finalize_wal_range(JsonManifestParseState *parse);

static JsonParseErrorType
json_manifest_object_end(void *state)
{
    JsonManifestParseState *parse = (JsonManifestParseState *) state;

    switch (parse->state) {
    case JM_EXPECT_TOPLEVEL_END:
        parse->state = JM_EXPECT_EOF;
        break;
    case JM_EXPECT_THIS_FILE_FIELD:
        json_manifest_finalize_file(parse);
        parse->state = JM_EXPECT_FILES_NEXT;
        break;
    case JM_EXPECT_THIS_WAL_RANGE_FIELD:
        json_manifest_finalize_wal_range(parse);
        parse->state = JM_EXPECT_WAL_RANGES_NEXT;
        break;
    default:
        json_manifest_parse_failure(parse->context, "unexpected object end");
    }
    return JSON_SUCCESS;
}

static JsonParseErrorType
json_manifest_array_start(void *state)
{
    JsonManifestParseState *parse = (JsonManifestParseState *) state;

    switch (parse->state) {
    case JM_EXPECT_FILES_START:
        parse->state = JM_EXPECT_FILES_NEXT;
        break;
    case JM_EXPECT_WAL_RANGES_START:
        parse->state = JM_EXPECT_WAL_RANGES_NEXT;
        break;
    default:
        json_manifest_parse_failure(parse->context, "unexpected array start");
    }
    return JSON_SUCCESS;
}

static JsonParseErrorType
json_manifest_array_end(void *state)
{
    JsonManifestParseState *parse = (JsonManifestParseState *) state;

    switch (parse->state) {
    case JM_EXPECT_FILES_NEXT:
    case JM_EXPECT_WAL_RANGES_NEXT:
        parse->state = JM_EXPECT_TOPLEVEL_FIELD;
        break;
    default:
        json_manifest_parse_failure(parse->context, "unexpected array end");
    }
    return JSON_SUCCESS;
}

static void
select_toplevel_field(JsonManifestParseState *parse, const char *fname)
{
    if (!parse->saw_version_field) {
        /* The version must come first: it decides how the rest is read. */
        if (strcmp(fname, "NorvexDB-Backup-Manifest-Version") != 0)
            json_manifest_parse_failure(parse->context, "expected version indicator");
        parse->state = JM_EXPECT_VERSION_VALUE;
        parse->saw_version_field = true;
    } else if (strcmp(fname, "System-Identifier") == 0) {
        parse->state = JM_EXPECT_SYSTEM_IDENTIFIER_VALUE;
    } else if (strcmp(fname, "Files") == 0) {
        parse->state = JM_EXPECT_FILES_START;
    } else if (strcmp(fname, "WAL-Ranges") == 0) {
        parse->state = JM_EXPECT_WAL_RANGES_START;
    } else if (strcmp(fname, "Manifest-Checksum") == 0) {
        parse->state = JM_EXPECT_MANIFEST_CHECKSUM_VALUE;
    } else {
        json_manifest_parse_failure(parse->context, "unrecognized top-level field");
    }
}

static void
select_file_field(JsonManifestParseState *parse, const char *fname)
{
    if (strcmp(fname, "Path") == 0)
        parse->file_field = JMFF_PATH;
    else if (strcmp(fname, "Encoded-Path") == 0)
        parse->file_field = JMFF_ENCODED_PATH;
    else if (strcmp(fname, "Size") == 0)
        parse->file_field = JMFF_SIZE;
    else if (strcmp(fname, "Last-Modified") == 0)
        parse->file_field = JMFF_LAST_MODIFIED;
    else if (strcmp(fname, "Checksum-Algorithm") == 0)
        parse->file_field = JMFF_CHECKSUM_ALGORITHM;
    else if (strcmp(fname, "Checksum") == 0)
        parse->file_field = JMFF_CHECKSUM;
    else
        json_manifest_parse_failure(parse->context, "unexpected file field");
    parse->state = JM_EXPECT_THIS_FILE_VALUE;
}

static void
select_wal_range_field(JsonManifestParseState *parse, const char *fname)
{
    if (strcmp(fname, "Timeline") == 0)
        parse->wal_range_field = JMWRF_TIMELINE;
    else if (strcmp(fname, "Start-LSN") == 0)
        parse->wal_range_field = JMWRF_START_LSN;
    else if (strcmp(fname, "End-LSN") == 0)
        parse->wal_range_field = JMWRF_END_LSN;
    else
        json_manifest_parse_failure(parse->context, "unexpected WAL range field");
    parse->state = JM_EXPECT_THIS_WAL_RANGE_VALUE;
}

static JsonParseErrorType
json_manifest_object_field_start(void *state, char *fname, bool isnull)
{
    JsonManifestParseState *parse = (JsonManifestParseState *) state;
    JsonManifestSemanticState current = parse->state;

    /* Failures free nothing: the error callback does not return. */
    if (current == JM_EXPECT_TOPLEVEL_FIELD)
        select_toplevel_field(parse, fname);
    else if (current == JM_EXPECT_THIS_FILE_FIELD)
        select_file_field(parse, fname);
    else if (current == JM_EXPECT_THIS_WAL_RANGE_FIELD)
        select_wal_range_field(parse, fname);
    else
        json_manifest_parse_failure(parse->context, "unexpected object field");

    pfree(fname);
    return JSON_SUCCESS;
}

static void
json_manifest_finalize_version(JsonManifestParseState *parse)
{
    uint64 version;

    if (!parse_unsigned_decimal(parse->manifest_version, &version))
        json_manifest_parse_failure(parse->context, "manifest version not an integer");
    if (version != 1 && version != 2)
        json_manifest_parse_failure(parse->context, "unexpected manifest version");
    if (parse->context->version_cb != nullptr)
        parse->context->version_cb(parse->context, (int) version);
}

static void
json_manifest_finalize_system_identifier(JsonManifestParseState *parse)
{
    uint64 system_identifier;

    if (!parse_unsigned_decimal(parse->manifest_system_identifier, &system_identifier))
        json_manifest_parse_failure(parse->context, "system identifier in manifest not an integer");
    if (parse->context->system_identifier_cb != nullptr)
        parse->context->system_identifier_cb(parse->context, system_identifier);
}

static JsonParseErrorType
json_manifest_scalar(void *state, char *token, JsonTokenType tokentype)
{
    JsonManifestParseState *parse = (JsonManifestParseState *) state;

    switch (parse->state) {
    case JM_EXPECT_VERSION_VALUE:
        replace_text(&parse->manifest_version, token);
        json_manifest_finalize_version(parse);
        parse->state = JM_EXPECT_TOPLEVEL_FIELD;
        break;
    case JM_EXPECT_SYSTEM_IDENTIFIER_VALUE:
        replace_text(&parse->manifest_system_identifier, token);
        json_manifest_finalize_system_identifier(parse);
        parse->state = JM_EXPECT_TOPLEVEL_FIELD;
        break;
    case JM_EXPECT_THIS_FILE_VALUE:
        switch (parse->file_field) {
        case JMFF_PATH:
            replace_text(&parse->pathname, token);
            break;
        case JMFF_ENCODED_PATH:
            replace_text(&parse->encoded_pathname, token);
            break;
        case JMFF_SIZE:
            replace_text(&parse->size, token);
            break;
        case JMFF_LAST_MODIFIED:
            if (token != nullptr)
                pfree(token); /* read and ignored */
            break;
        case JMFF_CHECKSUM_ALGORITHM:
            replace_text(&parse->algorithm, token);
            break;
        case JMFF_CHECKSUM:
            replace_text(&parse->checksum, token);
            break;
        }
        parse->state = JM_EXPECT_THIS_FILE_FIELD;
        break;
    case JM_EXPECT_THIS_WAL_RANGE_VALUE:
        switch (parse->wal_range_field) {
        case JMWRF_TIMELINE:
            replace_text(&parse->timeline, token);
            break;
        case JMWRF_START_LSN:
            replace_text(&parse->start_lsn, token);
            break;
        case JMWRF_END_LSN:
            replace_text(&parse->end_lsn, token);
            break;
        }
        parse->state = JM_EXPECT_THIS_WAL_RANGE_FIELD;
        break;
    case JM_EXPECT_MANIFEST_CHECKSUM_VALUE:
        replace_text(&parse->manifest_checksum, token);
        parse->state = JM_EXPECT_TOPLEVEL_END; /* so no key may follow it */
        break;
    default:
        json_manifest_parse_failure(parse->context, "unexpected scalar");
    }
    return JSON_SUCCESS;
}

/* ----------------------------------------------------------------
 * Finished files and WAL ranges
 * ----------------------------------------------------------------
 */

static void
json_manifest_finalize_file(JsonManifestParseState *parse)
{
    JsonManifestParseContext *context = parse->context;
    uint64 size;
    qz_checksum_type checksum_type;
    int checksum_length = 0;
    uint8 *checksum_payload = nullptr;

    if (parse->pathname == nullptr && parse->encoded_pathname == nullptr)
        json_manifest_parse_failure(context, "missing path name");
    if (parse->pathname != nullptr && parse->encoded_pathname != nullptr)
        json_manifest_parse_failure(context, "both path name and encoded path name");
    if (parse->size == nullptr)
        json_manifest_parse_failure(context, "missing size");
    if (parse->algorithm == nullptr && parse->checksum != nullptr)
        json_manifest_parse_failure(context, "checksum without algorithm");

    if (parse->encoded_pathname != nullptr) {
        size_t encoded_length = strlen(parse->encoded_pathname);
        size_t length = encoded_length / 2;
        char *decoded = (char *) palloc(length + 1);

        if (encoded_length % 2 != 0 ||
            !hexdecode_string((uint8 *) decoded, parse->encoded_pathname, length)) {
            pfree(decoded);
            json_manifest_parse_failure(context, "could not decode file name");
        }
        decoded[length] = '\0';
        parse->pathname = decoded;
        free_text(&parse->encoded_pathname);
    }

    if (!parse_unsigned_decimal(parse->size, &size))
        json_manifest_parse_failure(context, "file size is not an integer");

    if (parse->algorithm == nullptr)
        checksum_type = CHECKSUM_TYPE_NONE;
    else if (!qz_checksum_parse_type(parse->algorithm, &checksum_type))
        manifest_error(context, _("unrecognized checksum algorithm: \"%s\""), parse->algorithm);

    if (parse->checksum != nullptr && parse->checksum[0] != '\0') {
        size_t text_length = strlen(parse->checksum);

        checksum_length = (int) (text_length / 2);
        checksum_payload = (uint8 *) palloc(checksum_length);
        if (text_length % 2 != 0 ||
            !hexdecode_string(checksum_payload, parse->checksum, checksum_length))
            manifest_error(context, _("invalid checksum for file \"%s\": \"%s\""),
                           parse->pathname, parse->checksum);
    }

    if (context->per_file_cb != nullptr)
        context->per_file_cb(context, parse->pathname, size, checksum_type, checksum_length,
                             checksum_payload);

    /* The path and the checksum bytes now belong to the callback. */
    parse->pathname = nullptr;
    free_text(&parse->size);
    free_text(&parse->algorithm);
    free_text(&parse->checksum);
}

static void
json_manifest_finalize_wal_range(JsonManifestParseState *parse)
{
    JsonManifestParseContext *context = parse->context;
    uint64 timeline;
    unsigned hi, lo;
    XLogRecPtr start_lsn, end_lsn;

    if (parse->timeline == nullptr)
        json_manifest_parse_failure(context, "missing timeline");
    if (parse->start_lsn == nullptr)
        json_manifest_parse_failure(context, "missing start LSN");
    if (parse->end_lsn == nullptr)
        json_manifest_parse_failure(context, "missing end LSN");

    if (!parse_unsigned_decimal(parse->timeline, &timeline) || timeline > UINT32_MAX)
        json_manifest_parse_failure(context, "timeline is not an integer");
    if (sscanf(parse->start_lsn, "%X/%X", &hi, &lo) != 2)
        json_manifest_parse_failure(context, "could not parse start LSN");
    start_lsn = ((uint64) hi) << 32 | lo;
    if (sscanf(parse->end_lsn, "%X/%X", &hi, &lo) != 2)
        json_manifest_parse_failure(context, "could not parse end LSN");
    end_lsn = ((uint64) hi) << 32 | lo;

    if (context->per_wal_range_cb != nullptr)
        context->per_wal_range_cb(context, (TimeLineID) timeline, start_lsn, end_lsn);

    free_text(&parse->timeline);
    free_text(&parse->start_lsn);
    free_text(&parse->end_lsn);
}

/* ----------------------------------------------------------------
 * The manifest checksum
 * ----------------------------------------------------------------
 */

/* Frees the digest context, then reports message (which takes no arguments). */
qz_noreturn static void
checksum_failure(JsonManifestParseContext *context, CryptoHashContext *manifest_ctx,
                 const char *message)
{
    qz_cryptohash_free(manifest_ctx);
    context->error_cb(context, "%s", message);
    error_callback_returned();
}

/*
 * Verifies the checksum over buffer (the whole manifest, or the last chunk when
 * incr_ctx already holds the digest of the earlier ones). Frees incr_ctx.
 */
static void
verify_manifest_checksum(JsonManifestParseState *parse, const char *buffer, size_t size,
                         CryptoHashContext *incr_ctx)
{
    JsonManifestParseContext *context = parse->context;
    size_t newlines = 0;
    size_t ultimate_newline = 0;
    size_t penultimate_newline = 0;

    for (size_t i = 0; i < size; i++) {
        if (buffer[i] == '\n') {
            newlines++;
            penultimate_newline = ultimate_newline;
            ultimate_newline = i;
        }
    }
    if (newlines < 2) {
        qz_cryptohash_free(incr_ctx);
        json_manifest_parse_failure(context, "expected at least 2 lines");
    }
    if (ultimate_newline != size - 1) {
        qz_cryptohash_free(incr_ctx);
        json_manifest_parse_failure(context, "last line not newline-terminated");
    }

    CryptoHashContext *manifest_ctx = incr_ctx;
    if (manifest_ctx == nullptr) {
        manifest_ctx = qz_cryptohash_create(QZ_SHA256);
        if (manifest_ctx == nullptr)
            manifest_error(context, _("out of memory"));
        if (qz_cryptohash_init(manifest_ctx) < 0)
            checksum_failure(context, manifest_ctx, _("could not initialize checksum of manifest"));
    }

    uint8 digest[QZ_SHA256_DIGEST_LENGTH];
    if (qz_cryptohash_update(manifest_ctx, (const uint8 *) buffer, penultimate_newline + 1) < 0)
        checksum_failure(context, manifest_ctx, _("could not update checksum of manifest"));
    if (qz_cryptohash_final(manifest_ctx, digest, sizeof(digest)) < 0)
        checksum_failure(context, manifest_ctx, _("could not finalize checksum of manifest"));
    qz_cryptohash_free(manifest_ctx);

    if (parse->manifest_checksum == nullptr)
        manifest_error(context, _("manifest has no checksum"));

    uint8 stated[QZ_SHA256_DIGEST_LENGTH];
    if (strlen(parse->manifest_checksum) != QZ_SHA256_DIGEST_LENGTH * 2 ||
        !hexdecode_string(stated, parse->manifest_checksum, QZ_SHA256_DIGEST_LENGTH))
        manifest_error(context, _("invalid manifest checksum: \"%s\""), parse->manifest_checksum);
    if (memcmp(stated, digest, sizeof(digest)) != 0)
        manifest_error(context, _("manifest checksum mismatch"));
}

/* ----------------------------------------------------------------
 * Entry points
 * ----------------------------------------------------------------
 */

static void
init_parse_state(JsonManifestParseState *parse, JsonManifestParseContext *context,
                 JsonParseCallbacks *sem)
{
    memset(parse, 0, sizeof(*parse));
    parse->context = context;
    parse->state = JM_EXPECT_TOPLEVEL_START;

    memset(sem, 0, sizeof(*sem));
    sem->semstate = parse;
    sem->object_start = json_manifest_object_start;
    sem->object_end = json_manifest_object_end;
    sem->array_start = json_manifest_array_start;
    sem->array_end = json_manifest_array_end;
    sem->object_field_start = json_manifest_object_field_start;
    sem->scalar = json_manifest_scalar;
}

static void
free_parse_state(JsonManifestParseState *parse)
{
    free_text(&parse->pathname);
    free_text(&parse->encoded_pathname);
    free_text(&parse->size);
    free_text(&parse->algorithm);
    free_text(&parse->checksum);
    free_text(&parse->timeline);
    free_text(&parse->start_lsn);
    free_text(&parse->end_lsn);
    free_text(&parse->manifest_version);
    free_text(&parse->manifest_system_identifier);
    free_text(&parse->manifest_checksum);
}

void
json_parse_manifest(JsonManifestParseContext *context, const char *buffer, size_t size)
{
    JsonLexContext lex;
    JsonParseCallbacks sem;
    JsonManifestParseState parse;

    init_parse_state(&parse, context, &sem);
    makeJsonLexContextCstringLen(&lex, buffer, size, QZ_UTF8, true);

    JsonParseErrorType result = qz_parse_json(&lex, &sem);
    if (result != JSON_SUCCESS)
        json_manifest_parse_failure(context, json_errdetail(result, &lex));
    if (parse.state != JM_EXPECT_EOF)
        json_manifest_parse_failure(context, "manifest ended unexpectedly");

    verify_manifest_checksum(&parse, buffer, size, nullptr);

    free_parse_state(&parse);
    freeJsonLexContext(&lex);
}

JsonManifestParseIncrementalState *
json_parse_manifest_incremental_init(JsonManifestParseContext *context)
{
    JsonManifestParseIncrementalState *incstate = palloc0_object(JsonManifestParseIncrementalState);

    incstate->manifest_ctx = qz_cryptohash_create(QZ_SHA256);
    if (incstate->manifest_ctx == nullptr) {
        pfree(incstate);
        manifest_error(context, _("out of memory"));
    }
    if (qz_cryptohash_init(incstate->manifest_ctx) < 0) {
        qz_cryptohash_free(incstate->manifest_ctx);
        pfree(incstate);
        manifest_error(context, _("could not initialize checksum of manifest"));
    }

    init_parse_state(&incstate->state, context, &incstate->sem);
    makeJsonLexContextIncremental(&incstate->lex, QZ_UTF8, true);
    return incstate;
}

void
json_parse_manifest_incremental_chunk(JsonManifestParseIncrementalState *incstate,
                                      const char *chunk, size_t size, bool is_last)
{
    JsonManifestParseContext *context = incstate->state.context;
    JsonParseErrorType expected = is_last ? JSON_SUCCESS : JSON_INCOMPLETE;

    JsonParseErrorType result =
        qz_parse_json_incremental(&incstate->lex, &incstate->sem, chunk, size, is_last);
    if (result != expected)
        json_manifest_parse_failure(context, json_errdetail(result, &incstate->lex));

    if (!is_last) {
        if (qz_cryptohash_update(incstate->manifest_ctx, (const uint8 *) chunk, size) < 0)
            manifest_error(context, _("could not update checksum of manifest"));
        return;
    }

    if (incstate->state.state != JM_EXPECT_EOF)
        json_manifest_parse_failure(context, "manifest ended unexpectedly");

    /* The verification takes the digest context and frees it. */
    CryptoHashContext *manifest_ctx = incstate->manifest_ctx;
    incstate->manifest_ctx = nullptr;
    verify_manifest_checksum(&incstate->state, chunk, size, manifest_ctx);
}

void
json_parse_manifest_incremental_shutdown(JsonManifestParseIncrementalState *incstate)
{
    free_parse_state(&incstate->state);
    freeJsonLexContext(&incstate->lex);
    if (incstate->manifest_ctx != nullptr)
        qz_cryptohash_free(incstate->manifest_ctx);
    pfree(incstate);
}
