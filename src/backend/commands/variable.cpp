/*
 * variable.cpp
 *    Hooks of the session settings: date style, time zones, transaction modes, random seed,
 *    client encoding, session authorization and role, application and cluster names, file
 *    paths, the settings this build refuses or ignores, the I/O limits and the octal modes.
 *
 * The settings machinery calls these hooks; nothing else does. A check hook validates a
 * proposed value, may replace it by a canonical form and computes the extra value that its
 * assign hook installs. The machinery keeps old values and their extras on its own stack,
 * so the invariants here are:
 *  - a check hook never changes process state: everything it works out goes into a new
 *    extra (allocated with guc_malloc), which the assign hook installs;
 *  - a replaced value is a new guc_strdup string and the old one is guc_free'd, so the
 *    machinery always owns exactly one proposed string, even when a hook raises;
 *  - a failing check leaves its reasons in the GUC_check_* strings and allocates nothing
 *    that outlives the call.
 */
#include "norvex.h"

#include <cctype>
#include <cmath>

#include "access/htup_details.h"
#include "access/parallel.h"
#include "access/xact.h"
#include "access/xlog.h"
#include "access/xlogprefetcher.h"
#include "catalog/qz_authid.h"
#include "common/string.h"
#include "mb/qz_wchar.h"
#include "miscadmin.h"
#include "qztime.h"
#include "storage/bufmgr.h"
#include "utils/acl.h"
#include "utils/backend_status.h"
#include "utils/builtins.h"
#include "utils/datetime.h"
#include "utils/fmgrprotos.h"
#include "utils/guc_hooks.h"
#include "utils/guc_vars.h"
#include "utils/snapmgr.h"
#include "utils/syscache.h"
#include "utils/timestamp.h"
#include "utils/tzparser.h"
#include "utils/varlena.h"

/* ----------------------------------------------------------------
 * DateStyle
 * ----------------------------------------------------------------
 */

/* The extra of DateStyle: output style and field order. */
typedef struct DateStyleExtra
{
    int32 style;
    int32 order;
} DateStyleExtra;

/* What one list of DateStyle words asks for, word by word. */
typedef struct DateStyleChoice
{
    int style;
    int order;
    bool have_style;
    bool have_order;
    bool conflicting;
} DateStyleChoice;

static void
choose_date_style(DateStyleChoice *choice, int style)
{
    if (choice->have_style && choice->style != style)
        choice->conflicting = true;
    choice->style = style;
    choice->have_style = true;
}

static void
choose_date_order(DateStyleChoice *choice, int order)
{
    if (choice->have_order && choice->order != order)
        choice->conflicting = true;
    choice->order = order;
    choice->have_order = true;
}

/*
 * DEFAULT stands for the reset value, which fills in whatever this list has not given; it
 * gives neither itself, so "DEFAULT, ISO" and "ISO, DEFAULT" mean the same. False when the
 * reset value does not check.
 */
static bool
choose_date_default(DateStyleChoice *choice, GucSource source)
{
    const char *reset = GetConfigOptionResetString("datestyle");
    char *value = guc_strdup(LOG, reset != nullptr ? reset : "");
    if (value == nullptr)
        return false;

    void *extra = nullptr;
    bool ok = check_datestyle(&value, &extra, source);
    if (ok) {
        const DateStyleExtra *defaults = (const DateStyleExtra *) extra;
        if (!choice->have_style)
            choice->style = defaults->style;
        if (!choice->have_order)
            choice->order = defaults->order;
    }
    guc_free(value);
    guc_free(extra);
    return ok;
}

