/*
 * help.cpp
 *    The terminal's fixed help texts. Every line is passed through the message catalogue
 *    on its own, so that a translation may change one line without touching the others;
 *    the few values filled in are the current settings the caller hands over and fixed
 *    defaults of the texts.
 *
 * Layout kept by the texts below: an option of the usage text starts its description in
 * column 28, a backslash command in column 26 (a longer synopsis is followed by one blank,
 * or stands on a line of its own with its description below, indented alike); a variable's
 * description lines are indented by four blanks under its name.
 */
#include "qz_frontend.h"

#include "help.h"

/* Defaults named in the texts; fixed values of the texts, not the current settings. */
#define HELP_DEFAULT_FIELD_SEP "|"
#define HELP_DEFAULT_CSV_FIELD_SEP ','
#define HELP_DEFAULT_WATCH_INTERVAL "2"

/* Appends one line of help, translated. */
static void
help_line(ZkTextBuffer *buf, const char *line)
{
    ZKbufferAppendText(buf, _(line));
}

static void
help_blank(ZkTextBuffer *buf)
{
    ZKbufferAppendChar(buf, '\n');
}

static const char *
help_on_off(bool value)
{
    return value ? _("on") : _("off");
}

static const char *
help_expanded_word(uint16 expanded)
{
    if (expanded == EXPANDED_AUTO)
        return _("auto");
    return help_on_off(expanded != EXPANDED_OFF);
}

int
count_help_lines(const char *text)
{
    int lines = 0;
    for (const char *p = text; (p = strchr(p, '\n')) != nullptr; p++)
        lines++;
    return lines;
}

