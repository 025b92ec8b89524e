/*
 * print_display_fe_test.cpp
 *    Display widths and display lines of texts (tabs, carriage returns, control and wide
 *    characters, newlines, truncated characters), UTF-8 validation, and the pager decision
 *    run in a child process whose standard input and output are a pseudo-terminal.
 */
#include <gtest/gtest.h>

#include "qz_frontend.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "print_test_support.h"

struct DisplayLineExpectation
{
    std::string text;
    int width;
};

/* Measures and formats a text the way the printer does, sizing storage from the measure. */
static std::vector<DisplayLineExpectation>
display_format(const std::string &text, int encoding, int *width = nullptr,
               int *formatted_size = nullptr)
{
    int measured_width = 0, line_count = 0, size = 0;
    measure_display_text((const unsigned char *) text.data(), (int) text.size(), encoding,
                         &measured_width, &line_count, &size);
    if (width != nullptr)
        *width = measured_width;
    if (formatted_size != nullptr)
        *formatted_size = size;

    std::vector<char> buffer(size);
    std::vector<TextLine> lines(line_count + 1);
    lines[0].text = buffer.data();
    format_display_lines((const unsigned char *) text.data(), (int) text.size(), encoding,
                         lines.data(), (int) lines.size());

    std::vector<DisplayLineExpectation> result;
    for (int i = 0; lines[i].text != nullptr; i++)
        result.push_back({lines[i].text, lines[i].width});
    EXPECT_EQ((int) result.size(), line_count) << text;

    /* The last line ends exactly where the measured size said. */
    const char *end = lines[line_count - 1].text + strlen(lines[line_count - 1].text) + 1;
    EXPECT_EQ(end - buffer.data(), size) << text;
    return result;
}

static bool
operator==(const DisplayLineExpectation &a, const DisplayLineExpectation &b)
{
    return a.text == b.text && a.width == b.width;
}

static std::ostream &
operator<<(std::ostream &out, const DisplayLineExpectation &line)
{
    return out << "{\"" << line.text << "\", " << line.width << "}";
}

TEST(ClientPrintDisplay, TextsBecomeDisplayLines)
{
    const struct
    {
        const char *name;
        std::string text;
        int width;
        std::vector<DisplayLineExpectation> lines;
    } cases[] = {
        {"a tab after three characters reaches column 8", "abc\tx", 9, {{"abc     x", 9}}},
        {"a tab at a tab stop takes a whole stop", "12345678\t", 16, {{std::string("12345678") + std::string(8, ' '), 16}}},
        {"a carriage return shows as \\r", "a\rb", 4, {{"a\\rb", 4}}},
        {"a control byte shows in hex", "a\x01", 5, {{"a\\x01", 5}}},
        {"a multibyte control character shows its code point", "a\xC2\x85", 7,
         {{"a\\u0085", 7}}},
        {"newlines split lines and the widest counts", "x\nyyy\nzz", 3,
         {{"x", 1}, {"yyy", 3}, {"zz", 2}}},
        {"a trailing newline makes an empty last line", "x\n", 1, {{"x", 1}, {"", 0}}},
        {"wide characters take two columns", "\u65E5\u672Ca", 5, {{"\u65E5\u672Ca", 5}}},
        {"the empty text is one empty line", "", 0, {{"", 0}}},
        {"a character cut off by the length is left out", "a\xE6\x97", 1, {{"a", 1}}},
        {"the walk stops at a NUL", std::string("ab\0cd", 5), 2, {{"ab", 2}}},
    };

    int utf8 = utf8_encoding_id();
    for (const auto &c : cases) {
        int width = -1;
        EXPECT_EQ(display_format(c.text, utf8, &width), c.lines) << c.name;
        EXPECT_EQ(width, c.width) << c.name;
    }
}

