/*
 * zkdriver.cpp
 *    A small statement driver for the server's tests: it connects through libzk, runs the
 *    statements given on its command line (-c) or in a file (-f, "-" for standard input),
 *    and prints every result in a plain, diffable form on standard output.
 *
 *    zkdriver [-d CONNINFO] [-c SQL]... [-f FILE] [-x] [-v] [-s] [--cancel-after=MS]
 *
 *      -d              a connection string, a URI or a database name
 *      -c              one statement (or several separated by semicolons, sent together)
 *      -f              statements separated by semicolons; after a COPY ... FROM STDIN the
 *                      lines that follow, up to a line "\.", are its data
 *      -x              run each statement with the extended protocol
 *      -v              verbose error texts (SQLSTATE, every field, location)
 *      -s              stop at the first statement that fails
 *      --cancel-after  send a cancel request from a timer signal when a statement runs longer
 *
 * Output: a result with rows prints the column names joined by "|", each row the same way
 * (a null value as "NULL"), then "(N rows)"; a command prints its tag; an empty statement
 * "EMPTY"; errors and notices print their text; a notification prints
 * "NOTIFY channel payload from pid". COPY TO STDOUT data is printed as it arrives.
 *
 * Exit status: 0 when every statement succeeded, 1 when one failed, 2 when the connection
 * could not be made or was lost. The connection string (and so a password in it) is never
 * printed.
 */
#include "qz_frontend.h"

#include <cctype>
#include <csignal>
#include <string>
#include <sys/time.h>
#include <vector>

#include "libzk-fe.h"

struct Options
{
    const char *conninfo = "";
    std::vector<std::string> commands;
    const char *file = nullptr;
    bool extended = false;
    bool verbose = false;
    bool stop_on_error = false;
    int cancel_after_ms = 0;
};

/* The text statements come from, and where the next statement (or COPY data) begins. */
struct Script
{
    std::string text;
    size_t position = 0;
};

static ZkCancelHandle *volatile cancel_handle = nullptr;

static void
print_notice(void *arg, const char *message)
{
    fputs(message, stdout);
}

/* Runs from the timer signal: only async-signal-safe calls. */
static void
cancel_on_timer(int signal_number)
{
    char error[256];
    ZkCancelHandle *handle = cancel_handle;

    if (handle == nullptr)
        return;
    if (ZKcancelSend(handle, error, sizeof(error)))
        (void) !write(STDOUT_FILENO, "cancel request sent\n", 20);
    else {
        (void) !write(STDOUT_FILENO, "could not send cancel request: ", 31);
        (void) !write(STDOUT_FILENO, error, strlen(error));
    }
}

static void
arm_cancel_timer(int milliseconds)
{
    struct itimerval timer = {};

    timer.it_value.tv_sec = milliseconds / 1000;
    timer.it_value.tv_usec = (milliseconds % 1000) * 1000;
    setitimer(ITIMER_REAL, &timer, nullptr);
}

/* Whether the text at p starts a dollar quote; its tag (with both dollars) in *tag. */
static bool
dollar_quote_at(const std::string &text, size_t p, std::string *tag)
{
    size_t end = p + 1;
    while (end < text.size() && (isalnum((unsigned char) text[end]) || text[end] == '_'))
        end++;
    if (end >= text.size() || text[end] != '$' ||
        (end > p + 1 && isdigit((unsigned char) text[p + 1])))
        return false;
    *tag = text.substr(p, end - p + 1);
    return true;
}

/*
 * The next statement: up to a semicolon outside quotes, comments and dollar quotes. The
 * rest of its line, when blank, is skipped, so COPY data starts on the next line.
 */
