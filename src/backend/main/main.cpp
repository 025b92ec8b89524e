/*
 * main.cpp
 *    Entry of the server program `norvex`, common to every server process: the overhold, its
 *    children, bootstrap mode, the single-user server and the settings description.
 *
 * main prepares what every later step needs (crash reports, unbuffered standard streams,
 * the process-title area, the top memory context, the stack-depth reference point, message
 * translation and the locale), answers --help and --version, refuses to run with administrator rights, and
 * hands the process for good to the entry of its run mode. No entry returns.
 */
#include "norvex.h"

#include <clocale>

#include "bootstrap/bootstrap.h"
#include "main/main.h"
#include "miscadmin.h"
#include "overhold/overhold.h"
#include "tcop/tcopprot.h"
#include "utils/help_config.h"
#include "utils/memutils.h"
#include "utils/ps_status.h"
#include "utils/qz_locale.h"

/* Set first thing in main; until then the undefined-behaviour checker gets no options. */
static bool reached_main = false;

static void init_locale(const char *categoryname, int category, const char *locale);
static void help(const char *progname);
static void check_root(const char *progname);

int
main(int argc, char *argv[])
{
    bool do_check_root = true;

    reached_main = true;

    /* Before anything can fault. */
    qzwin32_install_crashdump_handler();

    progname = get_progname(argv[0]);

    /* Output reaches a log collector or a terminal at once, even if the process dies. */
    setvbuf(stdout, nullptr, _IONBF, 0);
    setvbuf(stderr, nullptr, _IONBF, 0);

    /* From here on the argument vector may be the copy the process title needs. */
    argv = save_ps_display_args(argc, argv);

    MyProcPid = getpid();

    /* Error reports work from here on (to standard error, untranslated). */
    MemoryContextInit();

    set_stack_base();

    set_qzlocale_qzservice(argv[0], QZ_SERVER_TEXTDOMAIN);

    /*
     * Collation, character class and messages come from the environment; monetary, numeric
     * and time formatting are always "C", and the SQL functions apply their own settings.
     */
    init_locale("LC_COLLATE", LC_COLLATE, "");
    init_locale("LC_CTYPE", LC_CTYPE, "");
    init_locale("LC_MESSAGES", LC_MESSAGES, "");
    init_locale("LC_MONETARY", LC_MONETARY, "C");
    init_locale("LC_NUMERIC", LC_NUMERIC, "C");
    init_locale("LC_TIME", LC_TIME, "C");

    /* LC_ALL would override the per-category variables just published. */
    qzwin32_unsetenv("LC_ALL");

    if (argc > 1) {
        if (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-?") == 0) {
            help(progname);
            exit(0);
        }
        if (strcmp(argv[1], "--version") == 0 || strcmp(argv[1], "-V") == 0) {
            fputs("norvex (NorvexDB) " QZ_VERSION "\n", stdout);
            exit(0);
        }
        /* These only read the configuration; they may run as an administrator. */
        if (strcmp(argv[1], "--describe-config") == 0)
            do_check_root = false;
        else if (argc > 2 && strcmp(argv[1], "-C") == 0)
            do_check_root = false;
    }

    if (do_check_root)
        check_root(progname);

    DispatchOption dispatch_option = DISPATCH_OVERHOLD;
    if (argc > 1 && strncmp(argv[1], "--", 2) == 0)
        dispatch_option = parse_dispatch_option(argv[1] + 2);

    switch (dispatch_option) {
        case DISPATCH_CHECK:
            BootstrapModeMain(argc, argv, true);
        case DISPATCH_BOOT:
            BootstrapModeMain(argc, argv, false);
        case DISPATCH_FORKCHILD:
            SubOverholdMain(argc, argv);
        case DISPATCH_DESCRIBE_CONFIG:
            GucInfoMain();
        case DISPATCH_SINGLE:
            NorvexSingleUserMain(argc, argv, strdup(get_user_name_or_exit(progname)));
        case DISPATCH_OVERHOLD:
            OverholdMain(argc, argv);
    }
    abort();
}

/*
 * Sets one locale category for the life of the process, falling back to "C" without a
 * report when the wanted locale cannot be set.
 */
static void
init_locale(const char *categoryname, int category, const char *locale)
{
    if (qz_perm_setlocale(category, locale) == nullptr &&
        qz_perm_setlocale(category, "C") == nullptr)
        elog(FATAL, "could not adopt \"%s\" locale nor C locale for %s", locale, categoryname);
}

