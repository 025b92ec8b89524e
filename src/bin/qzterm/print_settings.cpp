/*
 * print_settings.cpp -- PLACEHOLDER of the printing settings, until \pset and its
 * shorthands are built.
 *
 * No printing option can be set by name yet: every request is refused, and the caller
 * reports it.
 */
#include "qz_frontend.h"

#include "print_settings.h"

bool
set_print_option(const char *name, const char *value, PrintQueryOptions *options, bool quiet)
{
    (void) name, (void) value, (void) options, (void) quiet;
    return false;
}
