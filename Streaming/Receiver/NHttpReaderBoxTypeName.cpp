// CNHttpReader: the model-name forms of Enigma 2 and Fortis. Besides the name, the first
// delivers the PIDs of the current service from "web/about" and the second loads the Fortis
// service list once per process.
#include "FORTISService.h"
#include "Kernwerk.h"
#include "NHttpReader.h"
#include "PIDArray.h"

BOOL CNHttpReader::GetBoxTypeNameEnigma2(CString& strName, CString& strVideoPID, CString& strAudioPID,
                                         CString& strPMTPID)
{
    CLocalAutoMutex lockOperation(&m_MutexOperation, 0);
    CString text;
    BOOL bHeaderFailed = FALSE;
    SendReceive(_T("web/about"), text, &bHeaderFailed);
    if (bHeaderFailed) return FALSE;
    DisConnect();

    CXMLDocument doc;
    CXMLNode root, about;
    if (!doc.LoadXML(text) || !doc.GetRootNode(root) || !root.SelectSingleNode(_T("e2about"), about)) {
        _ReceiverType type = BoxTypeUnknown;
        GetBoxType(type);
        if (type != BoxTypeEnigma2) return FALSE;
        strName = DreamE2;
        return TRUE;
    }
    const struct {
        LPCTSTR child;
        CString* value;
    } fields[] = {{_T("e2model"), &strName},
                  {_T("e2vpid"), &strVideoPID},
                  {_T("e2apid"), &strAudioPID},
                  {_T("e2pmtpid"), &strPMTPID}};
    for (const auto& field : fields) {
        CXMLNode node;
        if (!about.SelectSingleNode(field.child, node)) continue;
        if (!node.GetText(*field.value)) return FALSE;
    }
    return TRUE;
}

BOOL CNHttpReader::GetBoxTypeNameFortis(CString& strName)
{
    CLocalAutoMutex lockOperation(&m_MutexOperation, 0);
    if (CFORTISServiceArray::NeedsReading()) {
        // The full list is large and slow to come; this reader keeps the longer wait.
        m_dwReceiveTimeout = 2 * GetReceiverDefaultTimeout();
        CString text;
        const BOOL bPassed = SendReceive(_T("frql?q=svc_list"), text);
        DisConnect();
        if (!bPassed) {
            // A large list that did not come is not asked for by every following call. A read
            // stopped from here is no failure of the receiver.
            if (!ShouldAppQuit() && !IsStopSignaled()) CFORTISServiceArray::RequestFailed();
            return FALSE;
        }
        if (!CFORTISServiceArray::Parse(text)) return FALSE;
    }
    DisConnect();
    // A list found unreadable is not asked for again until its retry pause has passed.
    if (!CFORTISServiceArray::IsListRead()) return FALSE;
    strName = FortisName;
    return TRUE;
}
