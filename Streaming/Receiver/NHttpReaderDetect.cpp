// CNHttpReader: firmware detection, the type queries, the process-wide resets and the receiver's
// clock.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>

#include "FORTISService.h"
#include "Kernwerk.h"
#include "NHttpReader.h"
#include "PIDArray.h"
#include "NHttpReaderParse.h"


namespace {

std::atomic<time_t (*)()> g_pfnClock{nullptr};
// Resets of the detection state under way on any thread.
std::atomic<int> g_nResetsRunning{0};
constexpr DWORD RESET_LOCK_POLL_MS = 20;

// Markers of a Neutrino HD image in the "control/info?version" reply: the first four count
// anywhere, the others only after the first character.
// A span in whole seconds.
long long SpanSeconds(const COleDateTimeSpan& span) { return std::llround(static_cast<double>(span) * 86400.0); }

const char16_t* const kHDMarkersAnywhere[] = {u"AZtrino", u"AZbox-Neutrino", u"Cool-Stream", u"BPanther-Image"};
const char16_t* const kHDMarkersInside[] = {u"coolstream", u"cool", u"NeutrinoHD", u"ng Neutrino hd", u"HD", u"hd"};

BOOL HasHDMarker(const CString& reply, BOOL bAnyPosition)
{
    for (const char16_t* marker : kHDMarkersAnywhere)
        if (reply.Find(marker) >= 0) return TRUE;
    for (const char16_t* marker : kHDMarkersInside)
        if (reply.Find(marker, bAnyPosition ? 0 : 1) >= 0) return TRUE;
    return FALSE;
}

}  // namespace

// ---- The PC's clock and the receiver's time of day

COleDateTime NHttpParse::PCTime()
{
    time_t (*pfn)() = g_pfnClock.load();
    return COleDateTime(pfn ? pfn() : time(nullptr));
}

void CNHttpReader::SetClockForTesting(time_t (*pfnNow)())
{
    g_pfnClock.store(pfnNow);
}

BOOL NHttpParse::ParseTimeOfDay(const CString& text, int& nHour, int& nMinute, int& nSecond)
{
    if (text.GetLength() < 7) return FALSE;
    const int first = text.Find(u':');
    if (first < 0) return FALSE;
    const int second = text.Find(u':', first + 1);
    if (second < 0) return FALSE;
    nHour = DecimalValue(text);
    nMinute = DecimalValue(text.Mid(first + 1));
    nSecond = DecimalValue(text.Mid(second + 1));
    return TRUE;
}

// The receiver tells only the time of day. Near midnight its day differs from the PC's, so the
// day before, of and after the PC's date are tried and the one nearest the PC's time wins.
BOOL NHttpParse::CombineTimeOfDay(const COleDateTime& now, int nHour, int nMinute, int nSecond, COleDateTime& result)
{
    if (now.GetStatus() != COleDateTime::valid) return FALSE;
    if (nHour < 0 || nHour > 23 || nMinute < 0 || nMinute > 59 || nSecond < 0 || nSecond > 59) return FALSE;
    const COleDateTime today(now.GetYear(), now.GetMonth(), now.GetDay(), nHour, nMinute, nSecond);
    if (today.GetStatus() != COleDateTime::valid) return FALSE;
    COleDateTime best = today;
    double bestDistance = std::abs(static_cast<double>(today - now));
    for (int nDays : {-1, 1}) {
        const COleDateTime candidate = today + COleDateTimeSpan(nDays, 0, 0, 0);
        if (candidate.GetStatus() != COleDateTime::valid) continue;
        const double distance = std::abs(static_cast<double>(candidate - now));
        if (distance < bestDistance) {
            best = candidate;
            bestDistance = distance;
        }
    }
    result = best;
    return TRUE;
}