TEST(ClientPrintDisplay, WidthsAndPrefixes)
{
    int utf8 = utf8_encoding_id();
    const unsigned char *wide = (const unsigned char *) "\u65E5\u672Ca";

    EXPECT_EQ(string_display_width(wide, 7, utf8), 5);
    /* Stops before a character that the length cuts. */
    EXPECT_EQ(string_display_width(wide, 5, utf8), 2);
    /* Control characters count nothing here. */
    EXPECT_EQ(string_display_width((const unsigned char *) "a\x01" "b", 3, utf8), 2);

    const struct
    {
        int limit;
        int bytes;
        int width;
    } prefixes[] = {
        {5, 7, 5}, {4, 6, 4}, {3, 3, 2}, {2, 3, 2},
        {1, 3, 2}, /* the first character is always taken, even when wider */
    };
    for (const auto &p : prefixes) {
        int width = p.limit;
        EXPECT_EQ(prefix_width_within(wide, &width, utf8), p.bytes) << p.limit;
        EXPECT_EQ(width, p.width) << p.limit;
    }
    int width = 3;
    EXPECT_EQ(prefix_width_within((const unsigned char *) "", &width, utf8), 0);
    EXPECT_EQ(width, 0);
}

TEST(ClientPrintDisplay, Utf8SequenceLengths)
{
    const struct
    {
        const char *bytes;
        int length;
    } cases[] = {
        {"a", 1},
        {"\xC3\xA9", 2},
        {"\xC0\x80", -1},           /* overlong forms */
        {"\xC1\xBF", -1},
        {"\xC3", -1},               /* cut short by the terminator */
        {"\xE2\x82\xAC", 3},
        {"\xE0\x80\x80", -1},       /* overlong three-byte form */
        {"\xE0\xA0\x80", 3},
        {"\xED\x9F\xBF", 3},        /* the last character before the surrogates */
        {"\xED\xA0\x80", -1},       /* surrogates, all of them */
        {"\xED\xA8\x80", -1},
        {"\xED\xB4\x80", -1},
        {"\xED\xBF\xBF", -1},
        {"\xEE\x80\x80", 3},
        {"\xEF\xBF\xBF", 3},
        {"\xE2\x82", -1},
        {"\xF0\x9F\x98\x80", 4},
        {"\xF0\x8F\xBF\xBF", -1},   /* overlong four-byte form */
        {"\xF4\x8F\xBF\xBD", 4},
        {"\xF4\x90\x80\x80", -1},   /* beyond the last code point */
        {"\xF0\x9F\xBF\xBF", -1},   /* noncharacters of the supplementary planes */
        {"\xF3\xBF\xBF\xBE", -1},
        {"\xF8\x88\x80\x80\x80", -1},
        {"\x80", -1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(utf8_sequence_length((const unsigned char *) c.bytes), c.length)
            << testing::PrintToString(std::string(c.bytes));
}

TEST(ClientPrintDisplay, InvalidUtf8IsStrippedInPlace)
{
    const struct
    {
        const char *in;
        const char *out;
    } cases[] = {
        {"a\xC0\x80" "b", "ab"}, /* the lead goes, then its lone continuation byte */
        {"x\xED\xA0\x80y", "xy"},
        {"\xFF\xFE", ""},
        {"\xC3\xA9t\xC3", "\xC3\xA9t"},
        {"ok \u65E5", "ok \u65E5"},
    };
    for (const auto &c : cases) {
        std::string text = c.in;
        utf8_strip_invalid(text.data());
        EXPECT_STREQ(text.c_str(), c.out) << testing::PrintToString(std::string(c.in));
    }

    /* Valid text is never written to: a literal in read-only memory survives. */
    char *literal = const_cast<char *>("valid \u00E9 text");
    EXPECT_EQ(validate_client_text(literal, utf8_encoding_id()), literal);

    /* Other encodings are left alone. */
    std::string latin = "caf\xE9";
    validate_client_text(latin.data(), 8);
    EXPECT_EQ(latin, "caf\xE9");
}

/*
 * Runs body in a child process whose standard input and output are a pseudo-terminal (or,
 * with output_to_file, whose output goes to a file); the child's exit status is body's
 * result, so 0 means every check inside passed.
 */
static int
print_pager_in_child(const std::function<int()> &body, bool output_to_file = false)
{
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    if (pid == 0) {
        int master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
            _exit(90);
        int terminal = open(ptsname(master), O_RDWR | O_NOCTTY);
        if (terminal < 0)
            _exit(91);
        dup2(terminal, 0);
        if (output_to_file) {
            int file = open("/dev/null", O_WRONLY);
            dup2(file, 1);
        } else {
            dup2(terminal, 1);
        }
        _exit(body());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFSIGNALED(status))
        return 1000 + WTERMSIG(status);
    return WEXITSTATUS(status);
}

class ClientPrintPager : public testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/print_pager_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        directory_ = pattern;
        output_ = directory_ + "/paged";
    }
    void TearDown() override
    {
        unlink(output_.c_str());
        rmdir(directory_.c_str());
    }

    std::string paged_text() const
    {
        std::ifstream in(output_);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::string pager_command() const { return "cat > " + output_; }

    std::string directory_;
    std::string output_;
};

TEST_F(ClientPrintPager, PagerIsChosenFromSettingsAndEnvironment)
{
    std::string command = pager_command();
    int result = print_pager_in_child([&]() {
        PrintTableOptions options = print_test_options();
        options.pager = PAGER_ON;

        if (open_pager_if_needed(0, nullptr) != stdout)
            return 1;
        options.pager = PAGER_OFF;
        if (open_pager_if_needed(0, &options) != stdout)
            return 2;
        options.pager = PAGER_ON;

        /* Blank settings mean no pager at all. */
        setenv("QZTERM_PAGER", " \t\r\n ", 1);
        if (open_pager_if_needed(0, &options) != stdout)
            return 3;
        setenv("QZTERM_PAGER", "", 1);
        if (open_pager_if_needed(0, &options) != stdout)
            return 4;

        /* The terminal's own variable comes before the general one. */
        setenv("QZTERM_PAGER", command.c_str(), 1);
        setenv("PAGER", "false", 1);
        FILE *pager = open_pager_if_needed(0, &options);
        if (pager == stdout)
            return 5;
        fputs("first\n", pager);
        close_pager(pager);

        unsetenv("QZTERM_PAGER");
        setenv("PAGER", (command + ".2").c_str(), 1);
        pager = open_pager_if_needed(0, &options);
        if (pager == stdout)
            return 6;
        cancel_pressed = 1;
        fputs("second\n", pager);
        close_pager(pager);
        return 0;
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(paged_text(), "first\n");

    std::ifstream second(output_ + ".2");
    std::stringstream text;
    text << second.rdbuf();
    EXPECT_EQ(text.str(), "second\nInterrupted\n");
    unlink((output_ + ".2").c_str());
}

TEST_F(ClientPrintPager, TablesToTheTerminalGoThroughThePager)
{
    std::string command = pager_command();
    for (OutputFormat format : {PRINT_CSV, PRINT_ALIGNED}) {
        int result = print_pager_in_child([&]() {
            setenv("QZTERM_PAGER", command.c_str(), 1);
            PrintTableOptions options = print_test_options(format);
            options.pager = PAGER_ON;
            PrintTestTable table;
            table.headers = {"a"};
            table.rows = {{"1"}};
            PrintTestContent content(&options, table);
            print_table_content(content.get(), stdout, false, nullptr);
            return 0;
        });
        EXPECT_EQ(result, 0);
        EXPECT_EQ(paged_text(), format == PRINT_CSV ? "a\n1\n" : " a \n---\n 1\n(1 row)\n\n");
        unlink(output_.c_str());
    }
}

TEST_F(ClientPrintPager, OutputToAFileNeverStartsThePager)
{
    std::string command = pager_command();
    int result = print_pager_in_child(
        [&]() {
            setenv("QZTERM_PAGER", command.c_str(), 1);
            PrintTableOptions options = print_test_options();
            options.pager = PAGER_ALWAYS;
            return open_pager_if_needed(0, &options) == stdout ? 0 : 1;
        },
        true);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(access(output_.c_str(), F_OK), -1);
}

TEST_F(ClientPrintPager, APagerThatQuitsEarlyDoesNotEndTheProgram)
{
    int result = print_pager_in_child([&]() {
        setenv("QZTERM_PAGER", "true", 1);
        PrintTableOptions options = print_test_options(PRINT_UNALIGNED);
        options.pager = PAGER_ON;
        options.record_separator.text = (char *) "\n";
        PrintTestTable table;
        table.headers = {"a"};
        for (int i = 0; i < 20000; i++)
            table.rows.push_back({"a line that the pager will never read"});
        PrintTestContent content(&options, table);
        print_table_content(content.get(), stdout, false, nullptr);
        /* Afterwards a broken pipe ends the program again, as it did before. */
        struct sigaction action;
        sigaction(SIGPIPE, nullptr, &action);
        return action.sa_handler == SIG_DFL ? 0 : 2;
    });
    EXPECT_EQ(result, 0);
}
