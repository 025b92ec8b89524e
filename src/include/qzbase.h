/*
 * qzbase.h
 *    Fundamental definitions included first by every source file of the system, server,
 *    client programs and modules alike: fixed-width integer names, alignment arithmetic,
 *    compiler hints, assertions and the build's version facts.
 *
 * Server code includes norvex.h (which includes this file); client code includes
 * qz_frontend.h. Nothing here allocates or reports errors.
 */
#ifndef QZBASE_H
#define QZBASE_H

#include "qz_config.h"

#include <cerrno>
#include <cfloat>
#include <climits>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <sys/types.h>
#include <unistd.h>

/* ----------------------------------------------------------------
 * Compiler hints
 * ----------------------------------------------------------------
 */
#define qz_attribute_printf(f, a) __attribute__((format(printf, f, a)))
#define qz_attribute_noreturn() __attribute__((noreturn))
#define qz_attribute_unused() __attribute__((unused))
#define qz_attribute_always_inline __attribute__((always_inline)) inline
#define qz_attribute_noinline __attribute__((noinline))
#define qz_attribute_cold __attribute__((cold))
#define qz_attribute_hot __attribute__((hot))
#define qz_attribute_aligned(a) __attribute__((aligned(a)))
#define qz_attribute_packed() __attribute__((packed))
#define qz_noreturn [[noreturn]]

#define likely(x) __builtin_expect((x) != 0, 1)
#define unlikely(x) __builtin_expect((x) != 0, 0)
#define qz_unreachable() __builtin_unreachable()

/* Marks symbols that modules may resolve from the server program. */
#define QZ_EXPORT __attribute__((visibility("default")))

/* ----------------------------------------------------------------
 * Integer types
 * ----------------------------------------------------------------
 */
typedef int8_t int8;
typedef int16_t int16;
typedef int32_t int32;
typedef int64_t int64;
typedef uint8_t uint8;
typedef uint16_t uint16;
typedef uint32_t uint32;
typedef uint64_t uint64;
typedef __int128 int128;
typedef unsigned __int128 uint128;

typedef uint8 bits8;
typedef uint16 bits16;
typedef uint32 bits32;

typedef size_t Size;
typedef unsigned int Index;
typedef signed int Offset;

typedef float float4;
typedef double float8;

#define INT64CONST(x) INT64_C(x)
#define UINT64CONST(x) UINT64_C(x)

#define QZ_INT8_MIN INT8_MIN
#define QZ_INT8_MAX INT8_MAX
#define QZ_UINT8_MAX UINT8_MAX
#define QZ_INT16_MIN INT16_MIN
#define QZ_INT16_MAX INT16_MAX
#define QZ_UINT16_MAX UINT16_MAX
#define QZ_INT32_MIN INT32_MIN
#define QZ_INT32_MAX INT32_MAX
#define QZ_UINT32_MAX UINT32_MAX
#define QZ_INT64_MIN INT64_MIN
#define QZ_INT64_MAX INT64_MAX
#define QZ_UINT64_MAX UINT64_MAX

/* Object identifier of every catalog object. */
typedef unsigned int Oid;
#define InvalidOid ((Oid) 0)
#define OidIsValid(objectId) ((bool) ((objectId) != InvalidOid))

/* Maximum length of an identifier, terminator included. */
#define NAMEDATALEN 64

/* The fixed-size identifier of the SQL type name: zero-terminated and zero-padded. */
typedef struct nameData
{
    char data[NAMEDATALEN];
} NameData;
typedef NameData *Name;

#define NameStr(name) ((name).data)
/* Limits that the module magic block records. */
#define FUNC_MAX_ARGS 100
#define INDEX_MAX_KEYS 32

/* Size of a path buffer; paths are held in canonical form with "/" separators. */
#define MAXQZPATH 1024

/* ----------------------------------------------------------------
 * Alignment
 * ----------------------------------------------------------------
 */
