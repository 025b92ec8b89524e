/*
 * access/reloptions.h
 *    Storage options of relations, and the local options of operator classes.
 *
 * PLACEHOLDER until storage options exist: the local option sets, which no operator class
 * fills yet, and build_reloptions and extractRelOptions, which parse no option yet (see
 * reloptions.cpp).
 */
#ifndef ACCESS_RELOPTIONS_H
#define ACCESS_RELOPTIONS_H

struct List;

/* The options an operator class registers for its columns, and their record's size. */
typedef struct local_relopts
{
    struct List *options;    /* the registered options, in order */
    struct List *validators; /* callbacks that check the parsed record */
    Size record_size;        /* bytes of the parsed record */
} local_relopts;

/* An empty set whose parsed record has record_size bytes. */
void init_local_reloptions(local_relopts *relopts, Size record_size);
/* The record parsed from the option text array (0: none) against the set. */
void *build_local_reloptions(local_relopts *relopts, Datum options, bool validate);

/* The kinds of relation an option applies to. */
typedef enum relopt_kind
{
    RELOPT_KIND_BTREE = (1 << 3),
} relopt_kind;

/* The type of an option's value. */
typedef enum relopt_type
{
    RELOPT_TYPE_BOOL,
    RELOPT_TYPE_INT,
    RELOPT_TYPE_REAL,
    RELOPT_TYPE_ENUM,
    RELOPT_TYPE_STRING,
} relopt_type;

/* Where an option goes in the parsed record. */
typedef struct relopt_parse_elt
{
    const char *optname;
    relopt_type opttype;
    int offset;
} relopt_parse_elt;

/*
 * The record of record_size bytes parsed from the option text array (0: none) for the
 * kind, with the options of the table placed at their offsets; null when there are none.
 */
void *build_reloptions(Datum reloptions, bool validate, relopt_kind kind,
                       Size relopt_struct_size, const relopt_parse_elt *relopt_elems,
                       int num_relopt_elems);

struct HeapTupleData;
struct TupleDescData;
typedef struct varlena *(*amoptions_function_ptr)(Datum options, bool validate);

/* The storage options column of a relation's qz_class row. */
#define Anum_qz_class_reloptions 33

/*
 * The parsed storage options of the relation whose qz_class row this is (descriptor: the
 * class row descriptor), as its kind defines them (indexes: through their method's options
 * routine, amoptions); null when it has none. Never validates.
 */
struct varlena *extractRelOptions(struct HeapTupleData *tuple, struct TupleDescData *tupdesc,
                                  amoptions_function_ptr amoptions);

/* The options record of tables, materialized views and toast tables. */
typedef struct StandardRelOptions
{
    int32 length_word; /* varlena header: the record's size */
    int32 fillfactor;
    int32 toast_tuple_target;
    bool autovacuum_enabled;
    int32 autovacuum_vacuum_threshold;
    int32 autovacuum_vacuum_max_threshold;
    int32 autovacuum_vacuum_insert_threshold;
    int32 autovacuum_analyze_threshold;
    int32 autovacuum_vacuum_cost_limit;
    int32 autovacuum_freeze_min_age;
    int32 autovacuum_freeze_max_age;
    int32 autovacuum_freeze_table_age;
    int32 autovacuum_multixact_freeze_min_age;
    int32 autovacuum_multixact_freeze_max_age;
    int32 autovacuum_multixact_freeze_table_age;
    int32 log_autovacuum_min_duration;
    double autovacuum_vacuum_cost_delay;
    double autovacuum_vacuum_scale_factor;
    double autovacuum_vacuum_insert_scale_factor;
    double autovacuum_analyze_scale_factor;
    bool user_catalog_table;
    int32 parallel_workers;
    int32 vacuum_index_cleanup;
    bool vacuum_truncate;
    bool vacuum_truncate_set;
    double vacuum_max_eager_freeze_failure_rate;
} StandardRelOptions;

#define HEAP_MIN_FILLFACTOR 10
#define HEAP_DEFAULT_FILLFACTOR 100

/* The relation's fillfactor, or the default when it has no options record. */
#define RelationGetFillFactor(relation, default_fillfactor)                          \
    ((relation)->storage_options != nullptr                                          \
         ? ((const StandardRelOptions *) (relation)->storage_options)->fillfactor    \
         : (default_fillfactor))

/* Bytes of a page to keep free for updates under the relation's fillfactor. */
#define RelationGetTargetPageFreeSpace(relation, default_fillfactor) \
    (BLCKSZ * (100 - RelationGetFillFactor(relation, default_fillfactor)) / 100)

#endif /* ACCESS_RELOPTIONS_H */
