/*
 * compression_test.cpp
 *    Compression specifications in the server build: method names, detail strings and
 *    their validation (the table is in compression_cases.h).
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include "compression_cases.h"

TEST(CompressionSpec, MethodNames)
{
    run_compression_name_cases();
}

TEST(CompressionSpec, DetailsAndValidation)
{
    run_compression_cases();
}
