// CNHttpReader: the box itself - model name, messages on the TV screen, power state, the remote
// control lock, the EPG service of Neutrino boxes and the Neutrino bouquet file.
#include "NHttpReader.h"

#include "CBGLocalResource.h"
#include "NHttpReaderOps.h"
#include "Resources.h"
#include "ThreadedWinHttpClient.h"
#include "Trace.h"
#include "XMLDocument.h"

using NHttpOps::BeginsWith;
using NHttpOps::Contains;
using NHttpOps::OperationLock;

namespace {
// Model name shown until the receiver names one ("unknown").
constexpr UINT IDS_BOXTYPE_UNKNOWN = 6014;

// The tags mark what GetBoxTypeNameDREAM_E1 cuts from a reply before parsing it. CutSpan looks for
// this literal text, so an opening tag that carries attributes would not be found and its element
// would stay in.
const TCHAR* const kUrl = u"<url>";
const TCHAR* const kUrlEnd = u"</url>";
const TCHAR* const kCatalog = u"<catalog>";
const TCHAR* const kCatalogEnd = u"</catalog>";

// Tests well-formedness alone: a document that loads counts whatever it says. PowerStateEnigma2
// takes this as proof that the web interface answered.
bool LoadsAsXml(const CString& text)
{
    CXMLDocument doc;
    return doc.LoadXML(text) ? true : false;
}

// An Enigma 2 result that loads and does not say "<e2state>False</e2state>" below its root.
bool Enigma2ResultAccepted(const CString& text)
{
    CXMLDocument doc;
    CXMLNode root, state;
    if (!doc.LoadXML(text) || !doc.GetRootNode(root)) return false;
    CString value;
    // A missing or unreadable state counts as accepted; a readable "False" in any letter case is
    // what refuses.
    if (!root.SelectSingleNode(u"e2state", state) || !state.GetText(value)) return true;
    value.Trim();
    return value.CompareNoCase(u"False") != 0;
}

// Takes out the first span from `open` to the end of `close` when both are there: Enigma 1 boxes
// put bare ampersands into these elements, which no XML parser accepts.
void CutSpan(CString& text, LPCTSTR open, LPCTSTR close)
{
    const int from = text.Find(open);
    if (from < 0) return;
    // Searching from the opening tag skips a stray closing tag further ahead in the text and keeps
    // the length below positive.
    const int to = text.Find(close, from);
    if (to < 0) return;
    // The closing tag goes too. In "a<url>x&y</url>b" from is 1 and to is 9, so 9 + 6 - 1 = 14
    // characters go and "ab" is left.
    text.Delete(from, to + CString(close).GetLength() - from);
}

// The status code of an HTTP reply's status line ("HTTP/1.0 404 Not Found"), 0 when there is none.
DWORD StatusOfReply(const CString& reply)
{
    // The marker may stand anywhere in the text, not just at its start.
    const int http = reply.Find(u"HTTP/");
    if (http < 0) return 0;
    int pos = reply.Find(u' ', http);
    if (pos < 0) return 0;
    DWORD status = 0;
    int digits = 0;
    // Starts behind the first space after "HTTP/" and reads at most three digits: for "HTTP/1.0
    // 404 Not Found" the space is at 8 and status grows 4, 40, 404. A non-digit among them gives
    // 0.
    for (++pos; pos < reply.GetLength() && digits < 3; ++pos, ++digits) {
        const TCHAR c = reply[pos];
        if (c < u'0' || c > u'9') return 0;
        status = status * 10 + static_cast<DWORD>(c - u'0');
    }
    // A reply cut off inside the code, such as "HTTP/1.0 40", counts as having no status.
    return digits == 3 ? status : 0;
}
}  // namespace

// Gate for the operations that depend on the kind of box: TRUE comes with a known type. The type
// is reset first, so after a failure the caller holds BoxTypeUnknown and not an old value.
BOOL CNHttpReader::GetDetectedType(_ReceiverType& type)
{
    type = BoxTypeUnknown;
    // Without this signal the call fails at once instead of waiting for the lock.
    if (!m_SignalInitialized.IsSet()) return FALSE;
    // A running detection holds this lock: wait for its result.
    OperationLock lock(m_MutexReceiverType);
    if (!lock.IsLocked()) return FALSE;
    type = m_BoxType;
    return type != BoxTypeUnknown ? TRUE : FALSE;
}

