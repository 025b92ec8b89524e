/*
 * config_info_test.cpp
 *    The build-configuration list: 25 pairs in a fixed order, directories computed from the
 *    executable's location (so a relocated installation reports where it is), the module
 *    makefile path, this build's facts, and an over-long executable path.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <string>
#include <vector>

#include "qz_config_build.h"
#include "common/config_info.h"

namespace {

std::vector<std::pair<std::string, std::string>>
config_of(const char *exec_path)
{
    size_t count = 0;
    ConfigDataItem *items = get_configdata(exec_path, &count);
    std::vector<std::pair<std::string, std::string>> result;
    for (size_t i = 0; i < count; i++) {
        result.emplace_back(items[i].name, items[i].setting);
        pfree(items[i].name);
        pfree(items[i].setting);
    }
    pfree(items);
    return result;
}

std::string
setting(const std::vector<std::pair<std::string, std::string>> &config, const std::string &name)
{
    for (const auto &[key, value] : config) {
        if (key == name)
            return value;
    }
    return "<missing>";
}

TEST(ConfigInfoTest, NamesComeInTheirFixedOrder)
{
    const char *expected[] = {"BINDIR",        "DOCDIR",     "HTMLDIR",           "INCLUDEDIR",
                              "PKGINCLUDEDIR", "INCLUDEDIR-SERVER", "LIBDIR",     "PKGLIBDIR",
                              "LOCALEDIR",     "MANDIR",     "SHAREDIR",          "SYSCONFDIR",
                              "QZXS",          "CONFIGURE",  "CC",                "CPPFLAGS",
                              "CFLAGS",        "CFLAGS_SL",  "LDFLAGS",           "LDFLAGS_EX",
                              "LDFLAGS_SL",    "LIBS",       "VERSION",           "VANTIX_VERSION",
                              "VANTIX_EDITION"};
    auto config = config_of("/inst/bin/norvex");
    ASSERT_EQ(config.size(), 25u);
    for (size_t i = 0; i < config.size(); i++)
        EXPECT_EQ(config[i].first, expected[i]) << i;
}

TEST(ConfigInfoTest, DirectoriesFollowTheExecutable)
{
    for (const char *prefix : {"/inst", "/opt/relocated/tree"}) {
        std::string top(prefix);
        auto config = config_of((top + "/bin/norvex").c_str());
        EXPECT_EQ(setting(config, "BINDIR"), top + "/bin");
        EXPECT_EQ(setting(config, "SHAREDIR"), top + "/share");
        EXPECT_EQ(setting(config, "LIBDIR"), top + "/lib");
        EXPECT_EQ(setting(config, "SYSCONFDIR"), top + "/etc");
        EXPECT_EQ(setting(config, "LOCALEDIR"), top + "/share/locale");
        EXPECT_EQ(setting(config, "INCLUDEDIR-SERVER"), top + "/include/norvexdb/server");
        EXPECT_EQ(setting(config, "QZXS"), top + "/lib/qzxs/src/makefiles/qzxs.mk");
    }
}

TEST(ConfigInfoTest, BuildFactsAndVersion)
{
    auto config = config_of("/inst/bin/norvex");
    EXPECT_EQ(setting(config, "VERSION"), "NorvexDB 18.3");
    EXPECT_EQ(setting(config, "VANTIX_VERSION"), "18.3");
    EXPECT_EQ(setting(config, "VANTIX_EDITION"), "Tarnwick");
    EXPECT_EQ(setting(config, "CC"), QZ_CONFIG_CC);
    EXPECT_NE(setting(config, "CFLAGS").find("-O2"), std::string::npos);
}

TEST(ConfigInfoTest, OverLongPathIsCutBeforeTheDirectoryIsTaken)
{
    /* 1,100 bytes: the cut at 1,023 falls inside the last component. */
    std::string path = "/" + std::string(1000, 'd') + "/bin/" + std::string(90, 'n');
    auto config = config_of(path.c_str());
    EXPECT_EQ(setting(config, "BINDIR"), "/" + std::string(1000, 'd') + "/bin");

    /* Cut inside a directory name, the directory is what precedes that component. */
    std::string deep = "/top/" + std::string(1030, 'e') + "/bin/norvex";
    EXPECT_EQ(setting(config_of(deep.c_str()), "BINDIR"), "/top");
}

} // namespace