void
build_usage_help(ZkTextBuffer *buf)
{
    help_line(buf, "qzterm is the NorvexDB interactive terminal.\n");
    help_blank(buf);
    help_line(buf, "Usage:\n");
    help_line(buf, "  qzterm [OPTION]... [DBNAME [USERNAME]]\n");
    help_blank(buf);
    help_line(buf, "General options:\n");
    help_line(buf, "  -c, --command=COMMAND    run only single command (SQL or internal) and exit\n");
    help_line(buf, "  -d, --dbname=DBNAME      database name to connect to\n");
    help_line(buf, "  -f, --file=FILENAME      execute commands from file, then exit\n");
    help_line(buf, "  -l, --list               list available databases, then exit\n");
    help_line(buf, "  -v, --set=, --variable=NAME=VALUE\n");
    help_line(buf, "                           set qzterm variable NAME to VALUE\n");
    help_line(buf, "                           (e.g., -v ON_ERROR_STOP=1)\n");
    help_line(buf, "  -V, --version            output version information, then exit\n");
    help_line(buf, "  -X, --no-qztermrc        do not read startup file (~/.qztermrc)\n");
    help_line(buf, "  -1 (\"one\"), --single-transaction\n");
    help_line(buf, "                           execute as a single transaction (if non-interactive)\n");
    help_line(buf, "  -?, --help[=options]     show this help, then exit\n");
    help_line(buf, "      --help=commands      list backslash commands, then exit\n");
    help_line(buf, "      --help=variables     list special variables, then exit\n");
    help_blank(buf);
    help_line(buf, "Input and output options:\n");
    help_line(buf, "  -a, --echo-all           echo all input from script\n");
    help_line(buf, "  -b, --echo-errors        echo failed commands\n");
    help_line(buf, "  -e, --echo-queries       echo commands sent to server\n");
    help_line(buf, "  -E, --echo-hidden        display queries that internal commands generate\n");
    help_line(buf, "  -L, --log-file=FILENAME  send session log to file\n");
    help_line(buf, "  -n, --no-readline        disable enhanced command line editing (readline)\n");
    help_line(buf, "  -o, --output=FILENAME    send query results to file (or |pipe)\n");
    help_line(buf, "  -q, --quiet              run quietly (no messages, only query output)\n");
    help_line(buf, "  -s, --single-step        single-step mode (confirm each query)\n");
    help_line(buf, "  -S, --single-line        single-line mode (end of line terminates SQL command)\n");
    help_blank(buf);
    help_line(buf, "Output format options:\n");
    help_line(buf, "  -A, --no-align           unaligned table output mode\n");
    help_line(buf, "      --csv                CSV (Comma-Separated Values) table output mode\n");
    help_line(buf, "  -F, --field-separator=STRING\n");
    ZKbufferAppendPrintf(buf, _("                           field separator for unaligned output (default: \"%s\")\n"), HELP_DEFAULT_FIELD_SEP);
    help_line(buf, "  -H, --html               HTML table output mode\n");
    help_line(buf, "  -P, --pset=VAR[=ARG]     set printing option VAR to ARG (see \\pset command)\n");
    help_line(buf, "  -R, --record-separator=STRING\n");
    help_line(buf, "                           record separator for unaligned output (default: newline)\n");
    help_line(buf, "  -t, --tuples-only        print rows only\n");
    help_line(buf, "  -T, --table-attr=TEXT    set HTML table tag attributes (e.g., width, border)\n");
    help_line(buf, "  -x, --expanded           turn on expanded table output\n");
    help_line(buf, "  -z, --field-separator-zero\n");
    help_line(buf, "                           set field separator for unaligned output to zero byte\n");
    help_line(buf, "  -0, --record-separator-zero\n");
    help_line(buf, "                           set record separator for unaligned output to zero byte\n");
    help_blank(buf);
    help_line(buf, "Connection options:\n");
    help_line(buf, "  -h, --host=HOSTNAME      database server host or socket directory\n");
    help_line(buf, "  -p, --port=PORT          database server port\n");
    help_line(buf, "  -U, --username=USERNAME  database user name\n");
    help_line(buf, "  -w, --no-password        never prompt for password\n");
    help_line(buf, "  -W, --password           force password prompt (should happen automatically)\n");
    help_blank(buf);
    help_line(buf, "For more information, type \"\\?\" (for internal commands) or \"\\help\" (for SQL\n");
    help_line(buf, "commands) from within qzterm, or consult the qzterm section in the NorvexDB\n");
    help_line(buf, "documentation.\n");
    help_blank(buf);
    ZKbufferAppendPrintf(buf, _("Report bugs to <%s>.\n"), QZ_PACKAGE_BUGREPORT);
    ZKbufferAppendPrintf(buf, _("%s home page: <%s>\n"), QZ_PRODUCT_NAME, QZ_PACKAGE_URL);
}

