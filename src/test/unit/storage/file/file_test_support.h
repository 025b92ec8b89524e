/*
 * file_test_support.h
 *    Reading and writing whole small files in the file tests.
 */
#ifndef TEST_FILE_TEST_SUPPORT_H
#define TEST_FILE_TEST_SUPPORT_H

#include <fstream>
#include <sstream>
#include <string>

/* The file's bytes, or "<missing>" when it cannot be opened. */
static inline std::string
read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return "<missing>";
    std::stringstream contents;
    contents << in.rdbuf();
    return contents.str();
}

static inline void
write_file(const std::string &path, const std::string &contents)
{
    std::ofstream(path, std::ios::binary) << contents;
}

#endif /* TEST_FILE_TEST_SUPPORT_H */
