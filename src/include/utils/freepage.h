/*
 * utils/freepage.h
 *    The free-page manager: which 4,096-byte pages of a memory range are free, kept inside
 *    the free pages themselves.
 *
 * The manager is a fixed header placed anywhere (typically inside the range it manages);
 * free runs of pages are found by size through free lists and by position through a B-tree
 * whose pages are taken from the managed pages. Every link is a relative pointer from the
 * base address given at initialisation, so processes that map the range at different
 * addresses can all use it. Callers serialise all calls on one manager.
 */
#ifndef UTILS_FREEPAGE_H
#define UTILS_FREEPAGE_H

#define FPM_PAGE_SIZE 4096

/* Free list i holds runs of exactly i + 1 pages; the last one holds the longer runs. */
#define FPM_NUM_FREELISTS 129

/* Pages needed for a number of bytes. */
#define fpm_size_to_pages(size) (((size) + FPM_PAGE_SIZE - 1) / FPM_PAGE_SIZE)

/* A relative pointer: 0 for none, else the target's offset from the base plus 1. */
typedef uint64 FreePageRelptr;

typedef struct FreePageManager
{
    FreePageRelptr self_offset;   /* the manager itself: gives the base back */
    FreePageRelptr btree_root;    /* root page of the B-tree, 0 when none */
    FreePageRelptr recycle_list;  /* spare B-tree pages */
    uint32 btree_depth;           /* 0 = no B-tree (at most one run, the singleton) */
    uint32 recycle_count;
    Size singleton_first_page;
    Size singleton_pages;         /* 0 = no run */
    Size contiguous_pages;        /* the longest free run, unless stale */
    bool contiguous_pages_stale;
    FreePageRelptr free_lists[FPM_NUM_FREELISTS];
} FreePageManager;

/* The longest free run; always current after FreePageManagerPut and FreePageManagerGet. */
#define fpm_largest(fpm) ((fpm)->contiguous_pages)

void FreePageManagerInitialize(FreePageManager *fpm, char *base);
/* Takes a run of exactly page_count consecutive pages; false when none is long enough. */
bool FreePageManagerGet(FreePageManager *fpm, Size page_count, Size *first_page);
/* Gives back page_count >= 1 pages that are not free yet. */
void FreePageManagerPut(FreePageManager *fpm, Size first_page, Size page_count);
/* A description of the manager's state, in the current memory context. */
char *FreePageManagerDump(FreePageManager *fpm);

#endif /* UTILS_FREEPAGE_H */
