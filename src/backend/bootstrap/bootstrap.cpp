/*
 * bootstrap.cpp
 *    Bootstrap mode: the process that creates the catalogs of a new cluster from the command
 *    script on standard input, and the per-relation and per-row state the commands act on.
 *
 * Relies on the generated parser (bootparse.y) to run the script, on heap.cpp and index.cpp
 * to create relations and indexes, and on the heap access method to store rows directly
 * (no index entries: indexes are built at the end, from the finished tables).
 *
 * Invariants:
 * - At most one relation is open for insertion (boot_reldesc).
 * - Until the type catalog has been read, Typ is empty and type names resolve against the
 *   built-in TypInfo table; afterwards only against Typ, refreshed when a name is missing.
 * - The column records, Typ and the deferred index list live outside the per-command
 *   memory, which is reset after every command.
 */
#include "norvex.h"

#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "access/genam.h"
#include "access/heapam.h"
#include "access/htup_details.h"
#include "access/table.h"
#include "access/tableam.h"
#include "access/xact.h"
#include "access/xlog.h"
#include "bootstrap/bootstrap.h"
#include "catalog/index.h"
#include "catalog/namespace.h"
#include "catalog/qz_collation.h"
#include "catalog/qz_type.h"
#include "commands/defrem.h"
#include "common/link-canary.h"
#include "fmgr.h"
#include "libzk/zksignal.h"
#include "main/main.h"
#include "miscadmin.h"
#include "nodes/execnodes.h"
#include "nodes/makefuncs.h"
#include "nodes/qz_list.h"
#include "nodes/stmt_nodes.h"
#include "overhold/overhold.h"
#include "port/qz_getopt.h"
#include "storage/fd.h"
#include "storage/ipc.h"
#include "storage/proc.h"
#include "tcop/tcopprot.h"
#include "utils/builtins.h"
#include "utils/guc.h"
#include "utils/memutils.h"
#include "utils/rel.h"
#include "utils/relmapper.h"

/* The fixed part of a column record, as a qz_attribute row stores it. */
#define ATTRIBUTE_FIXED_PART_SIZE ((int) sizeof(FormData_qz_attribute))

Relation boot_reldesc = nullptr;
Form_qz_attribute attrtypes[MAXATTR];
int numattr = 0;

static Datum values[MAXATTR];
static bool Nulls[MAXATTR];

/* A built-in type known before the type catalog can be read. */
struct typinfo
{
    char name[NAMEDATALEN];
    Oid oid;
    Oid elem;
    int16 len;
    bool byval;
    char align;
    char storage;
    Oid collation;
    Oid inproc;
    Oid outproc;
};

static const struct typinfo TypInfo[] = {
    {"bool", 16, 0, 1, true, 'c', 'p', 0, 1242, 1243},
    {"bytea", 17, 0, -1, false, 'i', 'x', 0, 1244, 31},
    {"char", 18, 0, 1, true, 'c', 'p', 0, 1245, 33},
    {"int2", 21, 0, 2, true, 's', 'p', 0, 38, 39},
    {"int4", 23, 0, 4, true, 'i', 'p', 0, 42, 43},
    {"float4", 700, 0, 4, true, 'i', 'p', 0, 200, 201},
    {"name", 19, 18, NAMEDATALEN, false, 'c', 'p', 950, 34, 35},
    {"regclass", 2205, 0, 4, true, 'i', 'p', 0, 2218, 2219},
    {"regproc", 24, 0, 4, true, 'i', 'p', 0, 44, 45},
    {"regtype", 2206, 0, 4, true, 'i', 'p', 0, 2220, 2221},
    {"regrole", 4096, 0, 4, true, 'i', 'p', 0, 4098, 4092},
    {"regnamespace", 4089, 0, 4, true, 'i', 'p', 0, 4084, 4085},
    {"text", 25, 0, -1, false, 'i', 'x', 100, 46, 47},
    {"oid", 26, 0, 4, true, 'i', 'p', 0, 1798, 1799},
    {"tid", 27, 0, 6, false, 's', 'p', 0, 48, 49},
    {"xid", 28, 0, 4, true, 'i', 'p', 0, 50, 51},
    {"cid", 29, 0, 4, true, 'i', 'p', 0, 52, 53},
    {"qz_node_tree", 194, 0, -1, false, 'i', 'x', 100, 195, 196},
    {"int2vector", 22, 21, -1, false, 'i', 'p', 0, 40, 41},
    {"oidvector", 30, 26, -1, false, 'i', 'p', 0, 54, 55},
    {"_int4", 1007, 23, -1, false, 'i', 'x', 0, 750, 751},
    {"_text", 1009, 25, -1, false, 'i', 'x', 100, 750, 751},
    {"_oid", 1028, 26, -1, false, 'i', 'x', 0, 750, 751},
    {"_char", 1002, 18, -1, false, 'i', 'x', 0, 750, 751},
    {"_aclitem", 1034, 1033, -1, false, 'i', 'x', 0, 750, 751},
};

