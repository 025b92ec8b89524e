/*
 * print.cpp
 *    The table printer's content model and entry points: building a TableContent cell by
 *    cell or from a query result, choosing the output format and the pager, footers, and
 *    the numeric locale applied to right-aligned values.
 */
#include "qz_frontend.h"

#include "client_support/print.h"

volatile sig_atomic_t cancel_pressed = 0;
