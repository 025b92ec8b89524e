/*
 * tar_test.cpp
 *    Archive member headers: numeric fields in octal and base-256, the name and type of
 *    directories and links, the checksum, and an archive written with these headers that
 *    GNU tar lists and extracts.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <sys/stat.h>

#include <map>
#include <sstream>
#include <string>

#include "common/dirutils.h"
#include "port/qz_tar.h"
#include "program_runner.h"
#include "scratch_root.h"

static std::string
field_text(const char *header, int offset, int len)
{
    return std::string(header + offset, len);
}

/* The base-256 form of value in a field of len bytes. */
static std::string
base256(uint64 value, int len)
{
    std::string result(len, '\0');
    result[0] = (char) 0x80;
    for (int i = len - 1; i > 0; i--, value >>= 8)
        result[i] = (char) (value & 0xFF);
    return result;
}

TEST(TarHeader, NumericFields)
{
    const uint64 eight_gib = (uint64) 1 << 33; /* 8^11 */
    static const struct
    {
        const char *what;
        int len;
        uint64 value;
        std::string expected;
    } cases[] = {
        {"zero", 8, 0, std::string("0000000 ")},
        {"mode 0644", 8, 0644, std::string("0000644 ")},
        {"largest octal size", 12, eight_gib - 1, std::string("77777777777 ")},
        {"8 GiB size", 12, eight_gib, base256(eight_gib, 12)},
        {"largest octal uid", 8, 2097151, std::string("7777777 ")},
        {"uid 8^7", 8, 2097152, base256(2097152, 8)},
        {"huge value", 12, UINT64_MAX / 3, base256(UINT64_MAX / 3, 12)},
    };

    for (const auto &c : cases) {
        char field[12];
        memset(field, 'x', sizeof(field));
        print_tar_number(field, c.len, c.value);
        EXPECT_EQ(std::string(field, c.len), c.expected) << c.what;
        EXPECT_EQ(read_tar_number(field, c.len), c.value) << c.what;
    }

    /* Reading stops at the first byte that is not an octal digit. */
    EXPECT_EQ(read_tar_number("0000644 ", 8), 420u);
    EXPECT_EQ(read_tar_number("644\0\0\0\0\0", 8), 420u);
    EXPECT_EQ(read_tar_number("        ", 8), 0u);
    const char one[8] = {(char) 0x80, 0, 0, 0, 0, 0, 0, 1};
    EXPECT_EQ(read_tar_number(one, 8), 1u);
}

