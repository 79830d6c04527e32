/*
 * Copies and stores a guide chart item: the kit's properties first, then the fields this class
 * adds. The copy constructor, assignment and CopyFrom share CopyOwn, so a new field belongs there
 * and in both branches of Serialize.
 */
#include "CEPGGanttItem.h"

#include "Archive.h"

IMPLEMENT_SERIAL(CEPGGanttItem, CBCGPGanttItem, 0)

CEPGGanttItem::CEPGGanttItem(const CEPGGanttItem& src) : CBCGPGanttItem(src) { CopyOwn(src); }

CEPGGanttItem& CEPGGanttItem::operator=(const CEPGGanttItem& src)
{
    if (this != &src) CopyFrom(src);
    return *this;
}

void CEPGGanttItem::CopyFrom(const CBCGPGanttItem& src)
{
    CBCGPGanttItem::CopyFrom(src);
    // A source that is a plain kit item gives only its kit properties, and the own fields here
    // keep their old values.
    if (const auto* epg = dynamic_cast<const CEPGGanttItem*>(&src)) CopyOwn(*epg);
}

void CEPGGanttItem::CopyOwn(const CEPGGanttItem& src)
{
    if (this == &src) return;
    m_Channel = src.m_Channel;
    m_BouquetID = src.m_BouquetID;
    m_ChannelID = src.m_ChannelID;
    m_ChannelName = src.m_ChannelName;
    m_Spare = src.m_Spare;
    m_EPGEventID = src.m_EPGEventID;
    m_DisplayText = src.m_DisplayText;
    m_nRecordMark = src.m_nRecordMark;
}

void CEPGGanttItem::Serialize(CArchive& ar)
{
    CBCGPGanttItem::Serialize(ar);
    if (ar.IsStoring()) {
        ar << m_BouquetID << m_ChannelID << m_EPGEventID << m_DisplayText << m_ChannelName << m_nRecordMark << m_Spare;
    } else {
        ar >> m_BouquetID >> m_ChannelID >> m_EPGEventID >> m_DisplayText >> m_ChannelName >> m_nRecordMark >> m_Spare;
    }
    m_Channel.Serialize(ar);
}
