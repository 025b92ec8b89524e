/*
 * win32file_test.cpp
 *    The file and directory services: opening, status with 64-bit times, positioned I/O on
 *    64-bit offsets, seek and tell, rename and unlink of open files, symbolic links,
 *    recursive directory creation and emptiness checks.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <string>
#include <sys/time.h>
#include <sys/wait.h>

#include "common/dirutils.h"
#include "scratch_root.h"

class FileServices : public testing::Test
{
protected:
    void SetUp() override
    {
        make_scratch_dir_into("qz_files_", directory, sizeof(directory));
    }
    void TearDown() override { rmtree(directory, true); }

    std::string path(const char *name) const { return std::string(directory) + "/" + name; }

    char directory[64];
};

TEST_F(FileServices, OpenCreatesWithTheGivenMode)
{
    std::string file = path("created");
    mode_t saved_mask = umask(0);
    int fd = qzwin32_open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_BINARY, 0640);
    umask(saved_mask);
    ASSERT_GE(fd, 0);
    close(fd);

    struct stat st;
    ASSERT_EQ(_qzstat64(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    /* O_EXCL refuses an existing file; a missing file without O_CREAT is ENOENT. */
    EXPECT_EQ(qzwin32_open(file.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600), -1);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(qzwin32_open(path("missing").c_str(), O_RDONLY), -1);
    EXPECT_EQ(errno, ENOENT);
}

TEST_F(FileServices, StreamModes)
{
    std::string file = path("stream");

    FILE *stream = qzwin32_fopen(file.c_str(), "w");
    ASSERT_NE(stream, nullptr);
    fputs("first\n", stream);
    fclose(stream);

    stream = qzwin32_fopen(file.c_str(), "a");
    ASSERT_NE(stream, nullptr);
    fputs("second\n", stream);
    fclose(stream);

    stream = qzwin32_fopen(file.c_str(), "rb");
    ASSERT_NE(stream, nullptr);
    char text[64] = "";
    size_t length = fread(text, 1, sizeof(text) - 1, stream);
    text[length] = '\0';
    fclose(stream);
    EXPECT_STREQ(text, "first\nsecond\n");

    /* "w+" truncates and reads back what it wrote. */
    stream = qzwin32_fopen(file.c_str(), "w+");
    ASSERT_NE(stream, nullptr);
    fputs("x", stream);
    rewind(stream);
    EXPECT_EQ(fgetc(stream), 'x');
    EXPECT_EQ(fgetc(stream), EOF);
    fclose(stream);

    EXPECT_EQ(qzwin32_fopen(path("missing").c_str(), "r"), nullptr);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(qzwin32_fopen(file.c_str(), "q"), nullptr);
    EXPECT_EQ(errno, EINVAL);
}

/* Offsets beyond 2 GiB and 4 GiB reach the right bytes of a sparse file. */
TEST_F(FileServices, PositionedIoBeyondFourGigabytes)
{
    std::string file = path("sparse");
    int fd = qzwin32_open(file.c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);

    const int64 offsets[] = {INT64CONST(0x80000000) + 17, INT64CONST(0x100000000) + 3,
                             INT64CONST(0x2C0000000)};
    for (int64 offset : offsets) {
        char text[32];
        qz_snprintf(text, sizeof(text), "at %lld", (long long) offset);
        ASSERT_EQ(qz_pwrite(fd, text, strlen(text), offset), (ssize_t) strlen(text));
    }
    for (int64 offset : offsets) {
        char expected[32];
        char text[32] = "";
        qz_snprintf(expected, sizeof(expected), "at %lld", (long long) offset);
        ASSERT_EQ(qz_pread(fd, text, strlen(expected), offset), (ssize_t) strlen(expected));
        EXPECT_STREQ(text, expected);
    }

    struct stat st;
    ASSERT_EQ(_qzfstat64(fd, &st), 0);
    EXPECT_GT((int64) st.st_size, INT64CONST(0x2C0000000));

    /* At and beyond the end of the file a read gives 0. */
    char byte;
    EXPECT_EQ(qz_pread(fd, &byte, 1, st.st_size), 0);
    EXPECT_EQ(qz_pread(fd, &byte, 1, st.st_size + 100), 0);
    /* The descriptor's own position is not moved. */
    EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 0);
    close(fd);
}

