/*
 * freepage.cpp
 *    The free-page manager: free runs of 4,096-byte pages, recorded inside the free pages.
 *
 * A run is a maximal range of consecutive free pages. Its first page starts with a leader
 * (magic, length, list links) that puts it on the free list for its length: lists 0-127 hold
 * runs of exactly 1-128 pages, list 128 every longer run. While there is only one run it
 * is the singleton, held in the manager's header. A second, separate run creates a B-tree
 * keyed by first page, whose pages are taken from the free pages and given back through
 * the recycle list; the tree lets a returned run find its neighbours and merge with them.
 *
 * Invariants between calls: every run has exactly one leader and sits on the list for its
 * length; with a B-tree, every run has exactly one leaf key; no two runs are adjacent;
 * B-tree pages and recycled pages are not free pages; an internal key's first page equals
 * the first key of its child's subtree.
 *
 * Every link is a relative pointer from the base (0 none, else offset + 1), so the manager
 * works wherever a process maps the range. Callers serialise all calls on one manager.
 */
#include "norvex.h"

#include "lib/stringinfo.h"
#include "miscadmin.h"
#include "utils/freepage.h"

#define FREE_RUN_LEADER_MAGIC 0xEA4020F0
#define FREE_TREE_LEAF_MAGIC 0x98EAE728
#define FREE_TREE_INTERNAL_MAGIC 0x19AA32C9

/* The first bytes of every free run (and of every page on the recycle list). */
typedef struct FreeRunLeader
{
    uint32 magic;
    Size page_count;
    FreePageRelptr prev;
    FreePageRelptr next;
} FreeRunLeader;

typedef struct FreeRunTreeHeader
{
    uint32 magic;      /* leaf or internal */
    Size used;         /* keys in use */
    FreePageRelptr parent;
} FreeRunTreeHeader;

typedef struct FreeRunLeafKey
{
    Size first_page;
    Size page_count;
} FreeRunLeafKey;

typedef struct FreeRunInternalKey
{
    Size first_page;        /* lowest first page under the child */
    FreePageRelptr child;
} FreeRunInternalKey;

#define FPM_KEYS_PER_PAGE ((FPM_PAGE_SIZE - sizeof(FreeRunTreeHeader)) / sizeof(FreeRunLeafKey))

typedef struct FreeRunTreePage
{
    FreeRunTreeHeader header;
    union
    {
        FreeRunLeafKey leaf[FPM_KEYS_PER_PAGE];
        FreeRunInternalKey internal[FPM_KEYS_PER_PAGE];
    } keys;
} FreeRunTreePage;

StaticAssertDecl(sizeof(FreePageManager) == 1096, "free-page manager layout");
StaticAssertDecl(sizeof(FreeRunTreeHeader) == 24, "B-tree page header layout");
StaticAssertDecl(FPM_KEYS_PER_PAGE == 254, "keys per B-tree page");
StaticAssertDecl(sizeof(FreeRunTreePage) <= FPM_PAGE_SIZE, "B-tree page fits a page");

/* Pages below a third full try to merge with a sibling. */
#define FPM_MERGE_BELOW (FPM_KEYS_PER_PAGE / 3)

/* Where a first page belongs in the tree. */
typedef struct TreeSearchResult
{
    FreeRunTreePage *page;   /* the leaf */
    Size index;              /* insertion index in it */
    bool found;              /* the key at index has exactly that first page */
    Size splits_needed;      /* full pages from the leaf up, plus one for a new root */
} TreeSearchResult;

static Size put_internal(FreePageManager *fpm, Size first_page, Size page_count, bool soft);
static bool take_pages(FreePageManager *fpm, Size page_count, Size *first_page);
static void tree_remove_page(FreePageManager *fpm, FreeRunTreePage *page);

/* ---------------------------------------------------------------- addressing */

static inline char *
fpm_base(FreePageManager *fpm)
{
    return (char *) fpm - (fpm->self_offset - 1);
}

static inline void *
relptr_access(char *base, FreePageRelptr pointer)
{
    return pointer == 0 ? nullptr : base + (pointer - 1);
}

static inline FreePageRelptr
relptr_make(char *base, const void *target)
{
    return target == nullptr ? 0 : (FreePageRelptr) ((const char *) target - base) + 1;
}

static inline void *
page_address(char *base, Size page)
{
    return base + page * FPM_PAGE_SIZE;
}

static inline Size
page_number(char *base, const void *address)
{
    Assert(((const char *) address - base) % FPM_PAGE_SIZE == 0);
    return (Size) ((const char *) address - base) / FPM_PAGE_SIZE;
}

