/*
 * access/xlogrecord.h
 *    The layout of one log record, as the writer builds it and every reader takes it apart.
 *
 * A record is the fixed header (XLogRecord), then the headers of its parts in this order:
 * one block header per registered page in increasing block id order (each followed by its
 * image header, the hole length of a compressed image with a hole, the relation locator
 * unless BLOCKREF_SAME_REL, and the block number), the replication origin, the top-level
 * transaction id and the main data header; then the payloads: per block its image bytes
 * and its data bytes, and last the main data. Nothing after the fixed header is aligned or
 * padded, so every part is written and read with memcpy. All integers are native-endian.
 *
 * The CRC (CRC-32C) covers the bytes from offset 24 to the end, then the first 20 bytes of
 * the fixed header with the previous-record field filled in.
 */
#ifndef ACCESS_XLOGRECORD_H
#define ACCESS_XLOGRECORD_H

#include "access/transam.h"
#include "access/xlogdefs.h"
#include "port/qz_crc32c.h"
#include "storage/block.h"
#include "storage/relfilelocator.h"

/* The fixed header of every record: 24 bytes. */
typedef struct XLogRecord
{
    uint32 total_length; /* the whole record, this header included, not rounded up */
    TransactionId xid;   /* the writer's transaction, 0 when it has none */
    XLogRecPtr prev;     /* start of the record inserted just before this one */
    uint8 info;          /* kind bits (high four) and XLINFO_* flags */
    RmgrId rmid;         /* the resource manager that replays it */
    uint8 padding[2];    /* always zero */
    qz_crc32c crc;       /* see the file header */
} XLogRecord;

#define SizeOfXLogRecord 24

StaticAssertDecl(sizeof(XLogRecord) == SizeOfXLogRecord, "fixed record header is 24 bytes");
StaticAssertDecl(offsetof(XLogRecord, xid) == 4, "record header layout");
StaticAssertDecl(offsetof(XLogRecord, prev) == 8, "record header layout");
StaticAssertDecl(offsetof(XLogRecord, info) == 16, "record header layout");
StaticAssertDecl(offsetof(XLogRecord, rmid) == 17, "record header layout");
StaticAssertDecl(offsetof(XLogRecord, crc) == 20, "record header layout");

/* Info bits: the high four name the record kind for its resource manager. */
#define XLINFO_RMGR_MASK 0xF0
#define XLINFO_SPECIAL_REL_UPDATE 0x01 /* changes files its block references do not show */
#define XLINFO_CHECK_CONSISTENCY 0x02  /* every page carries an image for replay checks */

/* Block ids 0 .. 32; the values from 252 up introduce the other parts. */
#define XLR_MAX_BLOCK_ID 32
#define BLOCK_ID_TOPLEVEL_XID 252
#define BLOCK_ID_ORIGIN 253
#define BLOCK_ID_DATA_LONG 254
#define BLOCK_ID_DATA_SHORT 255

/* The longest record (total length) and the most data one block reference may carry. */
#define XLogRecordMaxSize ((uint32) 0x3FC00000)
#define XLR_MAX_BLOCK_DATA 65535

/* The header of one block reference: 4 bytes. */
typedef struct XLogBlockHeader
{
    uint8 id;            /* block id, 0 .. XLR_MAX_BLOCK_ID */
    uint8 fork_flags;    /* fork number (low four bits) and BLOCKREF_* flags */
    uint16 data_length;  /* bytes of this block's data payload */
} XLogBlockHeader;

StaticAssertDecl(sizeof(XLogBlockHeader) == 4, "block header is 4 bytes");

#define BLOCKREF_FORK_MASK 0x0F
#define BLOCKREF_HAS_IMAGE 0x10
#define BLOCKREF_HAS_DATA 0x20
#define BLOCKREF_WILL_INIT 0x40
#define BLOCKREF_SAME_REL 0x80 /* locator as in the previous block header; not stored */

/*
 * The image header that follows a block header with BLOCKREF_HAS_IMAGE: 5 bytes in the
 * record (length, hole offset, info), stored without the struct's trailing padding.
 */
typedef struct XLogImageHeader
{
    uint16 length;      /* image bytes stored in the payload */
    uint16 hole_offset; /* where the left-out hole starts, 0 without one */
    uint8 info;         /* PAGEIMG_* bits */
} XLogImageHeader;

#define SizeOfXLogImageHeader 5

StaticAssertDecl(offsetof(XLogImageHeader, info) + 1 == SizeOfXLogImageHeader,
                 "image header is 5 bytes in the record");

#define PAGEIMG_HAS_HOLE 0x01
#define PAGEIMG_APPLY 0x02
#define PAGEIMG_COMPRESS_QZLZ 0x04
#define PAGEIMG_COMPRESS_LZ4 0x08
#define PAGEIMG_COMPRESS_ZSTD 0x10
#define PAGEIMG_COMPRESS_MASK (PAGEIMG_COMPRESS_QZLZ | PAGEIMG_COMPRESS_LZ4 | PAGEIMG_COMPRESS_ZSTD)

/* The stored hole length of a compressed image with a hole. */
#define SizeOfXLogHoleLength 2

/* The largest block header: block header, image header, hole length, locator, block. */
#define MaxSizeOfXLogBlockHeader \
    (sizeof(XLogBlockHeader) + SizeOfXLogImageHeader + SizeOfXLogHoleLength + \
     sizeof(RelFileLocator) + sizeof(BlockNumber))

StaticAssertDecl(sizeof(RelFileLocator) == 12, "a locator is 12 bytes in a block header");
StaticAssertDecl(MaxSizeOfXLogBlockHeader == 27, "a block header takes at most 27 bytes");

/* Short and long main data headers, the origin and the top-level transaction id. */
#define SizeOfXLogDataHeaderShort 2
#define SizeOfXLogDataHeaderLong 5
#define SizeOfXLogOrigin 3
#define SizeOfXLogTopLevelXid 5

#endif /* ACCESS_XLOGRECORD_H */
