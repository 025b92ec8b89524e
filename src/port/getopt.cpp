/*
 * getopt.cpp
 *    qz_getopt and qz_getopt_long: the command-line option parsers of every program.
 *
 * Both keep the classic global interface, under names of their own (qz_optind, qz_opterr,
 * qz_optopt, qz_optarg), and each keeps its own position inside a group of letters such as
 * -ab. qz_getopt stops at the first non-option; qz_getopt_long moves non-options, in their
 * order, to the end of argv as it meets them and stops where the moved ones begin.
 *
 * Invariants:
 *  - a routine resets all its private state whenever it returns -1;
 *  - while qz_getopt_long has moved non-options, they occupy argv[nonopt_start .. argc - 1]
 *    and qz_optind never passes nonopt_start: an option never takes a moved non-option as its
 *    argument.
 */
#ifndef QZ_FRONTEND
#include "norvex.h"
#else
#include "qz_frontend.h"
#endif

#include "port/qz_getopt.h"

int qz_optind = 1;
int qz_opterr = 1;
int qz_optopt;
char *qz_optarg;

#define BADCH '?'
#define BADARG ':'

static char empty_text[] = "";

/*
 * The next letter of the group at *place (which is not empty), as qz_getopt defines it.
 * Arguments at index arg_limit and beyond are not available as option arguments. progname
 * is null for qz_getopt's diagnostics and argv[0] for qz_getopt_long's. Returns -1 when the
 * letter is an unknown "-"; the caller then resets its state.
 */
static int
next_letter(char **place, int arg_limit, char *const argv[], const char *optstring,
            const char *progname)
{
    const bool quiet = optstring[0] == ':';

    qz_optopt = (int) **place;
    (*place)++;

    const char *spec = qz_optopt == ':' ? nullptr : strchr(optstring, qz_optopt);
    if (spec == nullptr) {
        /* An unknown "-" (a lone "-", or one inside a group) ends the options where it is. */
        if (qz_optopt == '-')
            return -1;
        if (**place == '\0')
            qz_optind++;
        if (qz_opterr && !quiet) {
            if (progname != nullptr)
                qz_fprintf(stderr, "%s: illegal option -- %c\n", progname, qz_optopt);
            else
                qz_fprintf(stderr, "illegal option -- %c\n", qz_optopt);
        }
        return BADCH;
    }

    if (spec[1] != ':') {
        qz_optarg = nullptr;
        if (**place == '\0')
            qz_optind++;
        return qz_optopt;
    }

    if (**place != '\0') {
        /* -bx: the rest of the argument is the option's argument. */
        qz_optarg = *place;
    } else if (++qz_optind >= arg_limit) {
        *place = empty_text;
        if (quiet)
            return BADARG;
        if (qz_opterr) {
            if (progname != nullptr)
                qz_fprintf(stderr, "%s: option requires an argument -- %c\n", progname, qz_optopt);
            else
                qz_fprintf(stderr, "option requires an argument -- %c\n", qz_optopt);
        }
        return BADCH;
    } else {
        qz_optarg = argv[qz_optind];
    }
    *place = empty_text;
    qz_optind++;
    return qz_optopt;
}

/* ----------------------------------------------------------------
 * qz_getopt
 * ----------------------------------------------------------------
 */
static char *getopt_place = empty_text; /* rest of the current group of letters */

int
qz_getopt(int argc, char *const argv[], const char *optstring)
{
    if (*getopt_place == '\0') {
        /* At the end, forget the finished group: it points into this argv, which the
           caller may free before its next scan. */
        getopt_place = empty_text;
        if (qz_optind >= argc || argv[qz_optind][0] != '-')
            return -1;
        char *arg = argv[qz_optind];
        if (arg[1] == '-' && arg[2] == '\0') {
            qz_optind++;
            return -1;
        }
        /* The letters start after the "-"; a lone "-" is itself the letter. */
        getopt_place = arg[1] != '\0' ? arg + 1 : arg;
    }

    int letter = next_letter(&getopt_place, argc, argv, optstring, nullptr);
    if (letter == -1)
        getopt_place = empty_text;
    return letter;
}

