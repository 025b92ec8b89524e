/*
 * parse_manifest_test.cpp
 *    The backup manifest reader, whole and chunk by chunk: a table of manifests with what
 *    the callbacks receive or the error reported (version indicator, versions, fields after
 *    the checksum, missing checksum, encoded paths, checksums, WAL ranges, the last line and
 *    its newline, a changed byte, whitespace on the last line).
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <string>
#include <vector>

#include "common/parse_manifest.h"
#include "error_capture.h"

namespace {

struct Recorder
{
    JsonManifestParseContext context;
    std::vector<std::string> log;
};

std::string
hex(const uint8 *bytes, int length)
{
    static const char digits[] = "0123456789abcdef";
    std::string result;
    for (int i = 0; i < length; i++) {
        result += digits[bytes[i] >> 4];
        result += digits[bytes[i] & 15];
    }
    return result;
}

void
record_version(JsonManifestParseContext *context, int version)
{
    ((Recorder *) context->private_data)->log.push_back("version " + std::to_string(version));
}

void
record_system_identifier(JsonManifestParseContext *context, uint64 identifier)
{
    ((Recorder *) context->private_data)->log.push_back("system " + std::to_string(identifier));
}

void
record_file(JsonManifestParseContext *context, const char *pathname, uint64 size,
            qz_checksum_type checksum_type, int checksum_length, uint8 *checksum_payload)
{
    ((Recorder *) context->private_data)
        ->log.push_back("file " + std::string(pathname) + " " + std::to_string(size) + " " +
                        qz_checksum_type_name(checksum_type) + " " +
                        std::to_string(checksum_length) + " " +
                        (checksum_payload ? hex(checksum_payload, checksum_length) : "-"));
    pfree((void *) pathname);
    if (checksum_payload != nullptr)
        pfree(checksum_payload);
}

void
record_wal_range(JsonManifestParseContext *context, TimeLineID tli, XLogRecPtr start_lsn,
                 XLogRecPtr end_lsn)
{
    char text[64];
    snprintf(text, sizeof(text), "wal %u %llX %llX", tli, (unsigned long long) start_lsn,
             (unsigned long long) end_lsn);
    ((Recorder *) context->private_data)->log.push_back(text);
}

void
raise_error(JsonManifestParseContext *context, const char *fmt, ...)
{
    char message[1024];
    va_list args;

    va_start(args, fmt);
    qz_vsnprintf(message, sizeof(message), fmt, args);
    va_end(args);
    ereport(ERROR, errmsg_internal("%s", message));
}

void
init_recorder(Recorder *recorder)
{
    recorder->context.private_data = recorder;
    recorder->context.version_cb = record_version;
    recorder->context.system_identifier_cb = record_system_identifier;
    recorder->context.per_file_cb = record_file;
    recorder->context.per_wal_range_cb = record_wal_range;
    recorder->context.error_cb = raise_error;
}

/* The manifest: body (all but the last line) and a last line whose "@" becomes its digest. */
std::string
build(const std::string &body, const std::string &last = "\"Manifest-Checksum\": \"@\"}\n")
{
    uint8 digest[QZ_SHA256_DIGEST_LENGTH];
    CryptoHashContext *ctx = qz_cryptohash_create(QZ_SHA256);
    EXPECT_EQ(qz_cryptohash_init(ctx), 0);
    EXPECT_EQ(qz_cryptohash_update(ctx, (const uint8 *) body.data(), body.size()), 0);
    EXPECT_EQ(qz_cryptohash_final(ctx, digest, sizeof(digest)), 0);
    qz_cryptohash_free(ctx);

    std::string line = last;
    size_t at = line.find('@');
    if (at != std::string::npos)
        line.replace(at, 1, hex(digest, sizeof(digest)));
    return body + line;
}

const std::string kHead = "{ \"NorvexDB-Backup-Manifest-Version\": 2,\n"
                          "\"System-Identifier\": 7334567890123456789,\n";
const std::string kFiles =
    "\"Files\": [\n"
    "{ \"Path\": \"backup_label\", \"Size\": 225, \"Last-Modified\": \"2024-01-01 00:00:00 GMT\", "
    "\"Checksum-Algorithm\": \"CRC32C\", \"Checksum\": \"c7a0B1e2\" },\n"
    "{ \"Encoded-Path\": \"626173652f31\", \"Size\": 0 }\n"
    "],\n";
const std::string kRanges =
    "\"WAL-Ranges\": [\n"
    "{ \"Timeline\": 1, \"Start-LSN\": \"0/2000028\", \"End-LSN\": \"1/A0000100\" }\n"
    "],\n";
const std::vector<std::string> kLog = {
    "version 2", "system 7334567890123456789", "file backup_label 225 CRC32C 4 c7a0b1e2",
    "file base/1 0 NONE 0 -", "wal 1 2000028 1A0000100"};

