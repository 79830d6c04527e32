/*
 * Keeps a short list of copied channels with one current position, which AddChannel sets and the
 * two stepping methods move around in a circle. Loading clears that position, so the first step
 * afterwards lands on the first entry going forward or the last going back.
 */
#include "ChannelHistory.h"

#include "Exceptions.h"
#include "Trace.h"

IMPLEMENT_SERIAL(CChannelHistory, CChannelArray, 0)
IMPLEMENT_SERIAL(CChannelHistoryManager, CObject, 0)

CChannelHistory::CChannelHistory() : m_nPosition(-1) {}

CChannelHistory::~CChannelHistory() { RemoveAll(); }

BOOL CChannelHistory::AddChannel(CChannel* pChannel)
{
    if (!pChannel || !pChannel->IsComplete()) return FALSE;
    const CString id = pChannel->GetID();
    for (int i = 0; i < GetSize(); ++i) {
        const CChannel* held = GetAt(i);
        if (held && CString(held->GetID()) == id) {
            m_nPosition = i;
            return TRUE;
        }
    }
    // With ten held, entry 0 goes, the others move down and the new copy lands at index 9.
    if (GetSize() >= MAX_CHANNELS) {
        delete GetAt(0);
        RemoveAt(0, 1);
    }
    Add(new CChannel(*pChannel));
    m_nPosition = static_cast<int>(GetSize()) - 1;
    return TRUE;
}

CChannel* CChannelHistory::GetNextChannel()
{
    const int count = static_cast<int>(GetSize());
    // With ten entries, 9 becomes 10 and wraps to 0.
    if (++m_nPosition > count - 1) m_nPosition = 0;
    if (count == 0) return nullptr;
    return GetAt(m_nPosition);
}

CChannel* CChannelHistory::GetPreviousChannel()
{
    const int count = static_cast<int>(GetSize());
    if (--m_nPosition < 0) m_nPosition = count - 1;
    if (m_nPosition < 0) return nullptr;
    return GetAt(m_nPosition);
}

void CChannelHistory::Serialize(CArchive& ar)
{
    try {
        if (ar.IsLoading()) {
            RemoveAll();
            m_nPosition = -1;
        }
        CChannelArray::Serialize(ar);
    } catch (CArchiveException* e) {
        // The error is logged and ends here, so the caller is not told that loading or saving
        // failed.
        TCHAR text[256] = {};
        e->GetErrorMessage(text, 255);
        e->Delete();
        CTRACE(CTRACE_LEVEL_FAILURE, u"CChannelHistory::Serialize:: %s", text);
    }
}

CChannelHistoryManager::CChannelHistoryManager() = default;

CChannelHistoryManager::~CChannelHistoryManager() = default;

void CChannelHistoryManager::Serialize(CArchive& ar)
{
    m_TVHistory.Serialize(ar);
    m_RadioHistory.Serialize(ar);
}