TEST_F(FileServices, SeekAndTellWithLargeOffsets)
{
    std::string file = path("seek");
    FILE *stream = qzwin32_fopen(file.c_str(), "w+");
    ASSERT_NE(stream, nullptr);

    const int64 offset = INT64CONST(0x180000000);
    ASSERT_EQ(_qzfseeko64(stream, offset, SEEK_SET), 0);
    fputc('z', stream);
    EXPECT_EQ(_qzftello64(stream), offset + 1);
    ASSERT_EQ(_qzfseeko64(stream, -1, SEEK_CUR), 0);
    EXPECT_EQ(fgetc(stream), 'z');
    fclose(stream);

    /* Only files have positions. */
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    FILE *pipe_stream = fdopen(pipe_fds[0], "r");
    EXPECT_EQ(_qzfseeko64(pipe_stream, 0, SEEK_SET), -1);
    EXPECT_EQ(errno, ESPIPE);
    EXPECT_EQ(_qzftello64(pipe_stream), -1);
    EXPECT_EQ(errno, ESPIPE);
    fclose(pipe_stream);
    close(pipe_fds[1]);
}

/* Status times are 64-bit seconds: a modification time after 2038 survives. */
TEST_F(FileServices, StatusTimesAfter2038)
{
    std::string file = path("future");
    int fd = qzwin32_open(file.c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    close(fd);

    const time_t year_2040 = (time_t) INT64CONST(2208988800); /* 2040-01-01 00:00 UTC */
    struct timespec times[2] = {{year_2040, 0}, {year_2040 + 60, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);

    struct stat st;
    ASSERT_EQ(_qzstat64(file.c_str(), &st), 0);
    EXPECT_EQ((int64) st.st_atime, (int64) year_2040);
    EXPECT_EQ((int64) st.st_mtime, (int64) year_2040 + 60);
    EXPECT_GT((int64) st.st_mtime, (int64) INT32_MAX);

    /* The time of day carries 64-bit seconds too. */
    struct timeval now;
    ASSERT_EQ(gettimeofday(&now, nullptr), 0);
    static_assert(sizeof(now.tv_sec) == 8, "64-bit seconds");
    static_assert(sizeof(st.st_mtime) == 8, "64-bit file times");
}

TEST_F(FileServices, StatusOfDescriptorsAndLinks)
{
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    struct stat st;
    ASSERT_EQ(_qzfstat64(pipe_fds[0], &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(st.st_nlink, 1u);
    EXPECT_EQ(_qzfstat64(pipe_fds[0], nullptr), -1);
    EXPECT_EQ(errno, EINVAL);
    close(pipe_fds[0]);
    close(pipe_fds[1]);

    std::string target = path("target_dir");
    std::string link = path("link");
    ASSERT_EQ(mkdir(target.c_str(), 0700), 0);
    ASSERT_EQ(qzsymlink(target.c_str(), link.c_str()), 0);

    ASSERT_EQ(_qzlstat64(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ((size_t) st.st_size, target.size());
    ASSERT_EQ(_qzstat64(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));

    char buffer[MAXQZPATH];
    EXPECT_EQ(qzreadlink(link.c_str(), buffer, sizeof(buffer)), (int) target.size());
    EXPECT_EQ(std::string(buffer), target);
    /* A buffer too small to hold the target and its terminator is refused. */
    EXPECT_EQ(qzreadlink(link.c_str(), buffer, target.size()), -1);
    EXPECT_EQ(errno, ENAMETOOLONG);
    /* Not a link. */
    EXPECT_EQ(qzreadlink(target.c_str(), buffer, sizeof(buffer)), -1);
    EXPECT_EQ(errno, EINVAL);

    /* A link whose target is gone is still a link; following it fails. */
    ASSERT_EQ(rmdir(target.c_str()), 0);
    ASSERT_EQ(_qzlstat64(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(_qzstat64(link.c_str(), &st), -1);
    EXPECT_EQ(errno, ENOENT);

    /* A chain of links that loops is ELOOP. */
    std::string a = path("loop_a"), b = path("loop_b");
    ASSERT_EQ(qzsymlink(a.c_str(), b.c_str()), 0);
    ASSERT_EQ(qzsymlink(b.c_str(), a.c_str()), 0);
    EXPECT_EQ(_qzstat64(a.c_str(), &st), -1);
    EXPECT_EQ(errno, ELOOP);
}

/* Another holder of a file keeps using it while it is renamed over and unlinked. */
TEST_F(FileServices, RenameAndUnlinkWhileOpen)
{
    std::string file = path("held");
    std::string other = path("other");
    int fd = qzwin32_open(file.c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(qz_pwrite(fd, "held", 4, 0), 4);

    int other_fd = qzwin32_open(other.c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(other_fd, 0);
    ASSERT_EQ(qz_pwrite(other_fd, "new!", 4, 0), 4);
    close(other_fd);

    /* Replace the held file: the rename succeeds at once. */
    ASSERT_EQ(qzrename(other.c_str(), file.c_str()), 0);
    char text[5] = "";
    ASSERT_EQ(qz_pread(fd, text, 4, 0), 4);
    EXPECT_STREQ(text, "held");

    ASSERT_EQ(qzunlink(file.c_str()), 0);
    EXPECT_EQ(access(file.c_str(), F_OK), -1);
    ASSERT_EQ(qz_pwrite(fd, "more", 4, 4), 4);
    close(fd);

    EXPECT_EQ(qzunlink(file.c_str()), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(qzrename(file.c_str(), other.c_str()), -1);
    EXPECT_EQ(errno, ENOENT);
}

TEST_F(FileServices, UnlinkRemovesTheLinkNotTheTarget)
{
    std::string target = path("kept");
    std::string link = path("link");
    ASSERT_EQ(mkdir(target.c_str(), 0700), 0);
    ASSERT_EQ(qzsymlink(target.c_str(), link.c_str()), 0);
    ASSERT_EQ(qzunlink(link.c_str()), 0);
    struct stat st;
    EXPECT_EQ(_qzlstat64(link.c_str(), &st), -1);
    EXPECT_EQ(_qzstat64(target.c_str(), &st), 0);
}

TEST_F(FileServices, MkdirP)
{
    /* Creates every missing level and drops a trailing "/" from the caller's string. */
    std::string nested = path("a/b/c/");
    char buffer[MAXQZPATH];
    strlcpy(buffer, nested.c_str(), sizeof(buffer));
    ASSERT_EQ(qz_mkdir_p(buffer, 0700), 0);
    EXPECT_EQ(std::string(buffer), path("a/b/c"));
    struct stat st;
    ASSERT_EQ(stat(path("a/b/c").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));

    /* Existing directories are fine. */
    strlcpy(buffer, path("a/b").c_str(), sizeof(buffer));
    EXPECT_EQ(qz_mkdir_p(buffer, 0700), 0);

    /* A regular file on the way is ENOTDIR; at the end, EEXIST. */
    int fd = qzwin32_open(path("a/file").c_str(), O_WRONLY | O_CREAT, 0600);
    close(fd);
    strlcpy(buffer, path("a/file/x").c_str(), sizeof(buffer));
    EXPECT_EQ(qz_mkdir_p(buffer, 0700), -1);
    EXPECT_EQ(errno, ENOTDIR);
    strlcpy(buffer, path("a/file").c_str(), sizeof(buffer));
    EXPECT_EQ(qz_mkdir_p(buffer, 0700), -1);
    EXPECT_EQ(errno, EEXIST);
}

/* A restrictive creation mask does not stop the intermediate levels, and comes back. */
TEST_F(FileServices, MkdirPUnderRestrictiveMask)
{
    mode_t saved_mask = umask(0777);
    char buffer[MAXQZPATH];
    strlcpy(buffer, path("m/n/o").c_str(), sizeof(buffer));
    int rc = qz_mkdir_p(buffer, 0700);
    mode_t mask_after = umask(saved_mask);

    EXPECT_EQ(rc, 0);
    EXPECT_EQ(mask_after, 0777u);
    struct stat st;
    ASSERT_EQ(stat(path("m/n").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & (S_IWUSR | S_IXUSR), (mode_t) (S_IWUSR | S_IXUSR));
    /* The last level gets the caller's mode under the caller's mask. */
    ASSERT_EQ(stat(path("m/n/o").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0u);
    chmod(path("m/n/o").c_str(), 0700);
}

/*
 * Processes creating the same directories at once all succeed: a level that another
 * process creates between the check and the creation is there, as asked.
 */
TEST_F(FileServices, MkdirPRacingProcesses)
{
    const int processes = 8;
    const int rounds = 300;
    int start[2];
    ASSERT_EQ(pipe(start), 0);

    pid_t children[processes];
    for (int i = 0; i < processes; i++) {
        children[i] = fork();
        ASSERT_GE(children[i], 0);
        if (children[i] == 0) {
            close(start[1]);
            char byte;
            /* Every process starts when the write end closes, so that the rounds overlap. */
            (void) !read(start[0], &byte, 1);
            int failures = 0;
            for (int round = 0; round < rounds; round++) {
                char buffer[MAXQZPATH];
                std::string nested = path(("r" + std::to_string(round) + "/a/b").c_str());
                strlcpy(buffer, nested.c_str(), sizeof(buffer));
                if (qz_mkdir_p(buffer, 0700) != 0)
                    failures++;
            }
            _exit(Min(failures, 100));
        }
    }
    close(start[0]);
    close(start[1]);

    int failures = 0;
    for (pid_t child : children) {
        int status;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        failures += WEXITSTATUS(status);
    }
    EXPECT_EQ(failures, 0);
    struct stat st;
    ASSERT_EQ(stat(path(("r" + std::to_string(rounds - 1) + "/a/b").c_str()).c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
}

TEST_F(FileServices, CheckDir)
{
    EXPECT_EQ(qz_check_dir(path("missing").c_str()), 0);

    std::string empty = path("empty");
    ASSERT_EQ(mkdir(empty.c_str(), 0700), 0);
    EXPECT_EQ(qz_check_dir(empty.c_str()), 1);

    /* Hidden entries and lost+found alone suggest a mount point; anything else wins. */
    int fd = qzwin32_open((empty + "/.hidden").c_str(), O_WRONLY | O_CREAT, 0600);
    close(fd);
    EXPECT_EQ(qz_check_dir(empty.c_str()), 2);
    ASSERT_EQ(mkdir((empty + "/lost+found").c_str(), 0700), 0);
    EXPECT_EQ(qz_check_dir(empty.c_str()), 2);
    std::string mount = path("mount");
    ASSERT_EQ(mkdir(mount.c_str(), 0700), 0);
    ASSERT_EQ(mkdir((mount + "/lost+found").c_str(), 0700), 0);
    EXPECT_EQ(qz_check_dir(mount.c_str()), 3);
    fd = qzwin32_open((mount + "/file").c_str(), O_WRONLY | O_CREAT, 0600);
    close(fd);
    EXPECT_EQ(qz_check_dir(mount.c_str()), 4);

    /* Not a directory. */
    EXPECT_EQ(qz_check_dir((empty + "/.hidden").c_str()), -1);
    EXPECT_EQ(errno, ENOTDIR);
}