// Sends one GET over the connection the caller has opened and sorts the outcome into a
// ControlReply. Apart from a request that could not be built, the connection is left as it is, so
// closing it is the caller's job. strReply can hold text even when the result is a refusal or
// ControlNoReply, so callers check the result first.
CNHttpReader::ControlReply CNHttpReader::SendControlRequest(LPCTSTR pszPath, LPCTSTR pszTail, CString& strReply)
{
    strReply.Empty();
    CString request = BuildGetRequest(pszPath);
    // The tail is appended as it stands: user text in it must have gone through EncodeQueryValue
    // before, or an "&" would start a new parameter.
    if (pszTail) request += pszTail;
    CString text;
    if (!BuildHeader(request, text, TRUE)) {
        DisConnect();
        return ControlNotSent;
    }
    // text goes into Receive holding the request and comes out holding the reply. This copy is how
    // the code below tells an untouched request from a partial or refusing answer.
    const CString sent(text);
    const BOOL received = Receive(text);
    // A receiver that refuses the request still answers with a status line; one that goes down
    // (shut-down, reboot) just drops the connection. Callers that must tell the two apart read
    // the status here, before the connection and the HTTPS client are gone.
    DWORD status = 0;
    // Over HTTPS the client knows the status. Over plain HTTP it is parsed from the text, and just
    // when Receive failed but changed the text; a successful plain receive leaves status at 0
    // here.
    if (m_bUseHttps)
        status = m_pHttpsClient ? m_pHttpsClient->GetResponseStatus() : 0;
    else if (!received && text != sent)
        status = StatusOfReply(text);
    if (!received && text == sent) text.Empty();  // nothing arrived: the text is still our request
    strReply = text;
    // A success without a status of its own is recorded as 200, a failure without one as 0.
    // CheckConnection reads this value after WakeUp has closed the connection.
    m_dwLastControlStatus = received && status == 0 ? 200 : status;
    // A wait that a stop, a quit or the caller's abort ended tells nothing about the box.
    if (!received && m_bReceiveStopped) return ControlStopped;
    // Tested before received, because an HTTPS error page can arrive completely and still be a
    // refusal. Every status other than 200 counts as one, 204 included. A 200 whose receive failed
    // falls through to ControlNoReply.
    if (status != 0 && status != 200) return ControlRefused;
    return received ? ControlReplied : ControlNoReply;
}

// ---------------------------------------------------------------------------------------------
// Model name

BOOL CNHttpReader::GetBoxTypeName(CString& strName)
{
    if (ShouldAppQuit() || IsStopSignaled()) return FALSE;
    OperationLock lock(m_MutexOperation);
    _ReceiverType type;
    if (!lock.IsLocked() || !GetDetectedType(type)) return FALSE;
    // An earlier operation may have left its connection open, as WakeUp_E1 does; each request here
    // starts on a fresh one.
    if (IsConnected()) DisConnect();
    {
        // The block ends the resource guard right after the string is loaded, before any network
        // work. From here on, a failure that sets no other name leaves the "unknown" text in
        // strName; the returns above leave it untouched.
        CBGLocalResource guard(ThisModuleResourceHandle());
        strName.LoadString(IDS_BOXTYPE_UNKNOWN);
    }
    if (!Connect()) return FALSE;
    m_CircularBuffer.Clear();

    switch (type) {
    case BoxTypeDreamE1:
        return GetBoxTypeNameDREAM_E1(strName);
    case BoxTypeFortis:
        return GetBoxTypeNameFortis(strName);
    case BoxTypeNeutrinoHD:
        // The name for this type is a constant and needs no request, so the connection is closed
        // here.
        DisConnect();
        return GetBoxTypeNameCoolstream(strName);
    case BoxTypeEnigma2: {
        // The Enigma 2 query also fills these three; they are dropped because the caller wants
        // just the name.
        CString video, audio, pmt;
        return GetBoxTypeNameEnigma2(strName, video, audio, pmt);
    }
    default:
        break;
    }

    CString text;
    const ControlReply reply = SendControlRequest(u"control/info?settings", nullptr, text);
    DisConnect();
    if (reply != ControlReplied) return FALSE;
    // "Boxtype <name>" on the first line.
    if (text.Find(u'\n') < 1) return FALSE;
    // Without a space Find gives -1 and start becomes 0, so the name is taken from the beginning.
    // For "Boxtype Abc\r\n" start is 8 and end is 12, which yields "Abc\r"; the trim below removes
    // the "\r".
    const int start = text.Find(u' ') + 1;
    int end = text.Find(u'\n', start);
    // The last line of a reply may lack a line feed; the name then runs to the end of the text.
    if (end < 0) end = text.GetLength();
    strName = text.Mid(start, end - start);
    strName.TrimRight(u"\r");
    return TRUE;
}

