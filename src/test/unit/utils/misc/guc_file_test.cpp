/*
 * guc_file_test.cpp
 *    Configuration files: the token classes and line grammar (a table of file contents and
 *    what they give), quoted strings, include directives and directories, and the pass that
 *    checks the names and applies the values at start and at reload.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "guc_test_support.h"

/* What parsing one file gave. */
struct ParseResult
{
    bool ok = false;
    std::vector<ConfigVariable> items; /* copies of the list entries, texts as strings */
    std::vector<std::string> names, values, errors;
    std::vector<int> lines;
    LogCapture *unused = nullptr;
};

static ParseResult
parse_file(const std::string &path, int elevel, LogCapture &log)
{
    ParseResult result;
    ConfigVariable *head = nullptr;
    ConfigVariable *tail = nullptr;
    result.ok = ParseConfigFile(path.c_str(), true, nullptr, 0, 0, elevel, &head, &tail);
    for (ConfigVariable *item = head; item; item = item->next) {
        result.names.push_back(item->name ? item->name : "");
        result.values.push_back(item->value ? item->value : "");
        result.errors.push_back(item->errmsg ? item->errmsg : "");
        result.lines.push_back(item->sourceline);
    }
    FreeConfigVariables(head);
    return result;
}

/* What parsing a text as an open stream gave: items as in syntax_cases, and the result. */
struct StreamResult
{
    bool ok = false;
    std::vector<std::string> items; /* "name=value@line" for items, "!error@line" */
    std::vector<std::string> names, values;
    bool raised = false;
    std::string error; /* the message of the ERROR raised */
};

static StreamResult
parse_text(const std::string &text, int elevel = LOG)
{
    StreamResult result;
    MemoryContext caller = CurrentMemoryContext;
    MemoryContext parse_context =
        AllocSetContextCreate(caller, "parse", MEMCTX_SIZES_DEFAULT);
    MemoryContextSwitchTo(parse_context);

    std::string bytes = text;
    FILE *fp = bytes.empty() ? fopen("/dev/null", "r")
                             : fmemopen(bytes.data(), bytes.size(), "r");
    ConfigVariable *head = nullptr;
    ConfigVariable *tail = nullptr;
    ErrorData *edata = capture_error([&] {
        result.ok = ParseConfigFp(fp, "/nonexistent/norvexdb.conf", 0, elevel, &head, &tail);
    });
    fclose(fp);
    result.raised = edata != nullptr;
    if (edata != nullptr)
        result.error = edata->message;
    for (ConfigVariable *item = head; item; item = item->next) {
        std::string line = "@" + std::to_string(item->sourceline);
        if (item->name == nullptr) {
            result.items.push_back("!" + std::string(item->errmsg ? item->errmsg : "") + line);
            continue;
        }
        result.names.push_back(item->name);
        result.values.push_back(item->value ? item->value : "(null)");
        result.items.push_back(result.names.back() + "=" + result.values.back() + line);
    }
    MemoryContextSwitchTo(caller);
    MemoryContextDelete(parse_context);
    return result;
}

/* File contents and what they give; the fuzz test below mutates them. */
struct SyntaxCase
{
    const char *contents;
    bool ok;
    std::vector<std::string> items; /* "name=value@line" for items, "!error@line" */
    const char *message;            /* the syntax error reported, "" for none */
};

