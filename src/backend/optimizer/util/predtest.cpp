/*
 * predtest.cpp
 *    A small prover over qualification clauses: do clauses known to be true imply a
 *    predicate, or refute it?
 *
 * Both questions come in a strong form (the predicate must be true, respectively false,
 * whenever the clauses are true) and a weak form (it must be not false, respectively not
 * true, which admits null). The prover never claims a proof it does not have; failing to
 * prove is always allowed, so every unknown shape simply answers false.
 *
 * Clauses are classified as AND-class, OR-class or atoms. A ScalarArrayOpExpr over a short
 * array (at most MAX_SAOP_ARRAY_SIZE elements) is an OR (ANY) or AND (ALL) of one comparison
 * per element; its items are built on the fly in a scratch OpExpr that is reused for every
 * item, so a caller finishes with one item before asking for the next.
 *
 * Comparisons of one expression against two constants are decided through the operator
 * families of ordering index methods: x op1 c1 and x op2 c2 relate through a test operator
 * evaluated on c2 and c1. Which test operator (if any) serves a pair of operators is kept
 * in a per-process cache; catalog changes to operator-family membership invalidate it.
 */
#include "norvex.h"

#include "catalog/qz_type.h"
#include "fmgr.h"
#include "miscadmin.h"
#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"
#include "optimizer/clauses.h"
#include "optimizer/optimizer.h"
#include "utils/array.h"
#include "utils/hsearch.h"
#include "utils/inval.h"
#include "utils/lsyscache.h"
#include "utils/memutils.h"
#include "utils/syscache.h"

/* Longer arrays are atoms: expanding them would make proofs over long IN lists expensive. */
#define MAX_SAOP_ARRAY_SIZE 100

/* The boolean equality operator: "x = true" is x, "x = false" is NOT x. */
#define BOOLEAN_EQUAL_OPERATOR 91

typedef enum PredicateClass
{
    CLASS_ATOM, /* an expression that is none of the below */
    CLASS_AND,  /* its items must all be true */
    CLASS_OR,   /* one of its items must be true */
} PredicateClass;

/* ----------------------------------------------------------------
 * Iteration over the items of an AND- or OR-class node
 * ----------------------------------------------------------------
 */

typedef struct PredicateIterator PredicateIterator;
struct PredicateIterator
{
    void (*start)(Node *clause, PredicateIterator *iterator);
    Node *(*next)(PredicateIterator *iterator); /* null at the end */
    void (*cleanup)(PredicateIterator *iterator);
    void *state;
};

/* A list or boolean node: the items are its members. */
typedef struct ListIteratorState
{
    List *items;
    int position;
} ListIteratorState;

static void
list_iterator_start(Node *clause, PredicateIterator *iterator)
{
    ListIteratorState *state = (ListIteratorState *) palloc(sizeof(ListIteratorState));
    state->items = IsA(clause, List) ? (List *) clause : ((BoolExpr *) clause)->args;
    state->position = 0;
    iterator->state = state;
}

static Node *
list_iterator_next(PredicateIterator *iterator)
{
    ListIteratorState *state = (ListIteratorState *) iterator->state;
    if (state->position >= list_length(state->items))
        return nullptr;
    return (Node *) list_nth(state->items, state->position++);
}

static void
list_iterator_cleanup(PredicateIterator *iterator)
{
    pfree(iterator->state);
}

/* A comparison against a constant array: one scratch comparison per element. */
typedef struct ArrayConstIteratorState
{
    OpExpr opexpr;  /* the scratch comparison: left argument, operator, element */
    Const element;  /* its second argument, holding the current element */
    int element_count;
    int position;
    Datum *element_values;
    bool *element_nulls;
} ArrayConstIteratorState;

static void
array_const_iterator_start(Node *clause, PredicateIterator *iterator)
{
    ScalarArrayOpExpr *saop = (ScalarArrayOpExpr *) clause;
    Const *array_const = (Const *) list_nth(saop->args, 1);
    ArrayType *array = DatumGetArrayTypeP(array_const->constvalue);
    ArrayConstIteratorState *state =
        (ArrayConstIteratorState *) palloc0(sizeof(ArrayConstIteratorState));
    int16 element_length;
    bool element_byval;
    char element_align;

    get_typlenbyvalalign(ARR_ELEMTYPE(array), &element_length, &element_byval, &element_align);
    deconstruct_array(array, ARR_ELEMTYPE(array), element_length, element_byval, element_align,
                      &state->element_values, &state->element_nulls, &state->element_count);

    state->opexpr.type = T_OpExpr;
    state->opexpr.opno = saop->opno;
    state->opexpr.opfuncid = saop->opfuncid;
    state->opexpr.opresulttype = BOOLOID;
    state->opexpr.opretset = false;
    state->opexpr.opcollid = InvalidOid;
    state->opexpr.inputcollid = saop->inputcollid;
    state->opexpr.args = list_copy(saop->args);
    state->opexpr.location = -1;

    state->element.type = T_Const;
    state->element.consttype = ARR_ELEMTYPE(array);
    state->element.consttypmod = -1;
    state->element.constcollid = array_const->constcollid;
    state->element.constlen = element_length;
    state->element.constbyval = element_byval;
    state->element.location = -1;
    list_nth_cell(state->opexpr.args, 1)->ptr_value = &state->element;

    iterator->state = state;
}