TEST(TarHeader, Members)
{
    char header[TAR_BLOCK_SIZE];

    /* A regular file. */
    ASSERT_EQ(tarCreateHeader(header, "base/1/1259", nullptr, 8192, S_IFREG | 0600, 26, 27,
                              1700000000),
              TAR_OK);
    EXPECT_STREQ(header, "base/1/1259");
    EXPECT_EQ(field_text(header, TAR_OFFSET_MODE, 8), "0000600 ");
    EXPECT_EQ(field_text(header, TAR_OFFSET_UID, 8), "0000032 ");
    EXPECT_EQ(field_text(header, TAR_OFFSET_GID, 8), "0000033 ");
    EXPECT_EQ(field_text(header, TAR_OFFSET_SIZE, 12), "00000020000 ");
    EXPECT_EQ(read_tar_number(&header[TAR_OFFSET_MTIME], 12), 1700000000u);
    EXPECT_EQ(header[TAR_OFFSET_TYPEFLAG], '0');
    EXPECT_EQ(field_text(header, TAR_OFFSET_MAGIC, 6), std::string("ustar\0", 6));
    EXPECT_EQ(field_text(header, TAR_OFFSET_VERSION, 2), "00");
    EXPECT_STREQ(&header[TAR_OFFSET_UNAME], "norvex");
    EXPECT_STREQ(&header[TAR_OFFSET_GNAME], "norvex");
    EXPECT_EQ(field_text(header, TAR_OFFSET_DEVMAJOR, 8), "0000000 ");
    for (int i = TAR_OFFSET_PREFIX; i < TAR_BLOCK_SIZE; i++)
        ASSERT_EQ(header[i], 0) << "prefix byte " << i;

    /* A directory: trailing slash, type 5, size 0 whatever the caller passed. */
    ASSERT_EQ(tarCreateHeader(header, "base/1", nullptr, 4096, S_IFDIR | 0700, 0, 0, 0),
              TAR_OK);
    EXPECT_STREQ(header, "base/1/");
    EXPECT_EQ(header[TAR_OFFSET_TYPEFLAG], '5');
    EXPECT_EQ(read_tar_number(&header[TAR_OFFSET_SIZE], 12), 0u);

    /* A 99-byte directory name fills the field, the slash last and no terminator. */
    std::string long_name(99, 'd');
    ASSERT_EQ(tarCreateHeader(header, long_name.c_str(), nullptr, 0, S_IFDIR | 0700, 0, 0, 0),
              TAR_OK);
    EXPECT_EQ(field_text(header, 0, 100), long_name + "/");
    EXPECT_EQ(field_text(header, TAR_OFFSET_MODE, 8), "0000700 ");

    /* A tablespace link. */
    ASSERT_EQ(tarCreateHeader(header, "qz_tblspc/16384", "/srv/space", 0, S_IFLNK | 0777, 0, 0,
                              0),
              TAR_OK);
    EXPECT_STREQ(header, "qz_tblspc/16384/");
    EXPECT_EQ(header[TAR_OFFSET_TYPEFLAG], '2');
    EXPECT_STREQ(&header[TAR_OFFSET_LINKNAME], "/srv/space");
    EXPECT_EQ(read_tar_number(&header[TAR_OFFSET_SIZE], 12), 0u);

    /* Names and targets of 100 bytes are refused and nothing is written. */
    memset(header, 'z', sizeof(header));
    std::string hundred(100, 'n');
    EXPECT_EQ(tarCreateHeader(header, hundred.c_str(), nullptr, 0, S_IFREG | 0600, 0, 0, 0),
              TAR_NAME_TOO_LONG);
    EXPECT_EQ(tarCreateHeader(header, "link", hundred.c_str(), 0, S_IFLNK | 0777, 0, 0, 0),
              TAR_SYMLINK_TOO_LONG);
    EXPECT_EQ(header[0], 'z');
}

TEST(TarHeader, Checksum)
{
    char header[TAR_BLOCK_SIZE];

    ASSERT_EQ(tarCreateHeader(header, "global/qz_control", nullptr, 8192, S_IFREG | 0600, 1000,
                              1000, 1700000000),
              TAR_OK);
    int stored = (int) read_tar_number(&header[TAR_OFFSET_CHECKSUM], 8);
    EXPECT_EQ(header[TAR_OFFSET_CHECKSUM + 7], ' ');

    /* The stored value is the plain byte sum with its own field as eight blanks... */
    int sum = 0;
    for (int i = 0; i < TAR_BLOCK_SIZE; i++)
        sum += (i >= TAR_OFFSET_CHECKSUM && i < TAR_OFFSET_CHECKSUM + 8)
                   ? ' '
                   : (unsigned char) header[i];
    EXPECT_EQ(stored, sum);

    /* ...and does not depend on what the field holds. */
    memset(&header[TAR_OFFSET_CHECKSUM], 0xFF, 8);
    EXPECT_EQ(tarChecksum(header), stored);

    /* Bytes with the high bit count as unsigned. */
    header[TAR_OFFSET_PREFIX] = (char) 0xE9;
    EXPECT_EQ(tarChecksum(header), stored + 0xE9);
}

/*
 * An archive written with these headers, read by GNU tar: the listing shows every member
 * with its size and owner (base-256 ones included), and extraction recreates the small
 * members. The 8 GiB member's body is a hole in a sparse archive file, skipped by seeking.
 */
class TarArchive : public testing::Test
{
  protected:
    std::string directory;

    void SetUp() override
    {
        char pattern[256];
        make_scratch_dir_into("tar_test_", pattern, sizeof(pattern));
        directory = pattern;
    }

    void TearDown() override
    {
        rmtree(directory.c_str(), true);
    }
};

