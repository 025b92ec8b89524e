/*
 * partition_test_support.h
 *    Partitioned tables on heap catalogs for the descriptor and constraint tests: a parent
 *    with a hand-made partition key, partitions attached with their stored bounds and
 *    inheritance rows, the B-tree operators of int4 and text registered as lookups see
 *    them, and a renderer that writes constraint expressions as short readable text.
 */
#ifndef TEST_PARTITION_TEST_SUPPORT_H
#define TEST_PARTITION_TEST_SUPPORT_H

#include <memory>
#include <string>
#include <vector>

#include "../catalog/catalog_writer_support.h"
#include "../support/error_capture.h"
#include "access/htup_details.h"
#include "catalog/heap.h"
#include "catalog/indexing.h"
#include "catalog/qz_collation.h"
#include "catalog/qz_type.h"
#include "nodes/makefuncs.h"
#include "nodes/qz_list.h"
#include "partitioning/partbounds.h"
#include "partitioning/partdesc.h"
#include "utils/builtins.h"
#include "utils/fmgroids.h"
#include "utils/lsyscache.h"
#include "utils/snapmgr.h"

/* qz_class with the nullable columns up to the stored partition bound. */
inline const CatalogLayout PARTITION_CLASS_LAYOUT = {
    1259, "qz_class",
    [] {
        std::vector<ColumnKind> columns = CLASS_LAYOUT.columns;
        columns.push_back(KIND_TEXTARRAY); /* reloptions */
        columns.push_back(KIND_TEXT);      /* relpartbound */
        return columns;
    }(),
    31};

/* The B-tree operator families and operators of the key types the tests use. */
constexpr Oid kInt4BtreeFamily = 1976;
constexpr Oid kTextBtreeFamily = 1994;
constexpr Oid kInt4Array = 1007;
constexpr Oid kInt8Array = 1016;
constexpr Oid kTextArray = 1009;

struct PartitionTestOperator
{
    Oid family;
    Oid type;
    int16 strategy;
    Oid opno;
    const char *name;
    Oid function;
};

inline const PartitionTestOperator PARTITION_TEST_OPERATORS[] = {
    {kInt4BtreeFamily, INT4OID, 1, 97, "<", F_INT4LT},
    {kInt4BtreeFamily, INT4OID, 2, 523, "<=", F_INT4LE},
    {kInt4BtreeFamily, INT4OID, 3, 96, "=", F_INT4EQ},
    {kInt4BtreeFamily, INT4OID, 4, 525, ">=", F_INT4GE},
    {kInt4BtreeFamily, INT4OID, 5, 521, ">", F_INT4GT},
    {kTextBtreeFamily, TEXTOID, 1, 664, "<", F_TEXT_LT},
    {kTextBtreeFamily, TEXTOID, 2, 665, "<=", F_TEXT_LE},
    {kTextBtreeFamily, TEXTOID, 3, 98, "=", F_TEXTEQ},
    {kTextBtreeFamily, TEXTOID, 4, 667, ">=", F_TEXT_GE},
    {kTextBtreeFamily, TEXTOID, 5, 666, ">", F_TEXT_GT},
};

/* A key column of a hand-made key: a table column or an expression. */
struct PartitionTestKeyColumn
{
    AttrNumber column;  /* 0 for an expression */
    Oid type;
    Oid collation;      /* the partitioning collation */
};