static inline FreeRunTreePage *
tree_page(char *base, FreePageRelptr pointer)
{
    return (FreeRunTreePage *) relptr_access(base, pointer);
}

static inline bool
is_leaf(const FreeRunTreePage *page)
{
    Assert(page->header.magic == FREE_TREE_LEAF_MAGIC ||
           page->header.magic == FREE_TREE_INTERNAL_MAGIC);
    return page->header.magic == FREE_TREE_LEAF_MAGIC;
}

/* Leaf and internal keys both start with the first page. */
static inline Size
first_key(const FreeRunTreePage *page)
{
    Assert(page->header.used > 0);
    return is_leaf(page) ? page->keys.leaf[0].first_page : page->keys.internal[0].first_page;
}

static inline Size
free_list_for(Size page_count)
{
    return Min(page_count, (Size) FPM_NUM_FREELISTS) - 1;
}

/* ---------------------------------------------------------------- free lists */

/* Writes the run's leader and puts it at the head of the list for its length. */
static void
push_run(FreePageManager *fpm, Size first_page, Size page_count)
{
    char *base = fpm_base(fpm);
    Size list = free_list_for(page_count);
    FreeRunLeader *head = (FreeRunLeader *) relptr_access(base, fpm->free_lists[list]);
    FreeRunLeader *leader = (FreeRunLeader *) page_address(base, first_page);

    leader->magic = FREE_RUN_LEADER_MAGIC;
    leader->page_count = page_count;
    leader->prev = 0;
    leader->next = relptr_make(base, head);
    if (head != nullptr)
        head->prev = relptr_make(base, leader);
    fpm->free_lists[list] = relptr_make(base, leader);
}

/* Unlinks the run that starts at first_page from its list (found by its leader's length). */
static void
pop_run(FreePageManager *fpm, Size first_page)
{
    char *base = fpm_base(fpm);
    FreeRunLeader *leader = (FreeRunLeader *) page_address(base, first_page);
    FreeRunLeader *prev = (FreeRunLeader *) relptr_access(base, leader->prev);
    FreeRunLeader *next = (FreeRunLeader *) relptr_access(base, leader->next);

    Assert(leader->magic == FREE_RUN_LEADER_MAGIC);
    if (next != nullptr)
        next->prev = leader->prev;
    if (prev != nullptr)
        prev->next = leader->next;
    else {
        Size list = free_list_for(leader->page_count);
        Assert(fpm->free_lists[list] == relptr_make(base, leader));
        fpm->free_lists[list] = leader->next;
    }
}

/* ---------------------------------------------------------------- recycle list */

static void
recycle_tree_page(FreePageManager *fpm, Size page)
{
    char *base = fpm_base(fpm);
    FreeRunLeader *head = (FreeRunLeader *) relptr_access(base, fpm->recycle_list);
    FreeRunLeader *leader = (FreeRunLeader *) page_address(base, page);

    leader->magic = FREE_RUN_LEADER_MAGIC;
    leader->page_count = 1;
    leader->prev = 0;
    leader->next = relptr_make(base, head);
    if (head != nullptr)
        head->prev = relptr_make(base, leader);
    fpm->recycle_list = relptr_make(base, leader);
    fpm->recycle_count++;
}

static FreeRunTreePage *
reuse_tree_page(FreePageManager *fpm)
{
    char *base = fpm_base(fpm);
    FreeRunLeader *victim = (FreeRunLeader *) relptr_access(base, fpm->recycle_list);

    Assert(victim != nullptr && fpm->recycle_count > 0);
    FreeRunLeader *new_head = (FreeRunLeader *) relptr_access(base, victim->next);
    if (new_head != nullptr)
        new_head->prev = 0;
    fpm->recycle_list = victim->next;
    fpm->recycle_count--;
    return (FreeRunTreePage *) victim;
}

/* ---------------------------------------------------------------- B-tree search */

/* Index of the first key whose first page is at least first_page. */
static Size
search_page(const FreeRunTreePage *page, Size first_page)
{
    Size low = 0;
    Size high = page->header.used;
    bool leaf = is_leaf(page);

    while (low < high) {
        Size middle = (low + high) / 2;
        Size value = leaf ? page->keys.leaf[middle].first_page
                          : page->keys.internal[middle].first_page;

        if (first_page == value)
            return middle;
        if (first_page < value)
            high = middle;
        else
            low = middle + 1;
    }
    return low;
}