static Node *
array_const_iterator_next(PredicateIterator *iterator)
{
    ArrayConstIteratorState *state = (ArrayConstIteratorState *) iterator->state;
    if (state->position >= state->element_count)
        return nullptr;
    state->element.constvalue = state->element_values[state->position];
    state->element.constisnull = state->element_nulls[state->position];
    state->position++;
    return (Node *) &state->opexpr;
}

static void
array_const_iterator_cleanup(PredicateIterator *iterator)
{
    ArrayConstIteratorState *state = (ArrayConstIteratorState *) iterator->state;
    pfree(state->element_values);
    pfree(state->element_nulls);
    list_free(state->opexpr.args);
    pfree(state);
}

/* A comparison against ARRAY[...]: the scratch comparison takes each element expression. */
typedef struct ArrayExprIteratorState
{
    OpExpr opexpr;
    List *elements;
    int position;
} ArrayExprIteratorState;

static void
array_expr_iterator_start(Node *clause, PredicateIterator *iterator)
{
    ScalarArrayOpExpr *saop = (ScalarArrayOpExpr *) clause;
    ArrayExpr *arrayexpr = (ArrayExpr *) list_nth(saop->args, 1);
    ArrayExprIteratorState *state =
        (ArrayExprIteratorState *) palloc0(sizeof(ArrayExprIteratorState));

    state->opexpr.type = T_OpExpr;
    state->opexpr.opno = saop->opno;
    state->opexpr.opfuncid = saop->opfuncid;
    state->opexpr.opresulttype = BOOLOID;
    state->opexpr.opretset = false;
    state->opexpr.opcollid = InvalidOid;
    state->opexpr.inputcollid = saop->inputcollid;
    state->opexpr.args = list_copy(saop->args);
    state->opexpr.location = -1;
    state->elements = arrayexpr->elements;
    iterator->state = state;
}

static Node *
array_expr_iterator_next(PredicateIterator *iterator)
{
    ArrayExprIteratorState *state = (ArrayExprIteratorState *) iterator->state;
    if (state->position >= list_length(state->elements))
        return nullptr;
    list_nth_cell(state->opexpr.args, 1)->ptr_value = list_nth(state->elements, state->position++);
    return (Node *) &state->opexpr;
}

static void
array_expr_iterator_cleanup(PredicateIterator *iterator)
{
    ArrayExprIteratorState *state = (ArrayExprIteratorState *) iterator->state;
    list_free(state->opexpr.args);
    pfree(state);
}

/* An atom has no items. */
static void
atom_iterator_start(Node *clause, PredicateIterator *iterator)
{
    iterator->state = nullptr;
}

static Node *
atom_iterator_next(PredicateIterator *iterator)
{
    return nullptr;
}

static void
atom_iterator_cleanup(PredicateIterator *iterator)
{
}

static void
set_iterator(PredicateIterator *iterator, void (*start)(Node *, PredicateIterator *),
             Node *(*next)(PredicateIterator *), void (*cleanup)(PredicateIterator *))
{
    iterator->start = start;
    iterator->next = next;
    iterator->cleanup = cleanup;
    iterator->state = nullptr;
}

/* The class of a clause, and how to iterate over its items. */
static PredicateClass
predicate_classify(Node *clause, PredicateIterator *iterator)
{
    Assert(clause != nullptr && !IsA(clause, RestrictInfo));

    if (IsA(clause, List) || is_andclause(clause) || is_orclause(clause)) {
        set_iterator(iterator, list_iterator_start, list_iterator_next, list_iterator_cleanup);
        return is_orclause(clause) ? CLASS_OR : CLASS_AND;
    }
    if (IsA(clause, ScalarArrayOpExpr)) {
        ScalarArrayOpExpr *saop = (ScalarArrayOpExpr *) clause;
        Node *array = (Node *) list_nth(saop->args, 1);
        PredicateClass array_class = saop->useOr ? CLASS_OR : CLASS_AND;

        if (IsA(array, Const) && !((Const *) array)->constisnull) {
            ArrayType *value = DatumGetArrayTypeP(((Const *) array)->constvalue);
            if (ArrayGetNItems(ARR_NDIM(value), ARR_DIMS(value)) <= MAX_SAOP_ARRAY_SIZE) {
                set_iterator(iterator, array_const_iterator_start, array_const_iterator_next,
                             array_const_iterator_cleanup);
                return array_class;
            }
        } else if (IsA(array, ArrayExpr) && !((ArrayExpr *) array)->multidims &&
                   list_length(((ArrayExpr *) array)->elements) <= MAX_SAOP_ARRAY_SIZE) {
            set_iterator(iterator, array_expr_iterator_start, array_expr_iterator_next,
                         array_expr_iterator_cleanup);
            return array_class;
        }
    }
    set_iterator(iterator, atom_iterator_start, atom_iterator_next, atom_iterator_cleanup);
    return CLASS_ATOM;
}

