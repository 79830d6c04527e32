// Records for the dialog tests.
#pragma once

#include "Archive.h"
#include "ArchiveTestUtil.h"
#include "Channel.h"
#include "EPG.h"
#include "OleDateTime.h"
#include "RecordInfo.h"

namespace dlgtest {

inline double OleDate(int y, int mo, int d, int h, int mi) { return COleDateTime(y, mo, d, h, mi, 0).m_dt; }

// A one-off recording of an event on a channel named "Channel <id>".
inline CRecordInfo MakeRecord(LPCTSTR channelID, LPCTSTR title, int y, int mo, int d, int h, int mi, int minutes)
{
    CString name(u"Channel ");
    name += channelID;
    CChannel channel(u"bouquet1", channelID, name, u"", COleDateTime(), 0, 0, 0);
    CString epgID(u"epg-");
    epgID += channelID;
    CEPG epg(epgID, OleDate(y, mo, d, h, mi), minutes / 1440.0, title, u"");
    return CRecordInfo(u"bouquet1", &channel, &epg, 0, REC_OUTSTREAM_MPG, DisplayModeTV, u"description");
}

// Every stored field of a record, as its archive holds them.
inline Bytes RecordBytes(const CRecordInfo& r)
{
    return StoreBytes([&](CArchive& ar) { const_cast<CRecordInfo&>(r).Serialize(ar); });
}
}  // namespace dlgtest
