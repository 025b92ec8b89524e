/*
 * switches.cpp
 *    The server's one-letter switches, applied as settings (from the single-user server's
 *    command line or from the "options" of a start-up packet), the small mappings the
 *    overhold's own option parser shares, and the single-user server.
 *
 * Relies on: the settings machinery; process and shared-memory start-up for the single-user
 * server; the command loop, which the single-user server enters.
 *
 * Invariant: the switches that only make sense on the server's own command line (the data
 * directory, echo, the statement terminator, binary upgrade, the output file, the protocol
 * version) take effect only in a secure call, never from a client's start-up packet.
 */
#include "norvex.h"

#include <unistd.h>

#include "access/xlog.h"
#include "libzk/zkcomm.h"
#include "main/main.h"
#include "miscadmin.h"
#include "overhold/overhold.h"
#include "port/qz_getopt.h"
#include "storage/fd.h"
#include "storage/ipc.h"
#include "storage/proc.h"
#include "tcop/tcopprot.h"
#include "utils/guc.h"
#include "utils/timestamp.h"

void
set_debug_options(int debug_flag, GucContext context, GucSource source)
{
    if (debug_flag <= 0) {
        SetConfigOption("log_min_messages", "notice", context, source);
        return;
    }

    char debugstr[64];
    qz_snprintf(debugstr, sizeof(debugstr), "debug%d", debug_flag);
    SetConfigOption("log_min_messages", debugstr, context, source);

    if (context == QZC_OVERHOLD) {
        SetConfigOption("log_connections", "all", context, source);
        SetConfigOption("log_disconnections", "true", context, source);
    }
    if (debug_flag >= 2)
        SetConfigOption("log_statement", "all", context, source);
    if (debug_flag >= 3)
        SetConfigOption("debug_print_parse", "true", context, source);
    if (debug_flag >= 4)
        SetConfigOption("debug_print_plan", "true", context, source);
    if (debug_flag >= 5)
        SetConfigOption("debug_print_rewritten", "true", context, source);
}

bool
set_plan_disabling_options(const char *arg, GucContext context, GucSource source)
{
    const char *name = nullptr;

    switch (arg[0]) {
        case 's': name = "enable_seqscan"; break;
        case 'i': name = "enable_indexscan"; break;
        case 'o': name = "enable_indexonlyscan"; break;
        case 'b': name = "enable_bitmapscan"; break;
        case 't': name = "enable_tidscan"; break;
        case 'n': name = "enable_nestloop"; break;
        case 'm': name = "enable_mergejoin"; break;
        case 'h': name = "enable_hashjoin"; break;
        default: return false;
    }
    SetConfigOption(name, "false", context, source);
    return true;
}

const char *
get_stats_option_name(const char *arg)
{
    switch (arg[0]) {
        case 'p':
            if (arg[1] == 'a')
                return "log_parser_stats";
            if (arg[1] == 'l')
                return "log_planner_stats";
            break;
        case 'e':
            return "log_executor_stats";
    }
    return nullptr;
}

/* -c name=value and --name=value. */
static void
set_named_switch(const char *text, bool is_long, GucContext ctx, GucSource gucsource)
{
    char *name;
    char *value;

    ParseLongOption(text, &name, &value);
    if (value == nullptr) {
        if (is_long)
            ereport(ERROR, errcode(ERRCODE_SYNTAX_ERROR), errmsg("--%s requires a value", text));
        ereport(ERROR, errcode(ERRCODE_SYNTAX_ERROR), errmsg("-c %s requires a value", text));
    }
    SetConfigOption(name, value, ctx, gucsource);
    pfree(name);
    pfree(value);
}