bool
check_datestyle(char **newval, void **extra, GucSource source)
{
    DateStyleChoice choice = {DateStyle, DateOrder, false, false, false};

    char *rawstring = pstrdup(*newval);
    List *words = NIL;
    if (!SplitIdentifierString(rawstring, ',', &words)) {
        GUC_check_errdetail("List syntax is invalid.");
        pfree(rawstring);
        list_free(words);
        return false;
    }

    for (int i = 0; i < list_length(words); i++) {
        const char *word = (const char *) list_nth(words, i);

        if (qz_strcasecmp(word, "ISO") == 0)
            choose_date_style(&choice, USE_ISO_DATES);
        else if (qz_strcasecmp(word, "SQL") == 0)
            choose_date_style(&choice, USE_SQL_DATES);
        else if (qz_strncasecmp(word, "NORVEX", 6) == 0)
            choose_date_style(&choice, USE_NORVEX_DATES);
        else if (qz_strcasecmp(word, "GERMAN") == 0) {
            choose_date_style(&choice, USE_GERMAN_DATES);
            /* German dates read day first unless the list says otherwise. */
            if (!choice.have_order)
                choice.order = DATEORDER_DMY;
        } else if (qz_strcasecmp(word, "YMD") == 0)
            choose_date_order(&choice, DATEORDER_YMD);
        else if (qz_strcasecmp(word, "DMY") == 0 || qz_strncasecmp(word, "EURO", 4) == 0)
            choose_date_order(&choice, DATEORDER_DMY);
        else if (qz_strcasecmp(word, "MDY") == 0 || qz_strcasecmp(word, "US") == 0 ||
                 qz_strncasecmp(word, "NONEURO", 7) == 0)
            choose_date_order(&choice, DATEORDER_MDY);
        else if (qz_strcasecmp(word, "DEFAULT") == 0) {
            if (!choose_date_default(&choice, source)) {
                choice.conflicting = true;
                break;
            }
        } else {
            GUC_check_errdetail("Unrecognized key word: \"%s\".", word);
            pfree(rawstring);
            list_free(words);
            return false;
        }
    }
    pfree(rawstring);
    list_free(words);

    if (choice.conflicting) {
        GUC_check_errdetail("Conflicting \"DateStyle\" specifications.");
        return false;
    }

    char *canonical = (char *) guc_malloc(LOG, 32);
    if (canonical == nullptr)
        return false;
    const char *style_name = "ISO";
    switch (choice.style) {
    case USE_ISO_DATES:
        style_name = "ISO";
        break;
    case USE_SQL_DATES:
        style_name = "SQL";
        break;
    case USE_GERMAN_DATES:
        style_name = "German";
        break;
    default:
        style_name = "Norvex";
        break;
    }
    const char *order_name = choice.order == DATEORDER_YMD   ? "YMD"
                             : choice.order == DATEORDER_DMY ? "DMY"
                                                             : "MDY";
    qz_snprintf(canonical, 32, "%s, %s", style_name, order_name);

    DateStyleExtra *result = (DateStyleExtra *) guc_malloc(LOG, sizeof(DateStyleExtra));
    if (result == nullptr) {
        guc_free(canonical);
        return false;
    }
    result->style = choice.style;
    result->order = choice.order;

    guc_free(*newval);
    *newval = canonical;
    *extra = result;
    return true;
}

void
assign_datestyle(const char *newval, void *extra)
{
    const DateStyleExtra *choice = (const DateStyleExtra *) extra;

    DateStyle = choice->style;
    DateOrder = choice->order;
}

/* ----------------------------------------------------------------
 * TimeZone and log_timezone
 * ----------------------------------------------------------------
 */

/* The zone of a time-zone setting becomes its extra; false when out of memory. */
static bool
zone_extra(qz_tz *zone, void **extra)
{
    qz_tz **result = (qz_tz **) guc_malloc(LOG, sizeof(qz_tz *));
    if (result == nullptr)
        return false;
    *result = zone;
    *extra = result;
    return true;
}

/* A named zone, refused when unknown or when it counts leap seconds. */
static qz_tz *
named_zone(const char *name)
{
    qz_tz *zone = qz_tzset(name);
    if (zone == nullptr)
        return nullptr;
    if (!qz_tz_acceptable(zone)) {
        GUC_check_errmsg("time zone \"%s\" appears to use leap seconds", name);
        GUC_check_errdetail("NorvexDB does not support leap seconds.");
        return nullptr;
    }
    return zone;
}

