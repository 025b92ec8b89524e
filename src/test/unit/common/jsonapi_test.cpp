/*
 * jsonapi_test.cpp
 *    The JSON lexer and parsers in the server build: a table of texts with their results,
 *    messages and callbacks (numbers, literals, escapes, surrogate pairs, trailing commas,
 *    raw control characters); the incremental parser cut at every byte position against
 *    the recursive one; nesting beyond the limits; array counting; token ownership; ERRORs
 *    raised inside callbacks; and random and mutated texts read from a buffer followed by an
 *    unreadable page.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <random>

#include "error_capture.h"
#include "json_test_support.h"
#include "miscadmin.h"

namespace {

/* Texts are parsed with a UTF-8 server encoding unless a case sets another. */
class JsonParser : public testing::Test
{
  protected:
    int saved_encoding;
    void SetUp() override
    {
        saved_encoding = GetDatabaseEncoding();
        SetDatabaseEncoding(QZ_UTF8);
    }
    void TearDown() override { SetDatabaseEncoding(saved_encoding); }
};

struct Case
{
    const char *text;
    bool want_strings;
    JsonParseErrorType result;
    const char *message; /* "" when the parse succeeds */
    std::vector<std::string> events;
    /* The incremental parser's result where it differs (-1: the same). */
    int incremental_result = -1;
    const char *incremental_message = nullptr;
    bool message_depends_on_cut = false;
};

