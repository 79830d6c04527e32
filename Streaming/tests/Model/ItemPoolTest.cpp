// Channels and guide events live in pooled blocks: made on one thread and freed on others, every
// object keeps its own texts, a derived class of another size still works, and once the objects
// are gone and the threads that freed them have ended, every slab is back with the heap but the
// few empty ones each pool keeps for the next list.
#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "ChannelArray.h"
#include "ItemPool.h"

namespace {
// The pool's slabs are aligned allocations: this program counts the bytes of those alive.
std::atomic<long long> g_alignedLive{0};

void* AlignedAllocate(std::size_t n, std::align_val_t align)
{
    const std::size_t a = static_cast<std::size_t>(align);
    void* p = std::aligned_alloc(a, (n + a - 1) / a * a);
    if (!p) throw std::bad_alloc();
    g_alignedLive += static_cast<long long>(malloc_usable_size(p));
    return p;
}
void AlignedFree(void* p) noexcept
{
    if (!p) return;
    g_alignedLive -= static_cast<long long>(malloc_usable_size(p));
    std::free(p);
}

std::u16string Text(const char* prefix, int i)
{
    const std::string s = prefix + std::to_string(i);
    return std::u16string(s.begin(), s.end());
}

// A derived event of another size than the pool's blocks.
struct LargerEPG : public CEPG {
    LargerEPG(LPCTSTR id) : CEPG(id, 1.0, 0.5, u"title", u"details") {}
    char extra[200] = {};
};
}  // namespace

void* operator new(std::size_t n, std::align_val_t align) { return AlignedAllocate(n, align); }
void* operator new[](std::size_t n, std::align_val_t align) { return AlignedAllocate(n, align); }
void operator delete(void* p, std::align_val_t) noexcept { AlignedFree(p); }
void operator delete[](void* p, std::align_val_t) noexcept { AlignedFree(p); }

TEST(ItemPool, ObjectsMadeOnOneThreadAndFreedOnOthersGiveEverySlabBack)
{
    constexpr int kEvents = 20000, kChannels = 5000, kFreeing = 3;
    const long long before = g_alignedLive;
    std::vector<CEPG*> events;
    std::vector<CChannel*> channels;
    std::thread maker([&] {
        for (int i = 0; i < kEvents; ++i)
            events.push_back(new CEPG(Text("e", i).c_str(), i, 1.0, Text("title ", i).c_str(), u""));
        for (int i = 0; i < kChannels; ++i)
            channels.push_back(new CChannel(u"b", Text("id", i).c_str(), Text("name ", i).c_str(), nullptr,
                                            COleDateTime(), FALSE, FALSE, 0));
    });
    maker.join();
    const long long made = g_alignedLive;

    // Each freeing thread takes every third object and meanwhile makes and frees objects of its
    // own, so blocks go back while others are taken.
    std::atomic<int> wrong{0};
    std::vector<std::thread> freeing;
    for (int t = 0; t < kFreeing; ++t) {
        freeing.emplace_back([&, t] {
            for (int i = t; i < kEvents; i += kFreeing) {
                if (events[i]->GetID() != Text("e", i) || events[i]->GetTitle() != Text("title ", i)) ++wrong;
                delete events[i];
                if (i % 7 == 0) delete new CChannel(u"x", u"own", u"own", nullptr, COleDateTime(), FALSE, FALSE, 0);
            }
            for (int i = t; i < kChannels; i += kFreeing) {
                if (channels[i]->GetID() != Text("id", i) || channels[i]->GetName() != Text("name ", i)) ++wrong;
                delete channels[i];
            }
        });
    }
    for (std::thread& t : freeing) t.join();
    EXPECT_EQ(wrong, 0);
    // Far more slabs than a pool keeps were made; at most what the two pools keep stays.
    const long long kept = 2 * static_cast<long long>(CItemPool::kSpareBytes);
    EXPECT_GT(made - before, kept);
    EXPECT_LE(g_alignedLive - before, kept);

    // A list made again takes the slabs kept, not new ones.
    const long long idle = g_alignedLive;
    std::vector<CChannel*> again;
    for (int i = 0; i < 1000; ++i)
        again.push_back(new CChannel(u"b", u"id", u"name", nullptr, COleDateTime(), FALSE, FALSE, 0));
    EXPECT_EQ(g_alignedLive, idle);
    for (CChannel* c : again) delete c;
    EXPECT_EQ(g_alignedLive, idle);
}

TEST(ItemPool, ADerivedClassOfAnotherSizeIsAHeapObject)
{
    CEPGArray list;
    list.Add(new LargerEPG(u"big"));
    list.Add(new CEPG(u"small", 2.0, 0.5, u"t", u"d"));
    EXPECT_EQ(CString(list[0]->GetID()), CString(u"big"));
    EXPECT_EQ(CString(list[1]->GetID()), CString(u"small"));
    list.RemoveAll();
    EXPECT_EQ(list.GetSize(), 0);
}

TEST(ItemPool, AListMadeInOneGoFillsItsSlabsUpwards)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "every block is a heap allocation of its own under AddressSanitizer";
#else
    // A pool of its own, on a thread of its own: its blocks come from fresh slabs.
    static constinit CItemPool pool(48);
    std::vector<std::uintptr_t> blocks;
    std::thread([&] {
        std::vector<void*> made;
        for (int i = 0; i < 1000; ++i) made.push_back(pool.Allocate(48));
        for (void* p : made) blocks.push_back(reinterpret_cast<std::uintptr_t>(p));
        for (void* p : made) pool.Free(p, 48);
    }).join();
    // Each block of a slab lies right after the one taken before it.
    int inSameSlab = 0, elsewhere = 0;
    for (size_t i = 1; i < blocks.size(); ++i) {
        if ((blocks[i] ^ blocks[i - 1]) >= CItemPool::kSlabBytes) continue;  // the next slab
        ++inSameSlab;
        if (blocks[i] != blocks[i - 1] + 48) ++elsewhere;
    }
    EXPECT_GT(inSameSlab, 900);
    EXPECT_EQ(elsewhere, 0);
#endif
}
