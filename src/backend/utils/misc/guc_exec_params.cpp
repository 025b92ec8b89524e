/*
 * guc_exec_params.cpp
 *    Settings handed to other processes: the file through which every child of the overhold
 *    starts with the overhold's non-default settings, and the state a parallel leader ships
 *    to its workers.
 *
 * Every child is a fresh start of the server program, so nothing of the overhold's memory is
 * inherited. The overhold writes "global/config_exec_params" (in the data directory, the
 * working directory of server processes) after loading its settings and after every reload:
 * one record per setting of nondefault_list, in list order, values as text, integers in the
 * machine's byte order. A child reads it right after its own settings start-up. The file is
 * replaced by renaming a new one over it, so a child never reads a half-written file.
 *
 * The parallel state is the same kind of record list in a caller's buffer, led by its byte
 * length; settings that are equal in every process of the cluster (fixed at start, internal)
 * or at their default are not shipped, by one rule that leader and worker share.
 */
#include "norvex.h"

#include "storage/fd.h"
#include "storage/shmem.h"
#include "utils/guc_tables.h"

#define CONFIG_EXEC_PARAMS "global/config_exec_params"
#define CONFIG_EXEC_PARAMS_NEW "global/config_exec_params.new"

/* Digits after the point of a real in the worker state. */
#define REALTYPE_PRECISION 17

/* ----------------------------------------------------------------
 * The hand-off file
 * ----------------------------------------------------------------
 */

/* A record's value as text: the same text for the file and for workers, except reals. */
static const char *
value_text(ConfigSettingRecord *gconf, char *buffer, size_t size, bool for_workers)
{
    switch (gconf->vartype) {
        case QZC_BOOL:
            return *((BoolSettingRecord *) gconf)->variable ? "true" : "false";
        case QZC_INT:
            qz_snprintf(buffer, size, "%d", *((IntSettingRecord *) gconf)->variable);
            return buffer;
        case QZC_REAL:
            if (for_workers)
                qz_snprintf(buffer, size, "%.*e", REALTYPE_PRECISION,
                            *((RealSettingRecord *) gconf)->variable);
            else
                qz_snprintf(buffer, size, "%.17g", *((RealSettingRecord *) gconf)->variable);
            return buffer;
        case QZC_STRING: {
            const char *value = *((StringSettingRecord *) gconf)->variable;
            return value ? value : "";
        }
        case QZC_ENUM: {
            EnumSettingRecord *conf = (EnumSettingRecord *) gconf;
            return config_enum_lookup_by_value(conf, *conf->variable);
        }
    }
    return "";
}

static void
write_string_with_null(FILE *fp, const char *text)
{
    fputs(text, fp);
    fputc(0, fp);
}

static void
write_one_nondefault_variable(FILE *fp, ConfigSettingRecord *gconf)
{
    char buffer[64];
    int32 sourceline = gconf->sourceline;
    int32 source = (int32) gconf->source;
    int32 scontext = (int32) gconf->scontext;
    Oid srole = gconf->srole;

    write_string_with_null(fp, gconf->name);
    write_string_with_null(fp, value_text(gconf, buffer, sizeof(buffer), false));
    write_string_with_null(fp, gconf->sourcefile ? gconf->sourcefile : "");
    fwrite(&sourceline, 1, sizeof(sourceline), fp);
    fwrite(&source, 1, sizeof(source), fp);
    fwrite(&scontext, 1, sizeof(scontext), fp);
    fwrite(&srole, 1, sizeof(srole), fp);
}

void
write_nondefault_variables(GucContext context)
{
    /* At start a child must not run without the file; after a reload the old one serves. */
    int elevel = context == QZC_SIGHUP ? LOG : ERROR;

    FILE *fp = AllocateFile(CONFIG_EXEC_PARAMS_NEW, "w");
    if (fp == nullptr) {
        ereport(elevel, errcode_for_file_access(),
                errmsg("could not write to file \"%s\": %m", CONFIG_EXEC_PARAMS_NEW));
        return;
    }

    dring_iter iter;
    dring_foreach(iter, &nondefault_list) {
        ConfigSettingRecord *gconf = dring_container(ConfigSettingRecord, nondef_link, iter.cur);
        write_one_nondefault_variable(fp, gconf);
    }

    /* A write error is sticky on the stream; the close flushes what is left. */
    bool write_failed = ferror(fp) != 0;
    int write_errno = errno;
    int close_result = FreeFile(fp);
    if (write_failed || close_result != 0) {
        int save_errno = write_failed ? write_errno : errno;

        (void) unlink(CONFIG_EXEC_PARAMS_NEW);
        errno = save_errno;
        ereport(elevel, errcode_for_file_access(),
                errmsg("could not write to file \"%s\": %m", CONFIG_EXEC_PARAMS_NEW));
        return;
    }

    /*
     * Children started from now on read the new file. A failed rename would leave them with
     * the settings of an earlier start or reload, so it is reported like a failed write.
     */
    if (qzrename(CONFIG_EXEC_PARAMS_NEW, CONFIG_EXEC_PARAMS) != 0) {
        int save_errno = errno;

        (void) unlink(CONFIG_EXEC_PARAMS_NEW);
        errno = save_errno;
        ereport(elevel, errcode_for_file_access(),
                errmsg("could not rename file \"%s\" to \"%s\": %m", CONFIG_EXEC_PARAMS_NEW,
                       CONFIG_EXEC_PARAMS));
    }
}