/*
 * Whether test holds for some (want_all false) or every (want_all true) item of node,
 * whose iterator is given. Iteration stops as soon as the answer is known.
 */
template <typename Test>
static bool
items_satisfy(Node *node, PredicateIterator *iterator, bool want_all, Test test)
{
    bool result = want_all;
    iterator->start(node, iterator);
    for (Node *item = iterator->next(iterator); item != nullptr; item = iterator->next(iterator)) {
        if (test(item) != want_all) {
            result = !want_all;
            break;
        }
    }
    iterator->cleanup(iterator);
    return result;
}

/* ----------------------------------------------------------------
 * The proof cache
 * ----------------------------------------------------------------
 */

typedef struct ProofCacheKey
{
    Oid pred_op;
    Oid clause_op;
} ProofCacheKey;

typedef struct ProofCacheEntry
{
    ProofCacheKey key;
    bool have_implication;  /* the implication fields are valid */
    bool have_refutation;   /* the refutation fields are valid */
    bool same_args_implies; /* x clause_op y implies x pred_op y */
    bool same_args_refutes; /* x clause_op y refutes x pred_op y */
    Oid implication_test_op; /* invalid: none */
    Oid refutation_test_op;  /* invalid: none */
} ProofCacheEntry;

static DynamicHashTable *proof_cache = nullptr;

/*
 * The comparison types as table indexes: 1 <, 2 <=, 3 =, 4 >=, 5 >, 6 <>. Rows are the
 * clause operator's type, columns the predicate operator's.
 */
constexpr bool T = true;
constexpr bool F = false;

/* x clause_op y implies x pred_op y. */
static const bool same_args_implies_table[6][6] = {
    {T, T, F, F, F, T}, {F, T, F, F, F, F}, {F, T, T, T, F, F},
    {F, F, F, T, F, F}, {F, F, F, T, T, T}, {F, F, F, F, F, T},
};

/* x clause_op y refutes x pred_op y. */
static const bool same_args_refutes_table[6][6] = {
    {F, F, T, T, T, F}, {F, F, F, F, T, F}, {T, F, F, F, T, T},
    {T, F, F, F, F, F}, {T, T, T, F, F, F}, {F, F, T, F, F, F},
};

constexpr int8 LT = COMPARE_LT, LE = COMPARE_LE, EQ = COMPARE_EQ, GE = COMPARE_GE,
               GT = COMPARE_GT, NE = COMPARE_NE, NO = 0;

/* For x clause_op c1 and x pred_op c2: the test "c2 t c1" that proves the implication. */
static const int8 implication_test_table[6][6] = {
    {GE, GE, NO, NO, NO, GE}, {GT, GE, NO, NO, NO, GT}, {GT, GE, EQ, LE, LT, NE},
    {NO, NO, NO, LE, LT, LT}, {NO, NO, NO, LE, LE, LE}, {NO, NO, NO, NO, NO, EQ},
};

/* The same for the refutation. */
static const int8 refutation_test_table[6][6] = {
    {NO, NO, GE, GE, GE, NO}, {NO, NO, GT, GT, GE, NO}, {LE, LT, NE, GT, GE, EQ},
    {LE, LT, LT, NO, NO, NO}, {LE, LE, LE, NO, NO, NO}, {NO, NO, EQ, NO, NO, NO},
};

/* Any change to operator-family membership may change every answer: forget them all. */
static void
invalidate_proof_cache(Datum arg, int cache_id, uint32 hash_value)
{
    HashScanStatus status;
    hash_seq_init(&status, proof_cache);
    for (ProofCacheEntry *entry = (ProofCacheEntry *) hash_seq_search(&status); entry != nullptr;
         entry = (ProofCacheEntry *) hash_seq_search(&status)) {
        entry->have_implication = false;
        entry->have_refutation = false;
    }
}

