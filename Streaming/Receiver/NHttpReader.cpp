// The receiver connection: readers, requests, replies, time-outs, stop and quit.
#include "NHttpReader.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "CircularSocket.h"
#include "Convert.h"
#include "CoreTools.h"
#include "LocalAutoMutex.h"
#include "NuvSocket.h"
#include "PoolThread.h"
#include "SafeTickCount.h"
#include "ThreadConstants.h"
#include "ThreadedWinHttpClient.h"
#include "Trace.h"

// Carries one GET at a time to a receiver box, directly or through a proxy, over a plain socket or
// an HTTPS client, and hands back the body of its reply. Exchange() is the whole path: connect,
// build the request text, send it and wait in Receive(), disconnect. Socket replies gather in
// m_CircularBuffer and are then measured, checked and decoded; HTTPS replies come from the client.
// Signals shared with the transports end the waits, so the order in which they are set and reset
// matters. Static members hold what all readers share: quit signals, detection state and the map
// StopAllReading() walks.
IMPLEMENT_DYNAMIC(CNHttpReader, CObject)

// --- texts ---
const CString CNHttpReader::FortisHeader(u"<?xml version=\"1.0\" encoding=\"ISO-8859-9\"?>");
const CString CNHttpReader::CoolstreamName(u"Neutrino-HD");
const CString CNHttpReader::FortisName(u"Octagon");
const CString CNHttpReader::_CRLF_(u"\r\n");
const CString CNHttpReader::_CRLFCRLF_(u"\r\n\r\n");
const CString CNHttpReader::Http(u"HTTP");
const CString CNHttpReader::HttpOk(u"HTTP/1.0 200 OK");
const CString CNHttpReader::HttpOk1_1(u"HTTP/1.1 200 OK");
const CString CNHttpReader::Http200_Ok(u"200 OK");
const CString CNHttpReader::DBOXServer(u"Server");
// FindBody() looks for this and the other marks as exact text, letter case included, and narrows
// them character by character when it searches raw bytes. Their texts must therefore stay pure
// ASCII.
const CString CNHttpReader::PlainText(u"Content-Type: text/plain");
const CString CNHttpReader::PlainHtml(u"Content-Type: text/html");
const CString CNHttpReader::PlainxHtml(u"Content-Type: application/xhtml+xml");
const CString CNHttpReader::PlainXML(u"Content-Type: text/xml");
const CString CNHttpReader::_TV(u"tv");
const CString CNHttpReader::_Radio(u"radio");
const CString CNHttpReader::Enigma(u"Enigma");
const CString CNHttpReader::DreamE1(u"Enigma I");
const CString CNHttpReader::DreamE2(u"Enigma II");
const CString CNHttpReader::SpanClassEvent(u"<span class=\"event\">");
const CString CNHttpReader::SpanEnd(u"</span>");
const CString CNHttpReader::SpanClassDesc(u"<span class=\"description\">");
const CString CNHttpReader::ContentLength(u"Content-Length:");
const CString CNHttpReader::VIDEO(u"Video");
const CString CNHttpReader::AUDIO(u"AUDIO");
const CString CNHttpReader::CURRENT_TIME(u"Current time:");

namespace {
// Texts of the current-service and box-information replies.
[[maybe_unused]] const TCHAR* const XmlHeaderUtf8 = u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
[[maybe_unused]] const TCHAR* const UrlBegin = u"<url>";
[[maybe_unused]] const TCHAR* const UrlEnd = u"</url>";
[[maybe_unused]] const TCHAR* const NotAvailable = u"N/A";
[[maybe_unused]] const TCHAR* const CatalogBegin = u"<catalog>";
[[maybe_unused]] const TCHAR* const CatalogEnd = u"</catalog>";
[[maybe_unused]] const TCHAR* const Zero = u"0";

// Both header builders append this line and then add the line end themselves, so it must not carry
// a CR LF of its own.
const TCHAR* const AcceptLine =
    u"Accept: video/mp4, image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, text/plain, text/plain, "
    u"application/xhtml+xml, text/xml, */*";
}  // namespace

// --- process-wide state ---
_ReceiverType CNHttpReader::m_BoxType = BoxTypeUnknown;
// Set means that the receiver's firmware has been detected. While it is not set, the constructors
// that take an address and SetConnectionParam() call Initialize(), no connection is newly judged
// remote, and StartRecord() answers FALSE.
CSignal CNHttpReader::m_SignalInitialized(FALSE, TRUE);
CSignal CNHttpReader::m_SignalAppQuit(FALSE, TRUE);
CSignal CNHttpReader::m_SignalGlobalAppQuit(FALSE, TRUE);
CSignal CNHttpReader::m_CSLocalHashMap(FALSE, TRUE);
// Statics of one source file are constructed in the order of their definitions, so the signal
// above already exists when this mutex is built on it. The pairs below depend on the same order:
// keep each signal ahead of its mutex.
CSignalSimpleMutex CNHttpReader::m_LockHashMap(CNHttpReader::m_CSLocalHashMap);
// Holds the living readers as raw pointers, without owning them. Each constructor enters its
// reader and the destructor takes it out, both under m_LockHashMap; a reader left in the map after
// its deletion would be touched by StopAllReading().
CMapPtrToPtr CNHttpReader::m_Instances(10);
CSignal CNHttpReader::m_SignalReset(FALSE, TRUE);
CSignalSimpleMutex CNHttpReader::m_MutexReset(CNHttpReader::m_SignalReset);
CSignal CNHttpReader::m_SignalTime(FALSE, TRUE);
CSignalSimpleMutex CNHttpReader::m_MutexTime(CNHttpReader::m_SignalTime);
CSignal CNHttpReader::m_SignalStopAll(FALSE, TRUE);
CSignalSimpleMutex CNHttpReader::m_MutexStopAll(CNHttpReader::m_SignalStopAll);
CSignal CNHttpReader::m_SignalInitialize(FALSE, TRUE);
CSignalSimpleMutex CNHttpReader::m_MutexInitialize(CNHttpReader::m_SignalInitialize);
CSignal CNHttpReader::m_SignalReceiverType(FALSE, TRUE);
CSignalSimpleMutex CNHttpReader::m_MutexReceiverType(CNHttpReader::m_SignalReceiverType);
CSignal CNHttpReader::m_SignalMode(FALSE, TRUE);
BOOL CNHttpReader::m_bTimeDeltaReaded = FALSE;
double CNHttpReader::m_TimeDelta = 0.0;
CSignal CNHttpReader::m_SignalCache(FALSE, TRUE);
CSignalSimpleMutex CNHttpReader::m_MutexCache(CNHttpReader::m_SignalCache);
// Looked up while the program's statics are being constructed, when it may still come out as 0;
// CheckRemoteConnection() then repeats the look-up.
DWORD CNHttpReader::m_dwLocalHostIP = CCoreTools::GetLocalHostIPAddress();
_ReceiverDispalyMode CNHttpReader::m_CachedReceiverMode = DisplayModeUnknown;
BOOL CNHttpReader::m_bCacheAllPIDsIsDirty = TRUE;
CString CNHttpReader::m_sCacheCurrentChannel;
CString CNHttpReader::m_sCacheCurrentChannelSatIdx;
BOOL CNHttpReader::m_bCacheCurrentChannelIsDirty = TRUE;
ICoreHashMap* CNHttpReader::m_pHashMap = nullptr;
DWORD CNHttpReader::m_dwLastIP = 0;