static void
tree_search(FreePageManager *fpm, Size first_page, TreeSearchResult *result)
{
    char *base = fpm_base(fpm);
    FreeRunTreePage *page = tree_page(base, fpm->btree_root);

    result->splits_needed = 1;
    Assert(page != nullptr);

    while (!is_leaf(page)) {
        Size index = search_page(page, first_page);
        bool exact = index < page->header.used &&
                     page->keys.internal[index].first_page == first_page;

        /* The key belongs at the high end of the child to the left. */
        if (!exact && index > 0)
            index--;
        if (page->header.used >= FPM_KEYS_PER_PAGE)
            result->splits_needed++;
        else
            result->splits_needed = 0;
        Assert(index < page->header.used);
        page = tree_page(base, page->keys.internal[index].child);
    }

    if (page->header.used >= FPM_KEYS_PER_PAGE)
        result->splits_needed++;
    else
        result->splits_needed = 0;

    Size index = search_page(page, first_page);
    result->page = page;
    result->index = index;
    result->found = index < page->header.used && page->keys.leaf[index].first_page == first_page;
}

/* After the first key of page changed, carry it up as far as it is a first key. */
static void
fix_ancestor_keys(FreePageManager *fpm, FreeRunTreePage *page)
{
    char *base = fpm_base(fpm);
    Size key = first_key(page);
    FreeRunTreePage *child = page;

    for (;;) {
        FreeRunTreePage *parent = tree_page(base, child->header.parent);
        if (parent == nullptr)
            return;

        /* The downlink is at the search index or just left of it. */
        Size index = search_page(parent, key);
        if (index >= parent->header.used ||
            tree_page(base, parent->keys.internal[index].child) != child) {
            Assert(index > 0);
            index--;
        }
        Assert(tree_page(base, parent->keys.internal[index].child) == child);
        parent->keys.internal[index].first_page = key;
        if (index > 0)
            return;
        child = parent;
    }
}

/* The page at the same level just left (or right) of page; null at the edge. */
static FreeRunTreePage *
sibling(char *base, FreeRunTreePage *page, bool to_right)
{
    FreeRunTreePage *current = page;
    int levels = 0;

    for (;;) {
        Size key = first_key(current);
        FreeRunTreePage *parent = tree_page(base, current->header.parent);
        if (parent == nullptr)
            return nullptr;

        Size index = search_page(parent, key);
        Assert(index < parent->header.used && parent->keys.internal[index].first_page == key);
        if (to_right && index + 1 < parent->header.used) {
            current = tree_page(base, parent->keys.internal[index + 1].child);
            break;
        }
        if (!to_right && index > 0) {
            current = tree_page(base, parent->keys.internal[index - 1].child);
            break;
        }
        current = parent;
        levels++;
    }

    /* Descend the same number of levels along the near edge. */
    while (levels-- > 0) {
        Assert(!is_leaf(current));
        Size index = to_right ? 0 : current->header.used - 1;
        current = tree_page(base, current->keys.internal[index].child);
    }
    Assert(current->header.magic == page->header.magic);
    return current;
}

/* ---------------------------------------------------------------- B-tree changes */

static void
set_children_parent(char *base, FreeRunTreePage *page)
{
    Assert(!is_leaf(page));
    for (Size i = 0; i < page->header.used; i++) {
        FreeRunTreePage *child = tree_page(base, page->keys.internal[i].child);
        child->header.parent = relptr_make(base, page);
    }
}

static void
insert_leaf_key(FreeRunTreePage *page, Size index, Size first_page, Size page_count)
{
    Assert(is_leaf(page) && page->header.used < FPM_KEYS_PER_PAGE && index <= page->header.used);
    memmove(&page->keys.leaf[index + 1], &page->keys.leaf[index],
            sizeof(FreeRunLeafKey) * (page->header.used - index));
    page->keys.leaf[index].first_page = first_page;
    page->keys.leaf[index].page_count = page_count;
    page->header.used++;
}

static void
insert_internal_key(char *base, FreeRunTreePage *page, Size index, Size first_page,
                    FreeRunTreePage *child)
{
    Assert(!is_leaf(page) && page->header.used < FPM_KEYS_PER_PAGE &&
           index <= page->header.used);
    memmove(&page->keys.internal[index + 1], &page->keys.internal[index],
            sizeof(FreeRunInternalKey) * (page->header.used - index));
    page->keys.internal[index].first_page = first_page;
    page->keys.internal[index].child = relptr_make(base, child);
    page->header.used++;
}

/* Moves the upper half of page's keys to a recycled sibling, which is returned unlinked. */
static FreeRunTreePage *
split_page(FreePageManager *fpm, FreeRunTreePage *page)
{
    char *base = fpm_base(fpm);
    FreeRunTreePage *new_sibling = reuse_tree_page(fpm);

    new_sibling->header.magic = page->header.magic;
    new_sibling->header.used = page->header.used / 2;
    new_sibling->header.parent = page->header.parent;
    page->header.used -= new_sibling->header.used;

    if (is_leaf(page))
        memcpy(new_sibling->keys.leaf, &page->keys.leaf[page->header.used],
               sizeof(FreeRunLeafKey) * new_sibling->header.used);
    else {
        memcpy(new_sibling->keys.internal, &page->keys.internal[page->header.used],
               sizeof(FreeRunInternalKey) * new_sibling->header.used);
        set_children_parent(base, new_sibling);
    }
    return new_sibling;
}

