/*
 * bootstrap/bootstrap.h
 *    Bootstrap mode, which creates the initial catalogs of a new cluster, and the state its
 *    command language acts on.
 */
#ifndef BOOTSTRAP_BOOTSTRAP_H
#define BOOTSTRAP_BOOTSTRAP_H

#include "catalog/qz_attribute.h"

struct IndexInfo;
struct List;
struct RelationData;

/* Columns a catalog may have in bootstrap mode. */
#define MAXATTR 40

/* Nullness of a column definition. */
#define BOOTCOL_NULL_AUTO 1
#define BOOTCOL_NULL_FORCE_NULL 2
#define BOOTCOL_NULL_FORCE_NOT_NULL 3

/* The relation open for row insertion, or null. */
extern struct RelationData *boot_reldesc;
/* Columns of the open relation, or of the relation being defined. */
extern Form_qz_attribute attrtypes[MAXATTR];
extern int numattr;

qz_noreturn void BootstrapModeMain(int argc, char *argv[], bool check_only);

void boot_openrel(char *relname);
void closerel(char *relname);
void DefineAttr(char *name, char *type, int attnum, int nullness);
void InsertOneValue(char *value, int i);
void InsertOneNull(int i);
void InsertOneTuple(void);
/* FATAL without an open relation; ERROR when the value would be beyond its columns. */
void boot_check_value_position(int i);

/* Facts of a type while the type catalog may still be empty. */
void boot_get_type_io_data(Oid typid, int16 *typlen, bool *typbyval, char *typalign,
                           char *typdelim, Oid *typioparam, Oid *typinput, Oid *typoutput);

/* A declare index command: defines the index, whose build is deferred. */
void boot_define_index(char *name, Oid index_oid, char *table, char *access_method,
                       struct List *params, bool unique);
/* Remembers an index to build at the end of bootstrap. */
void index_register(Oid heap, Oid ind, const struct IndexInfo *indexInfo);
/* Builds every registered index, the most recently declared first. */
void build_indices(void);

/* The generated parser and scanner. */
typedef void *yyscan_t;
int boot_yyparse(yyscan_t yyscanner);
int boot_yylex_init(yyscan_t *yyscanner);
int boot_yyget_lineno(yyscan_t yyscanner);

#endif /* BOOTSTRAP_BOOTSTRAP_H */