/*
 * The next zero-terminated string of the file, in GUCMemoryContext; null at the end of the
 * file before its first byte.
 */
static char *
read_string_with_null(FILE *fp)
{
    size_t maxlen = 256;
    size_t i = 0;
    char *str = nullptr;

    for (;;) {
        int ch = fgetc(fp);

        if (ch == EOF) {
            if (i == 0)
                return nullptr;
            ereport(FATAL, errmsg_internal("invalid format of exec config params file"));
        }
        if (str == nullptr)
            str = (char *) guc_malloc(FATAL, maxlen);
        else if (i == maxlen) {
            maxlen *= 2;
            str = (char *) guc_realloc(FATAL, str, maxlen);
        }
        str[i++] = (char) ch;
        if (ch == 0)
            return str;
    }
}

static void
read_int32(FILE *fp, void *value)
{
    if (fread(value, 1, sizeof(int32), fp) != sizeof(int32))
        ereport(FATAL, errmsg_internal("invalid format of exec config params file"));
}

void
read_nondefault_variables(void)
{
    FILE *fp = AllocateFile(CONFIG_EXEC_PARAMS, "r");

    if (fp == nullptr) {
        if (errno == ENOENT)
            return;
        ereport(FATAL, errcode_for_file_access(),
                errmsg("could not read from file \"%s\": %m", CONFIG_EXEC_PARAMS));
    }

    char *varname;
    while ((varname = read_string_with_null(fp)) != nullptr) {
        if (find_option(varname, true, true, FATAL) == nullptr)
            ereport(FATAL, errmsg_internal("failed to locate variable \"%s\" in exec config "
                                           "params file",
                                           varname));

        char *varvalue = read_string_with_null(fp);
        char *varsourcefile = varvalue ? read_string_with_null(fp) : nullptr;
        if (varvalue == nullptr || varsourcefile == nullptr)
            ereport(FATAL, errmsg_internal("invalid format of exec config params file"));

        int32 varsourceline, varsource, varscontext;
        Oid varsrole;
        read_int32(fp, &varsourceline);
        read_int32(fp, &varsource);
        read_int32(fp, &varscontext);
        read_int32(fp, &varsrole);

        /* As a reload, so that settings of session start are not skipped in a child. */
        (void) set_config_with_handle(varname, nullptr, varvalue, (GucContext) varscontext,
                                      (GucSource) varsource, varsrole, ACTION_SET, true, 0,
                                      true);
        if (varsourcefile[0] != '\0') {
            ConfigSettingRecord *record = find_option(varname, true, false, FATAL);
            remember_source_location(record, varsourcefile, varsourceline);
        }

        guc_free(varname);
        guc_free(varvalue);
        guc_free(varsourcefile);
    }
    FreeFile(fp);
}

/* ----------------------------------------------------------------
 * State of parallel workers
 * ----------------------------------------------------------------
 */

/* Equal in every process, or known to the worker already: not shipped. */
static bool
skippable_for_workers(ConfigSettingRecord *gconf)
{
    return gconf->context == QZC_OVERHOLD || gconf->context == QZC_INTERNAL ||
           gconf->source == QZC_S_DEFAULT;
}

