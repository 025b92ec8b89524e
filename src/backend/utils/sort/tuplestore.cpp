/*
 * tuplestore.cpp
 *    Tuple stores: rows appended once and read back through independent read pointers,
 *    kept in memory until a byte budget is spent and in a temporary file after that.
 *
 * In memory the rows are minimal tuples in a generation context, pointed to from an array in
 * insertion order; every row and the array are charged to the budget by their real chunk
 * space. On the file a row is one record: its length word L (the tuple's length minus 6),
 * the tuple's bytes from its offset 10 on, and, when some pointer may read backward, L again
 * so that a reader after a record can find its start.
 *
 * The file has one cursor, which is the active read pointer's position while reading; the
 * append position is saved while reading and restored before writing. Invariants:
 *  - state IN_MEMORY: tuples[first_live .. tuple_count - 1] are the live rows, the entries
 *    before first_live were released by trimming and are null;
 *  - a read pointer at end of data has no position of its own: the end is implied;
 *  - no row is ever released while any pointer has EXECF_REWIND;
 *  - rows read back from the file belong to the caller and are not charged.
 */
#include "norvex.h"

#include "access/htup_details.h"
#include "commands/tablespace.h"
#include "executor/executor.h"
#include "executor/tuptable.h"
#include "miscadmin.h"
#include "storage/buffile.h"
#include "utils/memutils.h"
#include "utils/resowner.h"
#include "utils/tuplestore.h"

typedef enum TupleStoreStatus
{
    TSTORE_IN_MEMORY = 0,
    TSTORE_WRITING_FILE = 1,
    TSTORE_READING_FILE = 2,
} TupleStoreStatus;

typedef struct TupleStoreReadPointer
{
    int flags;         /* capability flags */
    bool at_eof;       /* reached the end of the data */
    int current_index; /* in memory: the next row read forward */
    int file_segment;  /* on file: the saved position (stale while active and reading) */
    off_t file_offset;
} TupleStoreReadPointer;

struct Tuplestorestate
{
    TupleStoreStatus state;
    int all_flags;            /* OR of every pointer's flags */
    bool write_back_lengths;  /* records end with a copy of their length word */
    bool inter_transaction;   /* the file must outlive the transaction */
    bool trimmed;             /* rows were released by trimming */
    bool spilled_ever;        /* a file has been used; never reset */
    int64 peak_space;         /* largest space used so far, in bytes */
    int64 mem_available;      /* budget left; negative means over budget */
    int64 mem_allowed;
    int64 total_tuples;       /* rows added since creation or the last clear */
    BufFile *temp_file;       /* null while in memory */
    MemoryContext tuple_context;
    ResourceOwner owner;      /* the file is created under it */

    /* The row format: only these three know it. */
    void *(*copy_in)(Tuplestorestate *state, void *tuple);
    void (*write_out)(Tuplestorestate *state, void *tuple);
    void *(*read_back)(Tuplestorestate *state, unsigned int len);

    void **tuples;
    int first_live;
    int tuple_count;
    int array_size;
    bool array_may_grow;

    TupleStoreReadPointer *read_pointers;
    int active_pointer;
    int pointer_count;
    int pointer_capacity;

    /* While reading the file: where the next record will be appended. */
    int write_segment;
    off_t write_offset;
};

/* Bytes of a minimal tuple that its file record leaves out: its length and filler. */
#define TSTORE_TUPLE_DATA_OFFSET ((unsigned int) offsetof(MinimalTupleData, infomask2))

static inline void
use_memory(Tuplestorestate *state, int64 amount)
{
    state->mem_available -= amount;
}

static inline void
free_memory(Tuplestorestate *state, int64 amount)
{
    state->mem_available += amount;
}

static inline bool
lacks_memory(const Tuplestorestate *state)
{
    return state->mem_available < 0;
}

[[noreturn]] static void
report_seek_failure(void)
{
    ereport(ERROR, errcode_for_file_access(),
            errmsg("could not seek in tuplestore temporary file"));
    qz_unreachable();
}

