/*
 * common/parse_manifest.h
 *    The reader of backup manifests: drives the JSON parser with callbacks that enforce the
 *    manifest's structure, hands each file and WAL range to the caller and verifies the
 *    manifest's own SHA-256 checksum. Works on a whole manifest in memory or chunk by chunk
 *    as it arrives.
 *
 * Every problem goes to the caller's error callback, which must not return.
 */
#ifndef COMMON_PARSE_MANIFEST_H
#define COMMON_PARSE_MANIFEST_H

#include "access/xlogdefs.h"
#include "common/checksum_helper.h"

typedef struct JsonManifestParseContext JsonManifestParseContext;
typedef struct JsonManifestParseIncrementalState JsonManifestParseIncrementalState;

typedef void (*json_manifest_version_callback)(JsonManifestParseContext *context,
                                               int manifest_version);
typedef void (*json_manifest_system_identifier_callback)(JsonManifestParseContext *context,
                                                         uint64 manifest_system_identifier);
/* The path and the checksum bytes (null when there are none) are the callback's to keep. */
typedef void (*json_manifest_per_file_callback)(JsonManifestParseContext *context,
                                                const char *pathname, uint64 size,
                                                qz_checksum_type checksum_type,
                                                int checksum_length, uint8 *checksum_payload);
typedef void (*json_manifest_per_wal_range_callback)(JsonManifestParseContext *context,
                                                     TimeLineID tli, XLogRecPtr start_lsn,
                                                     XLogRecPtr end_lsn);
typedef void (*json_manifest_error_callback)(JsonManifestParseContext *context,
                                             const char *fmt, ...) qz_attribute_printf(2, 3);

struct JsonManifestParseContext
{
    void *private_data;
    json_manifest_version_callback version_cb;
    json_manifest_system_identifier_callback system_identifier_cb;
    json_manifest_per_file_callback per_file_cb;
    json_manifest_per_wal_range_callback per_wal_range_cb;
    json_manifest_error_callback error_cb; /* must not return */
};

/* Parses and verifies a whole manifest held in memory. */
void json_parse_manifest(JsonManifestParseContext *context, const char *buffer, size_t size);

/* Chunk by chunk: the last chunk must hold the manifest's last two newlines. */
JsonManifestParseIncrementalState *json_parse_manifest_incremental_init(
    JsonManifestParseContext *context);
void json_parse_manifest_incremental_chunk(JsonManifestParseIncrementalState *incstate,
                                           const char *chunk, size_t size, bool is_last);
void json_parse_manifest_incremental_shutdown(JsonManifestParseIncrementalState *incstate);

#endif /* COMMON_PARSE_MANIFEST_H */