static Size
estimate_variable_size(ConfigSettingRecord *gconf)
{
    if (skippable_for_workers(gconf))
        return 0;

    Size size = strlen(gconf->name) + 1;
    Size valsize = 0;

    switch (gconf->vartype) {
        case QZC_BOOL:
            valsize = 5; /* "false" */
            break;
        case QZC_INT: {
            int value = *((IntSettingRecord *) gconf)->variable;
            /* Small numbers are common; anything else takes at most 11 characters. */
            valsize = (value > -1000 && value < 1000) ? 4 : 11;
            break;
        }
        case QZC_REAL:
            /* sign, digit, point, 17 digits, "e", sign and three exponent digits */
            valsize = 1 + 1 + 1 + REALTYPE_PRECISION + 5;
            break;
        case QZC_STRING: {
            const char *value = *((StringSettingRecord *) gconf)->variable;
            valsize = value ? strlen(value) : 0;
            break;
        }
        case QZC_ENUM: {
            EnumSettingRecord *conf = (EnumSettingRecord *) gconf;
            valsize = strlen(config_enum_lookup_by_value(conf, *conf->variable));
            break;
        }
    }
    size = add_size(size, valsize + 1);

    if (gconf->sourcefile != nullptr)
        size = add_size(size, strlen(gconf->sourcefile));
    size = add_size(size, 1);
    if (gconf->sourcefile != nullptr && gconf->sourcefile[0] != '\0')
        size = add_size(size, sizeof(int32));

    /* source, set context and set role */
    size = add_size(size, sizeof(int32) * 3);
    return size;
}

Size
EstimateGUCStateSpace(void)
{
    Size size = sizeof(Size);
    dring_iter iter;

    dring_foreach(iter, &nondefault_list) {
        ConfigSettingRecord *gconf = dring_container(ConfigSettingRecord, nondef_link, iter.cur);
        size = add_size(size, estimate_variable_size(gconf));
    }
    return size;
}

/* Appends a text and its terminating zero, failing when it does not fit. */
static void
serialize_text(char **destptr, Size *maxbytes, const char *text)
{
    Size length = strlen(text);

    if (*maxbytes == 0 || length >= *maxbytes)
        elog(ERROR, "not enough space to serialize GUC state");
    memcpy(*destptr, text, length + 1);
    *destptr += length + 1;
    *maxbytes -= length + 1;
}

static void
serialize_binary(char **destptr, Size *maxbytes, const void *value, Size size)
{
    if (size > *maxbytes)
        elog(ERROR, "not enough space to serialize GUC state");
    memcpy(*destptr, value, size);
    *destptr += size;
    *maxbytes -= size;
}

static void
serialize_variable(char **destptr, Size *maxbytes, ConfigSettingRecord *gconf)
{
    char buffer[64];

    if (skippable_for_workers(gconf))
        return;

    serialize_text(destptr, maxbytes, gconf->name);
    serialize_text(destptr, maxbytes, value_text(gconf, buffer, sizeof(buffer), true));
    serialize_text(destptr, maxbytes, gconf->sourcefile ? gconf->sourcefile : "");
    if (gconf->sourcefile != nullptr && gconf->sourcefile[0] != '\0') {
        int32 sourceline = gconf->sourceline;
        serialize_binary(destptr, maxbytes, &sourceline, sizeof(sourceline));
    }

    int32 source = (int32) gconf->source;
    int32 scontext = (int32) gconf->scontext;
    Oid srole = gconf->srole;
    serialize_binary(destptr, maxbytes, &source, sizeof(source));
    serialize_binary(destptr, maxbytes, &scontext, sizeof(scontext));
    serialize_binary(destptr, maxbytes, &srole, sizeof(srole));
}

void
SerializeGUCState(Size maxsize, char *start_address)
{
    Assert(maxsize > sizeof(Size));

    char *curptr = start_address + sizeof(Size);
    Size bytes_left = maxsize - sizeof(Size);
    dring_iter iter;

    dring_foreach(iter, &nondefault_list) {
        ConfigSettingRecord *gconf = dring_container(ConfigSettingRecord, nondef_link, iter.cur);
        serialize_variable(&curptr, &bytes_left, gconf);
    }

    Size actual_size = maxsize - bytes_left - sizeof(Size);
    memcpy(start_address, &actual_size, sizeof(actual_size));
}

/* The next zero-terminated text of the state, in place. */
static char *
read_gucstate(char **srcptr, char *srcend)
{
    char *retptr = *srcptr;
    char *ptr;

    if (*srcptr >= srcend)
        elog(ERROR, "incomplete GUC state");
    for (ptr = *srcptr; ptr < srcend && *ptr != '\0'; ptr++)
        ;
    if (ptr >= srcend)
        elog(ERROR, "could not find null terminator in GUC state");
    *srcptr = ptr + 1;
    return retptr;
}

