// CNHttpReader: the receiver's bouquet list, the channels of a bouquet, the list of all services
// and the sub-services of the current service, per firmware family. The replies are read by
// CReceiverListParser.
#include "NHttpReader.h"

#include "BouquetArray.h"
#include "CoreTools.h"
#include "FORTISService.h"
#include "LocalAutoMutex.h"
#include "ReceiverListParser.h"
#include "Trace.h"

namespace {
// The Enigma 2 queries of the TV and radio bouquets and of all services, as the box expects them
// (blanks included); they are escaped before they go into a path.
const TCHAR kEnigma2BouquetsTV[] = u"1:7:1:0:0:0:0:0:0:0:(type == 1) || (type == 17) || (type == 195) || "
                                   u"(type == 25)FROM BOUQUET \"bouquets.tv\" ORDER BY bouquet";
const TCHAR kEnigma2BouquetsRadio[] = u"1:7:2:0:0:0:0:0:0:0:(type == 2)FROM BOUQUET \"bouquets.radio\" ORDER BY bouquet";
const TCHAR kEnigma2AllServices[] = u"1:7:1:0:0:0:0:0:0:0:(type == 1) || (type==2)|| (type == 17) || "
                                    u"(type == 195) || (type == 25) ORDER BY name";
const TCHAR kEnigma1BouquetsTV[] = u"4097:7:0:6:0:0:0:0:0:0:";
const TCHAR kEnigma1BouquetsRadio[] = u"4097:7:0:4:0:0:0:0:0:0:";
const TCHAR kEnigma1AllServices[] = u"1:15:fffffffe:12:ffffffff:0:0:0:0:0:";

// Joins the two parts as they stand and escapes nothing. The fixed queries therefore go through
// StringToWebString first, while a bouquet's ID is passed on in the form the bouquet holds it.
CString Path(LPCTSTR pszStart, LPCTSTR pszTail)
{
    CString strPath(pszStart);
    strPath += pszTail;
    return strPath;
}
}  // namespace

// ================= opening and request =================

BOOL CNHttpReader::OpenListOperation(_ReceiverType& type)
{
    // Detection done and a firmware found.
    if (!GetBoxType(type) || type == BoxTypeUnknown) return FALSE;
    // Each list operation starts on a new connection. Together with clearing the buffer below,
    // this keeps bytes left from an earlier reply from being read as the start of the next one.
    // The type is already filled in when the connect fails, so only the return value tells whether
    // a request may follow.
    DisConnect();
    if (!Connect()) return FALSE;
    m_CircularBuffer.Clear();
    return TRUE;
}

// Sends one GET request and hands back the reply's body as raw bytes, leaving the decoding to the
// list parser. The connection is closed on success and on failure alike, so callers need no
// DisConnect of their own after it. On FALSE the body is empty.
BOOL CNHttpReader::ListRequest(LPCTSTR pszPath, std::string& body)
{
    CLocalAutoMutex lock(&m_MutexOperation);
    BOOL bResult = FALSE;
    body.clear();
    // The request, with its credentials, is dropped with this text.
    CString strText;
    const CString strRequest = BuildGetRequest(pszPath);
    // An empty request is never sent. The header has to be read before Receive can fetch the body,
    // and a failure at any of these steps leaves bResult FALSE.
    if (!strRequest.IsEmpty() && BuildHeader(strRequest, strText, TRUE)) bResult = Receive(strText, &body);
    DisConnect();
    // A reply that broke off may have left part of a list here; dropping it keeps a caller from
    // parsing half a reply.
    if (!bResult) body.clear();
    return bResult;
}

// ================= bouquet list =================

