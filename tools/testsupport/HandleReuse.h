// Tests of stale handles: makes and frees handles of one kind until one lands in the table slot of
// an old, freed handle, so the test can show that the old handle is refused while its slot serves
// a newer object.
#pragma once

#include <cstdint>
#include <utility>

namespace HandleReuse {
constexpr uint32_t kSlotMask = (1u << 20) - 1;  // the slot part of an id of the handle table

inline uint32_t Id(const void* handle) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(handle)); }

// make() returns a new live handle (an id), free(id) frees it. Returns a live handle in the slot
// of `old`, different from `old`, or 0 when none came within the bound.
template <typename Make, typename Free> uint32_t LiveInSlotOf(uint32_t old, Make make, Free free)
{
    for (int i = 0; i < 200000; ++i) {
        const uint32_t id = make();
        if (id == 0) return 0;
        if ((id & kSlotMask) == (old & kSlotMask)) return id;
        free(id);
    }
    return 0;
}

// Makes a handle and frees it, then makes more until one takes its slot: {the stale handle, the
// live one in its slot}; the live one is 0 when none came.
template <typename Make, typename Free> std::pair<uint32_t, uint32_t> StaleAndLive(Make make, Free free)
{
    const uint32_t old = make();
    if (old == 0) return {0, 0};
    free(old);
    return {old, LiveInSlotOf(old, make, free)};
}
}  // namespace HandleReuse