static bool
next_statement(Script *script, std::string *statement)
{
    const std::string &text = script->text;
    size_t p = script->position;
    size_t start = p;
    int comment_depth = 0;

    while (p < text.size()) {
        char c = text[p];
        std::string tag;
        if (comment_depth > 0) {
            if (text.compare(p, 2, "*/") == 0) {
                comment_depth--;
                p += 2;
            } else if (text.compare(p, 2, "/*") == 0) {
                comment_depth++;
                p += 2;
            } else
                p++;
        } else if (c == '\'' || c == '"') {
            size_t close = p + 1;
            while (close < text.size() && text[close] != c)
                close++;
            p = close + 1;
        } else if (text.compare(p, 2, "--") == 0) {
            while (p < text.size() && text[p] != '\n')
                p++;
        } else if (text.compare(p, 2, "/*") == 0) {
            comment_depth = 1;
            p += 2;
        } else if (c == '$' && dollar_quote_at(text, p, &tag)) {
            size_t close = text.find(tag, p + tag.size());
            p = close == std::string::npos ? text.size() : close + tag.size();
        } else if (c == ';') {
            p++;
            break;
        } else
            p++;
    }
    p = std::min(p, text.size());
    *statement = text.substr(start, p - start);
    size_t line_end = text.find('\n', p);
    if (line_end != std::string::npos &&
        text.find_first_not_of(" \t\r", p) == line_end)
        p = line_end + 1;
    script->position = p;
    return statement->find_first_not_of(" \t\r\n") != std::string::npos;
}

static void
print_rows(const ZkResult *res)
{
    int columns = ZKcolumnCount(res);

    for (int column = 0; column < columns; column++)
        qz_printf("%s%s", column > 0 ? "|" : "", ZKcolumnName(res, column));
    fputs("\n", stdout);
    for (int row = 0; row < ZKrowCount(res); row++) {
        for (int column = 0; column < columns; column++) {
            fputs(column > 0 ? "|" : "", stdout);
            fputs(ZKcellIsNull(res, row, column) ? "NULL" : ZKcellText(res, row, column), stdout);
        }
        fputs("\n", stdout);
    }
    qz_printf("(%d row%s)\n", ZKrowCount(res), ZKrowCount(res) == 1 ? "" : "s");
}

/* Sends the lines of a COPY FROM STDIN up to "\." (or the end of the script). */
static void
send_copy_data(ZkConn *conn, Script *script)
{
    const std::string &text = script->text;
    bool ok = true;

    while (script->position < text.size()) {
        size_t end = text.find('\n', script->position);
        size_t next = end == std::string::npos ? text.size() : end + 1;
        std::string line = text.substr(script->position, next - script->position);
        script->position = next;
        if (line == "\\.\n" || line == "\\." || line == "\\.\r\n")
            break;
        if (ok && ZKputCopyData(conn, line.data(), (int) line.size()) < 0)
            ok = false;
    }
    (void) ZKputCopyEnd(conn, ok ? nullptr : "sending the data failed");
}

static void
receive_copy_data(ZkConn *conn)
{
    for (;;) {
        char *row = nullptr;
        int length = ZKgetCopyData(conn, &row, 0);
        if (length < 0)
            break;
        fwrite(row, 1, (size_t) length, stdout);
        ZKfreeMemory(row);
    }
}

static void
print_notifications(ZkConn *conn)
{
    ZkNotification *notification;

    while ((notification = ZKnextNotification(conn)) != nullptr) {
        qz_printf("NOTIFY %s %s from %d\n", notification->channel, notification->payload,
                  notification->sender_pid);
        ZKfreeMemory(notification);
    }
}

/* Runs one statement and prints its results; false when it failed. */
static bool
run_statement(ZkConn *conn, const std::string &statement, Script *script, const Options &options)
{
    int sent = options.extended
                   ? ZKsendQueryWithParams(conn, statement.c_str(), 0, nullptr, nullptr, nullptr,
                                           nullptr, 0)
                   : ZKsendQueryText(conn, statement.c_str());
    if (!sent) {
        fputs(ZKconnErrorText(conn), stdout);
        return false;
    }
    if (options.cancel_after_ms > 0)
        arm_cancel_timer(options.cancel_after_ms);

    bool ok = true;
    ZkResult *res;
    while ((res = ZKgetResult(conn)) != nullptr) {
        switch (ZKresultStatus(res)) {
            case ZKRES_TUPLES_OK:
                print_rows(res);
                break;
            case ZKRES_COMMAND_OK:
                qz_printf("%s\n", ZKcommandTag(res));
                break;
            case ZKRES_EMPTY_QUERY:
                fputs("EMPTY\n", stdout);
                break;
            case ZKRES_COPY_IN:
                send_copy_data(conn, script);
                break;
            case ZKRES_COPY_OUT:
                receive_copy_data(conn);
                break;
            default:
                fputs(ZKresultErrorText(res), stdout);
                ok = false;
                break;
        }
        ZKfreeResult(res);
        fflush(stdout);
    }
    if (options.cancel_after_ms > 0)
        arm_cancel_timer(0);
    print_notifications(conn);
    return ok;
}

