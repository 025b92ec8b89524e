/*
 * jsonapi_fe_test.cpp
 *    The JSON lexer and parsers in the client build: escapes decoded by the text's own
 *    encoding, deep nesting stopped by the depth limit (client programs have no stack
 *    guard), and the incremental parser cut at every position agreeing with the recursive
 *    one.
 */
#include <gtest/gtest.h>

#include "qz_frontend.h"

#include "json_test_support.h"

TEST(JsonFrontend, EscapesFollowTheTextEncoding)
{
    static const struct
    {
        const char *text;
        int encoding;
        JsonParseErrorType result;
        const char *message_or_value;
    } cases[] = {
        {"\"\\ud83d\\ude00\\u00e9\"", QZ_UTF8, JSON_SUCCESS, "scalar 1 \xF0\x9F\x98\x80\xC3\xA9"},
        {"\"\\u0041\"", QZ_LATIN1, JSON_SUCCESS, "scalar 1 A"},
        {"\"\\u00e9\"", QZ_LATIN1, JSON_UNICODE_HIGH_ESCAPE,
         "Unicode escape values cannot be used for code point values above 007F when the "
         "encoding is not UTF8."},
        {"\"\\u0000\"", QZ_UTF8, JSON_UNICODE_CODE_POINT_ZERO, "\\u0000 cannot be converted to text."},
        {"[1,]", QZ_UTF8, JSON_EXPECTED_JSON, "Expected JSON value, but found \"]\"."},
    };

    for (const auto &c : cases) {
        JsonOutcome outcome = json_parse_whole(c.text, true, c.encoding);
        EXPECT_EQ(outcome.result, c.result) << c.text;
        if (c.result == JSON_SUCCESS) {
            ASSERT_EQ(outcome.events.size(), 1u) << c.text;
            EXPECT_EQ(outcome.events[0], c.message_or_value) << c.text;
        } else {
            EXPECT_EQ(outcome.message, c.message_or_value) << c.text;
        }
        JsonOutcome incremental = json_parse_chunks(c.text, {3}, true, c.encoding);
        EXPECT_EQ(incremental.result, outcome.result) << c.text;
        EXPECT_EQ(incremental.message, outcome.message) << c.text;
    }
}

TEST(JsonFrontend, DeepNestingIsRefused)
{
    std::string deepest = std::string(6400, '[') + std::string(6400, ']');
    EXPECT_EQ(json_parse_whole(deepest, false).result, JSON_SUCCESS);
    EXPECT_EQ(json_parse_chunks(deepest, {6400}, false).result, JSON_SUCCESS);

    std::string too_deep = std::string(6401, '[') + std::string(6401, ']');
    JsonOutcome outcome = json_parse_whole(too_deep, false);
    EXPECT_EQ(outcome.result, JSON_NESTING_TOO_DEEP);
    EXPECT_EQ(outcome.message, "JSON nested too deep, maximum permitted depth is 6400.");
    EXPECT_EQ(json_parse_chunks(too_deep, {10}, false).result, JSON_NESTING_TOO_DEEP);

    std::string objects;
    for (int i = 0; i < 100000; i++)
        objects += "{\"a\":";
    EXPECT_EQ(json_parse_whole(objects, true).result, JSON_NESTING_TOO_DEEP);
}

TEST(JsonFrontend, IncrementalAgreesAtEveryCut)
{
    const std::string text =
        "{\"Files\": [{\"Path\": \"base/1/\\u00e9\", \"Size\": 8192, \"ok\": true},\n"
        "  {\"Path\": \"x\", \"Size\": -1.5e3, \"none\": null}], \"\": [[], {}]}\n";
    JsonOutcome whole = json_parse_whole(text, true);
    ASSERT_EQ(whole.result, JSON_SUCCESS) << whole.message;

    for (size_t cut = 0; cut <= text.size(); cut++) {
        bool incomplete = false;
        JsonOutcome chunks = json_parse_chunks(text, {cut}, true, QZ_UTF8, &incomplete);
        ASSERT_EQ(chunks.result, JSON_SUCCESS) << cut << ": " << chunks.message;
        ASSERT_TRUE(incomplete) << cut;
        ASSERT_EQ(chunks.events, whole.events) << cut;
    }
}
