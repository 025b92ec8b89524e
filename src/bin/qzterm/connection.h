/*
 * connection.h
 *    The connection commands' shared routines: the variables that describe the current
 *    connection, and the banner shown after connecting.
 */
#ifndef QZTERM_CONNECTION_H
#define QZTERM_CONNECTION_H

#include "qz_frontend.h"

void publish_connection_variables(void);
void clear_connection_variables(void);
void show_connection_banner(bool at_startup);

#endif /* QZTERM_CONNECTION_H */
