/*
 * main.cpp
 *    qz_resetwal: makes a stopped cluster startable again when its write-ahead log is
 *    damaged or lost, at the price of possible data loss. It rewrites the control file to
 *    point at a checkpoint at the start of a new, empty log, removes the old log and writes
 *    the new log's first segment. Options override single control values.
 *
 * Every check and refusal comes before anything is changed on disk. From the rewrite of the
 * control file on, the order is fixed: control file, old segments, archive-status files,
 * summaries, and last the new segment.
 */
#include "qz_frontend.h"

#include "qz_resetwal.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cctype>
#include <unistd.h>

#include "datum.h" /* the log header's time types use Datum */
#include "access/xlog_internal.h"
#include "client_support/option_utils.h"
#include "common/file_perm.h"
#include "common/logging.h"
#include "common/string.h"
#include "port/qz_getopt.h"
#include "port/exec.h"

static const char *progname;

[[noreturn]] static void
exit_with_hint(void)
{
    fe_log_message(QZ_LOG_ERROR, QZ_LOG_HINT, _("Try \"%s --help\" for more information."),
                   progname);
    exit(1);
}

[[noreturn]] static void
fatal(const char *format, ...) qz_attribute_printf(1, 2);

static void
fatal(const char *format, ...)
{
    va_list args;

    va_start(args, format);
    fe_log_message_v(QZ_LOG_ERROR, QZ_LOG_PRIMARY, format, args);
    va_end(args);
    exit(1);
}

static void
show_reset_usage(const char *name)
{
    qz_printf(_("%s resets the NorvexDB write-ahead log.\n\n"), name);
    qz_printf(_("Usage:\n"));
    qz_printf(_("  %s [OPTION]... DATADIR\n"), name);
    qz_printf(_("\nOptions:\n"));
    qz_printf(_(" [-D, --qzdata=]DATADIR  data directory\n"));
    qz_printf(_("  -f, --force            force update to be done even after unclean shutdown or\n"
                "                         if qz_control values had to be guessed\n"));
    qz_printf(_("  -n, --dry-run          no update, just show what would be done\n"));
    qz_printf(_("  -V, --version          output version information, then exit\n"));
    qz_printf(_("  -?, --help             show this help, then exit\n"));
    qz_printf(_("\nOptions to override control file values:\n"));
    qz_printf(_("  -c, --commit-timestamp-ids=XID,XID\n"
                "                                   set oldest and newest transactions bearing\n"
                "                                   commit timestamp (zero means no change)\n"));
    qz_printf(_("  -e, --epoch=XIDEPOCH             set next transaction ID epoch\n"));
    qz_printf(_("  -l, --next-wal-file=WALFILE      set minimum starting location for new WAL\n"));
    qz_printf(_("  -m, --multixact-ids=MXID,MXID    set next and oldest multitransaction ID\n"));
    qz_printf(_("  -o, --next-oid=OID               set next OID\n"));
    qz_printf(_("  -O, --multixact-offset=OFFSET    set next multitransaction offset\n"));
    qz_printf(_("  -u, --oldest-transaction-id=XID  set oldest transaction ID\n"));
    qz_printf(_("  -x, --next-transaction-id=XID    set next transaction ID\n"));
    qz_printf(_("      --char-signedness=OPTION     set char signedness to \"signed\" or "
                "\"unsigned\"\n"));
    qz_printf(_("      --wal-segsize=SIZE           size of WAL segments, in megabytes\n"));
    qz_printf(_("\nReport bugs to <%s>.\n"), QZ_PACKAGE_BUGREPORT);
    qz_printf(_("%s home page: <%s>\n"), QZ_PRODUCT_NAME, QZ_PACKAGE_URL);
}

/*
 * Reads an unsigned number with automatic base at the start of text, as a 32-bit unsigned
 * conversion does: a leading minus sign negates modulo 2^32 ("-1" is 0xFFFFFFFF), and a
 * magnitude beyond 32 bits is out of range. *end is set after the digits.
 */
