/*
 * port/qsort_impl.h
 *    The one quicksort behind qz_qsort, qsort_arg and the server's interruptible sort,
 *    written once over a comparator object and a pause object, so that each entry point
 *    calls its comparator directly and the server's sort can stop for an interrupt.
 *
 * Invariants kept by the sort:
 *  - nothing is allocated: exchanges swap the elements in place;
 *  - every range first gets a presorted check, so an ordered range costs n - 1 comparisons;
 *  - after partitioning, elements equal to the pivot sit in the middle and are never looked
 *    at again; only the smaller part is sorted recursively and the larger one by looping,
 *    so the stack depth stays within log2(n) frames whatever the input.
 *
 * pause() is called before each range, at each step of the presorted check and after each
 * element the partition passes; it may throw (a query cancel), which leaves the same
 * elements in some order. Include only from the sort entry points.
 */
#ifndef PORT_QSORT_IMPL_H
#define PORT_QSORT_IMPL_H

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

/* The pause of sorts that cannot be interrupted. */
struct QsortNoPause
{
    void operator()() const {}
};

template <typename Comparator>
static inline char *
median_of_three(char *a, char *b, char *c, const Comparator &cmp)
{
    if (cmp(a, b) < 0)
        return cmp(b, c) < 0 ? b : (cmp(a, c) < 0 ? c : a);
    return cmp(b, c) > 0 ? b : (cmp(a, c) < 0 ? a : c);
}

template <typename Comparator, typename Pause>
static void
sort_elements(char *a, size_t n, size_t es, const Comparator &cmp, const Pause &pause)
{
    for (;;) {
        pause();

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
            pause();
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
                pause();
            }
            while (pb <= pc && (r = cmp(pc, a)) >= 0) {
                if (r == 0) {
                    swap_bytes(pc, pd, es);
                    pd -= es;
                }
                pc -= es;
                pause();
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
                sort_elements(a, left_bytes / es, es, cmp, pause);
            if (right_bytes <= es)
                return;
            a = end - right_bytes;
            n = right_bytes / es;
        } else {
            if (right_bytes > es)
                sort_elements(end - right_bytes, right_bytes / es, es, cmp, pause);
            if (left_bytes <= es)
                return;
            n = left_bytes / es;
        }
    }
}

#endif /* PORT_QSORT_IMPL_H */