static const SyntaxCase syntax_cases[] = {
    {"shared_buffers 128MB\n", true, {"shared_buffers=128MB@1"}, ""},
    {"shared_buffers = 128 MB\n", false, {"!syntax error@1"},
     "syntax error in file \"@F\" line 1, near token \"MB\""},
    {"# comment\n\n  work_mem = 1MB   # trailing comment\n", true, {"work_mem=1MB@3"}, ""},
    {"work_mem = 1MB", true, {"work_mem=1MB@1"}, ""}, /* no newline at the end */
    {"a = 'a\\'b'\nb = 'a''b'\nc = 'c:\\\\dir'\nd = '\\101'\ne = 'x\\ty'\n", true,
     {"a=a'b@1", "b=a'b@2", "c=c:\\dir@3", "d=A@4", "e=x\ty@5"}, ""},
    {"o = '\\0101'\n", true, {"o=\b1@1"}, ""}, /* at most three octal digits */
    {"work_mem = 1e5\n", false, {"!syntax error@1"},
     "syntax error in file \"@F\" line 1, near token \"5\""},
    {"work_mem = 1.5e3\n", true, {"work_mem=1.5e3@1"}, ""},
    {"r1 = .5\nr2 = 5.\nr3 = .\nr4 = -0.25\nr5 = +7\n", true,
     {"r1=.5@1", "r2=5.@2", "r3=.@3", "r4=-0.25@4", "r5=+7@5"}, ""},
    {"h = 0x1F\n", true, {"h=0x1F@1"}, ""},
    {"h = 0X1F\n", false, {"!syntax error@1"},
     "syntax error in file \"@F\" line 1, near token \"1F\""},
    {"ts = qz_catalog.simple\n", false, {"!syntax error@1"},
     "syntax error in file \"@F\" line 1, near token \"qz_catalog.simple\""},
    {"x = a.b.c\ny = a.b-c\nz = Europe/Berlin\n", true,
     {"x=a.b.c@1", "y=a.b-c@2", "z=Europe/Berlin@3"}, ""},
    {"x = 1.2.3.4\n", false, {"!syntax error@1"},
     "syntax error in file \"@F\" line 1, near token \".3\""},
    {"x = /path\n", false, {"!syntax error@1"},
     "syntax error in file \"@F\" line 1, near token \"/\""},
    {"a.b.c = 1\n", false, {"!syntax error@1"},
     "syntax error in file \"@F\" line 1, near token \"a.b.c\""},
    {"my.opt = 1\n", true, {"my.opt=1@1"}, ""},
    {"work_mem =\n", false, {"!syntax error@1"},
     "syntax error in file \"@F\" line 1, near end of line"},
    {"ok = 1\nwork_mem =", false, {"ok=1@1", "!syntax error@2"},
     "syntax error in file \"@F\" line 2, near end of line"},
    {"x = 'open\n'\n", false, {"!syntax error@1", "!syntax error@2"},
     "syntax error in file \"@F\" line 1, near token \"'\""},
    {"= 1\n", false, {"!syntax error@1"},
     "syntax error in file \"@F\" line 1, near token \"=\""},
    {"x = \f\n", false, {"!syntax error@1"},
     "syntax error in file \"@F\" line 1, near token \"\f\""},
    {"bad line here\ngood = 1\n", false, {"!syntax error@1", "good=1@2"},
     "syntax error in file \"@F\" line 1, near token \"here\""},
};

TEST(ConfigFileSyntax, TokensAndLines)
{
    TempDir dir;
    int n = 0;
    for (const SyntaxCase &c : syntax_cases) {
        SCOPED_TRACE(c.contents);
        std::string path = dir.write("case" + std::to_string(n++) + ".conf", c.contents);
        LogCapture log;
        ParseResult result = parse_file(path, LOG, log);
        EXPECT_EQ(result.ok, c.ok);

        std::vector<std::string> got;
        for (size_t i = 0; i < result.names.size(); i++) {
            if (result.names[i].empty())
                got.push_back("!" + result.errors[i] + "@" + std::to_string(result.lines[i]));
            else
                got.push_back(result.names[i] + "=" + result.values[i] + "@" +
                              std::to_string(result.lines[i]));
        }
        EXPECT_EQ(got, c.items);

        std::string expected = c.message;
        size_t at = expected.find("@F");
        if (at != std::string::npos)
            expected.replace(at, 2, path);
        if (expected.empty()) {
            EXPECT_TRUE(log.reports.empty()) << log.all();
        } else {
            ASSERT_FALSE(log.reports.empty());
            EXPECT_EQ(log.reports[0].message, expected);
            EXPECT_EQ(log.reports[0].sqlstate, ERRCODE_SYNTAX_ERROR);
        }
    }
}

TEST(ConfigFileSyntax, TooManyErrorsAbandonTheFile)
{
    TempDir dir;
    std::string contents;
    for (int i = 0; i < 150; i++)
        contents += "this is not a setting\n";
    std::string path = dir.write("bad.conf", contents);

    LogCapture log;
    ParseResult result = parse_file(path, LOG, log);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.names.size(), 100u);
    EXPECT_EQ(log.reports.size(), 101u);
    EXPECT_EQ(log.reports.back().message,
              "too many syntax errors found, abandoning file \"" + path + "\"");
    EXPECT_EQ(log.reports.back().sqlstate, ERRCODE_PROGRAM_LIMIT_EXCEEDED);

    /* At a debug level the first error is enough. */
    LogCapture quiet;
    result = parse_file(path, DEBUG2, quiet);
    EXPECT_EQ(result.names.size(), 1u);
}

