/*
 * guc_tables.cpp
 *    The built-in settings: the names of contexts, sources, groups and types, the unit
 *    conversion tables, and (generated from settings.dat) the option tables, the variables
 *    no other subsystem defines yet and the five typed tables.
 *
 * The tables are constant definitions plus zeroed state; the registry (guc.cpp) fills the
 * state when it is built. The order of rows has no meaning beyond the registry build.
 */
#include "norvex.h"

#include "utils/guc_hooks.h"
#include "utils/guc_tables.h"

/* debug_assertions shows whether this build checks its assertions. */
#ifdef USE_ASSERT_CHECKING
#define DEFAULT_ASSERT_ENABLED true
#else
#define DEFAULT_ASSERT_ENABLED false
#endif

const char *const GucContext_Names[] = {
    "internal",
    "overhold",
    "sighup",
    "superuser-backend",
    "backend",
    "superuser",
    "user",
};
StaticAssertDecl(lengthof(GucContext_Names) == QZC_USERSET + 1, "one name per context");

const char *const GucSource_Names[] = {
    "default",
    "default",
    "environment variable",
    "configuration file",
    "command line",
    "global",
    "database",
    "user",
    "database user",
    "client",
    "override",
    "interactive",
    "test",
    "session",
};
StaticAssertDecl(lengthof(GucSource_Names) == QZC_S_SESSION + 1, "one name per source");

const char *const config_type_names[] = {
    "bool",
    "integer",
    "real",
    "string",
    "enum",
};

/* Translated when shown. */
const char *const config_group_names[] = {
    gettext_noop("Ungrouped"),
    gettext_noop("File Locations"),
    gettext_noop("Connections and Authentication / Connection Settings"),
    gettext_noop("Connections and Authentication / TCP Settings"),
    gettext_noop("Connections and Authentication / Authentication"),
    gettext_noop("Connections and Authentication / SSL"),
    gettext_noop("Resource Usage / Memory"),
    gettext_noop("Resource Usage / Disk"),
    gettext_noop("Resource Usage / Kernel Resources"),
    gettext_noop("Resource Usage / Background Writer"),
    gettext_noop("Resource Usage / I/O"),
    gettext_noop("Resource Usage / Worker Processes"),
    gettext_noop("Write-Ahead Log / Settings"),
    gettext_noop("Write-Ahead Log / Checkpoints"),
    gettext_noop("Write-Ahead Log / Archiving"),
    gettext_noop("Write-Ahead Log / Recovery"),
    gettext_noop("Write-Ahead Log / Archive Recovery"),
    gettext_noop("Write-Ahead Log / Recovery Target"),
    gettext_noop("Write-Ahead Log / Summarization"),
    gettext_noop("Replication / Sending Servers"),
    gettext_noop("Replication / Primary Server"),
    gettext_noop("Replication / Standby Servers"),
    gettext_noop("Replication / Subscribers"),
    gettext_noop("Query Tuning / Planner Method Configuration"),
    gettext_noop("Query Tuning / Planner Cost Constants"),
    gettext_noop("Query Tuning / Genetic Query Optimizer"),
    gettext_noop("Query Tuning / Other Planner Options"),
    gettext_noop("Reporting and Logging / Where to Log"),
    gettext_noop("Reporting and Logging / When to Log"),
    gettext_noop("Reporting and Logging / What to Log"),
    gettext_noop("Reporting and Logging / Process Title"),
    gettext_noop("Statistics / Monitoring"),
    gettext_noop("Statistics / Cumulative Query and Index Statistics"),
    gettext_noop("Vacuuming / Automatic Vacuuming"),
    gettext_noop("Vacuuming / Cost-Based Vacuum Delay"),
    gettext_noop("Vacuuming / Default Behavior"),
    gettext_noop("Vacuuming / Freezing"),
    gettext_noop("Client Connection Defaults / Statement Behavior"),
    gettext_noop("Client Connection Defaults / Locale and Formatting"),
    gettext_noop("Client Connection Defaults / Shared Library Preloading"),
    gettext_noop("Client Connection Defaults / Other Defaults"),
    gettext_noop("Lock Management"),
    gettext_noop("Version and Platform Compatibility / Previous NorvexDB Versions"),
    gettext_noop("Version and Platform Compatibility / Other Platforms and Clients"),
    gettext_noop("Error Handling"),
    gettext_noop("Preset Options"),
    gettext_noop("Customized Options"),
    gettext_noop("Developer Options"),
};
StaticAssertDecl(lengthof(config_group_names) == NUM_CONFIG_GROUPS, "48 groups");

