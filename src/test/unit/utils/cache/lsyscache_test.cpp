/*
 * lsyscache_test.cpp
 *    The catalog lookup functions: width estimates of types by their maximum size, and the
 *    properties of operators, functions and operator classes read through the system caches,
 *    with the neutral answer or the error each gives for a missing row.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <functional>
#include <map>
#include <vector>
#include <memory>

#include "catalog_test_support.h"
#include "catalog/qz_type.h"
#include "error_capture.h"
#include "access/amapi.h"
#include "catalog/qz_cast.h"
#include "catalog/qz_constraint.h"
#include "catalog/qz_namespace.h"
#include "catalog/qz_opfamily.h"
#include "catalog/qz_statistic.h"
#include "nodes/makefuncs.h"
#include "nodes/expr_nodes.h"
#include "utils/array.h"
#include "utils/builtins.h"
#include "utils/lsyscache.h"
#include "utils/memutils.h"
#include "varatt.h"

namespace {

constexpr Oid BPCHAR = 1042;
constexpr Oid VARCHAR = 1043;

/* A one-dimensional array without nulls of 4-byte by-value elements. */
ArrayType *
lookup_test_array(Oid element_type, const std::vector<uint32> &elements)
{
    Size header = ARR_OVERHEAD_NONULLS(1);
    Size size = header + elements.size() * 4;
    ArrayType *array = (ArrayType *) palloc0(size);
    SET_VARSIZE(array, size);
    array->ndim = 1;
    array->dataoffset = 0;
    array->elemtype = element_type;
    ARR_DIMS(array)[0] = (int) elements.size();
    ARR_LBOUND(array)[0] = 1;
    memcpy(ARR_DATA_PTR(array), elements.data(), elements.size() * 4);
    return array;
}

class LookupTest : public testing::Test
{
protected:
    void SetUp() override
    {
        context_ = AllocSetContextCreate(TopMemoryContext, "lsyscache test", MEMCTX_SIZES_DEFAULT);
        saved_ = MemoryContextSwitchTo(context_);
        session_ = std::make_unique<CatalogSession>();
    }

    void TearDown() override
    {
        session_.reset();
        MemoryContextSwitchTo(saved_);
        MemoryContextDelete(context_);
    }

    CatalogFixture &catalogs() { return session_->catalogs(); }

    /* A type row; the later columns (defaults, privileges) null unless given. */
    FormData_qz_type add_type(Oid oid, const char *name, int16 length, char kind = 'b',
                              const std::map<int, const char *> &texts = {},
                              void (*adjust)(FormData_qz_type *) = nullptr)
    {
        FormData_qz_type row = {};
        row.oid = oid;
        namestrcpy(&row.typname, name);
        row.typlen = length;
        row.typbyval = length > 0 && length <= 8;
        row.typtype = kind;
        row.typisdefined = true;
        row.typdelim = ',';
        row.typalign = 'i';
        row.typstorage = 'p';
        row.typtypmod = -1;
        if (adjust != nullptr)
            adjust(&row);
        catalogs().add_partial_row(TYPE_LAYOUT, &row, sizeof(row), 29, texts);
        return row;
    }

    void add_member(Oid family, Oid method, Oid left, Oid right, int16 strategy, Oid op)
    {
        FormData_qz_amop row = {};
        row.oid = ++next_oid_;
        row.amopfamily = family;
        row.amoplefttype = left;
        row.amoprighttype = right;
        row.amopstrategy = strategy;
        row.amoppurpose = 's';
        row.amopopr = op;
        row.amopmethod = method;
        catalogs().add_row(AMOP_LAYOUT, &row, sizeof(row));
    }

    void add_support(Oid family, Oid type, int16 number, Oid function)
    {
        FormData_qz_amproc row = {};
        row.oid = ++next_oid_;
        row.amprocfamily = family;
        row.amproclefttype = type;
        row.amprocrighttype = type;
        row.amprocnum = number;
        row.amproc = function;
        catalogs().add_row(AMPROC_LAYOUT, &row, sizeof(row));
    }

