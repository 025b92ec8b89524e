/*
 * qsort_interruptible.cpp
 *    The system's quicksort with an interrupt check at every step of its passes, for sorts
 *    in the server that can run long enough for a user to cancel them.
 */
#include "norvex.h"

#include "miscadmin.h"
#include "port/qsort_impl.h"
#include "utils/sortsupport.h"

namespace {

struct InterruptibleComparator
{
    int (*cmp)(const void *a, const void *b, void *arg);
    void *arg;

    int operator()(const char *a, const char *b) const { return cmp(a, b, arg); }
};

struct InterruptCheck
{
    void operator()() const { CHECK_FOR_INTERRUPTS(); }
};

} // namespace

void
qsort_interruptible(void *base, size_t nel, size_t elsize,
                    int (*cmp)(const void *a, const void *b, void *arg), void *arg)
{
    sort_elements((char *) base, nel, elsize, InterruptibleComparator{cmp, arg},
                  InterruptCheck{});
}