BOOL CNHttpReader::GetBouquetList(CBouquetArray* pBouquets, _ReceiverDispalyMode mode)
{
    // Checked before the lock is taken, so a reader that is being stopped does not first wait for
    // a running operation.
    if (ShouldAppQuit() || IsStopSignaled()) return FALSE;
    CLocalAutoMutex lock(&m_MutexOperation);
    if (!pBouquets) return FALSE;
    // Emptied before the connection is tried: when the receiver cannot be reached, the caller is
    // left with an empty list and not with the old one.
    pBouquets->RemoveAll();
    _ReceiverType type;
    if (!OpenListOperation(type)) return FALSE;
    switch (type) {
    // The family methods take m_MutexOperation again while it is held here, so it has to stay a
    // mutex that one thread can lock repeatedly.
    case BoxTypeEnigma2: return GetBouquetListEnigma2(pBouquets, mode);
    case BoxTypeDreamE1: return GetBouquetListDREAM_E1(pBouquets, mode);
    case BoxTypeFortis: return GetBouquetListFORTIS(pBouquets, mode);
    default: break;
    }
    // Neutrino SD and HD: one list for TV and radio.
    std::string strReply;
    if (!ListRequest(u"control/getbouquets", strReply)) return FALSE;
    CReceiverListParser::ReadNeutrinoBouquets(strReply, *pBouquets);
    // TRUE says that the reply arrived, not that it held a bouquet; the array may still be empty.
    return TRUE;
}

BOOL CNHttpReader::GetBouquetListEnigma2(CBouquetArray* pBouquets, _ReceiverDispalyMode mode)
{
    CLocalAutoMutex lock(&m_MutexOperation);
    // OpenListOperation has already connected, and ListRequest, which otherwise closes the
    // connection, is not reached on this path. It has to be closed here.
    if (mode == DisplayModeUnknown) {
        DisConnect();
        return FALSE;
    }
    std::string strReply;
    // Unknown has been turned away above, so every mode other than TV gets the radio query.
    const LPCTSTR pszQuery = mode == DisplayModeTV ? kEnigma2BouquetsTV : kEnigma2BouquetsRadio;
    // The query contains blanks and quotation marks. A raw blank would end the path within the
    // HTTP request line, hence the escaping.
    if (!ListRequest(Path(u"web/getservices?sRef=", CCoreTools::StringToWebString(pszQuery)), strReply)) return FALSE;
    const int nResult = CReceiverListParser::ReadEnigma2Bouquets(std::move(strReply), *pBouquets);
    if (nResult == CReceiverListParser::Enigma2NotLoaded || nResult == CReceiverListParser::Enigma2NoList)
        CTRACE("CNHttpReader::GetBouquetListEnigma2: Failed to load bouquet list...");
    // Only a complete list counts as success. A result that is neither this nor one of the two
    // traced above also gives FALSE, but without a trace line.
    return nResult == CReceiverListParser::Enigma2Complete;
}

BOOL CNHttpReader::GetBouquetListDREAM_E1(CBouquetArray* pBouquets, _ReceiverDispalyMode mode)
{
    CLocalAutoMutex lock(&m_MutexOperation);
    if (mode == DisplayModeUnknown) {
        DisConnect();
        return FALSE;
    }
    std::string strReply;
    const LPCTSTR pszQuery = mode == DisplayModeTV ? kEnigma1BouquetsTV : kEnigma1BouquetsRadio;
    if (!ListRequest(Path(u"cgi-bin/getServices?ref=", CCoreTools::StringToWebString(pszQuery)), strReply))
        return FALSE;
    return CReceiverListParser::ReadDreamE1Bouquets(strReply, *pBouquets);
}

// The mode only decides whether the box is asked at all; TV and radio send the same request for
// the favourite groups.
BOOL CNHttpReader::GetBouquetListFORTIS(CBouquetArray* pBouquets, _ReceiverDispalyMode mode)
{
    CLocalAutoMutex lock(&m_MutexOperation);
    if (mode == DisplayModeUnknown) {
        DisConnect();
        return FALSE;
    }
    std::string strReply;
    if (!ListRequest(u"frql?q=fav_group", strReply)) return FALSE;
    return CReceiverListParser::ReadFortisFavouriteGroups(std::move(strReply), *pBouquets);
}

// ================= channels of a bouquet =================

