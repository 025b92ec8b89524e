/*
 * zk_options.cpp
 *    Connection options: the table of keywords with their environment variables and
 *    compiled-in defaults, connection strings ("keyword=value ...") and URIs
 *    ("norvexdb://user:password@host:port/dbname?keyword=value"), the defaults, and the
 *    option-list calls of the interface.
 *
 * Relies on the C heap and ZkTextBuffer for error texts.
 *
 * Invariants: an option value array has ZK_OPTION_COUNT entries, each null or an
 * allocated text owned by the array; a failed parse leaves the array as it was before the
 * failing entry and says why in the error buffer. No error text ever quotes a password:
 * errors name the keyword or the part of a URI that is wrong, and a URI's password is
 * never echoed.
 */
#include "zk-int.h"

#include <cctype>
#include <pwd.h>

const ZkOptionDefinition zk_option_definitions[ZK_OPTION_COUNT] = {
    {"host", "QZHOST", "localhost", "Database-Host", "", 40},
    {"hostaddr", "QZHOSTADDR", nullptr, "Database-Host-IP-Address", "", 45},
    {"port", "QZPORT", "5432", "Database-Port", "", 6},
    {"dbname", "QZDATABASE", nullptr, "Database-Name", "", 20},
    {"user", "QZUSER", nullptr, "Database-User", "", 20},
    {"password", "QZPASSWORD", nullptr, "Database-Password", "*", 20},
    {"options", "QZOPTIONS", "", "Backend-Options", "", 40},
    {"application_name", "QZAPPNAME", nullptr, "Application-Name", "", 64},
    {"fallback_application_name", nullptr, nullptr, "Fallback-Application-Name", "", 64},
    {"client_encoding", "QZCLIENTENCODING", nullptr, "Client-Encoding", "", 10},
    {"connect_timeout", "QZCONNECT_TIMEOUT", nullptr, "Connect-timeout", "", 10},
};

static const char uri_prefix_long[] = "norvexdb://";
static const char uri_prefix_short[] = "norvex://";

int
zk_option_index(const char *keyword)
{
    for (int i = 0; i < ZK_OPTION_COUNT; i++) {
        if (strcmp(zk_option_definitions[i].keyword, keyword) == 0)
            return i;
    }
    return -1;
}

void
zk_free_values(char **values)
{
    for (int i = 0; i < ZK_OPTION_COUNT; i++) {
        if (values[i] != nullptr) {
            if (i == ZK_OPT_PASSWORD)
                explicit_bzero(values[i], strlen(values[i]));
            free(values[i]);
            values[i] = nullptr;
        }
    }
}

bool
zk_set_value(char **values, int index, const char *value, ZkTextBuffer *error)
{
    char *copy = strdup(value);

    if (copy == nullptr) {
        ZKbufferAppendText(error, libzk_gettext("out of memory\n"));
        return false;
    }
    free(values[index]);
    values[index] = copy;
    return true;
}

static size_t
uri_prefix_length(const char *text)
{
    if (strncmp(text, uri_prefix_long, sizeof(uri_prefix_long) - 1) == 0)
        return sizeof(uri_prefix_long) - 1;
    if (strncmp(text, uri_prefix_short, sizeof(uri_prefix_short) - 1) == 0)
        return sizeof(uri_prefix_short) - 1;
    return 0;
}

bool
zk_looks_like_conninfo(const char *text)
{
    return uri_prefix_length(text) > 0 || strchr(text, '=') != nullptr;
}

static bool
store_keyword_value(char **values, const char *keyword, const char *value, ZkTextBuffer *error)
{
    int index = zk_option_index(keyword);

    if (index < 0) {
        ZKbufferAppendPrintf(error, libzk_gettext("invalid connection option \"%s\"\n"),
                             keyword);
        return false;
    }
    return zk_set_value(values, index, value, error);
}

/*
 * "keyword = value" pairs separated by white space; a value may be single-quoted, and a
 * backslash takes the next character literally inside and outside quotes.
 */