namespace {

// The secrets of the reader whose reply is being checked on this thread; failure traces of the
// reply blank them out, as a receiver or proxy may echo the request.
thread_local const CStringArray* t_pSecrets = nullptr;

// Makes a list of secrets current for this thread and puts the previous one back at the end, so
// scopes can nest. Only a pointer is kept: the list must outlive the scope, hence be declared
// before it.
class ScopedSecrets {
public:
    explicit ScopedSecrets(const CStringArray& secrets) : m_pOld(t_pSecrets) { t_pSecrets = &secrets; }
    ~ScopedSecrets() { t_pSecrets = m_pOld; }
    ScopedSecrets(const ScopedSecrets&) = delete;
    ScopedSecrets& operator=(const ScopedSecrets&) = delete;

private:
    const CStringArray* m_pOld;
};

CString WithoutSecrets(const CString& text)
{
    CString out = text;
    // Without a current list the text comes back unchanged. Empty entries, such as a password that
    // was not set, are skipped because there is nothing to look for.
    if (t_pSecrets)
        for (INT_PTR i = 0; i < t_pSecrets->GetSize(); ++i)
            if (!t_pSecrets->GetAt(i).IsEmpty()) out.Replace(t_pSecrets->GetAt(i), u"***");
    return out;
}

// Changes only A to Z and does not depend on the locale, so bytes above 0x7F in a header pass
// through as they are.
char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string LowerAscii(std::string s)
{
    for (char& c : s) c = LowerAscii(c);
    return s;
}

// A header line's value ("content-type", "content-length"), searched in the lower-case header.
bool HeaderValue(const std::string& lowerHeader, const char* name, std::string& value)
{
    // The CR LF in front and the colon behind tie the match to a whole field name at the start of
    // a line: "content-length" is not found inside "x-content-length:". The header must therefore
    // begin with a CR LF as well, which SplitReply() provides.
    const std::string key = std::string("\r\n") + name + ":";
    const size_t pos = lowerHeader.find(key);
    if (pos == std::string::npos) return false;
    size_t v = pos + key.size();
    const size_t end = lowerHeader.find("\r\n", v);
    // The blank after the colon stays in the value: "content-length: 120" gives " 120". A last
    // line without a line end is taken up to the end of the text.
    value = lowerHeader.substr(v, end == std::string::npos ? std::string::npos : end - v);
    return true;
}

// A reply split into its header (up to the empty line, status line included) and its body. A
// reply without status line (the XML answers of FORTIS boxes) is all body.
struct ReplyParts {
    std::string lowerHeader;  // lower case, starting with CR LF so every line is found alike
    size_t bodyStart = 0;
    bool headerComplete = false;
};

ReplyParts SplitReply(const std::string& raw)
{
    ReplyParts parts;
    // A reply that does not start with a status line leaves bodyStart at 0, the header empty and
    // headerComplete false, so no length is checked for it later.
    if (raw.compare(0, 4, "HTTP") != 0) return parts;
    const size_t end = raw.find("\r\n\r\n");
    parts.headerComplete = end != std::string::npos;
    // With "HTTP/1.0 200 OK", one line "Server: x" and the body "abc", the empty line is found at
    // 26 and the body starts at 30. When the empty line has not arrived, everything counts as
    // header and the body is empty.
    parts.bodyStart = parts.headerComplete ? end + 4 : raw.size();
    // Taking end + 2 characters keeps the line end of the last header line but not the empty line,
    // so every header line here is closed by its own CR LF.
    parts.lowerHeader = "\r\n" + LowerAscii(raw.substr(0, parts.headerComplete ? end + 2 : raw.size()));
    return parts;
}

// The code page of a reply: the charset its Content-Type names, else the encoding of its XML
// declaration, else UTF-8 when the bytes are valid UTF-8, else ISO-8859-1.
UINT ReplyCodePage(const std::string& raw, const ReplyParts& parts)
{
    std::string contentType;
    // The result is not needed: without a header or without this field contentType stays empty,
    // and the choice falls to the bytes of the body.
    HeaderValue(parts.lowerHeader, "content-type", contentType);
    return TextConv::CodePageOfReply(contentType, raw.data() + parts.bodyStart, raw.size() - parts.bodyStart);
}

// A mark (ASCII) in the form of the text it is looked for in.
template <class View> std::basic_string<typename View::value_type> MarkerOf(const CString& mark)
{
    // For UTF-16 text the mark is used as it is; for bytes each character is cut down to one char,
    // which loses nothing because the marks are ASCII.
    if constexpr (sizeof(typename View::value_type) == 2) return mark.str();
    else return std::string(mark.str().begin(), mark.str().end());
}
template <class View> std::basic_string<typename View::value_type> MarkerOf(const char* mark)
{
    return std::basic_string<typename View::value_type>(mark, mark + std::char_traits<char>::length(mark));
}

// The status code of a status line "HTTP/1.x 200 OK"; -1 when the line has none.
template <class View> int StatusOfLine(View line)
{
    // The string MarkerOf() returns is a temporary that lives until the end of this expression,
    // long enough for the comparison. A view of it kept in a variable would dangle.
    if (line.substr(0, 5) != View(MarkerOf<View>("HTTP/"))) return -1;
    size_t i = line.find(' ');
    if (i == View::npos) return -1;
    while (i < line.size() && line[i] == ' ') ++i;
    int status = 0, digits = 0;
    // Stopping after four digits keeps the number from overflowing and still shows that there were
    // too many: "2000" ends with digits at 4 and is refused below.
    for (; i < line.size() && line[i] >= '0' && line[i] <= '9' && digits < 4; ++i, ++digits)
        status = status * 10 + (line[i] - '0');
    // The code must be three digits followed by a blank or the end of the line, so "HTTP/1.1 200"
    // gives 200 while "HTTP/1.1 200OK" gives -1.
    if (digits != 3 || (i < line.size() && line[i] != ' ')) return -1;
    return status;
}

// Where the body of a reply starts, found as the receivers' replies need it: a Fortis answer is
// all body; otherwise the status line must say 200, and the body follows the empty line after
// the content type (or, without one, after the length). False when there is no body to be had.
// Works on the decoded text and alike on the bytes as they came (the marks are all ASCII).
template <class View> bool FindBody(View reply, size_t& bodyStart)
{
    using Ch = typename View::value_type;
    // The marks are built once as strings in the character type of the reply; the views made from
    // them below stay valid because these strings live until the function returns.
    const std::basic_string<Ch> fortis = MarkerOf<View>(CNHttpReader::FortisHeader), http = MarkerOf<View>(CNHttpReader::Http),
                                crlf = MarkerOf<View>(CNHttpReader::_CRLF_), crlfcrlf = MarkerOf<View>(CNHttpReader::_CRLFCRLF_);
    if (reply.substr(0, fortis.size()) == View(fortis)) {
        bodyStart = 0;
        return true;
    }
    const size_t nHttp = reply.find(http);
    if (nHttp == View::npos) return false;
    // base is the position of rest within the whole reply and has to move along with every cut of
    // rest, or bodyStart would point to the wrong place.
    size_t base = nHttp;
    View rest = reply.substr(nHttp);
    // Success is status 200 of the status line itself, not a "200 OK" anywhere.
    const size_t nLineEnd = rest.find(crlf);
    if (StatusOfLine(nLineEnd == View::npos ? rest : rest.substr(0, nLineEnd)) != 200) return false;
    // A status line that has not been ended yet means that the header is incomplete, so there is
    // no body even if the status is 200.
    if (nLineEnd == View::npos) return false;
    rest = rest.substr(nLineEnd);
    base += nLineEnd;
    if (rest.substr(0, crlf.size()) == View(crlf)) {
        rest = rest.substr(crlf.size());
        base += crlf.size();
    }
    // Searches for the empty line from behind the matched mark, so extras such as a charset are
    // passed over. For "HTTP/1.0 200 OK" followed by "Content-Type: text/plain" and a body, base
    // is 17 and the empty line lies 24 further on, so the body starts at 17 + 24 + 4 = 45.
    auto bodyAfter = [&](size_t from) {
        const size_t nEnd = rest.find(crlfcrlf, from);
        if (nEnd == View::npos) return false;
        bodyStart = base + nEnd + crlfcrlf.size();
        return true;
    };
    const std::basic_string<Ch> plainText = MarkerOf<View>(CNHttpReader::PlainText);
    // When plain text is the very first header line, or HTML is found anywhere below, the answer
    // is final: if no empty line follows, the other marks are not tried. The loop further down
    // goes on to the next type instead.
    if (rest.substr(0, plainText.size()) == View(plainText)) return bodyAfter(plainText.size());
    const std::basic_string<Ch> plainHtml = MarkerOf<View>(CNHttpReader::PlainHtml);
    size_t nPos = rest.find(plainHtml);
    if (nPos != View::npos) return bodyAfter(nPos + plainHtml.size());
    for (const CString* pType : {&CNHttpReader::PlainxHtml, &CNHttpReader::PlainXML, &CNHttpReader::PlainText}) {
        const std::basic_string<Ch> type = MarkerOf<View>(*pType);
        nPos = rest.find(type);
        if (nPos != View::npos && bodyAfter(nPos + type.size())) return true;
    }
    const std::basic_string<Ch> length = MarkerOf<View>(CNHttpReader::ContentLength);
    nPos = rest.find(length);
    return nPos != View::npos && bodyAfter(nPos + length.size());
}

// A text fit for the Host line and the request line: no blanks, control characters or slashes.
bool IsPlainHostText(const CString& host)
{
    if (host.IsEmpty()) return false;
    for (int i = 0; i < host.GetLength(); ++i) {
        const TCHAR c = host[i];
        // The host is pasted into header lines, where a CR or LF would end the line early, a blank
        // would split the request line, and a slash, question mark or number sign would begin
        // another part of the URL.
        if (c <= u' ' || c == 0x7F || c == u'/' || c == u'\\' || c == u'?' || c == u'#' || c == u'@') return false;
    }
    return true;
}

ULONGLONG Now() { return CSafeTickCount::GetSafeTickCount(); }

}  // namespace

// --- construction ---

CNHttpReader::CNHttpReader()
    : m_dwReceiveTimeout(NHTTP_DEFAULT_RECEIVE_TIMEOUT),
      m_dwConnectTimeout(CNuvSocket::SOCKET_CONNECTION_TIMEOUT),
      m_strPINCode(NHTTP_DEFAULT_PIN_CODE)
{
    CLocalAutoMutex lock(&m_MutexStopAll);
    SetConnected(FALSE);
    m_CircularBuffer.Initialize(NHTTP_REPLY_BUFFER_SIZE, NHTTP_REPLY_BUFFER_SIZE, NHTTP_REPLY_BUFFER_SIZE);
    // Registering comes last, when the fields are set up. m_MutexStopAll is held meanwhile, so a
    // StopAllReading() on another thread meets the reader either complete or not at all.
    Register();
}