/* Runs the reader; returns the log, with the error message as its last line if one arose. */
std::vector<std::string>
read_manifest(const std::string &text, int chunk_size)
{
    Recorder recorder;
    init_recorder(&recorder);
    JsonManifestParseIncrementalState *incstate = nullptr;

    ErrorData *error = capture_error([&] {
        if (chunk_size == 0) {
            json_parse_manifest(&recorder.context, text.data(), text.size());
            return;
        }
        /* The last chunk begins after the third newline from the end. */
        size_t last_start = 0;
        int newlines = 0;
        for (size_t i = text.size(); i > 0; i--) {
            if (text[i - 1] == '\n' && ++newlines == 3) {
                last_start = i;
                break;
            }
        }
        incstate = json_parse_manifest_incremental_init(&recorder.context);
        for (size_t at = 0; at < last_start; at += chunk_size)
            json_parse_manifest_incremental_chunk(incstate, text.data() + at,
                                                  std::min((size_t) chunk_size, last_start - at),
                                                  false);
        json_parse_manifest_incremental_chunk(incstate, text.data() + last_start,
                                              text.size() - last_start, true);
    });
    if (incstate != nullptr)
        json_parse_manifest_incremental_shutdown(incstate);
    if (error != nullptr)
        recorder.log.push_back(std::string("ERROR ") + error->message);
    return recorder.log;
}

std::string
failure(const char *text)
{
    return std::string("ERROR could not parse backup manifest: ") + text;
}

} // namespace

