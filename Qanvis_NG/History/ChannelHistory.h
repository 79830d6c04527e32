// The channels watched last: one list for TV and one for radio, stepped through by the live
// window and kept in the registry archive "SETTINGS\CHANNELHISTORY".
#pragma once

#include "ChannelArray.h"

// One history list. Entries keep the order in which they were first added; a channel is told
// apart by its ID, compared exactly. The list owns copies of the channels added to it.
class CChannelHistory : public CChannelArray {
    DECLARE_SERIAL(CChannelHistory)

public:
    static constexpr int MAX_CHANNELS = 10;

    CChannelHistory();
    ~CChannelHistory() override;

    // FALSE for a null or incomplete channel. A channel already held becomes current (the
    // entry stays as it is); a new one is appended as a copy, the oldest making room when the
    // list holds MAX_CHANNELS or more.
    BOOL AddChannel(CChannel* pChannel);
    // Steps forward (wrapping to the first) or back (wrapping to the last); null when empty.
    CChannel* GetNextChannel();
    CChannel* GetPreviousChannel();
    int GetPosition() const { return m_nPosition; }

    // Loading empties the list first and leaves no entry current.
    void Serialize(CArchive& ar) override;

protected:
    int m_nPosition;
};

class CChannelHistoryManager : public CObject {
    DECLARE_SERIAL(CChannelHistoryManager)

public:
    CChannelHistoryManager();
    ~CChannelHistoryManager() override;

    // The TV list, then the radio list.
    void Serialize(CArchive& ar) override;

    CChannelHistory m_TVHistory;
    CChannelHistory m_RadioHistory;
};
