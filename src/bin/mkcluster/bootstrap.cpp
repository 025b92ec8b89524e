/*
 * bootstrap.cpp
 *    Filling the new cluster's catalogs through the server program: bootstrap mode reads the
 *    bootstrap template with the cluster's parameters put in and creates the catalogs of
 *    template1; single-user mode then runs a fixed script that completes the catalogs, sets
 *    privileges, loads the information schema and creates template0 and the default
 *    database.
 *
 * Every line written to a child is flushed at once. A failed write does not stop the step:
 * it is recorded (output_failed, output_errno) and the step's report ends the program, after
 * the child's own exit status has been collected.
 */
#include "qz_frontend.h"

#include "common/line_input.h"
#include "common/logging.h"
#include "common/string.h"
#include "libzk-fe.h"
#include "lib/stringinfo.h"
#include "mkcluster.h"
#include "client_support/shell_quote.h"

#define DEVNULL "/dev/null"

char **
read_text_lines(const char *path)
{
    FILE *stream = qzwin32_fopen(path, "r");

    if (stream == nullptr)
        exit_with_error("could not open file \"%s\" for reading: %m", path);

    size_t capacity = 1024;
    size_t count = 0;
    char **lines = (char **) fe_malloc(capacity * sizeof(char *));
    StringInfoData line;
    initStringInfo(&line);
    while (qz_get_line_buf(stream, &line)) {
        if (count + 1 >= capacity) {
            capacity *= 2;
            lines = (char **) fe_realloc(lines, capacity * sizeof(char *));
        }
        lines[count++] = fe_strdup(line.data);
    }
    lines[count] = nullptr;
    fe_free(line.data);
    fclose(stream);
    return lines;
}

void
free_text_lines(char **lines)
{
    for (char **line = lines; *line != nullptr; line++)
        fe_free(*line);
    fe_free(lines);
}

char **
substitute_token_in_lines(char **lines, const char *token, const char *replacement)
{
    size_t token_length = strlen(token);
    size_t replacement_length = strlen(replacement);

    for (char **line = lines; *line != nullptr; line++) {
        char *found = strstr(*line, token);
        if (found == nullptr)
            continue;
        size_t prefix = found - *line;
        size_t suffix = strlen(found + token_length);
        char *replaced = (char *) fe_malloc(prefix + replacement_length + suffix + 1);
        memcpy(replaced, *line, prefix);
        memcpy(replaced + prefix, replacement, replacement_length);
        memcpy(replaced + prefix + replacement_length, found + token_length, suffix + 1);
        fe_free(*line);
        *line = replaced;
    }
    return lines;
}

char *
quote_for_bootstrap(const char *value)
{
    char *escaped = escape_single_quotes_ascii(value);

    if (escaped == nullptr) {
        qz_fprintf(stderr, _("out of memory\n"));
        exit(1);
    }
    char *quoted = psprintf("'%s'", escaped);
    free(escaped);
    return quoted;
}

/* Writes text to a child and flushes; a failure is recorded for the step report. */
static void
write_to_child(FILE *stream, const char *text)
{
    if (fputs(text, stream) < 0 || fflush(stream) != 0) {
        output_failed = true;
        output_errno = errno;
    }
}

static void
write_printf_to_child(FILE *stream, const char *fmt, ...) qz_attribute_printf(2, 3);

static void
write_printf_to_child(FILE *stream, const char *fmt, ...)
{
    va_list args;
    va_list copy;

    va_start(args, fmt);
    va_copy(copy, args);
    int needed = qz_vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    char *text = (char *) fe_malloc(needed + 1);
    qz_vsnprintf(text, needed + 1, fmt, args);
    va_end(args);
    write_to_child(stream, text);
    fe_free(text);
}

static FILE *
open_child(const char *command)
{
    fflush(nullptr);
    errno = 0;
    FILE *stream = qzwin32_popen(command, "w");
    if (stream == nullptr)
        exit_with_error("could not execute command \"%s\": %m", command);
    return stream;
}

static void
close_child(FILE *stream)
{
    if (pclose_check(stream) != 0)
        exit(1);
}

