/*
 * input.cpp
 *    Reading input lines for the terminal, and building its prompts from PROMPT1 (ready
 *    for a statement), PROMPT2 (a statement continues) and PROMPT3 (COPY data).
 *
 * Lines are assembled in one reusable buffer from reads of at most 1023 bytes, so a line
 * of any length comes back whole. A prompt is at most 256 bytes; each escape's expansion
 * is cut to the room left, so a long variable or command output cannot overrun it.
 */
#include "qz_frontend.h"

#include "input.h"

#include <cstdlib>
#include <cstring>

#include "common/logging.h"
#include "sending.h"
#include "settings.h"

volatile sig_atomic_t line_input_interruptible = 0;

/* Longest prompt, and longest expansion of one escape, in bytes. */
#define MAX_PROMPT_SIZE 256

/* Display width of the last PROMPT1 built, for %w. */
static int last_prompt1_width = 0;

char *
read_source_line(FILE *stream)
{
    static ZkTextBuffer *assembly = nullptr;
    if (assembly == nullptr)
        assembly = ZKbufferCreate();
    ZKbufferReset(assembly);

    char chunk[1024];
    for (;;) {
        line_input_interruptible = 1;
        char *read = fgets(chunk, sizeof(chunk), stream);
        line_input_interruptible = 0;

        if (read == nullptr) {
            if (ferror(stream)) {
                fe_log_message(QZ_LOG_ERROR, QZ_LOG_PRIMARY,
                               _("could not read from input file: %m"));
                return nullptr;
            }
            /* The last line of a file may lack its newline. */
            if (assembly->len > 0)
                return fe_strndup(assembly->data, assembly->len);
            return nullptr;
        }

        ZKbufferAppendText(assembly, chunk);
        if (ZKbufferBroken(assembly)) {
            fe_log_message(QZ_LOG_ERROR, QZ_LOG_PRIMARY, _("out of memory"));
            /* The broken buffer cannot be reused: start afresh next time. */
            ZKbufferDestroy(assembly);
            assembly = nullptr;
            return nullptr;
        }
        if (assembly->len > 0 && assembly->data[assembly->len - 1] == '\n')
            return fe_strndup(assembly->data, assembly->len - 1);
    }
}

char *
read_interactive_line(const char *prompt, ZkTextBuffer *query_buffer)
{
    (void) query_buffer;
    fputs(prompt, stdout);
    fflush(stdout);
    return read_source_line(stdin);
}

void
add_line_to_history(const char *line, ZkTextBuffer *history_buffer)
{
    (void) line;
    (void) history_buffer;
}

void
flush_history_entry(ZkTextBuffer *history_buffer)
{
    (void) history_buffer;
}

/* A path of a local socket rather than a host name. */
static bool
is_socket_path(const char *host)
{
    if (host[0] == '/' || host[0] == '\\' || host[0] == '@')
        return true;
    bool drive = ((host[0] >= 'a' && host[0] <= 'z') || (host[0] >= 'A' && host[0] <= 'Z')) &&
                 host[1] == ':' && (host[2] == '/' || host[2] == '\\');
    return drive;
}

/* The server host for %M (full) or %m (short). */
static void
expand_host(char *out, bool full)
{
    const char *host = ZKconnHost(terminal_settings.connection);
    if (host == nullptr || host[0] == '\0') {
        strlcpy(out, "[local]", MAX_PROMPT_SIZE + 1);
    } else if (is_socket_path(host)) {
        if (full)
            qz_snprintf(out, MAX_PROMPT_SIZE + 1, "[local:%s]", host);
        else
            strlcpy(out, "[local]", MAX_PROMPT_SIZE + 1);
    } else {
        strlcpy(out, host, MAX_PROMPT_SIZE + 1);
        if (!full) {
            char *dot = strchr(out, '.');
            if (dot != nullptr)
                *dot = '\0';
        }
    }
}