/*
 * The "interval '...'" form: *zone is the fixed zone it names (null when its offset is out
 * of range). False, with a detail where there is one, when the form is refused. The
 * interval's own input errors are raised.
 */
static bool
interval_zone(const char *value, qz_tz **zone)
{
    const char *cursor = value + strlen("interval");
    while (isspace((unsigned char) *cursor))
        cursor++;
    if (*cursor++ != '\'')
        return false;

    /* The next quote must end the value. */
    const char *closing = strchr(cursor, '\'');
    if (closing == nullptr || closing[1] != '\0')
        return false;
    char *text = pnstrdup(cursor, (Size) (closing - cursor));

    Datum datum = DirectFunctionCall3(interval_in, CStringGetDatum(text),
                                      ObjectIdGetDatum(InvalidOid), Int32GetDatum(-1));
    pfree(text);
    Interval span = *DatumGetIntervalP(datum);
    pfree(DatumGetPointer(datum));

    if (span.interval_months != 0) {
        GUC_check_errdetail("Cannot specify months in time zone interval.");
        return false;
    }
    if (span.interval_days != 0) {
        GUC_check_errdetail("Cannot specify days in time zone interval.");
        return false;
    }
    /* SQL offsets are positive east of Greenwich, the zone library's positive west. */
    *zone = qz_tzset_offset((long) -(span.interval_micros / USECS_PER_SEC));
    return true;
}

/*
 * A number of hours east of Greenwich: *zone is its fixed zone (null when out of range).
 * False when the value is not entirely a number.
 */
static bool
hours_zone(const char *value, qz_tz **zone)
{
    char *end;
    double hours = strtod(value, &end);
    if (end == value || *end != '\0')
        return false;

    /*
     * Beyond a week the library refuses the offset anyway; testing first keeps infinities,
     * NaN and huge numbers away from the conversion to an integer, which they would overflow.
     */
    if (!(fabs(hours) <= 24.0 * 7)) {
        *zone = nullptr;
        return true;
    }
    *zone = qz_tzset_offset((long) (-hours * SECS_PER_HOUR));
    return true;
}

bool
check_timezone(char **newval, void **extra, GucSource source)
{
    qz_tz *zone = nullptr;

    if (qz_strncasecmp(*newval, "interval", 8) == 0) {
        if (!interval_zone(*newval, &zone))
            return false;
    } else if (!hours_zone(*newval, &zone)) {
        zone = named_zone(*newval);
        if (zone == nullptr)
            return false;
    }

    if (zone == nullptr) {
        GUC_check_errdetail("UTC timezone offset is out of range.");
        return false;
    }
    return zone_extra(zone, extra);
}

void
assign_timezone(const char *newval, void *extra)
{
    session_timezone = *(qz_tz **) extra;
    /* Abbreviations that follow a zone were resolved in the old session zone. */
    ClearTimeZoneAbbrevCache();
}

const char *
show_timezone(void)
{
    const char *name = qz_get_timezone_name(session_timezone);
    return name != nullptr ? name : "unknown";
}

bool
check_log_timezone(char **newval, void **extra, GucSource source)
{
    qz_tz *zone = named_zone(*newval);
    if (zone == nullptr)
        return false;
    return zone_extra(zone, extra);
}

void
assign_log_timezone(const char *newval, void *extra)
{
    log_timezone = *(qz_tz **) extra;
}

const char *
show_log_timezone(void)
{
    const char *name = qz_get_timezone_name(log_timezone);
    return name != nullptr ? name : "unknown";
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
    if (extra == nullptr)
        return;
    InstallTimeZoneAbbrevs((AbbrevSetBlock *) extra);
}

/* ----------------------------------------------------------------
 * Transaction characteristics
 *
 * They may change only before the transaction's first snapshot, since that snapshot was
 * taken under the old ones, and not inside a subtransaction, whose parent would be left
 * with characteristics it did not start with. A parallel worker installs its leader's
 * values unchecked.
 * ----------------------------------------------------------------
 */