long NHttpParse::DecimalValue(const CString& text)
{
    const char16_t* p = text;
    while (*p == u' ' || (*p >= u'\t' && *p <= u'\r')) ++p;
    bool negative = false;
    if (*p == u'+' || *p == u'-') negative = *p++ == u'-';
    long long value = 0;
    for (; *p >= u'0' && *p <= u'9'; ++p) {
        value = value * 10 + (*p - u'0');
        if (value > 0x7FFFFFFFLL + 1) break;
    }
    if (negative) value = -value;
    if (value > 0x7FFFFFFFLL) value = 0x7FFFFFFFLL;
    if (value < -0x7FFFFFFFLL - 1) value = -0x7FFFFFFFLL - 1;
    return static_cast<long>(value);
}

// ---- Detection

BOOL CNHttpReader::SendReceive(LPCTSTR pszPath, CString& text, BOOL* pbHeaderFailed)
{
    if (pbHeaderFailed) *pbHeaderFailed = FALSE;
    const CString request = BuildGetRequest(pszPath);
    if (!BuildHeader(request, text, TRUE)) {
        DisConnect();
        if (pbHeaderFailed) *pbHeaderFailed = TRUE;
        return FALSE;
    }
    return Receive(text);
}

// A receiver that let the receive time-out pass without a word is asked the same once more on a new
// connection; a refusal or a foreign reply is an answer and is not asked again.
BOOL CNHttpReader::SendProbe(LPCTSTR pszPath, CString& text, BOOL* pbHeaderFailed)
{
    BOOL bHeaderFailed = FALSE;
    BOOL bPassed = SendReceive(pszPath, text, &bHeaderFailed);
    if (!bPassed && !bHeaderFailed && m_bReceiveSilent) {
        CTRACE(CTRACE_LEVEL_PROGRESS, _T("CNHttpReader::SendProbe: no answer to %s within %u ms, asking once more..."),
               pszPath, static_cast<unsigned>(m_dwReceiveTimeout));
        if (Reconnect()) {
            m_CircularBuffer.Clear();
            bPassed = SendReceive(pszPath, text, &bHeaderFailed);
        }
    }
    if (pbHeaderFailed) *pbHeaderFailed = bHeaderFailed;
    return bPassed;
}

BOOL CNHttpReader::Initialize()
{
    if (ShouldAppQuit()) return FALSE;
    CLocalAutoMutex lockInitialize(&m_MutexInitialize, 0);
    if (IsInitialized()) return TRUE;
    CLocalAutoMutex lockType(&m_MutexReceiverType, 0);
    m_BoxType = BoxTypeUnknown;
    if ((m_strHost.IsEmpty() && m_dwIP == 0) || m_nPort == 0) return FALSE;

    CLocalAutoMutex lockConnect(&m_MutexConnect, 0);
    if (!Connect()) {
        CTRACE(CTRACE_LEVEL_FAILURE, _T("CNHttpReader::Initialize: No connection availible...."));
        return FALSE;
    }
    CTRACE(_T("CNHttpReader::Initialize: Analyzing Receiver...."));
    // A receiver that let a family's last probe's receive time-out pass without a word is not asked
    // the other families' probes, each of which would wait as long; a refusal or a foreign reply
    // goes on. A family's own probe is asked once more all the same (Enigma 2's second probe stands
    // for it): a box may answer the first late.
    m_bReceiveSilent = false;
    _ReceiverType type = BoxTypeUnknown;
    if (CheckForDream())
        type = BoxTypeEnigma2;
    else if (!m_bReceiveSilent && CheckForNeutrinoHD())
        type = BoxTypeNeutrinoHD;
    else if (!m_bReceiveSilent && CheckForNeutrino())
        type = BoxTypeNeutrino;
    else if (!m_bReceiveSilent && CheckForFortis())
        type = BoxTypeFortis;
    else if (!m_bReceiveSilent && CheckForDream_E1())
        type = BoxTypeDreamE1;
    if (m_bReceiveSilent)
        CTRACE(CTRACE_LEVEL_FAILURE,
               _T("CNHttpReader::Initialize: the receiver gave no answer within %u ms, detection ends..."),
               static_cast<unsigned>(m_dwReceiveTimeout));
    m_BoxType = type;
    DisConnect();

    if (m_BoxType != BoxTypeUnknown) {
        m_SignalInitialized.Set();
        return TRUE;
    }
    m_SignalInitialized.Reset();
    return FALSE;
}