// Reads the model from the box's XML and falls back to a fixed name when the box answered but no
// model could be read. A failed request gets no fallback. Expects an open connection and closes
// it.
BOOL CNHttpReader::GetBoxTypeNameDREAM_E1(CString& strName)
{
    // GetBoxTypeName already holds this lock when it calls, so the lock has to admit the same
    // thread twice. The other type-specific methods that lock again rely on this too.
    OperationLock lock(m_MutexOperation);
    if (!lock.IsLocked()) return FALSE;
    CString text;
    const ControlReply reply = SendControlRequest(u"xml/boxinfo", nullptr, text);
    DisConnect();
    if (reply != ControlReplied) return FALSE;

    CutSpan(text, kUrl, kUrlEnd);
    CutSpan(text, kCatalog, kCatalogEnd);
    // An exception from the parser is handled like a document without a model: the fallback below
    // still runs. MFC exceptions caught by pointer must be freed with Delete.
    try {
        CXMLDocument doc;
        CXMLNode boxinfo, model;
        CString value;
        if (doc.LoadXML(text) && doc.FindNode(u"boxinfo", boxinfo) && boxinfo.SelectSingleNode(u"model", model) &&
            model.GetText(value)) {
            strName = value;
            return TRUE;
        }
    } catch (CException* e) {
        e->Delete();
    }
    // The type is asked for again because this method is not given it; the fixed name is used just
    // for a box still known as Enigma 1.
    _ReceiverType type;
    if (GetDetectedType(type) && type == BoxTypeDreamE1) {
        strName = DreamE1;
        return TRUE;
    }
    return FALSE;
}

BOOL CNHttpReader::GetBoxTypeNameCoolstream(CString& strName)
{
    strName = CoolstreamName;
    return TRUE;
}

// ---------------------------------------------------------------------------------------------
// Messages

BOOL CNHttpReader::Message(LPCTSTR pszText, int bPopup)
{
    if (ShouldAppQuit() || IsStopSignaled()) return FALSE;
    OperationLock lock(m_MutexOperation);
    _ReceiverType type;
    if (!lock.IsLocked() || !GetDetectedType(type)) return FALSE;
    if (IsConnected()) DisConnect();
    if (!Connect()) return FALSE;
    m_CircularBuffer.Clear();

    // Both variants use the connection opened above and close it once their request has been made.
    if (type == BoxTypeEnigma2) return MessageEnigma2(pszText, bPopup);
    if (type == BoxTypeDreamE1) return MessageDRAEM_E1(pszText, bPopup);

    CString text;
    // A null text is sent as an empty message here, since EncodeQueryValue returns an empty string
    // for it; the two Enigma variants refuse null instead.
    const ControlReply reply = SendControlRequest(bPopup ? u"control/message?popup=" : u"control/message?nmsg=",
                                                  EncodeQueryValue(pszText), text);
    DisConnect();
    return reply == ControlReplied && BeginsWith(text, u"ok") ? TRUE : FALSE;
}

