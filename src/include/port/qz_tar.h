/*
 * port/qz_tar.h
 *    The 512-byte ustar header of one archive member (regular file, directory, or a symbolic
 *    link standing for a tablespace link), its checksum, and the numeric fields of headers.
 *
 * Base backups and tar-format dumps write their members with these headers; the archive
 * body, the padding to 512-byte blocks and the end-of-archive blocks are the callers'.
 * Numbers too large for their octal field are written in the base-256 form (a 0x80 byte,
 * then the value big-endian), which GNU tar reads.
 */
#ifndef PORT_QZ_TAR_H
#define PORT_QZ_TAR_H

#include <sys/types.h>

#define TAR_BLOCK_SIZE 512

/* Results of tarCreateHeader. */
typedef enum TarError
{
    TAR_OK = 0,
    TAR_NAME_TOO_LONG = 1,    /* member name of 100 bytes or more */
    TAR_SYMLINK_TOO_LONG = 2, /* link target of 100 bytes or more */
} TarError;

/* Offsets of the header fields. */
#define TAR_OFFSET_NAME 0
#define TAR_OFFSET_MODE 100
#define TAR_OFFSET_UID 108
#define TAR_OFFSET_GID 116
#define TAR_OFFSET_SIZE 124
#define TAR_OFFSET_MTIME 136
#define TAR_OFFSET_CHECKSUM 148
#define TAR_OFFSET_TYPEFLAG 156
#define TAR_OFFSET_LINKNAME 157
#define TAR_OFFSET_MAGIC 257
#define TAR_OFFSET_VERSION 263
#define TAR_OFFSET_UNAME 265
#define TAR_OFFSET_GNAME 297
#define TAR_OFFSET_DEVMAJOR 329
#define TAR_OFFSET_DEVMINOR 337
#define TAR_OFFSET_PREFIX 345

/* Type flags. */
#define TAR_FILETYPE_PLAIN '0'
#define TAR_FILETYPE_SYMLINK '2'
#define TAR_FILETYPE_DIRECTORY '5'

/*
 * Fills the 512 bytes at header for one member. linktarget is null except for links;
 * mode carries the file-type bits, by which a directory is recognised. Nothing is written
 * when the result is not TAR_OK.
 */
TarError tarCreateHeader(char *header, const char *filename, const char *linktarget,
                         int64 size, mode_t mode, uid_t uid, gid_t gid, time_t mtime);

/* Writes value into the numeric field of len bytes at field (octal, or base-256). */
void print_tar_number(char *field, int len, uint64 value);

/* Reads the numeric field of len bytes at field. */
uint64 read_tar_number(const char *field, int len);

/* The checksum of a 512-byte header, its own field counted as eight blanks. */
int tarChecksum(const char *header);

#endif /* PORT_QZ_TAR_H */
