/*
 * path_test.cpp
 *    Canonical paths, component operations, program names, absolute paths and the
 *    installation directories found from the executable's location.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <string>

#include "qz_config_build.h"
#include "common/dirutils.h"
#include "error_capture.h"
#include "scratch_root.h"

static std::string
canonical(const char *input)
{
    char buffer[MAXQZPATH];

    strlcpy(buffer, input, sizeof(buffer));
    canonicalize_path(buffer);
    return buffer;
}

TEST(CanonicalizePath, Table)
{
    static const struct
    {
        const char *input;
        const char *expected;
    } cases[] = {
        {"", ""},
        {"/", "/"},
        {".", "."},
        {"./", "."},
        {"a/./b/../c/", "a/c"},
        {"/../x", "/x"},
        {"/..", "/"},
        {"/a/b/../../..", "/"},
        {"/a/b/../../../c", "/c"},
        {"../a/../..", "../.."},
        {"a/..", "."},
        {"a/../..", ".."},
        {"a/b/../../../c", "../c"},
        {"../../a/b/..", "../../a"},
        {"//srv//share///x//", "/srv/share/x"},
        {"/a/", "/a"},
        {"a//b", "a/b"},
        {"a/b/c/../../d", "a/d"},
        {"./a/./", "a"},
        {"/a/./b/./.", "/a/b"},
        {"..", ".."},
        {"a/...", "a/..."},
        {"a/..b/c", "a/..b/c"},
        /* Backslashes are ordinary file-name bytes in POSIX paths. */
        {"a\\b", "a\\b"},
    };

    for (const auto &c : cases)
        EXPECT_EQ(canonical(c.input), c.expected) << "input: \"" << c.input << "\"";
}

TEST(CanonicalizePath, IsIdempotent)
{
    static const char *const inputs[] = {"../a/./b/..", "/x/../y/./z/", "a/b/../../../c",
                                         "//a//b", "."};

    for (const char *input : inputs) {
        std::string once = canonical(input);
        EXPECT_EQ(canonical(once.c_str()), once) << input;
    }
}

TEST(PathComponents, ParentDirectory)
{
    static const struct
    {
        const char *input;
        const char *expected;
    } cases[] = {
        {"/a/b", "/a"}, {"/a", "/"}, {"a", ""}, {"a//b/", "a"}, {"/", "/"}, {"", ""},
        {"/a/b/", "/a"},
    };

    for (const auto &c : cases) {
        char buffer[MAXQZPATH];
        strlcpy(buffer, c.input, sizeof(buffer));
        get_parent_directory(buffer);
        EXPECT_STREQ(buffer, c.expected) << c.input;
    }
}

TEST(PathComponents, JoinPathComponents)
{
    char buffer[MAXQZPATH];

    join_path_components(buffer, "", "x");
    EXPECT_STREQ(buffer, "x");
    join_path_components(buffer, "/a", "b");
    EXPECT_STREQ(buffer, "/a/b");
    join_path_components(buffer, "a", "");
    EXPECT_STREQ(buffer, "a");

    /* The same buffer as head. */
    strlcpy(buffer, "/base", sizeof(buffer));
    join_path_components(buffer, buffer, "tail");
    EXPECT_STREQ(buffer, "/base/tail");

    /* Bounded to MAXQZPATH bytes. */
    std::string long_head(MAXQZPATH - 3, 'h');
    join_path_components(buffer, long_head.c_str(), "tail");
    EXPECT_EQ(strlen(buffer), (size_t) MAXQZPATH - 1);
    EXPECT_EQ(std::string(buffer).substr(MAXQZPATH - 3), "/t");
}

TEST(PathComponents, Separators)
{
    EXPECT_EQ(first_dir_separator("abc"), nullptr);
    const char *path = "a/b/c";
    EXPECT_EQ(first_dir_separator(path), path + 1);
    EXPECT_EQ(last_dir_separator(path), path + 3);
    const char *list = "/usr/bin:/bin";
    EXPECT_EQ(first_path_var_separator(list), list + 8);
    EXPECT_EQ(first_path_var_separator("/usr/bin"), nullptr);
    EXPECT_FALSE(has_drive_prefix("C:/x"));
}