CNHttpReader::CNHttpReader(HWND hWnd, DWORD dwIP, BOOL bHttps, int nPort, LPCTSTR pszUser, LPCTSTR pszPassword,
                           BOOL bUseProxy, LPCTSTR pszProxyUser, LPCTSTR pszProxyPassword, DWORD dwProxyIP,
                           int nProxyPort, LPCTSTR pszPINCode, DWORD dwConnectTimeout, DWORD dwReceiveTimeout,
                           HSIGNAL hAbortSignal)
    : m_dwReceiveTimeout(dwReceiveTimeout),
      m_dwConnectTimeout(dwConnectTimeout)
{
    CLocalAutoMutex lock(&m_MutexStopAll);
    StoreConnectionParam(hWnd, bHttps, nPort, pszUser, pszPassword, bUseProxy, pszProxyUser, pszProxyPassword,
                         nProxyPort, pszPINCode, dwConnectTimeout, dwReceiveTimeout, hAbortSignal);
    m_dwIP = dwIP;
    m_dwProxyIP = dwProxyIP;
    m_strHost.Empty();
    // Must follow the storing of address, proxy use and time-out: the remote test compares m_dwIP
    // with the local network, and the doubling works on the time-out just stored.
    DoubleReceiveTimeoutWhenRemote();
    Register();
}

CNHttpReader::CNHttpReader(HWND hWnd, LPCTSTR pszHost, BOOL bHttps, int nPort, LPCTSTR pszUser, LPCTSTR pszPassword,
                           BOOL bUseProxy, LPCTSTR pszProxyUser, LPCTSTR pszProxyPassword, LPCTSTR pszProxyHost,
                           int nProxyPort, LPCTSTR pszPINCode, DWORD dwConnectTimeout, DWORD dwReceiveTimeout,
                           HSIGNAL hAbortSignal)
    : m_dwReceiveTimeout(dwReceiveTimeout),
      m_dwConnectTimeout(dwConnectTimeout)
{
    CLocalAutoMutex lock(&m_MutexStopAll);
    StoreConnectionParam(hWnd, bHttps, nPort, pszUser, pszPassword, bUseProxy, pszProxyUser, pszProxyPassword,
                         nProxyPort, pszPINCode, dwConnectTimeout, dwReceiveTimeout, hAbortSignal);
    m_strHost = pszHost;
    // When this stays 0, Connect() falls back to the host name, so the name is kept beside the
    // address. The same holds for the proxy below.
    m_dwIP = pszHost ? CCoreTools::ResolveHostAddress(pszHost) : 0;
    if (pszProxyHost) m_strProxyHost = pszProxyHost;
    m_dwProxyIP = bUseProxy && pszProxyHost ? CCoreTools::ResolveHostAddress(pszProxyHost) : 0;
    DoubleReceiveTimeoutWhenRemote();
    Register();
}

CNHttpReader::~CNHttpReader()
{
    Clear();
    // No exception may leave a destructor: a lock that cannot be had is skipped.
    if (m_LockHashMap.Lock()) {
        m_Instances.RemoveKey(this);
        m_LockHashMap.Unlock();
    }
    // A StopAllReading that took this reader before it left the map lets go of it first.
    if (m_MutexConnect.Lock()) m_MutexConnect.Unlock();
    delete m_pHttpsClient;
    m_pHttpsClient = nullptr;
    // The socket was given a pointer to m_CircularBuffer and this reader's signals, so it has to
    // be gone before those members are destroyed, which happens after this body.
    delete m_pCircularSocket;
    m_pCircularSocket = nullptr;
}

void CNHttpReader::StoreConnectionParam(HWND hWnd, BOOL bHttps, int nPort, LPCTSTR pszUser, LPCTSTR pszPassword,
                                        BOOL bUseProxy, LPCTSTR pszProxyUser, LPCTSTR pszProxyPassword,
                                        int nProxyPort, LPCTSTR pszPINCode, DWORD dwConnectTimeout,
                                        DWORD dwReceiveTimeout, HSIGNAL hAbortSignal)
{
    m_hWnd = hWnd;
    m_bUseHttps = bHttps;
    m_bUseProxy = bUseProxy;
    m_nProxyPort = nProxyPort;
    m_strPINCode = pszPINCode;
    m_dwConnectTimeout = dwConnectTimeout;
    m_dwReceiveTimeout = dwReceiveTimeout;
    m_hAbortSignal = hAbortSignal;
    m_bEnableOnIdle = TRUE;
    m_bRemoteConnection = FALSE;
    SetConnected(FALSE);
    m_strUser = pszUser;
    m_strPassword = pszPassword;
    // The old socket still points to m_CircularBuffer, so it is deleted before the buffer is set
    // up anew.
    delete m_pCircularSocket;
    m_pCircularSocket = nullptr;
    m_CircularBuffer.Initialize(NHTTP_REPLY_BUFFER_SIZE, NHTTP_REPLY_BUFFER_SIZE, NHTTP_REPLY_BUFFER_SIZE);
    m_nPort = nPort;
    // A null proxy password or user keeps the earlier one; to clear it, an empty text has to be
    // passed. The other login fields are assigned on each call.
    if (pszProxyPassword) m_strProxyPassword = pszProxyPassword;
    if (pszProxyUser) m_strProxyUser = pszProxyUser;
}

void CNHttpReader::DoubleReceiveTimeoutWhenRemote()
{
    // The first reader of the process, and the first after a reset, detects the firmware; only a
    // detected receiver counts as remote.
    if (!m_SignalInitialized.IsSet()) Initialize();
    // A time-out of 10000 ms becomes 20000 ms. Above half of INFINITE the doubling would wrap,
    // 0x80000000 for instance to 0, so INFINITE is used instead. The callers store the plain
    // time-out just before, so changing the connection several times does not double it again and
    // again.
    if (CheckRemoteConnection())
        m_dwReceiveTimeout = m_dwReceiveTimeout > INFINITE / 2 ? INFINITE : m_dwReceiveTimeout * 2;
}

void CNHttpReader::Register()
{
    CLocalAutoMutex lock(&m_LockHashMap);
    m_Instances[this] = this;
}

void CNHttpReader::SetConnectionParam(HWND hWnd, DWORD dwIP, BOOL bHttps, int nPort, LPCTSTR pszUser,
                                      LPCTSTR pszPassword, BOOL bUseProxy, LPCTSTR pszProxyUser,
                                      LPCTSTR pszProxyPassword, DWORD dwProxyIP, int nProxyPort, LPCTSTR pszPINCode,
                                      DWORD dwConnectTimeout, DWORD dwReceiveTimeout, HSIGNAL hAbortSignal)
{
    CLocalAutoMutex lock(&m_MutexStopAll);
    // A running receive reads time-outs, window and transport from the fields changed below, so it
    // is told to stop and waited for first. Calling this on the thread that is receiving would
    // wait for itself.
    m_SignalStopReading.Set();
    if (m_SignalReceiving.IsSet()) m_SignalReceiveFinished.Wait(INFINITE);
    DisConnect();
    StoreConnectionParam(hWnd, bHttps, nPort, pszUser, pszPassword, bUseProxy, pszProxyUser, pszProxyPassword,
                         nProxyPort, pszPINCode, dwConnectTimeout, dwReceiveTimeout, hAbortSignal);
    m_dwIP = dwIP;
    m_dwProxyIP = dwProxyIP;
    // The names are emptied because this reader now goes by addresses. Otherwise Connect() could
    // fall back to the name of the previous receiver or proxy when an address is 0.
    m_strHost.Empty();
    m_strProxyHost.Empty();
    m_bAllowSelfSignedCertificate = FALSE;
    DoubleReceiveTimeoutWhenRemote();
    m_SignalStopReading.Reset();
}

void CNHttpReader::SetConnectionParam(HWND hWnd, LPCTSTR pszHost, BOOL bHttps, int nPort, LPCTSTR pszUser,
                                      LPCTSTR pszPassword, BOOL bUseProxy, LPCTSTR pszProxyUser,
                                      LPCTSTR pszProxyPassword, LPCTSTR pszProxyHost, int nProxyPort,
                                      LPCTSTR pszPINCode, DWORD dwConnectTimeout, DWORD dwReceiveTimeout,
                                      HSIGNAL hAbortSignal)
{
    CLocalAutoMutex lock(&m_MutexStopAll);
    // Follows the same order as the variant taking addresses: stop, wait, disconnect, store, and
    // only then judge whether the new target is remote.
    m_SignalStopReading.Set();
    if (m_SignalReceiving.IsSet()) m_SignalReceiveFinished.Wait(INFINITE);
    DisConnect();
    StoreConnectionParam(hWnd, bHttps, nPort, pszUser, pszPassword, bUseProxy, pszProxyUser, pszProxyPassword,
                         nProxyPort, pszPINCode, dwConnectTimeout, dwReceiveTimeout, hAbortSignal);
    m_strHost = pszHost;
    m_dwIP = pszHost ? CCoreTools::ResolveHostAddress(pszHost) : 0;
    // With a null proxy host the earlier name stays while the address below becomes 0, so
    // Connect() reaches a wanted proxy by that name.
    if (pszProxyHost) m_strProxyHost = pszProxyHost;
    m_dwProxyIP = bUseProxy && pszProxyHost ? CCoreTools::ResolveHostAddress(pszProxyHost) : 0;
    m_bAllowSelfSignedCertificate = FALSE;
    DoubleReceiveTimeoutWhenRemote();
    m_SignalStopReading.Reset();
}