TEST(ConfigFileSyntax, LongValuesCrossTheReadBuffer)
{
    TempDir dir;
    std::string padding(20000, '#');
    std::string value(40000, 'v');
    std::string path =
        dir.write("long.conf", padding + "\nlong_value = '" + value + "'\nafter = 1\n");
    LogCapture log;
    ParseResult result = parse_file(path, LOG, log);
    ASSERT_TRUE(result.ok) << log.all();
    ASSERT_EQ(result.names.size(), 2u);
    EXPECT_EQ(result.values[0], value);
    EXPECT_EQ(result.lines[0], 2);
    EXPECT_EQ(result.names[1], "after");
}

TEST(ConfigFileSyntax, NulBytesAreSyntaxErrorsAtTheirLine)
{
    using namespace std::string_literals;
    struct Case
    {
        std::string contents;
        std::vector<std::string> items;
    } cases[] = {
        {"x='\0'\n"s, {"!syntax error@1"}},
        {"x = 'a\\\0'\n"s, {"!syntax error@1"}}, /* a backslash before the NUL */
        {"ok = 1\n# note \0 more\ngood = 2\n"s, {"ok=1@1", "!syntax error@2", "good=2@3"}},
        {"x = 1\0\n"s, {"!syntax error@1"}},
        {"x\0= 1\ny = 2"s, {"!syntax error@1", "y=2@2"}},
        {"\0"s, {"!syntax error@1"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.contents));
        LogCapture log;
        StreamResult result = parse_text(c.contents);
        EXPECT_FALSE(result.raised);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.items, c.items);
    }
}

TEST(ConfigFileSyntax, LineOfUnclosedQuotesIsScannedOnce)
{
    /* Every quote of the line could start a string that never closes. */
    std::string line = "x = '";
    for (int i = 0; i < 160000; i++)
        line += "\\'";
    LogCapture log;
    auto start = std::chrono::steady_clock::now();
    StreamResult result = parse_text(line + "\nafter = 1\n");
    auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(result.items, (std::vector<std::string>{"!syntax error@1", "after=1@2"}));
    EXPECT_LT(elapsed, std::chrono::seconds(1));
}

TEST(ConfigFileSyntax, ErrorRaisedWhileParsingLeavesNothingBehind)
{
    /* At level ERROR a syntax error raises; the scanner's buffers (32 kB) go with it. */
    size_t malloc_before = mallinfo2().uordblks;
    for (int i = 0; i < 200; i++) {
        LogCapture log;
        StreamResult result = parse_text("a = 1\nbad line here\n", ERROR);
        ASSERT_TRUE(result.raised);
        ASSERT_EQ(result.error, "syntax error in file \"/nonexistent/norvexdb.conf\" line 2, "
                                "near token \"here\"");
    }
    size_t malloc_after = mallinfo2().uordblks;
    EXPECT_LT(malloc_after, malloc_before + 1024 * 1024);

    /* Raised from an included file, through the file that includes it. */
    TempDir dir;
    dir.write("inner.conf", "a = 1\nbad line here\n");
    dir.write("good.conf", "g = 1\n");
    std::string failing = dir.write("failing.conf", "first = 1\ninclude 'inner.conf'\n");
    std::string main = dir.write("main.conf", "first = 1\ninclude 'good.conf'\nlast = 1\n");
    LogCapture log;
    ErrorData *edata = capture_error([&] { parse_file(failing, ERROR, log); });
    ASSERT_NE(edata, nullptr);
    EXPECT_EQ(std::string(edata->message), "syntax error in file \"" + dir.file("inner.conf") +
                                               "\" line 2, near token \"here\"");
    ParseResult result = parse_file(main, LOG, log);
    EXPECT_TRUE(result.ok) << log.all();
    EXPECT_EQ(result.lines, (std::vector<int>{1, 1, 3}));
}

