// CNHttpReader: zap, the current service, the PIDs of the current service and the audio track.
//
// Two process-wide caches save requests: the PID list of the current service and the id of the
// current service. A zap marks both dirty; the next read fills them; while clean they answer
// without asking the receiver. Both are shared by every reader and guarded by m_MutexCache.
#include "Channel.h"
#include "FORTISService.h"
#include "Kernwerk.h"
#include "NHttpReader.h"
#include "NHttpReaderOps.h"
#include "NHttpReaderParse.h"
#include "PIDArray.h"

// Carries out zaps and the service, PID and audio-track requests, each in the dialect of the
// detected box type, and turns the text or XML replies into ids and CPID entries. The public
// methods take the operation lock, require a detected type and connect afresh; the per-type forms
// send on that connection, close it after the reply and take the re-entrant lock again. SetChannel
// marks the caches dirty before it asks, a successful zap or GetCurrentChannel refills the service
// id, and GetAllPIDs refills this list. The cache lock is taken after the operation lock and is
// released before a request goes out.
CPIDArray CNHttpReader::m_CacheAllPIDS;

namespace {

// The opening shared by the operations: not quitting, not stopped, a detected firmware.
BOOL DetectedType(_ReceiverType& type) { return CNHttpReader::GetBoxType(type) && type != BoxTypeUnknown; }

// An XML reply whose root element has a child `child` with the text `value` (any case).
BOOL RootChildTextIs(const CString& text, LPCTSTR child, LPCTSTR value)
{
    CXMLDocument doc;
    CXMLNode root, node;
    CString nodeText;
    if (!doc.LoadXML(text) || !doc.GetRootNode(root)) return FALSE;
    // A null child compares the root's own text, which is how SetAudioTrack looks for "Success". A
    // reply that does not parse or lacks the node counts as no match, so callers treat it as a
    // refusal.
    if (child && !root.SelectSingleNode(child, node)) return FALSE;
    if (!(child ? node : root).GetText(nodeText)) return FALSE;
    return nodeText.CompareNoCase(value) == 0;
}

// The "idx" attribute of root/results/live/svc of a Fortis status reply.
BOOL FortisLiveServiceIndex(const CString& text, CString& idx)
{
    CXMLDocument doc;
    CXMLNode root, svc;
    CXMLElement element;
    CString value;
    if (!doc.LoadXML(text) || !doc.GetRootNode(root)) return FALSE;
    if (!root.SelectSingleNode(_T("results/live/svc"), svc) || !svc.GetElement(element)) return FALSE;
    // An empty index is refused because it could not identify a service in the list. idx is
    // written only on success and keeps the caller's value otherwise.
    if (!element.GetAttribute(_T("idx"), value) || value.IsEmpty()) return FALSE;
    idx = value;
    return TRUE;
}

// The default index -1 marks an entry that is no selectable track: SetAudioTrack refuses negative
// indexes. The new CPID is handed to the list and not kept or deleted here.
void AddPID(CPIDArray& list, LPCTSTR pszPID, LPCTSTR pszName, int nIndex = -1, int bAC3 = 0)
{
    list.Add(new CPID(pszPID, pszName, nIndex, bAC3));
}

}  // namespace

std::vector<NHttpParse::PIDLine> NHttpParse::SplitPIDLines(const CString& reply)
{
    std::vector<PIDLine> lines;
    const int firstLF = reply.Find(u'\n');
    const CString first = firstLF >= 0 ? reply.Left(firstLF) : CString();
    const int firstBlank = first.Find(u' ');
    // For "512" LF "650 mpeg" LF, firstLF is 3 and the first line has no blank, so it becomes a
    // bare entry with PID "512". A blank at position 0 is treated the same way, because there
    // would be no PID text in front of it.
    if (firstBlank < 1) lines.push_back({first, CString(), true});
    else lines.push_back({first.Left(firstBlank), first.Mid(firstBlank + 1), false});
    if (firstLF < 0) return lines;

    // Positions in the reply, never a copy of its rest: the work stays linear in the reply.
    CString previousPID = lines.back().strPID;
    for (int start = firstLF + 1;;) {
        const int lf = reply.Find(u'\n', start);
        // Covers both ends of the list: Find gives -1 when no LF is left, and lf equals start on
        // an empty line. A last line without its LF is therefore dropped, since it may be cut off.
        if (lf <= start) break;  // no further LF, or an empty line
        // The limit counts the first line too. It is tested only once another complete line has
        // been found, so the trace appears only if something is really left out.
        if (lines.size() >= static_cast<size_t>(NHTTP_MAX_LIST_ENTRIES)) {
            CTRACE(CTRACE_LEVEL_FAILURE,
                   _T("NHttpParse::SplitPIDLines: list cut at %d entries, the reply holds more..."),
                   NHTTP_MAX_LIST_ENTRIES);
            break;
        }
        const CString line = reply.Mid(start, lf - start);
        const int blank = line.Find(u' ');
        // "650 mpeg" has its blank at 3 and becomes PID "650", name "mpeg". If "stereo" follows on
        // a line of its own, it is stored as a second name for PID "650", which is why previousPID
        // is renewed after each line.
        if (blank >= 1) lines.push_back({line.Left(blank), line.Mid(blank + 1), false});
        else lines.push_back({previousPID, line, false});
        previousPID = lines.back().strPID;
        start = lf + 1;
    }
    return lines;
}

