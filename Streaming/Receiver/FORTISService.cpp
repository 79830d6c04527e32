#include "FORTISService.h"

#include "Kernwerk.h"
#include "NHttpReader.h"

IMPLEMENT_DYNAMIC(CFORTISService, CObject)
IMPLEMENT_DYNAMIC(CFORTISServiceArray, CObject)

// The one process-wide list; emptied by every reset of the firmware detection.
CFORTISServiceArray CNHttpReader::m_FORTISServices;

CFORTISService::CFORTISService() = default;

CFORTISService::CFORTISService(LPCTSTR pszSatIdx, LPCTSTR pszIdx, LPCTSTR pszFav, LPCTSTR pszName, LPCTSTR pszVPID,
                               LPCTSTR pszAPID)
    : m_sAPID(pszAPID), m_sVPID(pszVPID), m_sSatIdx(pszSatIdx), m_sIdx(pszIdx), m_sFav(pszFav), m_sName(pszName)
{
}

CFORTISService::~CFORTISService() = default;

CFORTISServiceArray::~CFORTISServiceArray()
{
    RemoveAll();
}

void CFORTISServiceArray::RemoveAll()
{
    for (INT_PTR i = 0; i < GetSize(); ++i) {
        delete GetAt(i);
        SetAt(i, nullptr);
    }
    CArray::RemoveAll();
    FreeExtra();
}

CSignalMutex& CFORTISServiceArray::GetLock()
{
    static CSignalMutex lock;
    return lock;
}

BOOL CFORTISServiceArray::IsListEmpty()
{
    CLocalAutoMutex lock(&GetLock());
    return CNHttpReader::m_FORTISServices.IsEmpty();
}

void CFORTISServiceArray::ResetList()
{
    CLocalAutoMutex lock(&GetLock());
    CNHttpReader::m_FORTISServices.RemoveAll();
}

BOOL CFORTISServiceArray::Parse(LPCTSTR pszDocument)
{
    if (!pszDocument) return FALSE;
    CXMLDocument doc;
    if (!doc.LoadXML(pszDocument)) return FALSE;
    CXMLNode root;
    if (!doc.GetRootNode(root)) return FALSE;

    CXMLNode results;
    if (!root.SelectSingleNode(_T("results"), results)) return FALSE;
    CXMLElement resultsElement;
    CXMLNodeList sats;
    if (!results.GetElement(resultsElement) || !resultsElement.GetElementsByTagName(_T("sat"), sats)) {
        CTRACE(_T("CFORTISServiceArray::Parse: Can't find node sat in XML document..."));
        return FALSE;
    }
    LONG count = 0;
    if (!sats.GetLength(count)) {
        CTRACE(_T("CFORTISServiceArray::Parse: Service list is empty..."));
        return FALSE;
    }

    CFORTISServiceArray parsed;
    for (LONG i = 0; i < count; ++i) {
        CXMLNode sat;
        CXMLElement satElement;
        if (!sats.GetItem(i, sat) || !sat.GetElement(satElement)) {
            CTRACE(_T("CFORTISServiceArray::Parse: Can't find node IDX in XML document "));
            return FALSE;
        }
        CString satIdx;
        if (!satElement.GetAttribute(_T("idx"), satIdx) || satIdx.IsEmpty()) return FALSE;
        if (!ParseTP(satIdx, sat, parsed)) return FALSE;
    }

    CLocalAutoMutex lock(&GetLock());
    CFORTISServiceArray& list = CNHttpReader::m_FORTISServices;
    // The list is read once per process. Two clients that found it empty at the same time both
    // read it; the first one's list stays and the second is not added on top of it.
    if (!list.IsEmpty()) return TRUE;
    for (INT_PTR i = 0; i < parsed.GetSize(); ++i) {
        list.Add(parsed[i]);
        parsed[i] = nullptr;
    }
    return TRUE;
}