static void
help(const char *progname)
{
    qz_printf(_("%s is the NorvexDB server.\n\n"), progname);
    qz_printf(_("Usage:\n  %s [OPTION]...\n\n"), progname);
    qz_printf("%s", _("Options:\n"));
    qz_printf("%s", _("  -B NBUFFERS        number of shared buffers\n"));
    qz_printf("%s", _("  -c NAME=VALUE      set run-time parameter\n"));
    qz_printf("%s", _("  -C NAME            print value of run-time parameter, then exit\n"));
    qz_printf("%s", _("  -d 1-5             debugging level\n"));
    qz_printf("%s", _("  -D DATADIR         database directory\n"));
    qz_printf("%s", _("  -e                 use European date input format (DMY)\n"));
    qz_printf("%s", _("  -F                 turn fsync off\n"));
    qz_printf("%s", _("  -h HOSTNAME        host name or IP address to listen on\n"));
    qz_printf("%s", _("  -i                 enable TCP/IP connections (deprecated)\n"));
    qz_printf("%s", _("  -k DIRECTORY       Unix-domain socket location\n"));
    qz_printf("%s", _("  -l                 enable SSL connections\n"));
    qz_printf("%s", _("  -N MAX-CONNECT     maximum number of allowed connections\n"));
    qz_printf("%s", _("  -p PORT            port number to listen on\n"));
    qz_printf("%s", _("  -s                 show statistics after each query\n"));
    qz_printf("%s", _("  -S WORK-MEM        set amount of memory for sorts (in kB)\n"));
    qz_printf("%s", _("  -V, --version      output version information, then exit\n"));
    qz_printf("%s", _("  --NAME=VALUE       set run-time parameter\n"));
    qz_printf("%s", _("  --describe-config  describe configuration parameters, then exit\n"));
    qz_printf("%s", _("  -?, --help         show this help, then exit\n"));
    qz_printf("%s", _("\nDeveloper options:\n"));
    qz_printf("%s", _("  -f s|i|o|b|t|n|m|h forbid use of some plan types\n"));
    qz_printf("%s", _("  -O                 allow system table structure changes\n"));
    qz_printf("%s", _("  -P                 disable system indexes\n"));
    qz_printf("%s", _("  -t pa|pl|ex        show timings after each query\n"));
    qz_printf("%s", _("  -T                 send SIGABRT to all backend processes if one dies\n"));
    qz_printf("%s", _("  -W NUM             wait NUM seconds to allow attach from a debugger\n"));
    qz_printf("%s", _("\nOptions for single-user mode:\n"));
    qz_printf("%s", _("  --single           selects single-user mode (must be first argument)\n"));
    qz_printf("%s", _("  DBNAME             database name (defaults to user name)\n"));
    qz_printf("%s", _("  -d 0-5             override debugging level\n"));
    qz_printf("%s", _("  -E                 echo statement before execution\n"));
    qz_printf("%s", _("  -j                 do not use newline as interactive query delimiter\n"));
    qz_printf("%s", _("  -r FILENAME        send stdout and stderr to given file\n"));
    qz_printf("%s", _("\nOptions for bootstrapping mode:\n"));
    qz_printf("%s", _("  --boot             selects bootstrapping mode (must be first argument)\n"));
    qz_printf("%s", _("  --check            selects check mode (must be first argument)\n"));
    qz_printf("%s", _("  DBNAME             database name (mandatory argument in bootstrapping mode)\n"));
    qz_printf("%s", _("  -r FILENAME        send stdout and stderr to given file\n"));
    qz_printf(_("\nPlease read the documentation for the complete list of run-time\n"
                      "configuration settings and how to set them on the command line or in\n"
                      "the configuration file.\n\n"
                      "Report bugs to <%s>.\n"),
              QZ_PACKAGE_BUGREPORT);
    qz_printf(_("%s home page: <%s>\n"), QZ_PRODUCT_NAME, QZ_PACKAGE_URL);
}

/*
 * A server run with administrator rights could be turned against the whole machine by
 * anyone who can run SQL, so it refuses to start.
 */
static void
check_root(const char *progname)
{
    if (qzwin32_is_admin()) {
        write_stderr("Execution of NorvexDB by a user with administrative permissions is not\n"
                     "permitted.\n"
                     "The server must be started under an unprivileged user ID to prevent\n"
                     "possible system security compromises.  See the documentation for\n"
                     "more information on how to properly start the server.\n");
        exit(1);
    }
}

/*
 * Options of the undefined-behaviour checker, which asks for them before main runs; the
 * environment is read only once main has been entered.
 */
extern "C" QZ_EXPORT const char *
__ubsan_default_options(void)
{
    if (!reached_main)
        return "";
    const char *options = getenv("UBSAN_OPTIONS");
    return options != nullptr ? options : "";
}