const std::vector<Case> &
cases()
{
    static const std::vector<Case> table = {
        /* Numbers. */
        {" 42 ", true, JSON_SUCCESS, "", {"scalar 2 42"}},
        {"042", true, JSON_INVALID_TOKEN, "Token \"042\" is invalid.", {}},
        {"1.", true, JSON_INVALID_TOKEN, "Token \"1.\" is invalid.", {}},
        {"1e", true, JSON_INVALID_TOKEN, "Token \"1e\" is invalid.", {}},
        {"-", true, JSON_INVALID_TOKEN, "Token \"-\" is invalid.", {}},
        {"12a", true, JSON_INVALID_TOKEN, "Token \"12a\" is invalid.", {}},
        {"[1E+5,-0.5e-3,0,-0,1.25]", true, JSON_SUCCESS, "",
         {"[", "elem", "scalar 2 1E+5", "/elem", "elem", "scalar 2 -0.5e-3", "/elem", "elem",
          "scalar 2 0", "/elem", "elem", "scalar 2 -0", "/elem", "elem", "scalar 2 1.25", "/elem",
          "]"}},
        /* Literals and other tokens. */
        {"[true,false,null]", true, JSON_SUCCESS, "",
         {"[", "elem", "scalar 9 true", "/elem", "elem", "scalar 10 false", "/elem",
          "elem null", "scalar 11 null", "/elem null", "]"}},
        {"tru", true, JSON_INVALID_TOKEN, "Token \"tru\" is invalid.", {}},
        {"nulls", true, JSON_INVALID_TOKEN, "Token \"nulls\" is invalid.", {}},
        {"@", true, JSON_INVALID_TOKEN, "Token \"@\" is invalid.", {}},
        {"[1]x", true, JSON_INVALID_TOKEN, "Token \"x\" is invalid.",
         {"[", "elem", "scalar 2 1", "/elem"}},
        /* Structure errors. */
        {"", true, JSON_EXPECTED_MORE, "The input string ended unexpectedly.", {}},
        {"{", true, JSON_EXPECTED_MORE, "The input string ended unexpectedly.", {"{"}},
        {"[1,]", true, JSON_EXPECTED_JSON, "Expected JSON value, but found \"]\".",
         {"[", "elem", "scalar 2 1", "/elem", "elem"}},
        {"{\"a\" 1}", true, JSON_EXPECTED_COLON, "Expected \":\", but found \"1\".", {"{"}},
        {"[1 2]", true, JSON_EXPECTED_ARRAY_NEXT, "Expected \",\" or \"]\", but found \"2\".",
         {"[", "elem", "scalar 2 1", "/elem"}},
        {"1 2", true, JSON_EXPECTED_END, "Expected end of input, but found \"2\".",
         {"scalar 2 1"}},
        {"{\"a\":1,}", true, JSON_EXPECTED_STRING, "Expected string, but found \"}\".",
         {"{", "field a", "scalar 2 1", "end a"}},
        {"{1:2}", true, JSON_EXPECTED_OBJECT_FIRST, "Expected string or \"}\", but found \"1\".",
         {"{"}},
        {"{\"a\":1 \"b\":2}", true, JSON_EXPECTED_OBJECT_NEXT,
         "Expected \",\" or \"}\", but found \"\"b\"\".", {"{", "field a", "scalar 2 1", "end a"}},
        {"}", true, JSON_EXPECTED_JSON, "Expected JSON value, but found \"}\".", {}},
        {"[}", true, JSON_EXPECTED_JSON, "Expected JSON value, but found \"}\".", {"[", "elem"},
         JSON_EXPECTED_ARRAY_FIRST, "Expected array element or \"]\", but found \"}\"."},
        {"[\n1,\n@]", true, JSON_INVALID_TOKEN, "Token \"@\" is invalid.",
         {"[", "elem", "scalar 2 1", "/elem"}},
        /* Strings and escapes. */
        {"\"a\tb\"", true, JSON_ESCAPING_REQUIRED, "Character with value 0x09 must be escaped.",
         {}},
        {"\"\\x\"", true, JSON_ESCAPING_INVALID, "Escape sequence \"\\x\" is invalid.", {}},
        /* A cut inside the escaped character shortens the quoted character to what the
           chunk holds. */
        {"\"\\\xC3\xA9z\"", true, JSON_ESCAPING_INVALID,
         "Escape sequence \"\\\xC3\xA9\" is invalid.", {}, -1, nullptr, true},
        {"\"\\u12\"", true, JSON_UNICODE_ESCAPE_FORMAT,
         "\"\\u\" must be followed by four hexadecimal digits.", {}},
        {"\"\\u12\"", false, JSON_UNICODE_ESCAPE_FORMAT,
         "\"\\u\" must be followed by four hexadecimal digits.", {}},
        {"\"abc", true, JSON_INVALID_TOKEN, "Token \"\"abc\" is invalid.", {}},
        {"\"\\", true, JSON_INVALID_TOKEN, "Token \"\"\\\" is invalid.", {}},
        {"\"\\/\\b\\f\\n\\r\\t\\\"\\\\\\u0041\\u00e9\"", true, JSON_SUCCESS, "",
         {"scalar 1 /\b\f\n\r\t\"\\A\xC3\xA9"}},
        {"\"\\uD83D\\uDE00\"", true, JSON_SUCCESS, "", {"scalar 1 \xF0\x9F\x98\x80"}},
        {"\"\\ud83d\\ude00 ok\"", true, JSON_SUCCESS, "", {"scalar 1 \xF0\x9F\x98\x80 ok"}},
        {"\"\\uDE00\"", true, JSON_UNICODE_LOW_SURROGATE,
         "Unicode low surrogate must follow a high surrogate.", {}},
        {"\"\\uD83D\\uD83D\"", true, JSON_UNICODE_HIGH_SURROGATE,
         "Unicode high surrogate must not follow a high surrogate.", {}},
        {"\"\\uD83Dx\"", true, JSON_UNICODE_LOW_SURROGATE,
         "Unicode low surrogate must follow a high surrogate.", {}},
        {"\"\\uD83D\\n\"", true, JSON_UNICODE_LOW_SURROGATE,
         "Unicode low surrogate must follow a high surrogate.", {}},
        {"\"\\uD83D\"", true, JSON_UNICODE_LOW_SURROGATE,
         "Unicode low surrogate must follow a high surrogate.", {}},
        {"\"\\u0000\"", true, JSON_UNICODE_CODE_POINT_ZERO, "\\u0000 cannot be converted to text.",
         {}},
        /* Without de-escaping the same escapes are accepted, the values not delivered. */
        {"[\"\\uDE00\",\"\\uD83D\\uD83D\",\"\\uD83Dx\",\"\\u0000\"]", false, JSON_SUCCESS, "",
         {"[", "elem", "scalar 1 (null)", "/elem", "elem", "scalar 1 (null)", "/elem", "elem",
          "scalar 1 (null)", "/elem", "elem", "scalar 1 (null)", "/elem", "]"}},
        /* Objects, fields and nesting. */
        {"{\"a\":{\"b\":[1,{}]},\"c\":null,\"\":[]}", true, JSON_SUCCESS, "",
         {"{", "field a", "{", "field b", "[", "elem", "scalar 2 1", "/elem", "elem", "{", "}",
          "/elem", "]", "end b", "}", "end a", "field c null", "scalar 11 null", "end c null",
          "field ", "[", "]", "end ", "}"}},
        {"{\"a\":1}", false, JSON_SUCCESS, "",
         {"{", "field (null)", "scalar 2 1", "end (null)", "}"}},
    };
    return table;
}

