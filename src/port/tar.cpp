/*
 * tar.cpp
 *    Headers of ustar archive members: the header block, its checksum and its numeric
 *    fields.
 *
 * Relies on nothing but the C library. Invariants: every byte of a header that is not
 * written is zero; a numeric field of length L holds L-1 octal digits and a blank when the
 * value is below 8^(L-1), and otherwise 0x80 followed by the value big-endian in the other
 * L-1 bytes; the checksum is written last, over the finished block.
 */
#ifndef QZ_FRONTEND
#include "norvex.h"
#else
#include "qz_frontend.h"
#endif

#include <sys/stat.h>

#include "port/qz_tar.h"

/* A name field holds at most this many bytes of name when "/" must still fit. */
#define TAR_NAME_MAX 99

void
print_tar_number(char *field, int len, uint64 value)
{
    /* 8^(len-1) in bits: 3 bits per octal digit; fields are at most 12 bytes long. */
    if (value < ((uint64) 1 << (3 * (len - 1)))) {
        /* len-1 octal digits with leading zeros, then a blank. */
        field[len - 1] = ' ';
        for (int i = len - 2; i >= 0; i--) {
            field[i] = (char) ('0' + (value & 7));
            value >>= 3;
        }
        return;
    }

    /* Base-256: a marker byte, then the value big-endian in the remaining bytes. */
    field[0] = (char) 0x80;
    for (int i = len - 1; i > 0; i--) {
        field[i] = (char) (value & 0xFF);
        value >>= 8;
    }
}

uint64
read_tar_number(const char *field, int len)
{
    uint64 result = 0;

    if ((unsigned char) field[0] == 0x80) {
        for (int i = 1; i < len; i++)
            result = (result << 8) | (unsigned char) field[i];
        return result;
    }

    /* Octal digits up to the first byte that is not one (a blank or a zero byte). */
    for (int i = 0; i < len && field[i] >= '0' && field[i] <= '7'; i++)
        result = (result << 3) + (uint64) (field[i] - '0');
    return result;
}

int
tarChecksum(const char *header)
{
    /* The checksum field itself counts as eight blanks. */
    int sum = 8 * ' ';

    for (int i = 0; i < TAR_BLOCK_SIZE; i++) {
        if (i < TAR_OFFSET_CHECKSUM || i >= TAR_OFFSET_CHECKSUM + 8)
            sum += (unsigned char) header[i];
    }
    return sum;
}

TarError
tarCreateHeader(char *header, const char *filename, const char *linktarget, int64 size,
                mode_t mode, uid_t uid, gid_t gid, time_t mtime)
{
    size_t name_length = strlen(filename);
    bool is_link = linktarget != nullptr;
    bool is_directory = S_ISDIR(mode);

    if (name_length > TAR_NAME_MAX)
        return TAR_NAME_TOO_LONG;
    if (is_link && strlen(linktarget) > TAR_NAME_MAX)
        return TAR_SYMLINK_TOO_LONG;

    memset(header, 0, TAR_BLOCK_SIZE);

    /*
     * Directories and links get a "/" after the name: only links to directories occur
     * (tablespace links), and a trailing slash is how the format marks a directory. A
     * 99-byte name plus the slash fills the field without a terminator.
     */
    memcpy(&header[TAR_OFFSET_NAME], filename, name_length);
    if (is_link || is_directory)
        header[TAR_OFFSET_NAME + name_length] = '/';

    print_tar_number(&header[TAR_OFFSET_MODE], 8, (uint64) (mode & 07777));
    print_tar_number(&header[TAR_OFFSET_UID], 8, (uint64) uid);
    print_tar_number(&header[TAR_OFFSET_GID], 8, (uint64) gid);
    print_tar_number(&header[TAR_OFFSET_SIZE], 12,
                     (is_link || is_directory) ? 0 : (uint64) size);
    print_tar_number(&header[TAR_OFFSET_MTIME], 12, (uint64) mtime);

    if (is_link) {
        header[TAR_OFFSET_TYPEFLAG] = TAR_FILETYPE_SYMLINK;
        memcpy(&header[TAR_OFFSET_LINKNAME], linktarget, strlen(linktarget));
    } else if (is_directory) {
        header[TAR_OFFSET_TYPEFLAG] = TAR_FILETYPE_DIRECTORY;
    } else {
        header[TAR_OFFSET_TYPEFLAG] = TAR_FILETYPE_PLAIN;
    }

    memcpy(&header[TAR_OFFSET_MAGIC], "ustar", 6); /* with its zero byte */
    memcpy(&header[TAR_OFFSET_VERSION], "00", 2);
    strcpy(&header[TAR_OFFSET_UNAME], "norvex");
    strcpy(&header[TAR_OFFSET_GNAME], "norvex");
    print_tar_number(&header[TAR_OFFSET_DEVMAJOR], 8, 0);
    print_tar_number(&header[TAR_OFFSET_DEVMINOR], 8, 0);

    print_tar_number(&header[TAR_OFFSET_CHECKSUM], 8, (uint64) tarChecksum(header));
    return TAR_OK;
}
