/*
 * file_utils_test.cpp
 *    Directory entry types, vectored writes that finish short writes, zero fills, recursive
 *    removal and directory listings.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <algorithm>
#include <string>
#include <vector>
#include <sys/resource.h>
#include <sys/wait.h>

#include "common/dirutils.h"
#include "common/file_utils.h"
#include "error_capture.h"
#include "scratch_root.h"

class FileUtilities : public testing::Test
{
protected:
    void SetUp() override
    {
        make_scratch_dir_into("qz_futil_", directory, sizeof(directory));
    }
    void TearDown() override
    {
        std::string remove = std::string("rm -rf ") + directory;
        (void) system(remove.c_str());
    }

    std::string path(const std::string &name) const { return std::string(directory) + "/" + name; }
    void touch(const std::string &name) const
    {
        int fd = qzwin32_open(path(name).c_str(), O_WRONLY | O_CREAT, 0600);
        ASSERT_GE(fd, 0);
        close(fd);
    }

    char directory[64];
};

TEST_F(FileUtilities, DirentTypes)
{
    touch("file");
    ASSERT_EQ(mkdir(path("dir").c_str(), 0700), 0);
    ASSERT_EQ(symlink(path("dir").c_str(), path("link_to_dir").c_str()), 0);
    ASSERT_EQ(symlink(path("gone").c_str(), path("dangling").c_str()), 0);

    struct dirent entry;
    memset(&entry, 0, sizeof(entry));

    static const struct
    {
        const char *name;
        unsigned char d_type;
        bool follow;
        QzFileType expected;
    } cases[] = {
        /* The scan's answer is taken as it is. */
        {"file", DT_REG, false, QZFILETYPE_REG},
        {"dir", DT_DIR, false, QZFILETYPE_DIR},
        {"link_to_dir", DT_LNK, false, QZFILETYPE_LNK},
        /* Links to be followed, and unknown types, are looked at. */
        {"link_to_dir", DT_LNK, true, QZFILETYPE_DIR},
        {"file", DT_UNKNOWN, false, QZFILETYPE_REG},
        {"dir", DT_UNKNOWN, true, QZFILETYPE_DIR},
        {"link_to_dir", DT_UNKNOWN, false, QZFILETYPE_LNK},
        {"dangling", DT_UNKNOWN, false, QZFILETYPE_LNK},
    };
    for (const auto &c : cases) {
        entry.d_type = c.d_type;
        EXPECT_EQ(get_dirent_type(path(c.name).c_str(), &entry, c.follow, WARNING), c.expected)
            << c.name;
    }

    /* A file that cannot be examined is reported at the caller's level. */
    entry.d_type = DT_LNK;
    EXPECT_EQ(get_dirent_type(path("dangling").c_str(), &entry, true, WARNING),
              QZFILETYPE_ERROR);
    entry.d_type = DT_UNKNOWN;
    std::string missing = path("missing");
    ErrorData *edata = capture_error(
        [&] { (void) get_dirent_type(missing.c_str(), &entry, false, ERROR); });
    ASSERT_NE(edata, nullptr);
    EXPECT_EQ(std::string(edata->message),
              "could not stat file \"" + missing + "\": No such file or directory");
}