/* A changed copy of a text: bytes replaced, inserted, removed, repeated or spliced in. */
static std::string
mutate(std::string text, const std::vector<std::string> &seeds, std::mt19937 &random)
{
    static const char special[] = {'\0', '\'', '\\', '\n', '\r', '#', '=', '.',
                                   ' ',  '0',  'x',  'e',  '-',  '_', '\f', '\x80'};
    auto pick = [&random](size_t bound) { return bound == 0 ? 0 : (size_t) (random() % bound); };
    int steps = 1 + (int) pick(4);

    for (int step = 0; step < steps; step++) {
        size_t at = pick(text.size() + 1);
        switch (pick(6)) {
            case 0:
                if (!text.empty())
                    text[pick(text.size())] = (char) pick(256);
                break;
            case 1:
                if (!text.empty())
                    text[pick(text.size())] = special[pick(sizeof(special))];
                break;
            case 2:
                text.insert(at, 1, special[pick(sizeof(special))]);
                break;
            case 3:
                text.erase(at, pick(8));
                break;
            case 4: {
                /* A short run repeated many times: long lines and long tokens. */
                std::string run = text.substr(at, 1 + pick(4));
                size_t times = 1 + pick(20000);
                std::string repeated;
                for (size_t i = 0; i < times && repeated.size() < 200000; i++)
                    repeated += run;
                text.insert(at, repeated);
                break;
            }
            default: {
                const std::string &other = seeds[pick(seeds.size())];
                size_t from = pick(other.size());
                text.insert(at, other.substr(from, pick(other.size() - from + 1)));
                break;
            }
        }
    }
    return text;
}

/* A value in quotes, written so that reading it gives the value back. */
static std::string
quote_value(const std::string &value)
{
    std::string quoted = "'";
    for (char ch : value) {
        if (ch == '\\')
            quoted += "\\\\";
        else if (ch == '\'')
            quoted += "''";
        else if (ch == '\n')
            quoted += "\\n";
        else
            quoted += ch;
    }
    return quoted + "'";
}

/*
 * Mutations of the valid texts above, with a fixed seed: nothing raises or crashes, the
 * result agrees with the error entries, every line number lies in the file, a NUL byte is a
 * syntax error at its line, and what was read reads back the same when written in quotes.
 * Long repeated runs would make any scanning that is not linear blow the time limit.
 */
TEST(ConfigFileFuzz, MutatedFilesParseCleanlyAndRoundTrip)
{
    std::vector<std::string> seeds;
    for (const SyntaxCase &c : syntax_cases) {
        if (c.ok)
            seeds.push_back(c.contents);
    }
    std::mt19937 random(20240613);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    LogCapture log;

    for (int round = 0; round < 3000; round++) {
        std::string text = mutate(seeds[random() % seeds.size()], seeds, random);
        SCOPED_TRACE(testing::PrintToString(text.substr(0, 200)));
        log.reports.clear();
        StreamResult result = parse_text(text);

        ASSERT_FALSE(result.raised) << result.error;
        int errors = 0;
        int last_line = 1 + (int) std::count(text.begin(), text.end(), '\n');
        for (const std::string &item : result.items) {
            errors += item[0] == '!';
            int line = std::stoi(item.substr(item.rfind('@') + 1));
            ASSERT_GE(line, 1) << item;
            ASSERT_LE(line, last_line) << item;
        }
        ASSERT_EQ(result.ok, errors == 0);

        /* The file may have been abandoned after 100 errors before the NUL was reached. */
        size_t nul = text.find('\0');
        if (nul != std::string::npos) {
            ASSERT_FALSE(result.ok);
            int nul_line = 1 + (int) std::count(text.begin(), text.begin() + nul, '\n');
            std::string at_line = "@" + std::to_string(nul_line);
            bool error_at_line = false;
            for (const std::string &item : result.items)
                error_at_line |= item[0] == '!' && item.ends_with(at_line);
            ASSERT_TRUE(error_at_line || errors >= 100) << at_line;
        }

        if (result.ok) {
            std::string rewritten;
            for (size_t i = 0; i < result.names.size(); i++)
                rewritten += result.names[i] + " = " + quote_value(result.values[i]) + "\n";
            StreamResult again = parse_text(rewritten);
            ASSERT_TRUE(again.ok) << rewritten;
            ASSERT_EQ(again.names, result.names);
            ASSERT_EQ(again.values, result.values);
        }
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "at round " << round;
    }
}