static const int n_types = sizeof(TypInfo) / sizeof(TypInfo[0]);

/* A row of the type catalog, copied. */
struct typmap
{
    Oid am_oid;
    FormData_qz_type am_typ;
};

static List *Typ = NIL;
static struct typmap *Ap = nullptr;

/* A declared index waiting for the end of bootstrap. */
typedef struct IndexList
{
    Oid il_heap;
    Oid il_ind;
    IndexInfo *il_info;
    struct IndexList *il_next;
} IndexList;

static IndexList *ILHead = nullptr;
static MemoryContext nogc = nullptr;

/* -c name=value and --name=value; a run-mode word is only valid as the first argument. */
static void
set_named_option(const char *text, bool is_long)
{
    char *name;
    char *value;

    ParseLongOption(text, &name, &value);
    if (is_long && parse_dispatch_option(name) != DISPATCH_OVERHOLD)
        ereport(ERROR, errcode(ERRCODE_SYNTAX_ERROR), errmsg("--%s must be first argument", name));
    if (value == nullptr) {
        if (is_long)
            ereport(ERROR, errcode(ERRCODE_SYNTAX_ERROR), errmsg("--%s requires a value", text));
        ereport(ERROR, errcode(ERRCODE_SYNTAX_ERROR), errmsg("-c %s requires a value", text));
    }
    SetConfigOption(name, value, QZC_OVERHOLD, QZC_S_ARGV);
    pfree(name);
    pfree(value);
}