BOOL CFORTISServiceArray::ParseTP(LPCTSTR pszSatIdx, CXMLNode& node)
{
    CLocalAutoMutex lock(&GetLock());
    return ParseTP(pszSatIdx, node, CNHttpReader::m_FORTISServices);
}

BOOL CFORTISServiceArray::ParseServices(LPCTSTR pszSatIdx, CXMLNode& node)
{
    CLocalAutoMutex lock(&GetLock());
    return ParseServices(pszSatIdx, node, CNHttpReader::m_FORTISServices);
}

BOOL CFORTISServiceArray::ParseTP(LPCTSTR pszSatIdx, CXMLNode& node, CFORTISServiceArray& target)
{
    CXMLNodeList transponders;
    if (!node.SelectNodes(_T("tp"), transponders)) return FALSE;
    LONG count = 0;
    if (!transponders.GetLength(count)) {
        CTRACE(_T("CFORTISServiceArray::ParseTP: Service list is empty..."));
        return FALSE;
    }
    for (LONG i = 0; i < count; ++i) {
        CXMLNode tp;
        if (!transponders.GetItem(i, tp)) return FALSE;
        if (!ParseServices(pszSatIdx, tp, target)) return FALSE;
    }
    return TRUE;
}

BOOL CFORTISServiceArray::ParseServices(LPCTSTR pszSatIdx, CXMLNode& node, CFORTISServiceArray& target)
{
    if (target.GetSize() >= NHTTP_MAX_LIST_ENTRIES) return TRUE;  // cut (and traced) already
    CXMLNodeList services;
    if (!node.SelectNodes(_T("svc"), services)) {
        CTRACE(_T("CFORTISServiceArray::ParseServices: Can't find node svc in XML document..."));
        return FALSE;
    }
    LONG count = 0;
    if (!services.GetLength(count)) {
        CTRACE(_T("CFORTISServiceArray::ParseServices: Service list is empty..."));
        return FALSE;
    }
    for (LONG i = 0; i < count; ++i) {
        CXMLNode svc;
        if (!services.GetItem(i, svc)) return FALSE;
        CXMLNode serviceNode;
        CXMLElement element;
        CString name;
        if (!svc.SelectSingleNode(_T("service"), serviceNode) || !serviceNode.GetText(name) ||
            !svc.GetElement(element))
            return FALSE;
        // A missing attribute fails the read; one with an empty value leaves its field empty.
        CString idx, fav, vpid, apid;
        if (!element.GetAttribute(_T("idx"), idx) || !element.GetAttribute(_T("fav"), fav) ||
            !element.GetAttribute(_T("vpid"), vpid) || !element.GetAttribute(_T("apid"), apid))
            return FALSE;
        name.Trim();
        if (name.IsEmpty()) continue;
        if (target.GetSize() >= NHTTP_MAX_LIST_ENTRIES) {
            CTRACE(CTRACE_LEVEL_FAILURE, _T("CFORTISServiceArray::ParseServices: list cut at %d entries, the reply holds more..."),
                   NHTTP_MAX_LIST_ENTRIES);
            return TRUE;
        }
        target.Add(new CFORTISService(pszSatIdx, idx, fav, name, vpid, apid));
    }
    return TRUE;
}

CFORTISService* CFORTISServiceArray::FindService(LPCTSTR pszIdx)
{
    if (!pszIdx) return nullptr;
    CLocalAutoMutex lock(&GetLock());
    const CFORTISServiceArray& list = CNHttpReader::m_FORTISServices;
    for (INT_PTR i = 0; i < list.GetSize(); ++i) {
        CFORTISService* pService = list[i];
        if (pService && CString(pService->GetIdx()) == pszIdx) return pService;
    }
    return nullptr;
}

BOOL CFORTISServiceArray::FindService(LPCTSTR pszIdx, CFORTISService& service)
{
    CLocalAutoMutex lock(&GetLock());
    const CFORTISService* pService = FindService(pszIdx);
    if (!pService) return FALSE;
    service = *pService;
    return TRUE;
}