static void
read_gucstate_binary(char **srcptr, char *srcend, void *dest, Size size)
{
    if (*srcptr >= srcend || (Size) (srcend - *srcptr) < size)
        elog(ERROR, "incomplete GUC state");
    memcpy(dest, *srcptr, size);
    *srcptr += size;
}

/* Puts a worker's shipped setting back into its boot state before the leader's arrive. */
static void
return_to_boot_state(ConfigSettingRecord *gconf)
{
    Assert(gconf->stack == nullptr);

    void *extra = gconf->extra;
    guc_free(gconf->last_reported);
    guc_free(gconf->sourcefile);

    /* Value and reset value may share a string, and extra and reset extra a block. */
    void *reset_extra = nullptr;
    switch (gconf->vartype) {
        case QZC_BOOL:
            reset_extra = ((BoolSettingRecord *) gconf)->reset_extra;
            break;
        case QZC_INT:
            reset_extra = ((IntSettingRecord *) gconf)->reset_extra;
            break;
        case QZC_REAL:
            reset_extra = ((RealSettingRecord *) gconf)->reset_extra;
            break;
        case QZC_STRING: {
            StringSettingRecord *conf = (StringSettingRecord *) gconf;
            char *value = *conf->variable;
            reset_extra = conf->reset_extra;
            guc_free(value);
            if (conf->reset_val != nullptr && conf->reset_val != value)
                guc_free(conf->reset_val);
            *conf->variable = nullptr;
            conf->reset_val = nullptr;
            break;
        }
        case QZC_ENUM:
            reset_extra = ((EnumSettingRecord *) gconf)->reset_extra;
            break;
    }
    guc_free(extra);
    if (reset_extra != nullptr && reset_extra != extra)
        guc_free(reset_extra);

    dring_unlink(&gconf->nondef_link);
    if (gconf->status & REPORT_PENDING)
        slist_delete(&report_pending_list, &gconf->report_link);

    InitializeOneGUCOption(gconf);
}

/* Names the setting being restored in a worker's error reports. */
static void
restore_error_context(void *arg)
{
    const char **name_and_value = (const char **) arg;

    if (name_and_value[0] != nullptr)
        errcontext("while setting parameter \"%s\" to \"%s\"", name_and_value[0],
                   name_and_value[1]);
}

void
RestoreGUCState(void *gucstate)
{
    dring_mutable_iter iter;
    dring_foreach_modify(iter, &nondefault_list) {
        ConfigSettingRecord *gconf = dring_container(ConfigSettingRecord, nondef_link, iter.cur);

        if (!skippable_for_workers(gconf))
            return_to_boot_state(gconf);
    }

    char *srcptr = (char *) gucstate;
    Size len;
    memcpy(&len, srcptr, sizeof(len));
    srcptr += sizeof(len);
    char *srcend = srcptr + len;

    const char *name_and_value[2] = {nullptr, nullptr};
    ErrorContextFrame errcallback;
    errcallback.callback = restore_error_context;
    errcallback.arg = (void *) name_and_value;
    errcallback.previous = error_context_stack;
    error_context_stack = &errcallback;

    while (srcptr < srcend) {
        char *varname = read_gucstate(&srcptr, srcend);
        char *varvalue = read_gucstate(&srcptr, srcend);
        char *varsourcefile = read_gucstate(&srcptr, srcend);
        int32 varsourceline = 0;
        int32 varsource, varscontext;
        Oid varsrole;

        if (varsourcefile[0] != '\0')
            read_gucstate_binary(&srcptr, srcend, &varsourceline, sizeof(varsourceline));
        read_gucstate_binary(&srcptr, srcend, &varsource, sizeof(varsource));
        read_gucstate_binary(&srcptr, srcend, &varscontext, sizeof(varscontext));
        read_gucstate_binary(&srcptr, srcend, &varsrole, sizeof(varsrole));

        name_and_value[0] = varname;
        name_and_value[1] = varvalue;
        int result = set_config_with_handle(varname, nullptr, varvalue, (GucContext) varscontext,
                                            (GucSource) varsource, varsrole, ACTION_SET, true,
                                            ERROR, true);
        if (result <= 0)
            ereport(ERROR, errcode(ERRCODE_INTERNAL_ERROR),
                    errmsg("parameter \"%s\" could not be set", varname));
        if (varsourcefile[0] != '\0') {
            ConfigSettingRecord *record = find_option(varname, true, false, ERROR);
            remember_source_location(record, varsourcefile, varsourceline);
        }
        name_and_value[0] = nullptr;
        name_and_value[1] = nullptr;
    }

    error_context_stack = errcallback.previous;
}