TEST(RemainingIovec, SkipsAndShortens)
{
    char a[4], b[6], c[3];
    struct iovec source[4] = {{a, sizeof(a)}, {nullptr, 0}, {b, sizeof(b)}, {c, sizeof(c)}};
    struct iovec destination[4];

    /* Part of the first vector. */
    ASSERT_EQ(compute_remaining_iovec(destination, source, 4, 1), 4);
    EXPECT_EQ(destination[0].iov_base, (void *) (a + 1));
    EXPECT_EQ(destination[0].iov_len, 3u);

    /* The first vector and the empty one went through; part of b. */
    ASSERT_EQ(compute_remaining_iovec(destination, source, 4, 6), 2);
    EXPECT_EQ(destination[0].iov_base, (void *) (b + 2));
    EXPECT_EQ(destination[0].iov_len, 4u);
    EXPECT_EQ(destination[1].iov_base, (void *) c);

    /* Exactly up to a vector boundary: the empty vector is skipped too. */
    ASSERT_EQ(compute_remaining_iovec(destination, source, 4, 4), 2);
    EXPECT_EQ(destination[0].iov_base, (void *) b);
    EXPECT_EQ(destination[0].iov_len, 6u);

    /* Everything. */
    EXPECT_EQ(compute_remaining_iovec(destination, source, 4, 13), 0);

    /* In place. */
    ASSERT_EQ(compute_remaining_iovec(source, source, 4, 5), 2);
    EXPECT_EQ(source[0].iov_base, (void *) (b + 1));
    EXPECT_EQ(source[0].iov_len, 5u);
}

/* Every vector arrives whole and in order at a 64-bit offset, empty vectors included. */
TEST_F(FileUtilities, VectoredWrite)
{
    std::string file = path("vectors");
    int fd = qzwin32_open(file.c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);

    std::vector<std::string> pieces = {"alpha", "", "beta", std::string(70000, 'x'), "omega"};
    struct iovec vectors[5];
    size_t total = 0;
    for (size_t i = 0; i < pieces.size(); i++) {
        vectors[i].iov_base = (void *) pieces[i].data();
        vectors[i].iov_len = pieces[i].size();
        total += pieces[i].size();
    }
    const int64 offset = INT64CONST(0x100000000) + 5;
    ASSERT_EQ(qz_pwritev_with_retry(fd, vectors, 5, offset), (ssize_t) total);

    std::string expected;
    for (const auto &piece : pieces)
        expected += piece;
    std::string actual(total, '\0');
    ASSERT_EQ(qz_pread(fd, actual.data(), total, offset), (ssize_t) total);
    EXPECT_EQ(actual, expected);
    close(fd);

    struct iovec too_many[QZ_IOV_MAX + 1];
    for (auto &vector : too_many)
        vector = {(void *) "z", 1};
    fd = qzwin32_open(file.c_str(), O_RDWR | O_TRUNC, 0600);
    EXPECT_EQ(qz_pwritev_with_retry(fd, too_many, QZ_IOV_MAX + 1, 0), -1);
    EXPECT_EQ(errno, EINVAL);
    struct stat st;
    ASSERT_EQ(fstat(fd, &st), 0);
    EXPECT_EQ(st.st_size, 0);
    close(fd);

    /* A write that fails reports -1 with the error. */
    fd = qzwin32_open(file.c_str(), O_RDONLY);
    EXPECT_EQ(qz_pwritev_with_retry(fd, vectors, 1, 0), -1);
    EXPECT_EQ(errno, EBADF);
    close(fd);
}

/*
 * A write cut short by the file-size limit is continued; the continuation then fails, and
 * the call reports the failure instead of the bytes that made it.
 */