static void
seek_or_fail(Tuplestorestate *state, int segment, off_t offset, int whence)
{
    if (BufFileSeek(state->temp_file, segment, offset, whence) != 0)
        report_seek_failure();
}

/* ----------------------------------------------------------------
 * The row format: minimal tuples
 * ----------------------------------------------------------------
 */

static void *
tstore_copy_heap(Tuplestorestate *state, void *tuple)
{
    MinimalTuple copy = minimal_tuple_from_heap_tuple((HeapTuple) tuple, 0);

    use_memory(state, (int64) GetMemoryChunkSpace(copy));
    return copy;
}

static void
tstore_write_minimal(Tuplestorestate *state, void *tuple)
{
    MinimalTuple minimal = (MinimalTuple) tuple;
    char *body = (char *) minimal + TSTORE_TUPLE_DATA_OFFSET;
    unsigned int body_length = minimal->len - TSTORE_TUPLE_DATA_OFFSET;
    unsigned int record_length = body_length + sizeof(unsigned int);

    BufFileWrite(state->temp_file, &record_length, sizeof(record_length));
    BufFileWrite(state->temp_file, body, body_length);
    if (state->write_back_lengths)
        BufFileWrite(state->temp_file, &record_length, sizeof(record_length));

    free_memory(state, (int64) GetMemoryChunkSpace(minimal));
    heap_free_minimal_tuple(minimal);
}

static void *
tstore_read_minimal(Tuplestorestate *state, unsigned int len)
{
    unsigned int body_length = len - sizeof(unsigned int);
    unsigned int tuple_length = body_length + TSTORE_TUPLE_DATA_OFFSET;
    MinimalTuple tuple = (MinimalTuple) palloc(tuple_length);

    tuple->len = tuple_length;
    BufFileReadExact(state->temp_file, (char *) tuple + TSTORE_TUPLE_DATA_OFFSET, body_length);
    if (state->write_back_lengths) {
        unsigned int trailing;
        BufFileReadExact(state->temp_file, &trailing, sizeof(trailing));
    }
    return tuple;
}

/* The next length word; 0 at the end of the file when eofOK. */
static unsigned int
tstore_read_length(Tuplestorestate *state, bool eofOK)
{
    unsigned int len;

    if (BufFileReadMaybeEOF(state->temp_file, &len, sizeof(len), eofOK) == 0)
        return 0;
    return len;
}

/* ----------------------------------------------------------------
 * Creation and flags
 * ----------------------------------------------------------------
 */

Tuplestorestate *
tuplestore_begin_heap(bool randomAccess, bool interXact, int maxKBytes)
{
    Tuplestorestate *state = (Tuplestorestate *) palloc0(sizeof(Tuplestorestate));

    state->mem_allowed = state->mem_available = (int64) maxKBytes * 1024;
    state->all_flags = randomAccess ? (EXECF_REWIND | EXECF_BACKWARD) : EXECF_REWIND;
    state->state = TSTORE_IN_MEMORY;
    state->inter_transaction = interXact;
    state->tuple_context =
        GenerationContextCreate(CurrentMemoryContext, "tuplestore tuples", MEMCTX_SIZES_DEFAULT);
    state->owner = CurrentResourceOwner;

    state->array_size = 2048;
    state->tuples = (void **) palloc(sizeof(void *) * state->array_size);
    use_memory(state, (int64) GetMemoryChunkSpace(state->tuples));
    state->array_may_grow = true;

    state->pointer_capacity = 8;
    state->read_pointers =
        (TupleStoreReadPointer *) palloc0(sizeof(TupleStoreReadPointer) * state->pointer_capacity);
    state->pointer_count = 1;
    state->active_pointer = 0;
    state->read_pointers[0].flags = state->all_flags;

    state->copy_in = tstore_copy_heap;
    state->write_out = tstore_write_minimal;
    state->read_back = tstore_read_minimal;
    return state;
}

static void
recompute_all_flags(Tuplestorestate *state)
{
    state->all_flags = 0;
    for (int i = 0; i < state->pointer_count; i++)
        state->all_flags |= state->read_pointers[i].flags;
}

