/*
 * main/main.h
 *    Run modes of the server program, chosen by its first argument.
 */
#ifndef MAIN_MAIN_H
#define MAIN_MAIN_H

typedef enum DispatchOption
{
    DISPATCH_CHECK = 0,
    DISPATCH_BOOT,
    DISPATCH_FORKCHILD,
    DISPATCH_DESCRIBE_CONFIG,
    DISPATCH_SINGLE,
    DISPATCH_OVERHOLD, /* no run-mode name: the overhold */
} DispatchOption;

/*
 * The run mode named by an argument after its two leading dashes. Option parsers that meet
 * a "--" option after the first argument reject any that does not give DISPATCH_OVERHOLD.
 */
DispatchOption parse_dispatch_option(const char *name);

#endif /* MAIN_MAIN_H */
