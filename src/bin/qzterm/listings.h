/*
 * listings.h
 *    Catalog listings of the terminal.
 */
#ifndef QZTERM_LISTINGS_H
#define QZTERM_LISTINGS_H

#include "qz_frontend.h"

/* Lists the databases whose names match pattern (null: all); false on failure. */
bool show_databases(const char *pattern, bool verbose);

#endif /* QZTERM_LISTINGS_H */