void
tuplestore_set_eflags(Tuplestorestate *state, int eflags)
{
    if (state->state != TSTORE_IN_MEMORY || state->tuple_count != 0)
        elog(ERROR, "too late to call tuplestore_set_eflags");

    state->read_pointers[0].flags = eflags;
    recompute_all_flags(state);
}

int
tuplestore_alloc_read_pointer(Tuplestorestate *state, int eflags)
{
    /* New capabilities could not be honoured for rows already stored. */
    if ((state->all_flags | eflags) != state->all_flags &&
        (state->state != TSTORE_IN_MEMORY || state->tuple_count != 0))
        elog(ERROR, "too late to require new tuplestore eflags");

    if (state->pointer_count >= state->pointer_capacity) {
        state->pointer_capacity *= 2;
        state->read_pointers = (TupleStoreReadPointer *) repalloc(
            state->read_pointers, sizeof(TupleStoreReadPointer) * state->pointer_capacity);
    }

    TupleStoreReadPointer *pointer = &state->read_pointers[state->pointer_count];
    *pointer = state->read_pointers[0];
    pointer->flags = eflags;
    state->all_flags |= eflags;
    return state->pointer_count++;
}

/* ----------------------------------------------------------------
 * Appending
 * ----------------------------------------------------------------
 */

static void
tstore_note_peak(Tuplestorestate *state)
{
    if (state->state == TSTORE_IN_MEMORY) {
        state->peak_space = Max(state->peak_space, state->mem_allowed - state->mem_available);
    } else {
        state->peak_space = Max(state->peak_space, BufFileSize(state->temp_file));
        state->spilled_ever = true;
    }
}

/* Enlarges the array of rows if the budget allows; false when it may not grow. */
static bool
grow_memtuples(Tuplestorestate *state)
{
    int old_size = state->array_size;
    int64 used = state->mem_allowed - state->mem_available;
    int new_size;

    if (!state->array_may_grow)
        return false;

    if (state->mem_available >= used) {
        /* At most half the budget in use: doubling is safe. */
        if (old_size <= INT_MAX / 2) {
            new_size = old_size * 2;
        } else {
            new_size = INT_MAX;
            state->array_may_grow = false;
        }
    } else {
        /*
         * Grow once more in proportion to what the budget has left, assuming the rows to
         * come are as large as those so far; after this the array stays as it is.
         */
        double ratio = (double) state->mem_allowed / (double) used;
        double proposed = (double) old_size * ratio;
        new_size = proposed < (double) INT_MAX ? (int) proposed : INT_MAX;
        state->array_may_grow = false;
    }

    /* The pointer bytes alone must fit the budget, or the array would eat the rows' room. */
    if (new_size <= old_size ||
        state->mem_available < (int64) (new_size - old_size) * (int64) sizeof(void *)) {
        state->array_may_grow = false;
        return false;
    }

    free_memory(state, (int64) GetMemoryChunkSpace(state->tuples));
    state->tuples = (void **) repalloc_huge(state->tuples, (Size) new_size * sizeof(void *));
    state->array_size = new_size;
    use_memory(state, (int64) GetMemoryChunkSpace(state->tuples));
    if (lacks_memory(state))
        elog(ERROR, "unexpected out-of-memory situation in tuplestore");
    return true;
}

/* Moves every in-memory row to the newly made file, with the pointers' positions. */
static void
dump_tuples(Tuplestorestate *state)
{
    for (int i = state->first_live;; i++) {
        for (int j = 0; j < state->pointer_count; j++) {
            TupleStoreReadPointer *pointer = &state->read_pointers[j];
            if (!pointer->at_eof && pointer->current_index == i)
                BufFileTell(state->temp_file, &pointer->file_segment, &pointer->file_offset);
        }
        if (i >= state->tuple_count)
            break;
        state->write_out(state, state->tuples[i]);
    }
    state->first_live = 0;
    state->tuple_count = 0;
}

