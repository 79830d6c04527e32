/*
 * Keeps one bouquet's texts and owns its channels through m_Channels. Texts go through TrimmedText
 * when set or assigned, while Serialize reads them straight into the fields.
 * FindFirstUsableChannel picks a channel by the rule in IsUsableChannel, and the selected-date
 * calls are passed on to the channel list.
 */
#include "Bouquet.h"

#include "TrimmedText.h"

IMPLEMENT_SERIAL(CBouquet, CDragDropObject, 0)

CBouquet::CBouquet() = default;

CBouquet::CBouquet(LPCTSTR pszID, LPCTSTR pszName)
{
    TrimmedText::Set(m_ID, pszID);
    TrimmedText::Set(m_Name, pszName);
}

// The default constructor has finished before the assignment runs, so if copying the channels
// throws, the destructor still cleans up the part built so far.
CBouquet::CBouquet(const CBouquet& src) : CBouquet()
{
    *this = src;
}

CBouquet& CBouquet::operator=(const CBouquet& src)
{
    if (&src == this) return *this;
    TrimmedText::Set(m_FavID, src.m_FavID);
    TrimmedText::Set(m_ID, src.m_ID);
    TrimmedText::Set(m_Name, src.m_Name);
    m_Channels = src.m_Channels;
    return *this;
}

CBouquet::~CBouquet() = default;

void CBouquet::SetId(LPCTSTR pszID) { TrimmedText::Set(m_ID, pszID); }
void CBouquet::SetName(LPCTSTR pszName) { TrimmedText::Set(m_Name, pszName); }
void CBouquet::SetFavId(LPCTSTR pszFavID) { TrimmedText::Set(m_FavID, pszFavID); }

void CBouquet::AddChannel(CChannel* pChannel)
{
    if (!pChannel) return;
    try {
        m_Channels.Add(pChannel);
    } catch (...) {
        delete pChannel;  // ours from the call on, also when the list cannot take it
        throw;
    }
}

// Both flags are compared with exact values: bSkipComment 2 lets comments through, and bICAM 2
// rejects whatever gets past the comment test.
BOOL CBouquet::IsUsableChannel(const CChannel& channel, int bICAM, int bSkipComment)
{
    if (bSkipComment == 1 && channel.IsComment()) return FALSE;
    if (bICAM == 1) return channel.IsICAM();
    return bICAM == 0;
}

CChannel* CBouquet::FindFirstUsableChannel(int bICAM, int bSkipComment)
{
    // The lock covers the scan alone; the returned channel still belongs to m_Channels.
    CLocalAutoMutex lock(m_Channels.GetSyncObject(), 0);
    for (int i = 0; i < m_Channels.GetSize(); ++i) {
        CChannel* pChannel = m_Channels.GetAt(i);
        if (pChannel && IsUsableChannel(*pChannel, bICAM, bSkipComment)) return pChannel;
    }
    return nullptr;
}

BOOL CBouquet::IsChannelAlreadySelected(LPCTSTR pszChannelID, COleDateTime& lastSelected)
{
    return m_Channels.IsChannelAlreadySelected(pszChannelID, lastSelected);
}

BOOL CBouquet::SetChannelAlreadySelected(LPCTSTR pszChannelID, const COleDateTime& lastSelected)
{
    return m_Channels.SetChannelAlreadySelected(pszChannelID, lastSelected);
}

void CBouquet::Serialize(CArchive& ar)
{
    if (ar.IsStoring()) ar << m_ID << m_Name;
    else ar >> m_ID >> m_Name;
    m_Channels.Serialize(ar);
}
