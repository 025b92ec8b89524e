/*
 * variable.cpp
 *    Hooks of the session settings: date style, time zones, transaction modes, random seed,
 *    client encoding, session authorization and role, application and cluster names, file
 *    paths and the octal modes.
 *
 * PLACEHOLDER until the session commands exist: check hooks accept every value, assign hooks
 * leave the program variable (stored by the settings machinery) as the only effect, and show
 * hooks show the stored value. Complete already: the check hook of timezone_abbreviations,
 * which loads the named abbreviation file, the hooks of session_authorization, through which
 * a session's start installs its user, and the three octal show hooks.
 */
#include "norvex.h"

#include "access/htup_details.h"
#include "access/parallel.h"
#include "access/xact.h"
#include "catalog/qz_authid.h"
#include "miscadmin.h"
#include "utils/guc_hooks.h"
#include "utils/syscache.h"
#include "utils/tzparser.h"

bool
check_datestyle(char **newval, void **extra, GucSource source)
{
    return true;
}

void
assign_datestyle(const char *newval, void *extra)
{
}

bool
check_timezone(char **newval, void **extra, GucSource source)
{
    return true;
}

void
assign_timezone(const char *newval, void *extra)
{
}

const char *
show_timezone(void)
{
    return timezone_string ? timezone_string : "unknown";
}

bool
check_log_timezone(char **newval, void **extra, GucSource source)
{
    return true;
}

void
assign_log_timezone(const char *newval, void *extra)
{
}

const char *
show_log_timezone(void)
{
    return log_timezone_string ? log_timezone_string : "unknown";
}

/*
 * The named file of abbreviations is read here, so that a bad file refuses the value with
 * the loader's messages; the table it builds becomes the setting's extra data.
 */
bool
check_timezone_abbreviations(char **newval, void **extra, GucSource source)
{
    /* The boot value: nothing is loaded until start-up assigns the default set. */
    if (*newval == nullptr)
        return true;

    AbbrevSetBlock *table = load_tzoffsets(*newval);
    if (table == nullptr)
        return false;
    *extra = table;
    return true;
}

void
assign_timezone_abbreviations(const char *newval, void *extra)
{
}

bool
check_transaction_isolation(int *newval, void **extra, GucSource source)
{
    return true;
}

bool
check_transaction_read_only(bool *newval, void **extra, GucSource source)
{
    return true;
}

bool
check_transaction_deferrable(bool *newval, void **extra, GucSource source)
{
    return true;
}

bool
check_random_seed(double *newval, void **extra, GucSource source)
{
    return true;
}

void
assign_random_seed(double newval, void *extra)
{
}

const char *
show_random_seed(void)
{
    return "unavailable";
}

bool
check_client_encoding(char **newval, void **extra, GucSource source)
{
    return true;
}

void
assign_client_encoding(const char *newval, void *extra)
{
}

/* The role a session_authorization value names, found by its check hook. */
typedef struct SessionAuthorizationExtra
{
    Oid role;
    bool is_superuser;
} SessionAuthorizationExtra;

bool
check_session_authorization(char **newval, void **extra, GucSource source)
{
    /* The default (no value) stands for nobody in particular. */
    if (*newval == nullptr)
        return true;

    Oid role;
    bool is_superuser;
    if (InitializingParallelWorker) {
        role = GetSessionUserId();
        is_superuser = GetSessionUserIsSuperuser();
    } else {
        /* The role catalog can only be read inside a transaction. */
        if (!IsTransactionState())
            return false;
        HeapTuple tuple = SearchSysCache1(CACHE_ROLE_BY_NAME, CStringGetDatum(*newval));
        if (tuple == nullptr) {
            if (source == QZC_S_TEST) {
                ereport(NOTICE, errcode(ERRCODE_UNDEFINED_OBJECT),
                        errmsg("role \"%s\" does not exist", *newval));
                return true;
            }
            GUC_check_errmsg("role \"%s\" does not exist", *newval);
            return false;
        }
        Form_qz_authid form = (Form_qz_authid) GETSTRUCT(tuple);
        role = form->oid;
        is_superuser = form->rolsuper;
        ReleaseSysCache(tuple);

        if (role != GetAuthenticatedUserId() && !superuser_arg(GetAuthenticatedUserId())) {
            if (source == QZC_S_TEST) {
                ereport(NOTICE, errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                        errmsg("permission will be denied to set session authorization \"%s\"",
                               *newval));
                return true;
            }
            GUC_check_errcode(ERRCODE_INSUFFICIENT_PRIVILEGE);
            GUC_check_errmsg("permission denied to set session authorization \"%s\"", *newval);
            return false;
        }
    }

    SessionAuthorizationExtra *result =
        (SessionAuthorizationExtra *) guc_malloc(LOG, sizeof(SessionAuthorizationExtra));
    if (result == nullptr)
        return false;
    result->role = role;
    result->is_superuser = is_superuser;
    *extra = result;
    return true;
}

void
assign_session_authorization(const char *newval, void *extra)
{
    const SessionAuthorizationExtra *role = (const SessionAuthorizationExtra *) extra;

    if (role == nullptr)
        return;
    SetSessionAuthorization(role->role, role->is_superuser);
}

bool
check_role(char **newval, void **extra, GucSource source)
{
    return true;
}

void
assign_role(const char *newval, void *extra)
{
}

const char *
show_role(void)
{
    return role_string ? role_string : "none";
}

bool
check_application_name(char **newval, void **extra, GucSource source)
{
    return true;
}

void
assign_application_name(const char *newval, void *extra)
{
}

bool
check_cluster_name(char **newval, void **extra, GucSource source)
{
    return true;
}

bool
check_canonical_path(char **newval, void **extra, GucSource source)
{
    return true;
}

bool
check_bonjour(bool *newval, void **extra, GucSource source)
{
    return true;
}

bool
check_ssl(bool *newval, void **extra, GucSource source)
{
    return true;
}

bool
check_default_with_oids(bool *newval, void **extra, GucSource source)
{
    return true;
}

void
assign_default_with_oids(bool newval, void *extra)
{
}

void
assign_io_combine_limit(int newval, void *extra)
{
}

void
assign_io_max_combine_limit(int newval, void *extra)
{
}

void
assign_maintenance_io_concurrency(int newval, void *extra)
{
}

const char *
show_data_directory_mode(void)
{
    static char buf[12];

    qz_snprintf(buf, sizeof(buf), "%04o", data_directory_mode);
    return buf;
}

const char *
show_log_file_mode(void)
{
    static char buf[12];

    qz_snprintf(buf, sizeof(buf), "%04o", Log_file_mode);
    return buf;
}

const char *
show_unix_socket_permissions(void)
{
    static char buf[12];

    qz_snprintf(buf, sizeof(buf), "%04o", Unix_socket_permissions);
    return buf;
}
