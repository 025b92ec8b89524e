/*
 * fmgrtab_test.cpp
 *    The built-in function table: its counts, its non-strict and set-returning functions,
 *    its agreement with the function catalog's rows it is generated from, and the two
 *    lookups.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "utils/fmgrtab.h"
#include "test_install.h"

namespace {

/* The functions of the table that are not strict, and those that return sets. */
const std::set<Oid> expected_non_strict = {
    267, 326, 376, 378, 379, 383, 384, 394, 438, 440, 817, 1081, 1136, 1193, 1271, 1286, 1289,
    1304, 1308, 1619, 1623, 1833, 1834, 1835, 1836, 1837, 1838, 1839, 1840, 1841, 1842, 1843,
    1844, 2022, 2041, 2078, 2137, 2196, 2197, 2198, 2199, 2230, 2274, 2300, 2302, 2304, 2306,
    2307, 2333, 2334, 2398, 2514, 2596, 2597, 2598, 2746, 2785, 2858, 2900, 3036, 3058, 3059,
    3099, 3100, 3101, 3102, 3103, 3104, 3116, 3162, 3167, 3168, 3173, 3174, 3178, 3180, 3195,
    3196, 3198, 3199, 3200, 3201, 3205, 3209, 3265, 3266, 3268, 3269, 3271, 3272, 3273, 3274,
    3277, 3278, 3279, 3311, 3317, 3325, 3337, 3338, 3341, 3387, 3388, 3389, 3390, 3391, 3392,
    3393, 3434, 3475, 3491, 3496, 3497, 3528, 3529, 3530, 3531, 3535, 3536, 3539, 3540, 3543,
    3544, 3548, 3549, 3567, 3568, 3569, 3591, 3594, 3752, 3753, 3775, 3781, 3782, 3783, 3784,
    3785, 3800, 3801, 3840, 3841, 3844, 3845, 3933, 3934, 3937, 3938, 3941, 3942, 3945, 3946,
    3960, 3961, 3970, 3971, 3973, 3975, 3977, 3979, 3981, 3983, 3985, 3987, 3989, 3991, 3993,
    4051, 4052, 4299, 4300, 4595, 4620, 5028, 5054, 6014, 6118, 6160, 6161, 6170, 6225, 6226,
    6232, 6275, 6277, 6278, 6279, 6283, 6285, 6286, 6287, 6293, 6296, 6299, 6319, 6320, 6326,
    6338, 6362, 6363, 6397, 6398,
};

const std::set<Oid> expected_set_returning = {
    938, 939, 1065, 1066, 1067, 1068, 1069, 1179, 1191, 1192, 1293, 1371, 1686, 1689, 1936,
    2022, 2084, 2282, 2289, 2306, 2331, 2510, 2511, 2556, 2599, 2625, 2763, 2764, 2765, 2766,
    2856, 2947, 3035, 3082, 3083, 3084, 3099, 3205, 3208, 3219, 3259, 3260, 3297, 3318, 3322,
    3329, 3353, 3354, 3400, 3401, 3423, 3425, 3427, 3465, 3475, 3491, 3566, 3689, 3690, 3713,
    3714, 3715, 3716, 3781, 3782, 3783, 3784, 3785, 3819, 3931, 3932, 3955, 3957, 3958, 3959,
    3961, 3969, 4006, 4100, 4568, 5029, 5030, 5031, 5052, 5064, 6014, 6118, 6119, 6159, 6160,
    6161, 6214, 6224, 6248, 6250, 6270, 6271, 6272, 6274, 6318, 6321, 6322, 6353, 6386, 6399,
    6400, 6401,
};

TEST(BuiltinTable, CountsAndOrder)
{
    ASSERT_EQ(fmgr_nbuiltins, 3103);
    ASSERT_EQ(fmgr_last_builtin_oid, 8500u);
    for (int i = 1; i < fmgr_nbuiltins; i++)
        ASSERT_LT(fmgr_builtins[i - 1].id, fmgr_builtins[i].id) << "row " << i;
    EXPECT_EQ(fmgr_builtins[0].id, 3u);
    EXPECT_STREQ(fmgr_builtins[0].symbol_name, "heap_tableam_handler");
    EXPECT_EQ(fmgr_builtins[0].arg_count, 1);
    EXPECT_TRUE(fmgr_builtins[0].is_strict);

    const BuiltinFunction &last = fmgr_builtins[fmgr_nbuiltins - 1];
    EXPECT_EQ(last.id, 8500u);
    EXPECT_STREQ(last.symbol_name, "qz_diagdump");
    EXPECT_EQ(last.arg_count, 1);
    EXPECT_TRUE(last.is_strict);
    /* 8500 is the only identifier above 6430. */
    EXPECT_EQ(fmgr_builtins[fmgr_nbuiltins - 2].id, 6430u);
    EXPECT_STREQ(fmgr_builtins[fmgr_nbuiltins - 2].symbol_name, "uuidv7_interval");
}

TEST(BuiltinTable, IndexMapsEveryIdentifierToItsRow)
{
    int mapped = 0;
    for (Oid id = 0; id <= fmgr_last_builtin_oid; id++) {
        uint16 position = fmgr_builtin_oid_index[id];
        if (position == InvalidOidBuiltinMapping)
            continue;
        mapped++;
        ASSERT_LT(position, fmgr_nbuiltins);
        ASSERT_EQ(fmgr_builtins[position].id, id);
    }
    EXPECT_EQ(mapped, 3103);
}