static void
tstore_spill(Tuplestorestate *state)
{
    MemoryContext saved_context = MemoryContextSwitchTo(MemoryContextGetParent(state->tuple_context));
    ResourceOwner saved_owner = CurrentResourceOwner;

    PrepareTempTablespaces();
    /* The file belongs to whoever made the store, not to whoever happens to add a row. */
    CurrentResourceOwner = state->owner;
    QZ_TRY();
    {
        state->temp_file = BufFileCreateTemp(state->inter_transaction);
    }
    QZ_FINALLY();
    {
        CurrentResourceOwner = saved_owner;
        MemoryContextSwitchTo(saved_context);
    }
    QZ_END_TRY();

    state->write_back_lengths = (state->all_flags & EXECF_BACKWARD) != 0;
    tstore_note_peak(state);
    state->state = TSTORE_WRITING_FILE;
    dump_tuples(state);
}

/* Pointers other than the active one that were at the end now see the next record. */
static void
wake_pointers_at_end(Tuplestorestate *state, int segment, off_t offset)
{
    for (int i = 0; i < state->pointer_count; i++) {
        TupleStoreReadPointer *pointer = &state->read_pointers[i];
        if (pointer->at_eof && i != state->active_pointer) {
            pointer->at_eof = false;
            pointer->file_segment = segment;
            pointer->file_offset = offset;
        }
    }
}

static void
tuplestore_puttuple_common(Tuplestorestate *state, void *tuple)
{
    TupleStoreReadPointer *active = &state->read_pointers[state->active_pointer];
    int segment;
    off_t offset;

    state->total_tuples++;

    switch (state->state) {
        case TSTORE_IN_MEMORY:
            /*
             * The active pointer stays at the end: its caller saw the end and decides when
             * to look again. The others return the new row next.
             */
            for (int i = 0; i < state->pointer_count; i++) {
                TupleStoreReadPointer *pointer = &state->read_pointers[i];
                if (pointer->at_eof && i != state->active_pointer) {
                    pointer->at_eof = false;
                    pointer->current_index = state->tuple_count;
                }
            }
            if (state->tuple_count >= state->array_size - 1)
                (void) grow_memtuples(state);
            state->tuples[state->tuple_count++] = tuple;
            if (state->tuple_count < state->array_size && !lacks_memory(state))
                return;
            tstore_spill(state);
            break;

        case TSTORE_WRITING_FILE:
            BufFileTell(state->temp_file, &segment, &offset);
            wake_pointers_at_end(state, segment, offset);
            state->write_out(state, tuple);
            break;

        case TSTORE_READING_FILE:
            if (!active->at_eof)
                BufFileTell(state->temp_file, &active->file_segment, &active->file_offset);
            seek_or_fail(state, state->write_segment, state->write_offset, SEEK_SET);
            state->state = TSTORE_WRITING_FILE;
            wake_pointers_at_end(state, state->write_segment, state->write_offset);
            state->write_out(state, tuple);
            break;

        default:
            elog(ERROR, "invalid tuplestore state");
    }
}

void
tuplestore_puttupleslot(Tuplestorestate *state, TupleTableSlot *slot)
{
    MemoryContext saved_context = MemoryContextSwitchTo(state->tuple_context);
    MinimalTuple tuple = slot_copy_minimal_tuple(slot);

    use_memory(state, (int64) GetMemoryChunkSpace(tuple));
    tuplestore_puttuple_common(state, tuple);
    MemoryContextSwitchTo(saved_context);
}

void
tuplestore_puttuple(Tuplestorestate *state, HeapTuple tuple)
{
    MemoryContext saved_context = MemoryContextSwitchTo(state->tuple_context);
    void *copy = state->copy_in(state, tuple);

    tuplestore_puttuple_common(state, copy);
    MemoryContextSwitchTo(saved_context);
}

void
tuplestore_putvalues(Tuplestorestate *state, TupleDesc tdesc, const Datum *values,
                     const bool *isnull)
{
    MemoryContext saved_context = MemoryContextSwitchTo(state->tuple_context);
    MinimalTuple tuple = heap_form_minimal_tuple(tdesc, values, isnull, 0);

    use_memory(state, (int64) GetMemoryChunkSpace(tuple));
    tuplestore_puttuple_common(state, tuple);
    MemoryContextSwitchTo(saved_context);
}

