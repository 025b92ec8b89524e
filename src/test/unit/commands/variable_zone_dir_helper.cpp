/*
 * variable_zone_dir_helper.cpp
 *    Gives the tests of this program an installation tree of their own: share/timezone holds
 *    links to every zone file of the build tree, so the tests pin their zones by name, never
 *    the machine's own zone, and one hand-made zone, "Leap/Seconds", that counts a leap
 *    second, which the build tree's data leaves out. The tree is removed at the end.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <filesystem>
#include <string>

#include "../timezone/tzfile/tzfile_test_support.h"
#include "miscadmin.h"
#include "scratch_root.h"
#include "test_install.h"

namespace {

class VariableZoneDirectory : public testing::Environment
{
public:
    void SetUp() override
    {
        root_ = make_scratch_dir("variable-zones-");
        ASSERT_FALSE(root_.empty());
        std::filesystem::path zones = std::filesystem::path(root_) / "share" / "timezone";
        std::filesystem::create_directories(zones);
        std::filesystem::create_directories(std::filesystem::path(root_) / "bin");
        for (const auto &entry :
             std::filesystem::directory_iterator(build_file("share/timezone")))
            std::filesystem::create_symlink(entry.path(), zones / entry.path().filename());

        /* UTC, with one leap second inserted at the end of June 1972. */
        TzifPart part;
        part.types = {{0, 0, 0}};
        part.chars = std::string("UTC", 4);
        part.leaps = {{78796800, 1}};
        write_zone_file("Leap/Seconds", tzif_v1(part), zones.string());

        strlcpy(my_exec_path, (root_ + "/bin/norvex").c_str(), MAXQZPATH);
    }

    void TearDown() override
    {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }

private:
    std::string root_;
};

const testing::Environment *const environment =
    testing::AddGlobalTestEnvironment(new VariableZoneDirectory);

} // namespace