    void add_family(Oid oid, Oid method, const char *name)
    {
        FormData_qz_opfamily row = {};
        row.oid = oid;
        row.opfmethod = method;
        namestrcpy(&row.opfname, name);
        catalogs().add_row(OPFAMILY_LAYOUT, &row, sizeof(row));
    }

    void add_operator(Oid oid, Oid negator, bool can_merge = false, bool can_hash = false)
    {
        FormData_qz_operator row = {};
        row.oid = oid;
        row.oprnegate = negator;
        row.oprcanmerge = can_merge;
        row.oprcanhash = can_hash;
        catalogs().add_row(OPERATOR_LAYOUT, &row, sizeof(row));
    }

    void add_method(Oid oid, const char *name, Oid handler)
    {
        FormData_qz_am row = {};
        row.oid = oid;
        namestrcpy(&row.amname, name);
        row.amhandler = handler;
        row.amtype = 'i';
        catalogs().add_row(AM_LAYOUT, &row, sizeof(row));
    }

    Oid next_oid_ = 88000;
    MemoryContext context_;
    MemoryContext saved_;
    std::unique_ptr<CatalogSession> session_;
};

/* A fixed length is the answer; a bounded variable-width type is assumed half full past 32. */
TEST_F(LookupTest, TypeWidthEstimates)
{
    add_type(INT4OID, "int4", 4);
    add_type(VARCHAR, "varchar", -1);
    add_type(BPCHAR, "bpchar", -1);
    struct Case
    {
        const char *shows;
        Oid type;
        int32 typmod;
        int32 width;
    };
    /* varchar(n) has typmod n + 4 and takes at most n + 4 bytes in a one-byte encoding. */
    const Case cases[] = {
        {"a fixed-length type", INT4OID, -1, 4},
        {"at most 100 bytes", VARCHAR, 100, 66},
        {"at most 20 bytes, taken whole", VARCHAR, 20, 20},
        {"at most 5,000 bytes", VARCHAR, 5000, 516},
        {"no known maximum", VARCHAR, -1, 32},
        {"blank-padded, its maximum whatever it is", BPCHAR, 5000, 5000},
        {"a type that does not exist counts as variable-width", 99999, -1, 32},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.shows);
        EXPECT_EQ(get_typavgwidth(c.type, c.typmod), c.width);
    }
}

