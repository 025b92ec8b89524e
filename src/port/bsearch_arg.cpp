/*
 * bsearch_arg.cpp
 *    Binary search over a sorted array with a comparator that receives a caller argument,
 *    the counterpart of qsort_arg.
 *
 * The comparator is called as cmp(key, element, arg); the array must be sorted consistently
 * with it. Among several equal elements, whichever is probed first is returned.
 */
#ifndef QZ_FRONTEND
#include "norvex.h"
#else
#include "qz_frontend.h"
#endif

#include "port/qz_qsort.h"

void *
bsearch_arg(const void *key, const void *base, size_t n, size_t size,
            qsort_arg_comparator cmp, void *arg)
{
    const char *first = (const char *) base;

    /* Invariant: if a match exists, it lies among the n elements starting at first. */
    for (; n > 0; n /= 2) {
        const char *probe = first + (n / 2) * size;
        const int c = cmp(key, probe, arg);

        if (c == 0)
            return (void *) probe;
        if (c > 0) {
            first = probe + size;
            n--;
        }
    }
    return nullptr;
}
