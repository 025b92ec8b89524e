/*
 * connection.cpp -- PLACEHOLDER of the connection commands' shared routines, until \connect
 * and its relatives are built.
 *
 * Publishes the plain facts of the connection (database, user, host, port, encoding,
 * server version) as variables and follows its encoding; the banner prints nothing.
 */
#include "qz_frontend.h"

#include "connection.h"

#include "settings.h"

static const char *const connection_variable_names[] = {
    "DBNAME", "SERVICE", "USER", "HOST", "PORT", "ENCODING", "SERVER_VERSION_NAME",
    "SERVER_VERSION_NUM"};

void
publish_connection_variables(void)
{
    ZkConn *connection = terminal_settings.connection;
    VariableTable variables = terminal_settings.variables;
    int encoding = ZKconnClientEncoding(connection);
    terminal_settings.encoding = encoding;
    terminal_settings.print_options.table.encoding = encoding;
    terminal_settings.server_version = ZKserverVersionNumber(connection);

    assign_variable(variables, "DBNAME", ZKconnDatabase(connection));
    assign_variable(variables, "USER", ZKconnUser(connection));
    assign_variable(variables, "HOST", ZKconnHost(connection));
    assign_variable(variables, "PORT", ZKconnPort(connection));
    assign_variable(variables, "ENCODING", ZKencodingName(encoding));
    assign_variable(variables, "SERVER_VERSION_NAME",
                    ZKserverParameter(connection, "server_version"));
    char number[32];
    qz_snprintf(number, sizeof(number), "%d", terminal_settings.server_version);
    assign_variable(variables, "SERVER_VERSION_NUM", number);

    ZKsetErrorDetailLevel(connection, terminal_settings.verbosity);
    ZKsetErrorContextVisibility(connection, terminal_settings.show_context);
}

void
clear_connection_variables(void)
{
    for (const char *name : connection_variable_names)
        drop_variable(terminal_settings.variables, name);
}

void
show_connection_banner(bool at_startup)
{
    (void) at_startup;
}
