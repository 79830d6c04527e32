#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "Resources.h"
#include "ThreadStartStopper.h"

namespace {

std::vector<std::string> ThreadNames()
{
    std::vector<std::string> names;
    DIR* dir = opendir("/proc/self/task");
    if (!dir) return names;
    while (dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
        std::string name;
        std::getline(comm, name);
        names.push_back(name);
    }
    closedir(dir);
    return names;
}

bool HasThreadNamed(const std::string& name)
{
    for (const std::string& n : ThreadNames())
        if (n == name) return true;
    return false;
}

struct Worker {
    CThreadStartStopper* pThread = nullptr;
    CSignal started{FALSE, TRUE};
    std::atomic<int> runs{0};
    pid_t tid = 0;
};

// Runs until its stop signal is set.
UINT WaitForStop(LPVOID p)
{
    Worker* w = static_cast<Worker*>(p);
    w->tid = gettid();
    ++w->runs;
    w->started.Set();
    WaitForSingleSignal(w->pThread->GetSignalStop(), INFINITE);
    return 42;
}

TEST(ThreadStartStopper, StartsNamedThreadAndStopsIt)
{
    Worker w;
    CThreadStartStopper thread(WaitForStop, &w, u"ReadEPGThreadRoutine", 0);
    w.pThread = &thread;
    EXPECT_TRUE(thread.StopThread(TRUE));  // nothing runs yet
    ASSERT_TRUE(thread.StartThread(TRUE));
    ASSERT_EQ(w.started.Wait(10000), WAIT_OBJECT_0);
    EXPECT_TRUE(thread.IsThreadRunning());
    EXPECT_EQ(thread.GetExitCode(), STILL_ACTIVE);
    EXPECT_FALSE(thread.StartThread(TRUE));  // already running
    EXPECT_TRUE(HasThreadNamed("ReadEPGThreadRo")) << "the kernel keeps 15 bytes of a name";

    EXPECT_TRUE(thread.StopThread(TRUE));
    EXPECT_FALSE(thread.IsThreadRunning());
    EXPECT_EQ(thread.GetExitCode(), 42u);
    EXPECT_EQ(WaitForSingleSignal(thread.GetSignalStop(), 0), WAIT_OBJECT_0);
    EXPECT_FALSE(HasThreadNamed("ReadEPGThreadRo"));

    // It starts again, with the stop signal cleared.
    w.started.Reset();
    ASSERT_TRUE(thread.StartThread(TRUE));
    ASSERT_EQ(w.started.Wait(10000), WAIT_OBJECT_0);
    EXPECT_EQ(w.runs.load(), 2);
    EXPECT_TRUE(thread.SetSignalThreadStop(FALSE));
    EXPECT_TRUE(thread.StopThread(TRUE));
}

TEST(ThreadStartStopper, FunctionAndNameGivenLater)
{
    Worker w;
    CThreadStartStopper thread(nullptr, &w, u"unused", 15);
    w.pThread = &thread;
    EXPECT_FALSE(thread.StartThread(TRUE));  // no routine yet
    thread.SetThreadFunction(WaitForStop);
    thread.SetThreadName("TSGrab");
    ASSERT_TRUE(thread.StartThread(TRUE));
    ASSERT_EQ(w.started.Wait(10000), WAIT_OBJECT_0);
    EXPECT_TRUE(HasThreadNamed("TSGrab"));
    // The destructor stops and waits.
}

TEST(ThreadStartStopper, LowPriorityIsApplied)
{
    Worker w;
    CThreadStartStopper thread(WaitForStop, &w, u"Idle", -15);
    w.pThread = &thread;
    ASSERT_TRUE(thread.StartThread(TRUE));
    ASSERT_EQ(w.started.Wait(10000), WAIT_OBJECT_0);
    std::ifstream stat("/proc/self/task/" + std::to_string(w.tid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // Fields after the name in parentheses; nice is field 19 of the line, the 17th after ")".
    std::istringstream rest(line.substr(line.rfind(')') + 2));
    std::string field;
    for (int i = 0; i < 17; ++i) rest >> field;
    EXPECT_EQ(field, "19");
    thread.StopThread(TRUE);
}

UINT Throws(LPVOID) { throw std::runtime_error("routine failed"); }

TEST(ThreadStartStopper, ExceptionEndsOnlyTheRoutine)
{
    CThreadStartStopper thread(Throws, nullptr, u"Throws", 0);
    ASSERT_TRUE(thread.StartThread(TRUE));
    EXPECT_TRUE(thread.StopThread(TRUE));
    EXPECT_EQ(thread.GetExitCode(), static_cast<DWORD>(-1));
}

struct SelfStop {
    CThreadStartStopper* pThread = nullptr;
    BOOL bResult = TRUE;
};

UINT StopsItself(LPVOID p)
{
    SelfStop* s = static_cast<SelfStop*>(p);
    s->bResult = s->pThread->StopThread(TRUE);
    return 0;
}

TEST(ThreadStartStopper, ThreadCannotWaitForItself)
{
    SelfStop s;
    CThreadStartStopper thread(StopsItself, &s, u"SelfStop", 0);
    s.pThread = &thread;
    ASSERT_TRUE(thread.StartThread(TRUE));
    EXPECT_TRUE(thread.StopThread(TRUE));
    EXPECT_FALSE(s.bResult);
    EXPECT_EQ(WaitForSingleSignal(thread.GetSignalStop(), 0), WAIT_OBJECT_0);
}

// A thread started from a module's code loads that module's texts: it starts with its starter's
// resource module current.
UINT RecordResourceModule(LPVOID p)
{
    *static_cast<HINSTANCE*>(p) = AfxGetResourceHandle();
    return 0;
}

TEST(ThreadStartStopper, TheThreadStartsWithItsStartersResourceModule)
{
    static const ResourceString kStrings[] = {{1, 1033, u"x", 1}};
    static const ResourceModuleData kModule = {"ThreadStarterModule", FALSE, kStrings, 1, nullptr, 0, nullptr, 0};
    ResourceRegistrar module(&kModule);
    const HINSTANCE before = AfxGetResourceHandle();
    AfxSetResourceHandle(module.Handle());
    HINSTANCE seen = nullptr;
    CThreadStartStopper thread(RecordResourceModule, &seen, u"Resources", 0);
    ASSERT_TRUE(thread.StartThread(TRUE));
    EXPECT_TRUE(thread.StopThread(TRUE));
    AfxSetResourceHandle(before);
    EXPECT_EQ(seen, module.Handle());
}

}  // namespace