BOOL CNHttpReader::CheckForDream()
{
    CLocalAutoMutex lock(&m_MutexConnect, 0);
    CTRACE(CTRACE_LEVEL_PROGRESS, _T("CNHttpReader::CheckForDream: Try to detect Dream E2 ..."));
    if (!Reconnect()) return FALSE;
    m_CircularBuffer.Clear();
    CString text;
    BOOL bHeaderFailed = FALSE;
    BOOL bPassed = SendReceive(_T("web/about"), text, &bHeaderFailed);
    if (bHeaderFailed) return FALSE;
    if (!bPassed && Reconnect()) {
        CTRACE(CTRACE_LEVEL_PROGRESS, _T("CNHttpReader::CheckForDream: Testing for Enigma II (second test)..."));
        m_CircularBuffer.Clear();
        bPassed = SendReceive(_T("web/getcurrent"), text);
    }
    if (!bPassed) return FALSE;
    CTRACE(CTRACE_LEVEL_PROGRESS, _T("CNhttpReader::CheckForDream: Dream E2 found..."));
    return TRUE;
}

BOOL CNHttpReader::CheckForNeutrinoHD()
{
    CLocalAutoMutex lock(&m_MutexConnect, 0);
    CTRACE(CTRACE_LEVEL_PROGRESS, _T("CNHttpReader::CheckForCoolstream: Try to detect Coolstream ..."));
    if (!Reconnect()) return FALSE;
    m_CircularBuffer.Clear();
    CString text;
    if (!SendProbe(_T("control/info?version"), text)) {
        CTRACE(CTRACE_LEVEL_PROGRESS, _T("CNhttpReader::CheckForCoolstream: No Coolstream detected..."));
        return FALSE;
    }
    if (!HasHDMarker(text, FALSE)) return FALSE;
    CTRACE(CTRACE_LEVEL_PROGRESS, _T("CNhttpReader::CheckForCoolstream: NeutrinoHD found..."));
    return TRUE;
}

BOOL CNHttpReader::CheckForNeutrino()
{
    CLocalAutoMutex lock(&m_MutexConnect, 0);
    CTRACE(CTRACE_LEVEL_PROGRESS, _T("CNHttpReader::Initialize: Try to detect DBOX ..."));
    if (!Reconnect()) return FALSE;
    m_CircularBuffer.Clear();
    CString text;
    if (!SendProbe(_T("control/info?version"), text)) return FALSE;
    if (text.IsEmpty() || HasHDMarker(text, TRUE)) return FALSE;
    CTRACE(CTRACE_LEVEL_PROGRESS, _T("CNhttpReader::CheckForDBOX2: DBOX2 found..."));
    return TRUE;
}

BOOL CNHttpReader::CheckForFortis()
{
    CLocalAutoMutex lock(&m_MutexConnect, 0);
    CTRACE(CTRACE_LEVEL_PROGRESS, _T("CNHttpReader::Initialize: Try to detect FORTIS ..."));
    if (!Reconnect()) return FALSE;
    m_CircularBuffer.Clear();
    CString text;
    if (!SendProbe(_T("frql?cmd=check_pin"), text)) {
        CTRACE(CTRACE_LEVEL_PROGRESS, _T("CNhttpReader::CheckForFortis: No FORTIS detected..."));
        return FALSE;
    }
    if (text.Find(_T("frior")) < 0) return FALSE;
    CTRACE(CTRACE_LEVEL_PROGRESS, _T("CNhttpReader::CheckForFortis: FORTIS detected..."));
    return TRUE;
}