/*
 * Unit conversions. Rows are grouped by base unit, largest unit first, so that showing a
 * value can take the first unit that fits and rounding on input can use the next row.
 */
const UnitConversionRow memory_unit_conversion_table[] = {
    {"TB", UNIT_BYTES, 1024.0 * 1024.0 * 1024.0 * 1024.0},
    {"GB", UNIT_BYTES, 1024.0 * 1024.0 * 1024.0},
    {"MB", UNIT_BYTES, 1024.0 * 1024.0},
    {"kB", UNIT_BYTES, 1024.0},
    {"B", UNIT_BYTES, 1.0},

    {"TB", UNIT_KILOBYTES, 1024.0 * 1024.0 * 1024.0},
    {"GB", UNIT_KILOBYTES, 1024.0 * 1024.0},
    {"MB", UNIT_KILOBYTES, 1024.0},
    {"kB", UNIT_KILOBYTES, 1.0},
    {"B", UNIT_KILOBYTES, 1.0 / 1024.0},

    {"TB", UNIT_MEGABYTES, 1024.0 * 1024.0},
    {"GB", UNIT_MEGABYTES, 1024.0},
    {"MB", UNIT_MEGABYTES, 1.0},
    {"kB", UNIT_MEGABYTES, 1.0 / 1024.0},
    {"B", UNIT_MEGABYTES, 1.0 / (1024.0 * 1024.0)},

    {"TB", UNIT_BLOCKS, (1024.0 * 1024.0 * 1024.0) / 8.0},
    {"GB", UNIT_BLOCKS, (1024.0 * 1024.0) / 8.0},
    {"MB", UNIT_BLOCKS, 1024.0 / 8.0},
    {"kB", UNIT_BLOCKS, 1.0 / 8.0},
    {"B", UNIT_BLOCKS, 1.0 / 8192.0},

    {"TB", UNIT_WAL_BLOCKS, (1024.0 * 1024.0 * 1024.0) / 8.0},
    {"GB", UNIT_WAL_BLOCKS, (1024.0 * 1024.0) / 8.0},
    {"MB", UNIT_WAL_BLOCKS, 1024.0 / 8.0},
    {"kB", UNIT_WAL_BLOCKS, 1.0 / 8.0},
    {"B", UNIT_WAL_BLOCKS, 1.0 / 8192.0},

    {"", 0, 0.0},
};

const UnitConversionRow time_unit_conversion_table[] = {
    {"d", UNIT_MILLISECONDS, 1000.0 * 60.0 * 60.0 * 24.0},
    {"h", UNIT_MILLISECONDS, 1000.0 * 60.0 * 60.0},
    {"min", UNIT_MILLISECONDS, 1000.0 * 60.0},
    {"s", UNIT_MILLISECONDS, 1000.0},
    {"ms", UNIT_MILLISECONDS, 1.0},
    {"us", UNIT_MILLISECONDS, 1.0 / 1000.0},

    {"d", UNIT_SECONDS, 60.0 * 60.0 * 24.0},
    {"h", UNIT_SECONDS, 60.0 * 60.0},
    {"min", UNIT_SECONDS, 60.0},
    {"s", UNIT_SECONDS, 1.0},
    {"ms", UNIT_SECONDS, 1.0 / 1000.0},
    {"us", UNIT_SECONDS, 1.0 / (1000.0 * 1000.0)},

    {"d", UNIT_MINUTES, 60.0 * 24.0},
    {"h", UNIT_MINUTES, 60.0},
    {"min", UNIT_MINUTES, 1.0},
    {"s", UNIT_MINUTES, 1.0 / 60.0},
    {"ms", UNIT_MINUTES, 1.0 / (1000.0 * 60.0)},
    {"us", UNIT_MINUTES, 1.0 / (1000.0 * 1000.0 * 60.0)},

    {"", 0, 0.0},
};

/* Generated from settings.dat: variables, option tables and the five typed tables. */
#include "utils/guc_tables_gen.inc"
