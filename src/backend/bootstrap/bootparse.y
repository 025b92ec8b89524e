%{
/*
 * bootparse.y
 *    The grammar of the bootstrap command language, with the action of each command: open
 *    and close a catalog, create one (bootstrap-style or with its catalog rows), insert a
 *    row, declare an index or a TOAST table, build the declared indexes.
 *
 * Relies on bootstrap.cpp for the per-relation and per-row state, on heap.cpp for relation
 * creation, on index definition for indexes and on toasting.cpp for TOAST tables.
 *
 * Invariants: each command's work runs in the per-command memory context, which is reset
 * when the command ends; the column records and the open relation live outside it.
 */
#include "norvex.h"

#include "access/tupdesc.h"
#include "access/xact.h"
#include "bootstrap/bootstrap.h"
#include "catalog/heap.h"
#include "catalog/namespace.h"
#include "catalog/qz_am.h"
#include "catalog/qz_authid.h"
#include "catalog/catalog.h"
#include "catalog/toasting.h"
#include "commands/defrem.h"
#include "miscadmin.h"
#include "nodes/makefuncs.h"
#include "nodes/qz_list.h"
#include "nodes/stmt_nodes.h"
#include "nodes/query_nodes.h"
#include "nodes/value.h"
#include "utils/memutils.h"
#include "utils/rel.h"

#pragma GCC diagnostic ignored "-Wunused-but-set-variable"

/* Bison's own stack: 200 entries at first, doubling up to 10,000. */
#define YYINITDEPTH 200
#define YYMAXDEPTH 10000
#define YYMALLOC palloc
#define YYFREE pfree

static MemoryContext per_line_ctx = nullptr;

static void
do_start(void)
{
    Assert(CurrentMemoryContext == CurTransactionContext);
    if (per_line_ctx == nullptr)
        per_line_ctx = AllocSetContextCreate(CurTransactionContext,
                                             "bootstrap per-line processing",
                                             MEMCTX_SIZES_DEFAULT);
    MemoryContextSwitchTo(per_line_ctx);
}

static void
do_end(void)
{
    MemoryContextSwitchTo(CurTransactionContext);
    MemoryContextReset(per_line_ctx);
    CHECK_FOR_INTERRUPTS();
    if (isatty(0)) {
        printf("bootstrap> ");
        fflush(stdout);
    }
}

static int num_columns_read = 0;

/* An unsigned decimal number at the start of the name (0 when it has no digits). */
static Oid
name_to_oid(const char *name)
{
    Oid value = 0;
    for (const char *p = name; *p >= '0' && *p <= '9'; p++)
        value = value * 10 + (Oid) (*p - '0');
    return value;
}

%}

%define api.pure full
%define api.prefix {boot_yy}
%parse-param {yyscan_t yyscanner}
%lex-param {yyscan_t yyscanner}

%code requires {
typedef void *yyscan_t;
struct List;
struct IndexElem;
}

%code provides {
int boot_yylex(BOOT_YYSTYPE *yylval_param, yyscan_t yyscanner);
void boot_yyerror(yyscan_t yyscanner, const char *message);
}

%union
{
    struct List *list;
    struct IndexElem *ielem;
    char *str;
    const char *kw;
    int ival;
    Oid oidval;
}

%type <list> boot_index_params
%type <ielem> boot_index_param
%type <str> boot_ident
%type <ival> optbootstrap optsharedrelation boot_column_nullness
%type <oidval> oidspec optrowtypeoid

%token <str> ID
%token COMMA EQUALS LPAREN RPAREN
%token NULLVAL
%token <kw> OPEN XCLOSE XCREATE INSERT_TUPLE
%token <kw> XDECLARE INDEX ON USING XBUILD INDICES UNIQUE XTOAST
%token <kw> OBJ_ID XBOOTSTRAP XSHARED_RELATION XROWTYPE_OID
%token <kw> XFORCE XNOT XNULL

%start TopLevel

%%

TopLevel:
          Boot_Queries
        | /* empty */
        ;

Boot_Queries:
          Boot_Query
        | Boot_Queries Boot_Query
        ;