BOOL CNHttpReader::GetBouquetChannels(CBouquet* pBouquet, _ReceiverDispalyMode mode)
{
    if (ShouldAppQuit() || IsStopSignaled()) return FALSE;
    CLocalAutoMutex lock(&m_MutexOperation);
    if (!pBouquet) return FALSE;
    _ReceiverType type;
    if (!OpenListOperation(type)) return FALSE;
    // Emptied only once the connection stands, unlike the bouquet list: a failed connect keeps the
    // old channels, a failed request afterwards leaves none.
    pBouquet->GetChannels()->RemoveAll();
    switch (type) {
    case BoxTypeEnigma2: return GetBouquetChannelsEnigma2(pBouquet, mode);
    case BoxTypeDreamE1: return GetBouquetChannelsDREAM_E1(pBouquet, mode);
    case BoxTypeFortis: return GetBouquetChannelsFORTIS(pBouquet, mode);
    default: break;
    }
    // Neutrino: the whole request in the query, without blanks or line ends in the request line.
    CString strPath;
    // Any mode but TV asks for radio here, DisplayModeUnknown included; this path does not refuse
    // it as the bouquet lists of the other families do.
    strPath.Format(u"control/getbouquet?bouquet=%s&mode=%s", pBouquet->GetID(),
                   mode == DisplayModeTV ? _TV : _Radio);
    std::string strReply;
    if (!ListRequest(strPath, strReply)) return FALSE;
    CReceiverListParser::ReadNeutrinoBouquetChannels(strReply, pBouquet->GetID(), *pBouquet->GetChannels());
    return TRUE;
}

// The bouquet's ID alone selects the channels; the mode has no influence on the request or on the
// reading.
BOOL CNHttpReader::GetBouquetChannelsEnigma2(CBouquet* pBouquet, _ReceiverDispalyMode mode)
{
    CLocalAutoMutex lock(&m_MutexOperation);
    std::string strReply;
    if (!ListRequest(Path(u"web/getservices?sRef=", pBouquet->GetID()), strReply)) return FALSE;
    const int nResult =
        CReceiverListParser::ReadEnigma2Channels(std::move(strReply), pBouquet->GetID(), *pBouquet->GetChannels(), TRUE);
    if (nResult == CReceiverListParser::Enigma2NotLoaded || nResult == CReceiverListParser::Enigma2NoList)
        CTRACE(1, "CNHttpReader::GetBouquetChannelsEnigma2: Get bouquet channels failed...");
    return nResult == CReceiverListParser::Enigma2Complete;
}

BOOL CNHttpReader::GetBouquetChannelsDREAM_E1(CBouquet* pBouquet, _ReceiverDispalyMode mode)
{
    CLocalAutoMutex lock(&m_MutexOperation);
    std::string strReply;
    if (!ListRequest(Path(u"cgi-bin/getServices?ref=", pBouquet->GetID()), strReply)) return FALSE;
    CReceiverListParser::ReadDreamE1Channels(strReply, pBouquet->GetID(), *pBouquet->GetChannels());
    return TRUE;
}

BOOL CNHttpReader::GetBouquetChannelsFORTIS(CBouquet* pBouquet, _ReceiverDispalyMode mode)
{
    CLocalAutoMutex lock(&m_MutexOperation);
    // The service list is read once per process and kept by every later call.
    if (CFORTISServiceArray::NeedsReading()) {
        std::string strReply;
        if (!ListRequest(u"frql?q=svc_list", strReply)) {
            // A large list that did not come is not asked for by every following call. A read
            // stopped from here is no failure of the receiver.
            if (!ShouldAppQuit() && !IsStopSignaled()) CFORTISServiceArray::RequestFailed();
            return FALSE;
        }
        if (!CFORTISServiceArray::Parse(std::move(strReply))) return FALSE;
    } else {
        // No request is sent in this branch, so the connection made by OpenListOperation is closed
        // by hand. NeedsReading is also FALSE during the retry pause, which is why the list's
        // state is still checked below.
        DisConnect();
        // A list found unreadable is not asked for again until its retry pause has passed.
        if (!CFORTISServiceArray::IsListRead()) return FALSE;
    }
    // The service list is shared by the whole process, so its lock is held while the channels are
    // picked from it. It is taken only after the request, so that a slow receiver does not block
    // other users of the list.
    CLocalAutoMutex services(&CFORTISServiceArray::GetLock());
    CReceiverListParser::ReadFortisFavouriteChannels(m_FORTISServices, *pBouquet);
    return TRUE;
}

// ================= all services =================