void
run_bootstrap_script(void)
{
    qz_printf(_("running bootstrap script ... "));
    fflush(stdout);

    char **lines = read_text_lines(bki_file);
    if (lines[0] == nullptr || strcmp(lines[0], "# NorvexDB " QZ_MAJORVERSION "\n") != 0) {
        log_error("input file \"%s\" does not belong to NorvexDB %s", bki_file, QZ_VERSION);
        log_hint("Specify the correct path using the option -L.");
        exit(1);
    }

    char *superuser = quote_for_bootstrap(superuser_name);
    char *collate = quote_for_bootstrap(lc_collate);
    char *ctype = quote_for_bootstrap(lc_ctype);
    char *datlocale = provider_locale != nullptr ? quote_for_bootstrap(provider_locale)
                                                 : fe_strdup("_null_");
    char *rules = icu_rules != nullptr ? quote_for_bootstrap(icu_rules) : fe_strdup("_null_");
    char encoding[16];
    char provider[2] = {locale_provider, '\0'};
    qz_snprintf(encoding, sizeof(encoding), "%d", encoding_id);

    lines = substitute_token_in_lines(lines, "NAMEDATALEN", "64");
    lines = substitute_token_in_lines(lines, "SIZEOF_POINTER", "8");
    lines = substitute_token_in_lines(lines, "ALIGNOF_POINTER", "d");
    lines = substitute_token_in_lines(lines, "FLOAT8PASSBYVAL", "true");
    lines = substitute_token_in_lines(lines, "NORVEX", superuser);
    lines = substitute_token_in_lines(lines, "ENCODING", encoding);
    lines = substitute_token_in_lines(lines, "LC_COLLATE", collate);
    lines = substitute_token_in_lines(lines, "LC_CTYPE", ctype);
    lines = substitute_token_in_lines(lines, "DATLOCALE", datlocale);
    lines = substitute_token_in_lines(lines, "ICU_RULES", rules);
    lines = substitute_token_in_lines(lines, "LOCALE_PROVIDER", provider);
    fe_free(superuser);
    fe_free(collate);
    fe_free(ctype);
    fe_free(datlocale);
    fe_free(rules);

    /* The template's encoding is the database's, whatever the client variable says. */
    qzwin32_unsetenv("QZCLIENTENCODING");

    ZkTextBuffer *command = ZKbufferCreate();
    append_shell_quoted(command, server_program_path);
    ZKbufferAppendPrintf(command, " --boot %s %s", "-F -c log_checkpoints=false",
                         extra_server_options);
    ZKbufferAppendPrintf(command, " -X %d", wal_segment_size_mb * 1024 * 1024);
    if (data_checksums)
        ZKbufferAppendText(command, " -k");
    if (debug_mode)
        ZKbufferAppendText(command, " -d 5");

    FILE *stream = open_child(command->data);
    ZKbufferDestroy(command);
    for (char **line = lines; *line != nullptr; line++)
        write_to_child(stream, *line);
    free_text_lines(lines);

    close_child(stream);
    report_step_ok();
}

/* Writes every line of a share-directory file, then a blank line to end its last statement. */
static void
send_sql_file(FILE *stream, const char *path)
{
    char **lines = read_text_lines(path);

    for (char **line = lines; *line != nullptr; line++)
        write_to_child(stream, *line);
    free_text_lines(lines);
    write_to_child(stream, "\n\n");
}

/* name as a double-quoted identifier, embedded double quotes doubled; a new string. */
static char *
quote_identifier(const char *name)
{
    ZkTextBuffer *text = ZKbufferCreate();

    ZKbufferAppendChar(text, '"');
    for (const char *p = name; *p != '\0'; p++) {
        if (*p == '"')
            ZKbufferAppendChar(text, '"');
        ZKbufferAppendChar(text, *p);
    }
    ZKbufferAppendChar(text, '"');
    char *quoted = fe_strdup(text->data);
    ZKbufferDestroy(text);
    return quoted;
}