/* ----------------------------------------------------------------
 * Reading
 * ----------------------------------------------------------------
 */

static void *
gettuple_in_memory(Tuplestorestate *state, TupleStoreReadPointer *pointer, bool forward)
{
    if (forward) {
        if (pointer->at_eof)
            return nullptr;
        if (pointer->current_index < state->tuple_count)
            return state->tuples[pointer->current_index++];
        pointer->at_eof = true;
        return nullptr;
    }

    /* Backward: current_index - 1 is the row last returned. */
    if (pointer->at_eof) {
        pointer->current_index = state->tuple_count;
        pointer->at_eof = false;
    } else {
        if (pointer->current_index <= state->first_live)
            return nullptr;
        pointer->current_index--;
    }
    if (pointer->current_index <= state->first_live)
        return nullptr;
    return state->tuples[pointer->current_index - 1];
}

static void *
gettuple_backward_from_file(Tuplestorestate *state, TupleStoreReadPointer *pointer)
{
    Assert(state->write_back_lengths);
    const off_t word = (off_t) sizeof(unsigned int);

    /* The trailing length word of the record that ends at the cursor. */
    if (BufFileSeek(state->temp_file, 0, -word, SEEK_CUR) != 0) {
        pointer->at_eof = false; /* at the start of the file */
        return nullptr;
    }
    unsigned int len = tstore_read_length(state, false);

    if (pointer->at_eof) {
        /* Coming back from the end: that last record is the answer. */
        pointer->at_eof = false;
    } else {
        /* That record was returned last: the answer is the one before it. */
        if (BufFileSeek(state->temp_file, 0, -((off_t) len + 2 * word), SEEK_CUR) != 0) {
            /* It was the first record: stand before it, at the start of the file. */
            seek_or_fail(state, 0, -((off_t) len + word), SEEK_CUR);
            return nullptr;
        }
        len = tstore_read_length(state, false);
    }

    /* Back to just after the record's leading length word, and read it forward. */
    seek_or_fail(state, 0, -(off_t) len, SEEK_CUR);
    return state->read_back(state, len);
}

/* The active pointer's next (or previous) row; *should_free when it is a fresh copy. */
static void *
tuplestore_gettuple(Tuplestorestate *state, bool forward, bool *should_free)
{
    TupleStoreReadPointer *pointer = &state->read_pointers[state->active_pointer];

    Assert(forward || (pointer->flags & EXECF_BACKWARD) != 0);

    switch (state->state) {
        case TSTORE_IN_MEMORY:
            *should_free = false;
            return gettuple_in_memory(state, pointer, forward);

        case TSTORE_WRITING_FILE:
            /* Nothing follows the end: spare the file the seeks. */
            if (pointer->at_eof && forward)
                return nullptr;
            BufFileTell(state->temp_file, &state->write_segment, &state->write_offset);
            if (!pointer->at_eof)
                seek_or_fail(state, pointer->file_segment, pointer->file_offset, SEEK_SET);
            state->state = TSTORE_READING_FILE;
            [[fallthrough]];

        case TSTORE_READING_FILE:
            *should_free = true;
            if (forward) {
                unsigned int len = tstore_read_length(state, true);
                if (len == 0) {
                    pointer->at_eof = true;
                    return nullptr;
                }
                return state->read_back(state, len);
            }
            return gettuple_backward_from_file(state, pointer);

        default:
            elog(ERROR, "invalid tuplestore state");
            return nullptr;
    }
}

bool
tuplestore_gettupleslot(Tuplestorestate *state, bool forward, bool copy, TupleTableSlot *slot)
{
    bool should_free;
    MinimalTuple tuple = (MinimalTuple) tuplestore_gettuple(state, forward, &should_free);

    if (tuple == nullptr) {
        slot_clear(slot);
        return false;
    }
    if (copy && !should_free) {
        tuple = heap_copy_minimal_tuple(tuple, 0);
        should_free = true;
    }
    ExecStoreMinimalTuple(tuple, slot, should_free);
    return true;
}