void CNHttpReader::Clear()
{
    if (m_pCircularSocket) m_pCircularSocket->Close();
    if (m_pHttpsClient) m_pHttpsClient->Close();
}

void CNHttpReader::SetPINCode(LPCTSTR pszPINCode)
{
    if (pszPINCode) m_strPINCode = pszPINCode;
}

// --- connection ---

BOOL CNHttpReader::Connect()
{
    if (ShouldAppQuit() || IsStopSignaled()) return FALSE;
    // The calls below, to DisConnect(), IsConnected() and the other Connect() forms, take this
    // mutex again on the same thread, so it has to be re-entrant.
    CLocalAutoMutex lock(&m_MutexConnect);
    if (IsConnected()) DisConnect();

    BOOL bConnected = FALSE;
    // With a proxy the connection goes to the proxy, and the receiver's address travels in the
    // request line instead. An address is preferred to a name; with neither, or with a port of 0
    // or less, a direct connection counts as failed.
    if (m_bUseProxy) {
        if (m_dwProxyIP != 0 && m_nProxyPort > 0) bConnected = Connect(m_dwProxyIP, m_nProxyPort);
        else bConnected = Connect(m_strProxyHost, m_nProxyPort);
    } else if (m_dwIP != 0 && m_nPort > 0) {
        bConnected = Connect(m_dwIP, m_nPort);
    } else if (!m_strHost.IsEmpty() && m_nPort > 0) {
        bConnected = Connect(m_strHost, m_nPort);
    }
    if (bConnected) {
        // DisConnect() cleared the remote flag, and the variant taking a host name does not work
        // it out again, so it is renewed here for both.
        CheckRemoteConnection();
        return TRUE;
    }
    CTRACE(CTRACE_LEVEL_FAILURE, u"CNHttpReader::Connect: Connection failed");
    return FALSE;
}

BOOL CNHttpReader::Connect(DWORD dwAddress, int nPort)
{
    if (ShouldAppQuit() || IsStopSignaled()) return FALSE;
    CLocalAutoMutex lock(&m_MutexConnect);
    // Besides dropping the old transport, DisConnect() clears the stop signal, so the test for a
    // stop has to come before it.
    DisConnect();
    m_CircularBuffer.Clear();
    delete m_pHttpsClient;
    m_pHttpsClient = nullptr;

    if (m_bUseHttps) {
        // The client's URL and proxy always come from the reader's own address fields.
        m_pHttpsClient = new CThreadedWinHttpClient;
        UpdateHttpsClient();
        if (!m_pHttpsClient->Connect()) {
            delete m_pHttpsClient;
            m_pHttpsClient = nullptr;
            ResetInitialized();
            return FALSE;
        }
    } else {
        // The socket's reader fills m_CircularBuffer and reports through the signals handed over
        // here; ReadDataHttp() waits on the same ones.
        if (!m_pCircularSocket)
            m_pCircularSocket = new CCircularSocket(m_hWnd, &m_CircularBuffer, m_SignalDataReceived,
                                                    m_SignalGlobalAppQuit, m_SignalReceiveFinished,
                                                    CIRCULAR_SOCKET_SIGNAL_READER_END, m_dwConnectTimeout,
                                                    m_dwReceiveTimeout);
        if (!m_pCircularSocket->OpenSocket(dwAddress, nPort, m_dwConnectTimeout)) {
            // The receiver is gone: forget its firmware and everything cached about it.
            ResetInitialized();
            return FALSE;
        }
        if (!m_pCircularSocket->SetBlockingMode(FALSE))
            CTRACE(CTRACE_LEVEL_DUMP, u"CNHttpReader::Connect: SetSocketBlockingEnabled failed...");
    }
    CheckRemoteConnection();
    // Set only after the transport is open: the failure paths above return with the reader marked
    // as not connected.
    SetConnected(TRUE);
    return TRUE;
}

BOOL CNHttpReader::Connect(LPCTSTR pszHost, int nPort)
{
    if (ShouldAppQuit() || IsStopSignaled()) return FALSE;
    CLocalAutoMutex lock(&m_MutexConnect);
    if (!pszHost || !*pszHost) {
        CTRACE(CTRACE_LEVEL_FAILURE, u"CNHttpReader::Connect:Invalid IP adress!!!");
        return FALSE;
    }
    if (IsConnected()) {
        CTRACE(CTRACE_LEVEL_WARNING, u"CNHttpReader::Connect: Client already connected!!!!");
        DisConnect();
        SetConnected(FALSE);
    }
    m_CircularBuffer.Clear();

    if (m_bUseHttps) {
        // An existing client is used again with the settings it was given when it was made. After
        // a DisConnect() there is none, so a new one picks up the current fields.
        if (!m_pHttpsClient) {
            m_pHttpsClient = new CThreadedWinHttpClient;
            UpdateHttpsClient();
        }
        if (!m_pHttpsClient->Connect()) {
            delete m_pHttpsClient;
            m_pHttpsClient = nullptr;
            ResetInitialized();
            return FALSE;
        }
    } else {
        if (!m_pCircularSocket)
            m_pCircularSocket = new CCircularSocket(m_hWnd, &m_CircularBuffer, m_SignalDataReceived,
                                                    m_SignalGlobalAppQuit, m_SignalReceiveFinished,
                                                    CIRCULAR_SOCKET_SIGNAL_READER_END,
                                                    CIRCULAR_SOCKET_CONNECT_TIMEOUT, m_dwReceiveTimeout);
        if (!m_pCircularSocket->OpenSocket(pszHost, nPort, m_dwConnectTimeout)) {
            // The receiver is gone: forget its firmware and everything cached about it.
            ResetInitialized();
            return FALSE;
        }
        if (!m_pCircularSocket->SetBlockingMode(FALSE))
            CTRACE(CTRACE_LEVEL_DUMP, u"CNHttpReader::Connect: SetSocketBlockingEnabled failed...");
    }
    SetConnected(TRUE);
    return TRUE;
}

BOOL CNHttpReader::Reconnect()
{
    if (IsStopSignaled()) return FALSE;
    CLocalAutoMutex lock(&m_MutexConnect);
    DisConnect();
    if (!Connect()) {
        CTRACE(CTRACE_LEVEL_FAILURE, u"CNHttpReader::Reconnect: Connection failed");
        return FALSE;
    }
    return TRUE;
}

BOOL CNHttpReader::DisConnect()
{
    CLocalAutoMutex lock(&m_MutexConnect);
    Clear();
    m_bConnected = FALSE;
    // m_SignalReceiveFinished is set rather than reset, so that a thread waiting in StopReading()
    // or WaitWhileReadingFinished() is let go. A pending stop is cleared too, so a caller that
    // needs to know of it must look beforehand.
    ResetAllSignals(TRUE);
    m_bRemoteConnection = FALSE;
    delete m_pHttpsClient;
    m_pHttpsClient = nullptr;
    // Callers have to test m_pCircularSocket again after a DisConnect(), which may also come from
    // a helper such as GetTargetHost().
    delete m_pCircularSocket;
    m_pCircularSocket = nullptr;
    return TRUE;
}

BOOL CNHttpReader::IsConnected()
{
    CLocalAutoMutex lock(&m_MutexConnect);
    return m_bConnected;
}

void CNHttpReader::SetConnected(BOOL bConnected)
{
    CLocalAutoMutex lock(&m_MutexConnect);
    m_bConnected = bConnected;
}

BOOL CNHttpReader::IsReceiverAvailible()
{
    if (ShouldAppQuit()) return FALSE;
    CLocalAutoMutex lock(&m_MutexConnect);
    // The probe opens a connection of its own and closes it again, so a connection that was open
    // before the call is lost.
    if (IsConnected()) DisConnect();
    if (!Connect()) return FALSE;
    DisConnect();
    return TRUE;
}

void CNHttpReader::ResetAllSignals(BOOL bSetReceiveFinished)
{
    m_SignalReceiving.Reset();
    m_SignalRequestClosed.Reset();
    m_SignalDataReceived.Reset();
    if (bSetReceiveFinished) m_SignalReceiveFinished.Set();
    else m_SignalReceiveFinished.Reset();
    m_SignalStopReading.Reset();
}