/*
 * Inserts a leaf key into the full leaf found by the search, splitting it and as many of
 * its ancestors as needed; the recycle list holds enough pages.
 */
static void
split_and_insert(FreePageManager *fpm, FreeRunTreePage *leaf, Size first_page, Size page_count)
{
    char *base = fpm_base(fpm);
    FreeRunTreePage *split_target = leaf;
    FreeRunTreePage *child = nullptr; /* null while carrying the leaf key */
    Size key = first_page;

    for (;;) {
        FreeRunTreePage *parent = tree_page(base, split_target->header.parent);
        FreeRunTreePage *new_sibling = split_page(fpm, split_target);

        /* After the split there is room for the carried key on one side. */
        FreeRunTreePage *insert_into =
            key < first_key(new_sibling) ? split_target : new_sibling;
        Size index = search_page(insert_into, key);
        if (child == nullptr)
            insert_leaf_key(insert_into, index, key, page_count);
        else {
            insert_internal_key(base, insert_into, index, key, child);
            child->header.parent = relptr_make(base, insert_into);
        }
        if (index == 0 && insert_into == split_target)
            fix_ancestor_keys(fpm, split_target);

        if (parent == nullptr) {
            FreeRunTreePage *new_root = reuse_tree_page(fpm);

            new_root->header.magic = FREE_TREE_INTERNAL_MAGIC;
            new_root->header.used = 2;
            new_root->header.parent = 0;
            new_root->keys.internal[0].first_page = first_key(split_target);
            new_root->keys.internal[0].child = relptr_make(base, split_target);
            new_root->keys.internal[1].first_page = first_key(new_sibling);
            new_root->keys.internal[1].child = relptr_make(base, new_sibling);
            split_target->header.parent = relptr_make(base, new_root);
            new_sibling->header.parent = relptr_make(base, new_root);
            fpm->btree_root = relptr_make(base, new_root);
            fpm->btree_depth++;
            return;
        }

        /* The new sibling needs a downlink in the parent. */
        key = first_key(new_sibling);
        if (parent->header.used < FPM_KEYS_PER_PAGE) {
            Size parent_index = search_page(parent, key);
            insert_internal_key(base, parent, parent_index, key, new_sibling);
            new_sibling->header.parent = relptr_make(base, parent);
            if (parent_index == 0)
                fix_ancestor_keys(fpm, parent);
            return;
        }
        child = new_sibling;
        split_target = parent;
    }
}

/* A page below a third full absorbs its right sibling, or joins its left one, if they fit. */
static void
tree_merge_page(FreePageManager *fpm, FreeRunTreePage *page)
{
    char *base = fpm_base(fpm);

    if (page->header.used >= FPM_MERGE_BELOW)
        return;

    FreeRunTreePage *right = sibling(base, page, true);
    if (right != nullptr && page->header.used + right->header.used <= FPM_KEYS_PER_PAGE) {
        if (is_leaf(page))
            memcpy(&page->keys.leaf[page->header.used], right->keys.leaf,
                   sizeof(FreeRunLeafKey) * right->header.used);
        else
            memcpy(&page->keys.internal[page->header.used], right->keys.internal,
                   sizeof(FreeRunInternalKey) * right->header.used);
        page->header.used += right->header.used;
        if (!is_leaf(page))
            set_children_parent(base, page);
        tree_remove_page(fpm, right);
        return;
    }

    /* Moving our keys left leaves every first key in place. */
    FreeRunTreePage *left = sibling(base, page, false);
    if (left != nullptr && page->header.used + left->header.used <= FPM_KEYS_PER_PAGE) {
        if (is_leaf(page))
            memcpy(&left->keys.leaf[left->header.used], page->keys.leaf,
                   sizeof(FreeRunLeafKey) * page->header.used);
        else
            memcpy(&left->keys.internal[left->header.used], page->keys.internal,
                   sizeof(FreeRunInternalKey) * page->header.used);
        left->header.used += page->header.used;
        if (!is_leaf(left))
            set_children_parent(base, left);
        tree_remove_page(fpm, page);
    }
}