/* Type properties read from the type catalog: arrays, domains, row types, I/O, defaults. */
TEST_F(LookupTest, TypeProperties)
{
    constexpr Oid ELEMENT = 88101, ARRAY = 88102, INDEXABLE = 88103, DOMAIN = 88104,
                  OUTER_DOMAIN = 88105, ROW = 88106, ROW_DOMAIN = 88107, SHELL = 88108,
                  NO_INPUT = 88109, WITH_DEFAULT = 88110, WITH_EXPRESSION = 88111;
    add_type(ELEMENT, "elem", 4, 'b', {}, [](FormData_qz_type *row) {
        row->typarray = 88102;
        row->typinput = 42;
        row->typcollation = 100;
    });
    add_type(ARRAY, "_elem", -1, 'b', {}, [](FormData_qz_type *row) {
        row->typelem = 88101;
        row->typsubscript = 6179;
        row->typinput = 750;
    });
    /* A fixed-length type subscripted by another handler is no array. */
    add_type(INDEXABLE, "pair", 16, 'b', {}, [](FormData_qz_type *row) {
        row->typelem = 88101;
        row->typsubscript = 6180;
    });
    add_type(DOMAIN, "dom", -1, 'd', {}, [](FormData_qz_type *row) {
        row->typbasetype = 88102;
        row->typtypmod = 7;
    });
    add_type(OUTER_DOMAIN, "outer", -1, 'd', {}, [](FormData_qz_type *row) {
        row->typbasetype = 88104;
        row->typtypmod = 9;
    });
    add_type(ROW, "row", -1, 'c');
    add_type(ROW_DOMAIN, "rowdom", -1, 'd', {}, [](FormData_qz_type *row) {
        row->typbasetype = 88106;
    });
    add_type(SHELL, "shell", 4, 'p', {}, [](FormData_qz_type *row) {
        row->typisdefined = false;
    });
    add_type(NO_INPUT, "noinput", 4);
    add_type(WITH_DEFAULT, "withdefault", 4, 'b', {{31, "7"}}, [](FormData_qz_type *row) {
        row->typinput = 42;
        row->typbyval = true;
    });
    char *expression = nodeToString(makeBoolConst(true, false));
    add_type(WITH_EXPRESSION, "withexpr", 1, 'b', {{30, expression}, {31, "ignored"}});

    EXPECT_EQ(get_element_type(ARRAY), ELEMENT);
    EXPECT_EQ(get_element_type(INDEXABLE), InvalidOid);
    EXPECT_EQ(get_element_type(ELEMENT), InvalidOid);
    EXPECT_EQ(get_base_element_type(OUTER_DOMAIN), ELEMENT);
    EXPECT_EQ(get_base_element_type(99999), InvalidOid);
    EXPECT_EQ(get_promoted_array_type(ELEMENT), ARRAY);
    EXPECT_EQ(get_promoted_array_type(ARRAY), ARRAY);
    EXPECT_EQ(get_promoted_array_type(INDEXABLE), InvalidOid);

    int32 typmod = 3;
    EXPECT_EQ(getBaseTypeAndTypmod(ELEMENT, &typmod), ELEMENT);
    EXPECT_EQ(typmod, 3) << "a non-domain leaves the typmod alone";
    EXPECT_EQ(getBaseTypeAndTypmod(OUTER_DOMAIN, &typmod), ARRAY);
    EXPECT_EQ(typmod, 7) << "the domain nearest the base type sets it";

    EXPECT_TRUE(type_is_rowtype(RECORDOID));
    EXPECT_TRUE(type_is_rowtype(ROW));
    EXPECT_TRUE(type_is_rowtype(ROW_DOMAIN));
    EXPECT_FALSE(type_is_rowtype(DOMAIN));
    EXPECT_FALSE(type_is_rowtype(99999));
    EXPECT_TRUE(type_is_collatable(ELEMENT));
    EXPECT_EQ(get_typtype(99999), '\0');
    EXPECT_EQ(get_typstorage(99999), 'p');

    Oid input = 0, io_parameter = 0;
    getTypeInputInfo(ARRAY, &input, &io_parameter);
    EXPECT_EQ(io_parameter, ELEMENT) << "an array's input takes its element type";

    Const *fallback = (Const *) get_typdefault(WITH_DEFAULT);
    ASSERT_NE(fallback, nullptr);
    EXPECT_EQ(fallback->consttype, WITH_DEFAULT);
    EXPECT_EQ(DatumGetInt32(fallback->constvalue), 7);
    EXPECT_TRUE(equal(get_typdefault(WITH_EXPRESSION), makeBoolConst(true, false)))
        << "the stored expression wins over the text";
    EXPECT_EQ(get_typdefault(ELEMENT), nullptr);

    const struct
    {
        const char *message;
        std::function<void()> call;
    } failures[] = {
        {"type 88108 is only a shell",
         [] {
             Oid f, p;
             getTypeInputInfo(88108, &f, &p);
         }},
        {"no input function available for type 88109",
         [] {
             Oid f, p;
             getTypeInputInfo(88109, &f, &p);
         }},
        {"cache lookup failed for type 99999",
         [] {
             int32 t = -1;
             getBaseTypeAndTypmod(99999, &t);
         }},
        {"cache lookup failed for type 99999", [] { get_typdefault(99999); }},
    };
    for (const auto &f : failures) {
        SCOPED_TRACE(f.message);
        ErrorData *error = capture_error(f.call);
        ASSERT_NE(error, nullptr);
        EXPECT_STREQ(error->message, f.message);
    }
}