bool
tuplestore_advance(Tuplestorestate *state, bool forward)
{
    bool should_free;
    void *tuple = tuplestore_gettuple(state, forward, &should_free);

    if (tuple == nullptr)
        return false;
    if (should_free)
        pfree(tuple);
    return true;
}

bool
tuplestore_skiptuples(Tuplestorestate *state, int64 ntuples, bool forward)
{
    TupleStoreReadPointer *pointer = &state->read_pointers[state->active_pointer];

    Assert(forward || (pointer->flags & EXECF_BACKWARD) != 0);
    if (ntuples <= 0)
        return true;

    if (state->state == TSTORE_IN_MEMORY) {
        if (forward) {
            if (pointer->at_eof)
                return false;
            if (state->tuple_count - pointer->current_index >= ntuples) {
                pointer->current_index += (int) ntuples;
                return true;
            }
            pointer->current_index = state->tuple_count;
            pointer->at_eof = true;
            return false;
        }
        if (pointer->at_eof) {
            pointer->current_index = state->tuple_count;
            pointer->at_eof = false;
            ntuples--;
        }
        if (pointer->current_index - state->first_live > ntuples) {
            pointer->current_index -= (int) ntuples;
            return true;
        }
        pointer->current_index = state->first_live;
        return false;
    }

    /* On file every record must be read to find the next. */
    while (ntuples-- > 0) {
        bool should_free;
        void *tuple = tuplestore_gettuple(state, forward, &should_free);

        if (tuple == nullptr)
            return false;
        if (should_free)
            pfree(tuple);
        CHECK_FOR_INTERRUPTS();
    }
    return true;
}

bool
tuplestore_ateof(Tuplestorestate *state)
{
    return state->read_pointers[state->active_pointer].at_eof;
}

/* ----------------------------------------------------------------
 * Read pointers
 * ----------------------------------------------------------------
 */

void
tuplestore_select_read_pointer(Tuplestorestate *state, int ptr)
{
    Assert(ptr >= 0 && ptr < state->pointer_count);
    if (ptr == state->active_pointer)
        return;

    if (state->state == TSTORE_READING_FILE) {
        TupleStoreReadPointer *old_pointer = &state->read_pointers[state->active_pointer];
        TupleStoreReadPointer *new_pointer = &state->read_pointers[ptr];

        if (!old_pointer->at_eof)
            BufFileTell(state->temp_file, &old_pointer->file_segment, &old_pointer->file_offset);
        if (new_pointer->at_eof)
            seek_or_fail(state, state->write_segment, state->write_offset, SEEK_SET);
        else
            seek_or_fail(state, new_pointer->file_segment, new_pointer->file_offset, SEEK_SET);
    }
    state->active_pointer = ptr;
}

void
tuplestore_copy_read_pointer(Tuplestorestate *state, int srcptr, int destptr)
{
    Assert(srcptr >= 0 && srcptr < state->pointer_count);
    Assert(destptr >= 0 && destptr < state->pointer_count);
    if (srcptr == destptr)
        return;

    TupleStoreReadPointer *source = &state->read_pointers[srcptr];
    TupleStoreReadPointer *destination = &state->read_pointers[destptr];
    bool flags_differ = source->flags != destination->flags;

    *destination = *source;
    if (flags_differ)
        recompute_all_flags(state);

    if (state->state != TSTORE_READING_FILE)
        return;
    if (destptr == state->active_pointer) {
        if (destination->at_eof)
            seek_or_fail(state, state->write_segment, state->write_offset, SEEK_SET);
        else
            seek_or_fail(state, destination->file_segment, destination->file_offset, SEEK_SET);
    } else if (srcptr == state->active_pointer && !destination->at_eof) {
        /* The source's position is the cursor, not its stale saved fields. */
        BufFileTell(state->temp_file, &destination->file_segment, &destination->file_offset);
    }
}

