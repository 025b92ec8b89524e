/*
 * port/qz_qsort.h
 *    The system's own in-memory sort and binary search, used instead of the C library's so
 *    that every program sorts with the same algorithm and the same treatment of equal keys.
 *
 * qz_qsort and qsort_arg share one quicksort (not stable; comparators must give consistent
 * answers and may see the same pair more than once); qsort_arg hands its extra argument to
 * every comparator call unchanged. Neither allocates; recursion depth is bounded by the
 * logarithm of the element count.
 */
#ifndef PORT_QZ_QSORT_H
#define PORT_QZ_QSORT_H

typedef int (*qsort_comparator)(const void *a, const void *b);
typedef int (*qsort_arg_comparator)(const void *a, const void *b, void *arg);

void qz_qsort(void *base, size_t n, size_t size, qsort_comparator cmp);
void qsort_arg(void *base, size_t n, size_t size, qsort_arg_comparator cmp, void *arg);

/*
 * An element of the sorted array for which cmp(key, element, arg) is zero (whichever is
 * probed first among equal ones), or null.
 */
void *bsearch_arg(const void *key, const void *base, size_t n, size_t size,
                  qsort_arg_comparator cmp, void *arg);

/* Comparator for arrays of string pointers: byte-wise, as unsigned bytes. */
int qz_qsort_strcmp(const void *a, const void *b);

#endif /* PORT_QZ_QSORT_H */