static bool
parse_keyword_values(const char *conninfo, char **values, ZkTextBuffer *error)
{
    size_t length = strlen(conninfo);
    char *work = (char *) malloc(length + 1);

    if (work == nullptr) {
        ZKbufferAppendText(error, libzk_gettext("out of memory\n"));
        return false;
    }
    memcpy(work, conninfo, length + 1);

    bool ok = true;
    char *p = work;
    while (ok && *p != '\0') {
        if (isspace((unsigned char) *p)) {
            p++;
            continue;
        }
        char *keyword = p;
        while (*p != '\0' && *p != '=' && !isspace((unsigned char) *p))
            p++;
        char *keyword_end = p;
        while (isspace((unsigned char) *p))
            p++;
        if (*p != '=') {
            *keyword_end = '\0';
            ZKbufferAppendPrintf(
                error, libzk_gettext("missing \"=\" after \"%s\" in connection info string\n"),
                keyword);
            ok = false;
            break;
        }
        *keyword_end = '\0';
        p++;
        while (isspace((unsigned char) *p))
            p++;

        /* The value is unescaped in place: it never grows. */
        char *value = p;
        char *out = p;
        if (*p == '\'') {
            p++;
            for (;;) {
                if (*p == '\0') {
                    ZKbufferAppendText(
                        error,
                        libzk_gettext("unterminated quoted string in connection info string\n"));
                    ok = false;
                    break;
                }
                if (*p == '\\' && p[1] != '\0') {
                    *out++ = p[1];
                    p += 2;
                    continue;
                }
                if (*p == '\'') {
                    p++;
                    break;
                }
                *out++ = *p++;
            }
        } else {
            while (*p != '\0' && !isspace((unsigned char) *p)) {
                if (*p == '\\' && p[1] != '\0')
                    p++;
                *out++ = *p++;
            }
        }
        if (!ok)
            break;
        /* An unquoted value ends at a blank, which the terminator may overwrite. */
        if (isspace((unsigned char) *p)) {
            *out = '\0';
            p++;
        } else
            *out = '\0';
        ok = store_keyword_value(values, keyword, value, error);
    }
    explicit_bzero(work, length);
    free(work);
    return ok;
}

static int
hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

/*
 * Percent-decodes text[0, length) into a new allocation. part names the URI part for error
 * texts; a secret part is never quoted.
 */
static char *
percent_decode(const char *text, size_t length, const char *part, bool secret,
               ZkTextBuffer *error)
{
    char *result = (char *) malloc(length + 1);

    if (result == nullptr) {
        ZKbufferAppendText(error, libzk_gettext("out of memory\n"));
        return nullptr;
    }
    size_t out = 0;
    for (size_t i = 0; i < length; i++) {
        if (text[i] != '%') {
            result[out++] = text[i];
            continue;
        }
        int high = i + 1 < length ? hex_value(text[i + 1]) : -1;
        int low = i + 2 < length ? hex_value(text[i + 2]) : -1;
        if (high < 0 || low < 0 || (high == 0 && low == 0)) {
            const char *reason = high < 0 || low < 0 ? "invalid percent-encoded token"
                                                      : "forbidden value %00 in percent-encoded value";
            if (secret)
                ZKbufferAppendPrintf(error, libzk_gettext("%s in the %s of the URI\n"),
                                     libzk_gettext(reason), part);
            else
                ZKbufferAppendPrintf(error, libzk_gettext("%s in the %s of the URI: \"%.*s\"\n"),
                                     libzk_gettext(reason), part, (int) length, text);
            explicit_bzero(result, out);
            free(result);
            return nullptr;
        }
        result[out++] = (char) (high * 16 + low);
        i += 2;
    }
    result[out] = '\0';
    return result;
}

/* Decodes text[0, length) into option index; an empty part leaves the option unset. */
static bool
store_uri_part(char **values, int index, const char *text, size_t length, const char *part,
               ZkTextBuffer *error)
{
    if (length == 0)
        return true;
    char *decoded = percent_decode(text, length, part, index == ZK_OPT_PASSWORD, error);
    if (decoded == nullptr)
        return false;
    free(values[index]);
    values[index] = decoded;
    return true;
}