BOOL CNHttpReader::CheckForDream_E1()
{
    CLocalAutoMutex lock(&m_MutexConnect, 0);
    CTRACE(CTRACE_LEVEL_STATISTICS, _T("CNHttpReader::CheckForDream_E1: Try to detect Enigma I ..."));
    if (!Reconnect()) return FALSE;
    m_CircularBuffer.Clear();
    CString text;
    BOOL bHeaderFailed = FALSE;
    BOOL bPassed = SendProbe(_T("cgi-bin/streaminfo"), text, &bHeaderFailed);
    if (bHeaderFailed) return FALSE;
    if (!bPassed) {
        Reconnect();
        m_CircularBuffer.Clear();
        bPassed = SendReceive(_T("control/info?settings"), text);
        if (!bPassed) {
            CTRACE(CTRACE_LEVEL_PROGRESS, _T("CNhttpReader::CheckForDream_E1: Enigma I not found..."));
            return FALSE;
        }
    }
    CTRACE(CTRACE_LEVEL_PROGRESS, _T("CNhttpReader::CheckForDream_E1: Enigma I detected..."));
    return TRUE;
}

// ---- Type queries and resets

BOOL CNHttpReader::GetBoxType(_ReceiverType& type)
{
    CLocalAutoMutex lock(&m_MutexReceiverType, 0);
    type = m_BoxType;
    return IsInitialized();
}

BOOL CNHttpReader::IsInitialized()
{
    return m_SignalInitialized.IsSet();
}

namespace {

// A type query: FALSE when the type lock cannot be taken.
template <class Test> BOOL QueryType(const CSignalSimpleMutex& lock, Test test)
{
    if (!lock.Lock()) return FALSE;
    const BOOL result = test();
    lock.Unlock();
    return result;
}

}  // namespace

BOOL CNHttpReader::IsReceiverUnknown()
{
    return QueryType(m_MutexReceiverType, [] { return m_BoxType == BoxTypeUnknown; });
}

BOOL CNHttpReader::IsReceiverNeutrinoSD()
{
    return QueryType(m_MutexReceiverType, [] { return m_BoxType == BoxTypeNeutrino; });
}

BOOL CNHttpReader::IsReceiverEnigmaHD()
{
    return QueryType(m_MutexReceiverType, [] { return m_BoxType == BoxTypeEnigma2; });
}

BOOL CNHttpReader::IsReceiverEnigmaSD()
{
    return QueryType(m_MutexReceiverType, [] { return m_BoxType == BoxTypeDreamE1; });
}

BOOL CNHttpReader::IsReceiverNeutrinoHD()
{
    return QueryType(m_MutexReceiverType, [] { return m_BoxType == BoxTypeNeutrinoHD; });
}

BOOL CNHttpReader::IsReceiverFortis()
{
    return QueryType(m_MutexReceiverType, [] { return m_BoxType == BoxTypeFortis; });
}

BOOL CNHttpReader::IsReceiverEnigma()
{
    return QueryType(m_MutexReceiverType, [] { return IsReceiverEnigmaHD() || IsReceiverEnigmaSD(); });
}

BOOL CNHttpReader::IsReceiverNeutrino()
{
    return QueryType(m_MutexReceiverType, [] { return IsReceiverNeutrinoHD() || IsReceiverNeutrinoSD(); });
}

void CNHttpReader::Reset()
{
    if (ShouldAppQuit()) return;
    CLocalAutoMutex lock(&m_MutexReset, 0);
    ResetInitialized();
}