/* The test operator of an operator family for the two right input types, or invalid. */
static Oid
family_test_operator(const OperatorIndexUse *pred_use, const OperatorIndexUse *clause_use,
                     int test_type)
{
    if (test_type == COMPARE_NE) {
        /* Inequality is no index strategy: use the negator of the family's equality. */
        Oid equality = get_opfamily_member_for_cmptype(
            pred_use->opfamily_id, pred_use->oprighttype, clause_use->oprighttype, COMPARE_EQ);
        return OidIsValid(equality) ? get_negator(equality) : InvalidOid;
    }
    return get_opfamily_member_for_cmptype(pred_use->opfamily_id, pred_use->oprighttype,
                                           clause_use->oprighttype, (CompareType) test_type);
}

/* Fills the wanted half of a cache entry from the operator families. */
static void
fill_proof_cache_entry(ProofCacheEntry *entry, bool refute_it)
{
    List *clause_uses = get_op_index_interpretation(entry->key.clause_op);
    List *pred_uses =
        clause_uses != NIL ? get_op_index_interpretation(entry->key.pred_op) : NIL;
    bool same_args = false;
    Oid test_op = InvalidOid;
    bool found = false;

    ListCell *pred_cell;
    foreach(pred_cell, pred_uses) {
        const OperatorIndexUse *pred_use = (const OperatorIndexUse *) lfirst(pred_cell);
        ListCell *clause_cell;
        foreach(clause_cell, clause_uses) {
            const OperatorIndexUse *clause_use = (const OperatorIndexUse *) lfirst(clause_cell);
            if (clause_use->opfamily_id != pred_use->opfamily_id)
                continue;

            int row = clause_use->cmptype - 1;
            int column = pred_use->cmptype - 1;
            same_args |= refute_it ? same_args_refutes_table[row][column]
                                   : same_args_implies_table[row][column];
            int test_type = refute_it ? refutation_test_table[row][column]
                                      : implication_test_table[row][column];
            if (test_type == NO)
                continue;
            test_op = family_test_operator(pred_use, clause_use, test_type);
            /* Only an immutable test may decide a proof that is kept for later queries. */
            if (OidIsValid(test_op) && op_volatile(test_op) == 'i') {
                found = true;
                break;
            }
        }
        if (found)
            break;
    }
    list_free_deep(pred_uses);
    list_free_deep(clause_uses);

    if (!found)
        test_op = InvalidOid;
    if (same_args && op_volatile(entry->key.clause_op) != 'i')
        same_args = false;

    if (refute_it) {
        entry->same_args_refutes = same_args;
        entry->refutation_test_op = test_op;
        entry->have_refutation = true;
    } else {
        entry->same_args_implies = same_args;
        entry->implication_test_op = test_op;
        entry->have_implication = true;
    }
}

/* The cache entry for the operator pair with the wanted half valid. */
static ProofCacheEntry *
lookup_proof_cache(Oid pred_op, Oid clause_op, bool refute_it)
{
    if (proof_cache == nullptr) {
        HashControl control;
        memset(&control, 0, sizeof(control));
        control.key_size = sizeof(ProofCacheKey);
        control.entry_size = sizeof(ProofCacheEntry);
        proof_cache = hash_create("Btree proof lookup cache", 256, &control,
                                  HASHFLAG_ELEM | HASHFLAG_BLOBS);
        CacheRegisterSyscacheCallback(CACHE_AMOP_BY_OPERATOR, invalidate_proof_cache, (Datum) 0);
    }

    ProofCacheKey key;
    memset(&key, 0, sizeof(key));
    key.pred_op = pred_op;
    key.clause_op = clause_op;
    bool found;
    ProofCacheEntry *entry = (ProofCacheEntry *) hash_search(proof_cache, &key, HASHACT_ENTER, &found);
    if (!found) {
        entry->have_implication = false;
        entry->have_refutation = false;
    }
    if (!(refute_it ? entry->have_refutation : entry->have_implication))
        fill_proof_cache_entry(entry, refute_it);
    return entry;
}

/* ----------------------------------------------------------------
 * Operator proofs
 * ----------------------------------------------------------------
 */

/* Whether "x clause_op y" implies (refutes) "x pred_op y". */
static bool
operator_same_subexprs_proof(Oid pred_op, Oid clause_op, bool refute_it)
{
    if (refute_it) {
        if (get_negator(pred_op) == clause_op)
            return true;
    } else if (pred_op == clause_op) {
        return true;
    }
    ProofCacheEntry *entry = lookup_proof_cache(pred_op, clause_op, refute_it);
    return refute_it ? entry->same_args_refutes : entry->same_args_implies;
}

/*
 * Evaluates "left test_op right" under the collation. A null result proves nothing. The
 * function's allocations go with a short-lived context, also when it raises an ERROR.
 */