/* Takes a page out of the tree (its keys are gone or moved), recycling it. */
static void
tree_remove_page(FreePageManager *fpm, FreeRunTreePage *page)
{
    char *base = fpm_base(fpm);
    FreeRunTreePage *parent;

    /* A parent left without children goes too. */
    for (;;) {
        parent = tree_page(base, page->header.parent);
        if (parent == nullptr) {
            fpm->btree_root = 0;
            fpm->btree_depth = 0;
            Assert(fpm->singleton_pages == 0);
            return;
        }
        if (parent->header.used > 1)
            break;
        recycle_tree_page(fpm, page_number(base, page));
        page = parent;
    }

    /* Remove the downlink, found by the page's first key. */
    Size index = search_page(parent, first_key(page));
    Assert(index < parent->header.used);
    Assert(tree_page(base, parent->keys.internal[index].child) == page);
    memmove(&parent->keys.internal[index], &parent->keys.internal[index + 1],
            sizeof(FreeRunInternalKey) * (parent->header.used - index - 1));
    parent->header.used--;
    recycle_tree_page(fpm, page_number(base, page));

    if (index == 0)
        fix_ancestor_keys(fpm, parent);
    tree_merge_page(fpm, parent);
}

static void
tree_remove_key(FreePageManager *fpm, FreeRunTreePage *leaf, Size index)
{
    Assert(is_leaf(leaf) && index < leaf->header.used);

    if (leaf->header.used == 1) {
        tree_remove_page(fpm, leaf);
        return;
    }
    leaf->header.used--;
    memmove(&leaf->keys.leaf[index], &leaf->keys.leaf[index + 1],
            sizeof(FreeRunLeafKey) * (leaf->header.used - index));
    if (index == 0)
        fix_ancestor_keys(fpm, leaf);
    tree_merge_page(fpm, leaf);
}

/* ---------------------------------------------------------------- taking pages */

/*
 * Takes page_count pages from the low end of the best run: the head of the exact-size
 * list, or of the next non-empty one; among the long runs, the shortest that fits.
 */
static bool
take_pages(FreePageManager *fpm, Size page_count, Size *first_page)
{
    char *base = fpm_base(fpm);
    FreeRunLeader *victim = nullptr;
    Size list;

    for (list = free_list_for(page_count); list < FPM_NUM_FREELISTS; list++) {
        if (fpm->free_lists[list] == 0)
            continue;
        if (list < FPM_NUM_FREELISTS - 1) {
            victim = (FreeRunLeader *) relptr_access(base, fpm->free_lists[list]);
            break;
        }
        for (FreeRunLeader *candidate =
                 (FreeRunLeader *) relptr_access(base, fpm->free_lists[list]);
             candidate != nullptr;
             candidate = (FreeRunLeader *) relptr_access(base, candidate->next)) {
            if (candidate->page_count >= page_count &&
                (victim == nullptr || candidate->page_count < victim->page_count)) {
                victim = candidate;
                if (victim->page_count == page_count)
                    break;
            }
        }
        break;
    }
    if (victim == nullptr)
        return false;

    Size victim_page = page_number(base, victim);
    Size victim_count = victim->page_count;
    pop_run(fpm, victim_page);

    /* The longest run may have shrunk. */
    if (list == FPM_NUM_FREELISTS - 1 && victim_count == fpm->contiguous_pages)
        fpm->contiguous_pages_stale = true;
    else if (list + 1 == fpm->contiguous_pages && fpm->free_lists[list] == 0)
        fpm->contiguous_pages_stale = true;

    if (fpm->btree_root == 0) {
        Assert(victim_page == fpm->singleton_first_page);
        Assert(victim_count == fpm->singleton_pages);
        fpm->singleton_first_page += page_count;
        fpm->singleton_pages -= page_count;
        if (fpm->singleton_pages > 0)
            push_run(fpm, fpm->singleton_first_page, fpm->singleton_pages);
    } else {
        TreeSearchResult result;

        tree_search(fpm, victim_page, &result);
        Assert(result.found);
        if (victim_count == page_count)
            tree_remove_key(fpm, result.page, result.index);
        else {
            FreeRunLeafKey *key = &result.page->keys.leaf[result.index];

            Assert(key->page_count == victim_count);
            key->first_page += page_count;
            key->page_count -= page_count;
            if (result.index == 0)
                fix_ancestor_keys(fpm, result.page);
            push_run(fpm, victim_page + page_count, victim_count - page_count);
        }
    }

    *first_page = victim_page;
    return true;
}

/* ---------------------------------------------------------------- giving pages back */

