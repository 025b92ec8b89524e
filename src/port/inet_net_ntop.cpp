/*
 * inet_net_ntop.cpp
 *    Network addresses with a prefix length as text: "10.1.0.0/16", "2001:db8::/32".
 *
 * IPv4 always shows all four bytes; IPv6 shows the longest run of at least two zero words
 * (the first of equal runs) as "::", and an address of the IPv4-compatible or IPv4-mapped
 * form with its last four bytes in dotted decimal.
 *
 * Invariant: nothing is written past size bytes of dst, terminator included.
 */
#ifndef QZ_FRONTEND
#include "norvex.h"
#else
#include "qz_frontend.h"
#endif

#include "port/net.h"

/* The IPv6 family number that the system's own network-address values store. */
#define STORED_FAMILY_INET6 3

static char *
inet_net_ntop_ipv4(const unsigned char *src, int bits, char *dst, size_t size)
{
    char *out = dst;

    if (bits < 0 || bits > 32) {
        errno = EINVAL;
        return nullptr;
    }

    for (int i = 0; i < 4; i++) {
        /* Room for ".255" and the terminator. */
        if (size <= sizeof(".255")) {
            errno = EMSGSIZE;
            return nullptr;
        }
        char *start = out;
        if (i > 0)
            *out++ = '.';
        out += qz_snprintf(out, size - (out - start), "%u", src[i]);
        size -= (size_t) (out - start);
    }

    if (bits != 32) {
        if (size <= sizeof("/32")) {
            errno = EMSGSIZE;
            return nullptr;
        }
        qz_snprintf(out, size, "/%u", (unsigned int) bits);
    }
    return dst;
}

static char *
inet_net_ntop_ipv6(const unsigned char *src, int bits, char *dst, size_t size)
{
    char text[sizeof("ffff:ffff:ffff:ffff:ffff:ffff:255.255.255.255/128")];
    unsigned int words[8];

    if (bits < -1 || bits > 128) {
        errno = EINVAL;
        return nullptr;
    }

    for (int i = 0; i < 8; i++)
        words[i] = ((unsigned int) src[2 * i] << 8) | src[2 * i + 1];

    /* The longest run of zero words; the first wins a tie; a single word is no run. */
    int best_base = -1, best_length = 0;
    int run_base = -1, run_length = 0;
    for (int i = 0; i < 8; i++) {
        if (words[i] == 0) {
            if (run_base == -1) {
                run_base = i;
                run_length = 1;
            } else {
                run_length++;
            }
        } else if (run_base != -1) {
            if (best_base == -1 || run_length > best_length) {
                best_base = run_base;
                best_length = run_length;
            }
            run_base = -1;
        }
    }
    if (run_base != -1 && (best_base == -1 || run_length > best_length)) {
        best_base = run_base;
        best_length = run_length;
    }
    if (best_base != -1 && best_length < 2)
        best_base = -1;

    char *out = text;
    for (int i = 0; i < 8; i++) {
        if (best_base != -1 && i >= best_base && i < best_base + best_length) {
            if (i == best_base)
                *out++ = ':';
            continue;
        }
        if (i != 0)
            *out++ = ':';
        /* ::a.b.c.d and ::ffff:a.b.c.d carry an IPv4 address in their last four bytes. */
        if (i == 6 && best_base == 0 &&
            (best_length == 6 || (best_length == 5 && words[5] == 0xffff))) {
            if (inet_net_ntop_ipv4(src + 12, 32, out, sizeof(text) - (out - text)) == nullptr)
                return nullptr;
            out += strlen(out);
            break;
        }
        out += qz_snprintf(out, sizeof(text) - (out - text), "%x", words[i]);
    }
    /* A run that reaches the end needs its closing ":". */
    if (best_base != -1 && best_base + best_length == 8)
        *out++ = ':';
    *out = '\0';

    if (bits != -1 && bits != 128)
        out += qz_snprintf(out, sizeof(text) - (out - text), "/%u", (unsigned int) bits);

    if ((size_t) (out - text) + 1 > size) {
        errno = EMSGSIZE;
        return nullptr;
    }
    memcpy(dst, text, (size_t) (out - text) + 1);
    return dst;
}

char *
qz_inet_net_ntop(int af, const void *src, int bits, char *dst, size_t size)
{
    if (af == AF_INET)
        return inet_net_ntop_ipv4((const unsigned char *) src, bits, dst, size);
    if (af == AF_INET6 || af == STORED_FAMILY_INET6)
        return inet_net_ntop_ipv6((const unsigned char *) src, bits, dst, size);
    errno = EAFNOSUPPORT;
    return nullptr;
}
