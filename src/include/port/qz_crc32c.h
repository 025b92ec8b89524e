/*
 * port/qz_crc32c.h
 *    CRC-32C (Castagnoli polynomial 0x1EDC6F41, bit-reflected, as iSCSI defines it), the
 *    checksum of log records, the control file, relation-map files and backup manifests.
 *
 * Callers start with INIT_CRC32C (all ones), feed data through COMP_CRC32C any number of
 * times and finish with FIN_CRC32C (XOR with all ones). qz_comp_crc32c starts out at a
 * chooser: its first call picks the processor's CRC32 instruction in three interleaved
 * streams combined with carry-less multiplication when CPUID reports SSE 4.2 and PCLMUL,
 * the single-stream instruction loop with SSE 4.2 alone, the table-driven slicing-by-8
 * version otherwise, and completes the call.
 */
#ifndef PORT_QZ_CRC32C_H
#define PORT_QZ_CRC32C_H

typedef uint32 qz_crc32c;

#define INIT_CRC32C(crc) ((crc) = 0xFFFFFFFF)
#define COMP_CRC32C(crc, data, len) ((crc) = qz_comp_crc32c((crc), (data), (len)))
#define FIN_CRC32C(crc) ((crc) ^= 0xFFFFFFFF)
#define EQ_CRC32C(c1, c2) ((c1) == (c2))

/* The running CRC extended over len bytes at data. */
extern QZ_EXPORT qz_crc32c (*qz_comp_crc32c)(qz_crc32c crc, const void *data, size_t len);

/* The implementations the dispatch chooses from, exported so that each can be tested. */
qz_crc32c qz_comp_crc32c_sb8(qz_crc32c crc, const void *data, size_t len);
qz_crc32c qz_comp_crc32c_sse42(qz_crc32c crc, const void *data, size_t len);
qz_crc32c qz_comp_crc32c_sse42_pclmul(qz_crc32c crc, const void *data, size_t len);

#endif /* PORT_QZ_CRC32C_H */