std::string
describe(const Case &c)
{
    return std::string(c.text) + (c.want_strings ? "" : " (raw)");
}

} // namespace

TEST_F(JsonParser, RecursiveParserTable)
{
    for (const Case &c : cases()) {
        JsonOutcome outcome = json_parse_whole(c.text, c.want_strings);
        EXPECT_EQ(outcome.result, c.result) << describe(c);
        EXPECT_EQ(outcome.message, c.message) << describe(c);
        EXPECT_EQ(outcome.events, c.events) << describe(c);
    }
}

/*
 * The incremental parser on the same texts, whole and cut at every byte position into two
 * chunks and at every pair of positions into three: the result, message and callbacks do
 * not depend on the cuts, and equal the recursive parser's (the same callbacks for every
 * text that parses).
 */
TEST_F(JsonParser, IncrementalAgreesAtEveryCut)
{
    for (const Case &c : cases()) {
        std::string text = c.text;
        JsonParseErrorType expected_result =
            c.incremental_result >= 0 ? (JsonParseErrorType) c.incremental_result : c.result;
        std::string expected_message =
            c.incremental_message != nullptr ? c.incremental_message : c.message;

        JsonOutcome whole = json_parse_chunks(text, {}, c.want_strings);
        ASSERT_EQ(whole.result, expected_result) << describe(c);
        ASSERT_EQ(whole.message, expected_message) << describe(c);
        if (c.result == JSON_SUCCESS) {
            ASSERT_EQ(whole.events, c.events) << describe(c);
        }

        for (size_t cut = 0; cut <= text.size(); cut++) {
            bool incomplete = false;
            JsonOutcome two = json_parse_chunks(text, {cut}, c.want_strings, QZ_UTF8, &incomplete);
            ASSERT_EQ(two.result, whole.result) << describe(c) << " cut " << cut;
            if (!c.message_depends_on_cut) {
                ASSERT_EQ(two.message, whole.message) << describe(c) << " cut " << cut;
            }
            ASSERT_EQ(two.events, whole.events) << describe(c) << " cut " << cut;
            if (c.result == JSON_SUCCESS) {
                ASSERT_TRUE(incomplete) << describe(c) << " cut " << cut;
            }
            for (size_t second = cut; second <= text.size() && text.size() < 40; second++) {
                JsonOutcome three = json_parse_chunks(text, {cut, second}, c.want_strings);
                ASSERT_EQ(three.result, whole.result) << describe(c) << " " << cut << "," << second;
                ASSERT_EQ(three.events, whole.events) << describe(c) << " " << cut << "," << second;
            }
        }
    }

    /* The cut examples: the returns of each call, and tokens delivered whole. */
    JsonEvents events;
    JsonParseCallbacks callbacks = json_recording_callbacks(&events);
    JsonLexContext *lex = makeJsonLexContextIncremental(nullptr, QZ_UTF8, true);
    EXPECT_EQ(qz_parse_json_incremental(lex, &callbacks, "[1", 2, false), JSON_INCOMPLETE);
    EXPECT_EQ(qz_parse_json_incremental(lex, &callbacks, ",2", 2, false), JSON_INCOMPLETE);
    EXPECT_EQ(qz_parse_json_incremental(lex, &callbacks, "]", 1, true), JSON_SUCCESS);
    freeJsonLexContext(lex);
    EXPECT_EQ(events.lines, json_parse_whole("[1,2]", true).events);

    EXPECT_EQ(json_parse_chunks("[\"split string\",false]", {5, 19}, true).events,
              (std::vector<std::string>{"[", "elem", "scalar 1 split string", "/elem", "elem",
                                        "scalar 10 false", "/elem", "]"}));
}