/* ----------------------------------------------------------------
 * qz_getopt_long
 * ----------------------------------------------------------------
 */
static char *long_place = empty_text; /* rest of the current group of letters */
static int nonopt_start = -1;         /* index of the first moved non-option, or -1 */
static bool force_nonopt = false;     /* "--" seen: everything after it is a non-option */

static int
end_long_scan(void)
{
    long_place = empty_text;
    nonopt_start = -1;
    force_nonopt = false;
    return -1;
}

/* Moves argv[index] to the end of argv; the arguments after it shift down by one. */
static void
move_to_end(char **args, int index, int argc)
{
    char *moved = args[index];

    memmove(&args[index], &args[index + 1], (size_t) (argc - index - 1) * sizeof(char *));
    args[argc - 1] = moved;
}

/* The long option at args[qz_optind] ("--name" or "--name=value"). */
static int
long_option(int arg_limit, char **args, const char *optstring, const struct option *longopts,
            int *longindex)
{
    const bool quiet = optstring[0] == ':';
    char *text = args[qz_optind] + 2;
    const size_t name_length = strcspn(text, "=");
    const bool has_value = text[name_length] == '=';

    /* Exact names only: no abbreviations. */
    int index = 0;
    for (; longopts[index].name != nullptr; index++) {
        if (strlen(longopts[index].name) == name_length &&
            strncmp(text, longopts[index].name, name_length) == 0)
            break;
    }
    const struct option *found = &longopts[index];
    if (found->name == nullptr) {
        if (qz_opterr && !quiet)
            qz_fprintf(stderr, "%s: illegal option -- %s\n", args[0], text);
        qz_optind++;
        return BADCH;
    }

    if (found->has_arg == no_argument) {
        qz_optarg = nullptr; /* a "=value" is ignored */
    } else if (has_value) {
        qz_optarg = text + name_length + 1;
    } else if (found->has_arg == required_argument) {
        if (qz_optind + 1 < arg_limit) {
            qz_optind++;
            qz_optarg = args[qz_optind];
        } else {
            /* Step past the option in every case, so a caller that goes on is not stuck. */
            qz_optind++;
            if (quiet)
                return BADARG;
            if (qz_opterr)
                qz_fprintf(stderr, "%s: option requires an argument -- %s\n", args[0], text);
            return BADCH;
        }
    } else {
        qz_optarg = nullptr; /* optional, not given: the next argument is not taken */
    }

    qz_optind++;
    if (longindex != nullptr)
        *longindex = index;
    if (found->flag != nullptr) {
        *found->flag = found->val;
        return 0;
    }
    return found->val;
}

int
qz_getopt_long(int argc, char *const argv[], const char *optstring,
            const struct option *longopts, int *longindex)
{
    /* Non-options are moved, so argv is rearranged in place. */
    char **args = (char **) argv;

    if (*long_place == '\0') {
        for (;;) {
            if (qz_optind >= argc || (nonopt_start != -1 && qz_optind >= nonopt_start))
                return end_long_scan();
            char *arg = args[qz_optind];
            if (force_nonopt || arg[0] != '-' || arg[1] == '\0') {
                move_to_end(args, qz_optind, argc);
                nonopt_start = nonopt_start == -1 ? argc - 1 : nonopt_start - 1;
                continue;
            }
            if (arg[1] == '-' && arg[2] == '\0') {
                force_nonopt = true;
                qz_optind++;
                continue;
            }
            if (arg[1] == '-') {
                return long_option(nonopt_start == -1 ? argc : nonopt_start, args, optstring,
                                   longopts, longindex);
            }
            long_place = arg + 1;
            break;
        }
    }

    int letter = next_letter(&long_place, nonopt_start == -1 ? argc : nonopt_start, argv,
                             optstring, args[0]);
    if (letter == -1)
        return end_long_scan();
    return letter;
}