// The popup choice has no effect here: the same request goes out either way. Success needs a reply
// that loads as XML and does not report "False".
BOOL CNHttpReader::MessageEnigma2(LPCTSTR pszText, int /*bPopup*/)
{
    if (!pszText) return FALSE;
    OperationLock lock(m_MutexOperation);
    if (!lock.IsLocked()) return FALSE;
    CString text;
    const ControlReply reply =
        SendControlRequest(u"web/message?text=", EncodeQueryValue(pszText) + u"&type=1&timeout=7", text);
    DisConnect();
    return reply == ControlReplied && Enigma2ResultAccepted(text) ? TRUE : FALSE;
}

BOOL CNHttpReader::MessageDRAEM_E1(LPCTSTR pszText, int /*bPopup*/)
{
    if (!pszText) return FALSE;
    OperationLock lock(m_MutexOperation);
    if (!lock.IsLocked()) return FALSE;
    CString text;
    const ControlReply reply = SendControlRequest(u"cgi-bin/xmessage?caption=QanvisNG HD&body=",
                                                  EncodeQueryValue(pszText) + u"&icon=1&timeout=7", text);
    DisConnect();
    // The marker may stand anywhere in the reply, unlike the "ok" of Message, which must come
    // first.
    return reply == ControlReplied && Contains(text, u"+ok") ? TRUE : FALSE;
}

// ---------------------------------------------------------------------------------------------
// Power state

// Opening of the power operations: the stop signal does not hold them back, so that a stopped
// reader can still switch the box. DisConnect clears the stop signal, without which Connect
// would refuse.
BOOL CNHttpReader::OpenPowerOperation(_ReceiverType& type)
{
    // The caller must already hold m_MutexOperation. An unknown type fails before the connection
    // is touched; after TRUE the connection is open and the caller's request has to see to its
    // closing.
    if (!GetDetectedType(type)) return FALSE;
    DisConnect();
    if (!Connect()) return FALSE;
    m_CircularBuffer.Clear();
    return TRUE;
}

// The request of a power operation that has done its work once it was sent: a refusal (status
// other than 200) fails, a dropped connection does not - the box goes down.
BOOL CNHttpReader::SendPowerRequest(LPCTSTR pszPath)
{
    CString text;
    const ControlReply reply = SendControlRequest(pszPath, nullptr, text);
    DisConnect();
    // TRUE therefore means sent and not refused, not that the box has really switched. A request
    // that was not sent or was stopped fails.
    return reply == ControlReplied || reply == ControlNoReply ? TRUE : FALSE;
}

// Sends an Enigma 2 power command over the connection already opened by OpenPowerOperation.
// bReplyNeeded decides just the case of silence; a reply that does not load as XML fails either
// way.
BOOL CNHttpReader::PowerStateEnigma2(LPCTSTR pszPath, BOOL bReplyNeeded)
{
    OperationLock lock(m_MutexOperation);
    if (!lock.IsLocked()) return FALSE;
    CString text;
    const ControlReply reply = SendControlRequest(pszPath, nullptr, text);
    DisConnect();
    switch (reply) {
    case ControlReplied:
        return LoadsAsXml(text) ? TRUE : FALSE;
    case ControlNoReply:
        // A box that goes down may drop the connection before answering, so silence is success
        // unless the caller needs an answer.
        if (!bReplyNeeded) return TRUE;
        CTRACE(CTRACE_LEVEL_FAILURE,
               u"CNHttpReader::PowerStateEnigma2: no answer to '%s', the receiver is not switched", pszPath);
        return FALSE;
    default:
        return FALSE;
    }
}

// Enigma 1 standby and reboot: the box answers with its admin page, which names the commands.
BOOL CNHttpReader::AdminCommandDREAM_E1(LPCTSTR pszPath)
{
    OperationLock lock(m_MutexOperation);
    if (!lock.IsLocked()) return FALSE;
    CString text;
    switch (SendControlRequest(pszPath, nullptr, text)) {
    case ControlReplied:
        // The connection stays open; the reader's next operation closes it.
        return Contains(text, u"reboot") ? TRUE : FALSE;
    // Silence counts as done, because a rebooting box may be gone before it answers. A refusal, a
    // stop or an unsent request ends in the default branch.
    case ControlNoReply:
        DisConnect();
        return TRUE;
    default:
        DisConnect();
        return FALSE;
    }
}

