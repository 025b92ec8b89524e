/*
 * overhold.cpp
 *    The overhold, the supervising process of a cluster, and its children's start-up.
 *
 * OverholdMain so far runs the start of the overhold: its process globals, the file-creation
 * mask and its memory context, the settings defaults, the command-line switches (each mapped
 * to a setting with the overhold context and the command-line source), the choice and first
 * reading of the configuration files, -C, which prints one setting and exits, the checks of
 * the data directory and its lock file. The server itself (shared memory, listen sockets,
 * children) is not available yet: past that point the entry says so and ends the process,
 * which removes the lock file again.
 *
 * PLACEHOLDER beyond -C, and for the start of child processes (--forkchild).
 */
#include "norvex.h"

#include <ctime>

#include "common/qz_prng.h"
#include "main/main.h"
#include "miscadmin.h"
#include "overhold/overhold.h"
#include "port/qz_getopt.h"
#include "storage/ipc.h"
#include "tcop/tcopprot.h"
#include "utils/guc.h"
#include "utils/memutils.h"

void
InitProcessGlobals(void)
{
    MyStartTime = time(nullptr);

    /*
     * Random numbers of every process differ; when the strong source fails, the start time
     * and the process id still set processes apart.
     */
    uint64 seed;
    if (!qz_strong_random(&seed, sizeof(seed))) {
        uint64 now = (uint64) MyStartTime * 1000000;
        seed = (now << 12) ^ (now >> 20) ^ (uint64) MyProcPid;
    }
    qz_prng_seed(&qz_global_prng_state, seed);
}

/* Sets the setting that a switch stands for, as the command line's value. */
static void
set_switch(const char *name, const char *value)
{
    SetConfigOption(name, value, QZC_OVERHOLD, QZC_S_ARGV);
}

/* "-c name=value" and "--name=value" (the text after "-c " or "--"). */
static void
set_named_switch(const char *text, bool is_long)
{
    char *name;
    char *value;

    ParseLongOption(text, &name, &value);
    if (value == nullptr) {
        if (is_long)
            ereport(ERROR, errcode(ERRCODE_SYNTAX_ERROR),
                    errmsg("--%s requires a value", text));
        else
            ereport(ERROR, errcode(ERRCODE_SYNTAX_ERROR),
                    errmsg("-c %s requires a value", text));
    }
    set_switch(name, value);
    pfree(name);
    pfree(value);
}

qz_noreturn static void
exit_with_usage_hint(void)
{
    write_stderr("Try \"%s --help\" for more information.\n", progname);
    proc_exit(1);
}