static bool
read_file(const char *name, std::string *text)
{
    FILE *file = strcmp(name, "-") == 0 ? stdin : fopen(name, "r");
    char buffer[8192];
    size_t count;

    if (file == nullptr)
        return false;
    while ((count = fread(buffer, 1, sizeof(buffer), file)) > 0)
        text->append(buffer, count);
    bool ok = !ferror(file);
    if (file != stdin)
        fclose(file);
    return ok;
}

static void
usage(void)
{
    fputs("usage: zkdriver [-d CONNINFO] [-c SQL]... [-f FILE] [-x] [-v] [-s] "
          "[--cancel-after=MS]\n",
          stderr);
}

static bool
parse_options(int argc, char **argv, Options *options)
{
    for (int i = 1; i < argc; i++) {
        const char *arg = argv[i];
        bool has_value = i + 1 < argc;
        if (strcmp(arg, "-d") == 0 && has_value)
            options->conninfo = argv[++i];
        else if (strcmp(arg, "-c") == 0 && has_value)
            options->commands.push_back(argv[++i]);
        else if (strcmp(arg, "-f") == 0 && has_value)
            options->file = argv[++i];
        else if (strcmp(arg, "-x") == 0)
            options->extended = true;
        else if (strcmp(arg, "-v") == 0)
            options->verbose = true;
        else if (strcmp(arg, "-s") == 0)
            options->stop_on_error = true;
        else if (strncmp(arg, "--cancel-after=", 15) == 0)
            options->cancel_after_ms = atoi(arg + 15);
        else
            return false;
    }
    return options->file != nullptr || !options->commands.empty();
}

int
main(int argc, char **argv)
{
    Options options;
    Script script;

    if (!parse_options(argc, argv, &options)) {
        usage();
        return 2;
    }
    if (options.file != nullptr && !read_file(options.file, &script.text)) {
        qz_fprintf(stderr, "zkdriver: could not read \"%s\"\n", options.file);
        return 2;
    }

    const char *keywords[] = {"dbname", "fallback_application_name", nullptr};
    const char *values[] = {options.conninfo, "zkdriver", nullptr};
    ZkConn *conn = ZKconnectWithParams(keywords, values, 1);
    if (conn == nullptr) {
        fputs("zkdriver: out of memory\n", stdout);
        return 2;
    }
    if (ZKconnStatus(conn) != ZK_CONNECTION_OK) {
        fputs(ZKconnErrorText(conn), stdout);
        ZKcloseConnection(conn);
        return 2;
    }
    ZKsetNoticeProcessor(conn, print_notice, nullptr);
    if (options.verbose)
        ZKsetErrorDetailLevel(conn, ZK_ERRORS_VERBOSE);
    if (options.cancel_after_ms > 0) {
        cancel_handle = ZKcancelHandleCreate(conn);
        signal(SIGALRM, cancel_on_timer);
    }

    bool failed = false;
    std::vector<std::string> statements = options.commands;
    size_t command = 0;
    for (;;) {
        std::string statement;
        if (command < statements.size())
            statement = statements[command++];
        else if (!next_statement(&script, &statement))
            break;
        if (!run_statement(conn, statement, &script, options)) {
            failed = true;
            if (options.stop_on_error)
                break;
        }
        if (ZKconnStatus(conn) != ZK_CONNECTION_OK)
            break;
    }

    int status = ZKconnStatus(conn) != ZK_CONNECTION_OK ? 2 : failed ? 1 : 0;
    if (cancel_handle != nullptr) {
        ZkCancelHandle *handle = cancel_handle;
        cancel_handle = nullptr;
        ZKcancelHandleFree(handle);
    }
    ZKcloseConnection(conn);
    return status;
}