TEST_F(FileUtilities, VectoredWriteContinuesAfterAShortWrite)
{
    std::string file = path("limited");
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = {100, 100};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
            _exit(90);
        int fd = qzwin32_open(file.c_str(), O_RDWR | O_CREAT, 0600);
        char first[60], second[60];
        memset(first, 'a', sizeof(first));
        memset(second, 'b', sizeof(second));
        struct iovec vectors[2] = {{first, sizeof(first)}, {second, sizeof(second)}};
        ssize_t result = qz_pwritev_with_retry(fd, vectors, 2, 0);
        struct stat st;
        fstat(fd, &st);
        _exit(result == -1 && errno == EFBIG && st.st_size == 100 ? 0 : 1);
    }
    int status;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(FileUtilities, ZeroFill)
{
    std::string file = path("zeros");
    int fd = qzwin32_open(file.c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    std::string ones(200000, '\1');
    ASSERT_EQ(qz_pwrite(fd, ones.data(), ones.size(), 0), (ssize_t) ones.size());

    /* 16 full blocks in one round and one byte in the next. */
    ASSERT_EQ(qz_pwrite_zeros(fd, 131073, 10), 131073);
    std::string contents(ones.size(), '\0');
    ASSERT_EQ(qz_pread(fd, contents.data(), contents.size(), 0), (ssize_t) contents.size());
    EXPECT_EQ(contents.substr(0, 10), std::string(10, '\1'));
    EXPECT_EQ(contents.substr(10, 131073), std::string(131073, '\0'));
    EXPECT_EQ(contents[10 + 131073], '\1');

    EXPECT_EQ(qz_pwrite_zeros(fd, 0, 0), 0);
    close(fd);

    fd = qzwin32_open(file.c_str(), O_RDONLY);
    EXPECT_EQ(qz_pwrite_zeros(fd, 100, 0), -1);
    close(fd);
}

TEST_F(FileUtilities, RmtreeRemovesLinksNotTheirTargets)
{
    ASSERT_EQ(mkdir(path("outside").c_str(), 0700), 0);
    touch("outside/keep");
    ASSERT_EQ(mkdir(path("tree").c_str(), 0700), 0);
    touch("tree/file");
    ASSERT_EQ(mkdir(path("tree/sub").c_str(), 0700), 0);
    ASSERT_EQ(mkdir(path("tree/sub/deeper").c_str(), 0700), 0);
    touch("tree/sub/deeper/file");
    ASSERT_EQ(symlink(path("outside").c_str(), path("tree/sub/link").c_str()), 0);
    ASSERT_EQ(symlink(path("nowhere").c_str(), path("tree/dangling").c_str()), 0);

    /* Without rmtopdir the top directory stays, empty. */
    ASSERT_TRUE(rmtree(path("tree").c_str(), false));
    EXPECT_EQ(qz_check_dir(path("tree").c_str()), 1);
    EXPECT_EQ(access(path("outside/keep").c_str(), F_OK), 0);

    touch("tree/again");
    ASSERT_TRUE(rmtree(path("tree").c_str(), true));
    EXPECT_EQ(qz_check_dir(path("tree").c_str()), 0);
}

TEST_F(FileUtilities, RmtreeReportsWhatItCannotRemove)
{
    EXPECT_FALSE(rmtree(path("missing").c_str(), true));

    /* Entries whose path would not fit a path buffer are left, with a warning. */
    std::string component(250, 'd');
    std::string deep = path("deep");
    ASSERT_EQ(mkdir(deep.c_str(), 0700), 0);
    std::string level = deep;
    for (int i = 0; i < 5; i++) {
        level += "/" + component;
        ASSERT_EQ(mkdir(level.c_str(), 0700), 0);
    }
    EXPECT_FALSE(rmtree(deep.c_str(), true));
    EXPECT_EQ(qz_check_dir(deep.c_str()), 4);
}

TEST_F(FileUtilities, DirectoryNames)
{
    char **names = qzfnames(directory);
    ASSERT_NE(names, nullptr);
    EXPECT_EQ(names[0], nullptr);
    qzfnames_cleanup(names);

    std::vector<std::string> expected;
    for (int i = 0; i < 450; i++) {
        std::string name = "f" + std::to_string(i);
        touch(name);
        expected.push_back(name);
    }
    ASSERT_EQ(mkdir(path(".hidden").c_str(), 0700), 0);
    expected.push_back(".hidden");

    names = qzfnames(directory);
    ASSERT_NE(names, nullptr);
    std::vector<std::string> found;
    for (char **name = names; *name != nullptr; name++)
        found.push_back(*name);
    qzfnames_cleanup(names);

    std::sort(found.begin(), found.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(found, expected);

    EXPECT_EQ(qzfnames(path("missing").c_str()), nullptr);
}
