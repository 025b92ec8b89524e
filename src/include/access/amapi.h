/*
 * access/amapi.h
 *    The index access-method interface: the routine table an index access method's handler
 *    returns, with its capability fields and operations, and the lookup of that table.
 *
 * A handler returns a freshly allocated IndexAmRoutine; callers may free it. Operations
 * marked optional may be null: a wrapper that needs a missing one reports an internal error,
 * the others fall back to a default (access/genam.h).
 */
#ifndef ACCESS_AMAPI_H
#define ACCESS_AMAPI_H

#include "access/genam.h"
#include "nodes/nodes.h"

struct IndexInfo;
struct IndexPath;
struct List;
struct PlannerInfo;
struct TidBitmap;

/*
 * Generic comparison types (nodes/expr_nodes.h): 1 to 5 are the five orderings and equal the
 * B-tree's strategy numbers; higher values are comparisons only some methods translate.
 */
enum CompareType : int32;

/* The object identifier of the B-tree access method. */
#define BTREE_AM_OID 403

/* Properties the SQL property functions ask about; an AM may answer any of them. */
typedef int IndexAMProperty;

/* What ambuild reports: rows seen in the table, entries made in the index. */
typedef struct IndexBuildResult
{
    double heap_tuples;
    double index_tuples;
} IndexBuildResult;

/* Bits of amparallelvacuumoptions. */
#define VACUUM_OPTION_PARALLEL_BULKDEL 0x01      /* bulk delete may run in a worker */
#define VACUUM_OPTION_PARALLEL_COND_CLEANUP 0x02 /* clean-up may, if bulk delete did not run */
#define VACUUM_OPTION_PARALLEL_CLEANUP 0x04      /* clean-up may always */

typedef IndexBuildResult *(*ambuild_function)(Relation heap_relation, Relation index_relation,
                                              struct IndexInfo *index_info);
typedef void (*ambuildempty_function)(Relation index_relation);
typedef bool (*aminsert_function)(Relation index_relation, Datum *values, bool *isnull,
                                  ItemPointer heap_tid, Relation heap_relation,
                                  IndexUniqueCheck check_unique, bool index_unchanged,
                                  struct IndexInfo *index_info);
typedef void (*aminsertcleanup_function)(Relation index_relation, struct IndexInfo *index_info);
typedef IndexVacuumResult *(*ambulkdelete_function)(IndexVacuumInput *input,
                                                    IndexVacuumResult *result,
                                                    IndexBulkDeleteCallback callback,
                                                    void *callback_state);
typedef IndexVacuumResult *(*amvacuumcleanup_function)(IndexVacuumInput *input,
                                                       IndexVacuumResult *result);
typedef bool (*amcanreturn_function)(Relation index_relation, int attno);
typedef void (*amcostestimate_function)(struct PlannerInfo *root, struct IndexPath *path,
                                        double loop_count, double *startup_cost,
                                        double *total_cost, double *selectivity,
                                        double *correlation, double *pages);
typedef int (*amgettreeheight_function)(Relation index_relation);
typedef bytea *(*amoptions_function)(Datum options, bool validate);
typedef bool (*amproperty_function)(Oid index_oid, int attno, IndexAMProperty property,
                                    const char *property_name, bool *result, bool *isnull);
typedef char *(*ambuildphasename_function)(int64 phase);
typedef bool (*amvalidate_function)(Oid opclass_id);
typedef void (*amadjustmembers_function)(Oid opfamily_id, Oid opclass_id,
                                         struct List *operators, struct List *functions);
typedef IndexScanDescriptor (*ambeginscan_function)(Relation index_relation, int key_count,
                                                    int orderby_count);
typedef void (*amrescan_function)(IndexScanDescriptor scan, ScanKey keys, int key_count,
                                  ScanKey orderby_keys, int orderby_count);
