/*
 * common/blkreftable.h
 *    Block reference tables: which blocks of which relation forks were modified within a
 *    range of the write-ahead log, and to what length each fork was cut back. Built in
 *    memory by the log-summary writer and stored as summary files; read by incremental
 *    backup and the summary tools.
 *
 * All file I/O goes through caller-supplied callbacks, so the same code serves the server
 * and the client programs. A read or write callback returns the number of bytes moved (a
 * read of 0 means end of file) and reports its own failures; the reader's error callback
 * receives a format and its values and must not return.
 *
 * File format (little-endian): the magic 0x652B137B; per relation fork, in order of
 * tablespace, database, relation number (unsigned) and fork (signed), a 24-byte header
 * (the four identifiers, the limit block, the number of chunks), the usage of each chunk
 * (16 bits each) and each non-empty chunk's 16-bit offsets or 4,096-word bitmap; a 24-byte
 * zero terminator; the CRC-32C of everything before it.
 */
#ifndef COMMON_BLKREFTABLE_H
#define COMMON_BLKREFTABLE_H

#include "storage/itemptr.h"
#include "storage/relfilelocator.h"

#define BLOCKREFTABLE_MAGIC 0x652B137B

/* Blocks per chunk, and the usage that marks a chunk as a bitmap of 4,096 16-bit words. */
#define BLOCKS_PER_CHUNK 65536
#define MAX_ENTRIES_PER_CHUNK (BLOCKS_PER_CHUNK / 16)

typedef struct BlockRefTable BlockRefTable;
typedef struct BlockRefTableEntry BlockRefTableEntry;
typedef struct BlockRefTableReader BlockRefTableReader;
typedef struct BlockRefTableWriter BlockRefTableWriter;

typedef int (*io_callback_fn)(void *callback_arg, void *data, int length);
typedef void (*report_error_fn)(void *callback_arg, const char *format, ...)
    qz_attribute_printf(2, 3);

/* The in-memory table; it, its entries and their chunks live in the current memory context. */
BlockRefTable *CreateEmptyBlockRefTable(void);
void BlockRefTableSetLimitBlock(BlockRefTable *brtab, const RelFileLocator *rlocator,
                                ForkNumber forknum, BlockNumber limit_block);
void BlockRefTableMarkBlockModified(BlockRefTable *brtab, const RelFileLocator *rlocator,
                                    ForkNumber forknum, BlockNumber blknum);
/* The entry (valid until the next change of the table), or null; sets *limit_block if found. */
BlockRefTableEntry *BlockRefTableGetEntry(BlockRefTable *brtab, const RelFileLocator *rlocator,
                                          ForkNumber forknum, BlockNumber *limit_block);
/* Stores up to nblocks modified blocks in [start_blkno, stop_blkno); returns how many. */
int BlockRefTableEntryGetBlocks(BlockRefTableEntry *entry, BlockNumber start_blkno,
                                BlockNumber stop_blkno, BlockNumber *blocks, int nblocks);
void WriteBlockRefTable(BlockRefTable *brtab, io_callback_fn write_callback,
                        void *write_callback_arg);

/* Standalone entries, for readers that build structures of their own. */
BlockRefTableEntry *CreateBlockRefTableEntry(RelFileLocator rlocator, ForkNumber forknum);
void BlockRefTableEntrySetLimitBlock(BlockRefTableEntry *entry, BlockNumber limit_block);
void BlockRefTableEntryMarkBlockModified(BlockRefTableEntry *entry, ForkNumber forknum,
                                         BlockNumber blknum);
void BlockRefTableFreeEntry(BlockRefTableEntry *entry);

/* Reading a file: the magic is checked at creation; errors go to error_callback. */
BlockRefTableReader *CreateBlockRefTableReader(io_callback_fn read_callback,
                                               void *read_callback_arg,
                                               const char *error_filename,
                                               report_error_fn error_callback,
                                               void *error_callback_arg);
/* The next relation fork; false at the end, after the checksum has been verified. */
bool BlockRefTableReaderNextRelation(BlockRefTableReader *reader, RelFileLocator *rlocator,
                                     ForkNumber *forknum, BlockNumber *limit_block);
/* Up to nblocks (at least 1) more blocks of the current fork; 0 when none are left. */
unsigned BlockRefTableReaderGetBlocks(BlockRefTableReader *reader, BlockNumber *blocks,
                                      int nblocks);
void DestroyBlockRefTableReader(BlockRefTableReader *reader);

/* Writing a file entry by entry, in the file's order; destroying it finishes the file. */
BlockRefTableWriter *CreateBlockRefTableWriter(io_callback_fn write_callback,
                                               void *write_callback_arg);
void BlockRefTableWriteEntry(BlockRefTableWriter *writer, BlockRefTableEntry *entry);
void DestroyBlockRefTableWriter(BlockRefTableWriter *writer);

#endif /* COMMON_BLKREFTABLE_H */