static bool
parse_unsigned_prefix(const char *text, uint32 *value, const char **end)
{
    char *stop;

    errno = 0;
    unsigned long long parsed = strtoull(text, &stop, 0);
    *end = stop;
    if (stop == text || errno == ERANGE)
        return false;

    const char *sign = text;
    while (isspace((unsigned char) *sign))
        sign++;
    if (*sign == '-') {
        unsigned long long magnitude = 0 - parsed;
        if (magnitude > UINT32_MAX)
            return false;
        *value = (uint32) (0u - (uint32) magnitude);
        return true;
    }
    if (parsed > UINT32_MAX)
        return false;
    *value = (uint32) parsed;
    return true;
}

/* The whole option value as one unsigned number; anything else ends the program. */
static uint32
parse_unsigned_option(const char *text, const char *option)
{
    uint32 value;
    const char *end;

    if (!parse_unsigned_prefix(text, &value, &end) || *end != '\0') {
        fe_log_message(QZ_LOG_ERROR, QZ_LOG_PRIMARY, _("invalid argument for option %s"), option);
        exit_with_hint();
    }
    return value;
}

/* "A,B": two unsigned numbers separated by a comma. */
static void
parse_unsigned_pair_option(const char *text, const char *option, uint32 *first, uint32 *second)
{
    const char *end;

    if (!parse_unsigned_prefix(text, first, &end) || *end != ',' ||
        !parse_unsigned_prefix(end + 1, second, &end) || *end != '\0') {
        fe_log_message(QZ_LOG_ERROR, QZ_LOG_PRIMARY, _("invalid argument for option %s"), option);
        exit_with_hint();
    }
}

static uint32
parse_commit_timestamp_id(uint32 value)
{
    if (value != 0 && value < FirstNormalTransactionId)
        fatal(_("transaction ID (-c) must be either %u or greater than or equal to %u"), 0u,
              FirstNormalTransactionId);
    return value;
}