/* What the operator families say of ordering, equality and hashing operators. */
TEST_F(LookupTest, OperatorFamilyReasoning)
{
    constexpr Oid BT = 403, HASH = 405;
    constexpr Oid INT_FAMILY = 88201, HASH_FAMILY = 88202;
    constexpr Oid LT = 88301, EQ = 88302, GT = 88303, NE = 88304, EQ8 = 88305, EQ48 = 88306;
    add_method(BT, "btree", 330);
    add_family(INT_FAMILY, BT, "integer_ops");
    add_family(HASH_FAMILY, HASH, "integer_hash_ops");
    add_member(INT_FAMILY, BT, INT4OID, INT4OID, 1, LT);
    add_member(INT_FAMILY, BT, INT4OID, INT4OID, 3, EQ);
    add_member(INT_FAMILY, BT, INT4OID, INT4OID, 5, GT);
    add_member(HASH_FAMILY, HASH, INT4OID, INT4OID, 1, EQ);
    add_member(HASH_FAMILY, HASH, INT8OID, INT8OID, 1, EQ8);
    add_member(HASH_FAMILY, HASH, INT4OID, INT8OID, 1, EQ48);
    add_support(HASH_FAMILY, INT4OID, 1, 450);
    add_support(HASH_FAMILY, INT8OID, 1, 949);
    add_operator(NE, EQ);
    add_operator(EQ, NE, true, true);

    Oid family, input;
    CompareType compare;
    ASSERT_TRUE(get_ordering_op_properties(GT, &family, &input, &compare));
    EXPECT_EQ(family, INT_FAMILY);
    EXPECT_EQ(input, (Oid) INT4OID);
    EXPECT_EQ(compare, COMPARE_GT);
    EXPECT_FALSE(get_ordering_op_properties(EQ, &family, &input, &compare));

    bool reverse = false;
    EXPECT_EQ(get_equality_op_for_ordering_op(GT, &reverse), EQ);
    EXPECT_TRUE(reverse);
    EXPECT_EQ(get_ordering_op_for_equality_op(EQ, true), LT);
    List *families = get_mergejoin_opfamilies(EQ);
    ASSERT_EQ(list_length(families), 1);
    EXPECT_EQ(list_nth_oid(families, 0), INT_FAMILY);

    /* An inequality is understood through its negator, a B-tree equality. */
    List *uses = get_op_index_interpretation(NE);
    ASSERT_EQ(list_length(uses), 1);
    OperatorIndexUse *use = (OperatorIndexUse *) linitial(uses);
    EXPECT_EQ(use->opfamily_id, INT_FAMILY);
    EXPECT_EQ(use->cmptype, COMPARE_NE);
    uses = get_op_index_interpretation(LT);
    ASSERT_EQ(list_length(uses), 1);
    EXPECT_EQ(((OperatorIndexUse *) linitial(uses))->cmptype, COMPARE_LT);

    /* A single-type hash equality serves both sides itself; a cross-type one asks each side. */
    Oid left = 1, right = 1;
    EXPECT_TRUE(get_compatible_hash_operators(EQ, &left, &right));
    EXPECT_EQ(left, EQ);
    EXPECT_EQ(right, EQ);
    EXPECT_TRUE(get_compatible_hash_operators(EQ48, &left, &right));
    EXPECT_EQ(left, EQ);
    EXPECT_EQ(right, EQ8);
    EXPECT_FALSE(get_compatible_hash_operators(LT, &left, &right));
    EXPECT_EQ(left, InvalidOid);
    Oid left_hash = 0, right_hash = 0;
    EXPECT_TRUE(get_op_hash_functions(EQ48, &left_hash, &right_hash));
    EXPECT_EQ(left_hash, 450u);
    EXPECT_EQ(right_hash, 949u);

    EXPECT_TRUE(op_in_opfamily(EQ, INT_FAMILY));
    EXPECT_FALSE(op_in_opfamily(NE, INT_FAMILY));
    EXPECT_EQ(get_op_opfamily_strategy(GT, INT_FAMILY), 5);
    EXPECT_TRUE(op_mergejoinable(EQ, INT4OID));
    EXPECT_FALSE(op_hashjoinable(NE, INT4OID));
    EXPECT_STREQ(get_opfamily_name(INT_FAMILY, false), "integer_ops");
    EXPECT_EQ(get_opfamily_name(88299, true), nullptr);

    const struct
    {
        const char *message;
        std::function<void()> call;
    } failures[] = {
        {"operator 88304 is not a member of opfamily 88201",
         [] {
             int s;
             Oid l, r;
             get_op_opfamily_properties(88304, 88201, false, &s, &l, &r);
         }},
        {"cache lookup failed for operator family 88299",
         [] { get_opfamily_member_for_cmptype(88299, 23, 23, COMPARE_EQ); }},
    };
    for (const auto &f : failures) {
        SCOPED_TRACE(f.message);
        ErrorData *error = capture_error(f.call);
        ASSERT_NE(error, nullptr);
        EXPECT_STREQ(error->message, f.message);
    }
}