BOOL CNHttpReader::WakeUp()
{
    if (ShouldAppQuit()) return FALSE;
    OperationLock lock(m_MutexOperation);
    _ReceiverType type;
    if (!lock.IsLocked() || !OpenPowerOperation(type)) return FALSE;
    if (type == BoxTypeEnigma2) return WakeUpEnigma2();
    if (type == BoxTypeDreamE1) return WakeUp_E1();
    CString text;
    const ControlReply reply = SendControlRequest(u"control/standby?off", nullptr, text);
    DisConnect();
    // ControlNoReply is let through on purpose of the text test: a broken-off receive that still
    // delivered "ok" counts. Complete silence and an unsent request leave text empty and fail.
    return reply != ControlRefused && reply != ControlStopped && Contains(text, u"ok") ? TRUE : FALSE;
}

BOOL CNHttpReader::StandBy()
{
    if (ShouldAppQuit()) return FALSE;
    OperationLock lock(m_MutexOperation);
    _ReceiverType type;
    if (!lock.IsLocked() || !OpenPowerOperation(type)) return FALSE;
    if (type == BoxTypeEnigma2) return StandByEnigma2();
    if (type == BoxTypeDreamE1) return StandBy_E1();
    // For the remaining types a dropped connection counts as success, whereas WakeUp insists on an
    // "ok".
    return SendPowerRequest(u"control//standby?on");
}

BOOL CNHttpReader::ShutDown()
{
    if (ShouldAppQuit()) return FALSE;
    OperationLock lock(m_MutexOperation);
    _ReceiverType type;
    if (!lock.IsLocked() || !OpenPowerOperation(type)) return FALSE;
    if (type == BoxTypeEnigma2) return ShutdownEnigma2();
    if (type == BoxTypeDreamE1) return ShutdownDREAM_E1();
    return SendPowerRequest(u"control/shutdown");
}

BOOL CNHttpReader::Reboot()
{
    if (ShouldAppQuit()) return FALSE;
    OperationLock lock(m_MutexOperation);
    _ReceiverType type;
    if (!lock.IsLocked() || !OpenPowerOperation(type)) return FALSE;
    if (type == BoxTypeEnigma2) return RebootEnigma2();
    if (type == BoxTypeDreamE1) return RebootDREAM_E1();
    return SendPowerRequest(u"control/reboot");
}

// Asks for the power state and writes bStandby just when it returns TRUE. It opens like the
// switching operations, so it too works on a stopped reader and clears the stop signal.
BOOL CNHttpReader::GetPowerState(BOOL& bStandby)
{
    if (ShouldAppQuit()) return FALSE;
    OperationLock lock(m_MutexOperation);
    _ReceiverType type;
    if (!lock.IsLocked() || !OpenPowerOperation(type)) return FALSE;
    CString text;
    // Stays in force for types without a query below, such as BoxTypeDreamE1; the check after
    // DisConnect then returns FALSE.
    ControlReply reply = ControlNotSent;
    if (type == BoxTypeEnigma2) reply = SendControlRequest(u"web/powerstate", nullptr, text);
    else if (type == BoxTypeNeutrino || type == BoxTypeNeutrinoHD || type == BoxTypeFortis)
        reply = SendControlRequest(u"control/standby", nullptr, text);
    DisConnect();
    if (reply != ControlReplied) return FALSE;
    CString value;
    if (type == BoxTypeEnigma2) {
        // Enigma 2 wraps the answer in an element; for the others the whole reply body is the
        // value.
        CXMLDocument doc;
        CXMLNode root, node;
        if (!doc.LoadXML(text) || !doc.GetRootNode(root) || !root.SelectSingleNode(u"e2instandby", node) ||
            !node.GetText(value))
            return FALSE;
    } else {
        value = text;
    }
    value.Trim();
    // The whole trimmed text must match: "On\r\n" gives TRUE and "off" gives FALSE, while "standby
    // on" is an error and leaves bStandby alone.
    if (value.CompareNoCase(u"true") == 0 || value.CompareNoCase(u"on") == 0) bStandby = TRUE;
    else if (value.CompareNoCase(u"false") == 0 || value.CompareNoCase(u"off") == 0) bStandby = FALSE;
    else return FALSE;
    return TRUE;
}