BOOL CNHttpReader::CheckRemoteConnection()
{
    DWORD dwLocal = 0;
    {
        CLocalAutoMutex lock(&m_MutexCache);
        if (m_dwLocalHostIP == 0) m_dwLocalHostIP = CCoreTools::GetLocalHostIPAddress();
        dwLocal = m_dwLocalHostIP;
    }
    if (!m_SignalInitialized.IsSet()) return m_bRemoteConnection;
    // Compares the first three octets: hosts ending in 20 and 5 on the same network are local, a
    // differing third octet makes the receiver remote. A proxy skips this test and counts as
    // remote. The flag is only raised here; DisConnect() and StoreConnectionParam() lower it.
    if (!m_bUseProxy && (m_dwIP & 0xFFFFFF00u) == (dwLocal & 0xFFFFFF00u)) return m_bRemoteConnection;
    m_bRemoteConnection = TRUE;
    return TRUE;
}

// --- requests ---

CString CNHttpReader::BuildGetRequest(LPCTSTR pszPath)
{
    CString strRequest;
    if (!pszPath) return strRequest;
    const CString strPath = CCoreTools::StringToWebString(pszPath);
    // Three forms are made: the bare path for the HTTPS client, an absolute URL with host and port
    // for a proxy, and "GET /path" for a direct connection. BuildHeader() appends the protocol
    // version to the last two.
    if (m_bUseHttps) {
        strRequest.Format(u"/%s", strPath);
        return strRequest;
    }
    CString strHost;
    // Needs an open connection when no proxy is used, as the host is then asked from the socket.
    // An empty result tells Exchange() that no request could be made.
    if (!GetTargetHost(strHost)) return CString();
    if (m_bUseProxy) strRequest.Format(u"GET http://%s/%s", strHost, strPath);
    else strRequest.Format(u"GET /%s", strPath);
    return strRequest;
}

BOOL CNHttpReader::GetTargetHost(CString& strHost)
{
    if (m_bUseProxy) {
        CString strReceiver;
        // The first octet sits in the highest byte, so the shifts by 24, 16 and 8 bits print the
        // octets in their dotted order.
        if (m_dwIP != 0)
            strReceiver.Format(u"%d.%d.%d.%d", static_cast<int>((m_dwIP >> 24) & 0xFF),
                               static_cast<int>((m_dwIP >> 16) & 0xFF), static_cast<int>((m_dwIP >> 8) & 0xFF),
                               static_cast<int>(m_dwIP & 0xFF));
        else if (IsPlainHostText(m_strHost))  // it goes into the request line and the Host line
            strReceiver = m_strHost;
        else
            return FALSE;
        strHost.Format(u"%s:%d", strReceiver, m_nPort);
        return TRUE;
    }
    CString strAddress;
    UINT nPort = 0;
    // Without a proxy the name comes from the peer of the open socket. When that cannot be told,
    // the connection is of no use and is dropped.
    if (!m_pCircularSocket || !m_pCircularSocket->GetPeerName(strAddress, nPort)) {
        DisConnect();
        return FALSE;
    }
    strHost = strAddress;
    return TRUE;
}

BOOL CNHttpReader::BuildHeader(LPCTSTR pszRequest, CString& strText, BOOL bAuthorization)
{
    // The HTTPS client is given only the path; login, proxy and user agent reach it through
    // UpdateHttpsClient().
    if (m_bUseHttps) {
        strText = pszRequest;
        return TRUE;
    }
    CString strHost;
    if (!GetTargetHost(strHost)) return FALSE;
    strText.Empty();
    if (!pszRequest) return TRUE;
    strText += pszRequest;
    strText += u" HTTP/1.0";
    strText += _CRLF_;
    strText += u"User-Agent: ";
    strText += GetUserAgent();
    strText += _CRLF_;
    strText += u"Keep: 0";
    strText += _CRLF_;
    strText += u"Pragma: No-Cache";
    strText += _CRLF_;
    strText += AcceptLine;
    strText += _CRLF_;
    if (bAuthorization) {
        CString strCode;
        EncodeBase64(m_strUser + u":" + m_strPassword, strCode);
        strText += u"Authorization: Basic ";
        strText += strCode;
        strText += _CRLF_;
    }
    // The Host line is written for a proxy alone, where strHost holds the receiver's address and
    // port. The request is HTTP/1.0, which does not demand this line.
    if (m_bUseProxy) {
        strText += u"Host: ";
        strText += strHost;
        strText += _CRLF_;
        if (!m_strProxyUser.IsEmpty()) {
            CString strCode;
            EncodeBase64(m_strProxyUser + u":" + m_strProxyPassword, strCode);
            strText += u"Proxy-Authorization: Basic ";
            strText += strCode;
            strText += _CRLF_;
        }
    }
    // The line before has its own CR LF, so this one forms the empty line that ends the header.
    // Further header lines must go above it.
    strText += _CRLF_;
    return TRUE;
}

CString CNHttpReader::GetUserAgent()
{
    CString strGuid = CCoreTools::GetGUID();
    // Braces and hyphens are taken out, so a GUID in its usual form of 38 characters leaves 32 hex
    // digits behind the prefix.
    strGuid.Remove(u'{');
    strGuid.Remove(u'}');
    strGuid.Remove(u'-');
    return CString(u"QanvisNG") + strGuid;
}

BOOL CNHttpReader::AddAuthorization(LPCTSTR pszRequest, LPCTSTR pszUser, LPCTSTR pszPassword, LPCTSTR pszHost,
                                    BOOL bProxy, LPCTSTR pszProxyUser, LPCTSTR pszProxyPassword, DWORD dwProxyIP,
                                    int nProxyPort, CString& strHeader, BOOL bConnectionClose, BOOL bKeep)
{
    (void)dwProxyIP;
    (void)nProxyPort;
    strHeader.Empty();
    if (!pszRequest) return TRUE;
    strHeader += pszRequest;
    strHeader += u" HTTP/1.0";
    strHeader += _CRLF_;
    strHeader += u"User-Agent: ";
    strHeader += GetUserAgent();
    strHeader += _CRLF_;
    // Compared with 1 and not merely tested for non-zero: another non-zero value does not add the
    // line.
    if (bKeep == 1) {
        strHeader += u"Keep: 0";
        strHeader += _CRLF_;
    }
    if (bProxy) {
        strHeader += u"Host: ";
        strHeader += pszHost;
        strHeader += _CRLF_;
        if (bConnectionClose) {
            strHeader += u"Proxy-Connection: close";
            strHeader += _CRLF_;
        }
        if (pszProxyUser && *pszProxyUser) {
            CString strCode;
            EncodeBase64(CString(pszProxyUser) + u":" + CString(pszProxyPassword), strCode);
            strHeader += u"Proxy-Authorization: Basic ";
            strHeader += strCode;
            strHeader += _CRLF_;
        }
    }
    strHeader += u"Pragma: no-cache";
    strHeader += _CRLF_;
    strHeader += AcceptLine;
    strHeader += _CRLF_;
    if (bConnectionClose) {
        strHeader += u"Connection: close";
        strHeader += _CRLF_;
    }
    CString strCode;
    EncodeBase64(CString(pszUser) + u":" + CString(pszPassword), strCode);
    strHeader += u"Authorization: Basic ";
    strHeader += strCode;
    // Ends the authorization line and the whole header at once, so this has to stay the last thing
    // appended.
    strHeader += _CRLFCRLF_;
    return TRUE;
}

BOOL CNHttpReader::EncodeBase64(const BYTE* pData, int nLength, CString& strOut)
{
    return CCoreTools::EncodeBase64(pData, nLength, strOut);
}

BOOL CNHttpReader::EncodeBase64(LPCTSTR pszText, CString& strOut)
{
    return CCoreTools::EncodeBase64(pszText, strOut);
}

int CNHttpReader::GetCodeLengthBase64(int nLength)
{
    return CCoreTools::GetCodeLengthBase64(nLength);
}

void CNHttpReader::CollectSecrets(CStringArray& secrets) const
{
    CString strCode;
    secrets.Add(m_strPassword);
    secrets.Add(m_strProxyPassword);
    secrets.Add(m_strPINCode);
    // The request carries the logins in Base64 and not as plain text, so a reply that echoes it
    // shows this form. User and password must be joined here just as BuildHeader() joins them, or
    // the text would not match.
    if (CCoreTools::EncodeBase64(m_strUser + u":" + m_strPassword, strCode)) secrets.Add(strCode);
    if (CCoreTools::EncodeBase64(m_strProxyUser + u":" + m_strProxyPassword, strCode)) secrets.Add(strCode);
}