TEST(ConfigFileSyntax, DeescapeQuotedString)
{
    struct Case
    {
        const char *quoted;
        const char *plain;
    } cases[] = {
        {"''", ""},
        {"'abc'", "abc"},
        {"'a\\'b'", "a'b"},
        {"'a''b'", "a'b"},
        {"'\\b\\f\\n\\r\\t'", "\b\f\n\r\t"},
        {"'\\101\\60\\7'", "A0\a"},
        {"'\\477'", "?"}, /* taken modulo 256 */
        {"'\\q\\\\'", "q\\"},
    };
    for (const Case &c : cases) {
        char *plain = DeescapeQuotedString(c.quoted);
        EXPECT_STREQ(plain, c.plain) << c.quoted;
        pfree(plain);
    }
}

TEST(ConfigFileIncludes, FilesAndDirectories)
{
    TempDir dir;
    dir.write("sub/inc.conf", "from_include = 1\n");
    dir.write("conf.d/b.conf", "order = b\n");
    dir.write("conf.d/a.conf", "order = a\n");
    dir.write("conf.d/z.conf", "order = z\n");
    dir.write("conf.d/x.conf.bak", "order = bak\n");
    dir.write("conf.d/.hidden.conf", "order = hidden\n");
    dir.write("conf.d/d.conf/inner.conf", "order = subdir\n");
    std::string main = dir.write("main.conf", "first = 1\n"
                                              "include 'sub/inc.conf'\n"
                                              "include_if_exists 'missing.conf'\n"
                                              "INCLUDE_DIR 'conf.d'\n"
                                              "last = 1\n");
    LogCapture log;
    ParseResult result = parse_file(main, LOG, log);
    ASSERT_TRUE(result.ok) << log.all();
    std::vector<std::string> got;
    for (size_t i = 0; i < result.names.size(); i++)
        got.push_back(result.names[i] + "=" + result.values[i] + "@" +
                      std::to_string(result.lines[i]));
    std::vector<std::string> expected = {"first=1@1", "from_include=1@1", "order=a@1",
                                         "order=b@1", "order=z@1", "last=1@5"};
    EXPECT_EQ(got, expected);
    EXPECT_TRUE(log.has("skipping missing configuration file \"" + dir.file("missing.conf") +
                        "\""))
        << log.all();
}

TEST(ConfigFileIncludes, Failures)
{
    TempDir dir;
    struct Case
    {
        const char *file;
        const char *contents;
        const char *message; /* @D: the directory */
        const char *entry;
    } cases[] = {
        {"missing.conf", "include 'nowhere.conf'\n",
         "could not open configuration file \"@D/nowhere.conf\": No such file or directory",
         "could not open file \"@D/nowhere.conf\""},
        {"self.conf", "include 'self.conf'\n", "configuration file recursion in \"@D/self.conf\"",
         "configuration file recursion"},
        {"empty.conf", "include ''\n", "empty configuration file name: \"\"",
         "empty configuration file name"},
        {"nodir.conf", "include_dir 'nodir'\n",
         "could not open configuration directory \"@D/nodir\": No such file or directory",
         "could not open directory \"@D/nodir\""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.contents);
        std::string path = dir.write(c.file, c.contents);
        LogCapture log;
        ParseResult result = parse_file(path, LOG, log);
        EXPECT_FALSE(result.ok);
        auto fill = [&dir](std::string text) {
            size_t at;
            while ((at = text.find("@D")) != std::string::npos)
                text.replace(at, 2, dir.path());
            return text;
        };
        ASSERT_FALSE(log.reports.empty());
        EXPECT_EQ(log.reports[0].message, fill(c.message));
        ASSERT_EQ(result.errors.size(), 1u);
        EXPECT_EQ(result.errors[0], fill(c.entry));
        EXPECT_EQ(result.lines[0], 1);
    }
}