TEST_F(JsonParser, MoreMessages)
{
    JsonLexContext lex;

    /* The wrong kind of context for each parser. */
    makeJsonLexContextIncremental(&lex, QZ_UTF8, false);
    JsonParseErrorType result = qz_parse_json(&lex, &nullSemAction);
    EXPECT_EQ(result, JSON_INVALID_LEXER_TYPE);
    EXPECT_STREQ(json_errdetail(result, &lex),
                 "Recursive descent parser cannot use incremental lexer.");
    freeJsonLexContext(&lex);
    makeJsonLexContextCstringLen(&lex, "1", 1, QZ_UTF8, false);
    result = qz_parse_json_incremental(&lex, &nullSemAction, "1", 1, true);
    EXPECT_EQ(result, JSON_INVALID_LEXER_TYPE);
    EXPECT_STREQ(json_errdetail(result, &lex), "Incremental parser requires incremental lexer.");

    /* Codes without a message of their own. */
    for (int code : {0, 1, 23, 99}) {
        EXPECT_EQ(std::string(json_errdetail((JsonParseErrorType) code, &lex)),
                  "unexpected json parse error type: " + std::to_string(code));
    }
    EXPECT_STREQ(json_errdetail(JSON_OUT_OF_MEMORY, &lex), "out of memory");
    EXPECT_STREQ(json_errdetail(JSON_NESTING_TOO_DEEP, &lex),
                 "JSON nested too deep, maximum permitted depth is 6400.");
    freeJsonLexContext(&lex);

    /* An escape the server encoding cannot hold. */
    SetDatabaseEncoding(QZ_SQL_ASCII);
    JsonOutcome outcome = json_parse_whole("\"\\u00e9\"", true, QZ_SQL_ASCII);
    EXPECT_EQ(outcome.result, JSON_UNICODE_UNTRANSLATABLE);
    EXPECT_EQ(outcome.message,
              "Unicode escape value could not be translated to the server's encoding SQL_ASCII.");
    EXPECT_EQ(json_parse_whole("\"\\u0041\"", true, QZ_SQL_ASCII).events,
              (std::vector<std::string>{"scalar 1 A"}));

    /* The line of an error. */
    makeJsonLexContextCstringLen(&lex, "[\n1,\n@]", 7, QZ_UTF8, false);
    EXPECT_EQ(qz_parse_json(&lex, &nullSemAction), JSON_INVALID_TOKEN);
    EXPECT_EQ(lex.line_number, 3);
    EXPECT_EQ(lex.token_start - lex.line_start, 0);
    freeJsonLexContext(&lex);
}