/* Statistics slots: a missing kind leaves the slot empty, a present one is deconstructed. */
TEST_F(LookupTest, StatisticsSlots)
{
    add_type(INT4OID, "int4", 4);
    FormData_qz_statistic row = {};
    row.starelid = 88401;
    row.staattnum = 2;
    row.stawidth = 12;
    row.stakind2 = 1;
    row.staop2 = 96;
    float4 half = 0.5f, quarter = 0.25f;
    uint32 half_bits, quarter_bits;
    memcpy(&half_bits, &half, 4);
    memcpy(&quarter_bits, &quarter, 4);
    ArrayType *number_array = lookup_test_array(FLOAT4OID, {half_bits, quarter_bits});
    ArrayType *value_array = lookup_test_array(INT4OID, {10, 20});
    Relation catalog = catalogs().catalog(STATISTIC_LAYOUT);
    TupleDesc desc = RelationGetDescr(catalog);
    HeapTuple prefix = CatalogFixture::struct_tuple(catalog, &row, sizeof(row));
    HeapTupleHeaderSetNatts(prefix->data, 21);
    Datum columns[31];
    bool nulls[31];
    heap_deform_tuple(prefix, desc, columns, nulls);
    columns[22] = PointerGetDatum(number_array); /* stanumbers2 */
    nulls[22] = false;
    columns[27] = PointerGetDatum(value_array); /* stavalues2 */
    nulls[27] = false;
    HeapTuple tuple = heap_form_tuple(desc, columns, nulls);
    catalogs().add_tuple(STATISTIC_LAYOUT, heap_copytuple(tuple));

    AttStatsSlot slot;
    EXPECT_FALSE(get_attstatsslot(&slot, tuple, 3, InvalidOid, SLOT_WANT_VALUES));
    EXPECT_EQ(slot.values, nullptr);
    free_attstatsslot(&slot);
    EXPECT_FALSE(get_attstatsslot(&slot, tuple, 1, 97, SLOT_WANT_NUMBERS));

    ASSERT_TRUE(get_attstatsslot(&slot, tuple, 1, 96, SLOT_WANT_VALUES | SLOT_WANT_NUMBERS));
    EXPECT_EQ(slot.slot_operator, 96u);
    EXPECT_EQ(slot.value_type, (Oid) INT4OID);
    ASSERT_EQ(slot.value_count, 2);
    EXPECT_EQ(DatumGetInt32(slot.values[1]), 20);
    EXPECT_EQ(slot.values_array, nullptr) << "by-value elements need no array copy";
    ASSERT_EQ(slot.number_count, 2);
    EXPECT_EQ(slot.numbers[0], 0.5f);
    free_attstatsslot(&slot);

    EXPECT_EQ(get_attavgwidth(88401, 2), 12);
    EXPECT_EQ(get_attavgwidth(88401, 3), 0);
    get_attavgwidth_hook = [](Oid relid, AttrNumber attnum) -> int32 { return attnum == 3 ? 40 : 0; };
    EXPECT_EQ(get_attavgwidth(88401, 3), 40);
    EXPECT_EQ(get_attavgwidth(88401, 2), 12) << "a hook that does not know falls back";
    get_attavgwidth_hook = nullptr;
}

