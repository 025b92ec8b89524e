/*
 * crashdump.cpp
 *    Crash reports: when a server process faults and a "crashdumps" directory exists in its
 *    current directory (the data directory, for server processes), the fault handler writes
 *    one report there before the process ends by its signal.
 *
 * Relies only on async-signal-safe calls inside the handler (open, write, read, stat,
 * clock_gettime, and backtrace, which is primed at installation so that it allocates
 * nothing later). The handler runs on an alternate stack, so a stack overflow is reported
 * too.
 *
 * The report is text: the signal, its code and fault address, the process id, the call
 * stack (addresses with the symbols the program exports), and the process's memory map,
 * which places every address in its file. The name is
 * "crashdumps/norvex-pid<pid>-<milliseconds since boot, as a 32-bit int>.mdmp".
 *
 * Invariant: the handler never returns into the faulting code; it resets the signal to the
 * default action and raises it, so the process still ends by that signal (and the
 * overhold sees a crash).
 */
#include "norvex.h"

#include <ctime>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/stat.h>

#define CRASHDUMP_DIRECTORY "crashdumps"
#define CRASHDUMP_PATH_MAX 260
#define CRASHDUMP_FRAMES 64

static const int fault_signals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

/* Room for the handler when the fault is a stack overflow. */
static char fault_stack[64 * 1024];

/* Formatting for a signal handler: no locale, no allocation. */
typedef struct SafeBuffer
{
    char text[512];
    size_t length;
} SafeBuffer;

static void
append_text(SafeBuffer *buffer, const char *text)
{
    while (*text != '\0' && buffer->length < sizeof(buffer->text) - 1)
        buffer->text[buffer->length++] = *text++;
    buffer->text[buffer->length] = '\0';
}

static void
append_number(SafeBuffer *buffer, long long value, int base)
{
    char digits[32];
    int count = 0;
    unsigned long long magnitude = value < 0 ? -(unsigned long long) value : value;

    do {
        digits[count++] = "0123456789abcdef"[magnitude % base];
        magnitude /= base;
    } while (magnitude > 0);
    if (value < 0)
        digits[count++] = '-';
    char reversed[33];
    for (int i = 0; i < count; i++)
        reversed[i] = digits[count - 1 - i];
    reversed[count] = '\0';
    append_text(buffer, reversed);
}

static void
write_all(int fd, const char *text, size_t length, bool *ok)
{
    while (length > 0) {
        ssize_t written = write(fd, text, length);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            *ok = false;
            return;
        }
        text += written;
        length -= (size_t) written;
    }
}

static void
write_buffer(int fd, const SafeBuffer *buffer, bool *ok)
{
    write_all(fd, buffer->text, buffer->length, ok);
}

/* "<message start>"<path>"<message end>" with an optional error code, on standard error. */
static void
report(const char *start, const char *path, const char *end, int error_code)
{
    SafeBuffer line = {{0}, 0};
    bool ignored = true;

    append_text(&line, start);
    append_text(&line, path);
    append_text(&line, end);
    if (error_code != 0)
        append_number(&line, error_code, 10);
    append_text(&line, "\n");
    write_buffer(STDERR_FILENO, &line, &ignored);
}

static void
copy_memory_map(int fd, bool *ok)
{
    int maps = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (maps < 0)
        return;

    char chunk[4096];
    ssize_t got;
    while ((got = read(maps, chunk, sizeof(chunk))) > 0)
        write_all(fd, chunk, (size_t) got, ok);
    close(maps);
}

static void
write_report(int fd, int signo, const siginfo_t *info, bool *ok)
{
    SafeBuffer head = {{0}, 0};

    append_text(&head, "norvex crash report\nprocess id: ");
    append_number(&head, getpid(), 10);
    append_text(&head, "\nsignal: ");
    append_number(&head, signo, 10);
    const char *name = sigabbrev_np(signo);
    if (name != nullptr) {
        append_text(&head, " (SIG");
        append_text(&head, name);
        append_text(&head, ")");
    }
    append_text(&head, "\ncode: ");
    append_number(&head, info != nullptr ? info->si_code : 0, 10);
    append_text(&head, "\naddress: 0x");
    append_number(&head, info != nullptr ? (long long) (uintptr_t) info->si_addr : 0, 16);
    append_text(&head, "\n\ncall stack:\n");
    write_buffer(fd, &head, ok);

    void *frames[CRASHDUMP_FRAMES];
    int count = backtrace(frames, CRASHDUMP_FRAMES);
    backtrace_symbols_fd(frames, count, fd);

    const char memory_map_title[] = "\nmemory map:\n";
    write_all(fd, memory_map_title, sizeof(memory_map_title) - 1, ok);
    copy_memory_map(fd, ok);
}

static void
write_crash_dump(int signo, const siginfo_t *info)
{
    struct stat status;

    if (stat(CRASHDUMP_DIRECTORY, &status) != 0 || !S_ISDIR(status.st_mode))
        return;

    struct timespec now;
    clock_gettime(CLOCK_BOOTTIME, &now);
    uint32 ticks = (uint32) ((uint64) now.tv_sec * 1000 + (uint64) now.tv_nsec / 1000000);

    SafeBuffer path = {{0}, 0};
    append_text(&path, CRASHDUMP_DIRECTORY "/norvex-pid");
    append_number(&path, getpid(), 10);
    append_text(&path, "-");
    append_number(&path, (int) ticks, 10);
    append_text(&path, ".mdmp");
    if (path.length >= CRASHDUMP_PATH_MAX)
        path.text[CRASHDUMP_PATH_MAX - 1] = '\0';

    int fd = open(path.text, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0) {
        report("could not open crash dump file \"", path.text, "\" for writing: error code ",
               errno);
        return;
    }

    bool ok = true;
    write_report(fd, signo, info, &ok);
    int write_errno = errno;
    close(fd);
    if (ok)
        report("wrote crash dump to file \"", path.text, "\"", 0);
    else
        report("could not write crash dump to file \"", path.text, "\": error code ",
               write_errno);
}

static void
fault_handler(int signo, siginfo_t *info, void *context)
{
    write_crash_dump(signo, info);

    /* The action was reset on entry (SA_RESETHAND): this ends the process by signo. */
    raise(signo);
}

void
qzwin32_install_crashdump_handler(void)
{
    /* The first backtrace loads the unwinder, which allocates: not inside the handler. */
    void *frame;
    (void) backtrace(&frame, 1);

    stack_t alternate;
    memset(&alternate, 0, sizeof(alternate));
    alternate.ss_sp = fault_stack;
    alternate.ss_size = sizeof(fault_stack);
    (void) sigaltstack(&alternate, nullptr);

    struct sigaction action;
    memset(&action, 0, sizeof(action));
    action.sa_sigaction = fault_handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND | SA_NODEFER;
    for (int signo : fault_signals)
        sigaction(signo, &action, nullptr);
}