class PartitionTest : public CatalogWriterTest
{
protected:
    void SetUp() override
    {
        CatalogWriterTest::SetUp();
        /*
         * Every test of the program takes ids of its own: a test that commits would
         * otherwise leave the next test's first id looking committed to this process.
         */
        static TransactionId next_first_xid = FirstNormalTransactionId + 1000;
        next_first_xid += 100;
        begin_own_transaction(next_first_xid);
        writer_catalog(PARTITION_CLASS_LAYOUT);
        writer_catalog(WRITER_INHERITS_LAYOUT);
        writer_catalog(WRITER_PARTITIONED_LAYOUT);
        /* Operator families without registered members are looked up in the catalog. */
        writer_catalog(AMOP_LAYOUT);
        writer_catalog(AMPROC_LAYOUT);
        writer_catalog(OPCLASS_LAYOUT);
        /* Argument types are checked for binary coercibility through the cast catalog. */
        writer_catalog(CAST_LAYOUT);
        const PlaceholderTypeRow int4_row = {.oid = INT4OID, .name = "integer", .typlen = 4,
                                             .typbyval = true, .typtype = 'b',
                                             .typisdefined = true, .typarray = kInt4Array,
                                             .typalign = 'i'};
        const PlaceholderTypeRow text_row = {.oid = TEXTOID, .name = "text", .typlen = -1,
                                             .typbyval = false, .typtype = 'b',
                                             .typisdefined = true, .typarray = kTextArray,
                                             .typcollation = DEFAULT_COLLATION_OID,
                                             .typalign = 'i', .typstorage = 'x'};
        const PlaceholderTypeRow int8_row = {.oid = INT8OID, .name = "bigint", .typlen = 8,
                                             .typbyval = true, .typtype = 'b',
                                             .typisdefined = true, .typarray = kInt8Array,
                                             .typalign = 'd'};
        const PlaceholderTypeRow int4_array_row = {
            .oid = kInt4Array, .name = "integer[]", .typlen = -1, .typbyval = false,
            .typtype = 'b', .typisdefined = true, .typelem = INT4OID, .standard_subscript = true,
            .typalign = 'i', .typstorage = 'x'};
        const PlaceholderTypeRow int8_array_row = {
            .oid = kInt8Array, .name = "bigint[]", .typlen = -1, .typbyval = false,
            .typtype = 'b', .typisdefined = true, .typelem = INT8OID, .standard_subscript = true,
            .typalign = 'd', .typstorage = 'x'};
        placeholder_catalog_add_type(&int4_row);
        placeholder_catalog_add_type(&int8_row);
        placeholder_catalog_add_type(&int4_array_row);
        placeholder_catalog_add_type(&int8_array_row);
        placeholder_catalog_add_type(&text_row);
        for (const PartitionTestOperator &op : PARTITION_TEST_OPERATORS) {
            placeholder_catalog_add_opfamily_member(op.family, op.type, op.type, op.strategy,
                                                    op.opno);
            placeholder_catalog_add_operator(op.opno, op.name, op.function);
        }
    }

    /*
     * A partitioned table with int4 columns and a key over them made by hand (as the key
     * cache would make it), with its key row so that the default partition can be recorded.
     */
    Relation add_parent(Oid oid, char strategy, const std::vector<const char *> &columns,
                        const std::vector<PartitionTestKeyColumn> &key_columns,
                        List *expressions = NIL)
    {
        Relation parent = add_table(oid, ("parent" + std::to_string(oid)).c_str(), columns,
                                    RELKIND_PARTITIONED_TABLE, true);
        parent->partition_key = make_key(strategy, key_columns, expressions);
        int16 attrs[PARTITION_MAX_KEYS] = {};
        Oid classes[PARTITION_MAX_KEYS] = {};
        Oid collations[PARTITION_MAX_KEYS] = {};
        for (size_t i = 0; i < key_columns.size(); i++) {
            attrs[i] = key_columns[i].column;
            collations[i] = key_columns[i].collation;
        }
        int count = (int) key_columns.size();
        insert_row(WRITER_PARTITIONED_LAYOUT,
                   {ObjectIdGetDatum(oid), CharGetDatum(strategy), Int16GetDatum((int16) count),
                    ObjectIdGetDatum(InvalidOid), PointerGetDatum(buildint2vector(attrs, count)),
                    PointerGetDatum(buildoidvector(classes, count)),
                    PointerGetDatum(buildoidvector(collations, count))});
        CommandCounterIncrement();
        return parent;
    }

    PartitionKey make_key(char strategy, const std::vector<PartitionTestKeyColumn> &columns,
                          List *expressions)
    {
        int count = (int) columns.size();
        PartitionKey key = (PartitionKey) palloc0(sizeof(PartitionKeyData));
        key->partition_strategy = strategy;
        key->key_count = (int16) count;
        key->key_expressions = expressions;
        key->key_columns = (AttrNumber *) palloc0(sizeof(AttrNumber) * count);
        key->operator_families = (Oid *) palloc0(sizeof(Oid) * count);
        key->opclass_input_types = (Oid *) palloc0(sizeof(Oid) * count);
        key->support_functions = (FunctionLookup *) palloc0(sizeof(FunctionLookup) * count);
        key->collations = (Oid *) palloc0(sizeof(Oid) * count);
        key->type_ids = (Oid *) palloc0(sizeof(Oid) * count);
        key->type_mods = (int32 *) palloc0(sizeof(int32) * count);
        key->type_lens = (int16 *) palloc0(sizeof(int16) * count);
        key->type_byvals = (bool *) palloc0(sizeof(bool) * count);
        key->type_aligns = (char *) palloc0(sizeof(char) * count);
        key->type_collations = (Oid *) palloc0(sizeof(Oid) * count);
        for (int i = 0; i < count; i++) {
            bool is_text = columns[i].type == TEXTOID;
            key->key_columns[i] = columns[i].column;
            key->operator_families[i] = is_text ? kTextBtreeFamily : kInt4BtreeFamily;
            key->opclass_input_types[i] = columns[i].type;
            fmgr_info(is_text ? F_BTTEXTCMP : F_BTINT4CMP, &key->support_functions[i]);
            key->collations[i] = columns[i].collation;
            key->type_ids[i] = columns[i].type;
            key->type_mods[i] = -1;
            key->type_lens[i] = is_text ? -1 : 4;
            key->type_byvals[i] = !is_text;
            key->type_aligns[i] = 'i';
            key->type_collations[i] = is_text ? DEFAULT_COLLATION_OID : InvalidOid;
        }
        return key;
    }