BOOL CNHttpReader::GetChannelList(CChannelArray& channels, LPCTSTR pszBouquetID)
{
    if (ShouldAppQuit() || IsStopSignaled()) return FALSE;
    CLocalAutoMutex lock(&m_MutexOperation);
    _ReceiverType type;
    if (!OpenListOperation(type)) return FALSE;
    switch (type) {
    case BoxTypeEnigma2: return GetChannelListEnigma2(channels, pszBouquetID);
    case BoxTypeDreamE1: return GetChannelListDREAM_E1(channels, pszBouquetID);
    // The type is known only after OpenListOperation, which has also connected; the refusal
    // therefore has to close that connection.
    case BoxTypeFortis:
        // The box has no such list.
        DisConnect();
        return FALSE;
    default: break;
    }
    std::string strReply;
    if (!ListRequest(u"control/channellist", strReply)) return FALSE;
    // Emptied only after the reply has come, so a failed request leaves the caller's channels
    // untouched.
    channels.RemoveAll();
    CReceiverListParser::ReadNeutrinoChannels(strReply, pszBouquetID, channels);
    return TRUE;
}

BOOL CNHttpReader::GetChannelListEnigma2(CChannelArray& channels, LPCTSTR pszBouquetID)
{
    CLocalAutoMutex lock(&m_MutexOperation);
    std::string strReply;
    if (!ListRequest(Path(u"web/getservices?sRef=", CCoreTools::StringToWebString(kEnigma2AllServices)), strReply))
        return FALSE;
    // The request covers all services whatever the bouquet ID is; the ID is merely handed to the
    // parser.
    return CReceiverListParser::ReadEnigma2Channels(std::move(strReply), pszBouquetID, channels, FALSE) ==
           CReceiverListParser::Enigma2Complete;
}

BOOL CNHttpReader::GetChannelListDREAM_E1(CChannelArray& channels, LPCTSTR pszBouquetID)
{
    CLocalAutoMutex lock(&m_MutexOperation);
    std::string strReply;
    if (!ListRequest(Path(u"cgi-bin/getServices?ref=", CCoreTools::StringToWebString(kEnigma1AllServices)), strReply))
        return FALSE;
    CReceiverListParser::ReadDreamE1Channels(strReply, pszBouquetID, channels);
    return TRUE;
}

// ================= sub-services =================

BOOL CNHttpReader::GetAllSubChannels(CChannelArray& channels, LPCTSTR pszBouquetID)
{
    if (ShouldAppQuit() || IsStopSignaled()) return FALSE;
    CLocalAutoMutex lock(&m_MutexOperation);
    _ReceiverType type;
    if (!OpenListOperation(type)) return FALSE;
    switch (type) {
    case BoxTypeEnigma2: return GetAllSubChannelsEnigma2(channels, pszBouquetID);
    case BoxTypeDreamE1: return GetAllSubChannelsDREAM_E1(channels, pszBouquetID);
    default: break;
    }
    // Neutrino and Fortis.
    std::string strReply;
    if (!ListRequest(u"control/zapto?getallsubchannels", strReply)) return FALSE;
    CReceiverListParser::ReadNeutrinoChannels(strReply, pszBouquetID, channels);
    // The array's size decides: a reply that arrived but leaves the array empty gives FALSE, so
    // FALSE does not always mean a failed request. The array is not emptied in this method.
    return channels.GetSize() > 0;
}

BOOL CNHttpReader::GetAllSubChannelsEnigma2(CChannelArray& channels, LPCTSTR pszBouquetID)
{
    CLocalAutoMutex lock(&m_MutexOperation);
    std::string strReply;
    if (!ListRequest(u"web/subservices", strReply)) return FALSE;
    // Milder than the bouquet and channel lists: only a failed entry is an error at once. Other
    // incomplete results go on to the size check, which turns an empty array into FALSE.
    if (CReceiverListParser::ReadEnigma2SubServices(std::move(strReply), pszBouquetID, channels) ==
        CReceiverListParser::Enigma2EntryFailed)
        return FALSE;
    return channels.GetSize() > 0;
}

BOOL CNHttpReader::GetAllSubChannelsDREAM_E1(CChannelArray& channels, LPCTSTR pszBouquetID)
{
    CLocalAutoMutex lock(&m_MutexOperation);
    std::string strReply;
    if (!ListRequest(u"xml/currentservicedata", strReply)) return FALSE;
    // Here an unreadable reply ends with FALSE whatever the array holds; the size check applies
    // only to a reply that was read.
    if (!CReceiverListParser::ReadDreamE1SubServices(std::move(strReply), pszBouquetID, channels)) return FALSE;
    return channels.GetSize() > 0;
}
