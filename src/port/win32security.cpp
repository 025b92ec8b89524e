/*
 * win32security.cpp
 *    Whether the process runs with administrator rights: on POSIX, an effective user id of 0.
 */
#include "qzbase.h"

int
qzwin32_is_admin(void)
{
    return geteuid() == 0 ? 1 : 0;
}