/* The first run becomes the root's only key; false when soft and no page is at hand. */
static bool
start_tree(FreePageManager *fpm, bool soft)
{
    char *base = fpm_base(fpm);
    FreeRunTreePage *root;

    if (fpm->recycle_list != 0)
        root = reuse_tree_page(fpm);
    else if (soft)
        return false;
    else {
        Size root_page;

        if (!take_pages(fpm, 1, &root_page))
            elog(FATAL, "free page manager btree is corrupt");
        root = (FreeRunTreePage *) page_address(base, root_page);
    }

    /* Read after the root page was taken: it may have come from the singleton itself. */
    root->header.magic = FREE_TREE_LEAF_MAGIC;
    root->header.used = 1;
    root->header.parent = 0;
    root->keys.leaf[0].first_page = fpm->singleton_first_page;
    root->keys.leaf[0].page_count = fpm->singleton_pages;
    fpm->btree_root = relptr_make(base, root);
    fpm->btree_depth = 1;
    fpm->singleton_first_page = 0;
    fpm->singleton_pages = 0;
    return true;
}

/*
 * Records a run of free pages, merging it with adjacent runs. Returns the length of the
 * run it ended up in, or 0 when a soft call would have needed a new B-tree page.
 */
static Size
put_internal(FreePageManager *fpm, Size first_page, Size page_count, bool soft)
{
    char *base = fpm_base(fpm);

    Assert(page_count > 0);

    if (fpm->btree_depth == 0) {
        if (fpm->singleton_pages == 0) {
            fpm->singleton_first_page = first_page;
            fpm->singleton_pages = page_count;
            push_run(fpm, first_page, page_count);
            return page_count;
        }
        if (fpm->singleton_first_page + fpm->singleton_pages == first_page) {
            pop_run(fpm, fpm->singleton_first_page);
            fpm->singleton_pages += page_count;
            push_run(fpm, fpm->singleton_first_page, fpm->singleton_pages);
            return fpm->singleton_pages;
        }
        if (first_page + page_count == fpm->singleton_first_page) {
            pop_run(fpm, fpm->singleton_first_page);
            fpm->singleton_first_page = first_page;
            fpm->singleton_pages += page_count;
            push_run(fpm, fpm->singleton_first_page, fpm->singleton_pages);
            return fpm->singleton_pages;
        }

        /* A second, separate run: the tree begins. */
        if (!start_tree(fpm, soft))
            return 0;
        FreeRunTreePage *root = tree_page(base, fpm->btree_root);
        if (root->keys.leaf[0].page_count == 0) {
            /* The root page used up the singleton: the new run takes its key. */
            root->keys.leaf[0].first_page = first_page;
            root->keys.leaf[0].page_count = page_count;
            push_run(fpm, first_page, page_count);
            return page_count;
        }
    }

    TreeSearchResult result;
    tree_search(fpm, first_page, &result);
    Assert(!result.found);

    FreeRunLeafKey *prev_key =
        result.index > 0 ? &result.page->keys.leaf[result.index - 1] : nullptr;
    FreeRunTreePage *next_page;
    Size next_index;
    FreeRunLeafKey *next_key = nullptr;
    if (result.index < result.page->header.used) {
        next_page = result.page;
        next_index = result.index;
        next_key = &result.page->keys.leaf[result.index];
    } else {
        next_page = sibling(base, result.page, true);
        next_index = 0;
        if (next_page != nullptr)
            next_key = &next_page->keys.leaf[0];
    }

    /* Merge into the previous run, and through it into the next one. */
    if (prev_key != nullptr && prev_key->first_page + prev_key->page_count >= first_page) {
        bool absorbed_next = false;

        Assert(prev_key->first_page + prev_key->page_count == first_page);
        prev_key->page_count = (first_page - prev_key->first_page) + page_count;
        if (next_key != nullptr &&
            prev_key->first_page + prev_key->page_count >= next_key->first_page) {
            Assert(prev_key->first_page + prev_key->page_count == next_key->first_page);
            prev_key->page_count = (next_key->first_page - prev_key->first_page) +
                                   next_key->page_count;
            pop_run(fpm, next_key->first_page);
            absorbed_next = true;
        }
        pop_run(fpm, prev_key->first_page);
        push_run(fpm, prev_key->first_page, prev_key->page_count);
        Size merged = prev_key->page_count;

        /* Last: removing a key may move or free the pages the pointers above point into. */
        if (absorbed_next)
            tree_remove_key(fpm, next_page, next_index);
        return merged;
    }

    /* Merge with the next run: its key moves down to the new first page. */
    if (next_key != nullptr && first_page + page_count >= next_key->first_page) {
        Assert(first_page + page_count == next_key->first_page);
        Size merged = (next_key->first_page - first_page) + next_key->page_count;

        pop_run(fpm, next_key->first_page);
        push_run(fpm, first_page, merged);
        next_key->first_page = first_page;
        next_key->page_count = merged;
        if (next_index == 0)
            fix_ancestor_keys(fpm, next_page);
        return merged;
    }

    /* A new key. A full leaf needs splits, and the splits need pages. */
    if (result.splits_needed > 0) {
        if (soft)
            return 0;
        if (result.splits_needed > fpm->recycle_count) {
            Size missing = result.splits_needed - fpm->recycle_count;

            for (Size i = 0; i < missing; i++) {
                Size page;

                if (!take_pages(fpm, 1, &page))
                    elog(FATAL, "free page manager btree is corrupt");
                recycle_tree_page(fpm, page);
            }
            /* Taking pages can change the tree; it cannot create a neighbour to merge. */
            tree_search(fpm, first_page, &result);
            Assert(result.splits_needed <= fpm->recycle_count);
        }
        if (result.splits_needed > 0) {
            split_and_insert(fpm, result.page, first_page, page_count);
            push_run(fpm, first_page, page_count);
            return page_count;
        }
    }

    insert_leaf_key(result.page, result.index, first_page, page_count);
    if (result.index == 0)
        fix_ancestor_keys(fpm, result.page);
    push_run(fpm, first_page, page_count);
    return page_count;
}