TEST(PathPredicates, Table)
{
    EXPECT_FALSE(path_is_prefix_of_path("/a", "/ab"));
    EXPECT_TRUE(path_is_prefix_of_path("/a", "/a/b"));
    EXPECT_TRUE(path_is_prefix_of_path("/a", "/a"));
    EXPECT_FALSE(path_is_prefix_of_path("/a/b", "/a"));

    EXPECT_TRUE(path_contains_parent_reference(".."));
    EXPECT_TRUE(path_contains_parent_reference("../x"));
    EXPECT_FALSE(path_contains_parent_reference("..x"));
    EXPECT_FALSE(path_contains_parent_reference("x/.."));

    EXPECT_FALSE(path_is_relative_and_below_cwd("/abs"));
    EXPECT_FALSE(path_is_relative_and_below_cwd("../x"));
    EXPECT_TRUE(path_is_relative_and_below_cwd(canonical("abc/../x").c_str()));
    EXPECT_TRUE(path_is_relative_and_below_cwd("x/y"));
}

TEST(ProgramName, LastComponentWithoutExe)
{
    static const struct
    {
        const char *argv0;
        const char *expected;
    } cases[] = {
        {"/usr/local/bin/qzterm", "qzterm"},
        {"qzterm", "qzterm"},
        {"dir/qzterm.EXE", "qzterm"},
        {".exe", ".exe"},
        {"x.exe", "x"},
        {"dir/", ""},
    };

    for (const auto &c : cases) {
        const char *name = get_progname(c.argv0);
        EXPECT_STREQ(name, c.expected) << c.argv0;
        free((void *) name);
    }
}

TEST(AbsolutePath, RelativeAndAbsolute)
{
    char cwd[MAXQZPATH];
    ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);

    EXPECT_EQ(make_absolute_path(nullptr), nullptr);

    char *result = make_absolute_path("/x/./y/../z/");
    EXPECT_STREQ(result, "/x/z");
    free(result);

    result = make_absolute_path("sub/../file");
    EXPECT_EQ(std::string(result), canonical((std::string(cwd) + "/file").c_str()));
    free(result);
}

/* A current directory longer than the first buffer makes the buffer grow. */
TEST(AbsolutePath, DeepCurrentDirectory)
{
    char saved_cwd[MAXQZPATH];
    ASSERT_NE(getcwd(saved_cwd, sizeof(saved_cwd)), nullptr);

    char base[256];
    make_scratch_dir_into("qz_abs_", base, sizeof(base));
    ASSERT_EQ(chdir(base), 0);
    std::string component(200, 'd');
    std::string expected = base;
    for (int i = 0; i < 8; i++) {
        ASSERT_EQ(mkdir(component.c_str(), 0700), 0);
        ASSERT_EQ(chdir(component.c_str()), 0);
        expected += "/" + component;
    }

    char *result = make_absolute_path("leaf");
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(std::string(result), expected + "/leaf");
    free(result);

    ASSERT_EQ(chdir(saved_cwd), 0);
    /* Deeper than a path buffer: rmtree cannot reach the bottom. */
    std::string remove = std::string("rm -rf ") + base;
    ASSERT_EQ(system(remove.c_str()), 0);
}

TEST(AbsolutePath, RemovedCurrentDirectoryIsAnError)
{
    char saved_cwd[MAXQZPATH];
    ASSERT_NE(getcwd(saved_cwd, sizeof(saved_cwd)), nullptr);
    char base[256];
    make_scratch_dir_into("qz_gone_", base, sizeof(base));
    ASSERT_EQ(chdir(base), 0);
    ASSERT_EQ(rmdir(base), 0);

    ErrorData *edata = capture_error([] { (void) make_absolute_path("x"); });
    ASSERT_NE(edata, nullptr);
    EXPECT_STREQ(edata->message, "could not get current working directory: No such file or directory");
    ASSERT_EQ(chdir(saved_cwd), 0);
}

