/*
 * nodes/queryjumble.h
 *    Query identifiers: the 64-bit hash of an analysed Query's jumble (the byte stream of
 *    its node tags and chosen fields, constants contributing only their type), equal for
 *    statements that differ only in their constants, with the positions of those constants.
 *
 * The state of one computation is returned to the caller of JumbleQuery, who hands it to the
 * post-parse-analysis hook; everything in it lives in the caller's memory context.
 */
#ifndef NODES_QUERYJUMBLE_H
#define NODES_QUERYJUMBLE_H

#include "nodes/nodes.h"

struct Query;

/* Bytes of the work buffer; longer jumbles are folded into an 8-byte hash as they grow. */
#define JUMBLE_BUFFER_SIZE 1024

/* One constant, or one squashed list of constants, in the statement text. */
typedef struct ConstLocation
{
    int32 location;       /* byte offset in the source text */
    int32 length;         /* -1 for a single constant, else the squashed list's text length */
    bool is_squashed_list; /* length >= 0 */
    bool is_extern_param; /* an external parameter rather than a constant */
} ConstLocation;

typedef struct QueryJumbleState
{
    unsigned char *buffer;          /* JUMBLE_BUFFER_SIZE bytes */
    uint64 buffer_used;             /* bytes in use in buffer */
    ConstLocation *const_locations; /* in the order the walk met them */
    int32 const_locations_capacity;
    int32 const_locations_count;
    int32 max_extern_param_id;      /* highest $n met; 0 after a squash */
    bool has_squashed_list;
    int32 pending_null_count;       /* null pointers met since the last appended value */
} QueryJumbleState;

/* Values of compute_query_id. */
typedef enum ComputeQueryIdType
{
    COMPUTE_QUERY_ID_OFF = 0,
    COMPUTE_QUERY_ID_ON = 1,
    COMPUTE_QUERY_ID_AUTO = 2,
    COMPUTE_QUERY_ID_REGRESS = 3,
} ComputeQueryIdType;

/* Setting "compute_query_id" (boot value "auto"). */
extern QZ_EXPORT int compute_query_id;
/* Set by EnableQueryId: a module asked for identifiers. */
extern QZ_EXPORT bool query_id_enabled;

/* Jumbles the query, stores its identifier in queryId (never 0) and returns the state. */
QueryJumbleState *JumbleQuery(struct Query *query);

/* A module's request for identifiers; ignored while compute_query_id is "off". */
void EnableQueryId(void);

/*
 * One statement's text inside a string that may hold several: returns its first character
 * and sets *location and *len to its trimmed offset and length. Copies nothing.
 */
const char *CleanQuerytext(const char *query, int32 *location, int32 *len);

/* Whether callers of JumbleQuery should call it: "on", or "auto"/"regress" once enabled. */
static inline bool
IsQueryIdEnabled(void)
{
    if (compute_query_id == COMPUTE_QUERY_ID_OFF)
        return false;
    if (compute_query_id == COMPUTE_QUERY_ID_ON)
        return true;
    return query_id_enabled;
}

#endif /* NODES_QUERYJUMBLE_H */