void CNHttpReader::ResetInitialized()
{
    if (ShouldAppQuit()) return;
    // A failed connect resets from inside its reader's connect lock, and a reset waits for the
    // connect lock of every reader (StopAllReading). Two readers failing at once on two threads
    // would wait for each other for ever: while another thread's reset runs, it stands for this one.
    while (!m_MutexReset.Lock(RESET_LOCK_POLL_MS)) {
        if (g_nResetsRunning.load() > 0 || ShouldAppQuit()) return;
    }
    struct Running {
        const CSignalSimpleMutex& lock;
        Running(const CSignalSimpleMutex& held) : lock(held) { ++g_nResetsRunning; }
        ~Running()
        {
            --g_nResetsRunning;
            lock.Unlock();
        }
    } running(m_MutexReset);

    StopAllReading();
    ResetPIDCache();
    ResetTimeCache();
    // A failed list request is followed by a reset (the receiver analysis starts again): its
    // pause goes on.
    CFORTISServiceArray::ResetList(TRUE);
    {
        CLocalAutoMutex lockType(&m_MutexReceiverType, 0);
        m_BoxType = BoxTypeUnknown;
    }
    {
        CLocalAutoMutex lockCache(&m_MutexCache, 0);
        m_bCacheCurrentChannelIsDirty = 1;
        // Only a Fortis zap writes the satellite index: a box of another family detected next
        // must not report the old one.
        m_sCacheCurrentChannel.Empty();
        m_sCacheCurrentChannelSatIdx.Empty();
        m_CachedReceiverMode = DisplayModeUnknown;
    }
    m_SignalInitialized.Reset();
    CLocalAutoMutex lockCache(&m_MutexCache, 0);
    if (m_dwLocalHostIP == 0) m_dwLocalHostIP = CCoreTools::GetLocalHostIPAddress();
}

BOOL CNHttpReader::ResetPIDCache()
{
    if (!m_MutexReset.Lock()) return FALSE;
    {
        CLocalAutoMutex lockCache(&m_MutexCache, 0);
        m_bCacheAllPIDsIsDirty = 1;
        m_bCacheCurrentChannelIsDirty = 1;
        m_CacheAllPIDS.RemoveAll();
    }
    m_MutexReset.Unlock();
    return TRUE;
}

void CNHttpReader::SetCachesDirty()
{
    CLocalAutoMutex lock(&m_MutexCache, 0);
    m_bCacheAllPIDsIsDirty = 1;
    m_bCacheCurrentChannelIsDirty = 1;
}

// ---- Receiver time

BOOL CNHttpReader::GetTime(COleDateTime& time)
{
    if (ShouldAppQuit() || IsStopSignaled()) return FALSE;
    CLocalAutoMutex lockTime(&m_MutexTime, 0);
    _ReceiverType type = BoxTypeUnknown;
    if (!GetBoxType(type) || type == BoxTypeUnknown) return FALSE;

    if (!IsTimeCacheReseted()) {
        time = NHttpParse::PCTime() + GetCachedTimeDelta();
        return TRUE;
    }

    // The receiver tells its time to the second, read somewhere between the request's send and
    // the reply's arrival. Against the PC's seconds at both ends the difference is exact when both
    // fall in one second; a request or reply that crossed a second leaves two candidates, and the
    // receiver is asked again (a new request starts just past the second). Still open after that,
    // the one counted from the send holds: a slow reply cannot shift it.
    constexpr int kTries = 3;
    long long fromArrival = 0, fromSend = 0;
    bool read = false;  // a reading the receiver really gave
    BOOL bResult = FALSE;
    BOOL bFallback = FALSE;
    for (int attempt = 0; attempt < kTries; ++attempt) {
        const COleDateTime sent = NHttpParse::PCTime();
        bResult = ReadReceiverTime(type, time, &bFallback);
        const COleDateTime arrived = NHttpParse::PCTime();
        if (!bResult || bFallback || type == BoxTypeFortis) break;
        const long long low = SpanSeconds(time - arrived), high = SpanSeconds(time - sent);
        if (!read || std::max(low, fromArrival) > std::min(high, fromSend)) {
            // The first reading, or one the others contradict (the clock was set meanwhile).
            fromArrival = low;
            fromSend = high;
        } else {
            fromArrival = std::max(low, fromArrival);
            fromSend = std::min(high, fromSend);
        }
        read = true;
        if (fromArrival >= fromSend || ShouldAppQuit() || IsStopSignaled()) break;
    }

    // Only a time the receiver really told is remembered: after the PC's time stood in, the next
    // call asks the receiver again.
    if (read) {
        // A later request that failed leaves the reading before it.
        const COleDateTimeSpan delta(static_cast<double>(fromSend) / 86400.0);
        SetTimeCacheEnabled(TRUE);
        SetCachedTimeDelta(static_cast<double>(delta));
        // The receiver's time now, as the cached calls give it.
        time = NHttpParse::PCTime() + delta;
        return TRUE;
    }
    if (bResult && bFallback) {
        CTRACE(CTRACE_LEVEL_WARNING, _T("CNHttpReader::GetTime: receiver time not readable, the PC's time stands in..."));
    } else if (bResult) {
        SetTimeCacheEnabled(TRUE);
        SetCachedTimeDelta(static_cast<double>(time - NHttpParse::PCTime()));
    }
    return bResult;
}