static bool
parse_uri_query(const char *query, char **values, ZkTextBuffer *error)
{
    const char *p = query;

    while (*p != '\0') {
        const char *end = strchr(p, '&');
        size_t length = end != nullptr ? (size_t) (end - p) : strlen(p);
        const char *equals = (const char *) memchr(p, '=', length);

        if (equals == nullptr) {
            ZKbufferAppendPrintf(
                error, libzk_gettext("missing key/value separator \"=\" in URI query parameter: \"%.*s\"\n"),
                (int) length, p);
            return false;
        }
        char *keyword = percent_decode(p, (size_t) (equals - p), "query", false, error);
        if (keyword == nullptr)
            return false;
        int index = zk_option_index(keyword);
        if (index < 0) {
            ZKbufferAppendPrintf(error, libzk_gettext("invalid URI query parameter: \"%s\"\n"),
                                 keyword);
            free(keyword);
            return false;
        }
        free(keyword);
        const char *value = equals + 1;
        size_t value_length = length - (size_t) (value - p);
        char *decoded = percent_decode(value, value_length, "query", index == ZK_OPT_PASSWORD,
                                       error);
        if (decoded == nullptr)
            return false;
        free(values[index]);
        values[index] = decoded;
        p += length;
        if (*p == '&')
            p++;
    }
    return true;
}

/* norvexdb://[user[:password]@][host][:port][/dbname][?keyword=value&...] */
static bool
parse_uri(const char *uri, size_t prefix_length, char **values, ZkTextBuffer *error)
{
    const char *p = uri + prefix_length;

    /* User information ends at the last "@" before the path or the query. */
    size_t authority_length = strcspn(p, "/?");
    const char *at = nullptr;
    for (size_t i = 0; i < authority_length; i++) {
        if (p[i] == '@')
            at = p + i;
    }
    if (at != nullptr) {
        const char *colon = (const char *) memchr(p, ':', (size_t) (at - p));
        const char *user_end = colon != nullptr ? colon : at;
        if (!store_uri_part(values, ZK_OPT_USER, p, (size_t) (user_end - p), "user name", error))
            return false;
        if (colon != nullptr &&
            !store_uri_part(values, ZK_OPT_PASSWORD, colon + 1, (size_t) (at - colon - 1),
                            "password", error))
            return false;
        p = at + 1;
    }

    /* Host: a bracketed IPv6 address or text up to the port, path or query. */
    const char *host = p;
    size_t host_length;
    if (*p == '[') {
        const char *close = strchr(p, ']');
        if (close == nullptr) {
            ZKbufferAppendText(error,
                               libzk_gettext("end of string reached when looking for matching "
                                             "\"]\" in IPv6 host address in URI\n"));
            return false;
        }
        if (close == p + 1) {
            ZKbufferAppendText(error, libzk_gettext("IPv6 host address may not be empty in URI\n"));
            return false;
        }
        host = p + 1;
        host_length = (size_t) (close - host);
        p = close + 1;
        if (*p != '\0' && *p != ':' && *p != '/' && *p != '?') {
            ZKbufferAppendPrintf(
                error,
                libzk_gettext("unexpected character \"%c\" at position %d in URI (expected \":\" or \"/\")\n"),
                *p, (int) (p - uri + 1));
            return false;
        }
    } else {
        host_length = strcspn(p, ":/?");
        p += host_length;
    }
    if (!store_uri_part(values, ZK_OPT_HOST, host, host_length, "host", error))
        return false;

    if (*p == ':') {
        p++;
        size_t port_length = strcspn(p, "/?");
        if (!store_uri_part(values, ZK_OPT_PORT, p, port_length, "port", error))
            return false;
        p += port_length;
    }
    if (*p == '/') {
        p++;
        size_t dbname_length = strcspn(p, "?");
        if (!store_uri_part(values, ZK_OPT_DBNAME, p, dbname_length, "database name", error))
            return false;
        p += dbname_length;
    }
    if (*p == '?')
        return parse_uri_query(p + 1, values, error);
    return true;
}

bool
zk_parse_conninfo(const char *conninfo, char **values, ZkTextBuffer *error)
{
    size_t prefix_length = uri_prefix_length(conninfo);

    if (prefix_length > 0)
        return parse_uri(conninfo, prefix_length, values, error);
    return parse_keyword_values(conninfo, values, error);
}

/* The operating-system user name of the process, without the C library's static buffer. */
static bool
local_user_name(char **name, ZkTextBuffer *error)
{
    struct passwd entry;
    struct passwd *found = nullptr;
    char buffer[1024];
    uid_t uid = geteuid();

    int rc = getpwuid_r(uid, &entry, buffer, sizeof(buffer), &found);
    if (rc != 0 || found == nullptr) {
        char reason[256];
        ZKbufferAppendPrintf(error, libzk_gettext("could not look up local user ID %d: %s\n"),
                             (int) uid,
                             rc != 0 ? qz_strerror_r(rc, reason, sizeof(reason))
                                     : libzk_gettext("user does not exist"));
        return false;
    }
    *name = strdup(found->pw_name);
    if (*name == nullptr) {
        ZKbufferAppendText(error, libzk_gettext("out of memory\n"));
        return false;
    }
    return true;
}