// ---- Zap

BOOL CNHttpReader::SetChannel(CChannel* pChannel, unsigned long dwWaitMilliseconds)
{
    CLocalAutoMutex lockOperation(&m_MutexOperation, 0);
    if (!pChannel || ShouldAppQuit() || IsStopSignaled() || !IsInitialized()) return FALSE;
    _ReceiverType type = BoxTypeUnknown;
    if (!DetectedType(type)) return FALSE;

    // Before any request: a failed zap must never leave a cache that describes the old channel.
    SetCachesDirty();
    if (IsConnected()) DisConnect();
    if (!Connect()) return FALSE;
    m_CircularBuffer.Clear();

    BOOL bZapped = FALSE;
    switch (type) {
    case BoxTypeEnigma2: bZapped = SetChannelEnigma2(pChannel); break;
    case BoxTypeDreamE1: bZapped = SetChannelDREAM_E1(pChannel); break;
    case BoxTypeFortis: bZapped = SetChannelFORTIS(pChannel); break;
    default: {
        CString text;
        // The plain form has no confirmation to check: a request that passes counts as a zap, and
        // the id asked for is cached as the current one. The PID cache stays dirty until
        // GetAllPIDs reads the new service.
        bZapped = SendReceive(CString(_T("control/zapto?")) + pChannel->GetID(), text);
        DisConnect();
        if (bZapped) {
            CLocalAutoMutex lockCache(&m_MutexCache, 0);
            m_sCacheCurrentChannel = pChannel->GetID();
            m_bCacheCurrentChannelIsDirty = 0;
        }
        break;
    }
    }
    if (!bZapped) return FALSE;

    MSG msg{};
    // The wait runs with the operation lock still held, so another thread needing that lock is
    // held up until it ends. Its result is the method's result: FALSE can also mean that the zap
    // succeeded, with the new id already cached, but the wait did not.
    return CPoolThread::WaitPumpMessage(&msg, static_cast<DWORD>(dwWaitMilliseconds), m_hWnd, nullptr);
}

BOOL CNHttpReader::SetChannelEnigma2(CChannel* pChannel)
{
    CLocalAutoMutex lockOperation(&m_MutexOperation, 0);
    CString text;
    BOOL bHeaderFailed = FALSE;
    if (!SendReceive(CString(_T("web/zap?sRef=")) + pChannel->GetID(), text, &bHeaderFailed)) {
        if (bHeaderFailed) CTRACE(_T("CNHttpReader::SetChannelEnigma2: BuildHeader failed, abort ..."));
        else CTRACE(_T("CNHttpReader::SetChannelEnigma2: Receive failed, abort ..."));
        DisConnect();
        return FALSE;
    }
    DisConnect();
    // A request that passes only shows that the box answered; e2state says whether it zapped. On a
    // refusal the cache stays dirty from SetChannel, so the next GetCurrentChannel asks the
    // receiver.
    if (!RootChildTextIs(text, _T("e2state"), _T("True"))) return FALSE;
    CLocalAutoMutex lockCache(&m_MutexCache, 0);
    m_sCacheCurrentChannel = pChannel->GetID();
    m_bCacheCurrentChannelIsDirty = 0;
    return TRUE;
}