Boot_Query:
          Boot_OpenStmt
        | Boot_CloseStmt
        | Boot_CreateStmt
        | Boot_InsertStmt
        | Boot_DeclareIndexStmt
        | Boot_DeclareUniqueIndexStmt
        | Boot_DeclareToastStmt
        | Boot_BuildIndsStmt
        ;

Boot_OpenStmt:
          OPEN boot_ident
                {
                    do_start();
                    boot_openrel($2);
                    do_end();
                }
        ;

Boot_CloseStmt:
          XCLOSE boot_ident
                {
                    do_start();
                    closerel($2);
                    do_end();
                }
        ;

Boot_CreateStmt:
          XCREATE boot_ident oidspec optbootstrap optsharedrelation optrowtypeoid LPAREN
                {
                    do_start();
                    numattr = 0;
                    elog(DEBUG4, "creating%s%s relation %s %u",
                         $4 ? " bootstrap" : "", $5 ? " shared" : "", $2, $3);
                }
          boot_column_list
                {
                    do_end();
                }
          RPAREN
                {
                    bool shared_relation = $5 != 0;
                    bool mapped_relation = $4 != 0 || shared_relation;

                    do_start();
                    TupleDesc tupdesc = CreateTupleDesc(numattr, attrtypes);
                    Oid tablespace = shared_relation ? GLOBALTABLESPACE_OID : InvalidOid;

                    if ($4) {
                        TransactionId relfrozenxid;
                        MultiXactId relminmxid;

                        if (boot_reldesc != nullptr) {
                            elog(DEBUG4, "create bootstrap: warning, open relation exists, closing first");
                            closerel(nullptr);
                        }
                        boot_reldesc = heap_create($2, QZ_CATALOG_NAMESPACE, tablespace, $3,
                                                   InvalidOid, HEAP_TABLE_AM_OID, tupdesc,
                                                   RELKIND_RELATION, RELPERSISTENCE_PERMANENT,
                                                   shared_relation, mapped_relation, true,
                                                   &relfrozenxid, &relminmxid, true);
                        elog(DEBUG4, "bootstrap relation created");
                    } else {
                        Oid id = heap_create_with_catalog($2, QZ_CATALOG_NAMESPACE, tablespace,
                                                          $3, $6, InvalidOid,
                                                          BOOTSTRAP_SUPERUSERID,
                                                          HEAP_TABLE_AM_OID, tupdesc, NIL,
                                                          RELKIND_RELATION,
                                                          RELPERSISTENCE_PERMANENT,
                                                          shared_relation, mapped_relation,
                                                          ONCOMMIT_NOOP, (Datum) 0, false, true,
                                                          false, InvalidOid, nullptr);
                        elog(DEBUG4, "relation created with OID %u", id);
                    }
                    do_end();
                }
        ;

Boot_InsertStmt:
          INSERT_TUPLE
                {
                    do_start();
                    elog(DEBUG4, "inserting row");
                    num_columns_read = 0;
                }
          LPAREN boot_column_val_list RPAREN
                {
                    if (num_columns_read != numattr)
                        elog(ERROR, "incorrect number of columns in row (expected %d, got %d)",
                             numattr, num_columns_read);
                    if (boot_reldesc == nullptr)
                        elog(FATAL, "relation not open");
                    InsertOneTuple();
                    do_end();
                }
        ;

Boot_DeclareIndexStmt:
          XDECLARE INDEX boot_ident oidspec ON boot_ident USING boot_ident LPAREN boot_index_params RPAREN
                {
                    elog(DEBUG4, "creating index \"%s\"", $3);
                    do_start();
                    boot_define_index($3, $4, $6, $8, $10, false);
                    do_end();
                }
        ;

Boot_DeclareUniqueIndexStmt:
          XDECLARE UNIQUE INDEX boot_ident oidspec ON boot_ident USING boot_ident LPAREN boot_index_params RPAREN
                {
                    elog(DEBUG4, "creating unique index \"%s\"", $4);
                    do_start();
                    boot_define_index($4, $5, $7, $9, $11, true);
                    do_end();
                }
        ;