/* ---------------------------------------------------------------- tidying */

/*
 * Shrinks the tree where it has become trivial and gives recycled pages back as free pages
 * while that needs no new tree page. Returns the longest run it produced, 0 if none.
 */
static Size
tidy_tree(FreePageManager *fpm)
{
    char *base = fpm_base(fpm);
    Size longest = 0;

    while (fpm->btree_root != 0) {
        FreeRunTreePage *root = tree_page(base, fpm->btree_root);

        if (root->header.used == 1) {
            fpm->btree_depth--;
            if (is_leaf(root)) {
                fpm->btree_root = 0;
                fpm->singleton_first_page = root->keys.leaf[0].first_page;
                fpm->singleton_pages = root->keys.leaf[0].page_count;
            } else {
                fpm->btree_root = root->keys.internal[0].child;
                tree_page(base, fpm->btree_root)->header.parent = 0;
            }
            recycle_tree_page(fpm, page_number(base, root));
            continue;
        }

        /* Two runs separated only by the root page itself become one again. */
        if (root->header.used == 2 && is_leaf(root)) {
            Size end_of_first = root->keys.leaf[0].first_page + root->keys.leaf[0].page_count;
            Size root_page = page_number(base, root);

            if (end_of_first + 1 == root->keys.leaf[1].first_page && end_of_first == root_page) {
                Size first = root->keys.leaf[0].first_page;
                Size total = root->keys.leaf[0].page_count + root->keys.leaf[1].page_count + 1;

                pop_run(fpm, root->keys.leaf[0].first_page);
                pop_run(fpm, root->keys.leaf[1].first_page);
                fpm->singleton_first_page = first;
                fpm->singleton_pages = total;
                fpm->btree_depth = 0;
                fpm->btree_root = 0;
                push_run(fpm, first, total);
                longest = total;
            }
        }
        break;
    }

    while (fpm->recycle_count > 0) {
        FreeRunTreePage *spare = reuse_tree_page(fpm);
        Size page = page_number(base, spare);
        Size merged = put_internal(fpm, page, 1, true);

        if (merged == 0) {
            recycle_tree_page(fpm, page);
            break;
        }
        longest = Max(longest, merged);
    }
    return longest;
}

/* Recomputes the longest run when a removal may have lowered it. */
static void
refresh_largest_run(FreePageManager *fpm)
{
    if (!fpm->contiguous_pages_stale)
        return;

    char *base = fpm_base(fpm);
    Size largest = 0;

    if (fpm->free_lists[FPM_NUM_FREELISTS - 1] != 0) {
        for (FreeRunLeader *run = (FreeRunLeader *) relptr_access(
                 base, fpm->free_lists[FPM_NUM_FREELISTS - 1]);
             run != nullptr; run = (FreeRunLeader *) relptr_access(base, run->next))
            largest = Max(largest, run->page_count);
    } else {
        for (Size list = FPM_NUM_FREELISTS - 1; list > 0; list--) {
            if (fpm->free_lists[list - 1] != 0) {
                largest = list;
                break;
            }
        }
    }
    fpm->contiguous_pages = largest;
    fpm->contiguous_pages_stale = false;
}

/* ---------------------------------------------------------------- interface */

