/*
 * bootstrap.cpp
 *    Bootstrap mode: the process that creates a new cluster in a prepared data directory.
 *
 * PLACEHOLDER until the catalogs can be created: the run reads its switches, sets up shared
 * memory and bootstraps the log (its first segment, the control file and the status logs),
 * which is enough for a later start of the server; the command script on standard input
 * must be empty, since no catalog row can be written yet, and no relation map is written.
 * The check mode stops once shared memory has been created, as it always will.
 * PLACEHOLDER for the bootstrap type table: it holds no type yet, so boot_get_type_io_data
 * knows none.
 */
#include "norvex.h"

#include <cstdio>
#include <cstring>

#include "access/xlog.h"
#include "bootstrap/bootstrap.h"
#include "libzk/zksignal.h"
#include "main/main.h"
#include "miscadmin.h"
#include "overhold/overhold.h"
#include "port/qz_getopt.h"
#include "storage/fd.h"
#include "storage/ipc.h"
#include "storage/proc.h"
#include "tcop/tcopprot.h"
#include "utils/guc.h"

/* -c name=value and --name=value; a run-mode word is only valid as the first argument. */
static void
set_named_option(const char *text, bool is_long)
{
    char *name;
    char *value;

    ParseLongOption(text, &name, &value);
    if (is_long && parse_dispatch_option(name) != DISPATCH_OVERHOLD)
        ereport(ERROR, errcode(ERRCODE_SYNTAX_ERROR), errmsg("--%s must be first argument", text));
    if (value == nullptr) {
        if (is_long)
            ereport(ERROR, errcode(ERRCODE_SYNTAX_ERROR), errmsg("--%s requires a value", text));
        ereport(ERROR, errcode(ERRCODE_SYNTAX_ERROR), errmsg("-c %s requires a value", text));
    }
    SetConfigOption(name, value, QZC_OVERHOLD, QZC_S_ARGV);
    pfree(name);
    pfree(value);
}

/* True when the rest of standard input holds nothing but white space. */
static bool
script_is_empty(void)
{
    int c;

    while ((c = getchar()) != EOF) {
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
            return false;
    }
    return true;
}

void
BootstrapModeMain(int argc, char *argv[], bool check_only)
{
    uint32 data_checksum_version = 0;
    char debugstr[16];

    InitStandaloneProcess(argv[0]);
    InitializeGUCOptions();

    /* The run-mode argument is not an option. */
    argv++;
    argc--;

    qz_optind = 1;
    int flag;
    while ((flag = qz_getopt(argc, argv, "B:c:d:D:Fkr:X:-:")) != -1) {
        switch (flag) {
            case 'B': SetConfigOption("shared_buffers", qz_optarg, QZC_OVERHOLD, QZC_S_ARGV); break;
            case 'c': set_named_option(qz_optarg, false); break;
            case '-': set_named_option(qz_optarg, true); break;
            case 'D': userDoption = strdup(qz_optarg); break;
            case 'd':
                qz_snprintf(debugstr, sizeof(debugstr), "debug%s", qz_optarg);
                SetConfigOption("log_min_messages", debugstr, QZC_OVERHOLD, QZC_S_ARGV);
                SetConfigOption("client_min_messages", debugstr, QZC_OVERHOLD, QZC_S_ARGV);
                break;
            case 'F': SetConfigOption("fsync", "false", QZC_OVERHOLD, QZC_S_ARGV); break;
            case 'k': data_checksum_version = 1; break;
            case 'r': strlcpy(OutputFileName, qz_optarg, MAXQZPATH); break;
            case 'X':
                SetConfigOption("wal_segment_size", qz_optarg, QZC_INTERNAL,
                                QZC_S_COMPUTED_DEFAULT);
                break;
            default:
                write_stderr("Try \"%s --help\" for more information.\n", progname);
                proc_exit(1);
        }
    }
    if (argc != qz_optind) {
        write_stderr("%s: invalid command-line arguments\n", progname);
        proc_exit(1);
    }
    qz_optind = 1;

    if (!SelectConfigFiles(userDoption, progname))
        proc_exit(1);
    checkDataDir();
    ChangeToDataDir();
    CreateDataDirLockFile(false);

    SetProcessingMode(BootstrapProcessing);
    InitializeMaxBackends();
    InitOverholdChildSlots();
    InitializeFastPathLocks();
    CreateSharedMemoryAndSemaphores();
    set_max_safe_fds();

    if (check_only) {
        SetProcessingMode(NormalProcessing);
        proc_exit(0);
    }

    InitProcess();
    BaseInit();
    zksignal_be(SIGHUP, SIG_DFL);
    zksignal_be(SIGINT, SIG_DFL);
    zksignal_be(SIGTERM, SIG_DFL);
    zksignal_be(SIGQUIT, SIG_DFL);

    BootStrapXLOG(data_checksum_version);

    if (!script_is_empty())
        ereport(FATAL, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                errmsg_internal("bootstrap scripts cannot be run in this build yet"));

    proc_exit(0);
}

void
boot_get_type_io_data(Oid typid, int16 *typlen, bool *typbyval, char *typalign, char *typdelim,
                      Oid *typioparam, Oid *typinput, Oid *typoutput)
{
    elog(ERROR, "type %u not found in the bootstrap type table", typid);
}
