/*
 * guc.cpp
 *    The settings engine.
 *
 * PLACEHOLDER until the settings engine exists: setting values are allocated from the C
 * library, the check-hook message strings are plain variables, and the settings variables
 * defined here keep their built-in defaults.
 */
#include "norvex.h"

#include "utils/guc.h"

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