Boot_DeclareToastStmt:
          XDECLARE XTOAST oidspec oidspec ON boot_ident
                {
                    elog(DEBUG4, "creating toast table for table \"%s\"", $6);
                    do_start();
                    BootstrapToastTable($6, $3, $4);
                    do_end();
                }
        ;

Boot_BuildIndsStmt:
          XBUILD INDICES
                {
                    do_start();
                    build_indices();
                    do_end();
                }
        ;

boot_index_params:
          boot_index_params COMMA boot_index_param  { $$ = lappend($1, $3); }
        | boot_index_param                          { $$ = list_make1($1); }
        ;

boot_index_param:
          boot_ident boot_ident
                {
                    IndexElem *n = makeNode(IndexElem);
                    n->name = $1;
                    n->expr = nullptr;
                    n->indexcolname = nullptr;
                    n->collation = NIL;
                    n->opclass = list_make1(makeString($2));
                    n->ordering = SORTBY_DEFAULT;
                    n->nulls_ordering = SORTBY_NULLS_DEFAULT;
                    $$ = n;
                }
        ;

optbootstrap:
          XBOOTSTRAP        { $$ = 1; }
        | /* empty */       { $$ = 0; }
        ;

optsharedrelation:
          XSHARED_RELATION  { $$ = 1; }
        | /* empty */       { $$ = 0; }
        ;

optrowtypeoid:
          XROWTYPE_OID oidspec  { $$ = $2; }
        | /* empty */           { $$ = InvalidOid; }
        ;

boot_column_list:
          boot_column_def
        | boot_column_list COMMA boot_column_def
        ;

boot_column_def:
          boot_ident EQUALS boot_ident boot_column_nullness
                {
                    if (++numattr > MAXATTR)
                        elog(FATAL, "too many columns");
                    DefineAttr($1, $3, numattr - 1, $4);
                }
        ;

boot_column_nullness:
          XFORCE XNOT XNULL     { $$ = BOOTCOL_NULL_FORCE_NOT_NULL; }
        | XFORCE XNULL          { $$ = BOOTCOL_NULL_FORCE_NULL; }
        | /* empty */           { $$ = BOOTCOL_NULL_AUTO; }
        ;

oidspec:
          boot_ident            { $$ = name_to_oid($1); }
        ;

boot_column_val_list:
          boot_column_val
        | boot_column_val_list boot_column_val
        | boot_column_val_list COMMA boot_column_val
        ;

boot_column_val:
          boot_ident
                {
                    boot_check_value_position(num_columns_read);
                    InsertOneValue($1, num_columns_read++);
                }
        | NULLVAL
                {
                    boot_check_value_position(num_columns_read);
                    InsertOneNull(num_columns_read++);
                }
        ;

boot_ident:
          ID                    { $$ = $1; }
        | OPEN                  { $$ = pstrdup($1); }
        | XCLOSE                { $$ = pstrdup($1); }
        | XCREATE               { $$ = pstrdup($1); }
        | INSERT_TUPLE          { $$ = pstrdup($1); }
        | XDECLARE              { $$ = pstrdup($1); }
        | INDEX                 { $$ = pstrdup($1); }
        | ON                    { $$ = pstrdup($1); }
        | USING                 { $$ = pstrdup($1); }
        | XBUILD                { $$ = pstrdup($1); }
        | INDICES               { $$ = pstrdup($1); }
        | UNIQUE                { $$ = pstrdup($1); }
        | XTOAST                { $$ = pstrdup($1); }
        | OBJ_ID                { $$ = pstrdup($1); }
        | XBOOTSTRAP            { $$ = pstrdup($1); }
        | XSHARED_RELATION      { $$ = pstrdup($1); }
        | XROWTYPE_OID          { $$ = pstrdup($1); }
        | XFORCE                { $$ = pstrdup($1); }
        | XNOT                  { $$ = pstrdup($1); }
        | XNULL                 { $$ = pstrdup($1); }
        ;

%%

void
boot_yyerror(yyscan_t yyscanner, const char *message)
{
    elog(ERROR, "%s at line %d", message, boot_yyget_lineno(yyscanner));
}