// A box that is still asleep (or whose web interface hangs) may drop or hold the request: only its
// answer says that it woke.
BOOL CNHttpReader::WakeUpEnigma2() { return PowerStateEnigma2(u"web/powerstate?newstate=4", TRUE); }
BOOL CNHttpReader::StandByEnigma2() { return PowerStateEnigma2(u"web/powerstate?newstate=5"); }
BOOL CNHttpReader::ShutdownEnigma2() { return PowerStateEnigma2(u"web/powerstate?newstate=1"); }
BOOL CNHttpReader::RebootEnigma2() { return PowerStateEnigma2(u"web/powerstate?newstate=2"); }

BOOL CNHttpReader::WakeUp_E1()
{
    OperationLock lock(m_MutexOperation);
    if (!lock.IsLocked()) return FALSE;
    CString text;
    // Any accepted reply is enough and its content is not examined; silence fails, unlike in
    // AdminCommandDREAM_E1, because a box that sleeps on would be silent as well.
    if (SendControlRequest(u"cgi-bin/admin?command=wakeup", nullptr, text) == ControlReplied)
        return TRUE;  // the connection stays open; the reader's next operation closes it
    DisConnect();
    return FALSE;
}

BOOL CNHttpReader::StandBy_E1() { return AdminCommandDREAM_E1(u"cgi-bin/admin?command=standby"); }

// Goes through SendPowerRequest, so the admin page is not searched for "reboot" as it is for
// standby and reboot.
BOOL CNHttpReader::ShutdownDREAM_E1()
{
    OperationLock lock(m_MutexOperation);
    if (!lock.IsLocked()) return FALSE;
    return SendPowerRequest(u"cgi-bin/admin?command=shutdown");
}

BOOL CNHttpReader::RebootDREAM_E1() { return AdminCommandDREAM_E1(u"cgi-bin/admin?command=reboot"); }

// ---------------------------------------------------------------------------------------------
// Remote control, EPG service, bouquet file, playback

BOOL CNHttpReader::EnableRemoteControl(int bEnable)
{
    if (ShouldAppQuit() || IsStopSignaled()) return FALSE;
    OperationLock lock(m_MutexOperation);
    _ReceiverType type;
    if (!lock.IsLocked() || !GetDetectedType(type)) return FALSE;
    if (IsConnected()) DisConnect();
    if (!Connect()) return FALSE;
    m_CircularBuffer.Clear();
    CString text;
    // Nonzero unlocks the remote control and 0 locks it. There is no branch by type: the same
    // query goes to every detected box.
    const ControlReply reply = SendControlRequest(bEnable ? u"control/rc?unlock" : u"control/rc?lock", nullptr, text);
    DisConnect();
    return reply == ControlReplied && BeginsWith(text, u"ok") ? TRUE : FALSE;
}

BOOL CNHttpReader::ControlSectionSD(int bStart)
{
    if (ShouldAppQuit() || IsStopSignaled()) return FALSE;
    OperationLock lock(m_MutexOperation);
    _ReceiverType type;
    if (!lock.IsLocked() || !GetDetectedType(type)) return FALSE;
    if (IsConnected()) DisConnect();
    if (!Connect()) return FALSE;
    m_CircularBuffer.Clear();
    // The test comes after Connect, so even here TRUE requires that a connection could be opened.
    if (type == BoxTypeEnigma2) {
        DisConnect();
        return TRUE;  // Enigma 2 has no separate EPG service
    }
    CString text;
    const ControlReply reply =
        SendControlRequest(bStart ? u"control/zapto?startsectionsd" : u"control/zapto?stopsectionsd", nullptr, text);
    DisConnect();
    return reply == ControlReplied && BeginsWith(text, u"ok") ? TRUE : FALSE;
}

