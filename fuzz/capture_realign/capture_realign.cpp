// Keeping a received block packet-aligned: every byte that stays comes from the block, in order,
// with only the bytes before the next aligned position dropped; every packet before the point of
// repair keeps its place. Linear in the block (a crafted block took a second when it was not).
#include <cstdlib>
#include <cstring>
#include <vector>

#include "FuzzSupport.h"
#include "TSGrab.h"

namespace {

class Realigner : public CTSGrab {
public:
    BOOL Run(BYTE* block, DWORD n, DWORD& offset, DWORD& remaining)
    {
        return RealignBlock(block, n, offset, remaining, u"not sync", CTRACE_LEVEL_DUMP, nullptr);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const DWORD n = static_cast<DWORD>(size - size % 188);
    if (n == 0) return 0;
    const std::vector<BYTE> in(data, data + n);
    std::vector<BYTE> block = in;
    DWORD offset = 0, remaining = n;
    static Realigner grab;
    if (!grab.Run(block.data(), n, offset, remaining)) {
        if (std::memcmp(block.data(), in.data(), n) != 0) std::abort();  // untouched when nothing is moved
        return 0;
    }
    if (offset + remaining != n || offset >= n) std::abort();
    // block[0, p) kept in place, then in[u, n) moved down to p
    DWORD p = 0;
    while (p < n && in[p] == 0x47) p += 188;
    const DWORD u = p + remaining;
    if (p >= n || u > n || std::memcmp(block.data(), in.data(), p) != 0 ||
        std::memcmp(block.data() + p, in.data() + u, n - u) != 0)
        std::abort();
    // the new start is the first position after p that is aligned to the block's end
    std::vector<bool> aligned(n, false);
    for (DWORD v = n; v-- > 0;) aligned[v] = in[v] == 0x47 && (v + 188 >= n || aligned[v + 188]);
    if (!aligned[u]) std::abort();
    for (DWORD v = p + 1; v < u; ++v)
        if (aligned[v]) std::abort();
    return 0;
}