void
tuplestore_rescan(Tuplestorestate *state)
{
    TupleStoreReadPointer *pointer = &state->read_pointers[state->active_pointer];

    Assert(pointer->flags & EXECF_REWIND);
    switch (state->state) {
        case TSTORE_IN_MEMORY:
            pointer->current_index = 0;
            break;
        case TSTORE_WRITING_FILE:
            pointer->file_segment = 0;
            pointer->file_offset = 0;
            break;
        case TSTORE_READING_FILE:
            seek_or_fail(state, 0, 0, SEEK_SET);
            break;
        default:
            elog(ERROR, "invalid tuplestore state");
    }
    pointer->at_eof = false;
}

void
tuplestore_trim(Tuplestorestate *state)
{
    /* File space is never reclaimed, and a rewindable pointer may need every row. */
    if ((state->all_flags & EXECF_REWIND) != 0 || state->state != TSTORE_IN_MEMORY)
        return;

    int oldest = state->tuple_count;
    for (int i = 0; i < state->pointer_count; i++) {
        TupleStoreReadPointer *pointer = &state->read_pointers[i];
        if (!pointer->at_eof)
            oldest = Min(oldest, pointer->current_index);
    }

    /* The row before the oldest position survives: a caller may still show it in a slot. */
    int remove = oldest - 1;
    /* A pointer that read backward into the trimmed rows has nothing newer to release. */
    if (remove <= state->first_live)
        return;
    Assert(remove <= state->tuple_count);

    tstore_note_peak(state);
    for (int i = state->first_live; i < remove; i++) {
        free_memory(state, (int64) GetMemoryChunkSpace(state->tuples[i]));
        pfree(state->tuples[i]);
        state->tuples[i] = nullptr;
    }
    state->first_live = remove;
    state->trimmed = true;

    /* Sliding the array costs its length: only once an eighth of it is dead. */
    if (remove < state->tuple_count / 8)
        return;
    if (remove + 1 == state->tuple_count)
        state->tuples[0] = state->tuples[remove];
    else
        memmove(state->tuples, state->tuples + remove,
                (Size) (state->tuple_count - remove) * sizeof(void *));
    state->first_live = 0;
    state->tuple_count -= remove;
    for (int i = 0; i < state->pointer_count; i++) {
        TupleStoreReadPointer *pointer = &state->read_pointers[i];
        if (!pointer->at_eof)
            pointer->current_index -= remove;
    }
}

/* ----------------------------------------------------------------
 * Clearing, ending, statistics
 * ----------------------------------------------------------------
 */

void
tuplestore_clear(Tuplestorestate *state)
{
    tstore_note_peak(state);
    if (state->temp_file != nullptr) {
        BufFile *file = state->temp_file;
        state->temp_file = nullptr;
        BufFileClose(file);
    }
    MemoryContextReset(state->tuple_context);
    state->mem_available = state->mem_allowed - (int64) GetMemoryChunkSpace(state->tuples);
    state->state = TSTORE_IN_MEMORY;
    state->trimmed = false;
    state->first_live = 0;
    state->tuple_count = 0;
    state->total_tuples = 0;
    for (int i = 0; i < state->pointer_count; i++) {
        state->read_pointers[i].at_eof = false;
        state->read_pointers[i].current_index = 0;
    }
}

void
tuplestore_end(Tuplestorestate *state)
{
    if (state->temp_file != nullptr)
        BufFileClose(state->temp_file);
    MemoryContextDelete(state->tuple_context);
    pfree(state->tuples);
    pfree(state->read_pointers);
    pfree(state);
}

bool
tuplestore_in_memory(Tuplestorestate *state)
{
    return state->state == TSTORE_IN_MEMORY;
}

int64
tuplestore_tuple_count(Tuplestorestate *state)
{
    return state->total_tuples;
}

void
tuplestore_get_stats(Tuplestorestate *state, const char **max_storage_type, int64 *max_space)
{
    tstore_note_peak(state);
    *max_storage_type = state->spilled_ever ? "Disk" : "Memory";
    *max_space = state->peak_space;
}