static void
append_member(FILE *archive, const char *name, const char *target, const std::string &body,
              int64 size, mode_t mode, uid_t uid)
{
    char header[TAR_BLOCK_SIZE];

    ASSERT_EQ(tarCreateHeader(header, name, target, size, mode, uid, 100, 1700000000), TAR_OK);
    ASSERT_EQ(fwrite(header, 1, TAR_BLOCK_SIZE, archive), (size_t) TAR_BLOCK_SIZE);
    if (!S_ISREG(mode))
        return;
    if (!body.empty()) {
        ASSERT_EQ(fwrite(body.data(), 1, body.size(), archive), body.size());
    }
    /* A larger body than given is left as a hole; then pad to a whole block. */
    int64 padded = (size + TAR_BLOCK_SIZE - 1) / TAR_BLOCK_SIZE * TAR_BLOCK_SIZE;
    ASSERT_EQ(fseeko(archive, padded - (int64) body.size(), SEEK_CUR), 0);
}

TEST_F(TarArchive, GnuTarListsAndExtracts)
{
    std::string path = directory + "/archive.tar";
    FILE *archive = fopen(path.c_str(), "wb");
    ASSERT_NE(archive, nullptr);

    std::string long_directory(99, 'd');
    const int64 eight_gib = (int64) 1 << 33;
    append_member(archive, "base", nullptr, "", 0, S_IFDIR | 0700, 100);
    append_member(archive, "base/1", nullptr, "", 0, S_IFDIR | 0700, 100);
    append_member(archive, "base/1/112", nullptr, "hello, archive\n", 15, S_IFREG | 0600, 100);
    append_member(archive, long_directory.c_str(), nullptr, "", 0, S_IFDIR | 0750, 100);
    append_member(archive, "bigowner", nullptr, "x", 1, S_IFREG | 0644, 2097152);
    append_member(archive, "big", nullptr, "", eight_gib, S_IFREG | 0600, 100);
    /* End of archive: two zero blocks. */
    char zeros[2 * TAR_BLOCK_SIZE] = {0};
    ASSERT_EQ(fwrite(zeros, 1, sizeof(zeros), archive), sizeof(zeros));
    ASSERT_EQ(fclose(archive), 0);

    ProgramResult listing =
        run_program("/usr/bin/tar", {"--numeric-owner", "-tvf", path});
    ASSERT_EQ(listing.exit_status, 0) << listing.err;
    EXPECT_EQ(listing.err, "");

    /* Each line: mode, uid/gid, size, date, time, name. */
    std::map<std::string, std::string> members;
    std::istringstream lines(listing.out);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string mode, owner, size, date, time, name;
        words >> mode >> owner >> size >> date >> time >> name;
        members[name] = mode + " " + owner + " " + size;
    }
    std::map<std::string, std::string> expected = {
        {"base/", "drwx------ 100/100 0"},
        {"base/1/", "drwx------ 100/100 0"},
        {"base/1/112", "-rw------- 100/100 15"},
        {long_directory + "/", "drwxr-x--- 100/100 0"},
        {"bigowner", "-rw-r--r-- 2097152/100 1"},
        {"big", "-rw------- 100/100 " + std::to_string(eight_gib)},
    };
    EXPECT_EQ(members, expected) << listing.out;

    std::string target = directory + "/out";
    ASSERT_EQ(mkdir(target.c_str(), 0700), 0);
    ProgramResult extraction = run_program(
        "/usr/bin/tar", {"--no-same-owner", "--exclude=big", "-xf", path, "-C", target});
    ASSERT_EQ(extraction.exit_status, 0) << extraction.err;

    struct stat info;
    ASSERT_EQ(stat((target + "/base/1").c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    ASSERT_EQ(stat((target + "/" + long_directory).c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 07777, 0750u);
    ASSERT_EQ(stat((target + "/base/1/112").c_str(), &info), 0);
    EXPECT_EQ(info.st_size, 15);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_EQ(info.st_mtime, 1700000000);
    FILE *member = fopen((target + "/base/1/112").c_str(), "rb");
    ASSERT_NE(member, nullptr);
    char contents[32] = {0};
    EXPECT_EQ(fread(contents, 1, sizeof(contents), member), 15u);
    fclose(member);
    EXPECT_STREQ(contents, "hello, archive\n");
    EXPECT_EQ(stat((target + "/big").c_str(), &info), -1);
}