/* value as an E'' literal body: single quotes and backslashes doubled; a new string. */
static char *
escape_literal(const char *value)
{
    char *escaped = escape_single_quotes_ascii(value);

    if (escaped == nullptr) {
        qz_fprintf(stderr, _("out of memory\n"));
        exit(1);
    }
    char *copy = fe_strdup(escaped);
    free(escaped);
    return copy;
}

static void
send_superuser_password(FILE *stream)
{
    if (superuser_password == nullptr)
        return;
    char *identifier = quote_identifier(superuser_name);
    char *password = escape_literal(superuser_password);
    write_printf_to_child(stream, "ALTER USER %s WITH PASSWORD E'%s';\n\n", identifier, password);
    fe_free(identifier);
    fe_free(password);
}

static void
send_operator_descriptions(FILE *stream)
{
    write_to_child(stream,
                   "WITH funcdescs AS ( "
                   "SELECT p.oid as p_oid, o.oid as o_oid, oprname "
                   "FROM qz_proc p JOIN qz_operator o ON oprcode = p.oid ) "
                   "INSERT INTO qz_description "
                   "  SELECT p_oid, 'qz_proc'::regclass, 0, "
                   "    'implementation of ' || oprname || ' operator' "
                   "  FROM funcdescs "
                   "  WHERE NOT EXISTS (SELECT 1 FROM qz_description "
                   "   WHERE objoid = p_oid AND classoid = 'qz_proc'::regclass) "
                   "  AND NOT EXISTS (SELECT 1 FROM qz_description "
                   "   WHERE objoid = o_oid AND classoid = 'qz_operator'::regclass"
                   "         AND description LIKE 'deprecated%');\n\n");
}

static void
send_privilege_statements(FILE *stream)
{
    static const struct
    {
        const char *catalog;
        const char *object_id;
        const char *access_list;
        const char *sub_id;
        const char *from;
        const char *condition;
    } initial_privileges[] = {
        {"qz_class", "oid", "relacl", "0", "qz_class",
         " AND relkind IN ('r', 'v', 'm', 'S')"},
        {"qz_class", "qz_class.oid", "qz_attribute.attacl", "qz_attribute.attnum",
         "qz_class JOIN qz_attribute ON (qz_class.oid = qz_attribute.attrelid)",
         " AND qz_class.relkind IN ('r', 'v', 'm', 'S')"},
        {"qz_proc", "oid", "proacl", "0", "qz_proc", ""},
        {"qz_type", "oid", "typacl", "0", "qz_type", ""},
        {"qz_language", "oid", "lanacl", "0", "qz_language", ""},
        {"qz_largeobject_metadata", "oid", "lomacl", "0", "qz_largeobject_metadata", ""},
        {"qz_namespace", "oid", "nspacl", "0", "qz_namespace", ""},
        {"qz_foreign_data_wrapper", "oid", "fdwacl", "0", "qz_foreign_data_wrapper", ""},
        {"qz_foreign_server", "oid", "srvacl", "0", "qz_foreign_server", ""},
    };

    char *identifier = quote_identifier(superuser_name);
    char *grant = psprintf("=r/%s", identifier);
    char *literal = escape_literal(grant);
    write_printf_to_child(stream,
                          "UPDATE qz_class "
                          "  SET relacl = (SELECT array_agg(a.acl) FROM "
                          " (SELECT E'%s' as acl "
                          "  UNION SELECT unnest(qz_catalog.acldefault("
                          "    CASE WHEN relkind = 'S' THEN 's' "
                          "         ELSE 'r' END::\"char\",10::oid)) "
                          " ) as a) "
                          "  WHERE relkind IN ('r', 'v', 'm', 'S') AND relacl IS NULL;\n\n",
                          literal);
    fe_free(identifier);
    fe_free(grant);
    fe_free(literal);

    write_to_child(stream, "GRANT USAGE ON SCHEMA qz_catalog, public TO PUBLIC;\n\n");
    write_to_child(stream, "REVOKE ALL ON qz_largeobject FROM PUBLIC;\n\n");
    for (const auto &row : initial_privileges) {
        write_printf_to_child(stream,
                              "INSERT INTO qz_init_privs "
                              "  (objoid, classoid, objsubid, initprivs, privtype)"
                              "    SELECT"
                              "        %s,"
                              "        (SELECT oid FROM qz_class WHERE relname = '%s'),"
                              "        %s,"
                              "        %s,"
                              "        'i'"
                              "    FROM"
                              "        %s"
                              "    WHERE"
                              "        %s IS NOT NULL%s;\n\n",
                              row.object_id, row.catalog, row.sub_id, row.access_list, row.from,
                              row.access_list, row.condition);
    }
}

