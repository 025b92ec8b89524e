/*
 * qsort.cpp
 *    The system's quicksort behind qz_qsort and qsort_arg, and the string-pointer comparator.
 *
 * One algorithm serves both entry points: it is written once over a comparator object, so
 * the two-argument and the three-argument comparators are each called directly, with no
 * adapter call per comparison.
 *
 * Invariants kept by the sort:
 *  - nothing is allocated: exchanges swap the elements in place;
 *  - every range first gets a presorted check, so an ordered range costs n - 1 comparisons;
 *  - after partitioning, elements equal to the pivot sit in the middle and are never looked
 *    at again; only the smaller part is sorted recursively and the larger one by looping,
 *    so the stack depth stays within log2(n) frames whatever the input.
 */
#ifndef QZ_FRONTEND
#include "norvex.h"
#else
#include "qz_frontend.h"
#endif

#include "port/qz_qsort.h"

/* Exchanges `bytes` bytes between two non-overlapping places, a word at a time. */
static inline void
swap_bytes(char *a, char *b, size_t bytes)
{
    for (; bytes >= 8; bytes -= 8, a += 8, b += 8) {
        uint64 word_a, word_b;
        memcpy(&word_a, a, 8);
        memcpy(&word_b, b, 8);
        memcpy(a, &word_b, 8);
        memcpy(b, &word_a, 8);
    }
    for (; bytes > 0; bytes--, a++, b++) {
        char byte = *a;
        *a = *b;
        *b = byte;
    }
}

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

template <typename Comparator>
static inline char *
median_of_three(char *a, char *b, char *c, const Comparator &cmp)
{
    if (cmp(a, b) < 0)
        return cmp(b, c) < 0 ? b : (cmp(a, c) < 0 ? c : a);
    return cmp(b, c) > 0 ? b : (cmp(a, c) < 0 ? a : c);
}

template <typename Comparator>
static void
sort_elements(char *a, size_t n, size_t es, const Comparator &cmp)
{
    for (;;) {
        /* Short ranges: insertion sort. */
        if (n < 7) {
            for (char *pm = a + es; pm < a + n * es; pm += es) {
                for (char *pl = pm; pl > a && cmp(pl - es, pl) > 0; pl -= es)
                    swap_bytes(pl, pl - es, es);
            }
            return;
        }

        /* Already in order: nothing to do. */
        bool presorted = true;
        for (char *pm = a + es; pm < a + n * es; pm += es) {
            if (cmp(pm - es, pm) > 0) {
                presorted = false;
                break;
            }
        }
        if (presorted)
            return;

        /* Pivot: the middle; median of three from 8 elements, of three medians above 40. */
        char *pm = a + (n / 2) * es;
        if (n > 7) {
            char *pl = a;
            char *pn = a + (n - 1) * es;
            if (n > 40) {
                const size_t d = (n / 8) * es;
                pl = median_of_three(pl, pl + d, pl + 2 * d, cmp);
                pm = median_of_three(pm - d, pm, pm + d, cmp);
                pn = median_of_three(pn - 2 * d, pn - d, pn, cmp);
            }
            pm = median_of_three(pl, pm, pn, cmp);
        }
        swap_bytes(a, pm, es);

        /*
         * Three-way partition against the pivot at a: equal elements are gathered at both
         * ends ([a + es, pa) and (pd, end)), smaller ones in [pa, pb), larger ones in (pc, pd].
         */
        char *pa = a + es;
        char *pb = pa;
        char *pc = a + (n - 1) * es;
        char *pd = pc;
        for (;;) {
            int r;
            while (pb <= pc && (r = cmp(pb, a)) <= 0) {
                if (r == 0) {
                    swap_bytes(pa, pb, es);
                    pa += es;
                }
                pb += es;
            }
            while (pb <= pc && (r = cmp(pc, a)) >= 0) {
                if (r == 0) {
                    swap_bytes(pc, pd, es);
                    pd -= es;
                }
                pc -= es;
            }
            if (pb > pc)
                break;
            swap_bytes(pb, pc, es);
            pb += es;
            pc -= es;
        }

        /* Move the equal elements from both ends to the middle. */
        char *end = a + n * es;
        size_t moved = Min((size_t) (pa - a), (size_t) (pb - pa));
        swap_bytes(a, pb - moved, moved);
        moved = Min((size_t) (pd - pc), (size_t) (end - pd) - es);
        swap_bytes(pb, end - moved, moved);

        /* Recurse into the smaller part (the left one on a tie), loop on the larger. */
        const size_t left_bytes = pb - pa;
        const size_t right_bytes = pd - pc;
        if (left_bytes <= right_bytes) {
            if (left_bytes > es)
                sort_elements(a, left_bytes / es, es, cmp);
            if (right_bytes <= es)
                return;
            a = end - right_bytes;
            n = right_bytes / es;
        } else {
            if (right_bytes > es)
                sort_elements(end - right_bytes, right_bytes / es, es, cmp);
            if (left_bytes <= es)
                return;
            n = left_bytes / es;
        }
    }
}

void
qz_qsort(void *base, size_t n, size_t size, qsort_comparator cmp)
{
    sort_elements((char *) base, n, size, PlainComparator{cmp});
}

void
qsort_arg(void *base, size_t n, size_t size, qsort_arg_comparator cmp, void *arg)
{
    sort_elements((char *) base, n, size, ArgComparator{cmp, arg});
}

int
qz_qsort_strcmp(const void *a, const void *b)
{
    return strcmp(*(const char *const *) a, *(const char *const *) b);
}