/* Fills unset options from the environment, then the compiled-in and derived defaults. */
bool
zk_apply_defaults(char **values, ZkTextBuffer *error)
{
    for (int i = 0; i < ZK_OPTION_COUNT; i++) {
        const ZkOptionDefinition *definition = &zk_option_definitions[i];

        if (values[i] != nullptr)
            continue;
        const char *environment =
            definition->envvar != nullptr ? getenv(definition->envvar) : nullptr;
        const char *value = environment != nullptr ? environment : definition->compiled;
        if (value != nullptr && !zk_set_value(values, i, value, error))
            return false;
    }
    if (values[ZK_OPT_USER] == nullptr && !local_user_name(&values[ZK_OPT_USER], error))
        return false;
    if (values[ZK_OPT_DBNAME] == nullptr &&
        !zk_set_value(values, ZK_OPT_DBNAME, values[ZK_OPT_USER], error))
        return false;
    return true;
}

static char *
copy_or_null(const char *text, bool *failed)
{
    if (text == nullptr)
        return nullptr;
    char *copy = strdup(text);
    if (copy == nullptr)
        *failed = true;
    return copy;
}

/* An option list from a value array (values may be null: every entry without a value). */
static ZkConnOption *
build_option_list(char *const *values)
{
    ZkConnOption *options = (ZkConnOption *) calloc(ZK_OPTION_COUNT + 1, sizeof(ZkConnOption));
    bool failed = false;

    if (options == nullptr)
        return nullptr;
    for (int i = 0; i < ZK_OPTION_COUNT; i++) {
        const ZkOptionDefinition *definition = &zk_option_definitions[i];
        ZkConnOption *option = &options[i];

        option->keyword = copy_or_null(definition->keyword, &failed);
        option->envvar = copy_or_null(definition->envvar, &failed);
        option->compiled = copy_or_null(definition->compiled, &failed);
        option->label = copy_or_null(definition->label, &failed);
        option->dispchar = copy_or_null(definition->dispchar, &failed);
        option->dispsize = definition->dispsize;
        option->val = values != nullptr ? copy_or_null(values[i], &failed) : nullptr;
    }
    if (failed) {
        ZKfreeOptionList(options);
        return nullptr;
    }
    return options;
}

ZkConnOption *
ZKoptionDefaults(void)
{
    char *values[ZK_OPTION_COUNT] = {};
    ZkTextBuffer error;

    ZKbufferInit(&error);
    ZkConnOption *options = nullptr;
    if (zk_apply_defaults(values, &error))
        options = build_option_list(values);
    zk_free_values(values);
    ZKbufferTerm(&error);
    return options;
}

ZkConnOption *
ZKparseConnString(const char *conninfo, char **errmsg)
{
    char *values[ZK_OPTION_COUNT] = {};
    ZkTextBuffer error;
    ZkConnOption *options = nullptr;

    if (errmsg != nullptr)
        *errmsg = nullptr;
    if (conninfo == nullptr)
        conninfo = "";
    ZKbufferInit(&error);
    if (zk_parse_conninfo(conninfo, values, &error)) {
        options = build_option_list(values);
        if (options == nullptr)
            ZKbufferAppendText(&error, libzk_gettext("out of memory\n"));
    }
    if (options == nullptr && errmsg != nullptr && !ZKbufferBroken(&error))
        *errmsg = strdup(error.data);
    zk_free_values(values);
    ZKbufferTerm(&error);
    return options;
}

ZkConnOption *
ZKconnOptionList(const ZkConn *conn)
{
    if (conn == nullptr)
        return nullptr;
    return build_option_list(conn->options);
}

void
ZKfreeOptionList(ZkConnOption *options)
{
    if (options == nullptr)
        return;
    for (ZkConnOption *option = options; option - options < ZK_OPTION_COUNT; option++) {
        free(option->keyword);
        free(option->envvar);
        free(option->compiled);
        if (option->val != nullptr && option->dispchar != nullptr &&
            strcmp(option->dispchar, "*") == 0)
            explicit_bzero(option->val, strlen(option->val));
        free(option->val);
        free(option->label);
        free(option->dispchar);
    }
    free(options);
}
