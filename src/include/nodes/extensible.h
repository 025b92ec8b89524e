/*
 * nodes/extensible.h
 *    Node types and custom scan providers that loadable modules add, found by name.
 *
 * An ExtensibleNode (tag 446) starts with its tag and the name under which its methods are
 * registered, followed by the module's own fields; the generic operations reach those fields
 * only through the registered callbacks. A CustomScan plan node carries its provider's
 * methods table, whose name is what travels in the text form. Registrations are per process
 * (a module registers from its initialisation, so every process that loads it, parallel
 * workers included, has the same entries) and last until the process exits; the registered
 * records are not copied and must stay valid that long.
 */
#ifndef NODES_EXTENSIBLE_H
#define NODES_EXTENSIBLE_H

#include "nodes/extensible_defs.h"

struct StringInfoData;
struct CustomScan;

/* Longest registration name, terminator included. */
#define EXTNODENAME_MAX_LEN 64

/* The callbacks of a module-defined node type. */
struct ExtensibleNodeMethods
{
    const char *extnodename;  /* registration name */
    Size node_size;           /* bytes of a node of this type, header included */
    /* Copies the module's fields; the new node's header and name are already set. */
    void (*copy_fields)(ExtensibleNode *newnode, const ExtensibleNode *oldnode);
    /* Compares the module's fields of two nodes whose names are equal. */
    bool (*equal_fields)(const ExtensibleNode *a, const ExtensibleNode *b);
    /* Appends the module's fields in the node text form, after the label and the name. */
    void (*write_fields)(struct StringInfoData *str, const ExtensibleNode *node);
    /* Reads the module's fields back, in write_fields' order; header and name are set. */
    void (*read_fields)(ExtensibleNode *node);
};

/* The callbacks of a custom scan provider. */
struct CustomScanMethods
{
    const char *name; /* registration name, written in place of the record */
    Node *(*create_scan_state)(struct CustomScan *cscan);
};

/*
 * The table of a custom path provider. The node code reads only its name, which stands for the
 * table in a path's text; the planner's callbacks for custom paths are added beside it when the
 * planner is built.
 */
struct CustomPathMethods
{
    const char *name; /* the provider's name */
};

void RegisterExtensibleNodeMethods(const ExtensibleNodeMethods *methods);
void RegisterCustomScanMethods(const CustomScanMethods *methods);
const ExtensibleNodeMethods *GetExtensibleNodeMethods(const char *extnodename, bool missing_ok);
const CustomScanMethods *GetCustomScanMethods(const char *name, bool missing_ok);

#endif /* NODES_EXTENSIBLE_H */
