/*
 * run_mode.cpp
 *    The table of run-mode names and its lookup, shared by the program entry and by the
 *    option parsers of the run modes.
 */
#include "norvex.h"

#include "main/main.h"

static const char *const dispatch_option_names[] = {
    "check",
    "boot",
    "forkchild",
    "describe-config",
    "single",
};

StaticAssertDecl(lengthof(dispatch_option_names) == DISPATCH_OVERHOLD,
                 "one name for every run mode but the overhold");

DispatchOption
parse_dispatch_option(const char *name)
{
    for (int i = 0; i < (int) lengthof(dispatch_option_names); i++) {
        /* "forkchild" is followed by "=" and the child kind */
        if (i == DISPATCH_FORKCHILD) {
            if (strncmp(dispatch_option_names[i], name, 9) == 0)
                return DISPATCH_FORKCHILD;
            continue;
        }
        if (strcmp(dispatch_option_names[i], name) == 0)
            return (DispatchOption) i;
    }
    return DISPATCH_OVERHOLD;
}