BOOL CNHttpReader::GetControlSectionSD(int& bRunning)
{
    if (ShouldAppQuit() || IsStopSignaled()) return FALSE;
    OperationLock lock(m_MutexOperation);
    _ReceiverType type;
    if (!lock.IsLocked() || !GetDetectedType(type)) return FALSE;
    // Set before connecting: a failure from here on leaves 0, while the returns above keep the
    // caller's value.
    bRunning = 0;
    if (IsConnected()) DisConnect();
    if (!Connect()) return FALSE;
    m_CircularBuffer.Clear();
    // For both Enigma types the call succeeds with bRunning at 0 and sends no query.
    if (type == BoxTypeEnigma2 || type == BoxTypeDreamE1) {
        DisConnect();
        return TRUE;
    }
    CString text;
    const ControlReply reply = SendControlRequest(u"control/zapto?statussectionsd", nullptr, text);
    DisConnect();
    if (reply != ControlReplied) return FALSE;
    // A prefix test, so a line end after the digit does no harm: "1\n" gives 1, and a reply that
    // starts otherwise gives 0.
    bRunning = BeginsWith(text, u"1") ? 1 : 0;
    return TRUE;
}

// Hands over the reply as received, without checking that it is XML. strText changes just on
// success.
BOOL CNHttpReader::GetBouquetsXml(CString& strText)
{
    if (ShouldAppQuit() || IsStopSignaled()) return FALSE;
    OperationLock lock(m_MutexOperation);
    _ReceiverType type;
    if (!lock.IsLocked() || !GetDetectedType(type)) return FALSE;
    if (IsConnected()) DisConnect();
    if (!Connect()) return FALSE;
    m_CircularBuffer.Clear();
    CString text;
    const ControlReply reply = SendControlRequest(u"control/getbouquetsxml", nullptr, text);
    DisConnect();
    if (reply != ControlReplied) return FALSE;
    strText = text;
    return TRUE;
}

// Sends nothing and takes no lock: it reports whether the reader is initialized and neither the
// application nor the reader is being stopped.
BOOL CNHttpReader::ControlPlayback(int /*unused*/)
{
    return !ShouldAppQuit() && !IsStopSignaled() && m_SignalInitialized.IsSet() ? TRUE : FALSE;
}

// ---------------------------------------------------------------------------------------------
// With a reader of their own

BOOL CNHttpReader::CheckReceiverConnection(BOOL bInitialize, BOOL bWakeUp, HWND hWnd, DWORD dwIP, BOOL bHttps,
                                           int nPort, LPCTSTR pszUser, LPCTSTR pszPassword, BOOL bUseProxy,
                                           LPCTSTR pszProxyUser, LPCTSTR pszProxyPassword, DWORD dwProxyIP,
                                           int nProxyPort, LPCTSTR pszPINCode, DWORD dwConnectTimeout,
                                           DWORD dwReceiveTimeout, HSIGNAL hAbortSignal)
{
    // Address 0 is refused before a reader is built. The reader lives for this call alone, so its
    // connection and detected type are not shared with other readers.
    if (dwIP == 0) return FALSE;
    CNHttpReader reader(hWnd, dwIP, bHttps, nPort, pszUser, pszPassword, bUseProxy, pszProxyUser, pszProxyPassword,
                        dwProxyIP, nProxyPort, pszPINCode, dwConnectTimeout, dwReceiveTimeout, hAbortSignal);
    return reader.CheckConnection(bInitialize, bWakeUp);
}

// Same check for a receiver and proxy given by host name; a null or empty host fails at once.
BOOL CNHttpReader::CheckReceiverConnection(BOOL bInitialize, BOOL bWakeUp, HWND hWnd, LPCTSTR pszHost, BOOL bHttps,
                                           int nPort, LPCTSTR pszUser, LPCTSTR pszPassword, BOOL bUseProxy,
                                           LPCTSTR pszProxyUser, LPCTSTR pszProxyPassword, LPCTSTR pszProxyHost,
                                           int nProxyPort, LPCTSTR pszPINCode, DWORD dwConnectTimeout,
                                           DWORD dwReceiveTimeout, HSIGNAL hAbortSignal)
{
    if (!pszHost || !*pszHost) return FALSE;
    CNHttpReader reader(hWnd, pszHost, bHttps, nPort, pszUser, pszPassword, bUseProxy, pszProxyUser, pszProxyPassword,
                        pszProxyHost, nProxyPort, pszPINCode, dwConnectTimeout, dwReceiveTimeout, hAbortSignal);
    return reader.CheckConnection(bInitialize, bWakeUp);
}

