/*
 * recovery_gen.cpp
 *    Writes the standby settings of a copied data directory so that its server follows the
 *    server it was copied from, connecting exactly as the copying program did.
 *
 * Relies on the client library for the live connection's options and on the quoting of
 * connection-string values.
 *
 * The connection string may carry a password: the files are created readable by their
 * owner only (as everything in a data directory), and the temporary copies of the string
 * are wiped before they are released.
 */
#include "qz_frontend.h"

#include "client_support/recovery_gen.h"

#include <fcntl.h>
#include <unistd.h>

#include "client_support/string_utils.h"
#include "common/file_perm.h"
#include "common/logging.h"

/* Servers from this version on read standby settings from the automatic settings file. */
#define STANDBY_SIGNAL_VERSION 120000

[[noreturn]] static void
standby_config_out_of_memory(void)
{
    fe_log_message(QZ_LOG_ERROR, QZ_LOG_PRIMARY, _("out of memory"));
    exit(1);
}

/* Options that describe this program's connection, not the standby's. */
static bool
is_excluded_option(const char *keyword)
{
    return strcmp(keyword, "replication") == 0 || strcmp(keyword, "dbname") == 0 ||
           strcmp(keyword, "fallback_application_name") == 0;
}

/* Releases a text buffer that may hold a password, wiping it first. */
static void
wipe_buffer(ZkTextBuffer *buffer)
{
    if (!ZKbufferBroken(buffer))
        explicit_bzero(buffer->data, buffer->len);
    ZKbufferTerm(buffer);
}

ZkTextBuffer *
build_standby_config(ZkConn *conn, const char *replication_slot, const char *dbname)
{
    ZkTextBuffer *contents = ZKbufferCreate();
    if (contents == nullptr)
        standby_config_out_of_memory();
    if (ZKserverVersionNumber(conn) < STANDBY_SIGNAL_VERSION)
        ZKbufferAppendText(contents, "standby_mode = 'on'\n");

    ZkConnOption *options = ZKconnOptionList(conn);
    if (options == nullptr)
        standby_config_out_of_memory();

    ZkTextBuffer conninfo;
    ZKbufferInit(&conninfo);
    for (const ZkConnOption *option = options; option->keyword != nullptr; option++) {
        if (is_excluded_option(option->keyword) || option->val == nullptr ||
            option->val[0] == '\0')
            continue;
        if (conninfo.len > 0)
            ZKbufferAppendChar(&conninfo, ' ');
        ZKbufferAppendPrintf(&conninfo, "%s=", option->keyword);
        append_conninfo_value(&conninfo, option->val);
    }
    if (dbname != nullptr) {
        if (conninfo.len > 0)
            ZKbufferAppendChar(&conninfo, ' ');
        ZKbufferAppendText(&conninfo, "dbname=");
        append_conninfo_value(&conninfo, dbname);
    }
    if (ZKbufferBroken(&conninfo))
        standby_config_out_of_memory();

    /* The whole string becomes one single-quoted value of the settings file. */
    char *escaped = escape_quotes_or_exit(conninfo.data);
    ZKbufferAppendPrintf(contents, "primary_conninfo = '%s'\n", escaped);
    explicit_bzero(escaped, strlen(escaped));
    free(escaped);
    wipe_buffer(&conninfo);

    /* Slot names are lower-case letters, digits and underscores: nothing to escape. */
    if (replication_slot != nullptr)
        ZKbufferAppendPrintf(contents, "primary_slot_name = '%s'\n", replication_slot);

    if (ZKbufferBroken(contents))
        standby_config_out_of_memory();
    ZKfreeOptionList(options);
    return contents;
}

void
write_standby_config(ZkConn *conn, const char *target_dir, const ZkTextBuffer *contents)
{
    bool use_signal_file = ZKserverVersionNumber(conn) >= STANDBY_SIGNAL_VERSION;
    char path[MAXQZPATH];

    /* Older servers read a file of their own; newer ones keep earlier settings beside ours. */
    qz_snprintf(path, sizeof(path), "%s/%s", target_dir,
                use_signal_file ? "norvexdb.auto.conf" : "recovery.conf");
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (use_signal_file ? O_APPEND : O_TRUNC);
    int fd = open(path, flags, qz_file_create_mode);
    if (fd < 0) {
        fe_log_message(QZ_LOG_ERROR, QZ_LOG_PRIMARY, _("could not open file \"%s\": %m"), path);
        exit(1);
    }

    errno = 0;
    ssize_t written = write(fd, contents->data, contents->len);
    if (written < 0 || (size_t) written != contents->len) {
        /* A short write without an error number means the disk is full. */
        if (errno == 0)
            errno = ENOSPC;
        fe_log_message(QZ_LOG_ERROR, QZ_LOG_PRIMARY, _("could not write to file \"%s\": %m"),
                       path);
        exit(1);
    }
    if (close(fd) != 0) {
        fe_log_message(QZ_LOG_ERROR, QZ_LOG_PRIMARY, _("could not close file \"%s\": %m"), path);
        exit(1);
    }

    if (use_signal_file) {
        qz_snprintf(path, sizeof(path), "%s/%s", target_dir, "standby.signal");
        fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, qz_file_create_mode);
        if (fd < 0 || close(fd) != 0) {
            fe_log_message(QZ_LOG_ERROR, QZ_LOG_PRIMARY, _("could not create file \"%s\": %m"),
                           path);
            exit(1);
        }
    }
}

char *
dbname_from_options(const ZkConnOption *options)
{
    for (const ZkConnOption *option = options; option->keyword != nullptr; option++) {
        if (strcmp(option->keyword, "dbname") == 0)
            return option->val != nullptr && option->val[0] != '\0' ? fe_strdup(option->val)
                                                                     : nullptr;
    }
    return nullptr;
}

char *
get_dbname_from_conninfo(const char *conninfo)
{
    if (conninfo != nullptr) {
        char *error_text = nullptr;
        ZkConnOption *options = ZKparseConnString(conninfo, &error_text);
        if (options == nullptr) {
            if (error_text == nullptr)
                standby_config_out_of_memory();
            fe_log_message(QZ_LOG_ERROR, QZ_LOG_PRIMARY, "%s", error_text);
            exit(1);
        }
        char *dbname = dbname_from_options(options);
        ZKfreeOptionList(options);
        if (dbname != nullptr)
            return dbname;
    }

    ZkConnOption *defaults = ZKoptionDefaults();
    if (defaults == nullptr)
        standby_config_out_of_memory();
    char *dbname = dbname_from_options(defaults);
    ZKfreeOptionList(defaults);
    return dbname;
}

char *
escape_quotes_or_exit(const char *text)
{
    char *escaped = escape_single_quotes_ascii(text);
    if (escaped == nullptr)
        standby_config_out_of_memory();
    return escaped;
}