void
BootstrapModeMain(int argc, char *argv[], bool check_only)
{
    uint32 data_checksum_version = 0;
    char debugstr[16];

    InitStandaloneProcess(argv[0]);
    InitializeGUCOptions();

    /* The run-mode argument is not an option. */
    argv++;
    argc--;

    qz_optind = 1;
    int flag;
    while ((flag = qz_getopt(argc, argv, "B:c:d:D:Fkr:X:-:")) != -1) {
        switch (flag) {
            case 'B': SetConfigOption("shared_buffers", qz_optarg, QZC_OVERHOLD, QZC_S_ARGV); break;
            case 'c': set_named_option(qz_optarg, false); break;
            case '-': set_named_option(qz_optarg, true); break;
            case 'D': userDoption = strdup(qz_optarg); break;
            case 'd':
                qz_snprintf(debugstr, sizeof(debugstr), "debug%s", qz_optarg);
                SetConfigOption("log_min_messages", debugstr, QZC_OVERHOLD, QZC_S_ARGV);
                SetConfigOption("client_min_messages", debugstr, QZC_OVERHOLD, QZC_S_ARGV);
                break;
            case 'F': SetConfigOption("fsync", "false", QZC_OVERHOLD, QZC_S_ARGV); break;
            case 'k': data_checksum_version = 1; break;
            case 'r': strlcpy(OutputFileName, qz_optarg, MAXQZPATH); break;
            case 'X':
                SetConfigOption("wal_segment_size", qz_optarg, QZC_INTERNAL,
                                QZC_S_COMPUTED_DEFAULT);
                break;
            default:
                write_stderr("Try \"%s --help\" for more information.\n", progname);
                proc_exit(1);
        }
    }
    if (argc != qz_optind) {
        write_stderr("%s: invalid command-line arguments\n", progname);
        proc_exit(1);
    }
    qz_optind = 1;

    if (!SelectConfigFiles(userDoption, progname))
        proc_exit(1);
    checkDataDir();
    ChangeToDataDir();
    CreateDataDirLockFile(false);

    SetProcessingMode(BootstrapProcessing);
    IgnoreSystemIndexes = true;
    InitializeMaxBackends();
    InitOverholdChildSlots();
    InitializeFastPathLocks();
    CreateSharedMemoryAndSemaphores();
    set_max_safe_fds();

    if (check_only) {
        SetProcessingMode(NormalProcessing);
        proc_exit(0);
    }

    InitProcess();
    BaseInit();
    zksignal_be(SIGHUP, SIG_DFL);
    zksignal_be(SIGINT, SIG_DFL);
    zksignal_be(SIGTERM, SIG_DFL);
    zksignal_be(SIGQUIT, SIG_DFL);

    BootStrapXLOG(data_checksum_version);

    /*
     * Built-in functions must be the server's own: a server linked against client copies of
     * the shared routines would store wrong values in the catalogs.
     */
    if (qz_link_canary_is_frontend())
        elog(ERROR, "backend is incorrectly linked to frontend functions");

    InitNorvex(nullptr, InvalidOid, nullptr, InvalidOid, 0, nullptr);

    for (int i = 0; i < MAXATTR; i++) {
        attrtypes[i] = nullptr;
        Nulls[i] = false;
    }

    yyscan_t scanner;
    if (boot_yylex_init(&scanner) != 0)
        elog(ERROR, "yylex_init() failed: %m");

    StartTransactionCommand();
    boot_yyparse(scanner);
    CommitTransactionCommand();

    RelationMapFinishBootstrap();

    if (boot_reldesc != nullptr)
        closerel(nullptr);
    proc_exit(0);
}

/* ----------------------------------------------------------------
 * Opening and closing
 * ----------------------------------------------------------------
 */

/* Fills Typ from the type catalog, replacing what it held. */
static void
populate_typ_list(void)
{
    list_free_deep(Typ);
    Typ = NIL;

    Relation rel = table_open(TypeRelationId, NoLock);
    TableScanDescriptor scan = table_beginscan_catalog(rel, 0, nullptr);
    MemoryContext old = MemoryContextSwitchTo(TopMemoryContext);
    HeapTuple tup;
    while ((tup = heap_getnext(scan, ForwardScanDirection)) != nullptr) {
        Form_qz_type typForm = (Form_qz_type) GETSTRUCT(tup);
        struct typmap *newtyp = (struct typmap *) palloc(sizeof(struct typmap));
        newtyp->am_oid = typForm->oid;
        memcpy(&newtyp->am_typ, typForm, sizeof(newtyp->am_typ));
        Typ = lappend(Typ, newtyp);
    }
    MemoryContextSwitchTo(old);
    table_endscan(scan);
    table_close(rel, NoLock);
}

void
boot_openrel(char *relname)
{
    if (strlen(relname) >= NAMEDATALEN)
        relname[NAMEDATALEN - 1] = '\0';

    /* The row types of the catalogs may be needed to read what is inserted next. */
    if (Typ == NIL)
        populate_typ_list();

    if (boot_reldesc != nullptr)
        closerel(nullptr);

    elog(DEBUG4, "open relation %s, attrsize %d", relname, ATTRIBUTE_FIXED_PART_SIZE);

    boot_reldesc = table_openrv(makeRangeVar(nullptr, relname, -1), NoLock);
    numattr = RelationGetNumberOfAttributes(boot_reldesc);
    for (int i = 0; i < numattr; i++) {
        if (attrtypes[i] == nullptr)
            attrtypes[i] = (Form_qz_attribute) MemoryContextAllocZero(
                TopMemoryContext, ATTRIBUTE_FIXED_PART_SIZE);
        memmove(attrtypes[i], TupleDescAttr(boot_reldesc->rd_att, i), ATTRIBUTE_FIXED_PART_SIZE);

        Form_qz_attribute at = attrtypes[i];
        elog(DEBUG4, "create attribute %d name %s len %d num %d type %u", i, NameStr(at->attname),
             at->attlen, at->attnum, at->atttypid);
    }
}

