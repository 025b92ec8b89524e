/*
 * guc.cpp
 *    The settings engine.
 *
 * PLACEHOLDER until the settings engine exists: setting values are allocated from the C
 * library, the check-hook message strings are plain variables, and the settings variables
 * defined here keep their built-in defaults. No setting is registered, so no name is known
 * to the assignment routine; nest levels are only counted.
 */
#include "norvex.h"

#include "catalog/qz_type.h"
#include "nodes/qz_list.h"
#include "utils/array.h"
#include "utils/guc.h"
#include "utils/varlena.h"

static int setting_nest_level = 0;

char *GUC_check_errmsg_string = nullptr;
char *GUC_check_errdetail_string = nullptr;
char *GUC_check_errhint_string = nullptr;
static int GUC_check_errcode_value = 0;

char *application_name = nullptr;
char *cluster_name = (char *) "";

void *
guc_malloc(int elevel, size_t size)
{
    /* Avoid malloc(0), whose result may be null. */
    void *data = malloc(size != 0 ? size : 1);

    if (data == nullptr)
        ereport(elevel, errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory"));
    return data;
}

char *
guc_strdup(int elevel, const char *src)
{
    char *data = strdup(src);

    if (data == nullptr)
        ereport(elevel, errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory"));
    return data;
}

void
guc_free(void *ptr)
{
    free(ptr);
}

void
GUC_check_errcode(int sqlerrcode)
{
    GUC_check_errcode_value = sqlerrcode;
}

config_handle *
get_config_handle(const char *name)
{
    return nullptr;
}

int
set_config_with_handle(const char *name, config_handle *handle, const char *value,
                       GucContext context, GucSource source, Oid role, GucAction action,
                       bool change, int elevel, bool is_reload)
{
    ereport(elevel == 0 ? ERROR : elevel, errcode(ERRCODE_UNDEFINED_OBJECT),
            errmsg("unrecognized configuration parameter \"%s\"", name));
    return 0;
}

int
NewGUCNestLevel(void)
{
    return ++setting_nest_level;
}

void
AtEOXact_GUC(bool is_commit, int nest_level)
{
    Assert(nest_level > 0 && nest_level <= setting_nest_level);
    setting_nest_level = nest_level - 1;
}

void
TransformGUCArray(ArrayType *array, List **names, List **values)
{
    Datum *items;
    bool *nulls;
    int count;

    *names = NIL;
    *values = NIL;
    deconstruct_array_builtin(array, TEXTOID, &items, &nulls, &count);
    for (int i = 0; i < count; i++) {
        if (nulls[i])
            continue;
        char *item = TextDatumGetCString(items[i]);
        char *equals = strchr(item, '=');
        if (equals == nullptr) {
            ereport(WARNING, errcode(ERRCODE_SYNTAX_ERROR),
                    errmsg("could not parse setting for parameter \"%s\"", item));
            pfree(item);
            continue;
        }
        *equals = '\0';
        for (char *p = item; *p != '\0'; p++) {
            if (*p == '-')
                *p = '_';
        }
        *names = lappend(*names, item);
        *values = lappend(*values, pstrdup(equals + 1));
    }
    pfree(items);
    pfree(nulls);
}
