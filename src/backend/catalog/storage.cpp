/*
 * storage.cpp
 *    Creation and removal of relation storage within transactions.
 *
 * PLACEHOLDER until relation storage management exists: no relation is created by a
 * transaction yet, so no relation's log records are skipped.
 */
#include "norvex.h"

#include "catalog/storage.h"

bool
RelFileLocatorSkippingWAL(RelFileLocator locator)
{
    return false;
}