TEST(ConfigFileIncludes, TenLevelsDeepButNotEleven)
{
    for (int levels : {10, 11}) {
        SCOPED_TRACE(levels);
        TempDir dir;
        for (int i = 0; i < levels; i++)
            dir.write("f" + std::to_string(i) + ".conf",
                      "include 'f" + std::to_string(i + 1) + ".conf'\n");
        dir.write("f" + std::to_string(levels) + ".conf", "deep = 1\n");
        LogCapture log;
        ParseResult result = parse_file(dir.file("f0.conf"), LOG, log);
        EXPECT_EQ(result.ok, levels == 10) << log.all();
        if (levels == 11) {
            ASSERT_FALSE(log.reports.empty());
            EXPECT_EQ(log.reports[0].message,
                      "could not open configuration file \"f11.conf\": maximum nesting depth "
                      "exceeded");
        }
    }
}

/* The pass over the files: a data directory with its main and automatic files. */
class ConfigFileProcessing : public testing::Test
{
protected:
    void SetUp() override
    {
        fresh_settings();
        SetDataDir(dir_.path().c_str());
        SetConfigOption("config_file", dir_.file("norvexdb.conf").c_str(), QZC_OVERHOLD,
                        QZC_S_OVERRIDE);
    }
    void TearDown() override
    {
        free(DataDir);
        DataDir = nullptr;
        IsUnderOverhold = false;
    }

    void main_file(const std::string &contents) { dir_.write("norvexdb.conf", contents); }
    void auto_file(const std::string &contents) { dir_.write("norvexdb.auto.conf", contents); }

    TempDir dir_;
};

TEST_F(ConfigFileProcessing, LastOccurrenceOfASpellingWins)
{
    main_file("work_mem = 1MB\nwork_mem = 2MB\nWork_Mem = 3MB\nenable_seqscan = off\n");
    LogCapture log;
    ConfigVariable *items = nullptr;
    /* At start an error in the files would raise "configuration file ... contains errors". */
    ErrorData *edata =
        capture_error([&] { items = ProcessConfigFileInternal(QZC_OVERHOLD, true, LOG); });
    EXPECT_EQ(edata, nullptr) << edata->message;
    /* Nothing else was reported: no syntax error, unknown name or refused value. */
    for (const CapturedReport &report : log.reports)
        EXPECT_EQ(report.message.rfind("skipping missing configuration file", 0), 0u)
            << report.message;
    /* The first work_mem is ignored; the other spelling is applied after it. */
    ASSERT_NE(items, nullptr);
    EXPECT_TRUE(items->ignore);
    EXPECT_FALSE(items->applied);
    EXPECT_TRUE(items->next->applied);
    EXPECT_TRUE(items->next->next->applied);
    EXPECT_EQ(current_text("work_mem"), "3072");
    EXPECT_EQ(current_text("enable_seqscan"), "off");
    ConfigSettingRecord *record = find_option("work_mem", false, false, ERROR);
    EXPECT_EQ(record->source, QZC_S_FILE);
    EXPECT_EQ(record->sourceline, 3);
    EXPECT_EQ(std::string(record->sourcefile), dir_.file("norvexdb.conf"));
}

TEST_F(ConfigFileProcessing, AutomaticFileWins)
{
    main_file("work_mem = 1MB\n");
    auto_file("# Do not edit this file manually!\nwork_mem = '9MB'\n");
    ProcessConfigFile(QZC_OVERHOLD);
    EXPECT_EQ(current_text("work_mem"), "9216");
}

TEST_F(ConfigFileProcessing, UnitsAndRealsAsWritten)
{
    main_file("work_mem = 1.5e3\nstatement_timeout = 1min\nseq_page_cost = 2.5\n");
    ProcessConfigFile(QZC_OVERHOLD);
    EXPECT_EQ(current_text("work_mem"), "1500");
    EXPECT_EQ(current_text("statement_timeout"), "60000");
    EXPECT_EQ(current_text("seq_page_cost"), "2.5");
}

TEST_F(ConfigFileProcessing, UnknownNamesAndModuleNames)
{
    main_file("myext.opt = 1\nnosuch = 2\nwork_mem = 2MB\n");
    LogCapture log;
    ProcessConfigFile(QZC_SIGHUP);
    std::string file = dir_.file("norvexdb.conf");
    EXPECT_TRUE(log.has("unrecognized configuration parameter \"nosuch\" in file \"" + file +
                        "\" line 2"))
        << log.all();
    EXPECT_TRUE(log.has("configuration file \"" + file +
                        "\" contains errors; no changes were applied"))
        << log.all();
    EXPECT_EQ(current_text("work_mem"), "4096");

    /* At start, errors stop the server. */
    ErrorData *edata = capture_error([] { ProcessConfigFile(QZC_OVERHOLD); });
    ASSERT_NE(edata, nullptr);
    EXPECT_EQ(std::string(edata->message), "configuration file \"" + file + "\" contains errors");
    EXPECT_EQ(edata->sqlstate, ERRCODE_CONFIG_FILE_ERROR);

    main_file("myext.opt = 1\nwork_mem = 2MB\n");
    ProcessConfigFile(QZC_OVERHOLD);
    EXPECT_EQ(current_text("myext.opt"), "1");
    EXPECT_EQ(current_text("work_mem"), "2048");
}