bool
check_transaction_isolation(int *newval, void **extra, GucSource source)
{
    if (InitializingParallelWorker || *newval == XactIsoLevel || !IsTransactionState())
        return true;

    if (FirstSnapshotSet) {
        GUC_check_errcode(ERRCODE_ACTIVE_SQL_TRANSACTION);
        GUC_check_errmsg("SET TRANSACTION ISOLATION LEVEL must be called before any query");
        return false;
    }
    if (IsSubTransaction()) {
        GUC_check_errcode(ERRCODE_ACTIVE_SQL_TRANSACTION);
        GUC_check_errmsg("SET TRANSACTION ISOLATION LEVEL must not be called in a subtransaction");
        return false;
    }
    if (*newval == XACT_SERIALIZABLE && RecoveryInProgress()) {
        GUC_check_errcode(ERRCODE_FEATURE_NOT_SUPPORTED);
        GUC_check_errmsg("cannot use serializable mode in a hot standby");
        GUC_check_errhint("You can use REPEATABLE READ instead.");
        return false;
    }
    return true;
}

bool
check_transaction_read_only(bool *newval, void **extra, GucSource source)
{
    /* Becoming read-only is always safe; only the way back to read-write is checked. */
    if (InitializingParallelWorker || *newval || !XactReadOnly || !IsTransactionState())
        return true;

    if (IsSubTransaction()) {
        GUC_check_errcode(ERRCODE_ACTIVE_SQL_TRANSACTION);
        GUC_check_errmsg("cannot set transaction read-write mode inside a read-only transaction");
        return false;
    }
    if (FirstSnapshotSet) {
        GUC_check_errcode(ERRCODE_ACTIVE_SQL_TRANSACTION);
        GUC_check_errmsg("transaction read-write mode must be set before any query");
        return false;
    }
    if (RecoveryInProgress()) {
        GUC_check_errcode(ERRCODE_FEATURE_NOT_SUPPORTED);
        GUC_check_errmsg("cannot set transaction read-write mode during recovery");
        return false;
    }
    return true;
}

bool
check_transaction_deferrable(bool *newval, void **extra, GucSource source)
{
    if (InitializingParallelWorker)
        return true;

    if (IsSubTransaction()) {
        GUC_check_errcode(ERRCODE_ACTIVE_SQL_TRANSACTION);
        GUC_check_errmsg("SET TRANSACTION [NOT] DEFERRABLE cannot be called within a subtransaction");
        return false;
    }
    if (FirstSnapshotSet) {
        GUC_check_errcode(ERRCODE_ACTIVE_SQL_TRANSACTION);
        GUC_check_errmsg("SET TRANSACTION [NOT] DEFERRABLE must be called before any query");
        return false;
    }
    return true;
}

/* ----------------------------------------------------------------
 * seed
 * ----------------------------------------------------------------
 */

/*
 * The extra arms the assignment: only a value set by a session seeds the generator, and
 * only once, so that restoring the value at the end of a transaction or function does not
 * start the sequence over.
 */
bool
check_random_seed(double *newval, void **extra, GucSource source)
{
    int32 *armed = (int32 *) guc_malloc(LOG, sizeof(int32));
    if (armed == nullptr)
        return false;
    *armed = source >= QZC_S_INTERACTIVE;
    *extra = armed;
    return true;
}

void
assign_random_seed(double newval, void *extra)
{
    int32 *armed = (int32 *) extra;

    if (armed == nullptr || !*armed)
        return;
    *armed = 0;
    DirectFunctionCall1(setseed, Float8GetDatum(newval));
}

const char *
show_random_seed(void)
{
    return "unavailable";
}

/* ----------------------------------------------------------------
 * client_encoding
 * ----------------------------------------------------------------
 */

