#include <gtest/gtest.h>

#include "Archive.h"
#include "DragDropObject.h"
#include "MemFile.h"
#include "OleDateTimeExt.h"

// A dragged event as the data model archives one.
class CDraggedEvent : public CDragDropObject {
    DECLARE_SERIAL(CDraggedEvent)
public:
    void Serialize(CArchive& ar) override
    {
        if (ar.IsStoring()) ar << m_start << m_title << m_marked;
        else ar >> m_start >> m_title >> m_marked;
    }
    COleDateTimeExt m_start;
    CString m_title;
    int m_marked = 0;
};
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

TEST(DragDropObject, RoundTripThroughGlobalMemory)
{
    CDraggedEvent ev;
    ev.m_start = COleDateTime(2026, 12, 14, 20, 15, 0);
    ev.m_title = u"Tatort: Schöne neue Welt";
    ev.m_marked = 1;
    std::vector<BYTE> data = CDragDropObject::SerializeDragAndDrop(&ev);
    ASSERT_GT(data.size(), 8u);

    CObject* dropped = CDragDropObject::DeserializeDragAndDrop(static_cast<HGLOBAL>(data.data()), TRUE);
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
    EXPECT_EQ(CDragDropObject::DeserializeDragAndDrop(static_cast<HGLOBAL>(bad.data()), TRUE), nullptr);
    for (size_t cut : {size_t(0), size_t(5), data.size() - 1})
        EXPECT_EQ(CDragDropObject::DeserializeDragAndDrop(data.data(), cut, TRUE), nullptr) << cut;
    bad = data;
    bad.resize(data.size() - 3);
    const DWORD claimed = static_cast<DWORD>(bad.size() - 8);  // consistent header, archive cut short
    memcpy(bad.data() + 4, &claimed, 4);
    EXPECT_EQ(CDragDropObject::DeserializeDragAndDrop(static_cast<HGLOBAL>(bad.data()), TRUE), nullptr);
    bad = data;
    const DWORD huge = 0x7FFFFFFF;
    memcpy(bad.data() + 4, &huge, 4);
    EXPECT_EQ(CDragDropObject::DeserializeDragAndDrop(static_cast<HGLOBAL>(bad.data()), TRUE), nullptr);
    EXPECT_EQ(CDragDropObject::DeserializeDragAndDrop(static_cast<HGLOBAL>(nullptr), TRUE), nullptr);
}
