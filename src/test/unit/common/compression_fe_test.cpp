/*
 * compression_fe_test.cpp
 *    Compression specifications in the client build: the same table as the server build.
 */
#include <gtest/gtest.h>

#include "qz_frontend.h"

#include "compression_cases.h"

TEST(CompressionSpecFrontend, MethodNames)
{
    run_compression_name_cases();
}

TEST(CompressionSpecFrontend, DetailsAndValidation)
{
    run_compression_cases();
}
