/*
 * config_info_fe_test.cpp
 *    The client build of the build-configuration list (what the build-configuration program
 *    prints): the same 25 pairs, directories computed from the executable's location.
 */
#include <gtest/gtest.h>

#include "qz_frontend.h"

#include <string>

#include "common/config_info.h"

TEST(ConfigInfoClientTest, SameListAsTheServer)
{
    size_t count = 0;
    ConfigDataItem *items = get_configdata("/usr/local/norvex/bin/qz_config", &count);
    ASSERT_EQ(count, 25u);
    EXPECT_STREQ(items[0].name, "BINDIR");
    EXPECT_STREQ(items[0].setting, "/usr/local/norvex/bin");
    EXPECT_STREQ(items[10].name, "SHAREDIR");
    EXPECT_STREQ(items[10].setting, "/usr/local/norvex/share");
    EXPECT_STREQ(items[24].name, "VANTIX_EDITION");
    EXPECT_STREQ(items[24].setting, "Tarnwick");
    for (size_t i = 0; i < count; i++) {
        pfree(items[i].name);
        pfree(items[i].setting);
    }
    pfree(items);
}