TEST_F(JsonParser, NumbersAndCounting)
{
    static const struct
    {
        const char *text;
        bool valid;
    } numbers[] = {
        {"0", true},     {"-0", true},    {"42", true},   {"1E+5", true}, {"-0.5e-3", true},
        {"12a", false},  {"", false},     {"-", false},   {"042", false}, {"1.", false},
        {".5", false},   {"1e", false},   {"+1", false},  {"1 ", false},  {"--1", false},
    };
    for (const auto &n : numbers)
        EXPECT_EQ(IsValidJsonNumber(n.text, strlen(n.text)), n.valid) << n.text;

    const char *text = "[1, [2, 3], {\"a\": 1}] ";
    JsonLexContext lex;
    int count = -1;
    makeJsonLexContextCstringLen(&lex, text, strlen(text), QZ_UTF8, true);
    ASSERT_EQ(json_lex(&lex), JSON_SUCCESS);
    ASSERT_EQ(json_count_array_elements(&lex, &count), JSON_SUCCESS);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(lex.token_kind, JSON_TOKEN_ARRAY_START);
    EXPECT_EQ(lex.token_start, text);
    EXPECT_EQ(lex.nesting_level, 0);
    freeJsonLexContext(&lex);

    makeJsonLexContextCstringLen(&lex, "[]", 2, QZ_UTF8, false);
    ASSERT_EQ(json_lex(&lex), JSON_SUCCESS);
    ASSERT_EQ(json_count_array_elements(&lex, &count), JSON_SUCCESS);
    EXPECT_EQ(count, 0);
    freeJsonLexContext(&lex);

    makeJsonLexContextCstringLen(&lex, "[1,", 3, QZ_UTF8, false);
    ASSERT_EQ(json_lex(&lex), JSON_SUCCESS);
    EXPECT_EQ(json_count_array_elements(&lex, &count), JSON_EXPECTED_MORE);
    freeJsonLexContext(&lex);
}

/* 6,400 levels are accepted by the incremental parser, one more is refused; the recursive
   parser stops at the stack-depth guard long before, with an ERROR, not a crash. */
TEST_F(JsonParser, DeepNesting)
{
    std::string deepest = std::string(6400, '[') + std::string(6400, ']');
    EXPECT_EQ(json_parse_chunks(deepest, {3000}, false).result, JSON_SUCCESS);

    std::string too_deep(6401, '[');
    JsonOutcome outcome = json_parse_chunks(too_deep, {100}, false);
    EXPECT_EQ(outcome.result, JSON_NESTING_TOO_DEEP);
    EXPECT_EQ(outcome.message, "JSON nested too deep, maximum permitted depth is 6400.");
    EXPECT_EQ(outcome.events.size(), 2 * 6400u); /* "[" and "elem" per level */

    std::string objects;
    for (int i = 0; i < 50000; i++)
        objects += "{\"a\":";
    for (const std::string &text : {too_deep, objects}) {
        ErrorData *error = capture_error([&] { json_parse_whole(text, true); });
        ASSERT_NE(error, nullptr);
        EXPECT_STREQ(error->message, "stack depth limit exceeded");
    }
    EXPECT_EQ(json_parse_whole("[[1]]", true).result, JSON_SUCCESS);
}

/*
 * Token copies: the field end gets the pointer field start got; with the context owning the
 * tokens the parser frees them (the callbacks must not), and an incremental parse abandoned
 * halfway frees the names still held.
 */
TEST_F(JsonParser, TokenOwnership)
{
    const std::string text = "{\"outer\":{\"inner\":[\"s\",1]},\"x\":true}";
    for (bool owned : {false, true}) {
        for (bool incremental : {false, true}) {
            JsonEvents events;
            events.free_copies = !owned;
            JsonParseCallbacks callbacks = json_recording_callbacks(&events);
            JsonLexContext *lex;
            JsonParseErrorType result;
            if (incremental) {
                lex = makeJsonLexContextIncremental(nullptr, QZ_UTF8, true);
                setJsonLexContextOwnsTokens(lex, owned);
                result = qz_parse_json_incremental(lex, &callbacks, text.data(), 14, false);
                EXPECT_EQ(result, JSON_INCOMPLETE);
                setJsonLexContextOwnsTokens(lex, !owned); /* ignored once started */
                EXPECT_EQ((lex->flags & JSONLEX_CTX_OWNS_TOKENS) != 0, owned);
                result = qz_parse_json_incremental(lex, &callbacks, text.data() + 14,
                                                   text.size() - 14, true);
            } else {
                lex = makeJsonLexContextCstringLen(nullptr, text.data(), text.size(), QZ_UTF8, true);
                setJsonLexContextOwnsTokens(lex, owned);
                result = qz_parse_json(lex, &callbacks);
            }
            EXPECT_EQ(result, JSON_SUCCESS);
            EXPECT_TRUE(events.field_pointers_match);
            EXPECT_EQ(events.lines, json_parse_whole(text, true).events);
            freeJsonLexContext(lex);
        }

        /* Abandoned inside two objects: freeing the context releases what it holds. */
        JsonEvents events;
        events.free_copies = !owned;
        JsonParseCallbacks callbacks = json_recording_callbacks(&events);
        JsonLexContext *lex = makeJsonLexContextIncremental(nullptr, QZ_UTF8, true);
        setJsonLexContextOwnsTokens(lex, owned);
        EXPECT_EQ(qz_parse_json_incremental(lex, &callbacks, text.data(), 22, false),
                  JSON_INCOMPLETE);
        EXPECT_EQ(lex->nesting_level, 3); /* two objects and an array */
        freeJsonLexContext(lex);
    }
}