static void
send_template0_creation(FILE *stream)
{
    static const char *const statements[] = {
        "CREATE DATABASE template0 IS_TEMPLATE = true ALLOW_CONNECTIONS = false OID = 4 "
        "STRATEGY = file_copy;\n\n",
        "UPDATE qz_database SET datcollversion = NULL WHERE datname = 'template0';\n\n",
        "UPDATE qz_database SET datcollversion = qz_database_collation_actual_version(oid) "
        "WHERE datname = 'template1';\n\n",
        "REVOKE CREATE,TEMPORARY ON DATABASE template1 FROM public;\n\n",
        "REVOKE CREATE,TEMPORARY ON DATABASE template0 FROM public;\n\n",
        "COMMENT ON DATABASE template0 IS 'unmodifiable empty database';\n\n",
        "VACUUM qz_database;\n\n",
    };
    for (const char *statement : statements)
        write_to_child(stream, statement);
}

static void
send_default_database_creation(FILE *stream)
{
    write_to_child(stream, "CREATE DATABASE norvex OID = 5 STRATEGY = file_copy;\n\n");
    write_to_child(stream,
                   "COMMENT ON DATABASE norvex IS 'default administrative connection database';"
                   "\n\n");
}

void
build_post_bootstrap_statements(FILE *stream)
{
    write_to_child(stream, "REVOKE ALL ON qz_authid FROM public;\n\n");
    send_superuser_password(stream);
    send_sql_file(stream, system_constraints_file);
    send_sql_file(stream, system_functions_file);
    write_to_child(stream, "SELECT qz_stop_making_pinned_objects();\n\n");
    send_sql_file(stream, system_views_file);
    send_operator_descriptions(stream);
    write_to_child(stream, "UPDATE qz_collation SET collversion = "
                           "qz_collation_actual_version(oid) WHERE collname = 'unicode';\n\n");
    write_to_child(stream, "SELECT qz_import_system_collations('qz_catalog');\n\n");
    send_sql_file(stream, snowball_file);
    send_privilege_statements(stream);
    send_sql_file(stream, information_schema_file);
    write_printf_to_child(stream,
                          "UPDATE information_schema.sql_implementation_info "
                          "  SET character_value = '%s' "
                          "  WHERE implementation_info_name = 'DBMS VERSION';\n\n",
                          information_schema_version);
    char *features_path = escape_literal(features_file);
    write_printf_to_child(stream,
                          "COPY information_schema.sql_features "
                          "  (feature_id, feature_name, sub_feature_id, "
                          "  sub_feature_name, is_supported, comments) "
                          " FROM E'%s';\n\n",
                          features_path);
    fe_free(features_path);
    write_to_child(stream, "CREATE EXTENSION plqzsql;\n\n");
    write_to_child(stream, "ANALYZE;\n\nVACUUM FREEZE;\n\n");
    send_template0_creation(stream);
    send_default_database_creation(stream);
}

void
run_post_bootstrap(void)
{
    qz_printf(_("performing post-bootstrap initialization ... "));
    fflush(stdout);

    ZkTextBuffer *command = ZKbufferCreate();
    append_shell_quoted(command, server_program_path);
    ZKbufferAppendPrintf(command, " %s %s template1 >%s",
                         "--single -F -O -j -c search_path=qz_catalog -c exit_on_error=true "
                         "-c log_checkpoints=false",
                         extra_server_options, DEVNULL);
    FILE *stream = open_child(command->data);
    ZKbufferDestroy(command);

    build_post_bootstrap_statements(stream);

    close_child(stream);
    report_step_ok();
}
