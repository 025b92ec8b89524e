/*
 * storage/itemid.h
 *    Line pointers: the 32-bit words after a page's header that say where each item's data
 *    lies on the page (bits 0-14 offset, 15-16 state, 17-31 length).
 *
 * A line pointer is used when its state is not unused, and has storage when its length is
 * not 0. A redirect keeps the offset number of another line pointer in its offset field and
 * has no storage. Setting a line pointer unused sets the whole word to 0.
 */
#ifndef STORAGE_ITEMID_H
#define STORAGE_ITEMID_H

typedef struct ItemIdData
{
    unsigned offset : 15; /* byte offset of the item data on the page */
    unsigned state : 2;   /* LP_UNUSED, LP_NORMAL, LP_REDIRECT or LP_DEAD */
    unsigned length : 15; /* byte length of the item data, not aligned */
} ItemIdData;

typedef ItemIdData *ItemId;

StaticAssertDecl(sizeof(ItemIdData) == 4, "a line pointer is one 32-bit word");

#define LP_UNUSED 0   /* free for reuse; the word is 0 */
#define LP_NORMAL 1   /* points at item data */
#define LP_REDIRECT 2 /* names another line pointer; no storage */
#define LP_DEAD 3     /* dead; may or may not still have storage */

static inline bool
ItemIdIsUsed(const ItemIdData *item)
{
    return item->state != LP_UNUSED;
}

static inline bool
ItemIdHasStorage(const ItemIdData *item)
{
    return item->length != 0;
}

static inline bool
ItemIdIsNormal(const ItemIdData *item)
{
    return item->state == LP_NORMAL;
}

static inline bool
ItemIdIsRedirected(const ItemIdData *item)
{
    return item->state == LP_REDIRECT;
}

static inline bool
ItemIdIsDead(const ItemIdData *item)
{
    return item->state == LP_DEAD;
}

static inline void
ItemIdSetUnused(ItemIdData *item)
{
    item->offset = 0;
    item->state = LP_UNUSED;
    item->length = 0;
}

static inline void
ItemIdSetNormal(ItemIdData *item, unsigned offset, unsigned length)
{
    item->offset = offset;
    item->state = LP_NORMAL;
    item->length = length;
}

static inline void
ItemIdSetRedirect(ItemIdData *item, uint16 target_offset_number)
{
    item->offset = target_offset_number;
    item->state = LP_REDIRECT;
    item->length = 0;
}

/* Marks a used item dead as a hint, keeping its storage (index entries stay readable). */
static inline void
ItemIdMarkDead(ItemIdData *item)
{
    item->state = LP_DEAD;
}

static inline void
ItemIdSetDead(ItemIdData *item)
{
    item->offset = 0;
    item->state = LP_DEAD;
    item->length = 0;
}

#endif /* STORAGE_ITEMID_H */