BOOL CNHttpReader::SetChannelDREAM_E1(CChannel* pChannel)
{
    CLocalAutoMutex lockOperation(&m_MutexOperation, 0);
    CString text;
    const BOOL bPassed = SendReceive(CString(_T("cgi-bin/zapTo?path=")) + pChannel->GetID(), text);
    DisConnect();
    if (bPassed) {
        if (text.Find(_T("ok")) < 0) return FALSE;
        CLocalAutoMutex lockCache(&m_MutexCache, 0);
        m_sCacheCurrentChannel = pChannel->GetID();
        m_bCacheCurrentChannelIsDirty = 0;
        return TRUE;
    }
    // Some images answer the zap with 204 and no body; the zap happened, the cache stays dirty.
    return text.Find(_T("HTTP/1.0 204 No Content")) >= 0;
}

BOOL CNHttpReader::SetChannelFORTIS(CChannel* pChannel)
{
    CLocalAutoMutex lockOperation(&m_MutexOperation, 0);
    _ReceiverDispalyMode mode;
    {
        // The mode is copied out so that the cache lock is free again before the request is sent.
        CLocalAutoMutex lockCache(&m_MutexCache, 0);
        mode = m_CachedReceiverMode;
    }
    CString path;
    // With satellite index 1, service 27 and the mode still unknown this gives
    // "frql?cmd=change_svc&sat_idx=1&svc_type=0&svc_idx=27". The PIN is added only when one is
    // set.
    path.Format(_T("frql?cmd=change_svc&sat_idx=%s&svc_type=%s&svc_idx=%s"), pChannel->GetSatIdx(),
                NHttpOps::FortisServiceType(mode), pChannel->GetID());
    if (!m_strPINCode.IsEmpty()) path.AppendFormat(_T("&pin_code=\"%s\""), m_strPINCode);

    CString text;
    BOOL bHeaderFailed = FALSE;
    if (!SendReceive(path, text, &bHeaderFailed)) {
        if (bHeaderFailed) CTRACE(_T("CNHttpReader::SetChannelFORTIS: BuildHeader failed, abort ..."));
        else CTRACE(_T("CNHttpReader::SetChannelFORTIS: Receive failed, abort ..."));
        DisConnect();
        return FALSE;
    }
    DisConnect();
    CXMLDocument doc;
    // Parsing only proves that the reply is well-formed XML. Success is read from the raw text, so
    // the attribute must appear exactly as error="0", double quotes included.
    if (!doc.LoadXML(text) || text.Find(_T("error=\"0\"")) < 0) return FALSE;

    const CString satIdx(pChannel->GetSatIdx());
    CLocalAutoMutex lockCache(&m_MutexCache, 0);
    m_sCacheCurrentChannel = pChannel->GetID();
    m_sCacheCurrentChannelSatIdx = satIdx;
    // Without a satellite index the entry stays dirty, so GetCurrentChannel looks the index up in
    // the service list instead of handing out an empty one.
    if (!satIdx.IsEmpty()) m_bCacheCurrentChannelIsDirty = 0;
    return TRUE;
}

// ---- Current service

BOOL CNHttpReader::GetCurrentChannel(CString& strID, CString& strSatIdx)
{
    if (ShouldAppQuit() || IsStopSignaled()) return FALSE;
    CLocalAutoMutex lockOperation(&m_MutexOperation, 0);
    _ReceiverType type = BoxTypeUnknown;
    if (!IsInitialized() || !DetectedType(type)) return FALSE;

    {
        CLocalAutoMutex lockCache(&m_MutexCache, 0);
        // A hit is answered without opening a connection, but only after the type check above: an
        // undetected box gives FALSE even with a clean cache.
        if (!m_bCacheCurrentChannelIsDirty) {
            strID = m_sCacheCurrentChannel;
            strSatIdx = m_sCacheCurrentChannelSatIdx;
            return TRUE;
        }
    }

    if (IsConnected()) DisConnect();
    if (!Connect()) return FALSE;
    m_CircularBuffer.Clear();

    CString id, satIdx;
    BOOL bRead = FALSE;
    switch (type) {
    case BoxTypeEnigma2: bRead = GetCurrentChannelEnigma2(id); break;
    case BoxTypeDreamE1: bRead = GetCurrentChannelDREAM_E1(id); break;
    case BoxTypeFortis: bRead = GetCurrentChannelFORTIS(id, satIdx); break;
    default: {
        // Proves the plain connection is up; over HTTPS the client has no socket to ask.
        if (!m_bUseHttps) {
            CString peer;
            UINT nPort = 0;
            if (!m_pCircularSocket || !m_pCircularSocket->GetPeerName(peer, nPort)) {
                DisConnect();
                return FALSE;
            }
        }
        CString text;
        if (SendReceive(_T("control/zapto"), text)) {
            // Only the first line is the id. With no LF, or an empty first line, bRead stays FALSE
            // and nothing is cached.
            const int lf = text.Find(u'\n');
            if (lf >= 1) {
                id = text.Left(lf);
                bRead = TRUE;
            }
        }
        break;
    }
    }
    // Most forms have closed the connection already; this catches the plain form and forms that
    // returned early.
    if (IsConnected()) DisConnect();
    if (!bRead) return FALSE;

    // The results were collected in locals, so a failed read leaves the caller's strings
    // untouched. For types other than Fortis strSatIdx is not written here, while the cache
    // records an empty one.
    strID = id;
    if (type == BoxTypeFortis) strSatIdx = satIdx;
    CLocalAutoMutex lockCache(&m_MutexCache, 0);
    m_sCacheCurrentChannel = id;
    m_sCacheCurrentChannelSatIdx = satIdx;
    m_bCacheCurrentChannelIsDirty = 0;
    return TRUE;
}

