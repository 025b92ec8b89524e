/*
 * qsort.cpp
 *    The system's quicksort behind qz_qsort and qsort_arg, and the string-pointer comparator.
 *    The algorithm itself is in port/qsort_impl.h, shared with the server's interruptible sort.
 */
#ifndef QZ_FRONTEND
#include "norvex.h"
#else
#include "qz_frontend.h"
#endif

#include "port/qsort_impl.h"
#include "port/qz_qsort.h"

namespace {

/* The comparator of qz_qsort. */
struct PlainComparator
{
    qsort_comparator cmp;

    int operator()(const char *a, const char *b) const { return cmp(a, b); }
};

/* The comparator of qsort_arg, with the caller's argument. */
struct ArgComparator
{
    qsort_arg_comparator cmp;
    void *arg;

    int operator()(const char *a, const char *b) const { return cmp(a, b, arg); }
};

} // namespace

void
qz_qsort(void *base, size_t n, size_t size, qsort_comparator cmp)
{
    sort_elements((char *) base, n, size, PlainComparator{cmp}, QsortNoPause{});
}

void
qsort_arg(void *base, size_t n, size_t size, qsort_arg_comparator cmp, void *arg)
{
    sort_elements((char *) base, n, size, ArgComparator{cmp, arg}, QsortNoPause{});
}

int
qz_qsort_strcmp(const void *a, const void *b)
{
    return strcmp(*(const char *const *) a, *(const char *const *) b);
}
