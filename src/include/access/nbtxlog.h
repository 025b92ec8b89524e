/*
 * access/nbtxlog.h
 *    The B-tree's log records: kinds in the high four bits of the info byte, their bodies
 *    and the metadata carried with every record that rewrites the meta page.
 *
 * Bodies are written and read field by field at fixed offsets, little-endian and
 * unaligned, so that their layout never depends on the compiler's padding.
 */
#ifndef ACCESS_NBTXLOG_H
#define ACCESS_NBTXLOG_H

#include "access/rmgr.h"
#include "access/xlogdefs.h"
#include "storage/block.h"
#include "storage/bufpage.h"

#define XLOG_BTREE_INSERT_LEAF 0x00
#define XLOG_BTREE_INSERT_UPPER 0x10
#define XLOG_BTREE_INSERT_META 0x20
#define XLOG_BTREE_SPLIT_L 0x30
#define XLOG_BTREE_SPLIT_R 0x40
#define XLOG_BTREE_INSERT_POST 0x50
#define XLOG_BTREE_DEDUP 0x60
#define XLOG_BTREE_DELETE 0x70
#define XLOG_BTREE_UNLINK_PAGE 0x80
#define XLOG_BTREE_UNLINK_PAGE_META 0x90
#define XLOG_BTREE_NEWROOT 0xA0
#define XLOG_BTREE_MARK_PAGE_HALFDEAD 0xB0
#define XLOG_BTREE_VACUUM 0xC0
#define XLOG_BTREE_REUSE_PAGE 0xD0
#define XLOG_BTREE_META_CLEANUP 0xE0

/* Metadata block data: six u32 fields, allequalimage, three padding bytes. */
typedef struct xl_btree_metadata
{
    uint32 version;
    BlockNumber root;
    uint32 level;
    BlockNumber fastroot;
    uint32 fastlevel;
    uint32 last_cleanup_num_delpages;
    bool allequalimage;
} xl_btree_metadata;
#define SizeOfBtreeMetadata 28

/* INSERT_LEAF, INSERT_UPPER, INSERT_META, INSERT_POST. */
typedef struct xl_btree_insert
{
    OffsetNumber offnum;
} xl_btree_insert;
#define SizeOfBtreeInsert 2

/* SPLIT_L, SPLIT_R. */
typedef struct xl_btree_split
{
    uint32 level;
    OffsetNumber firstrightoff;
    OffsetNumber newitemoff;
    uint16 postingoff;
} xl_btree_split;
#define SizeOfBtreeSplit 10

/* NEWROOT. */
typedef struct xl_btree_newroot
{
    BlockNumber rootblk;
    uint32 level;
} xl_btree_newroot;
#define SizeOfBtreeNewroot 8

/* REUSE_PAGE. */
typedef struct xl_btree_reuse_page
{
    uint32 tablespace;
    uint32 database;
    uint32 relation_number;
    BlockNumber block;
    uint64 snapshot_conflict_horizon; /* full transaction ID */
    bool is_catalog_rel;
} xl_btree_reuse_page;
#define SizeOfBtreeReusePage 25

/* Field-by-field encoders of the bodies above; each returns the bytes written. */
int btree_encode_metadata(char *out, const xl_btree_metadata *metadata);
void btree_decode_metadata(const char *in, xl_btree_metadata *metadata);
int btree_encode_insert(char *out, const xl_btree_insert *record);
int btree_encode_split(char *out, const xl_btree_split *record);
void btree_decode_split(const char *in, xl_btree_split *record);
int btree_encode_newroot(char *out, const xl_btree_newroot *record);
void btree_decode_newroot(const char *in, xl_btree_newroot *record);
int btree_encode_reuse_page(char *out, const xl_btree_reuse_page *record);

/* Replays one record; the recovery context lives from startup to cleanup. */
void btree_redo(XLogReaderState *record);
void btree_xlog_startup(void);
void btree_xlog_cleanup(void);

/* Rebuilds a page's items from a tuple area (tuples in descending item order). */
void _bt_restore_page(Page page, const char *data, int length);
/* Masks what replay need not reproduce, for page comparisons. */
void btree_mask(char *page, BlockNumber block);

#endif /* ACCESS_NBTXLOG_H */