TEST(HomePath, ApplicationDataDirectory)
{
    struct Case
    {
        const char *appdata;
        const char *config_home;
        const char *home;
        const char *expected;
    } cases[] = {
        {"/home/u/appdata", "/home/u/cfg", "/home/u", "/home/u/appdata/norvexdb"},
        {nullptr, "/home/u/cfg", "/home/u", "/home/u/cfg/norvexdb"},
        {nullptr, "relative/cfg", "/home/u", "/home/u/.config/norvexdb"},
        {"", nullptr, "/home/u", "/home/u/.config/norvexdb"},
        {nullptr, nullptr, "/home/u", "/home/u/.config/norvexdb"},
    };
    const char *saved_home = getenv("HOME");
    std::string home_copy = saved_home != nullptr ? saved_home : "";

    for (const Case &c : cases) {
        char buffer[MAXQZPATH];
        auto set_or_unset = [](const char *name, const char *value) {
            if (value != nullptr)
                setenv(name, value, 1);
            else
                unsetenv(name);
        };
        set_or_unset("APPDATA", c.appdata);
        set_or_unset("XDG_CONFIG_HOME", c.config_home);
        set_or_unset("HOME", c.home);
        EXPECT_TRUE(get_home_path(buffer));
        EXPECT_STREQ(buffer, c.expected);
    }
    unsetenv("APPDATA");
    unsetenv("XDG_CONFIG_HOME");
    if (saved_home != nullptr)
        setenv("HOME", home_copy.c_str(), 1);
}

/* The installation tree is found from the executable's directory, wherever it was moved. */
TEST(InstallDirectories, RelativeToExecutable)
{
    char buffer[MAXQZPATH];

    get_share_path("/opt/db18/bin/norvex", buffer);
    EXPECT_EQ(std::string(buffer), "/opt/db18/" QZ_SHAREDIR);
    get_lib_path("/opt/db18/bin/norvex", buffer);
    EXPECT_EQ(std::string(buffer), "/opt/db18/" QZ_LIBDIR);
    get_pkglib_path("/opt/db18/bin/norvex", buffer);
    EXPECT_EQ(std::string(buffer), "/opt/db18/" QZ_PKGLIBDIR);
    get_etc_path("/opt/db18/bin/norvex", buffer);
    EXPECT_EQ(std::string(buffer), "/opt/db18/" QZ_SYSCONFDIR);
    get_locale_path("/opt/db18/bin/norvex", buffer);
    EXPECT_EQ(std::string(buffer), "/opt/db18/" QZ_LOCALEDIR);
    get_includeserver_path("/opt/db18/bin/norvex", buffer);
    EXPECT_EQ(std::string(buffer), "/opt/db18/" QZ_INCLUDEDIRSERVER);

    /* A non-canonical executable path is canonicalised first. */
    get_share_path("/opt//db18/./bin/norvex", buffer);
    EXPECT_EQ(std::string(buffer), "/opt/db18/" QZ_SHAREDIR);
}

TEST(InstallDirectories, ExecutableOutsideAnInstallTreeUsesCompiledIn)
{
    char buffer[MAXQZPATH];
    char expected[MAXQZPATH];

    strlcpy(expected, QZ_INSTALL_PREFIX "/" QZ_SHAREDIR, sizeof(expected));
    canonicalize_path(expected);

    get_share_path("/tools/norvex", buffer);
    EXPECT_STREQ(buffer, expected);
    /* "xbin" only ends like "bin"; the match must start at a separator. */
    get_share_path("/opt/xbin/norvex", buffer);
    EXPECT_STREQ(buffer, expected);
    /* Case matters in POSIX paths. */
    get_share_path("/opt/BIN/norvex", buffer);
    EXPECT_STREQ(buffer, expected);
}