/*
 * A callback that fails stops the parse with its code; one that raises an ERROR leaves a
 * context that can still be freed, and the next parse works.
 */
TEST_F(JsonParser, FailingCallbacks)
{
    const std::string text = "{\"a\":[1,2,3],\"b\":{\"c\":\"d\"}}";
    JsonOutcome reference = json_parse_whole(text, true);

    for (size_t stop = 0; stop < reference.events.size(); stop++) {
        for (bool incremental : {false, true}) {
            JsonEvents events;
            events.fail_after = (int) stop;
            JsonParseCallbacks callbacks = json_recording_callbacks(&events);
            JsonLexContext *lex = incremental
                                      ? makeJsonLexContextIncremental(nullptr, QZ_UTF8, true)
                                      : makeJsonLexContextCstringLen(nullptr, text.data(),
                                                                     text.size(), QZ_UTF8, true);
            JsonParseErrorType result =
                incremental ? qz_parse_json_incremental(lex, &callbacks, text.data(), text.size(), true)
                            : qz_parse_json(lex, &callbacks);
            EXPECT_EQ(result, JSON_SEM_ACTION_FAILED) << stop;
            EXPECT_EQ(std::string(json_errdetail(result, lex)),
                      "unexpected json parse error type: 23");
            EXPECT_EQ(events.lines.size(), stop + 1);
            freeJsonLexContext(lex);
        }
    }

    for (bool incremental : {false, true}) {
        struct Raising
        {
            static JsonParseErrorType scalar(void *state, char *token, JsonTokenType kind)
            {
                if (strcmp(token, "2") == 0)
                    elog(ERROR, "scalar rejected");
                return JSON_SUCCESS;
            }
        };
        JsonParseCallbacks callbacks = {};
        callbacks.scalar = Raising::scalar;
        JsonLexContext *lex = incremental ? makeJsonLexContextIncremental(nullptr, QZ_UTF8, true)
                                          : makeJsonLexContextCstringLen(nullptr, text.data(),
                                                                         text.size(), QZ_UTF8, true);
        setJsonLexContextOwnsTokens(lex, true);
        ErrorData *error = capture_error([&] {
            if (incremental)
                qz_parse_json_incremental(lex, &callbacks, text.data(), text.size(), true);
            else
                qz_parse_json(lex, &callbacks);
        });
        ASSERT_NE(error, nullptr);
        EXPECT_STREQ(error->message, "scalar rejected");
        freeJsonLexContext(lex);
        EXPECT_EQ(json_parse_chunks(text, {7}, true).events, reference.events);
    }
}

/*
 * Random documents, valid and then mutated (bytes changed, inserted, removed, cut off),
 * each read from the end of a buffer followed by an unreadable page: neither parser crashes
 * or reads past its input, the incremental result does not depend on where the text is cut,
 * and valid documents give both parsers the same callbacks.
 */