bool
check_client_encoding(char **newval, void **extra, GucSource source)
{
    int encoding = qz_valid_client_encoding(*newval);
    if (encoding < 0)
        return false;
    const char *canonical_name = qz_encoding_to_char_private(encoding);

    if (IsParallelWorker()) {
        /* A worker converts as its leader does, fixed for the whole operation. */
        if (!InitializingParallelWorker && encoding != qz_get_client_encoding()) {
            GUC_check_errcode(ERRCODE_INVALID_TRANSACTION_STATE);
            GUC_check_errdetail("Cannot change \"client_encoding\" during a parallel operation.");
            return false;
        }
    } else if (PrepareClientEncoding(encoding) < 0) {
        if (IsTransactionState()) {
            GUC_check_errcode(ERRCODE_FEATURE_NOT_SUPPORTED);
            GUC_check_errdetail("Conversion between %s and %s is not supported.",
                                canonical_name, GetDatabaseEncodingName());
        } else {
            /* Outside a transaction the conversion catalog cannot be read. */
            GUC_check_errdetail("Cannot change \"client_encoding\" now.");
        }
        return false;
    }

    /* "UNICODE" stays as spelt: older clients compare the reported name with it. */
    if (strcmp(*newval, canonical_name) != 0 && strcmp(*newval, "UNICODE") != 0) {
        char *canonical = guc_strdup(LOG, canonical_name);
        if (canonical == nullptr)
            return false;
        guc_free(*newval);
        *newval = canonical;
    }

    int32 *result = (int32 *) guc_malloc(LOG, sizeof(int32));
    if (result == nullptr)
        return false;
    *result = encoding;
    *extra = result;
    return true;
}

void
assign_client_encoding(const char *newval, void *extra)
{
    int encoding = *(const int32 *) extra;

    /* A worker never converts itself; its leader does. */
    if (IsParallelWorker())
        return;
    if (SetClientEncoding(encoding) < 0)
        elog(LOG, "SetClientEncoding(%d) failed", encoding);
}

/* ----------------------------------------------------------------
 * session_authorization and role
 * ----------------------------------------------------------------
 */

/* The role a session_authorization or role value names, found by its check hook. */
typedef struct RoleExtra
{
    Oid role;
    bool is_superuser;
} RoleExtra;

static bool
role_extra(Oid role, bool is_superuser, void **extra)
{
    RoleExtra *result = (RoleExtra *) guc_malloc(LOG, sizeof(RoleExtra));
    if (result == nullptr)
        return false;
    result->role = role;
    result->is_superuser = is_superuser;
    *extra = result;
    return true;
}

/* The role of the given name, with its superuser flag; false when there is none. */
static bool
find_role(const char *name, Oid *role, bool *is_superuser)
{
    HeapTuple tuple = SearchSysCache1(CACHE_ROLE_BY_NAME, CStringGetDatum(name));
    if (tuple == nullptr)
        return false;
    Form_qz_authid form = (Form_qz_authid) GETSTRUCT(tuple);
    *role = form->oid;
    *is_superuser = form->rolsuper;
    ReleaseSysCache(tuple);
    return true;
}

bool
check_session_authorization(char **newval, void **extra, GucSource source)
{
    /* The default (no value) stands for nobody in particular. */
    if (*newval == nullptr)
        return true;

    if (InitializingParallelWorker)
        return role_extra(GetSessionUserId(), GetSessionUserIsSuperuser(), extra);

    /* The role catalog can only be read inside a transaction. */
    if (!IsTransactionState())
        return false;

    Oid role;
    bool is_superuser;
    if (!find_role(*newval, &role, &is_superuser)) {
        /* A stored value is only tested: it may name a role created later. */
        if (source == QZC_S_TEST) {
            ereport(NOTICE, errcode(ERRCODE_UNDEFINED_OBJECT),
                    errmsg("role \"%s\" does not exist", *newval));
            return true;
        }
        GUC_check_errmsg("role \"%s\" does not exist", *newval);
        return false;
    }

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
    return role_extra(role, is_superuser, extra);
}

void
assign_session_authorization(const char *newval, void *extra)
{
    const RoleExtra *role = (const RoleExtra *) extra;

    if (role == nullptr)
        return;
    SetSessionAuthorization(role->role, role->is_superuser);
}