#define ALIGNOF_SHORT 2
#define ALIGNOF_INT 4
#define ALIGNOF_LONG 8
#define ALIGNOF_DOUBLE 8
#define MAXIMUM_ALIGNOF 8
#define QZ_CACHE_LINE_SIZE 64

#define TYPEALIGN(ALIGNVAL, LEN) \
    (((uintptr_t) (LEN) + ((ALIGNVAL) - 1)) & ~((uintptr_t) ((ALIGNVAL) - 1)))
#define SHORTALIGN(LEN) TYPEALIGN(ALIGNOF_SHORT, (LEN))
#define INTALIGN(LEN) TYPEALIGN(ALIGNOF_INT, (LEN))
#define LONGALIGN(LEN) TYPEALIGN(ALIGNOF_LONG, (LEN))
#define DOUBLEALIGN(LEN) TYPEALIGN(ALIGNOF_DOUBLE, (LEN))
#define MAXALIGN(LEN) TYPEALIGN(MAXIMUM_ALIGNOF, (LEN))
#define CACHELINEALIGN(LEN) TYPEALIGN(QZ_CACHE_LINE_SIZE, (LEN))
#define TYPEALIGN_DOWN(ALIGNVAL, LEN) \
    (((uintptr_t) (LEN)) & ~((uintptr_t) ((ALIGNVAL) - 1)))
#define MAXALIGN_DOWN(LEN) TYPEALIGN_DOWN(MAXIMUM_ALIGNOF, (LEN))

/*
 * Results of routines that report success or failure to their caller instead of raising an
 * error (the transport, connection start-up, authentication): STATUS_EOF means the other
 * side went away and nothing needs reporting.
 */
#define STATUS_OK 0
#define STATUS_ERROR (-1)
#define STATUS_EOF (-2)

/* ----------------------------------------------------------------
 * Small helpers
 * ----------------------------------------------------------------
 */
#define lengthof(array) (sizeof(array) / sizeof((array)[0]))
#define Max(x, y) ((x) > (y) ? (x) : (y))
#define Min(x, y) ((x) < (y) ? (x) : (y))
#define CppAsString(identifier) #identifier
#define CppAsString2(x) CppAsString(x)
#define CppConcat(x, y) x##y

#define StaticAssertDecl(condition, message) static_assert(condition, message)
#define StaticAssertStmt(condition, message) static_assert(condition, message)

/* Is the value a power of two (zero is not)? */
#define IS_POWER_OF_TWO(value) ((value) != 0 && ((value) & ((value) - 1)) == 0)

/*
 * Message translation through the message catalogues. gettext_noop marks text that is
 * translated later, where it is used.
 */
#include <libintl.h>
#define gettext_noop(x) (x)
#define _(x) gettext(x)

/* ----------------------------------------------------------------
 * Assertions
 *
 * Assert() is active in builds with USE_ASSERT_CHECKING; a failure reports through
 * ExceptionalCondition, which writes a TRAP line to standard error and aborts.
 * ----------------------------------------------------------------
 */
qz_noreturn void ExceptionalCondition(const char *condition_text, const char *file_name,
                                      int line_number);

#ifdef USE_ASSERT_CHECKING
#define Assert(condition)                                                  \
    do {                                                                   \
        if (unlikely(!(condition)))                                        \
            ExceptionalCondition(#condition, __FILE__, __LINE__);          \
    } while (0)
#define AssertMacro(condition) \
    ((void) (likely(condition) || (ExceptionalCondition(#condition, __FILE__, __LINE__), 0)))
#define AssertPointerAlignment(ptr, bndr) \
    Assert(TYPEALIGN(bndr, (uintptr_t) (ptr)) == (uintptr_t) (ptr))
#else
#define Assert(condition) ((void) true)
#define AssertMacro(condition) ((void) true)
#define AssertPointerAlignment(ptr, bndr) ((void) true)
#endif

#include "port.h"

#endif /* QZBASE_H */