    /* A partition with its inheritance row and stored bound; optionally pending detach. */
    Relation attach(Relation parent, Oid oid, PartitionBoundSpec *bound,
                    char relkind = RELKIND_RELATION, bool detach_pending = false)
    {
        Relation child = add_table(oid, ("part" + std::to_string(oid)).c_str(), {"a", "b"},
                                   relkind, false, true);
        link(oid, RelationGetRelid(parent), detach_pending);
        CommandCounterIncrement();
        if (bound != nullptr)
            StorePartitionBound(child, parent, bound);
        return child;
    }

    /* Writes any node as the child's stored bound, as a corrupt catalog might hold it. */
    void store_bound_node(Oid child, Node *node)
    {
        Relation qz_class = writer_catalog(PARTITION_CLASS_LAYOUT);
        HeapTuple tuple = SearchSysCacheCopy1(CACHE_CLASS_BY_OID, ObjectIdGetDatum(child));
        ASSERT_NE(tuple, nullptr);
        TupleDesc desc = RelationGetDescr(qz_class);
        std::vector<Datum> values(desc->attribute_count, (Datum) 0);
        std::unique_ptr<bool[]> nulls(new bool[desc->attribute_count]());
        std::unique_ptr<bool[]> replace(new bool[desc->attribute_count]());
        values[desc->attribute_count - 1] = PointerGetDatum(cstring_to_text(nodeToString(node)));
        replace[desc->attribute_count - 1] = true;
        HeapTuple changed =
            heap_modify_tuple(tuple, desc, values.data(), nulls.get(), replace.get());
        CatalogTupleUpdate(qz_class, &changed->self, changed);
        CommandCounterIncrement();
    }

    void link(Oid child, Oid parent, bool detach_pending = false)
    {
        insert_row(WRITER_INHERITS_LAYOUT, {ObjectIdGetDatum(child), ObjectIdGetDatum(parent),
                                            Int32GetDatum(1), BoolGetDatum(detach_pending)});
    }

    static Const *int4_const(int value)
    {
        return makeConst(INT4OID, -1, InvalidOid, 4, Int32GetDatum(value), false, true);
    }

    static Const *text_const(const char *value)
    {
        return makeConst(TEXTOID, -1, DEFAULT_COLLATION_OID, -1,
                         PointerGetDatum(cstring_to_text(value)), false, false);
    }

    static PartitionBoundSpec *list_bound(std::vector<Node *> values, bool has_null = false)
    {
        PartitionBoundSpec *spec = makeNode(PartitionBoundSpec);
        spec->strategy = 'l';
        for (Node *value : values)
            spec->listdatums = lappend(spec->listdatums, value);
        if (has_null)
            spec->listdatums =
                lappend(spec->listdatums, makeConst(INT4OID, -1, InvalidOid, 4, 0, true, true));
        spec->location = -1;
        return spec;
    }

    static PartitionBoundSpec *int_list(std::vector<int> values, bool has_null = false)
    {
        std::vector<Node *> nodes;
        for (int value : values)
            nodes.push_back((Node *) int4_const(value));
        return list_bound(nodes, has_null);
    }

    static PartitionBoundSpec *default_bound(char strategy)
    {
        PartitionBoundSpec *spec = makeNode(PartitionBoundSpec);
        spec->strategy = strategy;
        spec->is_default = true;
        spec->location = -1;
        return spec;
    }

    /* A range bound column: a value, or "min" / "max" through the constants below. */
    static constexpr int kMin = INT32_MIN;
    static constexpr int kMax = INT32_MAX;

    static List *range_columns(const std::vector<int> &values)
    {
        List *datums = NIL;
        for (int value : values) {
            PartitionRangeDatum *datum = makeNode(PartitionRangeDatum);
            datum->kind = value == kMin   ? PARTITION_RANGE_DATUM_MINVALUE
                          : value == kMax ? PARTITION_RANGE_DATUM_MAXVALUE
                                          : PARTITION_RANGE_DATUM_VALUE;
            datum->value = datum->kind == PARTITION_RANGE_DATUM_VALUE ? (Node *) int4_const(value)
                                                                      : nullptr;
            datum->location = -1;
            datums = lappend(datums, datum);
        }
        return datums;
    }