/* %R: what the prompt says about the state of the input. */
static const char *
input_state_mark(PromptKind kind, const CondStack *stack)
{
    switch (kind) {
    case PROMPT_READY:
        if (stack != nullptr && !cond_stack_is_active(stack))
            return "@";
        if (terminal_settings.connection == nullptr)
            return "!";
        if (terminal_settings.single_line)
            return "^";
        return "=";
    case PROMPT_CONTINUE:
        return "-";
    case PROMPT_COMMENT:
        return "*";
    case PROMPT_SINGLE_QUOTE:
        return "'";
    case PROMPT_DOUBLE_QUOTE:
        return "\"";
    case PROMPT_DOLLAR_QUOTE:
        return "$";
    case PROMPT_PAREN:
        return "(";
    default:
        return "";
    }
}

/* %x: where the transaction stands. */
static const char *
transaction_mark(void)
{
    ZkConn *connection = terminal_settings.connection;
    if (connection == nullptr)
        return "?";
    switch (ZKtransactionState(connection)) {
    case ZK_TRANS_IDLE:
        return "";
    case ZK_TRANS_ACTIVE:
    case ZK_TRANS_INTRANS:
        return "*";
    case ZK_TRANS_INERROR:
        return "!";
    default:
        return "?";
    }
}

/* The first output line of a shell command, for %`. */
static void
expand_command_output(const char *command, char *out)
{
    fflush(nullptr);
    FILE *pipe = popen(command, "r");
    if (pipe == nullptr)
        return;
    if (fgets(out, MAX_PROMPT_SIZE + 1, pipe) == nullptr)
        out[0] = '\0';
    pclose(pipe);
    size_t length = strlen(out);
    if (length > 0 && out[length - 1] == '\n')
        out[--length] = '\0';
    if (length > 0 && out[length - 1] == '\r')
        out[--length] = '\0';
}

/*
 * Expands the escape that starts at *p (just after the "%") into out; moves *p to its
 * last character. Returns false when the escape runs to the end of the text (an unclosed
 * %: or %`), which ends the prompt.
 */
static bool
expand_escape(const char **p, char *out)
{
    ZkConn *connection = terminal_settings.connection;
    const char *escape = *p;
    out[0] = '\0';
    switch (*escape) {
    case '/':
        if (connection != nullptr)
            strlcpy(out, ZKconnDatabase(connection), MAX_PROMPT_SIZE + 1);
        break;
    case '~':
        if (connection != nullptr) {
            const char *database = ZKconnDatabase(connection);
            const char *user = ZKconnUser(connection);
            const char *default_database = getenv("QZDATABASE");
            bool is_default = (user != nullptr && strcmp(database, user) == 0) ||
                              (default_database != nullptr && strcmp(database, default_database) == 0);
            strlcpy(out, is_default ? "~" : database, MAX_PROMPT_SIZE + 1);
        }
        break;
    case 'M':
    case 'm':
        if (connection != nullptr)
            expand_host(out, *escape == 'M');
        break;
    case '>':
        if (connection != nullptr && ZKconnPort(connection) != nullptr)
            strlcpy(out, ZKconnPort(connection), MAX_PROMPT_SIZE + 1);
        break;
    case 'n':
        if (connection != nullptr && effective_session_user() != nullptr)
            strlcpy(out, effective_session_user(), MAX_PROMPT_SIZE + 1);
        break;
    case 's': {
        const char *service = variable_value(terminal_settings.variables, "SERVICE");
        if (service != nullptr)
            strlcpy(out, service, MAX_PROMPT_SIZE + 1);
        break;
    }
    case 'p':
        if (connection != nullptr && ZKserverProcessId(connection) != 0)
            qz_snprintf(out, MAX_PROMPT_SIZE + 1, "%d", ZKserverProcessId(connection));
        break;
    case 'P':
        /* This client library has no pipeline mode, so a connection is never in one. */
        if (connection != nullptr)
            strlcpy(out, "off", MAX_PROMPT_SIZE + 1);
        break;
    case 'l':
        qz_snprintf(out, MAX_PROMPT_SIZE + 1, "%llu",
                    (unsigned long long) terminal_settings.statement_line_number);
        break;
    case 'x':
        strlcpy(out, transaction_mark(), MAX_PROMPT_SIZE + 1);
        break;
    case '#':
        strlcpy(out, superuser_session() ? "#" : ">", MAX_PROMPT_SIZE + 1);
        break;
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7': {
        char *end;
        out[0] = (char) strtol(escape, &end, 8);
        out[1] = '\0';
        *p = end - 1;
        break;
    }
    case ':':
    case '`': {
        const char *close = strchr(escape + 1, *escape);
        if (close == nullptr) {
            *p = escape + strlen(escape) - 1;
            return false;
        }
        char *name = fe_strndup(escape + 1, (size_t) (close - escape - 1));
        if (*escape == ':') {
            const char *value = variable_value(terminal_settings.variables, name);
            if (value != nullptr)
                strlcpy(out, value, MAX_PROMPT_SIZE + 1);
        } else {
            expand_command_output(name, out);
        }
        fe_free(name);
        *p = close;
        break;
    }
    case 'w':
        if (connection != nullptr) {
            int width = last_prompt1_width < MAX_PROMPT_SIZE ? last_prompt1_width : MAX_PROMPT_SIZE;
            memset(out, ' ', (size_t) width);
            out[width] = '\0';
        }
        break;
    case '?':
    case '[':
    case ']':
        break;
    default:
        out[0] = *escape;
        out[1] = '\0';
        break;
    }
    return true;
}