void
OverholdMain(int argc, char *argv[])
{
    char *userDoption = nullptr;
    char *output_config_variable = nullptr;
    int opt;

    InitProcessGlobals();
    OverholdPid = MyProcPid;
    IsOverholdEnvironment = true;

    qzwin32_signal_initialize();

    /*
     * Files the server creates are for its owner only; on this platform the creation mask
     * keeps streams opened for writing (which ask for any access) from being readable or
     * writable by others.
     */
    umask(S_IRWXG | S_IRWXO);

    OverholdContext = AllocSetContextCreate(TopMemoryContext, "Overhold", MEMCTX_SIZES_DEFAULT);
    MemoryContextSwitchTo(OverholdContext);

    InitializeGUCOptions();

    qz_opterr = 1;
    while ((opt = qz_getopt(argc, argv, "B:bC:c:D:d:EeFf:h:ijk:lN:OPp:r:S:sTt:W:-:")) != -1) {
        switch (opt) {
            case 'B':
                set_switch("shared_buffers", qz_optarg);
                break;
            case 'b':
                IsBinaryUpgrade = true;
                break;
            case 'C':
                output_config_variable = pstrdup(qz_optarg);
                break;
            case '-':
                /* A run mode is only recognised as the first argument. */
                if (parse_dispatch_option(qz_optarg) != DISPATCH_OVERHOLD)
                    ereport(ERROR, errcode(ERRCODE_SYNTAX_ERROR),
                            errmsg("--%s must be first argument", qz_optarg));
                set_named_switch(qz_optarg, true);
                break;
            case 'c':
                set_named_switch(qz_optarg, false);
                break;
            case 'D':
                userDoption = pstrdup(qz_optarg);
                break;
            case 'd':
                set_debug_options(atoi(qz_optarg), QZC_OVERHOLD, QZC_S_ARGV);
                break;
            case 'E':
                set_switch("log_statement", "all");
                break;
            case 'e':
                set_switch("datestyle", "euro");
                break;
            case 'F':
                set_switch("fsync", "false");
                break;
            case 'f':
                if (!set_plan_disabling_options(qz_optarg, QZC_OVERHOLD, QZC_S_ARGV)) {
                    write_stderr("%s: invalid argument for option -f: \"%s\"\n", progname,
                                 qz_optarg);
                    proc_exit(1);
                }
                break;
            case 'h':
                set_switch("listen_addresses", qz_optarg);
                break;
            case 'i':
                set_switch("listen_addresses", "*");
                break;
            case 'j':
            case 'r':
                /* switches of the single-user server, accepted and ignored */
                break;
            case 'k':
                set_switch("unix_socket_directories", qz_optarg);
                break;
            case 'l':
                set_switch("ssl", "true");
                break;
            case 'N':
                set_switch("max_connections", qz_optarg);
                break;
            case 'O':
                set_switch("allow_system_table_mods", "true");
                break;
            case 'P':
                set_switch("ignore_system_indexes", "true");
                break;
            case 'p':
                set_switch("port", qz_optarg);
                break;
            case 'S':
                set_switch("work_mem", qz_optarg);
                break;
            case 's':
                set_switch("log_statement_stats", "true");
                break;
            case 'T':
                set_switch("send_abort_for_crash", "true");
                break;
            case 't': {
                const char *name = get_stats_option_name(qz_optarg);

                if (name == nullptr) {
                    write_stderr("%s: invalid argument for option -t: \"%s\"\n", progname,
                                 qz_optarg);
                    proc_exit(1);
                }
                set_switch(name, "true");
                break;
            }
            case 'W':
                /* The wait after authentication: the setting post_authpause. */
                set_switch("post_authpause", qz_optarg);
                break;
            default:
                exit_with_usage_hint();
        }
    }

    if (qz_optind < argc) {
        write_stderr("%s: invalid argument: \"%s\"\n", progname, argv[qz_optind]);
        exit_with_usage_hint();
    }

    /* Configuration files and data directory; the main file is read here. */
    if (!SelectConfigFiles(userDoption, progname))
        proc_exit(2);

    if (output_config_variable != nullptr) {
        /*
         * Values computed at start-up are not known yet; every other setting is printed now,
         * which is safe even while a server runs on the same data directory.
         */
        int flags = GetConfigOptionFlags(output_config_variable, true);

        if ((flags & GUC_RUNTIME_COMPUTED) == 0) {
            const char *config_val = GetConfigOption(output_config_variable, false, false);

            puts(config_val ? config_val : "");
            proc_exit(0);
        }
        /* The rest of the start must not print anything but the value and fatal errors. */
        SetConfigOption("log_min_messages", "FATAL", QZC_SUSET, QZC_S_OVERRIDE);
    }

    checkDataDir();
    ChangeToDataDir();

    /* From here on a second server on this directory is refused; exit removes the file. */
    CreateDataDirLockFile(true);

    ereport(FATAL, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
            errmsg_internal("the server (overhold) is not available in this build yet"));
    qz_unreachable();
}

void
SubOverholdMain(int argc, char *argv[])
{
    ereport(FATAL, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
            errmsg_internal("child process start-up (--forkchild) is not available in this build yet"));
    qz_unreachable();
}
