// CNHttpReader: the programme guide of a channel per firmware family, and the long text of a
// Neutrino event. The replies are read by CReceiverListParser.
#include "NHttpReader.h"

#include "Channel.h"
#include "Convert.h"
#include "LocalAutoMutex.h"
#include "NHttpReaderOps.h"
#include "ReceiverListParser.h"

namespace {
// The guide as read, cleaned up: sorted, cut at the first gap and after nDays days.
BOOL CleanUpGuide(CChannel* pChannel, int nDays)
{
    pChannel->GetEPGArray()->CleanUp(nDays);
    return pChannel->GetEPGCount() > 0;
}
}  // namespace

BOOL CNHttpReader::GetEPGList(CChannel* pChannel, int nDays)
{
    m_GuideReply = GuideReply::NotAsked;
    if (ShouldAppQuit() || IsStopSignaled()) return FALSE;
    CLocalAutoMutex lock(&m_MutexOperation);
    if (!pChannel) return FALSE;
    _ReceiverType type;
    if (!GetBoxType(type) || type == BoxTypeUnknown) return FALSE;
    // A channel whose guide once came back unreadable is not asked again.
    if (type == BoxTypeEnigma2 && !pChannel->GetEPGArray()->IsLoadable()) {
        pChannel->GetEPGArray()->RemoveAll();
        return FALSE;
    }
    // From here on the receiver is asked: a connection that fails is a failed request.
    m_GuideReply = GuideReply::Failed;
    if (!OpenListOperation(type)) return FALSE;
    pChannel->GetEPGArray()->RemoveAll();
    switch (type) {
    case BoxTypeFortis: return GetEPGListFORTIS(pChannel, nDays);
    case BoxTypeDreamE1: return GetEPGListDREAM_E1(pChannel, nDays);
    case BoxTypeEnigma2: return GetEPGListEnigma2(pChannel, nDays);
    default: break;
    }
    CString strPath(u"control/epg?");
    strPath += pChannel->GetID();
    std::string strReply;
    if (!ListRequest(strPath, strReply)) return FALSE;
    CReceiverListParser::ReadNeutrinoEPG(strReply, *pChannel->GetEPGArray());
    m_GuideReply = GuideReply::Answered;
    return CleanUpGuide(pChannel, nDays);
}

BOOL CNHttpReader::GetEPGListEnigma2(CChannel* pChannel, int nDays)
{
    CLocalAutoMutex lock(&m_MutexOperation);
    CString strPath(u"web/epgservice?sRef=");
    strPath += pChannel->GetID();
    std::string strReply;
    if (!ListRequest(strPath, strReply)) return FALSE;
    if (!CReceiverListParser::ReadEnigma2EPG(std::move(strReply), *pChannel->GetEPGArray())) return FALSE;
    m_GuideReply = GuideReply::Answered;
    return CleanUpGuide(pChannel, nDays);
}

BOOL CNHttpReader::GetEPGListDREAM_E1(CChannel* pChannel, int nDays)
{
    CLocalAutoMutex lock(&m_MutexOperation);
    CString strPath(u"cgi-bin/getcurrentepg?ref=");
    strPath += pChannel->GetID();
    std::string strReply;
    if (!ListRequest(strPath, strReply)) return FALSE;
    CReceiverListParser::ReadDreamE1EPG(strReply, pChannel->GetID(), *pChannel->GetEPGArray());
    m_GuideReply = GuideReply::Answered;
    return CleanUpGuide(pChannel, nDays);
}

BOOL CNHttpReader::GetEPGListFORTIS(CChannel* pChannel, int nDays)
{
    CLocalAutoMutex lock(&m_MutexOperation);
    _ReceiverDispalyMode mode;
    {
        CLocalAutoMutex cache(&m_MutexCache);
        mode = m_CachedReceiverMode;
    }
    CString strPath;
    strPath.Format(u"frql?q=epg_info&svc_type=%s&svc_idx=%s", NHttpOps::FortisServiceType(mode), pChannel->GetID());
    std::string strReply;
    if (!ListRequest(strPath, strReply)) return FALSE;
    if (!CReceiverListParser::ReadFortisEPG(std::move(strReply), *pChannel->GetEPGArray())) return FALSE;
    m_GuideReply = GuideReply::Answered;
    return CleanUpGuide(pChannel, nDays);
}

BOOL CNHttpReader::GetEPGDetail(CEPG* pEPG)
{
    if (ShouldAppQuit() || IsStopSignaled()) return FALSE;
    CLocalAutoMutex lock(&m_MutexOperation);
    if (!pEPG) return FALSE;
    pEPG->SetDetails(u"");
    if (!IsInitialized()) return FALSE;
    // Only Neutrino keeps the long text out of its guide.
    if (!IsReceiverNeutrino()) return TRUE;
    _ReceiverType type;
    if (!OpenListOperation(type)) return FALSE;
    CString strPath(u"control/epg?eventid=");
    strPath += pEPG->GetID();
    std::string body;
    if (!ListRequest(strPath, body)) return FALSE;
    CString strReply(TextConv::Decode(body.data(), body.size(), CP_UTF8));
    // Line ends become CR LF; those that already are stay as they are.
    strReply.Replace(u"\r\n", u"\n");
    strReply.Replace(u"\n", u"\r\n");
    strReply.Trim();
    pEPG->SetDetails(strReply);
    return TRUE;
}

BOOL CNHttpReader::ConvertFORTISDate(LPCTSTR pszDate, COleDateTime& date)
{
    return CReceiverListParser::ConvertFORTISDate(pszDate, date);
}