BOOL CNHttpReader::Exchange(LPCTSTR pszPath, CString& strReply)
{
    if (ShouldAppQuit() || IsStopSignaled()) {
        strReply.Empty();
        return FALSE;
    }
    // Held for the whole exchange, so two threads using one reader take turns instead of mixing
    // their requests in one connection and buffer.
    CLocalAutoMutex lock(&m_MutexOperation);
    if (IsConnected()) DisConnect();
    BOOL bResult = Connect();
    if (bResult) {
        m_CircularBuffer.Clear();
        const CString strRequest = BuildGetRequest(pszPath);
        // strReply serves both ways: it takes the finished request to Receive(), which puts the
        // reply's body in its place. An empty request means that the path was null or the target
        // unknown.
        if (strRequest.IsEmpty() || !BuildHeader(strRequest, strReply, TRUE)) {
            DisConnect();
            bResult = FALSE;
        } else {
            bResult = Receive(strReply);
            DisConnect();
        }
    }
    // On failure the text may still hold the request with its credentials.
    if (!bResult) strReply.Empty();
    return bResult;
}

// --- replies ---

BOOL CNHttpReader::Receive(CString& strText, std::string* pBody)
{
    m_SignalReceiving.Reset();
    m_SignalRequestClosed.Reset();
    m_SignalDataReceived.Reset();
    // Must be reset before m_SignalReceiving is set. StopReading() looks at the one and then waits
    // for the other; a finish left over from the previous exchange would let it return while this
    // receive is still running.
    m_SignalReceiveFinished.Reset();
    // A stop that came while the request was being sent is kept: clearing it here would leave the
    // receive waiting for its whole time-out.
    m_SignalReceiving.Set();
    StartExchangeClock();
    m_bReceiveStopped = false;
    m_bReceiveSilent = false;
    const BOOL bResult = m_bUseHttps ? ReceiveHTTPS(strText, pBody) : ReceiveHTTP(strText, pBody);
    // Noted before the stop signal is cleared below, because afterwards a stopped receive could
    // not be told from one that merely failed.
    if (IsStopSignaled() || ShouldAppQuit()) m_bReceiveStopped = true;
    m_SignalReceiving.Reset();
    m_SignalRequestClosed.Reset();
    m_SignalDataReceived.Reset();
    // Releases the threads waiting for the end of this receive. m_SignalReceiving is already reset
    // by then, so a later StopReading() does not wait for a receive that is over.
    m_SignalReceiveFinished.Set();
    m_SignalStopReading.Reset();
    return bResult;
}

BOOL CNHttpReader::ReceiveHTTP(CString& strText, std::string* pBody)
{
    const std::string request = TextConv::Encode(strText.GetString(), static_cast<size_t>(strText.GetLength()), CP_ACP);
    m_CircularBuffer.Clear();
    if (!m_pCircularSocket ||
        !m_pCircularSocket->SendData(reinterpret_cast<const BYTE*>(request.data()), static_cast<DWORD>(request.size()))) {
        CTRACE(u"CNHttpReader::Receive: Send data failed disconnecting ...");
        DisConnect();
        return FALSE;
    }
    if (!ReadDataHttp()) {
        CTRACE(u"CNHttpReader::Receive: Read data failed disconnecting ...");
        // DisConnect clears the stop signal: a stop that came before the read began waiting
        // must still end the exchange as stopped, not as a request the box left unanswered.
        if (IsStopSignaled() || ShouldAppQuit()) m_bReceiveStopped = true;
        if (m_pCircularSocket) m_pCircularSocket->StopReading(TRUE);
        DisConnect();
        return FALSE;
    }
    m_pCircularSocket->StopReading(FALSE);
    if (IsStopSignaled()) {
        // Stopped in the middle: what arrived may be only part of the reply.
        CTRACE(CTRACE_LEVEL_WARNING, u"CNHttpReader::Receive: reading stopped...");
        return FALSE;
    }
    const DWORD n = m_CircularBuffer.Remain();
    if (n == 0) {
        CTRACE(CTRACE_LEVEL_FAILURE, u"CNHttpReader::Receive: No data received...");
        return FALSE;
    }
    std::string raw(n, '\0');
    // The bytes are copied first and given back to the ring by the commit, so a failed copy takes
    // nothing out of it.
    if (!m_CircularBuffer.PeekRead(raw.data(), n)) return FALSE;
    m_CircularBuffer.CommitPeekRead(n);

    const ReplyParts parts = SplitReply(raw);
    std::string length;
    if (parts.headerComplete && HeaderValue(parts.lowerHeader, "content-length", length)) {
        // strtoull skips the leading blank, so " 120" gives 120; a value without digits gives 0
        // and passes.
        const unsigned long long declared = std::strtoull(length.c_str(), nullptr, 10);
        const unsigned long long got = raw.size() - parts.bodyStart;
        // Of 150 bytes with the body starting at 45, 105 belong to the body; a declared length of
        // 120 makes the reply incomplete. More bytes than declared are accepted.
        if (got < declared) {
            CTRACE(CTRACE_LEVEL_FAILURE, u"CNHttpReader::Receive: reply ends after %I64u of %I64u bytes...", got,
                   declared);
            return FALSE;
        }
    }
    const UINT cp = ReplyCodePage(raw, parts);

    CStringArray secrets;
    CollectSecrets(secrets);
    ScopedSecrets scope(secrets);
    // The single-byte pages and UTF-8 keep every ASCII byte as it is: the body is found in the
    // bytes and only it is converted, and only when it is not UTF-8 already.
    if (pBody && cp != CP_UTF7) {
        // On this path only *pBody receives the reply; strText is left holding the request that
        // was sent. UTF-7 is kept out because it writes other characters as runs of ASCII bytes,
        // so it has to be decoded before the marks are looked for.
        size_t bodyStart = 0;
        if (ShouldAppQuit()) return FALSE;
        if (!FindBody(std::string_view(raw), bodyStart)) {
            CTRACE(u"CNHttpReader::CheckHeader: Check header failed, proxy sends:\n%s",
                   WithoutSecrets(CString(TextConv::Decode(raw.data(), raw.size(), cp))));
            return FALSE;
        }
        // The header is cut off before any conversion, so a UTF-8 body can be moved out without a
        // second copy, and other code pages convert the body alone.
        raw.erase(0, bodyStart);
        if (cp == CP_UTF8) {
            *pBody = std::move(raw);
        } else {
            const std::u16string text = TextConv::Decode(raw.data(), raw.size(), cp);
            *pBody = TextConv::Encode(text.data(), text.size(), CP_UTF8);
        }
        return TRUE;
    }
    strText = CString(TextConv::Decode(raw.data(), raw.size(), cp));
    if (!CheckHeader(strText)) return FALSE;
    // Reached with pBody set only for UTF-7: the text was decoded and checked above, and the
    // caller still gets UTF-8 bytes.
    if (pBody) *pBody = TextConv::Encode(strText.GetString(), static_cast<size_t>(strText.GetLength()), CP_UTF8);
    return TRUE;
}

