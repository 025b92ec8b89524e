/*
 * partitioning/partdesc.h
 *    Partition descriptors and the per-query partition directory.
 *
 * PLACEHOLDER until partition descriptors and directories are built: only the release of
 * a directory, which nothing creates yet.
 */
#ifndef PARTITIONING_PARTDESC_H
#define PARTITIONING_PARTDESC_H

/* A per-query directory that hands out the same partition descriptor for a relation. */
typedef struct PartitionDirectoryData *PartitionDirectory;

/* Gives back the relation references the directory holds; its memory goes with its context. */
void DestroyPartitionDirectory(PartitionDirectory pdir);

#endif /* PARTITIONING_PARTDESC_H */