// One request for the receiver's time (none for a Fortis).
BOOL CNHttpReader::ReadReceiverTime(_ReceiverType type, COleDateTime& time, BOOL* pbFallback)
{
    *pbFallback = FALSE;
    time.SetStatus(COleDateTime::invalid);
    if (IsConnected()) DisConnect();
    if (!Connect()) return FALSE;
    m_CircularBuffer.Clear();

    BOOL bResult = FALSE;
    switch (type) {
    case BoxTypeEnigma2:
        bResult = GetTimeEnigma2(time, pbFallback);
        break;
    case BoxTypeDreamE1:
        bResult = GetTimeDREAM_E1(time, pbFallback);
        break;
    case BoxTypeFortis:
        bResult = GetTimeFortis(time);
        break;
    default: {
        CString text;
        if (!SendReceive(_T("control/gettime?rawtime"), text)) {
            if (IsConnected()) DisConnect();
            return FALSE;
        }
        const int lf = text.Find(u'\n');
        if (lf < 1) break;
        CString seconds = text.Left(lf);
        seconds.Trim();
        if (seconds.IsEmpty() || seconds.SpanIncluding(_T("0123456789")).GetLength() != seconds.GetLength()) break;
        const COleDateTime received(static_cast<time_t>(std::strtoll(CT2A(seconds), nullptr, 10)));
        if (received.GetStatus() != COleDateTime::valid) break;
        time = received;
        bResult = TRUE;
        break;
    }
    }

    if (IsConnected()) DisConnect();
    return bResult;
}

BOOL CNHttpReader::GetTimeEnigma2(COleDateTime& time, BOOL* pbFallback)
{
    CLocalAutoMutex lockOperation(&m_MutexOperation, 0);
    CLocalAutoMutex lockTime(&m_MutexTime, 0);
    if (pbFallback) *pbFallback = FALSE;
    CString text;
    if (!SendReceive(_T("web/currenttime"), text)) {
        // A receiver whose firmware lacks the query answers with an error status: the PC's time
        // stands in. One that did not answer at all tells nothing: that is a failure, or the clock
        // would learn a difference of nothing.
        const bool answered = m_bUseHttps ? m_pHttpsClient && m_pHttpsClient->IsHttpRequestFinished() &&
                                                m_pHttpsClient->GetResponseStatus() != 0
                                          : text.Left(5).CompareNoCase(_T("HTTP/")) == 0;
        DisConnect();
        if (!answered) {
            CTRACE(CTRACE_LEVEL_FAILURE, _T("CNHttpReader::GetTimeEnigma2: no answer to the time request..."));
            return FALSE;
        }
        CTRACE(_T("CNHttpReader::GetTimeEnigma2:current time failed..."));
        time = NHttpParse::PCTime();
        if (pbFallback) *pbFallback = TRUE;
        return TRUE;
    }
    DisConnect();

    CXMLDocument doc;
    CXMLNode node;
    CString value;
    int nHour = 0, nMinute = 0, nSecond = 0;
    COleDateTime received;
    if (doc.LoadXML(text) && doc.FindNode(_T("e2currenttime"), node) && node.GetText(value) &&
        NHttpParse::ParseTimeOfDay(value, nHour, nMinute, nSecond) &&
        NHttpParse::CombineTimeOfDay(NHttpParse::PCTime(), nHour, nMinute, nSecond, received)) {
        time = received;
        return TRUE;
    }
    CTRACE(CTRACE_LEVEL_DUMP, _T("CNHttpReader::GetTimeEnigma2:current time failed..."));
    time = NHttpParse::PCTime();
    if (pbFallback) *pbFallback = TRUE;
    return TRUE;
}