typedef bool (*amgettuple_function)(IndexScanDescriptor scan, ScanDirection direction);
typedef int64 (*amgetbitmap_function)(IndexScanDescriptor scan, struct TidBitmap *bitmap);
typedef void (*amendscan_function)(IndexScanDescriptor scan);
typedef void (*ammarkpos_function)(IndexScanDescriptor scan);
typedef void (*amrestrpos_function)(IndexScanDescriptor scan);
typedef Size (*amestimateparallelscan_function)(Relation index_relation, int key_count,
                                                int orderby_count);
typedef void (*aminitparallelscan_function)(void *target);
typedef void (*amparallelrescan_function)(IndexScanDescriptor scan);
typedef CompareType (*amtranslatestrategy_function)(StrategyNumber strategy, Oid opfamily_id);
typedef StrategyNumber (*amtranslatecmptype_function)(CompareType compare_type,
                                                      Oid opfamily_id);

typedef struct IndexAmRoutine
{
    NodeTag type;

    uint16 amstrategies;  /* operator strategies; 0: no fixed set */
    uint16 amsupport;     /* support procedures per key column */
    uint16 amoptsprocnum; /* the operator-class options procedure's number, 0 if none */
    bool amcanorder;
    bool amcanorderbyop;
    bool amcanhash;
    bool amconsistentequality;
    bool amconsistentordering;
    bool amcanbackward;
    bool amcanunique;
    bool amcanmulticol;
    bool amoptionalkey;
    bool amsearcharray;
    bool amsearchnulls;
    bool amstorage;
    bool amclusterable;
    bool ampredlocks; /* takes its own predicate locks */
    bool amcanparallel;
    bool amcanbuildparallel;
    bool amcaninclude;
    bool amusemaintenanceworkmem;
    bool amsummarizing;
    uint8 amparallelvacuumoptions; /* VACUUM_OPTION_* bits */
    Oid amkeytype;                 /* type stored in the index, 0 when it varies */

    ambuild_function ambuild;
    ambuildempty_function ambuildempty;
    aminsert_function aminsert;
    aminsertcleanup_function aminsertcleanup; /* optional */
    ambulkdelete_function ambulkdelete;
    amvacuumcleanup_function amvacuumcleanup;
    amcanreturn_function amcanreturn; /* optional */
    amcostestimate_function amcostestimate;
    amgettreeheight_function amgettreeheight; /* optional */
    amoptions_function amoptions;
    amproperty_function amproperty;             /* optional */
    ambuildphasename_function ambuildphasename; /* optional */
    amvalidate_function amvalidate;
    amadjustmembers_function amadjustmembers; /* optional */
    ambeginscan_function ambeginscan;
    amrescan_function amrescan;
    amgettuple_function amgettuple;   /* optional */
    amgetbitmap_function amgetbitmap; /* optional */
    amendscan_function amendscan;
    ammarkpos_function ammarkpos;   /* optional */
    amrestrpos_function amrestrpos; /* optional */
    amestimateparallelscan_function amestimateparallelscan; /* optional */
    aminitparallelscan_function aminitparallelscan;         /* optional */
    amparallelrescan_function amparallelrescan;             /* optional */
    amtranslatestrategy_function amtranslatestrategy;       /* optional */
    amtranslatecmptype_function amtranslatecmptype;         /* optional */
} IndexAmRoutine;

/* Calls the handler; ERROR unless it returns an IndexAmRoutine. */
IndexAmRoutine *GetIndexAmRoutine(Oid handler_id);
/* The routine table of the access method; with noerror, null where it would raise. */
IndexAmRoutine *GetIndexAmRoutineByAmId(Oid am_id, bool noerror);

/* The compare type of an access method's strategy, and the reverse; 0 means none. */
CompareType IndexAmTranslateStrategy(StrategyNumber strategy, Oid am_id, Oid opfamily_id,
                                     bool missing_ok);
StrategyNumber IndexAmTranslateCompareType(CompareType compare_type, Oid am_id,
                                           Oid opfamily_id, bool missing_ok);

#endif /* ACCESS_AMAPI_H */