void
closerel(char *relname)
{
    if (relname != nullptr) {
        if (boot_reldesc != nullptr) {
            if (strcmp(RelationGetRelationName(boot_reldesc), relname) != 0)
                elog(ERROR, "close of %s when %s was expected", relname,
                     RelationGetRelationName(boot_reldesc));
        } else {
            elog(ERROR, "close of %s before any relation was opened", relname);
        }
    }
    if (boot_reldesc == nullptr)
        elog(ERROR, "no open relation to close");

    elog(DEBUG4, "close relation %s", RelationGetRelationName(boot_reldesc));
    table_close(boot_reldesc, NoLock);
    boot_reldesc = nullptr;
}

/* ----------------------------------------------------------------
 * Types and column definitions
 * ----------------------------------------------------------------
 */

/* The Typ entry of that name, or null. */
static struct typmap *
find_typ(const char *type)
{
    ListCell *cell;
    foreach(cell, Typ) {
        struct typmap *app = (struct typmap *) lfirst(cell);
        if (strncmp(NameStr(app->am_typ.typname), type, NAMEDATALEN) == 0)
            return app;
    }
    return nullptr;
}

/*
 * The type of that name: with Typ filled, its identifier (and Ap points at its entry);
 * before, the position of its TypInfo row.
 */
static Oid
gettype(char *type)
{
    if (Typ != NIL) {
        struct typmap *app = find_typ(type);
        if (app == nullptr) {
            /* Row types of catalogs created since the last fill may have appeared. */
            populate_typ_list();
            app = find_typ(type);
        }
        if (app == nullptr)
            elog(ERROR, "unrecognized type \"%s\"", type);
        Ap = app;
        return app->am_oid;
    }

    for (int i = 0; i < n_types; i++)
        if (strncmp(type, TypInfo[i].name, NAMEDATALEN) == 0)
            return (Oid) i;

    elog(DEBUG4, "external type: %s", type);
    populate_typ_list();
    /* An empty type catalog would make this search start over for ever. */
    if (Typ == NIL)
        elog(ERROR, "unrecognized type \"%s\"", type);
    return gettype(type);
}

void
DefineAttr(char *name, char *type, int attnum, int nullness)
{
    if (boot_reldesc != nullptr) {
        elog(WARNING, "no open relations allowed with CREATE command");
        closerel(nullptr);
    }

    if (attrtypes[attnum] == nullptr)
        attrtypes[attnum] = (Form_qz_attribute) MemoryContextAllocZero(TopMemoryContext,
                                                                       ATTRIBUTE_FIXED_PART_SIZE);
    Form_qz_attribute att = attrtypes[attnum];
    memset(att, 0, ATTRIBUTE_FIXED_PART_SIZE);

    namestrcpy(&att->attname, name);
    elog(DEBUG4, "column %s %s", NameStr(att->attname), type);
    att->attnum = (int16) (attnum + 1);

    Oid typeoid = gettype(type);

    if (Typ != NIL) {
        att->atttypid = Ap->am_oid;
        att->attlen = Ap->am_typ.typlen;
        att->attbyval = Ap->am_typ.typbyval;
        att->attalign = Ap->am_typ.typalign;
        att->attstorage = Ap->am_typ.typstorage;
        att->attcompression = '\0';
        att->attcollation = Ap->am_typ.typcollation;
        att->attndims = (OidIsValid(Ap->am_typ.typelem) && Ap->am_typ.typlen < 0) ? 1 : 0;
    } else {
        const struct typinfo *info = &TypInfo[typeoid];
        att->atttypid = info->oid;
        att->attlen = info->len;
        att->attbyval = info->byval;
        att->attalign = info->align;
        att->attstorage = info->storage;
        att->attcompression = '\0';
        att->attcollation = info->collation;
        att->attndims = (OidIsValid(info->elem) && info->len < 0) ? 1 : 0;
    }

    /* Catalog names and texts compare bytewise, whatever their type's collation. */
    if (OidIsValid(att->attcollation))
        att->attcollation = C_COLLATION_OID;

    att->atttypmod = -1;
    att->attislocal = true;

    if (nullness == BOOTCOL_NULL_FORCE_NOT_NULL) {
        att->attnotnull = true;
    } else if (nullness == BOOTCOL_NULL_FORCE_NULL) {
        att->attnotnull = false;
    } else {
        Assert(nullness == BOOTCOL_NULL_AUTO);
        /*
         * Fixed-width columns at the front are not null, so that the catalog's C struct can
         * overlay them; the first variable-width or nullable column ends that prefix.
         */
        if (att->attlen > 0) {
            int i;
            for (i = 0; i < attnum; i++) {
                Form_qz_attribute earlier = attrtypes[i];
                if (earlier->attlen <= 0 || !earlier->attnotnull)
                    break;
            }
            if (i == attnum)
                att->attnotnull = true;
        }
    }
}

