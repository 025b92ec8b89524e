/*
 * tzfile_test_support.h
 *    Hand-made zone files for the tests of the zone-file reader: a builder of TZif images
 *    (any version, any counts, with or without a footer, deliberately wrong where a test
 *    needs it) and the fixture installation tree they are written into.
 */
#ifndef TEST_TZFILE_SUPPORT_H
#define TEST_TZFILE_SUPPORT_H

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using TzBytes = std::vector<unsigned char>;

/* Root of the temporary installation tree (fixture_dir_helper.cpp). */
extern std::string fixture_root;

static inline std::string
fixture_zone_dir()
{
    return fixture_root + "/share/timezone";
}

/* The data of one part of a zone file, and counts that may be forced to lie. */
struct TzifPart
{
    struct Type
    {
        int32_t utoff;
        unsigned char isdst;
        unsigned char desigidx;
    };
    std::vector<int64_t> times;
    std::vector<unsigned char> time_types;
    std::vector<Type> types;
    std::string chars; /* abbreviations, each followed by '\0' */
    std::vector<std::pair<int64_t, int32_t>> leaps;
    std::vector<unsigned char> isstd;
    std::vector<unsigned char> isut;
    /* when >= 0, written into the header instead of the true count */
    int64_t forced_timecnt = -1;
    int64_t forced_typecnt = -1;
    int64_t forced_charcnt = -1;
    int64_t forced_leapcnt = -1;
};

static inline void
tzif_put(TzBytes &out, uint64_t value, int bytes)
{
    for (int i = bytes - 1; i >= 0; i--)
        out.push_back((unsigned char) (value >> (8 * i)));
}

/* Header and data of one part with time fields of time_size bytes. */
static inline TzBytes
tzif_part(const TzifPart &part, int time_size, char version)
{
    TzBytes out = {'T', 'Z', 'i', 'f', (unsigned char) version};
    out.resize(20, 0);
    auto count = [](int64_t forced, size_t real) {
        return (uint64_t) (uint32_t) (forced >= 0 ? forced : (int64_t) real);
    };
    tzif_put(out, part.isut.size(), 4);
    tzif_put(out, part.isstd.size(), 4);
    tzif_put(out, count(part.forced_leapcnt, part.leaps.size()), 4);
    tzif_put(out, count(part.forced_timecnt, part.times.size()), 4);
    tzif_put(out, count(part.forced_typecnt, part.types.size()), 4);
    tzif_put(out, count(part.forced_charcnt, part.chars.size()), 4);
    for (int64_t t : part.times)
        tzif_put(out, (uint64_t) t, time_size);
    for (unsigned char type : part.time_types)
        out.push_back(type);
    for (const TzifPart::Type &type : part.types) {
        tzif_put(out, (uint32_t) type.utoff, 4);
        out.push_back(type.isdst);
        out.push_back(type.desigidx);
    }
    out.insert(out.end(), part.chars.begin(), part.chars.end());
    for (const auto &leap : part.leaps) {
        tzif_put(out, (uint64_t) leap.first, time_size);
        tzif_put(out, (uint32_t) leap.second, 4);
    }
    out.insert(out.end(), part.isstd.begin(), part.isstd.end());
    out.insert(out.end(), part.isut.begin(), part.isut.end());
    return out;
}

/* A version-1 file: the 32-bit part only. */
static inline TzBytes
tzif_v1(const TzifPart &part)
{
    return tzif_part(part, 4, '\0');
}

/* A version-2 file: a 32-bit part, the 64-bit part and the footer line (if any). */
static inline TzBytes
tzif_v2(const TzifPart &part32, const TzifPart &part64, const std::string &footer)
{
    TzBytes out = tzif_part(part32, 4, '2');
    TzBytes second = tzif_part(part64, 8, '2');
    out.insert(out.end(), second.begin(), second.end());
    out.insert(out.end(), footer.begin(), footer.end());
    return out;
}

static inline void
write_zone_file(const std::string &relative, const TzBytes &bytes,
                const std::string &directory = fixture_zone_dir())
{
    std::filesystem::path path = std::filesystem::path(directory) / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream stream(path, std::ios::binary | std::ios::trunc);
    stream.write((const char *) bytes.data(), (std::streamsize) bytes.size());
}

#endif /* TEST_TZFILE_SUPPORT_H */
