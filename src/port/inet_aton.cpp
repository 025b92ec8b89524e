/*
 * inet_aton.cpp
 *    qz_inet_aton: the system's parser of dotted IPv4 text, used instead of the C library's
 *    inet_aton, which accepts any text after a blank following the address. It has a name
 *    of its own so that it never replaces the library's function in the modules the server
 *    loads.
 *
 * Accepted: 1 to 4 parts separated by "."; each part starts with a digit and is decimal,
 * octal (leading "0") or hexadecimal ("0x"); the last part fills the remaining bytes (a.b.c
 * gives c 16 bits, a.b gives b 24 bits, a alone is the whole address); only white space may
 * follow. An empty part ("", ".", "1.") is not a number and is refused.
 */
#ifndef QZ_FRONTEND
#include "norvex.h"
#else
#include "qz_frontend.h"
#endif

#include <cctype>

#include "port/net.h"

int
qz_inet_aton(const char *cp, struct in_addr *addr)
{
    uint32 parts[3];
    int part_count = 0;
    uint32 value;

    for (;;) {
        /* One number, in the base its prefix gives. */
        if (!isdigit((unsigned char) *cp))
            return 0;
        uint32 base = 10;
        value = 0;
        if (*cp == '0') {
            cp++;
            if (*cp == 'x' || *cp == 'X') {
                base = 16;
                cp++;
            } else {
                base = 8;
            }
        }
        for (;;) {
            unsigned char ch = (unsigned char) *cp;

            if (isdigit(ch))
                value = value * base + (ch - '0');
            else if (base == 16 && isxdigit(ch))
                value = (value << 4) + (ch + 10 - (islower(ch) ? 'a' : 'A'));
            else
                break;
            cp++;
        }

        if (*cp != '.')
            break;
        /* At most three parts are followed by ".", each a single byte. */
        if (part_count >= 3 || value > 0xff)
            return 0;
        parts[part_count++] = value;
        cp++;
    }

    for (; *cp != '\0'; cp++) {
        if (!isspace((unsigned char) *cp))
            return 0;
    }

    switch (part_count) {
        case 0:
            break;
        case 1:
            if (value > 0xffffff)
                return 0;
            value |= parts[0] << 24;
            break;
        case 2:
            if (value > 0xffff)
                return 0;
            value |= (parts[0] << 24) | (parts[1] << 16);
            break;
        case 3:
            if (value > 0xff)
                return 0;
            value |= (parts[0] << 24) | (parts[1] << 16) | (parts[2] << 8);
            break;
    }

    if (addr != nullptr)
        addr->s_addr = htonl(value);
    return 1;
}