void
process_norvex_switches(int argc, char *argv[], GucContext ctx, const char **dbname)
{
    bool secure = ctx == QZC_OVERHOLD;
    GucSource gucsource = secure ? QZC_S_ARGV : QZC_S_CLIENT;
    int errs = 0;

    /* The run-mode argument of the single-user server is not a switch. */
    if (secure && argc > 1 && strcmp(argv[1], "--single") == 0) {
        argv++;
        argc--;
    }

    qz_optind = 1;
    int flag;
    while ((flag = qz_getopt(argc, argv, "B:bC:c:D:d:EeFf:h:ijk:lN:nOPp:r:S:sTt:v:W:-:")) != -1) {
        switch (flag) {
            case 'B': SetConfigOption("shared_buffers", qz_optarg, ctx, gucsource); break;
            case 'b':
                if (secure)
                    IsBinaryUpgrade = true;
                break;
            case 'C': break;
            case '-':
                /* A run mode is only recognised as the first argument of the program. */
                if (parse_dispatch_option(qz_optarg) != DISPATCH_OVERHOLD)
                    ereport(ERROR, errcode(ERRCODE_SYNTAX_ERROR),
                            errmsg("--%s must be first argument", qz_optarg));
                set_named_switch(qz_optarg, true, ctx, gucsource);
                break;
            case 'c': set_named_switch(qz_optarg, false, ctx, gucsource); break;
            case 'D':
                if (secure)
                    userDoption = strdup(qz_optarg);
                break;
            case 'd': set_debug_options(atoi(qz_optarg), ctx, gucsource); break;
            case 'E':
                if (secure)
                    EchoQuery = true;
                break;
            case 'e': SetConfigOption("datestyle", "euro", ctx, gucsource); break;
            case 'F': SetConfigOption("fsync", "false", ctx, gucsource); break;
            case 'f':
                if (!set_plan_disabling_options(qz_optarg, ctx, gucsource))
                    errs++;
                break;
            case 'h': SetConfigOption("listen_addresses", qz_optarg, ctx, gucsource); break;
            case 'i': SetConfigOption("listen_addresses", "*", ctx, gucsource); break;
            case 'j':
                if (secure)
                    UseSemiNewlineNewline = true;
                break;
            case 'k': SetConfigOption("unix_socket_directories", qz_optarg, ctx, gucsource); break;
            case 'l': SetConfigOption("ssl", "true", ctx, gucsource); break;
            case 'N': SetConfigOption("max_connections", qz_optarg, ctx, gucsource); break;
            case 'n': break;
            case 'O': SetConfigOption("allow_system_table_mods", "true", ctx, gucsource); break;
            case 'P': SetConfigOption("ignore_system_indexes", "true", ctx, gucsource); break;
            case 'p': SetConfigOption("port", qz_optarg, ctx, gucsource); break;
            case 'r':
                if (secure)
                    strlcpy(OutputFileName, qz_optarg, MAXQZPATH);
                break;
            case 'S': SetConfigOption("work_mem", qz_optarg, ctx, gucsource); break;
            case 's': SetConfigOption("log_statement_stats", "true", ctx, gucsource); break;
            case 'T': break;
            case 't': {
                const char *name = get_stats_option_name(qz_optarg);
                if (name == nullptr)
                    errs++;
                else
                    SetConfigOption(name, "true", ctx, gucsource);
                break;
            }
            case 'v':
                if (secure)
                    FrontendProtocol = (uint32) atoi(qz_optarg);
                break;
            case 'W': SetConfigOption("post_authpause", qz_optarg, ctx, gucsource); break;
            default: errs++; break;
        }
        if (errs)
            break;
    }

    if (!errs && dbname != nullptr && *dbname == nullptr && argc - qz_optind >= 1)
        *dbname = strdup(argv[qz_optind++]);

    if (errs || argc != qz_optind) {
        /* The erroneous switch or its value, or the first left-over argument. */
        const char *offending = errs ? argv[qz_optind - 1] : argv[qz_optind];
        qz_optind = 1;
        if (IsUnderOverhold)
            ereport(FATAL, errcode(ERRCODE_SYNTAX_ERROR),
                    errmsg("invalid command-line argument for server process: %s", offending),
                    errhint("Try \"%s --help\" for more information.", progname));
        ereport(FATAL, errcode(ERRCODE_SYNTAX_ERROR),
                errmsg("%s: invalid command-line argument: %s", progname, offending),
                errhint("Try \"%s --help\" for more information.", progname));
    }

    qz_optind = 1;
}

void
NorvexSingleUserMain(int argc, char *argv[], const char *username)
{
    const char *dbname = nullptr;

    InitStandaloneProcess(argv[0]);
    InitializeGUCOptions();
    process_norvex_switches(argc, argv, QZC_OVERHOLD, &dbname);

    if (dbname == nullptr) {
        dbname = username;
        if (dbname == nullptr)
            ereport(FATAL, errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                    errmsg("%s: no database nor user name specified", progname));
    }

    if (!SelectConfigFiles(userDoption, progname))
        proc_exit(1);

    checkDataDir();
    ChangeToDataDir();
    CreateDataDirLockFile(false);
    LocalProcessControlFile(false);

    process_shared_preload_libraries();
    InitializeMaxBackends();
    InitOverholdChildSlots();
    InitializeFastPathLocks();
    process_shmem_requests();
    InitializeShmemGUCs();
    InitializeWalConsistencyChecking();

    CreateSharedMemoryAndSemaphores();
    set_max_safe_fds();
    QzStartTime = GetCurrentTimestamp();
    InitProcess();

    whereToSendOutput = dest_debug;
    NorvexMain(dbname, username);
}