BOOL CNHttpReader::GetCurrentChannelEnigma2(CString& strID)
{
    CLocalAutoMutex lockOperation(&m_MutexOperation, 0);
    CString text;
    const BOOL bPassed = SendReceive(_T("web/getcurrent"), text);
    DisConnect();
    if (!bPassed) return FALSE;
    CXMLDocument doc;
    CXMLNode info, service, first;
    CString id;
    // The id is taken from the first child of e2service, whatever its name, so this depends on the
    // order of elements in the reply.
    if (!doc.LoadXML(text) || !doc.FindNode(_T("e2currentserviceinformation"), info) ||
        !info.SelectSingleNode(_T("e2service"), service) || !service.GetFirstChild(first)) {
        CTRACE(CTRACE_LEVEL_DUMP, _T("CNHttpReader::GetCurrentChannelEnigma2: loadXML failed ..."));
        return FALSE;
    }
    if (!first.GetText(id) || id.IsEmpty()) return FALSE;
    strID = id;
    return TRUE;
}

BOOL CNHttpReader::GetCurrentChannelDREAM_E1(CString& strID)
{
    CLocalAutoMutex lockOperation(&m_MutexOperation, 0);
    CString text;
    const BOOL bPassed = SendReceive(_T("cgi-bin/currentService"), text);
    DisConnect();
    if (!bPassed) return FALSE;
    // The whole reply is the id here; no line is cut off as in the plain form.
    strID = text;
    return TRUE;
}

BOOL CNHttpReader::GetCurrentChannelFORTIS(CString& strID, CString& strSatIdx)
{
    CLocalAutoMutex lockOperation(&m_MutexOperation, 0);
    // The service is looked up in the service list. Reading it is left to the list and PID calls,
    // but one found unreadable whose pause has passed is asked for again here too: otherwise the
    // current service would stay unknown until another call happened to read it.
    CString name;
    if (CFORTISServiceArray::RetryDue()) {
        if (!GetBoxTypeNameFortis(name)) return FALSE;
        // GetBoxTypeNameFortis may have used the connection that GetCurrentChannel opened, so the
        // status request gets a fresh one and an empty buffer.
        if (IsConnected()) DisConnect();
        if (!Connect()) return FALSE;
        m_CircularBuffer.Clear();
    }
    CString text;
    const BOOL bPassed = SendReceive(_T("frql?q=status"), text);
    DisConnect();
    CString idx;
    CFORTISService service;
    // The order matters: FortisLiveServiceIndex must fill idx before FindService searches for it.
    // The status reply supplies only the service index; the satellite index comes from the list
    // entry, so a service missing from the list is a failure.
    if (!bPassed || !FortisLiveServiceIndex(text, idx) || !CFORTISServiceArray::FindService(idx, service)) return FALSE;
    strID = idx;
    strSatIdx = service.GetSatIdx();
    return TRUE;
}

// ---- PIDs