/* Options come first; the data directory is returned (the -D value or the argument). */
static const char *
parse_reset_options(int argc, char **argv, ResetOverrides *overrides, bool *force,
                    bool *dry_run)
{
    static struct option long_options[] = {
        {"commit-timestamp-ids", required_argument, nullptr, 'c'},
        {"qzdata", required_argument, nullptr, 'D'},
        {"epoch", required_argument, nullptr, 'e'},
        {"force", no_argument, nullptr, 'f'},
        {"next-wal-file", required_argument, nullptr, 'l'},
        {"multixact-ids", required_argument, nullptr, 'm'},
        {"dry-run", no_argument, nullptr, 'n'},
        {"next-oid", required_argument, nullptr, 'o'},
        {"multixact-offset", required_argument, nullptr, 'O'},
        {"oldest-transaction-id", required_argument, nullptr, 'u'},
        {"next-transaction-id", required_argument, nullptr, 'x'},
        {"wal-segsize", required_argument, nullptr, 1},
        {"char-signedness", required_argument, nullptr, 2},
        {nullptr, 0, nullptr, 0},
    };
    const char *data_dir = nullptr;
    int option;

    while ((option = qz_getopt_long(argc, argv, "c:D:e:fl:m:no:O:u:x:", long_options, nullptr)) !=
           -1) {
        switch (option) {
            case 'c':
                parse_unsigned_pair_option(qz_optarg, "-c", &overrides->oldest_commit_ts_xid,
                                           &overrides->newest_commit_ts_xid);
                parse_commit_timestamp_id(overrides->oldest_commit_ts_xid);
                parse_commit_timestamp_id(overrides->newest_commit_ts_xid);
                break;
            case 'D':
                data_dir = qz_optarg;
                break;
            case 'e':
                overrides->xid_epoch = parse_unsigned_option(qz_optarg, "-e");
                if (overrides->xid_epoch == 0xFFFFFFFF)
                    fatal(_("transaction ID epoch (-e) must not be -1"));
                break;
            case 'f':
                *force = true;
                break;
            case 'l':
                if (strspn(qz_optarg, "01234567890ABCDEFabcdef") != XLOG_FNAME_LEN) {
                    fe_log_message(QZ_LOG_ERROR, QZ_LOG_PRIMARY,
                                   _("invalid argument for option %s"), "-l");
                    exit_with_hint();
                }
                overrides->next_wal_file = qz_optarg;
                break;
            case 'm':
                parse_unsigned_pair_option(qz_optarg, "-m", &overrides->next_multi,
                                           &overrides->oldest_multi);
                if (overrides->oldest_multi == 0)
                    fatal(_("oldest multitransaction ID (-m) must not be 0"));
                overrides->multi_ids_given = true;
                break;
            case 'n':
                *dry_run = true;
                break;
            case 'o':
                overrides->next_oid = parse_unsigned_option(qz_optarg, "-o");
                if (overrides->next_oid == InvalidOid)
                    fatal(_("OID (-o) must not be 0"));
                break;
            case 'O': {
                char *end;
                errno = 0;
                long long offset = strtoll(qz_optarg, &end, 0);
                if (end == qz_optarg || *end != '\0' || errno == ERANGE) {
                    fe_log_message(QZ_LOG_ERROR, QZ_LOG_PRIMARY,
                                   _("invalid argument for option %s"), "-O");
                    exit_with_hint();
                }
                if (offset < 0 || offset > (long long) UINT32_MAX)
                    fatal(_("multitransaction offset (-O) must be between 0 and %u"),
                          UINT32_MAX);
                overrides->next_multi_offset = (MultiXactOffset) offset;
                overrides->multi_offset_given = true;
                break;
            }
            case 'u':
                overrides->oldest_xid = parse_unsigned_option(qz_optarg, "-u");
                if (!TransactionIdIsNormal(overrides->oldest_xid))
                    fatal(_("oldest transaction ID (-u) must be greater than or equal to %u"),
                          FirstNormalTransactionId);
                break;
            case 'x':
                overrides->next_xid = parse_unsigned_option(qz_optarg, "-x");
                if (!TransactionIdIsNormal(overrides->next_xid))
                    fatal(_("transaction ID (-x) must be greater than or equal to %u"),
                          FirstNormalTransactionId);
                break;
            case 1: {
                int megabytes;
                if (!parse_int_option_in_range(qz_optarg, "--wal-segsize", 1, 1024, &megabytes))
                    exit(1);
                int bytes = megabytes * 1024 * 1024;
                if (!IsValidWalSegSize(bytes))
                    fatal(_("argument of %s must be a power of two between 1 and 1024"),
                          "--wal-segsize");
                overrides->wal_segment_size = bytes;
                break;
            }
            case 2:
                if (qz_strcasecmp(qz_optarg, "signed") == 0)
                    overrides->char_signedness = 1;
                else if (qz_strcasecmp(qz_optarg, "unsigned") == 0)
                    overrides->char_signedness = 0;
                else {
                    fe_log_message(QZ_LOG_ERROR, QZ_LOG_PRIMARY,
                                   _("invalid argument for option %s"), "--char-signedness");
                    exit_with_hint();
                }
                break;
            default:
                exit_with_hint();
        }
    }

    if (data_dir == nullptr && qz_optind < argc)
        data_dir = argv[qz_optind++];
    if (data_dir == nullptr) {
        fe_log_message(QZ_LOG_ERROR, QZ_LOG_PRIMARY, _("no data directory specified"));
        exit_with_hint();
    }
    if (qz_optind < argc) {
        fe_log_message(QZ_LOG_ERROR, QZ_LOG_PRIMARY,
                       _("too many command-line arguments (first is \"%s\")"), argv[qz_optind]);
        exit_with_hint();
    }
    return data_dir;
}

/* The data directory must be of this major version: its files are read as such. */
static void
verify_data_directory_version(void)
{
    const char *version_file = "QZ_VERSION";
    char line[64];

    FILE *file = qzwin32_fopen(version_file, "r");
    if (file == nullptr)
        fatal(_("could not open file \"%s\" for reading: %m"), version_file);
    if (fgets(line, sizeof(line), file) == nullptr) {
        if (ferror(file))
            fatal(_("could not read file \"%s\": %m"), version_file);
        fatal(_("unexpected empty file \"%s\""), version_file);
    }
    fclose(file);

    (void) qz_strip_crlf(line);
    if (strcmp(line, QZ_MAJORVERSION) != 0) {
        fe_log_message(QZ_LOG_ERROR, QZ_LOG_PRIMARY, _("data directory is of wrong version"));
        fe_log_message(QZ_LOG_ERROR, QZ_LOG_DETAIL,
                       _("File \"%s\" contains \"%s\", which is not compatible with this "
                         "program's version \"%s\"."),
                       version_file, line, QZ_MAJORVERSION);
        exit(1);
    }
}

