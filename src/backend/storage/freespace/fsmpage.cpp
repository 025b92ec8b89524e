/*
 * fsmpage.cpp
 *    One page of the free-space map: a max-tree of one-byte categories (see
 *    storage/fsm_internals.h), updated along the path to node 0 and searched from a
 *    per-page hint so that successive searches spread over the page.
 *
 * The map is not logged and may be torn or stale: every operation tolerates an inner node
 * that disagrees with its children, and a search that meets one rebuilds the page.
 */
#include "norvex.h"

#include "storage/bufmgr.h"
#include "storage/fsm_internals.h"

static inline int
leftchild(int node)
{
    return 2 * node + 1;
}

static inline int
parentof(int node)
{
    return (node - 1) / 2;
}

/* The larger of the node's children that lie inside the page (0 if none). */
static inline uint8
children_max(const FSMPage fsmpage, int node)
{
    int left = leftchild(node);
    uint8 value = 0;
    if (left < NODES_PER_PAGE)
        value = fsmpage->fp_nodes[left];
    if (left + 1 < NODES_PER_PAGE)
        value = Max(value, fsmpage->fp_nodes[left + 1]);
    return value;
}

bool
fsm_set_avail(Page page, int slot, uint8 value)
{
    FSMPage fsmpage = fsm_page_contents(page);
    int node = NON_LEAF_NODES + slot;

    Assert(slot >= 0 && slot < SLOTS_PER_MAP_PAGE);
    if (fsmpage->fp_nodes[node] == value && value <= fsmpage->fp_nodes[0])
        return false;
    fsmpage->fp_nodes[node] = value;

    do {
        node = parentof(node);
        uint8 new_value = children_max(fsmpage, node);
        if (fsmpage->fp_nodes[node] == new_value)
            break;
        fsmpage->fp_nodes[node] = new_value;
    } while (node > 0);

    /* An inner node that overstated its children stopped the climb: repair the page. */
    if (value > fsmpage->fp_nodes[0])
        fsm_rebuild_page(page);
    return true;
}

uint8
fsm_get_avail(Page page, int slot)
{
    Assert(slot >= 0 && slot < SLOTS_PER_MAP_PAGE);
    return fsm_page_contents(page)->fp_nodes[NON_LEAF_NODES + slot];
}

uint8
fsm_get_max_avail(Page page)
{
    return fsm_page_contents(page)->fp_nodes[0];
}

/*
 * One step right and up: the parent of the right neighbour, wrapping to the start of the
 * level when the neighbour is the first node of the next level. Each step doubles the span
 * examined, so the search is logarithmic.
 */
static inline int
StepRightAndUp(int node)
{
    int next = node + 1;
    if (((next + 1) & next) == 0)
        next = parentof(next);
    return parentof(next);
}

int
fsm_search_avail(Buffer buf, uint8 minvalue, bool advancenext, bool exclusive_lock_held)
{
    Page page = BufferGetPage(buf);
    FSMPage fsmpage = fsm_page_contents(page);

    for (;;) {
        if (fsmpage->fp_nodes[0] < minvalue)
            return -1;

        /* The hint may be torn (written under a shared lock): sanitise it. */
        int target = fsmpage->fp_next_slot;
        if (target < 0 || target >= SLOTS_PER_MAP_PAGE)
            target = 0;
        int node = NON_LEAF_NODES + target;

        while (node > 0 && fsmpage->fp_nodes[node] < minvalue)
            node = StepRightAndUp(node);

        bool corrupt = false;
        while (node < NON_LEAF_NODES) {
            int child = leftchild(node);
            if (child < NODES_PER_PAGE && fsmpage->fp_nodes[child] >= minvalue) {
                node = child;
                continue;
            }
            child++;
            if (child < NODES_PER_PAGE && fsmpage->fp_nodes[child] >= minvalue) {
                node = child;
                continue;
            }
            corrupt = true;
            break;
        }

        if (!corrupt) {
            int slot = node - NON_LEAF_NODES;
            fsmpage->fp_next_slot = slot + (advancenext ? 1 : 0);
            return slot;
        }

        /* An inner node promised more than its children hold. */
        RelFileLocator rlocator;
        ForkNumber fork;
        BlockNumber blknum;
        BufferGetTag(buf, &rlocator, &fork, &blknum);
        elog(DEBUG1, "fixing corrupt FSM block %u, relation %u/%u/%u", blknum, rlocator.spcOid,
             rlocator.dbOid, rlocator.relNumber);
        if (!exclusive_lock_held) {
            LockBuffer(buf, BUF_LOCK_UNLOCK);
            LockBuffer(buf, BUF_LOCK_EXCLUSIVE);
            exclusive_lock_held = true;
        }
        fsm_rebuild_page(page);
        MarkBufferDirtyHint(buf, false);
    }
}

bool
fsm_truncate_avail(Page page, int nslots)
{
    FSMPage fsmpage = fsm_page_contents(page);
    bool changed = false;

    for (int node = NON_LEAF_NODES + nslots; node < NODES_PER_PAGE; node++) {
        if (fsmpage->fp_nodes[node] != 0) {
            fsmpage->fp_nodes[node] = 0;
            changed = true;
        }
    }
    if (changed)
        fsm_rebuild_page(page);
    return changed;
}

bool
fsm_rebuild_page(Page page)
{
    FSMPage fsmpage = fsm_page_contents(page);
    bool changed = false;

    for (int node = NON_LEAF_NODES - 1; node >= 0; node--) {
        uint8 new_value = children_max(fsmpage, node);
        if (fsmpage->fp_nodes[node] != new_value) {
            fsmpage->fp_nodes[node] = new_value;
            changed = true;
        }
    }
    return changed;
}
