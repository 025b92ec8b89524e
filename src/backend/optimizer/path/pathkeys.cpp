/*
 * pathkeys.cpp
 *    Path keys: the sort orders of paths, as lists of canonical keys.
 *
 * PLACEHOLDER until path keys are built: key lists are compared as lists of canonical keys
 * (by identity) for prefix and equality only.
 */
#include "norvex.h"

#include "optimizer/paths.h"

/* Stand-in until path keys are built. */
PathKeysComparison
compare_pathkeys(List *keys1, List *keys2)
{
    /* Keys are canonical, so the same key is the same object. */
    int common = Min(list_length(keys1), list_length(keys2));
    for (int i = 0; i < common; i++)
        if (list_nth(keys1, i) != list_nth(keys2, i))
            return PATHKEYS_DIFFERENT;
    if (list_length(keys1) == list_length(keys2))
        return PATHKEYS_EQUAL;
    return list_length(keys1) > list_length(keys2) ? PATHKEYS_BETTER1 : PATHKEYS_BETTER2;
}

/* Stand-in until path keys are built. */
bool
pathkeys_contained_in(List *keys1, List *keys2)
{
    /* Keys are canonical, so the same key is the same object. */
    if (list_length(keys1) > list_length(keys2))
        return false;
    for (int i = 0; i < list_length(keys1); i++)
        if (list_nth(keys1, i) != list_nth(keys2, i))
            return false;
    return true;
}