TEST_F(ConfigFileProcessing, BadValueAtReloadKeepsTheOldOne)
{
    main_file("work_mem = 2MB\n");
    ProcessConfigFile(QZC_OVERHOLD);
    main_file("work_mem = lots\nenable_seqscan = off\n");
    LogCapture log;
    ProcessConfigFile(QZC_SIGHUP);
    EXPECT_EQ(current_text("work_mem"), "2048");
    EXPECT_EQ(current_text("enable_seqscan"), "off");
    EXPECT_TRUE(log.has("configuration file \"" + dir_.file("norvexdb.conf") +
                        "\" contains errors; unaffected changes were applied"))
        << log.all();
}

TEST_F(ConfigFileProcessing, RemovedSettings)
{
    main_file("work_mem = 2MB\nmax_connections = 50\n");
    ProcessConfigFile(QZC_OVERHOLD);
    ASSERT_EQ(current_text("max_connections"), "50");

    main_file("# nothing\n");
    LogCapture log;
    ProcessConfigFile(QZC_SIGHUP);
    /* A reloadable setting goes back to its default... */
    EXPECT_EQ(current_text("work_mem"), "4096");
    EXPECT_TRUE(log.has("parameter \"work_mem\" removed from configuration file, reset to "
                        "default"))
        << log.all();
    /* ...one fixed at start keeps its value until a restart. */
    EXPECT_EQ(current_text("max_connections"), "50");
    EXPECT_TRUE(log.has(
        "parameter \"max_connections\" cannot be changed without restarting the server"));
    EXPECT_TRUE(find_option("max_connections", false, false, ERROR)->status & RESTART_PENDING);
}

TEST_F(ConfigFileProcessing, ReloadLogsChangesButNotSecrets)
{
    main_file("work_mem = 2MB\nprimary_conninfo = 'host=a password=old'\n");
    ProcessConfigFile(QZC_OVERHOLD);
    main_file("work_mem = 3MB\nprimary_conninfo = 'host=a password=s3cret'\n");
    LogCapture log;
    ProcessConfigFile(QZC_SIGHUP);
    EXPECT_TRUE(log.has("parameter \"work_mem\" changed to \"3MB\"")) << log.all();
    EXPECT_TRUE(log.has("parameter \"primary_conninfo\" changed")) << log.all();
    EXPECT_EQ(log.all().find("s3cret"), std::string::npos) << log.all();
    EXPECT_EQ(current_text("primary_conninfo"), "host=a password=s3cret");

    /* Children do not repeat what the overhold logs. */
    IsUnderOverhold = true;
    main_file("work_mem = 4MB\nprimary_conninfo = 'host=a password=s3cret'\n");
    LogCapture child_log;
    ProcessConfigFile(QZC_SIGHUP);
    EXPECT_FALSE(child_log.has("parameter \"work_mem\" changed to \"4MB\"")) << child_log.all();
    EXPECT_EQ(current_text("work_mem"), "4096");
}

TEST_F(ConfigFileProcessing, FileSettingsViewAppliesNothing)
{
    main_file("work_mem = 1MB\nwork_mem = 2MB\nenable_seqscan = maybe\n");
    ConfigVariable *items = GetConfigFileSettings();
    ASSERT_NE(items, nullptr);
    EXPECT_FALSE(items->applied); /* overridden by the next line */
    EXPECT_TRUE(items->next->applied);
    EXPECT_FALSE(items->next->next->applied);
    EXPECT_STREQ(items->next->next->errmsg, "setting could not be applied");
    EXPECT_EQ(current_text("work_mem"), "4096");
    EXPECT_EQ(current_text("enable_seqscan"), "on");
}