static bool
evaluate_test_operator(Oid test_op, Oid collation, const Const *left, const Const *right)
{
    MemoryContext test_context =
        AllocSetContextCreate(CurrentMemoryContext, "predicate test", MEMCTX_SIZES_SMALL);
    MemoryContext saved = MemoryContextSwitchTo(test_context);
    Datum result = (Datum) 0;
    bool is_null = true;

    QZ_TRY();
    {
        FunctionLookup lookup;
        fmgr_info(get_opcode(test_op), &lookup);
        LOCAL_FCINFO(call, 2);
        InitFunctionCallRecord(*call, &lookup, 2, collation, nullptr, nullptr);
        call->args[0].value = left->constvalue;
        call->args[0].is_null = false;
        call->args[1].value = right->constvalue;
        call->args[1].is_null = false;
        result = FunctionCallInvoke(call);
        is_null = call->is_null;
    }
    QZ_FINALLY();
    {
        MemoryContextSwitchTo(saved);
        MemoryContextDelete(test_context);
    }
    QZ_END_TRY();

    if (is_null) {
        elog(DEBUG2, "null predicate test result");
        return false;
    }
    return DatumGetBool(result);
}

/*
 * The proof between two binary comparisons that share one argument: with the same other
 * argument too, through the operators' relation; with constants as the other arguments,
 * through a test operator of an ordering operator family applied to the constants.
 */
static bool
operator_predicate_proof(Node *predicate, Node *clause, bool refute_it, bool weak)
{
    if (!IsA(predicate, OpExpr) || !IsA(clause, OpExpr))
        return false;
    OpExpr *pred_expr = (OpExpr *) predicate;
    OpExpr *clause_expr = (OpExpr *) clause;
    if (list_length(pred_expr->args) != 2 || list_length(clause_expr->args) != 2)
        return false;
    /* Comparisons under different collations need not agree. */
    if (pred_expr->inputcollid != clause_expr->inputcollid)
        return false;

    Oid pred_op = pred_expr->opno;
    Oid clause_op = clause_expr->opno;
    Node *pred_left = (Node *) linitial(pred_expr->args);
    Node *pred_right = (Node *) list_nth(pred_expr->args, 1);
    Node *clause_left = (Node *) linitial(clause_expr->args);
    Node *clause_right = (Node *) list_nth(clause_expr->args, 1);
    Node *pred_const;
    Node *clause_const;

    /* Bring the shared argument to the left of both, commuting operators as needed. */
    if (equal(pred_left, clause_left)) {
        if (equal(pred_right, clause_right))
            return operator_same_subexprs_proof(pred_op, clause_op, refute_it);
        pred_const = pred_right;
        clause_const = clause_right;
    } else if (equal(pred_right, clause_right)) {
        pred_const = pred_left;
        clause_const = clause_left;
        pred_op = get_commutator(pred_op);
        clause_op = get_commutator(clause_op);
        if (!OidIsValid(pred_op) || !OidIsValid(clause_op))
            return false;
    } else if (equal(pred_left, clause_right)) {
        if (equal(pred_right, clause_left)) {
            pred_op = get_commutator(pred_op);
            if (!OidIsValid(pred_op))
                return false;
            return operator_same_subexprs_proof(pred_op, clause_op, refute_it);
        }
        pred_const = pred_right;
        clause_const = clause_left;
        clause_op = get_commutator(clause_op);
        if (!OidIsValid(clause_op))
            return false;
    } else if (equal(pred_right, clause_left)) {
        pred_const = pred_left;
        clause_const = clause_right;
        pred_op = get_commutator(pred_op);
        if (!OidIsValid(pred_op))
            return false;
    } else {
        return false;
    }
    if (!IsA(pred_const, Const) || !IsA(clause_const, Const))
        return false;
    const Const *pred_value = (const Const *) pred_const;
    const Const *clause_value = (const Const *) clause_const;

    if (clause_value->constisnull) {
        /*
         * A strict clause over null is never true, so it implies and refutes anything in
         * the strong sense. Weak implication also needs the predicate to be null then.
         */
        if (!op_strict(clause_op))
            return false;
        if (!(weak && !refute_it))
            return true;
        return pred_value->constisnull && op_strict(pred_op);
    }
    if (pred_value->constisnull) {
        /* A strict predicate over null is null: not false and not true, only weakly so. */
        return weak && op_strict(pred_op);
    }

    ProofCacheEntry *entry = lookup_proof_cache(pred_op, clause_op, refute_it);
    Oid test_op = refute_it ? entry->refutation_test_op : entry->implication_test_op;
    if (!OidIsValid(test_op))
        return false;
    return evaluate_test_operator(test_op, pred_expr->inputcollid, pred_value, clause_value);
}

/* ----------------------------------------------------------------
 * Strictness of a clause for a sub-expression
 * ----------------------------------------------------------------
 */

