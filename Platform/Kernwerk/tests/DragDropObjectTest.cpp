/*
 * Checks how CDragDropObject turns an object into a block of bytes and back, from a plain buffer
 * or a global memory handle. The block starts with eight header bytes, a marker and, at offset 4,
 * the archive length as a DWORD; the archive follows. A class derived from CDragDropObject and one
 * that is not show what the last argument of DeserializeDragAndDrop decides. A successful call
 * gives the caller an object to delete, a refused block gives null.
 */
#include <gtest/gtest.h>

#include "Archive.h"
#include "DragDropObject.h"
#include "GlobalMemory.h"
#include "MemFile.h"
#include "OleDateTimeExt.h"

// A dragged event as the data model archives one.
class CDraggedEvent : public CDragDropObject {
    DECLARE_SERIAL(CDraggedEvent)
public:
    void Serialize(CArchive& ar) override
    {
        // Values are read back in sequence, so both branches must name the fields in the same
        // order.
        if (ar.IsStoring()) ar << m_start << m_title << m_marked;
        else ar >> m_start >> m_title >> m_marked;
    }
    COleDateTimeExt m_start;
    CString m_title;
    int m_marked = 0;
};
// Registers the class under its name, which lets the archive create the right object when reading.
IMPLEMENT_SERIAL(CDraggedEvent, CDragDropObject, 1)

// Archivable, but not meant to be dropped.
class CNotDraggable : public CObject {
    DECLARE_SERIAL(CNotDraggable)
public:
    void Serialize(CArchive& ar) override
    {
        if (ar.IsStoring()) ar << m_value;
        else ar >> m_value;
    }
    int m_value = 0;
};
IMPLEMENT_SERIAL(CNotDraggable, CObject, 0)

namespace {

// The bytes in a global memory block of their size, freed with this object.
struct GlobalBlock {
    // With GMEM_FIXED the handle is the memory address itself, so the bytes can be copied in
    // without GlobalLock.
    explicit GlobalBlock(const std::vector<BYTE>& bytes) : h(GlobalAlloc(GMEM_FIXED, bytes.size()))
    {
        if (h && !bytes.empty()) memcpy(h, bytes.data(), bytes.size());
    }
    ~GlobalBlock() { GlobalFree(h); }
    // A copy would free the same block a second time.
    GlobalBlock(const GlobalBlock&) = delete;
    GlobalBlock& operator=(const GlobalBlock&) = delete;
    HGLOBAL h;
};

}  // namespace

TEST(DragDropObject, RoundTripThroughGlobalMemory)
{
    CDraggedEvent ev;
    ev.m_start = COleDateTime(2026, 12, 14, 20, 15, 0);
    ev.m_title = u"Tatort: Schöne neue Welt";
    ev.m_marked = 1;
    std::vector<BYTE> data = CDragDropObject::SerializeDragAndDrop(&ev);
    ASSERT_GT(data.size(), 8u);

    GlobalBlock block(data);
    CObject* dropped = CDragDropObject::DeserializeDragAndDrop(block.h, TRUE);
    ASSERT_NE(dropped, nullptr);
    ASSERT_TRUE(dropped->IsKindOf(RUNTIME_CLASS(CDraggedEvent)));
    EXPECT_TRUE(dropped->IsKindOf(RUNTIME_CLASS(CDragDropObject)));
    auto* back = static_cast<CDraggedEvent*>(dropped);
    EXPECT_TRUE(back->m_start == ev.m_start);
    EXPECT_EQ(back->m_title, ev.m_title);
    EXPECT_EQ(back->m_marked, 1);
    delete dropped;
}

