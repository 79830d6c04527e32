/*
 * Catches fatal signals and reports them before the process dies. EnableDump copies the log path
 * into a fixed buffer, installs the handlers once and sets the enable flag last. When a signal
 * arrives, the handler calls the installed filter, or HandleNativeExceptions when there is none,
 * and then raises the signal again with its default action. The state shared with the handler is
 * kept in atomics and that fixed buffer, because the handler must neither lock nor allocate.
 */
#include "CrashDump.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>

#include "Trace.h"

namespace {
std::atomic<_se_translator_function> g_translator{nullptr};
std::atomic<LPTOP_LEVEL_EXCEPTION_FILTER> g_filter{nullptr};
std::atomic<bool> g_dumpEnabled{false};
std::once_flag g_installOnce;
std::mutex g_pathLock;
// The log file's path, copied where the signal handler may read it without allocating.
char g_logPath[4096];
std::atomic<bool> g_logPathSet{false};

const int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// Signal-safe output helpers: no allocation, no locks.
void PutText(int fd, const char* text)
{
    if (fd >= 0) {
        ssize_t r = write(fd, text, strlen(text));
        (void)r;
    }
}

void PutNumber(int fd, unsigned long long value, int base)
{
    char buf[32];
    int n = 0;
    // Collects the digits from the lowest up, and the loop further down turns them round: 255 in
    // base 16 is stored as "ff" and written as "0xff". Testing at the end gives 0 its one digit.
    do {
        buf[n++] = "0123456789abcdef"[value % base];
        value /= base;
    } while (value && n < 31);
    char out[34];
    int k = 0;
    if (base == 16) {
        out[k++] = '0';
        out[k++] = 'x';
    }
    while (n) out[k++] = buf[--n];
    out[k] = 0;
    PutText(fd, out);
}

const char* SignalName(int sig)
{
    switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGABRT: return "SIGABRT";
    default: return "signal";
    }
}

void WriteReport(int fd, const EXCEPTION_POINTERS* info)
{
    PutText(fd, "Fatal signal ");
    PutNumber(fd, static_cast<unsigned>(info ? info->signal : 0), 10);
    PutText(fd, " (");
    PutText(fd, SignalName(info ? info->signal : 0));
    PutText(fd, ") at ");
    PutNumber(fd, reinterpret_cast<uintptr_t>(info ? info->address : nullptr), 16);
    PutText(fd, ", process ");
    PutNumber(fd, static_cast<unsigned>(getpid()), 10);
    PutText(fd, ", backtrace:\n");
    void* frames[64];
    int count = backtrace(frames, 64);
    // Writes straight to the descriptor; backtrace_symbols would allocate its result with malloc.
    backtrace_symbols_fd(frames, count, fd);
    PutText(fd, "End of backtrace\n");
}

void FatalSignalHandler(int sig, siginfo_t* si, void*)
{
    EXCEPTION_POINTERS info{sig, si ? si->si_addr : nullptr};
    LPTOP_LEVEL_EXCEPTION_FILTER filter = g_filter.load();
    // The filter's answer is ignored: the process ends whatever it returns.
    if (filter) filter(&info);
    else if (g_dumpEnabled.load()) HandleNativeExceptions(&info);
    // End as the signal would have ended the process.
    signal(sig, SIG_DFL);
    // A signal is blocked while its own handler runs, so without unblocking it raise would only
    // leave it pending.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(sig);
    // Reached only if raise did not end the process; SIGSEGV (11) then gives exit code 139.
    _exit(128 + sig);
}

void InstallHandlers()
{
    // Loads the unwinder now: the first backtrace() may allocate, which a signal handler must not.
    void* probe[2];
    backtrace(probe, 2);
    // A stack of its own, so that a stack overflow of this thread can still be reported.
    static char altStack[64 * 1024];
    stack_t ss{};
    ss.ss_sp = altStack;
    ss.ss_size = sizeof(altStack);
    sigaltstack(&ss, nullptr);
    for (int sig : kFatalSignals) {
        struct sigaction sa{};
        sa.sa_sigaction = FatalSignalHandler;
        sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
        sigemptyset(&sa.sa_mask);
        sigaction(sig, &sa, nullptr);
    }
}
}  // namespace

_se_translator_function _set_se_translator(_se_translator_function translator)
{
    return g_translator.exchange(translator);
}

LPTOP_LEVEL_EXCEPTION_FILTER SetUnhandledExceptionFilter(LPTOP_LEVEL_EXCEPTION_FILTER filter)
{
    return g_filter.exchange(filter);
}

void ExceptionTranslator(unsigned int, EXCEPTION_POINTERS*) {}

LONG HandleNativeExceptions(EXCEPTION_POINTERS* info)
{
    if (!g_dumpEnabled.load()) return EXCEPTION_CONTINUE_SEARCH;
    if (g_logPathSet.load()) {
        int fd = open(g_logPath, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        if (fd >= 0) {
            WriteReport(fd, info);
            close(fd);
        }
    }
    WriteReport(STDERR_FILENO, info);
    return EXCEPTION_EXECUTE_HANDLER;
}

void EnableDump(BOOL enable)
{
    if (enable) {
        std::string path = KernwerkGetLogFilePath();
        {
            std::lock_guard<std::mutex> lock(g_pathLock);
            // The length must stay below the buffer size to leave room for the terminator. An
            // empty or too long path keeps the one remembered before.
            if (!path.empty() && path.size() < sizeof(g_logPath)) {
                // Cleared during the copy, so that a signal arriving now skips the log file and
                // reports to stderr only.
                g_logPathSet.store(false);
                memcpy(g_logPath, path.c_str(), path.size() + 1);
                g_logPathSet.store(true);
            }
        }
        std::call_once(g_installOnce, InstallHandlers);
    }
    g_dumpEnabled.store(enable != FALSE);
}
