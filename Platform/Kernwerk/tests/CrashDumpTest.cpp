#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "CrashDump.h"
#include "TestEnv.h"
#include "Trace.h"

namespace {
__attribute__((noinline)) void CrashHere()
{
    volatile int* volatile p = nullptr;  // the compiler can neither know it is null nor drop the store
    *p = 1;
}

// The child crashes; the parent sees it end by the signal and finds the backtrace in the log.
TEST(CrashDump, FatalSignalWritesBacktraceAndProcessStillEnds)
{
    TempDir dir;
    ScopedEnv state("XDG_STATE_HOME", dir.path().c_str());
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // No gtest assertions here: only the exit matters.
        if (!KernwerkInitTrace(CTRACE_LEVEL_ALL, u"crash.log")) _exit(3);
        _set_se_translator(ExceptionTranslator);
        SetUnhandledExceptionFilter(HandleNativeExceptions);
        EnableDump(TRUE);
        int fd = open("/dev/null", O_WRONLY);  // keep the test output clean
        if (fd >= 0) dup2(fd, STDERR_FILENO);
        CrashHere();
        _exit(0);  // not reached
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    std::string log = ReadFile(dir.path() + "/QanvisNG HD/crash.log");
    EXPECT_NE(log.find("Fatal signal 11 (SIGSEGV)"), std::string::npos) << log;
    EXPECT_NE(log.find("End of backtrace"), std::string::npos) << log;
    // The frames name the modules they lie in.
    EXPECT_NE(log.find("Kernwerk_tests"), std::string::npos) << log;
}

TEST(CrashDump, AbortIsReportedToo)
{
    TempDir dir;
    ScopedEnv state("XDG_STATE_HOME", dir.path().c_str());
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (!KernwerkInitTrace(CTRACE_LEVEL_ALL, u"abort.log")) _exit(3);
        EnableDump(TRUE);
        int fd = open("/dev/null", O_WRONLY);
        if (fd >= 0) dup2(fd, STDERR_FILENO);
        abort();
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGABRT);
    std::string log = ReadFile(dir.path() + "/QanvisNG HD/abort.log");
    EXPECT_NE(log.find("Fatal signal 6 (SIGABRT)"), std::string::npos) << log;
}
}  // namespace
