// One row or bar of the programme guide chart: a bouquet row (level 0), a channel row (level 1)
// or a bar (level 4) for an event or a user-defined recording.
#pragma once

#include "Channel.h"
#include "KitGantt.h"

class AFX_EXT_CLASS CEPGGanttItem : public CBCGPGanttItem {
    DECLARE_SERIAL(CEPGGanttItem)

public:
    enum Level : UINT { LevelBouquet = 0, LevelChannel = 1, LevelBar = 4 };

    CEPGGanttItem() = default;
    CEPGGanttItem(const CEPGGanttItem& src);
    CEPGGanttItem& operator=(const CEPGGanttItem& src);
    // The kit's properties, and this item's own fields when the source is one of these.
    void CopyFrom(const CBCGPGanttItem& src) override;
    void Serialize(CArchive& ar) override;

    // A channel row's full channel; a bar's channel carries bouquet ID, channel ID and name only.
    CChannel m_Channel;
    CString m_BouquetID;
    CString m_ChannelID;
    CString m_ChannelName;
    // Copied and stored, never set.
    CString m_Spare;
    CString m_EPGEventID;
    // What the row or the bar shows.
    CString m_DisplayText;
    int m_nRecordMark = 0;

private:
    void CopyOwn(const CEPGGanttItem& src);
};