bool
check_role(char **newval, void **extra, GucSource source)
{
    if (strcmp(*newval, "none") == 0)
        return role_extra(InvalidOid, false, extra);

    if (InitializingParallelWorker)
        return role_extra(GetCurrentRoleId(), session_auth_is_superuser, extra);

    if (!IsTransactionState())
        return false;

    Oid role;
    bool is_superuser;
    if (!find_role(*newval, &role, &is_superuser)) {
        if (source == QZC_S_TEST) {
            ereport(NOTICE, errcode(ERRCODE_UNDEFINED_OBJECT),
                    errmsg("role \"%s\" does not exist", *newval));
            return true;
        }
        GUC_check_errmsg("role \"%s\" does not exist", *newval);
        return false;
    }

    if (!member_can_set_role(GetSessionUserId(), role)) {
        if (source == QZC_S_TEST) {
            ereport(NOTICE, errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                    errmsg("permission will be denied to set role \"%s\"", *newval));
            return true;
        }
        GUC_check_errcode(ERRCODE_INSUFFICIENT_PRIVILEGE);
        GUC_check_errmsg("permission denied to set role \"%s\"", *newval);
        return false;
    }
    return role_extra(role, is_superuser, extra);
}

void
assign_role(const char *newval, void *extra)
{
    const RoleExtra *role = (const RoleExtra *) extra;

    if (role == nullptr)
        return;
    SetCurrentRoleId(role->role, role->is_superuser);
}

const char *
show_role(void)
{
    /* After SET SESSION AUTHORIZATION the role setting may still hold an older name. */
    if (!OidIsValid(GetCurrentRoleId()))
        return "none";
    return role_string != nullptr ? role_string : "none";
}

/* ----------------------------------------------------------------
 * Names shown to others: only printable ASCII, so that they are safe in any encoding and
 * in any log line
 * ----------------------------------------------------------------
 */

static bool
clean_name(char **newval)
{
    if (*newval == nullptr)
        return true;

    char *clean = qz_clean_ascii(*newval, MEMCTX_ALLOC_NO_OOM);
    if (clean == nullptr)
        return false;
    char *result = guc_strdup(LOG, clean);
    pfree(clean);
    if (result == nullptr)
        return false;
    guc_free(*newval);
    *newval = result;
    return true;
}

bool
check_application_name(char **newval, void **extra, GucSource source)
{
    return clean_name(newval);
}

void
assign_application_name(const char *newval, void *extra)
{
    qzstat_report_appname(newval);
}

bool
check_cluster_name(char **newval, void **extra, GucSource source)
{
    return clean_name(newval);
}

/* ----------------------------------------------------------------
 * Paths, and settings this build refuses or ignores
 * ----------------------------------------------------------------
 */

bool
check_canonical_path(char **newval, void **extra, GucSource source)
{
    /* Canonical paths only get shorter, so this works in place. */
    if (*newval != nullptr)
        canonicalize_path(*newval);
    return true;
}

bool
check_bonjour(bool *newval, void **extra, GucSource source)
{
    if (*newval) {
        GUC_check_errmsg("Bonjour is not supported by this build");
        return false;
    }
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
    /* Old dump files set it; refusing would stop their restore for nothing. */
    if (*newval) {
        ereport(WARNING, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                errmsg("tables declared WITH OIDS are not supported, ignored"));
        *newval = false;
    }
    return true;
}

void
assign_default_with_oids(bool newval, void *extra)
{
}

/* ----------------------------------------------------------------
 * I/O limits
 * ----------------------------------------------------------------
 */

void
assign_io_combine_limit(int newval, void *extra)
{
    io_combine_limit = Min(newval, io_max_combine_limit);
}

void
assign_io_max_combine_limit(int newval, void *extra)
{
    io_combine_limit = Min(newval, io_combine_limit_guc);
}

void
assign_maintenance_io_concurrency(int newval, void *extra)
{
    /* The prefetcher reads the variable when it reconfigures, so set it first. */
    maintenance_io_concurrency = newval;
    if (AmStartupProcess())
        XLogPrefetchReconfigure();
}

/* ----------------------------------------------------------------
 * Octal modes
 * ----------------------------------------------------------------
 */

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
