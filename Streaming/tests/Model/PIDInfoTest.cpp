// The recording request: filling its connection block from the host's parameter block.
#include "BaseParam.h"  // first: the block's header stands on its own

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "PIDInfo.h"

namespace {

// One run of bytes that must arrive unchanged. The two blocks have layouts of their own, so each
// side needs its own offset. Lengths are in bytes, hence the factor 2 for texts of 16-bit
// characters.
struct Range {
    size_t target;  // offset in tagPIDINFO
    size_t source;  // offset in tagBASEPARAM
    size_t bytes;
};

// The connection fields: numbers whole, texts up to the last character before the target's
// terminator (a 260-character text keeps 259 characters; the 256-character proxy texts all 256).
const Range kCopied[] = {
    {offsetof(tagPIDINFO, szUser), offsetof(tagBASEPARAM, szHttpUser), 259 * 2},
    {offsetof(tagPIDINFO, szPassword), offsetof(tagBASEPARAM, szHttpPassword), 259 * 2},
    {offsetof(tagPIDINFO, nHttpPort), offsetof(tagBASEPARAM, nHttpPort), 4},
    {offsetof(tagPIDINFO, dwReceiverIP), offsetof(tagBASEPARAM, dwReceiverIP), 4},
    {offsetof(tagPIDINFO, szProxyPassword), offsetof(tagBASEPARAM, szProxyPassword), 256 * 2},
    {offsetof(tagPIDINFO, szProxyUser), offsetof(tagBASEPARAM, szProxyUser), 256 * 2},
    {offsetof(tagPIDINFO, dwProxyIP), offsetof(tagBASEPARAM, dwProxyIP), 4},
    {offsetof(tagPIDINFO, nProxyPort), offsetof(tagBASEPARAM, nProxyPort), 4},
    {offsetof(tagPIDINFO, bLockRemoteControl), offsetof(tagBASEPARAM, bLockRemoteControl), 4},
    {offsetof(tagPIDINFO, bUseProxy), offsetof(tagBASEPARAM, bUseProxy), 4},
    {offsetof(tagPIDINFO, szReceiverAddress), offsetof(tagBASEPARAM, szReceiverAddress), 259 * 2},
    {offsetof(tagPIDINFO, nStreamingPort), offsetof(tagBASEPARAM, nStreamingPort), 4},
    {offsetof(tagPIDINFO, szSatIdx), offsetof(tagBASEPARAM, szSatIdx), 259 * 2},
    {offsetof(tagPIDINFO, szPINCode), offsetof(tagBASEPARAM, szPINCode), 259 * 2},
    {offsetof(tagPIDINFO, dwMinReadTimeout), offsetof(tagBASEPARAM, dwGrabberMinReadTimeout), 4},
    {offsetof(tagPIDINFO, dwMaxReadTimeout), offsetof(tagBASEPARAM, dwGrabberMaxReadTimeout), 4},
};

// A pattern without zero bytes that differs from field to field.
void FillPattern(void* p, size_t n, unsigned seed)
{
    BYTE* b = static_cast<BYTE*>(p);
    // The remainder is 0 to 250, so each byte is 1 to 251: seed 3 gives 4, 11, 18 and so on, seed
    // 5 gives 6, 13, 20. With no zero byte, a text filled this way has no terminator and is cut
    // only by the length limit.
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<BYTE>(1 + (i * 7 + seed) % 251);
}

}  // namespace

TEST(PIDInfo, CopiesExactlyTheConnectionFields)
{
    std::vector<tagBASEPARAM> base(1);
    FillPattern(base.data(), sizeof(tagBASEPARAM), 3);
    std::vector<tagPIDINFO> info(1);
    // The target starts out dirty, so a byte that is neither copied nor cleared shows up in the
    // comparison.
    FillPattern(info.data(), sizeof(tagPIDINFO), 5);

    ASSERT_EQ(InitPIDINFOFromBaseParam(info.data(), base.data()), 1);

    // Everything outside the copied ranges has to be zero, including the last character of each
    // 260-character text: 259 * 2 = 518 bytes are copied and the two after them stay 0.
    std::vector<BYTE> expected(sizeof(tagPIDINFO), 0);
    const BYTE* source = reinterpret_cast<const BYTE*>(base.data());
    for (const Range& r : kCopied) std::memcpy(&expected[r.target], source + r.source, r.bytes);
    const BYTE* result = reinterpret_cast<const BYTE*>(info.data());
    for (size_t i = 0; i < sizeof(tagPIDINFO); ++i) {
        // Stops at the first wrong byte; its index can be looked up among the target offsets.
        ASSERT_EQ(result[i], expected[i]) << "byte " << i;
    }
}

TEST(PIDInfo, TextsEndAtTheirTerminator)
{
    std::vector<tagBASEPARAM> base(1);
    FillPattern(base.data(), sizeof(tagBASEPARAM), 11);
    // The array holds 14 characters, and sizeof takes in those behind the inner terminator, so the
    // source really has leftovers after "admin".
    const char16_t user[] = u"admin\0garbage";
    std::memcpy(base[0].szHttpUser, user, sizeof(user));
    // Only the first character is cleared; the pattern behind it must not reach the target.
    base[0].szPINCode[0] = 0;
    std::vector<tagPIDINFO> info(1);

    ASSERT_EQ(InitPIDINFOFromBaseParam(info.data(), base.data()), 1);
    EXPECT_EQ(std::u16string(info[0].szUser), u"admin");
    for (size_t i = 5; i < 260; ++i) EXPECT_EQ(info[0].szUser[i], 0) << i;
    for (WCHAR c : info[0].szPINCode) EXPECT_EQ(c, 0);
    // The source text fills all 256 characters without a terminator, so the target's terminator
    // sits at index 256.
    EXPECT_EQ(info[0].szProxyUser[256], 0);
    EXPECT_EQ(info[0].bHttps, 0);  // left to the caller
}

TEST(PIDInfo, NullPointersTouchNothing)
{
    std::vector<tagBASEPARAM> base(1);
    FillPattern(base.data(), sizeof(tagBASEPARAM), 1);
    std::vector<tagPIDINFO> info(1);
    // Non-zero contents, so that clearing the target before the null check would be noticed.
    FillPattern(info.data(), sizeof(tagPIDINFO), 2);
    const std::vector<BYTE> before(reinterpret_cast<const BYTE*>(info.data()),
                                   reinterpret_cast<const BYTE*>(info.data()) + sizeof(tagPIDINFO));
    EXPECT_EQ(InitPIDINFOFromBaseParam(info.data(), nullptr), 0);
    EXPECT_EQ(InitPIDINFOFromBaseParam(nullptr, base.data()), 0);
    // Compared after both calls, so neither may have changed the block.
    EXPECT_EQ(std::memcmp(info.data(), before.data(), sizeof(tagPIDINFO)), 0);
}