/*
 * Whether clause yields null (or, with allow_false, false) whenever subexpr is null. An
 * argument of a strict function or operator must yield null itself to make the call null,
 * so false is not allowed below the top.
 */
static bool
clause_is_strict_for(Node *clause, Node *subexpr, bool allow_false)
{
    if (IsA(clause, RelabelType))
        clause = (Node *) ((RelabelType *) clause)->arg;
    if (IsA(subexpr, RelabelType))
        subexpr = (Node *) ((RelabelType *) subexpr)->arg;

    if (equal(clause, subexpr))
        return true;

    if (IsA(clause, OpExpr) || IsA(clause, FuncExpr)) {
        bool strict = IsA(clause, OpExpr) ? op_strict(((OpExpr *) clause)->opno)
                                          : func_strict(((FuncExpr *) clause)->funcid);
        if (!strict)
            return false;
        List *args = IsA(clause, OpExpr) ? ((OpExpr *) clause)->args : ((FuncExpr *) clause)->args;
        ListCell *cell;
        foreach(cell, args)
            if (clause_is_strict_for((Node *) lfirst(cell), subexpr, false))
                return true;
        return false;
    }

    /* Coercions yield null for null. */
    if (IsA(clause, CoerceViaIO))
        return clause_is_strict_for((Node *) ((CoerceViaIO *) clause)->arg, subexpr, false);
    if (IsA(clause, ArrayCoerceExpr))
        return clause_is_strict_for((Node *) ((ArrayCoerceExpr *) clause)->arg, subexpr, false);
    if (IsA(clause, ConvertRowtypeExpr))
        return clause_is_strict_for((Node *) ((ConvertRowtypeExpr *) clause)->arg, subexpr, false);
    if (IsA(clause, CoerceToDomain))
        return clause_is_strict_for((Node *) ((CoerceToDomain *) clause)->arg, subexpr, false);

    if (IsA(clause, ScalarArrayOpExpr)) {
        ScalarArrayOpExpr *saop = (ScalarArrayOpExpr *) clause;
        Node *scalar = (Node *) linitial(saop->args);
        Node *array = (Node *) list_nth(saop->args, 1);

        if (clause_is_strict_for(scalar, subexpr, false) && op_strict(saop->opno)) {
            /* null = ANY (...) is null or, over an empty array, false. */
            if (allow_false && saop->useOr)
                return true;
            /* Over a null array the result is null anyway; over elements it is null. */
            if (IsA(array, Const)) {
                const Const *array_const = (const Const *) array;
                if (array_const->constisnull)
                    return true;
                ArrayType *value = DatumGetArrayTypeP(array_const->constvalue);
                if (ArrayGetNItems(ARR_NDIM(value), ARR_DIMS(value)) > 0)
                    return true;
            } else if (IsA(array, ArrayExpr) && !((ArrayExpr *) array)->multidims &&
                       ((ArrayExpr *) array)->elements != NIL) {
                return true;
            }
        }
        /* A null array makes a strict array comparison null too. */
        return clause_is_strict_for(array, subexpr, false);
    }

    /* A null constant is null whatever subexpr is. */
    if (IsA(clause, Const))
        return ((Const *) clause)->constisnull;
    return false;
}

/* ----------------------------------------------------------------
 * Simple proofs between atoms
 * ----------------------------------------------------------------
 */

static bool
predicate_implied_by_simple_clause(Node *predicate, Node *clause, bool weak)
{
    /* A long proof must stay cancellable. */
    CHECK_FOR_INTERRUPTS();

    if (equal(predicate, clause))
        return true;

    /* "x = true" is x, "x = false" is NOT x. */
    if (IsA(clause, OpExpr) && ((OpExpr *) clause)->opno == BOOLEAN_EQUAL_OPERATOR &&
        list_length(((OpExpr *) clause)->args) == 2) {
        Node *left = (Node *) linitial(((OpExpr *) clause)->args);
        Node *right = (Node *) list_nth(((OpExpr *) clause)->args, 1);
        if (IsA(right, Const) && !((Const *) right)->constisnull) {
            if (DatumGetBool(((Const *) right)->constvalue)) {
                if (equal(predicate, left))
                    return true;
            } else if (is_notclause(predicate) &&
                       equal((Node *) get_notclausearg(predicate), left)) {
                return true;
            }
        }
    }

    /* A clause that is never true while e is null implies e IS NOT NULL. */
    if (!weak && IsA(predicate, NullTest)) {
        const NullTest *test = (const NullTest *) predicate;
        if (test->nulltesttype == IS_NOT_NULL && !test->argisrow &&
            clause_is_strict_for(clause, (Node *) test->arg, true))
            return true;
    }
    return operator_predicate_proof(predicate, clause, false, weak);
}