void
boot_get_type_io_data(Oid typid, int16 *typlen, bool *typbyval, char *typalign, char *typdelim,
                      Oid *typioparam, Oid *typinput, Oid *typoutput)
{
    if (Typ != NIL) {
        struct typmap *ap = nullptr;
        ListCell *cell;
        foreach(cell, Typ) {
            struct typmap *app = (struct typmap *) lfirst(cell);
            if (app->am_oid == typid) {
                ap = app;
                break;
            }
        }
        if (ap == nullptr)
            elog(ERROR, "type OID %u not found in Typ list", typid);

        *typlen = ap->am_typ.typlen;
        *typbyval = ap->am_typ.typbyval;
        *typalign = ap->am_typ.typalign;
        *typdelim = ap->am_typ.typdelim;
        *typioparam = OidIsValid(ap->am_typ.typelem) ? ap->am_typ.typelem : typid;
        *typinput = ap->am_typ.typinput;
        *typoutput = ap->am_typ.typoutput;
        return;
    }

    int typeindex;
    for (typeindex = 0; typeindex < n_types; typeindex++)
        if (TypInfo[typeindex].oid == typid)
            break;
    if (typeindex >= n_types)
        elog(ERROR, "type OID %u not found in TypInfo", typid);

    *typlen = TypInfo[typeindex].len;
    *typbyval = TypInfo[typeindex].byval;
    *typalign = TypInfo[typeindex].align;
    *typdelim = ',';
    *typioparam = OidIsValid(TypInfo[typeindex].elem) ? TypInfo[typeindex].elem : typid;
    *typinput = TypInfo[typeindex].inproc;
    *typoutput = TypInfo[typeindex].outproc;
}

/* ----------------------------------------------------------------
 * Rows
 * ----------------------------------------------------------------
 */

void
boot_check_value_position(int i)
{
    if (boot_reldesc == nullptr)
        elog(FATAL, "relation not open");
    if (i >= RelationGetNumberOfAttributes(boot_reldesc))
        elog(ERROR, "incorrect number of columns in row (expected %d, got %d)",
             RelationGetNumberOfAttributes(boot_reldesc), i + 1);
}

void
InsertOneValue(char *value, int i)
{
    Assert(i >= 0 && i < MAXATTR);
    elog(DEBUG4, "inserting column %d value \"%s\"", i, value);

    Oid typoid = TupleDescAttr(boot_reldesc->rd_att, i)->atttypid;
    int16 typlen;
    bool typbyval;
    char typalign;
    char typdelim;
    Oid typioparam;
    Oid typinput;
    Oid typoutput;

    boot_get_type_io_data(typoid, &typlen, &typbyval, &typalign, &typdelim, &typioparam,
                          &typinput, &typoutput);

    values[i] = OidInputFunctionCall(typinput, value, typioparam, -1);

    /* The value converted back: only worth the work when someone will read it. */
    if (message_level_is_interesting(DEBUG4))
        elog(DEBUG4, "inserted -> %s", OidOutputFunctionCall(typoutput, values[i]));
}

