/*
 * storage/fsm_internals.h
 *    The layout of a free-space map page and the operations on one page image.
 *
 * After the standard page header, a 4-byte next-slot hint and 8,164 one-byte nodes forming
 * a complete binary tree stored as an array: node i has children 2i+1 and 2i+2. Nodes
 * 0-4,094 are inner nodes, each the larger of its children (a child beyond the array does
 * not count); nodes 4,095-8,163 are the leaves, one per slot. Node 0 is the page's maximum.
 */
#ifndef STORAGE_FSM_INTERNALS_H
#define STORAGE_FSM_INTERNALS_H

#include "storage/buf.h"
#include "storage/bufpage.h"

typedef struct FSMPageData
{
    int32 fp_next_slot; /* where the next search starts; any value is sanitised */
    uint8 fp_nodes[1];  /* NODES_PER_PAGE entries */
} FSMPageData;

typedef FSMPageData *FSMPage;

#define NODES_PER_PAGE (BLCKSZ - SizeOfPageHeaderData - (int) offsetof(FSMPageData, fp_nodes))
#define NON_LEAF_NODES (BLCKSZ / 2 - 1)
#define SLOTS_PER_MAP_PAGE (NODES_PER_PAGE - NON_LEAF_NODES)

/* The largest request a heap page can satisfy, and the category of a whole free page. */
#define MAX_REQUEST_BYTES 8160

static inline FSMPage
fsm_page_contents(Page page)
{
    return (FSMPage) (page + SizeOfPageHeaderData);
}

/* Categories: free bytes recorded in steps of 32, never overstating the space. */
uint8 AvailToCategory(Size avail);
Size CategoryToAvail(uint8 cat);
uint8 fsm_space_needed_to_cat(Size needed);

bool fsm_set_avail(Page page, int slot, uint8 value);
uint8 fsm_get_avail(Page page, int slot);
uint8 fsm_get_max_avail(Page page);
int fsm_search_avail(Buffer buf, uint8 minvalue, bool advancenext, bool exclusive_lock_held);
bool fsm_truncate_avail(Page page, int nslots);
bool fsm_rebuild_page(Page page);

/* A map page's place in the three-level tree, and its block in the map fork. */
typedef struct MapAddress
{
    int level;           /* 0 bottom, 2 root */
    uint32 logpageno;    /* page number within the level */
} MapAddress;

BlockNumber MapPageBlockNumber(MapAddress addr);

#endif /* STORAGE_FSM_INTERNALS_H */
