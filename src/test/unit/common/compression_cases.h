/*
 * compression_cases.h
 *    The table of compression specifications and their outcomes, shared by the server-build
 *    and client-build tests (the routine is compiled into both).
 */
#ifndef TEST_COMPRESSION_CASES_H
#define TEST_COMPRESSION_CASES_H

#include <zstd.h>

#include <string>

#include "common/compression.h"

static void
run_compression_cases()
{
    const std::string zstd_range = "compression algorithm \"zstd\" expects a compression level "
                                   "between " +
                                   std::to_string(ZSTD_minCLevel()) + " and " +
                                   std::to_string(ZSTD_maxCLevel()) + " (default at 3)";
    static const std::string gzip_range =
        "compression algorithm \"gzip\" expects a compression level between 1 and 9 (default at -1)";
    static const std::string lz4_range =
        "compression algorithm \"lz4\" expects a compression level between 1 and 12 (default at 0)";
    const struct
    {
        const char *method;
        const char *detail;
        int level;
        unsigned options;
        int workers;
        bool long_distance;
        const char *parse_error; /* null: none stored */
        std::string validation;  /* empty: valid */
    } cases[] = {
        /* Defaults and bare levels. */
        {"none", nullptr, 0, 0, 0, false, nullptr, ""},
        {"gzip", nullptr, -1, 0, 0, false, nullptr, ""},
        {"lz4", nullptr, 0, 0, 0, false, nullptr, ""},
        {"zstd", nullptr, 3, 0, 0, false, nullptr, ""},
        {"gzip", "9", 9, 0, 0, false, nullptr, ""},
        {"gzip", "10", 10, 0, 0, false, nullptr, gzip_range},
        {"gzip", "-1", -1, 0, 0, false, nullptr, ""},
        {"gzip", "0", 0, 0, 0, false, nullptr, gzip_range},
        {"lz4", "0", 0, 0, 0, false, nullptr, ""},
        {"lz4", "12", 12, 0, 0, false, nullptr, ""},
        {"lz4", "13", 13, 0, 0, false, nullptr, lz4_range},
        {"none", "1", 1, 0, 0, false, nullptr,
         "compression algorithm \"none\" does not accept a compression level"},
        {"none", "0", 0, 0, 0, false, nullptr, ""},
        /* A level too large for an int saturates and stays out of range. */
        {"gzip", "99999999999", 2147483647, 0, 0, false, nullptr, gzip_range},
        {"zstd", "level=99999", 99999, 0, 0, false, nullptr, zstd_range},
        /* Keyword lists. */
        {"zstd", "level=5,workers=4,long", 5, 3, 4, true, nullptr, ""},
        {"zstd", "workers=4,long", 3, 3, 4, true, nullptr, ""},
        {"zstd", "long=on", 3, 2, 0, true, nullptr, ""},
        {"gzip", "workers=2", -1, 1, 2, false, nullptr,
         "compression algorithm \"gzip\" does not accept a worker count"},
        {"gzip", "long=OFF", -1, 2, 0, false, nullptr,
         "compression algorithm \"gzip\" does not support long-distance mode"},
        {"lz4", "level=3,long=No", 3, 2, 0, false, nullptr,
         "compression algorithm \"lz4\" does not support long-distance mode"},
        /* Parse errors: stored, then returned as they are by validation. */
        {"gzip", "level", -1, 0, 0, false, "compression option \"level\" requires a value", ""},
        {"gzip", "level=x", -1, 0, 0, false,
         "value for compression option \"level\" must be an integer", ""},
        {"zstd", "workers=4x", 3, 1, -1, false,
         "value for compression option \"workers\" must be an integer", ""},
        {"zstd", "fast", 3, 0, 0, false, "unrecognized compression option: \"fast\"", ""},
        {"zstd", "Level=1", 3, 0, 0, false, "unrecognized compression option: \"Level\"", ""},
        {"zstd", ",level=1", 3, 0, 0, false,
         "found empty string where a compression option was expected", ""},
        {"zstd", "", 3, 0, 0, false, "found empty string where a compression option was expected",
         ""},
        {"zstd", "level=1,", 1, 0, 0, false,
         "found empty string where a compression option was expected", ""},
        {"zstd", "long=maybe", 3, 2, 0, false,
         "value for compression option \"long\" must be a Boolean value", ""},
        /* Parsing stops at the first problem. */
        {"zstd", "bogus,level=1", 3, 0, 0, false, "unrecognized compression option: \"bogus\"",
         ""},
    };

    for (const auto &c : cases) {
        std::string what = std::string(c.method) + " " + (c.detail ? c.detail : "(null)");
        qz_compress_algorithm algorithm;
        ASSERT_TRUE(parse_compress_algorithm(c.method, &algorithm)) << what;

        CompressionSpec spec;
        memset(&spec, 0x7F, sizeof(spec));
        parse_compress_specification(algorithm, c.detail, &spec);
        EXPECT_EQ(spec.algorithm, algorithm) << what;
        EXPECT_EQ(spec.level, c.level) << what;
        EXPECT_EQ(spec.options, c.options) << what;
        if (c.options & QZ_COMPRESSION_OPTION_WORKERS) {
            EXPECT_EQ(spec.workers, c.workers) << what;
        }
        if (c.options & QZ_COMPRESSION_OPTION_LONG_DISTANCE) {
            EXPECT_EQ(spec.long_distance, c.long_distance) << what;
        }

        char *message = validate_compress_specification(&spec);
        if (c.parse_error != nullptr) {
            ASSERT_NE(spec.parse_error, nullptr) << what;
            EXPECT_STREQ(spec.parse_error, c.parse_error) << what;
            EXPECT_EQ(message, spec.parse_error) << what;
        } else {
            EXPECT_EQ(spec.parse_error, nullptr) << what;
            EXPECT_EQ(message ? std::string(message) : std::string(), c.validation) << what;
        }
    }
}

static void
run_compression_name_cases()
{
    qz_compress_algorithm algorithm = QZ_COMPRESSION_NONE;

    for (const char *name : {"none", "gzip", "lz4", "zstd"}) {
        ASSERT_TRUE(parse_compress_algorithm(name, &algorithm)) << name;
        EXPECT_STREQ(get_compress_algorithm_name(algorithm), name);
    }
    for (const char *name : {"GZIP", "zstd ", "", "lz"})
        EXPECT_FALSE(parse_compress_algorithm(name, &algorithm)) << name;
    EXPECT_STREQ(get_compress_algorithm_name((qz_compress_algorithm) 4), "???");
    EXPECT_STREQ(get_compress_algorithm_name((qz_compress_algorithm) -1), "???");
}

#endif /* TEST_COMPRESSION_CASES_H */
