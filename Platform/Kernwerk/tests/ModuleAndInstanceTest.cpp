// The module names the suite remembers messages under, the administrator question (id -u as the
// oracle) and the process-wide container of messages not to show again.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "CoreTools.h"
#include "InstanceContainer.h"
#include "Resources.h"

namespace {
std::string U8(const CString& s) { return ToUtf8(s); }

// Returns what the command prints, without the newlines and blanks at its end, so "0\n" from id -u
// compares equal to "0". If the command cannot be started the result is empty.
std::string Shell(const char* cmd)
{
    std::string out;
    FILE* p = popen(cmd, "r");
    if (!p) return out;
    char buf[256];
    while (fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}
}  // namespace

TEST(ModuleName, OfTheProgramAndOfARegisteredModule)
{
    char self[4096];
    // readlink adds no terminating zero, so the string below is built from the count it returns.
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    const std::string path(self, static_cast<size_t>(n));
    EXPECT_EQ(U8(CCoreTools::GetModuleName(nullptr, FALSE)), path);
    EXPECT_EQ(U8(CCoreTools::GetModuleName(nullptr, TRUE)), path.substr(path.rfind('/') + 1));

    // Static storage keeps the pointer given to RegisterModule valid for as long as the module is
    // registered.
    static const ResourceModuleData data = {"Probe", FALSE, nullptr, 0, nullptr, 0, nullptr, 0};
    HINSTANCE module = Resources::RegisterModule(&data);
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(U8(CCoreTools::GetModuleName(module, TRUE)), "Probe");
    // Linked into the program, it has no file of its own.
    EXPECT_EQ(U8(CCoreTools::GetModuleName(module, FALSE)), path);
    Resources::UnregisterModule(module);
    EXPECT_EQ(U8(CCoreTools::GetModuleName(module, TRUE)), "");
}

TEST(Administrator, IsTheUserWithId0)
{
    EXPECT_EQ(CCoreTools::IsCurrentUserLocalAdministrator() != FALSE, Shell("id -u") == "0");
}

TEST(InstanceContainer, RemembersPairsOnceAcrossThreads)
{
    CInstanceContainer* c = CPoolThreadArray::GetInstanceContainer();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c, CPoolThreadArray::GetInstanceContainer());
    // The container is shared by the whole process, so pairs left by another test would spoil the
    // counts; it is emptied here and again at the end.
    c->RemoveAll();
    EXPECT_FALSE(c->Contains(u"Tunaset", 1080));
    std::vector<std::thread> threads;
    std::vector<int> added(4, 0);
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&, i] {
            // All four threads add the same ids 0 to 199. Add reports success to the first one
            // that brings a pair, so the four counts sum to 200 however the threads interleave.
            // Each thread writes its own slot of the vector, so the counters need no lock.
            for (UINT id = 0; id < 200; ++id) added[static_cast<size_t>(i)] += c->Add(u"Tunaset", id) ? 1 : 0;
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(added[0] + added[1] + added[2] + added[3], 200);
    EXPECT_TRUE(c->Contains(u"Tunaset", 199));
    EXPECT_FALSE(c->Contains(u"tunaset", 199));  // module names compare as the system names files
    EXPECT_FALSE(c->Contains(u"Tunaset", 200));
    EXPECT_TRUE(c->Remove(u"Tunaset", 199));
    EXPECT_FALSE(c->Remove(u"Tunaset", 199));
    c->RemoveAll();
    EXPECT_FALSE(c->Contains(u"Tunaset", 0));
}