/* Whether node is a scalar null test of the given kind on an argument equal to arg. */
static bool
is_scalar_null_test_of(Node *node, NullTestKind kind, Node *arg)
{
    if (!IsA(node, NullTest))
        return false;
    const NullTest *test = (const NullTest *) node;
    return test->nulltesttype == kind && !test->argisrow && equal((Node *) test->arg, arg);
}

static bool
predicate_refuted_by_simple_clause(Node *predicate, Node *clause, bool weak)
{
    CHECK_FOR_INTERRUPTS();

    /*
     * The same clause does not refute itself (it could be null, and a constant false one is
     * handled elsewhere); identity is cheap to test and common.
     */
    if (predicate == clause)
        return false;

    if (IsA(clause, NullTest)) {
        const NullTest *test = (const NullTest *) clause;
        /* A row test is not the negation of the other: both can be false. */
        if (test->argisrow)
            return false;
        if (test->nulltesttype == IS_NULL) {
            if (is_scalar_null_test_of(predicate, IS_NOT_NULL, (Node *) test->arg))
                return true;
            /* A strict predicate over a null e is null or false: never true. */
            return weak && clause_is_strict_for(predicate, (Node *) test->arg, true);
        }
    }
    if (IsA(predicate, NullTest)) {
        const NullTest *test = (const NullTest *) predicate;
        if (test->argisrow || test->nulltesttype != IS_NULL)
            return false;
        if (is_scalar_null_test_of(clause, IS_NOT_NULL, (Node *) test->arg))
            return true;
        /* A clause that is true only for a non-null e refutes e IS NULL. */
        return clause_is_strict_for(clause, (Node *) test->arg, true);
    }
    return operator_predicate_proof(predicate, clause, true, weak);
}

/* The argument negated by NOT x, x IS NOT TRUE, x IS FALSE or x IS UNKNOWN, else null. */
static Node *
extract_not_arg(Node *clause)
{
    if (is_notclause(clause))
        return (Node *) get_notclausearg(clause);
    if (IsA(clause, BooleanTest)) {
        const BooleanTest *test = (const BooleanTest *) clause;
        if (test->booltesttype == IS_NOT_TRUE || test->booltesttype == IS_FALSE ||
            test->booltesttype == IS_UNKNOWN)
            return (Node *) test->arg;
    }
    return nullptr;
}

/* The argument of a negation that is true only when it is false: NOT x, x IS FALSE. */
static Node *
extract_strong_not_arg(Node *clause)
{
    if (is_notclause(clause))
        return (Node *) get_notclausearg(clause);
    if (IsA(clause, BooleanTest) && ((BooleanTest *) clause)->booltesttype == IS_FALSE)
        return (Node *) ((BooleanTest *) clause)->arg;
    return nullptr;
}

/* ----------------------------------------------------------------
 * The recursive proofs
 * ----------------------------------------------------------------
 */

static bool predicate_refuted_by_recurse(Node *clause, Node *predicate, bool weak);

static bool
predicate_implied_by_recurse(Node *clause, Node *predicate, bool weak)
{
    PredicateIterator clause_items;
    PredicateIterator pred_items;

    Assert(clause != nullptr);
    if (IsA(clause, RestrictInfo))
        clause = (Node *) ((RestrictInfo *) clause)->clause;

    PredicateClass pred_class = predicate_classify(predicate, &pred_items);
    PredicateClass clause_class = predicate_classify(clause, &clause_items);

    auto clause_implies = [&](Node *pred_item) {
        return predicate_implied_by_recurse(clause, pred_item, weak);
    };
    auto implies_predicate = [&](Node *clause_item) {
        return predicate_implied_by_recurse(clause_item, predicate, weak);
    };

    switch (clause_class) {
        case CLASS_AND:
            switch (pred_class) {
                case CLASS_AND:
                    return items_satisfy(predicate, &pred_items, true, clause_implies);
                case CLASS_OR:
                    return items_satisfy(predicate, &pred_items, false, clause_implies) ||
                           items_satisfy(clause, &clause_items, false, implies_predicate);
                case CLASS_ATOM:
                    return items_satisfy(clause, &clause_items, false, implies_predicate);
            }
            break;
        case CLASS_OR:
            switch (pred_class) {
                case CLASS_OR:
                    /* Every arm of A must imply some arm of B. */
                    return items_satisfy(clause, &clause_items, true, [&](Node *clause_item) {
                        PredicateIterator inner;
                        (void) predicate_classify(predicate, &inner);
                        return items_satisfy(predicate, &inner, false, [&](Node *pred_item) {
                            return predicate_implied_by_recurse(clause_item, pred_item, weak);
                        });
                    });
                case CLASS_AND:
                case CLASS_ATOM:
                    return items_satisfy(clause, &clause_items, true, implies_predicate);
            }
            break;
        case CLASS_ATOM:
            switch (pred_class) {
                case CLASS_AND:
                    return items_satisfy(predicate, &pred_items, true, clause_implies);
                case CLASS_OR:
                    return items_satisfy(predicate, &pred_items, false, clause_implies);
                case CLASS_ATOM:
                    return predicate_implied_by_simple_clause(predicate, clause, weak);
            }
            break;
    }
    elog(ERROR, "predicate_classify returned a bogus value");
    return false;
}