BOOL CNHttpReader::ReadDataHttp()
{
    if (IsStopSignaled()) return FALSE;
    // The positions are used as numbers below: 0, 1 and 3 end the loop normally, 2 means data, 4
    // and 5 quit, 6 is the caller's abort. The abort signal stands last so that a lower count can
    // leave it out when there is none.
    HSIGNAL handles[7] = {m_SignalRequestClosed, m_SignalReceiveFinished, m_SignalDataReceived, m_SignalStopReading,
                          m_SignalAppQuit, m_SignalGlobalAppQuit, m_hAbortSignal};
    const DWORD nHandles = m_hAbortSignal ? 7 : 6;
    if (!m_pCircularSocket) {
        CTRACE(u"CNHttpReader::ReadDataHttp: m_pCircularBuffer ==NULL, abort ...");
        return FALSE;
    }
    m_pCircularSocket->SetReceiveTimeout(m_dwReceiveTimeout);
    m_pCircularSocket->StopReading(FALSE);
    if (!m_pCircularSocket->StartReading(m_SignalAppQuit)) {
        CTRACE(u"CNHttpReader::ReadDataHttp: Initializing Circular Socket thread failed...");
        return FALSE;
    }

    // TRUE does not promise a full reply: a closed connection, an expired wait and a stop all
    // leave it so. ReceiveHTTP() judges afterwards by the stop signal, the bytes in the ring and
    // the declared length.
    BOOL bResult = TRUE;
    bool bExpired = false;
    // Two limits run side by side. This one measures silence and moves on with each arrival of
    // data; the one from StartExchangeClock() is fixed, so a reply that trickles in without end is
    // cut off there.
    ULONGLONG deadline = Now() + m_dwReceiveTimeout;
    for (;;) {
        if (Now() >= deadline) {
            bExpired = true;
            break;
        }
        if (IsStopSignaled()) break;
        if (ExchangeTimedOut(u"CNHttpReader::ReadDataHttp")) {
            bResult = FALSE;
            break;
        }
        CCoreTools::UpdateGUI(PUMP_MESSAGE_TIME, -1, TRUE);
        BOOL bPumped = FALSE;
        if (!CPoolThread::ModulePumpThreadOnIdle(nullptr, TRUE, -1, PUMP_MESSAGE_IDLE_TIME)) {
            CTRACE(CTRACE_LEVEL_DUMP, u"CNHttpReader::ReadDataHttp: CPoolThread::ModulePumpThreadOnIdle signals abort...");
            break;
        }

        bool bData = false;
        ULONGLONG lastData = 0;
        // The wait is kept short of the whole time-out so that the loop comes round to test both
        // clocks and pump messages even when no signal arrives.
        const DWORD dwWait = WaitForMultipleSignals(nHandles, handles, FALSE, THREAD_MAX_SLEEP_TIMEOUT);
        if (dwWait == WAIT_OBJECT_0 + 0 || dwWait == WAIT_OBJECT_0 + 1 || dwWait == WAIT_OBJECT_0 + 3) break;
        if (dwWait == WAIT_OBJECT_0 + 2) {
            m_SignalDataReceived.Reset();
            bData = true;
            // The time is taken at once, since pumping messages below may last a while and must
            // not lengthen the allowed silence.
            lastData = Now();
        } else if (dwWait != WAIT_TIMEOUT) {
            bResult = FALSE;  // quit, the caller's abort, or a signal that is gone
            if (dwWait == WAIT_OBJECT_0 + 6) m_bReceiveStopped = true;
            break;
        }

        // A reply that filled the ring to its limit would only wait for the time-out.
        if (m_CircularBuffer.GetFree() == 0 && m_CircularBuffer.GetBufferSize() >= NHTTP_MAX_REPLY_SIZE) {
            CTRACE(CTRACE_LEVEL_FAILURE, u"CNHttpReader::ReadDataHttp: reply larger than %u bytes, abort...",
                   NHTTP_MAX_REPLY_SIZE);
            bResult = FALSE;
            break;
        }

        // The pumping keeps a UI thread responsive; without a GUI it would only delay the exchange.
        const BOOL bPump = CPoolThread::HasHooks();
        if (bPump && m_hWnd != HWND_NULL && !CPoolThread::AppPumpThreadMessage(m_Msg, PUMP_MESSAGE_TIME, m_hWnd, &bPumped))
            break;
        if (bPump && !bPumped && !CPoolThread::AppPumpThreadMessage(m_Msg, PUMP_MESSAGE_TIME, HWND_NULL, &bPumped)) break;
        if (m_bEnableOnIdle &&
            !CPoolThread::ModulePumpThreadOnIdle(nullptr, bPumped ? FALSE : TRUE, -1, PUMP_MESSAGE_IDLE_TIME)) {
            CTRACE(CTRACE_LEVEL_DUMP, u"CNHttpReader::ReadDataHttp: CPoolThread::ModulePumpThreadOnIdle signals abort...");
            break;
        }
        // The time-out counts from the last byte: a reply that keeps arriving is not cut off.
        if (bData) deadline = std::max(deadline, lastData + m_dwReceiveTimeout);
    }

    // Not a byte and no end of the connection for a whole receive time-out (ours or the socket
    // reader's, whichever came first).
    m_bReceiveSilent = m_CircularBuffer.Remain() == 0 && !m_pCircularSocket->IsPeerClosed() && !m_bReceiveStopped &&
                       !IsStopSignaled() && !ShouldAppQuit() && (bExpired || m_pCircularSocket->IsReadTimedOut());
    m_pCircularSocket->StopReading(FALSE);
    CCoreTools::UpdateGUI(PUMP_MESSAGE_TIME, -1, TRUE);
    // Some exits from the loop leave the result TRUE, so a quit is turned into a failure here,
    // whichever way the loop ended.
    if (ShouldAppQuit()) bResult = FALSE;
    return bResult;
}

BOOL CNHttpReader::CheckHeader(CString& strReply)
{
    if (ShouldAppQuit()) return FALSE;
    size_t bodyStart = 0;
    if (!FindBody(std::u16string_view(strReply.str()), bodyStart)) {
        CTRACE(u"CNHttpReader::CheckHeader: Check header failed, proxy sends:\n%s", WithoutSecrets(strReply));
        return FALSE;
    }
    // Cuts the header off in place. When the check above fails, the text keeps its header and body
    // unchanged.
    strReply.str().erase(0, bodyStart);
    return TRUE;
}

void CNHttpReader::UpdateHttpsClient()
{
    if (!m_pHttpsClient) return;
    CString strUrl;
    strUrl.Format(u"https://%s:%d", CCoreTools::IPAddressFormIP4(m_dwIP), m_nPort);
    m_pHttpsClient->SetUrl(strUrl);
    m_pHttpsClient->SetUsername(m_strUser);
    m_pHttpsClient->SetPassword(m_strPassword);
    m_pHttpsClient->SetTimeouts(m_dwReceiveTimeout, m_dwConnectTimeout, m_dwReceiveTimeout, m_dwReceiveTimeout);
    if (m_bUseProxy) {
        CString strProxy;
        strProxy.Format(u"%s:%d", CCoreTools::IPAddressFormIP4(m_dwProxyIP), m_nProxyPort);
        m_pHttpsClient->SetProxy(strProxy);
        m_pHttpsClient->SetProxyPassword(m_strProxyPassword);
        m_pHttpsClient->SetProxyUsername(m_strProxyUser);
    }
    // The flag is turned round: allowing self-signed certificates means not requiring valid ones.
    // SetConnectionParam() sets it back to FALSE, so permission given for one receiver does not
    // carry over to the next.
    m_pHttpsClient->SetRequireValidSslCertificates(m_bAllowSelfSignedCertificate ? FALSE : TRUE);
    m_pHttpsClient->SetUserAgent(GetUserAgent());
    // The client reports through the same signals that ReceiveHTTPS() waits on. They have to be
    // handed over before a request is sent, or the loop would notice progress only when its short
    // wait runs out.
    m_pHttpsClient->SetSignalHandlerReadRequestClosed(m_SignalRequestClosed);
    m_pHttpsClient->SetSignalHandlerDataReceived(m_SignalDataReceived);
    m_pHttpsClient->SetSignalHandlerReceiveFinished(m_SignalReceiveFinished);
    m_pHttpsClient->SetSignalHandlerAppQuit(m_SignalAppQuit);
}

BOOL CNHttpReader::ReceiveHTTPS(CString& strText, std::string* pBody)
{
    if (!m_pHttpsClient) return FALSE;
    m_pHttpsClient->StopReading();
    // The order differs from that in ReadDataHttp(): here data is 1, the quits are 2 and 3, stop
    // is 4 and the abort is 5. The comparisons below go by these positions.
    HSIGNAL handles[6] = {m_SignalRequestClosed, m_SignalDataReceived, m_SignalAppQuit, m_SignalGlobalAppQuit,
                          m_SignalStopReading, m_hAbortSignal};
    const DWORD nHandles = m_hAbortSignal ? 6 : 5;

    // Starts as a failure, unlike in ReadDataHttp(): leaving the loop proves nothing, and only a
    // finished request with status 200 turns it into TRUE.
    BOOL bResult = FALSE;
    bool bAbort = false;
    m_pHttpsClient->SetRequest(strText);
    if (m_pHttpsClient->SendHttpRequest(u"GET", 0) == 1) {
        bool bAnyData = false, bExpired = false;
        ULONGLONG deadline = Now() + m_dwReceiveTimeout;
        for (;;) {
            if (Now() >= deadline) {
                bExpired = true;
                break;
            }
            if (m_pHttpsClient->IsHttpRequestFinished() || IsStopSignaled()) break;
            if (ExchangeTimedOut(u"CNHttpReader::ReceiveHTTPS")) break;
            CCoreTools::UpdateGUI(PUMP_MESSAGE_TIME, -1, TRUE);
            bool bData = false;
            ULONGLONG lastData = 0;
            const DWORD dwWait = WaitForMultipleSignals(nHandles, handles, FALSE, THREAD_MAX_SLEEP_TIMEOUT);
            if (dwWait == WAIT_OBJECT_0 + 0 || dwWait == WAIT_OBJECT_0 + 2) break;
            if (dwWait == WAIT_OBJECT_0 + 1) {
                m_SignalDataReceived.Reset();
                bData = true;
                bAnyData = true;
                lastData = Now();
            } else if (dwWait == WAIT_OBJECT_0 + 5) {
                bAbort = true;
                m_bReceiveStopped = true;
                break;
            } else if (dwWait != WAIT_TIMEOUT) {
                break;  // the global quit, stop, or a signal that is gone
            }
            BOOL bPumped = FALSE;
            const BOOL bPump = CPoolThread::HasHooks();
            if (bPump && m_hWnd != HWND_NULL &&
                !CPoolThread::AppPumpThreadMessage(m_Msg, PUMP_MESSAGE_TIME, m_hWnd, &bPumped))
                break;
            if (bPump && !bPumped && !CPoolThread::AppPumpThreadMessage(m_Msg, PUMP_MESSAGE_TIME, HWND_NULL, &bPumped))
                break;
            if (m_bEnableOnIdle &&
                !CPoolThread::ModulePumpThreadOnIdle(nullptr, bPumped ? FALSE : TRUE, -1, PUMP_MESSAGE_IDLE_TIME)) {
                CTRACE(CTRACE_LEVEL_DUMP,
                       u"CNHttpReader::ReceiveHTTPS: CPoolThread::ModulePumpThreadOnIdle signals abort...");
                break;
            }
            // Moves the end of the allowed silence forward, counted from the last data; taking the
            // larger value keeps it from ever moving back.
            if (bData) deadline = std::max(deadline, lastData + m_dwReceiveTimeout);
        }
        // Silent means that the whole wait passed without data and without a status. An error
        // status or a stop is therefore not taken for a box that does not answer.
        m_bReceiveSilent = bExpired && !bAnyData && m_pHttpsClient->GetResponseStatus() == 0 && !bAbort &&
                           !IsStopSignaled() && !ShouldAppQuit();
        // Only a finished 200 reply counts: an error page with a body is a failure too.
        if (m_pHttpsClient->IsHttpRequestFinished() && m_pHttpsClient->GetResponseStatus() == 200) {
            // Just one of the two is filled: the body's bytes when pBody is given, otherwise the
            // decoded text, with strText keeping the request path in the first case.
            if (pBody) *pBody = m_pHttpsClient->GetResponseBody();
            else strText = m_pHttpsClient->GetResponseContent();
            bResult = TRUE;
        } else {
            CTRACE(CTRACE_LEVEL_FAILURE, u"CNHttpReader::ReceiveHTTPS: request failed, status %u...",
                   m_pHttpsClient->GetResponseStatus());
        }
    }
    m_pHttpsClient->StopReading();
    CCoreTools::UpdateGUI(PUMP_MESSAGE_TIME, -1, TRUE);
    // Quit and the caller's abort outweigh a reply that was completed in the same moment.
    if (ShouldAppQuit() || bAbort) bResult = FALSE;
    return bResult;
}

