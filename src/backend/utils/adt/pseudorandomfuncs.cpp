/*
 * pseudorandomfuncs.cpp
 *    The SQL functions that draw pseudo-random numbers: uniform and normal float8, uniform
 *    integers and numerics in a range, and setseed, which makes the sequence repeatable.
 *
 * They share one generator that belongs to these functions alone, so that seeding it (SET
 * seed or setseed) makes exactly their sequence repeatable and nothing else in the process
 * draws from it in between. Invariants:
 *  - every draw happens on a seeded state: the first draw of a process seeds it from the
 *    strong random source (or the clock and process id when that fails), unless setseed
 *    came first;
 *  - the state lives for the process and is never reset by the system; only setseed
 *    overwrites it.
 */
#include "norvex.h"

#include <cmath>

#include "common/qz_prng.h"
#include "miscadmin.h"
#include "utils/fmgrprotos.h"
#include "utils/numeric.h"
#include "utils/timestamp.h"

static PrngState random_state;
static bool random_state_seeded = false;

static void
ensure_random_state_seeded(void)
{
    if (likely(random_state_seeded))
        return;

    if (qz_strong_random(&random_state, sizeof(random_state))) {
        /* Sixteen zero bytes are possible, and the generator cannot leave that state. */
        qz_prng_seed_check(&random_state);
    } else {
        uint64 seed = (uint64) GetCurrentTimestamp() ^ ((uint64) MyProcPid << 32);
        qz_prng_seed(&random_state, seed);
    }
    random_state_seeded = true;
}

static void
check_random_bounds(bool in_order)
{
    if (!in_order)
        ereport(ERROR, errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                errmsg("lower bound must be less than or equal to upper bound"));
}

Datum
setseed(QZ_FUNCTION_ARGS)
{
    float8 seed = QZ_GETARG_FLOAT8(0);

    if (std::isnan(seed) || seed < -1 || seed > 1)
        ereport(ERROR, errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                errmsg("setseed parameter %g is out of allowed range [-1,1]", seed));
    qz_prng_fseed(&random_state, seed);
    random_state_seeded = true;
    QZ_RETURN_VOID();
}

/* A float8 in [0, 1). */
Datum
drandom(QZ_FUNCTION_ARGS)
{
    ensure_random_state_seeded();
    QZ_RETURN_FLOAT8(qz_prng_double(&random_state));
}

/* A float8 normally distributed with the given mean and standard deviation. */
Datum
drandom_normal(QZ_FUNCTION_ARGS)
{
    float8 mean = QZ_GETARG_FLOAT8(0);
    float8 deviation = QZ_GETARG_FLOAT8(1);

    ensure_random_state_seeded();
    QZ_RETURN_FLOAT8(deviation * qz_prng_double_normal(&random_state) + mean);
}

/* A uniform integer in [low, high]. */
Datum
int4random(QZ_FUNCTION_ARGS)
{
    int32 low = QZ_GETARG_INT32(0);
    int32 high = QZ_GETARG_INT32(1);

    check_random_bounds(low <= high);
    ensure_random_state_seeded();
    QZ_RETURN_INT32((int32) qz_prng_int64_range(&random_state, low, high));
}

Datum
int8random(QZ_FUNCTION_ARGS)
{
    int64 low = QZ_GETARG_INT64(0);
    int64 high = QZ_GETARG_INT64(1);

    check_random_bounds(low <= high);
    ensure_random_state_seeded();
    QZ_RETURN_INT64(qz_prng_int64_range(&random_state, low, high));
}

/* A uniform numeric in [low, high] at the larger scale of the two; random_numeric checks them. */
Datum
numeric_random(QZ_FUNCTION_ARGS)
{
    Numeric low = QZ_GETARG_NUMERIC(0);
    Numeric high = QZ_GETARG_NUMERIC(1);

    ensure_random_state_seeded();
    QZ_RETURN_NUMERIC(random_numeric(&random_state, low, high));
}