BOOL CNHttpReader::GetTimeDREAM_E1(COleDateTime& time, BOOL* pbFallback)
{
    if (pbFallback) *pbFallback = FALSE;
    if (ShouldAppQuit()) return FALSE;
    if (!m_MutexTime.Lock()) return FALSE;
    struct Unlock {
        const CSignalSimpleMutex& lock;
        ~Unlock() { lock.Unlock(); }
    } unlock{m_MutexTime};

    CString text;
    if (!SendReceive(_T("cgi-bin/status"), text)) {
        DisConnect();
        return FALSE;
    }
    DisConnect();

    const int marker = text.Find(_T("Current time:"));
    if (marker >= 0) {
        const CString rest = text.Mid(marker + 13);
        const int c = rest.Find(u':');
        const int length = rest.GetLength();
        int nHour = 0, nMinute = 0, nSecond = 0;
        COleDateTime received;
        if (c > 2 && c + 5 < length && rest[c + 3] == u':' &&
            NHttpParse::ParseTimeOfDay(rest.Mid(c - 2, 8), nHour, nMinute, nSecond) &&
            NHttpParse::CombineTimeOfDay(NHttpParse::PCTime(), nHour, nMinute, nSecond, received)) {
            time = received;
            return TRUE;
        }
    }
    time = NHttpParse::PCTime();
    if (pbFallback) *pbFallback = TRUE;
    return TRUE;
}

BOOL CNHttpReader::GetTimeFortis(COleDateTime& time)
{
    // Fortis receivers have no clock request; the PC's time stands in.
    CLocalAutoMutex lockTime(&m_MutexTime, 0);
    time = NHttpParse::PCTime();
    return TRUE;
}

BOOL CNHttpReader::ResetTimeCache()
{
    CLocalAutoMutex lock(&m_MutexTime, 0);
    m_bTimeDeltaReaded = FALSE;
    m_TimeDelta = 0.0;
    return TRUE;
}

BOOL CNHttpReader::SetTimeCacheEnabled(BOOL bEnabled)
{
    CLocalAutoMutex lock(&m_MutexTime, 0);
    m_bTimeDeltaReaded = bEnabled;
    return TRUE;
}

BOOL CNHttpReader::IsTimeCacheReseted()
{
    CLocalAutoMutex lock(&m_MutexTime, 0);
    return m_bTimeDeltaReaded ? FALSE : TRUE;
}

BOOL CNHttpReader::SetCachedTimeDelta(double dDelta)
{
    CLocalAutoMutex lock(&m_MutexTime, 0);
    m_TimeDelta = dDelta;
    return TRUE;
}

COleDateTimeSpan CNHttpReader::GetCachedTimeDelta()
{
    CLocalAutoMutex lock(&m_MutexTime, 0);
    return COleDateTimeSpan(m_TimeDelta);
}