// Runs up to three steps in fixed order, availability, initialization and wake-up, and the first
// failure ends it. WakeUp needs a detected type, so it has to come last.
BOOL CNHttpReader::CheckConnection(BOOL bInitialize, BOOL bWakeUp)
{
    BOOL result = IsReceiverAvailible();
    if (!result) return result;
    if (bInitialize) {
        result = Initialize();
        // Compared with TRUE and not just tested for zero, so any other value ends the check and
        // reaches the caller unchanged.
        if (result != TRUE) return result;
    }
    if (bWakeUp) {
        // WakeUp can fail before a request gets far enough to record a status. Without this reset,
        // a 404 left by an earlier request would pass for the answer to the wake-up.
        m_dwLastControlStatus = 0;
        result = WakeUp();
        // A firmware without the wake-up query answers "not found": the box has just answered the
        // detection, so it is awake, and it is not lost for that.
        const DWORD status = m_dwLastControlStatus;
        // These are the HTTP codes for not found, method not allowed and not implemented. A 401 or
        // 500 still fails, and so does silence, which leaves the status at 0.
        if (!result && (status == 404 || status == 405 || status == 501)) {
            CTRACE(CTRACE_LEVEL_WARNING,
                   u"CNHttpReader::CheckReceiverConnection: the receiver has no wake-up query (status %u), it answers "
                   u"and counts as awake...",
                   static_cast<unsigned>(status));
            result = TRUE;
        }
    }
    return result;
}

BOOL CNHttpReader::WakeUp(HWND hWnd, DWORD dwIP, BOOL bHttps, int nPort, LPCTSTR pszUser, LPCTSTR pszPassword,
                          BOOL bUseProxy, LPCTSTR pszProxyUser, LPCTSTR pszProxyPassword, DWORD dwProxyIP,
                          int nProxyPort, LPCTSTR pszPINCode, DWORD dwConnectTimeout, DWORD dwReceiveTimeout,
                          HSIGNAL hAbortSignal)
{
    if (dwIP == 0) return FALSE;
    CNHttpReader reader(hWnd, dwIP, bHttps, nPort, pszUser, pszPassword, bUseProxy, pszProxyUser, pszProxyPassword,
                        dwProxyIP, nProxyPort, pszPINCode, dwConnectTimeout, dwReceiveTimeout, hAbortSignal);
    // Returns WakeUp's own result: a 404 is a failure here, since the leniency of CheckConnection
    // does not apply.
    return reader.WakeUp();
}

BOOL CNHttpReader::Wakeup(HWND hWnd, LPCTSTR pszHost, BOOL bHttps, int nPort, LPCTSTR pszUser, LPCTSTR pszPassword,
                          BOOL bUseProxy, LPCTSTR pszProxyUser, LPCTSTR pszProxyPassword, LPCTSTR pszProxyHost,
                          int nProxyPort, LPCTSTR pszPINCode, DWORD dwConnectTimeout, DWORD dwReceiveTimeout,
                          HSIGNAL hAbortSignal)
{
    if (!pszHost || !*pszHost) return FALSE;
    CNHttpReader reader(hWnd, pszHost, bHttps, nPort, pszUser, pszPassword, bUseProxy, pszProxyUser, pszProxyPassword,
                        pszProxyHost, nProxyPort, pszPINCode, dwConnectTimeout, dwReceiveTimeout, hAbortSignal);
    // The receiver must first be found available; otherwise no wake-up is sent. The variant that
    // takes an IP address calls WakeUp without this step.
    return reader.IsReceiverAvailible() ? reader.WakeUp() : FALSE;
}