void
build_backslash_help(ZkTextBuffer *buf, const BackslashHelpSettings *settings)
{
    help_line(buf, "General\n");
    help_line(buf, "  \\copyright             show NorvexDB usage and distribution terms\n");
    help_line(buf, "  \\crosstabview [COLUMNS] execute query and display result in crosstab\n");
    help_line(buf, "  \\errverbose            show most recent error message at maximum verbosity\n");
    help_line(buf, "  \\g [(OPTIONS)] [FILE]  execute query (and send result to file or |pipe);\n");
    help_line(buf, "                         \\g with no arguments is equivalent to a semicolon\n");
    help_line(buf, "  \\gdesc                 describe result of query, without executing it\n");
    help_line(buf, "  \\gexec                 execute query, then execute each value in its result\n");
    help_line(buf, "  \\gset [PREFIX]         execute query and store result in qzterm variables\n");
    help_line(buf, "  \\gx [(OPTIONS)] [FILE] as \\g, but forces expanded output mode\n");
    help_line(buf, "  \\q                     quit qzterm\n");
    help_line(buf, "  \\restrict RESTRICT_KEY\n");
    help_line(buf, "                         enter restricted mode with provided key\n");
    help_line(buf, "  \\unrestrict RESTRICT_KEY\n");
    help_line(buf, "                         exit restricted mode if key matches\n");
    help_line(buf, "  \\watch [[i=]SEC] [c=N] [m=MIN]\n");
    help_line(buf, "                         execute query every SEC seconds, up to N times,\n");
    help_line(buf, "                         stop if less than MIN rows are returned\n");
    help_blank(buf);
    help_line(buf, "Help\n");
    help_line(buf, "  \\? [commands]          show help on backslash commands\n");
    help_line(buf, "  \\? options             show help on qzterm command-line options\n");
    help_line(buf, "  \\? variables           show help on special variables\n");
    help_line(buf, "  \\h [NAME]              help on syntax of SQL commands, * for all commands\n");
    help_blank(buf);
    help_line(buf, "Query Buffer\n");
    help_line(buf, "  \\e [FILE] [LINE]       edit the query buffer (or file) with external editor\n");
    help_line(buf, "  \\ef [FUNCNAME [LINE]]  edit function definition with external editor\n");
    help_line(buf, "  \\ev [VIEWNAME [LINE]]  edit view definition with external editor\n");
    help_line(buf, "  \\p                     show the contents of the query buffer\n");
    help_line(buf, "  \\r                     reset (clear) the query buffer\n");
    help_line(buf, "  \\w FILE                write query buffer to file\n");
    help_blank(buf);
    help_line(buf, "Input/Output\n");
    help_line(buf, "  \\copy ...              perform SQL COPY with data stream to the client host\n");
    help_line(buf, "  \\echo [-n] [STRING]    write string to standard output (-n for no newline)\n");
    help_line(buf, "  \\i FILE                execute commands from file\n");
    help_line(buf, "  \\ir FILE               as \\i, but relative to location of current script\n");
    help_line(buf, "  \\o [FILE]              send all query results to file or |pipe\n");
    help_line(buf, "  \\qecho [-n] [STRING]   write string to \\o output stream (-n for no newline)\n");
    help_line(buf, "  \\warn [-n] [STRING]    write string to standard error (-n for no newline)\n");
    help_blank(buf);
    help_line(buf, "Conditional\n");
    help_line(buf, "  \\if EXPR               begin conditional block\n");
    help_line(buf, "  \\elif EXPR             alternative within current conditional block\n");
    help_line(buf, "  \\else                  final alternative within current conditional block\n");
    help_line(buf, "  \\endif                 end conditional block\n");
    help_blank(buf);
    help_line(buf, "Informational\n");
    help_line(buf, "  (options: S = show system objects, x = expanded mode, + = additional detail)\n");
    help_line(buf, "  \\d[Sx+]                list tables, views, and sequences\n");
    help_line(buf, "  \\d[S+]   NAME          describe table, view, sequence, or index\n");
    help_line(buf, "  \\da[Sx]  [PATTERN]     list aggregates\n");
    help_line(buf, "  \\dA[x+]  [PATTERN]     list access methods\n");
    help_line(buf, "  \\dAc[x+] [AMPTRN [TYPEPTRN]]  list operator classes\n");
    help_line(buf, "  \\dAf[x+] [AMPTRN [TYPEPTRN]]  list operator families\n");
    help_line(buf, "  \\dAo[x+] [AMPTRN [OPFPTRN]]   list operators of operator families\n");
    help_line(buf, "  \\dAp[x+] [AMPTRN [OPFPTRN]]   list support functions of operator families\n");
    help_line(buf, "  \\db[x+]  [PATTERN]     list tablespaces\n");
    help_line(buf, "  \\dc[Sx+] [PATTERN]     list conversions\n");
    help_line(buf, "  \\dconfig[x+] [PATTERN] list configuration parameters\n");
    help_line(buf, "  \\dC[x+]  [PATTERN]     list casts\n");
    help_line(buf, "  \\dd[Sx]  [PATTERN]     show object descriptions not displayed elsewhere\n");
    help_line(buf, "  \\dD[Sx+] [PATTERN]     list domains\n");
    help_line(buf, "  \\ddp[x]  [PATTERN]     list default privileges\n");
    help_line(buf, "  \\dE[Sx+] [PATTERN]     list foreign tables\n");
    help_line(buf, "  \\des[x+] [PATTERN]     list foreign servers\n");
    help_line(buf, "  \\det[x+] [PATTERN]     list foreign tables\n");
    help_line(buf, "  \\deu[x+] [PATTERN]     list user mappings\n");
    help_line(buf, "  \\dew[x+] [PATTERN]     list foreign-data wrappers\n");
    help_line(buf, "  \\df[anptw][Sx+] [FUNCPTRN [TYPEPTRN ...]]\n");
    help_line(buf, "                         list [only agg/normal/procedure/trigger/window] functions\n");
    help_line(buf, "  \\dF[x+]  [PATTERN]     list text search configurations\n");
    help_line(buf, "  \\dFd[x+] [PATTERN]     list text search dictionaries\n");
    help_line(buf, "  \\dFp[x+] [PATTERN]     list text search parsers\n");
    help_line(buf, "  \\dFt[x+] [PATTERN]     list text search templates\n");
    help_line(buf, "  \\dg[Sx+] [PATTERN]     list roles\n");
    help_line(buf, "  \\di[Sx+] [PATTERN]     list indexes\n");
    help_line(buf, "  \\dl[x+]                list large objects, same as \\lo_list\n");
    help_line(buf, "  \\dL[Sx+] [PATTERN]     list procedural languages\n");
    help_line(buf, "  \\dm[Sx+] [PATTERN]     list materialized views\n");
    help_line(buf, "  \\dn[Sx+] [PATTERN]     list schemas\n");
    help_line(buf, "  \\do[Sx+] [OPPTRN [TYPEPTRN [TYPEPTRN]]]\n");
    help_line(buf, "                         list operators\n");
    help_line(buf, "  \\dO[Sx+] [PATTERN]     list collations\n");
    help_line(buf, "  \\dp[Sx]  [PATTERN]     list table, view, and sequence access privileges\n");
    help_line(buf, "  \\dP[itnx+] [PATTERN]   list [only index/table] partitioned relations [n=nested]\n");
    help_line(buf, "  \\drds[x] [ROLEPTRN [DBPTRN]]\n");
    help_line(buf, "                         list per-database role settings\n");
    help_line(buf, "  \\drg[Sx] [PATTERN]     list role grants\n");
    help_line(buf, "  \\dRp[x+] [PATTERN]     list replication publications\n");
    help_line(buf, "  \\dRs[x+] [PATTERN]     list replication subscriptions\n");
    help_line(buf, "  \\ds[Sx+] [PATTERN]     list sequences\n");
    help_line(buf, "  \\dt[Sx+] [PATTERN]     list tables\n");
    help_line(buf, "  \\dT[Sx+] [PATTERN]     list data types\n");
    help_line(buf, "  \\du[Sx+] [PATTERN]     list roles\n");
    help_line(buf, "  \\dv[Sx+] [PATTERN]     list views\n");
    help_line(buf, "  \\dx[x+]  [PATTERN]     list extensions\n");
    help_line(buf, "  \\dX[x]   [PATTERN]     list extended statistics\n");
    help_line(buf, "  \\dy[x+]  [PATTERN]     list event triggers\n");
    help_line(buf, "  \\l[x+]   [PATTERN]     list databases\n");
    help_line(buf, "  \\sf[+]   FUNCNAME      show a function's definition\n");
    help_line(buf, "  \\sv[+]   VIEWNAME      show a view's definition\n");
    help_line(buf, "  \\z[Sx]   [PATTERN]     same as \\dp\n");
    help_blank(buf);
    help_line(buf, "Large Objects\n");
    help_line(buf, "  \\lo_export LOBOID FILE write large object to file\n");
    help_line(buf, "  \\lo_import FILE [COMMENT]\n");
    help_line(buf, "                         read large object from file\n");
    help_line(buf, "  \\lo_list[x+]           list large objects\n");
    help_line(buf, "  \\lo_unlink LOBOID      delete a large object\n");
    help_blank(buf);
    help_line(buf, "Formatting\n");
    help_line(buf, "  \\a                     toggle between unaligned and aligned output mode\n");
    help_line(buf, "  \\C [STRING]            set table title, or unset if none\n");
    help_line(buf, "  \\f [STRING]            show or set field separator for unaligned query output\n");
    ZKbufferAppendPrintf(buf, _("  \\H                     toggle HTML output mode (currently %s)\n"), help_on_off(settings->html_format));
    help_line(buf, "  \\pset [NAME [VALUE]]   set table output option\n");
    help_line(buf, "                         (border|columns|csv_fieldsep|expanded|fieldsep|\n");
    help_line(buf, "                         fieldsep_zero|footer|format|linestyle|null|\n");
    help_line(buf, "                         numericlocale|pager|pager_min_lines|recordsep|\n");
    help_line(buf, "                         recordsep_zero|tableattr|title|tuples_only|\n");
    help_line(buf, "                         unicode_border_linestyle|unicode_column_linestyle|\n");
    help_line(buf, "                         unicode_header_linestyle|xheader_width)\n");
    ZKbufferAppendPrintf(buf, _("  \\t [on|off]            show only rows (currently %s)\n"), help_on_off(settings->tuples_only));
    help_line(buf, "  \\T [STRING]            set HTML <table> tag attributes, or unset if none\n");
    ZKbufferAppendPrintf(buf, _("  \\x [on|off|auto]       toggle expanded output (currently %s)\n"), help_expanded_word(settings->expanded));
    help_blank(buf);
    help_line(buf, "Connection\n");
    if (settings->database != nullptr) {
    help_line(buf, "  \\c[onnect] {[DBNAME|- USER|- HOST|- PORT|-] | conninfo}\n");
    ZKbufferAppendPrintf(buf, _("                         connect to new database (currently \"%s\")\n"), settings->database);
    } else {
    help_line(buf, "  \\c[onnect] {[DBNAME|- USER|- HOST|- PORT|-] | conninfo}\n");
    help_line(buf, "                         connect to new database (currently no connection)\n");
    }
    help_line(buf, "  \\conninfo              display information about current connection\n");
    help_line(buf, "  \\encoding [ENCODING]   show or set client encoding\n");
    help_line(buf, "  \\password [USERNAME]   securely change the password for a user\n");
    help_blank(buf);
    help_line(buf, "Operating System\n");
    help_line(buf, "  \\cd [DIR]              change the current working directory\n");
    help_line(buf, "  \\getenv QZTERMVAR ENVVAR fetch environment variable\n");
    help_line(buf, "  \\setenv NAME [VALUE]   set or unset environment variable\n");
    ZKbufferAppendPrintf(buf, _("  \\timing [on|off]       toggle timing of commands (currently %s)\n"), help_on_off(settings->timing));
    help_line(buf, "  \\! [COMMAND]           execute command in shell or start interactive shell\n");
    help_blank(buf);
    help_line(buf, "Variables\n");
    help_line(buf, "  \\prompt [TEXT] NAME    prompt user to set internal variable\n");
    help_line(buf, "  \\set [NAME [VALUE]]    set internal variable, or list all if no parameters\n");
    help_line(buf, "  \\unset NAME            unset (delete) internal variable\n");
    help_blank(buf);
    help_line(buf, "Extended Query Protocol\n");
    help_line(buf, "  \\bind [PARAM]...       set query parameters\n");
    help_line(buf, "  \\bind_named STMT_NAME [PARAM]...\n");
    help_line(buf, "                         set query parameters for an existing prepared statement\n");
    help_line(buf, "  \\close_prepared STMT_NAME\n");
    help_line(buf, "                         close an existing prepared statement\n");
    help_line(buf, "  \\endpipeline           exit pipeline mode\n");
    help_line(buf, "  \\flush                 flush output data to the server\n");
    help_line(buf, "  \\flushrequest          send request to the server to flush its output buffer\n");
    help_line(buf, "  \\getresults [NUM_RES]  read NUM_RES pending results, or all if no argument\n");
    help_line(buf, "  \\parse STMT_NAME       create a prepared statement\n");
    help_line(buf, "  \\sendpipeline          send an extended query to an ongoing pipeline\n");
    help_line(buf, "  \\startpipeline         enter pipeline mode\n");
    help_line(buf, "  \\syncpipeline          add a synchronisation point to an ongoing pipeline\n");
}

