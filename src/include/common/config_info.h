/*
 * common/config_info.h
 *    The build-configuration list: where the installation's directories are and how this
 *    build was made, as name/value pairs. The server's qz_config() returns it as rows; the
 *    build-configuration client program prints it.
 */
#ifndef COMMON_CONFIG_INFO_H
#define COMMON_CONFIG_INFO_H

/* One pair of newly allocated strings. */
typedef struct ConfigDataItem
{
    char *name;
    char *setting;
} ConfigDataItem;

/* Number of pairs get_configdata returns. */
#define CONFIG_DATA_ITEM_COUNT 25

/*
 * The list, allocated in the current memory context (client programs: the heap), for the
 * executable at exec_path (full path, canonical form). *count is set to the number of pairs.
 */
ConfigDataItem *get_configdata(const char *exec_path, size_t *count);

#endif /* COMMON_CONFIG_INFO_H */