TEST(ManifestParser, Table)
{
    std::string valid = build(kHead + kFiles + kRanges);
    std::string no_newline = valid.substr(0, valid.size() - 1);
    std::string changed = valid;
    changed[changed.find("backup_label")] = 'B';
    std::string blank_last_line = valid;
    blank_last_line.replace(blank_last_line.rfind("\"}"), 2, "\" \t }  ");

    const struct
    {
        const char *what;
        std::string text;
        std::vector<std::string> expected; /* the log, then the error if any */
    } cases[] = {
        {"a whole manifest", valid, kLog},
        {"version 1 without system identifier",
         build("{ \"NorvexDB-Backup-Manifest-Version\": 1,\n\"Files\": [],\n\"WAL-Ranges\": [],\n"),
         {"version 1"}},
        {"whitespace changed on the last line", blank_last_line, kLog},
        {"first key not the version",
         build("{ \"Files\": [],\n\"NorvexDB-Backup-Manifest-Version\": 2,\n"),
         {failure("expected version indicator")}},
        {"version 3", build("{ \"NorvexDB-Backup-Manifest-Version\": 3,\n\"Files\": [],\n"),
         {failure("unexpected manifest version")}},
        {"version not an integer",
         build("{ \"NorvexDB-Backup-Manifest-Version\": \"2x\",\n\"Files\": [],\n"),
         {failure("manifest version not an integer")}},
        {"field after the checksum",
         build(kHead + kFiles, "\"Manifest-Checksum\": \"@\", \"Files\": []}\n"),
         {"version 2", "system 7334567890123456789", "file backup_label 225 CRC32C 4 c7a0b1e2",
          "file base/1 0 NONE 0 -", failure("unexpected object field")}},
        {"no checksum", build(kHead + "\"Files\": [],\n", "\"WAL-Ranges\": []}\n"),
         {"version 2", "system 7334567890123456789", failure("unexpected object end")}},
        {"unknown top-level field", build(kHead + "\"Extra\": 1,\n"),
         {"version 2", "system 7334567890123456789", failure("unrecognized top-level field")}},
        {"last line without newline", no_newline,
         {kLog[0], kLog[1], kLog[2], kLog[3], kLog[4], failure("last line not newline-terminated")}},
        {"a changed byte", changed,
         {kLog[0], kLog[1], "file Backup_label 225 CRC32C 4 c7a0b1e2", kLog[3], kLog[4],
          "ERROR manifest checksum mismatch"}},
        {"checksum not hexadecimal", build(kHead, "\"Manifest-Checksum\": \"xyz\"}\n"),
         {"version 2", "system 7334567890123456789", "ERROR invalid manifest checksum: \"xyz\""}},
        {"checksum without algorithm",
         build(kHead + "\"Files\": [ { \"Path\": \"a\", \"Size\": 1, \"Checksum\": \"00\" } ],\n"),
         {"version 2", "system 7334567890123456789", failure("checksum without algorithm")}},
        {"unknown algorithm",
         build(kHead + "\"Files\": [ { \"Path\": \"a\", \"Size\": 1, \"Checksum-Algorithm\": "
                       "\"MD5\", \"Checksum\": \"00\" } ],\n"),
         {"version 2", "system 7334567890123456789",
          "ERROR unrecognized checksum algorithm: \"MD5\""}},
        {"odd-length checksum",
         build(kHead + "\"Files\": [ { \"Path\": \"a\", \"Size\": 1, \"Checksum-Algorithm\": "
                       "\"sha256\", \"Checksum\": \"abc\" } ],\n"),
         {"version 2", "system 7334567890123456789",
          "ERROR invalid checksum for file \"a\": \"abc\""}},
        {"empty checksum",
         build(kHead + "\"Files\": [ { \"Path\": \"a\", \"Size\": 1, \"Checksum-Algorithm\": "
                       "\"SHA256\", \"Checksum\": \"\" } ], \"WAL-Ranges\": [],\n"),
         {"version 2", "system 7334567890123456789", "file a 1 SHA256 0 -"}},
        {"odd-length encoded path",
         build(kHead + "\"Files\": [ { \"Encoded-Path\": \"626\", \"Size\": 1 } ],\n"),
         {"version 2", "system 7334567890123456789", failure("could not decode file name")}},
        {"encoded path not hexadecimal",
         build(kHead + "\"Files\": [ { \"Encoded-Path\": \"6g\", \"Size\": 1 } ],\n"),
         {"version 2", "system 7334567890123456789", failure("could not decode file name")}},
        {"both paths",
         build(kHead + "\"Files\": [ { \"Path\": \"a\", \"Encoded-Path\": \"61\", \"Size\": 1 } ],\n"),
         {"version 2", "system 7334567890123456789",
          failure("both path name and encoded path name")}},
        {"no path", build(kHead + "\"Files\": [ { \"Size\": 1 } ],\n"),
         {"version 2", "system 7334567890123456789", failure("missing path name")}},
        {"no size", build(kHead + "\"Files\": [ { \"Path\": \"a\" } ],\n"),
         {"version 2", "system 7334567890123456789", failure("missing size")}},
        {"size not an integer", build(kHead + "\"Files\": [ { \"Path\": \"a\", \"Size\": \"-1\" } ],\n"),
         {"version 2", "system 7334567890123456789", failure("file size is not an integer")}},
        {"size beyond 64 bits",
         build(kHead + "\"Files\": [ { \"Path\": \"a\", \"Size\": 18446744073709551616 } ],\n"),
         {"version 2", "system 7334567890123456789", failure("file size is not an integer")}},
        {"unexpected file field",
         build(kHead + "\"Files\": [ { \"path\": \"a\", \"Size\": 1 } ],\n"),
         {"version 2", "system 7334567890123456789", failure("unexpected file field")}},
        {"range without timeline",
         build(kHead + "\"WAL-Ranges\": [ { \"Start-LSN\": \"0/1\", \"End-LSN\": \"0/2\" } ],\n"),
         {"version 2", "system 7334567890123456789", failure("missing timeline")}},
        {"range with a bad start",
         build(kHead + "\"WAL-Ranges\": [ { \"Timeline\": 1, \"Start-LSN\": \"x\", "
                       "\"End-LSN\": \"0/2\" } ],\n"),
         {"version 2", "system 7334567890123456789", failure("could not parse start LSN")}},
        {"unexpected range field",
         build(kHead + "\"WAL-Ranges\": [ { \"TLI\": 1 } ],\n"),
         {"version 2", "system 7334567890123456789", failure("unexpected WAL range field")}},
        {"a scalar where files go", build(kHead + "\"Files\": 5,\n"),
         {"version 2", "system 7334567890123456789", failure("unexpected scalar")}},
        {"an array at the top", build("[\n1,\n"),
         {failure("unexpected array start")}},
        {"a JSON syntax error",
         build(kHead + "\"Files\": [ { \"Path\": \"a\" \"Size\": 1 } ],\n"),
         {"version 2", "system 7334567890123456789",
          failure("Expected \",\" or \"}\", but found \"\"Size\"\".")}},
    };

    for (const auto &c : cases) {
        EXPECT_EQ(read_manifest(c.text, 0), c.expected) << c.what << " (whole)";
        for (int chunk_size : {1, 13, 4096})
            EXPECT_EQ(read_manifest(c.text, chunk_size), c.expected)
                << c.what << " (chunks of " << chunk_size << ")";
    }
}

/* The last chunk must hold the last two newlines, however many came before. */
TEST(ManifestParser, LastChunkNeedsTwoLines)
{
    std::string text = build(kHead + kFiles + kRanges);
    size_t split = text.rfind('\n', text.size() - 2); /* the last chunk: just the last line */
    Recorder recorder;
    init_recorder(&recorder);
    JsonManifestParseIncrementalState *incstate =
        json_parse_manifest_incremental_init(&recorder.context);

    ErrorData *error = capture_error([&] {
        json_parse_manifest_incremental_chunk(incstate, text.data(), split + 1, false);
        json_parse_manifest_incremental_chunk(incstate, text.data() + split + 1,
                                              text.size() - split - 1, true);
    });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "could not parse backup manifest: expected at least 2 lines");
    json_parse_manifest_incremental_shutdown(incstate);

    /* A chunk that ends the text early, flagged as not last, is incomplete JSON: fine. */
    EXPECT_EQ(read_manifest(text, 7), kLog);
}
