/*
 * qz_lsn.cpp
 *    Log positions as text.
 *
 * PLACEHOLDER until the log-position type exists: only the text parser that settings use;
 * the SQL type and its functions come with it.
 */
#include "norvex.h"

#include "utils/qz_lsn.h"

#define MAXQZLSNCOMPONENT 8

XLogRecPtr
qz_lsn_in_internal(const char *str, bool *have_error)
{
    *have_error = false;
    /* Each half: one to eight hexadecimal digits. */
    size_t high_length = strspn(str, "0123456789abcdefABCDEF");
    if (high_length < 1 || high_length > MAXQZLSNCOMPONENT || str[high_length] != '/') {
        *have_error = true;
        return InvalidXLogRecPtr;
    }
    const char *low = str + high_length + 1;
    size_t low_length = strspn(low, "0123456789abcdefABCDEF");
    if (low_length < 1 || low_length > MAXQZLSNCOMPONENT || low[low_length] != '\0') {
        *have_error = true;
        return InvalidXLogRecPtr;
    }
    uint32 high = (uint32) strtoul(str, nullptr, 16);
    uint32 low_value = (uint32) strtoul(low, nullptr, 16);
    return ((uint64) high << 32) | low_value;
}
