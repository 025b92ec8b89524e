/*
 * scansup.cpp
 *    Small helpers of the SQL scanner that other subsystems share.
 *
 * PLACEHOLDER until the SQL scanner exists: only the white-space test, which is the
 * scanner's own definition of white space and needs nothing else of it.
 */
#include "norvex.h"

#include "parser/scansup.h"

bool
scanner_isspace(char ch)
{
    return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\v' || ch == '\r' || ch == '\f';
}