    static PartitionBoundSpec *range_bound(const std::vector<int> &lower,
                                           const std::vector<int> &upper)
    {
        PartitionBoundSpec *spec = makeNode(PartitionBoundSpec);
        spec->strategy = 'r';
        spec->lowerdatums = range_columns(lower);
        spec->upperdatums = range_columns(upper);
        spec->location = -1;
        return spec;
    }

    static PartitionBoundSpec *hash_bound(int modulus, int remainder)
    {
        PartitionBoundSpec *spec = makeNode(PartitionBoundSpec);
        spec->strategy = 'h';
        spec->modulus = modulus;
        spec->remainder = remainder;
        spec->location = -1;
        return spec;
    }
};

/*
 * An expression as short text: columns by their letter (column 1 is a), int4 and text
 * constants, the registered operators by symbol, relabelling to a collation as COLLATE.
 */
inline std::string
render_expression(const Node *node)
{
    if (node == nullptr)
        return "<null>";
    switch (nodeTag(node)) {
    case T_Var:
        return std::string(1, (char) ('a' + ((const Var *) node)->varattno - 1));
    case T_Const: {
        const Const *value = (const Const *) node;
        if (value->constisnull)
            return "NULL";
        if (value->consttype == TEXTOID)
            return "'" + std::string(text_to_cstring(DatumGetTextPP(value->constvalue))) + "'";
        if (value->consttype == BOOLOID)
            return DatumGetBool(value->constvalue) ? "true" : "false";
        if (value->consttype == OIDOID)
            return "oid";
        return std::to_string(DatumGetInt32(value->constvalue));
    }
    case T_NullTest: {
        const NullTest *test = (const NullTest *) node;
        return render_expression(test->arg) +
               (test->nulltesttype == IS_NULL ? " IS NULL" : " IS NOT NULL");
    }
    case T_OpExpr: {
        const OpExpr *op = (const OpExpr *) node;
        std::string symbol = "?";
        for (const PartitionTestOperator &known : PARTITION_TEST_OPERATORS)
            if (known.opno == op->opno)
                symbol = known.name;
        return render_expression((Node *) linitial(op->args)) + " " + symbol + " " +
               render_expression((Node *) list_nth(op->args, 1));
    }
    case T_ScalarArrayOpExpr: {
        const ScalarArrayOpExpr *op = (const ScalarArrayOpExpr *) node;
        const ArrayExpr *array = (const ArrayExpr *) list_nth(op->args, 1);
        std::string elements;
        ListCell *cell;
        foreach (cell, array->elements) {
            if (!elements.empty())
                elements += ", ";
            elements += render_expression((Node *) lfirst(cell));
        }
        return render_expression((Node *) linitial(op->args)) + " = ANY (ARRAY[" + elements +
               "])";
    }
    case T_BoolExpr: {
        const BoolExpr *expr = (const BoolExpr *) node;
        if (expr->boolop == NOT_EXPR)
            return "NOT (" + render_expression((Node *) linitial(expr->args)) + ")";
        std::string joined;
        ListCell *cell;
        foreach (cell, expr->args) {
            if (!joined.empty())
                joined += expr->boolop == AND_EXPR ? " AND " : " OR ";
            joined += render_expression((Node *) lfirst(cell));
        }
        return "(" + joined + ")";
    }
    case T_RelabelType: {
        const RelabelType *relabel = (const RelabelType *) node;
        return render_expression(relabel->arg) + " COLLATE " +
               std::to_string(relabel->resultcollid);
    }
    case T_FuncExpr: {
        const FuncExpr *call = (const FuncExpr *) node;
        std::string args;
        ListCell *cell;
        foreach (cell, call->args) {
            if (!args.empty())
                args += ", ";
            args += render_expression((Node *) lfirst(cell));
        }
        return "f" + std::to_string(call->funcid) + "(" + args + ")";
    }
    default:
        return "<node " + std::to_string((int) nodeTag(node)) + ">";
    }
}

/* The list's expressions, rendered one per element. */
inline std::vector<std::string>
render_list(List *conditions)
{
    std::vector<std::string> result;
    ListCell *cell;
    foreach (cell, conditions)
        result.push_back(render_expression((Node *) lfirst(cell)));
    return result;
}

#endif /* TEST_PARTITION_TEST_SUPPORT_H */