/* Relations, schemas, casts and constraints, and what a missing row gives. */
TEST_F(LookupTest, OtherCatalogs)
{
    FormData_qz_namespace schema = {};
    schema.oid = 88501;
    namestrcpy(&schema.nspname, "app");
    catalogs().add_row(NAMESPACE_LAYOUT, &schema, sizeof(schema));
    FormData_qz_class relation = {};
    relation.oid = 88502;
    namestrcpy(&relation.relname, "orders");
    relation.relnamespace = 88501;
    relation.relkind = 'r';
    relation.relpersistence = 'u';
    catalogs().add_row(CLASS_LAYOUT, &relation, sizeof(relation));
    FormData_qz_cast cast = {};
    cast.oid = 88503;
    cast.castsource = INT4OID;
    cast.casttarget = INT8OID;
    catalogs().add_row(CAST_LAYOUT, &cast, sizeof(cast));
    for (Oid oid : {88504u, 88505u}) {
        FormData_qz_constraint constraint = {};
        constraint.oid = oid;
        namestrcpy(&constraint.conname, oid == 88504 ? "orders_pkey" : "positive");
        constraint.contype = oid == 88504 ? 'p' : 'c';
        constraint.conindid = 88506;
        catalogs().add_partial_row(CONSTRAINT_LAYOUT, &constraint, sizeof(constraint), 13);
    }

    EXPECT_STREQ(get_namespace_name(88501), "app");
    EXPECT_EQ(get_namespace_name(88599), nullptr);
    EXPECT_STREQ(get_namespace_name_or_temp(88501), "app");
    EXPECT_STREQ(get_rel_name(88502), "orders");
    EXPECT_EQ(get_rel_namespace(88502), 88501u);
    EXPECT_EQ(get_rel_relkind(88502), 'r');
    EXPECT_EQ(get_rel_relkind(88599), '\0');
    EXPECT_EQ(get_rel_persistence(88502), 'u');
    EXPECT_EQ(get_relname_relid("orders", 88501), 88502u);
    EXPECT_EQ(get_relname_relid("orders", 88599), InvalidOid);
    EXPECT_EQ(get_cast_oid(INT4OID, INT8OID, false), 88503u);
    EXPECT_EQ(get_cast_oid(INT8OID, INT4OID, true), InvalidOid);
    EXPECT_STREQ(get_constraint_name(88504), "orders_pkey");
    EXPECT_EQ(get_constraint_type(88505), 'c');
    EXPECT_EQ(get_constraint_index(88504), 88506u) << "a primary key has its index";
    EXPECT_EQ(get_constraint_index(88505), InvalidOid) << "a check has none";

    const struct
    {
        const char *message;
        std::function<void()> call;
    } failures[] = {
        {"cast from type 20 to type 23 does not exist", [] { get_cast_oid(INT8OID, INT4OID, false); }},
        {"cache lookup failed for relation 88599", [] { get_rel_persistence(88599); }},
        {"cache lookup failed for constraint 88599", [] { get_constraint_type(88599); }},
    };
    for (const auto &f : failures) {
        SCOPED_TRACE(f.message);
        ErrorData *error = capture_error(f.call);
        ASSERT_NE(error, nullptr);
        EXPECT_STREQ(error->message, f.message);
    }
}