namespace {

void
random_value(std::mt19937 &random, std::string &out, int depth)
{
    static const char *const atoms[] = {"0",    "-1.5e3", "123456789012345678901234567890",
                                        "true", "false",  "null",
                                        "\"\"", "\"plain\"", "\"esc\\n\\t\\\"\\\\\\/\"",
                                        "\"\\u00e9\\u4e2d\"", "\"\\ud83d\\ude00\"",
                                        "\"\xC3\xA9\xE4\xB8\xAD\"", "0.25", "-0"};
    int choice = (int) (random() % (depth > 6 ? 1 : 3));
    if (choice == 0) {
        out += atoms[random() % (sizeof(atoms) / sizeof(atoms[0]))];
    } else if (choice == 1) {
        out += '[';
        int n = (int) (random() % 4);
        for (int i = 0; i < n; i++) {
            if (i > 0)
                out += random() % 2 ? ", " : ",";
            random_value(random, out, depth + 1);
        }
        out += ']';
    } else {
        out += '{';
        int n = (int) (random() % 4);
        for (int i = 0; i < n; i++) {
            if (i > 0)
                out += ",\n";
            out += "\"k" + std::to_string(random() % 5) + "\": ";
            random_value(random, out, depth + 1);
        }
        out += '}';
    }
}

std::string
mutate(std::mt19937 &random, std::string text)
{
    static const char bytes[] = "{}[],:\"\\u0123456789abcdefxtrnl-+.eE \n\t\x01\x80\xC3\xFF";
    int edits = 1 + (int) (random() % 3);
    for (int e = 0; e < edits && !text.empty(); e++) {
        size_t at = random() % text.size();
        switch (random() % 4) {
        case 0:
            text[at] = bytes[random() % (sizeof(bytes) - 1)];
            break;
        case 1:
            text.insert(at, 1, bytes[random() % (sizeof(bytes) - 1)]);
            break;
        case 2:
            text.erase(at, 1);
            break;
        default:
            text.resize(at);
            break;
        }
    }
    return text;
}

} // namespace

TEST_F(JsonParser, RandomAndMutatedTexts)
{
    std::mt19937 random(777);

    for (int round = 0; round < 20000; round++) {
        std::string text;
        bool valid = round % 3 == 0;
        if (round % 5 == 4) {
            /* Bytes from JSON's alphabet and beyond, at random. */
            for (size_t n = random() % 40; n > 0; n--)
                text += (char) (random() % 2 ? "{}[],:\"\\u01eE.-tfn \n"[random() % 20] : random() % 256);
            valid = false;
        } else {
            random_value(random, text, 0);
            if (!valid)
                text = mutate(random, text);
        }
        bool want_strings = random() % 2 == 0;

        JsonOutcome whole;
        ErrorData *error = capture_error([&] { whole = json_parse_whole(text, want_strings); });
        ASSERT_EQ(error, nullptr) << text;
        JsonOutcome incremental = json_parse_chunks(text, {}, want_strings);
        std::vector<size_t> cuts;
        for (size_t n = random() % 4; n > 0; n--)
            cuts.push_back(text.empty() ? 0 : random() % (text.size() + 1));
        std::sort(cuts.begin(), cuts.end());
        /*
         * On a bad text the cuts may change which error is found first (a token cut by a
         * chunk is completed from the characters that may continue it, then lexed whole),
         * but never whether the text is accepted, nor the callbacks of a good one.
         */
        JsonOutcome chunked = json_parse_chunks(text, cuts, want_strings);
        ASSERT_EQ(chunked.result == JSON_SUCCESS, incremental.result == JSON_SUCCESS)
            << testing::PrintToString(text);
        if (incremental.result == JSON_SUCCESS) {
            ASSERT_EQ(chunked.events, incremental.events) << testing::PrintToString(text);
        }

        if (valid) {
            ASSERT_EQ(whole.result, JSON_SUCCESS) << text << ": " << whole.message;
            ASSERT_EQ(incremental.result, JSON_SUCCESS) << text << ": " << incremental.message;
            ASSERT_EQ(incremental.events, whole.events) << text;
        }
        /* Both parsers accept exactly the same texts. */
        ASSERT_EQ(whole.result == JSON_SUCCESS, incremental.result == JSON_SUCCESS) << text;
    }
}