BOOL CNHttpReader::GetAllPIDs(CPIDArray& list, int bKeepPMT, int bKeepPCR, int bKeepVTXT, int nSkipPID)
{
    if (ShouldAppQuit() || IsStopSignaled()) return FALSE;
    CLocalAutoMutex lockOperation(&m_MutexOperation, 0);
    _ReceiverType type = BoxTypeUnknown;
    if (!IsInitialized() || !DetectedType(type)) return FALSE;
    // Comes before the cache test, so a call answered from the cache also drops an open
    // connection.
    if (IsConnected()) DisConnect();

    BOOL bCacheHit = FALSE;
    {
        CLocalAutoMutex lockCache(&m_MutexCache, 0);
        if (!m_bCacheAllPIDsIsDirty) {
            list = m_CacheAllPIDS;
            bCacheHit = TRUE;
        }
    }

    // Stays TRUE on a cache hit. That fits, because an Enigma 2 read leaves the cache dirty, so
    // clean lists come from the other types.
    BOOL bRemovePID0 = TRUE;
    if (!bCacheHit) {
        if (!Connect()) return FALSE;
        // The per-type forms append and some judge success by the list's size, so entries left by
        // the caller would make an empty read look good. When a form fails, the caller's list may
        // hold part of a result, but the cache is not written.
        list.RemoveAll();
        m_CircularBuffer.Clear();
        switch (type) {
        case BoxTypeEnigma2:
            if (!GetAllPIDsEnigma2(list, bKeepPMT, nSkipPID)) return FALSE;
            bRemovePID0 = FALSE;
            break;
        case BoxTypeDreamE1:
            // Read with the PMT so that the cache keeps it: a caller that wants the PMT after one
            // that did not (the recording start after a PID refresh) still gets it; the keep
            // filter below drops it for the others.
            if (!GetAllPIDsDREAM_E1(list, 1, nSkipPID)) return FALSE;
            break;
        case BoxTypeFortis:
            if (!GetAllPIDsFORTIS(list, bKeepPMT, nSkipPID)) return FALSE;
            break;
        default: {
            CString text;
            const BOOL bPassed = SendReceive(_T("control/zapto?getallpids"), text);
            DisConnect();
            if (!bPassed) return FALSE;
            for (const NHttpParse::PIDLine& line : NHttpParse::SplitPIDLines(text)) {
                // DecimalValue gives 0 for a text without digits, so an empty first line, or a
                // bare "0", adds no video entry. A bare "512" becomes the video PID, and nSkipPID
                // is applied only to the named lines.
                const long value = NHttpParse::DecimalValue(line.strPID);
                if (line.bBare) {
                    if (value >= 1) AddPID(list, line.strPID, VIDEO);
                } else if (value != nSkipPID) {
                    AddPID(list, line.strPID, line.strName);
                }
            }
            // Fails before the cache is written, so an empty reply is not remembered and the next
            // call asks again.
            if (list.GetSize() < 1) return FALSE;
            break;
        }
        }
        CLocalAutoMutex lockCache(&m_MutexCache, 0);
        m_CacheAllPIDS = list;
        // Enigma 2 is asked again every time: its form leaves the cache dirty.
        if (type != BoxTypeEnigma2) m_bCacheAllPIDsIsDirty = 0;
    }

    // The cache holds the full list; the caller's filters apply to its copy only.
    if (!bKeepPMT) list.RemovePMT();
    if (!bKeepPCR) list.RemovePCR();
    if (!bKeepVTXT) list.RemoveVTXT();
    // PID 0 carries the PAT, not a stream of the service. Enigma 2 lists are exempt, since their
    // form may add a sound entry with PID "0".
    if (bRemovePID0) list.RemoveByPID(0);
    // The filters can empty the list. The result is then FALSE although the read succeeded and the
    // cache was filled.
    return list.GetSize() >= 1;
}

BOOL CNHttpReader::GetAllPIDsDREAM_E1(CPIDArray& list, int bPMT, int nSkipPID)
{
    CLocalAutoMutex lockOperation(&m_MutexOperation, 0);
    CString text;
    const BOOL bPassed = SendReceive(_T("control/zapto?getallpids"), text);
    DisConnect();
    if (!bPassed) return FALSE;
    const std::vector<NHttpParse::PIDLine> lines = NHttpParse::SplitPIDLines(text);
    // The position is needed because the first line follows its own rules: with a blank in it, it
    // is added under the name it carries, whereas later lines are filtered by name.
    for (size_t i = 0; i < lines.size(); ++i) {
        const NHttpParse::PIDLine& line = lines[i];
        const long value = NHttpParse::DecimalValue(line.strPID);
        if (line.bBare) {
            AddPID(list, line.strPID, VIDEO);
        } else if (i == 0) {
            if (value != nSkipPID) AddPID(list, line.strPID, line.strName);
        } else if (line.strName == _T("vtxt") || line.strName == _T("pcr") || line.strPID.IsEmpty() ||
                   line.strName.IsEmpty()) {
            continue;
        } else if (line.strName.CompareNoCase(_T("pmt")) == 0) {
            // The PMT is added only for bPMT exactly 1, and nSkipPID is not applied to it.
            // GetAllPIDs passes 1 for this reason, while GetModeDREAM_E1 passes 0.
            if (bPMT == 1) AddPID(list, line.strPID, line.strName);
        } else if (value != nSkipPID) {
            AddPID(list, line.strPID, line.strName);
        }
    }
    return list.GetSize() >= 1;
}