static bool
predicate_refuted_by_recurse(Node *clause, Node *predicate, bool weak)
{
    PredicateIterator clause_items;
    PredicateIterator pred_items;

    Assert(clause != nullptr);
    if (IsA(clause, RestrictInfo))
        clause = (Node *) ((RestrictInfo *) clause)->clause;

    PredicateClass pred_class = predicate_classify(predicate, &pred_items);
    PredicateClass clause_class = predicate_classify(clause, &clause_items);

    auto clause_refutes = [&](Node *pred_item) {
        return predicate_refuted_by_recurse(clause, pred_item, weak);
    };
    auto refutes_predicate = [&](Node *clause_item) {
        return predicate_refuted_by_recurse(clause_item, predicate, weak);
    };
    /* B = NOT x (or the like) is refuted by whatever implies x strongly. */
    auto refutes_by_not_arg = [&]() {
        Node *not_arg = extract_not_arg(predicate);
        return not_arg != nullptr && predicate_implied_by_recurse(clause, not_arg, false);
    };

    switch (clause_class) {
        case CLASS_AND:
            switch (pred_class) {
                case CLASS_AND:
                    return items_satisfy(predicate, &pred_items, false, clause_refutes) ||
                           items_satisfy(clause, &clause_items, false, refutes_predicate);
                case CLASS_OR:
                    return items_satisfy(predicate, &pred_items, true, clause_refutes);
                case CLASS_ATOM:
                    return refutes_by_not_arg() ||
                           items_satisfy(clause, &clause_items, false, refutes_predicate);
            }
            break;
        case CLASS_OR:
            switch (pred_class) {
                case CLASS_OR:
                    return items_satisfy(predicate, &pred_items, true, clause_refutes);
                case CLASS_AND:
                    /* Every arm of A must refute some item of B. */
                    return items_satisfy(clause, &clause_items, true, [&](Node *clause_item) {
                        PredicateIterator inner;
                        (void) predicate_classify(predicate, &inner);
                        return items_satisfy(predicate, &inner, false, [&](Node *pred_item) {
                            return predicate_refuted_by_recurse(clause_item, pred_item, weak);
                        });
                    });
                case CLASS_ATOM:
                    return refutes_by_not_arg() ||
                           items_satisfy(clause, &clause_items, true, refutes_predicate);
            }
            break;
        case CLASS_ATOM: {
            /*
             * A = NOT x is true only when x is false, so it refutes whatever implies x:
             * strongly for weak refutation, weakly (B not false means x not false) for strong.
             */
            Node *strong_not_arg = extract_strong_not_arg(clause);
            if (strong_not_arg != nullptr &&
                predicate_implied_by_recurse(predicate, strong_not_arg, !weak))
                return true;
            switch (pred_class) {
                case CLASS_AND:
                    return items_satisfy(predicate, &pred_items, false, clause_refutes);
                case CLASS_OR:
                    return items_satisfy(predicate, &pred_items, true, clause_refutes);
                case CLASS_ATOM:
                    return refutes_by_not_arg() ||
                           predicate_refuted_by_simple_clause(predicate, clause, weak);
            }
            break;
        }
    }
    elog(ERROR, "predicate_classify returned a bogus value");
    return false;
}

/* ----------------------------------------------------------------
 * Entry points
 * ----------------------------------------------------------------
 */

/* A one-element list stands for its element; a longer one is an implicit AND. */
static Node *
list_as_clause(List *list)
{
    return list_length(list) == 1 ? (Node *) linitial(list) : (Node *) list;
}

bool
predicate_implied_by(List *predicate_list, List *clause_list, bool weak)
{
    if (predicate_list == NIL)
        return true; /* nothing to prove */
    if (clause_list == NIL)
        return false; /* no facts to prove it from */
    return predicate_implied_by_recurse(list_as_clause(clause_list), list_as_clause(predicate_list),
                                        weak);
}

bool
predicate_refuted_by(List *predicate_list, List *clause_list, bool weak)
{
    if (predicate_list == NIL || clause_list == NIL)
        return false;
    return predicate_refuted_by_recurse(list_as_clause(clause_list), list_as_clause(predicate_list),
                                        weak);
}