TEST(BuiltinTable, NamesArgumentCountsAndFlags)
{
    std::map<std::string, std::vector<const BuiltinFunction *>> by_name;
    std::map<int, int> by_arg_count;
    std::set<Oid> non_strict, set_returning;

    for (int i = 0; i < fmgr_nbuiltins; i++) {
        const BuiltinFunction &row = fmgr_builtins[i];
        by_name[row.symbol_name].push_back(&row);
        by_arg_count[row.arg_count]++;
        if (!row.is_strict)
            non_strict.insert(row.id);
        if (row.returns_set)
            set_returning.insert(row.id);
    }

    EXPECT_EQ(by_name.size(), 2958u);
    int shared_names = 0;
    for (const auto &[name, rows] : by_name) {
        if (rows.size() < 2)
            continue;
        shared_names++;
        for (const BuiltinFunction *row : rows)
            EXPECT_EQ(row->entry, rows[0]->entry) << name;
    }
    EXPECT_EQ(shared_names, 114);

    const std::map<int, int> expected_arg_counts = {
        {0, 167}, {1, 1203}, {2, 1320}, {3, 231}, {4, 98},
        {5, 60},  {6, 6},    {7, 13},   {8, 5},
    };
    EXPECT_EQ(by_arg_count, expected_arg_counts);
    EXPECT_EQ(non_strict, expected_non_strict);
    EXPECT_EQ(set_returning, expected_set_returning);

    const std::map<Oid, std::string> eight_arguments = {
        {2744, "ginarrayconsistent"},
        {3484, "gin_consistent_jsonb"},
        {3487, "gin_consistent_jsonb_path"},
        {3658, "gin_tsquery_consistent"},
        {3792, "gin_tsquery_consistent_oldsig"},
    };
    for (int i = 0; i < fmgr_nbuiltins; i++) {
        if (fmgr_builtins[i].arg_count != 8)
            continue;
        auto expected = eight_arguments.find(fmgr_builtins[i].id);
        ASSERT_NE(expected, eight_arguments.end()) << fmgr_builtins[i].id;
        EXPECT_EQ(expected->second, fmgr_builtins[i].symbol_name);
    }
}

/*
 * Every row agrees with the catalog row it was generated from; the fast path fills lookup
 * records from the table alone and depends on it.
 */
TEST(BuiltinTable, AgreesWithTheFunctionCatalogRows)
{
    std::ifstream data(source_file("src/include/catalog/qz_proc.dat"));
    ASSERT_TRUE(data.is_open());

    std::string line;
    std::vector<std::string> columns;
    std::map<Oid, std::map<std::string, std::string>> internal_rows;
    while (std::getline(data, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::vector<std::string> fields;
        std::stringstream stream(line);
        std::string field;
        while (std::getline(stream, field, '\t'))
            fields.push_back(field);
        if (columns.empty()) {
            columns = fields;
            continue;
        }
        ASSERT_EQ(fields.size(), columns.size()) << line;
        std::map<std::string, std::string> row;
        for (size_t i = 0; i < columns.size(); i++)
            row[columns[i]] = fields[i];
        if (row["prolang"] == "internal")
            internal_rows[(Oid) std::stoul(row["oid"])] = row;
    }

    ASSERT_EQ(internal_rows.size(), (size_t) fmgr_nbuiltins);
    for (int i = 0; i < fmgr_nbuiltins; i++) {
        const BuiltinFunction &entry = fmgr_builtins[i];
        auto found = internal_rows.find(entry.id);
        ASSERT_NE(found, internal_rows.end()) << entry.id;
        auto &row = found->second;
        EXPECT_EQ(row["prosrc"], entry.symbol_name);
        EXPECT_EQ(std::stoi(row["pronargs"]), entry.arg_count) << entry.id;
        EXPECT_EQ(row["proisstrict"] == "t", entry.is_strict) << entry.id;
        EXPECT_EQ(row["proretset"] == "t", entry.returns_set) << entry.id;
    }
}

TEST(BuiltinTable, LookupByIdentifier)
{
    struct
    {
        Oid id;
        const char *symbol; /* null: not built in */
    } const cases[] = {
        {0, nullptr},    {1, nullptr},   {3, "heap_tableam_handler"},
        {138, "box_center"}, {6364, "crc32_bytea"}, {6430, "uuidv7_interval"},
        {6431, nullptr}, {7000, nullptr}, {8499, nullptr},
        {8500, "qz_diagdump"}, {8501, nullptr}, {65535, nullptr},
        {QZ_UINT32_MAX, nullptr},
    };
    for (const auto &c : cases) {
        const BuiltinFunction *row = fmgr_isbuiltin(c.id);
        if (c.symbol == nullptr) {
            EXPECT_EQ(row, nullptr) << c.id;
        } else {
            ASSERT_NE(row, nullptr) << c.id;
            EXPECT_EQ(row->id, c.id);
            EXPECT_STREQ(row->symbol_name, c.symbol);
        }
    }
}

TEST(BuiltinTable, LookupByNameGivesTheLowestIdentifier)
{
    struct
    {
        const char *name;
        Oid id;
    } const cases[] = {
        {"box_center", 138},      /* also 1534 and 1542 */
        {"xideq", 68},            /* also 1319 */
        {"multirange_constructor0", 4280},
        {"heap_tableam_handler", 3},
        {"qz_diagdump", 8500},
        {"no_such_function", InvalidOid},
        {"", InvalidOid},
        {"box_cente", InvalidOid}, /* a prefix is not a match */
    };
    for (const auto &c : cases) {
        EXPECT_EQ(fmgr_internal_function(c.name), c.id) << c.name;
        const BuiltinFunction *row = fmgr_lookupByName(c.name);
        if (c.id == InvalidOid)
            EXPECT_EQ(row, nullptr) << c.name;
        else
            EXPECT_EQ(row, fmgr_isbuiltin(c.id)) << c.name;
    }
}

} // namespace