/* Operator and function properties, and what a missing row gives. */
TEST_F(LookupTest, OperatorsAndFunctions)
{
    FormData_qz_proc function = {};
    function.oid = 65;
    function.prorettype = BOOLOID;
    function.proisstrict = true;
    function.provolatile = 'i';
    function.proparallel = 's';
    function.prokind = 'f';
    function.pronargs = 2;
    function.proargtypes.ndim = 1;
    function.proargtypes.dim1 = 0;
    function.proargtypes.elemtype = OIDOID;
    SET_VARSIZE(&function.proargtypes, sizeof(oidvector));
    catalogs().add_row(PROC_LAYOUT, &function, sizeof(function));

    FormData_qz_operator equal = {};
    equal.oid = 96;
    equal.oprleft = INT4OID;
    equal.oprright = INT4OID;
    equal.oprresult = BOOLOID;
    equal.oprcom = 96;
    equal.oprnegate = 518;
    equal.oprcode = 65;
    catalogs().add_row(OPERATOR_LAYOUT, &equal, sizeof(equal));
    FormData_qz_operator shell = {};
    shell.oid = 600;
    catalogs().add_row(OPERATOR_LAYOUT, &shell, sizeof(shell));

    EXPECT_EQ(get_op_rettype(96), BOOLOID);
    EXPECT_EQ(get_commutator(96), 96u);
    EXPECT_EQ(get_negator(96), 518u);
    EXPECT_EQ(get_negator(12345), InvalidOid);
    Oid left, right;
    op_input_types(96, &left, &right);
    EXPECT_EQ(left, INT4OID);
    EXPECT_EQ(right, INT4OID);
    EXPECT_TRUE(op_strict(96));
    EXPECT_EQ(op_volatile(96), 'i');

    EXPECT_EQ(get_func_rettype(65), BOOLOID);
    EXPECT_EQ(get_func_nargs(65), 2);
    EXPECT_EQ(func_parallel(65), 's');
    EXPECT_EQ(get_func_namespace(12345), InvalidOid);

    struct Failure
    {
        const char *message;
        void (*call)();
    };
    const Failure failures[] = {
        {"cache lookup failed for operator 12345",
         [] {
             Oid l, r;
             op_input_types(12345, &l, &r);
         }},
        {"operator 600 does not exist", [] { op_strict(600); }},
        {"operator 12345 does not exist", [] { op_volatile(12345); }},
        {"cache lookup failed for function 12345", [] { get_func_rettype(12345); }},
        {"cache lookup failed for opclass 12345", [] { get_opclass_family(12345); }},
    };
    for (const Failure &f : failures) {
        SCOPED_TRACE(f.message);
        ErrorData *error = capture_error(f.call);
        ASSERT_NE(error, nullptr);
        EXPECT_STREQ(error->message, f.message);
    }
}

TEST_F(LookupTest, OperatorClasses)
{
    FormData_qz_opclass opclass = {};
    opclass.oid = 1978;
    opclass.opcmethod = 403;
    opclass.opcfamily = 1976;
    opclass.opcintype = INT4OID;
    catalogs().add_row(OPCLASS_LAYOUT, &opclass, sizeof(opclass));

    EXPECT_EQ(get_opclass_family(1978), 1976u);
    EXPECT_EQ(get_opclass_input_type(1978), INT4OID);
    EXPECT_EQ(get_opclass_method(1978), 403u);
    Oid family = 1, input = 1;
    EXPECT_TRUE(get_opclass_opfamily_and_input_type(1978, &family, &input));
    EXPECT_EQ(family, 1976u);
    EXPECT_FALSE(get_opclass_opfamily_and_input_type(1979, &family, &input));
}

} // namespace