BOOL CNHttpReader::GetAllPIDsEnigma2(CPIDArray& list, int bPMT, int nSkipPID)
{
    CLocalAutoMutex lockOperation(&m_MutexOperation, 0);
    // Enigma 2 is asked at every read, whatever the outcome.
    struct MarkDirty {
        const CSignalSimpleMutex& lock;
        // The destructor runs on every return below, the early ones included. markDirty is
        // declared after lockOperation and so destroyed before it: the flag is set while the
        // operation lock is still held. The cache lock is taken here, so no outer scope of this
        // method may hold it.
        ~MarkDirty()
        {
            CLocalAutoMutex hold(&lock, 0);
            m_bCacheAllPIDsIsDirty = 1;
        }
    } markDirty{m_MutexCache};

    CString name, videoPID(_T("0")), audioPID(_T("0")), pmtPID;
    if (!GetBoxTypeNameEnigma2(name, videoPID, audioPID, pmtPID)) {
        CTRACE(CTRACE_LEVEL_FAILURE, _T("CNHttpReader::GetAllPIDsEnigma2: GetBoxTypeNameEnigma2 failed ..."));
        return FALSE;
    }
    // "0" and "N/A" both stand for no video PID; adding either would create an entry that names no
    // stream.
    if (videoPID != _T("N/A") && videoPID != _T("0")) AddPID(list, videoPID, VIDEO);

    // The box information request came first on the caller's connection; the track list needs a
    // new one.
    DisConnect();
    if (!Connect()) return FALSE;
    m_CircularBuffer.Clear();
    CString text;
    BOOL bHeaderFailed = FALSE;
    const BOOL bPassed = SendReceive(_T("web/getaudiotracks"), text, &bHeaderFailed);
    DisConnect();
    // A header that could not be built ends the read. Any other failed request goes on to the
    // fallback below, which works from the box information alone.
    if (bHeaderFailed) return FALSE;

    BOOL bRead = FALSE;
    CXMLDocument doc;
    CXMLNode trackList;
    if (!bPassed) {
        // A box without the sound-track list: the sound PID its box information gave.
        const BOOL bAudioKnown = !audioPID.IsEmpty() && audioPID != _T("N/A") && audioPID != _T("0");
        if (bAudioKnown)
            CTRACE(CTRACE_LEVEL_FAILURE,
                   _T("CNHttpReader::GetAllPIDsEnigma2: no sound-track list, taking the box information's PIDs ..."));
        else
            CTRACE(CTRACE_LEVEL_FAILURE,
                   _T("CNHttpReader::GetAllPIDsEnigma2: no sound-track list and no sound PID in the box information ..."));
        if (bAudioKnown && NHttpParse::DecimalValue(audioPID) != nSkipPID) AddPID(list, audioPID, AUDIO);
        // Success depends on the sound PID being known, not on its being added: one equal to
        // nSkipPID is left out and the read still counts.
        bRead = bAudioKnown;
        if (bRead && bPMT == 1 && !pmtPID.IsEmpty()) AddPID(list, pmtPID, _T("pmt"));
    } else if (doc.LoadXML(text)) {
        // bRead is still FALSE here, so a missing track list, like a reply that does not parse,
        // ends in the common failure exit at the bottom.
        if (!doc.FindNode(_T("e2audiotracklist"), trackList)) {
            CTRACE(CTRACE_LEVEL_FAILURE,
                   _T("CNHttpReader::GetAllPIDsEnigma2: Can't find node e2audiotracklist in XML document "));
        } else {
            CXMLNodeList tracks;
            LONG count = 0;
            if (!trackList.SelectNodes(_T("e2audiotrack"), tracks)) {
                CTRACE(CTRACE_LEVEL_FAILURE,
                       _T("CNHttpReader::GetAllPIDsEnigma2: Can't find node e2audiotrack in XML document..."));
                return FALSE;
            }
            if (!tracks.GetLength(count)) {
                CTRACE(CTRACE_LEVEL_FAILURE, _T("CNHttpReader::GetAllPIDsEnigma2: Service list is empty..."));
                return FALSE;
            }
            bRead = TRUE;
            // An empty track list is no error. The box information's sound PID is added as it is,
            // even "0", and counts towards the minimum checked below.
            if (count == 0) AddPID(list, audioPID, AUDIO);
            for (LONG i = 0; i < count && bRead; ++i) {
                CXMLNode track;
                if (!tracks.GetItem(i, track)) {
                    bRead = FALSE;
                    break;
                }
                CString values[3];
                // The order fixes what values[0] to values[2] mean below: id, PID, description.
                const LPCTSTR children[3] = {_T("e2audiotrackid"), _T("e2audiotrackpid"),
                                             _T("e2audiotrackdescription")};
                // The loop runs on after a missing child, so each one gets its own trace line
                // before the track is given up.
                for (int c = 0; c < 3; ++c) {
                    CXMLNode child;
                    if (!track.SelectSingleNode(children[c], child)) {
                        CTRACE(CTRACE_LEVEL_FAILURE,
                               _T("CNHttpReader::GetAllPIDsEnigma2: Can't find node %s in XML document "), children[c]);
                        bRead = FALSE;
                    } else if (!child.GetText(values[c])) {
                        CTRACE(CTRACE_LEVEL_FAILURE,
                               _T("CNHttpReader::GetAllPIDsEnigma2: Can't get text node %s in XML document "),
                               children[c]);
                        bRead = FALSE;
                    }
                }
                if (!bRead) break;
                const CString& id = values[0];
                const CString& pid = values[1];
                const CString& description = values[2];
                CTRACE(CTRACE_LEVEL_PROGRESS, _T("CNhttpReader::GetAllPIDsEnigma2: PID %s ID=%s added..."), description,
                       pid);
                // The track id becomes the entry's index, which SetAudioTrack later sends as the
                // id of web/selectaudiotrack. The AC3 flag is derived from the description.
                if (NHttpParse::DecimalValue(pid) != nSkipPID)
                    AddPID(list, pid, description, static_cast<int>(NHttpParse::DecimalValue(id)),
                           CPID::IsAC3(description, 0));
            }
            if (bRead && bPMT == 1) {
                if (!pmtPID.IsEmpty()) AddPID(list, pmtPID, _T("pmt"));
                else
                    CTRACE(CTRACE_LEVEL_WARNING,
                           _T("CNHttpReader::GetAllPIDsEnigma2: Warning, should add PMT, but no PMT available!!!"));
            }
        }
    }

    if (bRead) {
        // In TV mode a service without video or audio means the receiver is not streaming it.
        _ReceiverDispalyMode mode;
        {
            CLocalAutoMutex lockCache(&m_MutexCache, 0);
            mode = m_CachedReceiverMode;
        }
        int nMinimum = 0;
        // Video, one track and the PMT make 3, video and one track make 2. With 512 and 650 alone,
        // a caller asking for the PMT gets 2 < 3 and the read fails. In radio or unknown mode the
        // minimum is 0, which lets GetModeEnigma2 read a list before the mode is known.
        if (mode == DisplayModeTV) nMinimum = bPMT == 1 ? 3 : bPMT == 0 ? 2 : 0;
        if (list.GetSize() < nMinimum) bRead = FALSE;
    }
    if (!bRead) {
        CTRACE(CTRACE_LEVEL_FAILURE,
               _T("CNHttpReader::GetAllPIDsEnigma2: GetAllPIDs failed, mybe you should reboot your receiver!!!"));
        return FALSE;
    }
    return TRUE;
}