/* A lock file means a server may be using the log this program is about to replace. */
static void
check_no_lock_file(void)
{
    const char *lock_file = "overhold.pid";

    int fd = open(lock_file, O_RDONLY);
    if (fd >= 0) {
        close(fd);
        fe_log_message(QZ_LOG_ERROR, QZ_LOG_PRIMARY, _("lock file \"%s\" exists"), lock_file);
        fe_log_message(QZ_LOG_ERROR, QZ_LOG_HINT,
                       _("Is a server running?  If not, delete the lock file and try again."));
        exit(1);
    }
    if (errno != ENOENT)
        fatal(_("could not open file \"%s\" for reading: %m"), lock_file);
}

int
main(int argc, char **argv)
{
    ResetOverrides overrides = {};
    bool force = false;
    bool dry_run = false;

    fe_logging_init(argv[0]);
    set_qzlocale_qzservice(argv[0], "qz_resetwal-" QZ_MAJORVERSION);
    progname = get_progname(argv[0]);
    handle_help_and_version_options(argc, argv, "qz_resetwal", show_reset_usage);

    overrides.xid_epoch = 0xFFFFFFFF;
    overrides.char_signedness = -1;
    const char *data_dir = parse_reset_options(argc, argv, &overrides, &force, &dry_run);

    struct stat status;
    if (stat(data_dir, &status) != 0)
        fatal(_("could not read permissions of directory \"%s\": %m"), data_dir);
    SetDataDirectoryCreatePerm((int) status.st_mode);
    umask(qz_mode_mask);
    if (chdir(data_dir) != 0)
        fatal(_("could not change directory to \"%s\": %m"), data_dir);

    verify_data_directory_version();
    check_no_lock_file();

    if (!load_control_file())
        make_guessed_control_values();

    reset_segment_size = overrides.wal_segment_size != 0
                             ? overrides.wal_segment_size
                             : (int) reset_control.wal_segment_size;

    if (overrides.next_wal_file != nullptr) {
        uint32 high;
        uint32 low;
        if (sscanf(overrides.next_wal_file, "%08X%08X%08X", &overrides.min_timeline, &high,
                   &low) != 3)
            fatal(_("invalid argument for option %s"), "-l");
        overrides.min_segment = (uint64) high * XLogSegmentsPerXLogId(reset_segment_size) + low;
    }

    scan_log_directory_end();

    if ((reset_values_guessed && !force) || dry_run)
        show_current_values();

    apply_overrides(&overrides);

    if (dry_run) {
        show_values_to_change(&overrides);
        exit(0);
    }
    if (reset_values_guessed && !force) {
        show_values_to_change(&overrides);
        fe_log_message(QZ_LOG_ERROR, QZ_LOG_PRIMARY,
                       _("not proceeding because control file values were guessed"));
        fe_log_message(QZ_LOG_ERROR, QZ_LOG_HINT,
                       _("If these values seem acceptable, use -f to force reset."));
        exit(1);
    }
    if (reset_control.state != DB_SHUTDOWNED && !force) {
        fe_log_message(QZ_LOG_ERROR, QZ_LOG_PRIMARY,
                       _("database server was not shut down cleanly"));
        fe_log_message(QZ_LOG_ERROR, QZ_LOG_DETAIL,
                       _("Resetting the write-ahead log might cause data to be lost."));
        fe_log_message(QZ_LOG_ERROR, QZ_LOG_HINT,
                       _("If you want to proceed anyway, use -f to force reset."));
        exit(1);
    }

    write_reset_control_file();
    remove_log_segments();
    remove_archive_status_files();
    remove_log_summaries();
    write_first_log_segment();

    qz_printf(_("Write-ahead log reset\n"));
    return 0;
}