void
FreePageManagerInitialize(FreePageManager *fpm, char *base)
{
    fpm->self_offset = relptr_make(base, fpm);
    fpm->btree_root = 0;
    fpm->recycle_list = 0;
    fpm->btree_depth = 0;
    fpm->recycle_count = 0;
    fpm->singleton_first_page = 0;
    fpm->singleton_pages = 0;
    fpm->contiguous_pages = 0;
    fpm->contiguous_pages_stale = true;
    for (int list = 0; list < FPM_NUM_FREELISTS; list++)
        fpm->free_lists[list] = 0;
}

bool
FreePageManagerGet(FreePageManager *fpm, Size page_count, Size *first_page)
{
    bool found = take_pages(fpm, page_count, first_page);

    /* Taking a key out of the tree can let recycled pages merge into a longer run. */
    Size tidied = tidy_tree(fpm);
    fpm->contiguous_pages = Max(fpm->contiguous_pages, tidied);
    refresh_largest_run(fpm);
    return found;
}

void
FreePageManagerPut(FreePageManager *fpm, Size first_page, Size page_count)
{
    Assert(page_count > 0);

    Size merged = put_internal(fpm, first_page, page_count, false);
    /* A merge may have left the tree trivial. */
    if (merged > page_count) {
        Size tidied = tidy_tree(fpm);
        merged = Max(merged, tidied);
    }
    fpm->contiguous_pages = Max(fpm->contiguous_pages, merged);
    refresh_largest_run(fpm);
}

/* ---------------------------------------------------------------- dump */

static void
dump_tree_page(FreePageManager *fpm, FreeRunTreePage *page, FreeRunTreePage *reached_from,
               int level, StringInfo out)
{
    char *base = fpm_base(fpm);
    Size page_no = page_number(base, page);

    check_stack_depth();
    appendStringInfo(out, "  %zu@%d %c", page_no, level, is_leaf(page) ? 'l' : 'i');
    FreeRunTreePage *stored_parent = tree_page(base, page->header.parent);
    if (stored_parent != reached_from)
        appendStringInfo(out, " [actual parent %zu, expected %zu]",
                         stored_parent != nullptr ? page_number(base, stored_parent) : 0,
                         reached_from != nullptr ? page_number(base, reached_from) : 0);
    appendStringInfoChar(out, ':');
    for (Size i = 0; i < page->header.used; i++) {
        if (is_leaf(page))
            appendStringInfo(out, " %zu(%zu)", page->keys.leaf[i].first_page,
                             page->keys.leaf[i].page_count);
        else
            appendStringInfo(out, " %zu->%zu", page->keys.internal[i].first_page,
                             page_number(base, tree_page(base, page->keys.internal[i].child)));
    }
    appendStringInfoChar(out, '\n');

    if (!is_leaf(page)) {
        for (Size i = 0; i < page->header.used; i++)
            dump_tree_page(fpm, tree_page(base, page->keys.internal[i].child), page, level + 1,
                           out);
    }
}

static void
dump_run_list(char *base, FreePageRelptr head, Size expected_count, StringInfo out)
{
    for (FreeRunLeader *run = (FreeRunLeader *) relptr_access(base, head); run != nullptr;
         run = (FreeRunLeader *) relptr_access(base, run->next)) {
        if (run->page_count == expected_count)
            appendStringInfo(out, " %zu", page_number(base, run));
        else
            appendStringInfo(out, " %zu(%zu)", page_number(base, run), run->page_count);
    }
}

char *
FreePageManagerDump(FreePageManager *fpm)
{
    char *base = fpm_base(fpm);
    StringInfoData out;

    initStringInfo(&out);
    appendStringInfo(&out, "metadata: self %zu max contiguous pages = %zu\n",
                     (Size) ((char *) fpm - base), fpm->contiguous_pages);

    if (fpm->btree_depth > 0) {
        appendStringInfo(&out, "btree depth %u:\n", fpm->btree_depth);
        dump_tree_page(fpm, tree_page(base, fpm->btree_root), nullptr, 0, &out);
    } else if (fpm->singleton_pages > 0)
        appendStringInfo(&out, "singleton: %zu(%zu)\n", fpm->singleton_first_page,
                         fpm->singleton_pages);

    if (fpm->recycle_list != 0) {
        appendStringInfoString(&out, "btree recycle:");
        dump_run_list(base, fpm->recycle_list, 1, &out);
        appendStringInfoChar(&out, '\n');
    }

    bool heading_written = false;
    for (Size list = 0; list < FPM_NUM_FREELISTS; list++) {
        if (fpm->free_lists[list] == 0)
            continue;
        if (!heading_written) {
            appendStringInfoString(&out, "freelists:\n");
            heading_written = true;
        }
        appendStringInfo(&out, "  %zu:", list + 1);
        dump_run_list(base, fpm->free_lists[list], list + 1, &out);
        appendStringInfoChar(&out, '\n');
    }
    return out.data;
}