BOOL CNHttpReader::GetAllPIDsFORTIS(CPIDArray& list, int bPMT, int nSkipPID)
{
    CLocalAutoMutex lockOperation(&m_MutexOperation, 0);
    CString name;
    // Comes first because FindService below needs the service list, whose reading is tied to this
    // call.
    if (!GetBoxTypeNameFortis(name)) {
        CTRACE(_T("CNHttpReader::GetAllPIDsFORTIS: GetBoxTypeNameFortis failed ..."));
        return FALSE;
    }
    if (IsConnected()) DisConnect();
    if (!Connect()) return FALSE;
    m_CircularBuffer.Clear();
    CString text;
    const BOOL bPassed = SendReceive(_T("frql?q=status"), text);
    DisConnect();
    if (!bPassed) {
        CTRACE(CTRACE_LEVEL_FAILURE,
               _T("CNHttpReader::GetAllPIDsFORTIS: GetAllPIDs Receive failed, so starting stream analysis ..."));
        return FALSE;
    }
    CString idx;
    CFORTISService service;
    if (!FortisLiveServiceIndex(text, idx) || !CFORTISServiceArray::FindService(idx, service)) return FALSE;
    // A PID the service list left empty is not asked for (it would read as PID 0, the PAT).
    if (*service.GetVPID()) AddPID(list, service.GetVPID(), VIDEO);
    // The first character tells whether the text is empty. nSkipPID is applied to the sound PID
    // only; the video PID is added whatever its value.
    if (*service.GetAPID() && NHttpParse::DecimalValue(service.GetAPID()) != nSkipPID)
        AddPID(list, service.GetAPID(), _T("MPEG"));
    // TRUE even if both PIDs were empty: GetAllPIDs makes the final decision from the size of the
    // filtered list.
    return TRUE;
}

