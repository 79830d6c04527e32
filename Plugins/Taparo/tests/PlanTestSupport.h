// Records and lists for the plan tests.
#pragma once

#include <memory>

#include "Channel.h"
#include "EPG.h"
#include "OleDateTime.h"
#include "RecordInfoArray.h"

namespace plantest {

inline double At(int y, int mo, int d, int h, int mi, int s = 0) { return COleDateTime(y, mo, d, h, mi, s).m_dt; }
constexpr double kMinute = 1.0 / 1440.0;
constexpr double kSecond = 1.0 / 86400.0;

// A one-off recording of event `epgID` on channel `channelID`.
inline CRecordInfo Entry(LPCTSTR channelID, LPCTSTR epgID, double start, int minutes, LPCTSTR title = u"Title")
{
    CChannel channel(u"b1", channelID, u"Channel", u"", COleDateTime(), 0, 0, 0);
    CEPG epg(epgID, start, minutes * kMinute, title, u"");
    return CRecordInfo(u"b1", &channel, &epg, 0, REC_OUTSTREAM_MPG, DisplayModeTV, u"");
}

inline void Add(CRecordInfoArray& list, const CRecordInfo& entry)
{
    auto copy = std::make_unique<CRecordInfo>(entry);
    list.Add(copy.get());
    copy.release();
}

// How many entries of the list have this ID.
inline int CountID(CRecordInfoArray& list, const CString& id)
{
    int n = 0;
    for (int i = 0; i < list.GetSize(); ++i)
        if (list.GetAt(i) && list.GetAt(i)->GetID() == id) ++n;
    return n;
}

}  // namespace plantest
