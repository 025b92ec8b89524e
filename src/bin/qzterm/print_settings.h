/*
 * print_settings.h
 *    The printing settings of the terminal, set by \pset, its one-letter shorthands and the
 *    -P option.
 */
#ifndef QZTERM_PRINT_SETTINGS_H
#define QZTERM_PRINT_SETTINGS_H

#include "qz_frontend.h"

#include "client_support/print.h"

/* Sets one printing option (value null: toggle or default); false when refused. */
bool set_print_option(const char *name, const char *value, PrintQueryOptions *options,
                      bool quiet);

#endif /* QZTERM_PRINT_SETTINGS_H */