BOOL CNHttpReader::GetPIDs(int& nVideoPID, int& nAudioPID)
{
    if (ShouldAppQuit() || IsStopSignaled()) return FALSE;
    CLocalAutoMutex lockOperation(&m_MutexOperation, 0);
    _ReceiverType type = BoxTypeUnknown;
    if (!IsInitialized() || !DetectedType(type)) return FALSE;

    // From here on a failure leaves both at 0; the returns above leave the caller's values alone.
    nVideoPID = 0;
    nAudioPID = 0;
    if (IsConnected()) DisConnect();
    if (!Connect()) return FALSE;
    m_CircularBuffer.Clear();
    CString text;
    const BOOL bPassed = SendReceive(_T("control/zapto?getpids"), text);
    DisConnect();
    if (!bPassed) return FALSE;
    const int lf = text.Find(u'\n');
    // "512" LF "650" LF gives lf 3 and video 512, then rest starts at "650" and gives sound 650. A
    // line that is empty or lacks its LF leaves its value at 0 and the result is still TRUE, so
    // callers must check for 0. Nothing is cached.
    if (lf >= 1) {
        nVideoPID = static_cast<int>(NHttpParse::DecimalValue(text.Left(lf)));
        const CString rest = text.Mid(lf + 1);
        const int next = rest.Find(u'\n');
        if (next >= 1) nAudioPID = static_cast<int>(NHttpParse::DecimalValue(rest.Left(next)));
    }
    return TRUE;
}

// ---- Audio track

BOOL CNHttpReader::SetAudioTrack(CPID* pPID)
{
    if (ShouldAppQuit() || IsStopSignaled()) return FALSE;
    CLocalAutoMutex lockOperation(&m_MutexOperation, 0);
    _ReceiverType type = BoxTypeUnknown;
    if (!IsInitialized() || !DetectedType(type) || !pPID) return FALSE;
    // Only Enigma 2 switches the track by request; the others play the PID that is grabbed.
    if (type != BoxTypeEnigma2) return TRUE;
    // Video, PMT and fallback sound entries carry index -1 from AddPID and cannot be selected.
    if (pPID->GetIndex() < 0) {
        CTRACE(CTRACE_LEVEL_FAILURE, _T("CNHttpReader::SetAudioTrack: Trackno ist not valid..."));
        return FALSE;
    }

    DisConnect();
    if (!Connect()) return FALSE;
    m_CircularBuffer.Clear();
    CString path;
    path.Format(_T("web/selectaudiotrack?id=%d"), pPID->GetIndex());
    CString text;
    BOOL bHeaderFailed = FALSE;
    const BOOL bPassed = SendReceive(path, text, &bHeaderFailed);
    DisConnect();
    if (!bPassed) {
        if (bHeaderFailed) CTRACE(_T("CNHttpReader::SetAudioTrack: BuildHeader failed, abort ..."));
        else CTRACE(_T("CNHttpReader::SetAudioTrack: Receive failed, abort ..."));
        return FALSE;
    }
    if (!RootChildTextIs(text, nullptr, _T("Success"))) {
        CTRACE(CTRACE_LEVEL_FAILURE, _T("CNHttpReader::SetAudioTrack: failed, PID('%s', Index=%d, PID=%s)..."),
               pPID->GetName(), pPID->GetIndex(), pPID->GetPID());
        return FALSE;
    }
    CLocalAutoMutex lockCache(&m_MutexCache, 0);
    // The next GetAllPIDs then reads the list again instead of using one from before the switch.
    m_bCacheAllPIDsIsDirty = 1;
    return TRUE;
}
