/*
 * fixture_module.cpp
 *    A loadable module for the tests of the module loader, built in several variants that
 *    differ in their magic block (FIXTURE_VARIANT, below) or in whether their initialisation
 *    fails once.
 *
 * The module links against nothing: the server functions it calls (the rendezvous variables,
 * error reporting) are resolved from the test program when the module is loaded. Its
 * _QZ_init counts its runs in a rendezvous variable named after the variant.
 */
#include "norvex.h"

#include "fmgr.h"

#define VARIANT_GOOD 0
#define VARIANT_NO_MAGIC 1
#define VARIANT_VERSION_1700 2
#define VARIANT_VERSION_906 3
#define VARIANT_ABI 4
#define VARIANT_NAMEDATALEN 5
#define VARIANT_LIMITS 6
#define VARIANT_LENGTH 7
#define VARIANT_PADDING 8
#define VARIANT_INIT_FAILS_ONCE 9

#ifndef FIXTURE_VARIANT
#define FIXTURE_VARIANT VARIANT_GOOD
#endif

#if FIXTURE_VARIANT == VARIANT_GOOD
QZ_MODULE_MAGIC_EXT("fmgr_fixture", "1.0");
#elif FIXTURE_VARIANT != VARIANT_NO_MAGIC
/* The server's block, with the one difference the variant is about. */
extern "C" QZ_EXPORT const ModuleMagicBlock *Qz_magic_func(void);

const ModuleMagicBlock *
Qz_magic_func(void)
{
    static ModuleMagicBlock block = QZ_MODULE_MAGIC_DATA("fmgr_fixture", "1.0");

#if FIXTURE_VARIANT == VARIANT_VERSION_1700
    block.version = 1700;
#elif FIXTURE_VARIANT == VARIANT_VERSION_906
    block.version = 906;
#elif FIXTURE_VARIANT == VARIANT_ABI
    memset(block.abi_extra, 0, sizeof(block.abi_extra));
    strcpy(block.abi_extra, "Other edition 18");
#elif FIXTURE_VARIANT == VARIANT_NAMEDATALEN
    block.namedatalen = 32;
#elif FIXTURE_VARIANT == VARIANT_LIMITS
    block.func_max_args = 50;
    block.float8_by_value = 0;
#elif FIXTURE_VARIANT == VARIANT_LENGTH
    block.length = 64;
#elif FIXTURE_VARIANT == VARIANT_PADDING
    block.abi_extra[sizeof(block.abi_extra) - 1] = 'x';
#endif
    return &block;
}
#endif

extern "C" QZ_EXPORT void _QZ_init(void);

void
_QZ_init(void)
{
    void **runs = find_rendezvous_variable("fmgr fixture " CppAsString2(FIXTURE_VARIANT));

    *runs = (void *) ((intptr_t) *runs + 1);
#if FIXTURE_VARIANT == VARIANT_INIT_FAILS_ONCE
    if ((intptr_t) *runs == 1)
        ereport(ERROR, errmsg("fixture initialisation failed"));
#endif
}

/* A SQL-callable function with its information record. */
QZ_FUNCTION_INFO_V1(fixture_add);

Datum
fixture_add(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_INT32(QZ_GETARG_INT32(0) + QZ_GETARG_INT32(1));
}

/* A function without an information record. */
extern "C" QZ_EXPORT Datum fixture_without_info(QZ_FUNCTION_ARGS);

Datum
fixture_without_info(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_INT32(0);
}

/* Information records of the wrong version and none at all. */
extern "C" QZ_EXPORT const FunctionInfoRecord *qz_finfo_fixture_version_2(void);
extern "C" QZ_EXPORT const FunctionInfoRecord *qz_finfo_fixture_null_info(void);

const FunctionInfoRecord *
qz_finfo_fixture_version_2(void)
{
    static const FunctionInfoRecord info = {2};
    return &info;
}

const FunctionInfoRecord *
qz_finfo_fixture_null_info(void)
{
    return nullptr;
}
