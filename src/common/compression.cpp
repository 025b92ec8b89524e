/*
 * compression.cpp
 *    Parsing and validation of compression specifications (method plus detail string).
 *
 * Relies on psprintf for messages and on the zstd library for the bounds of its levels.
 * Invariants: parse_compress_specification always leaves a complete record (method,
 * default level, options mask) and stores at most one message, the first problem met;
 * nothing here raises an error except on allocation failure.
 */
#ifndef QZ_FRONTEND
#include "norvex.h"
#else
#include "qz_frontend.h"
#endif

#include <zstd.h>

#include <climits>

#include "common/compression.h"
#include "port/qz_strings.h"

static const char *const algorithm_names[] = {"none", "gzip", "lz4", "zstd"};

bool
parse_compress_algorithm(const char *name, qz_compress_algorithm *algorithm)
{
    for (int i = 0; i < (int) lengthof(algorithm_names); i++) {
        if (strcmp(name, algorithm_names[i]) == 0) {
            *algorithm = (qz_compress_algorithm) i;
            return true;
        }
    }
    return false;
}

const char *
get_compress_algorithm_name(qz_compress_algorithm algorithm)
{
    if ((int) algorithm < 0 || (int) algorithm >= (int) lengthof(algorithm_names))
        return "???";
    return algorithm_names[algorithm];
}

/*
 * Reads text as a whole decimal integer (leading blanks and a sign allowed, as strtol reads
 * them). Values beyond the range of int saturate, as a 32-bit strtol does, so that a huge
 * level is reported as out of range instead of wrapping around into a valid one.
 */
static bool
read_whole_integer(const char *text, int *value)
{
    char *end;
    long result;

    errno = 0;
    result = strtol(text, &end, 10);
    if (end == text || *end != '\0')
        return false;
    if (result > INT_MAX)
        result = INT_MAX;
    else if (result < INT_MIN)
        result = INT_MIN;
    *value = (int) result;
    return true;
}

/* An integer option's value; on a problem the message is stored and -1 returned. */
static int
expect_integer_value(const char *keyword, const char *value, CompressionSpec *result)
{
    int number;

    if (value == nullptr) {
        result->parse_error =
            psprintf(_("compression option \"%s\" requires a value"), keyword);
        return -1;
    }
    if (!read_whole_integer(value, &number)) {
        result->parse_error =
            psprintf(_("value for compression option \"%s\" must be an integer"), keyword);
        return -1;
    }
    return number;
}

/* A Boolean option's value (absent means true); on a problem the message is stored. */
static bool
expect_boolean_value(const char *keyword, const char *value, CompressionSpec *result)
{
    if (value == nullptr)
        return true;
    if (qz_strcasecmp(value, "yes") == 0 || qz_strcasecmp(value, "on") == 0 ||
        strcmp(value, "1") == 0)
        return true;
    if (qz_strcasecmp(value, "no") == 0 || qz_strcasecmp(value, "off") == 0 ||
        strcmp(value, "0") == 0)
        return false;
    result->parse_error =
        psprintf(_("value for compression option \"%s\" must be a Boolean value"), keyword);
    return false;
}

/* Applies one keyword (with its value or null); a problem is stored in result. */
static void
apply_compression_option(const char *keyword, const char *value, CompressionSpec *result)
{
    if (strcmp(keyword, "level") == 0) {
        result->level = expect_integer_value(keyword, value, result);
    } else if (strcmp(keyword, "workers") == 0) {
        result->workers = expect_integer_value(keyword, value, result);
        result->options |= QZ_COMPRESSION_OPTION_WORKERS;
    } else if (strcmp(keyword, "long") == 0) {
        result->long_distance = expect_boolean_value(keyword, value, result);
        result->options |= QZ_COMPRESSION_OPTION_LONG_DISTANCE;
    } else {
        result->parse_error = psprintf(_("unrecognized compression option: \"%s\""), keyword);
    }
}

void
parse_compress_specification(qz_compress_algorithm algorithm, const char *specification,
                             CompressionSpec *result)
{
    result->algorithm = algorithm;
    result->options = 0;
    result->parse_error = nullptr;
    result->workers = 0;
    result->long_distance = false;

    switch (algorithm) {
    case QZ_COMPRESSION_GZIP:
        result->level = -1; /* the zlib default */
        break;
    case QZ_COMPRESSION_ZSTD:
        result->level = 3;
        break;
    case QZ_COMPRESSION_NONE:
    case QZ_COMPRESSION_LZ4: /* 0 is lz4's fast mode */
    default:
        result->level = 0;
        break;
    }

    if (specification == nullptr)
        return;

    /* A bare number is the level. */
    if (read_whole_integer(specification, &result->level))
        return;

    /* Otherwise a comma-separated list of keyword or keyword=value items. */
    const char *cursor = specification;
    for (;;) {
        size_t keyword_length = strcspn(cursor, ",=");
        if (keyword_length == 0) {
            result->parse_error =
                pstrdup(_("found empty string where a compression option was expected"));
            return;
        }
        char *keyword = pnstrdup(cursor, keyword_length);
        char *value = nullptr;

        cursor += keyword_length;
        if (*cursor == '=') {
            cursor++;
            size_t value_length = strcspn(cursor, ",");
            value = pnstrdup(cursor, value_length);
            cursor += value_length;
        }

        apply_compression_option(keyword, value, result);
        pfree(keyword);
        if (value != nullptr)
            pfree(value);

        if (result->parse_error != nullptr || *cursor == '\0')
            return;
        Assert(*cursor == ',');
        cursor++;
    }
}

char *
validate_compress_specification(CompressionSpec *spec)
{
    const char *name = get_compress_algorithm_name(spec->algorithm);
    int min_level = 1;
    int max_level = 1;
    int default_level = 0;

    if (spec->parse_error != nullptr)
        return spec->parse_error;

    switch (spec->algorithm) {
    case QZ_COMPRESSION_GZIP:
        max_level = 9;
        default_level = -1;
        break;
    case QZ_COMPRESSION_LZ4:
        max_level = 12;
        default_level = 0;
        break;
    case QZ_COMPRESSION_ZSTD:
        min_level = ZSTD_minCLevel();
        max_level = ZSTD_maxCLevel();
        default_level = 3;
        break;
    case QZ_COMPRESSION_NONE:
    default:
        if (spec->level != 0)
            return psprintf(_("compression algorithm \"%s\" does not accept a compression level"),
                            name);
        break;
    }

    if ((spec->level < min_level || spec->level > max_level) && spec->level != default_level)
        return psprintf(
            _("compression algorithm \"%s\" expects a compression level between %d and %d (default at %d)"),
            name, min_level, max_level, default_level);

    if ((spec->options & QZ_COMPRESSION_OPTION_WORKERS) != 0 &&
        spec->algorithm != QZ_COMPRESSION_ZSTD)
        return psprintf(_("compression algorithm \"%s\" does not accept a worker count"), name);

    if ((spec->options & QZ_COMPRESSION_OPTION_LONG_DISTANCE) != 0 &&
        spec->algorithm != QZ_COMPRESSION_ZSTD)
        return psprintf(_("compression algorithm \"%s\" does not support long-distance mode"),
                        name);

    return nullptr;
}