void
InsertOneNull(int i)
{
    elog(DEBUG4, "inserting column %d NULL", i);
    Assert(i >= 0 && i < MAXATTR);
    if (TupleDescAttr(boot_reldesc->rd_att, i)->attnotnull)
        elog(ERROR, "NULL value specified for not-null column \"%s\" of relation \"%s\"",
             NameStr(TupleDescAttr(boot_reldesc->rd_att, i)->attname),
             RelationGetRelationName(boot_reldesc));
    values[i] = (Datum) 0;
    Nulls[i] = true;
}

void
InsertOneTuple(void)
{
    elog(DEBUG4, "inserting row with %d columns", numattr);

    TupleDesc tupDesc = CreateTupleDesc(numattr, attrtypes);
    HeapTuple tuple = heap_form_tuple(tupDesc, values, Nulls);
    pfree(tupDesc);

    simple_heap_insert(boot_reldesc, tuple);
    heap_freetuple(tuple);
    elog(DEBUG4, "row inserted");

    for (int i = 0; i < numattr; i++)
        Nulls[i] = false;
}

/* ----------------------------------------------------------------
 * Indexes
 * ----------------------------------------------------------------
 */

void
boot_define_index(char *name, Oid index_oid, char *table, char *access_method, List *params,
                  bool unique)
{
    IndexStmt *stmt = makeNode(IndexStmt);

    stmt->idxname = name;
    stmt->relation = makeRangeVar(nullptr, table, -1);
    stmt->accessMethod = access_method;
    stmt->tableSpace = nullptr;
    stmt->indexParams = params;
    stmt->indexIncludingParams = NIL;
    stmt->options = NIL;
    stmt->whereClause = nullptr;
    stmt->excludeOpNames = NIL;
    stmt->idxcomment = nullptr;
    stmt->indexOid = InvalidOid;
    stmt->oldNumber = InvalidOid;
    stmt->oldCreateSubid = 0;
    stmt->oldFirstRelfilelocatorSubid = 0;
    stmt->unique = unique;
    stmt->primary = false;
    stmt->isconstraint = false;
    stmt->deferrable = false;
    stmt->initdeferred = false;
    stmt->transformed = false;
    stmt->concurrent = false;
    stmt->if_not_exists = false;
    stmt->reset_default_tblspc = false;

    Oid relationId = RangeVarGetRelidExtended(stmt->relation, NoLock, 0, nullptr, nullptr);

    DefineIndex(relationId, stmt, index_oid, InvalidOid, InvalidOid, -1, false, false, false,
                true, false);
}

void
index_register(Oid heap, Oid ind, const IndexInfo *indexInfo)
{
    if (nogc == nullptr)
        nogc = AllocSetContextCreate(nullptr, "BootstrapNoGC", MEMCTX_SIZES_DEFAULT);

    MemoryContext oldcxt = MemoryContextSwitchTo(nogc);
    IndexList *newind = (IndexList *) palloc(sizeof(IndexList));
    newind->il_heap = heap;
    newind->il_ind = ind;
    newind->il_info = (IndexInfo *) palloc(sizeof(IndexInfo));
    memcpy(newind->il_info, indexInfo, sizeof(IndexInfo));
    /* Expressions and predicates must outlive the command that declared the index. */
    newind->il_info->expressions = (List *) copyObject(indexInfo->expressions);
    newind->il_info->predicate = (List *) copyObject(indexInfo->predicate);
    newind->il_info->expression_states = NIL;
    newind->il_info->predicate_state = nullptr;
    newind->il_next = ILHead;
    ILHead = newind;
    MemoryContextSwitchTo(oldcxt);
}

void
build_indices(void)
{
    for (; ILHead != nullptr; ILHead = ILHead->il_next) {
        Relation heap = table_open(ILHead->il_heap, NoLock);
        Relation ind = index_open(ILHead->il_ind, NoLock);
        index_build(heap, ind, ILHead->il_info, false, false);
        index_close(ind, NoLock);
        table_close(heap, NoLock);
    }
}