int CNHttpReader::Read(BYTE* pBuffer, int nCount)
{
    if (!pBuffer || nCount <= 0) return -1;
    // Takes what the ring already holds and waits only for the rest. Asked for 100 bytes with 30
    // there, it copies those 30; if 50 more arrive during the wait, it returns 80.
    int n = static_cast<int>(std::min<DWORD>(m_CircularBuffer.Remain(), static_cast<DWORD>(nCount)));
    if (n > 0) {
        if (!m_CircularBuffer.Read(pBuffer, static_cast<DWORD>(n))) return -1;
        if (n == nCount) return n;
    }
    // Receive() is not involved here, so the overall limit has to be started anew; ReadDataHttp()
    // would otherwise measure against that of an earlier exchange.
    StartExchangeClock();
    if (!ReadDataHttp()) return -1;
    const int m = static_cast<int>(std::min<DWORD>(m_CircularBuffer.Remain(), static_cast<DWORD>(nCount - n)));
    // When nothing more arrives the result is -1, although the first part was already copied and
    // is gone from the ring.
    if (m <= 0 || !m_CircularBuffer.Read(pBuffer + n, static_cast<DWORD>(m))) return -1;
    return n + m;
}

// --- time-outs ---

void CNHttpReader::StartExchangeClock()
{
    // Fixed once per exchange and not moved by arriving data. It is a multiple of the receive
    // time-out, so a doubled time-out for a remote receiver lengthens this limit as well.
    m_ullExchangeEnd = Now() + NHTTP_EXCHANGE_TIMEOUT_FACTOR * m_dwReceiveTimeout;
}

BOOL CNHttpReader::ExchangeTimedOut(LPCTSTR pszWhere) const
{
    if (Now() < m_ullExchangeEnd) return FALSE;
    CTRACE(CTRACE_LEVEL_FAILURE, u"%s: reply not complete after %I64u ms, abort...", pszWhere,
           NHTTP_EXCHANGE_TIMEOUT_FACTOR * m_dwReceiveTimeout);
    return TRUE;
}

DWORD CNHttpReader::GetConnectDefaultTimeout(_ReceiverType)
{
    return CNuvSocket::SOCKET_CONNECTION_TIMEOUT;
}

DWORD CNHttpReader::GetReceiverDefaultTimeout(_ReceiverType type)
{
    switch (type) {
    case BoxTypeNeutrino: return NHTTP_NEUTRINO_TIMEOUT;
    case BoxTypeEnigma2: return NHTTP_ENIGMAII_TIMEOUT;
    case BoxTypeDreamE1: return NHTTP_ENIGMA_TIMEOUT;
    case BoxTypeNeutrinoHD: return NHTTP_NEUTRINOHD_TIMEOUT;
    case BoxTypeFortis: return NHTTP_FORTIS_TIMEOUT;
    // Takes in receivers not detected yet, which get the general default until their type is
    // known.
    default: return NHTTP_DEFAULT_RECEIVE_TIMEOUT;
    }
}

DWORD CNHttpReader::GetReceiverDefaultTimeout()
{
    return GetReceiverDefaultTimeout(m_BoxType);
}

// --- stop and quit ---

void CNHttpReader::SetAppQuit()
{
    // Both signals are static, so this ends the waits of every reader in the process, and
    // Connect() and Exchange() refuse until ResetAppQuit().
    m_SignalAppQuit.Set();
    m_SignalGlobalAppQuit.Set();
}

void CNHttpReader::ResetAppQuit()
{
    m_SignalAppQuit.Reset();
    m_SignalGlobalAppQuit.Reset();
}

BOOL CNHttpReader::ShouldAppQuit()
{
    return m_SignalAppQuit.IsSet() || m_SignalGlobalAppQuit.IsSet() ? TRUE : FALSE;
}

BOOL CNHttpReader::StopReading()
{
    // With no receive running the signal stays set, and Connect() and Exchange() fail at once
    // until ResetStopReadingSignal() or DisConnect() clears it.
    m_SignalStopReading.Set();
    if (m_SignalReceiving.IsSet()) {
        // Waits without limit for the receive to wind up, so this must not be called from the
        // receiving thread itself, for instance by a message handled while the receive loop pumps.
        m_SignalReceiveFinished.Wait(INFINITE);
        return TRUE;
    }
    return FALSE;
}

BOOL CNHttpReader::IsStopSignaled() const
{
    return m_SignalStopReading.IsSet();
}

void CNHttpReader::ResetStopReadingSignal()
{
    m_SignalStopReading.Reset();
}

BOOL CNHttpReader::WaitWhileReadingFinished() const
{
    if (m_SignalReceiving.IsSet()) {
        m_SignalReceiveFinished.Wait(INFINITE);
        return TRUE;
    }
    return FALSE;
}

BOOL CNHttpReader::StopAllReading()
{
    if (ShouldAppQuit()) return FALSE;
    CLocalAutoMutex stopAll(&m_MutexStopAll);
    // Taken after m_MutexStopAll. The constructors keep to the same order: they hold
    // m_MutexStopAll when Register() asks for the map lock.
    CLocalAutoMutex map(&m_LockHashMap);
    // The map lock is let go while a reader is stopped, so the walk starts again from the first
    // entry each time and skips the readers already done.
    CMapPtrToPtr done(10);
    for (;;) {
        CNHttpReader* pReader = nullptr;
        for (POSITION pos = m_Instances.GetStartPosition(); pos;) {
            void *pKey = nullptr, *pValue = nullptr;
            m_Instances.GetNextAssoc(pos, pKey, pValue);
            void* pSeen = nullptr;
            CObject* pObject = static_cast<CObject*>(pValue);
            if (pObject && pObject->IsKindOf(RUNTIME_CLASS(CNHttpReader)) && !done.Lookup(pValue, pSeen)) {
                pReader = static_cast<CNHttpReader*>(pObject);
                break;
            }
        }
        if (!pReader) break;
        // Readers are remembered by address. A new reader cannot turn up at the address of a
        // deleted one during the walk, because constructors on other threads wait for
        // m_MutexStopAll.
        done[pReader] = pReader;

        // Holding its connect lock keeps the reader alive while the map lock is let go.
        CLocalAutoMutex connect(&pReader->m_MutexConnect);
        map.Unlock();
        pReader->m_SignalStopReading.Set();
        // The wait covers a receive that is under way; an idle reader is passed at once. The stop
        // signal is cleared below so that the reader can be used again afterwards.
        if (pReader->m_SignalReceiving.IsSet()) pReader->m_SignalReceiveFinished.Wait(INFINITE);
        pReader->m_SignalReceiving.Reset();
        pReader->m_SignalRequestClosed.Reset();
        pReader->m_SignalDataReceived.Reset();
        pReader->m_SignalReceiveFinished.Reset();
        pReader->m_SignalStopReading.Reset();
        map.Attach(&m_LockHashMap);
    }
    return TRUE;
}

BOOL CNHttpReader::StartRecord()
{
    // Starts nothing: it only answers whether recording may go on, which needs a detected receiver
    // and neither a stop nor a quit. StopRecord() gives the same answer.
    return !IsStopSignaled() && !ShouldAppQuit() && m_SignalInitialized.IsSet() ? TRUE : FALSE;
}

BOOL CNHttpReader::StopRecord()
{
    return StartRecord();
}