/* The display width of the prompt's last line. */
static int
prompt_display_width(const char *prompt)
{
    int encoding = terminal_settings.encoding;
    int width = 0;
    for (const char *p = prompt; *p != '\0'; p += ZKcharLengthBounded(p, encoding)) {
        if (*p == '\n') {
            width = 0;
            continue;
        }
        int character_width = ZKcharDisplayWidth(p, encoding);
        if (character_width > 0)
            width += character_width;
    }
    return width;
}

const char *
build_prompt(PromptKind kind, const CondStack *stack)
{
    static char prompt[MAX_PROMPT_SIZE + 1];
    const char *text;
    switch (kind) {
    case PROMPT_READY:
        text = terminal_settings.prompt1;
        break;
    case PROMPT_CONTINUE:
    case PROMPT_COMMENT:
    case PROMPT_SINGLE_QUOTE:
    case PROMPT_DOUBLE_QUOTE:
    case PROMPT_DOLLAR_QUOTE:
    case PROMPT_PAREN:
        text = terminal_settings.prompt2;
        break;
    case PROMPT_COPY:
        text = terminal_settings.prompt3;
        break;
    default:
        text = "? ";
        break;
    }
    if (text == nullptr)
        text = "";

    prompt[0] = '\0';
    size_t length = 0;
    char expansion[MAX_PROMPT_SIZE + 1];
    for (const char *p = text; *p != '\0' && length < MAX_PROMPT_SIZE; p++) {
        bool more = true;
        if (*p != '%') {
            expansion[0] = *p;
            expansion[1] = '\0';
        } else if (p[1] == '\0') {
            break;
        } else {
            p++;
            if (*p == 'R')
                strlcpy(expansion, input_state_mark(kind, stack), sizeof(expansion));
            else
                more = expand_escape(&p, expansion);
        }
        length = strlcat(prompt, expansion, sizeof(prompt));
        if (length > MAX_PROMPT_SIZE)
            length = MAX_PROMPT_SIZE;
        if (!more)
            break;
    }

    if (kind == PROMPT_READY)
        last_prompt1_width = prompt_display_width(prompt);
    return prompt;
}