void
build_variables_help(ZkTextBuffer *buf)
{
    help_line(buf, "List of specially treated variables\n");
    help_blank(buf);
    help_line(buf, "qzterm variables:\n");
    help_line(buf, "Usage:\n");
    help_line(buf, "  qzterm --set=NAME=VALUE\n");
    help_line(buf, "  or \\set NAME VALUE inside qzterm\n");
    help_blank(buf);
    help_line(buf, "  AUTOCOMMIT\n");
    help_line(buf, "    if set, successful SQL commands are automatically committed\n");
    help_line(buf, "  COMP_KEYWORD_CASE\n");
    help_line(buf, "    determines the case used to complete SQL key words\n");
    help_line(buf, "    [lower, upper, preserve-lower, preserve-upper]\n");
    help_line(buf, "  DBNAME\n");
    help_line(buf, "    the currently connected database name\n");
    help_line(buf, "  ECHO\n");
    help_line(buf, "    controls what input is written to standard output\n");
    help_line(buf, "    [all, errors, none, queries]\n");
    help_line(buf, "  ECHO_HIDDEN\n");
    help_line(buf, "    if set, display internal queries executed by backslash commands;\n");
    help_line(buf, "    if set to \"noexec\", just show them without execution\n");
    help_line(buf, "  ENCODING\n");
    help_line(buf, "    current client character set encoding\n");
    help_line(buf, "  ERROR\n");
    help_line(buf, "    \"true\" if last query failed, else \"false\"\n");
    help_line(buf, "  FETCH_COUNT\n");
    help_line(buf, "    the number of result rows to fetch and display at a time (0 = unlimited)\n");
    help_line(buf, "  HIDE_TABLEAM\n");
    help_line(buf, "    if set, table access methods are not displayed\n");
    help_line(buf, "  HIDE_TOAST_COMPRESSION\n");
    help_line(buf, "    if set, compression methods are not displayed\n");
    help_line(buf, "  HISTCONTROL\n");
    help_line(buf, "    controls command history [ignorespace, ignoredups, ignoreboth]\n");
    help_line(buf, "  HISTFILE\n");
    help_line(buf, "    file name used to store the command history\n");
    help_line(buf, "  HISTSIZE\n");
    help_line(buf, "    maximum number of commands to store in the command history\n");
    help_line(buf, "  HOST\n");
    help_line(buf, "    the currently connected database server host\n");
    help_line(buf, "  IGNOREEOF\n");
    help_line(buf, "    number of EOFs needed to terminate an interactive session\n");
    help_line(buf, "  LASTOID\n");
    help_line(buf, "    value of the last affected OID\n");
    help_line(buf, "  LAST_ERROR_MESSAGE\n");
    help_line(buf, "  LAST_ERROR_SQLSTATE\n");
    help_line(buf, "    message and SQLSTATE of last error, or empty string and \"00000\" if none\n");
    help_line(buf, "  ON_ERROR_ROLLBACK\n");
    help_line(buf, "    if set, an error doesn't stop a transaction (uses implicit savepoints)\n");
    help_line(buf, "  ON_ERROR_STOP\n");
    help_line(buf, "    stop batch execution after error\n");
    help_line(buf, "  PORT\n");
    help_line(buf, "    server port of the current connection\n");
    help_line(buf, "  PROMPT1\n");
    help_line(buf, "    specifies the standard qzterm prompt\n");
    help_line(buf, "  PROMPT2\n");
    help_line(buf, "    specifies the prompt used when a statement continues from a previous line\n");
    help_line(buf, "  PROMPT3\n");
    help_line(buf, "    specifies the prompt used during COPY ... FROM STDIN\n");
    help_line(buf, "  QUIET\n");
    help_line(buf, "    run quietly (same as -q option)\n");
    help_line(buf, "  ROW_COUNT\n");
    help_line(buf, "    number of rows returned or affected by last query, or 0\n");
    help_line(buf, "  SERVER_VERSION_NAME\n");
    help_line(buf, "  SERVER_VERSION_NUM\n");
    help_line(buf, "    server's version (in short string or numeric format)\n");
    help_line(buf, "  SHELL_ERROR\n");
    help_line(buf, "    \"true\" if the last shell command failed, \"false\" if it succeeded\n");
    help_line(buf, "  SHELL_EXIT_CODE\n");
    help_line(buf, "    exit status of the last shell command\n");
    help_line(buf, "  SHOW_ALL_RESULTS\n");
    help_line(buf, "    show all results of a combined query (\\;) instead of only the last\n");
    help_line(buf, "  SHOW_CONTEXT\n");
    help_line(buf, "    controls display of message context fields [never, errors, always]\n");
    help_line(buf, "  SINGLELINE\n");
    help_line(buf, "    if set, end of line terminates SQL commands (same as -S option)\n");
    help_line(buf, "  SINGLESTEP\n");
    help_line(buf, "    single-step mode (same as -s option)\n");
    help_line(buf, "  SQLSTATE\n");
    help_line(buf, "    SQLSTATE of last query, or \"00000\" if no error\n");
    help_line(buf, "  USER\n");
    help_line(buf, "    the currently connected database user\n");
    help_line(buf, "  VERBOSITY\n");
    help_line(buf, "    controls verbosity of error reports [default, verbose, terse, sqlstate]\n");
    help_line(buf, "  VERSION\n");
    help_line(buf, "  VERSION_NAME\n");
    help_line(buf, "  VERSION_NUM\n");
    help_line(buf, "    qzterm's version (in verbose string, short string, or numeric format)\n");
    help_line(buf, "  WATCH_INTERVAL\n");
    ZKbufferAppendPrintf(buf, _("    number of seconds \\watch waits between executions (default %s)\n"), HELP_DEFAULT_WATCH_INTERVAL);
    help_blank(buf);
    help_line(buf, "Display settings:\n");
    help_line(buf, "Usage:\n");
    help_line(buf, "  qzterm --pset=NAME[=VALUE]\n");
    help_line(buf, "  or \\pset NAME [VALUE] inside qzterm\n");
    help_blank(buf);
    help_line(buf, "  border\n");
    help_line(buf, "    border style (number)\n");
    help_line(buf, "  columns\n");
    help_line(buf, "    target width for the wrapped format\n");
    help_line(buf, "  csv_fieldsep\n");
    ZKbufferAppendPrintf(buf, _("    field separator for CSV output format (default \"%c\")\n"), HELP_DEFAULT_CSV_FIELD_SEP);
    help_line(buf, "  expanded (or x)\n");
    help_line(buf, "    expanded output [on, off, auto]\n");
    help_line(buf, "  fieldsep\n");
    ZKbufferAppendPrintf(buf, _("    field separator for unaligned output (default \"%s\")\n"), HELP_DEFAULT_FIELD_SEP);
    help_line(buf, "  fieldsep_zero\n");
    help_line(buf, "    set field separator for unaligned output to a zero byte\n");
    help_line(buf, "  footer\n");
    help_line(buf, "    enable or disable display of the table footer [on, off]\n");
    help_line(buf, "  format\n");
    help_line(buf, "    set output format [unaligned, aligned, wrapped, html, asciidoc, ...]\n");
    help_line(buf, "  linestyle\n");
    help_line(buf, "    set the border line drawing style [ascii, old-ascii, unicode]\n");
    help_line(buf, "  null\n");
    help_line(buf, "    set the string to be printed in place of a null value\n");
    help_line(buf, "  numericlocale\n");
    help_line(buf, "    enable display of a locale-specific character to separate groups of digits\n");
    help_line(buf, "  pager\n");
    help_line(buf, "    control when an external pager is used [yes, no, always]\n");
    help_line(buf, "  recordsep\n");
    help_line(buf, "    record (line) separator for unaligned output\n");
    help_line(buf, "  recordsep_zero\n");
    help_line(buf, "    set record separator for unaligned output to a zero byte\n");
    help_line(buf, "  tableattr (or T)\n");
    help_line(buf, "    specify attributes for table tag in html format, or proportional\n");
    help_line(buf, "    column widths for left-aligned data types in latex-longtable format\n");
    help_line(buf, "  title\n");
    help_line(buf, "    set the table title for subsequently printed tables\n");
    help_line(buf, "  tuples_only\n");
    help_line(buf, "    if set, only actual table data is shown\n");
    help_line(buf, "  unicode_border_linestyle\n");
    help_line(buf, "  unicode_column_linestyle\n");
    help_line(buf, "  unicode_header_linestyle\n");
    help_line(buf, "    set the style of Unicode line drawing [single, double]\n");
    help_line(buf, "  xheader_width\n");
    help_line(buf, "    set the maximum width of the header for expanded output\n");
    help_line(buf, "    [full, column, page, integer value]\n");
    help_blank(buf);
    help_line(buf, "Environment variables:\n");
    help_line(buf, "Usage:\n");
    help_line(buf, "  set NAME=VALUE\n");
    help_line(buf, "  qzterm ...\n");
    help_line(buf, "  or \\setenv NAME [VALUE] inside qzterm\n");
    help_blank(buf);
    help_line(buf, "  COLUMNS\n");
    help_line(buf, "    number of columns for wrapped format\n");
    help_line(buf, "  QZAPPNAME\n");
    help_line(buf, "    same as the application_name connection parameter\n");
    help_line(buf, "  QZDATABASE\n");
    help_line(buf, "    same as the dbname connection parameter\n");
    help_line(buf, "  QZHOST\n");
    help_line(buf, "    same as the host connection parameter\n");
    help_line(buf, "  QZPASSFILE\n");
    help_line(buf, "    password file name\n");
    help_line(buf, "  QZPASSWORD\n");
    help_line(buf, "    connection password (not recommended)\n");
    help_line(buf, "  QZPORT\n");
    help_line(buf, "    same as the port connection parameter\n");
    help_line(buf, "  QZUSER\n");
    help_line(buf, "    same as the user connection parameter\n");
    help_line(buf, "  QZTERM_EDITOR, EDITOR, VISUAL\n");
    help_line(buf, "    editor used by the \\e, \\ef, and \\ev commands\n");
    help_line(buf, "  QZTERM_EDITOR_LINENUMBER_ARG\n");
    help_line(buf, "    how to specify a line number when invoking the editor\n");
    help_line(buf, "  QZTERM_HISTORY\n");
    help_line(buf, "    alternative location for the command history file\n");
    help_line(buf, "  QZTERM_PAGER, PAGER\n");
    help_line(buf, "    name of external pager program\n");
    help_line(buf, "  QZTERMRC\n");
    help_line(buf, "    alternative location for the user's .qztermrc file\n");
    help_line(buf, "  SHELL\n");
    help_line(buf, "    shell used by the \\! command\n");
    help_line(buf, "  TMPDIR\n");
    help_line(buf, "    directory for temporary files\n");
}

void
show_copyright_notice(void)
{
    /* Legal text stays in its original wording: it is not translated. */
    fputs("NorvexDB Database Management System\n"
          "\n"
          "Copyright (c) the NorvexDB developers\n"
          "\n"
          "You may use, copy, change and pass on NorvexDB and its documentation for any\n"
          "purpose, free of charge or for a fee, as long as every copy keeps this notice.\n"
          "\n"
          "NorvexDB comes with no warranty of any kind, stated or implied. Its developers\n"
          "are not liable for any damage or loss that comes from using it, and owe no\n"
          "support, maintenance or further development.\n",
          stdout);
}
