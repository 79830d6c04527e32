// What reading a reply costs: a reader's work must grow with the reply, not with its square, and
// a list read from a reply is bounded. Cost is measured as heap bytes allocated on this thread,
// which a reader that copies the rest of the reply for every line multiplies by the line count.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#if defined(__SANITIZE_THREAD__)
#define THREAD_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define THREAD_SANITIZED 1
#endif
#endif
#if defined(THREAD_SANITIZED)
// The sanitizer runtime's own interface (not every compiler ships its header).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*onAllocate)(const volatile void*, size_t),
                                                         void (*onFree)(const volatile void*));
#endif

#include "BouquetArray.h"
#include "HttpTestTools.h"
#include "NHttpReader.h"
#include "NHttpReaderParse.h"
#include "ReceiverListParser.h"

namespace {
thread_local bool t_metering = false;
thread_local size_t t_allocated = 0;

#if !defined(THREAD_SANITIZED)
void* Allocate(size_t n)
{
    if (t_metering) t_allocated += n;
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
#else
void CountAllocation(const volatile void*, size_t n)
{
    if (t_metering) t_allocated += n;
}
void CountRelease(const volatile void*) {}
#endif

// Heap bytes the calling thread allocates while it lives.
class AllocationMeter {
public:
    AllocationMeter()
    {
        t_allocated = 0;
        t_metering = true;
    }
    ~AllocationMeter() { t_metering = false; }
    size_t Bytes() const { return t_allocated; }
};
}  // namespace

#if !defined(THREAD_SANITIZED)
void* operator new(size_t n) { return Allocate(n); }
void* operator new[](size_t n) { return Allocate(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
#else
// Under the thread sanitizer its allocator tells each allocation on the allocating thread. A
// replaced operator delete would free, from code of this program, what the uninstrumented Qt
// hands between its pool threads, and the sanitizer would take that hand-over for a race.
namespace {
[[maybe_unused]] const int g_hooks = __sanitizer_install_malloc_and_free_hooks(CountAllocation, CountRelease);
}
#endif

using httptest::ScopedTraceLog;

TEST(ReplyCost, PIDLinesAreSplitInOnePass)
{
    // "pid name" lines; every third one without a PID of its own takes the previous one's.
    constexpr int kLines = 4000;
    std::string body = "0x0100\n";
    for (int i = 1; i <= kLines; ++i) {
        char line[32];
        if (i % 3 == 0) std::snprintf(line, sizeof line, "ttx%d\n", i);
        else std::snprintf(line, sizeof line, "%d aud%d\n", i, i);
        body += line;
    }
    const CString reply(body.c_str());
    std::vector<NHttpParse::PIDLine> lines;
    size_t allocated = 0;
    {
        AllocationMeter meter;
        lines = NHttpParse::SplitPIDLines(reply);
        allocated = meter.Bytes();
    }
    ASSERT_EQ(lines.size(), static_cast<size_t>(kLines + 1));
    EXPECT_TRUE(lines[0].bBare);
    EXPECT_EQ(lines[0].strPID, CString(u"0x0100"));
    for (int i = 1; i <= kLines; ++i) {
        const NHttpParse::PIDLine& line = lines[static_cast<size_t>(i)];
        char pid[16], name[16];
        std::snprintf(pid, sizeof pid, "%d", i % 3 == 0 ? i - 1 : i);
        std::snprintf(name, sizeof name, i % 3 == 0 ? "ttx%d" : "aud%d", i);
        ASSERT_EQ(line.strPID, CString(pid)) << i;
        ASSERT_EQ(line.strName, CString(name)) << i;
    }
    // A copy of the rest per line would be about kLines / 2 times the reply.
    const size_t replyBytes = static_cast<size_t>(reply.GetLength()) * sizeof(TCHAR);
    EXPECT_GT(allocated, 0u) << "the meter saw no allocation";
    EXPECT_LT(allocated, 32 * replyBytes) << allocated << " bytes for a reply of " << replyBytes;
}

TEST(ReplyCost, NestedFavouriteGroupsAreNamedByTheirOwnText)
{
    // Groups nested one inside the other: each is still a group, named by its own text only.
    constexpr int kDepth = 2000;
    std::string body = "<?xml version=\"1.0\"?><results>";
    for (int i = 0; i < kDepth; ++i)
        body += "<fav sat_idx=\"1\" idx=\"" + std::to_string(i % 32) + "\"> group " + std::to_string(i) + " ";
    for (int i = 0; i < kDepth; ++i) body += "</fav>";
    body += "</results>";
    const CString reply(body.c_str());
    CBouquetArray bouquets;
    size_t allocated = 0;
    {
        AllocationMeter meter;
        ASSERT_TRUE(CReceiverListParser::ReadFortisFavouriteGroups(reply, bouquets));
        allocated = meter.Bytes();
    }
    ASSERT_EQ(bouquets.GetSize(), kDepth);
    for (int i = 0; i < kDepth; ++i) {
        ASSERT_EQ(CString(bouquets[i]->GetName()), CString(("group " + std::to_string(i)).c_str())) << i;
        ASSERT_EQ(CString(bouquets[i]->GetFavID()), CString(std::to_string(i % 32).c_str())) << i;
    }
    // The text of each group's whole subtree would make this about kDepth / 2 times the reply.
    const size_t replyBytes = static_cast<size_t>(reply.GetLength()) * sizeof(TCHAR);
    EXPECT_GT(allocated, 0u) << "the meter saw no allocation";
    EXPECT_LT(allocated, 64 * replyBytes) << allocated << " bytes for a reply of " << replyBytes;
}

TEST(ReplyCost, AListReplyIsCutAtTheEntryLimitWithOneTrace)
{
    std::string body;
    body.reserve(static_cast<size_t>(NHTTP_MAX_LIST_ENTRIES + 10) * 4);
    for (int i = 0; i < NHTTP_MAX_LIST_ENTRIES + 10; ++i) body += "1 a\n";
    const CString reply(body.c_str());
    ScopedTraceLog trace;
    CChannelArray channels;
    CReceiverListParser::ReadNeutrinoChannels(reply, u"b", channels);
    EXPECT_EQ(channels.GetSize(), NHTTP_MAX_LIST_ENTRIES);

    // the PID lines of a reply are bounded alike
    std::string pids = "0x0100\n";
    for (int i = 0; i < NHTTP_MAX_LIST_ENTRIES + 10; ++i) pids += "1 a\n";
    EXPECT_EQ(NHttpParse::SplitPIDLines(CString(pids.c_str())).size(), static_cast<size_t>(NHTTP_MAX_LIST_ENTRIES));

    const std::string text = trace.Text();
    const std::string cut = "CReceiverListParser: list cut at 100000 entries";
    const size_t first = text.find(cut);
    EXPECT_NE(first, std::string::npos) << text.substr(0, 2000);
    EXPECT_EQ(text.find(cut, first + 1), std::string::npos);  // once, not per refused entry
    EXPECT_NE(text.find("NHttpParse::SplitPIDLines: list cut at 100000 entries"), std::string::npos);
}
