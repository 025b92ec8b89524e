/*
 * port/qz_getopt.h
 *    Command-line option parsing shared by every program: qz_getopt for single-letter options
 *    and qz_getopt_long for letters and --name options, with the classic global interface.
 *
 * These are the system's own routines, not the C library's: their diagnostics, their
 * permutation of non-options (qz_getopt_long only) and their exact matching of long names
 * (no abbreviations) are the same in every program. Both reset their private state whenever
 * they return -1, so a new scan starts by setting qz_optind back to 1. Never include the C
 * library's <getopt.h> beside this header.
 *
 * Nothing here carries a C library name: the server exports its symbols to the modules it
 * loads, and a function or variable of ours under the library's name would replace the
 * library's in every one of them.
 */
#ifndef PORT_QZ_GETOPT_H
#define PORT_QZ_GETOPT_H

extern "C" {

extern QZ_EXPORT int qz_optind;   /* index of the next argument to look at; starts at 1 */
extern QZ_EXPORT int qz_opterr;   /* non-zero: print diagnostics on standard error */
extern QZ_EXPORT int qz_optopt;   /* the option letter just looked at */
extern QZ_EXPORT char *qz_optarg; /* the option's argument, or null */

/*
 * The next option letter; '?' for an unknown letter or a missing argument, ':' for a
 * missing argument when optstring begins with ':', -1 at the end of the options (the first
 * non-option, "--", or the end of argv). argv is not reordered.
 */
int qz_getopt(int argc, char *const argv[], const char *optstring);

/* One record of a long-option table; the table ends with a record whose name is null. */
struct option
{
    const char *name;
    int has_arg; /* no_argument, required_argument or optional_argument */
    int *flag;   /* non-null: store val here and return 0 */
    int val;
};

#define no_argument 0
#define required_argument 1
#define optional_argument 2

/*
 * Letters as qz_getopt, and long options matched by their exact name; returns the option's
 * value (or 0 after storing it through its flag) and stores the table index through
 * longindex when that is not null. Moves the non-options, in their order, after the options
 * by the time it returns -1.
 */
int qz_getopt_long(int argc, char *const argv[], const char *optstring,
                const struct option *longopts, int *longindex);

} /* extern "C" */

#endif /* PORT_QZ_GETOPT_H */
