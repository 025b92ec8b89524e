/*
 * common/hashfn.h
 *    The system's non-cryptographic hash functions: 32-bit and seeded 64-bit hashes of byte
 *    strings and of single 32-bit values, and the key-hash functions of dynamic hash tables.
 *
 * The values are stored in hash indexes and decide hash-partition placement, so they never
 * change and never depend on the machine's alignment. Shared by the server and the client
 * programs; nothing here allocates or reports errors.
 */
#ifndef COMMON_HASHFN_H
#define COMMON_HASHFN_H

uint32 hash_bytes(const unsigned char *k, int keylen);
uint64 hash_bytes_extended(const unsigned char *k, int keylen, uint64 seed);
uint32 hash_bytes_uint32(uint32 k);
uint64 hash_bytes_uint32_extended(uint32 k, uint64 seed);

/* Key-hash functions of dynamic hash tables: (key, key size) -> hash value. */
uint32 string_hash(const void *key, Size keysize);
uint32 tag_hash(const void *key, Size keysize);
uint32 uint32_hash(const void *key, Size keysize);

#endif /* COMMON_HASHFN_H */
