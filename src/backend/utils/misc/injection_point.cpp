/*
 * injection_point.cpp
 *    Injection points, which this build does not support: attaching, detaching, loading,
 *    running and asking about a point all raise an ERROR, and the points take no shared
 *    memory.
 */
#include "norvex.h"

#include "utils/injection_point.h"

static void
report_unsupported(void)
{
    elog(ERROR, "Injection points are not supported by this build");
}

void
InjectionPointAttach(const char *name, const char *library, const char *function,
                     const void *private_data, int private_data_size)
{
    elog(ERROR, "injection points are not supported by this build");
}

bool
InjectionPointDetach(const char *name)
{
    report_unsupported();
    return false;
}

void
InjectionPointLoad(const char *name)
{
    report_unsupported();
}

void
InjectionPointRun(const char *name, void *arg)
{
    report_unsupported();
}

void
InjectionPointCached(const char *name, void *arg)
{
    report_unsupported();
}

bool
IsInjectionPointAttached(const char *name)
{
    report_unsupported();
    return false;
}

Size
InjectionPointShmemSize(void)
{
    return 0;
}

void
InjectionPointShmemInit(void)
{
}