TEST(DragDropObject, OnlyDragDataIsRebuilt)
{
    CNotDraggable other;
    other.m_value = 42;
    std::vector<BYTE> data = CDragDropObject::SerializeDragAndDrop(&other);
    ASSERT_FALSE(data.empty());
    // TRUE admits only classes derived from CDragDropObject. The same bytes are accepted with
    // FALSE below, so the class is the reason for the refusal and not the data.
    EXPECT_EQ(CDragDropObject::DeserializeDragAndDrop(data.data(), data.size(), TRUE), nullptr);
    CObject* any = CDragDropObject::DeserializeDragAndDrop(data.data(), data.size(), FALSE);
    ASSERT_NE(any, nullptr);
    EXPECT_EQ(static_cast<CNotDraggable*>(any)->m_value, 42);
    delete any;

    CDraggedEvent ev;
    ev.m_title = u"x";
    data = CDragDropObject::SerializeDragAndDrop(&ev);
    EXPECT_TRUE(CDragDropObject::SerializeDragAndDrop(nullptr).empty());
    // damaged blocks: wrong marker, cut short, length beyond the block, no block
    std::vector<BYTE> bad = data;
    bad[0] = 'X';
    EXPECT_EQ(CDragDropObject::DeserializeDragAndDrop(bad.data(), bad.size(), TRUE), nullptr);
    // The temporary block lives until the call has returned, so its handle is valid throughout.
    EXPECT_EQ(CDragDropObject::DeserializeDragAndDrop(GlobalBlock(bad).h, TRUE), nullptr);
    // 0 and 5 bytes do not even hold the header; one byte short leaves a whole header that claims
    // more than is there.
    for (size_t cut : {size_t(0), size_t(5), data.size() - 1})
        EXPECT_EQ(CDragDropObject::DeserializeDragAndDrop(data.data(), cut, TRUE), nullptr) << cut;
    bad = data;
    bad.resize(data.size() - 3);
    // The length field now matches the shortened block, so the missing three bytes can only be
    // noticed while the archive is read.
    const DWORD claimed = static_cast<DWORD>(bad.size() - 8);  // consistent header, archive cut short
    memcpy(bad.data() + 4, &claimed, 4);
    EXPECT_EQ(CDragDropObject::DeserializeDragAndDrop(GlobalBlock(bad).h, TRUE), nullptr);
    bad = data;
    const DWORD huge = 0x7FFFFFFF;
    memcpy(bad.data() + 4, &huge, 4);
    EXPECT_EQ(CDragDropObject::DeserializeDragAndDrop(GlobalBlock(bad).h, TRUE), nullptr);
    EXPECT_EQ(CDragDropObject::DeserializeDragAndDrop(static_cast<HGLOBAL>(nullptr), TRUE), nullptr);
}

// A block is read no further than its size, whatever length it claims; memory that is no global
// block is refused.
TEST(DragDropObject, BlockIsReadOnlyWithinItsSize)
{
    CDraggedEvent ev;
    ev.m_title = u"Tagesschau";
    std::vector<BYTE> data = CDragDropObject::SerializeDragAndDrop(&ev);
    ASSERT_GT(data.size(), 8u);
    std::vector<BYTE> claimsMore = data;
    // Claims 16 bytes more than the archive has, which only a comparison with the block's size can
    // reveal.
    const DWORD longer = static_cast<DWORD>(data.size() - 8 + 16);
    memcpy(claimsMore.data() + 4, &longer, 4);
    GlobalBlock block(claimsMore);
    EXPECT_EQ(GlobalSize(block.h), claimsMore.size());
    EXPECT_EQ(CDragDropObject::DeserializeDragAndDrop(block.h, TRUE), nullptr);

    // intact data, but not in a global block
    EXPECT_EQ(GlobalSize(data.data()), 0u);
    EXPECT_EQ(CDragDropObject::DeserializeDragAndDrop(static_cast<HGLOBAL>(data.data()), TRUE), nullptr);
    // GlobalFree returns null on success and the handle itself on failure.
    EXPECT_EQ(GlobalFree(data.data()), static_cast<HGLOBAL>(data.data())) << "no block: not freed";

    // a block larger than the data it holds is fine
    std::vector<BYTE> padded = data;
    // The length in the header decides where the archive ends, so the 64 extra bytes are ignored.
    padded.resize(data.size() + 64, 0);
    GlobalBlock roomy(padded);
    CObject* dropped = CDragDropObject::DeserializeDragAndDrop(roomy.h, TRUE);
    ASSERT_NE(dropped, nullptr);
    EXPECT_EQ(static_cast<CDraggedEvent*>(dropped)->m_title, ev.m_title);
    delete dropped;
    // A block of zero bytes still has a valid handle, which must be freed like any other.
    HGLOBAL empty = GlobalAlloc(GPTR, 0);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(GlobalSize(empty), 0u);
    EXPECT_EQ(GlobalFree(empty), nullptr);
}
